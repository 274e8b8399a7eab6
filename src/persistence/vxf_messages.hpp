// Messages shared by the readers of vxf records.
#pragma once

#include <string>
#include <string_view>

namespace tessel::vxf_messages {

inline constexpr const char* corrupted_suffix = "Invalid or corrupted vxf data.";
inline constexpr const char* truncated = "Invalid or corrupted vxf data: unexpected end of data.";
inline constexpr const char* count_too_large = "Invalid or corrupted vxf data: a count or length exceeds the data left.";
inline constexpr const char* nesting_too_deep = "Invalid or corrupted vxf data: values nested too deeply.";

// What fiber mode and 3D port records may not hold, in vxf and JSON alike: the constructors refuse it.
inline constexpr const char* fiber_without_modes = "a fiber mode without modes";
inline constexpr const char* port_without_direction = "a 3D port whose input vector has negligible length";
// What a pole-residue matrix may not hold as its frequency scaling: the constructor refuses it.
inline constexpr const char* unusable_frequency_scaling = "a frequency scaling that is not a positive, finite number";

// "Invalid or corrupted vxf data: <what>." for a record holding what no object of its kind can.
inline std::string corrupted(std::string_view what) {
    return "Invalid or corrupted vxf data: " + std::string(what) + ".";
}

}  // namespace tessel::vxf_messages
