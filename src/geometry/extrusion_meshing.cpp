// Closed meshes of the regions between two cross-sections: vertical prisms and sloped slabs built
// from cap triangulations and side walls; cap lists of trees.
#include "geometry/extrusion_meshing.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "geometry/point_in_polygon.hpp"
#include "geometry/ring_tree.hpp"
#include "geometry/sidewall_triangulation.hpp"

namespace tessel {

namespace {

using Loop = std::vector<uint64_t>;

Vector3i at_height(const Vector2i& p, int64_t z) { return Vector3i{{p[0], p[1], z}}; }

// The plane ring of a loop of polyhedron vertices.
Ring loop_ring(const Loop& loop, const std::vector<Vector3i>& vertices) {
    Ring ring;
    ring.reserve(loop.size());
    for (uint64_t index : loop) ring.push_back(Vector2i{{vertices[index][0], vertices[index][1]}});
    return ring;
}

// Only the vertices of `inner` are tested, and an empty `inner` passes.
bool all_inside(const Ring& inner, const Ring& outer) {
    return std::all_of(inner.begin(), inner.end(), [&](const Vector2i& p) { return point_in_polygon(p, outer); });
}

// The region between zb and zt with vertical walls, from the lower cap alone.
std::optional<TriangleMesh> vertical_prism(const Triangulation& cap, int64_t zb, int64_t zt) {
    // The distance from a bottom vertex to its top twin: vertex i at zb is vertex i + n at zt.
    const uint64_t n = cap.vertices.size();
    if (n == 0) return std::nullopt;
    std::vector<Vector3i> vertices;
    vertices.reserve(2 * n);
    for (const Vector2i& p : cap.vertices) vertices.push_back(at_height(p, zb));
    for (const Vector2i& p : cap.vertices) vertices.push_back(at_height(p, zt));
    std::vector<TriangleIndices> triangles;
    triangles.reserve(2 * (cap.triangles.size() + n));
    for (const auto& t : cap.triangles) {
        // Reversing the indices turns the bottom face downwards, while the top copy keeps the
        // cap's own winding.
        triangles.push_back({t[2], t[1], t[0]});
        triangles.push_back({t[0] + n, t[1] + n, t[2] + n});
    }
    for (const Loop& loop : cap.boundaries) {
        if (loop.empty()) continue;
        // Starting from the last vertex walls the closing edge too. For the loop 0, 1, 2, 3 with n
        // = 4 the first step has p = 3 and c = 0 and adds (4, 7, 3) and (3, 0, 4), two triangles
        // sharing the diagonal 3–4.
        uint64_t p = loop.back();
        for (uint64_t c : loop) {
            triangles.push_back({c + n, p + n, p});
            triangles.push_back({p, c, c + n});
            p = c;
        }
    }
    return TriangleMesh{std::move(vertices), std::move(triangles)};
}

// The region between the lower cap at zb and the upper cap at zt, joined by slanted walls.
std::optional<TriangleMesh> sloped_slab(const Triangulation& lower, const Triangulation& upper, int64_t zb, int64_t zt,
                                        int64_t d, int64_t grid) {
    if (lower.vertices.empty() || lower.boundaries.size() != upper.boundaries.size()) return std::nullopt;
    const uint64_t m1 = lower.vertices.size();
    const uint64_t m2 = upper.vertices.size();
    std::vector<Vector3i> vertices;
    vertices.reserve(m1 + m2);
    for (const Vector2i& p : lower.vertices) vertices.push_back(at_height(p, zb));
    for (const Vector2i& p : upper.vertices) vertices.push_back(at_height(p, zt));
    std::vector<TriangleIndices> triangles;
    // The walls of a loop pair of a and b vertices take a + b triangles.
    triangles.reserve(m1 + m2 + lower.triangles.size() + upper.triangles.size());
    for (const auto& t : lower.triangles) triangles.push_back({t[2], t[1], t[0]});
    for (const auto& t : upper.triangles) triangles.push_back({t[0] + m1, t[1] + m1, t[2] + m1});

    // Copies, because the loops are shifted and reordered below while the caps are const and may
    // serve a second slab.
    std::vector<Loop> p = lower.boundaries;
    std::vector<Loop> q = upper.boundaries;
    for (Loop& loop : q)
        for (uint64_t& index : loop) index += m1;
    // Loops are paired by index from here on, so both lists are put into the same order by size
    // and position. This must follow the shift by m1, since order_loops looks the indices up in
    // the combined vertex list.
    if (p.size() > 1) {
        order_loops(p, vertices);
        order_loops(q, vertices);
    }
    for (std::size_t k = 0; k < p.size(); ++k) {
        // The outer loop grows with d and the holes shrink, so the partner that encloses the other
        // follows from the sign of d and from which loop this is.
        const bool upper_encloses = (k == 0) == (d > 0);
        const Ring lower_ring = loop_ring(p[k], vertices);
        const Ring upper_ring = loop_ring(q[k], vertices);
        // With d > 0 the upper ring must enclose the lower one for k = 0, and the lower ring the
        // upper one for k = 1; with d < 0 both are the other way round. d = 0 does not come here,
        // as mesh_regions sends it to vertical_prism.
        if (upper_encloses ? !all_inside(lower_ring, upper_ring) : !all_inside(upper_ring, lower_ring)) return std::nullopt;
        const std::vector<TriangleIndices> wall = wall_triangulation(p[k], q[k], vertices, d > 0, grid);
        // One missing wall would leave the mesh open, so the whole slab is given up.
        if (wall.empty()) return std::nullopt;
        triangles.insert(triangles.end(), wall.begin(), wall.end());
    }
    return TriangleMesh{std::move(vertices), std::move(triangles)};
}

}  // namespace

CapList ring_tree_triangulations(const RingTreeNode& root, int64_t grid) {
    auto caps = std::make_shared<std::vector<Triangulation>>();
    // The order of this walk is a contract: mesh_regions takes caps by position and does not check
    // which region a cap belongs to.
    for (const RingTreeNode* region : filled_regions(root))
        caps->push_back(Triangulation::from_ring_node(*region, grid));
    return caps;
}

// Walks both trees in step, taking a region's caps first, then those of the islands in its holes,
// then those of the next sibling. The cursors are references, so a nested call leaves them at the
// next unused cap. A false return leaves the meshes made so far in `result` for the caller to
// drop.
bool mesh_regions(const RingTreeNode& lower, const RingTreeNode& upper, CapCursor& lower_caps, CapCursor& upper_caps,
                  int64_t zb, int64_t zt, int64_t d, int64_t grid, std::vector<TriangleMesh>& result) {
    auto a = lower.children.begin();
    auto b = upper.children.begin();
    for (; a != lower.children.end(); ++a, ++b) {
        if (b == upper.children.end()) return false;
        if (lower_caps.position == lower_caps.end || upper_caps.position == upper_caps.end) return false;
        const Triangulation& lower_cap = *lower_caps.position++;
        // The upper cursor moves on even for d = 0, where its cap goes unused, so that
        // mesh_between_levels finds both lists used up at the end.
        const Triangulation& upper_cap = *upper_caps.position++;
        auto solid = d == 0 ? vertical_prism(lower_cap, zb, zt) : sloped_slab(lower_cap, upper_cap, zb, zt, d, grid);
        if (!solid) return false;
        result.push_back(std::move(*solid));

        auto hole_a = a->children.begin();
        auto hole_b = b->children.begin();
        for (; hole_a != a->children.end() && hole_b != b->children.end(); ++hole_a, ++hole_b) {
            // Holes without islands hold no region and take no cap. If just one of the two has
            // islands, the call below is still made and fails on the unequal child counts.
            if (hole_a->children.empty() && hole_b->children.empty()) continue;
            if (!mesh_regions(*hole_a, *hole_b, lower_caps, upper_caps, zb, zt, d, grid, result)) return false;
        }
        // The loop stops at the shorter list, so a hole left over on either side means the trees
        // differ in shape.
        if (hole_a != a->children.end() || hole_b != b->children.end()) return false;
    }
    // Extra lower regions fail inside the loop; extra upper ones show up only here.
    return b == upper.children.end();
}

std::vector<TriangleMesh> mesh_between_levels(const RingTreeNode& lower, const RingTreeNode& upper,
                                              const CapList& lower_caps, const CapList& upper_caps, int64_t zb,
                                              int64_t zt, int64_t d, int64_t grid) {
    std::vector<TriangleMesh> result;
    if (zb == zt || !lower_caps || !upper_caps) return result;
    CapCursor lower_cursor{lower_caps->begin(), lower_caps->end()};
    CapCursor upper_cursor{upper_caps->begin(), upper_caps->end()};
    const bool ok = mesh_regions(lower, upper, lower_cursor, upper_cursor, zb, zt, d, grid, result);
    // Caps left over mean that a list does not belong to its tree, so the meshes are dropped even
    // though every region succeeded.
    if (!ok || lower_cursor.position != lower_cursor.end || upper_cursor.position != upper_cursor.end) result.clear();
    return result;
}

void order_loops(std::vector<Loop>& loops, const std::vector<Vector3i>& vertices) {
    // An empty list must not reach keyed[0] below, and a single loop is in order already.
    if (loops.size() < 2) return;
    struct Keyed {
        Loop loop;
        uint64_t extent = 0;
        Vector2i centroid{};
    };
    std::vector<Keyed> keyed;
    keyed.reserve(loops.size());
    for (Loop& loop : loops) {
        const Ring ring = loop_ring(loop, vertices);
        const Box2i box = points_bounds(ring);
        // Unsigned differences: the width of any int64 range fits.
        const uint64_t width = uint64_t(box.max[0]) - uint64_t(box.min[0]);
        // The wrap-around cancels out: from −5 to 3, the minimum becomes 2^64 − 5 and the
        // difference comes out as 8.
        const uint64_t height = uint64_t(box.max[1]) - uint64_t(box.min[1]);
        // The loop can be moved away here because its extent and mean come from `ring`, a copy of
        // its points.
        keyed.push_back({std::move(loop), std::max(width, height), mean_point(ring)});
    }
    std::size_t largest = 0;
    for (std::size_t i = 1; i < keyed.size(); ++i)
        if (keyed[i].extent > keyed[largest].extent) largest = i;
    std::swap(keyed[0], keyed[largest]);
    if (keyed.size() > 2) {
        // The sort begins after the first entry, so the largest loop stays in front whatever its
        // centroid. Centroids (4, 9), (4, 2) and (1, 7) behind it end up as (1, 7), (4, 2) and (4,
        // 9).
        std::stable_sort(keyed.begin() + 1, keyed.end(), [](const Keyed& x, const Keyed& y) {
            return x.centroid[0] != y.centroid[0] ? x.centroid[0] < y.centroid[0] : x.centroid[1] < y.centroid[1];
        });
    }
    for (std::size_t i = 0; i < loops.size(); ++i) loops[i] = std::move(keyed[i].loop);
}

}  // namespace tessel
