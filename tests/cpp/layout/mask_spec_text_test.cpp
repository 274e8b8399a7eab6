// Text forms of mask specifications: the repr form and the mask expression text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/mask_spec.hpp"
#include "mask_test_support.hpp"

namespace tessel::test_mask_spec_text {
namespace {

using namespace mask_test_support;

// Each row pairs one specification with the two texts it must produce, and the first test runs
// every row through `to_string` in both modes. The other two tests call `MaskSpec::print` directly
// as well, to reach what the table leaves out: layer names and the flag for text that sits inside
// a larger expression.
struct Case {
    const char* label;
    MaskSpec spec;
    std::string repr;
    std::string expression;
};

TEST(MaskSpecText, ReprAndExpression) {
    // Lengths are stored as integers and printed divided by 100000, with about six significant
    // digits: 10000 gives 0.1, -250 gives -0.0025, 1 gives 1e-05, and 123456789012345 gives
    // 1.23457e+09. Zero dilation and zero translation are left out of both forms. The expression
    // is lossier than the repr: the moved bounds print as a bare `()`, and a difference with only
    // `operand2` prints as a plain union. Rows built with `raw_node` keep their fields exactly as
    // given, since the operation constructor may simplify them.
    const Case cases[] = {
        {"layer", layer(1), "MaskSpec((1, 0))", "(1, 0)"},
        {"dilated layer", MaskSpec::layer_mask({1, 0}, 10000), "MaskSpec((1, 0), dilation=0.1)", "(1, 0)**0.1"},
        {"moved and dilated layer", MaskSpec::layer_mask({1, 0}, 10000, Vector2i{{100000, 200000}}),
         "MaskSpec((1, 0), dilation=0.1, translation=(1, 2))", "(1, 0)**0.1@(1, 2)"},
        {"moved layer", MaskSpec::layer_mask({1, 0}, 0, Vector2i{{50000, -100000}}),
         "MaskSpec((1, 0), translation=(0.5, -1))", "(1, 0)@(0.5, -1)"},
        {"bounds", MaskSpec(), "MaskSpec(operand1=[], operand2=[], operation='+')", "()"},
        {"moved bounds", raw_node({}, {}, boolean_union, 0, Vector2i{{100000, 0}}),
         "MaskSpec(operand1=[], operand2=[], operation='+', translation=(1, 0))", "()"},
        {"difference", node({layer(1)}, {layer(2)}, boolean_difference),
         "MaskSpec(operand1=[MaskSpec((1, 0))], operand2=[MaskSpec((2, 0))], operation='-')", "(1, 0) - (2, 0)"},
        {"inversion", node({MaskSpec()}, {layer(0)}, boolean_difference),
         "MaskSpec(operand1=[MaskSpec(operand1=[], operand2=[], operation='+')], operand2=[MaskSpec((0, 0))], "
         "operation='-')",
         "() - (0, 0)"},
        {"intersection of a union", node({layer(1), layer(2)}, {layer(3)}, boolean_intersection),
         "MaskSpec(operand1=[MaskSpec((1, 0)), MaskSpec((2, 0))], operand2=[MaskSpec((3, 0))], operation='*')",
         "((1, 0) + (2, 0)) * (3, 0)"},
        {"dilated union", node({layer(1), layer(2)}, {}, boolean_union, 10000),
         "MaskSpec(operand1=[MaskSpec((1, 0)), MaskSpec((2, 0))], operand2=[], operation='+', dilation=0.1)",
         "((1, 0) + (2, 0))**0.1"},
        {"eroded union", node({layer(1), layer(2)}, {}, boolean_union, -10000),
         "MaskSpec(operand1=[MaskSpec((1, 0)), MaskSpec((2, 0))], operand2=[], operation='+', dilation=-0.1)",
         "((1, 0) + (2, 0))**(-0.1)"},
        {"plain union", node({layer(1), layer(2)}, {}, boolean_union),
         "MaskSpec(operand1=[MaskSpec((1, 0)), MaskSpec((2, 0))], operand2=[], operation='+')",
         "(1, 0) + (2, 0)"},
        {"moved symmetric difference", raw_node({layer(1)}, {layer(2), layer(3)}, boolean_symmetric_difference, 0,
                                                Vector2i{{-250, 1}}),
         "MaskSpec(operand1=[MaskSpec((1, 0))], operand2=[MaskSpec((2, 0)), MaskSpec((3, 0))], operation='^', "
         "translation=(-0.0025, 1e-05))",
         "((1, 0) ^ ((2, 0) + (3, 0)))@(-0.0025, 1e-05)"},
        {"only operand2", raw_node({}, {layer(2), layer(3)}, boolean_difference),
         "MaskSpec(operand1=[], operand2=[MaskSpec((2, 0)), MaskSpec((3, 0))], operation='-')", "(2, 0) + (3, 0)"},
        {"large dilation", MaskSpec::layer_mask({7, 3}, 123456789012345),
         "MaskSpec((7, 3), dilation=1.23457e+09)", "(7, 3)**1.23457e+09"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message; the expectations below don't stop the loop, so one
        // run reports every row that differs.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.spec.to_string(true), c.repr);
        EXPECT_EQ(c.spec.to_string(false), c.expression);
    }
}

TEST(MaskSpecText, NestedOperands) {
    // Operands are written nested: a union inside another expression is enclosed when it holds more
    // than one element.
    const MaskSpec inner_union = node({layer(1), layer(2)}, {}, boolean_union);
    const MaskSpec inner_difference = node({layer(3)}, {layer(4)}, boolean_difference);
    // `raw_node` keeps the union as a single element of `operand1`, so its parentheses must come
    // from the nested element, not from a list of two layers as in the table's intersection row.
    const MaskSpec outer = raw_node({inner_union}, {inner_difference}, boolean_intersection);
    EXPECT_EQ(outer.to_string(false), "((1, 0) + (2, 0)) * ((3, 0) - (4, 0))");
    EXPECT_EQ(MaskSpec::print(inner_union, {}, false, true), "((1, 0) + (2, 0))");
    // A layer's text already carries its own parentheses, so the nested flag adds no second pair.
    EXPECT_EQ(MaskSpec::print(layer(1), {}, false, true), "(1, 0)");
}

TEST(MaskSpecText, LayerNames) {
    // Keys are layer and datatype pairs. The single quotes belong to the names themselves, and
    // printing inserts the text unchanged.
    const LayerNames names{{{0, 0}, "'A'"}, {{1, 0}, "'B'"}};
    const MaskSpec spec = node({layer(0)}, {layer(1)}, boolean_intersection);
    EXPECT_EQ(MaskSpec::print(spec, names, false, false), "'A' * 'B'");
    // The third argument selects the repr form, where a name replaces the number pair inside
    // `MaskSpec(...)`.
    EXPECT_EQ(MaskSpec::print(spec, names, true, false),
              "MaskSpec(operand1=[MaskSpec('A')], operand2=[MaskSpec('B')], operation='*')");
    // Layer (2, 0) has no entry in `names`, so it falls back to its numbers while its neighbour is
    // still printed by name.
    EXPECT_EQ(MaskSpec::print(node({layer(0)}, {layer(2)}, boolean_union), names, false, false), "'A' + (2, 0)");
}

}  // namespace
}  // namespace tessel::test_mask_spec_text
