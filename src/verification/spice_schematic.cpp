// Writes the SPICE schematic of an exported hierarchy and records its instance placements.
#include "verification/spice_schematic.hpp"

#include <cmath>
#include <fstream>
#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "circuit/netlist/connectivity.hpp"
#include "circuit/netlist/netlist.hpp"
#include "core/atomic_file.hpp"
#include "core/error_handler.hpp"
#include "core/parametric_data.hpp"
#include "core/units.hpp"
#include "layout/reference.hpp"
#include "verification/verification_text.hpp"

namespace tessel {
namespace {

// Compared as a prefix by is_parametric_route, so a longer function name that begins with this
// text counts as a route too.
constexpr std::string_view route_function_prefix = "veltrix.parametric.route";

// Rounding to nine decimals drops binary floating-point noise from the recorded numbers:
// 0.30000000000000004 becomes 0.3.
double round9(double value) { return std::round(value * 1e9) / 1e9; }

int64_t signed_instance(uint64_t instance) {
    // The boundary index becomes -1, the value PinKey uses for the component itself, so boundary
    // terminals and the component's own pins share keys. It is tested first because it is a
    // marker, not a position in the instance list.
    return instance == component_boundary_index ? -1 : static_cast<int64_t>(instance);
}

// Characters a subcircuit name may hold without being quoted in the ".SUBCKT" line.
bool is_plain_name_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("_.:,!+$/&\\#[]|<>").find(c) != std::string_view::npos;
}

// Only the ".SUBCKT" line quotes; an instance line names the subcircuit as it stands. KLayout's
// SPICE reader takes an unquoted header name only up to the first character outside the plain
// set, but keeps the quotes of a quoted name on an instance line as part of the name, so no other
// form reads back there as one subcircuit. (ngspice keeps quotes on both lines, so it cannot
// elaborate the instances of such a name.)
std::string subcircuit_header_name(const std::string& name) {
    for (char c : name) {
        // One character outside the plain set quotes the whole name: "a-b" is written with quotes,
        // "a_b" without. Nothing is escaped, because write_block refuses a name containing a
        // double quote before the block reaches the output.
        if (!is_plain_name_char(c)) return '"' + name + '"';
    }
    return name;
}

nlohmann::json placement(const Reference& instance) {
    nlohmann::json result = nlohmann::json::object();
    result["x"] = round9(static_cast<double>(instance.origin[0]) / units_per_user_length);
    result["y"] = round9(static_cast<double>(instance.origin[1]) / units_per_user_length);
    // std::fmod keeps the sign of its first argument, so one call is not enough: -90 stays -90,
    // becomes 270 after adding 360, and the outer call leaves 270. For 450 the steps are 90, 450
    // and 90.
    result["rotation"] = round9(std::fmod(std::fmod(instance.rotation, 360.0) + 360.0, 360.0));
    result["mirror"] = instance.x_reflection;
    result["scale"] = round9(instance.scaling);
    return result;
}

void report_not_prepared(const Component& component, ErrorHandler& errors) {
    errors.error("Component '" + component.name + "' was not prepared for export.");
}

// Joins every member of `members` that is not a port's terminal with the first such member.
void join_net(NodeTable& nodes, const std::vector<InstanceTerminal>& members) {
    const InstanceTerminal* first = nullptr;
    for (const InstanceTerminal& member : members) {
        // Terminals owned by a port take no part in nodes here; join_nodes applies the same rule
        // to the boundary terminals. A net with fewer than two other members joins nothing.
        if (member.port_owned) continue;
        if (first == nullptr) {
            first = &member;
            continue;
        }
        nodes.join({signed_instance(member.instance), member.terminal_name},
                   {signed_instance(first->instance), first->terminal_name});
    }
}

// What the instances of one subcircuit need of their components, asked once per component: the
// route test may call into Python, and every pin list allocates.
class PlacedComponents {
public:
    bool is_route(const Component& component) {
        // The map is keyed by component address, so the components must stay alive while this
        // object is in use. The placeholder value is replaced only on first sight; later calls
        // return the stored answer.
        const auto [it, added] = routes_.try_emplace(&component, false);
        if (added) it->second = is_parametric_route(component);
        return it->second;
    }
    // The returned reference stays valid while further components are added, since
    // std::unordered_map does not move its elements on rehash. Callers rely on this when they hold
    // a pin list across a loop.
    const std::vector<std::string>& pins(const Component& component) {
        const auto [it, added] = pins_.try_emplace(&component);
        if (added) it->second = component_pin_names(component);
        return it->second;
    }

private:
    std::unordered_map<const Component*, bool> routes_;
    std::unordered_map<const Component*, std::vector<std::string>> pins_;
};

void join_nodes(NodeTable& nodes, const Netlist& netlist, PlacedComponents& placed) {
    // The order of the joins in this function does not affect the node names: the final sets are
    // the same, and a set is named by the first key asked for, not by its root.
    for (const auto* pairs : {&netlist.connections, &netlist.butt_couplings, &netlist.virtual_connections}) {
        for (const auto& [a, b] : *pairs) {
            nodes.join({signed_instance(a.instance), a.port_name}, {signed_instance(b.instance), b.port_name});
        }
    }
    // Joining with instance -1 ties an inner port to the component's own pin of that name, which
    // is how a subcircuit pin reaches the instance lines.
    for (const auto& [port, name] : netlist.ports)
        nodes.join({signed_instance(port.instance), port.port_name}, {-1, name});
    for (const auto& [terminal, name] : netlist.terminals) {
        if (!terminal.port_owned) nodes.join({signed_instance(terminal.instance), terminal.terminal_name}, {-1, name});
    }
    for (const auto* nets : {&netlist.nets, &netlist.virtual_nets}) {
        for (const auto& members : *nets) join_net(nodes, members);
    }
    // A route is a wire: whatever it touches is one node.
    for (std::size_t i = 0; i < netlist.instances.size(); ++i) {
        const Component* routed = netlist.instances[i].component.get();
        if (routed == nullptr || !placed.is_route(*routed)) continue;
        const std::vector<std::string>& pins = placed.pins(*routed);
        const auto index = static_cast<int64_t>(i);
        // Ties the remaining pins to the first; a route with no pin or one pin needs no join. If a
        // route's two ends touch instances 0 and 2, the pins there end up in one set and X0 and X2
        // print the same node, with no line for the route.
        for (std::size_t p = 1; p < pins.size(); ++p) nodes.join({index, pins[p]}, {index, pins[0]});
    }
}

}  // namespace

