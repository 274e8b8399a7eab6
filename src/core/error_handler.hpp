// The error collector that every core operation fills instead of throwing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

// Level 0: nothing reported; 1: warnings only; 2: an error. The first error wins; warnings are kept
// once per distinct text, and none are taken after an error.
struct ErrorHandler {
    static constexpr int32_t none = 0;
    static constexpr int32_t warning_level = 1;
    static constexpr int32_t error_level = 2;

    int32_t level = none;
    std::string message;
    std::vector<std::string> warnings;

    void error(std::string_view text);
    void warning(std::string_view text);
    bool has_error() const { return level == error_level; }
    // Reports to `to` what this collector took, as if it had been reported there in the same
    // order: the warnings, then the error.
    void pass_on(ErrorHandler& to) const;
};

}  // namespace tessel
