// Operand families and the one-run reference shared by the tests of the boolean engines.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/exact_arithmetic.hpp"
#include "geometry/boolean_engines.hpp"
#include "geometry/rings.hpp"

namespace tessel::boolean_test {

using Polygons = std::vector<PolygonRings>;

// The box of every ring of both operands (empty when they hold no vertex) and its centre (floor):
// the frame `boolean_rings` moves operands within the engine's extent to.
struct JointBox {
    bool empty = true;
    int128 lo_x = 0, lo_y = 0, hi_x = 0, hi_y = 0;
    EngineFrame centre() const;
};
JointBox joint_box(const Polygons& a, const Polygons& b);

// The boolean as one run of Boost.Polygon's arbitrary-angle set operators over both whole operands
// (moved to the centre of their joint box), results snapped: the path every faster route must
// match vertex for vertex. Only for operands whose joint box is at most `boolean_max_extent` wide
// and high (the test fails otherwise).
Polygons one_run_boolean(const Polygons& a, const Polygons& b, int32_t operation);

// Every polygon, ring and vertex equal and in the same order; the first difference is reported.
void expect_identical(const Polygons& actual, const Polygons& expected, const std::string& label);

// Families of operands, deterministic for a seed. Coordinates are multiples of `grid`.
// Axis-parallel rectangles of sides in [min_side, max_side] inside a square of side `span`.
Polygons random_rectangles(uint64_t seed, int count, int64_t span, int64_t min_side, int64_t max_side,
                           int64_t grid = 1);
// Star-shaped simple polygons of `sides` vertices with radii in [r_min, r_max].
Polygons random_star_polygons(uint64_t seed, int count, int64_t span, int sides, int64_t r_min, int64_t r_max,
                              int64_t grid = 1);
// Two gratings of `count` strips each (period `period`, strips half a period wide, length
// count * period), the second tilted so that each of its strips crosses about `crossings` strips
// of the first.
std::pair<Polygons, Polygons> crossing_gratings(int count, int crossings, int64_t period);
// Polygons with holes: rectangles and star polygons holding rectangular and triangular holes, some
// given clockwise as a whole, some holes reaching outside their polygon or overlapping each other.
Polygons random_holed_polygons(uint64_t seed, int count, int64_t span);
// Axis-parallel polygons (rectangles, L shapes, rectangles with rectangular holes) on a coarse
// lattice of `span / step` points, so that edges coincide, touch and meet at corners often.
Polygons lattice_manhattan(uint64_t seed, int count, int64_t span, int64_t step);
// `clusters` copies of small scenes drawn from the families above, laid out on a lattice with gaps
// between neighbouring scenes of `gap` units (1 puts boxes one unit apart); each scene split
// between the two operands.
std::pair<Polygons, Polygons> separated_scenes(uint64_t seed, int clusters, int64_t gap, bool manhattan_only);

// Grating pairs for `crossing_gratings`: small periods put crossings a unit or two apart and round
// them onto other edges; few or no crossings leave the tilted strips nearly parallel to the others.
struct GratingCase {
    int count;
    int crossings;
    int64_t period;
    std::string name() const;
};
const std::vector<GratingCase>& grating_cases();

// Hand-made degeneracies, each small enough to read: collinear overlaps, shared end points, fans,
// T junctions, duplicates, spikes, huge coordinates, an empty operand.
struct NamedOperands {
    std::string name;
    Polygons a;
    Polygons b;
};
const std::vector<NamedOperands>& degenerate_contacts();

// Random operand pairs drawn from `seed`: rectangles (fine, and on a coarse grid), stars (sparse,
// and small and crowded), holed polygons, lattice Manhattan shapes and separated clusters.
std::vector<NamedOperands> random_families(uint64_t seed);

}  // namespace tessel::boolean_test
