// Native kernels against the physics they integrate: the directly modulated laser's steady state,
// turn-on delay and chirp from its rate equations, the continuous-wave laser's noise draws and their
// statistics, and the ring's nonlinear terms and linear transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "native_kernel_fixtures.hpp"
#include "network/kernels/native_kernels.hpp"

namespace tessel::test_native_kernel_worked_values {
namespace {

using namespace native_kernel_fixtures;

// ---- "dm_laser" ---------------------------------------------------------------------------------

// Rate-equation parameters of a small edge-emitting laser in SI units (densities per m^3).
struct Laser {
    double tau_n = 1e-9;        // carrier lifetime
    double tau_p = 1e-12;       // photon lifetime
    double confinement = 0.3;   // Gamma
    double gain = 3e-12;        // g0, m^3/s
    double transparency = 1e24; // N0
    double charge_volume = 1.602176634e-19 * 1e-16;  // q V
    double compression = 0;     // epsilon, m^3
    double spontaneous = 0;     // beta
    double alpha = 3;           // linewidth enhancement
    double coupling = 5e-23;    // output power per unit photon density
    double time_step = 1e-12;
    int substeps = 4;

    double threshold_density() const { return transparency + 1 / (confinement * gain * tau_p); }
    double threshold_current() const { return charge_volume * threshold_density() / tau_n; }

    // The 35 state slots: no thermal terms, no noise, starting from photon density S and carriers N.
    std::vector<double> state(double photons, double carriers) const {
        std::vector<double> s(35, 0.0);
        s[0] = 1, s[1] = time_step, s[2] = coupling, s[3] = tau_n, s[4] = confinement, s[5] = compression;
        s[6] = alpha, s[7] = tau_p, s[8] = spontaneous, s[9] = charge_volume, s[10] = transparency, s[11] = gain;
        s[23] = substeps, s[24] = photons, s[25] = carriers;
        return s;
    }

