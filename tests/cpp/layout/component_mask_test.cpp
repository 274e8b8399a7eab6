// Mask evaluation on components: layer leaves gathered through references, merged only when there
// is something to merge, the full bounds, the operations with their shortcuts, dilation, healing,
// translation, and the memo that shares equal sub-masks.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "hierarchy_fixtures.hpp"
#include "layout/component.hpp"
#include "layout/mask_spec.hpp"
#include "layout/polygon.hpp"
#include "layout/polygon_sets.hpp"
#include "mask_test_support.hpp"

namespace tessel::test_component_mask {
namespace {

using namespace hierarchy_fixtures;
using mask_test_support::layer;
using mask_test_support::raw_node;

constexpr int64_t um = 100000;
constexpr Layer one{1, 0};
constexpr Layer two{2, 0};

int128 area_of(const std::vector<Polygon>& polygons) {
    int128 sum = 0;
    for (const Polygon& p : polygons) {
        const Area a = p.area();
        sum += a.negative ? -int128(a.magnitude) : int128(a.magnitude);
    }
    return sum;
}

Box2i box_of(const std::vector<Polygon>& polygons) { return union_box(rings_refs(polygons)); }

std::vector<Polygon> evaluate(const Component& component, const MaskSpec& mask, int64_t heal = 0) {
    Component::MaskMemo memo;
    ErrorHandler errors;
    std::vector<Polygon> result = component.build_mask(mask, heal, memo, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return result;
}

// A square run clockwise from its top-right corner: a polygon that went through a boolean operation
// comes out counter-clockwise.
std::shared_ptr<Polygon> clockwise_square(int64_t x0, int64_t y0, int64_t side) {
    return std::make_shared<Polygon>(
        Ring{v(x0 + side, y0 + side), v(x0 + side, y0), v(x0, y0), v(x0, y0 + side)});
}

TEST(ComponentMask, LayerWithoutStructuresGivesNothing) {
    auto c = component("c");
    add_rectangle(*c, one, box(0, 0, um, um));
    c->structures[two];  // present but empty
    const MaskSpec cases[] = {
        MaskSpec::layer_mask(two), MaskSpec::layer_mask(two, um), MaskSpec::layer_mask(two, 0, v(um, 0)),
        MaskSpec::layer_mask(Layer{9, 0}, -um, v(0, um)),
    };
    for (const MaskSpec& mask : cases) {
        Component::MaskMemo memo;
        ErrorHandler errors;
        EXPECT_TRUE(c->build_mask(mask, um / 10, memo, errors).empty()) << mask.to_string(false);
        // The empty result is remembered too.
        ASSERT_EQ(memo.size(), 1u);
        EXPECT_TRUE(memo.begin()->second.empty());
    }
}

TEST(ComponentMask, SinglePolygonPassesUnmergedAndSeveralAreUnited) {
    auto c = component("c");
    auto square = clockwise_square(0, 0, 2 * um);
    c->structures[one].push_back(square);
    const std::vector<Polygon> alone = evaluate(*c, layer(1));
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].vertices, square->vertices);
    // What a merge of it alone would have given instead.
    EXPECT_GT(area_of(boolean_polygons({*square}, {}, boolean_union, grid_settings())), 0);

    // A second, overlapping square: the union, one polygon turning counter-clockwise.
    add_rectangle(*c, one, box(um, um, 3 * um, 3 * um));
    const std::vector<Polygon> both = evaluate(*c, layer(1));
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(area_of(both), int128(7) * um * um);
    EXPECT_EQ(both[0].vertices.size(), 8u);
}

TEST(ComponentMask, LayerLeavesGatherThroughReferencesAtEveryDepth) {
    auto top = component("top");
    auto mid = component("mid");
    auto leaf = component("leaf");
    add_rectangle(*leaf, one, box(0, 0, um, um));
    add_reference(*mid, leaf, {.origin = v(10 * um, 0)});
    add_reference(*top, mid, {.origin = v(0, 10 * um), .columns = 2, .spacing = v(5 * um, 0)});
    const std::vector<Polygon> result = evaluate(*top, layer(1));
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(box_of(result), box(10 * um, 10 * um, 16 * um, 11 * um));
    EXPECT_EQ(area_of(result), int128(2) * um * um);
}

TEST(ComponentMask, FullBoundsAreTheBoundingRectangleMoved) {
    auto c = component("c");
    add_rectangle(*c, one, box(0, 0, 4 * um, 5 * um));
    add_rectangle(*c, two, box(6 * um, 0, 10 * um, 2 * um));
    const std::vector<Polygon> result = evaluate(*c, raw_node({}, {}, boolean_union, 0, v(um, 0)));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].bounds(), box(um, 0, 11 * um, 5 * um));
    EXPECT_EQ(area_of(result), int128(50) * um * um);
}

