// Waveguide and resonator kernels: the sectioned analytic waveguide, the ring resonator and
// polarization-mode dispersion.
#include <algorithm>
#include <cmath>

#include "network/kernels/kernel_support.hpp"
#include "network/kernels/native_kernel_steps.hpp"

namespace tessel::kernels {

namespace {

// A table block: n, flags (bit 0 extrapolate, bit 1 polynomial), grid, first values, second values.
int64_t table_block_size(const double* block) { return 3 * nint(block[0]) + 2; }

Complex table_interpolate(const double* block, double x) {
    const int64_t n = nint(block[0]);
    const int64_t flags = nint(block[1]);
    const double* grid = block + 2;
    const double* first = grid + n;
    const double* second = first + n;
    if (n == 1) return {first[0], second[0]};
    const bool extrapolate = (flags & 1) != 0;
    if ((flags & 2) != 0) {
        const double at = extrapolate ? x : std::min(std::max(x, grid[0]), grid[n - 1]);
        const double t = (at - grid[0]) / (grid[n - 1] - grid[0]);
        double a = first[n - 1];
        double b = second[n - 1];
        for (int64_t k = n - 2; k >= 0; --k) {
            a = a * t + first[k];
            b = b * t + second[k];
        }
        return {a, b};
    }
    const IntervalPosition p = interval_lookup(grid, n, extrapolate, x);
    return {first[p.index] + (first[p.index + 1] - first[p.index]) * p.fraction,
            second[p.index] + (second[p.index + 1] - second[p.index]) * p.fraction};
}

double total_power(const Complex* values, int64_t count) {
    double sum = 0;
    for (int64_t k = 0; k < count; ++k) sum += std::norm(values[k]);
    return sum;
}

}  // namespace

int64_t analytic_waveguide_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                                Complex* c) {
    const int64_t sections = nint(s[6]);
    const int64_t modes = nint(s[7]);
    const int64_t taps = nint(s[8]);
    const int64_t head = taps > 0 ? nint(s[9]) : 0;
    const double* slots = s + 12;
    double* previous_backward = s + 12 + sections;
    double* forward_power = s + 12 + 2 * sections;
    double* backward_power = s + 12 + 3 * sections;
    const double* t1 = s + 12 + 4 * sections;
    const double* t2 = t1 + table_block_size(t1);
    const double* t3 = t2 + table_block_size(t2);
    const double* t4 = t3 + table_block_size(t3);
    const Complex* h = c + 2 * sections;
    Complex* rings = c + 2 * sections + taps;

    for (int64_t k = 0; k < modes; ++k) {
        const Complex a = in[k];
        const Complex b = in[modes + k];
        out[k] = b;
        out[modes + k] = a;
    }
    Complex* backward = out;
    Complex* forward = out + modes;
    const double entering_power = total_power(backward, modes);

    const auto section_transfer = [&](int64_t j, Complex nu) {
        const Complex rho = s[10] != 0 ? table_interpolate(t4, c[j].real()) : c[j];
        const Complex z = s[1] * Complex(s[2] + rho.real() + c[sections + j].real() + nu.real(),
                                         s[3] + rho.imag() + c[sections + j].imag() + nu.imag());
        return s[0] * std::exp(Complex(0, 1) * z);
    };
    const auto disperse = [&](int64_t j, int64_t direction, Complex* light) {
        const int64_t slot = nint(slots[j]);
        if (slot < 0) return;
        for (int64_t k = 0; k < modes; ++k) {
            Complex* ring = rings + ((2 * slot + direction) * modes + k) * taps;
            const Complex x = light[k];
            Complex y = h[0] * x;
            for (int64_t n = 1; n < taps; ++n) y += h[n] * ring[((head - n) % taps + taps) % taps];
            if (update) ring[head] = x;
            light[k] = y;
        }
    };

    for (int64_t j = 0; j < sections; ++j) {
        const double power = total_power(forward, modes);
        forward_power[j] = power;
        const double opposite = j == sections - 1 ? entering_power : previous_backward[j];
        const Complex transfer = section_transfer(j, table_interpolate(t1, opposite) + table_interpolate(t1, power));
        for (int64_t k = 0; k < modes; ++k) forward[k] *= transfer;
        disperse(j, 1, forward);
    }
    double largest_index = 0;
    for (int64_t j = sections - 1; j >= 0; --j) {
        const double power = total_power(backward, modes);
        backward_power[j] = power;
        const Complex nu = table_interpolate(t1, power) + table_interpolate(t1, forward_power[j]);
        const Complex transfer = section_transfer(j, nu);
        for (int64_t k = 0; k < modes; ++k) backward[k] *= transfer;
        disperse(j, 0, backward);
        largest_index = std::max(largest_index, std::abs(nu));
    }
    if (!update) return 0;
    for (int64_t j = 0; j < sections; ++j) {
        if (s[4] > 0) {
            c[j] += (table_interpolate(t2, backward_power[j]) + table_interpolate(t2, forward_power[j]) - c[j]) * s[4];
        }
        if (s[5] > 0) {
            c[sections + j] += (table_interpolate(t3, backward_power[j]) + table_interpolate(t3, forward_power[j]) -
                                c[sections + j]) *
                               s[5];
        }
        previous_backward[j] = backward_power[j];
    }
    if (taps > 0) s[9] = static_cast<double>((head + 1) % taps);
    s[11] = std::max(s[11], largest_index * s[1]);
    return 0;
}

