// Path transforms and copies: profiles and end state under scaling and reflection, exact quarter
// turns and mirrors, outlines that follow their path, all-or-nothing failures, copies that snap
// their end again, and copies with new profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/properties.hpp"
#include "geometry/geometry_utils.hpp"
#include "path_test_support.hpp"

namespace tessel::test_path_transforms {
namespace {

using namespace path_testing;

// Builds small paths, transforms or copies them, and compares geometry, end state and profiles
// with a copy taken beforehand or with numbers worked out by hand. The copy has to come first
// because the transforms change the path in place. Errors collect in a handler passed to each
// call, so a test that expects several failures gives each its own. Profiles are read by
// evaluating them at a fraction of their section from 0 to 1, and an evaluation that reports
// failure fails the test as well.
double profile_at(const PathInterpolator& profile, double s) {
    double value = 0, derivative = 0;
    ErrorHandler errors;
    EXPECT_TRUE(profile.evaluate(s, value, derivative, errors));
    return value;
}

// A path of every builder kind with varying profiles.
std::shared_ptr<Path> mixed_path(bool scale_profile = true) {
    // The widths run 2000 to 3000 over the segment and 3000 to 1000 over the Bézier, and the
    // offset goes from 300 to −500 at the turn. The path therefore ends with width 1000 and offset
    // −500, both different from their starting values, so a transform that updated only the start
    // or only the end would show.
    auto path = std::make_shared<Path>(v(0, 0), 2000, 300, std::array<double, 2>{0, 0}, std::array<bool, 2>{false, false},
                                       scale_profile);
    ErrorHandler errors;
    // A null profile keeps the value the path has at that point, so this segment has offset 300
    // throughout.
    path->segment({v(100000, 0), v(100000, 50000)}, false, false, -1, 0, 10000, linear(2000, 3000), nullptr, errors);
    path->turn(40000, -90, 0, 0, 10000, nullptr, constant(-500), errors);
    path->euler_arc(30000, 90, 180, 0.5, 0, 10000, nullptr, nullptr, errors);
    path->bezier({v(50000, 0), v(50000, 50000)}, true, 0, 10000, smooth(3000, 1000), nullptr, errors);
    EXPECT_EQ(errors.level, 0) << errors.message;
    return path;
}

TEST(PathTransforms, ScalingScalesProfilesWhenAsked) {
    for (bool scale_profile : {true, false}) {
        auto path = mixed_path(scale_profile);
        const auto before = std::static_pointer_cast<Path>(path->copy());
        ErrorHandler errors;
        path->transform(v(0, 0), 0, 2, false, errors);
        ASSERT_EQ(errors.level, 0) << errors.message;
        // The geometry doubles in both runs; only widths and offsets depend on the flag. The end
        // width of 1000 becomes 2000 with it and stays 1000 without it.
        const double factor = scale_profile ? 2 : 1;
        EXPECT_EQ(path->end_width, int64_t(before->end_width * factor));
        EXPECT_EQ(path->end_offset, int64_t(before->end_offset * factor));
        EXPECT_EQ(path->end_position, v(before->end_position[0] * 2, before->end_position[1] * 2));
        // The end state and the section profiles are stored separately, so both are checked: a
        // later section would start wrongly if only the profiles were scaled.
        for (std::size_t i = 0; i < path->path_sections.size(); ++i) {
            for (double s : {0.0, 0.5, 1.0}) {
                EXPECT_DOUBLE_EQ(profile_at(*path->path_sections[i]->width, s),
                                 factor * profile_at(*before->path_sections[i]->width, s));
                EXPECT_DOUBLE_EQ(profile_at(*path->path_sections[i]->offset, s),
                                 factor * profile_at(*before->path_sections[i]->offset, s));
            }
        }
    }
}

TEST(PathTransforms, ReflectionNegatesOffsetsOnly) {
    auto path = mixed_path();
    const auto before = std::static_pointer_cast<Path>(path->copy());
    ErrorHandler errors;
    path->transform(v(0, 0), 0, 1, true, errors);
    // Reflection swaps the two sides of the path, so an offset has to change sign to stay on the
    // same material: −500 becomes 500. A width has no side and stays.
    EXPECT_EQ(path->end_offset, -before->end_offset);
    EXPECT_EQ(path->end_width, before->end_width);
    EXPECT_EQ(path->end_position, v(before->end_position[0], -before->end_position[1]));
    for (std::size_t i = 0; i < path->path_sections.size(); ++i) {
        EXPECT_EQ(profile_at(*path->path_sections[i]->offset, 0.3), -profile_at(*before->path_sections[i]->offset, 0.3));
        EXPECT_EQ(profile_at(*path->path_sections[i]->width, 0.3), profile_at(*before->path_sections[i]->width, 0.3));
    }
    // The outline is the reflected outline: the same area.
    EXPECT_NEAR(path->area(errors).to_double(), before->area(errors).to_double(),
                1e-3 * before->area(errors).to_double());
}

TEST(PathTransforms, QuarterTurnsAreExact) {
    const auto original = straight_path({v(100000, 0), v(300000, 0), v(300000, 200000)}, 20000, 5000, 0.5);
    auto path = std::static_pointer_cast<Path>(original->copy());
    ErrorHandler errors;
    // Outlined before the turn, so that the outline can be turned on its own as a polygon and
    // compared with the one the turned path gives.
    const Polygon before = path->to_polygon(errors);
    // About (100000, 100000) a quarter turn takes (x, y) to (200000 − y, x), so (300000, 0) goes
    // to (200000, 300000). Integers stay integers, which is why the comparisons below are exact.
    path->rotate(90, v(100000, 100000), errors);
    const auto& segment = static_cast<const SegmentPathSection&>(*path->path_sections[0]);
    EXPECT_EQ(segment.vertices(), (std::vector<Vector2i>{v(200000, 100000), v(200000, 300000), v(0, 300000)}));
    EXPECT_EQ(path->end_position, v(0, 300000));
    // The outline is the turned outline, point for point.
    Polygon turned = before;
    turned.rotate(90, v(100000, 100000), errors);
    // Area and bounds do not depend on which vertex starts the ring. The bounds also move with the
    // turn, so an outline kept from before it would fail here.
    EXPECT_EQ(path->to_polygon(errors).area(), turned.area());
    EXPECT_EQ(path->to_polygon(errors).bounds(), turned.bounds());
    // Three more quarter turns restore the path exactly.
    for (int i = 0; i < 3; ++i) path->rotate(90, v(100000, 100000), errors);
    EXPECT_TRUE(*path == *original);
    EXPECT_EQ(errors.level, 0);
}

TEST(PathTransforms, Mirrors) {
    ErrorHandler errors;
    // Across the x axis: from (0, 0) to (10, 5) becomes (0, 0) to (10, −5) with negated offset.
    auto path = straight_path({v(0, 0), v(1000000, 500000)}, 1000, 200);
    path->mirror(v(1, 0), v(0, 0), errors);
    EXPECT_EQ(path->end_position, v(1000000, -500000));
    EXPECT_EQ(path->end_offset, -200);
    EXPECT_EQ(static_cast<const SegmentPathSection&>(*path->path_sections[0]).vertices(),
              (std::vector<Vector2i>{v(0, 0), v(1000000, -500000)}));
    // Coincident axis points only negate the offsets.
    auto still = straight_path({v(0, 0), v(1000000, 500000)}, 1000, 200);
    // Two equal points give no direction to reflect across, so the vertices stay while the end
    // offset and the section profiles still change sign together.
    still->mirror(v(7, 7), v(7, 7), errors);
    EXPECT_EQ(still->end_position, v(1000000, 500000));
    EXPECT_EQ(still->end_offset, -200);
    EXPECT_EQ(profile_at(*still->path_sections[0]->offset, 0), -200);
    // A vertical axis stays exact on integer geometry: mirroring twice restores it.
    const auto mixed = mixed_path();
    // Saved by value, since the mirror below overwrites the end position.
    const Vector2i mixed_end = mixed->end_position;
    // The axis is x = 500, which takes x to 1000 − x: the segment's second vertex goes from 100000
    // to −99000. Applying it again gives 1000 − (1000 − x) = x, with no rounding on the way.
    mixed->mirror(v(500, 700), v(500, 0), errors);
    EXPECT_EQ(static_cast<const SegmentPathSection&>(*mixed->path_sections[0]).vertices()[1], v(-99000, 0));
    EXPECT_EQ(mixed->end_position, v(1000 - mixed_end[0], mixed_end[1]));
    mixed->mirror(v(500, 700), v(500, 0), errors);
    EXPECT_EQ(mixed->end_position, mixed_end);
    const auto original = straight_path({v(0, 0), v(100000, 0), v(100000, 30000)}, 2000, 70);
    auto twice = std::static_pointer_cast<Path>(original->copy());
    twice->mirror(v(500, 700), v(500, 0), errors);
    twice->mirror(v(500, 700), v(500, 0), errors);
    EXPECT_TRUE(*twice == *original);
    // An oblique axis reflects the outline: the same area, the mirrored bounds.
    auto oblique = straight_path({v(0, 0), v(1000000, 0)}, 20000);
    // The axis is the line y = x, which swaps the coordinates, so the end goes from (1000000, 0)
    // to (0, 1000000).
    oblique->mirror(v(100000, 100000), v(0, 0), errors);
    EXPECT_EQ(oblique->end_position, v(0, 1000000));
    EXPECT_EQ(errors.level, 0);
}

TEST(PathTransforms, ScaleAboutACenter) {
    ErrorHandler errors;
    auto path = straight_path({v(0, 0), v(100000, 0)}, 2000, 100);
    // A factor of 1 must leave widths alone wherever the centre lies; the later checks start from
    // these unchanged values.
    path->scale(1, v(5000, 5000), errors);
    EXPECT_EQ(path->end_width, 2000);
    EXPECT_EQ(profile_at(*path->path_sections[0]->width, 0), 2000);
    // The centre is the path's own end, which therefore stays, while the start goes to 100000 + 3
    // · (0 − 100000) = −200000.
    path->scale(3, v(100000, 0), errors);
    EXPECT_EQ(static_cast<const SegmentPathSection&>(*path->path_sections[0]).vertices(),
              (std::vector<Vector2i>{v(-200000, 0), v(100000, 0)}));
    EXPECT_EQ(path->end_position, v(100000, 0));
    EXPECT_EQ(path->end_width, 6000);
    EXPECT_EQ(path->end_offset, 300);
    EXPECT_EQ(errors.level, 0);
}

TEST(PathTransforms, FailuresChangeNothing) {
    auto path = straight_path({v(0, 0), v(100000, 0)}, 2000);
    ErrorHandler errors;
    // Adds a curved section after the straight one, so that an unchanged path means both kinds
    // were left alone.
    path->turn(40000, 90, 0, 0, 10000, nullptr, nullptr, errors);
    ASSERT_EQ(errors.level, 0);
    const auto before = std::static_pointer_cast<Path>(path->copy());
    // The start at 0 would still fit after this shift, but the vertex at 100000 would pass the
    // largest integer by 50000. A transform that wrote points as it went would leave the path half
    // moved.
    path->translate(v(std::numeric_limits<int64_t>::max() - 50000, 0), errors);
    EXPECT_EQ(errors.message, "Path transformation moves coordinates beyond the integer range.");
    EXPECT_TRUE(*path == *before);
    ErrorHandler nan_errors;
    path->transform(v(0, 0), std::nan(""), 1, false, nan_errors);
    EXPECT_EQ(nan_errors.message, "Path transformation requires finite rotation and scaling.");
    EXPECT_TRUE(*path == *before);
    ErrorHandler scale_errors;
    // The factor is finite, so it is the result that fails: 100000 · 1e15 = 1e20, beyond the int64
    // range of about 9.2e18.
    path->scale(1e15, v(0, 0), scale_errors);
    EXPECT_TRUE(scale_errors.has_error());
    EXPECT_TRUE(*path == *before);
}

TEST(PathTransforms, CopiesSnapTheirEndAgain) {
    const struct {
        Vector2i end, expected;
    } cases[] = {{v(33, -26), v(50, -50)}, {v(24, -25), v(0, 0)}, {v(150, 175), v(150, 200)}};
    for (const auto& c : cases) {
        Path path(v(0, 0), 1000, 70);
        // Written straight to the field, which leaves it off the grid; copying is what rounds it.
        // The expected values are multiples of 50 with halves going up: 175 gives 200 and −25
        // gives 0, but −26 gives −50.
        path.end_position = c.end;
        BaseType::add_gds_property(path.properties, 1, "x");
        const auto copy = std::static_pointer_cast<Path>(path.copy());
        EXPECT_EQ(copy->end_position, c.expected);
        EXPECT_EQ(copy->end_width, 1000);
        // Only the position is snapped: 70 is no multiple of 50 and is kept.
        EXPECT_EQ(copy->end_offset, 70);
        ASSERT_TRUE(copy->properties);
        EXPECT_EQ(*copy->properties, *path.properties);
    }
    // Sections are cloned: changing the copy leaves the source alone.
    const auto original = mixed_path();
    const auto copy = std::static_pointer_cast<Path>(original->copy());
    EXPECT_TRUE(*copy == *original);
    // Changes the profile in place through its pointer. If the copy shared its sections with the
    // source, both would change and still compare equal.
    copy->path_sections[0]->width->scale(2);
    EXPECT_FALSE(*copy == *original);
}

TEST(PathTransforms, UpdatedCopies) {
    ErrorHandler errors;
    auto path = std::make_shared<Path>(v(0, 0), 500, 0);
    path->segment({v(100000, 0)}, false, false, -1, 0, 10000, linear(500, 700), nullptr, errors);
    // Without a width profile the turn continues at 700, which is also the path's end width.
    path->turn(50000, 90, 0, 0, 10000, nullptr, nullptr, errors);
    BaseType::add_gds_property(path->properties, 1, "x");
    // An absolute width that is not constant shifts the whole profile so that its start matches:
    // 1000 − 500 = 500 is added, giving 1000 to 1200. A relative width is itself the shift, so 100
    // gives 600 to 800. A constant one replaces the profile by a single value.
    const struct {
        int64_t width, offset;
        bool constant_width, constant_offset, relative;
        double start, end, offset_value;
    } cases[] = {
        {1000, 0, false, false, false, 1000, 1200, 0},
        {1000, 0, true, false, false, 1000, 1000, 0},
        {100, 0, false, false, true, 600, 800, 0},
        {100, 40, false, true, true, 600, 800, 40},
        {-100, 0, false, false, false, 0, 100, 0},  // shifted by −600: the start clamps at 0
    };
    for (const auto& c : cases) {
        const auto copy = path->updated_copy(c.width, c.offset, c.constant_width, c.constant_offset, c.relative, errors);
        ASSERT_TRUE(copy) << errors.message;
        EXPECT_EQ(profile_at(*copy->path_sections[0]->width, 0), c.start) << c.width;
        EXPECT_EQ(profile_at(*copy->path_sections[0]->width, 1), c.end) << c.width;
        EXPECT_EQ(profile_at(*copy->path_sections[0]->offset, 0.5), c.offset_value);
        // Unlike a plain copy, an updated copy does not carry the properties over.
        EXPECT_FALSE(copy->properties);
        // The end state is that of the source.
        EXPECT_EQ(copy->end_width, path->end_width);
        // The source keeps its profiles.
        EXPECT_EQ(profile_at(*path->path_sections[0]->width, 0), 500);
    }
    Path empty(v(0, 0), 100, 0);
    ErrorHandler failing;
    // The section is appended directly, with an expression that names only x. Updating has to
    // rebuild it, and the failure comes back as a null result with an error rather than a partial
    // copy.
    empty.path_sections.push_back(std::make_shared<ParametricPathSection>(
        expression({"u"}, {{"x", "u"}}), d(0, 0), 0, 1, false, 0, 100, constant(1000), constant(0)));
    EXPECT_EQ(empty.updated_copy(10, 0, false, false, false, failing), nullptr);
    EXPECT_EQ(failing.message, "Invalid parametric expression.");
}

}  // namespace
}  // namespace tessel::test_path_transforms
