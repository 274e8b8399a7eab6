// Nets of a component: terminals grouped by the conductor islands of its whole reference tree.
#pragma once

#include <vector>

#include "circuit/netlist/connectivity.hpp"

namespace tessel {

struct ErrorHandler;

// Fills `result` (given empty) with one net per island that a terminal touches and one per plain
// terminal over no conductor, in net order; with `collect_conductors` also each net's pieces.
// Warnings go to `errors`, not to the result; callers discard the result when `errors` holds an
// error.
void extract_nets(ExtractionResult& result, const Component& component, const ConnectivityOptions& options,
                  ErrorHandler& errors, bool collect_conductors);

// The conductor pieces of every net, computed afresh; empty after an error (copied into `errors`
// unless it holds one). The extraction's warnings are not passed on.
std::vector<std::vector<LayeredPolygon>> extract_net_conductors(const Component& component,
                                                                const ConnectivityOptions& options,
                                                                ErrorHandler& errors);

}  // namespace tessel
