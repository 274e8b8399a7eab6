// Hierarchy cache keys: the byte layout of headers, technologies, components and placements,
// shared components and specifications written once, cycles, stored-form fallbacks, which edits
// change a key, and hierarchies deeper than any call stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../layout/component_member_fixtures.hpp"
#include "../../support/config_guards.hpp"
#include "../../support/test_medium.hpp"
#include "../circuit_fixtures.hpp"
#include "circuit/netlist/hierarchy_key.hpp"
#include "core/cache_key_bytes.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/label.hpp"
#include "layout/path.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel::test_hierarchy_key {
namespace {

using namespace circuit_fixtures;

// Keys hold object identities as 64-bit numbers. Two keys are therefore comparable only while the
// objects involved stay alive, since a freed address can be used again for another object.
uint64_t address(const void* object) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)); }

// The expected bytes, spelt out field by field as the key's layout gives them.
struct Bytes {
    // The methods append to this one string and return *this, so a chained call reads in the order
    // of the key. They use the key's own append helpers, which means the tests check which fields
    // are written and in what order, not the encoding inside those helpers.
    std::string s;
    Bytes& u64(uint64_t v) {
        append_key_u64(s, v);
        return *this;
    }
    Bytes& byte(uint8_t v) {
        s.push_back(char(v));
        return *this;
    }
    Bytes& text(const std::string& t) {
        append_key_string(s, t);
        return *this;
    }
    Bytes& layer(const Layer& l) {
        append_key_layer(s, l);
        return *this;
    }
    Bytes& real(double v) {
        append_key_bytes(s, v);
        return *this;
    }
    // Identity, origin, rotation, scaling, reflection, lattice and spacing of a reference.
    Bytes& placement(const Reference& r) {
        // Negative coordinates are cast to unsigned and wrap modulo 2^64, so -200 becomes 2^64 -
        // 200; distinct values stay distinct.
        u64(address(&r)).u64(uint64_t(r.origin[0])).u64(uint64_t(r.origin[1])).real(r.rotation).real(r.scaling);
        byte(r.x_reflection).u64(r.repetition.columns).u64(r.repetition.rows);
        return u64(uint64_t(r.repetition.spacing[0])).u64(uint64_t(r.repetition.spacing[1]));
    }
    // The opening of a component's part (not numbered yet) up to its terminals; `structures` when
    // the key covers them and the component has none.
    Bytes& open(const Component& c, bool structures, uint8_t port_map = 0) {
        // The leading 0 announces a component written in full; a 1 in its place is followed by an
        // ordinal. Without structures their count is left out altogether rather than written as
        // zero, so the two kinds of key differ in length even for an empty component.
        byte(0).u64(address(&c)).text(c.name).byte(port_map);
        if (structures) u64(0);
        return *this;
    }
};

// Identity, grid and tolerance of a top component without technology.
Bytes prefix_without_technology(const Component& top) {
    // The three zeros are the counts of conductive layers, device markers and connected pairs.
    // Grid and tolerance are read at the time of the call, so the expected bytes must be built
    // under the same settings as the key they are compared with.
    return Bytes{}.u64(address(&top)).u64(uint64_t(global_config.grid)).u64(uint64_t(global_config.tolerance))
        .u64(0).u64(0).u64(0);
}

// A failed key is reported here with the component's name, so callers may use the call itself as
// the check and ignore the returned string.
std::string key_of(const Component& c, bool include_structures = true) {
    std::string key;
    EXPECT_TRUE(hierarchy_cache_key(c, key, include_structures)) << c.name;
    return key;
}

std::size_t occurrences(const std::string& haystack, const std::string& needle) {
    std::size_t count = 0;
    // The search resumes one byte after each hit, so overlapping matches count too: "aa" occurs
    // twice in "aaa".
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
    return count;
}

// Differs from the plain NamedModel just in this answer, which lets the tests flip the port map
// byte without changing anything else.
class PortMapModel : public component_fixtures::NamedModel {
public:
    bool has_port_map() const override { return true; }
};

TEST(HierarchyKey, EmptyComponentWithoutTechnology) {
    // The guard must come before the expected prefix is built, as the prefix reads the global
    // settings. Two different values reveal a swap of grid and tolerance.
    test_support::GridGuard grid(20, 7);
    auto c = component("solo");
    for (bool structures : {true, false}) {
        Bytes expected = prefix_without_technology(*c);
        // The four zeros count terminals, ports, 3D ports and references, in that order.
        expected.open(*c, structures).u64(0).u64(0).u64(0).u64(0);
        EXPECT_EQ(key_of(*c, structures), expected.s) << structures;
    }
}

