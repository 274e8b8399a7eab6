// Gathers through the reference hierarchy: depth and skipped names, the placement of every lattice
// element, result order, new copies, labels, polygons, slice profiles, and the refusal of cycles and
// of hierarchies nested too deeply.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "geometry/geometry_utils.hpp"
#include "hierarchy_fixtures.hpp"
#include "layout/hierarchy_walk.hpp"
#include "layout/polygon.hpp"

namespace tessel::test_component_gathers {
namespace {

using namespace hierarchy_fixtures;

// The first sorts before the second in the by-layer maps, which decides the order of results
// wherever a gather covers several layers.
constexpr Layer one{1, 0};
constexpr Layer two{2, 0};

// Turns a result into plain boxes in list order, so one comparison checks count, order and
// placement. Errors from measuring go to a handler of their own and do not mix with those of the
// gather under test.
std::vector<Box2i> boxes_of(const StructureList& list) {
    std::vector<Box2i> result;
    ErrorHandler errors;
    for (const auto& structure : list) result.push_back(structure->bounds(errors));
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return result;
}

// The same for polygons held by value, whose bounds need no error handler.
std::vector<Box2i> boxes_of(const std::vector<Polygon>& list) {
    std::vector<Box2i> result;
    for (const auto& polygon : list) result.push_back(polygon.bounds());
    return result;
}

// top: T on layer one; a reference to "mid" at (10000, 0); mid: M, and a reference to "leaf" at
// (0, 20000); leaf: F.
struct ThreeLevels {
    std::shared_ptr<Component> top = component("top");
    std::shared_ptr<Component> mid = component("mid");
    std::shared_ptr<Component> leaf = component("leaf");
    // Kept so that a test can start a gather from the reference itself instead of from the
    // component that holds it.
    std::shared_ptr<Reference> to_mid;

