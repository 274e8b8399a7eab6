// Planned inserts turned into path events of a copy of the route, routes rebuilt along a Manhattan
// polyline, and the collision test of trial routes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/vector.hpp"
#include "layout/polygon.hpp"
#include "routing/route_builder.hpp"

namespace tessel {

class OpticalRouter;
struct ErrorHandler;
struct InsertPlan;
struct OpticalRouterResult;
struct RouteMeasure;

// `route` with the insert of `plan` added: new bend events (trombone, staircase) or two S-bend
// events (shallow), tag -1, inserted before the event that ends the host leg, so that the route
// builder redraws the connections on both sides. `measure` must be the one the plan was made from;
// `grid` (database units) snaps the rises. The router is not const: it caches the S bends it makes.
// On failure the error is reported and `out` is left alone; `route` is never changed.
bool apply_insert(const OpticalRouterResult& route, const RouteMeasure& measure, const InsertPlan& plan,
                  OpticalRouter& router, int64_t grid, OpticalRouterResult& out, ErrorHandler& errors);

// `route` rebuilt along `polyline` (database units, at least three points): the first and last
// points are replaced by the route's endpoint positions and every interior point becomes a
// right-angle bend; crossings and 45-degree bends are dropped. False, reporting nothing and with
// `out` alone, when the polyline or the route does not allow it.
bool route_from_polyline(const OpticalRouterResult& route, const std::vector<Vector2i>& polyline,
                         const OpticalRouter& router, OpticalRouterResult& out);

// True when no changed route of `trial` collides with an unchanged route of `results` or with
// another changed route, and no error was reported. `footprints` is indexed like `results`.
bool routes_clear(const std::vector<OpticalRouterResult>& results, const std::vector<OpticalRouterResult>& trial,
                  const std::vector<std::size_t>& changed, const std::vector<std::vector<Polygon>>& footprints,
                  const RouteBuilder& builder, const SectionPortNames& port_names, ErrorHandler& errors);

}  // namespace tessel
