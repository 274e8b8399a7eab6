// The pieces of the solid-tree way: which masks have a dilated operation node, and which
// constructive solids are empty by the look of their operand sets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/constructive_solid.hpp"
#include "layout/extruded.hpp"
#include "layout/mask_solids.hpp"
#include "layout/mask_spec.hpp"
#include "layout/rectangle.hpp"
#include "mask_test_support.hpp"
#include "solid_test_support.hpp"

namespace tessel::test_mask_solids {
namespace {

using mask_test_support::layer;
using mask_test_support::raw_node;

// A dilation of either sign counts once it sits on an operation node, whether that node is the
// root or lies at some depth in operand1 or operand2. A dilation on a layer leaf does not count,
// and neither does a translation. The masks come from raw_node because node() resets the dilation
// of a mask without operands to 0, which would turn the dilated bounds case into plain bounds.
TEST(MaskSolids, DilationCountsOnOperationNodesReachedThroughOperationNodes) {
    const Layer one{1, 0};
    struct Case {
        std::string name;
        MaskSpec mask;
        bool expected;
    } cases[] = {
        {"layer", MaskSpec::layer_mask(one, 100), false},
        {"bounds", MaskSpec(), false},
        {"dilated bounds", raw_node({}, {}, boolean_union, 100), true},
        {"dilated node", raw_node({layer(1)}, {layer(2)}, boolean_difference, -100), true},
        {"dilated leaves only", raw_node({MaskSpec::layer_mask(one, 100)}, {layer(2)}, boolean_difference), false},
        {"dilated node in operand2",
         raw_node({layer(1)}, {raw_node({layer(2), layer(3)}, {}, boolean_union, 100)}, boolean_intersection), true},
        {"dilated node two levels down",
         raw_node({raw_node({raw_node({layer(2)}, {layer(3)}, boolean_union, -1)}, {}, boolean_union)}, {layer(1)},
                  boolean_difference),
         true},
        {"moved node", raw_node({layer(1)}, {layer(2)}, boolean_union, 0, Vector2i{{100, 0}}), false},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing case by its
    // name.
    for (const Case& c : cases) EXPECT_EQ(has_operation_dilation(c.mask), c.expected) << c.name;
}

// Each block spans 0 to 100 in y, so two blocks can only be apart in x or in z.
std::shared_ptr<Structure3D> block(int64_t x0, int64_t x1, int64_t z0 = 0, int64_t z1 = 100) {
    return std::make_shared<Extruded>(solid_test::medium(), std::make_shared<Rectangle>(Box2i{{{x0, 0}}, {{x1, 100}}}),
                                      Vector2i{{z0, z1}}, Vector2i{{0, 0}}, 2);
}

// A false result does not prove that the solid has volume. Blocks a and touching share only the
// plane x = 100, yet their intersection is not reported as empty. Likewise a and apart together
// have a box from 0 to 400 in x, which meets the block at 200 to 250 although that block lies in
// the gap between them. A difference needs no box test: with the operands apart, the first set
// remains whole.
TEST(MaskSolids, ConstructiveSolidsEmptyByTheirOperandSets) {
    const auto a = block(0, 100);
    const auto b = block(50, 150);
    const auto touching = block(100, 200);
    const auto apart = block(300, 400);
    // Same x range as a, with a gap from 100 to 200 in z.
    const auto above = block(0, 100, 200, 300);
    struct Case {
        std::string name;
        OperandSet first;
        OperandSet second;
        BooleanOperation operation;
        bool expected;
    } cases[] = {
        {"both empty union", {}, {}, boolean_union, true},
        {"both empty difference", {}, {}, boolean_difference, true},
        {"intersection, second empty", {a}, {}, boolean_intersection, true},
        {"intersection, first empty", {}, {a}, boolean_intersection, true},
        {"difference, first empty", {}, {a}, boolean_difference, true},
        {"symmetric difference, first empty", {}, {a}, boolean_symmetric_difference, false},
        {"difference, second empty", {a}, {}, boolean_difference, false},
        {"union", {a}, {}, boolean_union, false},
        {"intersection, overlapping", {a}, {b}, boolean_intersection, false},
        {"intersection, touching", {a}, {touching}, boolean_intersection, false},
        {"intersection, apart in x", {a}, {apart}, boolean_intersection, true},
        {"intersection, apart in z", {a}, {above}, boolean_intersection, true},
        // The sets are judged by the boxes of their unions.
        {"intersection, sets' boxes meet", {a, apart}, {block(200, 250)}, boolean_intersection, false},
        {"difference, apart", {a}, {apart}, boolean_difference, false},
    };
    for (const Case& c : cases) {
        // A new handler for each case keeps an error in one from showing up in the next.
        ErrorHandler errors;
        const ConstructiveSolid solid(c.first, c.second, c.operation, solid_test::medium());
        EXPECT_EQ(is_empty_constructive_solid(solid, errors), c.expected) << c.name;
        // Without this check, a failure inside the call could pass for a plain answer.
        EXPECT_FALSE(errors.has_error()) << c.name;
    }
}

}  // namespace
}  // namespace tessel::test_mask_solids
