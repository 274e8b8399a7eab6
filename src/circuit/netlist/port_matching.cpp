// Reference-port matching: the ports, 3D ports and terminals of a component's instances placed in
// its frame, the instance ports that expose the component's own ports, and the ports that meet.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "circuit/netlist/port_summary.hpp"
#include "core/error_handler.hpp"
#include "core/hash_combine.hpp"
#include "core/units.hpp"
#include "core/vector_text.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/terminal.hpp"

namespace tessel {

namespace {

struct PlacedPort {
    InstancePort instance_port;
    std::shared_ptr<Port> port;
};

struct PlacedPort3D {
    InstancePort instance_port;
    Port3D port;
};

template <std::size_t N>
struct CenterHash {
    std::size_t operator()(const Vector<int64_t, N>& center) const noexcept {
        uint64_t seed = 0;
        for (std::size_t i = 0; i < N; ++i) hash_combine(seed, static_cast<uint64_t>(center[i]));
        return static_cast<std::size_t>(seed);
    }
};

// Entries grouped by exact centre. Positions are walked in the order they were first filled, so the
// order of connections and butt couplings across positions is the same on every run.
template <std::size_t N, typename Entry>
class PositionTable {
public:
    using Center = Vector<int64_t, N>;
    using Group = std::pair<Center, std::vector<Entry>>;

    void append(const Center& center, Entry entry) {
        const auto [it, added] = index_.try_emplace(center, groups_.size());
        if (added) groups_.emplace_back(center, std::vector<Entry>{});
        groups_[it->second].second.push_back(std::move(entry));
    }

    // The entries at `center`; null when none was ever placed there.
    std::vector<Entry>* find(const Center& center) {
        const auto it = index_.find(center);
        return it == index_.end() ? nullptr : &groups_[it->second].second;
    }

