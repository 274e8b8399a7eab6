// The library of compiled per-sample device kernels a time stepper binds by name, with the checks
// that make a pair of state arrays safe to hand to one of them.
#pragma once

#include <complex>
#include <cstdint>
#include <string_view>

#include "network/native_step.hpp"

namespace tessel {

class Expression;
class TimeDomainModel;
struct ErrorHandler;

struct NativeKernel {
    std::string_view name;
    NativeStepFunction step;
};

// The 22 kernels in their fixed order: "differential", "integral", "expression", "cw_laser",
// "optical_noise", "optical_amplifier", "electrical_amplifier", "phase_mod", "amplitude_mod",
// "mzm", "terminated_mod", "photodiode", "avalanche_photodiode", "filter", "analytic_waveguide",
// "polarization_mode_dispersion", "ring", "semiconductor_amplifier", "electro_absorption_mod",
// "optical_pulse", "waveform", "dm_laser". Every kernel follows the update discipline of
// native_step.hpp and trusts its arrays: call `check_native_kernel_state` before the first step.
inline constexpr int native_kernel_count = 22;
extern const NativeKernel native_kernel_table[native_kernel_count];

// Linear search by exact name; null when the name is not in the table.
const NativeKernel* find_native_kernel(std::string_view name);

// What a kernel is about to be stepped with.
struct NativeKernelArrays {
    int64_t key_count = 0;
    const double* state = nullptr;  // state_size float64 values
    int64_t state_size = 0;
    int64_t cstate_size = 0;  // complex128 values
    const Expression* expression = nullptr;  // the context of "expression"
    const TimeDomainModel* model = nullptr;  // the context of "filter" in model mode
    // The kernel's context is an address taken as given, of nothing the caller knows: what the
    // kernel reads of it is not checked, what it reads of its arrays still is.
    bool context_taken_as_given = false;
};

// Whether `arrays` are long enough for the counts held in the state, those counts are whole
// numbers in range, every position slot indexes inside its ring and the key count covers every
// key the kernel reads or writes. Reports the first fault ("Native kernel "<name>": ...") and
// returns false. Linear in the counts, so it is meant for binding and again for every reset: the
// arrays may have been rewritten in between, and the kernels index with them unchecked.
bool check_native_kernel_state(const NativeKernel& kernel, const NativeKernelArrays& arrays, ErrorHandler& errors);

// Shared numeric routines of the kernels, exposed for their tests.

// One standard normal deviate from a generator slot pair (seed and counter as raw bit patterns);
// advances the counter by 2.
double gaussian_draw(double* generator);

struct IntervalPosition {
    int64_t index;
    double fraction;
};
// Segment and fraction of `x` on an ascending grid of n >= 2 points; clamped to the grid unless
// `no_clamp`, in which case the end segments extrapolate.
IntervalPosition interval_lookup(const double* grid, int64_t n, bool no_clamp, double x);

// Integrated gain h after saturation by power P, its parameters read from the state of
// "semiconductor_amplifier" (`kernels::semiconductor_amplifier`).
double saturate_gain(const double* s, double h, double power);

}  // namespace tessel
