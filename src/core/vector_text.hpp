// Text output of real 2- and 3-vectors in the stream's current number format.
#pragma once

#include <ostream>

#include "core/vector.hpp"

namespace tessel {

// "(x, y)".
std::ostream& operator<<(std::ostream& out, const Vector2d& v);
// A point or size of grid units in user units (each component × 1e-5), as text forms show it.
Vector2d user_units(const Vector2i& v);
// "(x, y, z)".
std::ostream& print_vector3(std::ostream& out, const Vector3d& v);

}  // namespace tessel
