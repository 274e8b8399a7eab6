// Nesting of non-crossing rings into polygons with holes.
#include "geometry/even_odd_nesting.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>

#include "core/exact_arithmetic.hpp"
#include "geometry/geometry_utils.hpp"
#include "geometry/point_in_polygon.hpp"

namespace tessel {

namespace {

constexpr std::size_t no_parent = std::size_t(-1);

// Walks from an outer ring to its holes and on to the islands in them, so each recursive call
// starts at an outer ring again. Rings are moved out of `rings`, which works because a ring has
// one parent and is reached once.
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
        // Dropping the sign lets clockwise and counter-clockwise rings be compared by size alone.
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
        // Runs back from the ring's nearest predecessor towards the largest ring, so the first
        // container found is the smallest one. For k = 0 the body never runs and the ring stays
        // without a parent.
        for (std::size_t j = k; j-- > 0;) {
            const std::size_t candidate = order[j];
            // A ring strictly inside another has a smaller area, so rings of equal area,
            // duplicates included, become siblings instead of nesting.
            if (areas[candidate] == areas[ring]) continue;
            // A vertex beyond the candidate's box is outside it without a walk of its edges.
            const auto locate = [&](const Vector2i& p) {
                return box_contains(boxes[candidate], p) ? locate_point(p, rings[candidate]) : RingSide::outside;
            };
            if (ring_inside(rings[ring], locate)) {
                parent[ring] = candidate;
                break;
            }
        }
    }
    std::vector<std::size_t> depth(n, 0);
    std::vector<std::vector<std::size_t>> children(n);
    std::vector<std::size_t> top;
    // Follows `order`, not the input, because a parent's depth must be set before its children
    // read it: three rings nested in one another get 1, 2 and 3.
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t ring = order[k];
        depth[ring] = parent[ring] == no_parent ? 1 : depth[parent[ring]] + 1;
    }
    // Goes by input index, not by area, which keeps siblings in the order given.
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
