// Whether two polygons with holes share at least one point.
#pragma once

#include "geometry/rings.hpp"

namespace tessel {

// True when the polygons touch (a shared vertex or a piece of edge counts), cross, or one lies
// inside the other and not inside one of its holes. A polygon without vertices intersects nothing.
// Neither the orientation of the rings nor a repeated closing point matters. Exact on integer
// coordinates for polygons that together span less than 2^62 grid units in x and in y; wider pairs
// are compared in doubles. Symmetric, keeps no state, reads no configuration, cannot fail.
bool polygons_intersect(const PolygonRings& first, const PolygonRings& second);

}  // namespace tessel
