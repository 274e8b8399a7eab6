// The engines behind `boolean_rings`, each run over one cluster of operands (polygons whose boxes
// meet, directly or through others). Separate clusters never share a point, so one engine run over
// all of them gives each cluster's polygons exactly as a run over that cluster alone, interleaved in
// the order of their closing vertices.
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "core/exact_arithmetic.hpp"
#include "core/grid.hpp"
#include "geometry/rings.hpp"

namespace tessel {

// Engines see every operand moved by (-dx, -dy) and move their results back.
struct EngineFrame {
    int64_t dx = 0;
    int64_t dy = 0;
};

// The vertex at which a scanline engine completes a polygon: the greatest vertex of its outer ring
// (x first, then y) before snapping, in layout coordinates. The engines emit polygons in the order
// of these vertices.
struct ClosingVertex {
    int128 x = 0;
    int128 y = 0;
    auto operator<=>(const ClosingVertex&) const = default;
};

// The frame `boolean_rings` moves an engine run into: the centre (rounded down) of the joint box of
// all operands when that box is at most `boolean_max_extent` wide and high, else the centre of the
// run's own box `run`.
EngineFrame engine_frame(const Box2i& all, const Box2i& run);

// Polygons snapped to the engine's `grid` (`snapped_rings`), in the engine's order, each with its
// closing vertex.
struct EngineResult {
    std::vector<PolygonRings> polygons;
    std::vector<ClosingVertex> closing;
};

// Boost.Polygon's arbitrary-angle engine over the moved operands: outer rings counter-clockwise
// from their closing vertex, holes clockwise, islands inside holes as polygons of their own. Exact
// while the moved coordinates of both operands span at most `boolean_max_extent` in x and in y.
EngineResult arbitrary_boolean(const RingsRefs& a, const RingsRefs& b, int32_t operation, EngineFrame frame,
                               int64_t grid);

// True when every edge of every ring (outer rings and holes, the closing edge included) is
// horizontal or vertical. Null entries are skipped.
bool is_manhattan(const RingsRefs& polygons);

// Boost.Polygon's 90-degree engine for operands whose edges are all axis-parallel, giving exactly
// what `arbitrary_boolean` gives for them (polygons, order, starting vertices and holes); its
// arithmetic has no slope products, so the extent limit of the arbitrary engine does not apply:
// it is exact for any int64 coordinates. The frame only matters within that limit, where ring
// orientations are found with the arbitrary engine's own arithmetic on the moved coordinates;
// results come back in layout coordinates either way.
EngineResult manhattan_boolean(const RingsRefs& a, const RingsRefs& b, int32_t operation, EngineFrame frame,
                               int64_t grid);

// What `manhattan_boolean` gives for a cluster of one polygon that is a plain rectangle (four
// distinct corners joined by axis-parallel edges, in either orientation, no holes), whenever the
// operation keeps that polygon: the rectangle counter-clockwise, ending at its greatest corner,
// snapped by `round` (the engine's grid; one rounder serves many rectangles). Returns false,
// leaving `out` alone, for any other polygon; does not look at the operation (the caller knows
// whether a cluster of one operand is kept).
bool lone_rectangle(const PolygonRings& polygon, const GridRounder& round, EngineResult& out);

}  // namespace tessel