    ThreeLevels() {
        add_rectangle(*top, one, box(0, 0, 1000, 1000));
        add_rectangle(*mid, one, box(0, 0, 2000, 1000));
        add_rectangle(*leaf, one, box(0, 0, 3000, 1000));
        to_mid = add_reference(*top, mid, {.origin = v(10000, 0)});
        add_reference(*mid, leaf, {.origin = v(0, 20000)});
    }
};

// The boxes as seen from the top. Nothing in this hierarchy is turned or scaled, so the origins
// simply add up: the leaf's is (10000, 0) + (0, 20000) = (10000, 20000).
const Box2i top_box = box(0, 0, 1000, 1000);
const Box2i mid_placed = box(10000, 0, 12000, 1000);
const Box2i leaf_placed = box(10000, 20000, 13000, 21000);

TEST(ComponentGathers, DepthLimitsTheLevelsFollowed) {
    ThreeLevels h;
    struct Case {
        // The depth counts reference levels below the starting component: 0 gives its own content,
        // 1 adds mid and 2 adds the leaf. A negative value sets no limit, so the smallest integer
        // acts like -1, while the largest is just a limit that this hierarchy never reaches.
        int32_t depth;
        std::vector<Box2i> expected;
    } cases[] = {
        {0, {top_box}},
        {1, {top_box, mid_placed}},
        {2, {top_box, mid_placed, leaf_placed}},
        {-1, {top_box, mid_placed, leaf_placed}},
        {std::numeric_limits<int32_t>::min(), {top_box, mid_placed, leaf_placed}},
        {std::numeric_limits<int32_t>::max(), {top_box, mid_placed, leaf_placed}},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        StructureList out;
        h.top->get_structures_on_layer(out, one, c.depth, {}, errors);
        EXPECT_EQ(boxes_of(out), c.expected) << c.depth;
        EXPECT_FALSE(errors.has_error());
    }
}

// For a reference the count starts at the component it places. Depth 0 from the reference
// therefore gives mid, which a gather from the top reaches only at depth 1, and the top's own
// rectangle does not appear.
TEST(ComponentGathers, ReferenceDepthZeroPlacesOnlyTheComponentsOwnContent) {
    ThreeLevels h;
    ErrorHandler errors;
    StructureList out;
    h.to_mid->get_structures_on_layer(out, one, 0, {}, errors);
    EXPECT_EQ(boxes_of(out), std::vector<Box2i>{mid_placed});
    // The list is emptied so that the next comparison sees the results of the second gather alone.
    out.clear();
    h.to_mid->get_structures_on_layer(out, one, -1, {}, errors);
    EXPECT_EQ(boxes_of(out), (std::vector<Box2i>{mid_placed, leaf_placed}));
}

TEST(ComponentGathers, SkippedNamesLoseOnlyTheirOwnContent) {
    ThreeLevels h;
    // A second component that is also named "mid", placed directly by the top.
    auto other_mid = component("mid");
    // The width of 4000 and the origin to the left tell this one apart from the first "mid", which
    // is 2000 wide.
    add_rectangle(*other_mid, one, box(0, 0, 4000, 1000));
    add_reference(*h.top, other_mid, {.origin = v(-10000, 0)});
    struct Case {
        // Names are matched, not objects, so skipping "mid" drops the content of both components
        // of that name. The walk still goes through them, which is why the leaf placed by the
        // first one stays in the result. A name that occurs nowhere changes nothing.
        NameSet skip;
        std::vector<Box2i> expected;
    } cases[] = {
        {{}, {top_box, mid_placed, leaf_placed, box(-10000, 0, -6000, 1000)}},
        {{"top"}, {mid_placed, leaf_placed, box(-10000, 0, -6000, 1000)}},
        {{"mid"}, {top_box, leaf_placed}},
        {{"leaf", "top"}, {mid_placed, box(-10000, 0, -6000, 1000)}},
        {{"absent"}, {top_box, mid_placed, leaf_placed, box(-10000, 0, -6000, 1000)}},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        StructureList out;
        h.top->get_structures_on_layer(out, one, -1, c.skip, errors);
        EXPECT_EQ(boxes_of(out), c.expected) << c.skip.size();
    }
}

// The structure is the outer loop and the lattice element the inner one: with structures a and b
// and two elements the order is a0, a1, b0, b1. Code that pairs results with elements depends on
// this.
TEST(ComponentGathers, LatticeResultsRunStructureByStructureThenElementByElement) {
    auto parent = component("parent");
    auto cell = component("cell");
    auto a = add_rectangle(*cell, one, box(0, 0, 1000, 1000));
    auto b = std::make_shared<Polygon>(Ring{v(0, 2000), v(1000, 2000), v(0, 3000)});
    cell->structures[one].push_back(b);
    add_reference(*parent, cell, {.origin = v(100000, 0), .columns = 2, .spacing = v(20000, 0)});

    ErrorHandler errors;
    StructureList out;
    parent->get_structures_on_layer(out, one, -1, {}, errors);
    ASSERT_EQ(out.size(), 4u);
    ErrorHandler local;
    // The expected boxes of the polygon come from its own bounds, moved by the origins of the two
    // elements, 100000 and 100000 + 20000.
    const Box2i b_box = b->bounds(local);
    auto shifted = [](Box2i x, int64_t dx) {
        x.min[0] += dx;
        x.max[0] += dx;
        return x;
    };
    EXPECT_EQ(boxes_of(out), (std::vector<Box2i>{box(100000, 0, 101000, 1000), box(120000, 0, 121000, 1000),
                                                 shifted(b_box, 100000), shifted(b_box, 120000)}));
    // Every result is a new object of the source's kind; the sources stay where they were.
    EXPECT_EQ(out[0]->structure_kind(), StructureKind::Rectangle);
    EXPECT_EQ(out[3]->structure_kind(), StructureKind::Polygon);
    // The pointers differ from both sources, and the bounds read afterwards show that the sources
    // did not move either.
    for (const auto& s : out) EXPECT_TRUE(s != a && s != b);
    EXPECT_NE(out[0], out[1]);
    EXPECT_EQ(a->bounds(local), box(0, 0, 1000, 1000));
    EXPECT_EQ(b->bounds(local), b_box);
}

TEST(ComponentGathers, ElementOffsetsAreNeitherTurnedNorScaled) {
    // The cell is turned a quarter turn and doubled; the lattice still steps along the parent's x.
    auto parent = component("parent");
    auto cell = component("cell");
    add_rectangle(*cell, one, box(0, 0, 1000, 500));
    // The rectangle doubles to 2000 by 1000 and turns to x from -1000 to 0 and y from 0 to 2000,
    // so element 0 covers x from 9000 to 10000. Element 1 lies 5000 further along x; a scaled step
    // would be 10000, and a turned one would go along y.
    add_reference(*parent, cell,
                  {.origin = v(10000, 0), .rotation = 90, .scaling = 2, .columns = 2, .spacing = v(5000, 0)});
    ErrorHandler errors;
    StructureList out;
    parent->get_structures_on_layer(out, one, -1, {}, errors);
    EXPECT_EQ(boxes_of(out), (std::vector<Box2i>{box(9000, 0, 10000, 2000), box(14000, 0, 15000, 2000)}));

    // A reflection negates y before the turn: (x, y) -> (y, x) for a quarter turn of a mirror.
    parent->references[0]->x_reflection = true;
    // The list is reused for the gather with the reflection set. The mirrored rectangle turns to
    // positive x, so element 0 now starts at 10000 instead of ending there.
    out.clear();
    parent->get_structures_on_layer(out, one, -1, {}, errors);
    EXPECT_EQ(boxes_of(out), (std::vector<Box2i>{box(10000, 0, 11000, 2000), box(15000, 0, 16000, 2000)}));
    EXPECT_FALSE(errors.has_error());
}

TEST(ComponentGathers, OneStructureStoredTwiceIsPlacedOncePerEntryAndElement) {
    // The copy memo gives one copy for both entries; placing must not move that copy twice.
    auto parent = component("parent");
    auto cell = component("cell");
    auto shared = add_rectangle(*cell, one, box(0, 0, 1000, 1000));
    // The list now holds the same pointer twice. Each entry counts as a structure of its own, so
    // two entries times two elements give four results.
    cell->structures[one].push_back(shared);
    add_reference(*parent, cell, {.columns = 2, .spacing = v(10000, 0)});
    ErrorHandler errors;
    StructureList out;
    parent->get_structures_on_layer(out, one, -1, {}, errors);
    const Box2i first = box(0, 0, 1000, 1000);
    const Box2i second = box(10000, 0, 11000, 1000);
    // The order is again entry by entry: both elements for the first entry, then both for the
    // second. If one copy served both entries and were moved for each, the later boxes would be
    // off by the extra move.
    EXPECT_EQ(boxes_of(out), (std::vector<Box2i>{first, second, first, second}));
    for (std::size_t i = 0; i < out.size(); ++i)
        for (std::size_t j = i + 1; j < out.size(); ++j) EXPECT_NE(out[i], out[j]) << i << " " << j;

    // The same through the by-layer gather, with the object also stored on a second layer.
    cell->structures[two].push_back(shared);
    // In this gather the object is met under two layers, so a copy shared between layers would
    // show up as a wrong box on one of them.
    StructuresByLayer by_layer;
    parent->get_structures_by_layer(by_layer, -1, {}, errors);
    EXPECT_EQ(boxes_of(by_layer[one]), (std::vector<Box2i>{first, second, first, second}));
    EXPECT_EQ(boxes_of(by_layer[two]), (std::vector<Box2i>{first, second}));
    EXPECT_FALSE(errors.has_error());
}

TEST(ComponentGathers, ByLayerKeepsLayerOrderAndEmptyEntries) {
    auto parent = component("parent");
    auto cell = component("cell");
    add_rectangle(*parent, two, box(0, 0, 1000, 1000));
    // Indexing a map with a missing key creates the entry, which is all this line is for. The cell
    // gets an empty entry further down, to show that empty entries are also carried up through a
    // reference.
    parent->structures[Layer{0, 7}];  // an entry without structures
    add_rectangle(*cell, one, box(0, 0, 2000, 2000));
    add_rectangle(*cell, two, box(0, 0, 3000, 3000));
    cell->structures[Layer{9, 0}];
    add_reference(*parent, cell, {.origin = v(0, 10000)});
    // A reference that places nothing creates no entries.
    auto unseen = component("unseen");
    // This layer is used by no other component here, so it would show up among the keys if the
    // reference with no columns were followed.
    add_rectangle(*unseen, Layer{5, 0}, box(0, 0, 100, 100));
    add_reference(*parent, unseen, {.columns = 0});
    add_reference(*parent, nullptr);

    ErrorHandler errors;
    StructuresByLayer out;
    parent->get_structures_by_layer(out, -1, {}, errors);
    std::vector<Layer> keys;
    // The keys are collected before the map is indexed below, because indexing would itself add an
    // entry that was missing.
    for (const auto& [layer, list] : out) keys.push_back(layer);
    EXPECT_EQ(keys, (std::vector<Layer>{{0, 7}, one, two, {9, 0}}));
    EXPECT_TRUE((out[Layer{0, 7}].empty()));
    EXPECT_TRUE((out[Layer{9, 0}].empty()));
    EXPECT_EQ(boxes_of(out[one]), std::vector<Box2i>{box(0, 10000, 2000, 12000)});
    // On a layer that both components use, the parent's own rectangle comes before the one placed
    // through the reference.
    EXPECT_EQ(boxes_of(out[two]), (std::vector<Box2i>{box(0, 0, 1000, 1000), box(0, 10000, 3000, 13000)}));

    StructureList absent;
    // Asking for a layer that no component has is not an error and leaves the list empty.
    parent->get_structures_on_layer(absent, Layer{3, 3}, -1, {}, errors);
    EXPECT_TRUE(absent.empty());
    EXPECT_FALSE(errors.has_error());
}

TEST(ComponentGathers, LabelsArePlacedAsNewCopiesPerElement) {
    auto parent = component("parent");
    auto cell = component("cell");
    auto label = add_label(*cell, one, "A", v(1000, 2000));
    // Not zero, so that the reflection has something to act on: it turns 10 into -10, and the
    // quarter turn adds 90, which gives the 80 checked below.
    label->rotation = 10;
    add_label(*parent, one, "own", v(-100, 0));
    add_reference(*parent, cell,
                  {.origin = v(50000, 0), .rotation = 90, .x_reflection = true, .columns = 1, .rows = 2,
                   .spacing = v(0, 7000)});

    ErrorHandler errors;
    LabelList out;
    parent->get_labels_on_layer(out, one, -1, {}, errors);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]->text, "own");
    // Mirrored (1000, -2000), turned a quarter: (2000, 1000), then moved by origin + offset.
    EXPECT_EQ(out[1]->origin, v(52000, 1000));
    // The second row adds the spacing of 7000 in y to the first placement. The spacing is not
    // turned with the label.
    EXPECT_EQ(out[2]->origin, v(52000, 8000));
    for (const auto& placed : {out[1], out[2]}) {
        EXPECT_EQ(placed->text, "A");
        EXPECT_TRUE(placed->x_reflection);
        EXPECT_DOUBLE_EQ(placed->rotation, 80.0);
        EXPECT_NE(placed, label);
    }
    EXPECT_NE(out[1], out[2]);
    EXPECT_EQ(label->origin, v(1000, 2000));
    EXPECT_FALSE(label->x_reflection);

