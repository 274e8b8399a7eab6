// The MNA matrix of a component: its netlist's nets stacked with the lumped-model stamps of its
// instances, the component's own terminals on the boundary nodes.
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "circuit/connection/mna_assembly.hpp"
#include "circuit/netlist/netlist.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "network/lumped_model.hpp"
#include "layout/reference.hpp"

namespace tessel {

namespace {

// A component's netlist is turned into MNA nets and its references into matrices, which are then
// assembled into one. `assemble_component_mna` drives this: it extracts the netlist, asks
// `instance_matrix` for a stamp per reference, resolves the nets against the stamps' terminal
// lists, sums the stamps and finally puts the component's own terminals on the boundary nodes.
// Position in the netlist's instance list is the instance number throughout, so the matrices and
// terminal lists must keep that order. The two boundary constants must agree because netlist
// instance numbers are copied into `MnaTerminal` unchanged.
static_assert(mna_boundary_index == component_boundary_index);

// The stamp of an instance that has no model to ask: no elements, the instance's terminals.
std::shared_ptr<MNAMatrix> empty_instance_matrix(const Component* component, const std::vector<double>& frequencies) {
    // The grid is set even without elements, since assembly refuses an instance whose frequencies
    // differ. The terminals are kept so that nets may still refer to them.
    auto matrix = std::make_shared<MNAMatrix>();
    matrix->frequencies = frequencies;
    if (component) matrix->terminals = component->terminals;
    return matrix;
}

// The stamp of netlist instance `index`; null after reporting.
std::shared_ptr<MNAMatrix> instance_matrix(const Reference& instance, size_t index,
                                           const std::vector<double>& frequencies, bool show_progress,
                                           ModelArguments* kwargs, ErrorHandler& errors) {
    Component* component = instance.component.get();
    if (!component) return empty_instance_matrix(nullptr, frequencies);
    // The model is chosen by whether the sweep counts as an electrical request, so one component
    // may give different models for different sweeps.
    const std::shared_ptr<Model> model = component->active_model(Component::is_electrical_request(frequencies));
    if (!model) return empty_instance_matrix(component, frequencies);
    // Having no model is allowed and adds nothing, but a model of another kind is an error: it has
    // no MNA stamp to give.
    const auto lumped = std::dynamic_pointer_cast<LumpedModel>(model);
    if (!lumped) {
        errors.error("Reference " + std::to_string(index) + " has no active lumped model for the frequency sweep.");
        return nullptr;
    }
    std::shared_ptr<MNAMatrix> matrix = lumped->mna_matrix(component, frequencies, show_progress, kwargs, errors);
    // A reported error outranks a returned matrix, which is then dropped.
    if (errors.has_error()) return nullptr;
    if (!matrix) errors.error("Reference " + std::to_string(index) + " produced no MNA matrix.");
    return matrix;
}

// Appends one MNA net made of the plain terminals of `net`; false after reporting.
bool append_net(const std::vector<InstanceTerminal>& net, std::vector<MnaNet>& nets, ErrorHandler& errors) {
    // Returns before any check, so an empty name in a net of one member is not reported.
    if (net.size() < 2) return true;
    MnaNet result;
    std::set<MnaTerminal> seen;
    for (const InstanceTerminal& member : net) {
        // Port-owned members take no part, so a net of three with two of them shrinks to one and
        // is left out at the end.
        if (member.port_owned) continue;
        if (member.terminal_name.empty()) {
            errors.error("A net contains an empty terminal name.");
            return false;
        }
        MnaTerminal terminal{member.instance, member.terminal_name};
        // The set takes a copy, which leaves `terminal` intact for the move below.
        if (!seen.insert(terminal).second) {
            errors.error("A net contains a duplicate terminal.");
            return false;
        }
        result.push_back(std::move(terminal));
    }
    if (result.size() >= 2) nets.push_back(std::move(result));
    return true;
}

}  // namespace

bool resolve_netlist_terminals(const Netlist& netlist, const std::vector<std::vector<std::string>>& terminals,
                               MnaNodeMap& node_map, MnaAliasMap& aliases, ErrorHandler& errors) {
    // Net members index `terminals` by instance number, so the lists must match the instances one
    // to one.
    if (netlist.instances.size() != terminals.size()) {
        errors.error("Cannot resolve terminals for an invalid netlist instance list.");
        return false;
    }
    std::vector<MnaNet> nets;
    for (const auto& net : netlist.nets) {
        if (!append_net(net, nets, errors)) return false;
    }
    for (const auto& net : netlist.virtual_nets) {
        if (!append_net(net, nets, errors)) return false;
    }
    // The netlist's terminal map is ordered, so the boundary nets come in its order.
    for (const auto& [member, name] : netlist.terminals) {
        if (member.port_owned) continue;
        // Terminals exported under one name share a boundary member and so end up in one group:
        // (0, "p") and (1, "q") both named "in" are joined even without a net between them.
        nets.push_back({MnaTerminal{member.instance, member.terminal_name}, MnaTerminal{mna_boundary_index, name}});
    }
    return resolve_net_terminals(nets, terminals, node_map, aliases, errors);
}

std::shared_ptr<MNAMatrix> assemble_component_mna(Component* component, const std::vector<double>& frequencies,
                                                  bool show_progress, ModelArguments* kwargs, ErrorHandler& errors) {
    if (!component) {
        errors.error("assemble_component_mna called with a null component.");
        return nullptr;
    }
    Netlist netlist;
    get_netlist(netlist, *component, errors, false, true, ConnectivityOptions(), nullptr);
    if (errors.has_error()) return nullptr;
    // Assembly joins terminals on nodes and has no way to express a wave port connection, so these
    // are refused rather than ignored.
    if (!netlist.connections.empty() || !netlist.butt_couplings.empty() || !netlist.virtual_connections.empty()) {
        errors.error("Component '" + component->name +
                     "' contains physical, butt-coupled, or virtual wave port connections that cannot be assembled "
                     "into one MNA block.");
        return nullptr;
    }

    std::vector<std::shared_ptr<MNAMatrix>> instances;
    std::vector<std::vector<std::string>> terminal_lists;
    instances.reserve(netlist.instances.size());
    terminal_lists.reserve(netlist.instances.size());
    for (size_t i = 0; i < netlist.instances.size(); ++i) {
        std::shared_ptr<MNAMatrix> matrix =
            instance_matrix(netlist.instances[i], i, frequencies, show_progress, kwargs, errors);
        if (!matrix) return nullptr;
        // Must precede the move below, which empties `matrix`.
        terminal_lists.push_back(matrix->terminal_names());
        instances.push_back(std::move(matrix));
    }

    MnaNodeMap node_map;
    MnaAliasMap aliases;
    if (!resolve_netlist_terminals(netlist, terminal_lists, node_map, aliases, errors)) return nullptr;
    std::shared_ptr<MNAMatrix> result = assemble_netlist_mna(instances, node_map, aliases, errors);
    if (!result) return nullptr;

    // Assembly left each node with the object of the first instance terminal stamped there, or
    // null for an alias. Boundary nodes get the component's own terminal of that name instead, or
    // null if it has none; internal nodes keep theirs.
    for (const auto& [member, node] : node_map) {
        if (member.instance != mna_boundary_index) continue;
        const auto entry = result->terminals.find(node);
        // A boundary name is missing here when no element touches its node, as such nodes were
        // dropped.
        if (entry == result->terminals.end()) continue;
        const auto own = component->terminals.find(member.terminal);
        entry->second = own != component->terminals.end() ? own->second : nullptr;
    }
    return result;
}

}  // namespace tessel
