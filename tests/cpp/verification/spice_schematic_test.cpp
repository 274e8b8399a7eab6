// The SPICE schematic writer: exact text of small hierarchies (subcircuits, pins, nodes, routes as
// wires, pinless cells), recorded placements, the names SPICE cannot tell apart or hold, and the
// file replaced only by a complete write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "../circuit/circuit_fixtures.hpp"
#include "../circuit/metal_hierarchy_fixtures.hpp"
#include "../support/test_parametric_data.hpp"
#include "circuit/netlist/netlist_caches.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/reference.hpp"
#include "scratch_environment.hpp"
#include "verification/spice_schematic.hpp"

namespace tessel::test_spice_schematic {
namespace {

using circuit_fixtures::add_rectangle;
using circuit_fixtures::add_reference;
using circuit_fixtures::add_terminal;
using circuit_fixtures::box;
using circuit_fixtures::Placing;
using nlohmann::json;

using metal_hierarchy::component;
using metal_hierarchy::core_layer;
using metal_hierarchy::metal;
using metal_hierarchy::optical;
using metal_hierarchy::pad;
using metal_hierarchy::TwoLevels;
using metal_hierarchy::um;
using metal_hierarchy::waveguide;

// A two-terminal part whose terminals "a" and "b" lie far apart on metal without a wire between
// them, so only declared nets join anything to them.
std::shared_ptr<Component> resistor() {
    auto r = component("Res");
    add_terminal(*r, "a", metal, box(0, 0, um, um));
    add_terminal(*r, "b", metal, box(4 * um, 0, 5 * um, um));
    return r;
}

json placed(double x, double y, double rotation = 0, bool mirror = false, double scale = 1) {
    return json{{"x", x}, {"y", y}, {"rotation", rotation}, {"mirror", mirror}, {"scale", scale}};
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SpiceSchematicTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear_netlist_caches();
        file = scratch.path() / "schematic.cir";
    }
    void TearDown() override { clear_netlist_caches(); }

    // Prepares the export of `top` as the layout writer does and writes its schematic; the text is
    // returned, or "<error>" after a failed write.
    std::string write(const std::shared_ptr<Component>& top) {
        Component::ExportList list;
        Component::ExportMap map;
        EXPECT_TRUE(prepare_export_components({top.get()}, list, map, {}, errors)) << errors.message;
        if (!write_spice_schematic(file.string(), list, map, data, &python_error, errors)) return "<error>";
        return read_file(file);
    }

