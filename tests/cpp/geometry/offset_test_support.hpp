// One-run references for the offset, heal and hole normalisation kernels.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/rings.hpp"

namespace tessel::offset_test {

using Polygons = std::vector<PolygonRings>;

// Each kernel as one Clipper2 run over all operands (the erosion over the union of the input),
// converted from the polygon tree in post-order and snapped: the path every split route must
// match vertex for vertex.
Polygons one_run_offset(const Polygons& polygons, int64_t distance, bool round_joins);
Polygons one_run_heal(const Polygons& polygons, int64_t feature_size);
Polygons one_run_normalize(const Polygons& polygons);

// The list in the canonical order in which the offset kernel returns its polygons.
Polygons canonical(Polygons polygons);

// Every vertex moved by (dx, dy): inputs far from the origin, where Clipper2's double arithmetic
// rounds offset points to several units.
Polygons moved(Polygons polygons, int64_t dx, int64_t dy);

// A staircase of `steps` steps in the box (x, y, w, h), counter-clockwise from (x, y): an
// axis-parallel ring with many reflex corners.
Ring staircase_ring(int64_t x, int64_t y, int64_t w, int64_t h, int steps);

}  // namespace tessel::offset_test
