// The open ports of a component's references: which are listed, and how adding them names them by
// position, handles dependencies once each and gives model-less components a copy of a model.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../../layout/component_member_fixtures.hpp"
#include "../../layout/port_fixtures.hpp"
#include "../circuit_fixtures.hpp"
#include "circuit/netlist/netlist_caches.hpp"
#include "circuit/netlist/open_reference_ports.hpp"
#include "core/error_handler.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/reference.hpp"

namespace tessel::test_open_reference_ports {
namespace {

using circuit_fixtures::add_reference;
using circuit_fixtures::component;
using circuit_fixtures::Placing;
using component_fixtures::NamedModel;

constexpr int64_t um = 100000;  // grid units per user unit

std::shared_ptr<Port> optical(int64_t x, int64_t y, double direction) {
    auto spec = port_fixtures::spec_with(50000, {port_fixtures::profile(40000, 0, 1)});
    return std::make_shared<Port>(Vector2i{{x, y}}, direction, 0, spec, true, false);
}

// "A" at the origin facing +x, "B" 10 further facing back.
std::shared_ptr<Component> waveguide() {
    auto wg = component("Wg");
    wg->ports["A"] = optical(0, 0, 0);
    wg->ports["B"] = optical(10 * um, 0, 180);
    return wg;
}

std::vector<Vector2i> centers(const std::vector<std::shared_ptr<Port>>& ports) {
    std::vector<Vector2i> result;
    for (const auto& port : ports) result.push_back(port->center);
    return result;
}

// A model whose copies fail.
class UncopyableModel : public NamedModel {
public:
    std::shared_ptr<Model> copy(bool, CopyMemo&) const override { return nullptr; }
};

class ReferencePortsTest : public circuit_fixtures::NetlistCacheTest {
protected:
    std::vector<Vector2i> open_planar_centers(const Component& top) {
        std::vector<std::shared_ptr<Port>> ports;
        std::vector<std::shared_ptr<Port3D>> ports3d;
        disconnected_reference_ports(top, ports, ports3d, errors);
        EXPECT_TRUE(ports3d.empty());
        return centers(ports);
    }

    std::vector<std::string> add(Component& top, bool include_dependencies = false,
                                 const std::shared_ptr<Model>& model = nullptr) {
        std::vector<std::string> names;
        std::set<const Component*> visited;
        add_reference_ports(top, names, include_dependencies, model, visited, errors);
        return names;
    }

