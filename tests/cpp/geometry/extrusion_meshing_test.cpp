// Meshing of extruded regions: every mesh is closed and outward-facing, with the region's area
// times the height as volume for vertical walls and the prismatoid volume for slanted ones;
// regions, holes and islands come in walk order; trees or cap lists that do not match give nothing;
// the order of boundary loops.
#include "geometry/extrusion_meshing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "geometry/polygon_offset.hpp"
#include "geometry/ring_tree.hpp"
#include "kernel_test_support.hpp"
#include "mesh_test_support.hpp"

namespace tessel::test_extrusion_meshing {
namespace {

using namespace mesh_test;
using kernel_test::box;
using kernel_test::reversed;
using kernel_test::twice_covered_area;

// The coordinates and offsets below are given in this unit or in plain grid units, so a slant of
// 20000 is a fifth of it and a slab height of 1000 a hundredth.
constexpr int64_t um = 100000;  // one micrometre in grid units

// Takes a flat list: an island is passed as a polygon of its own beside the one whose hole it lies
// in, and the tree supplies the nesting that fixes the order of the meshes.
RingTreeNode tree(const std::vector<PolygonRings>& polygons) {
    return build_ring_tree(std::span<const PolygonRings>(polygons));
}

// Snapped to the grid, as the cross-sections of a solid are.
PolygonRings snapped(Ring outer, std::vector<Ring> holes = {}) {
    return snapped_rings(std::move(outer), std::move(holes), global_config.grid);
}

// Half sides, not sides: centered_square(um) is 2 um wide. The hole is wound against the outer
// ring, and a hole_half of 0 leaves it out.
PolygonRings centered_square(int64_t half, int64_t hole_half = 0) {
    std::vector<Ring> holes;
    if (hole_half > 0) holes.push_back(reversed(box(-hole_half, -hole_half, hole_half, hole_half)));
    return snapped(box(-half, -half, half, half), std::move(holes));
}

// Three squares of the given size around one concave corner at (size, size), so the area is 3 ×
// size².
PolygonRings l_shape(int64_t size) {
    return snapped(
        Ring{{{0, 0}}, {{2 * size, 0}}, {{2 * size, size}}, {{size, size}}, {{size, 2 * size}}, {{0, 2 * size}}});
}

// Passes one tree and one cap list for both levels with an offset of 0, so the lower and upper
// outlines are identical and every wall is vertical.
std::vector<TriangleMesh> prisms(const std::vector<PolygonRings>& polygons, int64_t zb, int64_t zt) {
    const RingTreeNode level = tree(polygons);
    const CapList caps = ring_tree_triangulations(level, global_config.grid);
    return mesh_between_levels(level, level, caps, caps, zb, zt, 0, global_config.grid);
}

// Each level gets its own tree and caps. The offset d is the signed distance by which the upper
// outline lies outside the lower one; its sign has to agree with the two outlines or the result is
// empty, as MismatchesGiveNothing checks.
std::vector<TriangleMesh> slabs(const std::vector<PolygonRings>& lower, const std::vector<PolygonRings>& upper,
                                int64_t zb, int64_t zt, int64_t d) {
    const RingTreeNode bottom = tree(lower);
    const RingTreeNode top = tree(upper);
    return mesh_between_levels(bottom, top, ring_tree_triangulations(bottom, global_config.grid),
                               ring_tree_triangulations(top, global_config.grid), zb, zt, d, global_config.grid);
}

int64_t largest_x(const TriangleMesh& mesh) {
    int64_t x = std::numeric_limits<int64_t>::min();
    for (const Vector3i& p : mesh.vertices) x = std::max(x, p[0]);
    return x;
}

// Six times the volume of a slab between similar, concentric squares of half sides a and b, by the
// prismatoid rule (h/6 (A1 + A2 + 4 Am)).
int128 six_times_frustum(int64_t a, int64_t b, int64_t h) {
    // The squares have sides 2a and 2b, so the middle one has side a + b and 4 Am is 4 × mid².
    // With a = b = h = 1 this gives 4 + 4 + 16 = 24, six times the volume 4 of a 2 × 2 × 1 block.
    const int128 mid = a + b;  // the mid-section's side
    return int128(h) * (int128(4) * a * a + int128(4) * b * b + mid * mid * 4);
}

// The number of regions is the number of meshes expected. An island in a hole counts as a region
// of its own, while a hole adds none.
struct PrismCase {
    const char* name;
    std::vector<PolygonRings> polygons;
    std::size_t regions;
};

TEST(ExtrusionMeshing, VerticalWallsCloseAroundTheRegion) {
    const PrismCase cases[] = {
        {"square", {centered_square(um)}, 1},
        {"L shape", {l_shape(um)}, 1},
        {"square with a hole", {centered_square(3 * um, um)}, 1},
        {"hole with an island", {centered_square(5 * um, 3 * um), centered_square(um)}, 2},
        {"two squares", {snapped(box(0, 0, um, um)), snapped(box(2 * um, 0, 3 * um, 2 * um))}, 2},
    };
    // A bottom below zero makes the height 70000 differ from zt, so a volume computed from the top
    // level alone would not pass.
    const int64_t zb = -20000;
    const int64_t zt = 50000;
    for (const PrismCase& c : cases) {
        const auto result = prisms(c.polygons, zb, zt);
        ASSERT_EQ(result.size(), c.regions) << c.name;
        int128 volume = 0;
        // Each region's mesh must be closed and have positive volume by itself; only the sum is
        // compared with the area, so a flipped mesh cannot hide behind another one.
        for (const TriangleMesh& p : result) {
            EXPECT_TRUE(is_closed_mesh(p.triangles)) << c.name;
            EXPECT_GT(six_times_volume(p), 0) << c.name;
            volume += six_times_volume(p);
            // Vertices come in two equal halves, all of the bottom level first and then all of the
            // top level, which is what lets index i and i + n/2 stand for the same corner.
            EXPECT_EQ(p.vertices.size() % 2, 0u);
            for (std::size_t i = 0; i < p.vertices.size(); ++i)
                EXPECT_EQ(p.vertices[i][2], i < p.vertices.size() / 2 ? zb : zt) << c.name;
        }
        // 6 V = 6 × area × h = 3 × (twice the area) × h.
        EXPECT_EQ(text(volume), text(3 * twice_covered_area(c.polygons) * (zt - zb))) << c.name;
    }
}

// The square has 4 corners on two levels, hence 8 vertices, and 2 cap triangles per level plus 2
// wall triangles on each of 4 edges, hence 4 + 8 = 12 triangles.
TEST(ExtrusionMeshing, PrismLayout) {
    const auto result = prisms({snapped(box(0, 0, um, um))}, 0, um);
    ASSERT_EQ(result.size(), 1u);
    const TriangleMesh& p = result[0];
    ASSERT_EQ(p.vertices.size(), 8u);
    ASSERT_EQ(p.triangles.size(), 12u);
    // Bottom and top of each cap triangle interleaved, then two wall triangles per edge.
    for (std::size_t i = 0; i < 4; i += 2) {
        const TriangleIndices& bottom = p.triangles[i];
        const TriangleIndices& top = p.triangles[i + 1];
        // The top triangle is its bottom partner shifted by the 4 vertices of one level and listed
        // backwards. The reversal turns the normal from down to up; without it the top cap would
        // face into the solid.
        EXPECT_EQ(top, (TriangleIndices{bottom[2] + 4, bottom[1] + 4, bottom[0] + 4}));
        EXPECT_LT(normal_z(p, bottom), 0);
        EXPECT_GT(normal_z(p, top), 0);
    }
    for (std::size_t i = 4; i < 12; ++i) EXPECT_EQ(normal_z(p, p.triangles[i]), 0);
}

struct SlabCase {
    const char* name;
    int64_t lower_half;
    int64_t upper_half;
    int64_t lower_hole;  // 0: none
    int64_t upper_hole;
};

TEST(ExtrusionMeshing, SlantedWallsFaceAwayFromTheSolid) {
    const int64_t h = 40000;
    const SlabCase cases[] = {
        {"grows", um, um + 20000, 0, 0},
        {"shrinks", um + 20000, um, 0, 0},
        {"grows around a shrinking hole", 3 * um, 3 * um + 20000, um, um - 20000},
        {"shrinks around a growing hole", 3 * um + 20000, 3 * um, um - 20000, um},
    };
    for (const SlabCase& c : cases) {
        // Positive when the solid widens upwards. A hole moves the opposite way by the same
        // amount: with d = 20000 the outer half side grows by 20000 and the hole's shrinks by
        // 20000.
        const int64_t d = c.upper_half - c.lower_half;
        const auto result = slabs({centered_square(c.lower_half, c.lower_hole)},
                                  {centered_square(c.upper_half, c.upper_hole)}, 0, h, d);
        ASSERT_EQ(result.size(), 1u) << c.name;
        const TriangleMesh& p = result[0];
        EXPECT_TRUE(is_closed_mesh(p.triangles)) << c.name;
        // A hole adds a second boundary loop, and every loop has 4 vertices on each of the two
        // levels.
        const std::size_t loops = c.lower_hole > 0 ? 2 : 1;
        EXPECT_EQ(p.vertices.size(), 8 * loops) << c.name;
        // Caps first (a square takes two triangles, a square ring eight), then one wall triangle
        // per loop vertex.
        const std::size_t caps = loops == 1 ? 4 : 16;
        ASSERT_EQ(p.triangles.size(), caps + 8 * loops) << c.name;
        for (std::size_t i = caps; i < p.triangles.size(); ++i) {
            // A solid that widens upwards overhangs, so its walls face partly down; one that
            // narrows has walls facing partly up. The same sign holds for the walls of the hole,
            // because the hole narrows where the outside widens.
            const int128 z = normal_z(p, p.triangles[i]);
            EXPECT_TRUE(d > 0 ? z < 0 : z > 0) << c.name << ", wall triangle " << i;
        }
        // For "grows", a = 100000, b = 120000 and mid = 220000, so the bracket is 4e10 + 5.76e10 +
        // 19.36e10 = 29.12e10, and times h = 40000 that is 1.1648e16. A hole is a frustum of the
        // same kind taken away.
        int128 expected = six_times_frustum(c.lower_half, c.upper_half, h);
        if (c.lower_hole > 0) expected -= six_times_frustum(c.lower_hole, c.upper_hole, h);
        EXPECT_EQ(text(six_times_volume(p)), text(expected)) << c.name;
    }
}

// Offset shapes with concave corners: still closed, outward, and between the two prisms in volume.
TEST(ExtrusionMeshing, OffsetCrossSectionsMeshClosed) {
    const std::vector<std::vector<PolygonRings>> shapes = {
        {l_shape(um)},
        {centered_square(3 * um, um)},
        {snapped(Ring{{{0, 0}},
                      {{3 * um, 0}},
                      {{3 * um, 3 * um}},
                      {{2 * um, 3 * um}},
                      {{2 * um, um}},
                      {{um, um}},
                      {{um, 3 * um}},
                      {{0, 3 * um}}})},
    };
    const int64_t h = 30000;
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        // The offset is small against every width here: the U shape's gap of 100000 narrows only
        // to 80000. No part closes or splits, so each shape still gives one mesh.
        for (int64_t e : {10000, -10000}) {
            const std::vector<PolygonRings> grown = offset_rings(rings_refs(shapes[s]), e, false, grid_settings());
            const auto result = slabs(shapes[s], grown, 0, h, e);
            ASSERT_EQ(result.size(), 1u) << "shape " << s << ", offset " << e;
            EXPECT_TRUE(is_closed_mesh(result[0].triangles)) << "shape " << s << ", offset " << e;
            const int128 volume = six_times_volume(result[0]);
            // Six times the volume of a straight prism on the lower outline, and b the same on the
            // offset one. A negative offset makes b the smaller, hence min and max below.
            const int128 a = 3 * twice_covered_area(shapes[s]) * h;
            const int128 b = 3 * twice_covered_area(grown) * h;
            EXPECT_GT(volume, std::min(a, b)) << "shape " << s << ", offset " << e;
            EXPECT_LT(volume, std::max(a, b)) << "shape " << s << ", offset " << e;
        }
    }
}

TEST(ExtrusionMeshing, RegionsInWalkOrder) {
    const std::vector<PolygonRings> nested = {centered_square(5 * um, 3 * um), centered_square(um)};
    const auto meshed = prisms(nested, 0, 1000);
    ASSERT_EQ(meshed.size(), 2u);
    EXPECT_EQ(largest_x(meshed[0]), 5 * um);  // the region, then the island in its hole
    EXPECT_EQ(largest_x(meshed[1]), um);
}

TEST(ExtrusionMeshing, MismatchesGiveNothing) {
    const std::vector<PolygonRings> one = {snapped(box(0, 0, um, um))};
    const std::vector<PolygonRings> two = {snapped(box(0, 0, um, um)), snapped(box(2 * um, 0, 3 * um, um))};
    const RingTreeNode single = tree(one);
    const RingTreeNode pair = tree(two);
    const CapList single_caps = ring_tree_triangulations(single, global_config.grid);
    const CapList pair_caps = ring_tree_triangulations(pair, global_config.grid);
    // A copy, so that single_caps itself stays at one entry for the other calls; the extra entry
    // makes two caps for one region.
    auto extra = std::make_shared<std::vector<Triangulation>>(*single_caps);
    extra->push_back(extra->front());
    // The right number of entries for a single region, but the one entry is a default-constructed
    // triangulation, so the count alone cannot reject it.
    auto empty_cap = std::make_shared<std::vector<Triangulation>>(1);

    // The matching call must give a mesh; the ones after it change the arguments and must give
    // nothing: no height, unequal region counts, too many or too few caps, an empty cap, or no cap
    // list at all.
    EXPECT_FALSE(mesh_between_levels(single, single, single_caps, single_caps, 0, 1000, 0, global_config.grid).empty());
    EXPECT_TRUE(mesh_between_levels(single, single, single_caps, single_caps, 500, 500, 0, global_config.grid).empty());
    EXPECT_TRUE(mesh_between_levels(pair, single, pair_caps, single_caps, 0, 1000, 0, global_config.grid).empty());
    EXPECT_TRUE(mesh_between_levels(single, pair, single_caps, pair_caps, 0, 1000, 0, global_config.grid).empty());
    EXPECT_TRUE(mesh_between_levels(single, single, extra, single_caps, 0, 1000, 0, global_config.grid).empty());
    EXPECT_TRUE(mesh_between_levels(single, single, single_caps, extra, 0, 1000, 0, global_config.grid).empty());
    EXPECT_TRUE(mesh_between_levels(pair, pair, single_caps, pair_caps, 0, 1000, 0, global_config.grid).empty());
    EXPECT_TRUE(mesh_between_levels(single, single, empty_cap, empty_cap, 0, 1000, 0, global_config.grid).empty());
    EXPECT_TRUE(mesh_between_levels(single, single, nullptr, single_caps, 0, 1000, 0, global_config.grid).empty());

    // Slanted: the upper square must enclose the lower one when d > 0, and be inside it when d < 0.
    const std::vector<PolygonRings> small = {centered_square(um)};
    const std::vector<PolygonRings> large = {centered_square(2 * um)};
    // The half sides differ by exactly um, so the offset fits the outlines; the next two calls
    // keep that size but get the direction wrong.
    EXPECT_FALSE(slabs(small, large, 0, 1000, um).empty());
    EXPECT_TRUE(slabs(small, large, 0, 1000, -um).empty());
    EXPECT_TRUE(slabs(large, small, 0, 1000, um).empty());
    // A hole above that has no partner below.
    EXPECT_TRUE(slabs(large, {centered_square(3 * um, um)}, 0, 1000, um).empty());
}

TEST(ExtrusionMeshing, OrderLoops) {
    std::vector<Vector3i> vertices;
    // Appends a rectangle's corners to the shared vertex list and returns their indices. Each
    // index is taken before its push, when the size is the position the corner is about to get.
    auto loop = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        std::vector<uint64_t> indices;
        for (const Vector2i& p : box(x0, y0, x1, y1)) {
            indices.push_back(vertices.size());
            vertices.push_back(p3(p[0], p[1], 0));
        }
        return indices;
    };
    const auto right = loop(6, 0, 7, 1);
    const auto outer = loop(0, 0, 10, 3);
    const auto left = loop(1, 2, 2, 3);
    const auto low_left = loop(1, 0, 2, 1);
    const auto tall = loop(20, 0, 21, 30);

    std::vector<std::vector<uint64_t>> loops = {right, outer, left, low_left};
    // The largest loop comes first and the others follow by their left edge, then by their lower
    // edge: low_left starts at (1, 0), left at (1, 2) and right at (6, 0).
    order_loops(loops, vertices);
    EXPECT_EQ(loops, (std::vector<std::vector<uint64_t>>{outer, low_left, left, right}));

    // Height counts as much as width; with two loops only the largest moves.
    std::vector<std::vector<uint64_t>> two = {outer, tall};
    // Both rectangles cover an area of 30 (10 × 3 and 1 × 30), so it is not the area that moves
    // the tall one ahead.
    order_loops(two, vertices);
    EXPECT_EQ(two, (std::vector<std::vector<uint64_t>>{tall, outer}));
    // Two loops of equal size keep their order, although low_left would come before left among the
    // sorted loops above.
    std::vector<std::vector<uint64_t>> first_wins = {left, low_left};
    order_loops(first_wins, vertices);
    EXPECT_EQ(first_wins, (std::vector<std::vector<uint64_t>>{left, low_left}));
}

}  // namespace
}  // namespace tessel::test_extrusion_meshing
