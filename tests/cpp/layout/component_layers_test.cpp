// Layers of components: listing through dependencies, filtering and remapping of the structure and
// label maps, and dependencies edited exactly once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hierarchy_fixtures.hpp"
#include "layout/structure.hpp"

namespace tessel::test_component_layers {
namespace {

using namespace hierarchy_fixtures;

// The names follow the order in which the layer maps iterate. The expected vectors below rely on
// that order.
constexpr Layer l1{1, 0};
constexpr Layer l2{2, 0};
constexpr Layer l3{3, 0};

// The identities of the structures on each layer, in map order.
std::vector<std::pair<Layer, std::vector<const Structure*>>> structure_layout(const Component& c) {
    // Comparing addresses shows that an edit moved the same objects and did not copy them. The
    // pointers own nothing, so a result is useful only while the structures are still held
    // elsewhere.
    std::vector<std::pair<Layer, std::vector<const Structure*>>> result;
    for (const auto& [layer, list] : c.structures) {
        // The entry is added before its list is read, so a layer with an empty list still shows
        // up.
        result.push_back({layer, {}});
        for (const auto& s : list) result.back().second.push_back(s.get());
    }
    return result;
}

// Does for labels what `structure_layout` does for structures. The tests use one of the two to
// check the edit and the other to check that the other map was left alone.
std::vector<std::pair<Layer, std::vector<const Label*>>> label_layout(const Component& c) {
    std::vector<std::pair<Layer, std::vector<const Label*>>> result;
    for (const auto& [layer, list] : c.labels) {
        result.push_back({layer, {}});
        for (const auto& s : list) result.back().second.push_back(s.get());
    }
    return result;
}

TEST(ComponentLayers, ListsTheKeysOfTheComponentAndItsDependencies) {
    auto top = component("top");
    auto mid = component("mid");
    auto leaf = component("leaf");
    add_rectangle(*top, l1, box(0, 0, 100, 100));
    add_label(*top, Layer{7, 7}, "t", v(0, 0));
    mid->structures[Layer{4, 1}];  // a key without structures still counts
    add_label(*leaf, Layer{9, 0}, "l", v(0, 0));
    add_rectangle(*leaf, l2, box(0, 0, 100, 100));
    // `leaf` is reached only through `mid`, so its layers are found only if the listing goes past
    // direct references. The null reference added last must be passed over.
    add_reference(*top, mid);
    add_reference(*mid, leaf);
    add_reference(*top, nullptr);

    struct Case {
        bool structures;
        bool labels;
        LayerSet expected;
    } cases[] = {
        {true, true, {l1, Layer{7, 7}, Layer{4, 1}, Layer{9, 0}, l2}},
        {true, false, {l1, Layer{4, 1}, l2}},
        {false, true, {Layer{7, 7}, Layer{9, 0}}},
        {false, false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(top->layers(c.structures, c.labels), c.expected) << c.structures << c.labels;
}

TEST(ComponentLayers, FilterKeepsOrRemovesTheListedLayers) {
    // An empty set is not a special case: keeping nothing removes every layer, and removing
    // nothing keeps them all. A listed layer the component lacks, such as (8, 8), has no effect.
    struct Case {
        LayerSet set;
        bool keep;
        std::vector<Layer> remaining;
    } cases[] = {
        {{}, true, {}},
        {{}, false, {l1, l2, l3}},
        {{l2}, true, {l2}},
        {{l2}, false, {l1, l3}},
        {{Layer{8, 8}}, false, {l1, l2, l3}},
        {{l1, l3, Layer{8, 8}}, true, {l1, l3}},
    };
    // Filtering edits the component in place, so each run needs a new owner with a structure and a
    // label on all three layers.
    auto make_owner = [] {
        auto owner = component("owner");
        for (const Layer& layer : {l1, l2, l3}) {
            add_rectangle(*owner, layer, box(0, 0, 100, 100));
            add_label(*owner, layer, "x", v(0, 0));
        }
        return owner;
    };
    for (const Case& c : cases) {
        auto owner = make_owner();
        const auto labels_before = label_layout(*owner);
        owner->filter_layers(c.set, c.keep, false);
        std::vector<Layer> remaining;
        for (const auto& [layer, list] : owner->structures) remaining.push_back(layer);
        EXPECT_EQ(remaining, c.remaining) << c.keep << c.set.size();
        EXPECT_EQ(label_layout(*owner), labels_before);

        // The first filter has already changed the structures, so the label half starts from a new
        // owner and takes its own snapshot, since new objects have new addresses.
        owner = make_owner();
        const auto structures_before = structure_layout(*owner);
        owner->filter_label_layers(c.set, c.keep, false);
        remaining.clear();
        for (const auto& [layer, list] : owner->labels) remaining.push_back(layer);
        EXPECT_EQ(remaining, c.remaining) << c.keep << c.set.size();
        EXPECT_EQ(structure_layout(*owner), structures_before);
    }
}

TEST(ComponentLayers, RemapMovesListsAndJoinsThemInSourceOrder) {
    auto a = rectangle(0, 0, 100, 100);
    auto b = rectangle(0, 0, 200, 200);
    auto c = rectangle(0, 0, 300, 300);
    using Layout = std::vector<std::pair<Layer, std::vector<const Structure*>>>;
    // Each source layer is looked up once, and lists that meet are joined in the order of their
    // old layers, not in the order of the map. With {l3 to l2, l1 to l2} the result on l2 is a, b,
    // c. A mapping whose source is absent creates no target layer.
    struct Case {
        std::vector<std::pair<Layer, std::shared_ptr<Structure>>> content;
        LayerMap map;
        Layout expected;
    } cases[] = {
        {{{l1, a}, {l2, b}}, {{l1, l2}}, {{l2, {a.get(), b.get()}}}},
        {{{l2, b}, {l3, c}}, {{l3, l2}}, {{l2, {b.get(), c.get()}}}},
        {{{l1, a}, {l2, b}}, {{l1, l2}, {l2, l1}}, {{l1, {b.get()}}, {l2, {a.get()}}}},
        // Chains are not followed.
        {{{l1, a}, {l2, b}}, {{l1, l2}, {l2, l3}}, {{l2, {a.get()}}, {l3, {b.get()}}}},
        // Three sources meeting on one target, one of them its own.
        {{{l1, a}, {l2, b}, {l3, c}}, {{l3, l2}, {l1, l2}}, {{l2, {a.get(), b.get(), c.get()}}}},
        {{{l1, a}}, {{Layer{5, 5}, l2}}, {{l1, {a.get()}}}},
    };
    for (const Case& k : cases) {
        auto owner = component("owner");
        for (const auto& [layer, s] : k.content) owner->structures[layer].push_back(s);
        // The label sits on l1, a source layer in several cases, so it would move if the structure
        // remapping touched labels.
        add_label(*owner, l1, "stays", v(0, 0));
        const auto labels_before = label_layout(*owner);
        owner->remap_layers(k.map, false);
        EXPECT_EQ(structure_layout(*owner), k.expected);
        EXPECT_EQ(label_layout(*owner), labels_before);
    }
}

TEST(ComponentLayers, RemapLabelsLeavesStructuresAlone) {
    auto owner = component("owner");
    auto first = add_label(*owner, l1, "first", v(0, 0));
    auto second = add_label(*owner, l2, "second", v(0, 0));
    owner->labels[l3];  // an empty list moves as well
    // The structure lies on l1, which the label map sends to l2, so it would move if structures
    // were remapped too.
    add_rectangle(*owner, l1, box(0, 0, 100, 100));
    const auto structures_before = structure_layout(*owner);
    owner->remap_label_layers({{l1, l2}, {l3, Layer{6, 0}}}, false);
    EXPECT_EQ(label_layout(*owner),
              (std::vector<std::pair<Layer, std::vector<const Label*>>>{{l2, {first.get(), second.get()}},
                                                                        {Layer{6, 0}, {}}}));
    EXPECT_EQ(structure_layout(*owner), structures_before);
}

// top places a twice and b once; a places b; b places c. Each of them holds one structure on l1
// and one on l2.
struct Diamond {
    std::shared_ptr<Component> top = component("top");
    std::shared_ptr<Component> a = component("a");
    std::shared_ptr<Component> b = component("b");
    std::shared_ptr<Component> c = component("c");
    // Members are initialised in declaration order, so this list must stay below the four
    // components it copies.
    std::vector<std::shared_ptr<Component>> all{top, a, b, c};

    Diamond() {
        for (const auto& each : all) {
            add_rectangle(*each, l1, box(0, 0, 100, 100));
            add_rectangle(*each, l2, box(0, 0, 200, 200));
        }
        add_reference(*top, a);
        add_reference(*top, b);
        // A second reference to the same component at another origin. Together with the two ways
        // to reach `b`, it gives a walk that does not track visited components several chances to
        // edit one twice.
        add_reference(*top, a, {.origin = v(1000, 0)});
        add_reference(*a, b);
        add_reference(*b, c);
    }
};

TEST(ComponentLayers, DependenciesAreRemappedExactlyOnce) {
    Diamond d;
    std::vector<decltype(structure_layout(*d.top))> before;
    // Every component is recorded beforehand, with l1 at position 0 and l2 at position 1.
    for (const auto& each : d.all) before.push_back(structure_layout(*each));
    // A swap applied twice would undo itself.
    d.top->remap_layers({{l1, l2}, {l2, l1}}, true);
    // After one swap the old l2 list is at position 0 and the old l1 list at position 1. A
    // component edited twice would show its lists unchanged.
    for (std::size_t i = 0; i < d.all.size(); ++i) {
        const auto after = structure_layout(*d.all[i]);
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[0].second, before[i][1].second) << d.all[i]->name;
        EXPECT_EQ(after[1].second, before[i][0].second) << d.all[i]->name;
    }
    // Without dependencies only the top changes.
    d.top->remap_layers({{l1, l3}}, false);
    // The swap left `top` with a structure on l1, so there is something to move to l3.
    EXPECT_EQ(d.top->structures.count(l3), 1u);
    for (const auto& each : {d.a, d.b, d.c}) EXPECT_EQ(each->structures.count(l3), 0u) << each->name;
}

TEST(ComponentLayers, DependenciesAreFilteredToo) {
    Diamond d;
    // The label is on a layer that the structure filter removes, so its survival shows that
    // filtering structures leaves labels alone in dependencies too.
    add_label(*d.c, l1, "c", v(0, 0));
    d.top->filter_layers({l2}, true, true);
    for (const auto& each : d.all) {
        ASSERT_EQ(each->structures.size(), 1u) << each->name;
        EXPECT_EQ(each->structures.begin()->first, l2);
    }
    EXPECT_EQ(d.c->labels.size(), 1u);
    d.a->filter_label_layers({l1}, false, true);  // reaches b and c, not top
    // The map itself is empty, so filtering drops the layer key along with its list.
    EXPECT_TRUE(d.c->labels.empty());
}

// The walk from `top` comes back to `top` through `other`. If it were edited both as the start and
// as a dependency, the swap would cancel out and its structure would be back on l1.
TEST(ComponentLayers, ACycleBackToTheComponentEditsItOnce) {
    auto top = component("top");
    auto other = component("other");
    auto a = add_rectangle(*top, l1, box(0, 0, 100, 100));
    auto b = add_rectangle(*other, l1, box(0, 0, 100, 100));
    add_reference(*top, other);
    add_reference(*other, top);
    top->remap_layers({{l1, l2}, {l2, l1}}, true);
    EXPECT_EQ(structure_layout(*top), (std::vector<std::pair<Layer, std::vector<const Structure*>>>{{l2, {a.get()}}}));
    EXPECT_EQ(structure_layout(*other), (std::vector<std::pair<Layer, std::vector<const Structure*>>>{{l2, {b.get()}}}));
    // Listing must also come to an end on a cycle, and here finds the one layer both components
    // now use.
    EXPECT_EQ(top->layers(true, true), (LayerSet{l2}));
    // The two components keep each other alive through their references. Clearing one side breaks
    // the cycle so that both can be released.
    top->references.clear();
}

TEST(ComponentLayers, DeepHierarchiesAreWalkedWithoutTheCallStack) {
    std::vector<std::shared_ptr<Component>> chain;
    for (int i = 0; i < 5000; ++i) {
        chain.push_back(component("c" + std::to_string(i)));
        if (i > 0) add_reference(*chain[i - 1], chain[i]);
    }
    // Only the last component has a structure, so finding l1 from the head proves that the whole
    // chain was walked.
    add_rectangle(*chain.back(), l1, box(0, 0, 100, 100));
    EXPECT_EQ(chain.front()->layers(true, false), (LayerSet{l1}));
    chain.front()->remap_layers({{l1, l3}}, true);
    // The edit, like the listing, has to reach the far end, 4999 references below the head.
    EXPECT_EQ(chain.back()->structures.count(l3), 1u);
    // Let the chain go from its head, one link at a time, so that no release cascades down it.
    for (auto& link : chain) link.reset();
}

}  // namespace
}  // namespace tessel::test_component_layers
