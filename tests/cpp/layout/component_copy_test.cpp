// Copies of components and references: what a shallow and a deep copy share with the source,
// sharing and cycles through one copy memo, re-pointed virtual links, and copies that fail.
#include <gtest/gtest.h>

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
#include "layout/label.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/reference.hpp"
#include "layout/structure_equality.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_component_copy {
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

const Layer layer1{1, 0}, layer2{2, 0}, layer3{3, 0};

// The full component of the fixtures, owning besides what a copy keeps or drops of its own (an ID,
// properties, parametric data, an electrical model name); the second placement repeats, and the
// links name its second element.
std::shared_ptr<Component> owner_of_everything(const std::shared_ptr<Component>& sub) {
    auto c = component_with_every_member("owner", sub);
    c->trq_id = "trq";
    BaseType::add_gds_property(c->properties, 1, "property");
    c->active_electrical_model_name = "E";
    c->parametric_data = std::make_shared<NamedParametricData>("f");
    // The lattice has two elements, so valid repetition indices are 0 and 1. Index 1 in the links
    // below is in range and differs from the default 0, so a copy that dropped the index would
    // show.
    c->references[1]->repetition = Repetition{2, 1, Vector2i{{300, 0}}};
    c->virtual_connections[0].end1.repetition_index = 1;
    c->virtual_nets[0][1].repetition_index = 1;
    // Gives this net member a port name besides its terminal name, so that the copy has a
    // non-empty string to carry over in that field.
    c->virtual_nets[0][1].port_name = "P0";
    return c;
}

TEST(ComponentCopy, ShallowCopyOwnsItsMembersAndSharesTheHierarchyBelow) {
    auto sub = component("sub");
    auto source = owner_of_everything(sub);
    CopyMemo memo;
    // The first flag asks for a deep copy, which also duplicates the referenced components; the
    // second asks for the technology to be copied too. The memo maps source objects to their
    // copies for the length of one copying job.
    auto copy = source->copy(false, false, memo);
    ASSERT_TRUE(copy);

    EXPECT_EQ(copy->name, "owner");
    // The source holds "trq" here. The copy starts with an empty string, and the equality check
    // below still holds, so component equality must not take this ID into account.
    EXPECT_EQ(copy->trq_id, "");
    EXPECT_NE(copy->id(), source->id());
    ASSERT_TRUE(copy->properties);
    EXPECT_NE(copy->properties, source->properties);
    EXPECT_TRUE(*copy->properties == *source->properties);
    EXPECT_EQ(copy->technology, source->technology);
    EXPECT_EQ(copy->active_optical_model_name, "M");
    EXPECT_EQ(copy->active_electrical_model_name, "E");
    ASSERT_TRUE(copy->parametric_data);
    EXPECT_NE(copy->parametric_data, source->parametric_data);
    // This has to come before the copy's first reference is moved further down, because the two
    // components differ from then on.
    EXPECT_TRUE(*copy == *source);

    // References: new objects placing the same sub-component; moving one leaves the source's.
    ASSERT_EQ(copy->references.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NE(copy->references[i], source->references[i]);
        EXPECT_EQ(copy->references[i]->component, sub);
        EXPECT_TRUE(*copy->references[i] == *source->references[i]);
    }
    // If both components held the same reference object, this assignment would move the source's
    // placement as well, and its origin would no longer read (1000, 0).
    copy->references[0]->origin = Vector2i{{-5000, 0}};
    EXPECT_EQ(source->references[0]->origin, (Vector2i{{1000, 0}}));

    // Everything owned directly is a new object.
    EXPECT_NE(copy->structures[layer1][0], source->structures[layer1][0]);
    EXPECT_NE(copy->labels[layer3][0], source->labels[layer3][0]);
    EXPECT_NE(copy->ports["P0"], source->ports["P0"]);
    EXPECT_NE(copy->ports3d["F0"], source->ports3d["F0"]);
    EXPECT_NE(copy->terminals["T0"], source->terminals["T0"]);
    // The terminal's structure is an object of its own behind a pointer, so a new terminal alone
    // would not be enough: editing the copy's structure would still change the source.
    EXPECT_NE(copy->terminals["T0"]->structure, source->terminals["T0"]->structure);
    EXPECT_NE(copy->models["M"], source->models["M"]);

    // Links name the copy's references, with the same port names and repetition indices.
    const VirtualConnection& link = copy->virtual_connections.at(0);
    // Copying the link's pointer as it is would leave it naming the source's reference. The link
    // is re-pointed to the counterpart at the same position in the copy's own list.
    EXPECT_EQ(link.end0.reference, copy->references[0]);
    EXPECT_EQ(link.end1.reference, copy->references[1]);
    EXPECT_EQ(link.end0.port_name, "P1");
    EXPECT_EQ(link.end1.repetition_index, 1u);
    const auto& net = copy->virtual_nets.at(0);
    ASSERT_EQ(net.size(), 3u);
    EXPECT_EQ(net[0].reference, copy->references[0]);
    EXPECT_EQ(net[1].reference, copy->references[1]);
    EXPECT_EQ(net[1].port_name, "P0");
    EXPECT_EQ(net[1].repetition_index, 1u);
    // A net member without a reference is legitimate input: it stays null and keeps its terminal
    // name instead of making the copy fail.
    EXPECT_EQ(net[2].reference, nullptr);
    EXPECT_EQ(net[2].terminal_name, "T0");
}

