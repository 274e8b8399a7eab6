// Geometry utilities: exact quarter-turn transforms and their rounding path, refusal of
// non-finite and out-of-range transforms, angle periodicity, arc counts and generators, box and
// circle recognition, ring clean-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "../support/points.hpp"
#include "../support/threads_guard.hpp"
#include "core/grid.hpp"
#include "core/global_config.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel::test_geometry_utils {
namespace {

constexpr double pi = 3.141592653589793;

struct TransformCase {
    const char* name;
    Vector2i point;
    int64_t tx, ty;
    bool reflect;
    double rotation, scaling;
    Vector2i expected;
};

TEST(GeometryUtils, TransformPointTable) {
    const TransformCase cases[] = {
        {"quarter turn", v(1, 2), 10, 20, false, 90, 1, v(8, 21)},
        {"quarter turn reflected", v(1, 2), 10, 20, true, 90, 1, v(12, 21)},
        {"minus 90 is 270", v(1, 2), 0, 0, false, -90, 1, v(2, -1)},
        {"270", v(1, 2), 0, 0, false, 270, 1, v(2, -1)},
        {"half turn", v(1, 2), 0, 0, false, 180, 1, v(-1, -2)},
        {"many turns", v(1, 2), 0, 0, false, 90 * 4001, 1, v(-2, 1)},
        {"negative magnification", v(3, -7), 0, 0, false, 0, -1, v(-3, 7)},
        {"half rounds away from zero", v(5, -5), 0, 0, false, 0, 0.5, v(3, -3)},
        {"scaling", v(100, 0), 1, 1, false, 0, 2.5, v(251, 1)},
        {"general angle", v(1000, 0), 0, 0, false, 45, 1, v(707, 707)},
        // Quarter turns of extreme coordinates stay exact: no double ever holds them.
        {"exact at the range end", v(int64_max, int64_min + 1), 0, 0, false, 90, 1, v(int64_max, int64_max)},
        // A step beyond the range whose end result fits is still exact.
        {"reflected lowest value turned back", v(0, int64_min), 0, 0, true, 180, 1, v(0, int64_min)},
        {"lowest value turned, then moved in", v(int64_min, 3), -1, 0, false, 180, 1, v(int64_max, -3)},
    };
    for (const TransformCase& c : cases) {
        const auto result = transform_point(c.point, c.tx, c.ty, c.reflect, c.rotation, c.scaling);
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(*result, c.expected) << c.name;
    }
}

TEST(GeometryUtils, QuarterTurnRecognition) {
    EXPECT_EQ(exact_quarter_turns(90, 1), 1);
    EXPECT_EQ(exact_quarter_turns(-90, 1), -1);
    EXPECT_EQ(exact_quarter_turns(0, 1), 0);
    EXPECT_FALSE(exact_quarter_turns(90.0000000001, 1));
    EXPECT_FALSE(exact_quarter_turns(90, 1.0000001));
    EXPECT_FALSE(exact_quarter_turns(std::nan(""), 1));
    EXPECT_FALSE(exact_quarter_turns(1e300, 1));
    // An almost-quarter turn goes through sine and cosine: a large coordinate shows the difference.
    const auto near = transform_point(v(1000000000000, 0), 0, 0, false, 90.0000000001, 1);
    ASSERT_TRUE(near);
    EXPECT_NE((*near)[0], 0);
}

TEST(GeometryUtils, TransformRefusesWhatNoIntegerHolds) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Vector2i point;
        int64_t tx;
        bool reflect;
        double rotation, scaling;
    } cases[] = {
        {"nan rotation", v(1, 1), 0, false, nan, 1},
        {"infinite rotation", v(1, 1), 0, false, inf, 1},
        {"nan scaling", v(1, 1), 0, false, 0, nan},
        {"infinite scaling", v(1, 1), 0, false, 0, -inf},
        {"scaled beyond the range", v(1000, 1), 0, false, 0, 1e17},
        {"translated beyond the range", v(int64_max, 0), 1, false, 0, 1},
        {"reflection of the lowest value", v(0, int64_min), 0, true, 0, 1},
        {"turn of the lowest value", v(int64_min, 0), 0, false, 180, 1},
    };
    for (const auto& c : cases) EXPECT_FALSE(transform_point(c.point, c.tx, 0, c.reflect, c.rotation, c.scaling)) << c.name;
    EXPECT_FALSE(transform_points({v(0, 0), v(int64_max, 0)}, 1, 0, false, 0, 1));
    const auto all = transform_points({v(0, 0), v(1, 2)}, 5, 5, false, 90, 1);
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, (std::vector<Vector2i>{v(5, 5), v(3, 6)}));
}

