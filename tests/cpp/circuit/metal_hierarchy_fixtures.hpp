// Small waveguide-and-metal designs shared by the netlist, MNA and schematic tests: a technology
// with one conductive metal layer, waveguides, pads and a two-level hierarchy.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "../layout/port_fixtures.hpp"
#include "circuit_fixtures.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/reference.hpp"

namespace tessel::metal_hierarchy {

using circuit_fixtures::add_rectangle;
using circuit_fixtures::add_reference;
using circuit_fixtures::add_terminal;
using circuit_fixtures::box;
using circuit_fixtures::Placing;

inline const Layer metal{10, 0};      // conductive
inline const Layer core_layer{1, 0};  // waveguide cores: not conductive
constexpr int64_t um = 100000;        // grid units per user unit

inline std::shared_ptr<Technology> metal_technology() {
    return circuit_fixtures::technology({{metal, true, false}, {core_layer, false, false}});
}

inline std::shared_ptr<Component> component(std::string name, std::shared_ptr<Technology> t = metal_technology()) {
    return circuit_fixtures::component(std::move(name), std::move(t));
}

inline std::shared_ptr<Port> optical(int64_t x, int64_t y, double direction, uint32_t modes = 1) {
    auto spec = port_fixtures::spec_with(50000, {port_fixtures::profile(40000, 0, 1)});
    spec->num_modes = modes;
    return std::make_shared<Port>(Vector2i{{x, y}}, direction, 0, spec, true, false);
}

// A straight waveguide `length` long: "A" at the origin facing +x, "B" at its far end facing back.
inline std::shared_ptr<Component> waveguide(std::string name = "Wg", int64_t length = 10 * um) {
    auto wg = component(std::move(name));
    add_rectangle(*wg, core_layer, box(0, -25000, length, 25000));
    wg->ports["A"] = optical(0, 0, 0);
    wg->ports["B"] = optical(length, 0, 180);
    return wg;
}

// A 2 × 2 metal pad at the origin carrying its terminal "pad" over the whole pad.
inline std::shared_ptr<Component> pad() {
    auto p = component("Pad");
    add_rectangle(*p, metal, box(0, 0, 2 * um, 2 * um));
    add_terminal(*p, "pad", metal, box(0, 0, 2 * um, 2 * um));
    return p;
}

// Two levels of waveguides and metal: "Arm" chains two waveguides and a heater wire with its
// terminals "h1" and "h2", and exposes "in", "out", "h1" and "h2". "Top" places the arm, a
// waveguide after it, two pads joined by a wire (the second under the top terminal "VDD") and a
// waveguide further on, virtually connected to the first one, with a net declared between the
// heater's "h2" and "VDD".
struct TwoLevels {
    std::shared_ptr<Component> top = component("Top");
    std::shared_ptr<Reference> arm;
    std::shared_ptr<Reference> near_wg;
    std::shared_ptr<Reference> far_wg;

    TwoLevels() {
        auto heater = component("Heater");
        add_rectangle(*heater, metal, box(0, um, 20 * um, 2 * um));
        add_terminal(*heater, "h1", metal, box(0, um, um, 2 * um));
        add_terminal(*heater, "h2", metal, box(19 * um, um, 20 * um, 2 * um));

        auto arm_cell = component("Arm");
        const auto wg = waveguide();
        add_reference(*arm_cell, wg);
        add_reference(*arm_cell, wg, Placing{.origin = {{10 * um, 0}}});
        add_reference(*arm_cell, heater);
        arm_cell->ports["in"] = optical(0, 0, 0);
        arm_cell->ports["out"] = optical(20 * um, 0, 180);
        add_terminal(*arm_cell, "h1", metal, box(0, um, um, 2 * um));
        add_terminal(*arm_cell, "h2", metal, box(19 * um, um, 20 * um, 2 * um));

        arm = add_reference(*top, arm_cell);
        near_wg = add_reference(*top, wg, Placing{.origin = {{20 * um, 0}}});
        const auto pads = pad();
        add_reference(*top, pads, Placing{.origin = {{0, 5 * um}}});
        add_reference(*top, pads, Placing{.origin = {{10 * um, 5 * um}}});
        far_wg = add_reference(*top, wg, Placing{.origin = {{50 * um, 0}}});

        add_rectangle(*top, metal, box(um, 5 * um + 50000, 11 * um, 6 * um + 50000));
        add_terminal(*top, "VDD", metal, box(10 * um, 5 * um, 12 * um, 7 * um));
        top->ports["in"] = optical(0, 0, 0);
        top->virtual_connections.push_back(VirtualConnection{{near_wg, "B", 0}, {far_wg, "A", 0}});
        ErrorHandler declared;
        const bool added = top->add_virtual_net(
            {VirtualNetMember{arm, "h2", 0, ""}, VirtualNetMember{nullptr, "VDD", 0, ""}}, declared);
        EXPECT_TRUE(added) << declared.message;
        EXPECT_FALSE(declared.has_error()) << declared.message;
    }
};

}  // namespace tessel::metal_hierarchy