TEST(ComponentCopy, DeepCopyDuplicatesTheHierarchyOnce) {
    auto sub = component("sub");
    // Gives the sub-component some geometry, so that comparing it with its duplicate below covers
    // more than an empty component.
    sub->structures[layer1] = {square(0, 0, 1000)};
    auto source = owner_of_everything(sub);
    CopyMemo memo;
    auto copy = source->copy(true, false, memo);
    ASSERT_TRUE(copy);
    auto sub_copy = copy->references[0]->component;
    EXPECT_NE(sub_copy, sub);
    // Both placements name one sub-component. The memo finds its copy when the second placement is
    // reached, so the hierarchy gets one duplicate and not two.
    EXPECT_EQ(copy->references[1]->component, sub_copy);
    // Deep copying alone does not touch technologies; the second flag was false, so even the
    // duplicated sub-component keeps the source's object.
    EXPECT_EQ(sub_copy->technology, sub->technology);
    EXPECT_TRUE(*sub_copy == *sub);
    EXPECT_TRUE(*copy == *source);

    // Copying again through the same memo gives the same objects.
    EXPECT_EQ(source->copy(true, false, memo), copy);
    // The memo is consulted before the flags matter: this call asks for a shallow copy with a new
    // technology, yet gets the deep copy made above, which shares its technology. The first copy
    // made through a memo decides what later calls receive.
    EXPECT_EQ(sub->copy(false, true, memo), sub_copy);
    // References are recorded in the memo as well as components, so a reference copied on its own
    // afterwards gives the object already placed in the copied parent.
    EXPECT_EQ(source->references[1]->copy(false, false, memo), copy->references[1]);
}

TEST(ComponentCopy, TechnologiesAreSharedOrCopiedOnce) {
    // The hierarchy is a diamond: top places A and B, and A places B too. Top and A share one
    // technology while B has another, so a full copy must make three components but two
    // technologies.
    auto tech = technology("shared");
    auto top = component("top", tech), a = component("A", tech), b = component("B", technology("other"));
    place(*top, a);
    place(*top, b);
    place(*a, b);

    CopyMemo memo;
    auto copy = top->copy(true, true, memo);
    ASSERT_TRUE(copy);
    auto a_copy = copy->references[0]->component;
    auto b_copy = copy->references[1]->component;
    // B is reached from top and through A; both paths must end at the same copy.
    EXPECT_EQ(a_copy->references[0]->component, b_copy);
    EXPECT_NE(copy->technology, tech);
    EXPECT_TRUE(*copy->technology == *tech);
    // The shared technology is copied once and given to both components. Two equal but separate
    // copies would pass the content check above and fail here.
    EXPECT_EQ(a_copy->technology, copy->technology);
    EXPECT_NE(b_copy->technology, b->technology);
    EXPECT_EQ(b_copy->technology->name, "other");

    // A second memo is needed: through the first one, top would come back as the copy with new
    // technologies, and the false flag would have no effect.
    CopyMemo keep_memo;
    auto kept = top->copy(true, false, keep_memo);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->technology, tech);
    EXPECT_EQ(kept->references[0]->component->technology, tech);
    EXPECT_EQ(kept->references[1]->component->technology, b->technology);

    // Without a technology there is nothing to copy: the copy keeps none.
    auto bare = std::make_shared<Component>("bare", nullptr);
    CopyMemo bare_memo;
    auto bare_copy = bare->copy(true, true, bare_memo);
    ASSERT_TRUE(bare_copy);
    EXPECT_EQ(bare_copy->technology, nullptr);
}

