// The ring orientation each geometry library hands back, against what the ring-nesting tree
// expects: filled regions counter-clockwise, holes clockwise. A producer that delivered clockwise
// outer rings would make the tree drop its polygons silently.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "geometry/convex_hull.hpp"
#include "geometry/polygon_boolean.hpp"
#include "geometry/polygon_offset.hpp"
#include "geometry/ring_tree.hpp"
#include "geometry/triangulation.hpp"
#include "kernel_test_support.hpp"

namespace tessel::test_kernel_orientation {
namespace {

using namespace kernel_test;

// A frame with an island in its hole and a separate square, every outer ring clockwise and every
// hole counter-clockwise.
std::vector<PolygonRings> clockwise_scene() {
    // box runs counter-clockwise, so reversing it gives the clockwise outer rings, while the hole
    // is passed unreversed. The frame's walls, the gap around the island and the island itself are
    // all 2000 wide, so an offset of 300 from both sides leaves 1400 and no ring vanishes or
    // merges.
    return {
        raw_rings(reversed(box(0, 0, 10000, 10000)), {box(2000, 2000, 8000, 8000)}),
        raw_rings(reversed(box(4000, 4000, 6000, 6000))),
        raw_rings(reversed(box(20000, 0, 23000, 3000))),
    };
}

std::vector<PolygonRings> counter_clockwise_scene() {
    std::vector<PolygonRings> scene = clockwise_scene();
    for (PolygonRings& p : scene) {
        // reversed takes its ring by value, so assigning the result back over its own argument is
        // fine.
        p.vertices = reversed(p.vertices);
        for (Ring& h : p.holes) h = reversed(h);
    }
    return scene;
}

TEST(KernelOrientation, EveryProducerFeedsTheRingTree) {
    // The grid of 100 is the one that expect_clean_result checks below; the scene's coordinates
    // are already multiples of it.
    ConfigGuard config(100, 500);
    struct Producer {
        const char* name;
        std::function<std::vector<PolygonRings>(const RingsRefs&)> run;
    };
    // Each lambda calls grid_settings() when it runs, so it sees the grid set by the guard.
    const std::vector<Producer> producers = {
        {"union", [](const RingsRefs& p) { return boolean_rings(p, {}, boolean_union, grid_settings()); }},
        {"dilation", [](const RingsRefs& p) { return offset_rings(p, 300, false, grid_settings()); }},
        {"round dilation", [](const RingsRefs& p) { return offset_rings(p, 300, true, grid_settings()); }},
        {"erosion", [](const RingsRefs& p) { return offset_rings(p, -300, false, grid_settings()); }},
        {"round erosion", [](const RingsRefs& p) { return offset_rings(p, -300, true, grid_settings()); }},
        {"heal", [](const RingsRefs& p) { return heal_rings(p, 500, grid_settings()); }},
        {"closing heal", [](const RingsRefs& p) { return heal_rings(p, -500, grid_settings()); }},
        {"hole normalisation", [](const RingsRefs& p) { return normalize_ring_holes(p, grid_settings()); }},
    };
    // Both orientations must lead to the same tree, so a producer that merely passed its input
    // orientation through would fail on one of the scenes.
    for (const auto& scene : {clockwise_scene(), counter_clockwise_scene()}) {
        for (const Producer& producer : producers) {
            SCOPED_TRACE(producer.name);
            const std::vector<PolygonRings> result = producer.run(rings_refs(scene));
            ASSERT_EQ(result.size(), 3u);
            expect_clean_result(result, 100);
            const RingTreeNode root = build_ring_tree(result);
            // Nothing dropped: the frame, its hole, the island in the hole, the separate square.
            EXPECT_EQ(root.signature, (std::vector<int32_t>{0, 2, 3, 4, 2}));
            // Frame, island and square are filled; the fourth ring is the hole and does not count.
            EXPECT_EQ(filled_regions(root).size(), 3u);
        }
    }
}

TEST(KernelOrientation, HullsRunCounterClockwise) {
    const Ring clockwise = reversed(box(0, 0, 1000, 1000));
    Ring input = clockwise;
    // An interior point, which the hull has to drop: five points go in and four corners come out.
    input.push_back({{500, 500}});
    const std::vector<Vector2i> hull = convex_hull(input);
    ASSERT_EQ(hull.size(), 4u);
    EXPECT_GT(twice_area(hull), 0);
}

TEST(KernelOrientation, TriangulationLoopsKeepTheRegionOnTheirLeft) {
    ConfigGuard config(100, 500);
    for (const auto& scene : {clockwise_scene(), counter_clockwise_scene()}) {
        // scene[0] is the frame with one hole, hence two boundary loops below.
        const Triangulation t = Triangulation::from_polygon(scene[0], global_config.grid);
        ASSERT_FALSE(t.empty());
        for (const auto& tri : t.triangles)
            EXPECT_GT(twice_area(Ring{t.vertices[tri[0]], t.vertices[tri[1]], t.vertices[tri[2]]}), 0);
        ASSERT_EQ(t.boundaries.size(), 2u);
        int positive = 0;
        int negative = 0;
        // With the region on the left, the outer loop has positive area and the hole loop
        // negative. Counting signs leaves the order of the loops open.
        for (const auto& loop : t.boundaries) {
            Ring ring;
            for (const uint64_t i : loop) ring.push_back(t.vertices[i]);
            (twice_area(ring) > 0 ? positive : negative) += 1;
        }
        EXPECT_EQ(positive, 1);
        EXPECT_EQ(negative, 1);
    }
}

}  // namespace
}  // namespace tessel::test_kernel_orientation
