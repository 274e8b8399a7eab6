// Exact point-in-ring test on integer coordinates.
#pragma once

#include <span>

#include "core/vector.hpp"

namespace tessel {

// Non-zero winding rule with exact orientation tests; a point on a vertex or an edge is inside.
// An empty ring contains nothing; a one-vertex ring contains only its vertex.
bool point_in_polygon(const Vector2i& point, std::span<const Vector2i> ring);

}  // namespace tessel
