// Legacy expressions, path interpolators, path sections and paths: fields by version, evaluation
// counts, fallbacks after unexpected types with the position of what follows, nesting and damaged
// values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "core/global_config.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/path.hpp"
#include "layout/path_euler.hpp"
#include "layout/path_profiles.hpp"
#include "layout/path_sections.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "vxf6_bytes.hpp"
#include "vxf6_loading.hpp"

namespace tessel::test_vxf6_paths {
namespace {

using test::load_vxf6;
using test::open_legacy;
using test::value_input;
using test::Vxf6Bytes;
using test::Vxf6File;

// Angles are stored in degrees; the arc test needs them in radians to work out its expected
// values.
constexpr double pi = 3.14159265358979323846;

// Profiles as the format stores them (min_evals 1, 2 and 5 in turn).
Vxf6Bytes constant_profile(double value) {
    // The leading byte is the interpolator type. The evaluation count is not stored; the reader
    // derives it from the type.
    Vxf6Bytes bytes;
    bytes.byte(0).real(value);
    return bytes;
}
Vxf6Bytes linear_profile(double start, double end) {
    Vxf6Bytes bytes;
    bytes.byte(1).real(start).real(end);
    return bytes;
}
Vxf6Bytes smooth_profile(double start, double end) {
    Vxf6Bytes bytes;
    // Linear and smooth profiles have the same layout and differ in the type byte alone.
    bytes.byte(2).real(start).real(end);
    return bytes;
}

// An expression of one parameter "u" and the named formulas.
Vxf6Bytes expression_fields(const std::vector<std::pair<std::string, std::string>>& formulas) {
    Vxf6Bytes bytes;
    bytes.unsigned_int(1).text("u").unsigned_int(formulas.size());
    // An entry is a name, a formula and a number. The number is 0 here because evaluation computes
    // the values of entries with a formula.
    for (const auto& [name, text] : formulas) bytes.text(name).text(text).real(0);
    return bytes;
}

// Section header: type, the version 6 evaluation limits, width and offset.
Vxf6Bytes section_head(uint16_t version, uint8_t type, const Vxf6Bytes& width, const Vxf6Bytes& offset,
                       uint32_t min_evals = 0, uint32_t max_evals = 1000) {
    Vxf6Bytes bytes;
    bytes.byte(type);
    // Before version 6 the two limits are not part of the format, so the arguments have no effect
    // there.
    if (version >= 6) bytes.unsigned_int(min_evals).unsigned_int(max_evals);
    return bytes.append(width).append(offset);
}

Vxf6Bytes segment_section(uint16_t version, const std::vector<std::pair<int64_t, int64_t>>& vertices,
                          const Vxf6Bytes& width = constant_profile(500), const Vxf6Bytes& offset = constant_profile(0),
                          uint32_t min_evals = 0, uint32_t max_evals = 1000) {
    Vxf6Bytes bytes = section_head(version, 0, width, offset, min_evals, max_evals);
    // After the vertices come the bevel join limit and the round joins flag; -1 and 1 are the
    // values the segment test looks for.
    return bytes.points(vertices).real(-1).byte(1);
}

std::shared_ptr<PathSection> read_section(const Vxf6Bytes& bytes, uint16_t version, ErrorHandler& errors,
                                          std::streamoff* end = nullptr) {
    auto in = value_input(bytes);
    auto section = read_vxf6_path_section(in, version, errors);
    // The position is taken after the read and before the local reader goes away. Tests compare it
    // with the encoded size to see that neither too few nor too many bytes were used.
    if (end) *end = test_support::tell(in);
    return section;
}

// Parameters come first in entries, then the stored entries in their order: u and v at 0 and 1, k,
// f and g at 2 to 4.
TEST(Vxf6Expression, ParametersThenEntriesCompiled) {
    Vxf6Bytes bytes;
    bytes.unsigned_int(2).text("u").text("v").unsigned_int(3);
    bytes.text("k").text("").real(4.5).text("f").text("u * k + v").real(0).text("g").text("2 * f").real(0);
    auto in = value_input(bytes);
    Expression expression;
    ErrorHandler errors;
    read_vxf6_expression(expression, in, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
    EXPECT_EQ(test_support::tell(in), std::streamoff(bytes.size()));
    ASSERT_EQ(expression.parameter_count, 2u);
    ASSERT_EQ(expression.entries.size(), 5u);
    EXPECT_EQ(expression.entries[0].name, "u");
    EXPECT_EQ(expression.entries[1].name, "v");
    EXPECT_EQ(expression.entries[2].value, 4.5);
    EXPECT_EQ(expression.entries[4].expression, "2 * f");
    // With u = 2 and v = 1, f is 2 × 4.5 + 1 = 10 and g is 2 × f = 20. This works because g may
    // refer to an entry before it.
    ASSERT_TRUE(expression.evaluate(std::vector<double>{2.0, 1.0}));
    EXPECT_EQ(expression.entries[4].value, 2 * (2.0 * 4.5 + 1.0));
}

TEST(Vxf6Expression, CompilationErrorIsTheExpressionsOwn) {
    auto in = value_input(expression_fields({{"f", "u * ("}}));
    Expression expression;
    ErrorHandler errors;
    read_vxf6_expression(expression, in, errors);
    // A search from the right limited to position 0 is a prefix test, so the exact error position
    // is left open.
    EXPECT_EQ(errors.message.rfind("Compilation error near position", 0), 0u) << errors.message;
}

TEST(Vxf6Expression, CountsBeyondTheDataStopAtTheEnd) {
    Vxf6Bytes bytes;
    // The count claims 2^40 parameters and one name follows, so the loop has to stop on the failed
    // reader and not run to the count.
    bytes.unsigned_int(uint64_t(1) << 40).text("u");
    auto in = value_input(bytes);
    Expression expression;
    ErrorHandler errors;
    read_vxf6_expression(expression, in, errors);
    EXPECT_TRUE(in.failed());
    // One entry was read; a second may have been added before the read of its name failed.
    EXPECT_LE(expression.entries.size(), 2u);
}

TEST(Vxf6PathInterpolator, ConstantValueIsTruncatedTowardZero) {
    // The negative cases tell truncation from its neighbours: -2.9 gives -2, where rounding down
    // would give -3. For 2.9, rounding to nearest would give 3.
    const std::pair<double, double> cases[] = {{2.9, 2.0}, {-2.9, -2.0}, {0.99, 0.0}, {-1500.5, -1500.0}, {7.0, 7.0}};
    for (const auto& [stored, held] : cases) {
        SCOPED_TRACE(stored);
        auto in = value_input(constant_profile(stored));
        ErrorHandler errors;
        auto profile = std::dynamic_pointer_cast<ConstantPathInterpolator>(read_vxf6_path_interpolator(in, 6, errors));
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->value, held);
        EXPECT_EQ(profile->min_evals(), 1u);
    }
}

TEST(Vxf6PathInterpolator, TransitionsAndTheirEvaluationCounts) {
    struct Case {
        Vxf6Bytes bytes;
        PathInterpolatorKind kind;
        uint32_t min_evals;
    };
    // The number of evaluations depends on the shape, not on the values: the same 100 to 300 needs
    // 2 when linear and 5 when smooth.
    const Case cases[] = {
        {linear_profile(100, 300), PathInterpolatorKind::Linear, 2},
        {smooth_profile(100, 300), PathInterpolatorKind::Smooth, 5},
    };
    for (const Case& c : cases) {
        auto in = value_input(c.bytes);
        ErrorHandler errors;
        auto profile = std::dynamic_pointer_cast<TransitionPathInterpolator>(read_vxf6_path_interpolator(in, 3, errors));
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->kind(), c.kind);
        EXPECT_EQ(profile->values, (std::array<double, 2>{100, 300}));
        EXPECT_EQ(profile->min_evals(), c.min_evals);
        EXPECT_EQ(test_support::tell(in), std::streamoff(c.bytes.size()));
    }
}

TEST(Vxf6PathInterpolator, ParametricOffsetIsStoredFromVersionFive) {
    // Versions 4 and 5 lie on either side of the change that added the offset.
    for (uint16_t version : {1, 4, 5, 6}) {
        SCOPED_TRACE(version);
        Vxf6Bytes bytes;
        bytes.byte(3).append(expression_fields({{"w", "0.5 + u"}, {"dw", "1"}})).real(2.0);
        if (version >= 5) bytes.real(-0.25);
        // The end is noted before the extra byte goes in. If the reader looked for an offset in
        // version 4, it would run into that byte and the position would not match.
        const std::streamoff end = bytes.size();
        bytes.byte(0xAB);  // whatever follows
        auto in = value_input(bytes);
        ErrorHandler errors;
        auto profile = std::dynamic_pointer_cast<ParametricPathInterpolator>(read_vxf6_path_interpolator(in, version, errors));
        ASSERT_TRUE(profile);
        EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
        EXPECT_EQ(test_support::tell(in), end);
        EXPECT_EQ(profile->scaling, 2.0);
        // Without a stored offset the profile must hold 0, not a value left from elsewhere.
        EXPECT_EQ(profile->offset, version >= 5 ? -0.25 : 0.0);
        EXPECT_TRUE(profile->valid());
        // The parameter u counts as an entry beside w and dw.
        EXPECT_EQ(profile->expression().entries.size(), 3u);
        EXPECT_EQ(profile->min_evals(), 5u);
    }
}

TEST(Vxf6PathInterpolator, SliceHoldsItsBaseAndItsEvaluationCount) {
    Vxf6Bytes bytes;
    // Types are stored from the outside in and limits from the inside out: two slice bytes, the
    // smooth base, then 0.1 to 0.9 for the inner slice and 0.25 to 0.75 for the outer one.
    bytes.byte(4).byte(4).append(smooth_profile(1, 2)).pair(0.1, 0.9).pair(0.25, 0.75);
    auto in = value_input(bytes);
    ErrorHandler errors;
    auto slice = std::dynamic_pointer_cast<SlicePathInterpolator>(read_vxf6_path_interpolator(in, 6, errors));
    ASSERT_TRUE(slice);
    EXPECT_EQ(slice->limits, (std::array<double, 2>{0.25, 0.75}));
    // The count of 5 is that of the smooth profile, passed on through both slices.
    EXPECT_EQ(slice->min_evals(), 5u);
    auto inner = dynamic_cast<const SlicePathInterpolator*>(&slice->base());
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->limits, (std::array<double, 2>{0.1, 0.9}));
    EXPECT_EQ(inner->base().kind(), PathInterpolatorKind::Smooth);
    EXPECT_EQ(test_support::tell(in), std::streamoff(bytes.size()));
}

