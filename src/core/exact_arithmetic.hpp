// Exact integer arithmetic of planar geometry: 128-bit sign-and-magnitude areas and cross products
// that cannot overflow for any pair of 64-bit coordinates.
#pragma once

#include <compare>
#include <cstdint>

#include "core/vector.hpp"

namespace tessel {

using uint128 = unsigned __int128;
using int128 = __int128;

// A signed integer of 128 magnitude bits. Zero never carries the negative sign. This is the area
// type of every structure (square grid units) and the result of exact cross products.
struct Area {
    uint128 magnitude = 0;
    bool negative = false;

    constexpr Area() = default;
    constexpr Area(uint128 m, bool neg) : magnitude(m), negative(neg && m != 0) {}
    static constexpr Area from_int64(int64_t value) {
        return value < 0 ? Area(uint128(0) - uint128(int128(value)), true) : Area(uint128(value), false);
    }

    constexpr bool is_zero() const { return magnitude == 0; }
    constexpr int sign() const { return magnitude == 0 ? 0 : (negative ? -1 : 1); }
    constexpr Area abs() const { return Area(magnitude, false); }
    constexpr Area operator-() const { return Area(magnitude, !negative); }
    // Nearest double (the magnitude rounded once, then signed).
    double to_double() const;

    friend constexpr bool operator==(const Area&, const Area&) = default;
    friend constexpr std::strong_ordering operator<=>(const Area& a, const Area& b) {
        if (a.negative != b.negative) return a.negative ? std::strong_ordering::less : std::strong_ordering::greater;
        if (a.negative) return b.magnitude <=> a.magnitude;
        return a.magnitude <=> b.magnitude;
    }
};

// Sum of sign-and-magnitude terms of up to 128 magnitude bits each, in 192 bits, so that no
// sequence of fewer than 2^63 terms can overflow.
class WideSum {
public:
    void add(uint128 magnitude, bool negative);
    void add(const Area& value) { add(value.magnitude, value.negative); }
    int sign() const;
    // The sum divided by 2^shift, shift < 64 (magnitude shifted, sign kept: truncation toward
    // zero). A magnitude beyond 128 bits saturates to the largest one: only a ring that winds many
    // times around a region near the ends of the coordinate range can get there.
    Area to_area(unsigned shift = 0) const;

private:
    uint128 low_ = 0;   // two's complement of the sum, low 128 bits
    int64_t high_ = 0;  // and the bits above them
};

// Exact product of two signed values of at most 65 significant bits (differences of int64).
constexpr Area exact_product(int128 a, int128 b) {
    const bool neg = (a < 0) != (b < 0);
    const uint128 ma = a < 0 ? uint128(0) - uint128(a) : uint128(a);
    const uint128 mb = b < 0 ? uint128(0) - uint128(b) : uint128(b);
    return Area(ma * mb, neg);
}

// u.x·v.y − u.y·v.x for vectors of int64 components; exact (the magnitude stays below 2^127).
Area exact_cross(const Vector2i& u, const Vector2i& v);

// Sign of the cross product of (b − a) and (c − b): +1 for a left (counter-clockwise) turn at b,
// −1 for a right turn, 0 when the three points are collinear (repeats and reversals included).
// Exact for any int64 points: the differences are taken in 128 bits and the two products compared.
int turn_sign(const Vector2i& a, const Vector2i& b, const Vector2i& c);

}  // namespace tessel
