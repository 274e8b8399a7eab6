// Polygon measures: exact areas (up to the ends of the coordinate range), perimeter rounding,
// bounds of the outer ring, emptiness, and caches that follow every change of the rings.
#include <gtest/gtest.h>

#include <cstdint>

#include "../support/points.hpp"
#include "polygon_test_support.hpp"

namespace tessel::test_polygon_measures {
namespace {

using namespace polygon_testing;

TEST(PolygonMeasures, ExactRingAreas) {
    struct Case {
        Ring ring;
        Area expected;
    } cases[] = {
        {box_ring(0, 0, 10, 10), Area(100, false)},
        {reversed(box_ring(0, 0, 10, 10)), Area(100, true)},
        {{v(0, 0), v(3, 0), v(0, 1)}, Area(1, false)},
        {{v(0, 0), v(1, 0), v(0, 1)}, Area(0, false)},     // doubled area 1, truncated
        {{v(0, 0), v(0, 1), v(1, 0)}, Area(0, false)},     // zero never negative
        {{v(0, 0), v(5, 5)}, Area()},
        {{}, Area()},
    };
    for (const Case& c : cases) EXPECT_EQ(exact_polygon_area(c.ring), c.expected);

    // The whole coordinate range: (2^64 − 1)^2 square units, exact.
    const uint128 side = (uint128(1) << 64) - 1;
    EXPECT_EQ(exact_polygon_area(box_ring(int64_min, int64_min, int64_max, int64_max)), Area(side * side, false));
    // A triangle whose doubled area is odd at that scale keeps its exact half.
    EXPECT_EQ(exact_polygon_area(Ring{v(int64_min, int64_min), v(int64_max, int64_min), v(int64_min, int64_max)}),
              Area(side * side / 2, false));
    // A ring that winds twice around the whole range exceeds 128 bits and saturates, without overflow.
    Ring twice = box_ring(int64_min, int64_min, int64_max, int64_max);
    twice.insert(twice.end(), twice.begin(), twice.end());
    EXPECT_EQ(exact_polygon_area(twice), Area(~uint128(0), false));
}

TEST(PolygonMeasures, AreaSumsRingsWithTheirOwnOrientation) {
    Polygon p = raw(box_ring(0, 0, 1000, 1000), {reversed(box_ring(100, 100, 300, 300))});
    EXPECT_EQ(p.area(), Area(1000000 - 40000, false));
    // Not normalised: a hole running the same way as the outer ring adds.
    Polygon q = raw(box_ring(0, 0, 1000, 1000), {box_ring(100, 100, 300, 300)});
    EXPECT_EQ(q.area(), Area(1000000 + 40000, false));
    ErrorHandler errors;
    EXPECT_EQ(q.area(errors), q.area());
    EXPECT_EQ(errors.level, 0);
}

TEST(PolygonMeasures, PerimeterRoundsHalfUp) {
    EXPECT_EQ(raw({v(0, 0), v(400, 0), v(0, 300)}).perimeter(), 1200);
    EXPECT_EQ(raw({v(0, 0), v(1, 0), v(0, 1)}).perimeter(), 3);   // 3.414
    EXPECT_EQ(raw({v(0, 0), v(1, 1), v(2, 0)}).perimeter(), 5);   // 4.828
    EXPECT_EQ(raw({v(0, 0), v(1, 1)}).perimeter(), 3);            // there and back: 2.828
    EXPECT_EQ(raw({v(5, 5)}).perimeter(), 0);
    EXPECT_EQ(raw(box_ring(0, 0, 10, 10), {box_ring(2, 2, 4, 4)}).perimeter(), 48);
    // Rings spanning the whole range do not overflow the differences.
    EXPECT_EQ(raw({v(int64_min, 0), v(int64_max, 0)}).perimeter(), int64_max);
}

TEST(PolygonMeasures, BoundsAndEmptiness) {
    Polygon p = raw(box_ring(0, 0, 1000, 1000), {box_ring(900, 900, 2000, 2000)});
    EXPECT_EQ(p.bounds(), (Box2i{v(0, 0), v(1000, 1000)}));
    EXPECT_EQ(p.bounds_of_holes(), (std::vector<Box2i>{{v(900, 900), v(2000, 2000)}}));
    EXPECT_FALSE(p.is_empty());

    Polygon empty;
    ErrorHandler errors;
    EXPECT_TRUE(empty.is_empty(errors));
    EXPECT_EQ(empty.area(errors), Area());
    EXPECT_EQ(empty.perimeter(errors), 0);
    EXPECT_EQ(empty.bounds(errors), Box2i{});
    EXPECT_TRUE(raw({v(0, 0), v(100, 0), v(200, 0)}).is_empty());
    EXPECT_TRUE(raw({v(0, 0), v(100, 0)}).is_empty());
}

TEST(PolygonMeasures, CachesFollowChanges) {
    Polygon p = box(0, 0, 1000, 1000);
    EXPECT_EQ(p.area(), Area(1000000, false));
    EXPECT_EQ(p.perimeter(), 4000);
    EXPECT_EQ(p.bounds().max, v(1000, 1000));
    ErrorHandler errors;
    p.transform(v(0, 0), 0, 2, false, errors);
    EXPECT_EQ(p.area(), Area(4000000, false));
    EXPECT_EQ(p.perimeter(), 8000);
    EXPECT_EQ(p.bounds().max, v(2000, 2000));
    p.holes.push_back(reversed(box_ring(100, 100, 200, 200)));
    EXPECT_TRUE(p.bounds_of_holes().size() == 1);  // a new hole makes the hole boxes stale by count
    p.clear_caches();
    EXPECT_EQ(p.area(), Area(4000000 - 10000, false));
    // Copies carry the caches and the rings.
    Polygon copy(p);
    EXPECT_EQ(copy.area(), p.area());
    Polygon moved(std::move(copy));
    EXPECT_EQ(moved.area(), p.area());
    EXPECT_TRUE(copy.vertices.empty());
}

}  // namespace
}  // namespace tessel::test_polygon_measures
