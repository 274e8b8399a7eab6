// Reading KLayout databases through the system's batch macros: the reading run and its document.
#include "verification/klayout_results.hpp"

#include <fstream>
#include <system_error>
#include <vector>

#include "core/error_handler.hpp"
#include "verification/klayout_macros.hpp"
#include "verification/output_summary.hpp"
#include "verification/verification_text.hpp"

namespace tessel {

namespace {

bool write_macro(const std::filesystem::path& path, std::string_view text, ErrorHandler& errors) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    stream.close();
    if (stream.fail()) {
        errors.error("Unable to write '" + path.string() + "'.");
        return false;
    }
    return true;
}

bool is_file(const std::filesystem::path& path) {
    std::error_code failure;
    return std::filesystem::is_regular_file(path, failure);
}

}  // namespace

std::string variable_assignment(std::string_view name, std::string_view value) {
    std::string text;
    text.reserve(name.size() + 1 + value.size());
    text.append(name);
    text += '=';
    text.append(value);
    return text;
}

bool read_klayout_results(const VerificationRequest& request, const std::filesystem::path& database,
                          const std::filesystem::path& work_dir, const ProcessRunner& runner,
                          VerificationResult& result, ErrorHandler& errors) {
    const bool lvs = request.check == VerificationCheck::lvs;
    const std::string kind = lvs ? "LVS" : "DRC";
    const std::filesystem::path macro = work_dir / (lvs ? "dump_lvs.py" : "dump_drc.py");
    if (!write_macro(macro, lvs ? klayout_lvs_macro : klayout_drc_macro, errors)) return false;
    const std::filesystem::path json_path = work_dir / "results.json";

    std::vector<std::string> arguments = {request.executable,
                                          "-b",
                                          "-r",
                                          macro.string(),
                                          "-rd",
                                          variable_assignment("input", database.string()),
                                          "-rd",
                                          variable_assignment("output", json_path.string())};
    for (const auto& [name, value] : request.options) {
        arguments.push_back("-rd");
        arguments.push_back(variable_assignment(name, value));
    }

    ProcessOutput run;
    if (!runner(arguments, "Reading results", std::string(), request.timeout, run, errors)) return false;

    std::string text;
    if (run.exit_code != 0 || !is_file(json_path) || !read_text_file(json_path, text)) {
        errors.error("Reading the KLayout " + kind + " results failed (exit code " + std::to_string(run.exit_code) +
                     ").\n" + summarize_output(run.output, "KLayout"));
        return false;
    }
    nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false,
                                                    /*ignore_comments=*/false);
    // Anything but an object is no document of the macros, whatever its syntax: the result classes
    // are built from its keys.
    if (document.is_discarded() || !document.is_object()) {
        errors.error("The KLayout " + kind + " results could not be decoded.");
        return false;
    }
    result.data = std::move(document);
    return true;
}

}  // namespace tessel
