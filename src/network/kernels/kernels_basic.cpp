// The generator, the shared numeric routines and the general-purpose kernels: differential,
// integral, expression, noise sources, amplifiers and filters.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "core/expression.hpp"
#include "network/kernels/kernel_support.hpp"
#include "network/kernels/native_kernel_steps.hpp"
#include "network/time_domain_model.hpp"

namespace tessel {

using kernels::Complex;
using kernels::nint;

namespace {

uint64_t splitmix_mix(uint64_t z) {
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ULL;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return z;
}

double unit_interval(uint64_t z) { return static_cast<double>(splitmix_mix(z) >> 11) * 0x1.0p-53; }

}  // namespace

double gaussian_draw(double* generator) {
    constexpr uint64_t golden = 0x9E3779B97F4A7C15ULL;
    const uint64_t seed = std::bit_cast<uint64_t>(generator[0]);
    const uint64_t counter = std::bit_cast<uint64_t>(generator[1]);
    generator[1] = std::bit_cast<double>(counter + 2);
    const uint64_t z1 = seed + (counter + 1) * golden;
    const uint64_t z2 = z1 + golden;
    const double u1 = unit_interval(z1);
    const double u2 = unit_interval(z2);
    return std::sqrt(-2.0 * std::log(1.0 - u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

IntervalPosition interval_lookup(const double* grid, int64_t n, bool no_clamp, double x) {
    if (!no_clamp) x = std::min(std::max(grid[0], x), grid[n - 1]);
    const int64_t p = std::upper_bound(grid, grid + n, x) - grid;
    const int64_t i = std::min(std::max<int64_t>(p - 1, 0), n - 2);
    return {i, (x - grid[i]) / (grid[i + 1] - grid[i])};
}

double saturate_gain(const double* s, double h, double power) {
    const double h0 = s[0];
    const double saturation = s[2];
    const int64_t iterations = nint(s[3]);
    const double factor = s[4];
    const double relax = s[5];
    if (saturation > 0 && power > 0) {
        const double e = std::exp(-power * factor / saturation);
        for (int64_t k = 0; k < iterations; ++k) {
            double x = h0 + relax * (h - h0);
            x = -std::log1p(std::expm1(-x) * e);
            h = h0 + relax * (x - h0);
        }
    } else {
        for (int64_t k = 0; k < iterations; ++k) h = h0 + relax * (h0 + relax * (h - h0) - h0);
    }
    return h;
}

namespace kernels {

int64_t differential_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                          Complex*) {
    const double x = in[0].real();
    out[0] = 0;
    out[1] = Complex((x - s[2]) * s[0], 0);
    if (update) {
        if (s[1] > 1) {
            s[2] = s[3];
            s[3] = x;
        } else {
            s[2] = x;
        }
    }
    return 0;
}

int64_t integral_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s, Complex*) {
    const bool with_reset = s[6] != 0;
    double y = s[0] * in[0].real() + s[7];
    double r = 0;
    if (with_reset) {
        r = in[2].real();
        const double d = r - s[8];
        const bool rising = d > s[4];
        const bool falling = -d > s[4];
        const int64_t mode = whole_part(s[5]);
        if ((rising && (mode != 0 || falling)) || (!rising && falling && mode != 1)) y = s[1];
    }
    y = std::min(std::max(y, s[2]), s[3]);
    out[0] = 0;
    out[1] = Complex(y, 0);
    if (with_reset) out[2] = 0;
    if (update) {
        s[7] = y;
        s[8] = r;
    }
    return 0;
}

int64_t expression_step(const Complex* in, Complex* out, int64_t, int64_t, int64_t, void* context, double* s,
                        Complex*) {
    auto& expression = *static_cast<Expression*>(context);
    const auto m = static_cast<std::size_t>(expression.parameter_count);
    for (std::size_t k = 0; k < m; ++k) s[k] = in[k].real();
    expression.evaluate(s, m);
    const std::size_t e = expression.entries.size();
    for (std::size_t j = 0; j + m < e; ++j) out[j] = Complex(expression.entries[m + j].value, 0);
    return 0;
}

int64_t optical_noise_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                           Complex* c) {
    if (s[1] == 0) {
        c[1] = s[0] * draw_pair(s + 2);
        s[1] = 1;
    }
    out[0] = c[1] + c[0] * in[0];
    if (update) c[1] = s[0] * draw_pair(s + 2);
    return 0;
}

int64_t optical_amplifier_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                               Complex* c) {
    if (s[2] == 0) {
        c[0] = s[1] * draw_pair(s + 3);
        s[2] = 1;
    }
    const Complex x = in[0];
    out[0] = 0;
    out[1] = s[0] * x + c[0];
    if (update) c[0] = s[1] * draw_pair(s + 3);
    return 0;
}

int64_t electrical_amplifier_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*,
                                  double* s, Complex*) {
    if (s[10] == 0) {
        s[9] = s[7] * gaussian_draw(s + 11);
        s[10] = 1;
    }
    const double x = in[0].real();
    const double x1 = in[1].real();
    const double v = s[2] * s[8] + s[3] * x;
    const double r = v / std::sqrt(s[4] * v * v + 1);
    double q = 1 - s[5] * r * r;
    if (!(q >= 0)) q = 0;
    double y = r * q;
    if (s[6] > 0) y = s[6] * std::tanh(y / s[6]);
    out[0] = Complex(s[0] * x, 0);
    out[1] = Complex(s[9] + s[1] * x1 + y, 0);
    if (update) {
        s[8] = v;
        s[9] = s[7] * gaussian_draw(s + 11);
    }
    return 0;
}

