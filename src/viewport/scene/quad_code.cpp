// Validity of rectangle quad codes, so that nothing decodes a code that names a corner twice.
#include "viewport/scene/quad_code.hpp"

#include <array>
#include <bit>

namespace tessel {

namespace {

// Tests a packed rectangle code in full and expands an accepted one into mesh tables.
// is_valid_quad_code first proves that the outline and the mesh each name all four corners,
// because its triangle and edge tests then translate local vertices to corners through the mesh
// order. append_quad_mesh tests nothing itself, so its code must have passed that check before.
constexpr bool neighbours(uint32_t a, uint32_t b) { return ((a + 1) & 3) == b || ((b + 1) & 3) == a; }

// Bit set of the four values, and whether they are all different.
constexpr bool all_four(const std::array<uint32_t, 4>& values) {
    uint32_t seen = 0;
    for (const uint32_t value : values) seen |= 1u << value;
    return seen == 0xF;
}

}  // namespace

bool is_valid_quad_code(uint64_t code) {
    if (code >= quad_code_limit) return false;
    std::array<uint32_t, 4> outline{};
    std::array<uint32_t, 4> mesh{};
    for (uint32_t i = 0; i < 4; ++i) {
        outline[i] = quad_code_field(code, 2 * i);
        mesh[i] = quad_code_field(code, 8 + 2 * i);
    }
    if (!all_four(outline) || !all_four(mesh)) return false;
    for (uint32_t i = 0; i < 4; ++i)
        if (!neighbours(outline[i], outline[(i + 1) % 4])) return false;

    std::array<uint32_t, 2> corner_sets{};
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t j = 0; j < 3; ++j) corner_sets[t] |= 1u << mesh[quad_code_field(code, 16 + 6 * t + 2 * j)];
        if (std::popcount(corner_sets[t]) != 3) return false;
    }
    // With mesh order 0, 1, 2, 3 and triangles 0 1 2 and 0 2 3, the sets are 0b0111 and 0b1101.
    // They share 0b0101, the diagonal from corner 0 to corner 2; 0b1010 is the other one.
    const uint32_t shared = corner_sets[0] & corner_sets[1];
    if (corner_sets[0] == corner_sets[1] || (shared != 0b0101 && shared != 0b1010)) return false;

    uint32_t sides = 0;
    for (uint32_t e = 0; e < 4; ++e) {
        const uint32_t a = mesh[quad_code_field(code, 28 + 4 * e)];
        const uint32_t b = mesh[quad_code_field(code, 30 + 4 * e)];
        if (!neighbours(a, b)) return false;
        // Direction does not matter: 3 to 0 and 0 to 3 both set bit 3. A side listed twice
        // therefore leaves another bit clear, and the final comparison fails.
        sides |= 1u << (((a + 1) & 3) == b ? a : b);  // side c joins corners c and c + 1
    }
    return sides == 0xF;
}

void append_quad_mesh(const Box2i& bounds, uint64_t code, std::vector<Vector2d>& mesh_vertices,
                      std::vector<ViewportTriangle>& triangles, std::vector<ViewportEdge>& edges) {
    const uint64_t m0 = mesh_vertices.size();
    for (uint32_t k = 0; k < 4; ++k) {
        const Vector2i p = quad_corner(bounds, quad_code_field(code, 8 + 2 * k));
        mesh_vertices.push_back(Vector2d{double(p[0]), double(p[1])});
    }
    for (uint32_t t = 0; t < 2; ++t) {
        const uint32_t bit = 16 + 6 * t;
        triangles.push_back(ViewportTriangle{m0 + quad_code_field(code, bit), m0 + quad_code_field(code, bit + 2),
                                             m0 + quad_code_field(code, bit + 4)});
    }
    for (uint32_t e = 0; e < 4; ++e) {
        const uint32_t bit = 28 + 4 * e;
        edges.push_back(ViewportEdge{m0 + quad_code_field(code, bit), m0 + quad_code_field(code, bit + 2)});
    }
}

}  // namespace tessel