    // Steady state (N, S) for current I. Adding Gamma times the carrier equation to the photon
    // equation removes the gain: S = Gamma tau_p (I/qV - (1 - beta) N / tau_n); the carrier
    // equation g0 (N - N0) S = (1 + eps S)(I/qV - N/tau_n) is then quadratic in N.
    std::pair<double, double> steady_state(double current) const {
        const double a = current / charge_volume, b = 1 / tau_n;
        const double s0 = confinement * tau_p * a, s1 = -confinement * tau_p * (1 - spontaneous) * b;
        const double qa = gain * s1 + compression * s1 * b;
        const double qb = gain * (s0 - transparency * s1) + (1 + compression * s0) * b - compression * s1 * a;
        const double qc = -gain * transparency * s0 - (1 + compression * s0) * a;
        const double root = std::sqrt(qb * qb - 4 * qa * qc);
        const double q = -0.5 * (qb + std::copysign(root, qb));
        // The other root is the laser switched off: the carriers at I tau_n / qV and (without
        // spontaneous emission) no light.
        std::pair<double, double> lasing = {0, 0};
        for (const double n : {q / qa, qc / q}) {
            const double photons = s0 + s1 * n;
            if (n > 0 && photons > lasing.second) lasing = {n, photons};
        }
        EXPECT_GT(lasing.second, 0) << "no lasing steady state";
        return lasing;
    }
};

Bound bound_laser(const Laser& laser, double photons, double carriers) {
    return bound_kernel("dm_laser", laser.state(photons, carriers), {C(0, 0)}, 2);
}

TEST(NativeKernelWorkedValues, DmLaserSettlesOnTheRateEquationsSteadyState) {
    struct Case {
        double compression, spontaneous, drive;  // drive in threshold currents
    };
    const Case cases[] = {{0, 0, 2}, {0, 1e-4, 2}, {2e-23, 0, 3}, {2e-23, 1e-4, 1.5}};
    for (const Case& c : cases) {
        Laser laser;
        laser.compression = c.compression;
        laser.spontaneous = c.spontaneous;
        const double current = c.drive * laser.threshold_current();
        const auto [carriers, photons] = laser.steady_state(current);
        // Above threshold the carriers sit at (gain compression: just above) the threshold density.
        if (c.spontaneous == 0 && c.compression == 0) {
            EXPECT_NEAR(carriers, laser.threshold_density(), 1e-9 * carriers);
            EXPECT_NEAR(photons, laser.confinement * laser.tau_p * (current - laser.threshold_current()) /
                                     laser.charge_volume, 1e-9 * photons);
        }
        Bound k = bound_laser(laser, 1e18, 0);
        C out;
        for (int n = 0; n < 30000; ++n) out = k.step({C(0, 0), C(current, 0)})[0];
        SCOPED_TRACE(c.drive);
        EXPECT_NEAR(k.s[24], photons, 1e-7 * photons);
        EXPECT_NEAR(k.s[25], carriers, 1e-7 * carriers);
        EXPECT_NEAR(std::norm(out), laser.coupling * photons, 1e-7 * laser.coupling * photons);
    }
}

TEST(NativeKernelWorkedValues, DmLaserTurnsOnLaterAtLowerCurrent) {
    Laser laser;
    laser.spontaneous = 1e-5;
    double previous_delay = INFINITY;
    for (const double drive : {1.5, 2.0, 3.0, 5.0}) {
        const double current = drive * laser.threshold_current();
        const double half = laser.steady_state(current).second / 2;
        Bound k = bound_laser(laser, 0, 0);
        int n = 0;
        while (n < 20000 && k.s[24] < half) {
            k.step({C(0, 0), C(current, 0)});
            ++n;
        }
        const double delay = n * laser.time_step;
        // Light builds up only once the carriers pass threshold, which the injected current alone
        // (no stimulated emission yet) reaches after tau_n ln(I / (I - I_th)).
        const double fill = laser.tau_n * std::log(current / (current - laser.threshold_current()));
        SCOPED_TRACE(drive);
        EXPECT_GT(delay, fill);
        EXPECT_LT(delay, fill + 0.2e-9);  // the photons then build up within a fifth of a nanosecond
        EXPECT_LT(delay, previous_delay);
        previous_delay = delay;
    }
}

TEST(NativeKernelWorkedValues, DmLaserChirp) {
    // Transient chirp: without compression and spontaneous emission dphi/dt = (alpha / 2) d ln S / dt,
    // so the phase follows the logarithm of the photon density through the whole turn-on.
    Laser laser;
    laser.substeps = 64;
    const double current = 2 * laser.threshold_current();
    Bound k = bound_laser(laser, 1e10, 0);
    for (int n = 0; n < 4000; ++n) {
        const C out = k.step({C(0, 0), C(current, 0)})[0];
        // The output field carries the new state: sqrt(coupling S) e^(-i phi).
        if (n % 100 == 0) expect_near(out, std::sqrt(laser.coupling * k.s[24]) * std::exp(C(0, -k.s[26])), 1e-9);
    }
    const double expected = laser.alpha / 2 * std::log(k.s[24] / 1e10);
    EXPECT_GT(std::fabs(expected), 10);  // the test spans a real turn-on
    EXPECT_NEAR(k.s[26], expected, 1e-6 * std::fabs(expected));

    // Adiabatic chirp: in the steady state with gain compression the phase turns at a constant
    // rate alpha eps S / (2 tau_p) (the gain sits eps S above threshold, the index follows it).
    laser.compression = 2e-23;
    laser.substeps = 4;
    const auto [carriers, photons] = laser.steady_state(current);
    Bound steady = bound_laser(laser, photons, carriers);
    steady.step({C(0, 0), C(current, 0)});
    const double before = steady.s[26];
    steady.step({C(0, 0), C(current, 0)});
    const double rate = (steady.s[26] - before) / laser.time_step;
    const double adiabatic = laser.alpha * laser.compression * photons / (2 * laser.tau_p);
    EXPECT_NEAR(rate, adiabatic, 1e-7 * adiabatic);
}

// ---- "cw_laser" ---------------------------------------------------------------------------------

// Mean power, intensity noise amplitude, phase increment, -, no sweep, phase noise amplitude,
// phase 0, sweep count, drawn flag, generator (seed, counter 0).
std::vector<double> cw_laser_state(double power, double intensity_noise, double increment, double phase_noise,
                                   uint64_t seed) {
    return {power, intensity_noise, increment, 0, 0, 0, 0, phase_noise, 0, 0, 0, std::bit_cast<double>(seed), 0};
}

TEST(NativeKernelWorkedValues, CwLaserDrawsIntensityThenPhaseFromItsGenerator) {
    const uint64_t seed = 42;
    Bound k = bound_kernel("cw_laser", cw_laser_state(2, 0.1, 0.3, 0.05, seed), {C(0, 0), C(0, 0)}, 1);
    double generator[2] = {std::bit_cast<double>(seed), 0};
    double phase = 0;
    // Sample n shows the power drawn and the phase reached by the update before it (for n = 0 the
    // first call's own draws); each update draws the intensity, then the phase step.
    const auto update = [&] {
        const double power = 2 + 0.1 * gaussian_draw(generator);
        const C field = std::sqrt(power) * C(std::cos(phase), std::sin(phase));
        phase += 0.3;
        phase += 0.05 * gaussian_draw(generator);
        return field;
    };
    C field = update();
    for (int n = 0; n < 6; ++n) {
        expect_near(k.step({C(0, 0)}, n % 2 == 0)[0], field, 1e-15);
        if (n % 2 == 0) field = update();  // a call without update repeats its sample
    }
    // The first call's two draws and two more for each of three updates, two counter values each.
    EXPECT_EQ(k.s[12], std::bit_cast<double>(uint64_t{2 * 2 * 4}));
}

TEST(NativeKernelWorkedValues, CwLaserNoiseStatistics) {
    const double power = 2, sigma_p = 0.1, increment = 0.3, sigma_phi = 0.05;
    Bound k = bound_kernel("cw_laser", cw_laser_state(power, sigma_p, increment, sigma_phi, 2024), {C(0, 0), C(0, 0)}, 1);
    const int count = 200000;
    double sum_p = 0, sum_p2 = 0, sum_d = 0, sum_d2 = 0, sum_lag = 0, within = 0;
    C previous = k.step({C(0, 0)})[0];
    double previous_step = 0;
    for (int n = 1; n <= count; ++n) {
        const C field = k.step({C(0, 0)})[0];
        const double p = std::norm(field) - power;
        // The phase step between samples less the fixed increment is one draw of the random walk.
        const double step = std::arg(field / previous) - increment;
        sum_p += p, sum_p2 += p * p;
        sum_d += step, sum_d2 += step * step;
        sum_lag += step * previous_step;
        within += std::fabs(step) < sigma_phi ? 1 : 0;
        previous = field;
        previous_step = step;
    }
    // Five standard errors: of a mean sigma / sqrt(n), of a variance sigma^2 sqrt(2 / n).
    const double n = count;
    EXPECT_NEAR(sum_p / n, 0, 5 * sigma_p / std::sqrt(n));
    EXPECT_NEAR(sum_p2 / n - (sum_p / n) * (sum_p / n), sigma_p * sigma_p, 5 * sigma_p * sigma_p * std::sqrt(2 / n));
    EXPECT_NEAR(sum_d / n, 0, 5 * sigma_phi / std::sqrt(n));
    EXPECT_NEAR(sum_d2 / n, sigma_phi * sigma_phi, 5 * sigma_phi * sigma_phi * std::sqrt(2 / n));
    // A random walk: independent steps, normally distributed (68.27 % within one sigma).
    EXPECT_NEAR(sum_lag / n, 0, 5 * sigma_phi * sigma_phi / std::sqrt(n));
    EXPECT_NEAR(within / n, 0.682689, 5 * std::sqrt(0.6827 * 0.3173 / n));
}

// ---- "ring" -------------------------------------------------------------------------------------

// An all-pass ring of W samples: no drive, phase and attenuation per sample, one-point lifetime
// table (Y = 1) unless set otherwise; the nonlinear slots start at zero.
std::vector<double> ring_state(double cavity, double phase, double attenuation) {
    std::vector<double> s(41, 0.0);
    s[5] = cavity, s[8] = phase, s[9] = attenuation;
    return s;
}

// Couplers (cross, through), the unused second coupler, then the cavity.
std::vector<C> ring_cstate(int cavity, C cross, C through) {
    std::vector<C> c(4 + 2 * static_cast<size_t>(cavity), C(0, 0));
    c[0] = cross, c[1] = through, c[3] = 1;
    return c;
}

// The all-pass ring's closed form: a wave entering the cavity returns W samples later having
// gained R^W (R the per-sample factor), so H(z) = t + k^2 R^W z^-W / (1 - t R^W z^-W) with k the
// cross and t the through coefficient of the coupler.
C all_pass_transfer(int cavity, C cross, C through, C per_sample, double omega) {
    const C loop = std::pow(per_sample, cavity) * std::exp(C(0, -omega * cavity));
    return through + cross * cross * loop / (1.0 - through * loop);
}

TEST(NativeKernelWorkedValues, RingLinearLimitIsTheClosedFormTransfer) {
    const int cavity = 5;
    const double phase = 0.3, attenuation = 0.01;
    const C through(0.9, 0), cross(0, std::sqrt(1 - 0.81));
    const C per_sample = std::exp(C(-attenuation, phase));
    for (const double omega : {0.0, 0.7, phase, phase + 0.02}) {  // off, on and near resonance
        const C expected = all_pass_transfer(cavity, cross, through, per_sample, omega);
        // Linear, and with the Kerr-like term at a power too small to matter; both directions.
        for (const double amplitude : {1.0, 1e-6}) {
            std::vector<double> s = ring_state(cavity, phase, attenuation);
            if (amplitude < 1) s[17] = 1, s[18] = 1, s[19] = 1, s[20] = 0.05;
            Bound k = bound_kernel("ring", s, ring_cstate(cavity, cross, through), 2);
            std::vector<C> out;
            int n = 0;
            for (; n < 3000; ++n) {
                const C wave = amplitude * std::exp(C(0, omega * n));
                out = k.step({wave, 0.5 * wave});
            }
            const C wave = amplitude * std::exp(C(0, omega * (n - 1)));
            SCOPED_TRACE(omega);
            expect_near(out[1] / wave, expected, 1e-9);
            expect_near(out[0] / (0.5 * wave), expected, 1e-9);
        }
    }
    // At a power where it matters the same Kerr-like term pulls the resonance away.
    std::vector<double> s = ring_state(cavity, phase, attenuation);
    s[17] = 1, s[18] = 1, s[19] = 1, s[20] = 0.05;
    Bound strong = bound_kernel("ring", s, ring_cstate(cavity, cross, through), 2);
    std::vector<C> out;
    for (int n = 0; n < 3000; ++n) out = strong.step({std::exp(C(0, phase * n)), 0});
    EXPECT_GT(std::abs(out[1] / std::exp(C(0, phase * 2999)) - all_pass_transfer(cavity, cross, through, per_sample, phase)),
              1e-3);
}

TEST(NativeKernelWorkedValues, RingNonlinearTermsScaleTheRoundTrip) {
    // An uncoupled cavity of four positions holding known light: one committed step multiplies
    // every value by R = min(10^lambda, 1) e^(i phi - alpha), with the nonlinear terms of the mean
    // cavity power Pm = sum |c|^2 / W (X = Pm times the power scale) in phi and lambda.
    const std::vector<C> light = {C(1, 0), C(0, 2), C(-1, 1), C(0.5, -0.5), C(0, 0), C(2, 0), C(1, 1), C(0, -1)};
    double stored = 0;
    for (const C& value : light) stored += std::norm(value);
    const double pm = stored / 4;  // 14.5 / 4
    const double x = pm * 0.5;     // power scale 0.5
    struct Case {
        const char* term;
        std::vector<std::pair<int, double>> slots;
        double phase;          // nonlinear phase per sample, by hand
        double log_amplitude;  // nonlinear log-10 amplitude per sample, by hand
    };
    const Case cases[] = {
        {"intensity phase", {{20, 0.2}}, 0.2 * x * 2, 0},
        {"free-carrier phase", {{21, -0.3}, {27, 0.5}}, -0.3 * 0.5 * 2, 0},
        {"thermal phase", {{22, 0.7}, {28, 0.25}}, 0.7 * 0.25 * 2, 0},
        {"two-photon absorption", {{23, 0.5}, {24, 0.4}, {26, -0.1}}, 0, 0.5 * 0.4 * x * -0.1},
        {"free-carrier absorption", {{25, 0.6}, {27, 0.5}, {26, -0.1}}, 0, 0.6 * 0.5 * -0.1},
        {"gain is clamped", {{25, 0.6}, {27, 0.5}, {26, 0.1}}, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<double> s = ring_state(4, 0.1, 0.02);
        s[17] = 1, s[18] = 2, s[19] = 0.5, s[38] = 0;  // no lifetime table: the carriers stay
        for (const auto& [slot, value] : c.slots) s[slot] = value;
        std::vector<C> cstate = ring_cstate(4, 0, 1);
        std::copy(light.begin(), light.end(), cstate.begin() + 4);
        Bound k = bound_kernel("ring", s, cstate, 2);
        k.step({C(0, 0), C(0, 0)});
        const C expected = std::pow(10.0, c.log_amplitude) * std::exp(C(-0.02, 0.1 + c.phase));
        SCOPED_TRACE(c.term);
        for (size_t p = 0; p < light.size(); ++p) expect_near(k.c[4 + p], light[p] * expected, 1e-14);
    }
    // Small signal: the intensity phase is proportional to the stored power.
    const auto intensity_phase = [&light](double scale) {
        std::vector<double> s = ring_state(4, 0, 0);
        s[17] = 1, s[18] = 1, s[19] = 1, s[20] = 0.01;
        std::vector<C> cstate = ring_cstate(4, 0, 1);
        for (size_t p = 0; p < light.size(); ++p) cstate[4 + p] = scale * light[p];
        Bound k = bound_kernel("ring", s, cstate, 2);
        k.step({C(0, 0), C(0, 0)});
        return std::arg(k.c[4] / cstate[4]);
    };
    EXPECT_NEAR(intensity_phase(1e-3), 0.01 * 1e-6 * pm, 1e-18);
    EXPECT_NEAR(intensity_phase(2e-3) / intensity_phase(1e-3), 4, 1e-9);
}

TEST(NativeKernelWorkedValues, RingCarriersAndTemperatureRelaxToTheirSteadyStates) {
    // A lossless uncoupled cavity keeps its power P, so the carriers relax exponentially, with the
    // lifetime tau and step dt, towards the two-photon steady state Z = b X^2 tau / (2 E) (b the
    // two-photon product s23 s24, E s29), and the temperature towards the heat of two-photon,
    // linear and free-carrier absorption plus the drive's u^2 term, with time constant s36.
    const std::vector<C> light = {C(1, 0), C(0, 1), C(1, 1), C(0, 0)};
    const double power = 4.0 / 2;  // sum |c|^2 / W
    const double dt = 0.5, tau = 2, drive = 0.5;
    std::vector<double> s = ring_state(2, 0.3, 0);
    s[0] = 1, s[3] = 1;  // the drive, unsmoothed, with no effect on the round trip
    s[17] = 1, s[18] = 1, s[19] = 1.5, s[23] = 0.4, s[24] = 0.5, s[25] = 0.2, s[29] = 3, s[30] = dt;
    s[31] = 1, s[32] = 0.1, s[33] = 0.3, s[34] = 0.8, s[35] = 2, s[36] = 4, s[37] = 5;
    s[38] = 1, s[40] = tau;
    std::vector<C> cstate = ring_cstate(2, 0, 1);
    std::copy(light.begin(), light.end(), cstate.begin() + 4);
    Bound k = bound_kernel("ring", s, cstate, 3);
    const double x = power * 1.5;
    const double z = 0.4 * 0.5 * x * x / (2 * 3) * tau;
    double temperature = 0;
    for (int n = 1; n <= 60; ++n) {
        k.step({C(0, 0), C(0, 0), C(drive, 0)});
        const double carriers = z * (1 - std::exp(-n * dt / tau));
        const double heat = ((0.4 * 0.5 * x + 0.1 * 0.3 + 0.2 * carriers) * power * 0.8 + drive * drive * 2) * 4 / 5;
        temperature = (temperature - heat) * std::exp(-dt / 4) + heat;
        ASSERT_NEAR(k.s[27], carriers, 1e-12 * z) << n;
        ASSERT_NEAR(k.s[28], temperature, 1e-12 * heat) << n;
    }
    const double steady_heat = ((0.4 * 0.5 * x + 0.1 * 0.3 + 0.2 * z) * power * 0.8 + drive * drive * 2) * 4 / 5;
    EXPECT_NEAR(k.s[27], z, 1e-6 * z);
    EXPECT_NEAR(k.s[28], steady_heat, 1e-2 * steady_heat);

    // A density-dependent lifetime is read off its table at the carrier density before the step.
    std::vector<double> table = s;
    table[38] = 2;
    table.resize(43);
    table[39] = 0, table[40] = 1, table[41] = 1, table[42] = 3;  // grid (0, 1), lifetimes (1, 3)
    table[27] = 0.25;
    table[31] = 0;
    std::vector<C> again = ring_cstate(2, 0, 1);
    std::copy(light.begin(), light.end(), again.begin() + 4);
    Bound tabled = bound_kernel("ring", table, again, 3);
    tabled.step({C(0, 0), C(0, 0), C(drive, 0)});
    const double lifetime = 1.5;
    const double target = 0.4 * 0.5 * x * x / (2 * 3) * lifetime;
    EXPECT_NEAR(tabled.s[27], (0.25 - target) * std::exp(-dt / lifetime) + target, 1e-14);
}

}  // namespace
}  // namespace tessel::test_native_kernel_worked_values
