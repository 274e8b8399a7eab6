// Shared pieces of the solid tests: the test medium (support/test_medium.hpp) and its reading
// prototype, small meshes, and the exact invariants (closure, orientation, volume) that meshes are
// checked against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../support/test_medium.hpp"
#include "core/exact_arithmetic.hpp"
#include "layout/polyhedron.hpp"

namespace tessel::solid_test {

using test_support::MediumPrototype;
using test_support::NamedMedium;

inline std::shared_ptr<Medium> medium(const std::string& name = "Si") { return std::make_shared<NamedMedium>(name); }

inline Vector3i p3(int64_t x, int64_t y, int64_t z) { return Vector3i{{x, y, z}}; }

// The tetrahedron on the origin and the three unit points (scaled), faces counter-clockwise seen
// from outside.
inline std::shared_ptr<Polyhedron> tetrahedron(int64_t size = 100000, std::shared_ptr<Medium> m = medium()) {
    return std::make_shared<Polyhedron>(
        std::move(m), std::vector<Vector3i>{p3(0, 0, 0), p3(size, 0, 0), p3(0, size, 0), p3(0, 0, size)},
        std::vector<TriangleIndices>{{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

// Six times the signed volume enclosed by the triangles (positive when they face outward), exact.
inline int128 six_times_volume(const Polyhedron& p) {
    int128 sum = 0;
    const auto& v = p.vertices();
    for (const TriangleIndices& t : p.triangles()) {
        const Vector3i& a = v[t[0]];
        const Vector3i& b = v[t[1]];
        const Vector3i& c = v[t[2]];
        // a · (b × c)
        sum += int128(a[0]) * (int128(b[1]) * c[2] - int128(b[2]) * c[1]) -
               int128(a[1]) * (int128(b[0]) * c[2] - int128(b[2]) * c[0]) +
               int128(a[2]) * (int128(b[0]) * c[1] - int128(b[1]) * c[0]);
    }
    return sum;
}

// Twice the area of a triangle's projection on the plane, counter-clockwise positive.
inline int128 twice_projected_area(const Vector3i& a, const Vector3i& b, const Vector3i& c) {
    return int128(b[0] - a[0]) * (c[1] - a[1]) - int128(b[1] - a[1]) * (c[0] - a[0]);
}

// The z component of a triangle's normal, twice the projected area.
inline int128 normal_z(const Polyhedron& p, const TriangleIndices& t) {
    return twice_projected_area(p.vertices()[t[0]], p.vertices()[t[1]], p.vertices()[t[2]]);
}

inline std::string text(int128 value) {
    if (value == 0) return "0";
    const bool negative = value < 0;
    uint128 magnitude = negative ? uint128(0) - uint128(value) : uint128(value);
    std::string digits;
    while (magnitude > 0) {
        digits.insert(digits.begin(), char('0' + int(magnitude % 10)));
        magnitude /= 10;
    }
    return negative ? "-" + digits : digits;
}

}  // namespace tessel::solid_test