// --- NodeTable ---------------------------------------------------------------------------------

bool NodeTable::add_pin_name(const std::string& upper_name) { return pin_names_.insert(upper_name).second; }

std::size_t NodeTable::KeyHash::operator()(const PinKey& key) const noexcept {
    // Multiplying spreads the small, consecutive instance indices over the word, so that the same
    // pin name on many instances does not collide. Equal keys give equal hashes, as the map
    // requires.
    return std::hash<std::string_view>{}(key.name) ^ (std::hash<int64_t>{}(key.instance) * 0x9e3779b97f4a7c15ULL);
}

std::size_t NodeTable::find(const PinKey& key) {
    // A new key takes the next free index and becomes its own parent with an empty name.
    // `parents_` and `node_names_` must grow together, because one index addresses both.
    auto [it, added] = keys_.try_emplace(key, parents_.size());
    if (added) {
        parents_.push_back(it->second);
        node_names_.emplace_back();
    }
    std::size_t index = it->second;
    while (parents_[index] != index) {
        // Points each visited entry at its grandparent, shortening later searches without changing
        // any root. For a chain 0, 1, 2, 3 with root 3, a search from 0 links 0 to 2 and returns
        // 3.
        parents_[index] = parents_[parents_[index]];
        index = parents_[index];
    }
    return index;
}

void NodeTable::join(const PinKey& a, const PinKey& b) {
    const std::size_t root_a = find(a);
    const std::size_t root_b = find(b);
    // When both keys already share a root this assigns the root to itself and changes nothing. A
    // name stored at `root_a` would no longer be reached afterwards, which is why joins must
    // precede naming.
    parents_[root_a] = root_b;
}

const std::string& NodeTable::node_name(const PinKey& key) {
    const std::size_t root = find(key);
    // Taken after find, which may grow the vector and move its strings. For the same reason a
    // returned name must be used before the next lookup, as write_block does by appending it at
    // once.
    std::string& name = node_names_[root];
    if (!name.empty()) return name;
    if (key.instance == -1) return name = key.name;
    std::string candidate;
    // The counter advances on skipped candidates too, so no number is used twice. With a pin
    // called "n1", stored as "N1", the first unnamed node becomes N2.
    do {
        candidate.assign(1, 'N');
        candidate += std::to_string(++counter_);
    } while (pin_names_.contains(candidate));
    return name = std::move(candidate);
}

