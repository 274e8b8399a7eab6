// Shapes, exact measures and configuration guards shared by the geometry kernel tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "../support/config_guards.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "geometry/point_in_polygon.hpp"
#include "geometry/rings.hpp"

namespace tessel::kernel_test {

// Sets the snapping grid and the tolerance for one test and restores them afterwards.
using ConfigGuard = test_support::GridGuard;

// Axis-aligned rectangle ring, counter-clockwise from the lower-left corner.
inline Ring box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return {{{x0, y0}}, {{x1, y0}}, {{x1, y1}}, {{x0, y1}}}; }

inline Ring reversed(Ring ring) { return Ring(ring.rbegin(), ring.rend()); }

// A polygon with holes made of rings exactly as given (no snapping).
inline PolygonRings raw_rings(Ring outer, std::vector<Ring> holes = {}) {
    return PolygonRings{std::move(outer), std::move(holes)};
}

// Signed sum of the ring areas, each ring counted with its own orientation: the area of a layout
// polygon with the same rings.
inline Area rings_area(const PolygonRings& polygon) {
    WideSum sum;
    sum.add(exact_polygon_area(polygon.vertices));
    for (const Ring& hole : polygon.holes) sum.add(exact_polygon_area(hole));
    return sum.to_area();
}

// Twice the signed area of a ring, exact (counter-clockwise positive).
inline int128 twice_area(std::span<const Vector2i> ring) {
    int128 sum = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vector2i& a = ring[i];
        const Vector2i& b = ring[(i + 1) % ring.size()];
        sum += int128(a[0]) * b[1] - int128(a[1]) * b[0];
    }
    return sum;
}

// Twice the covered area of polygons whose holes run opposite to their outer ring.
inline int128 twice_covered_area(const std::vector<PolygonRings>& polygons) {
    int128 sum = 0;
    for (const PolygonRings& p : polygons) {
        const int128 outer = twice_area(p.vertices);
        sum += outer < 0 ? -outer : outer;
        for (const Ring& hole : p.holes) {
            const int128 h = twice_area(hole);
            sum -= h < 0 ? -h : h;
        }
    }
    return sum;
}

inline bool on_grid(const Ring& ring, int64_t grid) {
    for (const Vector2i& p : ring)
        if (p[0] % grid != 0 || p[1] % grid != 0) return false;
    return true;
}

// Every result polygon: outer ring counter-clockwise, holes clockwise, all on the grid, no repeats.
inline void expect_clean_result(const std::vector<PolygonRings>& polygons, int64_t grid) {
    for (const PolygonRings& p : polygons) {
        EXPECT_GT(twice_area(p.vertices), 0);
        EXPECT_TRUE(on_grid(p.vertices, grid));
        for (const Ring& hole : p.holes) {
            EXPECT_LT(twice_area(hole), 0);
            EXPECT_TRUE(on_grid(hole, grid));
        }
        for (std::size_t i = 0; i < p.vertices.size(); ++i)
            EXPECT_NE(p.vertices[i], p.vertices[(i + 1) % p.vertices.size()]);
    }
}

// Whether a point is covered by a set of polygons (boundaries count as covered, hole boundaries too).
inline bool covered(const Vector2i& point, const std::vector<PolygonRings>& polygons) {
    for (const PolygonRings& p : polygons) {
        if (!point_in_polygon(point, p.vertices)) continue;
        bool in_hole = false;
        for (const Ring& hole : p.holes) {
            // Strictly inside a hole: inside the hole ring but not on it.
            if (!point_in_polygon(point, hole)) continue;
            bool on_boundary = false;
            for (std::size_t i = 0; i < hole.size() && !on_boundary; ++i) {
                const Vector2i& a = hole[i];
                const Vector2i& b = hole[(i + 1) % hole.size()];
                on_boundary = turn_sign(a, b, point) == 0 && std::min(a[0], b[0]) <= point[0] &&
                              point[0] <= std::max(a[0], b[0]) && std::min(a[1], b[1]) <= point[1] &&
                              point[1] <= std::max(a[1], b[1]);
            }
            in_hole = !on_boundary;
            if (in_hole) break;
        }
        if (!in_hole) return true;
    }
    return false;
}

}  // namespace tessel::kernel_test
