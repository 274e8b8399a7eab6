// Component hierarchies: dependencies, cycle search, technology replacement, the rule for adding
// references, and deep equality of components and references, also on cyclic and deep hierarchies.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../support/small_stack.hpp"
#include "../support/test_parametric_data.hpp"
#include "core/copy_memo.hpp"
#include "core/properties.hpp"
#include "component_graph_fixtures.hpp"
#include "layout/component.hpp"
#include "layout/content_map_equality.hpp"
#include "layout/label.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_component_equality {
namespace {

using graph_fixtures::Chain;
using graph_fixtures::component;
using graph_fixtures::component_with_every_member;
using graph_fixtures::dismantle;
using graph_fixtures::place;
using graph_fixtures::square;
using graph_fixtures::technology;
using graph_fixtures::TestModel;
using graph_fixtures::TestUpdateKwargs;
using test_support::NamedParametricData;

// The names come out in the order in which the components were entered into the set, so comparing
// the result with a list checks the order of the walk as well as the content.
std::vector<std::string> names_of(const Component::DependencySet& set) {
    std::vector<std::string> names;
    for (const auto& c : set) names.push_back(c->name);
    return names;
}

// Breaks every reference cycle of the fixtures so that nothing is left behind.
void unlink(const std::vector<std::shared_ptr<Component>>& components) {
    // Shared pointers that form a ring keep each other alive, so a test that builds a cycle has to
    // pass at least one component of it here before it ends.
    for (const auto& c : components) c->references.clear();
}

// --- dependencies --------------------------------------------------------------------------------

TEST(ComponentDependencies, EachComponentOnceInTheOrderOfFirstVisit) {
    // The walk goes depth first and enters a component when it first meets it: A, then C below A,
    // then B, where C is already held, and then D. A walk by levels would give A, B, C, D instead.
    auto top = component("top");
    auto a = component("A"), b = component("B"), c = component("C"), d = component("D");
    place(*top, a);
    place(*top, b);
    place(*top, a);  // a second reference to a component already referenced
    place(*a, c);
    place(*b, c);
    place(*b, d);
    top->references.push_back(std::make_shared<Reference>());  // without a component: skipped
    top->references.push_back(nullptr);

    const Component::DependencySet found = top->dependencies();
    EXPECT_EQ(names_of(found), (std::vector<std::string>{"A", "C", "B", "D"}));
    // The starting component is not part of its own result unless a path leads back to it, which
    // is not the case here.
    EXPECT_FALSE(found.contains(top.get()));
    // Lookup takes a raw pointer and gives back the owning handle, or null for a component that is
    // not in the set.
    EXPECT_EQ(found.find(c.get()), c);
    EXPECT_EQ(found.find(top.get()), nullptr);

    // Collection goes on from what is already held, without entering it again.
    Component::DependencySet partial;
    // Because B is already held, the walk does not go below it. C is still found through A, but D,
    // which only B places, stays out of the result. A caller that fills a set by hand must
    // therefore expect gaps below those entries.
    partial.insert(b);
    top->collect_dependencies(partial);
    EXPECT_EQ(names_of(partial), (std::vector<std::string>{"B", "A", "C"}));
}

TEST(ComponentDependencies, ComponentReachableFromItselfIsItsOwnDependency) {
    // This is the shortest possible cycle and the exception to the rule that a component is not
    // its own dependency: here it can be reached from itself.
    auto self = component("self");
    place(*self, self);
    EXPECT_TRUE(self->dependencies().contains(self.get()));
    EXPECT_EQ(self->detect_dependency_cycle(), self);
    unlink({self});
}

TEST(ComponentDependencies, CycleSearchReturnsTheFirstComponentOnACycle) {
    // C places X (acyclic) and A; A places B and B places A.
    auto c = component("C"), x = component("X"), a = component("A"), b = component("B");
    c->references.push_back(std::make_shared<Reference>());  // without a component: skipped
    place(*c, x);
    place(*c, a);
    place(*a, b);
    place(*b, a);
    // C leads into the cycle but is not on it, so the search has to return A, the first component
    // it meets that can be reached from itself. Starting from B, the same cycle is reported as B.
    EXPECT_EQ(c->detect_dependency_cycle(), a);
    EXPECT_EQ(b->detect_dependency_cycle(), b);
    EXPECT_EQ(x->detect_dependency_cycle(), nullptr);
    EXPECT_EQ(names_of(c->dependencies()), (std::vector<std::string>{"X", "A", "B"}));
    // This empties A and B only. C still places X and A, so the next search walks a real hierarchy
    // and finds no cycle in it.
    unlink({a, b});
    EXPECT_EQ(c->detect_dependency_cycle(), nullptr);

    // A cycle reached only below an acyclic branch: the walk goes down the first branch first.
    auto top = component("top"), left = component("left"), right = component("right");
    auto p = component("P"), q = component("Q");
    place(*top, left);
    place(*top, right);
    place(*left, p);
    place(*p, q);
    place(*q, p);
    place(*right, right);
    // There are two cycles: P and Q below left, and right placing itself. The search finishes the
    // left branch first and so answers P, even though right is closer to the top.
    EXPECT_EQ(top->detect_dependency_cycle(), p);
    unlink({p, q, right});
}

TEST(ComponentDependencies, ReplaceTechnologyByIdentity) {
    auto t1 = technology("T1"), t1_twin = technology("T1"), t2 = technology("T2");
    // The test means something only if the two technologies are equal in value; otherwise leaving
    // the twin alone would not show that objects are compared by identity.
    ASSERT_TRUE(*t1 == *t1_twin);
    auto top = component("top", t1), a = component("A", t1_twin), b = component("B", t1);
    place(*top, a);
    place(*a, b);

    // The second argument limits the change to components that hold exactly this object. The walk
    // must still pass through A, which does not match, to reach B below it.
    top->replace_technology(t2, t1);
    EXPECT_EQ(top->technology, t2);
    EXPECT_EQ(a->technology, t1_twin);  // equal in value, another object: left alone
    EXPECT_EQ(b->technology, t2);

    // Without the second argument every component of the hierarchy is changed, the starting one
    // and A with its twin technology included.
    top->replace_technology(t1);
    for (const auto& c : {top, a, b}) EXPECT_EQ(c->technology, t1) << c->name;
}

// The component the method is called on is the one that would hold the new reference. The answer
// is no if the argument is that same component or already reaches it, because the new reference
// would then close a cycle. P may place G, but G may not place P, since P reaches G through C.
TEST(ComponentDependencies, RuleForAddingReferences) {
    auto p = component("P"), c = component("C"), grandchild = component("G"), other = component("O");
    place(*p, c);
    place(*c, grandchild);
    EXPECT_FALSE(p->may_reference(*p));
    EXPECT_FALSE(grandchild->may_reference(*p));  // P reaches G
    EXPECT_FALSE(c->may_reference(*p));
    EXPECT_TRUE(p->may_reference(*c));  // a second reference to a referenced component
    EXPECT_TRUE(p->may_reference(*grandchild));
    EXPECT_TRUE(p->may_reference(*other));
}

// With 20000 levels on a small stack, a walk that called itself once per level would overflow. The
// dependency walk, the cycle search, the reference rule and the equality test are each run over
// the full depth.
TEST(ComponentDependencies, DeepHierarchiesDoNotUseTheCallStack) {
    test_support::run_on_small_stack([] {
        constexpr std::size_t depth = 20000;
        Chain chain(depth);
        const Component::DependencySet found = chain.top()->dependencies();
        // The set holds every component of the chain except the top, which nothing places, so
        // 20000 components give 19999 entries.
        ASSERT_EQ(found.size(), depth - 1);
        EXPECT_EQ(found.find(chain.bottom().get()), chain.bottom());
        EXPECT_EQ(chain.top()->detect_dependency_cycle(), nullptr);
        EXPECT_FALSE(chain.bottom()->may_reference(*chain.top()));

        // Closing the chain below its middle: the first component of the cycle is the answer.
        place(*chain.bottom(), chain.links[depth / 2]);
        // The bottom now leads back to link 10000, so the links above it are not on the cycle and
        // must be passed over before the answer is found.
        EXPECT_EQ(chain.top()->detect_dependency_cycle(), chain.links[depth / 2]);
        // The cycle is cut here both to let the components be released and to make the chain a
        // plain one again for the comparison with its twin.
        chain.bottom()->references.clear();

        Chain twin(depth);
        EXPECT_TRUE(*chain.top() == *twin.top());
        // The only difference lies in the last component, so an unequal result proves that the
        // comparison went all the way down.
        twin.bottom()->name = "different";
        EXPECT_FALSE(*chain.top() == *twin.top());
    });
}

// --- equality of the keyed content ------------------------------------------------------------

TEST(ContentMapEquality, NamesInOrderAndObjectsBothNullOrEqual) {
    // All ports below share this one specification, so they differ only in what the individual
    // checks change.
    auto spec = port_fixtures::spec_with(50000, {port_fixtures::profile(50000, 0, 1)});
    // Each call makes a new port, so an equal result in the checks below comes from comparing
    // contents and not from a shared object.
    auto port = [&](int64_t x) { return std::make_shared<Port>(Vector2i{{x, 0}}, 0.0, 0, spec, true, false); };
    using PortMap = std::map<std::string, std::shared_ptr<Port>>;
    // A null entry counts as content: it equals a null under the same name and nothing else, and
    // the checks below try it on either side. Names must match pairwise and the sizes must agree,
    // so a map that is merely the beginning of another is unequal.
    EXPECT_TRUE(port_maps_equal(PortMap{{"A", port(0)}, {"B", nullptr}}, PortMap{{"A", port(0)}, {"B", nullptr}}));
    EXPECT_FALSE(port_maps_equal(PortMap{{"A", port(0)}}, PortMap{{"A", port(1000)}}));
    EXPECT_FALSE(port_maps_equal(PortMap{{"A", port(0)}}, PortMap{{"B", port(0)}}));
    EXPECT_FALSE(port_maps_equal(PortMap{{"A", port(0)}}, PortMap{{"A", nullptr}}));
    EXPECT_FALSE(port_maps_equal(PortMap{{"A", nullptr}}, PortMap{{"A", port(0)}}));
    EXPECT_FALSE(port_maps_equal(PortMap{{"A", port(0)}}, PortMap{{"A", port(0)}, {"B", port(0)}}));
    auto turned = port(0);
    // The direction is 0 in one port and 360 here. The stored numbers differ but describe the same
    // direction, so the maps remain equal.
    turned->input_direction = 360.0;  // equal modulo 360
    EXPECT_TRUE(port_maps_equal(PortMap{{"A", port(0)}}, PortMap{{"A", turned}}));

    auto port3d = [](int64_t z) {
        return std::make_shared<Port3D>(Vector3i{{0, 0, z}}, Vector3d{{0, 0, -1}},
                                        std::make_shared<GaussianMode>(520000, 0, 0, 0.001));
    };
    using Port3DMap = std::map<std::string, std::shared_ptr<Port3D>>;
    EXPECT_TRUE(port3d_maps_equal(Port3DMap{{"F", port3d(0)}}, Port3DMap{{"F", port3d(0)}}));
    EXPECT_FALSE(port3d_maps_equal(Port3DMap{{"F", port3d(0)}}, Port3DMap{{"F", port3d(200000)}}));
    EXPECT_FALSE(port3d_maps_equal(Port3DMap{{"F", nullptr}}, Port3DMap{{"F", port3d(0)}}));

    using TerminalMap = std::map<std::string, std::shared_ptr<Terminal>>;
    // The structure may be null here. Two terminals without a structure are equal, one with and
    // one without are not, and the routing layer counts even when the structures match.
    auto terminal = [](uint32_t layer, std::shared_ptr<Structure> s) { return std::make_shared<Terminal>(Layer{layer, 0}, s); };
    EXPECT_TRUE(terminal_maps_equal(TerminalMap{{"T", terminal(1, square(0, 0, 1000))}},
                                    TerminalMap{{"T", terminal(1, square(0, 0, 1000))}}));
    EXPECT_TRUE(terminal_maps_equal(TerminalMap{{"T", terminal(1, nullptr)}}, TerminalMap{{"T", terminal(1, nullptr)}}));
    EXPECT_FALSE(terminal_maps_equal(TerminalMap{{"T", terminal(1, nullptr)}},
                                     TerminalMap{{"T", terminal(1, square(0, 0, 1000))}}));
    EXPECT_FALSE(terminal_maps_equal(TerminalMap{{"T", terminal(1, square(0, 0, 1000))}},
                                     TerminalMap{{"T", terminal(2, square(0, 0, 1000))}}));
}

// --- component equality --------------------------------------------------------------------------

// The full component of the fixtures over a sub-component with one structure, all new objects.
std::shared_ptr<Component> full_component() {
    // The sub-component is rebuilt on every call as well, so two results share no component, and
    // comparing them has to go down into the referenced content.
    auto sub = component("sub");
    sub->structures[{1, 0}] = {square(0, 0, 1000)};
    return component_with_every_member("full", sub);
}

TEST(ComponentEquality, SameAndRebuiltComponentsAreEqual) {
    auto a = full_component();
    // Comparing a component with itself comes first; the next checks need two separately built
    // hierarchies to be equal and != to give the opposite answer to ==.
    EXPECT_TRUE(*a == *a);
    EXPECT_TRUE(*a == *full_component());
    EXPECT_FALSE(*a != *full_component());
}

// A case changes one of two equal components and states whether they still count as equal
// afterwards, so that a failure points at a single member.
struct ChangeCase {
    const char* name;
    std::function<void(Component&)> change;
    bool equal;
};

TEST(ComponentEquality, EachMemberCounts) {
    // The cases fix the less obvious rules. A missing technology equals any other, but two present
    // ones are compared by value. A layer with an empty list of labels is a difference. The order
    // of structures in a layer counts, while the order of members in a net does not, and neither
    // does a net member's port name.
    const std::vector<ChangeCase> cases = {
        {"trq_id is ignored", [](Component& c) { c.trq_id = "other"; }, true},
        {"properties are ignored", [](Component& c) { BaseType::add_gds_property(c.properties, 1, "p"); }, true},
        {"technology missing on one side", [](Component& c) { c.technology = nullptr; }, true},
        {"equal technology object", [](Component& c) { c.technology = technology("T"); }, true},
        {"name", [](Component& c) { c.name = "other"; }, false},
        {"technology", [](Component& c) { c.technology = technology("U"); }, false},
        {"structure order within a layer",
         [](Component& c) { std::swap(c.structures[{1, 0}][0], c.structures[{1, 0}][1]); }, false},
        {"structure on another layer",
         [](Component& c) { c.structures[{4, 0}] = std::move(c.structures[{2, 0}]); c.structures.erase({2, 0}); }, false},
        {"null structure", [](Component& c) { c.structures[{2, 0}][0] = nullptr; }, false},
        {"label", [](Component& c) { c.labels[{3, 0}][0] = std::make_shared<Label>("other"); }, false},
        {"extra layer of labels", [](Component& c) { c.labels[{5, 0}] = {}; }, false},
        {"port", [](Component& c) { c.ports["P0"]->center = Vector2i{{10, 0}}; }, false},
        {"port name", [](Component& c) { c.ports["P1"] = c.ports["P0"]; c.ports.erase("P0"); }, false},
        {"3D port", [](Component& c) { c.ports3d["F0"] = nullptr; }, false},
        {"terminal", [](Component& c) { c.terminals["T0"]->routing_layer = Layer{2, 0}; }, false},
        {"active optical model", [](Component& c) { c.active_optical_model_name = ""; }, false},
        {"active electrical model", [](Component& c) { c.active_electrical_model_name = "M"; }, false},
        {"model", [](Component& c) { c.models["M"] = std::make_shared<TestModel>("other"); }, false},
        {"model count", [](Component& c) { c.models["N"] = std::make_shared<TestModel>("m"); }, false},
        {"reference placement", [](Component& c) { c.references[1]->origin = Vector2i{{3000, 0}}; }, false},
        {"referenced component content",
         [](Component& c) { c.references[0]->component->structures[{1, 0}][0] = square(0, 0, 2000); }, false},
        {"reference count", [](Component& c) { place(c, c.references[0]->component); }, false},
        {"connection port name", [](Component& c) { c.virtual_connections[0].end0.port_name = "P2"; }, false},
        {"connection repetition index", [](Component& c) { c.virtual_connections[0].end1.repetition_index = 1; }, false},
        {"connection to another reference",
         [](Component& c) { c.virtual_connections[0].end1.reference = c.references[0]; }, false},
        {"connection to a reference not held", [](Component& c) {
             // The copy equals the original reference in value but is not in the component's own
             // list, so this end has no position there that could match the one on the other side.
             c.virtual_connections[0].end1.reference = std::make_shared<Reference>(*c.references[1]);
         }, false},
        {"connection ends exchanged", [](Component& c) {
             // A connection joins its two ends without a direction, so exchanging them describes
             // the same link.
             std::swap(c.virtual_connections[0].end0, c.virtual_connections[0].end1);
         }, true},
        {"net member port name", [](Component& c) { c.virtual_nets[0][0].port_name = "P"; }, true},
        {"net member order", [](Component& c) { std::swap(c.virtual_nets[0][0], c.virtual_nets[0][2]); }, true},
        {"net member terminal", [](Component& c) { c.virtual_nets[0][0].terminal_name = "U"; }, false},
        {"net member reference", [](Component& c) { c.virtual_nets[0][2].reference = c.references[1]; }, false},
        {"net count", [](Component& c) { c.virtual_nets.emplace_back(); }, false},
        {"parametric data on one side",
         [](Component& c) { c.parametric_data = std::make_shared<NamedParametricData>("f"); }, false},
    };
    for (const auto& test : cases) {
        // Both components are built anew for each case, so changes do not add up, and a change
        // made through a handle, such as moving a port's centre, reaches only b.
        auto a = full_component();
        auto b = full_component();
        test.change(*b);
        EXPECT_EQ(*a == *b, test.equal) << test.name;
        // Equality has to be symmetric, so cases in which something is missing on one side are
        // tried from both directions.
        EXPECT_EQ(*b == *a, test.equal) << test.name << " (reversed)";
    }
}

TEST(ComponentEquality, VirtualConnectionsAreMultisetsOfUnorderedPairs) {
    auto a = full_component();
    auto b = full_component();
    // The ends are given as positions in the component's own list, because each side must link its
    // own reference objects; only the positions can correspond between the two components.
    auto link = [](const Component& c, std::size_t from, const char* from_port, std::size_t to, const char* to_port) {
        return VirtualConnection{{c.references[from], from_port, 0}, {c.references[to], to_port, 0}};
    };
    // Take X for the first connection of the fixture and Y for the link between "Q" and "R". Both
    // sides gain one Y and one more X, in different order and with ends exchanged, and stay equal.
    // Once the last link of b becomes Y, it has gained two Y and no X: the sizes agree, but the
    // contents no longer do.
    a->virtual_connections.push_back(link(*a, 1, "Q", 0, "R"));
    a->virtual_connections.push_back(link(*a, 0, "P1", 1, "P0"));  // a duplicate of the first
    b->virtual_connections.insert(b->virtual_connections.begin(), link(*b, 0, "R", 1, "Q"));
    b->virtual_connections.push_back(link(*b, 1, "P0", 0, "P1"));
    EXPECT_TRUE(*a == *b);
    b->virtual_connections.back() = link(*b, 0, "R", 1, "Q");  // same sizes, other multiset
    EXPECT_FALSE(*a == *b);
}

TEST(ComponentEquality, VirtualConnectionRecordsCompareEndsAsUnorderedPairs) {
    auto r0 = std::make_shared<Reference>(), r1 = std::make_shared<Reference>();
    // The repetition index 2 on one end only makes sure that an exchange moves the whole end and
    // not just its reference.
    const VirtualConnection c{{r0, "A", 0}, {r1, "B", 2}};
    EXPECT_TRUE(c == (VirtualConnection{{r1, "B", 2}, {r0, "A", 0}}));
    EXPECT_TRUE(c == (VirtualConnection{{r0, "A", 0}, {r1, "B", 2}}));
    // The same references and the same port names appear here, but paired differently, so neither
    // the direct nor the exchanged comparison matches.
    EXPECT_FALSE(c == (VirtualConnection{{r0, "B", 0}, {r1, "A", 2}}));
    // Ends hold reference objects: an equal but distinct reference is another end.
    EXPECT_FALSE(c == (VirtualConnection{{std::make_shared<Reference>(), "A", 0}, {r1, "B", 2}}));
    // Ends without a reference follow the same rule. The extra parentheses keep the commas inside
    // the braces from splitting the macro's arguments.
    EXPECT_TRUE((VirtualConnection{{nullptr, "A", 0}, {nullptr, "B", 0}}) ==
                (VirtualConnection{{nullptr, "B", 0}, {nullptr, "A", 0}}));
}

TEST(ComponentEquality, ComponentEqualsItsCopy) {
    auto source = full_component();
    // Each copy gets a memo of its own, so neither call starts with what the other one left in it.
    CopyMemo shallow_memo, deep_memo;
    auto shallow = source->copy(false, false, shallow_memo);
    auto deep = source->copy(true, true, deep_memo);
    // Both results are checked before use, because the lines below dereference them and a null
    // would end the whole test run.
    ASSERT_TRUE(shallow && deep);
    // The copies' links name the copies' own references, at the same positions.
    EXPECT_NE(shallow->virtual_connections[0].end0.reference, source->virtual_connections[0].end0.reference);
    EXPECT_TRUE(*source == *shallow);
    EXPECT_TRUE(*source == *deep);
    EXPECT_TRUE(*deep == *source);
    // The first connection runs from position 0 to position 1. With this end moved to position 1
    // the link no longer matches the source, even though the reference belongs to the copy and is
    // otherwise valid.
    deep->virtual_connections[0].end0.reference = deep->references[1];
    EXPECT_FALSE(*source == *deep);
}

TEST(ComponentEquality, ModelAndParametricDataComparisons) {
    auto a = full_component();
    auto b = full_component();
    // Comparisons that answer true but report an error make the components unequal.
    b->models["M"] = std::make_shared<TestModel>("m", TestModel::Options{true, true});
    // Both sides now hold the very same model, and the components still have to be unequal: a
    // shared object does not hide the error reported by its comparison.
    a->models["M"] = b->models["M"];
    EXPECT_FALSE(*a == *b);
    a->models["M"] = b->models["M"] = std::make_shared<TestModel>("m");
    EXPECT_TRUE(*a == *b);

    // Models by name: a missing model equals only a missing one.
    a->models["N"] = nullptr;
    // A name with a null model on both sides is equal, as with the port maps, but a null against a
    // real model is not.
    b->models["N"] = nullptr;
    EXPECT_TRUE(*a == *b);
    b->models["N"] = std::make_shared<TestModel>("n");
    EXPECT_FALSE(*a == *b);
    // The entry is taken off both sides again, so that the checks of parametric data below start
    // from equal components.
    a->models.erase("N");
    b->models.erase("N");

    const auto f = std::make_shared<NamedParametricData>("f");
    a->parametric_data = b->parametric_data = f;
    EXPECT_TRUE(*a == *b);
    // Another object with the same content is equal, so parametric data is compared by value; a
    // different name or data on one side only makes the components unequal.
    b->parametric_data = std::make_shared<NamedParametricData>("f");
    EXPECT_TRUE(*a == *b);
    b->parametric_data = std::make_shared<NamedParametricData>("g");
    EXPECT_FALSE(*a == *b);
    b->parametric_data = nullptr;
    EXPECT_FALSE(*a == *b);
    // The names agree again, as in the equal pair above. Only the options of this object differ,
    // so the unequal result comes from the way its comparison responds.
    a->parametric_data = std::make_shared<NamedParametricData>("f", NamedParametricData::Options{true, false});
    b->parametric_data = std::make_shared<NamedParametricData>("f");
    EXPECT_FALSE(*a == *b);
}

TEST(ComponentEquality, CyclicHierarchiesCompareInFiniteTime) {
    // Each component placing itself.
    auto a = component("loop"), b = component("loop");
    // Comparing a with b leads through their references back to the same pair. That pair has to
    // count as equal while it is still being compared, or the comparison would never end.
    place(*a, a);
    place(*b, b);
    EXPECT_TRUE(*a == *b);
    b->structures[{1, 0}] = {square(0, 0, 1000)};
    // The assumption made for a pair already under comparison must not cover up a real difference
    // found elsewhere in the cycle, here a structure that only b has.
    EXPECT_FALSE(*a == *b);

    // Two-component cycles, and a cycle against a chain that unrolls it.
    auto p1 = component("P"), q1 = component("Q"), p2 = component("P"), q2 = component("Q");
    place(*p1, q1);
    place(*q1, p1);
    place(*p2, q2);
    place(*q2, p2);
    EXPECT_TRUE(*p1 == *p2);
    // Starting from a reference enters the same cycle at another point and must end as well.
    EXPECT_TRUE(*p1->references[0] == *p2->references[0]);
    // This is the link that closes the second cycle, so the difference is seen only after going
    // once around from P, or one step down from its reference.
    q2->references[0]->rotation = 90;
    EXPECT_FALSE(*p1 == *p2);
    EXPECT_FALSE(*p1->references[0] == *p2->references[0]);
    unlink({a, b, p1, q1, p2, q2});
}

// --- reference equality --------------------------------------------------------------------------

struct ReferenceCase {
    const char* name;
    // Both references are passed because some cases need a matching state on the two sides, such
    // as update arguments on both or a lattice of the same size.
    std::function<void(Reference& a, Reference& b)> change;
    bool equal;
};

// A reference is compared by its placement, by the content of its component and by its update
// arguments, while its properties are ignored. Each case starts from two equal references and
// changes one aspect.
TEST(ReferenceEquality, PlacementComponentAndUpdateArguments) {
    auto sub = component("sub");
    sub->structures[{1, 0}] = {square(0, 0, 1000)};
    auto twin = component("sub");
    twin->structures[{1, 0}] = {square(0, 0, 1000)};
    auto other = component("other");
    auto kwargs = std::make_shared<TestUpdateKwargs>("k");

    // Returning by value gives each side its own placement, while both point to the same
    // sub-component, so the component matters only in the cases that replace it.
    auto base = [&] {
        Reference r(sub);
        r.origin = Vector2i{{100, -200}};
        r.rotation = 10;
        r.scaling = 0.001;
        r.repetition = Repetition{2, 3, Vector2i{{50, 60}}};
        return r;
    };
    // Rotations are compared modulo 360: 370 and -710 both come to 10 and are equal, while 190 is
    // half a turn away. A scaling one representable step above 0.001 is accepted, a difference of
    // about 2.2e-19, but 0.002 is not.
    const std::vector<ReferenceCase> cases = {
        {"identity and properties ignored", [](Reference&, Reference& r) { BaseType::add_gds_property(r.properties, 1, "p"); }, true},
        {"rotation plus 360", [](Reference&, Reference& r) { r.rotation = 370; }, true},
        {"rotation minus 720", [](Reference&, Reference& r) { r.rotation = -710; }, true},
        {"scaling one step up", [](Reference&, Reference& r) { r.scaling = std::nextafter(0.001, 1.0); }, true},
        {"distinct equal component", [&](Reference&, Reference& r) { r.component = twin; }, true},
        {"equal update arguments on both",
         [&](Reference& a, Reference& b) {
             // The two sides hold different objects with the same content, so the arguments are
             // compared by value and not by handle.
             a.update_kwargs = kwargs;
             b.update_kwargs = std::make_shared<TestUpdateKwargs>("k");
         }, true},
        {"origin", [](Reference&, Reference& r) { r.origin = Vector2i{{100, -201}}; }, false},
        {"reflection", [](Reference&, Reference& r) { r.x_reflection = true; }, false},
        {"scaling", [](Reference&, Reference& r) { r.scaling = 0.002; }, false},
        {"columns", [](Reference&, Reference& r) { r.repetition.columns = 3; }, false},
        {"rows", [](Reference&, Reference& r) { r.repetition.rows = 2; }, false},
        {"spacing", [](Reference&, Reference& r) { r.repetition.spacing = Vector2i{{50, 61}}; }, false},
        {"spacing of a single element",
         [](Reference& a, Reference& b) {
             // With one column and one row there is no second element to place, so the spacing has
             // no effect and is left out of the comparison.
             a.repetition = Repetition{1, 1, Vector2i{{50, 60}}};
             b.repetition = Repetition{1, 1, Vector2i{{0, 0}}};
         }, true},
        {"spacing of an empty lattice",
         [](Reference& a, Reference& b) {
             // A lattice with no columns places nothing, yet its spacing still counts: the
             // exception above holds for a single element and not for every lattice without a
             // visible spacing.
             a.repetition = Repetition{0, 3, Vector2i{{50, 60}}};
             b.repetition = Repetition{0, 3, Vector2i{{0, 0}}};
         }, false},
        {"rotation", [](Reference&, Reference& r) { r.rotation = 190; }, false},
        {"other component", [&](Reference&, Reference& r) { r.component = other; }, false},
        {"no component", [](Reference&, Reference& r) { r.component = nullptr; }, false},
        {"update arguments on one side", [&](Reference&, Reference& r) { r.update_kwargs = kwargs; }, false},
    };
    for (const auto& test : cases) {
        Reference a = base();
        Reference b = base();
        test.change(a, b);
        EXPECT_EQ(a == b, test.equal) << test.name;
        EXPECT_EQ(b == a, test.equal) << test.name << " (reversed)";
    }

    Reference unit(sub), near_unit(sub);
    // The same single step is about a thousand times larger near 1.0 than near 0.001, and here it
    // does make a difference. A tolerance widened to 2.2e-16 or more would break this check.
    near_unit.scaling = std::nextafter(1.0, 2.0);  // about 2.2e-16 away
    EXPECT_FALSE(unit == near_unit);
    Reference turned(sub);
    turned.rotation = 360;  // four quarter turns
    EXPECT_TRUE(unit == turned);
    // Two references without a component are equal, whereas one with and one without are not, as a
    // case above shows.
    Reference empty_a, empty_b;
    EXPECT_TRUE(empty_a == empty_b);
    Reference shared_kwargs_a(sub), shared_kwargs_b(sub);
    // Both sides share one argument object here, which completes the pair with the case of
    // distinct but equal arguments.
    shared_kwargs_a.update_kwargs = shared_kwargs_b.update_kwargs = kwargs;
    EXPECT_TRUE(shared_kwargs_a == shared_kwargs_b);
}

}  // namespace
}  // namespace tessel::test_component_equality
