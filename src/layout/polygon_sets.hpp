// Polygon sets in the layout: the geometry kernels over layout polygons, offsets trimmed to a box,
// and envelopes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/error_handler.hpp"
#include "core/grid.hpp"
#include "geometry/boolean_operation.hpp"
#include "layout/polygon.hpp"

namespace tessel {

using PolygonRefs = std::vector<std::shared_ptr<Polygon>>;

// Kernel results as new polygons (no properties, caches unset). Kernels return their rings
// snapped to the grid they were given, so the rings are taken as they are.
std::vector<Polygon> to_polygons(std::vector<PolygonRings> rings);
// The same, each polygon in a shared pointer of its own (for callers that hand them on one by one).
std::vector<std::shared_ptr<Polygon>> to_shared_polygons(std::vector<PolygonRings> rings);

// `boolean_rings`, `offset_rings`, `heal_rings` and `normalize_ring_holes` on layout polygons: the
// same semantics (null entries skipped), results as new polygons. No error collector. Like every
// function of this file they read no configuration, only the `settings` given (callers holding the
// interpreter lock pass `grid_settings()`), so they may run without the lock.
std::vector<Polygon> boolean_pair(const Polygon& a, const Polygon& b, int32_t operation, GridSettings settings);
std::vector<Polygon> boolean_polygons(const std::vector<Polygon>& a, const std::vector<Polygon>& b, int32_t operation,
                                      GridSettings settings);
std::vector<Polygon> boolean_polygon_refs(const PolygonRefs& a, const PolygonRefs& b, int32_t operation,
                                          GridSettings settings);
std::vector<Polygon> offset_polygons(const std::vector<Polygon>& polygons, int64_t distance, bool round_joins,
                                     GridSettings settings);
std::vector<Polygon> offset_polygon_refs(const PolygonRefs& polygons, int64_t distance, bool round_joins,
                                         GridSettings settings);
std::vector<Polygon> heal_polygons(const std::vector<Polygon>& polygons, int64_t feature_size, GridSettings settings);
std::vector<Polygon> heal_polygon_refs(const PolygonRefs& polygons, int64_t feature_size, GridSettings settings);
std::vector<Polygon> normalize_polygon_holes(const std::vector<Polygon>& polygons, GridSettings settings);

// Sides of a box, in the order of the trimming flags: x min, x max, y min, y max.
using BoxSides = std::array<bool, 4>;

// The box of the outer rings of all polygons (holes never widen it); the zero box for none.
Box2i union_box(const RingsRefs& polygons);
// Moves the flagged sides of a box inward by `margin` (outward for a negative one), saturating at
// the ends of the int64 range.
Box2i trimmed_box(Box2i box, int64_t margin, const BoxSides& sides);
// The box as a counter-clockwise polygon from its lower-left corner, snapped to `grid`.
Polygon box_polygon(const Box2i& box, int64_t grid);

// Offsets by `distance` grid units; when the distance is at least one unit, the flagged sides of
// the result's union box are then pulled back by the distance (the result is cut to that box), so
// that a dilation does not grow across those sides.
std::vector<Polygon> offset_trimmed(const RingsRefs& polygons, int64_t distance, bool round_joins,
                                    const BoxSides& trim, GridSettings settings);
// The same as the kernel's rings.
std::vector<PolygonRings> offset_trimmed_rings(const RingsRefs& polygons, int64_t distance, bool round_joins,
                                               const BoxSides& trim, GridSettings settings);

// The envelope of polygons, grown by `margin` ≥ 0 grid units except across the flagged sides: the
// convex hull of their outer rings, or with `use_box` their union box. Without round joins a box
// envelope is a new Rectangle; otherwise a new Polygon (the grown hull or box cut to the box of the
// unflagged growth). No polygons report "No valid operands found."; an offset or cut that does
// not give exactly one polygon reports "Invalid envelope offset result." or "Invalid boolean
// result."; the result is null then.
std::shared_ptr<Structure> envelope(const RingsRefs& polygons, int64_t margin, const BoxSides& trim,
                                    bool round_joins, bool use_box, GridSettings settings, ErrorHandler& errors);

}  // namespace tessel
