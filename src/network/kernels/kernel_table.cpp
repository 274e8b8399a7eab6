// The kernel name table and the checks that a pair of state arrays fits the kernel bound to it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "network/kernels/kernel_support.hpp"
#include "network/kernels/native_kernel_steps.hpp"
#include "network/kernels/native_kernels.hpp"
#include "network/time_domain_model.hpp"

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

template <KernelBody body>
constexpr NativeKernel fixed_layout(std::string_view name) {
    return {name, reading_own_state<body>, nullptr};
}
template <KernelBody body>
constexpr NativeKernel variable_layout(std::string_view name) {
    return {name, reading_own_state<body>, reading_prepared_shape<body>};
}

}  // namespace

// Variable layouts are those whose state check reads a count, a mode, a flag that widens the keys,
// or a map.
const NativeKernel native_kernel_table[native_kernel_count] = {
    fixed_layout<kernels::differential_step>("differential"),
    variable_layout<kernels::integral_step>("integral"),
    {"expression", reading_own_state<kernels::expression_step>, expression_prepared},
    fixed_layout<kernels::cw_laser_step>("cw_laser"),
    fixed_layout<kernels::optical_noise_step>("optical_noise"),
    fixed_layout<kernels::optical_amplifier_step>("optical_amplifier"),
    fixed_layout<kernels::electrical_amplifier_step>("electrical_amplifier"),
    variable_layout<kernels::phase_mod_step>("phase_mod"),
    fixed_layout<kernels::amplitude_mod_step>("amplitude_mod"),
    variable_layout<kernels::mzm_step>("mzm"),
    variable_layout<kernels::terminated_mod_step>("terminated_mod"),
    variable_layout<kernels::photodiode_step>("photodiode"),
    fixed_layout<kernels::avalanche_photodiode_step>("avalanche_photodiode"),
    variable_layout<kernels::filter_step>("filter"),
    variable_layout<kernels::analytic_waveguide_step>("analytic_waveguide"),
    variable_layout<kernels::polarization_mode_dispersion_step>("polarization_mode_dispersion"),
    variable_layout<kernels::ring_step>("ring"),
    variable_layout<kernels::semiconductor_amplifier_step>("semiconductor_amplifier"),
    variable_layout<kernels::electro_absorption_mod_step>("electro_absorption_mod"),
    variable_layout<kernels::optical_pulse_step>("optical_pulse"),
    variable_layout<kernels::waveform_step>("waveform"),
    variable_layout<kernels::dm_laser_step>("dm_laser"),
};

const NativeKernel* find_native_kernel(std::string_view name) {
    for (const NativeKernel& kernel : native_kernel_table) {
        if (kernel.name == name) return &kernel;
    }
    return nullptr;
}

namespace {

// Counts and sizes are bounded far below int64 so that the sums and products below cannot
// overflow: no state array of a real stepper comes near 2^40 values.
constexpr int64_t count_limit = int64_t{1} << 40;
// Iteration counts cost time per sample instead of memory; a larger one is a mistake that would
// stall the stepping loop.
constexpr int64_t iteration_limit = int64_t{1} << 20;

class StateCheck {
public:
    StateCheck(const NativeKernel& kernel, const NativeKernelArrays& arrays, ErrorHandler& errors)
        : kernel_(kernel), arrays_(arrays), errors_(errors) {}

    bool failed() const { return failed_; }

