// Path queries: positions along the path parameter, equality, the native-record predicates,
// lengths, positions at distances, integration points and the text forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/properties.hpp"
#include "layout/structure_equality.hpp"
#include "path_test_support.hpp"

namespace tessel::test_path_measures {
namespace {

using namespace path_testing;

// Builds paths section by section and checks what the queries report about them: points along the
// parameter, arc lengths, samples at distances, integration points, predicates, equality and text.
// Coordinates are integers with 100000 to the user unit, and sections are appended in order, each
// starting where the last one ended. hook() is the common subject, a straight followed by a bend,
// while Position gathers the outputs of one at() query. Errors collect in the handler passed to
// each call, so a test that provokes one switches to another handler before checking for a clean
// level.
struct Position {
    Vector2i point;
    Vector2d gradient;
    // Negative widths do not occur in these paths, so -1 still being there after a failed query
    // shows that the outputs were left untouched.
    int64_t width = -1;
    int64_t offset = -1;
};

bool at(const Path& path, double u, Position& out, ErrorHandler& errors) {
    return path.at(u, out.point, out.gradient, out.width, out.offset, errors);
}

// Straight for 1 user unit, then a counter-clockwise quarter turn of radius 0.5.
std::shared_ptr<Path> hook(int64_t offset = 300) {
    // The straight ends at (100000, 0) and the turn is centred on (100000, 50000), so the path
    // finishes at (150000, 50000). The segment has to come first because the turn continues from
    // its end.
    auto path = std::make_shared<Path>(v(0, 0), 2000, offset);
    ErrorHandler errors;
    path->segment({v(100000, 0)}, false, false, -1, 0, 10000, nullptr, nullptr, errors);
    path->turn(50000, 90, 0, 0, 10000, nullptr, nullptr, errors);
    // A fatal assertion cannot be used in a function that returns a value, so a failure is
    // recorded here and the path is returned anyway.
    EXPECT_EQ(errors.level, 0) << errors.message;
    return path;
}

TEST(PathMeasures, PositionsAlongTheParameter) {
    ErrorHandler errors;
    Path path(v(0, 0), 1000, 0);
    // Each leg takes one unit of the parameter, so this section covers 0 to 2 and the arc covers 2
    // to 3. The width runs over the whole section: at 1.5 it is three quarters along, 1000 + 0.75
    // * 2000 = 2500.
    path.segment({v(100000, 0), v(100000, 100000)}, false, false, -1, 0, 10000, linear(1000, 3000), nullptr, errors);
    // Starting at angle 0 from (100000, 100000) puts the centre at (0, 100000), which gives the
    // end point (0, 200000) expected at parameter 3.
    path.arc(100000, 100000, 0, 90, 0, 0, 10000, nullptr, nullptr, errors);
    Position p;
    ASSERT_TRUE(at(path, 2, p, errors));
    EXPECT_EQ(p.point, v(100000, 100000));
    EXPECT_EQ(p.width, 3000);
    ASSERT_TRUE(at(path, 1.5, p, errors));
    EXPECT_EQ(p.point, v(100000, 50000));
    EXPECT_EQ(p.width, 2500);
    // The gradient is taken with respect to the parameter and is not normalised: the second leg
    // covers 100000 in one unit.
    EXPECT_EQ(p.gradient, d(0, 100000));
    ASSERT_TRUE(at(path, 2.5, p, errors));
    // (70710.7, 170710.7) snapped to half the grid.
    EXPECT_EQ(p.point, v(70700, 170700));
    ASSERT_TRUE(at(path, 3, p, errors));
    EXPECT_EQ(p.point, v(0, 200000));
    EXPECT_EQ(errors.level, 0);
    const Position untouched;
    // Restores the -1 width left over from no earlier query, so the check after the failing call
    // can tell whether anything was written.
    p = untouched;
    EXPECT_FALSE(at(path, 3.5, p, errors));
    EXPECT_EQ(errors.message, "Invalid path position: outside range [0, 3].");
    EXPECT_EQ(p.width, -1);
    ErrorHandler negative;
    EXPECT_FALSE(at(path, -0.1, p, negative));
    ErrorHandler nan;
    // NaN is neither below 0 nor above 3, so a range check that only looked for those two cases
    // would accept it. It must fail with the same message.
    EXPECT_FALSE(at(path, std::nan(""), p, nan));
    EXPECT_EQ(nan.message, "Invalid path position: outside range [0, 3].");
}

TEST(PathMeasures, PathsWithoutSections) {
    ErrorHandler errors;
    // The origin is snapped to multiples of 50 with halves going up, so 25 becomes 50 and -25
    // becomes 0.
    Path path(v(25, -25), 700, -30);
    EXPECT_EQ(path.end_position, v(50, 0));
    Position p;
    // Without sections the range shrinks to the single value 0, and the gradient is zero because
    // there is no direction to report.
    ASSERT_TRUE(at(path, 0, p, errors));
    EXPECT_EQ(p.point, v(50, 0));
    EXPECT_EQ(p.gradient, d(0, 0));
    EXPECT_EQ(p.width, 700);
    EXPECT_EQ(p.offset, -30);
    EXPECT_FALSE(at(path, 0.5, p, errors));
    EXPECT_EQ(errors.message, "Invalid path position: outside range [0, 0].");
    // The failed query above has left an error in the other handler, so the measures get their own
    // for the level check at the end.
    ErrorHandler measures;
    EXPECT_EQ(path.length(true, measures), 0);
    // The distances make no difference when there is no length: -5, 0 and 10 all give the one
    // point. The gradient is the unit vector (1, 0) here, unlike the zero vector from at().
    const PathInterpolation result = path.interpolate({-5, 0, 10}, true, measures);
    EXPECT_EQ(result.positions, std::vector<Vector2i>(3, v(50, 0)));
    EXPECT_EQ(result.gradients, std::vector<Vector2d>(3, d(1, 0)));
    EXPECT_EQ(result.widths, std::vector<int64_t>(3, 700));
    EXPECT_EQ(result.offsets, std::vector<int64_t>(3, -30));
    const auto points = path.integration_points(true, 0, 0, 0, measures);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].position, v(50, 0));
    EXPECT_EQ(points[0].width, 700);
    EXPECT_EQ(measures.level, 0);
}

