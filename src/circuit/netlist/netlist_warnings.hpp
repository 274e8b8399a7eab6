// The connection warnings of a netlist: ports that nothing joins and terminals alone in their net,
// and the rule by which a net joins the ports whose terminals it holds.
#pragma once

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "circuit/netlist/netlist.hpp"

namespace tessel {

struct ErrorHandler;

// (instance index, port name) pairs, by instance, then port name.
using InstancePortNames = std::set<std::pair<uint64_t, std::string>>;

// Adds to `net_joined` the port of every port terminal of an instance in `net` that shares the net
// with a terminal other than the terminals of ports of that same instance.
void mark_net_connected_ports(const std::vector<InstanceTerminal>& net, InstancePortNames& net_joined);

// One warning listing the ports of `free`, in its order, that no net joined.
void report_unconnected_ports(const std::set<InstancePort>& free, const InstancePortNames& net_joined,
                              const Netlist& netlist, ErrorHandler& errors);

// One warning listing the plain terminals that share no physical or declared net with another
// terminal and stand for no component terminal (nor are named through one).
void report_dangling_terminals(const Netlist& netlist, ErrorHandler& errors);

// "'name' at (x, y)" (or "(x, y, z)" for a 3D port, user units), then " from reference to 'C'";
// without the position when the instance has no port of that name.
void write_instance_port_description(std::ostream& out, const Netlist& netlist, const InstancePort& port);

}  // namespace tessel
