// The boxes of conductor and marker pieces, as the box index over them is built from.
#pragma once

#include <vector>

#include "circuit/netlist/connectivity.hpp"
#include "core/vector.hpp"

namespace tessel {

// The bounds of the pieces, in order: entry i of an index built from them names pieces[i].
std::vector<Box2i> piece_bounds(const std::vector<ConductorPolygon>& pieces);

}  // namespace tessel