// --- names and pins ----------------------------------------------------------------------------

bool check_spice_name(std::string_view name, std::string_view subject, ErrorHandler& errors) {
    // The emptiness test has to come first, since front() on an empty view is undefined.
    bool refused = name.empty() || name.front() == '*' || name.front() == ';' ||
                   name.find_first_of(std::string_view(" \t\n\r\f\v=\"'")) != std::string_view::npos;
    if (refused) {
        errors.error(std::string(subject) +
                     " cannot be written to a SPICE schematic: names must be non-empty, without whitespace, "
                     "'=', '\"' or \"'\", and must not start with '*' or ';'.");
    }
    return !refused;
}

bool is_parametric_route(const Component& component) {
    if (component.parametric_data == nullptr) return false;
    return component.parametric_data->function_name().starts_with(route_function_prefix);
}

std::vector<std::string> component_pin_names(const Component& component) {
    std::vector<std::string> pins;
    // The same function supplies the pins of the ".SUBCKT" line and of the instance lines. SPICE
    // matches nodes to pins by position, so both must keep one order.
    pins.reserve(component.ports.size() + component.terminals.size());
    for (const auto& entry : component.ports) pins.push_back(entry.first);
    for (const auto& entry : component.terminals) pins.push_back(entry.first);
    return pins;
}

// --- SpiceSchematicWriter ----------------------------------------------------------------------

SpiceSchematicWriter::SpiceSchematicWriter(const Component::ExportMap& export_map, nlohmann::json& schematic_data,
                                           bool* python_error, ErrorHandler& errors)
    : export_map_(export_map), schematic_data_(schematic_data), python_error_(python_error), errors_(errors) {}

bool SpiceSchematicWriter::write_subcircuit(const Component& component) {
    // Components are marked when they are scheduled, not when their block is finished, so one
    // reached along several paths is stacked once and a reference cycle cannot loop.
    if (!written_.insert(&component).second) return true;
    // Referenced subcircuits come first. An explicit stack keeps a deep hierarchy off the call
    // stack; each frame is a component and the next of its references to visit.
    std::vector<std::pair<const Component*, std::size_t>> stack{{&component, 0}};
    while (!stack.empty()) {
        // These are references into the top frame. The frame is gone after pop_back and may move
        // on emplace_back, so `done` is bound before the pop and `next` is advanced before the
        // push.
        auto& [current, next] = stack.back();
        if (next == current->references.size()) {
            const Component& done = *current;
            stack.pop_back();
            if (!write_block(done)) return false;
            continue;
        }
        const auto& reference = current->references[next++];
        if (reference == nullptr || reference->component == nullptr) continue;
        // A route is skipped before the export map lookup, so it needs no entry there, and nothing
        // below it is visited on its account.
        if (is_parametric_route(*reference->component)) continue;
        const auto it = export_map_.find(reference->component.get());
        if (it == export_map_.end() || it->second == nullptr) {
            report_not_prepared(*reference->component, errors_);
            return false;
        }
        // The mapped component is walked, not the referenced one; write_block uses the same
        // mapping to name it on instance lines.
        if (written_.insert(it->second.get()).second) stack.emplace_back(it->second.get(), 0);
    }
    return true;
}

