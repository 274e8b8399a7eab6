// How the ports of a component's instances meet: the ports they expose as the component's own,
// connections, butt couplings and open ports, and the placed terminals of every instance; matched
// by geometry and kept in the port-summary cache.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "circuit/netlist/netlist.hpp"

namespace tessel {

// A terminal of an instance placed in the component's frame.
struct ReferenceTerminalShape {
    InstanceTerminal terminal;
    Layer layer;
    Polygon polygon;
    Box2i bounds;
};

struct SummaryWarning {
    std::string text;
    bool suppressible = false;  // replayed only when the netlist reports connection warnings
};

// Never changed once built: the cache and every netlist share one summary.
struct PortConnectivitySummary {
    std::map<InstancePort, std::string> ports;
    std::vector<InstancePortPair> connections;
    std::vector<InstancePortPair> butt_couplings;
    std::set<InstancePort> connected_ports;
    std::set<InstancePort> unconnected_ports;
    std::vector<ReferenceTerminalShape> reference_terminals;
    std::vector<SummaryWarning> warnings;
};

// False after copying the local error into `outer` (unless it holds one); otherwise the local
// warnings are appended to the summary's, not suppressible.
bool forward_to(const ErrorHandler& local, PortConnectivitySummary& summary, ErrorHandler& outer);

// Fills `summary` by placing every port, 3D port and terminal of the instances and pairing the
// ports that meet. After an error the summary is incomplete.
void match_reference_ports(PortConnectivitySummary& summary, const Component& component,
                           const std::vector<Reference>& instances, ErrorHandler& errors);

// The summary of the component whose instances `netlist` holds, from the port-summary cache under
// `key` (the hierarchy key without structures) when `key_valid`; null when matching failed.
std::shared_ptr<const PortConnectivitySummary> get_port_connectivity_summary(const Component& component,
                                                                             const Netlist& netlist,
                                                                             ErrorHandler& errors, bool* key_failed,
                                                                             const std::string& key, bool key_valid);

}  // namespace tessel