TEST(HierarchyKey, TechnologyLayerSetsFollowTheTolerance) {
    const Layer l1{1, 0}, l2{2, 0}, l3{3, 7}, marker{5, 1};
    // The layers are declared with l2 before l1 and the pair as (l3, l1), so the sorted
    // expectation cannot come from the order of declaration. Layer 9/9 has no flag and must not
    // appear in any set.
    auto t = technology({{l2, true}, {l1, true}, {marker, false, true}, {{9, 9}}}, {{l3, l1}});
    auto c = component("tech", t);
    Bytes expected;
    expected.u64(address(c.get())).u64(uint64_t(global_config.grid)).u64(uint64_t(global_config.tolerance));
    expected.u64(2).layer(l1).layer(l2);  // conductive, in layer order
    expected.u64(1).layer(marker);        // device markers
    expected.u64(1).layer(l1).layer(l3);  // connected pairs, smaller layer first
    expected.open(*c, true).u64(0).u64(0).u64(0).u64(0);
    EXPECT_EQ(key_of(*c), expected.s);
}

TEST(HierarchyKey, SharedComponentIsWrittenOnceThenByOrdinal) {
    auto leaf = component("leaf");
    auto child = component("child");
    auto top = component("top");
    // The leaf is reachable through the child and directly from top, and the child is placed
    // twice, so both components are met again after they have been written.
    auto r_leaf = add_reference(*child, leaf, {.origin = {{5, -5}}});
    auto r1 = add_reference(*top, child, {.origin = {{100, -200}}, .rotation = 90, .x_reflection = true});
    auto r2 = add_reference(*top, child,
                            {.scaling = 2.5, .columns = 3, .rows = 2, .spacing = {{1000, -3000}}});
    auto r3 = add_reference(*top, leaf);

    Bytes expected = prefix_without_technology(*top);
    expected.open(*top, true).u64(0).u64(0).u64(0).u64(3);
    // Of the two 1 bytes, the first says that the reference slot is filled and the second, after
    // the placement, that the reference has a component. The component's part follows in place,
    // nested inside that of its parent.
    expected.byte(1).placement(*r1).byte(1);
    expected.open(*child, true).u64(0).u64(0).u64(0).u64(1);
    expected.byte(1).placement(*r_leaf).byte(1);
    expected.open(*leaf, true).u64(0).u64(0).u64(0).u64(0);
    // The leaf completed first (ordinal 0), then the child (ordinal 1).
    expected.byte(1).placement(*r2).byte(1).byte(1).u64(1);
    // Here a third 1 follows: the component is already known, and its ordinal 0 stands in for the
    // whole part. The placement is still written in full, since each reference has its own.
    expected.byte(1).placement(*r3).byte(1).byte(1).u64(0);
    EXPECT_EQ(key_of(*top), expected.s);
}

TEST(HierarchyKey, EmptySlotsAndReferenceWithoutComponent) {
    auto top = component("slots");
    // Empty slots are kept: a null entry still counts and leaves its name and a 0 byte, so it
    // cannot be confused with an absent one.
    top->structures[{1, 0}] = {nullptr, hierarchy_fixtures::rectangle(0, 0, 10, 10)};
    top->terminals["t"] = nullptr;
    top->ports["p"] = nullptr;
    top->ports3d["q"] = nullptr;
    top->references.push_back(nullptr);
    // This slot is filled but has no component, so a 1, the placement and a closing 0 are
    // expected, against the single 0 of the null slot before it.
    auto bare = add_reference(*top, nullptr, {.origin = {{7, 8}}});

    std::string rectangle_key;
    CacheKeyOrdinals ordinals;
    // The expected shape bytes come from the rectangle itself. They enter the key directly after
    // the slot's 1, whereas shapes keyed by their stored form go through the string helper.
    top->structures[{1, 0}][1]->append_cache_key(rectangle_key, ordinals);
    Bytes expected = prefix_without_technology(*top);
    expected.byte(0).u64(address(top.get())).text("slots").byte(0);
    expected.u64(1).layer({1, 0}).u64(2).byte(0).byte(1);
    expected.s += rectangle_key;
    expected.u64(1).text("t").byte(0).u64(1).text("p").byte(0).u64(1).text("q").byte(0);
    expected.u64(2).byte(0).byte(1).placement(*bare).byte(0);
    EXPECT_EQ(key_of(*top), expected.s);
}