TEST(ComponentCopy, SharedObjectsStaySharedInTheCopy) {
    auto shared_structure = square(0, 0, 1000);
    auto model = std::make_shared<TestModel>("m");
    auto top = component("top"), sub = component("sub");
    // One structure object is stored three times: twice in this list and once in the sub-component
    // on a different layer. Copying must keep that identity within a list, across layers and
    // across components.
    top->structures[layer1] = {shared_structure, shared_structure};
    sub->structures[layer2] = {shared_structure};
    top->models["first"] = model;
    top->models["second"] = model;
    sub->models["third"] = model;
    place(*top, sub);

    CopyMemo memo;
    auto copy = top->copy(true, false, memo);
    ASSERT_TRUE(copy);
    auto sub_copy = copy->references[0]->component;
    const auto& structure_copy = copy->structures[layer1][0];
    EXPECT_NE(structure_copy, shared_structure);
    EXPECT_EQ(copy->structures[layer1][1], structure_copy);
    EXPECT_EQ(sub_copy->structures[layer2][0], structure_copy);
    EXPECT_NE(copy->models["first"], model);
    EXPECT_EQ(copy->models["second"], copy->models["first"]);
    EXPECT_EQ(sub_copy->models["third"], copy->models["first"]);
    // Three map entries in two components lead to a single copy of the model. The count has to be
    // read before the shallow copy below, which uses a fresh memo and copies the model again.
    EXPECT_EQ(*model->copies, 1);

    // Even a shallow copy has its own models (deep copies of them).
    CopyMemo shallow_memo;
    auto shallow = top->copy(false, false, shallow_memo);
    ASSERT_TRUE(shallow);
    EXPECT_NE(shallow->models["first"], model);
    EXPECT_EQ(shallow->models["second"], shallow->models["first"]);
    // Changing the copy's data and reading the source's afterwards shows that the model's content
    // is separate, not just the pointer.
    std::static_pointer_cast<TestModel>(shallow->models["first"])->data = "changed";
    EXPECT_EQ(model->data, "m");
}

TEST(ComponentCopy, LinksToReferencesOutsideTheComponent) {
    auto sub = component("sub");
    // This reference places the same sub-component but is not added to the component's own list,
    // so copying the component does not copy it.
    auto stranger = std::make_shared<Reference>(sub);
    auto c = component("c");
    auto own = place(*c, sub);
    c->virtual_connections.push_back({{own, "A", 0}, {stranger, "B", 0}});
    c->virtual_nets.push_back({{own, "T", 0, ""}, {stranger, "T", 0, ""}});

    // In a fresh memo the end ends up without a reference.
    CopyMemo fresh;
    auto copy = c->copy(false, false, fresh);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->virtual_connections[0].end0.reference, copy->references[0]);
    EXPECT_EQ(copy->virtual_connections[0].end1.reference, nullptr);
    // The link is not dropped when its reference cannot be resolved: the entry stays in place with
    // its port name and a null reference.
    EXPECT_EQ(copy->virtual_connections[0].end1.port_name, "B");
    EXPECT_EQ(copy->virtual_nets[0][1].reference, nullptr);

    // A reference copied earlier through the same memo is named by its copy.
    CopyMemo memo;
    // The order matters: the reference must be in the memo before the component is copied, since
    // links are resolved by looking there and do not cause a copy of a reference the component
    // does not own.
    auto stranger_copy = stranger->copy(false, false, memo);
    ASSERT_TRUE(stranger_copy);
    auto second = c->copy(false, false, memo);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->virtual_connections[0].end1.reference, stranger_copy);
    EXPECT_EQ(second->virtual_nets[0][1].reference, stranger_copy);
}

