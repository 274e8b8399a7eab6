// Source and receiver kernels: lasers, pulse trains, electrical waveforms and photodiodes.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/circle_constants.hpp"
#include "network/kernels/kernel_support.hpp"
#include "network/kernels/native_kernel_steps.hpp"

namespace tessel::kernels {

namespace {

// Forms the field from the present phase and then moves the phase on for the next step; the other
// order would skip the starting phase.
void cw_laser_update(double* s, Complex* c) {
    using enum cw_laser::Slot;
    double power = s[mean_power];
    if (s[intensity_noise] > 0) power += s[intensity_noise] * gaussian_draw(s + generator);
    // Intensity noise can push the power below 0, where the square root has no real value, so the
    // field is 0 for that step.
    c[1] = power > 0 ? std::sqrt(power) * Complex(std::cos(s[phase]), std::sin(s[phase])) : Complex(0, 0);
    s[phase] += s[phase_increment];
    if (s[sweep_amplitude] != 0) {
        // Position within the sweep, taken at the middle of each step so that the samples lie
        // evenly about 0. With a period of 4 steps it is 0.125, 0.375, 0.625 and 0.875.
        const double m = std::fmod((s[sweep_count] + 0.5) / s[sweep_period], 1.0);
        double w;
        if (s[sweep_shape] == 0) {
            w = m - 0.5;
        } else {
            // The triangle gives -0.25, 0.25, 0.25 and -0.25 at those positions, the ramp above
            // -0.375 to 0.375. Both sum to 0, so a whole sweep leaves no net phase.
            w = m < 0.5 ? 2 * m - 0.5 : 1.5 - 2 * m;
        }
        s[phase] += s[sweep_amplitude] * w;
        s[sweep_count] += 1;
    }
    // The noise adds to the running phase and is not taken back, so the phase makes a random walk.
    if (s[phase_noise] > 0) s[phase] += s[phase_noise] * gaussian_draw(s + generator);
}

// Moves a grid time forward by whole periods while the next grid point is not after t. A jump
// first, so that a far start costs no loop; the loop stops as well once a period no longer moves
// the time (a period far below its resolution).
void advance_grid(double& grid_time, double period, double t) {
    // Written as a negation so that a NaN period returns here too.
    if (!(period > 0)) return;
    const double periods = std::floor((t - grid_time) / period);
    // Stops one period short and leaves the last move to the loop, which absorbs rounding in the
    // division. From 0 with period 2 and t = 7 it jumps to 4, and the loop goes to 6.
    if (periods > 1) grid_time += (periods - 1) * period;
    while (grid_time + period <= t && grid_time + period > grid_time) grid_time += period;
}

}  // namespace

int64_t cw_laser_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                      Complex* c) {
    using enum cw_laser::Slot;
    // The first call prepares its own field; afterwards c[1] was made by the previous `update`, so
    // repeated calls differ only in the reflected input.
    if (s[drawn] == 0) {
        cw_laser_update(s, c);
        s[drawn] = 1;
    }
    out[0] = c[1] + c[0] * in[0];
    if (update) cw_laser_update(s, c);
    return 0;
}

