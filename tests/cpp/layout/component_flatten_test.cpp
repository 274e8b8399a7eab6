// Flattening a component's references into its own structures and labels, and expanding its
// instances into single-element references numbered as the instance maps number them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "component_graph_fixtures.hpp"
#include "component_member_fixtures.hpp"
#include "core/error_handler.hpp"
#include "hierarchy_fixtures.hpp"
#include "layout/label.hpp"
#include "layout/port.hpp"
#include "layout/structure.hpp"
#include "layout/terminal.hpp"

namespace tessel::test_component_flatten {
namespace {

using namespace hierarchy_fixtures;

// The expected lists index the maps by these two layers. The fixture puts shapes on both but
// labels only on the second, so structures and labels are checked under different keys.
constexpr Layer one{1, 0};
constexpr Layer two{2, 0};

// Boxes come out in list order, so comparing two results also compares the order of the
// structures. Errors from all bounds calls gather in one local handler that is checked after the
// loop, so a failure to measure is reported apart from a wrong box.
std::vector<Box2i> boxes_of(const std::vector<std::shared_ptr<Structure>>& list) {
    std::vector<Box2i> result;
    ErrorHandler errors;
    for (const auto& structure : list) result.push_back(structure->bounds(errors));
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return result;
}

// Keeps list order for the same reason as the boxes: a label in the wrong place in its list makes
// the comparison fail.
std::vector<Vector2i> origins_of(const std::vector<std::shared_ptr<Label>>& list) {
    std::vector<Vector2i> result;
    for (const auto& label : list) result.push_back(label->origin);
    return result;
}

// top: a rectangle on layer one and a label on layer two; a reference to "mid" turned a quarter
// turn at (10000, 0); mid: a rectangle on layer one, a label on layer two and a reference to
// "leaf" at (0, 20000); leaf: a rectangle on layers one and two.
struct ThreeLevels {
    std::shared_ptr<Component> top = component("top");
    std::shared_ptr<Component> mid = component("mid");
    std::shared_ptr<Component> leaf = component("leaf");
    // The top's own rectangle and label are kept here so that a test can compare pointers after
    // flattening and tell the original object from an equal copy.
    std::shared_ptr<Rectangle> own;
    std::shared_ptr<Label> own_label;

