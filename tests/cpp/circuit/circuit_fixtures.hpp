// Shared pieces of the connectivity and netlist tests: technologies that mark conductive and
// device layers, wires, terminals on rectangles and component hierarchies.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../support/model_double.hpp"
#include "../layout/hierarchy_fixtures.hpp"
#include "circuit/netlist/connectivity.hpp"
#include "circuit/netlist/netlist_caches.hpp"
#include "layout/component.hpp"
#include "core/model.hpp"
#include "layout/layer_spec.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/rectangle.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"

namespace tessel::circuit_fixtures {

// Tests that start and end with empty netlist caches, so that no result of another test is hit.
class NetlistCacheTest : public ::testing::Test {
protected:
    void SetUp() override { clear_netlist_caches(); }
    void TearDown() override { clear_netlist_caches(); }
};

using hierarchy_fixtures::add_rectangle;
using hierarchy_fixtures::add_reference;
using hierarchy_fixtures::box;
using hierarchy_fixtures::Placing;

struct LayerFlags {
    Layer layer;
    bool conductive = false;
    bool device_marker = false;
};

// A technology with one layer specification per entry (named "L<layer>_<datatype>") and the given
// connected pairs.
inline std::shared_ptr<Technology> technology(const std::vector<LayerFlags>& layers,
                                              const std::vector<LayerPair>& connected = {}) {
    auto t = std::make_shared<Technology>();
    t->name = "Circuit";
    for (const LayerFlags& f : layers) {
        const std::string name = "L" + std::to_string(f.layer.layer) + "_" + std::to_string(f.layer.datatype);
        t->layers[name] = std::make_shared<LayerSpec>(f.layer, name, Color{0, 0, 0, 24}, LayerPattern::solid,
                                                      f.conductive, f.device_marker);
    }
    for (const auto& [a, b] : connected) t->add_connection(a, b);
    return t;
}

inline std::shared_ptr<Component> component(std::string name, std::shared_ptr<Technology> t = nullptr) {
    return std::make_shared<Component>(std::move(name), std::move(t));
}

// Adds a terminal on `layer` covering `area` under `name` and returns it.
inline std::shared_ptr<Terminal> add_terminal(Component& owner, const std::string& name, const Layer& layer,
                                              const Box2i& area) {
    auto terminal = std::make_shared<Terminal>(layer, std::make_shared<Rectangle>(area));
    owner.terminals[name] = terminal;
    return terminal;
}

// A port at `center` facing `direction` whose specification has the given named profiles: one
// zero-width terminal rectangle across the port per profile.
inline std::shared_ptr<Port> port_with_profiles(const Vector2i& center, double direction, ProfileMap profiles) {
    auto spec = std::make_shared<PortSpec>("Pads", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1, 0,
                                           Polarization::none, 1.0, std::move(profiles));
    return std::make_shared<Port>(center, direction, 0, std::move(spec), false, false);
}

// A circuit model that maps its component's ports to its own terminals, or does not.
class PortMapModel : public test_support::ModelDouble {
public:
    explicit PortMapModel(bool maps_ports = true) : maps_ports_(maps_ports) {}
    bool equals(const std::shared_ptr<Model>& other, ErrorHandler&) const override { return other.get() == this; }
    std::shared_ptr<Model> copy(bool, CopyMemo&) const override { return std::make_shared<PortMapModel>(maps_ports_); }
    bool has_port_map() const override { return maps_ports_; }

private:
    bool maps_ports_;
};

// Gives the component a model that maps its ports, active for electrical requests.
inline void add_port_map_model(Component& owner, bool maps_ports = true) {
    owner.add_model(std::make_shared<PortMapModel>(maps_ports), false, true);
}

// Two wires on a conductive `metal` placed apart, each with terminals on its ends.
inline std::shared_ptr<Component> placed_wires(const Layer& metal) {
    auto t = technology({{metal, true}});
    auto wire = component("wire", t);
    add_rectangle(*wire, metal, box(0, 0, 1000, 100));
    add_terminal(*wire, "a", metal, box(0, 0, 100, 100));
    add_terminal(*wire, "b", metal, box(900, 0, 1000, 100));
    auto top = component("top", t);
    add_reference(*top, wire);
    add_reference(*top, wire, Placing{{{2000, 0}}});
    return top;
}

inline ConnectivityOptions options_with_layers(SortedLayerSet conductive) {
    ConnectivityOptions options;
    options.conductive_layers = std::move(conductive);
    return options;
}

// A conductor or marker piece as the gathering makes it: bounds of the outer ring, rectangle test.
inline ConductorPolygon piece(const Layer& layer, Ring outer, std::vector<Ring> holes = {}) {
    ConductorPolygon result{layer, Polygon(std::move(outer), std::move(holes)), {}, false};
    result.bounds = result.polygon.bounds();
    result.is_rectangle = polygon_is_rectangle(result.polygon, result.bounds);
    return result;
}

inline ConductorPolygon box_piece(const Layer& layer, const Box2i& area) {
    return piece(layer, {area.min, {{area.max[0], area.min[1]}}, area.max, {{area.min[0], area.max[1]}}});
}

// A terminal probe of `shape` as the gathering makes it; a shape without positive area is tested as
// the centre of its box.
inline TerminalProbe probe(const Layer& layer, Ring shape, NetMember member = {}) {
    TerminalProbe result;
    result.layer = layer;
    result.shape = Polygon(std::move(shape));
    result.bounds = result.shape.bounds();
    result.zero_area = result.shape.area().sign() <= 0;
    result.is_rectangle = !result.zero_area && polygon_is_rectangle(result.shape, result.bounds);
    const Box2i& b = result.bounds;
    result.center = {{(b.min[0] + b.max[0]) / 2, (b.min[1] + b.max[1]) / 2}};
    result.member = std::move(member);
    return result;
}

inline TerminalProbe box_probe(const Layer& layer, const Box2i& area, NetMember member = {}) {
    return probe(layer, {area.min, {{area.max[0], area.min[1]}}, area.max, {{area.min[0], area.max[1]}}},
                 std::move(member));
}

}  // namespace tessel::circuit_fixtures