TEST(PathMeasures, Equality) {
    const auto a = hook();
    const auto b = hook();
    // Properties are left out of the comparison, so adding one to b alone keeps the paths equal.
    BaseType::add_gds_property(b->properties, 5, "only here");
    EXPECT_TRUE(*a == *b);
    EXPECT_TRUE(structures_equal(*a, *b));
    // Cap extensions are compared with a small tolerance: a change to 1e-17 passes, and one to
    // 1e-15 does not.
    b->cap_extensions[1] = 1e-17;
    EXPECT_TRUE(*a == *b);
    b->cap_extensions[1] = 1e-15;
    EXPECT_FALSE(*a == *b);
    b->cap_extensions[1] = std::numeric_limits<double>::quiet_NaN();  // a NaN difference passes
    EXPECT_TRUE(*a == *b);
    const struct {
        const char* name;
        void (*change)(Path&);
    } changes[] = {
        {"end position", [](Path& p) { p.end_position[0] += 50; }},
        {"end width", [](Path& p) { p.end_width += 1; }},
        {"end offset", [](Path& p) { p.end_offset -= 1; }},
        {"round cap", [](Path& p) { p.round_caps[0] = true; }},
        {"scale profile", [](Path& p) { p.scale_profile = !p.scale_profile; }},
        {"sections", [](Path& p) { p.path_sections.pop_back(); }},
        {"profile", [](Path& p) { p.path_sections[0]->width->scale(2); }},
    };
    for (const auto& c : changes) {
        // The copy must own its sections and profiles. If it shared them, scaling the width in the
        // last case would change both paths and they would still compare equal.
        auto changed = std::static_pointer_cast<Path>(a->copy());
        c.change(*changed);
        EXPECT_FALSE(*changed == *a) << c.name;
        EXPECT_FALSE(structures_equal(*changed, *a)) << c.name;
    }
}