TEST(GeometryUtils, RealTransformMatchesIntegerOne) {
    const Vector2d p{{1.5, -2.25}};
    const Vector2d quarter = transform_real_point(p, true, 10, 20, 90, 1);
    EXPECT_EQ(quarter[0], 10 - 2.25);
    EXPECT_EQ(quarter[1], 21.5);
    const Vector2d general = transform_real_point(p, false, 0, 0, 30, 2);
    EXPECT_NEAR(general[0], 2 * (1.5 * std::cos(pi / 6) + 2.25 * std::sin(pi / 6)), 1e-12);
    EXPECT_NEAR(general[1], 2 * (1.5 * std::sin(pi / 6) - 2.25 * std::cos(pi / 6)), 1e-12);
    const auto points = transform_real_points({p, p}, false, 1, 1, 0, 1);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1][0], 2.5);
}

TEST(GeometryUtils, DiffersByMultiple) {
    struct Case {
        double a, b, period;
        bool expected;
    } cases[] = {
        {270, -90, 360, true}, {0, 180, 90, true}, {1, 0, 90, false},
        {89.99999999999999, 0, 90, false}, {10, 370, 360, true}, {10, 190, 360, false},
        {std::nan(""), 0, 90, false},
    };
    for (const auto& c : cases) EXPECT_EQ(differs_by_multiple(c.a, c.b, c.period), c.expected) << c.a << " " << c.b;
}

TEST(GeometryUtils, ArcSegmentCount) {
    const int64_t t = global_config.tolerance;
    EXPECT_EQ(arc_segment_count(2 * pi, double(t), global_config.tolerance), 2u);
    // Below half the tolerance every span counts as round(span / 2π).
    EXPECT_EQ(arc_segment_count(2 * pi, double(t) / 4, global_config.tolerance), 1u);
    EXPECT_EQ(arc_segment_count(7 * pi, 0.0, global_config.tolerance), 4u);
    EXPECT_EQ(arc_segment_count(2 * pi, 100000, global_config.tolerance), 31u);
    EXPECT_EQ(arc_segment_count(-2 * pi, 100000, global_config.tolerance), 31u);
    EXPECT_EQ(arc_segment_count(std::nan(""), 100000, global_config.tolerance), 0u);
    EXPECT_EQ(arc_segment_count(std::numeric_limits<double>::infinity(), 100000, global_config.tolerance),
              std::numeric_limits<uint64_t>::max());
    // The chord sagitta of the counted segments stays near the tolerance.
    const double radius = 1e7;
    const uint64_t n = arc_segment_count(2 * pi, radius, global_config.tolerance);
    const double sagitta = radius * (1 - std::cos(pi / double(n)));
    EXPECT_LE(sagitta, 1.1 * double(t));
    EXPECT_GE(sagitta, 0.5 * double(t));
}

