// Circle sampling: point counts from the tolerance and min_evals, every vertex and chord within
// the tolerance of the true curve, sectors and rings, exact quarter turns, the cap on the number of
// points, the cached polygon that every change drops, and refusals of what cannot become
// coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../support/points.hpp"
#include "core/global_config.hpp"
#include "layout/circle.hpp"
#include "core/properties.hpp"
#include "geometry/geometry_utils.hpp"
#include "polygon_test_support.hpp"

namespace tessel::test_circle_sampling {
namespace {

using namespace polygon_testing;

constexpr double pi = 3.141592653589793;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Shape {
    Vector2i radius{};
    Vector2i inner{};
    Vector2i center{};
    double start = 0, end = 0, rotation = 0;
    uint32_t min_evals = 0;
    Circle make() const { return Circle(radius, inner, center, start, end, rotation, min_evals); }
};

Polygon polygon_of(const Circle& c) {
    ErrorHandler errors;
    Polygon p = c.to_polygon(errors);
    EXPECT_EQ(errors.level, 0) << errors.message;
    return p;
}

// Distance of a point to the ellipse of semi-axes a, b turned by `rotation` degrees about `center`,
// to first order: |F| / |∇F| with F = (x/a)² + (y/b)² − 1 in the ellipse's own frame.
double distance_to_ellipse(double px, double py, const Vector2i& center, double a, double b, double rotation) {
    const double t = rotation / 180.0 * pi;
    const double dx = px - double(center[0]);
    const double dy = py - double(center[1]);
    const double x = std::cos(t) * dx + std::sin(t) * dy;
    const double y = -std::sin(t) * dx + std::cos(t) * dy;
    const double f = x * x / (a * a) + y * y / (b * b) - 1.0;
    const double gx = 2 * x / (a * a);
    const double gy = 2 * y / (b * b);
    return std::fabs(f) / std::hypot(gx, gy);
}

TEST(CircleSampling, PointCountsFollowTheToleranceAndMinEvals) {
    ConfigGuard guard;
    global_config.grid = 1;  // the points as generated: no snapping merges them
    global_config.tolerance = 500;
    struct Case {
        int64_t radius;
        uint32_t min_evals;
        std::size_t vertices;
    } cases[] = {{1000000, 0, 99}, {1000000, 120, 120}, {100000, 0, 31}, {10000, 0, 10}, {250, 0, 3}, {250, 7, 7}};
    for (const Case& c : cases) {
        Shape s;
        s.radius = v(c.radius, c.radius);
        s.min_evals = c.min_evals;
        EXPECT_EQ(polygon_of(s.make()).vertices.size(), c.vertices) << c.radius << " " << c.min_evals;
    }
    // A quarter sector of radius 1,000,000: 25 arc points, then the centre.
    Shape quarter;
    quarter.radius = v(1000000, 1000000);
    quarter.center = v(5000, -3000);
    quarter.end = 90;
    const Polygon p = polygon_of(quarter.make());
    ASSERT_EQ(p.vertices.size(), 26u);
    EXPECT_EQ(p.vertices.front(), v(1005000, -3000));
    EXPECT_EQ(p.vertices[24], v(5000, 997000));
    EXPECT_EQ(p.vertices.back(), quarter.center);
    EXPECT_TRUE(p.holes.empty());
}

TEST(CircleSampling, VerticesAndChordsStayWithinTheTolerance) {
    ConfigGuard guard;
    struct Case {
        int64_t grid, tolerance;
        Shape shape;
    } cases[] = {
        {100, 500, {v(1000000, 1000000), {}, v(12345, -6789)}},
        {100, 500, {v(3000000, 1000000), {}, v(0, 0), 0, 0, 30}},
        {4, 10, {v(250000, 400000), v(100000, 50000), v(-77, 99), 0, 0, -12.5}},
        {100, 2000, {v(20000000, 20000000), v(5000000, 5000000), v(0, 0), 0, 0, 90}},
        {10, 50, {v(800000, 300000), {}, v(1000, 1000), -40, 200, 15}},
        {10, 50, {v(800000, 800000), v(300000, 300000), v(0, 0), 10, 100, 0, 40}},
    };
    for (const Case& c : cases) {
        global_config.grid = c.grid;
        global_config.tolerance = c.tolerance;
        const Shape& s = c.shape;
        const Polygon p = polygon_of(s.make());
        // Snapping moves a point by at most half a grid step per coordinate.
        const double snap = double(c.grid) * std::sqrt(0.5) + 1.0;
        auto distance = [&](double x, double y, const Vector2i& r) {
            return r[0] > 0 ? distance_to_ellipse(x, y, s.center, double(r[0]), double(r[1]), s.rotation) : 1e300;
        };
        auto check_ring = [&](const Ring& ring) {
            ASSERT_GE(ring.size(), 3u);
            for (std::size_t i = 0; i < ring.size(); ++i) {
                const Vector2i& q = ring[i];
                const Vector2i& next = ring[(i + 1) % ring.size()];
                if (q == s.center || next == s.center) continue;  // the straight sides of a sector
                const double q_outer = distance(double(q[0]), double(q[1]), s.radius);
                const double q_inner = distance(double(q[0]), double(q[1]), s.inner);
                const double n_outer = distance(double(next[0]), double(next[1]), s.radius);
                const double n_inner = distance(double(next[0]), double(next[1]), s.inner);
                EXPECT_LE(std::min(q_outer, q_inner), snap) << i;
                // A chord between two points of one curve bends away from it by about the tolerance at
                // most (the chord count is rounded to nearest, so slightly more). A chord from one
                // curve to the other is the straight side of a sector.
                const double mx = (double(q[0]) + double(next[0])) / 2;
                const double my = (double(q[1]) + double(next[1])) / 2;
                const double bound = 1.25 * double(c.tolerance) + snap;
                if (q_outer <= snap && n_outer <= snap) {
                    EXPECT_LE(distance(mx, my, s.radius), bound) << i;
                } else if (q_inner <= snap && n_inner <= snap) {
                    EXPECT_LE(distance(mx, my, s.inner), bound) << i;
                }
            }
        };
        check_ring(p.vertices);
        ASSERT_EQ(p.holes.size(), s.start == s.end && s.inner[0] > 0 ? 1u : 0u);
        for (const Ring& hole : p.holes) check_ring(hole);
    }
}

TEST(CircleSampling, SectorsAndRings) {
    ErrorHandler errors;
    // The outline runs counter-clockwise, a hole clockwise.
    Shape ring;
    ring.radius = v(1000000, 600000);
    ring.inner = v(400000, 300000);
    const Polygon r = polygon_of(ring.make());
    ASSERT_EQ(r.holes.size(), 1u);
    EXPECT_EQ(exact_polygon_area(r.vertices).sign(), 1);
    EXPECT_EQ(exact_polygon_area(r.holes[0]).sign(), -1);
    EXPECT_EQ(r.vertices.front(), v(1000000, 0));
    EXPECT_EQ(r.holes[0].front(), v(400000, 0));

    // An inner radius with a zero component makes no hole.
    Shape no_hole = ring;
    no_hole.inner = v(500000, 0);
    EXPECT_TRUE(polygon_of(no_hole.make()).holes.empty());

    // A sector with a hole runs out along the outer arc and back along the inner one.
    Shape band;
    band.radius = v(1000000, 1000000);
    band.inner = v(500000, 500000);
    band.end = 90;
    const Polygon b = polygon_of(band.make());
    const std::size_t outer_points = std::max<uint64_t>(2, arc_segment_count(pi / 2, 1000000, global_config.tolerance));
    const std::size_t inner_points = std::max<uint64_t>(2, arc_segment_count(pi / 2, 500000, global_config.tolerance));
    ASSERT_EQ(b.vertices.size(), outer_points + inner_points);
    EXPECT_EQ(b.vertices[outer_points - 1], v(0, 1000000));
    EXPECT_EQ(b.vertices[outer_points], v(0, 500000));
    EXPECT_EQ(b.vertices.back(), v(500000, 0));
    EXPECT_EQ(exact_polygon_area(b.vertices).sign(), 1);

    // The polar angle is honoured on an ellipse: the last arc point lies on the 45° ray.
    Shape wedge;
    wedge.radius = v(2000000, 1000000);
    wedge.end = 45;
    const Polygon w = polygon_of(wedge.make());
    const Vector2i last_arc = w.vertices[w.vertices.size() - 2];
    EXPECT_LE(std::llabs(last_arc[0] - last_arc[1]), global_config.grid);
    EXPECT_NEAR(double(last_arc[0]), 2000000 / std::sqrt(5.0), double(global_config.grid));

    // A sector over a whole turn is still a sector: it ends at the centre.
    Shape full_turn;
    full_turn.radius = v(1000000, 1000000);
    full_turn.center = v(300, 400);
    full_turn.start = -180;
    full_turn.end = 180;
    const Polygon t = polygon_of(full_turn.make());
    EXPECT_EQ(t.vertices.back(), full_turn.center);
    EXPECT_EQ(t.vertices.front(), v(-999700, 400));
}

TEST(CircleSampling, QuarterTurnsAreExact) {
    ConfigGuard guard;
    global_config.grid = 1;
    const int64_t far = (int64_t(1) << 60) + 1;
    Shape flat;
    flat.radius = v(2000003, 1000001);
    flat.center = v(far, -far);
    Shape turned = flat;
    turned.rotation = 90;
    const Polygon a = polygon_of(flat.make());
    const Polygon b = polygon_of(turned.make());
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        const Vector2i d = a.vertices[i] - flat.center;
        EXPECT_EQ(b.vertices[i], v(far - d[1], -far + d[0])) << i;
    }
}

TEST(CircleSampling, PointCountIsCapped) {
    ConfigGuard guard;
    struct Case {
        const char* name;
        int64_t tolerance;
        int64_t radius;
        uint32_t min_evals;
    } cases[] = {
        {"radius beyond double resolution", 500, int64_t(1) << 62, 0},
        {"tiny tolerance", 1, 1000000000000000, 0},
        {"min_evals", 500, 100000000, std::numeric_limits<uint32_t>::max()},
    };
    for (const Case& c : cases) {
        global_config.tolerance = c.tolerance;
        Shape s;
        s.radius = v(c.radius, c.radius);
        s.min_evals = c.min_evals;
        ErrorHandler errors;
        const Polygon p = s.make().to_polygon(errors);
        EXPECT_LE(p.vertices.size(), max_ellipse_points) << c.name;
        EXPECT_GT(p.vertices.size(), 1000u) << c.name;
        EXPECT_EQ(errors.level, ErrorHandler::warning_level) << c.name;
        EXPECT_EQ(errors.message, "Circle outline limited to 1048576 points per curve.") << c.name;
    }
    // Counts below the cap are not touched and warn about nothing.
    global_config.tolerance = 500;
    Shape s;
    s.radius = v(1000000, 1000000);
    s.min_evals = uint32_t(max_ellipse_points);
    ErrorHandler errors;
    s.make().to_polygon(errors);
    EXPECT_EQ(errors.level, 0);
}

TEST(CircleSampling, EveryChangeDropsTheCachedPolygon) {
    Shape base;
    base.radius = v(1000000, 700000);
    base.inner = v(300000, 200000);
    base.center = v(1000, 2000);
    base.rotation = 10;
    using Change = std::function<void(Circle&, ErrorHandler&)>;
    const std::pair<const char*, Change> changes[] = {
        {"radius", [](Circle& c, ErrorHandler&) { c.set_radius(v(900000, 900000)); }},
        {"inner radius", [](Circle& c, ErrorHandler&) { c.set_inner_radius(v(0, 0)); }},
        {"centre", [](Circle& c, ErrorHandler&) { c.set_center(v(-5000, 0)); }},
        {"sector", [](Circle& c, ErrorHandler& e) { c.set_sector(120, -30, e); }},
        {"rotation", [](Circle& c, ErrorHandler& e) { c.set_rotation(55, e); }},
        {"min_evals", [](Circle& c, ErrorHandler&) { c.set_min_evals(200); }},
        {"translate", [](Circle& c, ErrorHandler& e) { c.translate(v(700, -300), e); }},
        {"transform", [](Circle& c, ErrorHandler& e) { c.transform(v(1, 2), 30, 0.5, true, e); }},
        {"rotate", [](Circle& c, ErrorHandler& e) { c.rotate(90, v(100, 100), e); }},
        {"scale", [](Circle& c, ErrorHandler& e) { c.scale(2, v(0, 0), e); }},
        {"mirror", [](Circle& c, ErrorHandler& e) { c.mirror(v(10, 0), v(0, 0), e); }},
    };
    for (const auto& [name, change] : changes) {
        Circle c = base.make();
        const Polygon before = polygon_of(c);
        EXPECT_EQ(polygon_of(c).vertices, before.vertices) << name;  // served from the cache
        ErrorHandler errors;
        change(c, errors);
        EXPECT_EQ(errors.level, 0) << name;
        // The oracle: a circle made afresh from the current fields.
        const Circle fresh(c.radius(), c.inner_radius(), c.center(), c.sector_start(), c.sector_end(), c.rotation(),
                           c.min_evals());
        const Polygon after = polygon_of(c);
        EXPECT_EQ(after.vertices, polygon_of(fresh).vertices) << name;
        EXPECT_EQ(after.holes, polygon_of(fresh).holes) << name;
        EXPECT_TRUE(after.vertices != before.vertices || after.holes != before.holes) << name;
    }
}

TEST(CircleSampling, ConversionsCarryTheCurrentProperties) {
    Shape s;
    s.radius = v(100000, 100000);
    Circle c = s.make();
    EXPECT_FALSE(polygon_of(c).properties);
    BaseType::add_gds_property(c.properties, 5, "five");
    const Polygon p = polygon_of(c);
    ASSERT_TRUE(p.properties);
    EXPECT_NE(p.properties, c.properties);
    EXPECT_EQ(*p.properties, *c.properties);
    c.properties.reset();
    EXPECT_FALSE(polygon_of(c).properties);
}

TEST(CircleSampling, RefusesWhatCannotBecomeCoordinates) {
    struct Case {
        const char* name;
        Shape shape;
    } cases[] = {
        {"NaN rotation", {v(1000, 1000), {}, {}, 0, 0, nan}},
        {"infinite sector", {v(1000, 1000), {}, {}, 0, std::numeric_limits<double>::infinity()}},
        {"NaN sector", {v(1000, 1000), {}, {}, nan, 10}},
        {"outline beyond the range", {v(1000000, 1000000), {}, v(int64_max - 10, 0)}},
    };
    for (const Case& c : cases) {
        const Circle circle = c.shape.make();
        ErrorHandler errors;
        EXPECT_TRUE(circle.to_polygon(errors).vertices.empty()) << c.name;
        EXPECT_TRUE(errors.has_error()) << c.name;
        // The other queries may answer in closed form or report; none converts the bad value.
        ErrorHandler queries;
        circle.area(queries);
        circle.perimeter(queries);
        circle.bounds(queries);
        circle.line_intervals(0, 0, queries);
        EXPECT_FALSE(circle.to_svg("", false, queries).empty()) << c.name;
    }
    // Setters refuse non-finite angles and keep the circle.
    Circle c(v(1000, 1000), {}, {}, 10, 20, 5, 0);
    ErrorHandler errors;
    EXPECT_FALSE(c.set_sector(nan, 0, errors));
    EXPECT_FALSE(c.set_rotation(-std::numeric_limits<double>::infinity(), errors));
    EXPECT_TRUE(errors.has_error());
    EXPECT_EQ(c.sector_start(), 10);
    EXPECT_EQ(c.sector_end(), 20);
    EXPECT_EQ(c.rotation(), 5);
}

// Points are placed as they are made: an outline that leaves the range anywhere (its last point, a
// hole, a sector's centre) is refused with one message, and one that reaches the very end of the
// range is kept point for point as the general transform places it.
TEST(CircleSampling, PlacementAtTheEndsOfTheRange) {
    const int64_t r = 1000000;
    struct Case {
        const char* name;
        Shape shape;
        bool fits;
    } cases[] = {
        {"full, every point beyond", {v(r, r), {}, v(int64_max - 10, 0)}, false},
        {"full, only the lower half beyond", {v(r, r), {}, v(0, int64_min + r / 2)}, false},
        {"ring, hole inside but outer beyond", {v(r, r), v(r / 2, r / 2), v(int64_max - 3 * r / 4, 0)}, false},
        {"sector, arc inside, centre beyond", {v(r, r), {}, v(int64_max - 10, 0), 90, 210, 30}, false},
        {"sector with hole, rotated, beyond", {v(r, r), v(r / 2, r / 2), v(int64_max - r / 2, 0), -45, 45, 30}, false},
        {"full, touching the top", {v(r, r), {}, v(0, int64_max - r)}, true},
        {"ring, rotated, touching the left", {v(r, r / 2), v(r / 3, r / 4), v(int64_min + r, 5), 0, 0, 90}, true},
        {"sector, touching the bottom", {v(r, r), {}, v(7, int64_min + r), 180, 300}, true},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        const Polygon p = c.shape.make().to_polygon(errors);
        if (!c.fits) {
            EXPECT_TRUE(p.vertices.empty()) << c.name;
            EXPECT_EQ(errors.message, "Circle outline lies beyond the integer coordinate range.") << c.name;
            continue;
        }
        ASSERT_EQ(errors.level, 0) << c.name << ": " << errors.message;
        // The unplaced curves, mapped by the general transform and snapped afterwards.
        const Shape& s = c.shape;
        const int64_t tolerance = global_config.tolerance;
        std::vector<Vector2i> outer;
        std::vector<std::vector<Vector2i>> holes;
        const bool hole = s.inner[0] >= 1 && s.inner[1] >= 1;
        if (s.start == s.end) {
            outer = ellipse_points(s.radius[0], s.radius[1], 0, false, tolerance);
            if (hole) holes.push_back(ellipse_points(s.inner[0], s.inner[1], 0, true, tolerance));
        } else {
            outer = ellipse_arc_points(0, double(s.radius[0]), double(s.radius[1]), s.start / 180 * pi,
                                       s.end / 180 * pi, tolerance);
            outer.push_back(Vector2i{});
        }
        Polygon expected;
        auto placed = transform_points(outer, s.center[0], s.center[1], false, s.rotation, 1.0);
        ASSERT_TRUE(placed.has_value()) << c.name;
        expected.vertices = *placed;
        for (const auto& h : holes) expected.holes.push_back(*transform_points(h, s.center[0], s.center[1], false,
                                                                               s.rotation, 1.0));
        expected.snap_to_grid();
        EXPECT_EQ(p.vertices, expected.vertices) << c.name;
        EXPECT_EQ(p.holes, expected.holes) << c.name;
    }
}

// A sector spans at most one turn; the setter refuses wider ones and keeps the circle.
TEST(CircleSampling, SectorSpansAtMostOneTurn) {
    struct Case {
        double start, end;
        bool accepted;
    };
    const Case cases[] = {
        {0, 360, true},          {360, 0, true},         {-180, 180, true},          {1e6, 1e6 + 360, true},
        {0, 720, false},         {0, 360.000001, false}, {0, 9223372036854775808.0, false},
        {400, 0, false},         {-1e308, 1e308, false},
    };
    for (const Case& k : cases) {
        Circle c(v(1000, 1000), {}, {}, 10, 20, 5, 0);
        ErrorHandler errors;
        EXPECT_EQ(c.set_sector(k.start, k.end, errors), k.accepted) << k.start << ", " << k.end;
        EXPECT_EQ(Circle::sector_within_one_turn(k.start, k.end), k.accepted) << k.start << ", " << k.end;
        if (k.accepted) {
            EXPECT_FALSE(errors.has_error());
            EXPECT_EQ(c.sector_start(), std::min(k.start, k.end));
            EXPECT_EQ(c.sector_end(), std::max(k.start, k.end));
            // A whole turn is the full disk's area.
            EXPECT_EQ(c.area(errors), Circle(v(1000, 1000), {}, {}, 0, 0, 0, 0).area(errors));
        } else {
            EXPECT_EQ(errors.message, Circle::sector_span_message);
            EXPECT_EQ(c.sector_start(), 10);
            EXPECT_EQ(c.sector_end(), 20);
        }
    }
    // Angles that are not finite keep their own report.
    Circle c(v(1000, 1000), {}, {}, 10, 20, 5, 0);
    ErrorHandler errors;
    EXPECT_FALSE(c.set_sector(0, std::numeric_limits<double>::infinity(), errors));
    EXPECT_EQ(errors.message, "Circle sector and rotation must be finite numbers.");
}

}  // namespace
}  // namespace tessel::test_circle_sampling
