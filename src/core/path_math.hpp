// Angles, rotations and the near-equality test shared by the path section kinds (doubles in grid
// units, angles in degrees where stored and radians where computed).
#pragma once

#include <cmath>

#include "core/vector.hpp"

namespace tessel::path_math {

inline constexpr double pi = 3.141592653589793;
// Section values closer than this are equal; also the length below which a direction is zero.
inline constexpr double value_tolerance = 1e-16;

inline double radians(double degrees) { return degrees / 180.0 * pi; }
inline bool close(double a, double b) { return std::fabs(a - b) < value_tolerance; }
inline bool close(const Vector2d& a, const Vector2d& b) { return close(a[0], b[0]) && close(a[1], b[1]); }

// v turned counter-clockwise by the angle whose cosine and sine are c and s.
inline Vector2d rotated(const Vector2d& v, double c, double s) {
    return Vector2d{{v[0] * c - v[1] * s, v[0] * s + v[1] * c}};
}

}  // namespace tessel::path_math
