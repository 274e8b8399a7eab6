// Clean-up of point runs: open ones (path spines, polylines), whose last point may meet the first,
// and closed rings.
#pragma once

#include <vector>

#include "core/vector.hpp"

namespace tessel {

// Drops every point equal to the point kept before it. Unlike the ring clean-up, a last point equal
// to the first stays: a polyline that returns to its start keeps its closing side.
void remove_consecutive_repeats(std::vector<Vector2i>& points);

// Cleans a closed ring in place: drops every point equal to the point kept before it, then a last
// point equal to the first. Rings of fewer than two points stay; identical points shrink to one.
void remove_repeated_points(std::vector<Vector2i>& ring);
// Former name of the same clean-up.
inline void remove_duplicate_points(std::vector<Vector2i>& points) { remove_repeated_points(points); }

}  // namespace tessel
