// Connection warnings of a netlist: unconnected instance ports and dangling terminals.
#include "circuit/netlist/netlist_warnings.hpp"

#include <algorithm>
#include <map>
#include <sstream>

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/reference.hpp"

namespace tessel {

namespace {

// The component's own terminals are excluded, since only instance ports can be reported as
// unconnected.
bool is_instance_port_terminal(const InstanceTerminal& terminal) {
    return terminal.port_owned && terminal.instance != component_boundary_index;
}

// `single` around the one description, or `several` followed by the list; nothing for none.
void warn_list(const std::vector<std::string>& descriptions, const std::string& single_head,
               const std::string& single_tail, const std::string& several_head, ErrorHandler& errors) {
    // After an error the warnings are withheld, so the error stays the message that callers see.
    if (descriptions.empty() || errors.has_error()) return;
    std::string text;
    if (descriptions.size() == 1) {
        text = single_head + descriptions.front() + single_tail;
    } else {
        text = several_head;
        // Two descriptions 'a' and 'b' give the head, then "'a', 'b'" and a full stop; a single
        // one is set between its own head and tail instead.
        for (std::size_t i = 0; i < descriptions.size(); ++i) {
            if (i > 0) text += ", ";
            text += descriptions[i];
        }
        text += '.';
    }
    errors.warning(text);
}

}  // namespace

// A port is joined when its net also holds a plain terminal or a port terminal of another
// instance. Ports P and Q of instance 0 alone mark nothing; adding port R of instance 1 marks all
// three.
void mark_net_connected_ports(const std::vector<InstanceTerminal>& net, InstancePortNames& net_joined) {
    for (const InstanceTerminal& p : net) {
        if (!is_instance_port_terminal(p)) continue;
        const bool joined = std::any_of(net.begin(), net.end(), [&p](const InstanceTerminal& q) {
            return !q.port_owned || q.instance != p.instance;
        });
        if (joined) net_joined.emplace(p.instance, p.port_name);
    }
}

void write_instance_port_description(std::ostream& out, const Netlist& netlist, const InstancePort& port) {
    // An index past the instances gives a description with no position and an empty component
    // name.
    const Reference* instance = port.instance < netlist.instances.size() ? &netlist.instances[port.instance] : nullptr;
    out << '\'' << port.port_name << '\'';
    if (instance) {
        // A planar port is looked up before a 3D one and the first result gives the position; if
        // neither exists, only the name is written.
        if (const std::vector<Port> planar = instance->get_port(port.port_name); !planar.empty()) {
            const Vector2i& c = planar.front().center;
            out << " at (" << double(c[0]) * user_length_per_unit << ", " << double(c[1]) * user_length_per_unit << ')';
        } else if (const std::vector<Port3D> solid = instance->get_port3d(port.port_name); !solid.empty()) {
            const Vector3i& c = solid.front().center;
            out << " at (" << double(c[0]) * user_length_per_unit << ", " << double(c[1]) * user_length_per_unit << ", "
                << double(c[2]) * user_length_per_unit << ')';
        }
    }
    out << " from reference to '" << (instance ? instance->component_name() : std::string()) << '\'';
}

void report_unconnected_ports(const std::set<InstancePort>& free, const InstancePortNames& net_joined,
                              const Netlist& netlist, ErrorHandler& errors) {
    std::vector<std::string> descriptions;
    for (const InstancePort& port : free) {
        // The lookup ignores the mode count, which `net_joined` does not store.
        if (net_joined.contains({port.instance, port.port_name})) continue;
        std::ostringstream text;
        write_instance_port_description(text, netlist, port);
        descriptions.push_back(text.str());
    }
    warn_list(descriptions, "Port ", " is not connected and will be ignored.",
              "These ports are not connected and will be ignored: ", errors);
}

void report_dangling_terminals(const Netlist& netlist, ErrorHandler& errors) {
    // Holds, for each terminal, the size of the largest net it belongs to. A terminal in no net
    // and no naming has no entry and is never reported.
    std::map<InstanceTerminal, uint64_t, InstanceTerminalLess> counts;
    const auto raise = [&counts](const InstanceTerminal& terminal, uint64_t count) {
        auto [entry, inserted] = counts.try_emplace(terminal, count);
        // Keeping the maximum means that a terminal alone in a physical net but in a virtual net
        // of three gets 3 and is not dangling.
        if (!inserted) entry->second = std::max(entry->second, count);
    };
    for (const auto* nets : {&netlist.nets, &netlist.virtual_nets})
        for (const std::vector<InstanceTerminal>& net : *nets)
            for (const InstanceTerminal& member : net) raise(member, net.size());
    for (const auto& [terminal, name] : netlist.terminals) {
        // A naming links two terminals, so both the instance terminal and the own terminal it is
        // named after count as a net of at least two.
        raise(terminal, 2);
        raise(InstanceTerminal{component_boundary_index, name, std::string(), false}, 2);
    }

    std::vector<std::string> descriptions;
    for (const auto& [terminal, count] : counts) {
        // Port-owned terminals are left out here because `report_unconnected_ports` deals with
        // their ports.
        if (terminal.port_owned || count >= 2) continue;
        std::ostringstream text;
        write_net_member_description(text, netlist.instances, terminal);
        descriptions.push_back(text.str());
    }
    warn_list(descriptions, "Terminal ", " is dangling: it forms a net with no other terminal.",
              "These terminals are dangling, each forming a net with no other terminal: ", errors);
}

}  // namespace tessel
