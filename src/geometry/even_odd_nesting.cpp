// Nesting of non-crossing rings into polygons with holes.
#include "geometry/even_odd_nesting.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>

#include "core/exact_arithmetic.hpp"
#include "geometry/point_in_polygon.hpp"

namespace tessel {

namespace {

constexpr std::size_t no_parent = std::size_t(-1);

// Whether `inner` lies inside `outer`: decided by the first vertex of `inner` that is not on
// `outer`'s boundary (rings that do not cross are inside or outside each other as a whole); a ring
// all of whose vertices lie on `outer` counts as outside.
bool ring_inside(const Ring& inner, const Ring& outer, const Box2i& outer_box) {
    for (const Vector2i& p : inner) {
        if (p[0] < outer_box.min[0] || p[0] > outer_box.max[0] || p[1] < outer_box.min[1] || p[1] > outer_box.max[1])
            return false;
        const std::size_t n = outer.size();
        bool on_boundary = false;
        for (std::size_t i = 0; i < n && !on_boundary; ++i) {
            const Vector2i& a = outer[i];
            const Vector2i& b = outer[(i + 1) % n];
            const int128 cross = (int128(b[0]) - a[0]) * (int128(p[1]) - a[1]) - (int128(b[1]) - a[1]) * (int128(p[0]) - a[0]);
            on_boundary = cross == 0 && std::min(a[0], b[0]) <= p[0] && p[0] <= std::max(a[0], b[0]) &&
                          std::min(a[1], b[1]) <= p[1] && p[1] <= std::max(a[1], b[1]);
        }
        if (!on_boundary) return point_in_polygon(p, outer);
    }
    return false;
}

void append_post_order(std::size_t node, const std::vector<std::vector<std::size_t>>& children,
                       int64_t grid, std::vector<Ring>& rings, std::vector<PolygonRings>& result) {
    std::vector<Ring> holes;
    holes.reserve(children[node].size());
    for (std::size_t hole : children[node]) {
        holes.push_back(std::move(rings[hole]));
        for (std::size_t island : children[hole]) append_post_order(island, children, grid, rings, result);
    }
    result.push_back(snapped_rings(std::move(rings[node]), std::move(holes), grid));
}

}  // namespace

std::vector<PolygonRings> nest_even_odd_rings(std::vector<Ring> rings, int64_t grid) {
    const std::size_t n = rings.size();
    std::vector<Area> areas(n);
    std::vector<Box2i> boxes(n);
    for (std::size_t i = 0; i < n; ++i) {
        areas[i] = exact_polygon_area(rings[i]);
        areas[i].negative = false;
        boxes[i] = points_bounds(rings[i]);
    }
    // Larger rings first: a ring's containers all come before it, the smallest of them last.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return areas[b] < areas[a]; });
    std::vector<std::size_t> parent(n, no_parent);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t ring = order[k];
        for (std::size_t j = k; j-- > 0;) {
            const std::size_t candidate = order[j];
            if (areas[candidate] == areas[ring]) continue;
            if (ring_inside(rings[ring], rings[candidate], boxes[candidate])) {
                parent[ring] = candidate;
                break;
            }
        }
    }
    std::vector<std::size_t> depth(n, 0);
    std::vector<std::vector<std::size_t>> children(n);
    std::vector<std::size_t> top;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t ring = order[k];
        depth[ring] = parent[ring] == no_parent ? 1 : depth[parent[ring]] + 1;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (parent[i] == no_parent)
            top.push_back(i);
        else
            children[parent[i]].push_back(i);
    }
    std::vector<PolygonRings> result;
    for (std::size_t i : top)
        if (depth[i] % 2 == 1) append_post_order(i, children, grid, rings, result);
    return result;
}

}  // namespace tessel
