// Collinear vertex removal and corner rounding: which vertices go, straight sides kept between
// arcs, radii reduced by short edges, corners below the tolerance, and holes that a rounding would
// invalidate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "layout/polygon_operations.hpp"
#include "polygon_test_support.hpp"

namespace tessel::test_polygon_fillet {
namespace {

using namespace polygon_testing;

TEST(PolygonCollinear, RemovalTable) {
    struct Case {
        const char* name;
        Ring ring, expected;
    } cases[] = {
        {"inner vertex", {v(0, 0), v(100, 0), v(200, 0), v(200, 200), v(0, 200)},
         {v(0, 0), v(200, 0), v(200, 200), v(0, 200)}},
        {"last vertex", {v(0, 0), v(100, 0), v(200, 200), v(0, 200), v(0, 100)},
         {v(0, 0), v(100, 0), v(200, 200), v(0, 200)}},
        {"first vertex", {v(0, 50), v(0, 0), v(100, 0), v(100, 100), v(0, 100)},
         {v(0, 0), v(100, 0), v(100, 100), v(0, 100)}},
        {"spike", {v(0, 0), v(100, 0), v(100, 100), v(100, 300), v(100, 100), v(0, 100)},
         {v(0, 0), v(100, 0), v(100, 100), v(0, 100)}},
        {"triangle", {v(0, 0), v(100, 0), v(0, 100)}, {v(0, 0), v(100, 0), v(0, 100)}},
        {"three collinear", {v(0, 0), v(100, 0), v(200, 0)}, {v(0, 0), v(100, 0), v(200, 0)}},
    };
    for (const Case& c : cases) {
        Ring ring = c.ring;
        EXPECT_EQ(remove_collinear_points(ring), c.ring.size() - c.expected.size()) << c.name;
        EXPECT_EQ(ring, c.expected) << c.name;
    }
    // Exact at the ends of the range, where doubles would call almost-collinear points collinear.
    const int64_t big = int64_t(1) << 61;
    EXPECT_FALSE(are_collinear(v(0, 0), v(big, big + 1), v(2 * big, 2 * big + 1)));
    EXPECT_TRUE(are_collinear(v(-big, -big), v(0, 0), v(big, big)));

    Polygon p = raw({v(0, 0), v(100, 0), v(200, 0), v(200, 200), v(0, 200)},
                    {{v(50, 50), v(50, 150), v(50, 100), v(150, 150)}});
    // The hole's reversal at (50, 150) goes too; the caches are cleared.
    EXPECT_EQ(p.perimeter(), 1203);  // 800 + 100 + 50 + 111.8 + 141.4, now cached
    EXPECT_EQ(p.remove_collinear(), 2u);
    EXPECT_EQ(p.holes[0], (Ring{v(50, 50), v(50, 100), v(150, 150)}));
    EXPECT_EQ(p.perimeter(), 1103);
}

// The arc vertices of a rounded corner lie on the circle of the expected radius around its centre.
void expect_on_circle(const Ring& ring, Vector2i center, double radius, double slack) {
    for (const Vector2i& p : ring) {
        const double d = std::hypot(double(p[0] - center[0]), double(p[1] - center[1]));
        EXPECT_NEAR(d, radius, slack) << p[0] << ", " << p[1];
    }
}

TEST(PolygonFillet, SquareCorners) {
    const double tolerance = double(global_config.tolerance);
    Polygon p = box(0, 0, 100000, 100000);
    ErrorHandler errors;
    p.fillet(10000, errors);
    EXPECT_EQ(errors.level, 0);
    ASSERT_GE(p.vertices.size(), 8u);
    // Four straight sides of length 80000 remain between the arcs.
    int straight = 0;
    for (std::size_t i = 0; i < p.vertices.size(); ++i) {
        const Vector2i a = p.vertices[i], b = p.vertices[(i + 1) % p.vertices.size()];
        const double length = std::hypot(double(b[0] - a[0]), double(b[1] - a[1]));
        if (std::fabs(length - 80000) <= 200) ++straight;
    }
    EXPECT_EQ(straight, 4);
    EXPECT_NE(std::find(p.vertices.begin(), p.vertices.end(), v(10000, 0)), p.vertices.end());
    EXPECT_NE(std::find(p.vertices.begin(), p.vertices.end(), v(90000, 0)), p.vertices.end());
    for (const Vector2i& q : p.vertices) {
        // Every vertex lies on a side or on the arc of its corner.
        const int64_t cx = q[0] < 50000 ? 10000 : 90000, cy = q[1] < 50000 ? 10000 : 90000;
        const bool on_side = q[0] == 0 || q[0] == 100000 || q[1] == 0 || q[1] == 100000;
        const double d = std::hypot(double(q[0] - cx), double(q[1] - cy));
        EXPECT_TRUE(on_side || std::fabs(d - 10000) <= tolerance) << q[0] << ", " << q[1];
    }
    EXPECT_GT(exact_polygon_area(p.vertices).sign(), 0);

    // A radius beyond half a side is reduced to it: nearly a circle of radius 50000.
    Polygon round = box(0, 0, 100000, 100000);
    round.fillet(60000, errors);
    expect_on_circle(round.vertices, v(50000, 50000), 50000, tolerance);
    const double area = exact_polygon_area(round.vertices).to_double();
    EXPECT_NEAR(area, 3.141592653589793 * 50000.0 * 50000.0, 0.03 * area);
}

TEST(PolygonFillet, SmallRadiiOnlyDropCollinearVertices) {
    Polygon p = box(0, 0, 100000, 100000);
    p.vertices.insert(p.vertices.begin() + 1, v(50000, 0));
    ErrorHandler errors;
    p.fillet(global_config.tolerance - 100, errors);
    EXPECT_EQ(p.vertices, box_ring(0, 0, 100000, 100000));
    p.fillet(0, errors);
    EXPECT_EQ(p.vertices, box_ring(0, 0, 100000, 100000));
    // Edges shorter than twice the tolerance keep their corners.
    Polygon small = box(0, 0, 900, 900);
    small.fillet(10000, errors);
    EXPECT_EQ(small.vertices, box_ring(0, 0, 900, 900));
    EXPECT_EQ(errors.level, 0);
}

TEST(PolygonFillet, ConcaveCornersAndHoles) {
    // A notch: the concave corners get arcs outside the material, the orientation stays.
    Polygon l = box(0, 0, 100000, 100000);
    l.vertices = {v(0, 0), v(100000, 0), v(100000, 50000), v(50000, 50000), v(50000, 100000), v(0, 100000)};
    ErrorHandler errors;
    l.fillet(5000, errors);
    EXPECT_GT(exact_polygon_area(l.vertices).sign(), 0);
    EXPECT_GT(l.vertices.size(), 6u);

    // Holes that stay valid are rounded too, and the polygon is normalised.
    Polygon framed(box_ring(0, 0, 100000, 100000), {box_ring(30000, 30000, 70000, 70000)});
    framed.fillet(5000, errors);
    EXPECT_EQ(errors.level, 0);
    ASSERT_EQ(framed.holes.size(), 1u);
    EXPECT_GT(framed.holes[0].size(), 4u);
    EXPECT_LT(exact_polygon_area(framed.holes[0]).sign(), 0);
}

TEST(PolygonFillet, HoleCutByTheRoundedCornerLeavesThePolygonUnchanged) {
    // A thin band across the corner: inside the square, but once the corner is rounded it cuts the
    // remaining corner off, so the rounded polygon would fall apart.
    const Ring band = {v(81000, 99000), v(99000, 81000), v(99300, 81300), v(81300, 99300)};
    Polygon p(box_ring(0, 0, 100000, 100000), {band});
    const Polygon before = p;
    ErrorHandler errors;
    p.fillet(30000, errors);
    p.fillet(30000, errors);
    EXPECT_EQ(p.vertices, before.vertices);
    EXPECT_EQ(p.holes, before.holes);
    EXPECT_EQ(errors.level, ErrorHandler::warning_level);
    EXPECT_EQ(errors.warnings, std::vector<std::string>{"Fillet radius invalidated polygon holes; polygon unchanged."});
}

}  // namespace
}  // namespace tessel::test_polygon_fillet
