// Path builders: end states after every builder, segment extension and repeated points, turns
// from the current direction, S bends, Bézier and parametric sections, Euler bends with their
// set-up failures, profile defaults, and what a failing builder leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "path_test_support.hpp"

namespace tessel::test_path_builders {
namespace {

using namespace path_testing;

// Each test drives a Path through its builders and then reads back three things: the end state
// (position, width, offset) that the next builder starts from, the list of sections, and the
// ErrorHandler that collects reports. Builders chain through that end state, so the order of calls
// within a test matters and later expectations build on earlier ones. Failures are reported
// through the collector rather than thrown, and the tests also check how many sections are left
// afterwards. The helper here fills in the usual segment arguments, with absolute points, at most
// 10000 evaluations and no offset profile, so that calls show just what they vary.
void segment(Path& path, std::vector<Vector2i> points, ErrorHandler& errors, double join_limit = -1,
             bool round_joins = false, std::shared_ptr<PathInterpolator> width = nullptr, uint32_t min_evals = 0) {
    path.segment(std::move(points), false, round_joins, join_limit, min_evals, 10000, std::move(width), nullptr,
                 errors);
}

// The cast is unchecked, so call this only where section i is known to be a segment section; at()
// throws for an index past the end, but a wrong kind would be undefined behaviour.
const SegmentPathSection& segment_section(const Path& path, std::size_t i) {
    return static_cast<const SegmentPathSection&>(*path.path_sections.at(i));
}

// Reads the grid at the time of the call, so a changed configuration counts at once. Negative
// coordinates work too, as a multiple leaves remainder 0 whatever its sign. The grid must be at
// least 2, or the integer half becomes 0 and the remainder divides by zero.
bool on_half_grid(const Vector2i& p) {
    const int64_t half = global_config.grid / 2;
    return p[0] % half == 0 && p[1] % half == 0;
}

TEST(PathBuilders, SegmentCleansRepeatedPoints) {
    ErrorHandler errors;
    Path path(v(0, 0), 1000, 0);
    segment(path, {v(10000, 0), v(10000, 0), v(20000, 0)}, errors);
    ASSERT_EQ(path.path_sections.size(), 1u);
    EXPECT_EQ(segment_section(path, 0).vertices(), (std::vector<Vector2i>{v(0, 0), v(10000, 0), v(20000, 0)}));
    // size() counts the pieces between vertices, so three vertices give 2.
    EXPECT_EQ(path.path_sections[0]->size(), 2);
    EXPECT_EQ(path.end_position, v(20000, 0));

    // Back to the start: a path is no ring, so the closing vertex stays.
    Path loop(v(0, 0), 1000, 0);
    segment(loop, {v(10000, 0), v(0, 0)}, errors);
    EXPECT_EQ(segment_section(loop, 0).vertices(), (std::vector<Vector2i>{v(0, 0), v(10000, 0), v(0, 0)}));
    EXPECT_EQ(loop.end_position, v(0, 0));
    EXPECT_EQ(errors.level, 0);
}

TEST(PathBuilders, SegmentToTheEndAddsNothingButTakesTheProfiles) {
    ErrorHandler errors;
    Path path(v(0, 0), 1000, 0);
    // The one point equals the current end, so no piece is left to add, yet the end values still
    // move to the far ends of the profiles: linear(100, 300) leaves 300 and constant(-40) leaves
    // -40.
    path.segment({v(0, 0)}, false, false, -1, 0, 10000, linear(100, 300), constant(-40), errors);
    EXPECT_TRUE(path.path_sections.empty());
    EXPECT_EQ(path.end_width, 300);
    EXPECT_EQ(path.end_offset, -40);
    // segment_to the current end changes nothing at all, caches included: an outline computed
    // before stays, even under another grid.
    Path straight(v(0, 0), 1000, 0);
    segment(straight, {v(10000, 0)}, errors);
    const Polygon before = straight.to_polygon(errors);
    ConfigGuard guard;
    // The new grid tells a kept outline from a recomputed one: a recomputed outline would be
    // snapped to multiples of 300, as the loop at the end of this test checks.
    global_config.grid = 300;
    straight.segment_to(v(10000, 0), false, false, -1, 0, 10000, linear(1, 2), nullptr, errors);
    EXPECT_EQ(straight.to_polygon(errors).vertices, before.vertices);
    // Unlike segment() above, segment_to() to the current end ignores its profiles: linear(1, 2)
    // would have left a width of 2.
    EXPECT_EQ(straight.end_width, 1000);
    // Any other builder empties the caches.
    straight.segment_to(v(0, 0), true, false, -1, 0, 10000, nullptr, nullptr, errors);  // relative (0, 0): no-op
    EXPECT_EQ(straight.to_polygon(errors).vertices, before.vertices);
    segment(straight, {v(20000, 0)}, errors);
    for (const Vector2i& p : straight.to_polygon(errors).vertices) EXPECT_EQ(p[1] % 300, 0);
    EXPECT_EQ(errors.level, 0);
}

TEST(PathBuilders, SegmentsExtendTheLastSection) {
    ErrorHandler errors;
    Path path(v(0, 0), 1000, 0);
    segment(path, {v(10000, 0)}, errors);
    // The section is asked for 0 evaluations but may choose its own minimum, so the counts below
    // are checked relative to what it starts with.
    const uint32_t first_min = path.path_sections[0]->min_evals;
    segment(path, {v(10000, 10000), v(20000, 10000)}, errors, -1, false, nullptr, 1);
    ASSERT_EQ(path.path_sections.size(), 1u);
    EXPECT_EQ(segment_section(path, 0).vertices().size(), 4u);
    // Joined into one section, the vertices are the start, the first end and the two new points: 4
    // vertices, 3 pieces.
    EXPECT_EQ(path.path_sections[0]->size(), 3);
    EXPECT_EQ(path.path_sections[0]->min_evals, first_min + 2);  // max(points given, min_evals)
    // The same constant width given explicitly still extends.
    segment(path, {v(20000, 20000)}, errors, -1, false, constant(1000), 7);
    ASSERT_EQ(path.path_sections.size(), 1u);
    EXPECT_EQ(path.path_sections[0]->min_evals, first_min + 2 + 7);
    path.segment_to(v(30000, 20000), false, false, -1, 0, 20000, nullptr, nullptr, errors);
    ASSERT_EQ(path.path_sections.size(), 1u);
    EXPECT_EQ(path.path_sections[0]->min_evals, first_min + 2 + 7 + 1);
    // Minimum counts add up over the extensions but the maximum does not: the section now holds
    // the 20000 passed last, not a sum with the earlier 10000s.
    EXPECT_EQ(path.path_sections[0]->max_evals, 20000u);
    EXPECT_EQ(path.end_position, v(30000, 20000));

    // Another join limit, round joins, or a width that differs or varies start a new section.
    const struct {
        double join_limit;
        bool round;
        std::shared_ptr<PathInterpolator> width;
    } breaks[] = {{0.5, false, nullptr}, {-1, true, nullptr}, {-1, false, linear(1000, 1000)},
                  {-1, false, constant(900)}};
    for (const auto& b : breaks) {
        Path p(v(0, 0), 1000, 0);
        segment(p, {v(10000, 0)}, errors);
        segment(p, {v(20000, 0)}, errors, b.join_limit, b.round, b.width);
        EXPECT_EQ(p.path_sections.size(), 2u) << b.join_limit << " " << b.round;
    }
    EXPECT_EQ(errors.level, 0);
}

TEST(PathBuilders, ProfilesDefaultToTheEndValues) {
    ErrorHandler errors;
    Path path(v(0, 0), 1000, 50);
    segment(path, {v(10000, 0)}, errors, -1, false, linear(1000, 2000));
    EXPECT_EQ(path.end_width, 2000);
    EXPECT_EQ(path.end_offset, 50);
    // With both profiles null, the arc must take the width the taper ended on, 2000 rather than
    // the initial 1000, and the offset of 50 that no section has changed.
    path.arc(5000, 5000, -90, 0, 0, 0, 10000, nullptr, nullptr, errors);
    double value = 0;
    ASSERT_TRUE(path.path_sections[1]->width->average(value));
    EXPECT_EQ(value, 2000);
    ASSERT_TRUE(path.path_sections[1]->offset->average(value));
    EXPECT_EQ(value, 50);
    EXPECT_EQ(errors.level, 0);
}

TEST(PathBuilders, CurvedBuildersEndOnTheHalfGrid) {
    ErrorHandler errors;
    Path path(v(0, 0), 1000, 0);
    // Uneven radii, angles and fractions are used on purpose, so that the exact ends fall off the
    // grid and the builders have to round them. Each builder starts from the rounded end of the
    // one before.
    path.arc(33333, 20011, -90, 17, 13, 0, 10000, nullptr, nullptr, errors);
    EXPECT_TRUE(on_half_grid(path.end_position)) << path.end_position[0] << " " << path.end_position[1];
    path.euler_arc(44444, -90, 0, 0.3, 0, 10000, nullptr, nullptr, errors);
    EXPECT_TRUE(on_half_grid(path.end_position));
    path.turn(12345, 77, 0, 0, 10000, nullptr, nullptr, errors);
    EXPECT_TRUE(on_half_grid(path.end_position));
    path.bezier({v(1234, 5677), v(9999, 1)}, true, 0, 10000, nullptr, nullptr, errors);
    EXPECT_TRUE(on_half_grid(path.end_position));
    EXPECT_EQ(path.path_sections.size(), 4u);
    EXPECT_EQ(errors.level, 0);
    // The end state matches the spine end of the last section.
    Vector2i end;
    Vector2d gradient;
    int64_t w = 0, o = 0;
    // The path parameter runs on through the sections, one unit for each of these four, so 4 is
    // the very end of the last one. The stored end must equal the evaluated one, or the next
    // section would start with a gap.
    ASSERT_TRUE(path.at(4, end, gradient, w, o, errors));
    EXPECT_EQ(end, path.end_position);
}

TEST(PathBuilders, ArcsToAnEndpointEndThere) {
    ErrorHandler errors;
    Path path(v(0, 0), 1000, 0);
    // A quarter circle of radius 10000 from (0, 0) with polar angles 0 to 90 would end at (-10000,
    // 10000). The endpoint asked for lies 50 units higher and must be met exactly, so the arc is
    // corrected to reach it.
    path.arc_to(v(-10000, 10050), 10000, 10000, 0, 90, 0, 0, 10000, nullptr, nullptr, errors);
    EXPECT_EQ(path.end_position, v(-10000, 10050));
    path.euler_arc_to(v(-30000, 30000), 20000, 0, 90, 0.5, 0, 10000, nullptr, nullptr, errors);
    EXPECT_EQ(path.end_position, v(-30000, 30000));
    // The last bend left the path heading west, so a left turn of radius 15000 would by itself end
    // at (-45000, 15000). The given endpoint wins over the radius even when the two are this far
    // apart.
    path.turn_to(v(-60000, 30000), 15000, 90, 0, 0, 10000, nullptr, nullptr, errors);
    EXPECT_EQ(path.end_position, v(-60000, 30000));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(PathBuilders, TurnsStartFromTheCurrentDirection) {
    ErrorHandler errors;
    // A new path heads along +x. A left turn then has its centre at (0, 10000), so the start is
    // seen from there at -90 degrees and the end at 0; a right turn mirrors this with 90 and 0.
    for (const auto& [angle, initial, final] : {std::tuple{90.0, -90.0, 0.0}, std::tuple{-90.0, 90.0, 0.0}}) {
        Path path(v(0, 0), 1000, 0);
        path.turn(10000, angle, 0, 0, 10000, nullptr, nullptr, errors);
        const auto& arc = static_cast<const ArcPathSection&>(*path.path_sections.at(0));
        EXPECT_EQ(arc.initial_angle(), initial);
        EXPECT_EQ(arc.final_angle(), final);
        // Counter-clockwise: centre above the start.
        EXPECT_NEAR(arc.center()[1], angle > 0 ? 10000 : -10000, 1e-9);
        EXPECT_EQ(path.end_position, angle > 0 ? v(10000, 10000) : v(10000, -10000));
    }
    // After a segment section of three pieces, the direction of its last piece counts.
    Path path(v(0, 0), 1000, 0);
    // The last piece runs from (10000, 10000) to (0, 10000), heading 180 degrees. A left turn
    // starts 90 degrees less, at polar angle 90 about the centre (0, 5000), and ends at 180, which
    // is (-5000, 5000).
    segment(path, {v(10000, 0), v(10000, 10000), v(0, 10000)}, errors);
    path.turn(5000, 90, 0, 0, 10000, nullptr, nullptr, errors);
    const auto& arc = static_cast<const ArcPathSection&>(*path.path_sections.at(1));
    EXPECT_NEAR(arc.initial_angle(), 90, 1e-12);
    EXPECT_NEAR(arc.final_angle(), 180, 1e-12);
    EXPECT_EQ(path.end_position, v(-5000, 5000));
    // An Euler turn.
    path.turn(5000, 90, 1, 0, 10000, nullptr, nullptr, errors);
    // The third argument of turn() is the Euler fraction: the calls with 0 above gave circular
    // arcs, and 1 gives an Euler section.
    EXPECT_EQ(path.path_sections.at(2)->kind(), PathSectionKind::Euler);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(PathBuilders, SBends) {
    ErrorHandler errors;
    // To the current position: nothing.
    Path none(v(0, 0), 1000, 0);
    none.s_bend(v(0, 0), true, std::nullopt, 0, 0, 10000, nullptr, nullptr, errors);
    EXPECT_TRUE(none.path_sections.empty());
    // Straight ahead: one straight segment.
    Path ahead(v(0, 0), 1000, 0);
    // With no direction given, the bend leaves along the current one, here +x. The endpoint has no
    // sideways part, so there is nothing to bend.
    ahead.s_bend(v(50000, 0), false, std::nullopt, 0, 0, 10000, nullptr, nullptr, errors);
    ASSERT_EQ(ahead.path_sections.size(), 1u);
    EXPECT_EQ(ahead.path_sections[0]->kind(), PathSectionKind::Segment);
    EXPECT_EQ(ahead.end_position, v(50000, 0));
    // Backwards along (−1, 0) to (−6, 1) user units: two arcs of radius along / (2 |sin θ|).
    Path path(v(0, 0), 1000, 0);
    path.s_bend(v(-600000, 100000), false, Vector2d{{-1, 0}}, 0, 0, 10000, nullptr, nullptr, errors);
    ASSERT_EQ(path.path_sections.size(), 2u);
    // Seen along (-1, 0), the endpoint is 600000 ahead and 100000 to the right, hence the minus
    // sign. This gives theta = -2 atan(1/6), about -18.92 degrees, with |sin θ| = 12/37, so the
    // radius is 300000 · 37/12 = 925000.
    const double theta = 2 * std::atan2(-100000.0, 600000.0);
    const double radius = std::llround(600000 * 0.5 / std::fabs(std::sin(theta)));
    for (const auto& section : path.path_sections) {
        ASSERT_EQ(section->kind(), PathSectionKind::Arc);
        const auto& arc = static_cast<const ArcPathSection&>(*section);
        EXPECT_EQ(arc.radius(), d(radius, radius));
        // The arcs reach their ends within a unit before the correction.
        EXPECT_LT(std::hypot(arc.endpoint_delta()[0], arc.endpoint_delta()[1]), 1.0);
    }
    const auto& first = static_cast<const ArcPathSection&>(*path.path_sections[0]);
    // A right turn starts 90 degrees above its heading, 180 + 90 = 270. The first arc turns by
    // theta to about 251.08 degrees, and the second turns back by the same amount.
    EXPECT_EQ(first.initial_angle(), 270);
    EXPECT_NEAR(first.final_angle(), 270 + theta * 180 / pi, 1e-12);
    EXPECT_EQ(path.end_position, v(-600000, 100000));
    // It leaves in the direction it came from.
    CurvePoint end;
    ASSERT_TRUE(path.path_sections[1]->at(1, 0, 0, false, end, errors));
    EXPECT_NEAR(std::atan2(end.gradient[1], end.gradient[0]), pi, 1e-9);
    // Half the evaluation counts each (rounded up).
    EXPECT_EQ(path.path_sections[0]->max_evals, 5000u);
    // Behind the current position: refused.
    path.s_bend(v(100000, 100000), true, std::nullopt, 0, 0, 10000, nullptr, nullptr, errors);
    EXPECT_EQ(errors.message, "Invalid S bend endpoint.");
    EXPECT_EQ(path.path_sections.size(), 2u);
}

TEST(PathBuilders, EulerSBendSlicesTheProfiles) {
    ErrorHandler errors;
    Path path(v(0, 0), 1000, 0);
    path.s_bend(v(400000, 80000), true, std::nullopt, 0.5, 0, 10000, linear(1000, 3000), nullptr, errors);
    ASSERT_EQ(path.path_sections.size(), 2u) << errors.message;
    EXPECT_EQ(path.path_sections[0]->kind(), PathSectionKind::Euler);
    EXPECT_EQ(path.end_position, v(400000, 80000));
    // The taper is cut at the middle, so that both halves together still follow linear(1000,
    // 3000): the first section runs from 1000 to 2000, the second from 2000 to 3000.
    double w = 0, dw = 0;
    ASSERT_TRUE(path.path_sections[0]->width->evaluate(1, w, dw, errors));
    EXPECT_EQ(w, 2000);
    ASSERT_TRUE(path.path_sections[1]->width->evaluate(1, w, dw, errors));
    EXPECT_EQ(w, 3000);
    EXPECT_EQ(path.end_width, 3000);
}

TEST(PathBuilders, EulerSetUpFailures) {
    // euler_arc appends the circular fallback; euler_arc_to appends nothing.
    ErrorHandler errors;
    Path path(v(0, 0), 1000, 0);
    // A turn of 300 degrees leaves no room for spirals at fraction 0.5. The error is reported, but
    // a section with fraction 0 is appended all the same, so callers can't take an error to mean
    // that the path is unchanged.
    path.euler_arc(10000, 0, 300, 0.5, 0, 10000, nullptr, nullptr, errors);
    EXPECT_NE(errors.message.find("Arc angle too large"), std::string::npos);
    ASSERT_EQ(path.path_sections.size(), 1u);
    EXPECT_EQ(static_cast<const EulerPathSection&>(*path.path_sections[0]).euler_fraction(), 0);
    // The end state follows the appended section.
    CurvePoint end;
    // A second collector is needed because the first already holds the error from the set-up.
    ErrorHandler clean;
    ASSERT_TRUE(path.path_sections[0]->grid_point_at(1, 0, 0, false, end, clean));
    EXPECT_EQ(path.end_position, end.grid);

    ErrorHandler to_errors;
    Path other(v(0, 0), 1000, 0);
    other.euler_arc_to(v(5000, 5000), 10000, 0, 300, 0.5, 0, 10000, nullptr, nullptr, to_errors);
    EXPECT_TRUE(to_errors.has_error());
    // A bend that has to reach a given endpoint adds no fallback, so here the path is left as it
    // was.
    EXPECT_TRUE(other.path_sections.empty());
}

TEST(PathBuilders, BezierStartsAtTheEnd) {
    ErrorHandler errors;
    Path path(v(1000, 1000), 1000, 0);
    // The current end is put in front of the given points without a check for repeats. The first
    // point equals it here, so three points give four controls, the first two alike.
    path.bezier({v(1000, 1000), v(5000, 1000), v(5000, 5000)}, false, 0, 10000, nullptr, nullptr, errors);
    const auto& bezier = static_cast<const BezierPathSection&>(*path.path_sections.at(0));
    EXPECT_EQ(bezier.controls(),
              (std::vector<Vector2i>{v(1000, 1000), v(1000, 1000), v(5000, 1000), v(5000, 5000)}));
    // Relative points are all measured from the path's end, not from one another: from (5000,
    // 5000), the second point (100, 100) becomes (5100, 5100).
    path.bezier({v(100, 0), v(100, 100)}, true, 0, 10000, nullptr, nullptr, errors);
    const auto& relative = static_cast<const BezierPathSection&>(*path.path_sections.at(1));
    EXPECT_EQ(relative.controls(), (std::vector<Vector2i>{v(5000, 5000), v(5100, 5000), v(5100, 5100)}));
    EXPECT_EQ(errors.level, 0);
    // With no points given, only the path's own end is left as a control, one short of the two
    // required.
    path.bezier({}, false, 0, 10000, nullptr, nullptr, errors);
    EXPECT_EQ(errors.message, "Bezier curves require at least 2 control points.");
    EXPECT_EQ(path.path_sections.size(), 2u);
}

TEST(PathBuilders, Parametric) {
    // A quarter circle of radius 0.1 user units from (0.1, 0), placed relative to the end.
    const Expression quarter = expression({"u"}, {{"x", "0.1 * cos(pi / 2 * u) - 0.1"},
                                                  {"y", "0.1 * sin(pi / 2 * u)"},
                                                  {"dx", "-0.1 * pi / 2 * sin(pi / 2 * u)"},
                                                  {"dy", "0.1 * pi / 2 * cos(pi / 2 * u)"}});
    ErrorHandler errors;
    Path path(v(20000, 0), 1000, 0);
    path.parametric(quarter, true, 0, 10000, nullptr, nullptr, errors);
    ASSERT_EQ(path.path_sections.size(), 1u);
    // At u = 1 the expression gives (-0.1, 0.1) user units, or (-10000, 10000); added to the end
    // (20000, 0) this is (10000, 10000).
    EXPECT_EQ(path.end_position, v(10000, 10000));
    EXPECT_EQ(path.path_sections[0]->min_evals, 5u);
    // Without the relative flag the expression's coordinates are used as they are, so the end
    // doesn't depend on the path having started at (20000, 0).
    Path absolute(v(20000, 0), 1000, 0);
    absolute.parametric(quarter, false, 0, 10000, nullptr, nullptr, errors);
    EXPECT_EQ(absolute.end_position, v(-10000, 10000));
    EXPECT_EQ(errors.level, 0);
    // An expression that cannot be evaluated is refused, leaving the path as it was.
    path.parametric(expression({"u"}, {{"x", "u"}}), true, 0, 10000, nullptr, nullptr, errors);
    EXPECT_EQ(errors.message, "Invalid parametric expression.");
    EXPECT_EQ(path.path_sections.size(), 1u);
}

TEST(PathBuilders, FailingProfilesAddNothing) {
    ErrorHandler errors;
    Path path(v(0, 0), 1000, 0);
    // Only the offset profile is bad and the width is left to its default: one invalid profile is
    // enough to stop the section from being added.
    const auto invalid = std::make_shared<ParametricPathInterpolator>(expression({"s"}, {{"v", "s"}}));
    path.segment({v(10000, 0)}, false, false, -1, 0, 10000, nullptr, invalid, errors);
    EXPECT_EQ(errors.message, "Invalid parametric interpolator expression.");
    EXPECT_TRUE(path.path_sections.empty());
    // A profile value no integer holds is reported instead of converted.
    ErrorHandler nan_errors;
    // Converting NaN to an integer is undefined behaviour in C++, so the value has to be caught
    // before it becomes an end width.
    path.segment({v(10000, 0)}, false, false, -1, 0, 10000, constant(std::nan("")), nullptr, nan_errors);
    EXPECT_TRUE(nan_errors.has_error());
    EXPECT_TRUE(path.path_sections.empty());
    // Relative points beyond the coordinate range.
    ErrorHandler range;
    Path far(v(0, 0), 1000, 0);
    // 2^62 itself fits in a signed 64-bit coordinate, so this first step succeeds. The relative
    // step after it would need 2^62 + 2^62 = 2^63, one more than the largest value, and is
    // reported instead of wrapping round.
    far.segment_to(v(int64_t(1) << 62, 0), false, false, -1, 0, 10000, nullptr, nullptr, range);
    far.segment({v(int64_t(1) << 62, 0)}, true, false, -1, 0, 10000, nullptr, nullptr, range);
    EXPECT_EQ(range.message, "Path coordinates exceed the integer range.");
    EXPECT_EQ(far.path_sections.size(), 1u);
}

}  // namespace
}  // namespace tessel::test_path_builders
