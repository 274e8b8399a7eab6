// Side walls between two loops: a constrained triangulation of the strip between them, with the
// bays that it closes by chords re-fanned so that no wall triangle lies flat at one height.
#include "geometry/sidewall_triangulation.hpp"

#include <array>
#include <unordered_set>

#include "geometry/triangulation.hpp"

namespace tessel {

namespace {

// Point numbers: 0 .. r1 − 1 the lower loop, r1 .. r1 + r2 − 1 the upper loop.
class LoopNumbering {
public:
    LoopNumbering(uint32_t r1, uint32_t r2) : r1_(r1), r2_(r2) {}

    bool on_lower(uint32_t p) const { return p < r1_; }

    // The next point along a loop, stepping +1 on the lower loop and −1 on the upper loop, with
    // wrap-around inside the loop's own numbers: the direction that keeps the strip on the left.
    uint32_t step(uint32_t p) const {
        if (on_lower(p)) return p + 1 == r1_ ? 0 : p + 1;
        return p == r1_ ? r1_ + r2_ - 1 : p - 1;
    }

    // Constraint edges of one loop, smaller number first, starting with the closing edge.
    void add_loop_edges(uint32_t first, uint32_t count, std::vector<std::array<uint32_t, 2>>& edges) const {
        edges.push_back({first, first + count - 1});
        for (uint32_t i = first; i + 1 < first + count; ++i) edges.push_back({i, i + 1});
    }

private:
    uint32_t r1_;
    uint32_t r2_;
};

// True when all three corners lie on the same loop as `lower` says.
bool all_on(const ConstrainedTriangle& t, const LoopNumbering& loops, bool lower) {
    for (uint32_t corner : t.corners)
        if (loops.on_lower(corner) != lower) return false;
    return true;
}

bool is_flat(const ConstrainedTriangle& t, const LoopNumbering& loops) {
    return all_on(t, loops, loops.on_lower(t.corners[0]));
}

// Re-fans the bay that the flat triangle `seed` belongs to: the flat triangles reachable from it
// across edges, plus the triangles bordering them that reach the other loop, become the fan from
// the bordering triangle's far corner over the loop chain. False when the chain does not close.
bool refan_pocket(std::vector<ConstrainedTriangle>& triangles, uint32_t seed, const LoopNumbering& loops) {
    const bool lower = loops.on_lower(triangles[seed].corners[0]);
    std::vector<uint32_t> members{seed};  // the pocket's triangles, in the order they were reached
    std::unordered_set<uint32_t> seen{seed};
    std::vector<uint32_t> pending{seed};
    bool found = false;
    uint32_t apex = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    while (!pending.empty()) {
        const ConstrainedTriangle& u = triangles[pending.back()];
        pending.pop_back();
        if (all_on(u, loops, lower)) {
            for (uint32_t n : u.neighbors) {
                if (n == no_neighbor || !seen.insert(n).second) continue;
                members.push_back(n);
                pending.push_back(n);
            }
            continue;
        }
        // The triangle joining the chord to the other loop: its corner there is the apex, and the
        // chord runs between the two corners that follow it.
        std::size_t k = 0;
        while (loops.on_lower(u.corners[k]) == lower) ++k;
        apex = u.corners[k];
        start = u.corners[(k + 1) % 3];
        end = u.corners[(k + 2) % 3];
        found = true;
    }
    if (!found) return false;
    uint32_t current = start;
    for (uint32_t member : members) {
        const uint32_t next = loops.step(current);
        triangles[member].corners = {current, next, apex};
        current = next;
    }
    return current == end;
}

}  // namespace

std::vector<TriangleIndices> wall_triangulation(const std::vector<uint64_t>& lower, const std::vector<uint64_t>& upper,
                                                const std::vector<Vector3i>& vertices, bool mirror, int64_t grid) {
    std::vector<TriangleIndices> result;
    const std::size_t r1 = lower.size();
    const std::size_t r2 = upper.size();
    if (grid < 1 || r1 < 3 || r2 < 3 || r1 + r2 >= no_neighbor) return result;
    const double scale = 0.001 / static_cast<double>(grid);

    std::vector<Vector2d> points;
    points.reserve(r1 + r2);
    for (const std::vector<uint64_t>* loop : {&lower, &upper}) {
        for (uint64_t index : *loop) {
            if (index >= vertices.size()) return result;
            const Vector3i& v = vertices[index];
            const double y = static_cast<double>(v[1]) * scale;
            points.push_back(Vector2d{{static_cast<double>(v[0]) * scale, mirror ? -y : y}});
        }
    }
    const LoopNumbering loops{uint32_t(r1), uint32_t(r2)};
    std::vector<std::array<uint32_t, 2>> edges;
    edges.reserve(r1 + r2);
    loops.add_loop_edges(0, uint32_t(r1), edges);
    loops.add_loop_edges(uint32_t(r1), uint32_t(r2), edges);

    std::vector<ConstrainedTriangle> triangles;
    if (!constrained_triangles(points, edges, triangles)) return result;
    for (uint32_t t = 0; t < triangles.size(); ++t)
        if (is_flat(triangles[t], loops) && !refan_pocket(triangles, t, loops)) return result;

    result.reserve(triangles.size());
    for (const ConstrainedTriangle& t : triangles) {
        TriangleIndices mapped{};
        for (std::size_t i = 0; i < 3; ++i) {
            const uint32_t p = t.corners[i];
            mapped[i] = p < r1 ? lower[p] : upper[p - r1];
        }
        result.push_back(mapped);
    }
    return result;
}

}  // namespace tessel
