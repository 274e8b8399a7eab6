// Verification engine names and the constant name lists of the verification records.
#include "verification/engine.hpp"

#include <string>
#include <vector>

#include "verification/verification_records.hpp"

#include "core/error_handler.hpp"

namespace tessel {

const std::vector<std::string> klayout_executable_names{"klayout"};
const std::vector<std::string> calibre_deck_statements{"LAYOUT PATH",          "LAYOUT SYSTEM",
                                                       "LAYOUT PRIMARY",       "DRC RESULTS DATABASE",
                                                       "DRC CELL NAME",        "DRC SUMMARY REPORT"};

bool parse_verification_engine(std::string_view name, VerificationEngine& engine, ErrorHandler& errors) {
    if (name == "klayout") {
        engine = VerificationEngine::klayout;
        return true;
    }
    if (name == "calibre") {
        engine = VerificationEngine::calibre;
        return true;
    }
    errors.error("Unknown verification engine '" + std::string(name) + "'. Expected 'klayout' or 'calibre'.");
    return false;
}

}  // namespace tessel