int64_t filter_step(const Complex* in, Complex* out, int64_t time_index, int64_t update, int64_t shutdown,
                    void* context, double* s, Complex* c) {
    const int64_t mode = nint(s[0]);
    if (mode == 0) {
        const int64_t n = nint(s[5]);
        double g;
        if (n == 1) {
            g = s[11];
        } else {
            const double* grid = s + 10;
            const double* values = grid + n;
            const IntervalPosition at = interval_lookup(grid, n, s[6] != 0, s[2] * in[2].real());
            g = values[at.index] + (values[at.index + 1] - values[at.index]) * at.fraction;
        }
        const double h = std::min(std::exp(-2 * std::numbers::pi * g * s[3]), 1.0);
        const double y = (1 - h) * in[0].real() + h * s[4];
        out[0] = 0;
        out[1] = Complex(s[1] * y, 0);
        out[2] = 0;
        if (update) s[4] = y;
        return 0;
    }
    if (mode == 1) {
        const int64_t nb = nint(s[7]);
        const int64_t na = nint(s[8]);
        const double* b = s + 10;
        const double* a = b + nb;
        double* inputs = s + 10 + nb + na;  // nb - 1 values, newest first
        double* outputs = inputs + (nb - 1);  // na values, newest first
        const double x = in[0].real();
        double y = b[0] * x;
        for (int64_t k = 1; k < nb; ++k) y += b[k] * inputs[k - 1];
        for (int64_t j = 0; j < na; ++j) y -= a[j] * outputs[j];
        out[0] = 0;
        out[1] = Complex(s[1] * y, 0);
        if (update) {
            if (nb > 1) {
                std::copy_backward(inputs, inputs + nb - 2, inputs + nb - 1);
                inputs[0] = x;
            }
            if (na >= 1) {
                std::copy_backward(outputs, outputs + na - 1, outputs + na);
                outputs[0] = y;
            }
        }
        return 0;
    }
    const int64_t n = nint(s[9]);
    const double* input_map = s + 10;
    const double* output_map = input_map + n;
    for (int64_t j = 0; j < n; ++j) c[j] = in[nint(input_map[j])];
    const int64_t rc = time_domain_model_native_step(c, c + n, time_index, update, shutdown, context, nullptr, nullptr);
    if (rc != 0) return rc;
    for (int64_t j = 0; j < n; ++j) out[j] = c[n + nint(output_map[j])];
    // A one-key model has no second output to scale; writing out[1] would leave the outputs.
    if (n > 1) out[1] *= s[1];
    return 0;
}

int64_t semiconductor_amplifier_step(const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*,
                                     double* s, Complex* c) {
    const Complex x = in[0];
    const double power = std::norm(x);
    const double h1 = saturate_gain(s, s[8], power);
    Complex y = std::exp(Complex(h1 / 2, -s[1] * h1 / 2)) * x;
    if (s[6] > 0) {
        if (s[9] == 0) {
            c[0] = draw_pair(s + 10);
            s[9] = 1;
        }
        y += std::sqrt(s[6] * std::expm1(h1)) * s[7] * c[0];
    }
    out[0] = 0;
    out[1] = y;
    if (update) {
        s[8] = saturate_gain(s, h1, power);
        if (s[6] > 0) c[0] = draw_pair(s + 10);
    }
    return 0;
}

}  // namespace kernels
}  // namespace tessel
