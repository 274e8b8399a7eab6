// Exact winding-number containment of a point in a ring.
#include "geometry/point_in_polygon.hpp"

#include <algorithm>

#include "core/exact_arithmetic.hpp"

namespace tessel {

bool point_in_polygon(const Vector2i& point, std::span<const Vector2i> ring) {
    const std::size_t n = ring.size();
    if (n == 0) return false;
    int64_t winding = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2i& a = ring[i == 0 ? n - 1 : i - 1];
        const Vector2i& b = ring[i];
        // Sign of the cross product of (b − a) and (point − a): left of the edge when positive.
        const int side = turn_sign(a, b, point);
        if (side == 0 && std::min(a[0], b[0]) <= point[0] && point[0] <= std::max(a[0], b[0]) &&
            std::min(a[1], b[1]) <= point[1] && point[1] <= std::max(a[1], b[1]))
            return true;  // on the edge
        if (a[1] <= point[1]) {
            if (b[1] > point[1] && side > 0) ++winding;
        } else if (b[1] <= point[1] && side < 0) {
            --winding;
        }
    }
    return winding != 0;
}

}  // namespace tessel
