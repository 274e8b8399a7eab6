// Rounding of integer coordinates to a snapping step (the one rule behind every grid snap of
// ports, 3D ports and path origins), and the grid settings that kernels are given.
#pragma once

#include <cstdint>

namespace tessel {

// Rounds `value` to a multiple of `step` with h = step / 2: t = value + h for value > 0, else
// t = value + 1 - h, and the result is t minus its remainder (truncated division). For an even step
// this is the nearest multiple with exact halves toward +infinity (step 100: 50 -> 100,
// -50 -> 0, -151 -> -200); an odd step keeps the same formula (step 5: 3 -> 5, -8 -> -5).
// Every multiple of the step maps to itself.
//
// A step below 2 leaves the value unchanged: every integer is a multiple of 1, and the formula
// itself would move non-positive values by one (and divide by zero for a step of 0). Results that
// would leave the int64 range take the nearest multiple inside it.
int64_t round_to_grid(int64_t value, int64_t step);

// The snapping grid and the curve tolerance a kernel works with, length units. Kernels take them by
// value and never read the configuration: the binding takes one snapshot under the interpreter
// lock before releasing it, so a thread changing `config` meanwhile cannot give one result two
// grids. The defaults are those of a fresh configuration.
struct GridSettings {
    int64_t grid = 100;
    int64_t tolerance = 500;
};

}  // namespace tessel