    ErrorHandler errors;
};

TEST_F(ReferencePortsTest, OnlyPortsInNoLinkAndStandingForNoComponentPortAreListed) {
    struct Case {
        const char* label;
        bool chained;       // the second waveguide starts where the first ends
        bool exposed;       // the component has a port over the first waveguide's "A"
        bool virtually;     // a virtual connection joins the first's "B" to the second's "A"
        std::vector<Vector2i> open;
    };
    const Case cases[] = {
        {"apart", false, false, false, {{{0, 0}}, {{10 * um, 0}}, {{20 * um, 0}}, {{30 * um, 0}}}},
        {"joined port to port", true, false, false, {{{0, 0}}, {{20 * um, 0}}}},
        {"one exposed", true, true, false, {{{20 * um, 0}}}},
        {"virtually connected", false, false, true, {{{0, 0}}, {{30 * um, 0}}}},
    };
    for (const Case& c : cases) {
        auto top = component("Top");
        const auto wg = waveguide();
        auto first = add_reference(*top, wg);
        auto second = add_reference(*top, wg, Placing{.origin = {{(c.chained ? 10 : 20) * um, 0}}});
        if (c.exposed) top->ports["in"] = optical(0, 0, 0);
        if (c.virtually) top->virtual_connections.push_back(VirtualConnection{{first, "B", 0}, {second, "A", 0}});
        EXPECT_EQ(open_planar_centers(*top), c.open) << c.label;
        EXPECT_FALSE(errors.has_error()) << c.label << ": " << errors.message;
    }
}

TEST_F(ReferencePortsTest, AComponentWithoutReferencesListsAndAddsNothing) {
    auto top = component("Top");
    EXPECT_TRUE(open_planar_centers(*top).empty());
    EXPECT_TRUE(add(*top).empty());
    EXPECT_TRUE(top->ports.empty());
    EXPECT_TRUE(top->models.empty());
    // Given a model, it still gets a copy, active for both ranges.
    auto model = std::make_shared<NamedModel>("Circuit");
    EXPECT_TRUE(add(*top, false, model).empty());
    ASSERT_EQ(top->models.size(), 1u);
    EXPECT_NE(top->models.at("Circuit"), model);
    EXPECT_EQ(top->active_model(false), top->models.at("Circuit"));
    EXPECT_EQ(top->active_model(true), top->models.at("Circuit"));
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST_F(ReferencePortsTest, AddedPortsAreNamedInOrderOfPosition) {
    auto top = component("Top");
    const auto wg = waveguide();
    for (const int64_t y : {0, 10, -10}) add_reference(*top, wg, Placing{.origin = {{0, y * um}}});
    auto pad = component("Pad");
    pad->ports["e"] = component_fixtures::electrical_port(5 * um, 0);
    add_reference(*top, pad);
    const std::vector<std::string> names = add(*top);
    EXPECT_EQ(names, (std::vector<std::string>{"P0", "P1", "P2", "E0", "P3", "P4", "P5"}));
    // On the vertical line x = 0 the lowest port has the smallest number.
    const std::vector<std::pair<std::string, Vector2i>> expected = {
        {"P0", {{0, -10 * um}}},      {"P1", {{0, 0}}},         {"P2", {{0, 10 * um}}}, {"E0", {{5 * um, 0}}},
        {"P3", {{10 * um, -10 * um}}}, {"P4", {{10 * um, 0}}}, {"P5", {{10 * um, 10 * um}}},
    };
    for (const auto& [name, center] : expected) {
        ASSERT_TRUE(top->ports.contains(name)) << name;
        EXPECT_EQ(top->ports.at(name)->center, center) << name;
    }
    // Listed again, every instance port now stands for a component port.
    EXPECT_TRUE(open_planar_centers(*top).empty());
}

TEST_F(ReferencePortsTest, PlanarAndSolidPortsMergeByPositionWithTheSolidHeightAgainstZero) {
    struct Case {
        int64_t z;
        const char* solid_name;
    };
    // Planar "A" at the origin, "B" at x = 10; the 3D port at the origin, at height z.
    for (const Case c : {Case{0, "P1"}, Case{um, "P1"}, Case{-um, "P0"}}) {
        auto top = component("Top");
        add_reference(*top, waveguide());
        auto fiber = component("Fiber");
        fiber->ports3d["F"] = component_fixtures::port3d(0, 0, c.z);
        add_reference(*top, fiber);
        const std::vector<std::string> names = add(*top);
        EXPECT_EQ(names, (std::vector<std::string>{"P0", "P1", "P2"})) << c.z;
        ASSERT_EQ(top->ports3d.size(), 1u) << c.z;
        EXPECT_EQ(top->ports3d.begin()->first, c.solid_name) << c.z;
        EXPECT_EQ(top->ports3d.begin()->second->center[2], c.z) << c.z;
        EXPECT_EQ(top->ports.at("P2")->center, (Vector2i{{10 * um, 0}})) << c.z;
    }
}

// "Top" places "Mid" twice, 10 apart vertically; "Mid" chains two waveguides.
struct Nested {
    std::shared_ptr<Component> wg = waveguide();
    std::shared_ptr<Component> mid = component("Mid");
    std::shared_ptr<Component> top = component("Top");

    Nested() {
        add_reference(*mid, wg);
        add_reference(*mid, wg, Placing{.origin = {{10 * um, 0}}});
        add_reference(*top, mid);
        add_reference(*top, mid, Placing{.origin = {{0, 10 * um}}});
    }
};

TEST_F(ReferencePortsTest, DependenciesGoFirstOnceEachAndTheirNewPortsReachTheParent) {
    Nested design;
    std::vector<std::string> names;
    std::set<const Component*> visited;
    add_reference_ports(*design.top, names, true, nullptr, visited, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    EXPECT_EQ(visited, (std::set<const Component*>{design.mid.get(), design.wg.get()}));
    // The waveguide has no references and keeps its two ports; "Mid" exposes its chain's ends.
    EXPECT_EQ(design.wg->ports.size(), 2u);
    ASSERT_EQ(design.mid->ports.size(), 2u);
    EXPECT_EQ(design.mid->ports.at("P0")->center, (Vector2i{{0, 0}}));
    EXPECT_EQ(design.mid->ports.at("P1")->center, (Vector2i{{20 * um, 0}}));
    // The names are the top's own: the two ends of each placed "Mid".
    EXPECT_EQ(names, (std::vector<std::string>{"P0", "P1", "P2", "P3"}));
    EXPECT_EQ(design.top->ports.at("P1")->center, (Vector2i{{0, 10 * um}}));
    EXPECT_EQ(design.top->ports.at("P3")->center, (Vector2i{{20 * um, 10 * um}}));
}

TEST_F(ReferencePortsTest, WithoutDependenciesOnlyTheComponentChanges) {
    Nested design;
    EXPECT_TRUE(add(*design.top).empty());
    EXPECT_TRUE(design.mid->ports.empty());
    EXPECT_TRUE(design.top->ports.empty());
}

TEST_F(ReferencePortsTest, AReferenceCycleEndsWithEveryComponentVisitedOnce) {
    auto first = component("First");
    auto second = component("Second");
    add_reference(*first, second);
    add_reference(*second, first);
    std::vector<std::string> names;
    std::set<const Component*> visited;
    add_reference_ports(*first, names, true, nullptr, visited, errors);
    first->references.clear();  // break the cycle so both can be freed
    EXPECT_EQ(visited, (std::set<const Component*>{first.get(), second.get()}));
    EXPECT_TRUE(names.empty());
}

TEST_F(ReferencePortsTest, OnlyComponentsWithoutAnActiveModelGetACopy) {
    struct Case {
        const char* label;
        bool optical_active;
        bool electrical_active;
        bool copied;
    };
    const Case cases[] = {
        {"no active model", false, false, true},
        {"active optical model", true, false, false},
        {"active electrical model", false, true, false},
    };
    for (const Case& c : cases) {
        auto top = component("Top");
        add_reference(*top, waveguide());
        if (c.optical_active || c.electrical_active)
            top->set_model(std::make_shared<NamedModel>("Own"), "Own", c.optical_active, c.electrical_active);
        add(*top, false, std::make_shared<NamedModel>("Given"));
        EXPECT_EQ(top->models.contains("Given"), c.copied) << c.label;
        // Ports are added either way.
        EXPECT_EQ(top->ports.size(), 2u) << c.label;
    }
}

TEST_F(ReferencePortsTest, AFailedModelCopyStopsOnlyItsComponent) {
    Nested design;
    // "Mid" needs no copy; the waveguide and the top do, and neither gets one or any port.
    design.mid->set_model(std::make_shared<NamedModel>("Own"), "Own", true, true);
    std::vector<std::string> names{"stale"};
    std::set<const Component*> visited;
    add_reference_ports(*design.top, names, true, std::make_shared<UncopyableModel>(), visited, errors);
    EXPECT_EQ(errors.level, ErrorHandler::error_level);
    EXPECT_EQ(errors.message, "Error copying model.");
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(design.top->ports.empty());
    EXPECT_EQ(design.wg->ports.size(), 2u);
    // The component between still gains its ports.
    EXPECT_EQ(design.mid->ports.size(), 2u);
}

}  // namespace
}  // namespace tessel::test_open_reference_ports
