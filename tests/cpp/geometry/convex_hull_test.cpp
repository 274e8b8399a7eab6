// Convex hulls and the hull of outer rings: fixed small cases, degenerate inputs, and hull
// invariants (convex, counter-clockwise, covering every input point, made of input points) on
// random clouds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/convex_hull.hpp"
#include "geometry/ring_tree.hpp"
#include "kernel_test_support.hpp"

namespace tessel::test_convex_hull {
namespace {

using namespace kernel_test;
using Points = std::vector<Vector2i>;

// The same cyclic sequence, whatever vertex it starts at.
bool same_cycle(const Points& a, const Points& b) {
    // Equal sizes must be settled first, since the loop below indexes both lists with the same i.
    if (a.size() != b.size()) return false;
    // Two empty lists count as equal; without this line the shift loop would not run and the
    // result would be false.
    if (a.empty()) return true;
    for (std::size_t shift = 0; shift < a.size(); ++shift) {
        bool equal = true;
        // Tries b against a rotated by shift: for a = P Q R and b = Q R P, shift 1 matches. A
        // reversed list of three or more distinct points matches no shift, so callers also check
        // the winding.
        for (std::size_t i = 0; i < a.size() && equal; ++i) equal = a[(i + shift) % a.size()] == b[i];
        if (equal) return true;
    }
    return false;
}

TEST(ConvexHull, SmallAndDegenerateInputs) {
    struct Case {
        const char* name;
        Points input;
        Points expected;  // exact sequence
    };
    // Up to three points come back exactly as given, even when repeated, collinear or clockwise.
    // From four points on, a collinear input shrinks to its two extremes, the one with the lesser
    // x first, or the lesser y when x is equal. Four copies of one point therefore give that point
    // twice.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"one point", {{{5, 5}}}, {{{5, 5}}}},
        {"two repeated points", {{{5, 5}}, {{5, 5}}}, {{{5, 5}}, {{5, 5}}}},
        {"three collinear points keep their order",
         {{{2, 2}}, {{0, 0}}, {{1, 1}}},
         {{{2, 2}}, {{0, 0}}, {{1, 1}}}},
        {"three clockwise points stay clockwise",
         {{{0, 0}}, {{0, 1}}, {{1, 0}}},
         {{{0, 0}}, {{0, 1}}, {{1, 0}}}},
        {"falling diagonal", {{{0, 3}}, {{1, 2}}, {{2, 1}}, {{3, 0}}}, {{{0, 3}}, {{3, 0}}}},
        {"rising diagonal out of order",
         {{{2, 2}}, {{0, 0}}, {{3, 3}}, {{1, 1}}},
         {{{0, 0}}, {{3, 3}}}},
        {"horizontal with repeats",
         {{{4, 7}}, {{-2, 7}}, {{4, 7}}, {{1, 7}}, {{-2, 7}}},
         {{{-2, 7}}, {{4, 7}}}},
        {"vertical", {{{0, 5}}, {{0, -5}}, {{0, 0}}, {{0, 1}}}, {{{0, -5}}, {{0, 5}}}},
        {"all the same point", {{{3, 4}}, {{3, 4}}, {{3, 4}}, {{3, 4}}}, {{{3, 4}}, {{3, 4}}}},
    };
    for (const Case& c : cases) {
        // Compared with EXPECT_EQ and not same_cycle, because the starting vertex and the order
        // are part of what these cases fix.
        EXPECT_EQ(convex_hull(c.input), c.expected) << c.name;
    }
}

TEST(ConvexHull, SquareWithInteriorAndEdgePoints) {
    // The four edge midpoints must be dropped as well as the two interior points, leaving only the
    // corners.
    const Points input = {{{500, 500}}, {{1000, 0}},    {{0, 0}},    {{1000, 1000}}, {{0, 1000}},
                          {{500, 0}},   {{1000, 500}}, {{250, 750}}, {{0, 500}},     {{500, 1000}}};
    const Points hull = convex_hull(input);
    EXPECT_TRUE(same_cycle(hull, {{{0, 0}}, {{1000, 0}}, {{1000, 1000}}, {{0, 1000}}}));
}

TEST(ConvexHull, RangeOverPartOfAnArray) {
    const Points input = {{{9, 9}}, {{0, 0}}, {{4, 0}}, {{4, 4}}, {{0, 4}}, {{-9, -9}}};
    // The end pointer is exclusive, so only the four square corners are read. Taking in (9, 9) or
    // (-9, -9) from either side would add a vertex to the hull.
    const Points hull = convex_hull_range(input.data() + 1, input.data() + 5);
    EXPECT_TRUE(same_cycle(hull, {{{0, 0}}, {{4, 0}}, {{4, 4}}, {{0, 4}}}));
}

// The hull is read back as the input points themselves and worked out about the points' own centre,
// so a small cluster far from the origin keeps its exact corners.
TEST(ConvexHull, SmallClusterFarFromTheOrigin) {
    // At this magnitude neighbouring doubles are at least 512 apart, so corners 3 and 7 units
    // apart would merge if they passed through double, and products of the raw coordinates would
    // overflow int64_t.
    for (const int64_t base : {(int64_t(1) << 62) + 12345, -(int64_t(1) << 62) - 3}) {
        const Points corners = {{{base, base}}, {{base + 3, base}}, {{base + 3, base + 7}}, {{base, base + 7}}};
        Points input = corners;
        input.push_back({{base + 1, base + 3}});  // inside
        input.push_back({{base + 3, base + 5}});  // on an edge
        EXPECT_TRUE(same_cycle(convex_hull(input), corners));
    }
}

TEST(ConvexHull, RandomCloudsGiveConvexCoveringHulls) {
    std::mt19937_64 random(20240611);
    // The smallest spread has only 21 x 21 possible points, which makes repeats and collinear runs
    // likely.
    for (const int64_t spread : {int64_t(10), int64_t(1000), int64_t(1) << 40}) {
        std::uniform_int_distribution<int64_t> coordinate(-spread, spread);
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(testing::Message() << "spread " << spread << " round " << round);
            // Sizes run from 4 to 137. Starting at 4 keeps out the inputs that are returned
            // unchanged and might be clockwise.
            Points input(4 + round * 7);
            for (Vector2i& p : input) p = {{coordinate(random), coordinate(random)}};
            const Points hull = convex_hull(input);
            // A hull of two points is allowed, for a cloud that happens to be collinear; the ring
            // checks below are skipped then.
            ASSERT_GE(hull.size(), 2u);
            if (hull.size() > 2) {
                // A positive area means counter-clockwise order.
                EXPECT_GT(twice_area(hull), 0);
                EXPECT_TRUE(is_convex_ring(hull));
                // Strictly convex: no vertex in the middle of a hull edge.
                for (std::size_t i = 0; i < hull.size(); ++i)
                    EXPECT_GT(turn_sign(hull[i], hull[(i + 1) % hull.size()], hull[(i + 2) % hull.size()]), 0);
            }
            for (const Vector2i& p : hull) EXPECT_NE(std::find(input.begin(), input.end(), p), input.end());
            // Hull vertices are input points too, so this also needs point_in_polygon to count the
            // boundary as inside.
            for (const Vector2i& p : input) EXPECT_TRUE(point_in_polygon(p, hull));
        }
    }
}