TEST(ComponentCopy, NullMembersAndTerminalsWithoutStructure) {
    auto c = component("c");
    // The null comes first to show that it keeps its place in the list: index 0 stays null and the
    // square stays at index 1.
    c->structures[layer1] = {nullptr, square(0, 0, 1000)};
    c->labels[layer2] = {nullptr};
    c->ports["P"] = nullptr;
    c->ports3d["F"] = nullptr;
    c->terminals["bare"] = std::make_shared<Terminal>(Layer{1, 0}, nullptr);
    c->terminals["none"] = nullptr;
    c->models["none"] = nullptr;
    CopyMemo memo;
    auto copy = c->copy(true, true, memo);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->structures[layer1][0], nullptr);
    ASSERT_TRUE(copy->structures[layer1][1]);
    EXPECT_EQ(copy->labels[layer2][0], nullptr);
    // Using at() makes a missing key throw. The subscript operator would insert a null entry, and
    // a copy that had lost the name would then pass as one that kept it.
    EXPECT_EQ(copy->ports.at("P"), nullptr);
    EXPECT_EQ(copy->ports3d.at("F"), nullptr);
    ASSERT_TRUE(copy->terminals.at("bare"));
    EXPECT_EQ(copy->terminals.at("bare")->structure, nullptr);
    EXPECT_EQ(copy->terminals.at("none"), nullptr);
    EXPECT_EQ(copy->models.at("none"), nullptr);
    EXPECT_TRUE(*copy == *c);
}

TEST(ComponentCopy, PortsAreStoredAsTheEditingOperationsStoreThem) {
    // A name held by both kinds (possible only by filling the maps directly) keeps the 3D port.
    auto spec = port_fixtures::spec_with(50000, {port_fixtures::profile(50000, 0, 1)});
    auto c = component("c");
    c->ports["X"] = std::make_shared<Port>(Vector2i{{0, 0}}, 0.0, 0, spec, true, false);
    c->ports3d["X"] = std::make_shared<Port3D>(Vector3i{{0, 0, 0}}, Vector3d{{0, 0, -1}},
                                               std::make_shared<GaussianMode>(520000, 0, 0, 0.001));
    CopyMemo memo;
    auto copy = c->copy(false, false, memo);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->ports.empty());
    // The count is checked first because the subscript in the next check would insert a null
    // pointer for a missing name and then dereference it.
    ASSERT_EQ(copy->ports3d.count("X"), 1u);
    EXPECT_TRUE(*copy->ports3d["X"] == *c->ports3d["X"]);
}

TEST(ComponentCopy, CyclesFinishAndAreMirrored) {
    auto a = component("A"), b = component("B"), self = component("self");
    // A and B place each other and the third component places itself. A deep copy ends on these
    // only if a component's copy is in the memo before its references are followed; otherwise A
    // leads to B and back to A without end.
    place(*a, b);
    place(*b, a);
    place(*self, self);
    for (bool deep : {false, true}) {
        CopyMemo memo;
        auto a_copy = a->copy(deep, false, memo);
        auto self_copy = self->copy(deep, false, memo);
        ASSERT_TRUE(a_copy && self_copy);
        if (deep) {
            auto b_copy = a_copy->references[0]->component;
            EXPECT_NE(b_copy, b);
            // The cycle is closed inside the copy: B's copy leads back to A's copy, not to the
            // source A.
            EXPECT_EQ(b_copy->references[0]->component, a_copy);
            EXPECT_EQ(self_copy->references[0]->component, self_copy);
        } else {
            EXPECT_EQ(a_copy->references[0]->component, b);
            EXPECT_EQ(self_copy->references[0]->component, self);
        }
        // Comparing cyclic components has to finish as well. It must be done while the references
        // are still there, as the next steps remove them.
        EXPECT_TRUE(*a_copy == *a);
        EXPECT_TRUE(*self_copy == *self);
        // References own their components through shared pointers, so a cycle keeps itself alive.
        // Clearing the lists breaks it and lets the copies be released.
        a_copy->references.clear();
        self_copy->references.clear();
        if (deep) {
            // After A's copy has dropped its references, B's copy is still reachable through the
            // memo, so its link back to A's copy is cleared too.
            auto b_copy = memo.find(b.get());
            ASSERT_TRUE(b_copy);
            b_copy->references.clear();
        }
    }
    // The source components form the same ownership cycles and would outlive the test without
    // this.
    for (const auto& c : {a, b, self}) c->references.clear();
}