TEST(HierarchyKey, PortSpecificationSharedAcrossComponentsIsWrittenOnce) {
    // One specification object serves three ports in two components, which requires the ordinals
    // to live across the whole walk and not per component.
    auto spec = std::make_shared<PortSpec>("Strip", 50000, std::array<int64_t, 2>{-100000, 100000});
    auto make_port = [&](int64_t x, std::shared_ptr<PortSpec> s) {
        return std::make_shared<Port>(Vector2i{{x, 0}}, 0.0, 0, std::move(s), true, false);
    };
    auto child = component("child");
    child->ports["c"] = make_port(300, spec);
    auto top = component("top");
    top->ports["a"] = make_port(-100, spec);
    top->ports["b"] = make_port(100, spec);
    add_reference(*top, child);

    // The ports' bytes under one set of ordinals: the specification in full once, then ordinal 0.
    std::string ports;
    CacheKeyOrdinals ordinals = cache_key_ordinals();
    // Asserting each append shows that these ports have a compact form of their own and need no
    // fallback to stored bytes.
    for (const auto& port : {top->ports["a"], top->ports["b"], child->ports["c"]})
        ASSERT_TRUE(port->append_cache_key(ports, ordinals));
    const std::string key = key_of(*top);
    ErrorHandler errors;
    // The stored form of the specification serves as the search pattern: one occurrence in the
    // whole key means that the other two ports only refer to it.
    const std::string spec_bytes = to_vxf_bytes(spec, false, errors);
    ASSERT_FALSE(errors.has_error());
    EXPECT_EQ(occurrences(key, spec_bytes), 1u);
    std::string a_then_b;
    {
        // Fresh ordinals reproduce the state in which the walk reaches port "a": top's ports come
        // before its references, so "a" is the first to meet the specification and writes it in
        // full, and "b" refers back to it.
        CacheKeyOrdinals fresh = cache_key_ordinals();
        Bytes b;
        b.text("a").byte(1);
        top->ports["a"]->append_cache_key(b.s, fresh);
        b.text("b").byte(1);
        top->ports["b"]->append_cache_key(b.s, fresh);
        a_then_b = b.s;
    }
    EXPECT_NE(key.find(a_then_b), std::string::npos);

    // An equal but distinct specification is another object: written in full again.
    child->ports["c"] = make_port(300, std::make_shared<PortSpec>(*spec));
    // Sharing goes by identity, not by value: the copy has the same stored bytes, yet they must
    // now occur twice.
    EXPECT_EQ(occurrences(key_of(*top), spec_bytes), 2u);
}

TEST(HierarchyKey, ReferenceCyclesFailAndLeaveNothingInProgress) {
    auto a = component("A");
    auto b = component("B");
    auto c = component("C");
    add_reference(*a, b);
    add_reference(*b, c);
    add_reference(*c, a);
    auto self = component("self");
    add_reference(*self, self);
    // Two starting points on the loop of three, and a component that places itself, the shortest
    // possible cycle.
    for (const auto& top : {a, b, self}) {
        std::string key;
        EXPECT_FALSE(hierarchy_cache_key(*top, key, true)) << top->name;
        CacheKeyMemo memo;
        key.clear();
        // The memo belongs to the caller and outlives the failed call, so the components still
        // open when the cycle was found must be taken out of it again.
        EXPECT_FALSE(append_component_cache_key(*top, key, memo, false)) << top->name;
        EXPECT_TRUE(memo.in_progress.empty()) << top->name;
    }
    // Breaking the cycle makes every component keyable.
    c->references.clear();
    // Emptying these lists also drops the shared pointers that closed the loops, so the components
    // can be released when the test ends.
    self->references.clear();
    for (const auto& top : {a, b, c, self}) key_of(*top);
    // Cuts A off from B; the key then starts at B, whose only descendant is C.
    for (const auto& r : a->references) r->component = nullptr;
    CacheKeyMemo memo;
    std::string key;
    ASSERT_TRUE(append_component_cache_key(*b, key, memo, true));
    EXPECT_TRUE(memo.in_progress.empty());
    // Ordinals are handed out when a component is complete, not when it is first met: C finishes
    // before B, which contains it, and so gets 0.
    EXPECT_EQ(memo.component_ordinals.at(address(c.get())), 0u);
    EXPECT_EQ(memo.component_ordinals.at(address(b.get())), 1u);
}

