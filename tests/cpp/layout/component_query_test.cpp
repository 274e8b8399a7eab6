// Queries for ports and terminals by name through the reference hierarchy: selection, instance
// numbering, placement, order of results, and hierarchies that are deep or cyclic.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "component_graph_fixtures.hpp"
#include "component_member_fixtures.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/query_item.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/terminal.hpp"

namespace tessel::test_component_query {
namespace {

using graph_fixtures::component;
using graph_fixtures::place;

// A query step by pattern; `None` stands for the any-depth step.
struct Step {
    const char* pattern;
    int64_t index = -1;
};
constexpr const char* None = nullptr;

std::vector<QueryItem> steps(std::initializer_list<Step> list) {
    std::vector<QueryItem> items;
    for (const Step& step : list) {
        if (!step.pattern) {
            items.push_back(QueryItem::any_depth());
            continue;
        }
        std::optional<QueryItem> item = QueryItem::named(step.pattern, step.index);
        EXPECT_TRUE(item.has_value()) << step.pattern;
        if (item) items.push_back(*item);
    }
    return items;
}

QueryResults query(const Component& top, std::initializer_list<Step> list) {
    ErrorHandler errors;
    QueryResults results;
    top.query(steps(list), results, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return results;
}

std::vector<Vector2i> port_centers(const QueryResults& results) {
    std::vector<Vector2i> centers;
    for (const auto& port : results.ports) centers.push_back(port->center);
    return centers;
}

Box2i terminal_box(const Terminal& terminal) {
    ErrorHandler errors;
    return terminal.structure->bounds(errors);
}

Vector2i xy(int64_t x, int64_t y) { return Vector2i{{x, y}}; }

// A component named `name` with a port `port_name` at `at`.
std::shared_ptr<Component> with_port(const std::string& name, const std::string& port_name, Vector2i at) {
    auto result = component(name);
    result->ports[port_name] = component_fixtures::optical_port(at[0], at[1]);
    return result;
}

std::shared_ptr<Reference> lattice(Component& parent, std::shared_ptr<Component> child, Vector2i origin,
                                   uint32_t columns, uint32_t rows, Vector2i spacing) {
    auto reference = place(parent, std::move(child), origin);
    reference->repetition = Repetition{columns, rows, spacing};
    return reference;
}

TEST(QueryItem, NegativeIndicesAndTheAnyDepthStep) {
    EXPECT_EQ(QueryItem::named("P", -7)->index, -1);
    EXPECT_EQ(QueryItem::named("P", INT64_MIN)->index, -1);
    EXPECT_FALSE(QueryItem::named("P", INT64_MIN)->is_any_depth());
    EXPECT_EQ(QueryItem::named("P", 3)->index, 3);
    EXPECT_TRUE(QueryItem::any_depth().is_any_depth());
    EXPECT_EQ(QueryItem::any_depth().index, INT64_MIN);
    EXPECT_FALSE(QueryItem::named("(P", 0).has_value());
}

TEST(ComponentQuery, PatternMustMatchTheWholeName) {
    auto top = component("TOP");
    top->ports["P1"] = component_fixtures::optical_port(100, 0);
    top->ports["P10"] = component_fixtures::optical_port(200, 0);
    EXPECT_EQ(port_centers(query(*top, {{"P1"}})), (std::vector<Vector2i>{xy(100, 0)}));
    EXPECT_EQ(port_centers(query(*top, {{"P1.*"}})), (std::vector<Vector2i>{xy(100, 0), xy(200, 0)}));
}

// One instance count per name serves ports, 3D ports and terminals in that order.
TEST(ComponentQuery, OneCountPerNameAcrossKinds) {
    auto top = component("TOP");
    top->ports["T"] = component_fixtures::optical_port(100, 0);
    top->terminals["T"] = component_fixtures::terminal();
    top->ports3d["F"] = component_fixtures::port3d();
    top->terminals["F"] = component_fixtures::terminal();
    struct Case {
        Step step;
        std::size_t ports, ports3d, terminals;
    };
    const std::vector<Case> cases = {
        {{"T", 1}, 0, 0, 1}, {{"T", 0}, 1, 0, 0}, {{"T"}, 1, 0, 1},    {{"T", 2}, 0, 0, 0},
        {{"F", 1}, 0, 0, 1}, {{"F", 0}, 0, 1, 0}, {{".*"}, 1, 1, 2},  {{".*", 1}, 0, 0, 2},
    };
    for (const Case& c : cases) {
        const QueryResults results = query(*top, {c.step});
        EXPECT_EQ(results.ports.size(), c.ports) << c.step.pattern << " " << c.step.index;
        EXPECT_EQ(results.ports3d.size(), c.ports3d) << c.step.pattern << " " << c.step.index;
        EXPECT_EQ(results.terminals.size(), c.terminals) << c.step.pattern << " " << c.step.index;
    }
}

TEST(ComponentQuery, ResultsAreFreshCopies) {
    auto top = component("TOP");
    top->ports["P"] = component_fixtures::optical_port(100, 0);
    top->terminals["P"] = component_fixtures::terminal();
    const QueryResults results = query(*top, {{"P"}});
    ASSERT_EQ(results.ports.size(), 1u);
    ASSERT_EQ(results.terminals.size(), 1u);
    EXPECT_NE(results.ports[0], top->ports["P"]);
    EXPECT_EQ(*results.ports[0], *top->ports["P"]);
    EXPECT_NE(results.terminals[0], top->terminals["P"]);
    EXPECT_NE(results.terminals[0]->structure, top->terminals["P"]->structure);
    EXPECT_EQ(*results.terminals[0], *top->terminals["P"]);
}

// Instances of a name are numbered across references, within one in lattice order.
TEST(ComponentQuery, InstanceIndexCountsLatticeElements) {
    auto top = component("TOP");
    auto sub = with_port("SUB", "P0", xy(100, 200));
    lattice(*top, sub, xy(0, 0), 2, 1, xy(1000, 0));
    lattice(*top, sub, xy(0, 10000), 3, 1, xy(1000, 0));
    struct Case {
        int64_t index;
        std::vector<Vector2i> centers;
    };
    const std::vector<Case> cases = {
        {0, {xy(100, 200)}},
        {1, {xy(1100, 200)}},
        {2, {xy(100, 10200)}},  // element 0 of the second reference
        {4, {xy(2100, 10200)}},
        {5, {}},  // beyond the five instances
        {-1, {xy(100, 200), xy(1100, 200), xy(100, 10200), xy(1100, 10200), xy(2100, 10200)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(port_centers(query(*top, {{"SUB", c.index}, {"P0"}})), c.centers) << c.index;
}

// A pattern that matches several names numbers each name on its own.
TEST(ComponentQuery, EachMatchedNameCountsSeparately) {
    auto top = component("TOP");
    auto a1 = with_port("A1", "P", xy(0, 0));
    auto a2 = with_port("A2", "P", xy(0, 0));
    place(*top, a1, xy(100, 0));
    place(*top, a2, xy(200, 0));
    place(*top, a1, xy(300, 0));
    place(*top, a2, xy(400, 0));
    EXPECT_EQ(port_centers(query(*top, {{"A.*", 0}, {"P"}})), (std::vector<Vector2i>{xy(100, 0), xy(200, 0)}));
    EXPECT_EQ(port_centers(query(*top, {{"A.*", 1}, {"P"}})), (std::vector<Vector2i>{xy(300, 0), xy(400, 0)}));
}

// Ports and terminals come through two levels in the coordinates of the top: turned, mirrored and
// moved by each reference in turn.
TEST(ComponentQuery, PlacesThroughEveryLevel) {
    auto top = component("TOP");
    auto middle = component("MID");
    auto leaf = with_port("LEAF", "E", xy(1000, 0));
    leaf->terminals["E"] = component_fixtures::terminal();
    auto inner = place(*middle, leaf, xy(0, 500));
    inner->rotation = 90.0;
    auto outer = place(*top, middle, xy(10000, 0));
    outer->x_reflection = true;

    const QueryResults results = query(*top, {{"MID"}, {"LEAF"}, {"E"}});
    ASSERT_EQ(results.ports.size(), 1u);
    ASSERT_EQ(results.terminals.size(), 1u);
    // (1000, 0) turned to (0, 1000), moved to (0, 1500), mirrored to (0, -1500), moved by 10000.
    EXPECT_EQ(results.ports[0]->center, xy(10000, -1500));
    EXPECT_EQ(results.ports[0]->input_direction, -90.0);
    EXPECT_TRUE(results.ports[0]->inverted);
    // The square (0, 0)-(1000, 1000) turned to (-1000, 0)-(0, 1000), moved and mirrored likewise.
    const Box2i box = terminal_box(*results.terminals[0]);
    EXPECT_EQ(box.min, xy(9000, -1500));
    EXPECT_EQ(box.max, xy(10000, -500));
    // The originals stay where they were.
    EXPECT_EQ(leaf->ports["E"]->center, xy(1000, 0));
    EXPECT_EQ(terminal_box(*leaf->terminals["E"]).min, xy(0, 0));
}

TEST(ReferenceQuery, OneResultPerElementInElementOrder) {
    auto sub = with_port("SUB", "P", xy(100, 0));
    sub->terminals["P"] = component_fixtures::terminal();
    Reference reference(sub);
    reference.origin = xy(0, 5000);
    reference.repetition = Repetition{2, 1, xy(1000, 0)};
    ErrorHandler errors;
    QueryResults results;
    reference.query(steps({{"P"}}), results, errors);
    EXPECT_EQ(port_centers(results), (std::vector<Vector2i>{xy(100, 5000), xy(1100, 5000)}));
    ASSERT_EQ(results.terminals.size(), 2u);
    // Every element owns its structure: placing one does not move the other.
    EXPECT_NE(results.terminals[0]->structure, results.terminals[1]->structure);
    EXPECT_EQ(terminal_box(*results.terminals[0]).min, xy(0, 5000));
    EXPECT_EQ(terminal_box(*results.terminals[1]).min, xy(1000, 5000));
}

TEST(ReferenceQuery, NothingWithoutComponentOrElements) {
    Reference empty;
    auto sub = with_port("SUB", "P", xy(0, 0));
    Reference no_elements(sub);
    no_elements.repetition = Repetition{0, 3, xy(0, 0)};
    for (const Reference* reference : {&empty, &no_elements}) {
        ErrorHandler errors;
        QueryResults results;
        reference->query(steps({{"P"}}), results, errors);
        EXPECT_TRUE(results.empty());
        EXPECT_EQ(errors.level, ErrorHandler::none);
    }
}

TEST(ComponentQuery, QueriesThatFindNothing) {
    auto top = with_port("TOP", "P", xy(0, 0));
    place(*top, with_port("SUB", "P", xy(0, 0)));
    top->references.push_back(std::make_shared<Reference>());  // no component: skipped
    for (const auto& list : std::vector<std::vector<QueryItem>>{
             {}, steps({{"SUB"}, {None}}), steps({{None}, {"P"}, {None}}), steps({{"X"}, {"P"}}), steps({{"Q"}})}) {
        ErrorHandler errors;
        QueryResults results;
        top->query(list, results, errors);
        EXPECT_TRUE(results.empty()) << list.size();
        EXPECT_EQ(errors.level, ErrorHandler::none);
    }
}

// TOP holds GND and four ARRAY instances in two references; MID, placed twice, holds three more;
// every ARRAY holds a GND port and terminal.
struct ArrayHierarchy {
    std::shared_ptr<Component> top = with_port("TOP", "GND", xy(0, 0));
    std::shared_ptr<Component> middle = component("MID");
    std::shared_ptr<Component> array = with_port("ARRAY", "GND", xy(0, 0));

    ArrayHierarchy() {
        array->terminals["GND"] = component_fixtures::terminal();
        lattice(*top, array, xy(0, 100000), 2, 1, xy(1000, 0));
        place(*top, middle, xy(0, 200000));
        lattice(*top, array, xy(0, 300000), 2, 1, xy(1000, 0));
        place(*top, middle, xy(0, 400000));
        lattice(*middle, array, xy(0, 0), 1, 3, xy(0, 1000));
    }
};

TEST(ComponentQuery, AnyDepthStepTriesTheRestAtEveryLevel) {
    ArrayHierarchy h;
    const QueryResults results = query(*h.top, {{None}, {"ARRAY", 2}, {"GND"}});
    // TOP's own third instance first, then the third instance inside each MID, in reference order.
    EXPECT_EQ(port_centers(results), (std::vector<Vector2i>{xy(0, 300000), xy(0, 202000), xy(0, 402000)}));
    EXPECT_EQ(results.terminals.size(), 3u);

    // The component's own matches come before those found through its references.
    EXPECT_EQ(port_centers(query(*h.top, {{None}, {"GND"}})).size(), 1u + 4u + 2u * 3u);
    EXPECT_EQ(port_centers(query(*h.top, {{None}, {"GND"}})).front(), xy(0, 0));
}

TEST(ComponentQuery, AnyDepthAfterAReferenceStep) {
    ArrayHierarchy h;
    const QueryResults results = query(*h.top, {{"MID"}, {None}, {".*"}});
    // Each MID instance has no ports of its own; its three ARRAY elements follow in order.
    EXPECT_EQ(port_centers(results), (std::vector<Vector2i>{xy(0, 200000), xy(0, 201000), xy(0, 202000),
                                                            xy(0, 400000), xy(0, 401000), xy(0, 402000)}));
    EXPECT_EQ(results.terminals.size(), 6u);
}

// A lattice larger than the int64 range counts its elements without overflow; an index still picks
// one element of it.
TEST(ComponentQuery, HugeLatticesCountWithoutOverflow) {
    auto top = component("TOP");
    auto sub = with_port("SUB", "P", xy(0, 0));
    auto huge = lattice(*top, sub, xy(0, 0), UINT32_MAX, UINT32_MAX, xy(100, 100));
    place(*top, sub, xy(700, 700));
    EXPECT_EQ(port_centers(query(*top, {{"SUB", 5}, {"P"}})), (std::vector<Vector2i>{xy(500, 0)}));
    ErrorHandler errors;
    const Vector2i last = huge->repetition.offset(uint64_t(INT64_MAX), errors);
    EXPECT_EQ(port_centers(query(*top, {{"SUB", INT64_MAX}, {"P"}})), (std::vector<Vector2i>{last}));
    // The second reference comes after more instances than any index can name.
    huge->repetition = Repetition{2, 1, xy(100, 100)};
    EXPECT_EQ(port_centers(query(*top, {{"SUB", 2}, {"P"}})), (std::vector<Vector2i>{xy(700, 700)}));
}

TEST(ComponentQuery, DeepHierarchiesUseNoCallStack) {
    graph_fixtures::Chain chain(200000);
    chain.bottom()->ports["DEEP"] = component_fixtures::optical_port(100, 0);
    const QueryResults results = query(*chain.top(), {{None}, {"DEEP"}});
    EXPECT_EQ(port_centers(results), (std::vector<Vector2i>{xy(100, 0)}));
}

TEST(ComponentQuery, LongQueriesUseNoCallStack) {
    graph_fixtures::Chain chain(50000);
    chain.bottom()->ports["P"] = component_fixtures::optical_port(100, 0);
    std::vector<QueryItem> items(chain.links.size() - 1, *QueryItem::named("C\\d+"));
    items.push_back(*QueryItem::named("P"));
    ErrorHandler errors;
    QueryResults results;
    chain.top()->query(items, results, errors);
    EXPECT_EQ(port_centers(results), (std::vector<Vector2i>{xy(100, 0)}));
}

// An any-depth step on a cyclic hierarchy would find without end; it is refused. Steps that each
// descend one level finish on the same hierarchy.
TEST(ComponentQuery, AnyDepthRefusesReferenceCycles) {
    auto a = with_port("A", "P", xy(0, 0));
    auto b = component("B");
    place(*a, b, xy(1000, 0));
    place(*b, a, xy(1000, 0));
    {
        ErrorHandler errors;
        QueryResults results;
        a->query(steps({{None}, {"P"}}), results, errors);
        EXPECT_EQ(errors.message, "Query for any depth cannot follow the reference cycle through component 'A'.");
    }
    EXPECT_EQ(port_centers(query(*a, {{"B"}, {"A"}, {"B"}, {"A"}, {"P"}})), (std::vector<Vector2i>{xy(4000, 0)}));
    a->references.clear();
}

}  // namespace
}  // namespace tessel::test_component_query
