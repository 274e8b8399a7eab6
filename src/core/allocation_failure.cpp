// Texts of failed allocations.
#include "core/allocation_failure.hpp"

#include <cstdio>

namespace tessel {

AllocationFailure::AllocationFailure(uint64_t bytes, std::string_view purpose) {
    message_ = "Unable to allocate ";
    message_ += byte_size_text(bytes);
    message_ += " for ";
    message_ += purpose;
    message_ += '.';
}

std::string byte_size_text(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = double(bytes) / 1024.0;
    std::size_t unit = 0;
    // The unit is chosen after rounding, so that 1023.96 KiB reads as 1.0 MiB, not 1024.0 KiB.
    while (value >= 1023.95 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace tessel
