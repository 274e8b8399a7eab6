// Where the members of a placement array land on the grid of a written file, for both writers.
//
// A member's exact place along one axis of the array is origin + k × spacing (internal units),
// computed without rounding; a writer puts it at that place divided by the grid and rounded once,
// halves away from zero. A repetition with a spacing in whole grid steps puts member k at
// start + k × step instead, which drifts from the exact place by k times the spacing's rounding:
// such a repetition is written only where every member it places lies less than one grid step from
// its exact place, and an axis it cannot say is cut into interleaved or consecutive runs that can.
#pragma once

#include <cstdint>
#include <vector>

#include "core/exact_arithmetic.hpp"

namespace tessel::layout {

// The exact place of member k of an array axis (internal units).
inline int128 array_member_place(int64_t origin, int64_t spacing, uint64_t k) {
    return int128(origin) + int128(k) * int128(spacing);
}

// value / grid rounded to the nearest integer, halves away from zero; grid > 0.
int128 nearest_grid_steps(int128 value, int64_t grid);

// Members first, first + stride, ... (count of them) of one array axis, written as a repetition that
// starts at `start` and moves `step` per member (grid steps).
struct ArrayRun {
    uint32_t first = 0;
    uint32_t stride = 1;
    uint32_t count = 1;
    int128 start = 0;
    int128 step = 0;
};

// The runs of one array axis of `count` ≥ 1 members on a grid > 0: one run when a single
// repetition keeps every member less than one grid step from its exact place (always so when the
// spacing is a whole number of steps), else the fewest runs found among a few interleavings, each
// run keeping its members within that bound. Every member is in exactly one run; the runs come in
// the order of their first members within each interleaved class.
std::vector<ArrayRun> array_axis_runs(int64_t origin, int64_t spacing, uint32_t count, int64_t grid);

}  // namespace tessel::layout