TEST(OuterRingsHull, HullOfOuterRingsSnappedToTheGrid) {
    ConfigGuard config(100, 500);
    // The hole is wound opposite to the outer ring.
    const PolygonRings frame = raw_rings(box(0, 0, 4000, 4000), {reversed(box(1000, 1000, 3000, 3000))});
    const PolygonRings outer_only = raw_rings(box(0, 0, 4000, 4000));
    const PolygonRings triangle = raw_rings({{{6000, 0}}, {{7000, 0}}, {{6000, 1000}}});

    const Ring with_hole = outer_rings_hull({&frame}, global_config.grid);
    EXPECT_TRUE(same_cycle(with_hole, outer_rings_hull({&outer_only}, global_config.grid)));
    EXPECT_TRUE(same_cycle(with_hole, box(0, 0, 4000, 4000)));

    const Ring both = outer_rings_hull({&frame, nullptr, &triangle}, global_config.grid);
    // The null entry is skipped. The triangle adds only (7000, 0): (6000, 0) lies on the bottom
    // edge, and (6000, 1000) lies below the edge from (7000, 0) to (4000, 4000), which passes x =
    // 6000 at about y = 1333.
    EXPECT_TRUE(same_cycle(both, {{{0, 0}}, {{7000, 0}}, {{4000, 4000}}, {{0, 4000}}}));

    // Off-grid hull vertices are snapped; the two on the right snap to the same corner and merge.
    const PolygonRings ragged = raw_rings({{{0, 0}}, {{1980, -30}}, {{2040, 20}}, {{2000, 2030}}, {{-40, 1960}}});
    // All five points are hull vertices before snapping, so the drop to four below comes from the
    // snapping alone.
    ASSERT_EQ(convex_hull(ragged.vertices).size(), 5u);
    const Ring snapped = outer_rings_hull({&ragged}, global_config.grid);
    // On a grid of 100, (1980, -30) and (2040, 20) both become (2000, 0), while (2000, 2030)
    // becomes (2000, 2000) and (-40, 1960) becomes (0, 2000).
    EXPECT_TRUE(same_cycle(snapped, box(0, 0, 2000, 2000)));
}

TEST(OuterRingsHull, NothingGivesAnEmptyRing) {
    const PolygonRings no_vertices;
    EXPECT_TRUE(outer_rings_hull({}, global_config.grid).empty());
    EXPECT_TRUE(outer_rings_hull({&no_vertices}, global_config.grid).empty());
    EXPECT_TRUE(outer_rings_hull({nullptr}, global_config.grid).empty());
}

}  // namespace
}  // namespace tessel::test_convex_hull
