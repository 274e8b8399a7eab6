// Measures of finished routes for callers outside the router: overlaps of routes with obstacles
// and with each other, route lengths, and the layer a route is measured on.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/grid.hpp"
#include "core/layer.hpp"
#include "layout/polygon.hpp"
#include "layout/structure.hpp"

namespace tessel {

struct ErrorHandler;
class Component;
class PortSpec;

struct RouteCollisions {
    std::vector<Polygon> obstacle_overlaps;  // parts of grown routes inside obstacles
    std::vector<Polygon> route_overlaps;     // parts of grown routes inside earlier routes
};

// Each route grown by `spacing` (database units, miter joins) intersected with the obstacles and
// with every earlier, ungrown route; overlap regions in the order found, not merged.
RouteCollisions route_collisions(const std::vector<std::vector<Polygon>>& routes, const std::vector<Polygon>& obstacles,
                                 int64_t spacing, GridSettings settings);

// Length in user units of the paths among `structures`: paths joining the same two points (snapped
// to `grid`, in either direction) count once with their spine lengths averaged; different sections
// add up. 0 when `errors` reaches the error level.
double layer_route_length(const std::vector<std::shared_ptr<Structure>>& structures, int64_t grid,
                          ErrorHandler& errors);
// The route length of the component's paths on `layer` (use_layer), or the largest over its layers.
double route_length(const Component& component, bool use_layer, const Layer& layer, int64_t grid,
                    ErrorHandler& errors);
// The specification of the first of exactly two optical ports, else of exactly two electrical
// ports; null otherwise.
std::shared_ptr<PortSpec> route_port_spec(const Component& component);
// The layer of the profile nearest the port centre (smallest |offset|, then width, then layer).
// False, `layer` untouched, without a specification or profiles.
bool route_layer(const std::shared_ptr<PortSpec>& spec, Layer& layer);

}  // namespace tessel