struct FailureCase {
    const char* name;
    // Runs after sub has been placed in top and before copying, so it may rely on top having a
    // first reference.
    std::function<void(Component& top, Component& sub)> spoil;
    bool shallow_fails;  // false: the fault lies below, where only a deep copy goes
};

TEST(ComponentCopy, FailedCopiesGiveNullAndTakeBackTheirComponents) {
    const std::vector<FailureCase> cases = {
        {"reference without a component",
         [](Component& top, Component&) { top.references.push_back(std::make_shared<Reference>()); }, true},
        {"null reference", [](Component& top, Component&) { top.references.push_back(nullptr); }, true},
        {"reference without a component below",
         [](Component&, Component& sub) { sub.references.push_back(std::make_shared<Reference>()); }, false},
        {"model copy fails", [](Component&, Component& sub) {
             // The options make this model's copy fail. It sits in the sub-component, which a
             // shallow copy shares without copying, so only the deep copy meets the fault.
             sub.models["M"] = std::make_shared<TestModel>("m", TestModel::Options{false, false});
         }, false},
        {"parametric data copy fails", [](Component&, Component& sub) {
             sub.parametric_data = std::make_shared<NamedParametricData>("f", NamedParametricData::Options{false});
         }, false},
        {"update arguments copy fails", [](Component& top, Component&) {
             // Update arguments belong to the reference and are copied even for a shallow copy, so
             // this fault in top makes both kinds fail.
             top.references[0]->update_kwargs = std::make_shared<TestUpdateKwargs>("k", false);
         }, true},
    };
    for (const auto& test : cases) {
        auto top = component("top"), sub = component("sub");
        place(*top, sub);
        test.spoil(*top, *sub);
        for (bool deep : {false, true}) {
            // Needs to be new for each pass: in the cases where the shallow copy succeeds, a
            // shared memo would hand that copy to the deep call, which would then not fail.
            CopyMemo memo;
            auto copy = top->copy(deep, false, memo);
            // For a fault in sub, the shallow pass expects a copy and the deep pass expects null;
            // for a fault in top, both expect null.
            EXPECT_EQ(copy == nullptr, deep || test.shallow_fails) << test.name << (deep ? " (deep)" : "");
            if (!copy) {
                // A failed copy must not leave half-built components behind, because a later call
                // with the same memo would return them as if they were finished.
                EXPECT_EQ(memo.find(top.get()), nullptr) << test.name;
                EXPECT_EQ(memo.find(sub.get()), nullptr) << test.name;
                EXPECT_TRUE(memo.entries(CopyKind::component).empty()) << test.name;
            }
        }
    }
}

TEST(ComponentCopy, TechnologyCopyFailureGivesNull) {
    auto tech = technology("T");
    // The technology can be copied only if its parametric data can, and these options make that
    // fail.
    tech->parametric_data = std::make_shared<NamedParametricData>("t", NamedParametricData::Options{false});
    auto c = component("c", tech);
    CopyMemo memo;
    EXPECT_EQ(c->copy(false, true, memo), nullptr);
    EXPECT_EQ(memo.find(c.get()), nullptr);
    CopyMemo keep;
    // The same component copies without trouble when the technology is shared, since its
    // parametric data is then not copied at all.
    EXPECT_TRUE(c->copy(false, false, keep));
}

