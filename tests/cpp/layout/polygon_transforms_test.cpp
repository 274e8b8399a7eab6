// Polygon transforms: exact quarter turns, ring order under reflections and negative scaling,
// mirroring across horizontal, vertical and oblique axes, and refusal of non-finite factors and of
// coordinates beyond the int64 range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "polygon_test_support.hpp"

namespace tessel::test_polygon_transforms {
namespace {

using namespace polygon_testing;

TEST(PolygonTransforms, QuarterTurnsAreExact) {
    // Far from the origin, where a double could not hold the coordinates.
    const int64_t far = (int64_t(1) << 61) / 100 * 100;
    Polygon p = box(far, 0, far + 300, 200);
    ErrorHandler errors;
    p.rotate(90, v(far, 0), errors);
    EXPECT_EQ(errors.level, 0);
    EXPECT_EQ(p.vertices, (Ring{v(far, 0), v(far, 300), v(far - 200, 300), v(far - 200, 0)}));
    p.rotate(-270, v(far, 0), errors);  // another quarter turn counter-clockwise
    EXPECT_EQ(p.vertices, (Ring{v(far, 0), v(far - 300, 0), v(far - 300, -200), v(far, -200)}));
    p.rotate(180, v(far, 0), errors);
    EXPECT_EQ(p.vertices, box_ring(far, 0, far + 300, 200));
}

TEST(PolygonTransforms, GeneralRotationsRoundToTheGrid) {
    Polygon p = box(0, 0, 1000, 1000);
    ErrorHandler errors;
    p.rotate(45, v(0, 0), errors);
    EXPECT_EQ(p.vertices, (Ring{v(0, 0), v(700, 700), v(0, 1400), v(-700, 700)}));
    p.scale(2, v(0, 0), errors);
    EXPECT_EQ(p.vertices, (Ring{v(0, 0), v(1400, 1400), v(0, 2800), v(-1400, 1400)}));
    p.scale(0.5, v(0, 2800), errors);
    EXPECT_EQ(p.vertices, (Ring{v(0, 1400), v(700, 2100), v(0, 2800), v(-700, 2100)}));
}

TEST(PolygonTransforms, RingOrderFollowsReflectionAndNegativeScaling) {
    // The order of every ring is reversed when exactly one of (x_reflection, scaling < 0) holds.
    struct Case {
        bool reflect;
        double scaling;
        bool reversed_order;
        int orientation;  // of the outer ring afterwards
    } cases[] = {
        {false, 1, false, 1}, {true, 1, true, 1}, {false, -1, true, -1}, {true, -1, false, -1},
    };
    for (const Case& c : cases) {
        Polygon p(box_ring(0, 0, 1000, 500), {reversed(box_ring(100, 100, 200, 200))});
        ErrorHandler errors;
        p.transform(v(0, 0), 0, c.scaling, c.reflect, errors);
        Ring expected = box_ring(0, 0, 1000, 500);
        for (Vector2i& q : expected) q = v(q[0] * int64_t(c.scaling), (c.reflect ? -1 : 1) * q[1] * int64_t(c.scaling));
        if (c.reversed_order) expected = reversed(expected);
        EXPECT_EQ(p.vertices, expected) << c.reflect << " " << c.scaling;
        EXPECT_EQ(exact_polygon_area(p.vertices).sign(), c.orientation) << c.reflect << " " << c.scaling;
        EXPECT_EQ(exact_polygon_area(p.holes[0]).sign(), -c.orientation) << c.reflect << " " << c.scaling;
    }
}

TEST(PolygonTransforms, Mirror) {
    ErrorHandler errors;
    // Vertical axis x = 500.
    Polygon p = box(0, 0, 200, 100);
    p.mirror(v(500, 700), v(500, 0), errors);
    EXPECT_EQ(p.vertices, (Ring{v(1000, 100), v(800, 100), v(800, 0), v(1000, 0)}));
    EXPECT_GT(exact_polygon_area(p.vertices).sign(), 0);
    // The x axis, given in either direction.
    for (int64_t end : {3, -3}) {
        Polygon q = box(0, 100, 200, 300);
        q.mirror(v(end, 0), v(0, 0), errors);
        EXPECT_EQ(q.vertices, (Ring{v(0, -300), v(200, -300), v(200, -100), v(0, -100)})) << end;
    }
    // The diagonal swaps the coordinates, up to the rounding of two general rotations.
    Polygon d = box(100000, 0, 200000, 50000);
    d.mirror(v(1000, 1000), v(0, 0), errors);
    EXPECT_GT(exact_polygon_area(d.vertices).sign(), 0);
    const Box2i swapped{v(0, 100000), v(50000, 200000)};
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(double(d.bounds().min[i]), double(swapped.min[i]), 200);
        EXPECT_NEAR(double(d.bounds().max[i]), double(swapped.max[i]), 200);
    }
    // Coincident axis points change nothing.
    Polygon same = box(0, 0, 100, 100);
    same.mirror(v(7, 7), v(7, 7), errors);
    EXPECT_EQ(same.vertices, box_ring(0, 0, 100, 100));
    EXPECT_EQ(errors.level, 0);
}

TEST(PolygonTransforms, RefusesWhatNoIntegerHolds) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const int64_t top = std::numeric_limits<int64_t>::max() / 100 * 100;
    struct Case {
        const char* name;
        Vector2i translation;
        double rotation, scaling;
    } cases[] = {
        {"nan rotation", v(0, 0), nan, 1},       {"infinite rotation", v(0, 0), inf, 1},
        {"nan scaling", v(0, 0), 0, nan},        {"infinite scaling", v(0, 0), 0, inf},
        {"scaled out of range", v(0, 0), 0, 1e20}, {"moved out of range", v(top, 0), 0, 1},
    };
    for (const Case& c : cases) {
        Polygon p = box(0, 0, 1000, 1000);
        const Ring before = p.vertices;
        ErrorHandler errors;
        p.transform(c.translation, c.rotation, c.scaling, false, errors);
        EXPECT_TRUE(errors.has_error()) << c.name;
        EXPECT_EQ(p.vertices, before) << c.name;
    }
    // The shared rotation passes the error on and stops.
    Polygon p = box(0, 0, 1000, 1000);
    ErrorHandler errors;
    p.rotate(nan, v(100, 100), errors);
    EXPECT_TRUE(errors.has_error());
    EXPECT_EQ(p.vertices, box_ring(0, 0, 1000, 1000));
}

}  // namespace
}  // namespace tessel::test_polygon_transforms