// A hierarchy of one component per level, `levels` deep.
std::vector<std::shared_ptr<Component>> chain(int levels) {
    std::vector<std::shared_ptr<Component>> components;
    for (int i = 0; i < levels; ++i) components.push_back(component("level" + std::to_string(i)));
    // Each level refers to the next, so the front is the top of the hierarchy and the back its
    // only leaf. The condition i + 1 < levels leaves the last one without a reference.
    for (int i = 0; i + 1 < levels; ++i) add_reference(*components[i], components[i + 1]);
    return components;
}

TEST(HierarchyKey, HierarchiesDeeperThanTheCallStackAllows) {
    // One stack frame per level would be far too much at this depth, so the walk has to keep its
    // open components in memory of its own. Replacing it with plain recursion would crash here
    // rather than fail an expectation.
    const int levels = 100000;
    auto components = chain(levels);
    CacheKeyMemo memo;
    std::string key;
    ASSERT_TRUE(append_component_cache_key(*components.front(), key, memo, true));
    EXPECT_TRUE(memo.in_progress.empty());
    // The deepest component completes first and gets 0, the top completes last and gets 99999, as
    // in the short hierarchies.
    EXPECT_EQ(memo.component_ordinals.at(address(components.back().get())), 0u);
    EXPECT_EQ(memo.component_ordinals.at(address(components.front().get())), uint64_t(levels - 1));
    // A cycle closed at the bottom is found as deep down.
    add_reference(*components.back(), components.front());
    key.clear();
    EXPECT_FALSE(hierarchy_cache_key(*components.front(), key, true));
    components.back()->references.clear();  // lets the chain be released
}

TEST(HierarchyKey, PathsAreKeyedByTheirStoredBytes) {
    auto path = std::make_shared<Path>(Vector2i{{0, 0}}, 1000, 0);
    CacheKeyOrdinals ordinals;
    std::string compact;
    // A path declines the compact form by returning false. The rest of the test relies on that: it
    // is what sends the key to the stored bytes.
    ASSERT_FALSE(path->append_cache_key(compact, ordinals));
    ErrorHandler errors;
    const std::string path_bytes = to_vxf_bytes(std::shared_ptr<Structure>(path), false, errors);
    ASSERT_FALSE(errors.has_error());
    ASSERT_FALSE(path_bytes.empty());

    auto c = component("paths");
    c->structures[{1, 0}] = {path};
    Bytes expected = prefix_without_technology(*c);
    expected.byte(0).u64(address(c.get())).text("paths").byte(0);
    // After the slot's 1 the stored bytes are appended as a string, in the place where a compact
    // shape would write its own bytes.
    expected.u64(1).layer({1, 0}).u64(1).byte(1).text(path_bytes);
    expected.u64(0).u64(0).u64(0).u64(0);
    EXPECT_EQ(key_of(*c), expected.s);

    // A terminal on a path writes its own header, then the whole terminal's stored bytes.
    auto d = component("terminal on a path");
    auto terminal = std::make_shared<Terminal>(Layer{3, 1}, path);
    d->terminals["T"] = terminal;
    const std::string terminal_bytes = to_vxf_bytes(terminal, false, errors);
    ASSERT_FALSE(errors.has_error());
    Bytes header;
    // The expected order is name, filled slot, type byte, the two layer numbers as 32-bit values,
    // a 1 and the stored bytes. The header stays in the key even though the path inside the
    // terminal has no compact form.
    header.text("T").byte(1).byte(uint8_t(StoreType::Terminal));
    append_key_bytes(header.s, uint32_t(3));
    append_key_bytes(header.s, uint32_t(1));
    header.byte(1).text(terminal_bytes);
    // Structures are left out of this key, yet the path still enters it, because terminals and
    // their shapes are covered in both kinds.
    EXPECT_NE(key_of(*d, false).find(header.s), std::string::npos);
}