TEST(GeometryUtils, EllipseAndArcGenerators) {
    const auto degenerate = ellipse_points(0, 0, 0, false, global_config.tolerance);
    EXPECT_EQ(degenerate, (std::vector<Vector2i>(3, v(0, 0))));

    const auto ccw = ellipse_points(100000, 50000, 8, false, global_config.tolerance);
    const auto cw = ellipse_points(100000, 50000, 8, true, global_config.tolerance);
    ASSERT_EQ(ccw.size(), cw.size());
    ASSERT_GE(ccw.size(), 31u);
    EXPECT_EQ(ccw[0], v(100000, 0));
    EXPECT_GT(ccw[1][1], 0);
    EXPECT_LT(cw[1][1], 0);
    for (const Vector2i& p : ccw) {
        const double e = std::pow(double(p[0]) / 100000, 2) + std::pow(double(p[1]) / 50000, 2);
        EXPECT_NEAR(e, 1.0, 1e-4);
    }
    EXPECT_EQ(ellipse_points(10, 10, 100, false, global_config.tolerance).size(), 100u);

    const auto zero_span = arc_points(1000, 1, 1, 5, 5, global_config.tolerance);
    ASSERT_EQ(zero_span.size(), 2u);
    EXPECT_EQ(zero_span[0], zero_span[1]);
    const auto quarter = arc_points(100000, 0, pi / 2, 10, 20, global_config.tolerance);
    EXPECT_EQ(quarter.front(), v(100010, 20));
    EXPECT_EQ(quarter.back(), v(10, 100020));

    const auto elliptic = ellipse_arc_points(0, 2, 1, 0, pi / 2, global_config.tolerance);
    EXPECT_EQ(elliptic.front(), v(2, 0));
    EXPECT_EQ(elliptic.back(), v(0, 1));
    EXPECT_EQ(ellipse_arc_points(17, 2, 1, 0, pi / 2, global_config.tolerance).size(), 17u);
    // Generated points beyond the coordinate range saturate instead of wrapping.
    const auto huge = arc_points(1e30, 0, 0, 0, 0, global_config.tolerance);
    EXPECT_EQ(huge.front(), v(int64_max, 0));
}

// Long outlines are placed on the kernel's threads: every count gives the points the unplaced
// generators give, mapped by the general transform and snapped, and an outline that leaves the range
// part of the way round keeps exactly the points before the first one that cannot be placed.
TEST(GeometryUtils, PlacedOutlinesEqualTheUnplacedOnesOnAnyThreads) {
    const int64_t tolerance = global_config.tolerance;
    const int64_t grid = 100;
    const int64_t r = 3000000000000;  // 10^5 points at the default tolerance, half as many on the arcs
    struct Case {
        const char* name;
        int64_t rx, ry;
        bool clockwise;
        double start, end;  // radians; equal for a full outline
        int64_t tx, ty;
        double rotation;
    } cases[] = {
        {"circle", r, r, false, 0, 0, 12345, -678, 0},
        {"ellipse, clockwise, turned", r, r / 3, true, 0, 0, -5, 7, 33.3},
        {"quarter-turned ellipse", r / 2, r, false, 0, 0, 1, 2, 90},
        {"arc", r, r / 2, false, -0.3, 2.9, 10, 20, 0},
        {"arc, turned", r, r, false, 1.0, 5.5, 0, 0, -71},
        {"lower half beyond the range", r, r, false, 0, 0, 0, int64_min + r / 2, 0},
        {"arc leaving the range midway", r, r, false, 0, pi, int64_max - r / 2, 0, 0},
        {"every point beyond", r, r, false, 0, 0, int64_max - 10, 0, 0},
    };
    for (const Case& c : cases) {
        const bool full = c.start == c.end;
        const std::vector<Vector2i> unplaced =
            full ? ellipse_points(c.rx, c.ry, 0, c.clockwise, tolerance)
                 : ellipse_arc_points(0, double(c.rx), double(c.ry), c.start, c.end, tolerance);
        ASSERT_GE(unplaced.size(), threaded_outline_points) << c.name;
        std::vector<Vector2i> expected{v(1, 1)};  // a point already there stays first
        for (const Vector2i& p : unplaced) {
            const auto q = transform_point(p, c.tx, c.ty, false, c.rotation, 1.0);
            if (!q) break;
            expected.push_back(v(round_to_grid((*q)[0], grid), round_to_grid((*q)[1], grid)));
        }
        const bool complete = expected.size() == unplaced.size() + 1;
        for (int threads : {1, 2, 3, 8}) {
            test_support::KernelThreadsGuard guard(threads);
            const PointTransform transform(c.tx, c.ty, false, c.rotation, 1.0);
            const GridRounder rounder(grid);
            std::vector<Vector2i> out{v(1, 1)};
            const bool placed =
                full ? placed_ellipse_points(c.rx, c.ry, 0, c.clockwise, tolerance, transform, rounder, out)
                     : placed_ellipse_arc_points(0, double(c.rx), double(c.ry), c.start, c.end, tolerance, transform,
                                                 rounder, out);
            EXPECT_EQ(placed, complete) << c.name << ", " << threads << " threads";
            EXPECT_EQ(out, expected) << c.name << ", " << threads << " threads";
        }
    }
}