TEST(ComponentMask, FullBoundsTakePortsButNeitherLabelsNorDilation) {
    auto c = component("c");
    add_rectangle(*c, one, box(0, 0, um, um));
    add_label(*c, one, "far", v(50 * um, 50 * um));
    const std::vector<Polygon> plain = evaluate(*c, MaskSpec());
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].bounds(), box(0, 0, um, um));
    // A bounds node set up with a dilation by hand is not grown.
    EXPECT_EQ(box_of(evaluate(*c, raw_node({}, {}, boolean_union, um))), box(0, 0, um, um));
}

// Nothing to bound has the all-zero box, which stands for no area: the full bounds are then no
// polygon at all, and whatever is built on them is empty too.
TEST(ComponentMask, FullBoundsOfAComponentWithoutContentAreNoPolygon) {
    auto c = component("empty");
    EXPECT_TRUE(evaluate(*c, MaskSpec()).empty());
    EXPECT_TRUE(evaluate(*c, raw_node({}, {}, boolean_union, 0, v(um, um))).empty());
    EXPECT_TRUE(evaluate(*c, raw_node({MaskSpec()}, {layer(1)}, boolean_difference)).empty());
}

TEST(ComponentMask, DifferenceFromTheBoundsAndFromNothing) {
    auto c = component("c");
    add_rectangle(*c, one, box(0, 0, 10 * um, 2 * um));
    add_rectangle(*c, two, box(2 * um, 0, 4 * um, 2 * um));
    add_rectangle(*c, two, box(0, 3 * um, 10 * um, 5 * um));
    // The bounds (0, 0)-(10, 5) µm minus layer one: the band between the strip and the top.
    const std::vector<Polygon> inverse = evaluate(*c, raw_node({MaskSpec()}, {layer(1)}, boolean_difference));
    ASSERT_EQ(inverse.size(), 1u);
    EXPECT_EQ(inverse[0].bounds(), box(0, 2 * um, 10 * um, 5 * um));
    EXPECT_EQ(area_of(inverse), int128(30) * um * um);
    // A missing layer minus anything is empty; so is anything intersected with a missing layer.
    EXPECT_TRUE(evaluate(*c, raw_node({layer(9)}, {layer(1)}, boolean_difference)).empty());
    EXPECT_TRUE(evaluate(*c, raw_node({layer(9)}, {MaskSpec()}, boolean_difference)).empty());
    EXPECT_TRUE(evaluate(*c, raw_node({layer(1)}, {layer(9)}, boolean_intersection)).empty());
    EXPECT_TRUE(evaluate(*c, raw_node({layer(9)}, {layer(1)}, boolean_intersection)).empty());
    // Layer one minus layer two: the strip with a notch.
    const std::vector<Polygon> notched = evaluate(*c, raw_node({layer(1)}, {layer(2)}, boolean_difference));
    EXPECT_EQ(area_of(notched), int128(16) * um * um);
}

