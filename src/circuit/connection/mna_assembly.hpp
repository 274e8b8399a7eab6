// One MNA matrix from the MNA matrices of circuit instances stacked on shared nodes: from nets of
// instance terminals, and from a component's netlist and the lumped models of its references.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "network/terminal_matrix.hpp"

namespace tessel {

class Component;
struct ErrorHandler;
struct ModelArguments;
struct Netlist;

// A terminal of one instance of an assembly, or a boundary name (instance all ones). Ordered by
// instance (unsigned), then terminal name. Not the netlist's instance terminal: no port here.
struct MnaTerminal {
    uint64_t instance = 0;
    std::string terminal;
    friend auto operator<=>(const MnaTerminal&, const MnaTerminal&) = default;
    friend bool operator==(const MnaTerminal&, const MnaTerminal&) = default;
};

inline constexpr uint64_t mna_boundary_index = ~uint64_t(0);

using MnaNet = std::vector<MnaTerminal>;
using MnaNodeMap = std::map<MnaTerminal, std::string>;
using MnaAliasMap = std::map<std::string, std::string>;

// Validates the nets against the instances' terminal lists and builds the node map; false after
// reporting, with neither map touched.
bool resolve_net_terminals(const std::vector<MnaNet>& nets, const std::vector<std::vector<std::string>>& terminals,
                           MnaNodeMap& node_map, MnaAliasMap& aliases, ErrorHandler& errors);
MnaNodeMap build_node_map(const std::vector<MnaNet>& nets, const std::vector<std::vector<std::string>>& terminals,
                          MnaAliasMap& aliases);
// The instances' elements summed onto the global nodes, aliases joined by ideal shorts; null after
// reporting.
std::shared_ptr<MNAMatrix> assemble_netlist_mna(const std::vector<std::shared_ptr<MNAMatrix>>& instances,
                                                const MnaNodeMap& node_map, const MnaAliasMap& aliases,
                                                ErrorHandler& errors);

// The nets and boundary names of a component's netlist as MNA nets, then `resolve_net_terminals`.
bool resolve_netlist_terminals(const Netlist& netlist, const std::vector<std::vector<std::string>>& terminals,
                               MnaNodeMap& node_map, MnaAliasMap& aliases, ErrorHandler& errors);
// The MNA matrix of a component whose references carry lumped models; null after reporting.
std::shared_ptr<MNAMatrix> assemble_component_mna(Component* component, const std::vector<double>& frequencies,
                                                  bool show_progress, ModelArguments* kwargs, ErrorHandler& errors);

}  // namespace tessel
