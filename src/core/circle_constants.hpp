// The multiples of pi that angle and phase arithmetic uses, made from std::numbers::pi, the one pi
// of the tree: a pi typed by hand a digit short is another double, and every result through it
// changes. Files write pi itself as std::numbers::pi. Included by source files only, so that it
// never meets a file's own name for these values through a header.
#pragma once

#include <numbers>

namespace tessel {

inline constexpr double two_pi = 2 * std::numbers::pi;   // 6.283185307179586: doubling is exact
inline constexpr double half_pi = std::numbers::pi / 2;  // 1.5707963267948966: halving is exact

}  // namespace tessel
