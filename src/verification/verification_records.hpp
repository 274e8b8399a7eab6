// The records that pass between the verification entry points, the engine runs and the results
// readers: the check selector, the request, the result, one outside process's output, the process
// runner the bindings supply, and the work-directory handle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "verification/engine.hpp"

namespace tessel {

struct ErrorHandler;

// Calibre runs drc only.
enum class VerificationCheck : int32_t { drc = 0, lvs = 1 };

// Everything an engine run or a results load needs. A fresh request has every text, list and map
// empty, schematic_data null and timeout 0.
struct VerificationRequest {
    VerificationCheck check = VerificationCheck::drc;
    std::string executable;    // engine executable; empty when a Calibre database is only loaded
    std::string layout;        // layout file the engine checks
    std::string schematic;     // lvs: the schematic netlist
    std::string rules;         // KLayout runset or Calibre rule deck
    std::string results_file;  // run: where a copy of the native database goes (empty: none); load: the database
    std::string top_cell;      // Calibre's LAYOUT PRIMARY; empty when not known
    nlohmann::json schematic_data;  // recorded by the SPICE writer; merged into LVS results
    // Names a KLayout runset uses for its file variables, keyed by "gdsfile", "resultsfile" and
    // "schematicfile". Empty for Calibre.
    std::map<std::string, std::string> variable_names;
    std::vector<std::pair<std::string, std::string>> runset_variables;  // KLayout: -rd name=value
    std::vector<std::string> arguments;                                 // Calibre: extra arguments
    // Results reading: drc at most ("max_results", positive decimal); lvs ("load_shapes", "1"/"0").
    std::vector<std::pair<std::string, std::string>> options;
    double timeout = 0.0;  // seconds per engine run; 0: no limit
};

// What a run or a load produces.
struct VerificationResult {
    nlohmann::json data;  // the results document; null until a reader fills it
    std::string output;   // everything the engine printed; empty after a load
    int32_t exit_code = 0;
};

struct ProcessOutput {
    int32_t exit_code = 0;
    std::string output;
};

// Runs one outside program: (arguments with the program first, label, working directory or empty,
// timeout in seconds or not positive for none, output, errors). True when the process ran, whatever
// its exit code. False when it could not be run: the reason is then either the error "'<program>'
// could not be run." or a pending Python exception, and the caller adds nothing of its own.
using ProcessRunner = std::function<bool(const std::vector<std::string>& arguments, const std::string& label,
                                         const std::string& working_directory, double timeout,
                                         ProcessOutput& output, ErrorHandler& errors)>;

// One fresh private (0700) directory under the system temporary directory (TMPDIR honoured) for the
// duration of a check, removed with everything in it when the handle is destroyed. `path` is empty
// when the directory could not be made (the reason is in the error collector). `errors` must
// outlive the handle: a directory the destructor cannot remove is reported there as one warning
// naming it, so the binding reports the collector's warnings after the handle is gone.
struct WorkDir {
    std::filesystem::path path;

    explicit WorkDir(ErrorHandler& errors);
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

private:
    ErrorHandler* errors_;  // borrowed from the constructor's caller
};

// "klayout": the names tried in each PATH directory for KLayout.
extern const std::vector<std::string> klayout_executable_names;
// The six statements of a Calibre rule deck that a check sets: "LAYOUT PATH", "LAYOUT SYSTEM",
// "LAYOUT PRIMARY", "DRC RESULTS DATABASE", "DRC CELL NAME", "DRC SUMMARY REPORT".
extern const std::vector<std::string> calibre_deck_statements;

}  // namespace tessel
