// Text output of real vectors.
#include "core/vector_text.hpp"

#include "core/units.hpp"

namespace tessel {

// Printers write components unscaled; grid vectors go through user_units first.
std::ostream& operator<<(std::ostream& out, const Vector2d& v) { return out << '(' << v[0] << ", " << v[1] << ')'; }

// Each count becomes a double before scaling, so beyond 2^53 low digits can be lost; 250000 gives
// about 2.5.
Vector2d user_units(const Vector2i& v) {
    return Vector2d{{double(v[0]) * user_length_per_unit, double(v[1]) * user_length_per_unit}};
}

std::ostream& print_vector3(std::ostream& out, const Vector3d& v) {
    return out << '(' << v[0] << ", " << v[1] << ", " << v[2] << ')';
}

}  // namespace tessel
