// The metal of routed electrical nets, rule by rule, and the places where a route comes closer to
// an obstacle than its rule's spacing.
#pragma once

#include <cstdint>
#include <vector>

#include "electrical/electrical_records.hpp"
#include "layout/polygon.hpp"

namespace tessel {

struct ErrorHandler;
struct ElectricalRouter;

// Polygons per routing rule, indexed by rule index. An empty outer list (not even one entry per
// rule) is the answer of an operation that met an error.
using RuleMetal = std::vector<std::vector<Polygon>>;

// Every operation here works in grid units on the router's grid, only reads the router and the
// records, reports only what the Path, rectangle and polygon services below report (into
// `errors`), and returns its empty answer once `errors` holds an error, so that partial geometry is
// never used. Rule and via indices of the route must be valid (the builders of the records check
// them); out-of-range rule bits of a via are ignored.

// The metal of a route: each path of at least two points as a wire of its rule's width with flat
// ends at its first and last point (corners mitred, bevelled past 1.1 widths), then each via's
// footprint rectangle on every rule its metal mask names, ascending.
RuleMetal route_metal(const ElectricalRouter& router, const ElectricalRoute& route, ErrorHandler& errors);

// `route_metal` with the net's own metal appended, copied in entry order to its rule's list.
RuleMetal net_metal(const ElectricalRouter& router, const ElectricalNet& net, const ElectricalRoute& route,
                    ErrorHandler& errors);

// Where the route's wires, grown by their rule's spacing, overlap obstacles of that rule; vias are
// not examined. Parts of a wire lying on own metal of `group` (router.own_metal_*) are taken out
// before growing, so a route landing on its pad beside an obstacle is no violation. Empty when the
// route is clear or after an error.
std::vector<Polygon> planned_route_collisions(const ElectricalRouter& router, const ElectricalRoute& route,
                                              int64_t group, ErrorHandler& errors);

// `ElectricalRouter::path_is_clear`, which tests replacement paths with these, is declared with
// the router.

}  // namespace tessel
