// Rectangle geometry: construction, exact quarter turns against the snapped polygon of other
// rotations, measures, line intervals, transforms and their refusals, mirroring, copies, cache keys
// and text forms.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../support/points.hpp"
#include "core/properties.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/rectangle.hpp"
#include "layout/structure_equality.hpp"
#include "polygon_test_support.hpp"

namespace tessel::test_rectangle_geometry {
namespace {

using namespace polygon_testing;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(RectangleGeometry, ConstructionStoresAbsoluteSizes) {
    const Rectangle from_box(Box2i{v(-3, 0), v(4, 2)});
    EXPECT_EQ(from_box.center(), v(0, 1));
    EXPECT_EQ(from_box.size(), v(7, 2));
    // Corners given in either order; truncation toward zero for the centre.
    const Rectangle reversed_box(Box2i{v(4, 2), v(-3, -1)});
    EXPECT_EQ(reversed_box.center(), v(0, 0));
    EXPECT_EQ(reversed_box.size(), v(7, 3));
    // A box over the whole coordinate range saturates its size and keeps its centre.
    const Rectangle whole(Box2i{v(int64_min, int64_min), v(int64_max, int64_max)});
    EXPECT_EQ(whole.center(), v(0, 0));
    EXPECT_EQ(whole.size(), v(int64_max, int64_max));

    Rectangle r(v(5, 5), v(-300, int64_min), 10);
    EXPECT_EQ(r.size(), v(300, int64_max));
    r.set_size(v(-20, 30));
    EXPECT_EQ(r.size(), v(20, 30));
    ErrorHandler errors;
    EXPECT_FALSE(r.set_rotation(nan, errors));
    EXPECT_TRUE(errors.has_error());
    EXPECT_EQ(r.rotation(), 10);
}

TEST(RectangleGeometry, QuarterTurnBoundsAreExact) {
    struct Case {
        Vector2i center, size;
        double rotation;
        Box2i bounds;
    } cases[] = {
        {v(0, 0), v(300, 100), 90, {v(-50, -150), v(50, 150)}},
        {v(0, 0), v(300, 100), -270, {v(-50, -150), v(50, 150)}},
        {v(0, 0), v(300, 100), 180, {v(-150, -50), v(150, 50)}},
        {v(0, 0), v(300, 100), 5e-17, {v(-150, -50), v(150, 50)}},
        // The odd unit of an odd extent goes to the low side; nothing is snapped.
        {v(0, 0), v(3, 3), 0, {v(-2, -2), v(1, 1)}},
        {v(10, -7), v(5, 2), 270, {v(9, -10), v(11, -5)}},
        // Saturates instead of overflowing.
        {v(int64_max - 1, 0), v(10, 10), 0, {v(int64_max - 6, -5), v(int64_max, 5)}},
    };
    for (const Case& c : cases) {
        const Rectangle r(c.center, c.size, c.rotation);
        ErrorHandler errors;
        EXPECT_EQ(r.bounds(errors), c.bounds) << c.rotation;
        EXPECT_TRUE(r.quarter_turns().has_value());
        EXPECT_EQ(errors.level, 0);
    }
}

TEST(RectangleGeometry, OtherRotationsGoThroughTheSnappedPolygon) {
    for (double rotation : {90.0000001, 30.0, -45.0, 1e-10}) {
        const Rectangle r(v(1234, -567), v(300000, 100000), rotation);
        ErrorHandler errors;
        const Polygon p = r.to_polygon(errors);
        ASSERT_EQ(p.vertices.size(), 4u) << rotation;
        EXPECT_EQ(r.bounds(errors), p.bounds()) << rotation;
        for (const Vector2i& q : p.vertices) {
            EXPECT_EQ(q[0] % global_config.grid, 0) << rotation;
            EXPECT_EQ(q[1] % global_config.grid, 0) << rotation;
        }
        EXPECT_EQ(r.line_intervals(1, -567, errors), p.line_intervals(1, -567, errors)) << rotation;
        EXPECT_EQ(errors.level, 0) << rotation;
    }
    // A quarter turn's exact bounds contain the snapped polygon of a rotation just beside it.
    ErrorHandler errors;
    const Rectangle exact(v(0, 0), v(300000, 100000), 90);
    const Rectangle beside(v(0, 0), v(300000, 100000), 90.0000001);
    EXPECT_FALSE(beside.quarter_turns().has_value());
    const Box2i b = beside.bounds(errors);
    EXPECT_TRUE(box_contains(exact.bounds(errors), Box2i{v(b.min[0] + 100, b.min[1] + 100),
                                                        v(b.max[0] - 100, b.max[1] - 100)}));
}

TEST(RectangleGeometry, PolygonCorners) {
    ConfigGuard guard;
    global_config.grid = 1;  // corners as computed, before any rounding to a coarser grid
    ErrorHandler errors;
    // Half sizes are truncated: an odd size loses one unit.
    const Polygon small = Rectangle(v(0, 0), v(3, 3), 0).to_polygon(errors);
    EXPECT_EQ(small.vertices, (Ring{v(1, 1), v(-1, 1), v(-1, -1), v(1, -1)}));
    // Odd quarter turns exchange the extents; the ring comes out counter-clockwise.
    const Polygon turned = Rectangle(v(10, 20), v(300, 100), 90).to_polygon(errors);
    EXPECT_EQ(turned.vertices, (Ring{v(-40, -130), v(60, -130), v(60, 170), v(-40, 170)}));
    EXPECT_EQ(turned.vertices, Rectangle(v(10, 20), v(300, 100), -90).to_polygon(errors).vertices);
    // A general angle: every corner within half a unit per coordinate of the true corner.
    const double theta = 30.0 / 180.0 * 3.141592653589793;
    const Rectangle general(v(1000, 2000), v(2000, 1000), 30);
    const Polygon p = general.to_polygon(errors);
    ASSERT_EQ(p.vertices.size(), 4u);
    EXPECT_GT(p.area().sign(), 0);
    for (const Vector2i& q : p.vertices) {
        // Back in the rectangle's own frame the corner sits at (±1000, ±500).
        const double dx = double(q[0] - 1000);
        const double dy = double(q[1] - 2000);
        const double along = std::cos(theta) * dx + std::sin(theta) * dy;
        const double across = -std::sin(theta) * dx + std::cos(theta) * dy;
        EXPECT_NEAR(std::fabs(along), 1000, 1.0);
        EXPECT_NEAR(std::fabs(across), 500, 1.0);
    }
    EXPECT_EQ(errors.level, 0);
}

TEST(RectangleGeometry, PolygonCarriesACopyOfTheProperties) {
    Rectangle r(v(0, 0), v(1000, 1000), 0);
    BaseType::add_gds_property(r.properties, 3, "three");
    ErrorHandler errors;
    const Polygon p = r.to_polygon(errors);
    ASSERT_TRUE(p.properties);
    EXPECT_NE(p.properties, r.properties);
    EXPECT_EQ(*p.properties, *r.properties);
}

TEST(RectangleGeometry, ConversionsRefuseWhatCannotBecomeCoordinates) {
    for (double rotation : {nan, inf, -inf}) {
        const Rectangle r(v(0, 0), v(1000, 1000), rotation);
        ErrorHandler errors;
        EXPECT_TRUE(r.to_polygon(errors).vertices.empty());
        EXPECT_TRUE(errors.has_error());
        ErrorHandler more;
        EXPECT_EQ(r.bounds(more), Box2i{});
        EXPECT_TRUE(r.line_intervals(0, 0, more).empty());
        EXPECT_TRUE(more.has_error());
        // The exact measures do not need the rotation.
        EXPECT_EQ(r.area(more), Area::from_int64(1000000));
    }
    ErrorHandler errors;
    const Rectangle far(v(int64_max - 100, 0), v(1000, 1000), 0);
    EXPECT_TRUE(far.to_polygon(errors).vertices.empty());
    EXPECT_TRUE(errors.has_error());
}

TEST(RectangleGeometry, Measures) {
    ErrorHandler errors;
    const Rectangle r(v(5, 5), v(300, 200), 33);
    EXPECT_EQ(r.area(errors), Area::from_int64(60000));
    EXPECT_EQ(r.perimeter(errors), 1000);
    EXPECT_FALSE(r.is_empty(errors));
    // Exact beyond 64 bits, whatever the rotation.
    const Rectangle big(v(0, 0), v(int64_t(1) << 62, 8), 17);
    EXPECT_EQ(big.area(errors), Area(uint128(1) << 65, false));
    EXPECT_EQ(Rectangle(v(0, 0), v(int64_max, int64_max), 0).perimeter(errors), int64_max);
    for (const Vector2i& size : {v(0, 100), v(100, 0), v(0, 0)}) {
        const Rectangle flat(v(0, 0), size, 0);
        EXPECT_TRUE(flat.is_empty(errors));
        EXPECT_TRUE(flat.area(errors).is_zero());
    }
    EXPECT_EQ(errors.level, 0);
}

TEST(RectangleGeometry, LineIntervals) {
    struct Case {
        Vector2i center, size;
        double rotation;
        int axis;
        int64_t position;
        std::vector<Interval> expected;
    } cases[] = {
        // Touching the edge still gives the full interval; one unit beyond gives nothing.
        {v(0, 0), v(3, 3), 0, 0, 1, {{-1, 1}}},
        {v(0, 0), v(3, 3), 0, 0, -1, {{-1, 1}}},
        {v(0, 0), v(3, 3), 0, 0, 2, {}},
        {v(0, 0), v(300, 100), 90, 0, 50, {{-150, 150}}},
        {v(0, 0), v(300, 100), 90, 0, 51, {}},
        {v(0, 0), v(300, 100), 90, 1, -150, {{-50, 50}}},
        {v(100, -200), v(300, 100), 180, 1, -250, {{-50, 250}}},
        // No interval of positive length, no axis.
        {v(0, 0), v(1, 100), 0, 1, 0, {}},
        {v(0, 0), v(300, 100), 0, 2, 0, {}},
        {v(0, 0), v(300, 100), 0, -1, 0, {}},
        // Far from the origin, where the distance needs more than 64 bits.
        {v(int64_max - 10, 0), v(20, 20), 0, 0, int64_min, {}},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        EXPECT_EQ(Rectangle(c.center, c.size, c.rotation).line_intervals(c.axis, c.position, errors), c.expected)
            << c.rotation << " " << c.axis << " " << c.position;
        EXPECT_EQ(errors.level, 0);
    }
}

TEST(RectangleGeometry, TransformRules) {
    struct Case {
        const char* name;
        Vector2i translation;
        double rotation, scaling;
        bool reflection;
        Vector2i center, size;
        double result_rotation;
    } cases[] = {
        {"move", v(10, -10), 0, 1, false, v(110, 190), v(300, 100), 30},
        {"quarter turn", v(0, 0), 90, 1, false, v(-200, 100), v(300, 100), 120},
        {"reflection", v(0, 0), 0, 1, true, v(100, -200), v(300, 100), -30},
        {"reflection and turn", v(0, 0), 10, 1, true, v(133, -180), v(300, 100), -20},
        // A negative scaling acts on the rotation like a reflection; together with one, like none.
        {"negative scaling", v(0, 0), 90, -1, false, v(200, -100), v(300, 100), 60},
        {"negative scaling reflected", v(0, 0), 90, -1, true, v(-200, -100), v(300, 100), 120},
        {"half", v(0, 0), 0, 0.5, false, v(50, 100), v(150, 50), 30},
        // Sizes and centre are rounded half away from zero.
        {"halves", v(0, 0), 0, -0.005, false, v(-1, -1), v(2, 1), -30},
    };
    for (const Case& c : cases) {
        Rectangle r(v(100, 200), v(300, 100), 30);
        ErrorHandler errors;
        r.transform(c.translation, c.rotation, c.scaling, c.reflection, errors);
        EXPECT_EQ(errors.level, 0) << c.name;
        EXPECT_EQ(r.center(), c.center) << c.name;
        EXPECT_EQ(r.size(), c.size) << c.name;
        EXPECT_DOUBLE_EQ(r.rotation(), c.result_rotation) << c.name;
    }
    // Far from the origin a quarter turn stays exact, and |scaling| 1 keeps sizes no double holds.
    const int64_t far = (int64_t(1) << 61) + 3;
    ErrorHandler errors;
    Rectangle r(v(far, 1), v(far, 1), 0);
    r.transform(v(0, 0), -90, 1, false, errors);
    EXPECT_EQ(r.center(), v(1, -far));
    EXPECT_EQ(r.size(), v(far, 1));
    Rectangle flipped(v(0, 0), v(far, 1), 0);
    flipped.transform(v(0, 0), 0, -1, false, errors);
    EXPECT_EQ(flipped.size(), v(far, 1));
    EXPECT_EQ(errors.level, 0);
}

TEST(RectangleGeometry, RefusedTransformsChangeNothing) {
    const int64_t big = int64_t(1) << 62;
    struct Case {
        const char* name;
        Vector2i center, size;
        double rotation;
        Vector2i translation;
        double delta, scaling;
    } cases[] = {
        {"NaN rotation", v(0, 0), v(100, 100), 0, v(0, 0), nan, 1},
        {"infinite scaling", v(0, 0), v(100, 100), 0, v(0, 0), 0, inf},
        {"centre leaves the range", v(big, 0), v(100, 100), 0, v(big, 0), 0, 2},
        {"size leaves the range", v(0, 0), v(big, 100), 0, v(0, 0), 0, 4},
        {"rotation overflows", v(0, 0), v(100, 100), 1e308, v(0, 0), 1.7e308, 1},
    };
    for (const Case& c : cases) {
        Rectangle r(c.center, c.size, c.rotation);
        ErrorHandler errors;
        r.transform(c.translation, c.delta, c.scaling, false, errors);
        EXPECT_TRUE(errors.has_error()) << c.name;
        EXPECT_EQ(r.center(), c.center) << c.name;
        EXPECT_EQ(r.size(), c.size) << c.name;
        EXPECT_EQ(r.rotation(), c.rotation) << c.name;
    }
    Rectangle r(v(int64_max, 0), v(100, 100), 0);
    ErrorHandler errors;
    r.translate(v(1, 0), errors);
    EXPECT_TRUE(errors.has_error());
    EXPECT_EQ(r.center(), v(int64_max, 0));
}

TEST(RectangleGeometry, SharedRotationScalingAndMirror) {
    ErrorHandler errors;
    // Across the vertical line x = 500: exact, no rounding.
    Rectangle r(v(0, 0), v(300, 100), 30);
    r.mirror(v(500, 700), v(500, 0), errors);
    EXPECT_EQ(r.center(), v(1000, 0));
    EXPECT_EQ(r.rotation(), 150);
    // The x axis, given in either direction.
    for (int64_t end : {3, -3}) {
        Rectangle q(v(100, 200), v(300, 100), 30);
        q.mirror(v(end, 0), v(0, 0), errors);
        EXPECT_EQ(q.center(), v(100, -200));
        EXPECT_EQ(q.rotation(), -30);
    }
    // Coincident axis points: nothing changes.
    Rectangle same(v(100, 200), v(300, 100), 30);
    same.mirror(v(7, 7), v(7, 7), errors);
    EXPECT_EQ(same.center(), v(100, 200));
    EXPECT_EQ(same.rotation(), 30);
    // A quarter turn about a centre far away is exact.
    Rectangle turned(v(1000, 0), v(300, 100), 0);
    turned.rotate(90, v(1000, 1000), errors);
    EXPECT_EQ(turned.center(), v(2000, 1000));
    EXPECT_EQ(turned.rotation(), 90);
    turned.scale(2, v(2000, 0), errors);
    EXPECT_EQ(turned.center(), v(2000, 2000));
    EXPECT_EQ(turned.size(), v(600, 200));
    EXPECT_EQ(errors.level, 0);
}

TEST(RectangleGeometry, CopiesAndCacheKeys) {
    Rectangle r(v(-5, 6), v(300, 100), 12.5);
    BaseType::add_gds_property(r.properties, 1, "one");
    const auto copy = std::static_pointer_cast<Rectangle>(r.copy());
    EXPECT_TRUE(structures_equal(*copy, r));
    EXPECT_EQ(copy->rotation(), r.rotation());
    EXPECT_EQ(copy->structure_kind(), StructureKind::Rectangle);
    EXPECT_EQ(copy->store_type, StoreType::Rectangle);
    ASSERT_TRUE(copy->properties);
    EXPECT_NE(copy->properties, r.properties);
    EXPECT_EQ(*copy->properties, *r.properties);
    EXPECT_NE(copy->id(), r.id());

    CacheKeyOrdinals ordinals;
    std::string key;
    EXPECT_TRUE(r.append_cache_key(key, ordinals));
    std::string expected(4, '\0');  // structure kind 0
    for (int64_t value : {int64_t(-5), int64_t(6), int64_t(300), int64_t(100)})
        for (int i = 0; i < 8; ++i) expected.push_back(char(uint64_t(value) >> (8 * i) & 0xFF));
    const uint64_t bits = std::bit_cast<uint64_t>(12.5);
    for (int i = 0; i < 8; ++i) expected.push_back(char(bits >> (8 * i) & 0xFF));
    EXPECT_EQ(key, expected);
    // Properties take no part.
    std::string copy_key;
    copy->properties.reset();
    copy->append_cache_key(copy_key, ordinals);
    EXPECT_EQ(copy_key, key);
}

TEST(RectangleGeometry, TextForms) {
    const Rectangle r(v(100000, -250000), v(300000, 100), 45);
    EXPECT_EQ(r.to_string(true), "Rectangle(center=(1, -2.5), size=(3, 0.001), rotation=45)");
    EXPECT_EQ(r.to_string(false), "Rectangle at (1, -2.5)");
    EXPECT_EQ(Rectangle(v(0, 0), v(1, 1), 1.0 / 3).to_string(true),
              "Rectangle(center=(0, 0), size=(1e-05, 1e-05), rotation=0.333333)");
}

}  // namespace
}  // namespace tessel::test_rectangle_geometry
