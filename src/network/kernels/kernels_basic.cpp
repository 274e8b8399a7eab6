// The generator, the shared numeric routines and the general-purpose kernels: differential,
// integral, expression, noise sources, amplifiers and filters.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "core/expression.hpp"
#include "core/mix_bits.hpp"
#include "network/kernels/kernel_support.hpp"
#include "network/kernels/native_kernel_steps.hpp"
#include "network/time_domain_model.hpp"

namespace tessel {

using kernels::Complex;
using kernels::nint;

namespace {


// Keeps the top 53 bits of the mixed word, the width of a double's significand, so the result is
// an exact multiple of 2^-53 in [0, 1): 0 can occur, 1 cannot.
double unit_interval(uint64_t z) { return static_cast<double>(mix_bits(z) >> 11) * 0x1.0p-53; }

}  // namespace

// One standard normal value by the Box-Muller transform. The two slots carry the uint64 bits of a
// seed and a counter inside doubles, so they must be copied as they are and not computed with. The
// sequence depends on these two slots alone: restoring both replays it.
double gaussian_draw(double* generator) {
    constexpr uint64_t golden = 0x9E3779B97F4A7C15ULL;
    const uint64_t seed = std::bit_cast<uint64_t>(generator[0]);
    const uint64_t counter = std::bit_cast<uint64_t>(generator[1]);
    // A draw uses up two counter values: from counter 0 it mixes seed + golden and seed + 2 *
    // golden and leaves 2, so the next draw begins at seed + 3 * golden.
    generator[1] = std::bit_cast<double>(counter + 2);
    const uint64_t z1 = seed + (counter + 1) * golden;
    const uint64_t z2 = z1 + golden;
    const double u1 = unit_interval(z1);
    const double u2 = unit_interval(z2);
    // u1 can be 0 but not 1, so 1 - u1 lies in (0, 1] and the logarithm stays finite.
    return std::sqrt(-2.0 * std::log(1.0 - u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// Needs an ascending grid of at least two points. On {0, 1, 3}, x = 2 gives index 1 and fraction
// 0.5, and x = 3 gives index 1 and fraction 1, because the index stops at n - 2. With `no_clamp`
// an x off the grid gives a fraction below 0 or above 1, which extends the end interval for the
// caller.
IntervalPosition interval_lookup(const double* grid, int64_t n, bool no_clamp, double x) {
    if (!no_clamp) x = std::min(std::max(grid[0], x), grid[n - 1]);
    const int64_t p = std::upper_bound(grid, grid + n, x) - grid;
    const int64_t i = std::min(std::max<int64_t>(p - 1, 0), n - 2);
    return {i, (x - grid[i]) / (grid[i + 1] - grid[i])};
}

// Takes the iteration count from the state; a caller that holds a checked count passes it to the
// overload below instead.
double saturate_gain(const double* s, double h, double power) {
    return saturate_gain(s, nint(s[kernels::semiconductor_amplifier::iteration_count]), h, power);
}

// Fixed-point iteration from the starting gain `h`; zero iterations return `h` unchanged. Both
// branches relax towards the unsaturated gain twice a pass, once before and once after the
// saturation formula.
double saturate_gain(const double* s, int64_t iterations, double h, double power) {
    using enum kernels::semiconductor_amplifier::Slot;
    const double h0 = s[unsaturated_gain];
    const double saturation = s[saturation_power];
    const double factor = s[saturation_factor];
    const double relax = s[relaxation];
    if (saturation > 0 && power > 0) {
        const double e = std::exp(-power * factor / saturation);
        for (int64_t k = 0; k < iterations; ++k) {
            double x = h0 + relax * (h - h0);
            x = -std::log1p(std::expm1(-x) * e);
            h = h0 + relax * (x - h0);
        }
    } else {
        // Without power the factor e would be 1 and the logarithm formula would return x itself,
        // so only the two relaxations remain. With h0 = 2, relax = 0.5 and h = 1, one pass gives
        // 1.5 and then 1.75.
        for (int64_t k = 0; k < iterations; ++k) h = h0 + relax * (h0 + relax * (h - h0) - h0);
    }
    return h;
}

namespace kernels {

// The output is formed before the state moves, so calls without `update` can be repeated at the
// same time step and see the same delayed input.
int64_t differential_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                          Complex*) {
    using enum differential::Slot;
    const double x = in[0].real();
    out[0] = 0;
    out[1] = Complex((x - s[delayed_input]) * s[gain], 0);
    if (update) {
        // Above 1 the difference spans two steps, otherwise one. With gain 1, zeroed slots and
        // inputs 1, 4, 9 the two-step form gives 1, 4, 8. The older value must be moved on before
        // `last_input` is overwritten.
        if (s[mode] > 1) {
            s[delayed_input] = s[last_input];
            s[last_input] = x;
        } else {
            s[delayed_input] = x;
        }
    }
    return 0;
}

int64_t integral_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s, Complex*) {
    using enum integral::Slot;
    const bool with_reset = fixed[reset_enabled] != 0;
    double y = s[gain] * in[0].real() + s[accumulated];
    double r = 0;
    if (with_reset) {
        r = in[2].real();
        const double d = r - s[previous_reset_input];
        const bool rising = d > s[reset_threshold];
        const bool falling = -d > s[reset_threshold];
        const int64_t mode = whole_part(s[edge_mode]);
        // Mode 0 resets on a falling edge, mode 1 on a rising edge, other modes on both. With mode
        // 1 and threshold 0.5, a reset input going from 0 to 1 replaces the sum, this step's input
        // included.
        if ((rising && (mode != 0 || falling)) || (!rising && falling && mode != 1)) y = s[reset_value];
    }
    // The limits apply before the sum is stored, so the accumulator does not run on beyond them
    // and leaves a limit as soon as the input turns.
    y = std::min(std::max(y, s[lower_limit]), s[upper_limit]);
    out[0] = 0;
    out[1] = Complex(y, 0);
    if (with_reset) out[2] = 0;
    if (update) {
        s[accumulated] = y;
        s[previous_reset_input] = r;
    }
    return 0;
}

// The first `parameter_count` entries are the inputs and the rest are the results. The results are
// read back from the Expression itself, so they must be copied out before it is evaluated again.
int64_t expression_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t, int64_t, void* context, double* s,
                        Complex*) {
    auto& expression = *static_cast<Expression*>(context);
    const auto m = static_cast<std::size_t>(expression.parameter_count);
    for (std::size_t k = 0; k < m; ++k) s[k] = in[k].real();
    expression.evaluate(s, m);
    const std::size_t e = expression.entries.size();
    // Written as j + m < e because the sizes are unsigned: e - m would wrap to a huge count if e
    // were smaller.
    for (std::size_t j = 0; j + m < e; ++j) out[j] = Complex(expression.entries[m + j].value, 0);
    return 0;
}

// Same steps, but the results land in the caller's `values`, indexed like the entries, so it needs
// room for all of them.
int64_t expression_values_step(const Expression& expression, double* values, const Complex* in, Complex* out,
                               double* s) {
    const auto m = static_cast<std::size_t>(expression.parameter_count);
    for (std::size_t k = 0; k < m; ++k) s[k] = in[k].real();
    expression.evaluate_in(s, m, values);
    const std::size_t e = expression.entries.size();
    for (std::size_t j = 0; j + m < e; ++j) out[j] = Complex(values[m + j], 0);
    return 0;
}

int64_t optical_noise_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                           Complex* c) {
    using enum optical_noise::Slot;
    // The first call draws the sample for its own step; later ones come from the previous
    // `update`. Calls repeated without `update` therefore see the same noise while the reflected
    // part follows the input.
    if (s[drawn] == 0) {
        c[1] = s[amplitude] * draw_pair(s + generator);
        s[drawn] = 1;
    }
    out[0] = c[1] + c[0] * in[0];
    if (update) c[1] = s[amplitude] * draw_pair(s + generator);
    return 0;
}

int64_t optical_amplifier_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                               Complex* c) {
    using enum optical_amplifier::Slot;
    if (s[drawn] == 0) {
        c[0] = s[noise_amplitude] * draw_pair(s + generator);
        s[drawn] = 1;
    }
    const Complex x = in[0];
    out[0] = 0;
    out[1] = s[field_gain] * x + c[0];
    if (update) c[0] = s[noise_amplitude] * draw_pair(s + generator);
    return 0;
}

