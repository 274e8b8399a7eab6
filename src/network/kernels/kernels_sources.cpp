// Source and receiver kernels: lasers, pulse trains, electrical waveforms and photodiodes.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "network/kernels/kernel_support.hpp"
#include "network/kernels/native_kernel_steps.hpp"

namespace tessel::kernels {

namespace {

constexpr double two_pi = 2 * std::numbers::pi;

void cw_laser_update(double* s, Complex* c) {
    double power = s[0];
    if (s[1] > 0) power += s[1] * gaussian_draw(s + 11);
    c[1] = power > 0 ? std::sqrt(power) * Complex(std::cos(s[8]), std::sin(s[8])) : Complex(0, 0);
    s[8] += s[2];
    if (s[4] != 0) {
        const double m = std::fmod((s[9] + 0.5) / s[5], 1.0);
        double w;
        if (s[6] == 0) {
            w = m - 0.5;
        } else {
            w = m < 0.5 ? 2 * m - 0.5 : 1.5 - 2 * m;
        }
        s[8] += s[4] * w;
        s[9] += 1;
    }
    if (s[7] > 0) s[8] += s[7] * gaussian_draw(s + 11);
}

// Moves a grid time forward by whole periods while the next grid point is not after t. A jump
// first, so that a far start costs no loop; the loop stops as well once a period no longer moves
// the time (a period far below its resolution).
void advance_grid(double& grid_time, double period, double t) {
    if (!(period > 0)) return;
    const double periods = std::floor((t - grid_time) / period);
    if (periods > 1) grid_time += (periods - 1) * period;
    while (grid_time + period <= t && grid_time + period > grid_time) grid_time += period;
}

}  // namespace

int64_t cw_laser_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                      Complex* c) {
    if (s[10] == 0) {
        cw_laser_update(s, c);
        s[10] = 1;
    }
    out[0] = c[1] + c[0] * in[0];
    if (update) cw_laser_update(s, c);
    return 0;
}

