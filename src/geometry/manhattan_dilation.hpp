// Mitred dilation of axis-parallel polygon sets as the axis-parallel union of grown pieces.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/grid.hpp"
#include "geometry/rings.hpp"

namespace tessel {

// Why the union gives the offset library's region exactly. The library offsets every ring on its
// own (after a clockwise polygon is reversed as a whole, outer rings run counter-clockwise and holes
// clockwise) and keeps the points of positive winding of all offset rings together. On an
// axis-parallel ring moved by a whole number of units d, its offset ring is, as a sum of closed
// paths, the ring itself plus, for every edge, the rectangle between the edge and its copy moved d
// outward (to its right), plus, at every left turn, the d × d square between the corner and its
// mitre point: a right turn gives the loop "moved edge end, corner, next moved edge start", which is
// exactly where the two rectangles meet, and straight vertices add nothing. So the winding of all
// offset rings is the winding of the input plus one for each rectangle and square holding the
// point, and the union of the input polygons with those rectangles and squares (which counts
// outer rings +1 and holes -1 by their own orientation) is the same point set. Without holes the
// input winding is never negative, and a rectangle's pieces may be replaced by the rectangle grown
// by d, which covers the same points.
//
// That holds while the library's points are exact: its normals of axis-parallel edges are within
// 2^-52 of ±1, so every point rounds back to the exact one while coordinates and d stay below
// 2^50. The input winding is read the same way by both only for rings that are simple, axis-parallel
// without turning back, with holes running against their outer ring; and the library must take the
// group's sense from an outer ring (the ring holding its lowest point).
//
// Groups of polygons whose grown boxes meet (directly or through others) never share a point of
// their offsets with another group. Where rings of the union would touch at a point, or where
// offset edges of two rings run along each other in opposite directions (the filled sides meeting
// along a line the library may keep as a seam, unless a grown rectangle covers it), the library's
// convention (one polygon or two, a hole split off or not) and the union's may differ: such a
// group is left to the library, which gives the same polygons for the group alone as within all
// polygons as long as no polygon has holes (with holes the library's sense of the whole set could
// change with the group, so then nothing comes back).
//
// The result, when it comes: `polygons`, the union's polygons (outer rings counter-clockwise,
// holes clockwise, islands inside holes as polygons of their own), straight vertices removed, each
// ring starting at its lowest vertex (smallest y, then smallest x), in no particular order (the
// caller sorts them); and `library`, the indices (ascending) of the polygons left to the library.
// Nothing when a polygon falls outside the cases above, or when coordinates or distance are not
// multiples of the grid (snapping would then change the region). Operands as for `offset_rings`
// with distance > 0 and mitred joins, without null entries. Runs on the kernel's worker threads
// with the same result on any count.
struct ManhattanDilation {
    std::vector<PolygonRings> polygons;
    std::vector<uint32_t> library;
};
std::optional<ManhattanDilation> dilate_manhattan(const RingsRefs& polygons, int64_t distance, GridSettings settings);

// Turns every ring to start at its lowest vertex (smallest y, then smallest x).
void start_at_lowest_vertex(std::vector<PolygonRings>& polygons);

}  // namespace tessel
