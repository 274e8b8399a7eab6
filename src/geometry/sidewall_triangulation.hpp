// The slanted side wall between a boundary loop at one height and its grown or shrunk counterpart
// at another, as triangles with corners on both loops.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.hpp"
#include "geometry/triangle_mesh.hpp"

namespace tessel {

// Triangulates the strip that the lower loop and the upper loop (indices into `vertices`, only x
// and y read) bound seen from above, so that every triangle has corners on both loops: places where
// the triangulation would leave triangles flat on one loop (a bay closed by a chord) are re-fanned
// from the corner of the other loop that closes the bay. Triangles are counter-clockwise seen from
// above, or clockwise with `mirror`; the meshing passes mirror = (upper offset > lower offset), so
// that they face away from the solid. For loops bounding a simple strip the result holds one
// triangle per loop vertex. Empty on failure: loops that cross or touch in projection, repeated
// points, indices outside `vertices`, or a bay that cannot be re-fanned.
//
// Library coordinates are grid units × 0.001 / `grid`; a grid below 1 gives an empty result.
std::vector<TriangleIndices> wall_triangulation(const std::vector<uint64_t>& lower, const std::vector<uint64_t>& upper,
                                                const std::vector<Vector3i>& vertices, bool mirror, int64_t grid);

}  // namespace tessel