TEST(GeometryUtils, EllipseParametricAngle) {
    EXPECT_EQ(ellipse_parametric_angle(0, 2, 1), 0);
    EXPECT_EQ(ellipse_parametric_angle(pi, 2, 1), pi);
    EXPECT_EQ(ellipse_parametric_angle(0.7, 3, 3), 0.7);
    // The point at the parametric angle lies on the ray of the polar angle, in the same turn.
    for (double t : {0.3, 2.0, -2.5, 7.0, -7.0}) {
        const double phi = ellipse_parametric_angle(t, 2, 1);
        EXPECT_NEAR(std::atan2(std::sin(phi), 2 * std::cos(phi)), std::remainder(t, 2 * pi), 1e-12) << t;
        EXPECT_LT(std::fabs(phi - t), pi) << t;
    }
}

TEST(GeometryUtils, AxisAlignedBox) {
    Box2i box;
    ASSERT_TRUE(as_axis_aligned_box({v(0, 0), v(0, 5), v(3, 5), v(3, 0)}, box));
    EXPECT_EQ(box, (Box2i{v(0, 0), v(3, 5)}));
    box = {};
    ASSERT_TRUE(as_axis_aligned_box({v(0, 0), v(3, 0), v(3, 5), v(0, 5)}, box));
    EXPECT_EQ(box, (Box2i{v(0, 0), v(3, 5)}));
    ASSERT_TRUE(as_axis_aligned_box({v(2, 2), v(2, 2), v(2, 2), v(2, 2)}, box));
    const Box2i untouched{v(9, 9), v(9, 9)};
    box = untouched;
    EXPECT_FALSE(as_axis_aligned_box({v(0, 0), v(3, 0), v(3, 5), v(0, 5), v(0, 0)}, box));
    EXPECT_FALSE(as_axis_aligned_box({v(0, 0), v(3, 1), v(3, 5), v(0, 5)}, box));
    EXPECT_EQ(box, untouched);
}

std::vector<Vector2i> regular_polygon(std::size_t n, double radius) {
    std::vector<Vector2i> ring;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2 * pi * double(i) / double(n);
        ring.push_back(v(std::llround(radius * std::cos(a)), std::llround(radius * std::sin(a))));
    }
    return ring;
}

TEST(GeometryUtils, CircleRecognition) {
    for (std::size_t n : {64u, 32u}) {
        int64_t radius = 0;
        Vector2i center = v(1, 1);
        EXPECT_TRUE(recognize_circle(regular_polygon(n, 100000), grid_settings(), radius, center)) << n;
        EXPECT_EQ(radius, 100000);
        EXPECT_EQ(center, v(0, 0));
    }
    int64_t radius = 0;
    Vector2i center;
    // Too few points for the radius: rejected, though the fit was written.
    EXPECT_FALSE(recognize_circle(regular_polygon(16, 100000), grid_settings(), radius, center));
    EXPECT_EQ(radius, 100000);
    auto gap = regular_polygon(64, 100000);
    gap.erase(gap.begin() + 10);
    EXPECT_FALSE(recognize_circle(gap, grid_settings(), radius, center));
    EXPECT_FALSE(recognize_circle({v(0, 0), v(10, 0), v(10, 10), v(0, 10)}, grid_settings(), radius, center));
    // Collinear points make an ill-conditioned fit.
    EXPECT_FALSE(
        recognize_circle({v(0, 0), v(1, 0), v(2, 0), v(3, 0), v(4, 0), v(5, 0)}, grid_settings(), radius, center));
}

