// The records of one electrical routing request and its answer: routing-layer rules, nets with
// their own metal and joinable conductors, via kinds and routed results. All lengths are int64
// grid units (1e-5 um).
//
// Names: the routing rules, nets, via kinds and routes go by these names throughout (elsewhere
// also called RoutingRule, RouteNet, ViaSpec and ViaPlacement); the routing mesh is
// `ElectricalMesh` (RoutingMesh) and the routing graph with its tracks `ElectricalRouter` and
// `ElectricalTrack` (TrackGraph, Track).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/layer.hpp"
#include "core/vector.hpp"
#include "layout/polygon.hpp"

namespace tessel {

// The rule of one routing layer. A rule's position in the rule list is its rule index, the
// routing-layer index used by meshes, tracks, via masks, net endpoints and routes (at most 32).
struct ElectricalRule {
    Layer layer{};
    int64_t width = 0;    // wire width; 0 takes no part in the pitch and refines nothing
    int64_t spacing = 0;  // clearance to keep from other metal
};

// One net to route; its position in the net list is the net index.
struct ElectricalNet {
    Vector2i start{};
    Vector2i end{};
    int64_t start_rule = 0;  // stored unchecked; the search checks it
    int64_t end_rule = 0;
    // Metal that already belongs to the net (pads, accepted joinable conductors): (rule index,
    // polygon). It never blocks its own net.
    std::vector<std::pair<int64_t, Polygon>> own_metal;
    // Conductors on the end rule's (start rule's) layer the route may end on (start from).
    std::vector<Polygon> end_joinable;
    std::vector<Polygon> start_joinable;
    int64_t via_cost = 0;  // added once per via the route takes
};

// One via kind; its position in the via list is the via index.
struct ElectricalVia {
    uint32_t joined_layers = 0;  // bit r: the via connects rule r
    uint32_t metal_layers = 0;   // bit r: the via has metal on rule r; includes joined_layers
    int64_t footprint_x = 0;     // metal spans x +- footprint_x, y +- footprint_y; not negative
    int64_t footprint_y = 0;
};

struct ElectricalRouteVia {
    int64_t x = 0;
    int64_t y = 0;
    int64_t via = 0;  // index into the via kinds
};

// The routed result of one net; no paths means the net was not routed.
struct ElectricalRoute {
    std::vector<std::vector<Vector2i>> paths;  // wire centre lines
    std::vector<int64_t> path_rules;           // one rule index per path
    std::vector<ElectricalRouteVia> vias;
};

}  // namespace tessel
