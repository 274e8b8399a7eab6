// The builder's arithmetic between file units and scene units: the exact ratio's double image and
// the products formed in extended precision.
#pragma once

#include <cstdint>

#include "layout_io/rational.hpp"

namespace tessel {

// The integer rounded to the nearest value with a 64-bit significand (ties to even): exact below
// 2^64 in magnitude, infinite beyond the extended range.
long double to_extended(const layout::cpp_int& value);

// numerator / denominator: each rounded to extended precision, divided there, and the quotient
// rounded to double. Not finite for a zero denominator.
double unit_ratio_to_double(const layout::Rational& ratio);

// scale × value with the product formed in extended precision and rounded once to double, so that
// every int64 value enters exactly.
double scaled_to_double(double scale, int64_t value);

}  // namespace tessel
