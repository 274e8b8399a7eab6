// Structure equality: exact ring comparison of polygons, and equality of covered area through the
// boolean engine, including empty shapes and shapes beyond the engine's extent.
#include <gtest/gtest.h>

#include "core/properties.hpp"
#include "layout/structure_equality.hpp"
#include "geometry/polygon_boolean.hpp"
#include "polygon_test_support.hpp"

namespace tessel::test_structure_equality {
namespace {

using namespace polygon_testing;

// Each row gives two answers for one pair: the exact comparison depends on start vertex,
// orientation and collinear vertices, the geometric one only on the covered area. Two-vertex
// polygons cover nothing, so there the bounds decide: 1000 against 1000 is equal, 1000 against 900
// is not.
TEST(StructureEquality, Table) {
    const Ring square = box_ring(0, 0, 1000, 1000);
    const Ring shifted_start = {v(1000, 0), v(1000, 1000), v(0, 1000), v(0, 0)};
    struct Case {
        const char* name;
        Polygon a, b;
        bool equal, geometrically_equal;
    } cases[] = {
        {"same rings", Polygon(square), Polygon(square), true, true},
        {"other start vertex", Polygon(square), Polygon(shifted_start), false, true},
        {"other orientation", Polygon(square), Polygon(reversed(square)), false, true},
        {"extra collinear vertex", Polygon(square), Polygon({v(0, 0), v(500, 0), v(1000, 0), v(1000, 1000), v(0, 1000)}),
         false, true},
        {"other shape", Polygon(square), Polygon(box_ring(0, 0, 1000, 1100)), false, false},
        {"hole", Polygon(square, {box_ring(100, 100, 200, 200)}), Polygon(square), false, false},
        {"empty, same bounds", Polygon({v(0, 0), v(1000, 0)}), Polygon({v(1000, 0), v(0, 0)}), false, true},
        {"empty, other bounds", Polygon({v(0, 0), v(1000, 0)}), Polygon({v(0, 0), v(900, 0)}), false, false},
        {"empty and not", Polygon({v(0, 0), v(1000, 0)}), Polygon(square), false, false},
    };
    // The reference is not const because the loop adds a property to a. With b left without it,
    // the rows expected to be equal also show that properties are ignored.
    for (Case& c : cases) {
        BaseType::add_gds_property(c.a.properties, 1, "not compared");
        ErrorHandler errors;
        EXPECT_EQ(structures_equal(c.a, c.b), c.equal) << c.name;
        EXPECT_EQ(structures_equal(c.b, c.a), c.equal) << c.name;
        EXPECT_EQ(structures_geometrically_equal(c.a, c.b, errors), c.geometrically_equal) << c.name;
        EXPECT_TRUE(structures_equal(c.a, c.a)) << c.name;
        // Empty shapes must be compared without raising the error level too.
        EXPECT_EQ(errors.level, 0) << c.name;
    }
}

TEST(StructureEquality, BeyondTheBooleanExtentComparesRings) {
    // Rounds up to a multiple of 100 that lies strictly above the extent, because the division
    // truncates before 1 is added: an extent of 1050 would give (10 + 1) * 100 = 1100, and 1000
    // would also give 1100.
    const int64_t wide = (boolean_max_extent / 100 + 1) * 100;
    const Polygon a(box_ring(0, 0, wide, 100));
    const Polygon b(box_ring(0, 0, wide, 100));
    const Polygon c(box_ring(0, 0, wide, 200));
    ErrorHandler errors;
    // Here a and b have identical rings, so comparing rings is enough to find them equal; c
    // differs only in height.
    EXPECT_TRUE(structures_geometrically_equal(a, b, errors));
    EXPECT_FALSE(structures_geometrically_equal(a, c, errors));
}

}  // namespace
}  // namespace tessel::test_structure_equality