    std::size_t size() const { return groups_.size(); }
    std::vector<Group>& groups() { return groups_; }

private:
    std::unordered_map<Center, std::size_t, CenterHash<N>> index_;
    std::vector<Group> groups_;
};

using PortTable = PositionTable<2, PlacedPort>;
using Port3DTable = PositionTable<3, PlacedPort3D>;

bool electrically_alike(const Port& a, const Port& b) { return a.spec->electrical() == b.spec->electrical(); }

bool facing(const Port& a, const Port& b) {
    return differs_by_multiple(a.input_direction - 180.0, b.input_direction, 360.0);
}

// A component port over an instance port: same way (modulo 360), both or neither electrical, and
// profiles that agree, mirrored when exactly one is inverted. The candidates share its centre, so
// this is the port's own same-way test.
bool exposes(const Port& own, const Port& placed) { return own.matches(placed); }

// Two instance ports at one centre that face each other with profiles that meet (mirrored unless
// exactly one is inverted): the port's own connection test.
bool connects(const Port& a, const Port& b) { return a.is_connected_to(b); }

// Places the planar ports of instance `index` and the terminals of those ports; false after an
// error of the terminal computations.
bool place_ports(const Reference& instance, uint64_t index, PortTable& table, PortConnectivitySummary& summary,
                 ErrorHandler& errors) {
    for (const auto& [name, port] : instance.component->ports) {
        if (!port) continue;
        std::shared_ptr<Port> placed =
            port->transformed(instance.origin, instance.x_reflection, instance.rotation, instance.scaling);
        table.append(placed->center, PlacedPort{InstancePort{index, name, placed->spec->num_modes}, placed});

        ErrorHandler local;
        for (const auto& [terminal_name, terminal] : placed->terminals(local)) {
            if (!terminal || !terminal->structure) continue;
            ReferenceTerminalShape shape;
            shape.terminal = InstanceTerminal{index, terminal_name, name, true};
            shape.layer = terminal->routing_layer;
            shape.polygon = terminal->structure->to_polygon(local);
            shape.bounds = terminal->structure->bounds(local);
            summary.reference_terminals.push_back(std::move(shape));
        }
        if (!forward_to(local, summary, errors)) return false;
    }
    return true;
}

void place_ports3d(const Reference& instance, uint64_t index, Port3DTable& table) {
    for (const auto& [name, port] : instance.component->ports3d) {
        if (!port) continue;
        Port3D placed = port->transformed(instance.origin, instance.x_reflection, instance.rotation, instance.scaling);
        const uint32_t modes = placed.mode->num_modes();
        const Vector3i center = placed.center;
        table.append(center, PlacedPort3D{InstancePort{index, name, modes}, std::move(placed)});
    }
}

// Places the component's own terminals of instance `index`; false after an error.
bool place_terminals(const Reference& instance, uint64_t index, PortConnectivitySummary& summary,
                     ErrorHandler& errors) {
    ErrorHandler local;
    for (const auto& [name, terminal] : instance.component->terminals) {
        if (!terminal || !terminal->structure) continue;
        const Terminal placed =
            terminal->transformed(instance.origin, instance.rotation, instance.scaling, instance.x_reflection, local);
        ReferenceTerminalShape shape;
        shape.terminal = InstanceTerminal{index, name, std::string(), false};
        shape.layer = placed.routing_layer;
        shape.polygon = placed.structure->to_polygon(local);
        shape.bounds = placed.structure->bounds(local);
        summary.reference_terminals.push_back(std::move(shape));
    }
    return forward_to(local, summary, errors);
}

void mark_connected(PortConnectivitySummary& summary, const InstancePort& a, const InstancePort& b) {
    summary.connected_ports.insert(a);
    summary.connected_ports.insert(b);
}

// Exposes the first placed port of `group` (may be null) that `matches` as the component port
// `name`, taking it out of the group; false when none matches.
template <typename Placed, typename Matches>
bool expose_first(std::vector<Placed>* group, const std::string& name, PortConnectivitySummary& summary,
                  Matches matches) {
    if (!group) return false;
    for (auto it = group->begin(); it != group->end(); ++it) {
        if (!matches(*it)) continue;
        summary.ports.emplace(it->instance_port, name);
        summary.connected_ports.insert(it->instance_port);
        group->erase(it);
        return true;
    }
    return false;
}

void expose_component_ports(const Component& component, PortTable& table, PortConnectivitySummary& summary) {
    for (const auto& [name, own] : component.ports) {
        if (!own) continue;
        const bool found = expose_first(table.find(own->center), name, summary,
                                        [&](const PlacedPort& placed) { return exposes(*own, *placed.port); });
        if (!found) {
            std::ostringstream text;
            text << "Port '" << name << "' at " << user_units(own->center) << " from component '" << component.name
                 << "' does not match any reference ports and will be ignored.";
            summary.warnings.push_back(SummaryWarning{text.str(), true});
        }
    }
}

void expose_component_ports3d(const Component& component, Port3DTable& table, PortConnectivitySummary& summary) {
    for (const auto& [name, own] : component.ports3d) {
        if (!own) continue;
        const bool found = expose_first(table.find(own->center), name, summary,
                                        [&](const PlacedPort3D& placed) { return *own == placed.port; });
        if (!found) {
            const Vector3d center{{double(own->center[0]) * user_length_per_unit,
                                   double(own->center[1]) * user_length_per_unit,
                                   double(own->center[2]) * user_length_per_unit}};
            std::ostringstream text;
            text << "Port3D '" << name << "' at ";
            print_vector3(text, center);
            text << " from component '" << component.name
                 << "' does not match any reference ports and will be ignored.";
            summary.warnings.push_back(SummaryWarning{text.str(), true});
        }
    }
}

// Facing planar ports at one position: connections first, then butt couplings among the rest.
void pair_facing_ports(std::vector<PlacedPort>& group, PortConnectivitySummary& summary) {
    std::vector<PlacedPort> leftover;
    while (!group.empty()) {
        const PlacedPort& a = group.front();
        auto partner = group.begin() + 1;
        while (partner != group.end() && !connects(*a.port, *partner->port)) ++partner;
        if (partner != group.end()) {
            summary.connections.emplace_back(a.instance_port, partner->instance_port);
            mark_connected(summary, a.instance_port, partner->instance_port);
            group.erase(partner);
        } else {
            leftover.push_back(a);
        }
        group.erase(group.begin());
    }
    while (!leftover.empty()) {
        const PlacedPort& a = leftover.front();
        auto partner = leftover.begin() + 1;
        while (partner != leftover.end() &&
               !(partner->port->center == a.port->center && electrically_alike(*a.port, *partner->port) &&
                 facing(*a.port, *partner->port)))
            ++partner;
        if (partner != leftover.end()) {
            summary.butt_couplings.emplace_back(a.instance_port, partner->instance_port);
            mark_connected(summary, a.instance_port, partner->instance_port);
            leftover.erase(partner);
        } else {
            summary.unconnected_ports.insert(a.instance_port);
        }
        leftover.erase(leftover.begin());
    }
}

// Facing 3D ports at one position: a pair meets when one equals the other seen from the opposite
// direction. False after an error of reversing a mode.
bool pair_facing_ports3d(std::vector<PlacedPort3D>& group, PortConnectivitySummary& summary, ErrorHandler& errors) {
    while (!group.empty()) {
        const PlacedPort3D& a = group.front();
        auto partner = group.begin() + 1;
        for (; partner != group.end(); ++partner) {
            ErrorHandler local;
            const Vector3d& v = partner->port.input_vector;
            // The constructor scales the negated vector to unit length. It also snaps the centre
            // to the half grid, which would move a port placed off it away from its partner at the
            // same point, so the placed centre is put back.
            Port3D mirror(partner->port.center, Vector3d{{-v[0], -v[1], -v[2]}},
                          partner->port.mode->reversed(local));
            mirror.center = partner->port.center;
            if (!forward_to(local, summary, errors)) return false;
            if (a.port == mirror) break;
        }
        if (partner != group.end()) {
            summary.connections.emplace_back(a.instance_port, partner->instance_port);
            mark_connected(summary, a.instance_port, partner->instance_port);
            group.erase(partner);
        } else {
            summary.unconnected_ports.insert(a.instance_port);
        }
        group.erase(group.begin());
    }
    return true;
}

}  // namespace

bool forward_to(const ErrorHandler& local, PortConnectivitySummary& summary, ErrorHandler& outer) {
    if (local.has_error()) {
        outer.error(local.message);  // kept only when `outer` holds no error yet
        return false;
    }
    for (const std::string& text : local.warnings) summary.warnings.push_back(SummaryWarning{text, false});
    return true;
}

void match_reference_ports(PortConnectivitySummary& summary, const Component& component,
                           const std::vector<Reference>& instances, ErrorHandler& errors) {
    PortTable ports;
    Port3DTable ports3d;
    for (uint64_t index = 0; index < instances.size(); ++index) {
        const Reference& instance = instances[index];
        // Skipped instances keep their index, so later ones stay in step with the instance list.
        if (!instance.component || instance.repetition.size() == 0) continue;
        if (!place_ports(instance, index, ports, summary, errors)) return;
        place_ports3d(instance, index, ports3d);
        if (!place_terminals(instance, index, summary, errors)) return;
    }

    expose_component_ports(component, ports, summary);
    expose_component_ports3d(component, ports3d, summary);

    summary.connections.reserve(ports.size());
    for (auto& [center, group] : ports.groups()) pair_facing_ports(group, summary);
    for (auto& [center, group] : ports3d.groups())
        if (!pair_facing_ports3d(group, summary, errors)) return;
}

}  // namespace tessel
