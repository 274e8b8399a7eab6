// Constrained triangulation of regions bounded by rings, with the boundary loops of the result.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/error_handler.hpp"
#include "core/vector.hpp"
#include "geometry/rings.hpp"

namespace tessel {

struct RingTreeNode;

// A triangulated region: a plain value. An empty triangulation (no vertices, triangles or loops)
// stands for degenerate input or a failed triangulation; users treat it as failure.
struct Triangulation {
    // Grid units: the distinct input points in input order (first occurrence kept), then the points
    // that conforming the triangulation to the rings added.
    std::vector<Vector2i> vertices;
    // Indices into `vertices`, each triple counter-clockwise.
    std::vector<std::array<uint64_t, 3>> triangles;
    // Closed loops of indices into `vertices` with the region on their left: outer boundaries run
    // counter-clockwise, hole boundaries clockwise. The first index is not repeated at the end;
    // where the boundary touches itself at a vertex a loop may pass that vertex more than once.
    std::vector<std::vector<uint64_t>> boundaries;
    // 0.001 / grid: grid-unit coordinates times this are what the library works with (the user unit
    // at the default grid).
    double scale = 0.0;

    // The outer ring and every hole become constraint loops; the region is what an odd number of
    // loops encloses. `grid` sets `scale`; a grid below 1 gives an empty triangulation.
    static Triangulation from_polygon(const PolygonRings& polygon, int64_t grid);
    // The node's ring and the rings of its children (in list order) become constraint loops.
    static Triangulation from_ring_node(const RingTreeNode& node, int64_t grid);

    // Clears the triangulation and fills it from points in library coordinates (grid units times
    // `scale`, which must already be set) and constraint edges (pairs of point indices). Exactly
    // repeated points are merged. Fewer than 3 distinct points, a library error (crossing
    // constraints and the like), a boundary that cannot be walked, or a vertex that does not map
    // back into the int64 range leave it empty.
    void triangulate(const std::vector<Vector2d>& points, const std::vector<std::array<uint32_t, 2>>& edges);

    bool empty() const { return triangles.empty(); }
    void clear();
};

// A triangle of `constrained_triangles`: corners counter-clockwise; neighbors[i] is the triangle
// across the edge from corner i to corner i + 1, or `no_neighbor` where that edge bounds the result.
struct ConstrainedTriangle {
    std::array<uint32_t, 3> corners;
    std::array<uint32_t, 3> neighbors;
};
inline constexpr uint32_t no_neighbor = 0xFFFFFFFFu;

// Triangulates points in library coordinates, used exactly as given (nothing merged or added), with
// the constraint edges inserted as they are, and keeps what an odd number of constraint loops
// enclose. Corners index `points`. False, with `triangles` empty, when the library refuses the
// input (repeated points, crossing constraints, indices out of range, points that are not finite).
bool constrained_triangles(const std::vector<Vector2d>& points, const std::vector<std::array<uint32_t, 2>>& edges,
                           std::vector<ConstrainedTriangle>& triangles);

// Triangulates rings given in floating point: vertices V, ring ends E (ring r runs from E[r−1], or
// 0, up to E[r]; the first ring is the exterior, the others holes). Fills `output` with three corner
// points per triangle, counter-clockwise, or reports the first failed check into `errors` and leaves
// `output` empty:
//   "Ring ends must terminate at the vertex count."
//   "Triangulation vertices must be finite."
//   "Each triangulation ring must contain at least 3 vertices."
//   "Triangulation rings cannot contain consecutive duplicate vertices."
//   "Triangulation rings must have nonzero area."
//   "Hole area must be smaller than the exterior area."
//   "Triangulation requires at least 3 distinct vertices."
//   "Hole rings must be disjoint and contained by the exterior ring."
//   "Unable to triangulate polygon: " + the library's text (crossing rings and the like).
// Coordinates beyond 1e100 or below 1e-100 in magnitude are rescaled for the library and back.
// Pure; touches no configuration.
void triangulate_rings(const std::vector<Vector2d>& vertices, const std::vector<uint64_t>& ring_ends,
                       std::vector<Vector2d>& output, ErrorHandler& errors);

}  // namespace tessel
