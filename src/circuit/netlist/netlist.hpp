// The netlist of a component: its instances, the instance ports and terminals that stand for its
// own, the port-to-port links, and its physical and declared nets.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "circuit/netlist/connectivity.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"

namespace tessel {

// A port of one instance: `InstancePort` {instance, port_name, num_modes} (layout/component.hpp),
// ordered by instance, port name and mode count.
//
// A terminal of one instance or of the component itself is a `NetTerminalKey` {instance,
// terminal_name, port_name, port_owned}; the component's own terminals carry the instance
// `component_boundary_index`, which is -1 read as a signed index. The circuit code's 4-field net
// member (instance, terminal, port, is-port) is this same record. A `NetMember` of an extraction
// differs: it counts references, not instances, and carries the repetition element.
using InstanceTerminal = NetTerminalKey;

// Plain terminals first, then by instance (the component's own last), terminal and port name.
struct InstanceTerminalLess {
    bool operator()(const InstanceTerminal& a, const InstanceTerminal& b) const { return net_terminal_less(a, b); }
};

using InstancePortPair = std::pair<InstancePort, InstancePort>;

// Maps are ordered, so every walk over them (the Python dict, the warnings) is deterministic.
struct Netlist {
    std::vector<Reference> instances;
    std::map<InstancePort, std::string> ports;
    std::map<InstanceTerminal, std::string, InstanceTerminalLess> terminals;
    std::vector<InstancePortPair> connections;
    std::vector<InstancePortPair> butt_couplings;
    std::vector<InstancePortPair> virtual_connections;
    std::vector<std::vector<InstanceTerminal>> nets;
    std::vector<std::vector<InstanceTerminal>> virtual_nets;
};

struct PortConnectivitySummary;

// The shared analyses a netlist was built from: null when none was taken (an extraction over no
// conductive layer, or a failure before it).
struct NetlistSources {
    std::shared_ptr<const PortConnectivitySummary> summary;
    std::shared_ptr<const ExtractionResult> extraction;
};

// The cache keys of one tree for the analyses a netlist is built from: the port summary's (the
// tree's key without structures) and the extraction's (with structures, then the connectivity
// options, as `append_connectivity_option_key` writes them).
struct NetlistKeys {
    std::string summary;
    std::string extraction;
};

// Fills `netlist` (reset first) from the cached port summary and the cached extraction of the
// component and its declared virtual connections and nets (with `include_virtual_connections`).
// Connection warnings are reported with `report_warnings`. `key_failed`, when given, is set when a
// cache key could not be formed.
void get_netlist(Netlist& netlist, const Component& component, ErrorHandler& errors, bool report_warnings,
                 bool include_virtual_connections, const ConnectivityOptions& options, bool* key_failed);
// The same, telling in `sources` which shared analyses the netlist came from, under `keys` when
// the caller formed them already (null: formed here).
void get_netlist(Netlist& netlist, const Component& component, ErrorHandler& errors, bool report_warnings,
                 bool include_virtual_connections, const ConnectivityOptions& options, bool* key_failed,
                 NetlistSources& sources, const NetlistKeys* keys);

}  // namespace tessel