TEST(ComponentMask, OneSidedOperationsPassALonePolygonThrough) {
    auto c = component("c");
    auto square = clockwise_square(0, 0, 2 * um);
    c->structures[one].push_back(square);
    // Nothing on the first side and one polygon on the second, or one on the first and nothing on
    // the second: the polygon comes through as it was, still clockwise.
    const MaskSpec cases[] = {
        raw_node({layer(9)}, {layer(1)}, boolean_union),
        raw_node({layer(9)}, {layer(1)}, boolean_symmetric_difference),
        raw_node({layer(1)}, {layer(9)}, boolean_difference),
        raw_node({layer(1)}, {layer(9)}, boolean_symmetric_difference),
        raw_node({layer(1), layer(9)}, {}, boolean_union),
    };
    for (const MaskSpec& mask : cases) {
        const std::vector<Polygon> result = evaluate(*c, mask);
        ASSERT_EQ(result.size(), 1u) << mask.to_string(false);
        EXPECT_EQ(result[0].vertices, square->vertices) << mask.to_string(false);
    }
}

TEST(ComponentMask, DilationGrowsAndShrinksUntilNothingIsLeft) {
    auto c = component("c");
    add_rectangle(*c, one, box(0, 0, 10 * um, 10 * um));
    add_rectangle(*c, two, box(20 * um, 0, 30 * um, 10 * um));
    struct Case {
        MaskSpec mask;
        int128 area;
    } cases[] = {
        {MaskSpec::layer_mask(one, -um), int128(64) * um * um},
        {MaskSpec::layer_mask(one, um), int128(144) * um * um},
        {MaskSpec::layer_mask(one, -5 * um), 0},
        {MaskSpec::layer_mask(one, -6 * um, v(um, 0)), 0},
        // Dilation of an operation node acts on the combined result.
        {raw_node({layer(1), layer(2)}, {}, boolean_union, -um), int128(2 * 64) * um * um},
        {raw_node({layer(1)}, {layer(2)}, boolean_union, -6 * um), 0},
    };
    for (const Case& k : cases) {
        const std::vector<Polygon> result = evaluate(*c, k.mask);
        EXPECT_EQ(area_of(result), k.area) << k.mask.to_string(false);
        if (k.area == 0) {
            EXPECT_TRUE(result.empty()) << k.mask.to_string(false);
        }
    }
}

TEST(ComponentMask, HealingAppliesToLeavesAndToOperationResults) {
    auto c = component("c");
    // Two squares on layer one 0.1 µm apart, and a 0.1 µm sliver on layer two.
    add_rectangle(*c, one, box(0, 0, 2 * um, 2 * um));
    add_rectangle(*c, one, box(2 * um + um / 10, 0, 4 * um + um / 10, 2 * um));
    add_rectangle(*c, two, box(0, 5 * um, 4 * um, 5 * um + um / 10));
    add_rectangle(*c, two, box(0, 6 * um, 4 * um, 8 * um));
    const int64_t heal = um / 2;
    // The gap closes at the leaf.
    EXPECT_EQ(evaluate(*c, layer(1)).size(), 2u);
    EXPECT_EQ(evaluate(*c, layer(1), heal).size(), 1u);
    // The sliver vanishes at the leaf.
    const std::vector<Polygon> healed = evaluate(*c, layer(2), heal);
    ASSERT_EQ(healed.size(), 1u);
    EXPECT_EQ(healed[0].bounds(), box(0, 6 * um, 4 * um, 8 * um));
    // An operation result is healed as well: the difference leaves a 0.1 µm frame that goes.
    add_rectangle(*c, Layer{3, 0}, box(0, 6 * um - um / 10, 4 * um + um / 10, 8 * um + um / 10));
    const MaskSpec frame = raw_node({MaskSpec::layer_mask({3, 0})}, {layer(2)}, boolean_difference);
    EXPECT_FALSE(evaluate(*c, frame).empty());
    EXPECT_TRUE(evaluate(*c, frame, heal).empty());
}

TEST(ComponentMask, TranslationMovesEveryKindOfNode) {
    auto c = component("c");
    add_rectangle(*c, one, box(0, 0, um, um));
    add_rectangle(*c, two, box(0, 0, 2 * um, um));
    struct Case {
        MaskSpec mask;
        Box2i expected;
    } cases[] = {
        {MaskSpec::layer_mask(one, 0, v(3 * um, -um)), box(3 * um, -um, 4 * um, 0)},
        {raw_node({layer(2)}, {layer(1)}, boolean_difference, 0, v(0, 2 * um)), box(um, 2 * um, 2 * um, 3 * um)},
        // Translations of nested nodes add up.
        {raw_node({MaskSpec::layer_mask(one, 0, v(um, 0))}, {}, boolean_union, 0, v(um, 0)),
         box(2 * um, 0, 3 * um, um)},
    };
    for (const Case& k : cases) EXPECT_EQ(box_of(evaluate(*c, k.mask)), k.expected) << k.mask.to_string(false);
}

