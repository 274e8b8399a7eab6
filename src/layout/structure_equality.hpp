// Equality of planar structures: exact by kind, and by covered area.
#pragma once

#include "core/error_handler.hpp"

namespace tessel {

class Structure;

// Exact equality by kind (polygons: the same rings, vertex by vertex, in the same order;
// rectangles: rotations modulo 180 degrees; circles: rotations ignored for full round shapes,
// modulo 180 for full ellipses and elliptical rings, modulo 360 for sectors). Properties and
// identifiers never take part.
bool structures_equal(const Structure& a, const Structure& b);

// Equality of the covered area: both empty with equal bounds, or both non-empty with an empty
// symmetric difference. Shapes too wide for the boolean engine (`boolean_max_extent`) fall back to
// comparing their polygons exactly.
bool structures_geometrically_equal(const Structure& a, const Structure& b, ErrorHandler& errors);

}  // namespace tessel
