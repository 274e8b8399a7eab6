// Exact measures of triangle meshes shared by the meshing tests: enclosed volume, projected
// triangle areas, and 128-bit values as text for readable comparisons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/exact_arithmetic.hpp"
#include "core/vector.hpp"
#include "geometry/triangle_mesh.hpp"

namespace tessel::mesh_test {

inline Vector3i p3(int64_t x, int64_t y, int64_t z) { return Vector3i{{x, y, z}}; }

// Six times the signed volume enclosed by the triangles (positive when they face outward), exact.
inline int128 six_times_volume(const std::vector<Vector3i>& vertices, const std::vector<TriangleIndices>& triangles) {
    int128 sum = 0;
    for (const TriangleIndices& t : triangles) {
        const Vector3i& a = vertices[t[0]];
        const Vector3i& b = vertices[t[1]];
        const Vector3i& c = vertices[t[2]];
        // a · (b × c)
        sum += int128(a[0]) * (int128(b[1]) * c[2] - int128(b[2]) * c[1]) -
               int128(a[1]) * (int128(b[0]) * c[2] - int128(b[2]) * c[0]) +
               int128(a[2]) * (int128(b[0]) * c[1] - int128(b[1]) * c[0]);
    }
    return sum;
}
inline int128 six_times_volume(const TriangleMesh& mesh) { return six_times_volume(mesh.vertices, mesh.triangles); }

// Twice the area of a triangle's projection on the plane, counter-clockwise positive.
inline int128 twice_projected_area(const Vector3i& a, const Vector3i& b, const Vector3i& c) {
    return int128(b[0] - a[0]) * (c[1] - a[1]) - int128(b[1] - a[1]) * (c[0] - a[0]);
}

// The z component of a triangle's normal, twice the projected area.
inline int128 normal_z(const std::vector<Vector3i>& vertices, const TriangleIndices& t) {
    return twice_projected_area(vertices[t[0]], vertices[t[1]], vertices[t[2]]);
}
inline int128 normal_z(const TriangleMesh& mesh, const TriangleIndices& t) { return normal_z(mesh.vertices, t); }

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

}  // namespace tessel::mesh_test
