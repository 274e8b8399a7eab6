// Route smoothing: after the routing passes, stair steps and detours of the routes are replaced by
// straighter wires where the new wire is not longer and keeps the same clearance.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/vector.hpp"
#include "electrical/electrical_records.hpp"

namespace tessel {

struct ElectricalRouter;
struct ErrorHandler;

// Smooths every route in place except those of the nets marked in `joined_targets` (nets whose
// metal another route may end on); stops, leaving the routes as they are, once `errors` holds an
// error.
void plan_electrical_routes(const ElectricalRouter& router, const std::vector<ElectricalNet>& nets,
                            std::vector<ElectricalRoute>& routes, const std::vector<bool>& joined_targets,
                            ErrorHandler& errors);

// The axis-parallel length and the |dx| sum of the other segments of a path; (0, 0) below two points.
std::pair<int64_t, int64_t> split_route_length(const std::vector<Vector2i>& points);

}  // namespace tessel
