// Exact ring measures and grid snapping of rings.
#include "geometry/rings.hpp"

#include <algorithm>
#include <utility>

#include "core/grid.hpp"
#include "core/point_runs.hpp"
#include "core/text_utils.hpp"

namespace tessel {

namespace {

// The fan sum of `exact_polygon_area` in 128 bits, for rings whose coordinates all lie within
// ±2^40 and that have fewer than 2^40 points: differences then fit 41 bits, products 82 and the
// whole sum 123, so no wider arithmetic is needed. False (nothing written) for other rings.
bool small_ring_area(std::span<const Vector2i> ring, Area& area) {
    constexpr int64_t bound = int64_t(1) << 40;
    auto small = [&](const Vector2i& p) { return p[0] > -bound && p[0] < bound && p[1] > -bound && p[1] < bound; };
    if (ring.size() >= std::size_t(bound) || !small(ring[0]) || !small(ring[1])) return false;
    const Vector2i& p0 = ring[0];
    int128 sum = 0;
    int64_t dx0 = ring[1][0] - p0[0];
    int64_t dy0 = ring[1][1] - p0[1];
    for (std::size_t i = 2; i < ring.size(); ++i) {
        if (!small(ring[i])) return false;
        const int64_t dx1 = ring[i][0] - p0[0];
        const int64_t dy1 = ring[i][1] - p0[1];
        sum += int128(dx0) * dy1 - int128(dy0) * dx1;
        dx0 = dx1;
        dy0 = dy1;
    }
    // Halved with the magnitude truncated, as the wide sum is.
    const uint128 magnitude = sum < 0 ? uint128(0) - uint128(sum) : uint128(sum);
    area = Area(magnitude >> 1, sum < 0);
    return true;
}

}  // namespace

void snap_ring(Ring& ring, int64_t grid) { snap_ring(ring, GridRounder(grid)); }

void snap_ring(Ring& ring, const GridRounder& round) {
    for (Vector2i& p : ring) {
        p[0] = round(p[0]);
        p[1] = round(p[1]);
    }
    remove_repeated_points(ring);
}

PolygonRings snapped_rings(Ring vertices, std::vector<Ring> holes, int64_t grid) {
    PolygonRings rings{std::move(vertices), std::move(holes)};
    snap_ring(rings.vertices, grid);
    for (Ring& hole : rings.holes) snap_ring(hole, grid);
    return rings;
}

Area exact_polygon_area(std::span<const Vector2i> ring) {
    if (ring.size() < 3) return {};
    // Fan from the first vertex. Differences need 65 bits and products 128, so they are summed in
    // 192 bits; no ring of int64 points can overflow.
    const Vector2i& p0 = ring[0];
    if (Area area; small_ring_area(ring, area)) return area;
    WideSum sum;
    int128 dx0 = int128(ring[1][0]) - p0[0];
    int128 dy0 = int128(ring[1][1]) - p0[1];
    for (std::size_t i = 2; i < ring.size(); ++i) {
        const int128 dx1 = int128(ring[i][0]) - p0[0];
        const int128 dy1 = int128(ring[i][1]) - p0[1];
        sum.add(exact_product(dx0, dy1));
        sum.add(-exact_product(dy0, dx1));
        dx0 = dx1;
        dy0 = dy1;
    }
    return sum.to_area(1);
}

Box2i points_bounds(std::span<const Vector2i> points) {
    if (points.empty()) return {};
    Box2i box{points[0], points[0]};
    for (const Vector2i& p : points.subspan(1)) {
        box.min[0] = std::min(box.min[0], p[0]);
        box.min[1] = std::min(box.min[1], p[1]);
        box.max[0] = std::max(box.max[0], p[0]);
        box.max[1] = std::max(box.max[1], p[1]);
    }
    return box;
}

}  // namespace tessel
