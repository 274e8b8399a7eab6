// Equality of solids: exact by kind, media by their own comparison, constructive operands by
// identity, properties never.
#include "layout/structure3d_equality.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "layout/polygon.hpp"
#include "layout/constructive_solid.hpp"
#include "layout/extruded.hpp"
#include "layout/polyhedron.hpp"
#include "../geometry/kernel_test_support.hpp"
#include "solid_test_support.hpp"

namespace tessel::test_structure3d_equality {
namespace {

using namespace solid_test;
using kernel_test::box;

// One row of the table: two solids and whether they must compare equal. Both pointers are
// dereferenced by the loop, so neither may be null; a missing face goes inside an Extruded
// instead.
struct EqualityCase {
    const char* name;
    std::shared_ptr<Structure3D> a;
    std::shared_ptr<Structure3D> b;
    bool equal;
};

// The defaults describe one reference extrusion, so a row spells out the argument it varies and
// the ones before it. Each call makes a new object, which means that two calls with the same face
// never compare equal through object identity. The face may be null.
std::shared_ptr<Structure3D> extruded(std::shared_ptr<Structure> face, Vector2i limits = {{0, 10}},
                                      Vector2i dilations = {{0, 0}}, int32_t axis = 2,
                                      std::shared_ptr<Medium> m = medium()) {
    return std::make_shared<Extruded>(std::move(m), std::move(face), limits, dilations, axis);
}

// Wraps the operand sets in a new solid on each call, so equality has to come from the operands,
// the operation and the medium. Either set may be empty.
std::shared_ptr<Structure3D> csg(OperandSet first, OperandSet second, BooleanOperation operation,
                                 std::shared_ptr<Medium> m = medium()) {
    return std::make_shared<ConstructiveSolid>(std::move(first), std::move(second), operation, std::move(m));
}

TEST(Structure3DEquality, ByKind) {
    const auto tetra = tetrahedron();
    auto with_properties = tetrahedron();
    BaseType::add_gds_property(with_properties->properties, 4, "four");
    auto moved = std::make_shared<Polyhedron>(medium(), tetra->vertices(), tetra->triangles());
    ErrorHandler errors;
    // The coordinates are edited in a copy and handed back through the setter. If the setter
    // refused them, moved would still equal tetra, so the test stops there rather than fail later
    // in the table.
    auto vertices = moved->vertices();
    vertices[3][2] += 1;
    ASSERT_TRUE(moved->set_vertices(vertices, errors));
    auto reordered = std::make_shared<Polyhedron>(medium(), tetra->vertices(), tetra->triangles());
    auto triangles = reordered->triangles();
    // Swapping two triangles leaves the surface as it was and changes only the stored order, which
    // is enough to make the polyhedra unequal.
    std::swap(triangles[0], triangles[1]);
    ASSERT_TRUE(reordered->set_triangles(triangles, errors));

    const auto face = std::make_shared<Polygon>(box(0, 0, 1000, 500));
    const auto same_face = std::make_shared<Polygon>(box(0, 0, 1000, 500));
    const auto shifted_face = std::make_shared<Polygon>(box(0, 100, 1000, 600));
    // Equal in value but separate objects, which lets the constructive rows tell the order, the
    // number and the set of the operands apart.
    const auto a = tetrahedron();
    const auto b = tetrahedron();

    // Most unequal rows change a single thing against their partner, so a failure points at the
    // property that was missed. In "equal operands matched once each", a and b are equal in value:
    // if a could be matched twice, {a, b} would wrongly be found inside {a, SiO2 tetrahedron}.
    const EqualityCase cases[] = {
        {"the same object", tetra, tetra, true},
        {"equal polyhedra", tetra, tetrahedron(), true},
        {"properties do not count", tetra, with_properties, true},
        {"a vertex moved", tetra, moved, false},
        {"triangles reordered", tetra, reordered, false},
        {"other medium", tetra, tetrahedron(100000, medium("SiO2")), false},
        {"other kinds", tetra, extruded(face), false},
        {"equal faces, distinct objects", extruded(face), extruded(same_face), true},
        {"other face", extruded(face), extruded(shifted_face), false},
        {"face missing on one side", extruded(face), extruded(nullptr), false},
        {"no face on either side", extruded(nullptr), extruded(nullptr), true},
        {"other limits", extruded(face), extruded(face, {{0, 11}}), false},
        {"other dilations", extruded(face), extruded(face, {{0, 10}}, {{0, 100}}), false},
        {"other axis", extruded(face), extruded(face, {{0, 10}}, {{0, 0}}, 0), false},
        {"extruded, other medium", extruded(face), extruded(face, {{0, 10}}, {{0, 0}}, 2, medium("Ge")), false},
        {"same operands", csg({a, b}, {a}, boolean_difference), csg({b, a}, {a}, boolean_difference), true},
        {"distinct equal operands", csg({a}, {}, boolean_union), csg({tetrahedron()}, {}, boolean_union), true},
        {"distinct operands, one moved", csg({a, b}, {}, boolean_union), csg({a, moved}, {}, boolean_union), false},
        {"equal operands matched once each", csg({a, b}, {}, boolean_union), csg({a, tetrahedron(100000, medium("SiO2"))}, {}, boolean_union), false},
        {"other operation", csg({a}, {b}, boolean_difference), csg({a}, {b}, boolean_intersection), false},
        {"operands in the other set", csg({a}, {b}, boolean_union), csg({a, b}, {}, boolean_union), false},
        {"one operand fewer", csg({a, b}, {}, boolean_union), csg({a}, {}, boolean_union), false},
        {"csg, other medium", csg({a}, {}, boolean_union), csg({a}, {}, boolean_union, medium("Ge")), false},
    };
    for (const EqualityCase& c : cases) {
        EXPECT_EQ(structures3d_equal(*c.a, *c.b), c.equal) << c.name;
        // The swapped call catches a comparison that only looks for the first solid's parts in the
        // second.
        EXPECT_EQ(structures3d_equal(*c.b, *c.a), c.equal) << c.name << " (swapped)";
    }
}

}  // namespace
}  // namespace tessel::test_structure3d_equality
