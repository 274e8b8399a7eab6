// Vertices of an axis-aligned polyline between two centres through waypoints, with optional
// constraints on the axes of its first and last segments. Places no geometry.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

// An end's axis as given: below 0 leaves the end free, 0 is x, 1 or more is y.
inline int64_t clamp_path_axis(int64_t axis) { return axis < 0 ? -1 : (axis > 1 ? 1 : axis); }

// Corners from turn coordinates (grid units) that alternate between the axes, starting at the
// constrained end (the start when both ends are free). Axes already clamped.
std::vector<Vector2i> manhattan_corners_from_values(const Vector2i& c1, const Vector2i& c2, int64_t start_axis,
                                                    int64_t end_axis, const std::vector<int64_t>& values);

// The vertices from c1 to c2 through `corners`, collinear steps merged. A vertex that the path
// would have to double back over along one line is dropped and appended to `skipped`, in the order
// met. Axes already clamped.
std::vector<Vector2i> manhattan_path_vertices(const Vector2i& c1, const Vector2i& c2, int64_t start_axis,
                                              int64_t end_axis, std::vector<Vector2i> corners,
                                              std::vector<Vector2i>& skipped);

}  // namespace tessel
