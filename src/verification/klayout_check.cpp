// The KLayout check run: runset and variable checks, the batch command line, the verdict from the
// exit code and the database, and the read-back through the results macros.
#include "verification/klayout_check.hpp"

#include <array>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "verification/engine_discovery.hpp"
#include "verification/klayout_results.hpp"
#include "verification/output_summary.hpp"
#include "verification/results_files.hpp"

namespace tessel {

namespace {

bool names_regular_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// A runset variable name: not empty, no leading digit, ASCII letters, digits and '_' only.
bool is_identifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

std::string_view without_dollar(std::string_view name) {
    if (!name.empty() && name[0] == '$') name.remove_prefix(1);
    return name;
}

// The three file variables in the order gdsfile, resultsfile, schematicfile.
enum FileVariable { gds_variable = 0, results_variable = 1, schematic_variable = 2 };

bool file_variable_names(const VerificationRequest& request, bool lvs, std::array<std::string, 3>& names,
                         ErrorHandler& errors) {
    names = {"gdsfile", "resultsfile", lvs ? "schematicfile" : ""};
    for (const auto& [key, value] : request.variable_names) {
        int slot = -1;
        if (key == "gdsfile") slot = gds_variable;
        if (key == "resultsfile") slot = results_variable;
        if (lvs && key == "schematicfile") slot = schematic_variable;
        if (slot < 0) {
            errors.error("Unknown runset variable '" + key + "' in 'variable_names'. Expected " +
                         (lvs ? "'gdsfile', 'resultsfile' or 'schematicfile'." : "'gdsfile' or 'resultsfile'."));
            return false;
        }
        const std::string_view name = without_dollar(value);
        if (!is_identifier(name)) {
            errors.error("Runset variable name '" + value + "' for '" + key + "' is not a valid identifier.");
            return false;
        }
        names[static_cast<size_t>(slot)] = std::string(name);
    }
    for (size_t a = 0; a < names.size(); ++a)
        for (size_t b = a + 1; b < names.size(); ++b)
            if (!names[a].empty() && names[a] == names[b]) {
                errors.error("Runset variable name '" + names[a] + "' is used for more than one file.");
                return false;
            }
    for (const auto& [name, value] : request.runset_variables) {
        const std::string_view bare = without_dollar(name);
        if (!is_identifier(bare)) {
            errors.error("Argument name '" + name + "' is not a valid runset variable.");
            return false;
        }
        for (const std::string& file_name : names)
            if (!file_name.empty() && bare == file_name) {
                errors.error("Argument '" + name + "' names a file variable of the runset.");
                return false;
            }
    }
    return true;
}

}  // namespace

bool run_klayout_check(const VerificationRequest& request, const std::filesystem::path& work_dir,
                       const ProcessRunner& runner, VerificationResult& result, ErrorHandler& errors) {
    const bool lvs = request.check == VerificationCheck::lvs;
    const std::string kind = lvs ? "LVS" : "DRC";
    const std::filesystem::path rules = absolute_path(request.rules);
    const std::string extension = rules.extension().string();
    const bool rules_ok = lvs ? (extension == ".lvs" || extension == ".lylvs")
                              : (extension == ".drc" || extension == ".lydrc");
    if (!rules_ok) {
        errors.error("KLayout " + kind + " rules must be a " +
                     (lvs ? "'.lvs' or '.lylvs'" : "'.drc' or '.lydrc'") + " file, not '" +
                     rules.filename().string() + "'.");
        return false;
    }
    const std::filesystem::path layout = absolute_path(request.layout);
    const std::filesystem::path schematic = lvs ? absolute_path(request.schematic) : std::filesystem::path();
    if (!require_file(rules, "Rules file", errors) || !require_file(layout, "Layout", errors)) return false;
    if (lvs && !require_file(schematic, "Schematic", errors)) return false;

    std::array<std::string, 3> names;
    if (!file_variable_names(request, lvs, names, errors)) return false;

    std::filesystem::path copy_target;
    std::vector<std::filesystem::path> inputs{layout, rules};
    if (lvs) inputs.insert(inputs.begin() + 1, schematic);
    if (!check_results_file(request.results_file, inputs, copy_target, errors)) return false;
    const std::filesystem::path database =
        work_dir / (copy_target.empty() ? std::string(lvs ? "results.lvsdb" : "results.lyrdb")
                                        : "database_" + copy_target.filename().string());

    std::vector<std::string> arguments{request.executable, "-b", "-r", rules.string(),
                                       "-rd", variable_assignment(names[gds_variable], layout.string()),
                                       "-rd", variable_assignment(names[results_variable], database.string())};
    if (lvs) {
        arguments.push_back("-rd");
        arguments.push_back(variable_assignment(names[schematic_variable], schematic.string()));
    }
    for (const auto& [name, value] : request.runset_variables) {
        arguments.push_back("-rd");
        arguments.push_back(variable_assignment(without_dollar(name), value));
    }

    std::string version;
    if (!check_klayout_version(request.executable, runner, version, errors, request.timeout)) return false;

    ProcessOutput output;
    if (!runner(arguments, "KLayout " + kind, "", request.timeout, output, errors)) return false;
    result.output = output.output;
    result.exit_code = output.exit_code;

    const bool written = names_regular_file(database);
    const std::string code = std::to_string(output.exit_code);
    std::string summary(1, '\n');
    summary += summarize_output(output.output, "KLayout");
    if (output.exit_code == 0 && !written) {
        errors.error("KLayout " + kind + " wrote no results file. KLayout writes it only when the runset calls " +
                     (lvs ? "report_lvs" : "report") + "(...) with $" + names[results_variable] +
                     "; if the runset uses another variable name, set it with 'variable_names'." + summary);
        return false;
    }
    if (output.exit_code != 0 && !lvs) {
        errors.error("KLayout DRC exited with code " + code + ": the runset ended in an error" +
                     (written ? " before its end, so its results are incomplete." : " and wrote no results.") +
                     summary);
        return false;
    }
    if (output.exit_code != 0 && !written) {
        errors.error("KLayout LVS exited with code " + code +
                     ": the runset ended in an error before compare, and wrote no results." + summary);
        return false;
    }
    if (!read_klayout_results(request, database, work_dir, runner, result, errors)) return false;
    return copy_results_file(database, copy_target, errors);
}

bool load_klayout_results(const VerificationRequest& request, const std::filesystem::path& work_dir,
                          const ProcessRunner& runner, VerificationResult& result, ErrorHandler& errors) {
    const std::filesystem::path database = absolute_path(request.results_file);
    if (!names_regular_file(database)) {
        errors.error("Results database '" + database.string() + "' not found.");
        return false;
    }
    result.output.clear();
    result.exit_code = 0;
    std::string version;
    if (!check_klayout_version(request.executable, runner, version, errors, request.timeout)) return false;
    return read_klayout_results(request, database, work_dir, runner, result, errors);
}

}  // namespace tessel