TEST(PathMeasures, NativeRecordPredicates) {
    ErrorHandler errors;
    EXPECT_TRUE(Path(v(0, 0), 100, 0).has_constant_width());
    EXPECT_FALSE(Path(v(0, 0), 100, 0).has_offset());
    EXPECT_TRUE(hook(0)->has_constant_width());
    EXPECT_FALSE(hook(0)->has_offset());
    EXPECT_TRUE(hook(1)->has_offset());
    EXPECT_TRUE(hook(1)->has_plain_joins());
    // A parametric width is not constant; widths that differ between sections are not one width.
    auto parametric = hook(0);
    // The expression is the constant 0.02, yet the result is false: the predicate goes by the kind
    // of profile and does not evaluate it.
    parametric->path_sections[1]->width = std::make_shared<ParametricPathInterpolator>(
        expression({"s"}, {{"w", "0.02"}, {"dw", "0"}}));
    EXPECT_FALSE(parametric->has_constant_width());
    auto wider = hook(0);
    // Each section has a constant width by itself, 2000 in the hook and 3000 here, so the sections
    // must also be compared with each other.
    wider->segment_to(v(0, 100000), true, false, -1, 0, 10000, constant(3000), nullptr, errors);
    EXPECT_FALSE(wider->has_constant_width());
    auto tapered = hook(0);
    // The offset starts at 0 and reaches 100, so looking at the start value alone would miss it.
    tapered->segment_to(v(0, 100000), true, false, -1, 0, 10000, nullptr, linear(0, 100), errors);
    EXPECT_TRUE(tapered->has_offset());
    // Joins: two vertices never have joins; more vertices with round or bevelled joins do.
    EXPECT_TRUE(straight_path({v(0, 0), v(1000, 0)}, 100, 0, 0.5, true)->has_plain_joins());
    EXPECT_FALSE(straight_path({v(0, 0), v(1000, 0), v(1000, 1000)}, 100, 0, -1, true)->has_plain_joins());
    // The sign of the join limit decides: 0 already counts as a bevel, while -0.5 in the next
    // check is plain, just as -1 is.
    EXPECT_FALSE(straight_path({v(0, 0), v(1000, 0), v(1000, 1000)}, 100, 0, 0)->has_plain_joins());
    EXPECT_TRUE(straight_path({v(0, 0), v(1000, 0), v(1000, 1000)}, 100, 0, -0.5)->has_plain_joins());
    EXPECT_EQ(errors.level, 0);
}

