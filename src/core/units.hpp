// Length units: the core counts lengths in 1e-5 of the user unit (the micrometre).
#pragma once

#include <cmath>
#include <cstdint>

namespace tessel {

// The one home of the factor: every conversion between user lengths and length units uses these
// (tools/check_layers.py refuses a new copy). Dividing by `units_per_user_length` and multiplying
// by `user_length_per_unit` round differently, so each conversion keeps the form it has.
inline constexpr int64_t whole_units_per_user_length = 100000;  // for integer and exact arithmetic
inline constexpr double units_per_user_length = 100000.0;
inline constexpr double user_length_per_unit = 1e-5;

enum class Rounding { ok, not_finite, out_of_range };

// Rounds to the nearest integer with halves away from zero, refusing values that are not finite
// or do not fit a signed 64-bit integer.
inline Rounding round_to_int64(double value, int64_t& out) {
    if (!std::isfinite(value)) return Rounding::not_finite;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // Doubles in [-2^63, 2^63) are integers near the ends, so rounding stays in range.
    if (!(value >= -limit && value < limit)) return Rounding::out_of_range;
    // std::round without the library call: the fraction left by truncation is exact, and halves
    // go away from zero as std::round sends them.
    const int64_t whole = static_cast<int64_t>(value);
    const double fraction = value - static_cast<double>(whole);
    out = whole + int64_t(fraction >= 0.5) - int64_t(fraction <= -0.5);
    return Rounding::ok;
}

// Adds one half and truncates toward zero, which rounds halves up for non-negative values; path
// widths and the grid and tolerance settings have always been converted this way. Refuses values
// that are not finite, or whose sum with the half lies outside (-2^63, 2^63).
inline Rounding add_half_and_truncate_to_int64(double value, int64_t& out) {
    const double shifted = value + 0.5;
    if (!std::isfinite(shifted)) return Rounding::not_finite;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (!(shifted > -limit && shifted < limit)) return Rounding::out_of_range;
    out = static_cast<int64_t>(shifted);
    return Rounding::ok;
}

// Truncates toward zero, which mask dilations given as numbers have always used (0.29 µm is 28999
// units). Refuses values that are not finite or do not fit a signed 64-bit integer.
inline Rounding truncate_to_int64(double value, int64_t& out) {
    if (!std::isfinite(value)) return Rounding::not_finite;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (!(value >= -limit && value < limit)) return Rounding::out_of_range;
    out = static_cast<int64_t>(value);
    return Rounding::ok;
}

}  // namespace tessel
