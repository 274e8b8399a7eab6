// Boolean operations on sets of polygons with holes: union, intersection, difference and
// symmetric difference, exact on integer coordinates, results snapped to the grid.
#pragma once

#include <cstdint>
#include <vector>

#include "core/grid.hpp"
#include "geometry/boolean_operation.hpp"  // the operation codes, also of the module function `boolean`
#include "geometry/rings.hpp"

namespace tessel {

// The main engine compares slopes with products of coordinate differences in 64 bits, exact only
// while every difference stays below 2^32; wider operands are split into clusters, and only a wide
// cluster with slanted edges is handed to a second engine with 128-bit intersection arithmetic.
inline constexpr int64_t boolean_max_extent = (int64_t(1) << 32) - 1;

// Semantics:
// - all polygons of one operand are joined first: the engine sums, over the operand's rings, +1
//   inside each outer ring and -1 inside each hole, and a point is in the operand where the sum is
//   positive. So another polygon of the same operand covering a hole fills it, and a hole inside
//   its own polygon removes area only from that polygon (a hole reaching out of its polygon also
//   cancels other polygons of the operand there); ring orientation plays no part;
// - the result is a list of polygons in the order one sequential run of the main engine gives them
//   (within the extent below; beyond it, see there), the same on every run and thread count, each
//   with its outer ring counter-clockwise and its holes clockwise inside it; islands inside a hole
//   are polygons of their own;
// - every ring is snapped to `settings.grid` and cleaned of repeated vertices; nothing is filtered
//   afterwards, so a sliver narrower than the grid may come back degenerate;
// - an unknown operation code or an empty result gives an empty vector.
// - operands whose joint box is at most `boolean_max_extent` units wide and high (about 42.9 mm)
//   give what one run of the main engine over both gives. Wider operands are taken cluster by
//   cluster (polygons whose boxes, holes included, meet directly or through others), each moved
//   to the centre of its own box: a cluster within that extent, or with axis-parallel edges only,
//   gives what the main engine gives for it alone; a wider cluster with slanted edges goes through
//   the 128-bit engine, whose rings may start at another vertex. Polygons of all clusters come in
//   the order of the greatest vertex of their outer rings. A cluster spanning nearly the whole
//   64-bit range leaves the whole result empty. Null entries are skipped.
// No error collector: the function does not fail except by allocation exceptions. It reads no
// configuration (the grid comes with `settings`), may run without the interpreter lock, and runs
// separate clusters on up to `kernel_threads()` threads, with the same result on any count; a
// slanted cluster holding a large share of the vertices runs on its own, its boundary sweep and
// sorts on all those threads.
std::vector<PolygonRings> boolean_rings(const RingsRefs& a, const RingsRefs& b, int32_t operation,
                                        GridSettings settings);

}  // namespace tessel
