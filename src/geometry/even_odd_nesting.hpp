// Polygons with holes from the closed rings of an even-odd union, nested by containment.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/rings.hpp"

namespace tessel {

// The rings must not cross (they may touch at vertices), as the rings of a union are. Each ring's
// parent is the smallest ring containing it; rings at odd depth are outer rings, their children
// holes, the holes' children islands. Polygons come in post-order (the islands inside a polygon's
// holes before that polygon), siblings in the order of the rings given, snapped to `grid` like
// every kernel result. Quadratic in the number of rings in the worst case.
std::vector<PolygonRings> nest_even_odd_rings(std::vector<Ring> rings, int64_t grid);

}  // namespace tessel