    LabelsByLayer by_layer;
    // Depth 0 stops before the reference, so only the parent's own label is found, although the
    // cell has one on the same layer.
    parent->get_labels_by_layer(by_layer, 0, {}, errors);
    ASSERT_EQ(by_layer.size(), 1u);
    EXPECT_EQ(by_layer[one].size(), 1u);
    by_layer.clear();
    // Starting from the reference leaves the parent's label out and gives the two placed copies,
    // in row order.
    parent->references[0]->get_labels_by_layer(by_layer, -1, {}, errors);
    ASSERT_EQ(by_layer[one].size(), 2u);
    EXPECT_EQ(by_layer[one][1]->origin, v(52000, 8000));
    EXPECT_FALSE(errors.has_error());
}

TEST(ComponentGathers, LayerPolygonsOwnBeforeReferencedInLayerOrder) {
    auto parent = component("parent");
    auto cell = component("cell");
    // Layer two is filled before layer one, so that the expected order below can only come from
    // the order of the layers and not from the order of insertion.
    add_rectangle(*parent, two, box(0, 0, 1000, 1000));
    add_rectangle(*parent, one, box(0, 0, 2000, 2000));
    add_rectangle(*cell, one, box(0, 0, 3000, 3000));
    add_rectangle(*cell, two, box(0, 0, 4000, 4000));
    auto reference = add_reference(*parent, cell, {.origin = v(0, 10000), .columns = 2, .spacing = v(10000, 0)});

    ErrorHandler errors;
    // With false as the first argument the layer that follows is ignored and all layers are
    // gathered. The parent's polygons come first, layer by layer, and then the referenced ones,
    // layer by layer with both elements of a polygon side by side.
    EXPECT_EQ(boxes_of(parent->layer_polygons(false, {}, -1, {}, errors)),
              (std::vector<Box2i>{box(0, 0, 2000, 2000), box(0, 0, 1000, 1000), box(0, 10000, 3000, 13000),
                                  box(10000, 10000, 13000, 13000), box(0, 10000, 4000, 14000),
                                  box(10000, 10000, 14000, 14000)}));
    EXPECT_EQ(boxes_of(parent->layer_polygons(true, two, -1, {}, errors)),
              (std::vector<Box2i>{box(0, 0, 1000, 1000), box(0, 10000, 4000, 14000), box(10000, 10000, 14000, 14000)}));
    // At depth 0 only the parent's own content is in reach, and its name is skipped, so nothing is
    // left.
    EXPECT_EQ(boxes_of(parent->layer_polygons(true, two, 0, {"parent"}, errors)), std::vector<Box2i>{});
    // Depth 0 from the reference still gives the cell's polygon for both elements, since the depth
    // limits levels and not the repetition.
    EXPECT_EQ(boxes_of(reference->layer_polygons(true, one, 0, {}, errors)),
              (std::vector<Box2i>{box(0, 10000, 3000, 13000), box(10000, 10000, 13000, 13000)}));
    EXPECT_FALSE(errors.has_error());
}

