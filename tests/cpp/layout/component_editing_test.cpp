// Component editing: ports, 3D ports, terminals and models stored, added under default names,
// renamed (exchanging names on a clash) and removed; structures, labels and references removed
// together with the virtual links that point at them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "component_member_fixtures.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"

namespace tessel::test_component_editing {
namespace {

using component_fixtures::electrical_port;
using component_fixtures::NamedModel;
using component_fixtures::optical_port;
using component_fixtures::port3d;
using component_fixtures::terminal;

using Members = std::vector<VirtualNetMember>;

// Every call builds a new object, so two squares with the same x have the same shape but are
// distinct handles, which the removal tests depend on. For x = 20 the corners are (20, 0) and (30,
// 10).
std::shared_ptr<Structure> square(int64_t x = 0) {
    return std::make_shared<Rectangle>(Box2i{{{x, 0}}, {{x + 10, 10}}});
}

// A null reference with an empty port name marks a member that names a terminal of the component
// itself. A member differing in either field is another kind and must not follow a terminal
// rename.
VirtualNetMember boundary(const std::string& terminal_name) { return {nullptr, terminal_name, 0, ""}; }

// The keys come out in iteration order, which is sorted for std::map, so one comparison with a
// brace list checks both which names are present and that there are no others.
template <typename Map>
std::vector<std::string> keys(const Map& map) {
    std::vector<std::string> result;
    for (const auto& [key, value] : map) result.push_back(key);
    return result;
}

using Names = std::vector<std::string>;

// --- ports ---------------------------------------------------------------------------------------

TEST(ComponentEditing, SetPortKeepsOneKindPerName) {
    // Planar and 3D ports live in two maps but share one set of names: storing under "A" in one
    // map has to erase "A" from the other. The calls go 3D, planar, 3D, so that the erasure is
    // seen in both directions.
    Component component("C", nullptr);
    auto flat = optical_port();
    auto spatial = port3d();
    component.set_port3d(spatial, "A");
    component.set_port(flat, "A");
    EXPECT_EQ(keys(component.ports), Names{"A"});
    EXPECT_TRUE(component.ports3d.empty());
    EXPECT_EQ(component.ports.at("A"), flat);
    component.set_port3d(spatial, "A");
    EXPECT_TRUE(component.ports.empty());
    EXPECT_EQ(component.ports3d.at("A"), spatial);
    // Storing under a name in use replaces.
    auto other = port3d(100);
    component.set_port3d(other, "A");
    EXPECT_EQ(component.ports3d.at("A"), other);
    EXPECT_EQ(component.ports3d.size(), 1u);
}

// Optical and 3D ports get the prefix "P", electrical ports the prefix "E", and a number is passed
// over when either map already holds that name. In the last case the 3D port takes "P0"; for the
// optical port "P0" and "P1" are then both in use, one by a 3D and one by an electrical port, so
// it becomes "P2".
TEST(ComponentEditing, DefaultPortNames) {
    enum Kind { optical, electrical, spatial };
    struct Held {
        std::string name;
        Kind kind;
    };
    // The ports in held are there beforehand, those in added are added one after another to the
    // same component, and names lists the expected results in that order, so a later name may
    // depend on an earlier addition.
    struct Case {
        std::vector<Held> held;
        std::vector<Kind> added;
        Names names;
    } cases[] = {
        {{}, {optical, spatial, electrical}, {"P0", "P1", "E0"}},
        {{{"P0", optical}, {"P1", optical}}, {electrical, electrical}, {"E0", "E1"}},
        // Two optical ports: the counter starts at 2, "P2" is taken.
        {{{"P0", optical}, {"P2", optical}}, {optical}, {"P3"}},
        {{{"P0", optical}, {"P1", optical}}, {spatial}, {"P2"}},
        // Names are skipped whatever kind of port holds them.
        {{{"E0", spatial}}, {electrical}, {"E1"}},
        {{{"P1", electrical}}, {spatial, optical}, {"P0", "P2"}},
    };
    for (const Case& c : cases) {
        Component component("C", nullptr);
        // The held ports are written straight into the maps, past add_port, so that a case can
        // start from names the naming rule would not give, such as an electrical port called "P1".
        for (const Held& h : c.held) {
            if (h.kind == spatial)
                component.ports3d[h.name] = port3d();
            else
                component.ports[h.name] = h.kind == optical ? optical_port() : electrical_port();
        }
        Names names;
        for (Kind kind : c.added) {
            if (kind == spatial) {
                auto port = port3d();
                // The returned name is the caller's only way to find the port again, so the lookup
                // after it checks that this very handle, not an equal port, is stored under it.
                names.push_back(component.add_port3d(port));
                EXPECT_EQ(component.ports3d.at(names.back()), port);
            } else {
                auto port = kind == optical ? optical_port() : electrical_port();
                names.push_back(component.add_port(port));
                EXPECT_EQ(component.ports.at(names.back()), port);
            }
        }
        EXPECT_EQ(names, c.names);
    }
}

// A rename looks for both names in both maps. When the new name is taken, the two ports exchange
// names, but each stays in the map of its own kind: in "planar with 3D" the planar a moves from
// "A" to "B" within ports, while b3 moves from "B" to "A" within ports3d. A missing old name or a
// rename to itself changes nothing.
TEST(ComponentEditing, RenamePortMovesOrExchanges) {
    auto a = optical_port(), b = optical_port(100);
    auto a3 = port3d(), b3 = port3d(100);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::shared_ptr<Port>>> planar;
        std::vector<std::pair<std::string, std::shared_ptr<Port3D>>> spatial;
        std::string from, to;
        std::vector<std::pair<std::string, std::shared_ptr<Port>>> planar_after;
        std::vector<std::pair<std::string, std::shared_ptr<Port3D>>> spatial_after;
    } cases[] = {
        {"planar move", {{"A", a}}, {}, "A", "B", {{"B", a}}, {}},
        {"planar exchange", {{"A", a}, {"B", b}}, {}, "A", "B", {{"A", b}, {"B", a}}, {}},
        {"3D move", {}, {{"A", a3}}, "A", "B", {}, {{"B", a3}}},
        {"3D exchange", {}, {{"A", a3}, {"B", b3}}, "A", "B", {}, {{"A", b3}, {"B", a3}}},
        {"planar with 3D", {{"A", a}}, {{"B", b3}}, "A", "B", {{"B", a}}, {{"A", b3}}},
        {"3D with planar", {{"B", b}}, {{"A", a3}}, "A", "B", {{"A", b}}, {{"B", a3}}},
        {"missing name", {{"A", a}}, {{"B", b3}}, "X", "A", {{"A", a}}, {{"B", b3}}},
        {"own name", {{"A", a}}, {{"B", b3}}, "A", "A", {{"A", a}}, {{"B", b3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Component component("C", nullptr);
        component.ports.insert(c.planar.begin(), c.planar.end());
        component.ports3d.insert(c.spatial.begin(), c.spatial.end());
        // The ends carry the same names as the ports being renamed, so a rename that also rewrote
        // virtual connections would show up in the last check of the loop.
        component.virtual_connections.push_back({{nullptr, "A", 0}, {nullptr, "B", 0}});
        component.rename_port(c.from, c.to);
        // The maps compare their shared pointers by address, so an equal port in the wrong place
        // would fail. The outer parentheses are needed because the comma in the template arguments
        // would otherwise split the macro's arguments.
        EXPECT_EQ(component.ports, (std::map<std::string, std::shared_ptr<Port>>(c.planar_after.begin(),
                                                                                  c.planar_after.end())));
        EXPECT_EQ(component.ports3d, (std::map<std::string, std::shared_ptr<Port3D>>(c.spatial_after.begin(),
                                                                                      c.spatial_after.end())));
        // Nothing else follows a port rename.
        EXPECT_EQ(component.virtual_connections.front().end0.port_name, "A");
    }
}

// --- terminals -----------------------------------------------------------------------------------

TEST(ComponentEditing, AddTerminalNamesAndStructure) {
    // The component starts with "T1" and "T2" so that the number of terminals, two, differs from
    // the lowest free number, zero. A search from zero would return "T0"; the expected one starts
    // at the count and goes up.
    Component component("C", nullptr);
    component.terminals["T1"] = terminal();
    component.terminals["T2"] = terminal();
    // The routing layer 4/0 differs from the layer 9/1 passed to add_terminal, so the test can
    // tell which of the two the structure is filed under.
    auto added = terminal({4, 0});
    // Two terminals: "T2" is tried first and taken; "T0" stays free.
    EXPECT_EQ(component.add_terminal(added, true, {9, 1}), "T3");
    EXPECT_EQ(component.terminals.at("T3"), added);
    EXPECT_FALSE(component.terminals.contains("T0"));
    // The terminal's own structure object, on the given layer rather than its routing layer.
    ASSERT_EQ(component.structures.size(), 1u);
    // The list must hold the handle owned by the terminal and not a copy, because later removal
    // finds the structure by identity.
    EXPECT_EQ(component.structures.at({9, 1}), std::vector<std::shared_ptr<Structure>>{added->structure});

    // Without the flag the layer argument has no effect: not even an empty list may appear for
    // 1/0. Starting from no terminals, the counts 0 and 1 give "T0" and "T1" directly.
    Component fresh("C", nullptr);
    EXPECT_EQ(fresh.add_terminal(terminal(), false, {1, 0}), "T0");
    EXPECT_EQ(fresh.add_terminal(terminal(), false, {1, 0}), "T1");
    EXPECT_TRUE(fresh.structures.empty());
}

// The flag governs both halves of a replacement: taking the old terminal's structure out of the
// layers and putting the new one's in. The terminal map itself is updated either way.
TEST(ComponentEditing, SetTerminalReplacesStructureOnlyWhenAsked) {
    auto first = terminal(), second = terminal();
    auto unrelated = square();
    Component component("C", nullptr);
    component.set_terminal(first, "A", false, {1, 0});
    EXPECT_EQ(component.terminals.at("A"), first);
    EXPECT_TRUE(component.structures.empty());

    // Replacing without the flag leaves the structures as they are.
    component.structures[{1, 0}] = {first->structure, unrelated};
    // The first terminal's structure now sits on two layers, next to an unrelated square on one of
    // them, which makes three entries in all. The same count after the next call shows that
    // nothing was taken out or put in.
    component.structures[{2, 0}] = {first->structure};
    component.set_terminal(second, "A", false, {1, 0});
    EXPECT_EQ(component.terminals.at("A"), second);
    EXPECT_EQ(component.structure_count(), 3u);

    // With the flag the replaced terminal's structure leaves every layer.
    component.terminals["A"] = first;
    // Layer 3/0 held nothing before, so the old structure can disappear from 1/0 and 2/0 only if
    // the removal searches all layers and not just the one passed in.
    component.set_terminal(second, "A", true, {3, 0});
    EXPECT_EQ(component.terminals.at("A"), second);
    EXPECT_EQ(component.structures.at({1, 0}), std::vector<std::shared_ptr<Structure>>{unrelated});
    // The old structure was the only entry on 2/0. A layer whose list becomes empty through the
    // removal loses its key as well, hence the test for the key instead of for an empty list.
    EXPECT_FALSE(component.structures.contains({2, 0}));
    EXPECT_EQ(component.structures.at({3, 0}), std::vector<std::shared_ptr<Structure>>{second->structure});

    // A new name with the flag appends the structure.
    auto third = terminal();
    // "B" replaces no terminal, so the structure of "A" has to stay on the layer and keep its
    // place in front of the new one.
    component.set_terminal(third, "B", true, {3, 0});
    EXPECT_EQ(component.structures.at({3, 0}),
              (std::vector<std::shared_ptr<Structure>>{second->structure, third->structure}));
}

TEST(ComponentEditing, TerminalsWithoutStructureAddNoEntry) {
    // Terminals read from JSON may have no structure; no null entry reaches a layer list.
    Component component("C", nullptr);
    // A terminal built from a layer alone has a null structure. The same object is stored under
    // "T0" and "A" below, both times with the flag set, which is the case that could push a null
    // into a list.
    auto bare = std::make_shared<Terminal>(Layer{1, 0});
    EXPECT_EQ(component.add_terminal(bare, true, {1, 0}), "T0");
    component.set_terminal(bare, "A", true, {1, 0});
    component.structures[{2, 0}] = {square()};
    // Here the terminal being replaced has no structure, so there is nothing to take out: the
    // square on 2/0 stays, and only the new terminal's structure is added, on 1/0.
    component.set_terminal(terminal(), "A", true, {1, 0});
    component.remove_terminal("T0", true);
    // The two entries are the square on 2/0 and the structure of the terminal now called "A" on
    // 1/0. Removing "T0" with the flag set had no structure to look for and so changes neither.
    EXPECT_EQ(component.structure_count(), 2u);
    for (const auto& [layer, list] : component.structures)
        for (const auto& structure : list) EXPECT_NE(structure, nullptr);
}

// The structure of "A" is put on two layers, once beside another terminal's structure and once
// alone, so that both a shortened list and a vanished layer are checked.
TEST(ComponentEditing, RemoveTerminal) {
    auto gone = terminal(), kept = terminal();
    Component component("C", nullptr);
    component.terminals = {{"A", gone}, {"B", kept}};
    component.structures[{1, 0}] = {gone->structure, kept->structure};
    component.structures[{6, 0}] = {gone->structure};
    component.virtual_nets = {{boundary("A"), boundary("B")}};

    // An unknown name is accepted silently, and the flag does not change that.
    component.remove_terminal("missing", true);
    EXPECT_EQ(component.terminals.size(), 2u);
    component.remove_terminal("A", true);
    EXPECT_EQ(keys(component.terminals), Names{"B"});
    // Also from layers other than the routing layer; the nets stay.
    EXPECT_EQ(component.structures.at({1, 0}), std::vector<std::shared_ptr<Structure>>{kept->structure});
    EXPECT_FALSE(component.structures.contains({6, 0}));
    // Removal differs from renaming here: the net still names "A" although no such terminal exists
    // any more, so code that reads nets has to expect names without a terminal.
    EXPECT_EQ(component.virtual_nets.size(), 1u);

    // Without the flag only the map entry goes; the structure stays on its layer as ordinary
    // geometry of the component.
    component.remove_terminal("B", false);
    EXPECT_TRUE(component.terminals.empty());
    EXPECT_EQ(component.structures.at({1, 0}), std::vector<std::shared_ptr<Structure>>{kept->structure});
}

// Renaming "A" to a free name rewrites the members that name the component's own "A", drops a
// member that would then repeat one in the same net, and removes nets with fewer than two members.
// Of the six nets, the second shrinks from two members to "B" alone and goes, the fifth goes
// because it was short from the start, and four remain in their old order.
TEST(ComponentEditing, RenameTerminalMovesBoundaryNetMembers) {
    auto r = std::make_shared<Reference>();
    auto a = terminal();
    Component component("C", nullptr);
    component.terminals["A"] = a;
    // This member has the same terminal name but belongs to a placed reference, so it means a
    // terminal of another component and has to keep its name.
    const VirtualNetMember of_reference{r, "A", 0, ""};
    // This one has a null reference like a boundary member, but its port name is set, and that
    // alone keeps it out of the rename.
    const VirtualNetMember of_port{nullptr, "A", 0, "p"};
    const VirtualNetMember other{r, "Z", 2, ""};
    component.virtual_nets = {
        {boundary("A"), of_reference, of_port},  // only the boundary member is renamed
        {boundary("A"), boundary("B")},          // "B" is there already: "A" goes, one member stays
        {boundary("A"), other, boundary("A")},   // the second "A" would repeat the first
        {boundary("B"), boundary("A"), boundary("C")},
        {other},                                 // too short, though it names neither
        {other, boundary("C")},
    };
    // The component has no terminal "B", though some nets already name one. What decides between a
    // move and an exchange is the terminal map and not the nets, so this is a move.
    component.rename_terminal("A", "B");
    EXPECT_EQ(keys(component.terminals), Names{"B"});
    EXPECT_EQ(component.terminals.at("B"), a);
    EXPECT_EQ(component.virtual_nets, (std::vector<Members>{
                                          {boundary("B"), of_reference, of_port},
                                          {boundary("B"), other},
                                          {boundary("B"), boundary("C")},
                                          {other, boundary("C")},
                                      }));
}

// When both terminals exist they trade names and the nets stay as written. A member "A" therefore
// means terminal b afterwards, where it meant a before.
TEST(ComponentEditing, RenameTerminalExchangeOrMissingLeavesNets) {
    auto a = terminal(), b = terminal();
    // The second net has just one member. It would be dropped by the clean-up that follows a move,
    // so its survival shows that an exchange does not run that step.
    const std::vector<Members> nets = {{boundary("A"), boundary("B")}, {boundary("A")}};
    Component component("C", nullptr);
    component.terminals = {{"A", a}, {"B", b}};
    component.virtual_nets = nets;
    component.rename_terminal("A", "B");
    EXPECT_EQ(component.terminals.at("A"), b);
    EXPECT_EQ(component.terminals.at("B"), a);
    EXPECT_EQ(component.virtual_nets, nets);
    // A missing old name and a rename to the same name must both leave the exchanged state alone:
    // "A" still holds b, no "Y" appears, and the short net is still there.
    component.rename_terminal("X", "Y");
    component.rename_terminal("A", "A");
    EXPECT_EQ(component.terminals.at("A"), b);
    EXPECT_EQ(component.terminals.size(), 2u);
    EXPECT_EQ(component.virtual_nets, nets);
}

// --- models --------------------------------------------------------------------------------------

TEST(ComponentEditing, DefaultModelNames) {
    // A model is stored under its own name if that is free, otherwise with the lowest free number
    // from 1 upward. Unlike terminals, the number of models plays no part: with "Model" and
    // "Model2" held the result is "Model1". With "Waveguide", "Waveguide1" and "Waveguide3" held,
    // the gap at 2 is filled.
    struct Case {
        Names held;
        std::string own_name;
        std::string expected;
    } cases[] = {
        {{}, "Model", "Model"},
        {{"Model"}, "Model", "Model1"},
        {{"Model", "Model1"}, "Model", "Model2"},
        {{"Model", "Model2"}, "Model", "Model1"},
        {{"Model"}, "Lumped", "Lumped"},
        {{"Waveguide", "Waveguide1", "Waveguide3"}, "Waveguide", "Waveguide2"},
    };
    for (const Case& c : cases) {
        Component component("C", nullptr);
        // The held models sit under keys chosen by the case, whatever name they carry themselves,
        // because it is the key that makes a name taken.
        for (const auto& held : c.held) component.models[held] = std::make_shared<NamedModel>();
        auto model = std::make_shared<NamedModel>(c.own_name);
        // With both flags false a new model must not become active by itself, even when it is the
        // first one in the component.
        EXPECT_EQ(component.add_model(model, false, false), c.expected);
        EXPECT_EQ(component.models.at(c.expected), model);
        EXPECT_EQ(component.active_optical_model_name, "");
        EXPECT_EQ(component.active_electrical_model_name, "");
    }
    // Each flag sets one active name and leaves the other alone. The second model finds "Model" in
    // use, so the name recorded as active must be the final "Model1" and not the name the model
    // came with.
    Component component("C", nullptr);
    EXPECT_EQ(component.add_model(std::make_shared<NamedModel>(), true, false), "Model");
    EXPECT_EQ(component.add_model(std::make_shared<NamedModel>(), false, true), "Model1");
    EXPECT_EQ(component.active_optical_model_name, "Model");
    EXPECT_EQ(component.active_electrical_model_name, "Model1");
}

// A true flag makes the stored name active; a false flag means "leave as it is" and not
// "deactivate". Storing "N" with only the electrical flag therefore keeps "M" as the optical
// model.
TEST(ComponentEditing, SetModelFlagsAndReplacement) {
    Component component("C", nullptr);
    auto first = std::make_shared<NamedModel>(), second = std::make_shared<NamedModel>();
    component.set_model(first, "M", true, true);
    EXPECT_EQ(component.active_optical_model_name, "M");
    EXPECT_EQ(component.active_electrical_model_name, "M");
    component.set_model(second, "N", false, true);
    EXPECT_EQ(component.active_optical_model_name, "M");
    EXPECT_EQ(component.active_electrical_model_name, "N");
    // Replacing an active model changes no active name.
    component.set_model(second, "M", false, false);
    // The same object is now stored under both "M" and "N", which is allowed: entries are told
    // apart by name and not by the model they hold.
    EXPECT_EQ(component.models.at("M"), second);
    EXPECT_EQ(component.models.size(), 2u);
    EXPECT_EQ(component.active_optical_model_name, "M");
    EXPECT_EQ(component.active_electrical_model_name, "N");
}

// Active names follow as plain text: one that equals the old name becomes the new name, any other
// stays, whether or not a model exists. In "exchange" the optical name goes from "M" to "N" while
// the electrical "N" stays, so both name m afterwards. In "no such model" both names still change
// although the map is empty.
TEST(ComponentEditing, RenameModelActiveNamesFollow) {
    auto m = std::make_shared<NamedModel>(), n = std::make_shared<NamedModel>();
    struct Case {
        const char* what;
        std::map<std::string, std::shared_ptr<Model>> models;
        std::string optical, electrical;
        std::map<std::string, std::shared_ptr<Model>> models_after;
        std::string optical_after, electrical_after;
    } cases[] = {
        {"move", {{"M", m}}, "M", "", {{"N", m}}, "N", ""},
        {"exchange", {{"M", m}, {"N", n}}, "M", "N", {{"M", n}, {"N", m}}, "N", "N"},
        {"no such model", {}, "M", "M", {}, "N", "N"},
        {"other names", {{"M", m}}, "X", "N", {{"N", m}}, "X", "N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Component component("C", nullptr);
        component.models = c.models;
        component.active_optical_model_name = c.optical;
        component.active_electrical_model_name = c.electrical;
        component.rename_model("M", "N");
        EXPECT_EQ(component.models, c.models_after);
        EXPECT_EQ(component.active_optical_model_name, c.optical_after);
        EXPECT_EQ(component.active_electrical_model_name, c.electrical_after);
    }
}

// An active name equal to the removed name is reset to the empty string, which is also its value
// in a new component, and no other model takes its place even though "N" is available.
TEST(ComponentEditing, RemoveModelClearsActiveNames) {
    Component component("C", nullptr);
    component.models = {{"M", std::make_shared<NamedModel>()}, {"N", std::make_shared<NamedModel>()}};
    component.active_optical_model_name = component.active_electrical_model_name = "M";
    component.remove_model("M");
    EXPECT_EQ(keys(component.models), Names{"N"});
    EXPECT_EQ(component.active_optical_model_name, "");
    EXPECT_EQ(component.active_electrical_model_name, "");
    // Cleared also without a model of that name.
    component.active_electrical_model_name = "X";
    component.active_optical_model_name = "N";
    // The optical name "N" differs from the removed "X", so only the electrical one is cleared,
    // and the single model left is not touched.
    component.remove_model("X");
    EXPECT_EQ(component.active_electrical_model_name, "");
    EXPECT_EQ(component.active_optical_model_name, "N");
    EXPECT_EQ(component.models.size(), 1u);
}

// --- structures, labels and references -----------------------------------------------------------

TEST(ComponentEditing, RemoveStructuresByIdentity) {
    // The twin has the same coordinates as s0 but is another object, so it can survive the removal
    // of s0 only if handles are compared instead of shapes.
    auto s0 = square(0), s1 = square(20), s2 = square(40), twin = square(0);
    Component component("C", nullptr);
    // The first structure is listed twice on this layer; both entries must go, not just the first
    // one found.
    component.structures[{1, 0}] = {s0, s1, s2, s0};
    component.structures[{2, 0}] = {s1};
    component.structures[{3, 0}] = {};
    component.structures[{4, 0}] = {twin};
    component.remove_structures({s0, s1});
    // Order kept; emptied layers and those empty already leave; an equal object is not the same.
    EXPECT_EQ(component.structures, (std::map<Layer, std::vector<std::shared_ptr<Structure>>>{
                                        {{1, 0}, {s2}}, {{4, 0}, {twin}}}));

    component.structures[{2, 0}] = {s1, s2};
    component.structures[{5, 0}] = {};
    // The removal is limited to the named layer: the same s2 stays on 1/0, and the empty list on
    // 5/0 is kept because that layer was not visited.
    component.remove_structures_on_layer({s2}, {2, 0});
    // A layer the component does not have must be left out; looking it up with operator[] would
    // leave an empty entry for 9/9 in the map.
    component.remove_structures_on_layer({s2}, {9, 9});
    EXPECT_EQ(component.structures, (std::map<Layer, std::vector<std::shared_ptr<Structure>>>{
                                        {{1, 0}, {s2}}, {{2, 0}, {s1}}, {{4, 0}, {twin}}, {{5, 0}, {}}}));
    // Even with nothing to remove, the named layer is dropped if its list is empty. The next call
    // empties 2/0 by taking its last structure, with the same result.
    component.remove_structures_on_layer({}, {5, 0});
    component.remove_structures_on_layer({s1}, {2, 0});
    EXPECT_EQ(component.structures, (std::map<Layer, std::vector<std::shared_ptr<Structure>>>{
                                        {{1, 0}, {s2}}, {{4, 0}, {twin}}}));
}

// The first and third labels share the text "a", so the test separates removal by handle from
// removal by text. As with structures, a layer left without labels loses its key.
TEST(ComponentEditing, RemoveLabelsByIdentity) {
    auto a = std::make_shared<Label>("a"), b = std::make_shared<Label>("b"), twin = std::make_shared<Label>("a");
    Component component("C", nullptr);
    component.labels[{1, 0}] = {a, b, twin};
    component.labels[{2, 0}] = {a};
    // The label sits on both layers, and the call on 2/0 must take it from there only.
    component.remove_labels_on_layer({a}, {2, 0});
    EXPECT_EQ(component.labels, (std::map<Layer, std::vector<std::shared_ptr<Label>>>{{{1, 0}, {a, b, twin}}}));
    component.remove_labels({a, b});
    EXPECT_EQ(component.labels, (std::map<Layer, std::vector<std::shared_ptr<Label>>>{{{1, 0}, {twin}}}));
    component.remove_labels({twin});
    EXPECT_TRUE(component.labels.empty());
}

// Three references without components are joined by four virtual connections and four nets, so
// that removing r1, or r0 and r2 together, leaves a different part of the links each time. Every
// test gets a fresh set, since the framework builds the fixture anew for each one.
class RemovingReferences : public ::testing::Test {
protected:
    RemovingReferences() {
        component.references = {r0, r1, r2};
        // The reference r1 is an end of the first two connections only, so removing it keeps the
        // last two. Each of the four has r0 or r2 at one end at least, so removing those two
        // leaves none.
        component.virtual_connections = {
            {{r0, "a", 0}, {r1, "b", 0}},
            {{r2, "a", 0}, {r1, "b", 0}},
            {{r2, "a", 1}, {r0, "b", 0}},
            {{r2, "a", 0}, {r2, "b", 1}},
        };
        // Without r1 the nets shrink to 1, 2, 2 and 0 members; without r0 and r2 they shrink to 1,
        // 1, 1 and 2. Nets with fewer than two members are dropped.
        component.virtual_nets = {
            {{r1, "t", 0, ""}, {r2, "t", 0, ""}},
            {{r1, "t", 0, ""}, {r2, "t", 0, ""}, {r0, "t", 0, "p"}},
            {boundary("T"), {r0, "t", 3, ""}},
            {{r1, "t", 0, ""}, {r1, "u", 0, ""}},
        };
    }
    // These are built before the constructor body runs, so the body can already use them. All
    // three are made alike, so only their addresses tell them apart.
    std::shared_ptr<Reference> r0 = std::make_shared<Reference>(), r1 = std::make_shared<Reference>(),
                               r2 = std::make_shared<Reference>();
    Component component{"C", nullptr};
};

TEST_F(RemovingReferences, LinksToRemovedReferencesGo) {
    // The second handle is a new reference the component does not hold. It must be ignored,
    // although it was made exactly like the held ones and a comparison by value could match them.
    component.remove_references({r1, std::make_shared<Reference>()});
    EXPECT_EQ(component.references, (std::vector<std::shared_ptr<Reference>>{r0, r2}));
    EXPECT_EQ(component.virtual_connections, (std::vector<VirtualConnection>{
                                                 {{r2, "a", 1}, {r0, "b", 0}},
                                                 {{r2, "a", 0}, {r2, "b", 1}},
                                             }));
    // A net left with one member goes.
    EXPECT_EQ(component.virtual_nets, (std::vector<Members>{
                                          {{r2, "t", 0, ""}, {r0, "t", 0, "p"}},
                                          {boundary("T"), {r0, "t", 3, ""}},
                                      }));
}

TEST_F(RemovingReferences, VirtualLinksAloneLeaveTheReferences) {
    // This performs only the link half of the removal: connections and nets are filtered in the
    // same way, but the list of references keeps its content and order.
    component.remove_virtual_links({r0, r2});
    EXPECT_EQ(component.references, (std::vector<std::shared_ptr<Reference>>{r0, r1, r2}));
    EXPECT_TRUE(component.virtual_connections.empty());
    EXPECT_EQ(component.virtual_nets, (std::vector<Members>{{{r1, "t", 0, ""}, {r1, "u", 0, ""}}}));
}

TEST_F(RemovingReferences, NullHandleInTheSetTouchesNoBoundaryMember) {
    // Boundary members and unset connection ends hold no reference; a null handle among the removed
    // names none of them.
    component.virtual_connections.push_back({{nullptr, "a", 0}, {r0, "b", 0}});
    // A plain pointer comparison would match the null in the set with the null of every boundary
    // member. The counts after the call, with five connections including the one just added, show
    // that null is left out of the match.
    component.remove_references({nullptr});
    EXPECT_EQ(component.references.size(), 3u);
    EXPECT_EQ(component.virtual_connections.size(), 5u);
    EXPECT_EQ(component.virtual_nets.size(), 4u);
}

}  // namespace
}  // namespace tessel::test_component_editing
