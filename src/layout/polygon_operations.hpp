// Ring-level operations behind the polygon's fillet, collinear removal, line intervals and
// boundary segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "layout/polygon.hpp"

namespace tessel {

// True exactly when the cross product of b − a and c − b is 0 (exact): repeats and reversals count.
bool are_collinear(const Vector2i& a, const Vector2i& b, const Vector2i& c);

// Drops exactly collinear vertices (and zero-width spikes) of one ring in place; rings of three or
// fewer vertices stay. Returns the number dropped.
std::size_t remove_collinear_points(Ring& ring);

// Rounds the corners of one ring with arcs of `radius` grid units within `config.tolerance`; edges
// shorter than twice the tolerance keep their corners, and a corner keeps at least half of each of
// its edges (the radius shrinks). Orientation is kept.
void fillet_ring(Ring& ring, double radius);

// Where one ring crosses the line x = position (axis 0, intervals of y) or y = position (axis 1,
// intervals of x), for an outer ring running counter-clockwise or (is_hole) a hole running
// clockwise. Inconsistent crossings (a ring that is not simple) report an error once and return
// the pairs that match.
std::vector<Interval> ring_line_crossings(const Ring& ring, int axis, int64_t position, bool is_hole,
                                          ErrorHandler& errors);

// A ring as the text forms write it: "[(x, y), ...]" in user units, six significant digits.
std::string ring_text(const Ring& ring);

// Appends the segments between consecutive corners of one ring (see `Polygon::boundary_segments`).
void ring_corner_segments(const Ring& ring, bool skip_collinear, double minimal_turn_angle,
                          std::vector<BoundarySegment>& output);

}  // namespace tessel
