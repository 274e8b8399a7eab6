// Splitting the operands of a Clipper2 offset or union into runs whose results can be merged into
// exactly what one run over all operands gives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/grid.hpp"
#include "core/vector.hpp"
#include "geometry/rings.hpp"

namespace tessel {

// When a split is exact (Clipper2's sweep, which offsets and unions end in):
// - The sweep runs over scanlines from the largest y down, and result polygons are listed in the
//   order in which their first output record was opened.
// - A lone convex ring (the dilation of a convex polygon without holes, or a convex ring to unite)
//   whose box, grown by everything the offset can add, meets no other operand's grown box never
//   crosses, joins or nests with another ring. Its edges never cross each other (for a dilation:
//   as long as the rounding of the offset points cannot fold an edge back), so it gives one
//   polygon, opened when its lowest vertex (largest y) is inserted; local minima are inserted by
//   largest y, then smallest x. Rings sharing scanbeams do not disturb each other: each ring's
//   crossings, horizontal joins and closing are its own, and the rings to its left leave winding 0.
// - So any subsets of such rings can run separately, and merging their polygons by (largest y
//   descending, smallest x ascending) gives the order of one run (two rings with the same largest
//   y lie apart in x).
// - An axis-parallel polygon dilated with mitres (or united as it is) gives an exact offset ring of
//   axis-parallel edges, whose crossings the sweep handles along horizontals, never as crossings
//   between scanlines. When its edges only cross properly (never touch or run along each other),
//   nothing joins, and each of its polygons is opened at its lowest scanline by a local minimum of
//   the ring (at a crossing the filled quadrants are never diagonal), like a convex ring's.
// - Other operands (that meet, with holes, other non-convex rings, round joins on axis-parallel
//   ones) are not split: their polygons can be opened by horizontal joins after the sweep, listed
//   after every polygon the sweep opened, and their crossings depend on every scanline of the run,
//   so no key per run can place them. Erosions and heals are never split for the same reason.

// Runs of operands whose grown boxes meet no other: indices, ascending, at most `batch` per run.
// One run over all operands when two boxes meet. Whether the operands are lone rings is the
// caller's to check.
std::vector<std::vector<uint32_t>> plan_offset_runs(std::span<const Box2i> boxes, std::size_t batch);

// True for a polygon without holes whose outer ring is convex: every turn has the same sense (or
// none), no edge turns back, the ring winds once and encloses an area.
bool is_convex_polygon(const PolygonRings& polygon);

// True for a polygon without holes whose edges are all axis-parallel (at most 32 corners, none
// turning back) and whose exact mitred offset ring by `distance` has no two edges that touch or
// run along each other, only proper crossings (the loops Clipper2 puts at reflex corners); with
// `distance` 0 the ring itself must be simple. Such a ring never joins with itself and opens each
// of its polygons at a local minimum, so it behaves in a sweep like a lone convex ring.
bool is_lone_manhattan_polygon(const PolygonRings& polygon, int64_t distance);

// Corners of an axis-parallel ring, counter-clockwise (repeated and straight vertices dropped);
// empty when the ring has a slanted edge, turns back or has fewer than four corners.
Ring manhattan_corners(const Ring& ring);

// True when no two edges of a ring of corners (as `manhattan_corners` gives them) touch except
// neighbours at their shared corner.
bool is_simple_manhattan_ring(const Ring& corners);

// The box of all rings of a polygon grown by `reach` on every side, saturated to the int64 range.
Box2i grown_bounds(const PolygonRings& polygon, int64_t reach);

// Everything a Clipper2 offset by `distance` with mitre limit 5 (or round joins) can add around the
// vertices of a polygon: mitres, squares, arcs and lone points, plus the rounding of points
// computed in doubles near 2^61.
int64_t offset_reach(const PolygonRings& polygon, int64_t distance);

// Rings per run: enough that the per-run set-up does not count, few enough that rings sharing
// scanbeams stay cheap.
inline constexpr std::size_t lone_run_size = 16;

// Dilation and hole normalisation of lone rings in split runs of at most `batch` rings
// (clipper_offset.cpp), for operands the kernels have already checked (coordinates and distance in
// range, no null entries, distance > 0). Nothing when the operands form one run, for distances
// below 64 units, and when a dilated polygon lies beyond ±2^50 or has an edge shorter than 16
// units (there the rounding of offset points could fold an edge back).
std::optional<std::vector<PolygonRings>> dilate_in_runs(const RingsRefs& polygons, int64_t distance, bool round_joins,
                                                        GridSettings settings, std::size_t batch = lone_run_size);
std::optional<std::vector<PolygonRings>> normalize_in_runs(const RingsRefs& polygons, GridSettings settings,
                                                           std::size_t batch = lone_run_size);

}  // namespace tessel
