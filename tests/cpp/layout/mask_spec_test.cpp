// Mask specifications: simplification, order of operand lists, equality, hash, memoised copies and
// the small builders.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/copy_memo.hpp"
#include "core/properties.hpp"
#include "layout/mask_spec.hpp"
#include "mask_test_support.hpp"

namespace tessel::test_mask_spec {
namespace {

using namespace mask_test_support;

void expect_layer(const MaskSpec& spec, Layer expected, int64_t dilation = 0, Vector2i translation = {}) {
    EXPECT_TRUE(spec.is_layer());
    EXPECT_EQ(spec.layer, expected);
    EXPECT_EQ(spec.dilation, dilation);
    EXPECT_EQ(spec.translation, translation);
    EXPECT_TRUE(spec.operand1.empty());
    EXPECT_TRUE(spec.operand2.empty());
}

std::vector<Layer> layers_of(const std::vector<MaskSpec>& list) {
    std::vector<Layer> result;
    for (const MaskSpec& m : list) result.push_back(m.layer);
    return result;
}

TEST(MaskSpec, DefaultIsTheFullBounds) {
    const MaskSpec bounds;
    EXPECT_EQ(bounds.store_type, StoreType::MaskSpec);
    EXPECT_EQ(bounds.mask_type, mask_type_boolean);
    EXPECT_EQ(bounds.operation, boolean_union);
    EXPECT_FALSE(bounds.has_operands());
    EXPECT_EQ(bounds.dilation, 0);
    EXPECT_EQ(bounds.translation, Vector2i{});
    EXPECT_EQ(bounds.nesting_depth(), 1);
}

TEST(MaskSpec, SimplificationWithoutOperands) {
    const MaskSpec spec = node({}, {}, boolean_difference, 500, Vector2i{{3, 4}});
    EXPECT_FALSE(spec.has_operands());
    EXPECT_EQ(spec.operation, boolean_union);
    EXPECT_EQ(spec.dilation, 0);
    EXPECT_EQ(spec.translation, (Vector2i{{3, 4}}));  // kept
}

TEST(MaskSpec, SimplificationFoldsALoneOperand) {
    // An empty operand1 takes operand2 as a union, which folds into its element.
    expect_layer(node({}, {layer(1)}, boolean_difference), {1, 0});
    // Duplicates of a union go; the lone layer folds, keeping the node's dilation.
    expect_layer(node({layer(1), layer(1)}, {}, boolean_union), {1, 0});
    // Dilations of the same sign add, and so do translations.
    expect_layer(node({MaskSpec::layer_mask({1, 0}, 20000, Vector2i{{1, 2}})}, {}, boolean_union, 10000,
                      Vector2i{{10, 20}}),
                 {1, 0}, 30000, Vector2i{{11, 22}});
    // Opposite signs refuse the fold: the node keeps its operand and becomes a union.
    const MaskSpec refused = node({MaskSpec::layer_mask({1, 0}, 20000)}, {}, boolean_intersection, -10000);
    EXPECT_FALSE(refused.is_layer());
    EXPECT_EQ(refused.operation, boolean_union);
    EXPECT_EQ(refused.dilation, -10000);
    ASSERT_EQ(refused.operand1.size(), 1u);
    EXPECT_EQ(refused.operand1[0].dilation, 20000);
    // A zero on either side never refuses it.
    expect_layer(node({MaskSpec::layer_mask({1, 0}, -5)}, {}, boolean_union, 0), {1, 0}, -5);
}

TEST(MaskSpec, SimplificationFoldsIntoANode) {
    // The union of two equal differences is that difference.
    const MaskSpec difference = node({layer(1)}, {layer(2)}, boolean_difference);
    const MaskSpec spec = node({difference, difference}, {}, boolean_union);
    EXPECT_FALSE(spec.is_layer());
    EXPECT_EQ(spec.operation, boolean_difference);
    EXPECT_EQ(layers_of(spec.operand1), (std::vector<Layer>{{1, 0}}));
    EXPECT_EQ(layers_of(spec.operand2), (std::vector<Layer>{{2, 0}}));
    // Two full bounds make the full bounds.
    const MaskSpec bounds = node({MaskSpec(), MaskSpec()}, {}, boolean_union);
    EXPECT_FALSE(bounds.has_operands());
    EXPECT_FALSE(bounds.is_layer());
}

TEST(MaskSpec, SimplificationOfOtherOperations) {
    // Intersection: operand1 loses its duplicate but is not folded while operand2 holds elements.
    const MaskSpec spec = node({layer(1), layer(1)}, {layer(2)}, boolean_intersection);
    EXPECT_EQ(spec.operation, boolean_intersection);
    EXPECT_EQ(layers_of(spec.operand1), (std::vector<Layer>{{1, 0}}));
    EXPECT_EQ(layers_of(spec.operand2), (std::vector<Layer>{{2, 0}}));
    // Layer leaves are left alone.
    MaskSpec leaf = MaskSpec::layer_mask({4, 0}, -3);
    leaf.operation = boolean_difference;
    leaf.simplify();
    EXPECT_EQ(leaf.operation, boolean_difference);
    expect_layer(leaf, {4, 0}, -3);
}

TEST(MaskSpec, OperandListsKeepTheirOrder) {
    // Duplicates are dropped where they recur; the first of equal elements stays in its place, and
    // a union appends operand2's new elements after operand1's.
    const MaskSpec unite = node({layer(5), layer(3), layer(5), layer(1)}, {layer(3), layer(9), layer(2)}, boolean_union);
    EXPECT_EQ(layers_of(unite.operand1), (std::vector<Layer>{{5, 0}, {3, 0}, {1, 0}, {9, 0}, {2, 0}}));
    EXPECT_TRUE(unite.operand2.empty());
    const MaskSpec cut = node({layer(7), layer(4), layer(7)}, {layer(8), layer(6), layer(8)}, boolean_difference);
    EXPECT_EQ(layers_of(cut.operand1), (std::vector<Layer>{{7, 0}, {4, 0}}));
    EXPECT_EQ(layers_of(cut.operand2), (std::vector<Layer>{{8, 0}, {6, 0}}));
    EXPECT_EQ(unite.to_string(false), "(5, 0) + (3, 0) + (1, 0) + (9, 0) + (2, 0)");
}

TEST(MaskSpec, EqualityAndHashTreatListsAsSets) {
    const MaskSpec ab = raw_node({layer(1), layer(2)}, {}, boolean_intersection);
    const MaskSpec ba = raw_node({layer(2), layer(1)}, {}, boolean_intersection);
    const MaskSpec aab = raw_node({layer(1), layer(1), layer(2)}, {}, boolean_intersection);
    const MaskSpec a = raw_node({layer(1)}, {}, boolean_intersection);
    const MaskSpec aa = raw_node({layer(1), layer(1)}, {}, boolean_intersection);
    EXPECT_TRUE(ab == ba);
    EXPECT_TRUE(ab == aab);
    EXPECT_TRUE(a == aa);
    EXPECT_FALSE(ab == a);
    EXPECT_EQ(ab.hash(), ba.hash());
    EXPECT_EQ(ab.hash(), aab.hash());
    EXPECT_EQ(a.hash(), aa.hash());

    auto differs = [&](auto change) {
        MaskSpec other = ab;
        change(other);
        return !(ab == other) && !(other == ab);
    };
    EXPECT_TRUE(differs([](MaskSpec& m) { m.dilation = 1; }));
    EXPECT_TRUE(differs([](MaskSpec& m) { m.translation[1] = -1; }));
    EXPECT_TRUE(differs([](MaskSpec& m) { m.operation = boolean_union; }));
    EXPECT_TRUE(differs([](MaskSpec& m) { m.operand2.push_back(layer(1)); }));
    EXPECT_TRUE(differs([](MaskSpec& m) { m.operand1[1] = layer(3); }));
    // A layer leaf never equals a node, whatever the node's layer field holds.
    MaskSpec leaf = layer(1);
    MaskSpec bounds;
    bounds.layer = Layer{1, 0};
    EXPECT_FALSE(leaf == bounds);
    EXPECT_FALSE(bounds == leaf);
    EXPECT_FALSE(layer(1) == layer(1, 1));
    // Properties take no part.
    MaskSpec with_properties = ab;
    BaseType::add_gds_property(with_properties.properties, 1, "x");
    EXPECT_TRUE(ab == with_properties);
    EXPECT_EQ(ab.hash(), with_properties.hash());
}

TEST(MaskSpec, HashFollowsTheCombineRule) {
    // A layer leaf: seed = mask type, then dilation, translation x and y, then the layer's hash.
    uint64_t seed = 1;
    for (uint64_t value : {uint64_t(-7), uint64_t(3), uint64_t(0)}) hash_combine(seed, value);
    hash_combine(seed, layer_hash({4, 2}));
    EXPECT_EQ(MaskSpec::layer_mask({4, 2}, -7, Vector2i{{3, 0}}).hash(), seed);
}

TEST(MaskSpec, CopyConstructorIsDeepAndCopyIsMemoised) {
    MaskSpec source = node({layer(1), layer(2)}, {layer(3)}, boolean_difference, 5);
    BaseType::add_gds_property(source.properties, 1, "one");
    BaseType::add_gds_property(source.operand1[0].properties, 2, "two");
    const MaskSpec copy = source;
    EXPECT_TRUE(copy == source);
    ASSERT_TRUE(copy.operand1[0].properties);
    EXPECT_NE(copy.operand1[0].properties, source.operand1[0].properties);
    EXPECT_NE(&copy.operand1[0], &source.operand1[0]);

    CopyMemo memo;
    auto first = MaskSpec::copy(source, memo);
    EXPECT_EQ(MaskSpec::copy(source, memo), first);
    EXPECT_TRUE(*first == source);
    EXPECT_FALSE(first->has_id());
    ASSERT_TRUE(first->properties);
    EXPECT_EQ(*first->properties, *source.properties);
}

TEST(MaskSpec, Builders) {
    expect_layer(MaskSpec::layer_union({1, 0}, {1, 0}), {1, 0});
    const MaskSpec pair = MaskSpec::layer_union({1, 0}, {3, 0});
    EXPECT_EQ(layers_of(pair.operand1), (std::vector<Layer>{{1, 0}, {3, 0}}));
    EXPECT_EQ(pair.operation, boolean_union);

    struct Case {
        const char* label;
        MaskSpec mask;
        std::string terms;  // the union of the terms, as text
    };
    MaskSpec leaf_with_properties = layer(4);
    BaseType::add_gds_property(leaf_with_properties.properties, 1, "x");
    const Case cases[] = {
        {"layer", leaf_with_properties, "(4, 0)"},
        {"union", pair, "(1, 0) + (3, 0)"},
        {"bounds", MaskSpec(), "()"},
        {"dilated union", node({layer(1), layer(3)}, {}, boolean_union, 100), "((1, 0) + (3, 0))**0.001"},
        {"intersection", node({layer(1)}, {layer(3)}, boolean_intersection), "((1, 0) * (3, 0))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<MaskSpec> terms;
        MaskSpec::append_union_terms(c.mask, terms);
        std::string text;
        for (const MaskSpec& term : terms) text += (text.empty() ? "" : " + ") + MaskSpec::print(term, {}, false, true);
        EXPECT_EQ(text, c.terms);
    }
    std::vector<MaskSpec> terms;
    MaskSpec::append_union_terms(leaf_with_properties, terms);
    EXPECT_EQ(terms[0].properties, nullptr);  // a new leaf
}

TEST(MaskSpec, NestingDepthWithoutRecursion) {
    EXPECT_EQ(layer(1).nesting_depth(), 1);
    EXPECT_EQ(node({layer(1)}, {layer(2)}, boolean_difference).nesting_depth(), 2);
    EXPECT_EQ(nested(50).nesting_depth(), 50);
    EXPECT_EQ(nested(3000).nesting_depth(), 3000);
}

}  // namespace
}  // namespace tessel::test_mask_spec