// Integrates the photon density, carrier density and optical phase over one time step and returns
// 2 when the result is unusable. Temperature and noise are held constant during the step and
// renewed only on `update`.
int64_t dm_laser_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                      Complex* c) {
    using enum dm_laser::Slot;
    // A noise that is switched off takes no draw, so it does not shift the random sequence of the
    // other.
    const auto redraw = [s] {
        s[amplitude_noise_value] = s[amplitude_noise] > 0 ? s[amplitude_noise] * gaussian_draw(s + generator) : 0;
        s[phase_noise_value] = s[phase_noise] > 0 ? s[phase_noise] * gaussian_draw(s + generator) : 0;
    };
    if (s[drawn] == 0) {
        redraw();
        s[drawn] = 1;
    }
    const bool thermal = s[thermal_coefficient] > 0;
    const double temperature = s[temperature_rise];
    const double drive = in[1].real() / s[drive_scale];
    double current = drive;
    double n0 = s[transparency_density];
    double g0 = s[gain_coefficient];
    // The temperature left by the previous update adjusts the parameters before the rate equations
    // capture them. The gain factor stops at 0, so strong heating cannot turn the gain coefficient
    // negative.
    if (thermal) {
        if (s[transparency_temperature] > 0) n0 *= std::exp(temperature / s[transparency_temperature]);
        if (s[gain_temperature] > 0) g0 *= std::max(1 - s[gain_temperature] * temperature, 0.0);
        if (s[efficiency_temperature] > 0) current = drive * std::exp(-temperature / s[efficiency_temperature]);
    }
    const double tau_n = s[carrier_lifetime], confinement = s[confinement_factor], compression = s[gain_compression];
    const double alpha = s[linewidth_enhancement], tau_p = s[photon_lifetime];
    const double beta = s[spontaneous_emission], charge_volume = s[charge_volume_product];
    struct Rates {
        double photons, carriers, phase;
    };
    const auto derivatives = [&](double S, double N) {
        const double gain = g0 * (N - n0) / (1 + compression * S);
        // The stimulated term gain * S leaves the carriers and enters the photons times the
        // confinement factor. Gain compression acts on the densities, while the phase rate uses
        // the uncompressed gain.
        return Rates{(confinement * gain - 1 / tau_p) * S + confinement * beta * N / tau_n,
                     current / charge_volume - gain * S - N / tau_n,
                     alpha / 2 * (confinement * g0 * (N - n0) - 1 / tau_p)};
    };
    double S = s[photon_density];
    double N = s[carrier_density];
    double phi = s[optical_phase];
    const int64_t substeps = nint(fixed[substep_count]);
    if (substeps > 0) {
        // Each substep is one classical fourth-order Runge-Kutta step. The phase is not passed to
        // the rates because none of them depends on it; it is only integrated along. With no
        // substeps the densities and phase stay as they are.
        const double h = s[time_step] / static_cast<double>(substeps);
        for (int64_t k = 0; k < substeps; ++k) {
            const Rates k1 = derivatives(S, N);
            const Rates k2 = derivatives(S + h / 2 * k1.photons, N + h / 2 * k1.carriers);
            const Rates k3 = derivatives(S + h / 2 * k2.photons, N + h / 2 * k2.carriers);
            const Rates k4 = derivatives(S + h * k3.photons, N + h * k3.carriers);
            S += (k1.photons + 2 * k2.photons + 2 * k3.photons + k4.photons) * h / 6;
            N += (k1.carriers + 2 * k2.carriers + 2 * k3.carriers + k4.carriers) * h / 6;
            phi += (k1.phase + 2 * k2.phase + 2 * k3.phase + k4.phase) * h / 6;
        }
    }
    // The negated comparison catches NaN as well as a negative photon density. It returns before
    // the outputs, densities and phase are written.
    if (!(S >= 0) || !std::isfinite(N) || !std::isfinite(phi)) return 2;
    // Amplitude noise below -1 would make the power negative, so the product is held at 0 before
    // the square root.
    Complex field = std::sqrt(std::max(S * s[output_coupling] * (1 + s[amplitude_noise_value]), 0.0)) *
                    std::exp(Complex(0, -(phi + s[phase_noise_value])));
    if (thermal && s[thermal_frequency] != 0) field *= std::exp(Complex(0, s[thermal_phase]));
    out[0] = c[0] * in[0] + field;
    out[1] = 0;
    if (update) {
        // The phase noise just emitted becomes part of the stored phase and so accumulates. This
        // must come before `redraw`, which replaces the value.
        s[optical_phase] = phi + s[phase_noise_value];
        s[photon_density] = S;
        s[carrier_density] = std::max(N, 0.0);
        redraw();
        if (thermal) {
            const double voltage = drive > 0 ? s[diode_voltage] + drive * s[series_resistance] : 0;
            // Electrical power less the light let out, held at 0 so that the device is not cooled
            // below its reference. A drive of 0 or less counts as no electrical power.
            const double dissipated = std::max(voltage * drive - s[output_coupling] * S, 0.0) * s[thermal_coefficient];
            // First-order approach to the steady temperature: from 0, with a target of 10 and
            // smoothing 0.9, the rise becomes 1.
            s[temperature_rise] = (s[temperature_rise] - dissipated) * s[thermal_smoothing] + dissipated;
            if (s[thermal_frequency] != 0) {
                const double shift = -s[thermal_frequency_scale] * s[thermal_frequency] * s[temperature_rise];
                // A shift of more than half a turn per step cannot be told from a shift the other
                // way in sampled light. The flag is only set here and not cleared.
                if (std::fabs(shift) * s[time_step] > 0.5) s[thermal_aliasing] = 1;
                s[thermal_phase] -= two_pi * shift * s[time_step];
            }
        }
    }
    return 0;
}

