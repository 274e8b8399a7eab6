// Shared pieces of the extrusion tests: specifications over a test medium, rectangles, the side
// offset by its definition, the solids of a result sorted by kind, faces of polyhedra at a height,
// and the exact volume of a frustum between two rectangles.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "layout/extruded.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/polygon.hpp"
#include "layout/polygon_sets.hpp"
#include "layout/polyhedron.hpp"
#include "solid_test_support.hpp"

namespace tessel::extrusion_test {

using Solids = std::vector<std::shared_ptr<Structure3D>>;
using solid_test::six_times_volume;
using solid_test::text;

constexpr int64_t um = 100000;  // one micrometre in grid units

inline Polygon rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, std::vector<Ring> holes = {}) {
    return Polygon(Ring{{{x0, y0}}, {{x1, y0}}, {{x1, y1}}, {{x0, y1}}}, std::move(holes));
}

// A clockwise square ring, as a hole, of half side `half` around (cx, cy).
inline Ring square_hole(int64_t cx, int64_t cy, int64_t half) {
    return Ring{{{cx - half, cy - half}}, {{cx - half, cy + half}}, {{cx + half, cy + half}}, {{cx + half, cy - half}}};
}

inline ExtrusionSpec spec(std::array<int64_t, 2> limits, double angle, int64_t reference,
                          Media media = Media{solid_test::medium(), nullptr}) {
    return ExtrusionSpec(std::move(media), limits, angle, reference, nullptr);
}

// The offset of the sides at height z, by its definition: llround(tan(angle) × (reference − z)).
inline int64_t side_offset(const ExtrusionSpec& s, int64_t z) {
    const double t = std::tan(s.sidewall_angle / 180.0 * 3.141592653589793);
    return std::llround(t * double(__int128(s.reference) - z));
}

// The input as the offset kernel leaves it at a given offset: the cross-section at that offset.
inline std::vector<Polygon> section(const std::vector<Polygon>& polygons, int64_t offset) {
    return offset_polygons(polygons, offset, false, grid_settings());
}

inline std::vector<std::shared_ptr<Polyhedron>> polyhedra(const Solids& solids) {
    std::vector<std::shared_ptr<Polyhedron>> found;
    for (const auto& s : solids)
        if (auto p = std::dynamic_pointer_cast<Polyhedron>(s)) found.push_back(std::move(p));
    return found;
}

inline std::vector<std::shared_ptr<Extruded>> extruded(const Solids& solids) {
    std::vector<std::shared_ptr<Extruded>> found;
    for (const auto& s : solids)
        if (auto e = std::dynamic_pointer_cast<Extruded>(s)) found.push_back(std::move(e));
    return found;
}

inline int64_t min_z(const Polyhedron& p) {
    int64_t z = std::numeric_limits<int64_t>::max();
    for (const Vector3i& v : p.vertices()) z = std::min(z, v[2]);
    return z;
}

inline int64_t max_z(const Polyhedron& p) {
    int64_t z = std::numeric_limits<int64_t>::min();
    for (const Vector3i& v : p.vertices()) z = std::max(z, v[2]);
    return z;
}

// The box of the vertices at height z (the zero box when there are none).
inline Box2i face_box(const Polyhedron& p, int64_t z) {
    Ring at;
    for (const Vector3i& v : p.vertices())
        if (v[2] == z) at.push_back(Vector2i{{v[0], v[1]}});
    return points_bounds(at);
}

// The box of the outer rings of a cross-section.
inline Box2i section_box(const std::vector<Polygon>& polygons) { return union_box(rings_refs(polygons)); }

// Six times the volume of the frustum between two axis-aligned rectangles h apart whose sides
// vary linearly in between (the prismatoid rule, exact here): h (A1 + A2 + 4 Am).
inline int128 six_times_box_frustum(const Box2i& lower, const Box2i& upper, int64_t h) {
    const int128 w1 = lower.max[0] - lower.min[0];
    const int128 h1 = lower.max[1] - lower.min[1];
    const int128 w2 = upper.max[0] - upper.min[0];
    const int128 h2 = upper.max[1] - upper.min[1];
    return int128(h) * (w1 * h1 + w2 * h2 + (w1 + w2) * (h1 + h2));
}

inline int128 six_times_total_volume(const std::vector<std::shared_ptr<Polyhedron>>& solids) {
    int128 sum = 0;
    for (const auto& p : solids) sum += six_times_volume(*p);
    return sum;
}

inline int128 magnitude(int128 v) { return v < 0 ? -v : v; }

// Every polyhedron closed, facing outward around a positive volume, in the given medium.
inline void expect_sound_polyhedra(const std::vector<std::shared_ptr<Polyhedron>>& solids,
                                   const std::shared_ptr<Medium>& medium, const std::string& what) {
    for (std::size_t i = 0; i < solids.size(); ++i) {
        EXPECT_TRUE(is_closed_mesh(*solids[i])) << what << ", solid " << i;
        EXPECT_GT(six_times_volume(*solids[i]), 0) << what << ", solid " << i;
        EXPECT_EQ(solids[i]->medium, medium) << what << ", solid " << i;
    }
}

}  // namespace tessel::extrusion_test
