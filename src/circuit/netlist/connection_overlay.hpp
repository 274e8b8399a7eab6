// The declared connectivity of a component drawn over its SVG group: virtual connections as curves
// between port dots, virtual nets as dots joined by a dashed spanning tree between physical nets.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

namespace tessel {

class Component;
class Reference;
class Terminal;
struct ErrorHandler;

// Writes the overlay of the component's virtual connections, then of its virtual nets.
void draw_connection_overlay(std::ostream& out, const Component& component, ErrorHandler& errors);

// (reference address or 0, repetition, terminal name, port name) of a net member.
using TerminalNetKey = std::tuple<uint64_t, uint64_t, std::string, std::string>;

// The position of the physical net of every terminal, from `extract_connectivity` with default
// options; empty when the component declares no virtual net or the extraction fails.
std::map<TerminalNetKey, uint64_t> terminal_net_indices(const Component& component);

// The terminal of a virtual-net member of a reference, in the coordinates of the component holding
// the reference: of the named port when `port_name` is not empty, else of the component; none when
// it cannot be placed.
std::optional<Terminal> virtual_net_member_terminal(const Reference& reference, const std::string& port_name,
                                                    const std::string& terminal_name, uint64_t repetition,
                                                    ErrorHandler& errors);

}  // namespace tessel