TEST(PathMeasures, RecordJoinsArePlainJoinsOrThoseOfAPathRecord) {
    // Three vertices give one corner, the least that has a join to classify.
    const std::vector<Vector2i> corner = {v(0, 0), v(1000, 0), v(1000, 1000)};
    struct Case {
        const char* name;
        std::shared_ptr<Path> path;
        bool plain;
        bool record;
    };
    // The next representable number above the limit, so even the smallest excess must be refused;
    // a comparison with a tolerance would accept it.
    const double just_above = std::nextafter(path_record_join_limit, 2.0);
    // In these rows plain joins always count as record joins too, while the record's own bevel
    // counts only for the second predicate. Rounding rules out both unless there is no corner.
    const Case cases[] = {
        {"mitred", straight_path(corner, 100, 0, -1), true, true},
        {"the record's bevel", straight_path(corner, 100, 0, path_record_join_limit), false, true},
        {"width 0 with the record's bevel", straight_path(corner, 0, 0, path_record_join_limit), false, true},
        {"another bevel", straight_path(corner, 100, 0, 0.5), false, false},
        {"a bevel just above the record's", straight_path(corner, 100, 0, just_above), false, false},
        {"bevel 0", straight_path(corner, 100, 0, 0), false, false},
        {"round", straight_path(corner, 100, 0, -1, true), false, false},
        {"round with the record's bevel", straight_path(corner, 100, 0, path_record_join_limit, true), false, false},
        {"two vertices, round", straight_path({v(0, 0), v(1000, 0)}, 100, 0, -1, true), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.path->has_plain_joins(), c.plain) << c.name;
        EXPECT_EQ(c.path->has_record_joins(), c.record) << c.name;
    }
    // One section of other joins decides for the whole path.
    auto mixed = straight_path(corner, 100, 0, path_record_join_limit);
    ErrorHandler errors;
    // The path ends at (1000, 1000), so these two points add a real corner at (2000, 1000). With a
    // single new point the section would have no join and its limit of 0.5 would not matter.
    mixed->segment({v(2000, 1000), v(2000, 0)}, false, false, 0.5, 0, 10000, nullptr, nullptr, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    ASSERT_EQ(mixed->path_sections.size(), 2u);
    EXPECT_FALSE(mixed->has_record_joins());
}

TEST(PathMeasures, Lengths) {
    ErrorHandler errors;
    EXPECT_EQ(straight_path({v(0, 0), v(1000000, 0)}, 100)->length(true, errors), 1000000);
    // The centre line runs outside the spine where the offset is on the outer side of a bend.
    const auto path = hook(3000);
    const double spine = path->length(false, errors);
    const double centre = path->length(true, errors);
    EXPECT_NEAR(spine, 100000 + pi / 2 * 50000, 500);
    // A positive offset lies to the left, inside this counter-clockwise bend, so the radius falls
    // from 50000 to 47000. The lengths are about 178540 for the spine and 173827 for the centre
    // line, far enough apart for the margin of 500 to reveal swapped flags.
    EXPECT_NEAR(centre, 100000 + pi / 2 * (50000 - 3000), 500);
    EXPECT_EQ(errors.level, 0);
}

TEST(PathMeasures, InterpolationByDistance) {
    ErrorHandler errors;
    const auto path = hook(0);
    const double length = path->length(false, errors);
    // The first and last distances lie outside the path and are clamped to its ends. 100000 is
    // exactly where the straight meets the bend, and the fifth value is half of the bend's arc
    // further on.
    const std::vector<double> distances = {-1, 0, 25000, 100000, 100000 + pi / 4 * 50000, 2 * length};
    const PathInterpolation result = path->interpolate(distances, false, errors);
    ASSERT_EQ(result.positions.size(), distances.size()) << errors.message;
    EXPECT_EQ(result.positions[0], v(0, 0));
    EXPECT_EQ(result.positions[1], v(0, 0));
    EXPECT_EQ(result.positions[2], v(25000, 0));
    EXPECT_EQ(result.positions[3], v(100000, 0));
    // Half way round the bend, within the sampling tolerance.
    const Vector2d middle = d(100000 + 50000 * std::sin(pi / 4), 50000 - 50000 * std::cos(pi / 4));
    EXPECT_LT(std::hypot(result.positions[4][0] - middle[0], result.positions[4][1] - middle[1]),
              global_config.tolerance + global_config.grid);
    EXPECT_NEAR(result.gradients[4][0], std::cos(pi / 4), 0.02);
    EXPECT_NEAR(result.gradients[4][1], std::sin(pi / 4), 0.02);
    EXPECT_EQ(result.positions[5], path->end_position);
    // Gradients here are unit vectors, unlike those of at(), and this holds for the clamped
    // distances as well.
    for (const Vector2d& g : result.gradients) EXPECT_NEAR(std::hypot(g[0], g[1]), 1, 1e-12);
    EXPECT_EQ(result.widths, std::vector<int64_t>(distances.size(), 2000));
    EXPECT_EQ(errors.level, 0);
}

TEST(PathMeasures, IntegrationPointsFollowTheSamples) {
    for (bool include_offset : {false, true}) {
        ErrorHandler errors;
        const auto path = hook(300);
        const auto points = path->integration_points(include_offset, 0, 0, 0, errors);
        ASSERT_GE(points.size(), 4u) << errors.message;
        std::vector<Vector2i> curve;
        // Takes the sampled curve with the offset applied fully or not at all, to match the flag.
        // The search below needs exact matches, so both calls must sample the path in the same
        // way.
        ASSERT_TRUE(path->offset_curve(curve, true, 0, include_offset ? 1 : 0, errors));
        const double radius = include_offset ? 50000 - 300 : 50000;
        // Below any real length, so the first point at 0 passes. Later points may repeat a length
        // but not go back.
        double previous_length = -1;
        for (const PathIntegrationPoint& p : points) {
            // Every record is a sampled point, in order of arc length.
            EXPECT_NE(std::find(curve.begin(), curve.end(), p.position), curve.end());
            EXPECT_GE(p.length, previous_length);
            previous_length = p.length;
            EXPECT_NEAR(std::hypot(p.direction[0], p.direction[1]), 1, 1e-12);
            // Straight: no curvature; on the bend: 1 / (R − of·o) about the bend's centre.
            if (p.curvature == 0) {
                EXPECT_LE(p.position[0], 100000);
                EXPECT_EQ(p.position[1], include_offset ? 300 : 0);
            } else {
                // Exact equality, so the curvature has to come from the radius itself, 50000 or
                // 49700; an estimate from points rounded to the grid would not match.
                EXPECT_EQ(p.curvature, 1.0 / radius);
                EXPECT_NEAR(std::hypot(p.position[0] - 100000.0, p.position[1] - 50000.0), radius,
                            global_config.grid);
            }
        }
        EXPECT_EQ(points.front().length, 0);
        // Also exact: the running length of the last point and length() must add up the same
        // samples.
        EXPECT_EQ(points.back().length, path->length(include_offset, errors));
        EXPECT_EQ(errors.level, 0);
    }
}

TEST(PathMeasures, IntegrationPointsRefineVaryingProfiles) {
    ErrorHandler errors;
    Path path(v(0, 0), 1000, 0);
    path.bezier({v(200000, 0), v(200000, 200000)}, false, 0, 10000, linear(1000, 9000), nullptr, errors);
    const auto coarse = path.integration_points(true, 0, 0, 0, errors);
    // The second argument limits the relative change in width between neighbouring points; the 0
    // used for the coarse result asks for no such refinement.
    const auto fine = path.integration_points(true, 0.05, 0, 0, errors);
    EXPECT_GT(fine.size(), coarse.size());
    for (std::size_t i = 1; i < fine.size(); ++i) {
        const double w = fine[i].width, previous = fine[i - 1].width;
        // The step is measured against the larger of the two widths. After 1000 the next width may
        // be at most about 1052.6, and the point before 9000 must have at least 8550.
        EXPECT_LE(std::fabs(w - previous), std::max(std::fabs(w), std::fabs(previous)) * 0.05 + 1e-9) << i;
        EXPECT_GE(fine[i].length, fine[i - 1].length);
    }
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(PathMeasures, TextForms) {
    ErrorHandler errors;
    Path path(v(0, 0), 50000, 0);
    EXPECT_EQ(path.to_string(true), "Path(origin=(0, 0), width=0.5, offset=0, scale_profile=True)");
    path.segment({v(1000000, 0)}, false, false, -1, 0, 10000, nullptr, nullptr, errors);
    EXPECT_EQ(path.to_string(false), "Path with size 1 from (0, 0) to (10, 0)");
    // Text uses user units, so -150 and 250 print as -0.0015 and 0.0025.
    Path arcs(v(-150, 250), 1000, -2500, {0, 0}, {false, false}, false);
    EXPECT_EQ(arcs.to_string(true), "Path(origin=(-0.0015, 0.0025), width=0.01, offset=-0.025, scale_profile=False)");
    arcs.turn(100000, 90, 0, 0, 10000, nullptr, nullptr, errors);
    // Two quarter turns of radius 1 make a half circle, which ends 2 units above the start with x
    // unchanged: 0.0025 + 2 = 2.0025.
    arcs.turn(100000, 90, 0, 0, 10000, nullptr, nullptr, errors);
    EXPECT_EQ(arcs.to_string(false), "Path with size 2 from (-0.0015, 0.0025) to (-0.0015, 2.0025)");
    const auto five = straight_path({v(0, 0), v(100, 0), v(100, 100), v(200, 100), v(200, 300)}, 10);
    // Size follows the legs of the path: five vertices give 4. Only the first 16 characters are
    // compared, which leaves out the end points.
    EXPECT_EQ(five->to_string(false).substr(0, 16), "Path with size 4");
    // A start that cannot be evaluated.
    Path invalid(v(0, 0), 1000, 0);
    // Pushed straight into the list, bypassing the methods that append sections. The expression
    // supplies x and nothing else, so the start has no complete position and both text forms fall
    // back to the same marker.
    invalid.path_sections.push_back(std::make_shared<ParametricPathSection>(
        expression({"u"}, {{"x", "u"}}), d(0, 0), 0, 1, false, 0, 100, constant(1000), constant(0)));
    EXPECT_EQ(invalid.to_string(true), "Path(invalid)");
    EXPECT_EQ(invalid.to_string(false), "Path(invalid)");
    EXPECT_EQ(errors.level, 0);
}

}  // namespace
}  // namespace tessel::test_path_measures