TEST(ComponentMask, EqualSubMasksShareOneMemoEntryWhateverTheirOperandOrder) {
    auto c = component("c");
    add_rectangle(*c, one, box(0, 0, 2 * um, 2 * um));
    add_rectangle(*c, two, box(um, 0, 3 * um, 2 * um));
    const MaskSpec ab = raw_node({layer(1), layer(2)}, {}, boolean_union);
    const MaskSpec ba = raw_node({layer(2), layer(1)}, {}, boolean_union);
    const MaskSpec tree = raw_node({ab}, {ba}, boolean_intersection);

    Component::MaskMemo memo;
    ErrorHandler errors;
    const std::vector<Polygon> result = c->build_mask(tree, 0, memo, errors);
    EXPECT_EQ(area_of(result), int128(6) * um * um);
    // Layer one, layer two, their union (once for both orders) and the tree.
    EXPECT_EQ(memo.size(), 4u);
    EXPECT_TRUE(memo.contains(ba));

    // The memo answers before anything is computed, and an entry once stored stays: a stand-in for
    // the union is taken for both operand orders.
    Component::MaskMemo seeded;
    const std::vector<Polygon> stand_in{Polygon(Ring{v(0, 0), v(um, 0), v(um, um), v(0, um)})};
    seeded.emplace(ba, stand_in);
    const std::vector<Polygon> from_seed = c->build_mask(tree, 0, seeded, errors);
    EXPECT_EQ(area_of(from_seed), int128(um) * um);
    EXPECT_EQ(seeded.at(ab)[0].vertices, stand_in[0].vertices);
    EXPECT_FALSE(seeded.contains(layer(1)));  // the union was never taken apart
    EXPECT_FALSE(errors.has_error());
}

TEST(ComponentMask, EvaluationLeavesTheComponentAsItWas) {
    auto c = component("c");
    auto shape = add_rectangle(*c, one, box(0, 0, um, um));
    evaluate(*c, raw_node({layer(1)}, {MaskSpec()}, boolean_symmetric_difference, um / 10, v(um, um)), um / 10);
    ASSERT_EQ(c->structures.size(), 1u);
    ASSERT_EQ(c->structures[one].size(), 1u);
    EXPECT_EQ(c->structures[one][0], shape);
    ErrorHandler errors;
    EXPECT_EQ(shape->bounds(errors), box(0, 0, um, um));
}

// Lengths at the ends of their ranges neither wrap nor crash: a shrink by the most negative length
// or a healing of the longest features leaves nothing, and a move past the range is reported.
TEST(ComponentMask, LengthsAtTheEndsOfTheirRanges) {
    auto c = component("c");
    add_rectangle(*c, one, box(0, 0, um, um));
    struct Case {
        std::string name;
        MaskSpec mask;
        int64_t heal;
        bool error;
    } cases[] = {
        {"leaf shrunk", MaskSpec::layer_mask(one, int64_min), 0, false},
        {"node shrunk", raw_node({layer(1)}, {MaskSpec()}, boolean_union, int64_min), 0, false},
        {"healed", layer(1), int64_max, false},
        {"moved", MaskSpec::layer_mask(one, 0, v(int64_max, 0)), 0, true},
    };
    for (const Case& k : cases) {
        Component::MaskMemo memo;
        ErrorHandler errors;
        const std::vector<Polygon> result = c->build_mask(k.mask, k.heal, memo, errors);
        EXPECT_EQ(errors.has_error(), k.error) << k.name << ": " << errors.message;
        if (!k.error) {
            EXPECT_TRUE(result.empty()) << k.name;
        }
    }
}

}  // namespace
}  // namespace tessel::test_component_mask