// c[1] holds the pulse field for the current step, and `update` prepares the one for the next.
// Pulses live in slots, and a NaN centre marks an empty one, so overlapping pulses can each keep
// their own phase.
int64_t optical_pulse_step(const double* fixed, const Complex* in, Complex* out, int64_t time_index, int64_t update, int64_t, void*,
                           double* s, Complex* c) {
    using enum optical_pulse::Slot;
    const double period = s[nominal_period];
    const int64_t mode = nint(s[pattern_mode]);
    const int64_t phase_count = nint(fixed[phase_sequence_length]);
    const int64_t slot_count = nint(fixed[pulse_slot_count]);
    const double* phases = s + phase_sequence;
    double* slots = s + phase_sequence + phase_count;  // (centre, phase) pairs
    const auto field = [s](double centre, double phase, double t) {
        const double x = (t - centre) * s[inverse_width];
        // At |x| = 1 the envelope is exp(-1) of its peak for any order; a higher order flattens
        // the top and steepens the edges.
        return s[amplitude] *
               std::exp(Complex(-std::pow(x * x, s[order]), phase - (t * s[frequency_offset] + x * x * s[chirp])));
    };
    const auto amplitude_factor = [s] {
        if (!(s[amplitude_noise] > 0)) return 1.0;
        const double v = 1 + s[amplitude_noise] * gaussian_draw(s + generator);
        // The noise acts on power, hence the square root, and a negative power counts as 0.
        return std::sqrt(v > 0 ? v : 0.0);
    };
    const auto jitter = [s] { return s[timing_jitter] > 0 ? s[timing_jitter] * gaussian_draw(s + generator) : 0.0; };
    const auto next_phase = [&] {
        // The position moves before the read, so a pulse takes the entry after the stored
        // position. Only started pulses consume phases.
        s[phase_position] = std::fmod(s[phase_position] + 1, static_cast<double>(phase_count));
        return phases[ring_position(s[phase_position], phase_count)];
    };
    if (s[started] == 0) {
        s[started] = 1;
        c[1] = 0;
        const double t = static_cast<double>(time_index) * s[time_step];
        // A NaN grid time means that the train begins at the first step of the run.
        if (std::isnan(s[grid_time])) s[grid_time] = t;
        if (t >= s[grid_time]) {
            // Brings the grid to the period that contains t, so a run starting late joins the
            // train there. If t is still before the grid, the branch is skipped and the update
            // code starts the train.
            advance_grid(s[grid_time], period, t);
            s[next_start] = s[grid_time] + period + jitter();
            if (pattern_starts(mode, s[pattern_register])) {
                slots[0] = s[grid_time] + s[pulse_offset] / 2;
                slots[1] = next_phase() + (s[phase_noise] > 0 ? s[phase_noise] * gaussian_draw(s + generator) : 0.0);
                c[1] = field(slots[0], slots[1], t) * amplitude_factor();
            }
        }
    }
    out[0] = c[1] + c[0] * in[0];
    if (!update) return 0;
    const double t1 = static_cast<double>(time_index + 1) * s[time_step];
    // `next_start` is still NaN until the train has begun; the first period then starts on the
    // grid time itself.
    if (std::isnan(s[next_start])) {
        if (t1 >= s[grid_time]) {
            s[next_start] = s[grid_time] + period + jitter();
            if (pattern_starts(mode, s[pattern_register])) {
                slots[0] = s[grid_time] + s[pulse_offset] / 2;
                slots[1] = next_phase();
            }
        }
    } else if (t1 >= s[next_start]) {
        // The jitter is drawn whether or not the pattern gives a pulse. Because it is added to the
        // running start time, timing errors add up from period to period.
        const double step = period + jitter();
        if (pattern_starts(mode, s[pattern_register])) {
            // The next slot in turn is reused, so a pulse is dropped once `slot_count` newer ones
            // have started. The count must cover all pulses that still overlap.
            s[slot_position] = std::fmod(s[slot_position] + 1, static_cast<double>(slot_count));
            double* slot = slots + 2 * ring_position(s[slot_position], slot_count);
            // The centre uses the start time of this period, so it must be set before `next_start`
            // moves on.
            slot[0] = s[next_start] + s[pulse_offset] / 2;
            slot[1] = next_phase();
        }
        s[next_start] += step;
    }
    Complex sum = 0;
    for (int64_t k = 0; k < slot_count; ++k) {
        double* slot = slots + 2 * k;
        if (std::isnan(slot[0])) continue;
        // Each live pulse walks in phase on its own, one draw per step, so the number of draws
        // depends on the filled slots.
        if (s[phase_noise] > 0) slot[1] += s[phase_noise] * gaussian_draw(s + generator);
        sum += field(slot[0], slot[1], t1);
    }
    // Fields are summed before the noise factor, so overlapping pulses interfere and share one
    // amplitude fluctuation.
    c[1] = sum * amplitude_factor();
    return 0;
}