    // The state must hold index `size - 1`.
    bool state_holds(int64_t size) {
        if (failed_ || size <= arrays_.state_size) return !failed_;
        return fail("state array too short: " + std::to_string(arrays_.state_size) + " values given, at least " +
                    std::to_string(size) + " needed.");
    }
    bool cstate_holds(int64_t size) {
        if (failed_ || size <= arrays_.cstate_size) return !failed_;
        return fail("cstate array too short: " + std::to_string(arrays_.cstate_size) + " values given, at least " +
                    std::to_string(size) + " needed.");
    }
    bool keys_hold(int64_t count) {
        if (failed_ || count <= arrays_.key_count) return !failed_;
        return fail(std::to_string(arrays_.key_count) + " keys given, at least " + std::to_string(count) +
                    " needed.");
    }
    // The slot value as nint, which must lie in [low, high]; the slot itself must exist.
    bool count(int64_t slot, int64_t low, int64_t high, int64_t& value) {
        value = 0;
        if (!state_holds(slot + 1)) return false;
        const double x = arrays_.state[slot];
        if (!(std::fabs(x) < 9.0e18) || kernels::nint(x) < low || kernels::nint(x) > high) {
            return fail("state slot " + std::to_string(slot) + " holds " + number(x) + ", not a count from " +
                        std::to_string(low) + " to " + std::to_string(high) + ".");
        }
        value = kernels::nint(x);
        return true;
    }
    // A ring position the kernel advances with fmod: a whole number in [0, length) so that
    // rounding never reaches `length`.
    bool position(int64_t slot, int64_t length) {
        if (!state_holds(slot + 1)) return false;
        const double x = arrays_.state[slot];
        if (x >= 0 && x < static_cast<double>(length) && x == std::floor(x)) return true;
        return fail("state slot " + std::to_string(slot) + " holds " + number(x) +
                    ", not a whole position below " + std::to_string(length) + ".");
    }
    // A position used truncated after fmod: finite and not negative keeps it inside the ring.
    bool truncated_position(int64_t slot) {
        if (!state_holds(slot + 1)) return false;
        const double x = arrays_.state[slot];
        if (x >= 0 && std::isfinite(x)) return true;
        return fail("state slot " + std::to_string(slot) + " holds " + number(x) + ", not a position.");
    }
    bool positive(int64_t slot) {
        if (!state_holds(slot + 1)) return false;
        const double x = arrays_.state[slot];
        if (x > 0 && std::isfinite(x)) return true;
        return fail("state slot " + std::to_string(slot) + " holds " + number(x) + ", not a positive period.");
    }
    double at(int64_t slot) const { return arrays_.state[slot]; }
    bool fail(const std::string& text) {
        if (!failed_) errors_.error("Native kernel \"" + std::string(kernel_.name) + "\": " + text);
        failed_ = true;
        return false;
    }

private:
    static std::string number(double x) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.17g", x);
        return buffer;
    }

    const NativeKernel& kernel_;
    const NativeKernelArrays& arrays_;
    ErrorHandler& errors_;
    bool failed_ = false;
};

// The latency line of a modulator: length slot, position slot, L pairs of cstate.
bool check_latency(StateCheck& check, int64_t length_slot, int64_t position_slot) {
    int64_t length = 0;
    if (!check.count(length_slot, 0, count_limit, length)) return false;
    if (length > 0 && !check.position(position_slot, length)) return false;
    return check.cstate_holds(2 * length);
}

bool check_filter(StateCheck& check, const NativeKernelArrays& arrays) {
    using enum kernels::filter::Slot;
    int64_t filter_mode = 0;
    if (!check.state_holds(mode_data) || !check.count(mode, -count_limit, count_limit, filter_mode)) return false;
    if (filter_mode == 0) {
        int64_t n = 0;
        return check.keys_hold(3) && check.count(table_length, 1, count_limit, n) &&
               check.state_holds(mode_data + 2 * n);
    }
    if (filter_mode == 1) {
        int64_t nb = 0;
        int64_t na = 0;
        return check.keys_hold(2) && check.count(feed_forward_count, 1, count_limit, nb) &&
               check.count(feedback_count, 0, count_limit, na) && check.state_holds(mode_data + 2 * nb - 1 + 2 * na);
    }
    int64_t n = 0;
    if (!check.count(map_length, 0, count_limit, n) || !check.state_holds(mode_data + 2 * n) ||
        !check.cstate_holds(2 * n) || !check.keys_hold(n)) {
        return false;
    }
    if (arrays.model == nullptr) return check.fail("no time-domain model to filter with.");
    if (static_cast<int64_t>(arrays.model->keys.size()) != n) {
        return check.fail("the map has " + std::to_string(n) + " entries for a model with " +
                          std::to_string(arrays.model->keys.size()) + " keys.");
    }
    int64_t index = 0;
    for (int64_t j = 0; j < n; ++j) {
        if (!check.count(mode_data + j, 0, arrays.key_count - 1, index)) return false;
        if (!check.count(mode_data + n + j, 0, n - 1, index)) return false;
    }
    return true;
}

// The four table blocks from `offset`; each holds n >= 1 and 3n + 2 values.
bool check_tables(StateCheck& check, int64_t offset) {
    for (int table = 0; table < 4; ++table) {
        int64_t n = 0;
        if (!check.count(offset, 1, count_limit, n) || !check.state_holds(offset + 3 * n + 2)) return false;
        offset += 3 * n + 2;
    }
    return true;
}

