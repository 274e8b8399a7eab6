// The closed-mesh test: every directed edge balanced by its reverse.
#include "geometry/triangle_mesh.hpp"

#include <cstddef>
#include <unordered_map>

namespace tessel {

namespace {

// A directed edge, hashed with the shared combining rule (seed: the first index).
struct DirectedEdge {
    uint64_t from;
    uint64_t to;
    friend bool operator==(const DirectedEdge&, const DirectedEdge&) = default;
};

struct DirectedEdgeHash {
    std::size_t operator()(const DirectedEdge& e) const {
        uint64_t h = e.from;
        h ^= e.to + 0x517cc1b727220a95ull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

}  // namespace

bool is_closed_mesh(const std::vector<TriangleIndices>& triangles) {
    if (triangles.size() % 2 != 0) return false;
    if (triangles.empty()) return true;
    std::unordered_map<DirectedEdge, int64_t, DirectedEdgeHash> balance;
    balance.reserve(3 * triangles.size());
    for (const TriangleIndices& t : triangles) {
        for (std::size_t p = 0; p < 3; ++p) {
            const uint64_t u = t[p];
            const uint64_t w = t[(p + 1) % 3];
            ++balance[{u, w}];
            --balance[{w, u}];
        }
    }
    if (balance.size() != 3 * triangles.size()) return false;
    for (const auto& [edge, count] : balance)
        if (count != 0) return false;
    return true;
}

}  // namespace tessel
