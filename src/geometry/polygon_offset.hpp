// Offsets (dilation and erosion), healing and hole normalisation of polygon sets.
#pragma once

#include <cstdint>
#include <vector>

#include "core/grid.hpp"
#include "geometry/rings.hpp"

namespace tessel {

// Shared by every function here:
// - Lengths are int64 grid units (1e-5 user units). Inputs are not changed.
// - Results are polygons snapped to `settings.grid` with their
//   repeated vertices removed; nothing is filtered afterwards, so a sliver may come back
//   degenerate. Outer rings run counter-clockwise and holes clockwise.
// - Order: offsets (other than by 0) return their polygons in the canonical order of
//   `sort_canonically` (geometry/oriented_nesting.hpp): holes and polygons sorted by their lowest
//   vertex (smallest y, then smallest x), ties broken by the rings' vertices. Each ring starts where
//   the offset library starts it, except in mitred dilations of 1,024 polygons or more that are all
//   axis-parallel and that the axis-parallel union takes (geometry/manhattan_dilation.hpp says which
//   sets it leaves whole to the library), where every ring starts at its lowest vertex.
//   That order and those starts depend only on the input, so they are the same on every run and
//   for any thread count or split. Heals and hole normalisations keep the
//   library's nesting order: post-order, the islands inside a polygon's holes before that polygon.
// - Inside and outside are decided by ring orientation within each polygon: a hole running the same
//   way as its own outer ring counts as filled. A polygon given clockwise as a whole is read as the
//   same polygon counter-clockwise.
// - Offsets and heals take coordinates within ±2^58, dilations up to 2^58 and heal feature sizes
//   within ±2^57 (so that every generated point stays inside the offset library's range); beyond
//   that, and for an empty input, the result is empty. Erosions take any distance.
// - Shapes without area (points, segments, collinear rings) are dilated like the point sets they
//   are and vanish under erosion.
// - Null entries are skipped.
// - No error collector: a failure gives an empty vector. They read no configuration: the grid
//   (and for offsets the tolerance) come with `settings`. They keep no state and may run without
//   the interpreter lock.
// - Mitred dilations of many axis-parallel polygons form the offsets' union with the axis-parallel
//   boolean, exactly the library's region and polygons; groups of polygons whose offsets touch at a
//   point or meet along a seam are left to the library.
// - Dilations and hole normalisations of polygons lying apart (convex ones, or axis-parallel ones
//   with mitred corners) run in independent parts on the kernel's worker threads
//   (core/worker_pool.hpp); the result is the same, vertex for vertex and in order, as one run
//   over all polygons, whatever the thread count. The nesting of an offset's rings into polygons
//   also runs on those threads.

// Dilates by a positive distance, erodes by a negative one; 0 returns the union of the input.
// Erosion works on the union of the input, dilation on each polygon (overlapping results merge).
// Corners are mitred (limit 5 × distance, squared off beyond) or, with round_joins, rounded within
// `settings.tolerance` of the true arc (coarser only where |distance| exceeds 1e8 × tolerance,
// which keeps the vertex count of an arc bounded).
std::vector<PolygonRings> offset_rings(const RingsRefs& polygons, int64_t distance, bool round_joins,
                                       GridSettings settings);

// Opening then closing by feature_size (erode f/2, dilate f, erode f/2) with mitred corners, which
// removes spikes and fills slots narrower than about f. A negative size closes first. Each polygon
// is eroded on its own in the first step.
std::vector<PolygonRings> heal_rings(const RingsRefs& polygons, int64_t feature_size, GridSettings settings);

// Even-odd union of every ring of every polygon, outer rings and holes alike: a point is covered
// when an odd number of rings surround it. Holes outside their outer ring become islands, holes
// crossing it cut notches, overlapping polygons cancel. Coordinates beyond ±2^61 give an empty result.
std::vector<PolygonRings> normalize_ring_holes(const RingsRefs& polygons, GridSettings settings);

}  // namespace tessel
