// Cutting the holes of polygons open, for layout formats whose polygons cannot carry holes.
#pragma once

#include <vector>

#include "core/grid.hpp"
#include "layout/polygon.hpp"

namespace tessel {

// The union of the polygons as pieces covering the same area, each hole cut open by splitting its
// polygon along a grid line through the hole. A piece whose holes no grid line can split (a hole
// one grid step wide and high) keeps them; callers triangulate such pieces. An empty result means
// failure (the union could not be formed). Pieces carry no properties. Reads the grid in force.
std::vector<Polygon> remove_polygon_holes(const std::vector<Polygon>& polygons);
// The same on the given grid, for code running without the interpreter lock; reads no
// configuration.
std::vector<Polygon> remove_polygon_holes(const std::vector<Polygon>& polygons, GridSettings settings);

}  // namespace tessel