// Small rings whose every vertex lies within the tolerance of the fitted circle, with short enough
// edges, but which do not go once around its centre: they stay polygons. Each would otherwise be
// taken for the disc in its comment (radius, centre). Sampled circles either way round, and after
// a shift of their start, are still taken.
TEST(GeometryUtils, CircleRecognitionNeedsARingAroundTheCentre) {
    const GridSettings settings{100, 500};
    struct Case {
        const char* name;
        std::vector<Vector2i> ring;
        int64_t fitted_radius;
        Vector2i fitted_center;
    };
    const std::vector<Case> refused = {
        {"sliver, centre outside it", {v(1800, 1300), v(1800, 1400), v(2700, 1500), v(2600, 1300), v(1300, 1500)},
         962, v(2074, 2199)},
        {"fan of crossing slivers", {v(1500, 2300), v(700, 2000), v(3000, 2000), v(900, 2000), v(0, 1300)},
         2231, v(1877, 72)},
        {"around the centre but turning back", {v(1900, 900), v(1800, 900), v(1900, 600), v(1500, 700), v(1500, 800)},
         222, v(1721, 729)},
        {"vertices on 78 degrees of a circle",
         {v(2200, 2900), v(1400, 1200), v(200, 0), v(300, 100), v(1000, 600), v(1800, 1100), v(1100, 900)}, 2683,
         v(-569, 2711)},
    };
    for (const Case& c : refused) {
        int64_t radius = 0;
        Vector2i center = v(0, 0);
        EXPECT_FALSE(recognize_circle(c.ring, settings, radius, center)) << c.name;
        // The fit itself is what it was: only the ring test refuses.
        EXPECT_EQ(radius, c.fitted_radius) << c.name;
        EXPECT_EQ(center, c.fitted_center) << c.name;
    }
    for (std::size_t n : {64u, 32u}) {
        auto ring = regular_polygon(n, 100000);
        std::vector<Vector2i> clockwise(ring.rbegin(), ring.rend());
        std::rotate(clockwise.begin(), clockwise.begin() + 5, clockwise.end());
        for (const auto& candidate : {ring, clockwise}) {
            int64_t radius = 0;
            Vector2i center = v(1, 1);
            EXPECT_TRUE(recognize_circle(candidate, settings, radius, center)) << n;
            EXPECT_EQ(radius, 100000);
            EXPECT_EQ(center, v(0, 0));
        }
    }
    // A small 20-gon traced twice (short enough edges, every vertex on the circle) is refused. A
    // circle with one vertex repeated in place is refused too: written back it has one vertex
    // fewer. The loaders remove repeats first, and then it is taken.
    const auto small = regular_polygon(20, 1000);
    std::vector<Vector2i> twice(small);
    twice.insert(twice.end(), small.begin(), small.end());
    auto repeated = regular_polygon(64, 100000);
    repeated.insert(repeated.begin() + 7, repeated[7]);
    int64_t radius = 0;
    Vector2i center;
    EXPECT_FALSE(recognize_circle(twice, settings, radius, center));
    EXPECT_EQ(radius, 1000);
    EXPECT_FALSE(recognize_circle(repeated, settings, radius, center));
    remove_repeated_points(repeated);
    EXPECT_TRUE(recognize_circle(repeated, settings, radius, center));
    EXPECT_EQ(radius, 100000);
}

// The outline a Circle of n points about `center` is written as: sampled anticlockwise from the
// positive x axis, moved to the centre, snapped to the grid.
std::vector<Vector2i> written_circle(std::size_t n, int64_t radius, Vector2i center, int64_t grid) {
    std::vector<Vector2i> ring = ellipse_points(radius, radius, uint32_t(n), false, 500);
    for (Vector2i& p : ring) p = v(round_to_grid(p[0] + center[0], grid), round_to_grid(p[1] + center[1], grid));
    return ring;
}

// Another tool's sampling: n points from `phase` (a fraction of one step) about the centre.
std::vector<Vector2i> other_tool_circle(std::size_t n, double radius, Vector2i center, double phase, int64_t grid) {
    std::vector<Vector2i> ring;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2 * pi * (double(i) + phase) / double(n);
        ring.push_back(v(round_to_grid(center[0] + std::llround(radius * std::cos(a)), grid),
                         round_to_grid(center[1] + std::llround(radius * std::sin(a)), grid)));
    }
    return ring;
}

