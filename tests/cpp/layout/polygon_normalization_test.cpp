// Polygon normalisation: orientation of the outer ring, rejection of zero areas, and holes that
// lie inside, outside, across the boundary, split the polygon, overlap or cover it.
#include <gtest/gtest.h>

#include <string>

#include "polygon_test_support.hpp"

namespace tessel::test_polygon_normalization {
namespace {

using namespace polygon_testing;

// The signs are strict, so a ring whose area truncates to zero fails too. Without holes only the
// outer ring is tested, which is how refused inputs pass here as well.
void expect_normalised(const Polygon& p, const std::string& label) {
    EXPECT_GT(exact_polygon_area(p.vertices).sign(), 0) << label;
    for (const Ring& hole : p.holes) EXPECT_LT(exact_polygon_area(hole).sign(), 0) << label;
}

TEST(PolygonNormalization, OrientsTheOuterRingAndCachesItsArea) {
    Polygon p(reversed(box_ring(0, 0, 100, 100)));
    ASSERT_TRUE(p.normalize());
    // Rings compare as vectors, so the start vertex counts: (0, 100), (100, 100), (100, 0), (0, 0)
    // must come back starting at (0, 0), not as a rotation of that ring.
    EXPECT_EQ(p.vertices, box_ring(0, 0, 100, 100));  // the reversed ring, reversed in place
    EXPECT_EQ(p.area(), Area(10000, false));

    // Already counter-clockwise: untouched.
    Polygon q = box(0, 0, 100, 100);
    ASSERT_TRUE(q.normalize());
    EXPECT_EQ(q.vertices, box_ring(0, 0, 100, 100));
}

TEST(PolygonNormalization, ZeroAreaChangesNothing) {
    for (const Ring& ring : {Ring{v(0, 0), v(100, 0), v(200, 0)}, Ring{v(0, 0), v(100, 100)}, Ring{}}) {
        // The hole runs counter-clockwise, so turning or dropping it before the zero area is
        // noticed would show below.
        Polygon p(ring, {box_ring(10, 10, 20, 20)});
        // Copied after construction, to compare with what the constructor stored rather than with
        // the ring passed in.
        const Polygon before = p;
        EXPECT_FALSE(p.normalize());
        EXPECT_EQ(p.vertices, before.vertices);
        EXPECT_EQ(p.holes, before.holes);
    }
}

TEST(PolygonNormalization, HoleCases) {
    struct Case {
        const char* name;
        std::vector<Ring> holes;
        bool valid;
        std::size_t holes_after;
        // Net area, holes taken off. The hole across the boundary covers only x 800 to 1000, y 200
        // to 400 of the square, leaving 960000. The overlapping holes share 200 × 200, which must
        // be taken off once, leaving 720000.
        int64_t area_after;  // when valid
    } cases[] = {
        {"inside", {box_ring(250, 250, 750, 750)}, true, 1, 1000000 - 250000},
        {"outside", {box_ring(2000, 2000, 3000, 3000)}, true, 0, 1000000},
        {"across the boundary", {box_ring(800, 200, 1200, 400)}, true, 0, 1000000 - 200 * 200},
        {"overlapping holes merge", {box_ring(200, 200, 600, 600), box_ring(400, 400, 800, 800)}, true, 1,
         1000000 - 2 * 160000 + 40000},
        {"two holes", {box_ring(100, 100, 300, 300), box_ring(600, 600, 800, 800)}, true, 2, 1000000 - 2 * 40000},
        {"splitting", {box_ring(400, -100, 600, 1100)}, false, 0, 0},
        {"equal to the polygon", {box_ring(0, 0, 1000, 1000)}, false, 0, 0},
        {"covering the polygon", {box_ring(-100, -100, 1100, 1100)}, false, 0, 0},
        {"zero-area hole", {Ring{v(100, 100), v(200, 200)}}, false, 0, 0},
    };
    for (const Case& c : cases) {
        for (bool clockwise_holes : {false, true}) {
            const std::string label = std::string(c.name) + (clockwise_holes ? " (clockwise holes)" : "");
            std::vector<Ring> holes = c.holes;
            if (clockwise_holes)
                for (Ring& hole : holes) hole = reversed(hole);
            // The outer ring goes in clockwise, so every case needs it turned, even when the holes
            // are refused.
            Polygon p(reversed(box_ring(0, 0, 1000, 1000)), holes);
            EXPECT_EQ(p.normalize(), c.valid) << label;
            EXPECT_EQ(p.holes.size(), c.holes_after) << label;
            expect_normalised(p, label);
            if (c.valid) {
                // The area sums signed rings, so a hole left counter-clockwise would add: 1250000
                // instead of 750000 for the case "inside".
                EXPECT_EQ(p.area(), Area(uint128(c.area_after), false)) << label;
            } else {
                // The outer ring stays, oriented, without holes.
                EXPECT_EQ(exact_polygon_area(p.vertices), Area(1000000, false)) << label;
            }
        }
    }
}

TEST(PolygonNormalization, HoleOrientationDoesNotMatter) {
    Polygon a(box_ring(0, 0, 1000, 1000), {box_ring(200, 200, 400, 400)});
    Polygon b(box_ring(0, 0, 1000, 1000), {reversed(box_ring(200, 200, 400, 400))});
    ASSERT_TRUE(a.normalize());
    ASSERT_TRUE(b.normalize());
    EXPECT_EQ(a.vertices, b.vertices);
    EXPECT_EQ(a.holes, b.holes);
}

}  // namespace
}  // namespace tessel::test_polygon_normalization