TEST(HierarchyKey, ThreeDimensionalPortsAreKeyedByTheirStoredBytes) {
    auto c = component("3d");
    auto port = component_fixtures::port3d(100, 200, 300);
    c->ports3d["beam"] = port;
    ErrorHandler errors;
    const std::string bytes = to_vxf_bytes(port, false, errors);
    ASSERT_FALSE(errors.has_error());
    Bytes expected = prefix_without_technology(*c);
    // The zeros before the 3D port are the empty terminals and ports; the one after it is the
    // empty reference list. Omitting the structures shows that 3D ports do not depend on that
    // switch.
    expected.open(*c, false).u64(0).u64(0).u64(1).text("beam").byte(1).text(bytes).u64(0);
    EXPECT_EQ(key_of(*c, false), expected.s);
}

TEST(HierarchyKey, StoredFormThatCannotBeWrittenFailsTheKeySilently) {
    const test_support::MediumPrototype media;
    // A medium without bytes cannot be stored, so neither can a fiber port whose mode holds it.
    auto unstorable = std::make_shared<test_support::NamedMedium>("");
    auto mode = std::make_shared<FiberMode>(
        std::vector<FiberMode::Entry>{{hierarchy_fixtures::rectangle(0, 0, 100, 100), unstorable}},
        Vector2i{{1000, 1000}}, Vector2i{{-1000, 1000}}, 1.45, 1, 0, Polarization::te);
    auto leaf = component("leaf");
    leaf->ports3d["fiber"] = std::make_shared<Port3D>(Vector3i{{0, 0, 0}}, Vector3d{{0, 0, 1}}, mode);
    // The faulty port sits one level below the component being keyed, so the failure has to travel
    // up through top, and both components must leave the in-progress set.
    auto top = component("top");
    add_reference(*top, leaf);
    CacheKeyMemo memo;
    std::string key;
    EXPECT_FALSE(append_component_cache_key(*top, key, memo, true));
    EXPECT_TRUE(memo.in_progress.empty());
    std::string other;
    // Dropping the structures does not help, since the 3D port is part of either key.
    EXPECT_FALSE(hierarchy_cache_key(*top, other, false));
    // Nothing but the key reports: a port on a storable medium keys again.
    leaf->ports3d["fiber"]->mode = std::make_shared<FiberMode>(
        std::vector<FiberMode::Entry>{{hierarchy_fixtures::rectangle(0, 0, 100, 100),
                                       std::make_shared<test_support::NamedMedium>("Si")}},
        Vector2i{{1000, 1000}}, Vector2i{{-1000, 1000}}, 1.45, 1, 0, Polarization::te);
    key_of(*top);
}

TEST(HierarchyKey, EqualButDistinctComponentsDiffer) {
    // Each call makes new objects with equal contents, so two results differ in nothing but
    // identity.
    auto build = [] {
        auto leaf = component("leaf");
        add_rectangle(*leaf, {1, 0}, box(0, 0, 10, 10));
        auto top = component("top");
        add_reference(*top, leaf);
        return top;
    };
    // Both trees are held at the same time; if the first were released before the second was
    // built, its addresses could be reused and the keys might match by chance.
    auto first = build();
    auto second = build();
    EXPECT_NE(key_of(*first), key_of(*second));
    EXPECT_EQ(key_of(*first), key_of(*first));
    // Only the placed leaf is replaced, by an equal one: still a different key.
    const std::string before = key_of(*second);
    // The old leaf is still owned by second while the new one is built, so the two cannot share an
    // address. The temporary top goes away, but its leaf lives on through the shared pointer.
    second->references[0]->component = build()->references[0]->component;
    EXPECT_NE(key_of(*second), before);
}

// A two-level tree with something of every covered kind in both levels.
struct Tree {
    // Only the top gets a technology; its two conductive layers and their connection give the flag
    // and connection edits something to change.
    std::shared_ptr<Component> top = component("top", technology({{{1, 0}, true}, {{2, 0}, true}}, {{{1, 0}, {2, 0}}}));
    std::shared_ptr<Component> leaf = component("leaf");
    std::shared_ptr<Reference> reference;
    Tree() {
        // Both levels get the same contents, so an edit can be made in either one and the leaf
        // cases prove that changes below the top are noticed.
        for (const auto& c : {top, leaf}) {
            add_rectangle(*c, {1, 0}, box(0, 0, 1000, 1000));
            add_terminal(*c, "T", {1, 0}, box(0, 0, 100, 100));
            c->ports["P"] = component_fixtures::electrical_port(0, 500);
            c->ports3d["B"] = component_fixtures::port3d();
            hierarchy_fixtures::add_label(*c, {1, 0}, "label", {{0, 0}});
        }
        // The reference is kept as a member so that placement edits can reach it directly.
        reference = add_reference(*top, leaf, {.origin = {{2000, 0}}});
    }
};

