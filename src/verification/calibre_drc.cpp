// The Calibre DRC run: request checks, deck inspection and copy, the batch command line, the
// classification of Calibre's output and the read-back of results.db.
#include "verification/calibre_drc.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/error_handler.hpp"
#include "verification/calibre_results.hpp"
#include "verification/deck_copy.hpp"
#include "verification/output_summary.hpp"
#include "verification/results_files.hpp"
#include "verification/rule_deck_inspection.hpp"
#include "verification/verification_text.hpp"

namespace tessel {

namespace {

// Lines split at line feeds; a carriage return stays in its line, and nothing follows a final
// line feed.
std::vector<std::string_view> output_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t at = 0;
    // Empty lines are kept, so "a\n\nb\n" gives "a", "" and "b". The views point into `text`,
    // which must outlive the returned list.
    while (at < text.size()) {
        const size_t feed = text.find('\n', at);
        if (feed == std::string_view::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, feed - at));
        at = feed + 1;
    }
    return lines;
}

// "ALL <one word without spaces> LICENSES ARE IN USE", read at the first " LICENSES ARE IN USE".
bool all_licenses_in_use(const std::string& upper) {
    const size_t p = upper.find(" LICENSES ARE IN USE");
    if (p == std::string::npos) return false;
    size_t all = std::string::npos;
    // Keeps the last "ALL " that starts before the phrase. An earlier one would leave a space
    // between itself and the phrase, and the one-word test below would fail.
    for (size_t at = upper.find("ALL "); at != std::string::npos && at < p; at = upper.find("ALL ", at + 1))
        all = at;
    if (all == std::string::npos) return false;
    const size_t word = all + 4;
    // For "ALL XYZ LICENSES ARE IN USE" `p` is 7 and `word` is 4, which leaves "XYZ". In "ALL
    // LICENSES ARE IN USE" both phrases share one space: `p` is 3, `word` is 4, and the first test
    // returns false before `p - word` can wrap around.
    return word <= p && upper.substr(word, p - word).find(' ') == std::string::npos;
}

// The deck copy's name: stem, ".prepared", extension ("drc.svrf" -> "drc.prepared.svrf").
std::string prepared_name(const std::filesystem::path& deck) {
    return deck.stem().string() + ".prepared" + deck.extension().string();
}

}  // namespace

// One pass sorts the lines into refusals and errors. The verdict waits until the whole output is
// read, so that a single message can list every line of the kind that decided it.
bool classify_calibre_output(const ProcessOutput& output, bool deck_encrypted, std::size_t added_lines,
                             ErrorHandler& errors) {
    std::vector<std::string> refusals, error_lines;
    bool superfluous = false;
    for (std::string_view line : output_lines(output.output)) {
        const std::string upper = to_upper(line);
        if (upper.find("UNABLE TO ACQUIRE THE FIRST LICENSE") != std::string::npos ||
            upper.find("COULD NOT BE LICENSED SUFFICIENTLY") != std::string::npos || all_licenses_in_use(upper)) {
            refusals.push_back(trim_blanks(line));
            // A refusal line is not examined as an error line too, even if it contains "ERROR:".
            continue;
        }
        std::string rest;
        if (upper.find("ERROR:") != std::string::npos && match_keywords(line, "ERROR:", rest)) {
            error_lines.push_back(trim_blanks(rest));
            // Stays true once an error line has set it. Lines that are not errors cannot set it,
            // whatever they mention.
            if (!superfluous)
                superfluous = upper.find("SPC1") != std::string::npos || upper.find("SUPERFLUOUS") != std::string::npos;
        }
    }
    const std::string summary = summarize_output(output.output, "Calibre");
    if (!refusals.empty()) {
        std::string text = "The license server turned this Calibre run away:";
        for (const std::string& line : refusals) text += "\n  " + line;
        errors.error(text +
                     "\nInstallations are seat-limited, and a hierarchical run checks out two features. Try again "
                     "when a seat frees up, or pass '-wait <minutes>' in 'args' to wait for one.\n" +
                     summary);
        return false;
    }
    if (!error_lines.empty()) {
        std::string text = "Calibre refused the rule deck:";
        for (const std::string& line : error_lines) text += "\n  " + line;
        text += "\nLine numbers count the " + std::to_string(added_lines) + " lines Veltrix added at the top of its copy.";
        if (deck_encrypted && superfluous)
            text += " A statement inside an encrypted block cannot be inspected, so a deck that declares one there is "
                    "reported as superfluous (SPC1).";
        errors.error(text + "\n" + summary);
        return false;
    }
    if (output.exit_code != 0) {
        errors.error("Calibre DRC exited with code " + std::to_string(output.exit_code) + ".\n" + summary);
        return false;
    }
    return true;
}

