// Lengthening a route without new bends by pushing out the base of one of its U turns, and the box
// tests the insert strategies share.
#pragma once

#include <vector>

#include "core/vector.hpp"

namespace tessel {

struct SpliceContext;
struct SpliceEntry;

// Boxes strictly overlap: touching edges do not hit.
bool box_hits_boxes(const Box2d& box, const std::vector<Box2d>& boxes);
// The segment's bounding box meets the box, edges included.
bool segment_touches_box(const Vector2d& p, const Vector2d& q, const Box2d& box);
// Some segment of the polyline touches the box; false for fewer than two points.
bool polyline_touches_box(const std::vector<Vector2d>& polyline, const Box2d& box);

// Finds the first straight of the entry's polyline whose incoming and outgoing legs are equal and
// opposite, and shifts it outward along its incoming leg until the route (regenerated through the
// context's `reshape`) measures the entry's target within tolerance; a straight whose swept region
// (5 um beyond the estimated shift and at both ends) hits `obstacle_boxes` or touches `keep_clear`
// is passed over, as is one the solver cannot bring within tolerance (the route is then put back
// through `restore`). True, with the entry's polyline shifted, when a straight succeeded.
bool u_shift(SpliceEntry& entry, const std::vector<Box2d>& obstacle_boxes,
             const std::vector<std::vector<Vector2d>>& keep_clear, const SpliceContext& context);

}  // namespace tessel
