// Path sampling: polylines within the tolerance of the exact curves of every section kind, mitre,
// bevel and round joins with the inner corner, dropped close points, meeting points of sections,
// the end directions of centre lines, the recorded samples, and the bounds that stop sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/global_config.hpp"
#include "geometry/geometry_utils.hpp"
#include "path_test_support.hpp"

namespace tessel::test_path_sampling {
namespace {

using namespace path_testing;

std::shared_ptr<Path> single(std::shared_ptr<PathSection> section) {
    auto path = std::make_shared<Path>(v(0, 0), 0, 0);
    path->path_sections.push_back(std::move(section));
    return path;
}

std::vector<Vector2i> curve(const Path& path, double fw, double fo, ErrorHandler& errors, bool include_end = true) {
    std::vector<Vector2i> polyline;
    EXPECT_TRUE(path.offset_curve(polyline, include_end, fw, fo, errors)) << errors.message;
    return polyline;
}

std::vector<std::shared_ptr<PathSection>> curved_sections() {
    ErrorHandler errors;
    return {
        ArcPathSection::from_start(v(0, 0), 200000, 200000, -90, 60, 0, 0, 10000, constant(20000), constant(0)),
        ArcPathSection::from_start(v(0, 0), 300000, 100000, -120, 100, 15, 0, 10000, linear(10000, 30000),
                                   constant(3000)),
        std::make_shared<EulerPathSection>(d(0, 0), d(0, 0), 150000, -90, 45, 0.6, 0, 10000, constant(10000),
                                           constant(0), errors),
        std::make_shared<BezierPathSection>(
            std::vector<Vector2i>{v(0, 0), v(300000, 0), v(0, 300000), v(300000, 300000)}, 0, 10000,
            smooth(5000, 25000), constant(0)),
        std::make_shared<ParametricPathSection>(
            expression({"u"}, {{"x", "5 * u"}, {"y", "0.5 * sin(2 * pi * u)"}, {"dx", "5"},
                               {"dy", "pi * cos(2 * pi * u)"}}),
            d(0, 0), 0, 1, false, 0, 10000, constant(8000), linear(0, 4000)),
        std::make_shared<SegmentPathSection>(std::vector<Vector2i>{v(0, 0), v(300000, 0)}, -1, false, 0, 10000,
                                             smooth(1000, 60000), constant(0)),
    };
}

TEST(PathSampling, CurvesStayWithinTheTolerance) {
    for (int64_t tolerance : {100, 500, 3000}) {
        ConfigGuard guard;
        global_config.tolerance = tolerance;
        for (const auto& section : curved_sections()) {
            const auto path = single(section);
            for (const auto& [fw, fo] : {std::pair{0.0, 0.0}, std::pair{0.5, 1.0}, std::pair{-0.5, 1.0}}) {
                ErrorHandler errors;
                const std::vector<Vector2i> polyline = curve(*path, fw, fo, errors);
                ASSERT_GE(polyline.size(), 2u);
                // Grid snapping moves the chord ends and the tested points by up to half a grid step
                // per coordinate.
                const double bound = double(tolerance) + 1.5 * double(global_config.grid);
                EXPECT_LE(max_curve_deviation(*section, polyline, fw, fo), bound)
                    << section->to_string() << " fw " << fw << " tolerance " << tolerance;
                // And the polyline starts and ends on the curve's grid points.
                CurvePoint start, end;
                ASSERT_TRUE(section->grid_point_at(0, fw, fo, false, start, errors));
                ASSERT_TRUE(section->grid_point_at(section->size(), fw, fo, false, end, errors));
                EXPECT_EQ(polyline.front(), start.grid);
                EXPECT_EQ(polyline.back(), end.grid);
            }
        }
    }
}

// The sampler's walk with every point it tests evaluated where it is tested: steps from u0 that double
// after each accepted one and halve while the middle or one-third point strays from the chord.
std::vector<Vector2i> walk_evaluating_every_point(const PathSection& section, double u0, double u1, double fw,
                                                  double fo) {
    const double t2 = double(global_config.tolerance) * double(global_config.tolerance);
    auto at = [&](double u) {
        CurvePoint p;
        ErrorHandler errors;
        EXPECT_TRUE(section.grid_point_at(u, fw, fo, false, p, errors)) << errors.message;
        return p.grid;
    };
    const double du_max = section.min_evals <= 1 ? std::numeric_limits<double>::infinity()
                                                 : section.size() / double(section.min_evals - 1u);
    std::vector<Vector2i> points;
    Vector2i p0 = at(u0);
    double u = u0;
    double cap = du_max;
    while (u < u1) {
        double step = std::min(du_max, cap);
        if (u + step > u1) step = u1 - u;
        Vector2i pe = at(u + step);
        Vector2i pm = at(u + step / 2);
        for (;;) {
            bool pass = !(squared_line_distance(pm, p0, pe) > t2);
            if (pass) pass = !(squared_line_distance(at(u + step / 3), p0, pe) > t2);
            if (pass || !(u + step / 2 > u)) break;
            pe = pm;
            step /= 2;
            pm = at(u + step / 2);
        }
        points.push_back(p0);
        u += step;
        cap = 2 * step;
        p0 = pe;
    }
    return points;
}

// The sampler takes points it dropped when it halved a step again where a later step asks for the
// same parameter: the points are those of the walk that evaluates each one, on edges and centre
// lines, over whole sections and parts of them, at several tolerances.
TEST(PathSampling, PointsTakenAgainAreThoseOfTheWalkThatEvaluatesEachOne) {
    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    for (int64_t tolerance : {50, 500, 3000}) {
        ConfigGuard guard;
        global_config.tolerance = tolerance;
        for (const auto& section : curved_sections()) {
            // Segment sections walk piece by piece, with their own records.
            if (section->kind() == PathSectionKind::Segment) continue;
            for (int trial = 0; trial < 4; ++trial) {
                const double size = section->size();
                const double u0 = trial == 0 ? 0.0 : 0.5 * size * fraction(rng);
                const double u1 = trial == 0 ? size : u0 + (size - u0) * (0.2 + 0.8 * fraction(rng));
                for (const auto& [fw, fo] : {std::pair{0.5, 1.0}, std::pair{-0.5, 1.0}, std::pair{0.3, 0.0},
                                             std::pair{0.0, 1.0}}) {
                    std::vector<Vector2i> polyline;
                    SectionSamples samples;
                    samples.kept = false;
                    ErrorHandler errors;
                    // Neither first nor last: centre lines then take no start or end points of their own.
                    ASSERT_TRUE(section->sample(polyline, false, false, samples, u0, u1, fw, fo, errors))
                        << errors.message;
                    const std::vector<Vector2i> expected = walk_evaluating_every_point(*section, u0, u1, fw, fo);
                    EXPECT_GE(expected.size(), 2u);
                    EXPECT_EQ(polyline, expected) << section->to_string() << " fw " << fw << " tolerance "
                                                  << tolerance << " from " << u0 << " to " << u1;
                }
            }
        }
    }
}

TEST(PathSampling, FinerToleranceTakesMorePoints) {
    std::size_t previous = 0;
    for (int64_t tolerance : {5000, 500, 50}) {
        ConfigGuard guard;
        global_config.tolerance = tolerance;
        const auto path = single(curved_sections()[0]);
        ErrorHandler errors;
        const std::size_t count = curve(*path, 0, 0, errors).size();
        EXPECT_GT(count, previous) << tolerance;
        previous = count;
    }
}

// An L of two pieces, width 20000: corner at (100000, 0).
struct JoinCase {
    const char* name;
    double join_limit;
    bool round;
    std::vector<Vector2i> right;  // the outer edge, end included
};

TEST(PathSampling, JoinsOfStraightPieces) {
    const std::vector<Vector2i> corner = {v(0, 0), v(100000, 0), v(100000, 100000)};
    const JoinCase cases[] = {
        {"mitre", -1, false, {v(0, -10000), v(110000, -10000), v(110000, 100000)}},
        {"mitre within the limit", 1.5, false, {v(0, -10000), v(110000, -10000), v(110000, 100000)}},
        {"bevel", 0.5, false, {v(0, -10000), v(100000, -10000), v(110000, 0), v(110000, 100000)}},
        // Limit 0 measured from the inner corner would start inside the pieces: the bevel runs
        // between their flush ends, as at 0.5.
        {"bevel at limit 0", 0, false, {v(0, -10000), v(100000, -10000), v(110000, 0), v(110000, 100000)}},
    };
    for (const JoinCase& c : cases) {
        const auto path = straight_path(corner, 20000, 0, c.join_limit, c.round);
        ErrorHandler errors;
        EXPECT_EQ(curve(*path, -0.5, 1, errors), c.right) << c.name;
        // The inner corner is always the single intersection point.
        EXPECT_EQ(curve(*path, 0.5, 1, errors), (std::vector<Vector2i>{v(0, 10000), v(90000, 10000), v(90000, 100000)}))
            << c.name;
        EXPECT_EQ(errors.level, 0) << errors.message;
    }
    // The outline areas: the mitred L, and the bevel cutting off half a square of the width.
    ErrorHandler errors;
    EXPECT_EQ(straight_path(corner, 20000)->area(errors), Area::from_int64(4000000000));
    EXPECT_EQ(straight_path(corner, 20000, 0, 0.5)->area(errors), Area::from_int64(4000000000 - 50000000));
}

// Inner edges that meet beyond a piece (a piece shorter than the half width, a path turning back on
// itself) run to the end of the earlier piece, across to the vertex and on from the start of the
// next, and the outline is the union the pieces cover.
TEST(PathSampling, InnerEdgesMeetingBeyondThePiecesTurnThroughTheVertex) {
    struct Case {
        const char* name;
        std::vector<Vector2i> points;
        double join_limit;
        std::vector<Vector2i> left;  // end included
        int64_t area;
    };
    const Case cases[] = {
        // The inner corner of the short second piece would lie at twice its length.
        {"short piece",
         {v(0, 0), v(100000, 0), v(100000, 5000)},
         -1,
         {v(0, 10000), v(100000, 10000), v(100000, 0), v(90000, 0), v(90000, 5000)},
         int64_t(100000) * 20000 + int64_t(10000) * 15000},
        {"short piece, bevelled", {v(0, 0), v(100000, 0), v(100000, 5000)}, 0.5,
         {v(0, 10000), v(100000, 10000), v(100000, 0), v(90000, 0), v(90000, 5000)},
         int64_t(100000) * 20000 + int64_t(10000) * 5000 + int64_t(10000) * 10000 / 2},
        // Both edges are inner ones where the path turns back: the outline is the first piece.
        {"reversal", {v(0, 0), v(100000, 0), v(40000, 0)}, 1,
         {v(0, 10000), v(100000, 10000), v(100000, 0), v(100000, -10000), v(40000, -10000)},
         int64_t(100000) * 20000},
    };
    for (const Case& c : cases) {
        const auto path = straight_path(c.points, 20000, 0, c.join_limit);
        ErrorHandler errors;
        EXPECT_EQ(curve(*path, 0.5, 1, errors), c.left) << c.name;
        EXPECT_EQ(path->area(errors), Area::from_int64(c.area)) << c.name;
        const Polygon outline = path->to_polygon(errors);
        EXPECT_TRUE(outline.holes.empty()) << c.name;
        EXPECT_EQ(errors.level, 0) << errors.message;
    }
}

TEST(PathSampling, RoundJoinsFollowAQuarterCircle) {
    ConfigGuard guard;
    global_config.tolerance = 100;
    const auto path = straight_path({v(0, 0), v(100000, 0), v(100000, 100000)}, 20000, 0, -1, true);
    ErrorHandler errors;
    const std::vector<Vector2i> right = curve(*path, -0.5, 1, errors);
    const std::vector<Vector2i> arc = arc_points(10000, -pi / 2, 0, 100000, 0, global_config.tolerance);
    ASSERT_EQ(right.size(), arc.size() + 2);
    EXPECT_EQ(right.front(), v(0, -10000));
    EXPECT_EQ(right.back(), v(110000, 100000));
    for (std::size_t i = 1; i + 1 < right.size(); ++i) {
        const double r = std::hypot(double(right[i][0] - 100000), double(right[i][1]));
        EXPECT_NEAR(r, 10000, global_config.grid) << i;
    }
    EXPECT_EQ(right[1], v(100000, -10000));
    EXPECT_EQ(right[right.size() - 2], v(110000, 0));
    // The inner side is unaffected.
    EXPECT_EQ(curve(*path, 0.5, 1, errors), (std::vector<Vector2i>{v(0, 10000), v(90000, 10000), v(90000, 100000)}));
    EXPECT_EQ(errors.level, 0);
}

TEST(PathSampling, CloseStraightPiecesAreDropped) {
    const auto path = straight_path({v(0, 0), v(100000, 0), v(100300, 0), v(100300, 100000)}, 1000);
    ErrorHandler errors;
    EXPECT_EQ(curve(*path, 0, 0, errors), (std::vector<Vector2i>{v(0, 0), v(100000, 0), v(100300, 100000)}));
    // The samples still record every end.
    std::vector<Vector2i> polyline;
    ASSERT_TRUE(path->offset_curve(polyline, true, 0, 0, errors));
    EXPECT_DOUBLE_EQ(path->length(false, errors), 100000 + std::hypot(300.0, 100000.0));
}

TEST(PathSampling, SamplesRecordCumulativeLengths) {
    ErrorHandler errors;
    Path path(v(0, 0), 2000, 0);
    path.segment({v(100000, 0)}, false, false, -1, 0, 10000, nullptr, nullptr, errors);
    path.turn(50000, 90, 0, 0, 10000, nullptr, nullptr, errors);
    path.turn(50000, -180, 0.5, 0, 10000, nullptr, nullptr, errors);
    std::vector<Vector2i> spine;
    ASSERT_TRUE(path.offset_curve(spine, true, 0, 0, errors)) << errors.message;
    const double length = path.length(false, errors);
    // The length follows the polyline (up to the records skipped at section ends) and the curve.
    double polyline_length = 0;
    for (std::size_t i = 1; i < spine.size(); ++i) polyline_length += point_distance(spine[i - 1], spine[i]);
    EXPECT_NEAR(length, polyline_length, 1e-4 * polyline_length);
    const double quarter = pi / 2 * 50000;
    EXPECT_GT(length, 100000 + quarter);
    EXPECT_LT(length, 100000 + quarter + 2 * pi * 50000);
    EXPECT_EQ(errors.level, 0);
}

TEST(PathSampling, CentreLinesKeepTheirEndDirections) {
    // A wide arc sampled coarsely: the first and last centre-line edges, scaled to the width, stay
    // within a grid unit of the end directions (along the axes, where the grid can hold them).
    ErrorHandler errors;
    Path path(v(0, 0), 40000, 0);
    path.arc(200000, 200000, -90, 0, 0, 0, 10000, nullptr, nullptr, errors);
    std::vector<Vector2i> centre;
    ASSERT_TRUE(path.offset_curve(centre, true, 0, 1, errors));
    ASSERT_GE(centre.size(), 3u);
    const PathSection& arc = *path.path_sections[0];
    CurvePoint start, end;
    ASSERT_TRUE(arc.grid_point_at(0, 0, 1, false, start, errors));
    ASSERT_TRUE(arc.grid_point_at(1, 0, 1, false, end, errors));
    auto deviation = [](const Vector2d& direction, const Vector2i& a, const Vector2i& b) {
        const Vector2i edge = rounded_to_length(d(double(b[0] - a[0]), double(b[1] - a[1])), 40000);
        const Vector2i target = rounded_to_length(direction, 40000);
        return point_distance(edge, target);
    };
    EXPECT_LT(deviation(start.gradient, centre[0], centre[1]), double(global_config.grid));
    EXPECT_LT(deviation(end.gradient, centre[centre.size() - 2], centre.back()), double(global_config.grid));
    // Every point but the last is recorded in the centre samples, with one parameter per length.
    std::vector<Vector2i> again;
    ASSERT_TRUE(path.offset_curve(again, false, 0, 1, errors));
    EXPECT_EQ(again.size() + 1, centre.size());
    EXPECT_EQ(errors.level, 0) << errors.message;
    EXPECT_TRUE(errors.warnings.empty());
}

TEST(PathSampling, SectionsMeetAtTheirIntersection) {
    // Two straight sections at a right angle (round joins on the second keep them apart).
    ErrorHandler errors;
    Path path(v(0, 0), 20000, 0);
    path.segment({v(100000, 0)}, false, false, -1, 0, 10000, nullptr, nullptr, errors);
    path.segment({v(100000, 100000)}, false, true, -1, 0, 10000, nullptr, nullptr, errors);
    ASSERT_EQ(path.path_sections.size(), 2u);
    double ua = 1, ub = 0;
    ASSERT_TRUE(Path::section_intersection(*path.path_sections[0], ua, *path.path_sections[1], ub, 0.5, 1, errors));
    EXPECT_NEAR(ua, 0.9, 1e-12);
    EXPECT_NEAR(ub, 0.1, 1e-12);
    ua = 1;
    ub = 0;
    ASSERT_TRUE(Path::section_intersection(*path.path_sections[0], ua, *path.path_sections[1], ub, -0.5, 1, errors));
    EXPECT_NEAR(ua, 1.1, 1e-12);
    EXPECT_NEAR(ub, -0.1, 1e-12);
    EXPECT_EQ(curve(path, -0.5, 1, errors), (std::vector<Vector2i>{v(0, -10000), v(110000, -10000), v(110000, 100000)}));
    // A straight piece continuing a bend meets it where their edges cross.
    Path bend(v(0, 0), 20000, 0);
    bend.turn(50000, 90, 0, 0, 10000, nullptr, nullptr, errors);
    bend.segment({v(0, 100000)}, true, false, -1, 0, 10000, nullptr, nullptr, errors);
    const std::vector<Vector2i> left = curve(bend, 0.5, 1, errors);
    EXPECT_EQ(left.back(), v(40000, 150000));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(PathSampling, ParallelCurvesThatNeverMeetReport) {
    // An offset that jumps between two sections: the centre lines are parallel and never meet.
    ErrorHandler errors;
    Path path(v(0, 0), 2000, 0);
    path.segment({v(100000, 0)}, false, false, -1, 0, 200, nullptr, nullptr, errors);
    path.segment({v(200000, 0)}, false, false, -1, 0, 200, nullptr, constant(5000), errors);
    ASSERT_EQ(path.path_sections.size(), 2u);
    std::vector<Vector2i> polyline;
    EXPECT_FALSE(path.offset_curve(polyline, true, 0, 1, errors));
    EXPECT_EQ(errors.message,
              "Unable to find intersection between path sections around (1, 0) and (1, 0.05).");
    // The failed curve leaves no half-filled cache behind: the length reports the failure again.
    ErrorHandler again;
    EXPECT_EQ(path.length(true, again), -1.0);
    EXPECT_TRUE(again.has_error());
}

TEST(PathSampling, MaximalEvaluationsStopSampling) {
    ConfigGuard guard;
    global_config.tolerance = 1;
    global_config.grid = 4;
    ErrorHandler errors;
    Path path(v(0, 0), 0, 0);
    path.arc(1000000000, 1000000000, -90, 0, 0, 0, 100, nullptr, nullptr, errors);
    ASSERT_EQ(errors.level, 0);
    std::vector<Vector2i> spine;
    EXPECT_FALSE(path.offset_curve(spine, true, 0, 0, errors));
    EXPECT_EQ(errors.message.rfind("Maximal number of path evaluations performed around (", 0), 0u);
    EXPECT_NE(errors.message.find(") before reaching desired tolerance."), std::string::npos);
    EXPECT_EQ(spine.size(), 100u);
    // A segment piece with max_evals 0 and a varying width reports at once.
    ErrorHandler zero;
    const auto piece = single(std::make_shared<SegmentPathSection>(std::vector<Vector2i>{v(0, 0), v(100000, 0)}, -1,
                                                                   false, 0, 0, linear(0, 1000), constant(0)));
    std::vector<Vector2i> edge;
    EXPECT_FALSE(piece->offset_curve(edge, true, 0.5, 1, zero));
    EXPECT_EQ(zero.message.rfind("Maximal number of path evaluations", 0), 0u);
}

TEST(PathSampling, ArcsBeyondThePointLimitReport) {
    // With no tolerance an arc would need infinitely many chords: refused rather than allocated.
    ConfigGuard guard;
    ErrorHandler errors;
    Path path(v(0, 0), 20000, 0, {0, 0}, {true, true});
    path.segment({v(100000, 0)}, false, false, -1, 0, 10000, nullptr, nullptr, errors);
    global_config.tolerance = 0;
    const Polygon outline = path.to_polygon(errors);
    EXPECT_TRUE(outline.vertices.empty());
    EXPECT_EQ(errors.message.rfind("Maximal number of path evaluations", 0), 0u);
}

}  // namespace
}  // namespace tessel::test_path_sampling
