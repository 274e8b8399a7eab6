// The bundle router: a row of nets routed as one bundle of parallel wires that keep their order
// and spacing from the start row to the end row.
#pragma once

#include <vector>

#include "electrical/electrical_records.hpp"

namespace tessel {

struct ElectricalRouter;
struct ErrorHandler;

// Routes the nets as one bundle and replaces `routes` with one route per net, in input order.
// The members must start on one rule and end on one rule, line up in a row at each end (shared y,
// spread along x, or shared x, spread along y), arrive in the same order and spacing as they leave
// and lie a whole number of pitches (width + spacing of the start rule) apart. Only the middle
// member is searched, inside a corridor that leaves room to fan out at both ends; every other
// member is that path moved sideways by its offset. A single net is routed by the multi-net router
// (one pass). Sets the router's groups to each net's own index and rebuilds its tracks; leaves it
// out of bundle mode. Any violation is one error in `errors` (an earlier error is kept) and
// leaves `routes` empty: no partial results, no warnings.
void route_electrical_bundle(std::vector<ElectricalRoute>& routes, ElectricalRouter& router,
                             const std::vector<ElectricalNet>& nets, ErrorHandler& errors);

}  // namespace tessel