TEST(HierarchyKey, CoveredEditsChangeTheKey) {
    struct Case {
        const char* name;
        // States whether the edit must still show when structures are left out. It is false just
        // for the two edits of structures; terminals have shapes as well, but remain covered.
        bool covered_without_structures;
        std::function<void(Tree&)> edit;
    };
    // Each edit touches a single aspect, often by the smallest step: the leaf's rectangle grows
    // from 1000 to 1001 and the origin moves by 1. A field dropped from the key therefore fails
    // under its own name.
    const Case cases[] = {
        {"top name", true, [](Tree& t) { t.top->name = "renamed"; }},
        {"leaf name", true, [](Tree& t) { t.leaf->name = "renamed"; }},
        {"leaf structure moved", false, [](Tree& t) { t.leaf->structures[{1, 0}][0] = hierarchy_fixtures::rectangle(0, 0, 1000, 1001); }},
        {"structure added", false, [](Tree& t) { add_rectangle(*t.top, {3, 0}, box(0, 0, 5, 5)); }},
        {"terminal layer", true, [](Tree& t) { t.leaf->terminals["T"]->routing_layer = {2, 0}; }},
        {"terminal added", true, [](Tree& t) { add_terminal(*t.top, "U", {1, 0}, box(0, 0, 5, 5)); }},
        {"port moved", true, [](Tree& t) { t.leaf->ports["P"]->center = {{0, 600}}; }},
        {"port spec width", true, [](Tree& t) { t.top->ports["P"]->spec->width = 60000; }},
        {"3D port moved", true, [](Tree& t) { t.leaf->ports3d["B"] = component_fixtures::port3d(0, 0, 100); }},
        {"origin", true, [](Tree& t) { t.reference->origin = {{2000, 1}}; }},
        {"rotation", true, [](Tree& t) { t.reference->rotation = 180; }},
        {"scaling", true, [](Tree& t) { t.reference->scaling = 0.5; }},
        {"reflection", true, [](Tree& t) { t.reference->x_reflection = true; }},
        {"columns", true, [](Tree& t) { t.reference->repetition.columns = 2; }},
        {"rows", true, [](Tree& t) { t.reference->repetition.rows = 2; }},
        {"spacing", true, [](Tree& t) { t.reference->repetition.spacing = {{0, 10}}; }},
        {"reference added", true, [](Tree& t) { add_reference(*t.top, t.leaf); }},
        {"port map model", true,
         [](Tree& t) {
             t.leaf->models["m"] = std::make_shared<PortMapModel>();
             t.leaf->active_electrical_model_name = "m";
         }},
        {"conductive flag", true, [](Tree& t) { t.top->technology->layers.begin()->second->conductive = false; }},
        {"device flag", true, [](Tree& t) { t.top->technology->layers.begin()->second->device_marker = true; }},
        {"connection", true, [](Tree& t) { t.top->technology->add_connection({1, 0}, {5, 0}); }},
    };
    for (bool include_structures : {true, false}) {
        Tree tree;
        const std::string before = key_of(*tree.top, include_structures);
        for (const Case& c : cases) {
            // A fresh tree for each case keeps the edits from piling up. Its key cannot be
            // compared with that of the outer tree, whose addresses differ anyway.
            Tree edited;
            // Same objects, so only the edit can tell the keys apart.
            std::string reference_key = key_of(*edited.top, include_structures);
            c.edit(edited);
            const bool changed = key_of(*edited.top, include_structures) != reference_key;
            // With structures every edit must change the key; without them, only those marked as
            // covered. The equality also catches the reverse error, a structure edit leaking into
            // the smaller key.
            EXPECT_EQ(changed, include_structures || c.covered_without_structures)
                << c.name << " include_structures=" << include_structures;
        }
        // The outer tree was never edited, so its unchanged key shows that no edit reached state
        // shared between trees.
        EXPECT_EQ(key_of(*tree.top, include_structures), before);
    }
}

