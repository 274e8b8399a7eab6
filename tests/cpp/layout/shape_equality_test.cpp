// Equality of rectangles and circles: rotations modulo 180 for rectangles; for circles ignored on
// full round shapes, modulo 180 on full ellipses and elliptical rings (whose outline a rotation
// changes), modulo 360 on sectors; and geometric equality across kinds.
#include <gtest/gtest.h>

#include <memory>

#include "layout/circle.hpp"
#include "core/properties.hpp"
#include "layout/rectangle.hpp"
#include "layout/structure_equality.hpp"
#include "polygon_test_support.hpp"

namespace tessel::test_shape_equality {
namespace {

using namespace polygon_testing;

std::shared_ptr<Structure> rect(double rotation, Vector2i size = v(3000, 1000), Vector2i center = v(0, 0)) {
    return std::make_shared<Rectangle>(center, size, rotation);
}

std::shared_ptr<Structure> circle(Vector2i radius, Vector2i inner, double start, double end, double rotation,
                                  uint32_t min_evals = 0, Vector2i center = v(0, 0)) {
    return std::make_shared<Circle>(radius, inner, center, start, end, rotation, min_evals);
}

TEST(ShapeEquality, Table) {
    const Vector2i round = v(1000, 1000);
    const Vector2i oval = v(2000, 1000);
    const Vector2i none = v(0, 0);
    struct Case {
        const char* name;
        std::shared_ptr<Structure> a, b;
        bool equal;
    } cases[] = {
        {"rectangle, half turn", rect(0), rect(180), true},
        {"rectangle, 10 and 190", rect(10), rect(190), true},
        {"rectangle, -90 and 270", rect(-90), rect(270), true},
        {"rectangle, quarter turn with swapped size", rect(0), rect(90, v(1000, 3000)), false},
        {"rectangle, other centre", rect(0), rect(0, v(3000, 1000), v(1, 0)), false},
        {"rectangle, other size", rect(0), rect(0, v(3000, 1001)), false},
        {"rectangle, rotation off by 1e-12", rect(0), rect(1e-12), false},
        {"round circle, any rotation", circle(round, none, 0, 0, 0), circle(round, none, 0, 0, 37), true},
        {"round ring, any rotation", circle(round, v(300, 300), 0, 0, 0), circle(round, v(300, 300), 0, 0, 90), true},
        {"min_evals take no part", circle(round, none, 0, 0, 0, 3), circle(round, none, 0, 0, 0, 300), true},
        {"sector, full turn apart", circle(round, none, 0, 90, 10), circle(round, none, 0, 90, 370), true},
        {"sector, half turn apart", circle(round, none, 0, 90, 10), circle(round, none, 0, 90, 190), false},
        {"sector, other angles", circle(round, none, 0, 90, 0), circle(round, none, 0, 91, 0), false},
        // A full shape stored as (30, 30) is still a different record from (0, 0).
        {"full shape, other stored angles", circle(round, none, 30, 30, 0), circle(round, none, 0, 0, 0), false},
        // The rotation turns the outline of an ellipse; a half turn maps it onto itself.
        {"ellipse, half turn", circle(oval, none, 0, 0, 20), circle(oval, none, 0, 0, 200), true},
        {"ellipse, -180 and 540", circle(oval, none, 0, 0, -180), circle(oval, none, 0, 0, 540), true},
        {"ellipse, quarter turn", circle(oval, none, 0, 0, 0), circle(oval, none, 0, 0, 90), false},
        {"ellipse, small turn", circle(oval, none, 0, 0, 0), circle(oval, none, 0, 0, 1), false},
        {"elliptical ring, half turn", circle(round, v(500, 300), 0, 0, 0), circle(round, v(500, 300), 0, 0, 180),
         true},
        {"elliptical ring, quarter turn", circle(round, v(500, 300), 0, 0, 0), circle(round, v(500, 300), 0, 0, 90),
         false},
        {"other inner radius", circle(round, v(500, 500), 0, 0, 0), circle(round, v(500, 499), 0, 0, 0), false},
        {"other centre", circle(round, none, 0, 0, 0), circle(round, none, 0, 0, 0, 0, v(0, 1)), false},
        {"rectangle and polygon", rect(0), std::make_shared<Polygon>(box_ring(-1500, -500, 1500, 500)), false},
    };
    for (const Case& c : cases) {
        BaseType::add_gds_property(c.a->properties, 1, "not compared");
        EXPECT_EQ(structures_equal(*c.a, *c.b), c.equal) << c.name;
        EXPECT_EQ(structures_equal(*c.b, *c.a), c.equal) << c.name;
        EXPECT_TRUE(structures_equal(*c.a, *c.a)) << c.name;
        EXPECT_TRUE(structures_equal(*c.a, *c.a->copy())) << c.name;
    }
}

TEST(ShapeEquality, GeometricEqualityAcrossKinds) {
    ErrorHandler errors;
    // A rectangle equals the polygon of its corners when these lie on grid points.
    const auto r = rect(0);
    const Polygon corners(box_ring(-1500, -500, 1500, 500));
    EXPECT_TRUE(structures_geometrically_equal(*r, corners, errors));
    EXPECT_TRUE(structures_geometrically_equal(*rect(90, v(1000, 3000)), *r, errors));
    EXPECT_FALSE(structures_geometrically_equal(*rect(0, v(3000, 1200)), *r, errors));
    // A circle equals its own polygon, and a half-turned ellipse with an even point count its twin.
    const auto ellipse = circle(v(200000, 100000), v(0, 0), 0, 0, 0, 40);
    const Polygon outline = static_cast<const Circle&>(*ellipse).to_polygon(errors);
    EXPECT_TRUE(structures_geometrically_equal(*ellipse, outline, errors));
    EXPECT_TRUE(structures_geometrically_equal(*ellipse, *circle(v(200000, 100000), v(0, 0), 0, 0, 180, 40), errors));
    EXPECT_FALSE(structures_geometrically_equal(*ellipse, *circle(v(200000, 100000), v(0, 0), 0, 0, 90, 40), errors));
    // Empty shapes are equal exactly when their bounds coincide; empty and non-empty never are.
    EXPECT_TRUE(structures_geometrically_equal(*rect(0, v(0, 1000)), *rect(180, v(0, 1000)), errors));
    EXPECT_FALSE(structures_geometrically_equal(*rect(0, v(0, 1000)), *rect(0, v(0, 1200)), errors));
    EXPECT_FALSE(structures_geometrically_equal(*rect(0, v(0, 1000)), *r, errors));
    EXPECT_TRUE(structures_geometrically_equal(*circle(v(0, 500), v(0, 0), 0, 0, 0), *rect(0, v(0, 1000)), errors));
    EXPECT_EQ(errors.level, 0);
}

}  // namespace
}  // namespace tessel::test_shape_equality
