// Triangle meshes as plain values: what the meshing kernels return, with the closed-mesh test.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

// Three indices into a vertex list; their order gives the face's orientation (counter-clockwise
// seen from outside a closed solid).
using TriangleIndices = std::array<uint64_t, 3>;

// Vertices in grid units and triangles indexing them.
struct TriangleMesh {
    std::vector<Vector3i> vertices;
    std::vector<TriangleIndices> triangles;
};

// True when every directed edge of the triangles is matched by exactly one edge running the other
// way: each undirected edge belongs to exactly two triangles of opposite orientation. An even
// number of triangles is required; no triangles count as closed. Coordinates play no part.
bool is_closed_mesh(const std::vector<TriangleIndices>& triangles);

}  // namespace tessel
