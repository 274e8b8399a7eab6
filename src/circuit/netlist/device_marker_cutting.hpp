// Removing device-marker areas from the conductors beneath them, except under terminal shapes.
#pragma once

#include <vector>

#include "circuit/netlist/connectivity.hpp"

namespace tessel {

struct ErrorHandler;

// Replaces `conductors` by their pieces outside the markers (of any layer) whose boxes meet them;
// a terminal shape of positive area on a conductor's layer keeps the conductor under it. Pieces
// keep the order of their conductors; pieces without positive area are dropped.
void cut_device_markers(std::vector<ConductorPolygon>& conductors, const std::vector<ConductorPolygon>& markers,
                        const std::vector<TerminalProbe>& probes, ErrorHandler& errors);

}  // namespace tessel