TEST(Vxf6PathInterpolator, SliceNestingIsBounded) {
    // 64 is the deepest nesting accepted and 65 the first refused. At 100000, a reader that
    // recursed without a bound could use up the stack.
    for (int depth : {64, 65, 100000}) {
        SCOPED_TRACE(depth);
        Vxf6Bytes bytes;
        bytes.raw(std::string(depth, '\x04')).append(constant_profile(3));
        // Depths 64 and 65 get all their limits, so the error at 65 is due to the depth and not to
        // missing data. For 100000 the pairs are capped, as reading should stop long before them.
        for (int i = 0; i < std::min(depth, 70); ++i) bytes.pair(0, 1);
        auto in = value_input(bytes);
        ErrorHandler errors;
        auto profile = read_vxf6_path_interpolator(in, 6, errors);
        ASSERT_TRUE(profile);
        if (depth <= 64) {
            EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
            EXPECT_EQ(profile->kind(), PathInterpolatorKind::Slice);
        } else {
            EXPECT_EQ(errors.message, "Path interpolators nested too deeply: invalid or corrupted file.");
            // The reader is left in the failed state, so callers cannot go on reading from the
            // middle of the nested slices. A profile is returned all the same.
            EXPECT_TRUE(in.failed());
        }
    }
}

TEST(Vxf6PathInterpolator, UnexpectedTypeGivesConstantZeroAndReadingGoesOn) {
    // 5 is the first value after the known types 0 to 4, and 200 lies far outside them.
    for (uint8_t type : {5, 200}) {
        SCOPED_TRACE(int(type));
        Vxf6Bytes bytes;
        bytes.byte(type).real(123.0);
        auto in = value_input(bytes);
        ErrorHandler errors;
        auto profile = std::dynamic_pointer_cast<ConstantPathInterpolator>(read_vxf6_path_interpolator(in, 6, errors));
        ASSERT_TRUE(profile);
        EXPECT_EQ(errors.message, "Unexpected PathInterpolator type: invalid or corrupted file.");
        EXPECT_EQ(profile->value, 0.0);
        EXPECT_EQ(profile->min_evals(), 1u);
        // Just the type byte is used up. The 123.0 stays unread, as the length of an unknown type
        // cannot be known.
        EXPECT_EQ(test_support::tell(in), std::streamoff(1));
    }
}

