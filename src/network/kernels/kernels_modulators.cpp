// Modulator kernels: phase, amplitude, Mach-Zehnder, travelling-wave and electro-absorption.
#include <algorithm>
#include <cmath>

#include "network/kernels/kernel_support.hpp"
#include "network/kernels/native_kernel_steps.hpp"

namespace tessel::kernels {

namespace {

// The optical latency ring: L pairs in cstate (L from the checked shape), its position slot in the
// state advanced by one and wrapped.
struct LatencyLine {
    // Borrowed from the complex state: entries 2k and 2k + 1 are the pair at ring position k.
    Complex* pairs;
    // Points into the real state, so the advance made by `store` lasts until the next step.
    double* position;
    // Number of steps of delay. Callers skip `at` and `store` when it is 0, as there is then no
    // pair to read and no ring to wrap.
    int64_t length;

    // Before `store` runs, this is the oldest pair, written `length` steps ago.
    Complex* at() const { return pairs + 2 * ring_position(*position, length); }
    // Overwrites the oldest pair and moves on, so outputs must be read first. With length 3 and
    // position 2 it writes entries 4 and 5 and wraps to position 0.
    void store(Complex first, Complex second) const {
        Complex* pair = at();
        pair[0] = first;
        pair[1] = second;
        *position = std::fmod(*position + 1, static_cast<double>(length));
    }
};

}  // namespace

int64_t phase_mod_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                       Complex* c) {
    using enum phase_mod::Slot;
    const double a = s[smoothing];
    // Exponential smoothing of the drive: with a = 0.75, a stored value of 0 and a scaled drive of
    // 4, v is 1. The result is stored only on `update`, so a repeated call does not smooth twice.
    const double v = s[drive_scale] * in[2].real() * (1 - a) + a * s[smoothed_drive];
    // The exponent is a polynomial in the drive and can turn positive; the cap at 1 keeps this
    // factor from amplifying.
    const double t =
        std::min(std::pow(10.0, (s[loss_quadratic] * v + s[loss_linear]) * v + s[loss_constant]), 1.0);
    const double phi = ((s[phase_cubic] * v + s[phase_quadratic]) * v + s[phase_linear]) * v + s[phase_offset];
    const Complex transmission = t * std::exp(Complex(-s[attenuation], phi));
    const LatencyLine line{c, s + latency_position, nint(fixed[latency_length])};
    Complex x0 = in[0];
    Complex x1 = in[1];
    // The undelayed inputs are kept for the ring, since x0 and x1 may be replaced by the delayed
    // pair.
    const Complex a0 = x0;
    const Complex a1 = x1;
    if (line.length > 0) {
        x0 = line.at()[0];
        x1 = line.at()[1];
    }
    // The light is delayed first and then meets the present drive, and each optical input leaves
    // at the opposite port.
    out[0] = transmission * x1;
    out[1] = transmission * x0;
    out[2] = 0;
    if (update) {
        s[smoothed_drive] = v;
        if (line.length > 0) line.store(a0, a1);
    }
    return 0;
}

int64_t amplitude_mod_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                           Complex*) {
    using enum amplitude_mod::Slot;
    const double a = s[smoothing];
    const double v = s[drive_scale] * in[2].real() * (1 - a) + a * s[smoothed_drive];
    double amplitude =
        ((s[amplitude_cubic] * v + s[amplitude_quadratic]) * v + s[amplitude_linear]) * v + s[amplitude_constant];
    const double p = std::pow(10.0, (s[loss_quadratic] * v + s[loss_linear]) * v + s[loss_constant]);
    // Only a true loss is applied; a factor of 1 or more leaves the amplitude as it is.
    if (p < 1) amplitude *= p;
    amplitude = std::min(std::max(amplitude, s[min_amplitude]), s[max_amplitude]);
    Complex transmission(amplitude, 0);
    // The chirp phase needs the logarithm of a positive amplitude. At `max_amplitude` the phase is
    // 0, and at half of it with chirp 1 it is ln 2, about 0.69. An amplitude of 0 or below passes
    // as a real factor.
    if (amplitude > 0) {
        const double theta = -s[chirp] * std::log(amplitude / s[max_amplitude]);
        transmission = amplitude * Complex(std::cos(theta), std::sin(theta));
    }
    const Complex x0 = in[0];
    const Complex x1 = in[1];
    out[0] = transmission * x1;
    out[1] = transmission * x0;
    out[2] = 0;
    if (update) s[smoothed_drive] = v;
    return 0;
}