bool SpiceSchematicWriter::write_block(const Component& component) {
    NodeTable nodes;
    const std::vector<std::string> pins = component_pin_names(component);
    // All names are checked before the netlist is extracted. Pins are compared upper-cased, so
    // "in" and "IN" in one component are refused.
    for (const std::string& pin : pins) {
        if (!check_spice_name(pin, "Port or terminal '" + pin + "' of component '" + component.name + "'", errors_)) {
            return false;
        }
        if (!nodes.add_pin_name(to_upper(pin))) {
            errors_.error("Component '" + component.name + "' has ports or terminals named '" + pin +
                          "' that differ only in case.");
            return false;
        }
    }

    Netlist netlist;
    // Without references the netlist stays empty, and the block consists of its header and ".ENDS"
    // with a separate node for each pin.
    if (!component.references.empty()) {
        get_netlist(netlist, component, errors_, false, true, ConnectivityOptions{}, python_error_);
        // Success is judged by the error collector, which is shared by the whole write.
        if (errors_.has_error()) return false;
    }
    PlacedComponents placed;
    join_nodes(nodes, netlist, placed);

    std::string block = ".SUBCKT " + subcircuit_header_name(component.name);
    // Asking for the component's own pins before any instance pin gives their nodes pin names. If
    // pins A and B are joined, both positions print A.
    for (const std::string& pin : pins) block += ' ' + nodes.node_name({-1, pin});
    block += '\n';

    nlohmann::json placements = nlohmann::json::array();
    bool has_instance_line = false;
    for (std::size_t i = 0; i < netlist.instances.size(); ++i) {
        // Every instance gets an entry, null until its line is certain, so positions match netlist
        // indices. If instance 1 of three is a route, the lines are X0 and X2 and entry 1 stays
        // null.
        placements.push_back(nullptr);
        const Reference& instance = netlist.instances[i];
        if (instance.component == nullptr || placed.is_route(*instance.component)) continue;
        const auto it = export_map_.find(instance.component.get());
        if (it == export_map_.end() || it->second == nullptr) {
            report_not_prepared(*instance.component, errors_);
            return false;
        }
        const Component& exported = *it->second;
        const std::vector<std::string>& instance_pins = placed.pins(exported);
        // An instance without pins has nothing to connect, so it gets no line and its entry stays
        // null.
        if (instance_pins.empty()) continue;
        placements.back() = placement(instance);
        const auto index = static_cast<int64_t>(i);
        block += 'X';
        block += std::to_string(i);
        for (const std::string& pin : instance_pins) {
            block += ' ';
            // A pin that no join mentioned becomes a set of its own here and receives a fresh
            // N<k>, so an open pin still fills its position.
            block += nodes.node_name({index, pin});
        }
        block += ' ';
        block += exported.name;
        block += '\n';
        has_instance_line = true;
    }

    // Such a component leaves no block and no recorded placements, and its name is not checked. No
    // instance line refers to it, because instances without pins are skipped above.
    if (pins.empty() && !has_instance_line) return true;
    if (!check_spice_name(component.name, "Component name '" + component.name + "'", errors_)) return false;
    // Keyed by the upper-cased name with the first spelling as value: after "Ring", a component
    // called "RING" is refused.
    const auto [stored, added] = names_.try_emplace(to_upper(component.name), component.name);
    if (!added && stored->second != component.name) {
        errors_.error("Components '" + stored->second + "' and '" + component.name +
                      "' differ only in case, which SPICE schematics do not distinguish.");
        return false;
    }
    // The block is appended only after every check has passed, so a refused component leaves no
    // partial text in the output.
    output_ += block;
    output_ += ".ENDS\n";
    if (!schematic_data_.is_object()) schematic_data_ = nlohmann::json::object();
    // Replaces an entry already held under this name. schematic_to_json later looks it up without
    // regard to case.
    schematic_data_[component.name] = std::move(placements);
    return true;
}

// --- the file ----------------------------------------------------------------------------------

bool write_spice_schematic(const std::string& file_name, const Component::ExportList& components,
                           const Component::ExportMap& export_map, nlohmann::json& schematic_data, bool* python_error,
                           ErrorHandler& errors) {
    if (components.empty() || components.front() == nullptr) {
        errors.error("No component to write as a SPICE schematic.");
        return false;
    }
    if (!schematic_data.is_object()) schematic_data = nlohmann::json::object();
    SpiceSchematicWriter writer(export_map, schematic_data, python_error, errors);
    // Placements are recorded block by block during this call, so after a failure `schematic_data`
    // may already hold entries for the subcircuits finished before it.
    if (!writer.write_subcircuit(*components.front())) return false;

    AtomicFile file(file_name);
    bool written = file.ok();
    if (written) {
        const std::string& text = writer.output();
        file.stream()->write(text.data(), static_cast<std::streamsize>(text.size()));
        // The commit is attempted only when the stream took the whole text; a failed open, write
        // or commit all end in the one error below.
        written = static_cast<bool>(*file.stream()) && file.commit();
    }
    if (!written) {
        errors.error("Unable to write '" + file_name + "'.");
        return false;
    }
    return true;
}

}  // namespace tessel
