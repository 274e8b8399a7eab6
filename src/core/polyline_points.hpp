// Clean-up of open point runs (path spines, polylines), whose last point may meet the first.
#pragma once

#include <vector>

#include "core/vector.hpp"

namespace tessel {

// Drops every point equal to the point kept before it. Unlike the ring clean-up, a last point equal
// to the first stays: a polyline that returns to its start keeps its closing side.
void remove_consecutive_repeats(std::vector<Vector2i>& points);

}  // namespace tessel
