// Path outlines: the ring of edges and caps (flat, extended, round), paths without sections,
// outlines that cannot be a polygon, the sample caches, and the measures read from the outline.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/global_config.hpp"
#include "core/properties.hpp"
#include "layout/structure_equality.hpp"
#include "geometry/geometry_utils.hpp"
#include "path_test_support.hpp"

namespace tessel::test_path_outline {
namespace {

using namespace path_testing;

std::shared_ptr<Path> bar(std::array<double, 2> caps = {0, 0}, std::array<bool, 2> round = {false, false}) {
    auto path = std::make_shared<Path>(v(0, 0), 100000, 0, caps, round);
    ErrorHandler errors;
    path->segment({v(1000000, 0)}, false, false, -1, 0, 10000, nullptr, nullptr, errors);
    EXPECT_EQ(errors.level, 0);
    return path;
}

TEST(PathOutline, StraightBarWithFlatAndExtendedCaps) {
    ErrorHandler errors;
    EXPECT_EQ(bar()->to_polygon(errors).vertices,
              (Ring{v(0, -50000), v(1000000, -50000), v(1000000, 50000), v(0, 50000)}));
    EXPECT_EQ(bar({0.5, 0.5})->to_polygon(errors).vertices,
              (Ring{v(0, -50000), v(1000000, -50000), v(1050000, -50000), v(1050000, 50000), v(1000000, 50000),
                    v(0, 50000), v(-50000, 50000), v(-50000, -50000)}));
    // Only the end extended: the start stays flat.
    const Polygon end_only = bar({0, 0.25})->to_polygon(errors);
    EXPECT_EQ(end_only.bounds(), (Box2i{v(0, -50000), v(1025000, 50000)}));
    EXPECT_EQ(end_only.area(), Area::from_int64(1025000LL * 100000));
    EXPECT_EQ(errors.level, 0);
}

TEST(PathOutline, RoundCapsAreHalfCircles) {
    ErrorHandler errors;
    const Polygon outline = bar({0, 0}, {true, true})->to_polygon(errors);
    const std::vector<Vector2i> cap = arc_points(50000, -pi / 2, pi / 2, 1000000, 0, global_config.tolerance);
    // The ring: the right edge's start, the end cap, the start cap less its last point.
    EXPECT_EQ(outline.vertices.size(), 1 + cap.size() + cap.size() - 1);
    for (const Vector2i& p : outline.vertices) {
        if (p[0] <= 0) {
            EXPECT_NEAR(std::hypot(double(p[0]), double(p[1])), 50000, 100);
        }
        if (p[0] >= 1000000) {
            EXPECT_NEAR(std::hypot(double(p[0] - 1000000), double(p[1])), 50000, 100);
        }
    }
    EXPECT_EQ(outline.bounds(), (Box2i{v(-50000, -50000), v(1050000, 50000)}));
    EXPECT_GT(exact_polygon_area(outline.vertices).sign(), 0);
}

TEST(PathOutline, PathsWithoutSections) {
    ErrorHandler errors;
    // The curve is the one point of the end state at its lateral position.
    Path point(v(1000, 2000), 600, 100);
    std::vector<Vector2i> polyline;
    ASSERT_TRUE(point.offset_curve(polyline, true, 0.5, 1, errors));
    EXPECT_EQ(polyline, (std::vector<Vector2i>{v(1000, 2400)}));
    polyline.clear();
    ASSERT_TRUE(point.offset_curve(polyline, false, 0.5, 1, errors));
    EXPECT_TRUE(polyline.empty());
    // Flat caps: no area and no message.
    EXPECT_TRUE(point.to_polygon(errors).vertices.empty());
    EXPECT_TRUE(point.is_empty(errors));
    EXPECT_EQ(errors.level, 0);
    // Extended caps: a rectangle reaching x·W behind and x'·W ahead along +x.
    Path extended(v(0, 0), 10000, 0, {0.5, 1.5});
    EXPECT_EQ(extended.to_polygon(errors).bounds(), (Box2i{v(-5000, -5000), v(15000, 5000)}));
    EXPECT_EQ(extended.area(errors), Area::from_int64(20000LL * 10000));
    // Round caps: a circle of diameter W.
    Path round(v(0, 0), 100000, 0, {0, 0}, {true, true});
    const Polygon circle = round.to_polygon(errors);
    EXPECT_EQ(circle.bounds(), (Box2i{v(-50000, -50000), v(50000, 50000)}));
    for (const Vector2i& p : circle.vertices) EXPECT_NEAR(std::hypot(double(p[0]), double(p[1])), 50000, 100);
    EXPECT_EQ(errors.level, 0);
}

TEST(PathOutline, OutlinesThatCannotBePolygons) {
    // Zero width everywhere covers nothing: empty, without a message.
    ErrorHandler errors;
    Path thin(v(0, 0), 0, 0);
    thin.segment({v(100000, 0)}, false, false, -1, 0, 10000, nullptr, nullptr, errors);
    thin.turn(50000, 90, 0, 0, 10000, nullptr, nullptr, errors);
    EXPECT_TRUE(thin.to_polygon(errors).vertices.empty());
    EXPECT_TRUE(thin.is_empty(errors));
    EXPECT_EQ(errors.level, 0);
    // Edges that cross and cancel (width +w to −w): empty, with a warning rather than in silence.
    Path twisted(v(0, 0), 0, 0);
    twisted.segment({v(100000, 0)}, false, false, -1, 0, 10000, linear(20000, -20000), nullptr, errors);
    EXPECT_TRUE(twisted.to_polygon(errors).vertices.empty());
    EXPECT_FALSE(errors.has_error());
    ASSERT_EQ(errors.warnings.size(), 1u);
    EXPECT_EQ(errors.warnings[0], "Path outline does not form a valid polygon; the path is treated as empty.");
    // Asked again, it is recomputed and warns again (once per text in one collector).
    ErrorHandler again;
    twisted.area(again);
    EXPECT_EQ(again.warnings.size(), 1u);
}

TEST(PathOutline, SamplingErrorsLeaveAnEmptyOutline) {
    ErrorHandler errors;
    Path path(v(0, 0), 1000, 0);
    path.segment({v(100000, 0)}, false, false, -1, 0, 10000, nullptr, nullptr, errors);
    // A section that cannot be evaluated, placed directly.
    path.path_sections.push_back(std::make_shared<ParametricPathSection>(
        expression({"u"}, {{"x", "u"}}), d(0, 0), 0, 1, false, 0, 100, constant(1000), constant(0)));
    path.clear_caches();
    const Polygon outline = path.to_polygon(errors);
    EXPECT_TRUE(outline.vertices.empty());
    EXPECT_EQ(errors.message, "Invalid parametric expression.");
    ErrorHandler measures;
    EXPECT_EQ(path.area(measures), Area{});
    EXPECT_EQ(path.bounds(measures), Box2i{});
    EXPECT_EQ(path.length(true, measures), -1.0);
}

TEST(PathOutline, CachesAndProperties) {
    auto path = bar();
    BaseType::add_gds_property(path->properties, 3, "bar");
    ErrorHandler errors;
    const Polygon first = path->to_polygon(errors);
    ASSERT_TRUE(first.properties);
    EXPECT_EQ(*first.properties, *path->properties);
    EXPECT_NE(first.properties.get(), path->properties.get());
    // The spine cache holds one entry per section with equal lists; the last length is the length.
    std::vector<Vector2i> spine;
    ASSERT_TRUE(path->offset_curve(spine, true, 0, 0, errors));
    EXPECT_EQ(spine, (std::vector<Vector2i>{v(0, 0), v(1000000, 0)}));
    EXPECT_EQ(path->length(false, errors), 1000000);
    EXPECT_EQ(path->length(true, errors), 1000000);
}

TEST(PathOutline, MeasuresGoThroughTheOutline) {
    ErrorHandler errors;
    const auto path = bar();
    EXPECT_EQ(path->area(errors), Area::from_int64(100000000000));
    EXPECT_EQ(path->perimeter(errors), 2200000);
    EXPECT_EQ(path->bounds(errors), (Box2i{v(0, -50000), v(1000000, 50000)}));
    EXPECT_FALSE(path->is_empty(errors));
    EXPECT_EQ(path->line_intervals(0, 500000, errors), (std::vector<Interval>{{-50000, 50000}}));
    EXPECT_EQ(path->line_intervals(1, 0, errors), (std::vector<Interval>{{0, 1000000}}));
    EXPECT_EQ(path->to_svg("layer", true, errors),
              "<path class=\"layer\" d=\"M 0.000000,-0.500000 10.000000,-0.500000 10.000000,0.500000 "
              "0.000000,0.500000 z\" />");
    EXPECT_EQ(path->to_svg("", false, errors).rfind("<?xml", 0), 0u);
    EXPECT_TRUE(structures_geometrically_equal(*path, path->to_polygon(errors), errors));
    EXPECT_EQ(errors.level, 0);
}

TEST(PathOutline, ArcAreaFollowsTheAnnulus) {
    ErrorHandler errors;
    Path path(v(0, 0), 20000, 0);
    path.turn(200000, 120, 0, 0, 10000, nullptr, nullptr, errors);
    const double exact = 200000.0 * 20000 * (120 * pi / 180);
    const double area = path.area(errors).to_double();
    // Chords inside the outer edge and outside the inner one, within the tolerance.
    EXPECT_NEAR(area, exact, exact * 0.01);
    EXPECT_EQ(errors.level, 0);
}

}  // namespace
}  // namespace tessel::test_path_outline