int64_t mzm_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s, Complex*) {
    using enum mzm::Slot;
    const bool dual = fixed[dual_drive] != 0;
    const double a = s[smoothing];
    const double e1 = s[drive_scale] * in[2].real();
    // With a single drive both arms see the same voltage, and input 3 is not read because that key
    // belongs to the dual layout.
    const double e2 = dual ? s[drive_scale] * in[3].real() : e1;
    const double u1 = a * s[smoothed_drive_1] + (1 - a) * e1;
    const double u2 = a * s[smoothed_drive_2] + (1 - a) * e2;
    const double phi1 = ((s[phase_cubic] * u1 + s[phase_quadratic]) * u1 + s[phase_linear]) * u1 + s[bias_phase];
    const double phi2 = ((s[phase_cubic] * u2 + s[phase_quadratic]) * u2 + s[phase_linear]) * u2;
    const double p1 = std::min(std::pow(10.0, (s[loss_quadratic] * u1 + s[loss_linear]) * u1 + s[loss_constant]), 1.0);
    const double p2 = std::min(std::pow(10.0, (s[loss_quadratic] * u2 + s[loss_linear]) * u2 + s[loss_constant]), 1.0);
    // The second phase enters with a minus sign, so one drive pushes the arms apart. With weights
    // 0.5, no loss, no bias and a phase of pi/4 in each arm the sum is cos(pi/4), about 0.71; at
    // pi/2 it is 0. The bias phase acts on the first arm alone.
    const Complex transmission = s[arm_weight_1] * p1 * std::exp(Complex(0, phi1)) +
                                 s[arm_weight_2] * p2 * std::exp(Complex(0, -phi2));
    const Complex x0 = in[0];
    const Complex x1 = in[1];
    out[0] = transmission * x1;
    out[1] = transmission * x0;
    out[2] = 0;
    if (dual) out[3] = 0;
    if (update) {
        s[smoothed_drive_1] = u1;
        s[smoothed_drive_2] = u2;
    }
    return 0;
}

int64_t terminated_mod_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                            Complex* c) {
    using enum terminated_mod::Slot;
    const int64_t n = nint(fixed[response_length]);
    const double* taps = s + response_taps;
    double* history = s + response_taps + n;  // n - 1 drive values, newest first
    const double v = s[drive_scale] * in[2].real();
    // The drive is bent by its polynomial before the taps, so the history must hold w and not v.
    const double w = ((s[drive_cubic] * v + s[drive_quadratic]) * v + 1) * v;
    double response = taps[0] * w;
    // Convolution over the last n drive values: taps[0] weighs the present one and taps[k] the one
    // k steps back.
    for (int64_t k = 1; k < n; ++k) response += taps[k] * history[k - 1];
    const double phi = response * s[phase_per_response] + s[static_phase];
    const LatencyLine line{c, s + latency_position, nint(fixed[latency_length])};
    const Complex a0 = in[0];
    const Complex a1 = in[1];
    Complex x0 = a0;
    Complex x1 = a1;
    if (line.length > 0) {
        x0 = line.at()[0];
        x1 = line.at()[1];
    }
    // Light from input 1 gets only the static phase; the drive response modulates only light from
    // input 0.
    out[0] = s[field_transmission] * std::exp(Complex(-s[attenuation], s[static_phase])) * x1;
    out[1] = s[field_transmission] * std::exp(Complex(-s[attenuation], phi)) * x0;
    out[2] = 0;
    if (update) {
        // With one tap there is no history to shift, and history + n - 2 would lie before its
        // start.
        if (n > 1) {
            std::copy_backward(history, history + n - 2, history + n - 1);
            history[0] = w;
        }
        if (line.length > 0) line.store(a0, a1);
    }
    return 0;
}

int64_t electro_absorption_mod_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*,
                                    double* s, Complex* c) {
    using enum electro_absorption_mod::Slot;
    const double beta = s[smoothing];
    const double drive = s[bias] + s[drive_scale] * in[2].real();
    // The drive is weighted by 1 - beta and the stored voltage by beta. With beta 0 the stored
    // value is not used at all.
    const double smoothed = beta > 0 ? drive + (s[smoothed_voltage] - drive) * beta : drive;
    const int64_t m = nint(fixed[table_length]);
    double absorption;
    if (m == 1) {
        absorption = s[absorption_grid + 1];  // the one value after the one grid point
    } else {
        const double* grid = s + absorption_grid;
        const double* values = grid + m;
        const IntervalPosition at = interval_lookup(grid, m, false, smoothed);
        absorption = values[at.index] + (values[at.index + 1] - values[at.index]) * at.fraction;
    }
    // The absorption is an exponent of power, so the field takes half: ln 4 halves the field and
    // leaves a quarter of the power.
    const Complex transmission =
        s[field_transmission] * std::exp(Complex(-absorption / 2, absorption / 2 * s[chirp]));
    const Complex y0 = transmission * in[0];
    const Complex y1 = transmission * in[1];
    // expm1(-absorption) is minus the absorbed share of the power, so no absorption gives no
    // current. The current follows the undelayed input even when the light passes through the
    // ring.
    const double current =
        s[responsivity] * (std::norm(in[0]) + std::norm(in[1])) * std::expm1(-absorption) * s[drive_scale];
    const LatencyLine line{c, s + latency_position, nint(fixed[latency_length])};
    if (line.length > 0) {
        // Unlike the phase modulator, this ring holds light that was already modulated, so the
        // output carries the drive of `length` steps ago.
        out[1] = line.at()[0];
        out[0] = line.at()[1];
    } else {
        out[1] = y0;
        out[0] = y1;
    }
    out[2] = Complex(current, 0);
    if (update) {
        s[smoothed_voltage] = beta > 0 ? drive + (smoothed - drive) * beta : drive;
        if (line.length > 0) line.store(y0, y1);
        // The extremes of the smoothed voltage widen only on `update`, so trial calls leave no
        // trace in them.
        s[highest_voltage] = std::max(smoothed, s[highest_voltage]);
        s[lowest_voltage] = std::min(smoothed, s[lowest_voltage]);
    }
    return 0;
}

}  // namespace tessel::kernels