// A ring is a circle only when writing that circle gives the ring back, each coordinate within a
// grid step. Grid units of 1e-5 µm, grid 1 nm, tolerance 5 nm.
TEST(GeometryUtils, CircleRecognitionKeepsOnlyWhatWritingGivesBack) {
    const GridSettings settings{100, 500};
    const auto nm = [](std::vector<Vector2i> ring) {
        for (Vector2i& p : ring) p = v(p[0] * 100, p[1] * 100);
        return ring;
    };
    const auto moved = [](std::vector<Vector2i> ring, std::size_t k, int64_t dx, int64_t dy) {
        ring[k] = v(ring[k][0] + dx, ring[k][1] + dy);
        return ring;
    };
    const auto backwards = [](std::vector<Vector2i> ring, std::size_t start) {
        std::reverse(ring.begin(), ring.end());
        std::rotate(ring.begin(), ring.begin() + std::ptrdiff_t(start), ring.end());
        return ring;
    };
    const Vector2i c = v(123400, -56700);
    struct Case {
        const char* name;
        std::vector<Vector2i> ring;
        bool circle;
    };
    const std::vector<Case> cases = {
        // Small convex polygons near some circle, each taken for a larger disc before.
        {"10 nm2 sliver", nm({v(462, 499), v(462, 500), v(465, 501), v(470, 500), v(466, 499)}), false},
        {"flat hexagon", nm({v(0, 0), v(4, -1), v(8, 0), v(8, 1), v(4, 2), v(0, 1)}), false},
        // As small, but every vertex within a grid step of what its circle writes: taken.
        {"hexagon of 4 nm", nm({v(0, 0), v(2, -1), v(4, 0), v(4, 2), v(2, 3), v(0, 2)}), true},
        {"octagon of 3 nm", nm({v(0, 0), v(1, 0), v(2, 1), v(2, 2), v(1, 3), v(0, 3), v(-1, 2), v(-1, 1)}), true},
        // An octagon of 10 nm that the writer's sampling gives exactly.
        {"octagon of 10 nm", nm({v(10, 0), v(7, 7), v(0, 10), v(-7, 7), v(-10, 0), v(-7, -7), v(0, -10), v(7, -7)}),
         true},
        {"32-gon of 1 um", written_circle(32, 100000, c, 100), true},
        {"64-gon of 1 um", written_circle(64, 100000, c, 100), true},
        {"64-gon of 4 um", written_circle(64, 400000, c, 100), true},
        {"128-gon of 16 um", written_circle(128, 1600000, c, 100), true},
        {"256-gon of 50 um", written_circle(256, 5000000, c, 100), true},
        {"256-gon of 1 um", written_circle(256, 100000, c, 100), true},
        {"64-gon backwards from vertex 9", backwards(written_circle(64, 200000, c, 100), 9), true},
        {"128-gon, one vertex a grid step off", moved(written_circle(128, 1000000, c, 100), 17, 100, -100), true},
        {"128-gon, one vertex two grid steps off", moved(written_circle(128, 1000000, c, 100), 17, 200, 0), false},
        {"another tool's 64-gon, half a step on", other_tool_circle(64, 200000, c, 0.5, 100), false},
        {"another tool's 64-gon, a tenth of a step on", other_tool_circle(64, 200000, c, 0.1, 100), false},
        {"another tool's 64-gon on the same angles", other_tool_circle(64, 200000, c, 0.0, 100), true},
    };
    for (const Case& k : cases) {
        int64_t radius = 0;
        Vector2i center = v(0, 0);
        EXPECT_EQ(recognize_circle(k.ring, settings, radius, center), k.circle) << k.name;
        if (!k.circle) continue;
        // What the circle writes is the ring again, vertex by vertex from where the ring starts.
        const std::vector<Vector2i> back = written_circle(k.ring.size(), radius, center, 100);
        std::size_t matched = 0;
        for (const Vector2i& p : k.ring)
            matched += std::any_of(back.begin(), back.end(), [&](const Vector2i& q) {
                return std::abs(p[0] - q[0]) <= 100 && std::abs(p[1] - q[1]) <= 100;
            });
        EXPECT_EQ(matched, k.ring.size()) << k.name;
    }
}

// Whether the circle written with n = ring.size() points gives the ring again, each coordinate
// within a grid step, tried from every start both ways round.
bool plain_reproduction(const std::vector<Vector2i>& ring, GridSettings settings, int64_t radius, Vector2i center) {
    const std::size_t n = ring.size();
    const int64_t grid = std::max<int64_t>(settings.grid, 1);
    std::vector<Vector2i> back = ellipse_points(radius, radius, uint32_t(n), false, settings.tolerance);
    for (Vector2i& p : back) p = v(round_to_grid(p[0] + center[0], grid), round_to_grid(p[1] + center[1], grid));
    remove_repeated_points(back);
    if (back.size() != n) return false;
    for (std::size_t start = 0; start < n; ++start) {
        for (const int way : {1, -1}) {
            bool all = true;
            for (std::size_t i = 0; i < n && all; ++i) {
                const Vector2i& q = back[way > 0 ? (start + i) % n : (start + n - i) % n];
                all = std::abs(ring[i][0] - q[0]) <= grid && std::abs(ring[i][1] - q[1]) <= grid;
            }
            if (all) return true;
        }
    }
    return false;
}