TEST(ComponentGathers, ReferencesThatPlaceNothingGiveNothing) {
    auto cell = component("cell");
    add_rectangle(*cell, one, box(0, 0, 1000, 1000));
    struct Case {
        std::shared_ptr<Component> placed;
        uint32_t columns;
        uint32_t rows;
    } cases[] = {{nullptr, 1, 1}, {cell, 0, 3}, {cell, 3, 0}};
    for (const Case& c : cases) {
        // The reference stands alone without a parent, so the empty results are its own doing and
        // not the effect of a check made by a component that holds it.
        Reference reference(c.placed);
        reference.repetition = Repetition{c.columns, c.rows, v(100, 100)};
        ErrorHandler errors;
        StructureList structures;
        reference.get_structures_on_layer(structures, one, -1, {}, errors);
        StructuresByLayer by_layer;
        reference.get_structures_by_layer(by_layer, -1, {}, errors);
        LabelList labels;
        reference.get_labels_on_layer(labels, one, -1, {}, errors);
        EXPECT_TRUE(structures.empty());
        // The map itself must be empty: a reference that places nothing may not even leave an
        // entry for the cell's layer.
        EXPECT_TRUE(by_layer.empty());
        EXPECT_TRUE(labels.empty());
        EXPECT_TRUE(reference.layer_polygons(false, {}, -1, {}, errors).empty());
        EXPECT_FALSE(errors.has_error());
    }
}

