// Convex hulls of integer point sets and of the outer rings of a set of polygons.
#pragma once

#include <vector>

#include "core/vector.hpp"
#include "geometry/rings.hpp"

namespace tessel {

// The convex hull of the points in [first, last) (grid units), counter-clockwise, without
// vertices in the middle of hull edges. Every returned point is one of the input points.
// - Three points or fewer come back unchanged, in order (no hull is computed).
// - Points that all lie on one line (repeats included) give the two ends of their span.
// - Should the hull library fail otherwise, the input comes back unchanged; the library writes
//   its diagnostics to standard error.
// Keeps no state; concurrent calls share nothing.
std::vector<Vector2i> convex_hull_range(const Vector2i* first, const Vector2i* last);
inline std::vector<Vector2i> convex_hull(const std::vector<Vector2i>& points) {
    return convex_hull_range(points.data(), points.data() + points.size());
}

// The convex hull of the outer-ring vertices of all polygons (holes are ignored; null entries are
// skipped), snapped to `grid` with repeated vertices removed. No polygons or no vertices give an
// empty ring.
Ring outer_rings_hull(const RingsRefs& polygons, int64_t grid);

}  // namespace tessel
