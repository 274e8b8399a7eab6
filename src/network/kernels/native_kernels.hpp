// The library of compiled per-sample device kernels a time stepper binds by name, with the checks
// that make a pair of state arrays safe to hand to one of them.
#pragma once

#include <complex>
#include <cstdint>
#include <string_view>
#include <vector>

#include "network/native_step.hpp"

namespace tessel {

class Expression;
class TimeDomainModel;
struct ErrorHandler;

// `step` is the kernel as a native step function: it reads everything, its counts and modes too,
// from the arrays it is given, which a binding hands to it only through a `PreparedKernel`.
// `prepared_step` is the same kernel reading its counts, modes and maps from the copy a
// `PreparedKernel` holds (its context), and "expression" evaluating into the run's own values;
// null for the other kernels whose layout is fixed, which index only through slots their size
// check covers.
struct NativeKernel {
    std::string_view name;
    NativeStepFunction step;
    NativeStepFunction prepared_step;
};

// The 22 kernels in their fixed order: "differential", "integral", "expression", "cw_laser",
// "optical_noise", "optical_amplifier", "electrical_amplifier", "phase_mod", "amplitude_mod",
// "mzm", "terminated_mod", "photodiode", "avalanche_photodiode", "filter", "analytic_waveguide",
// "polarization_mode_dispersion", "ring", "semiconductor_amplifier", "electro_absorption_mod",
// "optical_pulse", "waveform", "dm_laser". Every kernel follows the update discipline of
// native_step.hpp; callers step it through a `PreparedKernel`, made at the start of every run or call.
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
};

// Whether `arrays` are long enough for the counts held in the state, those counts are whole
// numbers in range, every position slot indexes inside its ring and the key count covers every
// key the kernel reads or writes. Reports the first fault ("Native kernel "<name>": ...") and
// returns false. Linear in the counts; `PreparedKernel::prepare` runs it on its copy of the state.
bool check_native_kernel_state(const NativeKernel& kernel, const NativeKernelArrays& arrays, ErrorHandler& errors);

// A library kernel made ready for one run (a stepping run, one call, one circuit step or reset):
// `prepare` copies the state array and checks the copy, and the kernel then indexes only through
// that copy and bounds, while its values are read and written in the arrays in place. So a rewrite
// of the arrays between runs is seen by the next `prepare`, and a rewrite during the run (another
// thread, an overlapping array) changes values, never an address. Call `step()` with `context()`
// and the arrays' own data pointers. Not moved or prepared again while a run uses it.
class PreparedKernel {
public:
    // `context` is the kernel's own (the model or expression of `arrays`, or null); false with the
    // first fault in `errors`, the kernel then not to be stepped.
    bool prepare(const NativeKernel& kernel, void* context, const NativeKernelArrays& arrays, ErrorHandler& errors);
    NativeStepFunction step() const;
    void* context();
    // The checked copy of the state, for the kernels' prepared entries.
    const double* shape() const { return shape_.data(); }
    void* kernel_context() const { return context_; }
    // The run's own values of the expression of "expression" (one per entry).
    double* expression_values() { return expression_values_.data(); }

private:
    const NativeKernel* kernel_ = nullptr;
    void* context_ = nullptr;
    std::vector<double> shape_;
    std::vector<double> expression_values_;
};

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
// The same with the iteration count given rather than read from the state.
double saturate_gain(const double* s, int64_t iterations, double h, double power);

}  // namespace tessel