int64_t dm_laser_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                      Complex* c) {
    const auto redraw = [s] {
        s[29] = s[21] > 0 ? s[21] * gaussian_draw(s + 33) : 0;
        s[30] = s[22] > 0 ? s[22] * gaussian_draw(s + 33) : 0;
    };
    if (s[31] == 0) {
        redraw();
        s[31] = 1;
    }
    const bool thermal = s[12] > 0;
    const double temperature = s[27];
    const double drive = in[1].real() / s[0];
    double current = drive;
    double n0 = s[10];
    double g0 = s[11];
    if (thermal) {
        if (s[13] > 0) n0 *= std::exp(temperature / s[13]);
        if (s[14] > 0) g0 *= std::max(1 - s[14] * temperature, 0.0);
        if (s[15] > 0) current = drive * std::exp(-temperature / s[15]);
    }
    const double tau_n = s[3], confinement = s[4], compression = s[5], alpha = s[6], tau_p = s[7];
    const double beta = s[8], charge_volume = s[9];
    struct Rates {
        double photons, carriers, phase;
    };
    const auto derivatives = [&](double S, double N) {
        const double gain = g0 * (N - n0) / (1 + compression * S);
        return Rates{(confinement * gain - 1 / tau_p) * S + confinement * beta * N / tau_n,
                     current / charge_volume - gain * S - N / tau_n,
                     alpha / 2 * (confinement * g0 * (N - n0) - 1 / tau_p)};
    };
    double S = s[24];
    double N = s[25];
    double phi = s[26];
    const int64_t substeps = nint(s[23]);
    if (substeps > 0) {
        const double h = s[1] / static_cast<double>(substeps);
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
    if (!(S >= 0) || !std::isfinite(N) || !std::isfinite(phi)) return 2;
    Complex field = std::sqrt(std::max(S * s[2] * (1 + s[29]), 0.0)) * std::exp(Complex(0, -(phi + s[30])));
    if (thermal && s[19] != 0) field *= std::exp(Complex(0, s[28]));
    out[0] = c[0] * in[0] + field;
    out[1] = 0;
    if (update) {
        s[26] = phi + s[30];
        s[24] = S;
        s[25] = std::max(N, 0.0);
        redraw();
        if (thermal) {
            const double voltage = drive > 0 ? s[16] + drive * s[17] : 0;
            const double dissipated = std::max(voltage * drive - s[2] * S, 0.0) * s[12];
            s[27] = (s[27] - dissipated) * s[18] + dissipated;
            if (s[19] != 0) {
                const double shift = -s[20] * s[19] * s[27];
                if (std::fabs(shift) * s[1] > 0.5) s[32] = 1;
                s[28] -= two_pi * shift * s[1];
            }
        }
    }
    return 0;
}

int64_t optical_pulse_step(const Complex* in, Complex* out, int64_t time_index, int64_t update, int64_t, void*,
                           double* s, Complex* c) {
    const double period = s[1];
    const int64_t mode = nint(s[11]);
    const double phase_count = static_cast<double>(nint(s[12]));
    const double slot_count = static_cast<double>(nint(s[13]));
    const double* phases = s + 22;
    double* slots = s + 22 + nint(s[12]);  // (centre, phase) pairs; a NaN centre is a free slot
    const auto field = [s](double centre, double phase, double t) {
        const double x = (t - centre) * s[3];
        return s[4] * std::exp(Complex(-std::pow(x * x, s[5]), phase - (t * s[7] + x * x * s[6])));
    };
    const auto amplitude_factor = [s] {
        if (!(s[8] > 0)) return 1.0;
        const double v = 1 + s[8] * gaussian_draw(s + 20);
        return std::sqrt(v > 0 ? v : 0.0);
    };
    const auto jitter = [s] { return s[10] > 0 ? s[10] * gaussian_draw(s + 20) : 0.0; };
    const auto next_phase = [&] {
        s[17] = std::fmod(s[17] + 1, phase_count);
        return phases[whole_part(s[17])];
    };
    if (s[14] == 0) {
        s[14] = 1;
        c[1] = 0;
        const double t = static_cast<double>(time_index) * s[0];
        if (std::isnan(s[15])) s[15] = t;
        if (t >= s[15]) {
            advance_grid(s[15], period, t);
            s[16] = s[15] + period + jitter();
            if (pattern_starts(mode, s[19])) {
                slots[0] = s[15] + s[2] / 2;
                slots[1] = next_phase() + (s[9] > 0 ? s[9] * gaussian_draw(s + 20) : 0.0);
                c[1] = field(slots[0], slots[1], t) * amplitude_factor();
            }
        }
    }
    out[0] = c[1] + c[0] * in[0];
    if (!update) return 0;
    const double t1 = static_cast<double>(time_index + 1) * s[0];
    if (std::isnan(s[16])) {
        if (t1 >= s[15]) {
            s[16] = s[15] + period + jitter();
            if (pattern_starts(mode, s[19])) {
                slots[0] = s[15] + s[2] / 2;
                slots[1] = next_phase();
            }
        }
    } else if (t1 >= s[16]) {
        const double step = period + jitter();
        if (pattern_starts(mode, s[19])) {
            s[18] = std::fmod(s[18] + 1, slot_count);
            double* slot = slots + 2 * whole_part(s[18]);
            slot[0] = s[16] + s[2] / 2;
            slot[1] = next_phase();
        }
        s[16] += step;
    }
    Complex sum = 0;
    for (int64_t k = 0; k < static_cast<int64_t>(slot_count); ++k) {
        double* slot = slots + 2 * k;
        if (std::isnan(slot[0])) continue;
        if (s[9] > 0) slot[1] += s[9] * gaussian_draw(s + 20);
        sum += field(slot[0], slot[1], t1);
    }
    c[1] = sum * amplitude_factor();
    return 0;
}

namespace {

double waveform_shape(const double* s, double x) {
    switch (nint(s[5])) {
        case 0:
            return std::sin(two_pi * x);
        case 1: {
            const double duty = s[6];
            const double shifted = x + duty / 2;
            const double u = shifted - std::floor(shifted);
            if (duty == 0) return 1 - 2 * u;
            if (duty == 1) return 2 * u - 1;
            if (u < duty) return 2 * u / duty - 1;
            return 1 - 2 * (u - duty) / (1 - duty);
        }
        case 2:
        case 3: {
            const bool raised_cosine = nint(s[5]) == 3;
            if (x < s[7]) {
                if (!(s[7] > 0)) return 1;
                return raised_cosine ? 0.5 - 0.5 * std::cos(std::numbers::pi * x / s[7]) : x / s[7];
            }
            if (x < s[9]) return 1;
            if (x < s[10] && s[8] > 0) {
                return raised_cosine ? 0.5 + 0.5 * std::cos(std::numbers::pi * (x - s[9]) / s[8])
                                     : 1 - (x - s[9]) / s[8];
            }
            return 0;
        }
        default:
            return std::exp(-std::pow(std::fabs(s[11] * (x - s[10] / 2)), 2 * s[12]));
    }
}

// An explicit pattern is read cyclically, its position and last bit packed into s[23].
bool waveform_pattern_starts(double* s) {
    const int64_t length = nint(s[16]);
    if (length <= 0) return pattern_starts(nint(s[15]), s[23]);
    const int64_t position = nint(s[23]) / 2;
    const double bit = s[27 + position];
    const bool starts = !(bit == 0);
    s[23] = static_cast<double>(2 * ((position + 1) % length) + (starts ? 1 : 0));
    return starts;
}

}  // namespace

int64_t waveform_step(const Complex*, Complex* out, int64_t time_index, int64_t update, int64_t, void*, double* s,
                      Complex*) {
    const double slot_count = static_cast<double>(nint(s[17]));
    double* slots = s + 27 + nint(s[16]);  // (start, age in periods) pairs; a NaN start is free
    const auto jittered_period = [s] { return s[1] + (s[14] > 0 ? s[14] * gaussian_draw(s + 25) : 0.0); };
    const auto level = [s] { return s[3] + (s[13] > 0 ? s[13] * gaussian_draw(s + 25) : 0.0); };
    if (s[18] == 0) {
        s[18] = 1;
        const double t = static_cast<double>(time_index) * s[0];
        if (std::isnan(s[19])) s[19] = t;
        if (t >= s[19]) {
            advance_grid(s[19], s[1], t);
            const double period = jittered_period();
            s[20] = s[19] + period;
            s[21] = period;
            s[24] = level();
            if (t < s[4] && waveform_pattern_starts(s)) {
                slots[0] = s[19];
                slots[1] = 0;
                s[24] += s[2] * waveform_shape(s, 0);
            }
        } else {
            s[24] = level();
        }
    }
    out[0] = Complex(s[24], 0);
    if (!update) return 0;
    const double t1 = static_cast<double>(time_index + 1) * s[0];
    if (std::isnan(s[20])) {
        if (t1 >= s[19]) {
            const double period = jittered_period();
            s[20] = s[19] + period;
            s[21] = period;
            if (t1 < s[4] && waveform_pattern_starts(s)) {
                slots[0] = s[19];
                slots[1] = 0;
            }
        }
    } else if (t1 >= s[20]) {
        for (int64_t k = 0; k < static_cast<int64_t>(slot_count); ++k) {
            double* slot = slots + 2 * k;
            if (std::isnan(slot[0])) continue;
            slot[1] += (t1 - slot[0]) / s[21];
            slot[0] = t1;
        }
        if (t1 < s[4] && waveform_pattern_starts(s)) {
            s[22] = std::fmod(s[22] + 1, slot_count);
            double* slot = slots + 2 * whole_part(s[22]);
            slot[0] = s[20];
            slot[1] = 0;
        }
        const double period = jittered_period();
        s[20] += period;
        s[21] = period;
    }
    const double offset = level();
    double sum = 0;
    for (int64_t k = 0; k < static_cast<int64_t>(slot_count); ++k) {
        double* slot = slots + 2 * k;
        if (std::isnan(slot[0])) continue;
        const double age = (t1 - slot[0]) / s[21] + slot[1];
        if (age > s[10]) {
            slot[0] = slot[1] = std::nan("");
            continue;
        }
        sum += waveform_shape(s, age);
    }
    const double clamped = std::isnan(sum) ? -1.0 : std::min(std::max(sum, -1.0), 1.0);
    s[24] = offset + clamped * s[2];
    return 0;
}

namespace {

void photodiode_noise_update(double* s) {
    s[21] = gaussian_draw(s + 24);
    const int64_t m = nint(s[22]);
    if (m <= 0) return;
    const double* taps = s + 26;
    double* history = s + 26 + m;  // m - 1 earlier draws, newest first
    const double g = gaussian_draw(s + 24);
    double coloured = taps[0] * g;
    for (int64_t k = 1; k < m; ++k) coloured += taps[k] * history[k - 1];
    s[21] += coloured;
    if (m >= 2) {
        std::copy_backward(history, history + m - 2, history + m - 1);
        history[0] = g;
    }
}

}  // namespace

int64_t photodiode_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                        Complex* c) {
    if (s[23] == 0) {
        photodiode_noise_update(s);
        s[23] = 1;
    }
    double power = std::norm(in[0]) * s[1];
    if (s[4] > 0) power /= std::pow(1 + std::pow(std::fabs(power) / s[4], s[5]), 1 / s[5]);
    const double averaged = s[20] != 0 ? s[19] + (power - s[19]) * s[8] : power;
    const double current = std::sqrt((2 * s[10] * (s[6] + averaged) + s[7]) * 0.5 / s[9]) * s[21] + power;
    const int64_t order = nint(s[11]);
    double y = current;
    if (order == 1) {
        y = current * (1 - s[12]) + s[12] * s[17];
    } else if (order == 2) {
        y = s[12] * current + s[17];
    }
    double voltage = s[2] * y;
    if (s[3] > 0) voltage = s[3] * std::tanh(voltage / s[3]);
    const Complex x = in[0];
    out[0] = c[0] * x;
    out[1] = Complex(voltage / s[0], 0);
    if (update) {
        if (order == 1) {
            s[17] = y;
        } else if (order == 2) {
            s[17] = s[13] * current - s[15] * y + s[18];
            s[18] = s[14] * current - s[16] * y;
        }
        s[19] = averaged;
        s[20] = 1;
        photodiode_noise_update(s);
    }
    return 0;
}

int64_t avalanche_photodiode_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*,
                                  double* s, Complex* c) {
    const double m = s[8];
    const double excess = s[9];
    const auto noise = [&](double primary) {
        const double sigma =
            std::sqrt((2 * s[12] * (m * m * excess * (primary + s[3]) + s[2]) + s[4]) * 0.5 / s[11]);
        return sigma * gaussian_draw(s + 16);
    };
    if (s[15] == 0) {
        s[14] = noise(0);
        s[15] = 1;
    }
    const double power = std::norm(in[0]) * s[7];
    double current = (s[3] + power) * m + s[2];
    if (s[5] > 0) current /= std::pow(1 + std::pow(std::fabs(current) / s[5], s[6]), 1 / s[6]);
    const double y = s[13] + (current + s[14] - s[13]) * s[10];
    const Complex x = in[0];
    out[0] = c[0] * x;
    out[1] = Complex(s[1] * y / s[0], 0);
    if (update) {
        s[13] = y;
        s[14] = noise(power);
    }
    return 0;
}

}  // namespace tessel::kernels