TEST(ComponentGathers, SliceProfileOfAWaveguide) {
    // Cladding 6000 wide on (1, 0), core 500 wide on (2, 0), both centred on y = 0 along x.
    auto guide = component("guide");
    add_rectangle(*guide, one, box(-100000, -3000, 100000, 3000));
    add_rectangle(*guide, two, box(-100000, -250, 100000, 250));
    const Vector2i center = v(2000, 0);
    const int64_t unbounded = std::numeric_limits<int64_t>::max() - 0;  // |c| = 0 across the axis
    ErrorHandler errors;
    // Axis 0 cuts across a guide that runs along x, so widths and offsets are measured in y. Each
    // entry holds the width of the crossing, the offset of its middle from the given centre, and
    // the layer.
    EXPECT_EQ(guide->slice_profile(0, center, unbounded, -1, errors),
              (std::vector<SliceProfileEntry>{{6000, 0, one}, {500, 0, two}}));

    // A segment of length 4000 centred at y = 1000 cuts the cladding to [-1000, 3000] and the core
    // stays whole; offsets are measured from the segment's centre.
    EXPECT_EQ(guide->slice_profile(0, v(2000, 1000), 4000, -1, errors),
              (std::vector<SliceProfileEntry>{{4000, 0, one}, {500, -1000, two}}));
    // A segment that ends exactly on the core's edge gives a crossing of width 0 there.
    EXPECT_EQ(guide->slice_profile(0, v(2000, 1250), 2000, -1, errors),
              (std::vector<SliceProfileEntry>{{2000, 0, one}, {0, -1000, two}}));
    // Slicing along y crosses nothing of a guide along x at x = 200000.
    EXPECT_TRUE(guide->slice_profile(1, v(200000, 0), 1000, -1, errors).empty());
    // Only 0 and 1 name an axis. Other values give an empty profile and no error, so a caller
    // cannot tell them from a cut that meets nothing.
    for (int axis : {-1, 2, 7}) EXPECT_TRUE(guide->slice_profile(axis, center, unbounded, -1, errors).empty());
    EXPECT_FALSE(errors.has_error());
}

