// Whether matched routes run into each other or into the obstacles, and whether they keep the
// group's spacing floor: one flag per route of the context.
#pragma once

#include <vector>

namespace tessel {

struct ErrorHandler;
struct SpliceContext;

// Route i, grown by `spacing` (um), tested against the context's obstacle polygons (left out with
// `routes_only`) and the ungrown polygons of every other route; flag i is true when they overlap.
// Indexed by route; empty when collecting the polygons left an error in `errors`. A route without
// polygons is never flagged and obstructs nothing.
std::vector<bool> flag_colliding_routes(const SpliceContext& context, ErrorHandler& errors, bool routes_only,
                                        double spacing);

// Routes that come closer to another route of the group than the context's `min_gap`: each route
// grown by half the gap against the others, obstacles aside. All false without a gap above 0.
std::vector<bool> flag_spacing_violations(const SpliceContext& context, ErrorHandler& errors);

}  // namespace tessel
