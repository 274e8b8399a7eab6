// The multi-net electrical router: negotiated passes over one router's tracks, nets left out when
// they cannot be kept apart, then planning and verification of the surviving routes.
#pragma once

#include <cstdint>
#include <vector>

#include "electrical/electrical_records.hpp"

namespace tessel {

struct ElectricalRouter;
struct ErrorHandler;

// Routes every net over the router's tracks and replaces `routes` with one route per net, in input
// order; nets that were not routed, were skipped as already joined or were left out have empty
// routes. Writes the router's counters, groups and blocking lists, which stay until the next run.
// `iterations` (at least 1) bounds the negotiated passes. With `allow_partial`, failed searches
// and clearance conflicts left after the last pass become warnings and the nets concerned are left
// out; without it they are one error. With `join_connected`, nets of one group whose pads touch may
// end on metal their group already routed, and a net whose ends are already joined is not routed.
// Any error leaves `routes` empty.
void route_electrical_nets(std::vector<ElectricalRoute>& routes, ElectricalRouter& router,
                           const std::vector<ElectricalNet>& nets, int64_t iterations, bool allow_partial,
                           bool join_connected, ErrorHandler& errors);

}  // namespace tessel