namespace {

// `x` is the age of the pulse in periods, not in seconds.
double waveform_shape(const double* s, double x) {
    using enum waveform::Slot;
    switch (nint(s[shape])) {
        case 0:
            return std::sin(two_pi * x);
        case 1: {
            const double duty = s[duty_cycle];
            // The shift by half the duty puts x = 0 in the middle of the rise. With duty 0.5, x =
            // 0 gives u = 0.25 and value 0, and x = 0.25 gives the peak of 1.
            const double shifted = x + duty / 2;
            const double u = shifted - std::floor(shifted);
            // Duties of 0 and 1 are pure falling and rising ramps; they are handled first because
            // the general formulas divide by duty and by 1 - duty.
            if (duty == 0) return 1 - 2 * u;
            if (duty == 1) return 2 * u - 1;
            if (u < duty) return 2 * u / duty - 1;
            return 1 - 2 * (u - duty) / (1 - duty);
        }
        case 2:
        case 3: {
            const bool raised_cosine = nint(s[shape]) == 3;
            if (x < s[rise]) {
                if (!(s[rise] > 0)) return 1;
                // With rise 0.2 and x = 0.05 the linear edge gives 0.25 and the raised cosine
                // about 0.15; both meet at 0.5 halfway.
                return raised_cosine ? 0.5 - 0.5 * std::cos(std::numbers::pi * x / s[rise]) : x / s[rise];
            }
            if (x < s[high_end]) return 1;
            // With no fall time the division is skipped and the level drops straight to 0.
            if (x < s[duration] && s[fall] > 0) {
                return raised_cosine ? 0.5 + 0.5 * std::cos(std::numbers::pi * (x - s[high_end]) / s[fall])
                                     : 1 - (x - s[high_end]) / s[fall];
            }
            return 0;
        }
        default:
            // The absolute value keeps the power defined for a fractional exponent when x lies
            // before the centre.
            return std::exp(-std::pow(std::fabs(s[gaussian_inverse_width] * (x - s[duration] / 2)),
                                      2 * s[gaussian_order]));
    }
}

// An explicit pattern of `length` bits is read cyclically, its position and last bit packed into the
// register slot.
bool waveform_pattern_starts(double* s, int64_t length) {
    using enum waveform::Slot;
    // Without explicit bits the register slot belongs to the pattern generator, which uses a
    // different encoding.
    if (length <= 0) return pattern_starts(nint(s[pattern_mode]), s[pattern_register]);
    // The slot holds 2 * position + last bit. With length 3 and the value 5 this reads bit 2; if
    // that bit is set, the new value is 1, which means position 0 with last bit 1.
    const int64_t position = ring_position(s[pattern_register], 2 * length) / 2;
    const double bit = s[pattern + position];
    const bool starts = !(bit == 0);
    s[pattern_register] = static_cast<double>(2 * ((position + 1) % length) + (starts ? 1 : 0));
    return starts;
}

}  // namespace