// The circle test as plainly stated, every vertex measured in extended precision: the oracle of
// the quick refusal of rings that cannot be circles and of the write-back test after it.
bool plain_circle_test(const std::vector<Vector2i>& ring, GridSettings settings, int64_t& radius, Vector2i& center) {
    using real = long double;
    const std::size_t n = ring.size();
    if (n <= 4 || settings.tolerance <= 0) return false;
    real mx = 0, my = 0;
    for (const Vector2i& p : ring) {
        mx += real(p[0]);
        my += real(p[1]);
    }
    mx /= real(n);
    my /= real(n);
    real suu = 0, svv = 0, suv = 0, bu = 0, bv = 0;
    for (const Vector2i& p : ring) {
        const real u = real(p[0]) - mx, w = real(p[1]) - my, r2 = u * u + w * w;
        suu += u * u;
        svv += w * w;
        suv += u * w;
        bu += u * r2;
        bv += w * r2;
    }
    suu *= 4;
    svv *= 4;
    suv *= 4;
    bu *= 2;
    bv *= 2;
    const real g = suv * suv + std::fabs(suu * svv);
    const real det = suu * svv - suv * suv;
    if (g == 0 || real(1e-8) * g >= std::fabs(det)) return false;
    const real cx = mx + (svv * bu - suv * bv) / det, cy = my + (suu * bv - suv * bu) / det;
    if (!std::isfinite(cx) || !std::isfinite(cy)) return false;
    real mean = 0;
    for (const Vector2i& p : ring) mean += std::hypot(real(p[0]) - cx, real(p[1]) - cy);
    mean /= real(n);
    const real r = std::round(mean), rcx = std::round(cx), rcy = std::round(cy);
    if (!std::isfinite(r) || r <= 0 || r >= 9223372036854775808.0L) return false;
    radius = static_cast<int64_t>(r);
    center = v(static_cast<int64_t>(rcx), static_cast<int64_t>(rcy));
    if (uint64_t(n) < arc_segment_count(2.0 * pi, double(radius), settings.tolerance)) return false;
    const real chord = real(2 * settings.grid) + 2 * r * real(std::sin(pi / double(n)));
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2i& p = ring[i];
        const Vector2i& q = ring[i == 0 ? n - 1 : i - 1];
        const real dx = real(p[0]) - rcx, dy = real(p[1]) - rcy;
        if (std::fabs(std::sqrt(dx * dx + dy * dy) - r) > real(settings.tolerance)) return false;
        const real ex = real(p[0]) - real(q[0]), ey = real(p[1]) - real(q[1]);
        if (ex * ex + ey * ey > chord * chord) return false;
    }
    // Once around the rounded centre: the angles seen from it, unwrapped, move one way only (each
    // step the shortest way round) and end one turn from where they started.
    std::vector<real> angles;
    for (const Vector2i& p : ring) {
        if (real(p[0]) == rcx && real(p[1]) == rcy) return false;
        angles.push_back(std::atan2(real(p[1]) - rcy, real(p[0]) - rcx));
    }
    real total = 0;
    int way = 0;
    for (std::size_t i = 0; i < n; ++i) {
        real step = angles[i] - angles[i == 0 ? n - 1 : i - 1];
        while (step > real(pi)) step -= 2 * real(pi);
        while (step <= -real(pi)) step += 2 * real(pi);
        if (std::fabs(step) >= real(pi) * (1 - 1e-12L)) return false;
        if (step == 0) continue;
        const int sign = step > 0 ? 1 : -1;
        if (way != 0 && sign != way) return false;
        way = sign;
        total += step;
    }
    if (!(std::fabs(std::fabs(total) - 2 * real(pi)) < 1e-6L)) return false;
    return plain_reproduction(ring, settings, radius, center);
}

