// Polygons with holes from the oriented rings of a union, and the canonical order of polygon lists.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/rings.hpp"

namespace tessel {

// The rings must not cross (they may touch at vertices), outer rings running one way and holes the
// other, as the path output of a Clipper2 union or offset delivers them; the ring holding the lowest
// vertex tells which way is outer (counter-clockwise unless the library reversed its solution), and
// no ring is turned. Each hole goes to the
// smallest outer ring that contains it, decided by the hole's first vertex not on that ring's
// boundary; a hole no outer ring contains stands as a polygon of its own, and so does a ring
// without area. The polygons come snapped to `grid`, in canonical order (`sort_canonically`).
// Candidate owners come from a box index and containment from row-indexed rings, so a hole costs
// about the few rings whose boxes hold it, not every ring or every vertex of a large one.
std::vector<PolygonRings> nest_oriented_rings(std::vector<Ring> rings, int64_t grid);

// The canonical order of a polygon list, which depends only on the polygons themselves (not on how
// they were computed or in which order they came): each polygon's holes are sorted, then the
// polygons. Rings are compared by their lowest vertex (smallest y, then smallest x), then by vertex
// count, then vertex by vertex; polygons by their outer rings, then hole count, then hole by hole.
// Rings keep their own starting vertex.
void sort_canonically(std::vector<PolygonRings>& polygons);

}  // namespace tessel
