// Angles, rotations and the near-equality test shared by the path section kinds (doubles in grid
// units, angles in degrees where stored and radians where computed).
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/vector.hpp"

namespace tessel::path_math {

using std::numbers::pi;
// Section values closer than this are equal; also the length below which a direction is zero.
inline constexpr double value_tolerance = 1e-16;

// to − from as a double, rounded once: the difference of two int64 may need 65 bits, but when it
// fits in 64 the cheap conversion gives the same double.
inline double difference(int64_t from, int64_t to) {
    int64_t d = 0;
    if (!__builtin_sub_overflow(to, from, &d)) return double(d);
    return double(__int128(to) - from);
}

inline double radians(double degrees) { return degrees / 180.0 * pi; }
inline bool close(double a, double b) { return std::fabs(a - b) < value_tolerance; }
inline bool close(const Vector2d& a, const Vector2d& b) { return close(a[0], b[0]) && close(a[1], b[1]); }

// v turned counter-clockwise by the angle whose cosine and sine are c and s.
inline Vector2d rotated(const Vector2d& v, double c, double s) {
    return Vector2d{{v[0] * c - v[1] * s, v[0] * s + v[1] * c}};
}

// Cosine and sine of an angle in degrees; whole quarter turns give exactly 0 and ±1, so that turning
// by them is exact (cos(π/2) is not 0 in doubles).
inline void cos_sin_degrees(double degrees, double& c, double& s) {
    const double quarters = std::round(degrees / 90);
    if (std::fabs(quarters * 90 - degrees) < value_tolerance && std::fabs(quarters) < 1e15) {
        static constexpr double table[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        const int k = (int(std::fmod(quarters, 4.0)) + 4) % 4;
        c = table[k][0];
        s = table[k][1];
        return;
    }
    c = std::cos(radians(degrees));
    s = std::sin(radians(degrees));
}

}  // namespace tessel::path_math