    test_support::ScratchDirectory scratch;
    std::filesystem::path file;
    ErrorHandler errors;
    json data;
    bool python_error = false;
};

// The shared two-level design of waveguides and metal (`TwoLevels`: an arm with a heater, pads
// under a wire and "VDD", a virtual link and a net declared between the heater's "h2" and "VDD").
TEST_F(SpiceSchematicTest, TwoLevelHierarchyGivesSubcircuitsNodesAndPlacements) {
    const TwoLevels design;

    // The arm's "out" meets the near waveguide (N1); the virtual link joins the near waveguide's
    // far end to the far one (N2); the heater's terminals, both pads and "VDD" are one net. Inside
    // the arm the heater wire makes "h1" and "h2" one node, named after the first of them.
    EXPECT_EQ(write(design.top),
              ".SUBCKT Wg A B\n.ENDS\n"
              ".SUBCKT Heater h1 h2\n.ENDS\n"
              ".SUBCKT Arm in out h1 h1\nX0 in N1 Wg\nX1 N1 out Wg\nX2 h1 h1 Heater\n.ENDS\n"
              ".SUBCKT Pad pad\n.ENDS\n"
              ".SUBCKT Top in VDD\nX0 in N1 VDD VDD Arm\nX1 N1 N2 Wg\nX2 VDD Pad\nX3 VDD Pad\nX4 N2 N3 Wg\n.ENDS\n")
        << errors.message;
    EXPECT_FALSE(errors.has_error()) << errors.message;
    EXPECT_TRUE(errors.warnings.empty());  // extraction warnings are not reported
    EXPECT_EQ(data["Top"], (json{placed(0, 0), placed(20, 0), placed(0, 5), placed(10, 5), placed(50, 0)}));
    EXPECT_EQ(data["Arm"], (json{placed(0, 0), placed(10, 0), placed(0, 0)}));
    // Subcircuits without instances record an empty list; nothing else is recorded.
    EXPECT_EQ(data["Wg"], json::array());
    EXPECT_EQ(data.size(), 5u);
}

// The internal node would be N1, but a pin has that name (in either case), so it is N2.
TEST_F(SpiceSchematicTest, GeneratedNodeNamesSkipPinNames) {
    for (const std::string pin : {"N1", "n1"}) {
        SCOPED_TRACE(pin);
        clear_netlist_caches();
        const auto part = resistor();
        auto top = component("Top");
        auto first = add_reference(*top, part);
        auto second = add_reference(*top, part, Placing{.origin = {{20 * um, 0}}});
        add_terminal(*top, pin, metal, box(-10 * um, -10 * um, -9 * um, -9 * um));
        add_terminal(*top, "P", metal, box(40 * um, -10 * um, 41 * um, -9 * um));
        ASSERT_TRUE(
            top->add_virtual_net({VirtualNetMember{first, "a", 0, ""}, VirtualNetMember{nullptr, pin, 0, ""}}, errors));
        ASSERT_TRUE(
            top->add_virtual_net({VirtualNetMember{first, "b", 0, ""}, VirtualNetMember{second, "a", 0, ""}}, errors));
        ASSERT_TRUE(top->add_virtual_net({VirtualNetMember{second, "b", 0, ""}, VirtualNetMember{nullptr, "P", 0, ""}},
                                         errors));
        // Pins come in byte order: "N1" before "P", "P" before "n1".
        const std::string header = pin == "N1" ? "N1 P" : "P n1";
        EXPECT_EQ(write(top),
                  ".SUBCKT Res a b\n.ENDS\n.SUBCKT Top " + header + "\nX0 " + pin + " N2 Res\nX1 N2 P Res\n.ENDS\n")
            << errors.message;
    }
}

// Two pins on one node: the header repeats the first pin's name for the second.
TEST_F(SpiceSchematicTest, PinsOnOneNodeShareTheFirstPinsName) {
    const auto part = resistor();
    auto top = component("Top");
    auto first = add_reference(*top, part);
    add_terminal(*top, "b", metal, box(-10 * um, -10 * um, -9 * um, -9 * um));
    add_terminal(*top, "a", metal, box(10 * um, 10 * um, 11 * um, 11 * um));
    ASSERT_TRUE(top->add_virtual_net({VirtualNetMember{nullptr, "b", 0, ""}, VirtualNetMember{first, "a", 0, ""},
                                      VirtualNetMember{nullptr, "a", 0, ""}},
                                     errors));
    EXPECT_EQ(write(top), ".SUBCKT Res a b\n.ENDS\n.SUBCKT Top a a\nX0 a N1 Res\n.ENDS\n") << errors.message;
}

// A route between two waveguides is a wire: its two ports are one node, it has no line and no
// placement. Parametric data of another function, or none, is no route.
TEST_F(SpiceSchematicTest, RoutesAreWiresWithoutInstanceLines) {
    struct Case {
        std::string function;
        std::string expected;
        json placements;
    };
    const std::vector<Case> cases = {
        {"veltrix.parametric.route_s_bend", ".SUBCKT Wg A B\n.ENDS\n.SUBCKT Top\nX0 N1 N2 Wg\nX2 N2 N3 Wg\n.ENDS\n",
         json{placed(0, 0), nullptr, placed(20, 0)}},
        {"veltrix.parametric.route", ".SUBCKT Wg A B\n.ENDS\n.SUBCKT Top\nX0 N1 N2 Wg\nX2 N2 N3 Wg\n.ENDS\n",
         json{placed(0, 0), nullptr, placed(20, 0)}},
        {"veltrix.parametric.straight",
         ".SUBCKT Wg A B\n.ENDS\n.SUBCKT Link A B\n.ENDS\n.SUBCKT Top\nX0 N1 N2 Wg\nX1 N2 N3 Link\nX2 N3 N4 "
         "Wg\n.ENDS\n",
         json{placed(0, 0), placed(10, 0), placed(20, 0)}},
        {"",
         ".SUBCKT Wg A B\n.ENDS\n.SUBCKT Link A B\n.ENDS\n.SUBCKT Top\nX0 N1 N2 Wg\nX1 N2 N3 Link\nX2 N3 N4 "
         "Wg\n.ENDS\n",
         json{placed(0, 0), placed(10, 0), placed(20, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        clear_netlist_caches();
        data = nullptr;
        const auto wg = waveguide();
        auto link = waveguide("Link");
        if (!c.function.empty())
            link->parametric_data = std::make_shared<test_support::NamedParametricData>(c.function);
        EXPECT_EQ(is_parametric_route(*link), c.function.starts_with("veltrix.parametric.route"));
        auto top = component("Top");
        add_reference(*top, wg);
        add_reference(*top, link, Placing{.origin = {{10 * um, 0}}});
        add_reference(*top, wg, Placing{.origin = {{20 * um, 0}}});
        EXPECT_EQ(write(top), c.expected) << errors.message;
        EXPECT_EQ(data["Top"], c.placements);
    }
}

// A cell without pins gets no line and a null placement, and the next instance keeps its index.
TEST_F(SpiceSchematicTest, PinlessInstanceKeepsItsIndex) {
    auto art = component("Logo");
    add_rectangle(*art, core_layer, box(0, 0, um, um));
    auto top = component("Top");
    add_reference(*top, art);
    add_reference(*top, pad(), Placing{.origin = {{10 * um, 0}}});
    EXPECT_EQ(write(top), ".SUBCKT Pad pad\n.ENDS\n.SUBCKT Top\nX1 N1 Pad\n.ENDS\n") << errors.message;
    EXPECT_EQ(data["Top"], (json{nullptr, placed(10, 0)}));
    EXPECT_FALSE(data.contains("Logo"));
}

TEST_F(SpiceSchematicTest, PlacementsBringRotationIntoOneTurnAndRoundToNinePlaces) {
    struct Case {
        Placing placing;
        json placement;
    };
    const std::vector<Case> cases = {
        {Placing{.rotation = -90}, placed(0, 0, 270)},
        {Placing{.rotation = 450}, placed(0, 0, 90)},
        {Placing{.rotation = -720}, placed(0, 0, 0)},
        {Placing{.origin = {{150001, -7}}, .scaling = 2.5, .x_reflection = true},
         placed(1.50001, -0.00007, 0, true, 2.5)},
        {Placing{.rotation = 1.0 / 3.0, .scaling = 1.0 + 1e-12}, placed(0, 0, 0.333333333, false, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placement.dump());
        clear_netlist_caches();
        data = nullptr;
        auto top = component("Top");
        add_reference(*top, pad(), c.placing);
        ASSERT_NE(write(top), "<error>") << errors.message;
        EXPECT_EQ(data["Top"], json::array({c.placement}));
    }
}

// Only names holding characters outside SPICE's plain set are quoted, and only in the header.
TEST_F(SpiceSchematicTest, HeaderQuotesNamesWithOtherCharacters) {
    struct Case {
        std::string name;
        std::string header;
    };
    const std::vector<Case> cases = {
        {"ring-1", "\"ring-1\""},
        {"a(b)", "\"a(b)\""},
        {"r$[1]", "r$[1]"},
        {"_.:,!+$/&\\#[]|<>", "_.:,!+$/&\\#[]|<>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_netlist_caches();
        auto cell = pad();
        cell->name = c.name;
        auto top = component("Top");
        add_reference(*top, cell);
        EXPECT_EQ(write(top), ".SUBCKT " + c.header + " pad\n.ENDS\n.SUBCKT Top\nX0 N1 " + c.name + "\n.ENDS\n")
            << errors.message;
    }
}

TEST_F(SpiceSchematicTest, TopWithoutPinsOrReferencesGivesAnEmptyFile) {
    auto top = component("Top");
    add_rectangle(*top, metal, box(0, 0, um, um));
    EXPECT_EQ(write(top), "");
    EXPECT_EQ(data, json::object());
    EXPECT_TRUE(std::filesystem::exists(file));
}

// Each refusal names what SPICE could not hold; no file is left behind, and an earlier file
// stays as it was.
TEST_F(SpiceSchematicTest, RefusedHierarchiesLeaveTheFileAlone) {
    const auto with_pins = [](std::string name, std::vector<std::string> ports, std::vector<std::string> terminals) {
        auto c = component(std::move(name));
        int64_t x = 0;
        for (const auto& p : ports) c->ports[p] = optical(x += um, 0, 0);
        for (const auto& t : terminals) add_terminal(*c, t, metal, box(x, 0, x + 1000, 1000)), x += um;
        return c;
    };
    struct Case {
        std::string label;
        std::shared_ptr<Component> top;
        std::string message;
    };
    const std::string reason =
        " cannot be written to a SPICE schematic: names must be non-empty, without whitespace, '=', '\"' or "
        "\"'\", and must not start with '*' or ';'.";
    std::vector<Case> cases = {
        {"ports differing in case", with_pins("C", {"A", "a"}, {}),
         "Component 'C' has ports or terminals named 'a' that differ only in case."},
        {"port and terminal", with_pins("C", {"T"}, {"T"}),
         "Component 'C' has ports or terminals named 'T' that differ only in case."},
        {"blank in a pin", with_pins("C", {"in 1"}, {}), "Port or terminal 'in 1' of component 'C'" + reason},
        {"comment start", with_pins("C", {}, {";t"}), "Port or terminal ';t' of component 'C'" + reason},
        {"quote in a name", with_pins("C'1", {"A"}, {}), "Component name 'C'1'" + reason},
        {"star name", with_pins("*C", {"A"}, {}), "Component name '*C'" + reason},
    };
    {
        // Ring is written before RING, so the message names them in that order.
        auto top = with_pins("Top", {"A"}, {});
        add_reference(*top, with_pins("Ring", {"A"}, {}));
        add_reference(*top, with_pins("RING", {"A"}, {}), Placing{.origin = {{50 * um, 0}}});
        cases.push_back({"components differing in case", top,
                         "Components 'Ring' and 'RING' differ only in case, which SPICE schematics do not "
                         "distinguish."});
    }
    {
        // The deepest refusal comes first, before anything about its parents.
        auto inner = with_pins("in=ner", {"A"}, {});
        auto middle = with_pins("middle", {"x y"}, {});
        add_reference(*middle, inner);
        auto top = with_pins("Top", {"A"}, {});
        add_reference(*top, middle);
        cases.push_back({"deepest first", top, "Component name 'in=ner'" + reason});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear_netlist_caches();
        errors = {};
        { std::ofstream(file, std::ios::binary) << "earlier"; }
        EXPECT_EQ(write(c.top), "<error>");
        EXPECT_EQ(errors.message, c.message);
        EXPECT_EQ(read_file(file), "earlier");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 1);
    }
}

TEST_F(SpiceSchematicTest, ComponentsOutsideTheExportAreRefused) {
    auto top = component("Top");
    add_reference(*top, pad());
    const Component::ExportList list{top};
    const Component::ExportMap map{{top.get(), top}};
    EXPECT_FALSE(write_spice_schematic(file.string(), list, map, data, &python_error, errors));
    EXPECT_EQ(errors.message, "Component 'Pad' was not prepared for export.");
    EXPECT_FALSE(std::filesystem::exists(file));

    ErrorHandler empty;
    EXPECT_FALSE(write_spice_schematic(file.string(), {}, map, data, &python_error, empty));
    EXPECT_EQ(empty.message, "No component to write as a SPICE schematic.");
}

TEST_F(SpiceSchematicTest, UnwritableTargetIsReported) {
    const std::string target = (scratch.path() / "missing" / "schematic.cir").string();
    auto top = pad();
    Component::ExportList list;
    Component::ExportMap map;
    ASSERT_TRUE(prepare_export_components({top.get()}, list, map, {}, errors));
    EXPECT_FALSE(write_spice_schematic(target, list, map, data, &python_error, errors));
    EXPECT_EQ(errors.message, "Unable to write '" + target + "'.");
}

// The exported copies, not the sources, give the subcircuit names when the export renames cells.
TEST_F(SpiceSchematicTest, ExportNamesNameTheSubcircuits) {
    auto top = component("Top");
    auto first = pad();
    auto second = pad();  // same name: the export renames the second one
    add_reference(*top, first);
    add_reference(*top, second, Placing{.origin = {{10 * um, 0}}});
    const std::string text = write(top);
    ASSERT_NE(text, "<error>") << errors.message;
    EXPECT_EQ(text, ".SUBCKT Pad pad\n.ENDS\n.SUBCKT Pad_1 pad\n.ENDS\n.SUBCKT Top\nX0 N1 Pad\nX1 N2 Pad_1\n.ENDS\n");
}

TEST(SpiceNodeTable, FindAddsKeysAndHalvesPaths) {
    NodeTable nodes;
    EXPECT_EQ(nodes.find({0, "a"}), 0u);
    EXPECT_EQ(nodes.find({1, "a"}), 1u);
    EXPECT_EQ(nodes.find({0, "a"}), 0u);
    nodes.join({0, "a"}, {1, "a"});  // 0 -> 1
    nodes.join({1, "a"}, {2, "b"});  // 1 -> 2
    EXPECT_EQ(nodes.find({0, "a"}), 2u);
    EXPECT_EQ(nodes.find({3, "c"}), 3u);
    EXPECT_TRUE(nodes.add_pin_name("N1"));
    EXPECT_FALSE(nodes.add_pin_name("N1"));
    EXPECT_EQ(nodes.node_name({0, "a"}), "N2");
    EXPECT_EQ(nodes.node_name({2, "b"}), "N2");
    EXPECT_EQ(nodes.node_name({-1, "x"}), "x");
    EXPECT_EQ(nodes.node_name({3, "c"}), "N3");
}

TEST(SpicePins, PlanarPortsThenTerminalsInNameOrder) {
    auto c = component("C");
    c->ports["b"] = optical(0, 0, 0);
    c->ports["B"] = optical(um, 0, 0);
    add_terminal(*c, "a", metal, box(0, 0, 1000, 1000));
    add_terminal(*c, "Z", metal, box(0, 0, 1000, 1000));
    EXPECT_EQ(component_pin_names(*c), (std::vector<std::string>{"B", "b", "Z", "a"}));
}

}  // namespace
}  // namespace tessel::test_spice_schematic
