// Exact predicates and small geometry helpers of electrical routing that work on points, boxes and
// polygons alone: path cleaning, turn tests, wire footprints, search bounds and conductor joints.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/vector.hpp"
#include "geometry/rings.hpp"

namespace tessel {

class Polygon;

// Open intervals on both axes: boxes that only touch do not overlap. Every box test of electrical
// routing uses this rule.
constexpr bool boxes_overlap_strictly(const Box2i& a, const Box2i& b) {
    return a.min[0] < b.max[0] && b.min[0] < a.max[0] && a.min[1] < b.max[1] && b.min[1] < a.max[1];
}

// Cleans an open polyline in place: interior points equal to a neighbour or collinear with both
// (a reversal of direction included, so [A, B, A] becomes [A]) are removed pass after pass until a
// pass removes nothing, then consecutive repeats go. The first point always stays. Exact for any
// int64 points.
void normalize_path_points(std::vector<Vector2i>& points);

// Whether a path may go on in direction d2 after direction d1: their dot product is not negative
// (a turn of at most 90 degrees). Exact for any int64 components; a zero direction is allowed.
bool is_allowed_turn(const Vector2i& d1, const Vector2i& d2);
// The same for the turn at b of the path a, b, c, with the directions taken exactly in 128 bits.
bool is_allowed_turn(const Vector2i& a, const Vector2i& b, const Vector2i& c);

// ceil(half / sqrt 2) computed exactly: the per-coordinate step that widens a 45-degree wire by
// `half` measured across it. Negative `half` gives -floor(|half| / sqrt 2).
int64_t diagonal_step(int64_t half);

// The four corners of a wire of half width `half` along p -> q. An axis-parallel segment gives
// its box grown by `half`, corners (xlo, ylo), (xhi, ylo), (xhi, yhi), (xlo, yhi). Any other
// segment is taken as a 45-degree one and swept sideways and lengthened at both ends by
// m = `diagonal_step`(half) in each coordinate. Coordinates beyond the int64 range saturate.
Ring segment_footprint(const Vector2i& p, const Vector2i& q, int64_t half);

// A lower bound of the wire length from `box` to the nearest of `targets` (to `target` as a box
// of zero size when the list is empty). With gaps dx, dy along x and y (0 where the boxes overlap
// on that axis): dx + dy, or with `diagonal` max(dx, dy) + floor(min(dx, dy) * (sqrt 2 - 1)),
// the octilinear distance, computed exactly so that the bound never overestimates. Saturates at
// the int64 maximum.
int64_t distance_lower_bound(const Box2i& box, const Vector2i& target, std::span<const Box2i> targets,
                             bool diagonal);

// Whether the outline (a footprint quad, closed implicitly), snapped to `grid` with its repeated
// vertices removed, meets any of `polygons` (`polygons_intersect`: touching or containing counts).
// False for an empty list: a keep-out without polygons that stands for its box is its owner's rule.
bool outline_meets_polygons(std::span<const Vector2i> outline, std::span<const Polygon> polygons, int64_t grid);

// Where a wire along an axis-parallel wire box can end on a conductor. `axis` is the running axis
// (0: along x, 1: along y) and `offset` the wire's centre line across it. Every conductor whose
// bounds overlap the box strictly is intersected with the box; among all pieces the one whose
// extent along the axis lies nearest to the reference point's coordinate (0 inside; the first
// piece wins ties) gives `joint` = (middle of that extent, truncated toward zero; offset). False,
// `joint` untouched, when no piece exists (a contact along a line only gives none).
bool conductor_join_point(const Box2i& wire_box, int axis, int64_t offset, std::span<const Polygon> conductors,
                          const Vector2i& reference, int64_t grid, Vector2i& joint);

}  // namespace tessel
