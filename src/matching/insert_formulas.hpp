// The closed formulas that link the height of a length insert (trombone loops or a staircase) to the
// objective value it adds to a route, shared by every planner of path-length matching.
#pragma once

#include <cstdint>

namespace tessel {

// The objective model of a group's waveguide: what one 90-degree bend of the router is worth and
// what a micrometre of straight is worth along each axis. Lengths in um, objective values in um of
// (effective) length.
struct InsertGeometry {
    double bend_length = 0.0;  // objective value of one 90-degree bend
    // Radius R of that bend: the straight length it replaces on each axis of the sharp corner.
    double radius = 0.0;
    double index_x = 1.0;  // objective per um of straight running along x
    double index_y = 1.0;  // objective per um of straight running along y
    // Which index an insert's own straight pieces use: -1 the mean of the two, 0 `index_x`, any
    // other value `index_y`.
    int32_t axis = -1;
};

enum class InsertKind : uint8_t { trombone = 0, staircase = 1, shallow = 2 };

// The index selected by `geometry.axis`.
double insert_index(const InsertGeometry& geometry);

// What one bend adds over the sharp corner it replaces: always both indices, whatever `axis` says.
double bend_excess(const InsertGeometry& geometry);

// Objective value a trombone of `loops` loops (at least one) or a staircase adds at height |depth|.
double insert_delta(bool staircase, int32_t loops, const InsertGeometry& geometry, double depth);

// Height needed to add `delta`; never below 2R.
double insert_depth(bool staircase, int32_t loops, const InsertGeometry& geometry, double delta);

// Least objective value an insert carrying `added_bends` bends adds at its least height 2R: 0 for
// none, -1 when no insert carries that many (only positive multiples of 4, by trombones, and 6, by
// a staircase, are carried).
double min_insert_length(int64_t added_bends, const InsertGeometry& geometry);

}  // namespace tessel