    ThreeLevels() {
        own = add_rectangle(*top, one, box(0, 0, 1000, 1000));
        own_label = add_label(*top, two, "top", v(500, 500));
        add_rectangle(*mid, one, box(0, 0, 2000, 1000));
        add_label(*mid, two, "mid", v(100, 200));
        add_rectangle(*leaf, one, box(0, 0, 3000, 1000));
        add_rectangle(*leaf, two, box(0, 0, 500, 500));
        // The rotation is in degrees and turns the referenced content about its own origin before
        // the move, so a point (x, y) of mid lands at (10000 - y, x) in top.
        add_reference(*top, mid, {.origin = v(10000, 0), .rotation = 90.0});
        add_reference(*mid, leaf, {.origin = v(0, 20000)});
    }
};

TEST(ComponentFlatten, BringsInEveryLevelPlacedByTheComposedTransforms) {
    ThreeLevels h;
    ErrorHandler errors;
    StructuresByLayer gathered;
    LabelsByLayer gathered_labels;
    // Both gathers must run before the flattening, which rewrites the top's maps and drops its
    // references. The depth of -1 follows every level and the empty set skips no name, so the
    // results are what flattening should leave behind.
    h.top->get_structures_by_layer(gathered, -1, {}, errors);
    h.top->get_labels_by_layer(gathered_labels, -1, {}, errors);

    h.top->flatten(errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    EXPECT_TRUE(h.top->references.empty());
    EXPECT_TRUE(h.top->dependencies().empty());

    // The leaf's rectangle, moved up by 20000 in mid and then turned a quarter turn about mid's
    // origin at (10000, 0): x from 10000 - 21000 to 10000 - 20000, y from 0 to 3000.
    const std::vector<Box2i> expected_one{box(0, 0, 1000, 1000), box(9000, 0, 10000, 2000),
                                          box(-11000, 0, -10000, 3000)};
    EXPECT_EQ(boxes_of(h.top->structures.at(one)), expected_one);
    // The size check comes first because the loop visits only the gathered layers. With equal
    // sizes and each gathered layer found by at(), the flattened map can hold no extra layer.
    ASSERT_EQ(h.top->structures.size(), gathered.size());
    for (const auto& [layer, list] : gathered) EXPECT_EQ(boxes_of(h.top->structures.at(layer)), boxes_of(list));
    // Mid's label at (100, 200) turns to (-200, 100) and then moves by 10000 in x, which gives
    // (9800, 100).
    EXPECT_EQ(origins_of(h.top->labels.at(two)), (std::vector<Vector2i>{v(500, 500), v(9800, 100)}));
    EXPECT_EQ(origins_of(h.top->labels.at(two)), origins_of(gathered_labels.at(two)));

    // The referenced components are left as they were.
    EXPECT_EQ(h.mid->references.size(), 1u);
    // Had the flattening moved mid's own rectangle in place instead of a copy, this box would read
    // (9000, 0) to (10000, 2000).
    EXPECT_EQ(boxes_of(h.mid->structures.at(one)), std::vector<Box2i>{box(0, 0, 2000, 1000)});
}

TEST(ComponentFlatten, OwnContentStaysFirstAndReferencesFollowInOrder) {
    ThreeLevels h;
    auto extra = component("extra");
    add_rectangle(*extra, one, box(0, 0, 100, 100));
    add_label(*extra, two, "extra", v(0, 0));
    // Added after the reference to mid, so its content must come after everything mid brings in,
    // including the leaf one level further down, although it lies directly under the top.
    add_reference(*h.top, extra, {.origin = v(-50000, 0)});
    ErrorHandler errors;
    h.top->flatten(errors);

    const auto& on_one = h.top->structures.at(one);
    // The four are the top's own rectangle, mid's, the leaf's and the one from "extra". Layer two
    // has three labels, since the leaf has none.
    ASSERT_EQ(on_one.size(), 4u);
    EXPECT_EQ(on_one[0], h.own);  // the same object, not a copy
    EXPECT_EQ(on_one[3]->bounds(errors), box(-50000, 0, -49900, 100));
    const auto& on_two = h.top->labels.at(two);
    ASSERT_EQ(on_two.size(), 3u);
    EXPECT_EQ(on_two[0], h.own_label);
    EXPECT_EQ(on_two[2]->text, "extra");
}

TEST(ComponentFlatten, LatticeElementsEachBringACopy) {
    auto top = component("top");
    auto cell = component("cell");
    add_rectangle(*cell, one, box(0, 0, 100, 100));
    add_label(*cell, one, "c", v(50, 50));
    // Element (column, row) sits at the origin plus (column * 500, row * 2000). The last one,
    // column 2 of row 1, is at (2000, 2000).
    add_reference(*top, cell, {.origin = v(1000, 0), .columns = 3, .rows = 2, .spacing = v(500, 2000)});
    ErrorHandler errors;
    top->flatten(errors);

    std::vector<Box2i> expected_boxes;
    std::vector<Vector2i> expected_origins;
    // The column runs fastest, so the expected order is the whole of row 0 and then row 1.
    // Swapping the two loops would give the same boxes in an order that fails the comparison.
    for (int64_t row = 0; row < 2; ++row) {
        for (int64_t column = 0; column < 3; ++column) {
            const int64_t x = 1000 + column * 500;
            const int64_t y = row * 2000;
            expected_boxes.push_back(box(x, y, x + 100, y + 100));
            expected_origins.push_back(v(x + 50, y + 50));
        }
    }
    EXPECT_EQ(boxes_of(top->structures.at(one)), expected_boxes);
    EXPECT_EQ(origins_of(top->labels.at(one)), expected_origins);
    // Six distinct new objects.
    const auto& list = top->structures.at(one);
    // Checks each new object against the cell's source and then against the later ones in the
    // list, so neither the source nor one shared copy can stand in for several elements.
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_NE(list[i], cell->structures.at(one)[0]);
        for (std::size_t j = i + 1; j < list.size(); ++j) EXPECT_NE(list[i], list[j]);
    }
}

TEST(ComponentFlatten, ReferencesThatPlaceNothingAddNothing) {
    auto top = component("top");
    auto cell = component("cell");
    add_rectangle(*cell, one, box(0, 0, 100, 100));
    // Covers four ways to place nothing: a reference without a component, a lattice with no
    // columns, one with no rows, and a null pointer in the reference list itself. None of them may
    // raise an error or stay in the list.
    add_reference(*top, nullptr);
    add_reference(*top, cell, {.columns = 0, .rows = 4});
    add_reference(*top, cell, {.columns = 2, .rows = 0});
    top->references.push_back(nullptr);
    ErrorHandler errors;
    top->flatten(errors);
    EXPECT_FALSE(errors.has_error());
    EXPECT_TRUE(top->references.empty());
    // An absent entry and an empty one are both accepted for the layer, hence find() instead of
    // at(), which would throw on an absent key. The labels are held to more: their map must have
    // no entry at all.
    const auto on_one = top->structures.find(one);
    EXPECT_TRUE(on_one == top->structures.end() || on_one->second.empty());
    EXPECT_TRUE(top->labels.empty());
}

TEST(ComponentFlatten, VirtualLinksGoAndOwnMembersStay) {
    using component_fixtures::optical_port;
    auto top = component("top");
    auto cell = component("cell");
    cell->set_port(optical_port(), "P0");
    cell->set_terminal(component_fixtures::terminal(), "T0", false, one);
    cell->set_model(std::make_shared<component_fixtures::NamedModel>("cell model"), "M", true, false);
    auto a = add_reference(*top, cell);
    auto b = add_reference(*top, cell, {.origin = v(5000, 0)});
    auto own_port = optical_port(100, 0);
    top->set_port(own_port, "mine");
    top->set_terminal(component_fixtures::terminal(), "A", false, one);
    top->set_terminal(component_fixtures::terminal(), "B", false, one);
    // The links name their ends by reference and element index, here element 0 of each. Once the
    // references are gone such ends have nothing to point to.
    top->virtual_connections = {{{a, "P0", 0}, {b, "P0", 0}}};
    // The first net joins the terminals of the two placed cells. The second has null references,
    // so its ends are the top's own terminals "A" and "B".
    top->virtual_nets = {{{a, "T0", 0, ""}, {b, "T0", 0, ""}}, {{nullptr, "A", 0, ""}, {nullptr, "B", 0, ""}}};

    ErrorHandler errors;
    top->flatten(errors);
    EXPECT_TRUE(top->virtual_connections.empty());
    EXPECT_TRUE(top->virtual_nets.empty());  // the boundary-only net goes too
    ASSERT_EQ(top->ports.size(), 1u);
    // The port must be the same object as before, and the count of one shows that "P0" of the cell
    // was not brought up along with its geometry. The terminals and the model are checked
    // likewise.
    EXPECT_EQ(top->ports.at("mine"), own_port);
    EXPECT_EQ(top->terminals.size(), 2u);
    EXPECT_TRUE(top->models.empty());
    EXPECT_TRUE(top->active_optical_model_name.empty());
}

TEST(ComponentFlatten, ReferenceCycleIsReportedAndTheFlatteningFinishes) {
    auto top = component("top");
    add_rectangle(*top, one, box(0, 0, 100, 100));
    // The component holds a reference to itself, which is also a loop of shared ownership.
    // Flattening empties the reference list even after the error, and that opens the loop again.
    add_reference(*top, top, {.origin = v(1000, 0)});
    ErrorHandler errors;
    top->flatten(errors);
    EXPECT_EQ(errors.message, "Reference cycle involving component 'top'.");
    EXPECT_TRUE(top->references.empty());
    // The first level was placed before the cycle was met.
    EXPECT_EQ(boxes_of(top->structures.at(one)), (std::vector<Box2i>{box(0, 0, 100, 100), box(1000, 0, 1100, 100)}));
}

// --- instance expansion ------------------------------------------------------------------------

TEST(ComponentExpandInstances, ListsEachElementAsAPlacedSingleReference) {
    auto top = component("top");
    auto cell = component("cell");
    auto single = add_reference(*top, cell, {.origin = v(10, 20), .rotation = 90.0});
    auto lattice = add_reference(*top, cell,
                                 {.origin = v(1000, 0), .scaling = 2.0, .x_reflection = true, .columns = 2,
                                  .rows = 2, .spacing = v(300, 700)});
    // A reference without a component adds no element and takes no number, so the total is one for
    // the single reference plus four for the lattice.
    add_reference(*top, nullptr);

    InstanceMap map;
    const std::vector<Reference> expanded = top->expand_instances(map);
    ASSERT_EQ(expanded.size(), 5u);
    // Elements run column first: (1000, 0), (1300, 0), (1000, 700), (1300, 700). The step of 300
    // stays 300 although the reference scales by 2 and reflects, because those act on the content
    // and not on the offsets.
    const std::vector<Vector2i> origins{v(10, 20), v(1000, 0), v(1300, 0), v(1000, 700), v(1300, 700)};
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        const Reference& element = expanded[i];
        const Reference& source = i == 0 ? *single : *lattice;
        EXPECT_EQ(element.component, cell) << i;
        EXPECT_EQ(element.origin, origins[i]) << i;
        // A default repetition means one element. If the lattice's repetition were carried over,
        // each expanded reference would place all four elements again.
        EXPECT_EQ(element.repetition, Repetition{}) << i;
        EXPECT_EQ(element.rotation, source.rotation) << i;
        EXPECT_EQ(element.scaling, source.scaling) << i;
        EXPECT_EQ(element.x_reflection, source.x_reflection) << i;
    }
    // The single reference takes number 0, so element n of the lattice has number 1 + n, which is
    // also its position in the expanded list.
    for (uint64_t n = 0; n < 4; ++n) EXPECT_EQ(map.at({lattice.get(), n}), 1 + n);

