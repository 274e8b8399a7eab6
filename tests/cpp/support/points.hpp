// Points and the ends of the 64-bit coordinate range, as the C++ tests write them.
#pragma once

#include <cstdint>
#include <limits>

#include "core/vector.hpp"

namespace tessel {

inline Vector2i v(int64_t x, int64_t y) { return Vector2i{{x, y}}; }

inline constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
inline constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();

}  // namespace tessel