int64_t waveform_step(const double* fixed, const Complex*, Complex* out, int64_t time_index, int64_t update, int64_t, void*, double* s,
                      Complex*) {
    using enum waveform::Slot;
    const int64_t slot_count = nint(fixed[waveform_slot_count]);
    const int64_t length = nint(fixed[pattern_length]);
    // The slots follow the pattern bits, so their address depends on the checked pattern length.
    double* slots = s + pattern + length;  // (start, age in periods) pairs
    const auto jittered_period = [s] {
        return s[nominal_period] + (s[period_jitter] > 0 ? s[period_jitter] * gaussian_draw(s + generator) : 0.0);
    };
    const auto level = [s] {
        return s[output_offset] + (s[amplitude_noise] > 0 ? s[amplitude_noise] * gaussian_draw(s + generator) : 0.0);
    };
    if (s[started] == 0) {
        s[started] = 1;
        const double t = static_cast<double>(time_index) * s[time_step];
        if (std::isnan(s[grid_time])) s[grid_time] = t;
        if (t >= s[grid_time]) {
            advance_grid(s[grid_time], s[nominal_period], t);
            const double period = jittered_period();
            s[next_start] = s[grid_time] + period;
            s[current_period] = period;
            s[output_value] = level();
            if (t < s[stop_time] && waveform_pattern_starts(s, length)) {
                slots[0] = s[grid_time];
                slots[1] = 0;
                s[output_value] += s[amplitude] * waveform_shape(s, 0);
            }
        } else {
            // Before the grid time there is only the offset with its noise, and `next_start` is
            // left for the update code to set.
            s[output_value] = level();
        }
    }
    out[0] = Complex(s[output_value], 0);
    if (!update) return 0;
    const double t1 = static_cast<double>(time_index + 1) * s[time_step];
    // NaN means that the first period has not begun. It then starts on the grid time, which may
    // lie a fraction of a step before t1.
    if (std::isnan(s[next_start])) {
        if (t1 >= s[grid_time]) {
            const double period = jittered_period();
            s[next_start] = s[grid_time] + period;
            s[current_period] = period;
            if (t1 < s[stop_time] && waveform_pattern_starts(s, length)) {
                slots[0] = s[grid_time];
                slots[1] = 0;
            }
        }
    } else if (t1 >= s[next_start]) {
        for (int64_t k = 0; k < slot_count; ++k) {
            double* slot = slots + 2 * k;
            if (std::isnan(slot[0])) continue;
            // Before the period changes, the age reached so far is banked and the start moved to
            // t1, so that a jittered new period does not rescale the past. A pulse started at 0
            // with period 10 has age 1 at t1 = 10; if the next period is 8, its age at 14 is 1.5.
            slot[1] += (t1 - slot[0]) / s[current_period];
            slot[0] = t1;
        }
        if (t1 < s[stop_time] && waveform_pattern_starts(s, length)) {
            s[slot_position] = std::fmod(s[slot_position] + 1, static_cast<double>(slot_count));
            double* slot = slots + 2 * ring_position(s[slot_position], slot_count);
            // Starts at the exact period boundary and not at t1, so the age includes the fraction
            // of a step already passed.
            slot[0] = s[next_start];
            slot[1] = 0;
        }
        const double period = jittered_period();
        s[next_start] += period;
        // Must follow the loop that banks the ages, which still needs the old period.
        s[current_period] = period;
    }
    const double offset = level();
    double sum = 0;
    for (int64_t k = 0; k < slot_count; ++k) {
        double* slot = slots + 2 * k;
        if (std::isnan(slot[0])) continue;
        const double age = (t1 - slot[0]) / s[current_period] + slot[1];
        if (age > s[duration]) {
            // A finished pulse frees its slot by turning NaN, so later steps pass over it.
            slot[0] = slot[1] = std::nan("");
            continue;
        }
        sum += waveform_shape(s, age);
    }
    // Overlapping pulses can add up beyond the unit range: two at 0.7 give 1 and not 1.4. A NaN
    // sum becomes -1, the lower end.
    const double clamped = std::isnan(sum) ? -1.0 : std::min(std::max(sum, -1.0), 1.0);
    s[output_value] = offset + clamped * s[amplitude];
    return 0;
}

namespace {

// `m` coloured taps (0 or less: white noise).
void photodiode_noise_update(double* s, int64_t m) {
    using enum photodiode::Slot;
    // The white part has its own draw, independent of the coloured one. Without taps the function
    // ends after this single draw.
    s[noise_value] = gaussian_draw(s + generator);
    if (m <= 0) return;
    const double* taps = s + coloured_taps;
    double* history = s + coloured_taps + m;  // m - 1 earlier draws, newest first
    const double g = gaussian_draw(s + generator);
    double coloured = taps[0] * g;
    for (int64_t k = 1; k < m; ++k) coloured += taps[k] * history[k - 1];
    s[noise_value] += coloured;
    if (m >= 2) {
        // The shift comes after the sum, which still needs the old order. With two taps nothing
        // moves and the single entry is overwritten.
        std::copy_backward(history, history + m - 2, history + m - 1);
        history[0] = g;
    }
}

}  // namespace

