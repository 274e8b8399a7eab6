// The rows of the kernel library, one a kernel, and the preparation of a kernel for a run.
#include <string_view>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "network/kernels/kernel_state_check.hpp"
#include "network/kernels/kernel_support.hpp"
#include "network/kernels/native_kernel_steps.hpp"
#include "network/kernels/native_kernels.hpp"

namespace tessel {

namespace {

using kernels::Complex;
using KernelBody = int64_t (*)(const double*, const Complex*, Complex*, int64_t, int64_t, int64_t, void*, double*,
                               Complex*);

// The kernel as a native step function: its counts and modes read from the state it is given.
template <KernelBody body>
int64_t reading_own_state(const Complex* in, Complex* out, int64_t time_index, int64_t update, int64_t shutdown,
                          void* context, double* s, Complex* c) {
    return body(s, in, out, time_index, update, shutdown, context, s, c);
}

// The kernel stepped for a prepared run: the context is the `PreparedKernel`.
template <KernelBody body>
int64_t reading_prepared_shape(const Complex* in, Complex* out, int64_t time_index, int64_t update, int64_t shutdown,
                               void* context, double* s, Complex* c) {
    const auto* prepared = static_cast<const PreparedKernel*>(context);
    return body(prepared->shape(), in, out, time_index, update, shutdown, prepared->kernel_context(), s, c);
}

// "expression" stepped for a prepared run: the run's own values, so that nothing it evaluates is
// seen by another run or call of the same expression.
int64_t expression_prepared(const Complex* in, Complex* out, int64_t, int64_t, int64_t, void* context, double* s,
                            Complex*) {
    auto* prepared = static_cast<PreparedKernel*>(context);
    return kernels::expression_values_step(*static_cast<const Expression*>(prepared->kernel_context()),
                                           prepared->expression_values(), in, out, s);
}

// A kernel whose layout is fixed runs as it is, with its own context; one whose layout is variable
// reads its structure from the prepared copy.
template <KernelBody body>
consteval NativeKernel fixed_layout(std::string_view name, NativeKernel::CheckBody& check, KernelContext context) {
    return {name, reading_own_state<body>, reading_own_state<body>, check, context, KernelLayout::fixed};
}
template <KernelBody body>
consteval NativeKernel variable_layout(std::string_view name, NativeKernel::CheckBody& check,
                                       KernelContext context) {
    return {name, reading_own_state<body>, reading_prepared_shape<body>, check, context, KernelLayout::variable};
}

constexpr KernelContext none = KernelContext::none;

}  // namespace

// Variable layouts are those whose state check reads a count, a mode, a flag that widens the keys,
// or a map; a fixed layout's check reads no slot (the kernel-row tests hold every row to this).
constexpr NativeKernel native_kernel_table[native_kernel_count] = {
    fixed_layout<kernels::differential_step>("differential", kernel_checks::differential, none),
    variable_layout<kernels::integral_step>("integral", kernel_checks::integral, none),
    {"expression", reading_own_state<kernels::expression_step>, expression_prepared, kernel_checks::expression,
     KernelContext::expression, KernelLayout::fixed},
    fixed_layout<kernels::cw_laser_step>("cw_laser", kernel_checks::cw_laser, none),
    fixed_layout<kernels::optical_noise_step>("optical_noise", kernel_checks::optical_noise, none),
    fixed_layout<kernels::optical_amplifier_step>("optical_amplifier", kernel_checks::optical_amplifier, none),
    fixed_layout<kernels::electrical_amplifier_step>("electrical_amplifier", kernel_checks::electrical_amplifier,
                                                     none),
    variable_layout<kernels::phase_mod_step>("phase_mod", kernel_checks::phase_mod, none),
    fixed_layout<kernels::amplitude_mod_step>("amplitude_mod", kernel_checks::amplitude_mod, none),
    variable_layout<kernels::mzm_step>("mzm", kernel_checks::mzm, none),
    variable_layout<kernels::terminated_mod_step>("terminated_mod", kernel_checks::terminated_mod, none),
    variable_layout<kernels::photodiode_step>("photodiode", kernel_checks::photodiode, none),
    fixed_layout<kernels::avalanche_photodiode_step>("avalanche_photodiode", kernel_checks::avalanche_photodiode,
                                                     none),
    variable_layout<kernels::filter_step>("filter", kernel_checks::filter, KernelContext::model),
    variable_layout<kernels::analytic_waveguide_step>("analytic_waveguide", kernel_checks::analytic_waveguide, none),
    variable_layout<kernels::polarization_mode_dispersion_step>("polarization_mode_dispersion",
                                                                kernel_checks::polarization_mode_dispersion, none),
    variable_layout<kernels::ring_step>("ring", kernel_checks::ring, none),
    variable_layout<kernels::semiconductor_amplifier_step>("semiconductor_amplifier",
                                                           kernel_checks::semiconductor_amplifier, none),
    variable_layout<kernels::electro_absorption_mod_step>("electro_absorption_mod",
                                                          kernel_checks::electro_absorption_mod, none),
    variable_layout<kernels::optical_pulse_step>("optical_pulse", kernel_checks::optical_pulse, none),
    variable_layout<kernels::waveform_step>("waveform", kernel_checks::waveform, none),
    variable_layout<kernels::dm_laser_step>("dm_laser", kernel_checks::dm_laser, none),
};

const NativeKernel* find_native_kernel(std::string_view name) {
    for (const NativeKernel& kernel : native_kernel_table) {
        if (kernel.name == name) return &kernel;
    }
    return nullptr;
}

bool PreparedKernel::prepare(const NativeKernel& kernel, void* context, const NativeKernelArrays& arrays,
                             ErrorHandler& errors) {
    kernel_ = nullptr;
    context_ = context;
    // The check reads the copy it makes, not the arrays: what it passes is what the run indexes
    // through.
    if (!check_native_kernel_state(kernel, arrays, shape_, errors)) return false;
    expression_values_.clear();
    if (kernel.context == KernelContext::expression) expression_values_ = arrays.expression->evaluation_values();
    kernel_ = &kernel;
    return true;
}

NativeStepFunction PreparedKernel::step() const { return kernel_ ? kernel_->prepared_step : nullptr; }

void* PreparedKernel::context() { return kernel_ && kernel_->prepared_step != kernel_->step ? this : context_; }

}  // namespace tessel