bool check_waveguide(StateCheck& check) {
    using enum kernels::analytic_waveguide::Slot;
    int64_t sections = 0;
    int64_t modes = 0;
    int64_t taps = 0;
    if (!check.state_holds(section_data) || !check.count(section_count, 0, count_limit, sections) ||
        !check.count(mode_count, 0, count_limit, modes) || !check.count(tap_count, 0, count_limit, taps) ||
        !check.keys_hold(2 * modes) || !check.state_holds(section_data + 4 * sections)) {
        return false;
    }
    if (taps > 0 && !check.position(history_position, taps)) return false;
    int64_t highest_slot = -1;
    for (int64_t j = 0; j < sections; ++j) {
        int64_t slot = 0;
        if (!check.count(section_data + j, -count_limit, count_limit, slot)) return false;
        highest_slot = std::max(highest_slot, slot);
    }
    if (highest_slot >= 0 && taps == 0) return check.fail("a section has a dispersion slot but there are no taps.");
    if (highest_slot >= 0 && (highest_slot + 1) * modes > count_limit / std::max<int64_t>(taps, 1)) {
        return check.fail("the dispersion histories are too large.");
    }
    const int64_t histories = highest_slot >= 0 ? 2 * (highest_slot + 1) * modes * taps : 0;
    return check.cstate_holds(2 * sections + taps + histories) && check_tables(check, section_data + 4 * sections);
}

bool check_ring(StateCheck& check) {
    using enum kernels::ring::Slot;
    int64_t length = 0;
    int64_t lifetimes = 0;
    if (!check.state_holds(lifetime_grid) || !check.count(cavity_length, 0, count_limit, length) ||
        !check.count(lifetime_count, 0, count_limit, lifetimes) || !check.state_holds(lifetime_grid + 2 * lifetimes) ||
        !check.cstate_holds(4 + 2 * length)) {
        return false;
    }
    if (length > 0 && (!check.position(coupler_1_position, length) || !check.position(coupler_2_position, length))) {
        return false;
    }
    const bool add_drop = check.at(add_drop_flag) != 0;
    const bool driven = check.at(drive_enabled) != 0;
    return check.keys_hold((add_drop ? 4 : 2) + (driven ? 1 : 0));
}