bool run_calibre_drc(const VerificationRequest& request, const WorkDir& work_dir, const ProcessRunner& runner,
                     VerificationResult& result, ErrorHandler& errors) {
    if (request.check == VerificationCheck::lvs) {
        errors.error("Calibre runs DRC only; use KLayout for LVS.");
        return false;
    }
    if (!request.variable_names.empty()) {
        errors.error("'variable_names' applies to KLayout runsets. Veltrix finds the statements of a Calibre rule "
                     "deck in the deck itself.");
        return false;
    }
    // The user's arguments are passed on unchanged after our own "-drc", so a second one would
    // reach Calibre.
    if (std::find(request.arguments.begin(), request.arguments.end(), "-drc") != request.arguments.end()) {
        errors.error("Calibre's 'args' must not contain '-drc': Veltrix passes it.");
        return false;
    }
    // The layout's path is written into the deck copy, so it must not depend on the directory
    // Calibre runs in.
    const std::filesystem::path rules = absolute_path(request.rules);
    const std::filesystem::path layout = absolute_path(request.layout);
    if (!require_file(rules, "Rules file", errors) || !require_file(layout, "Layout", errors)) return false;

    // Upper case lets ".gds" and ".GDS" match alike. Only the last extension counts: "chip.gds.gz"
    // gives ".GZ", leaves `system` empty and is refused.
    const std::string extension = to_upper(layout.extension().string());
    std::string system;
    if (extension == ".OAS" || extension == ".OASIS") system = "OASIS";
    if (extension == ".GDS" || extension == ".GDSII") system = "GDSII";
    if (system.empty()) {
        errors.error("Calibre reads GDSII (.gds, .gdsii) or OASIS (.oas, .oasis) layouts, not '" +
                     layout.filename().string() + "'.");
        return false;
    }
    std::filesystem::path copy_target;
    // Done before the run, so that an unusable destination is reported without waiting for
    // Calibre. `copy_target` is used only by the last step.
    if (!check_results_file(request.results_file, {layout, rules}, copy_target, errors)) return false;

    RuleDeckInspection inspection;
    std::set<std::filesystem::path> visited;
    inspect_rule_deck(rules, rules, inspection, visited, errors);
    // The inspection's outcome is read from the handler, so `errors` must hold no error when this
    // function is called.
    if (errors.has_error()) return false;

    const std::filesystem::path database = work_dir.path / "results.db";
    const std::filesystem::path summary = work_dir.path / "summary.rep";
    const std::filesystem::path copy = work_dir.path / prepared_name(rules);
    const bool primary_given = !request.top_cell.empty();
    // The read-back depends on two of these: the database must be ASCII for the parser, and "CELL
    // SPACE XFORM" asks for the CN lines from which it takes cells and placements. Without a top
    // cell the primary is "*", and the last flag turns false with it.
    const std::vector<DeckSetting> settings{
        {"LAYOUT PATH", quote_text(layout.string()), "", true, true},
        {"LAYOUT SYSTEM", system, "", true, true},
        {"LAYOUT PRIMARY", quote_text(primary_given ? request.top_cell : "*"), "", true, primary_given},
        {"DRC RESULTS DATABASE", quote_text(database.string()), "ASCII", true, true},
        {"DRC CELL NAME", "YES", "CELL SPACE XFORM", true, false},
        {"DRC SUMMARY REPORT", quote_text(summary.string()), "", false, true},
    };
    std::size_t added_lines = 0;
    if (!write_deck_copy(rules, inspection, settings, copy, added_lines, errors)) return false;

    // The user's arguments go between "-drc" and the deck, as in "calibre -drc -wait 5
    // drc.prepared.svrf", with the copy's full path last.
    std::vector<std::string> arguments{request.executable, "-drc"};
    arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
    arguments.push_back(copy.string());
    ProcessOutput output;
    if (!runner(arguments, "Calibre DRC", work_dir.path.string(), request.timeout, output, errors)) return false;
    // Stored before the output is judged, so the caller has Calibre's text and exit code even when
    // the run is then rejected. The read-back replaces only `result.data`.
    result.output = output.output;
    result.exit_code = output.exit_code;
    if (!classify_calibre_output(output, inspection.encrypted, added_lines, errors)) return false;

    std::error_code error;
    // An exit code of 0 does not prove that results were written. Going on without the file must
    // not look like a check that found no violations. The error code overload keeps a file system
    // failure from throwing.
    if (!std::filesystem::is_regular_file(database, error)) {
        errors.error("Calibre wrote no results database, so there is nothing to read back: this is not a clean "
                     "layout.\n" +
                     summarize_output(output.output, "Calibre"));
        return false;
    }
    uint64_t limit = 0;
    for (const auto& [name, value] : request.options)
        if (name == "max_results") {
            // Digits only; no digits reads as 0 (no limit); a count past 64 bits saturates.
            for (char c : value) {
                // Stops at the first other character: "250x" gives 250 and "x250" gives 0.
                if (c < '0' || c > '9') break;
                const uint64_t digit = static_cast<uint64_t>(c - '0');
                // Tested before multiplying, because the product itself could wrap. At
                // 1844674407370955161 a further 5 still fits and gives exactly the maximum, while
                // a 6 saturates. Once there, the value stays at the maximum.
                limit = limit > (UINT64_MAX - digit) / 10 ? UINT64_MAX : limit * 10 + digit;
            }
            // The first "max_results" decides; later ones are ignored.
            break;
        }
    // The limit caps the markers kept, while the document's total still counts those beyond it.
    if (!read_calibre_results(database.string(), limit, result, errors)) return false;
    // Comes last, so a database that could not be read back is not copied to the user's file.
    return copy_results_file(database, copy_target, errors);
}

}  // namespace tessel