TEST(HierarchyKey, UncoveredEditsKeepTheKey) {
    struct Case {
        const char* name;
        std::function<void(Tree&)> edit;
    };
    // Near misses of covered edits: a model counts only if it has a port map and is the active
    // electrical one, and of the technologies only the top's layer flags and connections matter,
    // not its name or the leaf's technology.
    const Case cases[] = {
        {"label", [](Tree& t) { hierarchy_fixtures::add_label(*t.leaf, {1, 0}, "more", {{1, 1}}); }},
        {"properties", [](Tree& t) { BaseType::add_gds_property(t.leaf->properties, 1, "x"); }},
        {"model without port map",
         [](Tree& t) {
             t.leaf->models["m"] = std::make_shared<component_fixtures::NamedModel>();
             t.leaf->active_electrical_model_name = "m";
         }},
        {"port map model not active electrically",
         [](Tree& t) {
             t.leaf->models["m"] = std::make_shared<PortMapModel>();
             t.leaf->active_optical_model_name = "m";
         }},
        {"technology name", [](Tree& t) { t.top->technology->name = "other"; }},
        {"leaf technology", [](Tree& t) { t.leaf->technology = technology({{{7, 0}, true}}); }},
        {"virtual connection",
         [](Tree& t) {
             t.top->virtual_connections.push_back({{t.reference, "P", 0}, {t.reference, "P", 0}});
         }},
    };
    for (const Case& c : cases) {
        Tree tree;
        // The same tree is keyed before and after the edit, so identities are equal and any
        // difference would come from the edit. The default includes structures, which makes this
        // the wider of the two keys.
        const std::string before = key_of(*tree.top);
        c.edit(tree);
        EXPECT_EQ(key_of(*tree.top), before) << c.name;
    }
}

TEST(HierarchyKey, GridAndToleranceAreCovered) {
    auto c = component("grid");
    const std::string base = key_of(*c);
    {
        // Grid and tolerance are changed one at a time, in separate scopes, so each must alter the
        // key by itself.
        test_support::GridGuard guard(global_config.grid * 2, global_config.tolerance);
        EXPECT_NE(key_of(*c), base);
    }
    {
        test_support::GridGuard guard(global_config.grid, global_config.tolerance + 1);
        EXPECT_NE(key_of(*c), base);
    }
    // Outside both scopes the old settings apply again and give the first key, so the differences
    // came from the settings alone.
    EXPECT_EQ(key_of(*c), base);
}

TEST(HierarchyKey, BothKeysInOneWalkEqualTheKeysWrittenApart) {
    auto t = technology({{Layer{1, 0}, true}});
    // The ports of leaf and middle share this specification, so a walk that writes two keys must
    // number specifications correctly for both.
    auto spec = std::make_shared<PortSpec>("Pads", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1, 0,
                                           Polarization::none, 1.0, ProfileMap{});
    auto leaf = component("leaf", t);
    add_rectangle(*leaf, Layer{1, 0}, box(0, 0, 1000, 100));
    leaf->set_port(std::make_shared<Port>(Vector2i{{0, 0}}, 0.0, 0, spec, false, false), "P");
    auto middle = component("middle", t);
    add_reference(*middle, leaf, Placing{{{500, 0}}, 90.0});
    middle->set_port(std::make_shared<Port>(Vector2i{{0, 0}}, 0.0, 0, spec, false, false), "Q");
    auto top = component("top", t);
    // Reflection, a 2 by 3 repetition, a second path to the leaf, a reference without component
    // and a null slot bring the special cases of the walk together in one tree.
    add_reference(*top, middle, Placing{{{0, 0}}, 0.0, 1.0, true, 2, 3, {{2000, 3000}}});
    add_reference(*top, leaf);
    add_reference(*top, nullptr);
    top->references.push_back(nullptr);
    add_rectangle(*top, Layer{1, 0}, box(0, 0, 100, 100));
    std::string plain;
    std::string structured;
    // The first string receives the key without structures, the second the one with them; swapping
    // the arguments would compile just as well.
    ASSERT_TRUE(hierarchy_cache_keys(*top, plain, structured));
    EXPECT_EQ(plain, key_of(*top, false));
    EXPECT_EQ(structured, key_of(*top, true));
    // The rectangles in leaf and top must make the keys differ, which rules out one result being
    // written to both strings.
    EXPECT_NE(plain, structured);

    // A cycle fails both.
    add_reference(*leaf, top);
    std::string a;
    std::string b;
    // The leaf now refers back to top, and the single walk has to report the cycle for both keys
    // through its one return value.
    EXPECT_FALSE(hierarchy_cache_keys(*top, a, b));
    leaf->references.pop_back();  // the cycle would keep the tree alive past the test
}

}  // namespace
}  // namespace tessel::test_hierarchy_key
