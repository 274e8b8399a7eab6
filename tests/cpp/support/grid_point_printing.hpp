// Grid points in failure messages as (x,y). Every test of grid points includes this, so that the
// test framework's printers of points and of their containers are the same in every object.
#pragma once

#include <ostream>

#include "geometry/edge_splitting.hpp"

namespace tessel {

inline void PrintTo(const GridPoint& p, std::ostream* out) { *out << "(" << p.x << "," << p.y << ")"; }

}  // namespace tessel
