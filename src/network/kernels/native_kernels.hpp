// The library of compiled per-sample device kernels a time stepper binds by name, with the checks
// that make a pair of state arrays safe to hand to one of them.
#pragma once

#include <complex>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "network/native_step.hpp"

namespace tessel {

class Expression;
class TimeDomainModel;
struct ErrorHandler;

// What a kernel is about to be stepped with.
struct NativeKernelArrays {
    int64_t key_count = 0;
    const double* state = nullptr;  // state_size float64 values
    int64_t state_size = 0;
    int64_t cstate_size = 0;  // complex128 values
    const Expression* expression = nullptr;  // the context of "expression"
    const TimeDomainModel* model = nullptr;  // the context of "filter" in model mode
};

// What a kernel reads through its context: nothing, or an object of the extension of one kind,
// which the binding vouches for and gives in `NativeKernelArrays`.
enum class KernelContext : uint8_t { none, expression, model };

// How a kernel indexes its state. `fixed`: only through slots its size check covers, so its check
// reads no slot and a run copies none. `variable`: also through counts, modes, flags that widen the
// keys or map entries held in the state, which its check reads (and so copies) and a prepared run
// reads from that copy.
enum class KernelLayout : uint8_t { fixed, variable };

// The reader a state check reads the state through (kernel_state_check.hpp).
class KernelStateCheck;
// A kernel's own check: whether `arrays` fit the structure it reads through `check`; the first
// fault is reported through `check`.
using KernelStateCheckFunction = bool (*)(KernelStateCheck& check, const NativeKernelArrays& arrays);

// One kernel of the library, described once: what the state check, the binding (the context it
// takes) and a `PreparedKernel` read. Rows are made at compile time with every field given, the
// functions as references (none can be null), so a row left incomplete does not compile.
struct NativeKernel {
    using StepBody = std::remove_pointer_t<NativeStepFunction>;
    using CheckBody = std::remove_pointer_t<KernelStateCheckFunction>;

    consteval NativeKernel(std::string_view kernel_name, StepBody& kernel_step, StepBody& kernel_prepared_step,
                           CheckBody& kernel_check, KernelContext kernel_context, KernelLayout kernel_layout)
        : name(kernel_name),
          step(&kernel_step),
          prepared_step(&kernel_prepared_step),
          check(&kernel_check),
          context(kernel_context),
          layout(kernel_layout) {
        if (name.empty()) throw "a kernel row has a name";
    }

    std::string_view name;
    // The kernel as a native step function: it reads everything, its counts and modes too, from the
    // arrays it is given (a binding hands it to them only through a `PreparedKernel`).
    NativeStepFunction step;
    // What a prepared run calls: `step` itself, with the kernel's own context, or a step whose
    // context is the `PreparedKernel` (a variable layout reading its structure from the checked
    // copy; "expression" evaluating with the run's own values).
    NativeStepFunction prepared_step;
    KernelStateCheckFunction check;
    KernelContext context;
    KernelLayout layout;
};

// The kernels in their fixed order (the rows are in kernel_table.cpp): a binding names one by the
// name of its row. Every kernel follows the update discipline of native_step.hpp; callers step it
// through a `PreparedKernel`, made at the start of every run or call.
inline constexpr int native_kernel_count = 22;
extern const NativeKernel native_kernel_table[native_kernel_count];

// Linear search by exact name; null when the name is not in the table.
const NativeKernel* find_native_kernel(std::string_view name);

// Whether `arrays` are long enough for the counts held in the state, those counts are whole
// numbers in range, every position slot indexes inside its ring, the key count covers every key
// the kernel reads or writes and the context it reads is given. Reports the first fault ("Native
// kernel "<name>": ...") and returns false. Reads only the slots the kernel indexes through, and
// costs what they do, not what the state holds.
bool check_native_kernel_state(const NativeKernel& kernel, const NativeKernelArrays& arrays, ErrorHandler& errors);

// A library kernel made ready for one run (a stepping run, one call, one circuit step or reset):
// `prepare` checks the state, copying each slot the check reads (the state up to the last slot
// the kernel indexes through, not the values after it), and the kernel then indexes only through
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
    // The checked copy of the state's structure, for the kernels' prepared entries.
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