TEST(ComponentGathers, SliceProfileSeesReferencedStructuresToTheDepth) {
    auto top = component("top");
    auto guide = component("guide");
    add_rectangle(*guide, two, box(-100000, -250, 100000, 250));
    add_rectangle(*guide, two, box(-100000, -250, 100000, 250));  // overlapping structures: one entry each
    add_reference(*top, guide, {.origin = v(0, 1000)});
    ErrorHandler errors;
    const int64_t unbounded = std::numeric_limits<int64_t>::max();
    // The top has no structures of its own, so at depth 0 the cut finds nothing. Depth 1 reaches
    // the guide, whose middle lies at y = 1000 and therefore at offset 1000 from the centre.
    EXPECT_TRUE(top->slice_profile(0, v(0, 0), unbounded, 0, errors).empty());
    EXPECT_EQ(top->slice_profile(0, v(0, 0), unbounded, 1, errors),
              (std::vector<SliceProfileEntry>{{500, 1000, two}, {500, 1000, two}}));
    // Centres at the ends of the range do not overflow the segment's limits.
    EXPECT_TRUE(top->slice_profile(0, v(0, std::numeric_limits<int64_t>::min()), unbounded, 1, errors).empty());
    EXPECT_FALSE(errors.has_error());
}

TEST(ComponentGathers, CyclesEndUnlimitedWalksWithAnError) {
    auto a = component("A");
    auto b = component("B");
    add_rectangle(*a, one, box(0, 0, 1000, 1000));
    add_rectangle(*b, one, box(0, 0, 1000, 1000));
    // Each component places the other, so a walk without a limit would go on forever: A at (0, 0),
    // B at (10000, 0), A at (10000, 10000) and so on.
    add_reference(*a, b, {.origin = v(10000, 0)});
    add_reference(*b, a, {.origin = v(0, 10000)});

    ErrorHandler errors;
    StructureList out;
    // The walk stops when A is met again below itself. The error names the component that repeats,
    // and the two boxes placed before that stay in the list.
    a->get_structures_on_layer(out, one, -1, {}, errors);
    EXPECT_EQ(errors.message, "Reference cycle involving component 'A'.");
    EXPECT_EQ(boxes_of(out), (std::vector<Box2i>{box(0, 0, 1000, 1000), box(10000, 0, 11000, 1000)}));

    // A depth ends the walk by itself: A, B, A, B at depth 3, without an error.
    ErrorHandler limited;
    out.clear();
    // Repeating a component is allowed as long as the depth ends the walk. Each further round
    // moves by (10000, 10000), so the second A starts at (10000, 10000) and the second B at
    // (20000, 10000).
    a->get_structures_on_layer(out, one, 3, {}, limited);
    EXPECT_FALSE(limited.has_error());
    EXPECT_EQ(boxes_of(out), (std::vector<Box2i>{box(0, 0, 1000, 1000), box(10000, 0, 11000, 1000),
                                                 box(10000, 10000, 11000, 11000), box(20000, 10000, 21000, 11000)}));
    // A self-reference seen from a reference.
    ErrorHandler from_reference;
    LabelList labels;
    // The walk now begins with B, goes on to A and meets B again, so the message names B and not
    // the component that holds the reference.
    a->references[0]->get_labels_on_layer(labels, one, -1, {}, from_reference);
    EXPECT_EQ(from_reference.message, "Reference cycle involving component 'B'.");
    a->references.clear();  // lets the pair go
}