int64_t ring_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s, Complex* c) {
    const bool add_drop = s[4] != 0;
    const bool driven = s[3] != 0;
    const int64_t drive_key = add_drop ? 4 : 2;
    const int64_t length = nint(s[5]);
    Complex* cavity = c + 4;
    double phase = s[8];
    double attenuation = s[9];
    double log_amplitude = s[14];
    double drive = 0;
    if (driven) {
        const double v = (1 - s[1]) * s[0] * in[drive_key].real() + s[1] * s[2];
        if (update) s[2] = v;
        phase += (s[12] * v + s[10]) * v;
        attenuation += (s[13] * v + s[11]) * v;
        log_amplitude += (s[16] * v + s[15]) * v;
        drive = v;
    }
    const bool nonlinear = s[17] != 0;
    if (nonlinear) {
        const double mean_power = length > 0 ? total_power(cavity, 2 * length) / static_cast<double>(length) : 0.0;
        const double x = mean_power * s[19];
        phase += (s[20] * x + s[21] * s[27] + s[22] * s[28]) * s[18];
        log_amplitude += (s[23] * s[24] * x + s[25] * s[27]) * s[26];
    }
    const Complex round_trip = std::min(std::pow(10.0, log_amplitude), 1.0) * std::exp(Complex(-attenuation, phase));
    Complex* at_first = length > 0 ? cavity + 2 * nint(s[6]) : nullptr;
    Complex* at_second = length > 0 ? cavity + 2 * nint(s[7]) : nullptr;
    const Complex in0 = in[0];
    const Complex in1 = in[1];
    const Complex in2 = add_drop ? in[2] : Complex(0, 0);
    const Complex in3 = add_drop ? in[3] : Complex(0, 0);
    const Complex a_h = at_first ? at_first[0] : Complex(0, 0);
    const Complex b_h = at_first ? at_first[1] : Complex(0, 0);
    const Complex a_g = at_second ? at_second[0] : Complex(0, 0);
    const Complex b_g = at_second ? at_second[1] : Complex(0, 0);
    out[1] = c[0] * a_h + c[1] * in0;
    out[0] = c[0] * b_h + c[1] * in1;
    if (add_drop) {
        out[2] = c[2] * a_g + c[3] * in3;
        out[3] = c[2] * b_g + c[3] * in2;
    }
    if (driven) out[drive_key] = 0;
    if (!update || length <= 0) return 0;
    // Sequential, as the couplers act one after the other when both sit at the same position.
    at_first[0] = c[1] * at_first[0] + c[0] * in0;
    at_first[1] = c[1] * at_first[1] + c[0] * in1;
    at_second[0] = c[3] * at_second[0] + c[2] * in3;
    at_second[1] = c[3] * at_second[1] + c[2] * in2;
    for (int64_t p = 0; p < 2 * length; ++p) cavity[p] *= round_trip;
    const double w = static_cast<double>(length);
    s[6] = std::fmod(s[6] + 1, w);
    s[7] = std::fmod(s[7] + 1, w);
    if (!nonlinear) return 0;
    const double propagated = total_power(cavity, 2 * length) / w;
    const double x = propagated * s[19];
    const int64_t lifetimes = nint(s[38]);
    if (lifetimes > 0) {
        double tau;
        if (lifetimes == 1) {
            tau = s[40];
        } else {
            const double* grid = s + 39;
            const double* values = grid + lifetimes;
            const IntervalPosition p = interval_lookup(grid, lifetimes, false, s[27]);
            tau = values[p.index] + (values[p.index + 1] - values[p.index]) * p.fraction;
        }
        const double z = s[24] * s[23] * x * x / (2 * s[29]) * tau;
        s[27] = (s[27] - z) * std::exp(-s[30] / tau) + z;
    }
    if (s[31] != 0) {
        const double z2 =
            ((s[23] * s[24] * x + s[32] * s[33] + s[25] * s[27]) * propagated * s[34] + drive * drive * s[35]) *
            s[36] / s[37];
        s[28] = (s[28] - z2) * std::exp(-s[30] / s[36]) + z2;
    }
    return 0;
}

int64_t polarization_mode_dispersion_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*,
                                          double* s, Complex* c) {
    const int64_t taps = nint(s[0]);
    const int64_t head = nint(s[1]);
    Complex* history_a = c + 4 * taps;
    Complex* history_b = c + 6 * taps;
    const Complex ax0 = in[0], ay0 = in[1], bx0 = in[2], by0 = in[3];
    Complex to_b_x = 0, to_b_y = 0, to_a_x = 0, to_a_y = 0;
    for (int64_t t = 0; t < taps; ++t) {
        const Complex* j = c + 4 * t;
        Complex ax = ax0, ay = ay0, bx = bx0, by = by0;
        if (t > 0) {
            const int64_t p = ((head - t) % taps + taps) % taps;
            ax = history_a[2 * p];
            ay = history_a[2 * p + 1];
            bx = history_b[2 * p];
            by = history_b[2 * p + 1];
        }
        to_b_x += j[0] * ax + j[1] * ay;
        to_b_y += j[2] * ax + j[3] * ay;
        to_a_x += j[0] * bx + j[2] * by;
        to_a_y += j[1] * bx + j[3] * by;
    }
    out[0] = to_a_x;
    out[1] = to_a_y;
    out[2] = to_b_x;
    out[3] = to_b_y;
    if (update) {
        history_a[2 * head] = ax0;
        history_a[2 * head + 1] = ay0;
        history_b[2 * head] = bx0;
        history_b[2 * head + 1] = by0;
        s[1] = static_cast<double>((head + 1) % taps);
    }
    return 0;
}

}  // namespace tessel::kernels