bool check_kernel(StateCheck& check, const NativeKernel& kernel, const NativeKernelArrays& arrays) {
    const std::string_view name = kernel.name;
    int64_t n = 0;
    int64_t m = 0;
    if (name == "differential") return check.keys_hold(2) && check.state_holds(kernels::differential::size);
    if (name == "integral") {
        return check.state_holds(kernels::integral::size) &&
               check.keys_hold(check.at(kernels::integral::reset_enabled) != 0 ? 3 : 2);
    }
    if (name == "expression") {
        if (arrays.expression == nullptr) return check.fail("no expression to evaluate.");
        const auto parameters = static_cast<int64_t>(arrays.expression->parameter_count);
        const auto entries = static_cast<int64_t>(arrays.expression->entries.size());
        return check.state_holds(parameters) && check.keys_hold(std::max(parameters, entries - parameters));
    }
    if (name == "cw_laser") {
        return check.keys_hold(1) && check.state_holds(kernels::cw_laser::size) && check.cstate_holds(2);
    }
    if (name == "optical_noise") {
        return check.keys_hold(1) && check.state_holds(kernels::optical_noise::size) && check.cstate_holds(2);
    }
    if (name == "optical_amplifier") {
        return check.keys_hold(2) && check.state_holds(kernels::optical_amplifier::size) && check.cstate_holds(1);
    }
    if (name == "electrical_amplifier") {
        return check.keys_hold(2) && check.state_holds(kernels::electrical_amplifier::size);
    }
    if (name == "phase_mod") {
        using enum kernels::phase_mod::Slot;
        return check.keys_hold(3) && check.state_holds(size) && check_latency(check, latency_length, latency_position);
    }
    if (name == "amplitude_mod") return check.keys_hold(3) && check.state_holds(kernels::amplitude_mod::size);
    if (name == "mzm") {
        using enum kernels::mzm::Slot;
        return check.state_holds(size) && check.keys_hold(check.at(dual_drive) != 0 ? 4 : 3);
    }
    if (name == "terminated_mod") {
        using enum kernels::terminated_mod::Slot;
        return check.keys_hold(3) && check.state_holds(response_taps) &&
               check.count(response_length, 1, count_limit, n) && check.state_holds(response_taps + 2 * n - 1) &&
               check_latency(check, latency_length, latency_position);
    }
    if (name == "photodiode") {
        using enum kernels::photodiode::Slot;
        return check.keys_hold(2) && check.state_holds(coloured_taps) && check.cstate_holds(1) &&
               check.count(coloured_tap_count, -count_limit, count_limit, m) &&
               check.state_holds(m > 0 ? coloured_taps + 2 * m - 1 : coloured_taps);
    }
    if (name == "avalanche_photodiode") {
        return check.keys_hold(2) && check.state_holds(kernels::avalanche_photodiode::size) && check.cstate_holds(1);
    }
    if (name == "filter") return check_filter(check, arrays);
    if (name == "analytic_waveguide") return check_waveguide(check);
    if (name == "polarization_mode_dispersion") {
        using enum kernels::polarization_mode_dispersion::Slot;
        return check.keys_hold(4) && check.count(tap_count, 1, count_limit, n) && check.position(history_position, n) &&
               check.cstate_holds(8 * n);
    }
    if (name == "ring") return check_ring(check);
    if (name == "semiconductor_amplifier") {
        using enum kernels::semiconductor_amplifier::Slot;
        return check.keys_hold(2) && check.state_holds(size) && check.cstate_holds(1) &&
               check.count(iteration_count, -count_limit, iteration_limit, n);
    }
    if (name == "electro_absorption_mod") {
        using enum kernels::electro_absorption_mod::Slot;
        return check.keys_hold(3) && check.state_holds(absorption_grid) &&
               check.count(table_length, 1, count_limit, m) && check.state_holds(absorption_grid + 2 * m) &&
               check_latency(check, latency_length, latency_position);
    }
    if (name == "optical_pulse") {
        using enum kernels::optical_pulse::Slot;
        return check.keys_hold(1) && check.state_holds(phase_sequence) && check.cstate_holds(2) &&
               check.positive(nominal_period) && check.count(phase_sequence_length, 1, count_limit, n) &&
               check.count(pulse_slot_count, 1, count_limit, m) && check.state_holds(phase_sequence + n + 2 * m) &&
               check.truncated_position(phase_position) && check.truncated_position(slot_position);
    }
    if (name == "waveform") {
        using enum kernels::waveform::Slot;
        if (!check.keys_hold(1) || !check.state_holds(pattern) || !check.positive(nominal_period) ||
            !check.count(pattern_length, 0, count_limit, n) || !check.count(waveform_slot_count, 1, count_limit, m) ||
            !check.state_holds(pattern + n + 2 * m) || !check.truncated_position(slot_position)) {
            return false;
        }
        return n == 0 || check.position(pattern_register, 2 * n);
    }
    if (name == "dm_laser") {
        using enum kernels::dm_laser::Slot;
        return check.keys_hold(2) && check.state_holds(size) && check.cstate_holds(1) &&
               check.count(substep_count, -count_limit, iteration_limit, n);
    }
    return check.fail("not a kernel of the library.");
}

}  // namespace

bool check_native_kernel_state(const NativeKernel& kernel, const NativeKernelArrays& arrays, ErrorHandler& errors) {
    StateCheck check(kernel, arrays, errors);
    if (arrays.key_count < 0 || arrays.state_size < 0 || arrays.cstate_size < 0 ||
        (arrays.state == nullptr && arrays.state_size > 0)) {
        return check.fail("invalid array sizes.");
    }
    return check_kernel(check, kernel, arrays) && !check.failed();
}

bool PreparedKernel::prepare(const NativeKernel& kernel, void* context, const NativeKernelArrays& arrays,
                             ErrorHandler& errors) {
    kernel_ = nullptr;
    context_ = context;
    // The check reads the copy, not the arrays: what it passes is what the run indexes through.
    shape_.clear();
    if (arrays.state && arrays.state_size > 0) shape_.assign(arrays.state, arrays.state + arrays.state_size);
    NativeKernelArrays copied = arrays;
    copied.state = shape_.data();
    if (!check_native_kernel_state(kernel, copied, errors)) return false;
    expression_values_.clear();
    if (arrays.expression) expression_values_ = arrays.expression->evaluation_values();
    kernel_ = &kernel;
    return true;
}

NativeStepFunction PreparedKernel::step() const {
    if (!kernel_) return nullptr;
    return kernel_->prepared_step ? kernel_->prepared_step : kernel_->step;
}

void* PreparedKernel::context() { return kernel_ && kernel_->prepared_step ? this : context_; }

}  // namespace tessel
