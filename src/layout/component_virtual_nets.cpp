// Declared nets of a component: adding with member checks, removal, and terminal descriptions.
#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/instance_numbering.hpp"
#include "layout/port.hpp"
#include "layout/reference.hpp"
#include "layout/terminal.hpp"

namespace tessel {

namespace {

// Refused in the names of boundary terminals.
constexpr char group_separator = '\x1d';

// An empty port name passes; otherwise `component` must have a planar port of that name defining
// the terminal.
bool check_port_terminal(const Component& component, const std::string& port_name, const std::string& terminal_name,
                         ErrorHandler& errors) {
    if (port_name.empty()) return true;
    const auto port = component.ports.find(port_name);
    // A port entry whose pointer is null counts as a missing port, so the dereference below needs
    // no test of its own.
    if (port == component.ports.end() || !port->second) {
        errors.error("Component '" + component.name + "' has no port '" + port_name + "'.");
        return false;
    }
    // Whatever the port reports while listing its terminals goes to this local handler and is
    // dropped; the caller gets only the message about the missing terminal.
    ErrorHandler ignored;
    if (!port->second->terminals(ignored).contains(terminal_name)) {
        errors.error("Port '" + port_name + "' has no terminal '" + terminal_name + "'.");
        return false;
    }
    return true;
}

// A set reference means a terminal of a reference placed in `component`; a null one means a
// terminal on the component's own boundary. The two cases have different rules, and the first rule
// broken is reported and ends the check.
bool check_member(const Component& component, const VirtualNetMember& member, ErrorHandler& errors) {
    if (member.terminal_name.empty()) {
        errors.error("A terminal name may not be empty.");
        return false;
    }
    if (member.reference) {
        const auto& references = component.references;
        // References are compared as shared pointers, so the very object must be in the list;
        // another Reference with the same contents is refused.
        if (std::find(references.begin(), references.end(), member.reference) == references.end()) {
            errors.error("Each Reference in a net must already be added to this component.");
            return false;
        }
        // Indices count from zero: a repetition of 3 elements accepts 0, 1 and 2.
        if (member.repetition_index >= member.reference->repetition.size()) {
            errors.error("A net terminal repetition index is out of range.");
            return false;
        }
        // A reference without a component has no ports to look the name up in, so its member is
        // accepted with the port and terminal names unchecked.
        return !member.reference->component ||
               check_port_terminal(*member.reference->component, member.port_name, member.terminal_name, errors);
    }
    if (!check_port_terminal(component, member.port_name, member.terminal_name, errors)) return false;
    if (member.terminal_name.find(group_separator) != std::string::npos) {
        errors.error("A boundary terminal name may not contain the group separator control character (\\x1d).");
        return false;
    }
    if (member.repetition_index != 0) {
        errors.error("A component boundary terminal cannot have a repetition index.");
        return false;
    }
    return true;
}

bool holds(const std::vector<VirtualNetMember>& net, const VirtualNetMember& member) {
    return std::find(net.begin(), net.end(), member) != net.end();
}

// "'T'" and, for a terminal of a port, " of port 'P'".
void write_terminal_names(std::ostream& out, const std::string& terminal_name, const std::string* port_name) {
    out << '\'' << terminal_name << '\'';
    if (port_name) out << " of port '" << *port_name << '\'';
}

}  // namespace

// Every member is checked before the net is stored, so a refusal leaves `virtual_nets` as it was.
// Only the first problem found is reported.
bool Component::add_virtual_net(std::vector<VirtualNetMember> members, ErrorHandler& errors) {
    if (members.size() < 2) {
        errors.error("A net must join at least two terminals.");
        return false;
    }
    for (auto member = members.begin(); member != members.end(); ++member) {
        if (!check_member(*this, *member, errors)) return false;
        // The search covers just the members before this one and returns `member` itself when it
        // finds no equal. For {A, B, A} the third step finds A at the start, which differs from
        // `member`, and the net is refused.
        if (std::find(members.begin(), member, *member) != member) {
            errors.error("A net may not contain duplicate terminals.");
            return false;
        }
    }
    virtual_nets.push_back(std::move(members));
    return true;
}

// Drops each net that holds the member as a whole, the other members included; to take out the
// member alone, use remove_virtual_net_member. False means that no net held it.
bool Component::remove_virtual_net(const VirtualNetMember& member) {
    return std::erase_if(virtual_nets, [&](const std::vector<VirtualNetMember>& net) { return holds(net, member); }) !=
           0;
}

// Takes the member out of its nets and drops nets left with fewer than two: without A, {A, B, C}
// stays as {B, C}, while {A, B} goes entirely. The result tells whether the member was found, not
// whether a net was dropped.
bool Component::remove_virtual_net_member(const VirtualNetMember& member) {
    bool removed = false;
    std::erase_if(virtual_nets, [&](std::vector<VirtualNetMember>& net) {
        if (std::erase(net, member) != 0) removed = true;
        return net.size() < 2;
    });
    return removed;
}

bool Component::remove_virtual_net_by_instance(uint64_t instance, const std::string& terminal_name,
                                               const std::string& port_name) {
    // The numbering turns the flat instance number into a reference and its repetition index, the
    // two parts that identify a net member. It is built anew from the component on each call. An
    // unknown number removes nothing.
    const std::optional<Instance> found = InstanceNumbering(*this).instance(instance);
    if (!found) return false;
    return remove_virtual_net(VirtualNetMember{found->first, terminal_name, found->second, port_name});
}

// The boundary index is tested before the list is indexed. An index that is neither the boundary
// nor in range adds nothing after the names, and a null reference is written with empty quotes.
void write_terminal_description(std::ostream& out, const Component& component, const TerminalReference& terminal) {
    write_terminal_names(out, terminal.terminal_name, terminal.port_name.empty() ? nullptr : &terminal.port_name);
    if (terminal.reference_index == component_boundary_index) {
        out << " from component '" << component.name << '\'';
    } else if (terminal.reference_index < component.references.size()) {
        const std::shared_ptr<Reference>& reference = component.references[terminal.reference_index];
        out << " from reference to '" << (reference ? reference->component_name() : std::string()) << '\'';
    }
}

void write_net_member_description(std::ostream& out, const std::vector<Reference>& instances,
                                  const NetTerminalKey& terminal) {
    // Here the `port_owned` flag decides whether a port is mentioned, whereas
    // write_terminal_description goes by an empty port name.
    write_terminal_names(out, terminal.terminal_name, terminal.port_owned ? &terminal.port_name : nullptr);
    if (terminal.instance == component_boundary_index)
        out << " from the component boundary";
    else if (terminal.instance < instances.size())
        out << " from reference to '" << instances[terminal.instance].component_name() << '\'';
}

}  // namespace tessel
