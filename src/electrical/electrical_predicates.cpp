// Exact predicates and small geometry helpers of electrical routing.
#include "electrical/electrical_predicates.hpp"

#include <algorithm>
#include <limits>

#include "core/exact_arithmetic.hpp"
#include "core/grid.hpp"
#include "core/saturating.hpp"
#include "geometry/boolean_operation.hpp"
#include "geometry/polygon_boolean.hpp"
#include "geometry/polygon_intersection.hpp"
#include "layout/polygon.hpp"

namespace tessel {
namespace {

// floor(sqrt(n)) for n below 2^128; the root fits 64 bits, so root * root cannot overflow.
uint64_t floor_sqrt(uint128 n) {
    uint64_t lo = 0;
    uint64_t hi = std::numeric_limits<uint64_t>::max();
    // Bisection that keeps lo * lo <= n and the root at or below hi. The midpoint is rounded up
    // because with hi = lo + 1 a midpoint equal to lo would never advance.
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2 + 1;
        if (uint128(mid) * mid <= n)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Distance between the intervals [a0, a1] and [b0, b1]; 0 when they overlap.
int128 interval_gap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
    // At most one difference is positive: for [0, 4] and [7, 9] they are 3 and -9, so the gap is
    // 3.
    return std::max({int128(0), int128(b0) - a1, int128(a0) - b1});
}

// Shortest travel between two boxes, with 45 degree moves if `diagonal` is set, else along the
// axes only. The shorter leg is then covered diagonally and the rest straight: legs 3 and 10 give
// 10 + floor(sqrt 18) - 3 = 11, against an exact 11.24. Rounding down keeps the result a lower
// bound.
int64_t box_metric(const Box2i& a, const Box2i& b, bool diagonal) {
    const int128 dx = interval_gap(a.min[0], a.max[0], b.min[0], b.max[0]);
    const int128 dy = interval_gap(a.min[1], a.max[1], b.min[1], b.max[1]);
    if (!diagonal) return saturate_to_int64(dx + dy);
    const int128 small = std::min(dx, dy);
    const int128 large = std::max(dx, dy);
    // large >= small >= 2^63 is beyond the int64 range anyway; below it 2 * small^2 < 2^127.
    if (small >= (int128(1) << 63)) return std::numeric_limits<int64_t>::max();
    // floor(small * (sqrt 2 - 1)) = floor(sqrt(2 small^2)) - small, exactly.
    const int128 diagonal_part = int128(floor_sqrt(uint128(2) * uint128(small) * uint128(small))) - small;
    return saturate_to_int64(large + diagonal_part);
}

Vector2i saturated_point(int128 x, int128 y) { return {saturate_to_int64(x), saturate_to_int64(y)}; }

}  // namespace

void normalize_path_points(std::vector<Vector2i>& points) {
    bool removed = true;
    // A kept point was tested against its next neighbour, which may itself have been dropped later
    // in the pass, so passes repeat until one removes nothing.
    while (removed && points.size() > 2) {
        removed = false;
        // One pass in place: an interior point is tested against the last point kept before it, as
        // if each removal had been made before the next test.
        std::size_t kept = 1;
        for (std::size_t i = 1; i + 1 < points.size(); ++i) {
            const Vector2i& a = points[kept - 1];
            const Vector2i& b = points[i];
            const Vector2i& c = points[i + 1];
            // Drops repeated points and points that do not turn the path. In (0, 0), (5, 0), (5,
            // 0), (9, 0) the second point goes as a repeat and the third as collinear, leaving the
            // two ends.
            if (b == a || b == c || turn_sign(a, b, c) == 0) {
                removed = true;
                continue;
            }
            // `kept` never exceeds i, so the write cannot touch a point that is still to be read.
            points[kept++] = b;
        }
        points[kept++] = points.back();
        points.resize(kept);
    }
    // The loop leaves paths of two points alone, so two equal ends collapse to a single point
    // here.
    points.erase(std::unique(points.begin(), points.end()), points.end());
}

// Tests that the dot product is not negative, which admits turns of up to 90 degrees. From (1, 0),
// a turn to (0, 1) passes and one to (-1, 1) fails; a zero direction passes.
bool is_allowed_turn(const Vector2i& d1, const Vector2i& d2) {
    // Each product needs up to 127 bits and their sum one more, so the two are compared instead.
    return exact_product(d1[0], d2[0]) >= -exact_product(d1[1], d2[1]);
}

// The legs are formed in 128 bits because subtracting far-apart coordinates could overflow 64. A
// repeated point gives a zero leg, which is allowed.
bool is_allowed_turn(const Vector2i& a, const Vector2i& b, const Vector2i& c) {
    const int128 d1x = int128(b[0]) - a[0], d1y = int128(b[1]) - a[1];
    const int128 d2x = int128(c[0]) - b[0], d2y = int128(c[1]) - b[1];
    return exact_product(d1x, d2x) >= -exact_product(d1y, d2y);
}

// Ceiling of half / sqrt 2, for either sign: 10 gives floor(sqrt 50) + 1 = 8, and -10 gives -7.
int64_t diagonal_step(int64_t half) {
    if (half == 0) return 0;
    // Negating in unsigned 128-bit arithmetic also handles the lowest int64_t, whose magnitude
    // does not fit the signed type.
    const uint128 magnitude = half < 0 ? uint128(0) - uint128(int128(half)) : uint128(half);
    // |half| / sqrt 2 is irrational for any non-zero integer, so its ceiling is its floor plus one.
    const int64_t floor_step = int64_t(floor_sqrt(magnitude * magnitude / 2));
    return half > 0 ? floor_step + 1 : -floor_step;
}

// Outline of a wire of half width `half`, extended past both ends as well. Both branches list the
// corners counter-clockwise for a positive `half`, and coordinates saturate at the int64 range.
Ring segment_footprint(const Vector2i& p, const Vector2i& q, int64_t half) {
    // Also taken when p equals q, which yields a square around the point.
    if (p[0] == q[0] || p[1] == q[1]) {
        const int128 xlo = int128(std::min(p[0], q[0])) - half, xhi = int128(std::max(p[0], q[0])) + half;
        const int128 ylo = int128(std::min(p[1], q[1])) - half, yhi = int128(std::max(p[1], q[1])) + half;
        return {saturated_point(xlo, ylo), saturated_point(xhi, ylo), saturated_point(xhi, yhi),
                saturated_point(xlo, yhi)};
    }
    // Only the signs of the direction are used from here, so the segment is taken to run at 45
    // degrees. From (0, 0) to (10, 10) with half 10, m is 8 and the corners are (0, -16), (26,
    // 10), (10, 26), (-16, 0). The sides lie 8 * sqrt 2 = 11.3 from the centre line; rounding m up
    // keeps this from falling below `half`.
    const int128 m = diagonal_step(half);
    const int128 sx = q[0] > p[0] ? m : -m;
    const int128 sy = q[1] > p[1] ? m : -m;
    const int128 px = p[0], py = p[1], qx = q[0], qy = q[1];
    return {saturated_point(px - sx + sy, py - sy - sx), saturated_point(qx + sx + sy, qy + sy - sx),
            saturated_point(qx + sx - sy, qy + sy + sx), saturated_point(px - sx - sy, py + sx - sy)};
}

int64_t distance_lower_bound(const Box2i& box, const Vector2i& target, std::span<const Box2i> targets,
                             bool diagonal) {
    // `target` counts only when no target boxes are given; it is then measured as a box of zero
    // size.
    if (targets.empty()) return box_metric(box, Box2i{target, target}, diagonal);
    int64_t best = std::numeric_limits<int64_t>::max();
    // The nearest box decides, since a larger value could exceed the distance to some target.
    for (const Box2i& candidate : targets) best = std::min(best, box_metric(box, candidate, diagonal));
    return best;
}

bool outline_meets_polygons(std::span<const Vector2i> outline, std::span<const Polygon> polygons, int64_t grid) {
    if (polygons.empty()) return false;
    // Snapped once, before the loop, so that every polygon is tested against the same on-grid
    // shape.
    const PolygonRings shape = snapped_rings(Ring(outline.begin(), outline.end()), {}, grid);
    for (const Polygon& polygon : polygons)
        if (polygons_intersect(shape, polygon)) return true;
    return false;
}

// Finds where a wire can join a conductor: among the overlaps of the wire's box with the
// conductors, it takes the one nearest `reference` along the axis and returns its middle on the
// line `offset`. With axis 0, offset 50, overlaps at x 0 to 20 and 60 to 100 and reference x 30,
// the gaps are 10 and 30, so the joint is (10, 50). `joint` stays unchanged when the result is
// false.
bool conductor_join_point(const Box2i& wire_box, int axis, int64_t offset, std::span<const Polygon> conductors,
                          const Vector2i& reference, int64_t grid, Vector2i& joint) {
    const int along = axis == 0 ? 0 : 1;
    const PolygonRings wire{Ring{wire_box.min, {wire_box.max[0], wire_box.min[1]}, wire_box.max,
                                 {wire_box.min[0], wire_box.max[1]}},
                            {}};
    bool found = false;
    int128 best_gap = 0;
    int64_t best_lo = 0, best_hi = 0;
    for (const Polygon& conductor : conductors) {
        // Cheap rejection before the boolean operation; boxes that merely touch share no area to
        // join in.
        if (!boxes_overlap_strictly(conductor.bounds(), wire_box)) continue;
        const std::vector<PolygonRings> pieces =
            boolean_rings(RingsRefs{&wire}, RingsRefs{&conductor}, boolean_intersection, GridSettings{grid});
        // One conductor can meet the wire in several separate pieces, and each competes on its own
        // so that the joint is not centred across a gap.
        for (const PolygonRings& piece : pieces) {
            if (piece.vertices.empty()) continue;
            const Box2i extent = points_bounds(piece.vertices);
            const int64_t lo = extent.min[along], hi = extent.max[along];
            const int128 gap = interval_gap(reference[along], reference[along], lo, hi);
            // `found` admits the first piece, as `best_gap` starts at 0. At equal gaps the earlier
            // piece stays, so the order of the conductors matters.
            if (!found || gap < best_gap) {
                found = true;
                best_gap = gap;
                best_lo = lo;
                best_hi = hi;
            }
        }
    }
    if (!found) return false;
    // The sum is widened against overflow, and the division truncates toward zero: 3 and 6 give 4.
    const int64_t middle = int64_t((int128(best_lo) + best_hi) / 2);
    joint = along == 0 ? Vector2i{middle, offset} : Vector2i{offset, middle};
    return true;
}

}  // namespace tessel