int64_t photodiode_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                        Complex* c) {
    using enum photodiode::Slot;
    // Comes from the checked shape because it sets where the noise history begins and how far the
    // loops run.
    const int64_t taps = nint(fixed[coloured_tap_count]);
    if (s[drawn] == 0) {
        photodiode_noise_update(s, taps);
        s[drawn] = 1;
    }
    double power = std::norm(in[0]) * s[responsivity];
    if (s[saturation_power] > 0) {
        // Smooth saturation that tends to `saturation_power`: with exponent 1, an input equal to
        // the limit is halved.
        power /= std::pow(1 + std::pow(std::fabs(power) / s[saturation_power], s[saturation_exponent]),
                          1 / s[saturation_exponent]);
    }
    // The first step has no average yet and takes the present power, so the shot noise does not
    // build up from 0.
    const double averaged =
        s[averaging_started] != 0 ? s[averaged_power] + (power - s[averaged_power]) * s[averaging] : power;
    // The stored noise has no physical scale; its strength is worked out on each call from the
    // dark current and averaged light plus the thermal term.
    const double current =
        std::sqrt((2 * s[shot_charge] * (s[dark_current] + averaged) + s[thermal_noise]) * 0.5 / s[noise_bandwidth]) *
            s[noise_value] +
        power;
    // Order 1 is a one-pole filter whose memory is its last output, order 2 a biquad in transposed
    // form; other values leave the current unfiltered.
    const int64_t order = nint(s[filter_order]);
    double y = current;
    if (order == 1) {
        y = current * (1 - s[filter_b0]) + s[filter_b0] * s[filter_memory_1];
    } else if (order == 2) {
        y = s[filter_b0] * current + s[filter_memory_1];
    }
    double voltage = s[transimpedance] * y;
    // The limit bends only the output; the filter memories keep the unlimited value.
    if (s[output_limit] > 0) voltage = s[output_limit] * std::tanh(voltage / s[output_limit]);
    const Complex x = in[0];
    out[0] = c[0] * x;
    out[1] = Complex(voltage / s[output_divisor], 0);
    if (update) {
        if (order == 1) {
            s[filter_memory_1] = y;
        } else if (order == 2) {
            // The first memory must be written before the second, since it still needs the old
            // value of `filter_memory_2`.
            s[filter_memory_1] = s[filter_b1] * current - s[filter_a1] * y + s[filter_memory_2];
            s[filter_memory_2] = s[filter_b2] * current - s[filter_a2] * y;
        }
        s[averaged_power] = averaged;
        s[averaging_started] = 1;
        photodiode_noise_update(s, taps);
    }
    return 0;
}

int64_t avalanche_photodiode_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*,
                                  double* s, Complex* c) {
    using enum avalanche_photodiode::Slot;
    const double m = s[multiplication];
    const double excess = s[excess_noise_factor];
    const auto noise = [&](double primary) {
        // Light and bulk dark current are multiplied and carry the excess noise, while the surface
        // current bypasses the gain. It enters the signal current below in the same way: gain 10,
        // bulk 1, light 4 and surface 3 give 53.
        const double multiplied = m * m * excess * (primary + s[bulk_dark_current]) + s[surface_dark_current];
        const double sigma =
            std::sqrt((2 * s[charge_factor] * multiplied + s[thermal_noise]) * 0.5 / s[noise_bandwidth]);
        return sigma * gaussian_draw(s + generator);
    };
    if (s[drawn] == 0) {
        // The first sample is scaled as if there were no light, because no earlier step has
        // supplied a level.
        s[noise_value] = noise(0);
        s[drawn] = 1;
    }
    const double power = std::norm(in[0]) * s[responsivity];
    double current = (s[bulk_dark_current] + power) * m + s[surface_dark_current];
    if (s[saturation_current] > 0) {
        current /= std::pow(1 + std::pow(std::fabs(current) / s[saturation_current], s[saturation_exponent]),
                            1 / s[saturation_exponent]);
    }
    // Moves the filter state by a fraction of its distance to the noisy current, so signal and
    // noise are both band-limited: from 0 towards 8 with factor 0.25 it reaches 2.
    const double y = s[filter_state] + (current + s[noise_value] - s[filter_state]) * s[bandwidth_factor];
    const Complex x = in[0];
    out[0] = c[0] * x;
    out[1] = Complex(s[output_gain] * y / s[output_divisor], 0);
    if (update) {
        s[filter_state] = y;
        // Unlike in the plain photodiode, the sample is stored already scaled, so the noise of a
        // step follows the light of the step before. This light is the value before multiplication
        // and saturation.
        s[noise_value] = noise(power);
    }
    return 0;
}

}  // namespace tessel::kernels
