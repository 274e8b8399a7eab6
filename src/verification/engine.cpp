// Verification engine names.
#include "verification/engine.hpp"

#include <string>

#include "core/error_handler.hpp"

namespace tessel {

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
