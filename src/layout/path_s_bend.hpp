// The geometry of an S bend: two opposite circular arcs of one radius r, each turning by θ, so that
// the path moves sideways by a = 2r(1 − cos θ) while it advances L = 2r sin θ. Lengths in grid units.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace tessel::s_bend {

// θ in radians of the S bend that advances `along` (> 0) and moves `across`, signed like `across`:
// the arcs' chords meet at the midpoint, so tan(θ/2) = across / along.
inline double arc_angle(double along, double across) { return 2 * std::atan2(across, along); }

// The radius r = along / (2 |sin θ|) of the S bend that advances `along` with arcs of `angle` θ;
// θ must not be a multiple of π.
inline double arc_radius(double along, double angle) { return along * 0.5 / std::fabs(std::sin(angle)); }

// The length L an S bend of `radius` (> 0) needs to move sideways by |offset| = a, raised to a
// multiple of `grid` (> 0): √((4r − a)a) while a < 2r (θ < 90°), or, with `meander`, while a < 4r
// (θ up to 180°, the arcs bending back); otherwise 2r, the two quarter turns with a straight
// segment between them. Empty when 2r or the result leaves the int64 range.
std::optional<int64_t> length(int64_t offset, int64_t radius, bool meander, int64_t grid);

}  // namespace tessel::s_bend
