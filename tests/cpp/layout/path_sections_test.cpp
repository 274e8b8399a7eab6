// Path sections: spine evaluation and extrapolation of every kind, lateral curves and their
// gradients against difference quotients, grid snapping, evaluation counts, transforms (exact
// quarter turns, corrected ends), clones, equality and text forms.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/global_config.hpp"
#include "geometry/geometry_utils.hpp"
#include "path_test_support.hpp"

namespace tessel::test_path_sections {
namespace {

using namespace path_testing;

std::shared_ptr<SegmentPathSection> segment(std::vector<Vector2i> vertices, std::shared_ptr<PathInterpolator> width,
                                            std::shared_ptr<PathInterpolator> offset = constant(0),
                                            uint32_t min_evals = 0) {
    return std::make_shared<SegmentPathSection>(std::move(vertices), -1, false, min_evals, 10000, std::move(width),
                                                std::move(offset));
}

// A circle of radius 0.01 user units (1000 grid units) in the expression's last four entries.
Expression circle_expression() {
    return expression({"u"}, {{"x", "0.01 * cos(2 * pi * u)"},
                              {"y", "0.01 * sin(2 * pi * u)"},
                              {"dx", "-0.02 * pi * sin(2 * pi * u)"},
                              {"dy", "0.02 * pi * cos(2 * pi * u)"}});
}

// One section of each kind, with varying profiles.
std::vector<std::shared_ptr<PathSection>> one_of_each() {
    ErrorHandler errors;
    std::vector<std::shared_ptr<PathSection>> sections = {
        segment({v(0, 0), v(1000, 0), v(1000, 2000)}, linear(200, 600), smooth(0, 100)),
        ArcPathSection::from_start(v(0, 0), 3000, 2000, -90, 0, 20, 0, 10000, linear(400, 300), constant(50)),
        std::make_shared<EulerPathSection>(d(0, 0), d(100, 200), 5000, -90, 0, 0.4, 0, 10000, smooth(300, 500),
                                           constant(-20), errors),
        std::make_shared<BezierPathSection>(std::vector<Vector2i>{v(0, 0), v(3000, 0), v(3000, 3000), v(6000, 3000)},
                                            0, 10000, linear(300, 800), linear(0, 40)),
        std::make_shared<ParametricPathSection>(circle_expression(), d(500, -500), 0, 1, false, 0, 10000,
                                                linear(100, 200), constant(10)),
    };
    EXPECT_EQ(errors.level, 0) << errors.message;
    return sections;
}

TEST(PathSections, SegmentEvaluationAndExtrapolation) {
    const auto s = segment({v(0, 0), v(100, 0), v(100, 100)}, constant(10));
    EXPECT_EQ(s->size(), 2);
    const struct {
        double t;
        Vector2d position, derivative;
    } cases[] = {
        {1.5, d(100, 50), d(0, 100)}, {-0.5, d(-50, 0), d(100, 0)}, {2.5, d(100, 150), d(0, 100)},
        {0, d(0, 0), d(100, 0)},      {2, d(100, 100), d(0, 100)},
    };
    ErrorHandler errors;
    for (const auto& c : cases) {
        Vector2d position, derivative;
        ASSERT_TRUE(s->evaluate(c.t, position, derivative, errors));
        EXPECT_EQ(position, c.position) << c.t;
        EXPECT_EQ(derivative, c.derivative) << c.t;
    }
    // `at` beyond the ends continues along the end gradient.
    const auto line = segment({v(0, 0), v(100, 0)}, constant(0));
    CurvePoint p;
    ASSERT_TRUE(line->at(-1, 0, 0, false, p, errors));
    EXPECT_EQ(p.position, d(-100, 0));
    ASSERT_TRUE(line->at(1.25, 0, 0, false, p, errors));
    EXPECT_EQ(p.position, d(125, 0));
    // A parameter that is not a number is reported, not converted.
    EXPECT_FALSE(line->at(std::nan(""), 0, 0, false, p, errors));
    EXPECT_EQ(errors.message, "Invalid path section parameter.");
}

TEST(PathSections, LateralCurves) {
    const auto s = segment({v(0, 0), v(5000, 0)}, constant(1000), constant(200));
    ErrorHandler errors;
    const struct {
        double fw, fo, y;
    } cases[] = {{0.5, 1, 700}, {-0.5, 1, -300}, {0, 1, 200}, {0, 0, 0}};
    for (const auto& c : cases) {
        CurvePoint p;
        ASSERT_TRUE(s->at(0.5, c.fw, c.fo, false, p, errors));
        EXPECT_EQ(p.position, d(2500, c.y)) << c.fw << " " << c.fo;
        EXPECT_EQ(p.width, 1000);
        EXPECT_EQ(p.offset, 200);
    }
}

TEST(PathSections, GradientsMatchDifferenceQuotients) {
    // The spine gradient of every kind is the derivative of the spine; on straight pieces the
    // gradient of a lateral curve is the derivative of its position, width changes included.
    ErrorHandler errors;
    auto check = [&](const PathSection& section, double fw, double fo) {
        for (double u : {0.2, 0.45, 0.7}) {
            const double t = u * section.size();
            const double h = 1e-6 * section.size();
            CurvePoint p, a, b;
            ASSERT_TRUE(section.at(t, fw, fo, false, p, errors)) << errors.message;
            ASSERT_TRUE(section.at(t - h, fw, fo, false, a, errors));
            ASSERT_TRUE(section.at(t + h, fw, fo, false, b, errors));
            const double scale = std::max(1.0, std::hypot(p.gradient[0], p.gradient[1]));
            EXPECT_NEAR((b.position[0] - a.position[0]) / (2 * h), p.gradient[0], 1e-4 * scale)
                << section.to_string() << " fw " << fw << " u " << u;
            EXPECT_NEAR((b.position[1] - a.position[1]) / (2 * h), p.gradient[1], 1e-4 * scale)
                << section.to_string() << " fw " << fw << " u " << u;
        }
    };
    for (const auto& section : one_of_each()) check(*section, 0, 0);
    const auto straight = segment({v(0, 0), v(1000, 0), v(1000, 2000)}, linear(200, 600), constant(30));
    for (double fw : {0.5, -0.5}) check(*straight, fw, 1);
}

TEST(PathSections, CurvatureOfArcsAndStraightPieces) {
    ErrorHandler errors;
    // Counter-clockwise circle of radius 10000: 1/R on the spine, 1/(R − w/2) on the left edge.
    const auto arc = ArcPathSection::from_start(v(0, 0), 10000, 10000, -90, 90, 0, 0, 10000, constant(2000),
                                                constant(0));
    CurvePoint p;
    ASSERT_TRUE(arc->at(0.3, 0, 0, true, p, errors));
    EXPECT_NEAR(p.curvature, 1.0 / 10000, 1e-9);
    // The gradient of a lateral curve of constant width runs along the spine's, so its curvature
    // is the spine's.
    ASSERT_TRUE(arc->at(0.3, 0.5, 1, true, p, errors));
    EXPECT_NEAR(p.curvature, 1.0 / 10000, 1e-9);
    // Clockwise: negative.
    const auto clockwise = ArcPathSection::from_start(v(0, 0), 10000, 10000, 90, -90, 0, 0, 10000, constant(0),
                                                      constant(0));
    ASSERT_TRUE(clockwise->at(0.5, 0, 0, true, p, errors));
    EXPECT_NEAR(p.curvature, -1.0 / 10000, 1e-9);
    // Straight pieces with constant profiles have no curvature on any curve.
    const auto s = segment({v(0, 0), v(1000, 0), v(1000, 1000)}, constant(100), constant(10));
    ASSERT_TRUE(s->at(0.5, 0.5, 1, true, p, errors));
    EXPECT_EQ(p.curvature, 0);
}

TEST(PathSections, GridSnapping) {
    ErrorHandler errors;
    CurvePoint p;
    // Spine and centre points snap to half the grid, edge points to the whole grid.
    ASSERT_TRUE(segment({v(25, -25), v(125, -25)}, constant(0))->grid_point_at(0, 0, 0, false, p, errors));
    EXPECT_EQ(p.grid, v(50, 0));
    ASSERT_TRUE(segment({v(49, -50), v(149, -50)}, constant(0))->grid_point_at(0, 0.5, 1, false, p, errors));
    EXPECT_EQ(p.grid, v(0, 0));
    {
        ConfigGuard guard;
        global_config.grid = 10;
        ASSERT_TRUE(segment({v(149, -51), v(200, -51)}, constant(0))->grid_point_at(0, 0.5, 1, false, p, errors));
        EXPECT_EQ(p.grid, v(150, -50));
        ASSERT_TRUE(segment({v(-2, 3), v(200, 3)}, constant(0))->grid_point_at(0, 0, 0, false, p, errors));
        EXPECT_EQ(p.grid, v(0, 5));
    }
    // A position that no integer holds is reported.
    const auto far = segment({v(0, 0), v(int64_t(1) << 62, 0)}, constant(0));
    EXPECT_FALSE(far->grid_point_at(5, 0, 0, false, p, errors));
    EXPECT_EQ(errors.message, "Path coordinates are not finite or exceed the integer range.");
}

TEST(PathSections, ArcFromStartPoint) {
    const auto arc = ArcPathSection::from_start(v(0, 0), 1000, 1000, 0, 90, 0, 0, 10000, constant(0), constant(0));
    EXPECT_NEAR(arc->center()[0], -1000, 1e-12);
    EXPECT_NEAR(arc->center()[1], 0, 1e-12);
    ErrorHandler errors;
    Vector2d position, derivative;
    ASSERT_TRUE(arc->evaluate(1, position, derivative, errors));
    EXPECT_NEAR(position[0], -1000, 1e-9);
    EXPECT_NEAR(position[1], 1000, 1e-9);
    EXPECT_NEAR(derivative[0], -1000 * pi / 2, 1e-9);
    EXPECT_NEAR(derivative[1], 0, 1e-9);
    // Built to end at a grid point, the correction makes it end exactly there.
    const auto corrected =
        ArcPathSection::from_start_to_end(v(0, 0), v(-1000, 1003), 1000, 1000, 0, 90, 0, 0, 10000, constant(0),
                                          constant(0));
    ASSERT_TRUE(corrected->evaluate(1, position, derivative, errors));
    EXPECT_NEAR(position[0], -1000, 1e-9);
    EXPECT_NEAR(position[1], 1003, 1e-9);
    ASSERT_TRUE(corrected->evaluate(0, position, derivative, errors));
    EXPECT_NEAR(position[0], 0, 1e-9);
    EXPECT_NEAR(position[1], 0, 1e-9);
}

TEST(PathSections, EllipticArcPassesThroughPolarAngles) {
    // The parametric angles are chosen so that the ends lie at the given polar angles.
    const auto arc = ArcPathSection::from_start(v(0, 0), 4000, 1000, 0, 60, 0, 0, 10000, constant(0), constant(0));
    ErrorHandler errors;
    Vector2d end, derivative;
    ASSERT_TRUE(arc->evaluate(1, end, derivative, errors));
    const double angle = std::atan2(end[1] - arc->center()[1], end[0] - arc->center()[0]);
    EXPECT_NEAR(angle, pi / 3, 1e-12);
    // And on the ellipse: (x/a)² + (y/b)² = 1.
    const double x = (end[0] - arc->center()[0]) / 4000, y = (end[1] - arc->center()[1]) / 1000;
    EXPECT_NEAR(x * x + y * y, 1, 1e-12);
}

TEST(PathSections, BezierEvaluation) {
    const BezierPathSection quadratic({v(0, 0), v(100, 0), v(100, 100)}, 0, 10000, constant(0), constant(0));
    EXPECT_EQ(quadratic.derivative_controls(), (std::vector<Vector2i>{v(200, 0), v(0, 200)}));
    ErrorHandler errors;
    Vector2d position, derivative;
    ASSERT_TRUE(quadratic.evaluate(0.5, position, derivative, errors));
    EXPECT_EQ(position, d(75, 25));
    EXPECT_EQ(derivative, d(100, 100));
    // A cubic against the Bernstein form.
    const BezierPathSection cubic({v(0, 0), v(300, 900), v(600, -300), v(900, 0)}, 0, 10000, constant(0), constant(0));
    const double u = 0.3, w = 1 - u;
    ASSERT_TRUE(cubic.evaluate(u, position, derivative, errors));
    EXPECT_NEAR(position[0], 3 * w * w * u * 300 + 3 * w * u * u * 600 + u * u * u * 900, 1e-9);
    EXPECT_NEAR(position[1], 3 * w * w * u * 900 - 3 * w * u * u * 300, 1e-9);
}

TEST(PathSections, ParametricEvaluationAndValidity) {
    const ParametricPathSection circle(circle_expression(), d(500, -500), 0, 1, false, 0, 10000, constant(0),
                                       constant(0));
    ASSERT_TRUE(circle.valid());
    ErrorHandler errors;
    Vector2d position, derivative;
    ASSERT_TRUE(circle.evaluate(0.25, position, derivative, errors));
    EXPECT_NEAR(position[0], 500, 1e-9);
    EXPECT_NEAR(position[1], 500, 1e-9);
    EXPECT_NEAR(derivative[0], -2000 * pi, 1e-9);
    EXPECT_NEAR(derivative[1], 0, 1e-9);
    // One parameter and three entries: invalid, reported at evaluation with the outputs untouched.
    const ParametricPathSection invalid(expression({"u"}, {{"x", "u"}, {"y", "u"}, {"dx", "1"}}), d(0, 0), 0, 1,
                                        false, 0, 10000, constant(0), constant(0));
    EXPECT_FALSE(invalid.valid());
    Vector2d untouched = d(7, 7);
    EXPECT_FALSE(invalid.evaluate(0.5, untouched, derivative, errors));
    EXPECT_EQ(errors.message, "Invalid parametric expression.");
    EXPECT_EQ(untouched, d(7, 7));
}

TEST(PathSections, EvaluationCounts) {
    // min_evals is raised to k × the larger profile count: k vertices, controls, arc chords or 5.
    EXPECT_EQ(segment({v(0, 0), v(10, 0), v(10, 10)}, linear(1, 2))->min_evals, 6u);
    EXPECT_EQ(segment({v(0, 0), v(10, 0), v(10, 10)}, linear(1, 2), constant(0), 9)->min_evals, 9u);
    EXPECT_EQ(BezierPathSection({v(0, 0), v(10, 0), v(10, 10)}, 0, 10, constant(1), smooth(0, 1)).min_evals, 15u);
    const auto arc = ArcPathSection::from_start(v(0, 0), 100000, 100000, 0, 180, 0, 0, 10000, linear(1, 2),
                                                constant(0));
    EXPECT_EQ(arc->min_evals, 2 * arc_segment_count(pi, 100000, global_config.tolerance));
    // A clone re-derives the count from the tolerance in force, never going below the source's.
    ConfigGuard guard;
    global_config.tolerance = 50;
    EXPECT_EQ(arc->clone()->min_evals, 2 * arc_segment_count(pi, 100000, global_config.tolerance));
    EXPECT_GT(arc->clone()->min_evals, arc->min_evals);
    global_config.tolerance = 5000;
    EXPECT_EQ(arc->clone()->min_evals, arc->min_evals);
}

TEST(PathSections, TransformsMapTheSpine) {
    // For every kind, the transformed section's spine is the transform of the original spine.
    const struct {
        Vector2i translation;
        double rotation, scaling;
        bool reflection;
    } transforms[] = {{v(300, -700), 90, 1, false}, {v(0, 0), 0, 1, true}, {v(-1000, 50), 30, 2, true},
                      {v(10, 10), -135, 0.5, false}};
    for (const auto& t : transforms) {
        for (const auto& original : one_of_each()) {
            const auto moved = original->exact_copy();
            ErrorHandler errors;
            ASSERT_TRUE(moved->transform(t.translation, t.rotation, t.scaling, t.reflection, errors)) << errors.message;
            for (double u : {0.0, 0.3, 0.8, 1.0}) {
                Vector2d before, after, db, da;
                ASSERT_TRUE(original->evaluate(u * original->size(), before, db, errors));
                ASSERT_TRUE(moved->evaluate(u * moved->size(), after, da, errors));
                const Vector2d expected = transform_real_point(before, t.reflection, double(t.translation[0]),
                                                               double(t.translation[1]), t.rotation, t.scaling);
                // Segment and Bézier points are rounded to integers by general transforms.
                EXPECT_NEAR(after[0], expected[0], 2) << original->to_string() << " u " << u;
                EXPECT_NEAR(after[1], expected[1], 2) << original->to_string() << " u " << u;
            }
        }
    }
}

TEST(PathSections, QuarterTurnsAndReflectionsAreExact) {
    const auto s = segment({v(12345, 6789), v(-100, 7)}, constant(0));
    const std::vector<Vector2i> original = s->vertices();
    ErrorHandler errors;
    ASSERT_TRUE(s->transform(v(0, 0), 90, 1, false, errors));
    EXPECT_EQ(s->vertices(), (std::vector<Vector2i>{v(-6789, 12345), v(-7, -100)}));
    ASSERT_TRUE(s->transform(v(0, 0), -90, 1, false, errors));
    EXPECT_EQ(s->vertices(), original);
    ASSERT_TRUE(s->transform(v(0, 0), 0, 1, true, errors));
    ASSERT_TRUE(s->transform(v(0, 0), 0, 1, true, errors));
    EXPECT_EQ(s->vertices(), original);
    // An arc turned by 90 degrees ends at its turned former end.
    const auto arc = ArcPathSection::from_start_to_end(v(0, 0), v(-1000, 1050), 1000, 1000, 0, 90, 0, 0, 10000,
                                                       constant(0), constant(0));
    ASSERT_TRUE(arc->transform(v(0, 0), 90, 1, false, errors));
    Vector2d end, derivative;
    ASSERT_TRUE(arc->evaluate(1, end, derivative, errors));
    EXPECT_NEAR(end[0], -1050, 1e-9);
    EXPECT_NEAR(end[1], -1000, 1e-9);
    // Coordinates beyond the integer range are refused and leave the section as it was.
    const auto far = segment({v(0, 0), v(int64_t(1) << 62, 0)}, constant(0));
    EXPECT_FALSE(far->transform(v(0, 0), 0, 4, false, errors));
    EXPECT_EQ(far->vertices()[1], v(int64_t(1) << 62, 0));
}

TEST(PathSections, Equality) {
    auto arc = [](double rotation) {
        return ArcPathSection(d(0, 0), d(1000, 500), d(10, 20), 0, 90, rotation, 0, 10000, constant(1), constant(0));
    };
    EXPECT_TRUE(arc(10) == arc(370));
    EXPECT_FALSE(arc(10) == arc(190));
    // min_evals and max_evals take no part.
    EXPECT_TRUE(*segment({v(0, 0), v(10, 0)}, constant(1), constant(0), 3) ==
                *segment({v(0, 0), v(10, 0)}, constant(1), constant(0), 40));
    EXPECT_FALSE(*segment({v(0, 0), v(10, 0)}, constant(1)) == *segment({v(0, 0), v(10, 0)}, constant(2)));
    EXPECT_FALSE(*segment({v(0, 0), v(10, 0)}, constant(1)) == *segment({v(0, 0), v(11, 0)}, constant(1)));
    // Different kinds never compare equal; clones always do.
    const auto sections = one_of_each();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        EXPECT_TRUE(*sections[i]->clone() == *sections[i]) << sections[i]->to_string();
        for (std::size_t j = 0; j < sections.size(); ++j) {
            if (i != j) {
                EXPECT_FALSE(*sections[i] == *sections[j]);
            }
        }
    }
}

TEST(PathSections, TextForms) {
    EXPECT_EQ(segment({v(0, 0), v(100, -5)}, constant(2))->to_string(),
              "SegmentPathSection([(0, 0), (100, -5)], -1, 0, size=1, min_evals=2, max_evals=10000, "
              "width=ConstantPathInterpolator(2, min_evals=1), offset=ConstantPathInterpolator(0, min_evals=1))");
    const ArcPathSection arc(d(0.5, 0), d(1000, 1000), d(-1000, 0), 0, 90, 0, 0, 100, constant(1), constant(0));
    EXPECT_EQ(arc.to_string().substr(0, 64), "ArcPathSection((0.5, 0), (1000, 1000), (-1000, 0), 0, 90, 0, siz");
    const BezierPathSection bezier({v(0, 0), v(100, 0), v(100, 100)}, 0, 100, constant(1), constant(0));
    EXPECT_EQ(bezier.to_string().substr(0, 70),
              "BezierPathSection([(0, 0), (100, 0), (100, 100)], [(200, 0), (0, 200)]");
    const Expression e = circle_expression();
    const ParametricPathSection parametric(e, d(1, 2), 30, 2, true, 0, 100, constant(1), constant(0));
    EXPECT_EQ(parametric.to_string().substr(0, 22 + e.to_string(false).size() + 20),
              "ParametricPathSection(" + e.to_string(false) + ", (1, 2), 30, 2, 1, ");
}

}  // namespace
}  // namespace tessel::test_path_sections
