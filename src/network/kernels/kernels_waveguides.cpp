// Waveguide and resonator kernels: the sectioned analytic waveguide, the ring resonator and
// polarization-mode dispersion.
#include <algorithm>
#include <cmath>

#include "network/kernels/kernel_support.hpp"
#include "network/kernels/native_kernel_steps.hpp"

namespace tessel::kernels {

namespace {

// A table block: n, flags (bit 0 extrapolate, bit 1 polynomial), grid, first values, second values.
// n and the flags are read from `fixed`, the block in the checked shape, the rest from `block`.
int64_t table_block_size(const double* fixed) { return 3 * nint(fixed[0]) + 2; }

// Returns a complex value whose real part comes from the first values and imaginary part from the
// second. With the polynomial flag those two blocks hold coefficients in ascending order, and the
// grid serves only through its two end points.
Complex table_interpolate(const double* fixed, const double* block, double x) {
    const int64_t n = nint(fixed[0]);
    const int64_t flags = nint(fixed[1]);
    const double* grid = block + 2;
    const double* first = grid + n;
    const double* second = first + n;
    // A single point is a constant. The branches below need two: the polynomial divides by the
    // grid span and the linear one reads the value at index + 1.
    if (n == 1) return {first[0], second[0]};
    const bool extrapolate = (flags & 1) != 0;
    if ((flags & 2) != 0) {
        const double at = extrapolate ? x : std::min(std::max(x, grid[0]), grid[n - 1]);
        // The polynomial runs in x scaled to 0..1 over the grid. With grid ends 0 and 2 and
        // coefficients 1, 2, 3, x = 1 gives t = 0.5 and 3 -> 3.5 -> 2.75.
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

// Sums squared magnitudes, so 3+4i counts as 25; a count of 0 gives 0.
double total_power(const Complex* values, int64_t count) {
    double sum = 0;
    for (int64_t k = 0; k < count; ++k) sum += std::norm(values[k]);
    return sum;
}

}  // namespace

// Carries the light entering at both ends through all sections within one call: a forward sweep
// from section 0 up, then a backward sweep down. Both work in place on the output array. The
// forward sweep must come first, since the backward one reads the forward powers it leaves in the
// state.
int64_t analytic_waveguide_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s,
                                Complex* c) {
    using enum analytic_waveguide::Slot;
    const int64_t sections = nint(fixed[section_count]);
    const int64_t modes = nint(fixed[mode_count]);
    const int64_t taps = nint(fixed[tap_count]);
    const int64_t head = taps > 0 ? ring_position(s[history_position], taps) : 0;
    const double* slots = fixed + section_data;
    double* previous_backward = s + section_data + sections;
    double* forward_power = s + section_data + 2 * sections;
    double* backward_power = s + section_data + 3 * sections;
    // Each table as (offset in the state, its block in the shape).
    const int64_t o1 = section_data + 4 * sections;
    // Block lengths vary, so an offset is known only after the blocks before it are measured; a
    // table of 5 points takes 17 slots.
    const int64_t o2 = o1 + table_block_size(fixed + o1);
    const int64_t o3 = o2 + table_block_size(fixed + o2);
    const int64_t o4 = o3 + table_block_size(fixed + o3);
    const auto t1 = [&](double x) { return table_interpolate(fixed + o1, s + o1, x); };
    const auto t2 = [&](double x) { return table_interpolate(fixed + o2, s + o2, x); };
    const auto t3 = [&](double x) { return table_interpolate(fixed + o3, s + o3, x); };
    const auto t4 = [&](double x) { return table_interpolate(fixed + o4, s + o4, x); };
    // The complex state holds N values of slow state 1, N of slow state 2, the L filter taps and
    // then the dispersion rings.
    const Complex* h = c + 2 * sections;
    Complex* rings = c + 2 * sections + taps;

    // Light leaves at the end opposite to the one it entered, so the ends are swapped first and
    // the sweeps then multiply the outputs where they stand.
    for (int64_t k = 0; k < modes; ++k) {
        const Complex a = in[k];
        const Complex b = in[modes + k];
        out[k] = b;
        out[modes + k] = a;
    }
    Complex* backward = out;
    Complex* forward = out + modes;
    const double entering_power = total_power(backward, modes);

    // Shared by both directions. The sum is a complex propagation constant: through the factor i
    // its imaginary part becomes a decay and its real part a phase. With the thermal flag set,
    // only the real part of slow state 1 counts, as the argument of T4.
    const auto section_transfer = [&](int64_t j, Complex nu) {
        const Complex rho = s[thermal_index] != 0 ? t4(c[j].real()) : c[j];
        const Complex z =
            s[length_factor] * Complex(s[base_propagation_real] + rho.real() + c[sections + j].real() + nu.real(),
                                       s[base_propagation_imag] + rho.imag() + c[sections + j].imag() + nu.imag());
        return s[field_factor] * std::exp(Complex(0, 1) * z);
    };
    // Convolves the light of one section with the taps, keeping a ring of L samples per slot,
    // direction and mode. The direction index, 1 forward and 0 backward, keeps the two histories
    // apart.
    const auto disperse = [&](int64_t j, int64_t direction, Complex* light) {
        const int64_t slot = nint(slots[j]);
        if (slot < 0) return;
        for (int64_t k = 0; k < modes; ++k) {
            Complex* ring = rings + ((2 * slot + direction) * modes + k) * taps;
            const Complex x = light[k];
            Complex y = h[0] * x;
            // n stays below L, so the slot at head, which still holds the oldest sample, is not
            // read before it is overwritten.
            for (int64_t n = 1; n < taps; ++n) y += h[n] * ring[((head - n) % taps + taps) % taps];
            if (update) ring[head] = x;
            light[k] = y;
        }
    };

    for (int64_t j = 0; j < sections; ++j) {
        const double power = total_power(forward, modes);
        forward_power[j] = power;
        // The backward sweep has not run yet, so the opposing power is the one stored at the last
        // updating call. Only the last section knows it already: it is the power entering at the
        // far end.
        const double opposite = j == sections - 1 ? entering_power : previous_backward[j];
        const Complex transfer = section_transfer(j, t1(opposite) + t1(power));
        for (int64_t k = 0; k < modes; ++k) forward[k] *= transfer;
        disperse(j, 1, forward);
    }
    double largest_index = 0;
    for (int64_t j = sections - 1; j >= 0; --j) {
        const double power = total_power(backward, modes);
        backward_power[j] = power;
        const Complex nu = t1(power) + t1(forward_power[j]);
        const Complex transfer = section_transfer(j, nu);
        for (int64_t k = 0; k < modes; ++k) backward[k] *= transfer;
        disperse(j, 0, backward);
        largest_index = std::max(largest_index, std::abs(nu));
    }
    // Without update the outputs are complete here, while the slow states, the stored backward
    // powers and the ring position stay as they were.
    if (!update) return 0;
    // The slow states move only after both sweeps, so all sections saw the values of the previous
    // sample. Each goes a fixed fraction towards its target: with weight 0.25 and target 8, a
    // state at 0 becomes 2, then 3.5.
    for (int64_t j = 0; j < sections; ++j) {
        if (s[relaxation_1] > 0) {
            c[j] += (t2(backward_power[j]) + t2(forward_power[j]) - c[j]) *
                    s[relaxation_1];
        }
        if (s[relaxation_2] > 0) {
            c[sections + j] += (t3(backward_power[j]) + t3(forward_power[j]) -
                                c[sections + j]) *
                               s[relaxation_2];
        }
        previous_backward[j] = backward_power[j];
    }
    // The position advances once, after the sweeps, because all dispersion rings share it.
    if (taps > 0) s[history_position] = static_cast<double>((head + 1) % taps);
    s[largest_nonlinear_phase] = std::max(s[largest_nonlinear_phase], largest_index * s[length_factor]);
    return 0;
}

// Forms the outputs from what the cavity holds before this sample's input is coupled in. Then, if
// updating, it applies the couplers, propagates the cavity, moves the coupler positions and
// relaxes the carrier and thermal states. The cavity is stored as pairs, one value per circulating
// direction.
int64_t ring_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*, double* s, Complex* c) {
    using enum ring::Slot;
    const bool add_drop = fixed[add_drop_flag] != 0;
    const bool driven = fixed[drive_enabled] != 0;
    // The drive port follows the optical ports, of which there are four with the add-drop coupler
    // and two without.
    const int64_t drive_key = add_drop ? 4 : 2;
    const int64_t length = nint(fixed[cavity_length]);
    Complex* cavity = c + 4;
    double phase = s[cavity_phase];
    double attenuation = s[cavity_attenuation];
    double log_amplitude = s[cavity_log_amplitude];
    double drive = 0;
    if (driven) {
        const double v =
            (1 - s[drive_smoothing]) * s[drive_scale] * in[drive_key].real() + s[drive_smoothing] * s[smoothed_drive];
        if (update) s[smoothed_drive] = v;
        phase += (s[phase_quadratic] * v + s[phase_linear]) * v;
        attenuation += (s[attenuation_quadratic] * v + s[attenuation_linear]) * v;
        log_amplitude += (s[log_amplitude_quadratic] * v + s[log_amplitude_linear]) * v;
        drive = v;
    }
    const bool nonlinear = s[nonlinear_enabled] != 0;
    if (nonlinear) {
        // The sum covers both directions but is divided by W, not 2W. An empty cavity counts as
        // zero power instead of dividing by zero.
        const double mean_power = length > 0 ? total_power(cavity, 2 * length) / static_cast<double>(length) : 0.0;
        const double x = mean_power * s[intensity_per_power];
        phase += (s[kerr_phase] * x + s[carrier_phase] * s[carrier_density] + s[thermal_phase] * s[temperature_rise]) *
                 s[nonlinear_phase_scale];
        const double loss =
            s[two_photon_absorption] * s[two_photon_scale] * x + s[carrier_absorption] * s[carrier_density];
        log_amplitude += loss * s[nonlinear_loss_scale];
    }
    // Despite its name this is the factor for one sample. The base-10 part is capped at 1, so
    // drive and nonlinear terms cannot turn it into gain: an exponent of 0.1 would give 1.26 and
    // is cut to 1.
    const Complex round_trip = std::min(std::pow(10.0, log_amplitude), 1.0) * std::exp(Complex(-attenuation, phase));
    Complex* at_first = length > 0 ? cavity + 2 * ring_position(s[coupler_1_position], length) : nullptr;
    Complex* at_second = length > 0 ? cavity + 2 * ring_position(s[coupler_2_position], length) : nullptr;
    const Complex in0 = in[0];
    const Complex in1 = in[1];
    const Complex in2 = add_drop ? in[2] : Complex(0, 0);
    const Complex in3 = add_drop ? in[3] : Complex(0, 0);
    const Complex a_h = at_first ? at_first[0] : Complex(0, 0);
    const Complex b_h = at_first ? at_first[1] : Complex(0, 0);
    const Complex a_g = at_second ? at_second[0] : Complex(0, 0);
    const Complex b_g = at_second ? at_second[1] : Complex(0, 0);
    // c[0] weighs the light crossing the coupler and c[1] the light staying on its side. Without a
    // cavity the crossing term is zero and only the direct path remains.
    out[1] = c[0] * a_h + c[1] * in0;
    out[0] = c[0] * b_h + c[1] * in1;
    if (add_drop) {
        out[2] = c[2] * a_g + c[3] * in3;
        out[3] = c[2] * b_g + c[3] * in2;
    }
    if (driven) out[drive_key] = 0;
    // Also keeps the lines below from using the null coupler pointers of an empty cavity.
    if (!update || length <= 0) return 0;
    // Sequential, as the couplers act one after the other when both sit at the same position.
    at_first[0] = c[1] * at_first[0] + c[0] * in0;
    at_first[1] = c[1] * at_first[1] + c[0] * in1;
    // Runs for an all-pass ring too: its inputs 2 and 3 are zero, but c[3] still scales the pair.
    at_second[0] = c[3] * at_second[0] + c[2] * in3;
    at_second[1] = c[3] * at_second[1] + c[2] * in2;
    // The samples stay in their slots and the couplers move instead, so a pair meets the same
    // coupler again after W updates, having collected W of these factors.
    for (int64_t p = 0; p < 2 * length; ++p) cavity[p] *= round_trip;
    const double w = static_cast<double>(length);
    // Wraps at the cavity end: with W = 4, position 3 is followed by 0.
    s[coupler_1_position] = std::fmod(s[coupler_1_position] + 1, w);
    s[coupler_2_position] = std::fmod(s[coupler_2_position] + 1, w);
    if (!nonlinear) return 0;
    // Measured again, since coupling and propagation have changed the cavity since the power used
    // for the phase.
    const double propagated = total_power(cavity, 2 * length) / w;
    const double x = propagated * s[intensity_per_power];
    const int64_t lifetimes = nint(fixed[lifetime_count]);
    if (lifetimes > 0) {
        double tau;
        if (lifetimes == 1) {
            tau = s[lifetime_grid + 1];  // the one lifetime after the one grid point
        } else {
            const double* grid = s + lifetime_grid;
            const double* values = grid + lifetimes;
            const IntervalPosition p = interval_lookup(grid, lifetimes, false, s[carrier_density]);
            tau = values[p.index] + (values[p.index + 1] - values[p.index]) * p.fraction;
        }
        // z is the density at which generation balances recombination for this lifetime. The next
        // line approaches it exponentially, so a time step equal to tau covers about 63 % of the
        // distance.
        const double z = s[two_photon_scale] * s[two_photon_absorption] * x * x / (2 * s[photon_energy]) * tau;
        s[carrier_density] = (s[carrier_density] - z) * std::exp(-s[time_step] / tau) + z;
    }
    if (s[thermal_enabled] != 0) {
        // Uses the carrier density just updated above, so the order of the two blocks matters.
        const double absorption = s[two_photon_absorption] * s[two_photon_scale] * x +
                                  s[linear_absorption] * s[linear_absorption_scale] +
                                  s[carrier_absorption] * s[carrier_density];
        const double z2 = (absorption * propagated * s[absorbed_heating] + drive * drive * s[drive_heating]) *
                          s[thermal_time_constant] / s[heat_capacity];
        s[temperature_rise] = (s[temperature_rise] - z2) * std::exp(-s[time_step] / s[thermal_time_constant]) + z2;
    }
    return 0;
}

// Convolves the two-component light from both ends with the same Jones matrices. The complex state
// holds 4 values per tap, then one ring of input pairs for each end.
int64_t polarization_mode_dispersion_step(const double* fixed, const Complex* in, Complex* out, int64_t, int64_t update, int64_t, void*,
                                          double* s, Complex* c) {
    using enum polarization_mode_dispersion::Slot;
    const int64_t taps = nint(fixed[tap_count]);
    const int64_t head = ring_position(s[history_position], taps);
    Complex* history_a = c + 4 * taps;
    Complex* history_b = c + 6 * taps;
    const Complex ax0 = in[0], ay0 = in[1], bx0 = in[2], by0 = in[3];
    Complex to_b_x = 0, to_b_y = 0, to_a_x = 0, to_a_y = 0;
    for (int64_t t = 0; t < taps; ++t) {
        const Complex* j = c + 4 * t;
        Complex ax = ax0, ay = ay0, bx = bx0, by = by0;
        // The current input is not in the rings yet, so tap 0 takes it directly.
        if (t > 0) {
            // The remainder of a negative number is negative in C++, hence the added taps: head 1,
            // t = 3 and 4 taps give -2, then 2.
            const int64_t p = ((head - t) % taps + taps) % taps;
            ax = history_a[2 * p];
            ay = history_a[2 * p + 1];
            bx = history_b[2 * p];
            by = history_b[2 * p + 1];
        }
        to_b_x += j[0] * ax + j[1] * ay;
        to_b_y += j[2] * ax + j[3] * ay;
        // The opposite direction uses the transposed matrix, with j[1] and j[2] exchanged, as for
        // a reciprocal medium.
        to_a_x += j[0] * bx + j[2] * by;
        to_a_y += j[1] * bx + j[3] * by;
    }
    out[0] = to_a_x;
    out[1] = to_a_y;
    out[2] = to_b_x;
    out[3] = to_b_y;
    if (update) {
        // Stored after the loop, replacing the oldest pair, so that the next call finds this input
        // one step behind its head.
        history_a[2 * head] = ax0;
        history_a[2 * head + 1] = ay0;
        history_b[2 * head] = bx0;
        history_b[2 * head + 1] = by0;
        s[history_position] = static_cast<double>((head + 1) % taps);
    }
    return 0;
}

}  // namespace tessel::kernels