TEST(GeometryUtils, CircleRecognitionAgreesWithThePlainTest) {
    // Rings around the acceptance edge: regular polygons whose vertices are pushed out by up to
    // three tolerances, with the centre anywhere; irregular outlines; and circles as they are
    // written, either way round from any vertex, with up to three vertices moved by up to two grid
    // steps.
    std::mt19937_64 random(5);
    std::size_t accepted = 0, refused = 0, written_accepted = 0, written_refused = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const GridSettings settings{trial % 3 == 0 ? 1 : 100, trial % 2 == 0 ? 500 : 7};
        const std::size_t n = 5 + random() % 300;
        const double radius = std::ldexp(1.0, int(3 + random() % 28)) * (1.0 + double(random() % 1000) / 1000.0);
        const int64_t cx = int64_t(random() % 2000001) - 1000000;
        const int64_t cy = int64_t(random() % 2000001) - 1000000;
        const double noise = double(settings.tolerance) * double(random() % 300) / 100.0;
        const bool irregular = trial % 10 == 9;
        const bool written = trial % 10 == 4 || trial % 10 == 8;
        std::vector<Vector2i> ring;
        if (written) {
            // Radii whose chord count stays within a few hundred points.
            const int64_t r = std::llround(std::ldexp(1.0, int(3 + random() % 12)) * (1.0 + double(random() % 1000) / 1000.0));
            const int64_t grid = std::max<int64_t>(settings.grid, 1);
            ring = ellipse_points(r, r, uint32_t(n % 40), false, settings.tolerance);
            for (Vector2i& p : ring) p = v(round_to_grid(p[0] + cx, grid), round_to_grid(p[1] + cy, grid));
            for (uint64_t moves = random() % 4; moves > 0; --moves) {
                Vector2i& p = ring[random() % ring.size()];
                p = v(p[0] + (int64_t(random() % 5) - 2) * grid, p[1] + (int64_t(random() % 5) - 2) * grid);
            }
            if (random() % 2 == 0) std::reverse(ring.begin(), ring.end());
            std::rotate(ring.begin(), ring.begin() + std::ptrdiff_t(random() % ring.size()), ring.end());
            remove_repeated_points(ring);
        }
        for (std::size_t i = 0; i < n && !written; ++i) {
            const double a = 2 * pi * double(i) / double(n);
            const double jitter = irregular ? radius * double(random() % 1000) / 1000.0
                                            : noise * (double(random() % 2001) / 1000.0 - 1.0);
            ring.push_back(v(cx + std::llround((radius + jitter) * std::cos(a)),
                             cy + std::llround((radius + jitter) * std::sin(a))));
        }
        int64_t expected_radius = 0, radius_found = 0;
        Vector2i expected_center = v(0, 0), center_found = v(0, 0);
        const bool expected = plain_circle_test(ring, settings, expected_radius, expected_center);
        const bool found = recognize_circle(ring, settings, radius_found, center_found);
        ASSERT_EQ(found, expected) << "trial " << trial;
        if (expected) {
            EXPECT_EQ(radius_found, expected_radius) << "trial " << trial;
            EXPECT_EQ(center_found, expected_center) << "trial " << trial;
        }
        ++(expected ? accepted : refused);
        if (written) ++(expected ? written_accepted : written_refused);
    }
    // Both outcomes are well represented, so the agreement says something about each.
    EXPECT_GT(accepted, 1000u);
    EXPECT_GT(refused, 1000u);
    EXPECT_GT(written_accepted, 500u);
    EXPECT_GT(written_refused, 500u);
}

TEST(GeometryUtils, RemoveRepeatedPoints) {
    const Vector2i a = v(0, 0), b = v(1, 0), c = v(1, 1);
    struct Case {
        std::vector<Vector2i> ring, expected;
    } cases[] = {
        {{a, a, b, b, c, a}, {a, b, c}},
        {{a, b, a, b}, {a, b, a, b}},
        {{a, a, a}, {a}},
        {{a}, {a}},
        {{}, {}},
        {{a, b, c, a, a}, {a, b, c}},
    };
    for (auto& c : cases) {
        remove_repeated_points(c.ring);
        EXPECT_EQ(c.ring, c.expected);
    }
}

}  // namespace
}  // namespace tessel::test_geometry_utils
