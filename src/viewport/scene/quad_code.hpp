// The 44-bit code that stands for an axis-aligned rectangle's outline and mesh: its test and decoding.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.hpp"
#include "viewport/scene/viewport_records.hpp"

namespace tessel {

// Corners of a rectangle's bounds: 0 (min x, min y), 1 (max x, min y), 2 (max x, max y), 3 (min x,
// max y). Bits 2i: corner of outline coordinate i; bits 8 + 2k: corner of mesh vertex k; bits
// 16 + 6t + 2j: local mesh vertex j of triangle t; bits 28 + 4e and 30 + 4e: local mesh vertices of
// edge e. Local vertices count from the geometry's first mesh vertex.
inline constexpr uint64_t quad_code_limit = uint64_t(1) << 44;

constexpr uint32_t quad_code_field(uint64_t code, uint32_t bit) { return uint32_t(code >> bit) & 3; }

constexpr Vector2i quad_corner(const Box2i& bounds, uint32_t corner) {
    return {{corner == 1 || corner == 2 ? bounds.max[0] : bounds.min[0], corner >= 2 ? bounds.max[1] : bounds.min[1]}};
}

// Below 2^44; the outline visits the four corners in cyclic order (either way round); the mesh
// vertices are the four corners; the two triangles have three distinct corners each, differ, and
// share exactly one diagonal; the four edges are the four sides.
bool is_valid_quad_code(uint64_t code);

// Mesh vertex `k`, triangle `t` and edge `e` (local to the record) of a quad-coded record, vertex
// indices counted in the scene's table.
inline Vector2d quad_mesh_vertex(const ViewportGeometryRecord& record, uint64_t k) {
    const Vector2i corner = quad_corner(record.bounds, quad_code_field(record.quad_code, uint32_t(8 + 2 * k)));
    return {{double(corner[0]), double(corner[1])}};
}

inline ViewportTriangle quad_triangle(const ViewportGeometryRecord& record, uint64_t t) {
    ViewportTriangle triangle{};
    for (uint32_t k = 0; k < 3; ++k)
        triangle[k] = record.mesh_vertex_range.first + quad_code_field(record.quad_code, uint32_t(16 + 6 * t + 2 * k));
    return triangle;
}

inline ViewportEdge quad_edge(const ViewportGeometryRecord& record, uint64_t e) {
    return {record.mesh_vertex_range.first + quad_code_field(record.quad_code, uint32_t(28 + 4 * e)),
            record.mesh_vertex_range.first + quad_code_field(record.quad_code, uint32_t(30 + 4 * e))};
}

// Appends the four mesh vertices (as doubles), two triangles and four edges a valid `code` gives
// `bounds`, indices counted from the size of `mesh_vertices` on entry.
void append_quad_mesh(const Box2i& bounds, uint64_t code, std::vector<Vector2d>& mesh_vertices,
                      std::vector<ViewportTriangle>& triangles, std::vector<ViewportEdge>& edges);

}  // namespace tessel
