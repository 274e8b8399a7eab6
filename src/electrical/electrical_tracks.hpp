// One routing track of the electrical router and the geometry of a wire laid along it: its
// footprint, its overlap with a box and the obstacle test of a diagonal track.
#pragma once

#include <cstdint>
#include <span>

#include "core/vector.hpp"
#include "geometry/rings.hpp"

namespace tessel {

struct ElectricalMesh;
class Polygon;

// A straight track inside one mesh cell. Orientation 0 runs along x (offset is y), 1 along y
// (offset is x), 2 diagonally with x - y = offset, 3 with x + y = offset. The box of an
// axis-parallel track is its wire (offset +- half width across); that of a diagonal track is the box
// of its centre line. Grid units.
struct ElectricalTrack {
    int64_t x_min = 0;
    int64_t y_min = 0;
    int64_t x_max = 0;
    int64_t y_max = 0;
    uint64_t cell = 0;
    uint64_t rule = 0;
    int64_t offset = 0;
    uint64_t orientation = 0;

    bool diagonal() const { return orientation >= 2; }
    Vector2i start() const;
    Vector2i end() const;
    // The track's line constant of a point: y, x, x - y or x + y by orientation.
    int64_t line_constant(const Vector2i& point) const;
    // Four corners (counter-clockwise) of the metal of a wire of half width `half` on the track:
    // the box of an axis-parallel track as it is (it already spans the wire), the swept centre line
    // of a diagonal one.
    Ring footprint(int64_t half) const;
    // Whether a wire of half width `half` on the track overlaps `box` with positive area. Diagonal
    // reach is rounded up to `grid` (> 0).
    bool overlaps_box(int64_t half, const Box2i& box, int64_t grid) const;
    // Where a wire along this axis-parallel track lands on the conductors: the middle of the
    // overlap of the track's wire box with a conductor that lies nearest to the reference point
    // along the track, on the track's line (see `conductor_join_point`; `grid` > 0 snaps the
    // pieces). False, `contact` untouched, for a diagonal track or when no conductor overlaps.
    bool conductor_contact(std::span<const Polygon> conductors, const Vector2i& reference, int64_t grid,
                           Vector2i& contact) const;
};

// grid * ceil(half * sqrt 2 / grid): how far the square end of a wire of half width `half` reaches
// where it turns onto or off a diagonal track, rounded outward to `grid` (> 0). Turn and via
// clearance at crossings with a diagonal track use it in place of `half`.
int64_t diagonal_turn_reach(int64_t half, int64_t grid);

// Whether the wire of the track's rule along a whole diagonal track, with the rule's spacing and
// two grid steps of slack, widened by `extra` across, meets no obstacle polygon of that rule.
// `grid` > 0 rounds the reaches up. Axis-parallel tracks are not meant for it.
bool diagonal_track_clear(const ElectricalMesh& mesh, const ElectricalTrack& track, int64_t extra,
                          int64_t grid);

}  // namespace tessel
