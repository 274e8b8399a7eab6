// Names of the outside verification engines.
#pragma once

#include <cstdint>
#include <string_view>

namespace tessel {

struct ErrorHandler;

enum class VerificationEngine : int32_t { klayout = 0, calibre = 1 };

// Exactly "klayout" or "calibre"; any other text records an error and gives false.
bool parse_verification_engine(std::string_view name, VerificationEngine& engine, ErrorHandler& errors);

}  // namespace tessel