TEST(ReferenceCopy, ShallowAndDeepCopies) {
    auto sub = component("sub");
    // The source lives on the stack, so copying a reference does not need it to be owned by a
    // shared pointer; the memo finds it by address.
    Reference source(sub);
    source.origin = Vector2i{{100, 200}};
    source.rotation = 30;
    source.scaling = 2;
    source.x_reflection = true;
    source.repetition = Repetition{3, 2, Vector2i{{10, 20}}};
    BaseType::add_gds_property(source.properties, 5, "five");
    auto kwargs = std::make_shared<TestUpdateKwargs>("k");
    source.update_kwargs = kwargs;

    CopyMemo memo;
    auto shallow = source.copy(false, false, memo);
    ASSERT_TRUE(shallow);
    EXPECT_EQ(shallow->component, sub);
    EXPECT_TRUE(*shallow == source);
    EXPECT_NE(shallow->id(), source.id());
    ASSERT_TRUE(shallow->properties);
    EXPECT_NE(shallow->properties, source.properties);
    EXPECT_TRUE(*shallow->properties == *source.properties);
    ASSERT_TRUE(shallow->update_kwargs);
    EXPECT_NE(shallow->update_kwargs, kwargs);  // always copied deeply
    EXPECT_TRUE(shallow->update_kwargs->equals(kwargs));
    // The same memo gives the same copy, whatever the flags.
    EXPECT_EQ(source.copy(true, true, memo), shallow);

    // The first memo already holds the shallow copy and would return it here, so the deep copy
    // needs a memo of its own.
    CopyMemo deep_memo;
    auto deep = source.copy(true, false, deep_memo);
    ASSERT_TRUE(deep);
    EXPECT_NE(deep->component, sub);
    EXPECT_EQ(deep->component, deep_memo.find(sub.get()));
    // The two references place different component objects, so this equality rests on the
    // components' content and not on their addresses.
    EXPECT_TRUE(*deep == source);

    Reference without_properties(sub);
    CopyMemo plain_memo;
    auto plain = without_properties.copy(false, false, plain_memo);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->properties, nullptr);
    EXPECT_EQ(plain->update_kwargs, nullptr);

    Reference empty;
    CopyMemo empty_memo;
    // A reference without a component cannot be copied, even when the component itself would
    // merely be shared.
    EXPECT_EQ(empty.copy(false, false, empty_memo), nullptr);
    EXPECT_EQ(empty.copy(true, true, empty_memo), nullptr);

    Reference spoiled(sub);
    spoiled.update_kwargs = std::make_shared<TestUpdateKwargs>("k", false);
    CopyMemo spoiled_memo;
    EXPECT_EQ(spoiled.copy(false, false, spoiled_memo), nullptr);
    EXPECT_EQ(spoiled_memo.find(&spoiled), nullptr);
}

TEST(ComponentCopy, DeepHierarchiesDoNotUseTheCallStack) {
    test_support::run_on_small_stack([] {
        // One call frame per level would exhaust the small stack at this depth, so copying must
        // keep its pending work elsewhere.
        constexpr std::size_t depth = 20000;
        Chain chain(depth);
        chain.bottom()->structures[layer1] = {square(0, 0, 1000)};
        CopyMemo memo;
        auto copy = chain.top()->copy(true, true, memo);
        ASSERT_TRUE(copy);
        // Each of the 20000 components in the chain has exactly one entry, so none was skipped or
        // copied twice.
        EXPECT_EQ(memo.entries(CopyKind::component).size(), depth);
        auto copied_bottom = memo.find(chain.bottom().get());
        ASSERT_TRUE(copied_bottom);
        EXPECT_EQ(copied_bottom->structures[layer1].size(), 1u);
        // Runs on the small stack as well, so the comparison must not recurse level by level
        // either.
        EXPECT_TRUE(*copy == *chain.top());
        EXPECT_EQ(copied_bottom->technology, copy->technology);  // one technology, copied once
        dismantle(copy);
    });
}

TEST(ComponentRelease, DeepHierarchiesAreReleasedWithoutTheCallStack) {
    test_support::run_on_small_stack([] {
        constexpr std::size_t depth = 200000;
        // Weak pointers let the test see when these components are destroyed without keeping them
        // alive.
        std::weak_ptr<Component> bottom;
        std::weak_ptr<Component> middle;
        {
            Chain chain(depth);
            bottom = chain.bottom();
            middle = chain.links[depth / 2];
            // A component held from outside stays, with what it places.
            std::shared_ptr<Component> kept = chain.links[depth - 3];
            // Removes the list's own pointers to the components below the top. Nothing is released
            // yet, because each of them is still held by the reference in the component above it.
            chain.links.erase(chain.links.begin() + 1, chain.links.end());
            // Dropping the top starts the release of links 0 to 199996, the middle one at 100000
            // among them. It stops at link 199997, which is held from outside and keeps the last
            // two below it.
            chain.links.front().reset();
            EXPECT_TRUE(middle.expired());
            ASSERT_FALSE(bottom.expired());
            ASSERT_EQ(kept->references.size(), 1u);
            EXPECT_EQ(kept->references[0]->component->references[0]->component, bottom.lock());
        }
        // The held component went out of scope with the block, and the remaining three links were
        // released with it.
        EXPECT_TRUE(bottom.expired());
    });
}

}  // namespace
}  // namespace tessel::test_component_copy
