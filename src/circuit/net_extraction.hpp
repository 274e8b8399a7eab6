// Nets of a component: terminals grouped by the conductor islands of its whole reference tree.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "circuit/connectivity.hpp"

namespace tessel {

struct ErrorHandler;

// Fills `result` (given empty) with one net per island that a terminal touches and one per plain
// terminal over no conductor, in net order; with `collect_conductors` also each net's pieces.
// Warnings go to `errors`, not to the result; callers discard the result when `errors` holds an
// error.
void extract_nets(ExtractionResult& result, const Component& component, const ConnectivityOptions& options,
                  ErrorHandler& errors, bool collect_conductors);

// Whether the probe touches the conductor piece (on its own layer): a probe without area by its
// centre, inside the piece or on its outer boundary and neither inside a hole nor on a hole's
// boundary.
bool probe_touches(const TerminalProbe& probe, const ConductorPolygon& piece, ErrorHandler& errors);

// Adds to `roots` the island of every piece on the probe's layer that it touches.
using ProbeRoots = std::function<void(const TerminalProbe& probe, std::set<uint64_t>& roots)>;

// Fills `result` with one net per island that probes touch (a probe touching several is dropped
// with a warning) and one per plain probe over no conductor, in net order; with
// `island_conductors` also each net's pieces, taken from that map by island.
void assemble_nets(ExtractionResult& result, const std::vector<TerminalProbe>& probes, const ProbeRoots& roots_of,
                   std::map<uint64_t, std::vector<LayeredPolygon>>* island_conductors, ErrorHandler& errors);

// The conductor pieces of every net, computed afresh; empty after an error (copied into `errors`
// unless it holds one). The extraction's warnings are not passed on.
std::vector<std::vector<LayeredPolygon>> extract_net_conductors(const Component& component,
                                                                const ConnectivityOptions& options,
                                                                ErrorHandler& errors);

}  // namespace tessel
