// Modulator kernels: phase, amplitude, Mach-Zehnder, travelling-wave and electro-absorption.
#include <algorithm>
#include <cmath>

#include "network/kernels/kernel_support.hpp"
#include "network/kernels/native_kernel_steps.hpp"

namespace tessel::kernels {

namespace {

// The optical latency ring: L pairs in cstate, position slot advanced with fmod.
struct LatencyLine {
    Complex* pairs;
    double* position;
    int64_t length;

    Complex* at() const { return pairs + 2 * nint(*position); }
    void store(Complex first, Complex second) const {
        Complex* pair = at();
        pair[0] = first;
        pair[1] = second;
        *position = std::fmod(*position + 1, static_cast<double>(length));
    }
};

}  // namespace

int64_t phase_mod_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                       Complex* c) {
    const double a = s[1];
    const double v = s[0] * in[2].real() * (1 - a) + a * s[11];
    const double t = std::min(std::pow(10.0, (s[9] * v + s[8]) * v + s[7]), 1.0);
    const double phi = ((s[6] * v + s[5]) * v + s[4]) * v + s[2];
    const Complex transmission = t * std::exp(Complex(-s[3], phi));
    const LatencyLine line{c, s + 12, nint(s[10])};
    Complex x0 = in[0];
    Complex x1 = in[1];
    const Complex a0 = x0;
    const Complex a1 = x1;
    if (line.length > 0) {
        x0 = line.at()[0];
        x1 = line.at()[1];
    }
    out[0] = transmission * x1;
    out[1] = transmission * x0;
    out[2] = 0;
    if (update) {
        s[11] = v;
        if (line.length > 0) line.store(a0, a1);
    }
    return 0;
}

int64_t amplitude_mod_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                           Complex*) {
    const double a = s[1];
    const double v = s[0] * in[2].real() * (1 - a) + a * s[12];
    double amplitude = ((s[5] * v + s[4]) * v + s[3]) * v + s[2];
    const double p = std::pow(10.0, (s[8] * v + s[7]) * v + s[6]);
    if (p < 1) amplitude *= p;
    amplitude = std::min(std::max(amplitude, s[10]), s[9]);
    Complex transmission(amplitude, 0);
    if (amplitude > 0) {
        const double theta = -s[11] * std::log(amplitude / s[9]);
        transmission = amplitude * Complex(std::cos(theta), std::sin(theta));
    }
    const Complex x0 = in[0];
    const Complex x1 = in[1];
    out[0] = transmission * x1;
    out[1] = transmission * x0;
    out[2] = 0;
    if (update) s[12] = v;
    return 0;
}

int64_t mzm_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s, Complex*) {
    const bool dual = s[11] != 0;
    const double a = s[1];
    const double e1 = s[0] * in[2].real();
    const double e2 = dual ? s[0] * in[3].real() : e1;
    const double u1 = a * s[12] + (1 - a) * e1;
    const double u2 = a * s[13] + (1 - a) * e2;
    const double phi1 = ((s[5] * u1 + s[4]) * u1 + s[3]) * u1 + s[2];
    const double phi2 = ((s[5] * u2 + s[4]) * u2 + s[3]) * u2;
    const double p1 = std::min(std::pow(10.0, (s[8] * u1 + s[7]) * u1 + s[6]), 1.0);
    const double p2 = std::min(std::pow(10.0, (s[8] * u2 + s[7]) * u2 + s[6]), 1.0);
    const Complex transmission = s[9] * p1 * std::exp(Complex(0, phi1)) + s[10] * p2 * std::exp(Complex(0, -phi2));
    const Complex x0 = in[0];
    const Complex x1 = in[1];
    out[0] = transmission * x1;
    out[1] = transmission * x0;
    out[2] = 0;
    if (dual) out[3] = 0;
    if (update) {
        s[12] = u1;
        s[13] = u2;
    }
    return 0;
}

int64_t terminated_mod_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                            Complex* c) {
    const int64_t n = nint(s[9]);
    const double* taps = s + 10;
    double* history = s + 10 + n;  // n - 1 drive values, newest first
    const double v = s[0] * in[2].real();
    const double w = ((s[5] * v + s[4]) * v + 1) * v;
    double response = taps[0] * w;
    for (int64_t k = 1; k < n; ++k) response += taps[k] * history[k - 1];
    const double phi = response * s[3] + s[1];
    const LatencyLine line{c, s + 8, nint(s[7])};
    const Complex a0 = in[0];
    const Complex a1 = in[1];
    Complex x0 = a0;
    Complex x1 = a1;
    if (line.length > 0) {
        x0 = line.at()[0];
        x1 = line.at()[1];
    }
    out[0] = s[6] * std::exp(Complex(-s[2], s[1])) * x1;
    out[1] = s[6] * std::exp(Complex(-s[2], phi)) * x0;
    out[2] = 0;
    if (update) {
        if (n > 1) {
            std::copy_backward(history, history + n - 2, history + n - 1);
            history[0] = w;
        }
        if (line.length > 0) line.store(a0, a1);
    }
    return 0;
}

int64_t electro_absorption_mod_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*,
                                    double* s, Complex* c) {
    const double beta = s[3];
    const double drive = s[2] + s[5] * in[2].real();
    const double smoothed = beta > 0 ? drive + (s[8] - drive) * beta : drive;
    const int64_t m = nint(s[11]);
    double absorption;
    if (m == 1) {
        absorption = s[13];
    } else {
        const double* grid = s + 12;
        const double* values = grid + m;
        const IntervalPosition at = interval_lookup(grid, m, false, smoothed);
        absorption = values[at.index] + (values[at.index + 1] - values[at.index]) * at.fraction;
    }
    const Complex transmission = s[0] * std::exp(Complex(-absorption / 2, absorption / 2 * s[1]));
    const Complex y0 = transmission * in[0];
    const Complex y1 = transmission * in[1];
    const double current = s[4] * (std::norm(in[0]) + std::norm(in[1])) * std::expm1(-absorption) * s[5];
    const LatencyLine line{c, s + 7, nint(s[6])};
    if (line.length > 0) {
        out[1] = line.at()[0];
        out[0] = line.at()[1];
    } else {
        out[1] = y0;
        out[0] = y1;
    }
    out[2] = Complex(current, 0);
    if (update) {
        s[8] = beta > 0 ? drive + (smoothed - drive) * beta : drive;
        if (line.length > 0) line.store(y0, y1);
        s[10] = std::max(smoothed, s[10]);
        s[9] = std::min(smoothed, s[9]);
    }
    return 0;
}

}  // namespace tessel::kernels
