// Rings and polygons with holes as plain values: what the geometry kernels take and return.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/exact_arithmetic.hpp"
#include "core/vector.hpp"

namespace tessel {

class GridRounder;

// Vertices in order, int64 grid units; closed implicitly (the first vertex is not repeated).
using Ring = std::vector<Vector2i>;

// An outer ring with its holes. The layout polygon is one of these with a layer, properties and
// caches around it, so kernels take layout polygons as they are.
struct PolygonRings {
    Ring vertices;            // outer ring
    std::vector<Ring> holes;  // hole rings, in order
};

// Operands of a kernel: rings owned by the caller, in order; null entries are skipped.
using RingsRefs = std::vector<const PolygonRings*>;

// Signed area of one ring (counter-clockwise positive), half the exact shoelace sum truncated
// toward zero; rings of fewer than three vertices give 0.
Area exact_polygon_area(std::span<const Vector2i> ring);
// Componentwise minima and maxima; the zero box for no points.
Box2i points_bounds(std::span<const Vector2i> points);
// Rounds every coordinate of a ring to `grid` (`round_to_grid`: nearest multiple, halves toward
// +infinity) and removes its repeated vertices.
void snap_ring(Ring& ring, int64_t grid);
// The same with the grid's rounder given, for callers snapping many rings on one grid.
void snap_ring(Ring& ring, const GridRounder& round);
// The rings snapped by `snap_ring`, the form in which every kernel returns its polygons.
PolygonRings snapped_rings(Ring vertices, std::vector<Ring> holes, int64_t grid);

// Pointers to the items of a list of values or of shared pointers (null pointers skipped).
template <typename List>
RingsRefs rings_refs(const List& list) {
    RingsRefs refs;
    refs.reserve(list.size());
    for (const auto& item : list) {
        if constexpr (requires { item.get(); }) {
            if (item) refs.push_back(item.get());
        } else {
            refs.push_back(&item);
        }
    }
    return refs;
}

}  // namespace tessel
