// Circle measures in closed form and through the polygon, bounds at quarter turns, line intervals,
// transforms and their refusals, copies, cache keys and text forms.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../support/points.hpp"
#include "layout/circle.hpp"
#include "core/properties.hpp"
#include "layout/structure_equality.hpp"
#include "polygon_test_support.hpp"

namespace tessel::test_circle_measures {
namespace {

using namespace polygon_testing;

constexpr double pi = 3.141592653589793;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The default sector, with start and end both 0, means the whole circle and not an empty slice.
// Any pair of unequal angles makes a sector.
Circle round_circle(int64_t r, int64_t inner = 0, double start = 0, double end = 0) {
    return Circle(v(r, r), v(inner, inner), v(0, 0), start, end, 0, 0);
}

TEST(CircleMeasures, AreaAndPerimeter) {
    ErrorHandler errors;
    struct Case {
        const char* name;
        Circle circle;
        // A perimeter of -1 marks the rows that state no number and are compared with the polygon
        // instead. The stated areas drop their fraction (3141592.65 becomes 3141592), while
        // perimeters round to nearest: the quarter sector's arc of 1570.8 counts as 1571, plus two
        // straight sides of 1000. The half ring has arcs of π·1500 = 4712.4 and two sides of 500.
        int64_t area, perimeter;
    } cases[] = {
        {"full", round_circle(1000), 3141592, 6283},
        {"quarter sector", round_circle(1000, 0, 0, 90), 785398, 1571 + 2000},
        {"half ring", round_circle(1000, 500, 0, 180), 1178097, 4712 + 1000},
        {"full ring", round_circle(1000, 500), 2356194, 9425},
        {"full ellipse", Circle(v(2000, 1000), {}, {}, 0, 0, 0, 0), 6283185, -1},
        // The hole is subtracted whatever its components, like the polygon: a ring with one zero
        // inner component keeps the area of the whole shape.
        {"inner radius (5, 0)", Circle(v(1000, 1000), v(5, 0), {}, 0, 0, 0, 0), 3141592, -1},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.circle.area(errors), Area::from_int64(c.area)) << c.name;
        if (c.perimeter >= 0) {
            EXPECT_EQ(c.circle.perimeter(errors), c.perimeter) << c.name;
        } else {
            EXPECT_EQ(c.circle.perimeter(errors), c.circle.to_polygon(errors).perimeter()) << c.name;
        }
    }
    // Elliptic sectors have no closed form: their measures are the polygon's.
    const Circle wedge(v(2000000, 1000000), v(500000, 200000), v(7, 7), 10, 100, 33, 0);
    // Exact equality is right here, with no slack, because both sides have to come from the same
    // sampled outline, already snapped.
    const Polygon p = wedge.to_polygon(errors);
    EXPECT_EQ(wedge.area(errors), p.area());
    EXPECT_EQ(wedge.perimeter(errors), p.perimeter());
    EXPECT_EQ(errors.level, 0);
}

TEST(CircleMeasures, ClosedFormsAgreeWithThePolygon) {
    // The polygon's chords cut inside the curve by about the tolerance, and snapping moves its
    // points by half a grid step, so the two area measures differ by at most the outline's length
    // times that distance.
    ErrorHandler errors;
    for (int64_t r : {int64_t(200000), int64_t(1000000), int64_t(50000000)}) {
        for (int64_t inner : {int64_t(0), r / 3}) {
            // Equal angles give the full shape and the second pair a sector of 105 degrees, so
            // every radius is tried as a disk, a ring, a pie slice and a band.
            for (auto [start, end] : {std::pair{0.0, 0.0}, std::pair{-30.0, 75.0}}) {
                const Circle c = round_circle(r, inner, start, end);
                const Polygon p = c.to_polygon(errors);
                const double length = double(c.perimeter(errors));
                // The factor 1.25 allows for a chord count rounded to nearest, which can overshoot
                // the tolerance slightly. Snapping shifts a point by up to half a step in each
                // coordinate, about 0.71 of a step diagonally, so one whole grid step covers it.
                const double slack = length * (1.25 * double(global_config.tolerance) + double(global_config.grid));
                EXPECT_NEAR(c.area(errors).to_double(), std::fabs(p.area().to_double()), slack) << r << " " << inner;
                // Chords are shorter than their arcs; snapping moves every vertex a little.
                std::size_t vertices = p.vertices.size();
                // Hole vertices count too, since the perimeter includes the hole's edge and those
                // points are snapped as well.
                for (const Ring& hole : p.holes) vertices += hole.size();
                EXPECT_NEAR(length, double(p.perimeter()), 0.02 * length + double(vertices * global_config.grid))
                    << r << " " << inner;
            }
        }
    }
    EXPECT_EQ(errors.level, 0);
}

TEST(CircleMeasures, HugeAndDegenerateValuesStayInRange) {
    ErrorHandler errors;
    // π·(2^63)² exceeds the int128 range but not the Area magnitude.
    const Circle huge(v(int64_max, int64_max), {}, {}, 0, 0, 0, 0);
    // The exact value is about 2.67e38, between the int128 limit of 1.7e38 and the uint128 limit
    // of 3.4e38. The bound sits just under it, so a wrapped or clamped signed result would fail.
    EXPECT_GT(huge.area(errors).to_double(), 2.6e38);
    EXPECT_FALSE(huge.area(errors).negative);
    // The circumference would be about 5.8e19, past the int64 limit of 9.2e18, so the result is
    // held at that limit.
    EXPECT_EQ(huge.perimeter(errors), int64_max);
    // A sector over an enormous span saturates rather than overflowing.
    const Circle endless = round_circle(int64_max, 0, -1e308, 1e308);
    // The span of 2e308 is already infinite as a double, so the expected area is the largest
    // magnitude Area can hold, with a positive sign.
    EXPECT_EQ(endless.area(errors), Area(~uint128(0), false));
    // Zero radius must win over the infinite span: in doubles zero times infinity is NaN, which
    // has no integer value.
    EXPECT_EQ(round_circle(0, 0, -1e308, 1e308).area(errors), Area{});
    EXPECT_EQ(errors.level, 0);
    // Non-finite sector angles are reported, never converted.
    ErrorHandler reported;
    EXPECT_EQ(round_circle(1000, 0, nan, 10).area(reported), Area{});
    EXPECT_TRUE(reported.has_error());
    // A fresh handler is needed, because the error already held by the first one would let this
    // check pass without a new report.
    ErrorHandler also;
    EXPECT_EQ(round_circle(1000, 0, 0, inf).perimeter(also), 0);
    EXPECT_TRUE(also.has_error());
}

TEST(CircleMeasures, BoundsAndEmptiness) {
    ErrorHandler errors;
    struct Case {
        Circle circle;
        // A quarter turn swaps the half extents, so radii (20, 10) at 90 degrees reach 10 in x and
        // 20 in y; a half turn leaves them as they are. In the last row the right edge would be
        // int64_max + 5 and is clamped to int64_max, while the left edge stays exact at int64_max
        // - 15.
        Box2i bounds;
    } cases[] = {
        {Circle(v(20, 10), {}, v(0, 0), 0, 0, 90, 0), {v(-10, -20), v(10, 20)}},
        {Circle(v(20, 10), {}, v(5, 5), 0, 0, -180, 0), {v(-15, -5), v(25, 15)}},
        // Radii read from hand-made data may be negative; the box is that of the outline.
        {Circle(v(-20, 10), {}, v(0, 0), 0, 0, 0, 0), {v(-20, -10), v(20, 10)}},
        {Circle(v(10, 10), {}, v(int64_max - 5, 0), 0, 0, 0, 0), {v(int64_max - 15, -10), v(int64_max, 10)}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.circle.bounds(errors), c.bounds);
    // Other rotations and sectors take the polygon's box.
    for (const Circle& c : {Circle(v(2000000, 1000000), {}, v(0, 0), 0, 0, 45, 0), round_circle(1000000, 0, 0, 90)}) {
        EXPECT_EQ(c.bounds(errors), c.to_polygon(errors).bounds());
    }
    // The sector's centre belongs to the outline, which is why the box starts at (0, 0).
    EXPECT_EQ(round_circle(1000000, 0, 0, 90).bounds(errors), (Box2i{v(0, 0), v(1000000, 1000000)}));

    EXPECT_TRUE(Circle(v(0, 5), {}, {}, 0, 0, 0, 0).is_empty(errors));
    EXPECT_TRUE(Circle(v(5, 0), {}, {}, 0, 0, 0, 0).is_empty(errors));
    // An inner radius equal to the outer one leaves a ring of no width, yet this does not count as
    // empty; a zero outer component does.
    EXPECT_FALSE(round_circle(10, 10).is_empty(errors));
    EXPECT_EQ(errors.level, 0);
}

// The axis names the coordinate held fixed, and the intervals run along the other one. For "off
// centre" the line y = 206 lies 6 from the centre, the half chord is √(100 − 36) = 8, and x runs
// from 92 to 108. Ends round to nearest: in "ring" √91 = 9.54 gives 10, and the hole takes out −4
// to 4. A line that only touches a circle yields nothing, so at distance 5 the hole of radius 5
// splits no interval.
TEST(CircleMeasures, LineIntervals) {
    struct Case {
        const char* name;
        Circle circle;
        int axis;
        int64_t position;
        std::vector<Interval> expected;
    } cases[] = {
        {"tangent", round_circle(10), 0, 10, {}},
        {"chord", round_circle(10), 0, 6, {{-8, 8}}},
        {"chord below", round_circle(10), 1, -6, {{-8, 8}}},
        {"ring", round_circle(10, 5), 0, 3, {{-10, -4}, {4, 10}}},
        {"ring beyond the hole", round_circle(10, 5), 0, 5, {{-9, 9}}},
        {"off centre", Circle(v(10, 10), {}, v(100, 200), 0, 0, 37, 0), 1, 206, {{92, 108}}},
        {"no axis", round_circle(10), 2, 0, {}},
        // The distance needs more than 64 bits.
        {"far line", Circle(v(10, 10), {}, v(int64_max - 5, 0), 0, 0, 0, 0), 0, std::numeric_limits<int64_t>::min(), {}},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        EXPECT_EQ(c.circle.line_intervals(c.axis, c.position, errors), c.expected) << c.name;
        EXPECT_EQ(errors.level, 0) << c.name;
    }
    // Near the rim of a large circle the chord keeps all its digits: r² − d² would cancel.
    const int64_t r = 1000000000000000;
    const int64_t d = r - 1;
    // The factored form is 1 · (2e15 − 1), giving a half chord of 44721360. Squares near 1e30 are
    // about 1.4e14 apart as doubles, so their difference would keep hardly any correct digits.
    const auto chord = std::llround(std::sqrt((long double)(r - d) * (long double)(r + d)));
    ErrorHandler errors;
    EXPECT_EQ(round_circle(r).line_intervals(0, d, errors), (std::vector<Interval>{{-chord, chord}}));
    // Ellipses and sectors take the polygon's intervals.
    for (const Circle& c : {Circle(v(2000000, 1000000), {}, v(0, 0), 0, 0, 0, 0), round_circle(1000000, 0, 0, 270)}) {
        const auto expected = c.to_polygon(errors).line_intervals(1, 300000, errors);
        // Without this, two empty lists would compare equal and prove nothing.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(c.line_intervals(1, 300000, errors), expected);
    }
    EXPECT_EQ(errors.level, 0);
}

// The "reflection" row shows the order: the centre (50, 100) is first mirrored to (50, −100), then
// turned by 90 degrees to (100, 50). Mirroring also negates the rotation, −20 + 90 = 70, and
// negates and swaps the sector's ends. "magnified" scales before it translates, 50 · 2.5 + 10 =
// 135, and rounds halves up, 2502.5 to 2503.
TEST(CircleMeasures, TransformRules) {
    struct Case {
        const char* name;
        Vector2i translation;
        double rotation, scaling;
        bool reflection;
        Vector2i center, radius, inner;
        double start, end, result_rotation;
    } cases[] = {
        {"reflection", v(0, 0), 90, 1, true, v(100, 50), v(1001, 501), v(300, 201), -30, -10, 70},
        {"negative scaling", v(0, 0), 0, -1, false, v(-50, -100), v(1001, 501), v(300, 201), -30, -10, -20},
        {"negative scaling reflected", v(0, 0), 0, -1, true, v(-50, 100), v(1001, 501), v(300, 201), 10, 30, 20},
        {"magnified", v(10, 20), 0, 2.5, false, v(135, 270), v(2503, 1253), v(750, 503), 10, 30, 20},
        {"quarter turn", v(0, 0), 90, 1, false, v(-100, 50), v(1001, 501), v(300, 201), 10, 30, 110},
    };
    for (const Case& c : cases) {
        // The sector is passed as 30, 10 on purpose: the constructor has to order the ends, and a
        // plain turn changes only the rotation, not the sector.
        Circle circle(v(1001, 501), v(300, 201), v(50, 100), 30, 10, 20, 8);
        ErrorHandler errors;
        circle.transform(c.translation, c.rotation, c.scaling, c.reflection, errors);
        EXPECT_EQ(errors.level, 0) << c.name;
        EXPECT_EQ(circle.center(), c.center) << c.name;
        EXPECT_EQ(circle.radius(), c.radius) << c.name;
        EXPECT_EQ(circle.inner_radius(), c.inner) << c.name;
        EXPECT_DOUBLE_EQ(circle.sector_start(), c.start) << c.name;
        EXPECT_DOUBLE_EQ(circle.sector_end(), c.end) << c.name;
        EXPECT_DOUBLE_EQ(circle.rotation(), c.result_rotation) << c.name;
        EXPECT_EQ(circle.min_evals(), 8u) << c.name;
    }
    // |scaling| 1 keeps radii exactly that no double holds.
    const int64_t odd = (int64_t(1) << 60) + 1;
    Circle exact(v(odd, odd), v(odd - 2, odd - 2), v(0, 0), 0, 0, 0, 0);
    ErrorHandler errors;
    exact.transform(v(0, 0), 0, -1, false, errors);
    EXPECT_EQ(exact.radius(), v(odd, odd));
    EXPECT_EQ(exact.inner_radius(), v(odd - 2, odd - 2));
}

TEST(CircleMeasures, RefusedTransformsChangeNothing) {
    // Three times 2^62 exceeds the int64 range, and so does 2 · 2^62 + 2^62 for the centre. In the
    // last row both angles are finite but their sum, −2.7e308, is not.
    const int64_t big = int64_t(1) << 62;
    struct Case {
        const char* name;
        Vector2i radius, center;
        double rotation;
        Vector2i translation;
        double delta, scaling;
    } cases[] = {
        {"NaN rotation", v(1000, 1000), v(0, 0), 0, v(0, 0), nan, 1},
        {"infinite scaling", v(1000, 1000), v(0, 0), 0, v(0, 0), 0, -inf},
        {"radius leaves the range", v(big, 1000), v(0, 0), 0, v(0, 0), 0, 3},
        {"centre leaves the range", v(1000, 1000), v(big, 0), 0, v(big, 0), 0, 2},
        {"rotation overflows", v(1000, 1000), v(0, 0), -1e308, v(0, 0), -1.7e308, 1},
    };
    for (const Case& c : cases) {
        Circle circle(c.radius, v(10, 10), c.center, 0, 45, c.rotation, 0);
        // Sampling reports into its own handler, so nothing it raises can pass for the transform's
        // refusal.
        ErrorHandler before_errors;
        const Polygon before = circle.to_polygon(before_errors);
        ErrorHandler errors;
        circle.transform(c.translation, c.delta, c.scaling, false, errors);
        EXPECT_TRUE(errors.has_error()) << c.name;
        EXPECT_EQ(circle.radius(), c.radius) << c.name;
        EXPECT_EQ(circle.center(), c.center) << c.name;
        EXPECT_EQ(circle.rotation(), c.rotation) << c.name;
        EXPECT_EQ(circle.sector_end(), 45) << c.name;
        ErrorHandler after_errors;
        // Comparing outlines covers the cached polygon as well as the fields read back above.
        EXPECT_EQ(circle.to_polygon(after_errors).vertices, before.vertices) << c.name;
    }
    Circle circle(v(10, 10), {}, v(0, int64_max), 0, 0, 0, 0);
    ErrorHandler errors;
    circle.translate(v(0, 1), errors);
    EXPECT_TRUE(errors.has_error());
    EXPECT_EQ(circle.center(), v(0, int64_max));
}

TEST(CircleMeasures, CopiesCacheKeysAndTextForms) {
    Circle c(v(1000000, 1000000), {}, v(-300000, 400000), 0, 0, 0, 0);
    // Text shows coordinates divided by 100000, so 1000000 prints as 10 and a single unit as
    // 1e-05.
    EXPECT_EQ(c.to_string(true),
              "Circle(radius=(10, 10), inner_radius=(0, 0), center=(-3, 4), sector=(0, 0), rotation=0, min_evals=0)");
    EXPECT_EQ(c.to_string(false), "Circle at (-3, 4)");
    const Circle detailed(v(150000, 50000), v(1, 2), v(0, 0), 90, -45.5, 1.0 / 3, 12);
    EXPECT_EQ(detailed.to_string(true), "Circle(radius=(1.5, 0.5), inner_radius=(1e-05, 2e-05), center=(0, 0), "
                                        "sector=(-45.5, 90), rotation=0.333333, min_evals=12)");

    BaseType::add_gds_property(c.properties, 2, "two");
    const auto copy = std::static_pointer_cast<Circle>(detailed.copy());
    EXPECT_TRUE(structures_equal(*copy, detailed));
    EXPECT_EQ(copy->sector_start(), -45.5);
    EXPECT_EQ(copy->min_evals(), 12u);
    const auto with_properties = c.copy();
    ASSERT_TRUE(with_properties->properties);
    // The pointers must differ while the contents match, so that editing a copy's properties
    // leaves the original's alone.
    EXPECT_NE(with_properties->properties, c.properties);
    EXPECT_EQ(*with_properties->properties, *c.properties);
    EXPECT_EQ(with_properties->structure_kind(), StructureKind::Circle);
    EXPECT_EQ(with_properties->store_type, StoreType::Circle);

    // 80 bytes in field order; properties and min_evals' neighbours take their own places.
    CacheKeyOrdinals ordinals;
    std::string key;
    EXPECT_TRUE(detailed.append_cache_key(key, ordinals));
    ASSERT_EQ(key.size(), 80u);
    // Writes the lowest byte first whatever the host's byte order: bytes(12, 4) is 0C 00 00 00.
    auto bytes = [](uint64_t value, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out.push_back(char(value >> (8 * i) & 0xFF));
        return out;
    };
    std::string expected = bytes(1, 4);
    // Radius, inner radius and centre come first, each as x then y. The total is 4 + 6 · 8 + 3 · 8
    // + 4 = 80 bytes.
    for (int64_t value : {150000, 50000, 1, 2, 0, 0}) expected += bytes(uint64_t(value), 8);
    // Angles enter as their raw bits, so two rotations that both print as 0.333333 still give
    // different keys. The sector's ends appear in sorted order, not as they were passed.
    for (double value : {-45.5, 90.0, 1.0 / 3}) expected += bytes(std::bit_cast<uint64_t>(value), 8);
    expected += bytes(12, 4);
    EXPECT_EQ(key, expected);
}

}  // namespace
}  // namespace tessel::test_circle_measures
