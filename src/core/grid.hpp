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

// Truncated quotients of magnitudes below 2^62 by one fixed step, with the division replaced by a
// multiplication: the quotient is the top of m · ceil(2^(62 + l) / step) shifted by 62 + l,
// l = ceil(log2 step), exactly (Granlund and Montgomery, theorem 4.2). A 64-bit division costs tens
// of cycles, and outlines and writers convert both coordinates of every point. Steps below 2 or
// above a quarter of the int64 range have no reciprocal (`usable()` is false).
class StepReciprocal {
public:
    static constexpr int64_t quarter = INT64_MAX / 4;

    explicit StepReciprocal(int64_t step);

    bool usable() const { return usable_; }
    // floor(magnitude / step) for magnitude < 2^62 and a usable reciprocal.
    uint64_t quotient(uint64_t magnitude) const {
        return uint64_t((unsigned __int128)magnitude * reciprocal_ >> 64) >> shift_;
    }

private:
    uint64_t reciprocal_ = 0;
    unsigned shift_ = 0;  // of the product's top word: the total shift is 64 + shift_
    bool usable_ = false;
};

// `round_to_grid` for one step and many values through a `StepReciprocal`; every result equals
// `round_to_grid(value, step)`.
class GridRounder {
public:
    explicit GridRounder(int64_t step) : step_(step), half_(step / 2), reciprocal_(step) {}

    // Always inline: it is a multiply and a shift, and the outline loops that call it per
    // coordinate would otherwise pay a call for each.
    [[gnu::always_inline]] int64_t operator()(int64_t value) const {
        if (reciprocal_.usable() && value > -quarter && value < quarter) {
            // The offset is added as `round_to_grid` adds it; |t| < 2^62 then.
            const int64_t t = value > 0 ? value + half_ : value + 1 - half_;
            const uint64_t magnitude = t < 0 ? uint64_t(0) - uint64_t(t) : uint64_t(t);
            const int64_t rounded = int64_t(reciprocal_.quotient(magnitude) * uint64_t(step_));
            return t < 0 ? -rounded : rounded;
        }
        return round_to_grid(value, step_);
    }

    int64_t step() const { return step_; }

private:
    static constexpr int64_t quarter = StepReciprocal::quarter;

    int64_t step_;
    int64_t half_;
    StepReciprocal reciprocal_;  // steps below 2 and above a quarter of the range take `round_to_grid` itself
};

// value / step rounded to the nearest integer, halves away from zero, for step > 0 and any value
// (no overflow). The conversion of coordinates into a file's database units.
int64_t divide_to_nearest(int64_t value, int64_t step);

// `divide_to_nearest` for one step and many values through a `StepReciprocal`; every result equals
// `divide_to_nearest(value, step)`.
class NearestDivider {
public:
    explicit NearestDivider(int64_t step) : step_(step), reciprocal_(step) {}

    int64_t operator()(int64_t value) const {
        if (reciprocal_.usable() && value > -StepReciprocal::quarter && value < StepReciprocal::quarter) {
            const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
            uint64_t quotient = reciprocal_.quotient(magnitude);
            const uint64_t remainder = magnitude - quotient * uint64_t(step_);
            if (remainder >= uint64_t(step_) - remainder) ++quotient;
            return value < 0 ? -int64_t(quotient) : int64_t(quotient);
        }
        return divide_to_nearest(value, step_);
    }

    int64_t step() const { return step_; }

private:
    int64_t step_;
    StepReciprocal reciprocal_;
};

// The snapping grid and the curve tolerance a kernel works with, length units. Kernels take them by
// value and never read the configuration: the binding takes one snapshot under the interpreter
// lock before releasing it, so a thread changing `config` meanwhile cannot give one result two
// grids. The defaults are those of a fresh configuration.
struct GridSettings {
    int64_t grid = 100;
    int64_t tolerance = 500;
};

}  // namespace tessel