int64_t electrical_amplifier_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*,
                                  double* s, Complex*) {
    using enum electrical_amplifier::Slot;
    if (s[drawn] == 0) {
        s[noise_sample] = s[noise_amplitude] * gaussian_draw(s + generator);
        s[drawn] = 1;
    }
    const double x = in[0].real();
    const double x1 = in[1].real();
    const double v = s[filter_pole] * s[filter_state] + s[filter_input_weight] * x;
    const double r = v / std::sqrt(s[compression] * v * v + 1);
    // The factor stops at 0, since beyond that the cubic term would reverse the sign of the
    // output: with cubic = 0.25 it reaches 0 at r = 2.
    double q = 1 - s[cubic] * r * r;
    if (!(q >= 0)) q = 0;
    double y = r * q;
    if (s[output_limit] > 0) y = s[output_limit] * std::tanh(y / s[output_limit]);
    out[0] = Complex(s[input_reflection] * x, 0);
    out[1] = Complex(s[noise_sample] + s[output_reflection] * x1 + y, 0);
    if (update) {
        // The state keeps the filtered value before compression and limiting, so neither feeds
        // back into the filter.
        s[filter_state] = v;
        s[noise_sample] = s[noise_amplitude] * gaussian_draw(s + generator);
    }
    return 0;
}

