// Ring-nesting trees: signatures, nesting regardless of input order, centroid order, the region
// walk, and the convexity test.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "../support/points.hpp"
#include "geometry/ring_tree.hpp"
#include "kernel_test_support.hpp"

namespace tessel::test_ring_tree {
namespace {

using namespace kernel_test;

// Compares ring trees and ring predicates with results written out by hand, using small integer
// rings whose nesting can be followed on paper. The tree tests hand polygons to build_ring_tree
// and then read the root's signature, the rings stored in nested children, or the sequence that
// filled_regions yields. The overlap test calls insert, sort_children and compute_signature
// itself, in that order. Ring comparisons are exact, so the start vertex and the direction of a
// ring matter as well as its shape.
const Ring l_shape = {{{0, 0}}, {{2000, 0}}, {{2000, 1000}}, {{1000, 1000}}, {{1000, 2000}}, {{0, 2000}}};
// Traced with turns of +144 degrees: counter-clockwise, every turn to the same side.
const Ring pentagram = {{{0, 1000}}, {{-588, -809}}, {{951, 309}}, {{-951, 309}}, {{588, -809}}};

// The pointers refer to nodes inside the given tree, so they stay usable after the returned vector
// is gone but not after the tree changes.
std::vector<const RingTreeNode*> children_of(const RingTreeNode& node) {
    std::vector<const RingTreeNode*> result;
    for (const RingTreeNode& child : node.children) result.push_back(&child);
    return result;
}

TEST(RingTree, Signatures) {
    struct Case {
        const char* name;
        std::vector<PolygonRings> polygons;
        std::vector<int32_t> signature;
    };
    // The root contributes 0. A ring's entry has a magnitude one above its nesting depth and is
    // negative where the ring is not convex: an L directly under the root gives -2, the same L as
    // a hole in a square gives -3. Siblings share a magnitude.
    const std::vector<Case> cases = {
        {"nothing", {}, {0}},
        {"only clockwise polygons", {raw_rings(reversed(box(0, 0, 10, 10)))}, {0}},
        {"zero-area outer ring", {raw_rings({{{0, 0}}, {{5, 0}}, {{10, 0}}})}, {0}},
        {"one square", {raw_rings(box(0, 0, 10, 10))}, {0, 2}},
        {"square with a hole", {raw_rings(box(0, 0, 10, 10), {reversed(box(2, 2, 8, 8))})}, {0, 2, 3}},
        {"hole with an island",
         {raw_rings(box(0, 0, 10, 10), {reversed(box(2, 2, 8, 8))}), raw_rings(box(4, 4, 6, 6))},
         {0, 2, 3, 4}},
        {"L-shaped outer ring", {raw_rings(l_shape)}, {0, -2}},
        {"pentagram", {raw_rings(pentagram)}, {0, 2}},
        {"L-shaped hole", {raw_rings(box(-1000, -1000, 3000, 3000), {reversed(l_shape)})}, {0, 2, -3}},
        {"zero-area hole dropped",
         {raw_rings(box(0, 0, 10, 10), {{{{2, 2}}, {{4, 4}}, {{6, 6}}}})},
         {0, 2}},
        {"hole running the same way kept", {raw_rings(box(0, 0, 10, 10), {box(2, 2, 8, 8)})}, {0, 2, 3}},
        {"square left of an L", {raw_rings(l_shape), raw_rings(box(-3000, 0, -2000, 1000))}, {0, 2, -2}},
    };
    for (const Case& c : cases) {
        const RingTreeNode root = build_ring_tree(c.polygons);
        EXPECT_EQ(root.signature, c.signature) << c.name;
        // The root only holds the outermost rings as children, so its own ring stays empty even
        // for a single polygon.
        EXPECT_TRUE(root.ring.empty()) << c.name;
    }
}

// An island given before the polygon whose hole holds it is adopted by the later insertion; given
// after, it descends into the hole. Both orders give the same tree.
TEST(RingTree, NestingDoesNotDependOnInputOrder) {
    const PolygonRings outer = raw_rings(box(0, 0, 100, 100), {reversed(box(10, 10, 90, 90))});
    const PolygonRings island = raw_rings(box(20, 20, 80, 80), {reversed(box(30, 30, 70, 70))});
    const PolygonRings inner_island = raw_rings(box(40, 40, 60, 60));
    // The last order is the hardest: outer first adopts inner_island into its hole, then island
    // has to descend into that hole and take inner_island over into its own hole, ending up
    // between two existing nodes.
    const std::vector<std::vector<PolygonRings>> orders = {
        {outer, island, inner_island}, {inner_island, island, outer}, {island, outer, inner_island},
        {inner_island, outer, island}};
    for (const auto& order : orders) {
        const RingTreeNode root = build_ring_tree(order);
        EXPECT_EQ(root.signature, (std::vector<int32_t>{0, 2, 3, 4, 5, 6}));
        const RingTreeNode* node = &root;
        for (const Ring& expected : {outer.vertices, outer.holes[0], island.vertices, island.holes[0],
                                     inner_island.vertices}) {
            const auto children = children_of(*node);
            // This has to stop the test, since the next line indexes the first child.
            ASSERT_EQ(children.size(), 1u);
            node = children[0];
            EXPECT_EQ(node->ring, expected);
        }
        EXPECT_TRUE(node->children.empty());
    }
}

TEST(RingTree, ChildrenSortedByCentroid) {
    // Centroid x first, then y, whatever the input order.
    const std::vector<PolygonRings> squares = {
        raw_rings(box(300, 0, 400, 100)), raw_rings(box(0, 500, 100, 600)), raw_rings(box(0, 0, 100, 100)),
        raw_rings(box(600, -50, 700, 50))};
    // The centroids are (350, 50), (50, 550), (50, 50) and (650, 0). The last box has the lowest y
    // but still ends up last, because y only breaks ties in x.
    const RingTreeNode root = build_ring_tree(squares);
    std::vector<Ring> order;
    for (const RingTreeNode& child : root.children) order.push_back(child.ring);
    EXPECT_EQ(order, (std::vector<Ring>{box(0, 0, 100, 100), box(0, 500, 100, 600), box(300, 0, 400, 100),
                                        box(600, -50, 700, 50)}));

    // Holes are sorted as well.
    const PolygonRings holes = raw_rings(box(0, 0, 1000, 1000), {reversed(box(600, 100, 700, 200)),
                                                                 reversed(box(100, 600, 200, 700)),
                                                                 reversed(box(100, 100, 200, 200))});
    const RingTreeNode tree = build_ring_tree(std::vector<PolygonRings>{holes});
    std::vector<Ring> hole_order;
    for (const RingTreeNode& hole : tree.children.front().children) hole_order.push_back(hole.ring);
    EXPECT_EQ(hole_order, (std::vector<Ring>{reversed(box(100, 100, 200, 200)), reversed(box(100, 600, 200, 700)),
                                             reversed(box(600, 100, 700, 200))}));
}

// The x sums of the two far boxes are 2^65 - 24 and 2^65 - 384. Wrapped to 64 bits they become -24
// and -384 and would sort before the nodes with mean 5. Means rounded to double would fail too:
// int64_max - 5 and int64_max - 95 both round to 2^63, which would leave those two boxes in input
// order.
TEST(RingTree, SortByCentroidKeepsEqualKeysInOrderAndSumsWithoutOverflow) {
    std::vector<RingTreeNode> nodes(5);
    nodes[0].ring = box(int64_max - 10, 0, int64_max, 10);        // x sum beyond int64; mean near the top
    nodes[1].ring = box(int64_max - 100, 0, int64_max - 90, 10);  // mean further left
    nodes[2].ring = {{{0, 5}}, {{10, 5}}};                        // mean (5, 5)
    nodes[3].ring = box(0, 0, 10, 10);                            // mean (5, 5), given after the previous one
    nodes[4].ring = {};                                           // no ring: first of all
    sort_by_centroid(nodes);
    EXPECT_TRUE(nodes[0].ring.empty());
    EXPECT_EQ(nodes[1].ring, (Ring{{{0, 5}}, {{10, 5}}}));
    EXPECT_EQ(nodes[2].ring, box(0, 0, 10, 10));
    EXPECT_EQ(nodes[3].ring, box(int64_max - 100, 0, int64_max - 90, 10));
    EXPECT_EQ(nodes[4].ring, box(int64_max - 10, 0, int64_max, 10));
}

// The box starting at (26, 26) lies at depth five and the one at (60, 20) at depth three, yet the
// deeper one comes first. The walk therefore goes depth first and finishes one hole's contents
// before it enters the next hole; a level-by-level walk would swap them.
TEST(RingTree, RegionWalkVisitsRegionThenItsIslandsThenTheNext) {
    const std::vector<PolygonRings> polygons = {
        raw_rings(box(0, 0, 100, 100), {reversed(box(10, 10, 45, 90)), reversed(box(55, 10, 90, 90))}),
        raw_rings(box(20, 20, 35, 80), {reversed(box(25, 25, 30, 75))}),
        raw_rings(box(26, 26, 29, 74)),
        raw_rings(box(60, 20, 80, 80)),
        raw_rings(box(200, 0, 300, 100)),
    };
    const RingTreeNode root = build_ring_tree(polygons);
    std::vector<Ring> walk;
    for (const RingTreeNode* region : filled_regions(root)) walk.push_back(region->ring);
    EXPECT_EQ(walk, (std::vector<Ring>{box(0, 0, 100, 100), box(20, 20, 35, 80), box(26, 26, 29, 74),
                                       box(60, 20, 80, 80), box(200, 0, 300, 100)}));
    // Every region runs counter-clockwise and its holes are its children.
    for (const RingTreeNode* region : filled_regions(root)) {
        EXPECT_GT(twice_area(region->ring), 0);
        for (const RingTreeNode& hole : region->children) EXPECT_LT(twice_area(hole.ring), 0);
    }
}

// Overlapping input breaks the tree's precondition: a ring inside the new outer ring but in none of
// its holes stays where it was.
TEST(RingTree, OverlapLeavesTheInnerRingInPlace) {
    RingTreeNode root;
    root.insert(RingTreeNode{box(40, 40, 60, 60), {}, {}});
    root.insert(RingTreeNode{box(0, 0, 100, 100), {}, {}});
    // Sorting comes before the signature because the signature lists siblings in their sorted
    // order.
    root.sort_children();
    root.compute_signature();
    // Nested boxes would give 0, 2, 3. Both boxes have centroid (50, 50) and equal entries, so the
    // order of the two siblings cannot change this list.
    EXPECT_EQ(root.signature, (std::vector<int32_t>{0, 2, 2}));
}

TEST(RingTree, ConvexRings) {
    struct Case {
        const char* name;
        Ring ring;
        bool convex;
    };
    // A ring passes when no two turns go to opposite sides; straight vertices are ignored and
    // fewer than three vertices fail. The number of revolutions is not looked at, so the pentagram
    // passes. In the last case the edges are up to 2^64 - 1 long, beyond int64, and the product of
    // two such edges exceeds a signed 128-bit integer. The right turn at (0, -1000) is a
    // difference of about 1.8e22 between products near 8.5e37.
    const std::vector<Case> cases = {
        {"empty", {}, false},
        {"two vertices", {{{0, 0}}, {{1, 1}}}, false},
        {"three collinear vertices", {{{0, 0}}, {{1, 1}}, {{2, 2}}}, true},
        {"counter-clockwise square", box(0, 0, 10, 10), true},
        {"clockwise square", reversed(box(0, 0, 10, 10)), true},
        {"square with a collinear midpoint", {{{0, 0}}, {{5, 0}}, {{10, 0}}, {{10, 10}}, {{0, 10}}}, true},
        {"L shape", l_shape, false},
        {"pentagram", pentagram, true},
        {"bow tie", {{{0, 0}}, {{10, 10}}, {{10, 0}}, {{0, 10}}}, false},
        {"dent at extreme coordinates",
         {{{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()}},
          {{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}},
          {{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()}},
          {{0, -1000}}},
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_convex_ring(c.ring), c.convex) << c.name;
}

}  // namespace
}  // namespace tessel::test_ring_tree