    // The same numbers as the instance maps, and the component is left alone.
    InstanceMap built;
    std::vector<Instance> list;
    top->build_instance_maps(built, list);
    EXPECT_EQ(map, built);
    ASSERT_EQ(list.size(), expanded.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        ErrorHandler errors;
        // Builds the same element from its reference and index, so the whole reference is compared
        // here and not just the fields checked above.
        const Reference placed = list[i].first->get_repetition(list[i].second, errors);
        EXPECT_EQ(expanded[i], placed) << i;
    }
    EXPECT_EQ(top->references.size(), 3u);
    EXPECT_EQ(lattice->repetition.size(), 4u);
}

TEST(ComponentExpandInstances, ReferenceListedTwiceKeepsItsFirstIndices) {
    auto top = component("top");
    auto cell = component("cell");
    auto twice = add_reference(*top, cell, {.columns = 2, .spacing = v(100, 0)});
    add_reference(*top, cell, {.columns = 0});  // a component but no elements
    auto other = add_reference(*top, cell);
    // The same object is now listed at both ends, so its pointer and element index no longer
    // identify one position in the list.
    top->references.push_back(twice);

    InstanceMap map;
    const std::vector<Reference> expanded = top->expand_instances(map);
    EXPECT_EQ(expanded.size(), 5u);
    // The expansion has 2 + 1 + 2 = 5 entries but the map has three keys. Positions 3 and 4 repeat
    // the keys of positions 0 and 1, and the first numbers win, so a lookup leads to the earlier
    // pair.
    const InstanceMap expected{{{twice.get(), 0}, 0}, {{twice.get(), 1}, 1}, {{other.get(), 0}, 2}};
    EXPECT_EQ(map, expected);
    EXPECT_EQ(expanded[3].origin, v(0, 0));
    EXPECT_EQ(expanded[4].origin, v(100, 0));
}

TEST(ComponentExpandInstances, UpdateArgumentsAreTakenPerElement) {
    auto top = component("top");
    auto cell = component("cell");
    auto lattice = add_reference(*top, cell, {.columns = 3});
    lattice->update_kwargs = std::make_shared<graph_fixtures::TestUpdateKwargs>("size");
    InstanceMap map;
    const std::vector<Reference> expanded = top->expand_instances(map);
    ASSERT_EQ(expanded.size(), 3u);
    for (const Reference& element : expanded) {
        // The arguments must exist before the next two checks mean anything: they have to equal
        // the lattice's by value while being another object.
        ASSERT_NE(element.update_kwargs, nullptr);
        EXPECT_NE(element.update_kwargs, lattice->update_kwargs);  // each element its own share
        EXPECT_TRUE(element.update_kwargs->equals(lattice->update_kwargs));
    }
}

}  // namespace
}  // namespace tessel::test_component_flatten