TEST(ComponentGathers, HierarchiesNestedBeyondTheLimitAreReported) {
    // A chain of components, each placing the next one.
    auto chain = [](uint32_t length) {
        std::vector<std::shared_ptr<Component>> cells;
        for (uint32_t i = 0; i < length; ++i) {
            cells.push_back(component("c" + std::to_string(i)));
            add_rectangle(*cells.back(), one, box(0, 0, 100, 100));
            // The link is made once both ends exist. Each level adds 100 in x, so component i ends
            // up at x = 100 * i and the position of a box tells how deep it came from.
            if (i > 0) add_reference(*cells[i - 1], cells[i], {.origin = v(100, 0)});
        }
        return cells;
    };
    {
        // Counts components and not links: a chain of exactly the limit has one reference fewer
        // and must still be gathered whole.
        auto cells = chain(reference_nesting_limit);
        ErrorHandler errors;
        StructureList out;
        cells[0]->get_structures_on_layer(out, one, -1, {}, errors);
        EXPECT_FALSE(errors.has_error()) << errors.message;
        ASSERT_EQ(out.size(), reference_nesting_limit);
        ErrorHandler local;
        // Widened to 64 bits before multiplying. For a limit of 1000 the last component starts at
        // 999 * 100 = 99900.
        const int64_t last = int64_t(reference_nesting_limit - 1) * 100;
        EXPECT_EQ(out.back()->bounds(local), box(last, 0, last + 100, 100));
    }
    {
        // One component more is reported as an error, but the levels within the limit are still
        // delivered. The list is therefore as long as in the case above, and only the deepest box
        // is missing.
        auto cells = chain(reference_nesting_limit + 1);
        ErrorHandler errors;
        StructureList out;
        cells[0]->get_structures_on_layer(out, one, -1, {}, errors);
        EXPECT_EQ(errors.message, "References nested more than 1000 levels deep.");
        EXPECT_EQ(out.size(), reference_nesting_limit);
    }
}

TEST(ComponentGathers, ElementTranslationsBeyondTheRangeAreReported) {
    auto parent = component("parent");
    auto cell = component("cell");
    // The rectangle lies at negative x on purpose. Element 1 has its origin 90 beyond the largest
    // integer, yet its box would end 1000 before that origin and so fit again. The error therefore
    // concerns the translation itself and not the placed box.
    add_rectangle(*cell, one, box(-2000, -1000, -1000, 0));
    // Element 0 fits; the origin of element 1 lies beyond the range.
    add_reference(*parent, cell,
                  {.origin = v(std::numeric_limits<int64_t>::max() - 10, 0), .columns = 2, .spacing = v(100, 0)});
    ErrorHandler errors;
    StructureList out;
    parent->get_structures_on_layer(out, one, -1, {}, errors);
    EXPECT_EQ(errors.message, "Reference transformation moves coordinates beyond the integer range.");
    // Element 0 was placed before the error and is kept, so a caller has to look at the error
    // handler and not at the length of the list to know whether the result is complete.
    EXPECT_EQ(out.size(), 1u);
}

}  // namespace
}  // namespace tessel::test_component_gathers