int64_t filter_step(const double* fixed, const Complex* in, Complex* out, int64_t time_index, int64_t update, int64_t shutdown,
                    void* context, double* s, Complex* c) {
    using enum filter::Slot;
    // Mode and lengths come from `fixed`, which for a prepared run is the checked copy, because
    // the pointers below are laid out from them.
    const int64_t filter_mode = nint(fixed[mode]);
    if (filter_mode == 0) {
        const int64_t n = nint(fixed[table_length]);
        double g;
        // One grid point forms no interval, which `interval_lookup` needs.
        if (n == 1) {
            g = s[mode_data + 1];  // the one cutoff value after the one grid point
        } else {
            const double* grid = s + mode_data;
            const double* values = grid + n;
            const IntervalPosition at =
                interval_lookup(grid, n, s[extrapolate] != 0, s[tuning_scale] * in[2].real());
            g = values[at.index] + (values[at.index + 1] - values[at.index]) * at.fraction;
        }
        // Extrapolation can give a negative cutoff, whose exponential would exceed 1 and make the
        // state grow. Capped at 1, the output just holds its last value.
        const double h = std::min(std::exp(-2 * std::numbers::pi * g * s[time_step]), 1.0);
        const double y = (1 - h) * in[0].real() + h * s[low_pass_state];
        out[0] = 0;
        out[1] = Complex(s[output_gain] * y, 0);
        out[2] = 0;
        if (update) s[low_pass_state] = y;
        return 0;
    }
    if (filter_mode == 1) {
        const int64_t nb = nint(fixed[feed_forward_count]);
        const int64_t na = nint(fixed[feedback_count]);
        const double* b = s + mode_data;
        const double* a = b + nb;
        double* inputs = s + mode_data + nb + na;  // nb - 1 values, newest first
        double* outputs = inputs + (nb - 1);  // na values, newest first
        const double x = in[0].real();
        double y = b[0] * x;
        for (int64_t k = 1; k < nb; ++k) y += b[k] * inputs[k - 1];
        // The feedback coefficients begin with the one for the previous output; the current output
        // has an implied coefficient of 1.
        for (int64_t j = 0; j < na; ++j) y -= a[j] * outputs[j];
        out[0] = 0;
        out[1] = Complex(s[output_gain] * y, 0);
        if (update) {
            // The shift drops the oldest value: {x1, x2} becomes {x, x1}. With nb = 1 there is no
            // history, and the end of the source range would lie before its start.
            if (nb > 1) {
                std::copy_backward(inputs, inputs + nb - 2, inputs + nb - 1);
                inputs[0] = x;
            }
            if (na >= 1) {
                std::copy_backward(outputs, outputs + na - 1, outputs + na);
                // The output is kept without the output gain, so the gain stays outside the
                // recursion.
                outputs[0] = y;
            }
        }
        return 0;
    }
    const int64_t n = nint(fixed[map_length]);
    const double* input_map = fixed + mode_data;
    const double* output_map = input_map + n;
    // The first n entries of `c` are the model's inputs in its own order and the next n its
    // outputs; the two maps translate to and from the kernel's keys.
    for (int64_t j = 0; j < n; ++j) c[j] = in[nint(input_map[j])];
    const int64_t rc = time_domain_model_native_step(c, c + n, time_index, update, shutdown, context, nullptr, nullptr);
    // A failed model step is passed on before any output is written.
    if (rc != 0) return rc;
    for (int64_t j = 0; j < n; ++j) out[j] = c[n + nint(output_map[j])];
    // A one-key model has no second output to scale; writing out[1] would leave the outputs.
    if (n > 1) out[1] *= s[output_gain];
    return 0;
}

int64_t semiconductor_amplifier_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*,
                                     double* s, Complex* c) {
    using enum semiconductor_amplifier::Slot;
    const Complex x = in[0];
    const double power = std::norm(x);
    const int64_t iterations = nint(fixed[iteration_count]);
    const double h1 = saturate_gain(s, iterations, s[integrated_gain], power);
    // h1 is the logarithm of the power gain, so the field takes half of it: h1 = ln 4 doubles the
    // field and quadruples the power.
    Complex y = std::exp(Complex(h1 / 2, -s[linewidth_enhancement] * h1 / 2)) * x;
    if (s[spontaneous_emission] > 0) {
        if (s[drawn] == 0) {
            // The draw is stored unscaled, because its strength depends on the gain found in the
            // current call.
            c[0] = draw_pair(s + generator);
            s[drawn] = 1;
        }
        y += std::sqrt(s[spontaneous_emission] * std::expm1(h1)) * s[noise_scale] * c[0];
    }
    out[0] = 0;
    out[1] = y;
    if (update) {
        s[integrated_gain] = saturate_gain(s, iterations, h1, power);
        if (s[spontaneous_emission] > 0) c[0] = draw_pair(s + generator);
    }
    return 0;
}

}  // namespace kernels
}  // namespace tessel
