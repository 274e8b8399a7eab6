// The units event of the scene builder and the extended-precision arithmetic of unit conversion.
#include "viewport/scene/scene_builder_units.hpp"

#include <cmath>

#include "viewport/scene/scene_builder.hpp"

namespace tessel {

// Turns the exact ratio of file units to scene units into floating point and stores both forms in
// the builder. Big integers are rounded by hand to 64 significant bits, divided in extended
// precision, and only the quotient is narrowed to double. set_units has to run before events that
// scale coordinates, because scale_to_scene reads the ratio and factor it stores.
long double to_extended(const layout::cpp_int& value) {
    const bool negative = value < 0;
    const layout::cpp_int magnitude = negative ? layout::cpp_int(-value) : value;
    long double result = 0.0L;
    if (magnitude <= layout::cpp_int(UINT64_MAX)) {
        result = static_cast<long double>(static_cast<uint64_t>(magnitude));
    } else {
        // Keep the top 64 bits and round on the rest ourselves: the library's own conversion is not
        // documented to round to nearest.
        const unsigned shift = static_cast<unsigned>(boost::multiprecision::msb(magnitude)) + 1 - 64;
        // For 2^64 + 1 the shift is 1, top is 2^63 and rest equals half; top is even, so the tie
        // rounds down to 2^64.
        uint64_t top = static_cast<uint64_t>(magnitude >> shift);
        const layout::cpp_int rest = magnitude - (layout::cpp_int(top) << shift);
        const layout::cpp_int half = layout::cpp_int(1) << (shift - 1);
        long double exponent_carry = 1.0L;
        if (rest > half || (rest == half && (top & 1) != 0)) {
            // Incrementing would wrap to 0. For 2^65 - 1, top becomes 2^63 with a carry of 2, and
            // the shift of 1 gives 2^65.
            if (top == UINT64_MAX) {
                top = uint64_t(1) << 63;  // 2^64 = 2^63 × 2
                exponent_carry = 2.0L;
            } else {
                ++top;
            }
        }
        result = std::ldexp(static_cast<long double>(top) * exponent_carry, static_cast<int>(shift));
    }
    return negative ? -result : result;
}

double unit_ratio_to_double(const layout::Rational& ratio) {
    return static_cast<double>(to_extended(ratio.numerator) / to_extended(ratio.denominator));
}

double scaled_to_double(double scale, int64_t value) {
    return static_cast<double>(static_cast<long double>(scale) * static_cast<long double>(value));
}

bool ViewportSceneBuilder::set_units(const layout::Rational& ratio) {
    units = ratio;
    unit_scale = unit_ratio_to_double(ratio);
    // Cleared first so that no factor of an earlier ratio remains.
    unit_factor = {};
    layout::fast_factor(ratio, unit_factor);
    // The fields are already overwritten when this returns false, as for a ratio of 0/1.
    return std::isfinite(unit_scale) && unit_scale > 0.0;
}

}  // namespace tessel