TEST(Vxf6PathSection, EvaluationLimitsByVersion) {
    struct Case {
        uint16_t version;
        uint32_t stored_min;
        uint32_t stored_max;
        uint32_t min_evals;  // a two-vertex segment of constant profiles raises to 2
        uint32_t max_evals;
    };
    // Before version 6 the maximum is 10000. In version 6 the stored minimum counts only if it is
    // below the stored maximum: 20 and 10, or 10 and 10, fall back to 2, while 30 and 100 is kept.
    // A stored 1 is raised to 2, which is 1 evaluation × 2 vertices.
    const Case cases[] = {
        {1, 0, 0, 2, 10000}, {5, 0, 0, 2, 10000}, {6, 20, 10, 2, 10}, {6, 10, 10, 2, 10},
        {6, 30, 100, 30, 100}, {6, 1, 100, 2, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        SCOPED_TRACE(c.stored_min);
        const Vxf6Bytes bytes =
            segment_section(c.version, {{0, 0}, {1000, 0}}, constant_profile(500), constant_profile(0), c.stored_min,
                            c.stored_max);
        std::streamoff end = 0;
        ErrorHandler errors;
        auto section = read_section(bytes, c.version, errors, &end);
        ASSERT_TRUE(section);
        EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
        EXPECT_EQ(section->min_evals, c.min_evals);
        EXPECT_EQ(section->max_evals, c.max_evals);
        EXPECT_EQ(end, std::streamoff(bytes.size()));
    }
}

TEST(Vxf6PathSection, SegmentEvaluationsGrowWithVerticesAndProfiles) {
    struct Case {
        Vxf6Bytes width;
        Vxf6Bytes offset;
        uint32_t stored_min;
        uint32_t expected;
    };
    // m is the larger profile count; the base m × vertices is raised to a larger stored count.
    const Case cases[] = {
        {constant_profile(500), linear_profile(0, 100), 0, 6},
        {linear_profile(0, 100), constant_profile(500), 0, 6},
        {constant_profile(500), linear_profile(0, 100), 9, 9},
        {smooth_profile(1, 2), linear_profile(0, 100), 0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ErrorHandler errors;
        // Three vertices: with a constant and a linear profile the base is 2 × 3 = 6 whichever is
        // the width, and a smooth one makes it 5 × 3 = 15. The stored 9 beats 6 and is kept.
        auto section = std::dynamic_pointer_cast<SegmentPathSection>(read_section(
            segment_section(6, {{0, 0}, {1000, 0}, {1000, 1000}}, c.width, c.offset, c.stored_min, 100), 6, errors));
        ASSERT_TRUE(section);
        EXPECT_EQ(section->min_evals, c.expected);
        // The size counts the stretches between vertices, so three vertices give 2.
        EXPECT_EQ(section->size(), 2.0);
        EXPECT_EQ(section->vertices(), (std::vector<Vector2i>{{0, 0}, {1000, 0}, {1000, 1000}}));
        EXPECT_EQ(section->bevel_join_limit, -1.0);
        EXPECT_TRUE(section->round_joins);
    }
}

TEST(Vxf6PathSection, ArcDerivesItsEndsAndEvaluations) {
    struct Case {
        double rx;
        double ry;
        double initial;
        double final_angle;
        double rotation;
    };
    // The cases are a circle with a turned start, a negative sweep, an upright ellipse, and a
    // turned ellipse with a sweep above 180 degrees.
    const Case cases[] = {{1000, 1000, 30, 120, 30}, {1000, 1000, 0, -90, 0}, {2000, 1000, 0, 90, 0}, {500, 1500, 45, 300, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        // Version 5 has no stored limits, so the minimum comes from the geometry alone and the
        // maximum is 10000.
        Vxf6Bytes bytes = section_head(5, 1, linear_profile(400, 600), constant_profile(0));
        bytes.pair(0, 0).pair(c.rx, c.ry).pair(-100, 200).real(c.initial).real(c.final_angle).real(c.rotation);
        std::streamoff end = 0;
        ErrorHandler errors;
        auto arc = std::dynamic_pointer_cast<ArcPathSection>(read_section(bytes, 5, errors, &end));
        ASSERT_TRUE(arc);
        EXPECT_EQ(end, std::streamoff(bytes.size()));
        EXPECT_EQ(arc->size(), 1.0);
        EXPECT_EQ(arc->max_evals, 10000u);
        // The expected count uses the sweep in radians, the larger radius and the global
        // tolerance, so the test holds when that setting changes.
        const uint64_t segments =
            arc_segment_count((c.final_angle - c.initial) * pi / 180, std::max(c.rx, c.ry), global_config.tolerance);
        // The factor 2 is the evaluation count of the linear width, the larger of the two
        // profiles.
        EXPECT_EQ(arc->min_evals, 2 * segments);
        // The spine starts at the polar angle `initial` on the ellipse turned by `rotation`.
        const double t = (c.initial - c.rotation) * pi / 180;
        // On a circle the polar and the parametric angle are equal. On an ellipse they differ
        // between the axes, so the angle has to be converted before cos and sin are applied.
        const double theta = c.rx == c.ry ? t : ellipse_parametric_angle(t, c.rx, c.ry);
        const double r = c.rotation * pi / 180;
        const double lx = c.rx * std::cos(theta);
        const double ly = c.ry * std::sin(theta);
        Vector2d position;
        Vector2d derivative;
        ASSERT_TRUE(arc->evaluate(0, position, derivative, errors));
        // The point is turned by the rotation and moved to the centre (-100, 200). In the first
        // case t is 30 - 30 = 0, so (1000, 0) turned by 30 degrees gives about (766.03, 700).
        EXPECT_NEAR(position[0], -100 + lx * std::cos(r) - ly * std::sin(r), 1e-9);
        EXPECT_NEAR(position[1], 200 + lx * std::sin(r) + ly * std::cos(r), 1e-9);
    }
}

TEST(Vxf6PathSection, EulerSetUpTruncatesTheRadiusAndClampsTheFraction) {
    struct Case {
        double radius;
        double initial;
        double final_angle;
        double fraction;
        int64_t radius_eff;
        double held_fraction;
    };
    // The radius loses its fraction toward zero and keeps its sign: -1000.9 becomes -1000. An
    // Euler fraction outside 0 to 1 moves to the nearer end without an error.
    const Case cases[] = {
        {1000.9, -90, 0, 1.5, 1000, 1.0},
        {-1000.9, 0, 90, -0.5, -1000, 0.0},
        {5000, 0, 90, 0.25, 5000, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        // The stored minimum of 3 is below the derived 25 and has no effect; the stored maximum of
        // 50 is used.
        Vxf6Bytes bytes = section_head(6, 2, constant_profile(500), smooth_profile(0, 10), 3, 50);
        bytes.pair(0, 0).pair(10, 20).real(c.radius).real(c.initial).real(c.final_angle).real(c.fraction);
        std::streamoff end = 0;
        ErrorHandler errors;
        auto euler = std::dynamic_pointer_cast<EulerPathSection>(read_section(bytes, 6, errors, &end));
        ASSERT_TRUE(euler);
        EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
        EXPECT_EQ(end, std::streamoff(bytes.size()));
        EXPECT_EQ(euler->radius_eff(), c.radius_eff);
        EXPECT_EQ(euler->euler_fraction(), c.held_fraction);
        EXPECT_EQ(euler->origin(), (Vector2d{10, 20}));
        EXPECT_EQ(euler->min_evals, 25u);  // smooth offset: 5 × 5
        EXPECT_EQ(euler->max_evals, 50u);
    }
}

TEST(Vxf6PathSection, EulerTurnTooLargeForTheFractionFallsBackToACircle) {
    Vxf6Bytes bytes = section_head(4, 2, constant_profile(500), constant_profile(0));
    // A turn of 359 degrees with an Euler fraction of 1 cannot be built.
    bytes.pair(0, 0).pair(0, 0).real(1000).real(0).real(359).real(1);
    ErrorHandler errors;
    auto euler = std::dynamic_pointer_cast<EulerPathSection>(read_section(bytes, 4, errors));
    ASSERT_TRUE(euler);
    EXPECT_EQ(errors.message,
              "Arc angle too large for required Euler fraction. Please decrease the 'euler_fraction' value.");
    // The section is returned along with the error. Its fraction is 0, so it is usable as a plain
    // circular bend.
    EXPECT_EQ(euler->euler_fraction(), 0.0);
}

TEST(Vxf6PathSection, BezierAndParametricSections) {
    {
        Vxf6Bytes bytes = section_head(3, 3, linear_profile(1, 2), constant_profile(0));
        bytes.points({{0, 0}, {500, 0}, {500, 500}, {1000, 500}});
        ErrorHandler errors;
        auto bezier = std::dynamic_pointer_cast<BezierPathSection>(read_section(bytes, 3, errors));
        ASSERT_TRUE(bezier);
        EXPECT_EQ(bezier->controls().size(), 4u);
        // Bezier sections multiply by their controls as segments do by their vertices: 2 for the
        // linear width × 4 controls = 8.
        EXPECT_EQ(bezier->min_evals, 8u);
        EXPECT_EQ(bezier->size(), 1.0);
    }
    for (uint16_t version : {4, 6}) {
        SCOPED_TRACE(version);
        Vxf6Bytes bytes = section_head(version, 4, constant_profile(500), constant_profile(0), 0, 100);
        // The formulas come in the order x, y, dx, dy, where dx and dy are the derivatives by u.
        bytes.append(expression_fields({{"x", "u"}, {"y", "u * u"}, {"dx", "1"}, {"dy", "2 * u"}}));
        // After the expression come the origin, the rotation in degrees, the scaling and the
        // reflection flag.
        bytes.pair(100, -100).real(90).real(2).byte(1);
        std::streamoff end = 0;
        ErrorHandler errors;
        auto parametric = std::dynamic_pointer_cast<ParametricPathSection>(read_section(bytes, version, errors, &end));
        ASSERT_TRUE(parametric);
        EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
        EXPECT_EQ(end, std::streamoff(bytes.size()));
        EXPECT_TRUE(parametric->valid());
        EXPECT_EQ(parametric->origin(), (Vector2d{100, -100}));
        EXPECT_EQ(parametric->rotation(), 90.0);
        EXPECT_EQ(parametric->scaling(), 2.0);
        EXPECT_TRUE(parametric->x_reflection());
        // Both profiles are constant and the stored minimum is 0, so the 5 comes from the
        // parametric section itself.
        EXPECT_EQ(parametric->min_evals, 5u);
    }
}

TEST(Vxf6PathSection, UnexpectedTypeGivesTheFallbackSegment) {
    for (uint16_t version : {5, 6}) {
        SCOPED_TRACE(version);
        // Stored limits do not raise the fallback.
        Vxf6Bytes bytes = section_head(version, 5, linear_profile(400, 600), constant_profile(0), 50, 100);
        // Width and offset come before the body and can be read for an unknown type too. The body
        // cannot, so reading must stop at this position.
        const std::streamoff end = bytes.size();
        bytes.points({{0, 0}, {7, 7}});  // read by whatever comes next
        std::streamoff read_to = 0;
        ErrorHandler errors;
        auto segment = std::dynamic_pointer_cast<SegmentPathSection>(read_section(bytes, version, errors, &read_to));
        ASSERT_TRUE(segment);
        EXPECT_EQ(errors.message, "Unexpected PathSection type: invalid or corrupted file.");
        EXPECT_EQ(read_to, end);
        // These are the fallback's own vertices; the (7, 7) in the data must not find its way in.
        EXPECT_EQ(segment->vertices(), (std::vector<Vector2i>{{0, 0}, {1, 1}}));
        EXPECT_EQ(segment->size(), 1.0);
        EXPECT_EQ(segment->bevel_join_limit, -1e-30);
        EXPECT_FALSE(segment->round_joins);
        // The linear width read from the header gives 2 × 2 vertices = 4. The stored 50 would be
        // valid in version 6 and is still ignored, as is the stored maximum of 100.
        EXPECT_EQ(segment->min_evals, 4u);
        EXPECT_EQ(segment->max_evals, 10000u);
        EXPECT_EQ(segment->width->kind(), PathInterpolatorKind::Linear);
    }
}

TEST(Vxf6PathSection, TooFewPointsAreDamageAndGiveTheFallback) {
    struct Case {
        uint8_t type;
        std::vector<std::pair<int64_t, int64_t>> points;
        std::string message;
    };
    // Both empty and one-point lists are tested, for segments (type 0) and Bezier sections (type
    // 3).
    const Case cases[] = {
        {0, {}, "Path segment section with fewer than 2 vertices: invalid or corrupted file."},
        {0, {{5, 5}}, "Path segment section with fewer than 2 vertices: invalid or corrupted file."},
        {3, {}, "Path Bezier section with fewer than 2 controls: invalid or corrupted file."},
        {3, {{5, 5}}, "Path Bezier section with fewer than 2 controls: invalid or corrupted file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        SCOPED_TRACE(c.points.size());
        Vxf6Bytes bytes = section_head(6, c.type, constant_profile(500), constant_profile(0));
        bytes.points(c.points);
        // A segment has two more fields after its points, a Bezier section has none.
        if (c.type == 0) bytes.real(0).byte(0);
        std::streamoff end = 0;
        ErrorHandler errors;
        auto segment = std::dynamic_pointer_cast<SegmentPathSection>(read_section(bytes, 6, errors, &end));
        ASSERT_TRUE(segment);
        EXPECT_EQ(errors.message, c.message);
        // Unlike an unknown type, a known one with too few points is read to its end before it is
        // replaced, so whatever follows starts at the right place.
        EXPECT_EQ(end, std::streamoff(bytes.size()));
        // The fallback has two vertices, so later code can rely on a segment with some extent.
        EXPECT_EQ(segment->vertices().size(), 2u);
    }
}

TEST(Vxf6PathSection, ValuesThatAreNotNumbersDoNotBreakTheSetUp) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    {
        Vxf6Bytes bytes = section_head(6, 1, constant_profile(nan), linear_profile(nan, inf));
        // NaN or infinity stands in the centre, the angles and one radius. The set-up must still
        // return an arc.
        bytes.pair(nan, nan).pair(nan, 1000).pair(inf, -inf).real(nan).real(inf).real(nan);
        ErrorHandler errors;
        auto arc = std::dynamic_pointer_cast<ArcPathSection>(read_section(bytes, 6, errors));
        ASSERT_TRUE(arc);
        // With a sweep that is not a number no segment count can be worked out, and the minimum
        // ends at 0.
        EXPECT_EQ(arc->min_evals, 0u);
    }
    // 1e300 is finite but far beyond the 64-bit integer range of about 9.2e18. In C++ converting
    // such a double to an integer is undefined, so the range must be checked first, as for NaN and
    // the infinities.
    for (double radius : {nan, inf, -inf, 1e300}) {
        SCOPED_TRACE(radius);
        Vxf6Bytes bytes = section_head(6, 2, constant_profile(500), constant_profile(0));
        bytes.pair(nan, 0).pair(0, nan).real(radius).real(nan).real(90).real(nan);
        ErrorHandler errors;
        auto euler = std::dynamic_pointer_cast<EulerPathSection>(read_section(bytes, 6, errors));
        ASSERT_TRUE(euler);
        EXPECT_EQ(errors.message, "Euler path section radius is not a finite integer: invalid or corrupted file.");
        // The radius is 0 after the error, a defined value in place of a failed conversion.
        EXPECT_EQ(euler->radius_eff(), 0);
    }
    {
        Vxf6Bytes bytes = section_head(6, 2, constant_profile(500), constant_profile(0));
        // The radius is valid here, so the angles are reached. Their difference is NaN, which must
        // be refused like a turn of 0.
        bytes.pair(0, 0).pair(0, 0).real(1000).real(nan).real(nan).real(0.5);
        ErrorHandler errors;
        auto euler = std::dynamic_pointer_cast<EulerPathSection>(read_section(bytes, 6, errors));
        ASSERT_TRUE(euler);
        EXPECT_EQ(errors.message, "Euler bend requires a non-zero turning angle.");
        EXPECT_EQ(euler->euler_fraction(), 0.0);
    }
}

// Kind 8 type 3: a path of the given sections (already encoded).
Vxf6Bytes path_record(uint16_t version, uint8_t flags, const std::vector<Vxf6Bytes>& sections) {
    Vxf6Bytes record;
    // The kind and structure type bytes are followed by the flags, then the end position (2500,
    // -75), the end width 450 and the end offset -20.
    record.byte(8).byte(3).byte(flags).signed_int(2500).signed_int(-75).signed_int(450).signed_int(-20);
    // The cap extensions are stored only when bit 0 of the flags is set; a reader that expected
    // them regardless would take the section count for part of a number.
    if (flags & 1) record.pair(12.5, -3.0);
    record.unsigned_int(sections.size());
    for (const Vxf6Bytes& section : sections) record.append(section);
    return record.base(version);
}

TEST(Vxf6Path, FlagsEndValuesAndSectionsInOrder) {
    struct Case {
        uint8_t flags;
        std::array<double, 2> caps;
        std::array<bool, 2> round_caps;
        bool scale_profile;
    };
    // Bit by bit: 1 brings cap extensions, 2 and 4 round the first and the second cap, 8 scales
    // the profile. The last row sets the four together.
    const Case cases[] = {
        {0x00, {0, 0}, {false, false}, false},
        {0x01, {12.5, -3.0}, {false, false}, false},
        {0x02, {0, 0}, {true, false}, false},
        {0x04, {0, 0}, {false, true}, false},
        {0x0F, {12.5, -3.0}, {true, true}, true},
    };
    for (uint16_t version : {1, 5, 6}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(version);
            SCOPED_TRACE(int(c.flags));
            Vxf6File file(version);
            // The arc starts at (0, 0), where its 180 degrees on a circle around (1000, 0) put it.
            // It gives the path a second section of another kind, so that the order can be
            // checked.
            Vxf6Bytes arc = section_head(version, 1, constant_profile(500), constant_profile(0));
            arc.pair(0, 0).pair(1000, 1000).pair(1000, 0).real(180).real(90).real(0);
            const uint64_t at =
                file.add(path_record(version, c.flags, {segment_section(version, {{0, 0}, {1000, 0}}), arc}));
            ErrorHandler errors;
            auto path = load_vxf6<Path>(file, LegacyKind::structure, at, errors);
            ASSERT_TRUE(path) << errors.message;
            EXPECT_EQ(errors.level, ErrorHandler::none);
            // Taken as stored, without snapping.
            EXPECT_EQ(path->end_position, (Vector2i{2500, -75}));
            EXPECT_EQ(path->end_width, 450);
            EXPECT_EQ(path->end_offset, -20);
            EXPECT_EQ(path->cap_extensions, c.caps);
            EXPECT_EQ(path->round_caps, c.round_caps);
            EXPECT_EQ(path->scale_profile, c.scale_profile);
            ASSERT_EQ(path->path_sections.size(), 2u);
            EXPECT_EQ(path->path_sections[0]->kind(), PathSectionKind::Segment);
            EXPECT_EQ(path->path_sections[1]->kind(), PathSectionKind::Arc);
        }
    }
}

TEST(Vxf6Path, ErrorOfASectionLeavesNoPath) {
    const uint16_t version = 6;
    Vxf6File file(version);
    // Type 9 is unknown. The section reader would answer with a fallback segment, but the path
    // must not be built on it.
    Vxf6Bytes bad = section_head(version, 9, constant_profile(500), constant_profile(0));
    const uint64_t at = file.add(path_record(version, 0, {segment_section(version, {{0, 0}, {1000, 0}}), bad}));
    ErrorHandler errors;
    EXPECT_FALSE(load_vxf6<Path>(file, LegacyKind::structure, at, errors));
    EXPECT_EQ(errors.message, "Unexpected PathSection type: invalid or corrupted file.");
}

TEST(Vxf6Path, PendingErrorLeavesNoPathThoughItsBytesAreRead) {
    const uint16_t version = 6;
    Vxf6File file(version);
    const Vxf6Bytes record = path_record(version, 1, {segment_section(version, {{0, 0}, {1000, 0}})});
    const uint64_t at = file.add(record);
    ErrorHandler errors;
    auto stream = open_legacy(file, errors);
    // The handler has to be clear up to this point, or the message under test would not be the one
    // planted next.
    ASSERT_EQ(errors.level, ErrorHandler::none) << errors.message;
    // The error is set after the stream is open, so it is pending when the path reader starts.
    errors.error("earlier");
    ByteReader& in = stream->input();
    in.seek(at + 2);  // past the kind and structure type bytes
    EXPECT_FALSE(stream->read_vxf6_path(errors));
    // The reader stands at the end of the record, base fields included. A pending error stops the
    // result, not the reading, so the position stays right for what follows.
    EXPECT_EQ(test_support::tell(in), static_cast<std::streamoff>(at + record.size()));
    // The older message is kept and not replaced by one from the path.
    EXPECT_EQ(errors.message, "earlier");
}

TEST(Vxf6Path, SectionCountBeyondTheDataStopsAtTheEnd) {
    const uint16_t version = 6;
    Vxf6File file(version);
    Vxf6Bytes record;
    record.byte(8).byte(3).byte(0).signed_int(0).signed_int(0).signed_int(100).signed_int(0);
    // The count claims 2^40 sections and one follows, so the loop must end with the failed reader.
    record.unsigned_int(uint64_t(1) << 40).append(segment_section(version, {{0, 0}, {1000, 0}}));
    const uint64_t at = file.add(record);
    ErrorHandler errors;
    load_vxf6<Path>(file, LegacyKind::structure, at, errors);
    // The end of the data is reported as an input error, not as a fault of some section read past
    // it.
    EXPECT_EQ(errors.message, "File input error.");
}

}  // namespace
}  // namespace tessel::test_vxf6_paths
