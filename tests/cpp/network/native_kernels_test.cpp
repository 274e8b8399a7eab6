// Native kernel library: the generator and shared routines, each kernel's worked values and edge
// cases, and the state checks that guard the arrays the kernels index unchecked.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "native_kernel_fixtures.hpp"
#include "network/kernels/kernel_support.hpp"
#include "network/kernels/native_kernels.hpp"
#include "network/pole_residue_matrix.hpp"
#include "network/time_domain_model.hpp"

namespace tessel::test_native_kernels {
namespace {

using namespace native_kernel_fixtures;

// The textbook SplitMix64 generator, stepped sequentially: the oracle for the kernels' jump form.
struct SplitMix64 {
    // The state moves by a fixed odd increment per call and the mixing works on a copy, so after k
    // calls it equals seed + k times the increment modulo 2^64. That is why a kernel can reach any
    // position in the stream from a seed and a counter alone.
    uint64_t state;
    uint64_t next() {
        // The increment comes before the mixing, so the first output belongs to seed + increment
        // and not to the seed itself. The unsigned sum wraps around, which the all-ones seed below
        // relies on.
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
};

// One normal value takes two 64-bit integers: the first sets the radius, the second the angle. The
// sine partner is not used, so a kernel's counter moves by two per draw.
double box_muller(uint64_t a, uint64_t b) {
    // Dropping 11 bits leaves 53, which a double holds exactly, so u1 lies in [0, 1) and can be 0
    // but not 1.
    const double u1 = static_cast<double>(a >> 11) * 0x1.0p-53;
    const double u2 = static_cast<double>(b >> 11) * 0x1.0p-53;
    // Taking the logarithm of 1 - u1 keeps its argument in (0, 1]. With u1 = 0 the result is 0;
    // log(u1) would be minus infinity there.
    return std::sqrt(-2 * std::log(1 - u1)) * std::cos(2 * std::numbers::pi * u2);
}

// The position in the table is part of what is pinned here, so a kernel inserted in the middle
// fails this test. The loop runs to native_kernel_count, so a kernel added to the table needs its
// name added to the list as well.
TEST(NativeKernelTable, NamesInTheirFixedOrder) {
    const char* names[] = {"differential", "integral", "expression", "cw_laser", "optical_noise",
                           "optical_amplifier", "electrical_amplifier", "phase_mod", "amplitude_mod", "mzm",
                           "terminated_mod", "photodiode", "avalanche_photodiode", "filter", "analytic_waveguide",
                           "polarization_mode_dispersion", "ring", "semiconductor_amplifier",
                           "electro_absorption_mod", "optical_pulse", "waveform", "dm_laser"};
    for (int i = 0; i < native_kernel_count; ++i) {
        EXPECT_EQ(native_kernel_table[i].name, names[i]);
        EXPECT_NE(native_kernel_table[i].step, nullptr);
        // The addresses are compared, so the lookup has to return the table's own entry and not an
        // equal copy.
        EXPECT_EQ(find_native_kernel(names[i]), &native_kernel_table[i]);
    }
    // The lookup is case-sensitive and answers an unknown or empty name with a null pointer.
    EXPECT_EQ(find_native_kernel("Ring"), nullptr);
    EXPECT_EQ(find_native_kernel(""), nullptr);
}

// Compares gaussian_draw with the sequential oracle for the smallest seed, an ordinary one and the
// largest, where the first increment already wraps around.
TEST(NativeKernelGenerator, FollowsSplitMix64AndNeverRepeats) {
    for (const uint64_t seed : {uint64_t{0}, uint64_t{12345}, ~uint64_t{0}}) {
        // Seed and counter are integers carried as bit patterns in doubles, because the kernels
        // keep them in their double state arrays. A numeric conversion would round seeds above
        // 2^53.
        double generator[2] = {std::bit_cast<double>(seed), std::bit_cast<double>(uint64_t{0})};
        SplitMix64 oracle{seed};
        // NaN compares unequal to everything, so the first pass through the loop needs no special
        // case in the check against the previous value.
        double previous = nan_value;
        for (uint64_t k = 1; k <= 5; ++k) {
            // The two integers are taken in separate statements because the order of evaluation of
            // function arguments is unspecified in C++, and swapping them would exchange radius
            // and angle.
            const uint64_t a = oracle.next();
            const uint64_t b = oracle.next();
            const double value = gaussian_draw(generator);
            // The comparison is exact, so the kernel routine has to round the same way as
            // box_muller; an algebraically equal rearrangement could fail here.
            EXPECT_EQ(value, box_muller(a, b));
            EXPECT_EQ(std::bit_cast<uint64_t>(generator[1]), 2 * k);
            EXPECT_NE(value, previous);
            previous = value;
        }
    }
}

// The grid is uneven, so a fraction must be taken relative to its own interval: x = 2 lies halfway
// between 1 and 3 and gives index 1, fraction 0.5.
TEST(NativeKernelRoutines, IntervalLookupClampsOrExtrapolates) {
    const double grid[] = {0, 1, 3};
    struct Case {
        bool no_clamp;
        double x;
        int64_t index;
        double fraction;
    };
    // The last grid point belongs to the last interval with fraction 1, so index + 1 stays a valid
    // grid position. Without clamping, x = 5 gives (5 - 1) / (3 - 1) = 2 and x = -1 gives -1, both
    // still on an end interval.
    const Case cases[] = {{false, 0.5, 0, 0.5}, {false, 1, 1, 0},   {false, 2, 1, 0.5}, {false, 3, 1, 1},
                          {false, -5, 0, 0},    {false, 9, 1, 1},   {true, -1, 0, -1},  {true, 5, 1, 2}};
    for (const Case& c : cases) {
        const IntervalPosition p = interval_lookup(grid, 3, c.no_clamp, c.x);
        EXPECT_EQ(p.index, c.index) << c.x;
        EXPECT_DOUBLE_EQ(p.fraction, c.fraction) << c.x;
    }
}

TEST(NativeKernelRoutines, SaturateGainRelaxesAndSaturates) {
    // h0, -, Psat, N, factor, alpha
    double s[] = {2.0, 0, 1.0, 0, 1.0, 0.5};
    // With the iteration count in slot 3 at zero, the gain passed in comes back unchanged,
    // whatever the power.
    EXPECT_EQ(saturate_gain(s, 7.0, 3.0), 7.0);
    s[3] = 1;
    // Without power: two relaxation steps towards h0.
    EXPECT_DOUBLE_EQ(saturate_gain(s, 6.0, 0.0), 2.0 + 0.5 * (2.0 + 0.5 * 4.0 - 2.0));
    // The first half step relaxes the gain from 6 to 2 + 0.5 x (6 - 2) = 4. Power 3 over
    // saturation power 1 then compresses it to about 0.050, and the second half step gives about
    // 1.025, against 3 without light.
    const double x0 = 2.0 + 0.5 * 4.0;
    const double x1 = -std::log1p(std::expm1(-x0) * std::exp(-3.0));
    EXPECT_DOUBLE_EQ(saturate_gain(s, 6.0, 3.0), 2.0 + 0.5 * (x1 - 2.0));
}

// The difference reaches back as many samples as slot 1 says, and samples before the start count
// as zero: the ramp 1, 2, 3, 4 gives 1 - 0, 2 - 0, 3 - 1 and 4 - 2.
TEST(NativeKernels, DifferentialOverTwoSamples) {
    Bound k = bound_kernel("differential", {1, 2, 0, 0}, {}, 2);
    std::vector<double> outputs;
    for (double x : {1.0, 2.0, 3.0, 4.0}) outputs.push_back(k.step({C(x, 5)})[1].real());
    EXPECT_EQ(outputs, (std::vector<double>{1, 2, 2, 2}));
    // With slot 1 at zero the difference is to the sample just before, scaled by the gain: 3 x (4
    // - 1) = 9.
    Bound single = bound_kernel("differential", {3, 0, 0, 0}, {}, 2);
    single.step({C(1, 0)});
    EXPECT_EQ(single.step({C(4, 0)})[1], C(9, 0));
}

// Feeds a constant 1 and pulses the third input past the 0.5 threshold. The mode selects which
// edges reset the sum, and a held level does not reset it again.
TEST(NativeKernels, IntegralResetEdges) {
    // gain, reset value, limits, threshold, mode, enabled, accumulated, previous reset input
    struct Case {
        double mode;
        std::vector<double> resets;
        std::vector<double> expected;
    };
    // The rise falls on sample 1 and the drop on sample 3. On a reset sample the output is the
    // reset value -5 itself, without that sample's input added, and counting resumes from there
    // with -4.
    const std::vector<double> pulse = {0, 1, 1, 0, 0};
    const Case cases[] = {
        {0, pulse, {1, 2, 3, -5, -4}},   // falling edges only
        {1, pulse, {1, -5, -4, -3, -2}},  // rising edges only
        {2, pulse, {1, -5, -4, -5, -4}},  // both
    };
    for (const Case& c : cases) {
        Bound k = bound_kernel("integral", {1, -5, -100, 100, 0.5, c.mode, 1, 0, 0}, {}, 3);
        for (size_t n = 0; n < c.resets.size(); ++n) {
            EXPECT_EQ(k.step({C(1, 0), C(0, 0), C(c.resets[n], 0)})[1].real(), c.expected[n]) << c.mode << " " << n;
        }
    }
    // The reset is disabled here (slot 6 is 0), which is why two keys are enough. Five inputs of 1
    // would add up to 5, but the sum stops at the upper limit of 2.
    Bound limited = bound_kernel("integral", {1, 0, -1, 2, 0, 0, 0, 0, 0}, {}, 2);
    for (int n = 0; n < 4; ++n) limited.step({C(1, 0)});
    EXPECT_EQ(limited.step({C(1, 0)})[1], C(2, 0));
}

// Noise is drawn ahead: a call emits the value held in the state and, when updating, draws the
// next one afterwards. Repeating a call without update therefore gives the same sample, which a
// solver that evaluates one time step several times depends on.
TEST(NativeKernels, AmplifierNoiseFollowsTheUpdateDiscipline) {
    const double seed = std::bit_cast<double>(uint64_t{77});
    Bound k = bound_kernel("optical_amplifier", {2, 0.5, 0, seed, 0}, {C(0, 0)}, 2);
    // Copied before the first call, while the drawn flag is still clear, so that restoring it
    // later makes the kernel draw again from counter 0.
    const std::vector<double> bound_state = k.s;
    const C first = k.step({C(1, 0)}, false)[1];  // the first call draws even without updating
    EXPECT_EQ(k.s[2], 1);
    EXPECT_EQ(k.step({C(1, 0)}, false)[1], first);
    // This call does update, yet it still returns the old sample, because the new draw replaces
    // the held one after the output is formed. The next call shows it.
    EXPECT_EQ(k.step({C(1, 0)}, true)[1], first);
    const C second = k.step({C(1, 0)}, false)[1];
    EXPECT_NE(second, first);
    double generator[2] = {seed, 0};
    // The first draw becomes the real part of the noise and the second the imaginary part, so the
    // order of these two statements matters.
    const double g1 = gaussian_draw(generator);
    const double g2 = gaussian_draw(generator);
    expect_near(first, C(2, 0) + 0.5 * C(g1, g2));
    k.s = bound_state;
    // The complex state goes back to its starting value together with the real slots, so the
    // replay starts from exactly what was bound at first.
    k.c = {C(0, 0)};
    EXPECT_EQ(k.step({C(1, 0)})[1], first);  // a reset replays the stream
    EXPECT_EQ(k.step({C(1, 0)})[1], second);
}

// Mode 0 is a one-pole low-pass with a tunable cutoff, and mode 1 a difference equation whose
// coefficients follow slot 9: first the feed-forward ones, then the feedback ones, then the stored
// inputs and outputs.
TEST(NativeKernels, FilterModes) {
    // Mode 0 with a one-point table: the cutoff is s[11] whatever the tuning input.
    const double cutoff = 0.1;
    // The pole is the decay over one time step: exp(-0.2 pi) is about 0.533. A unit step then
    // gives 0.467 and 0.715 before the output gain of 3.
    const double h = std::exp(-2 * std::numbers::pi * cutoff * 1.0);
    for (double tuning : {0.0, 50.0}) {
        Bound k = bound_kernel("filter", {0, 3, 1, 1, 0, 1, 0, 0, 0, 0, 0, cutoff}, {}, 3);
        const double y0 = (1 - h) * 1.0;
        EXPECT_NEAR(k.step({C(1, 0), C(0, 0), C(tuning, 0)})[1].real(), 3 * y0, 1e-15);
        EXPECT_NEAR(k.step({C(1, 0), C(0, 0), C(tuning, 0)})[1].real(), 3 * ((1 - h) + h * y0), 1e-15);
    }
    // Mode 0 with a two-point table interpolated at the scaled tuning input.
    Bound tuned = bound_kernel("filter", {0, 1, 2, 1, 0, 2, 0, 0, 0, 0, 0, 1, 0, 1}, {}, 3);
    const double g = 0.5;  // tuning 0.25 x scale 2 = 0.5 on grid (0, 1), values (0, 1)
    EXPECT_NEAR(tuned.step({C(1, 0), C(0, 0), C(0.25, 0)})[1].real(), 1 - std::exp(-2 * std::numbers::pi * g), 1e-15);
    // Mode 1 with nb = 1, na = 0: a pure gain b[0] x s[1].
    Bound gain = bound_kernel("filter", {1, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0.5}, {}, 2);
    // The coefficient 0.5 times the output gain 3 gives 1.5. The imaginary part of the input is
    // dropped.
    for (double x : {1.0, -2.0, 4.0}) EXPECT_EQ(gain.step({C(x, 1)})[1], C(1.5 * x, 0));
    // Mode 1: y = x + 0.5 x[-1] - 0.25 y[-1].
    Bound iir = bound_kernel("filter", {1, 1, 0, 0, 0, 0, 0, 2, 1, 0, 1, 0.5, 0.25, 0, 0}, {}, 2);
    // The oracle keeps one earlier input and one earlier output, like the kernel's last two slots.
    // The inputs 1, 0, 2, -1 give 1, 0.25, 1.9375 and -0.484375.
    double y_previous = 0;
    double x_previous = 0;
    for (double x : {1.0, 0.0, 2.0, -1.0}) {
        const double y = x + 0.5 * x_previous - 0.25 * y_previous;
        EXPECT_DOUBLE_EQ(iir.step({C(x, 0)})[1].real(), y);
        x_previous = x;
        y_previous = y;
    }
}

// With no iterations the stored gain exponent h = 0.8 must survive strong light. The field gets
// exp(h / 2) in amplitude and -alpha_H h / 2 = -0.8 in phase, as h describes power gain.
TEST(NativeKernels, SemiconductorAmplifierWithoutIterationsKeepsItsGain) {
    // h0, alpha_H, Psat, N = 0, factor, relax, nsp = 0, noise, h, drawn, generator
    Bound k = bound_kernel("semiconductor_amplifier", {1, 2, 1, 0, 1, 0.5, 0, 0, 0.8, 0, 0, 0}, {C(0, 0)}, 2);
    for (int n = 0; n < 3; ++n) {
        expect_near(k.step({C(2, 1)})[1], std::exp(C(0.4, -0.8)) * C(2, 1));
        EXPECT_EQ(k.s[8], 0.8);
    }
}

// Checks each modulator's field transmission, not its power transmission, so signs and phases
// count as well as magnitudes.
TEST(NativeKernels, ModulatorTransmissions) {
    // phase_mod: drive 1 with phase coefficient pi flips the sign both ways.
    Bound phase = bound_kernel("phase_mod", {1, 0, 0, 0, std::numbers::pi, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 3);
    // Light on either optical key leaves on the other one, and the electrical key in third place
    // gives back nothing.
    const std::vector<C> out = phase.step({C(1, 2), C(3, -1), C(1, 0)});
    expect_near(out[1], -C(1, 2));
    expect_near(out[0], -C(3, -1));
    EXPECT_EQ(out[2], C(0, 0));
    // mzm push-pull with equal weights: T = cos(phi(u)).
    for (double drive : {0.0, 0.3, 1.2}) {
        // The two arms turn by +2u and -2u with weight 0.5 each, so their sum is the real number
        // cos(2u). At drive 1.2 it is negative, about -0.74, which shows that the sign is kept.
        Bound mzm = bound_kernel("mzm", {1, 0, 0, 2, 0, 0, 0, 0, 0, 0.5, 0.5, 0, 0, 0}, {}, 3);
        expect_near(mzm.step({C(1, 0), C(0, 0), C(drive, 0)})[1], C(std::cos(2 * drive), 0));
    }
    // amplitude_mod: no chirp at the maximum, real transmission at or below zero.
    Bound at_max = bound_kernel("amplitude_mod", {1, 0, 0.9, 1, 0, 0, 0, 0, 0, 0.8, -1, 3, 0}, {}, 3);
    // The drive asks for 0.9 + 0.5 = 1.4, which is limited to the maximum 0.8. The chirp phase
    // follows the logarithm of transmission over maximum, and that is zero here.
    EXPECT_EQ(at_max.step({C(1, 0), C(0, 0), C(0.5, 0)})[1], C(0.8, 0));
    Bound negative = bound_kernel("amplitude_mod", {1, 0, -0.5, 0, 0, 0, 0, 0, 0, 0.8, -1, 3, 0}, {}, 3);
    // A negative transmission has no real logarithm, so it must pass without a chirp phase.
    EXPECT_EQ(negative.step({C(1, 0)})[1], C(-0.5, 0));
    Bound chirped = bound_kernel("amplitude_mod", {1, 0, 0.4, 0, 0, 0, 0, 0, 0, 0.8, -1, 3, 0}, {}, 3);
    // The transmission 0.4 is half the maximum 0.8, so the phase is -3 ln(0.5), about 2.08 rad.
    const double theta = -3 * std::log(0.5);
    expect_near(chirped.step({C(1, 0)})[1], 0.4 * C(std::cos(theta), std::sin(theta)));
    // terminated_mod: only light from A to B follows the drive.
    Bound travelling = bound_kernel("terminated_mod", {1, 0.3, 0.1, 2, 0, 0, 0.9, 0, 0, 2, 1, 0.5, 0}, {}, 3);
    // Light running from B to A sees the static phase 0.3 and the losses, so this expected value
    // is computed once and holds for every drive.
    const C back = 0.9 * std::exp(C(-0.1, 0.3)) * C(0, 1);
    double previous = 0;
    for (double drive : {0.0, 1.0, -0.5}) {
        const std::vector<C> y = travelling.step({C(1, 0), C(0, 1), C(drive, 0)});
        expect_near(y[0], back);
        // The phase mixes the present drive with half the previous one. At the last drive the two
        // cancel, (-0.5 + 0.5 x 1) x 2 = 0, and just the static 0.3 is left.
        expect_near(y[1], 0.9 * std::exp(C(-0.1, (drive + 0.5 * previous) * 2 + 0.3)));
        previous = drive;
    }
}

// A latency of 3 needs six complex values, three for each direction. The input n + 1 comes out
// three calls later, so call 3 returns the 1 fed in at call 0, and the calls before that return
// zero.
TEST(NativeKernels, LatencyDelaysByItsLength) {
    Bound phase = bound_kernel("phase_mod", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0}, std::vector<C>(6), 3);
    for (int n = 0; n < 7; ++n) {
        const std::vector<C> out = phase.step({C(n + 1, 0), C(0, n + 1)});
        EXPECT_EQ(out[1], n < 3 ? C(0, 0) : C(n - 2, 0)) << n;
        EXPECT_EQ(out[0], n < 3 ? C(0, 0) : C(0, n - 2)) << n;
    }
}

// The photocurrent leaves on the electrical key as power times (exp(-f) - 1), with f read off the
// table at the drive. It is negative, and zero without light or without absorption.
TEST(NativeKernels, ElectroAbsorptionPhotocurrent) {
    // T0, chirp, bias, beta, responsivity, scale, L, position, smoothed, low, high, m = 2, grid, values
    const auto current = [](double f_high, C light) {
        Bound k = bound_kernel("electro_absorption_mod", {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 2, 0, 1, 0, f_high}, {}, 3);
        // Drive 1 sits on the upper grid point, so f_high itself is the absorption used.
        return k.step({light, C(0, 0), C(1, 0)})[2];
    };
    EXPECT_EQ(current(2, C(0, 0)), C(0, 0));
    EXPECT_EQ(current(0, C(1, 0)), C(0, 0));
    // The field 1 + i carries power 2, so the current is 2 x (exp(-1) - 1), about -1.26. Doubling
    // the absorption makes it more negative, about -1.73, hence the less-than below.
    EXPECT_DOUBLE_EQ(current(1, C(1, 1)).real(), 2 * std::expm1(-1.0));
    EXPECT_LT(current(2, C(1, 1)).real(), current(1, C(1, 1)).real());
    // The range slots start inverted, low at 5 and high at -5, so the first drive replaces both.
    // The drives 0.25 and 0.75 then leave exactly these two values as the range seen.
    Bound k = bound_kernel("electro_absorption_mod", {1, 0, 0, 0, 1, 1, 0, 0, 0, 5, -5, 2, 0, 1, 0, 1}, {}, 3);
    k.step({C(1, 0), C(0, 0), C(0.25, 0)});
    k.step({C(1, 0), C(0, 0), C(0.75, 0)});
    EXPECT_EQ(k.s[9], 0.25);
    EXPECT_EQ(k.s[10], 0.75);
}

// The sample shown is the field before the phase advances, so the first one has phase 0 although
// the state already holds the next phase. Mean power 4 gives amplitude 2.
TEST(NativeKernels, CwLaserPhaseAndSweep) {
    Bound k = bound_kernel("cw_laser", {4, 0, 0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {C(0, 0), C(0, 0)}, 1);
    for (int n = 0; n < 5; ++n) expect_near(k.step({C(0, 0)})[0], 2.0 * std::exp(C(0, 0.1 * n)));
    // A sweep of four steps visits the offsets (k + 0.5) / 4 - 0.5, which are -0.375, -0.125,
    // 0.125 and 0.375, and then starts over.
    Bound sweep = bound_kernel("cw_laser", {1, 0, 0, 0, 1, 4, 0, 0, 0, 0, 0, 0, 0}, {C(0, 0), C(0, 0)}, 1);
    double phase = 0;
    std::vector<double> increments;
    for (int n = 0; n < 5; ++n) {
        sweep.step({C(0, 0)});
        // The phase is read after the call, so each difference is what that call added. The
        // offsets are exact binary fractions, which is why the list can be compared for equality.
        increments.push_back(sweep.s[8] - phase);
        phase = sweep.s[8];
    }
    // The first call and its update both step the sweep.
    EXPECT_EQ(increments, (std::vector<double>{-0.375 - 0.125, 0.125, 0.375, -0.375, -0.125}));
}

// A NaN drive must be reported through the return code without reaching the integrated state,
// because a NaN in the photon or carrier density would spoil every later step.
TEST(NativeKernels, DmLaserRefusesANaNDrive) {
    std::vector<double> s(35, 0.0);
    s[0] = 1, s[1] = 1e-12, s[2] = 1, s[3] = 1e-9, s[4] = 0.3, s[7] = 1e-12, s[9] = 1e-25, s[10] = 1e24,
    s[11] = 1e-12, s[21] = 0.1, s[23] = 4, s[24] = 1e20, s[25] = 2e24;
    Bound k = bound_kernel("dm_laser", s, {C(0.5, 0)}, 2);
    int64_t rc = 0;
    const std::vector<C> out = k.step({C(0, 0), C(nan_value, 0)}, true, 0, &rc);
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(out[0], C(-99, -99));
    EXPECT_EQ(k.s[31], 1);  // the first call's draws happened
    // Slots 0 to 28 hold the parameters and the integrated state, among them photons in 24,
    // carriers in 25 and phase in 26. They must equal what was bound, so the failed step is not
    // stored even in part.
    EXPECT_EQ(std::vector<double>(k.s.begin(), k.s.begin() + 29), std::vector<double>(s.begin(), s.begin() + 29));
    // The refusal does not stick: the same state accepts a valid drive on the next call.
    const std::vector<C> good = k.step({C(0, 0), C(0.01, 0)});
    EXPECT_TRUE(std::isfinite(good[0].real()));
}

// The register is a 7-bit shift register kept in a double. Each call shifts it left and feeds in
// the exclusive-or of its two top bits, and the new low bit says whether a pulse starts.
TEST(NativeKernels, Prbs7Register) {
    double r = 1;
    std::vector<double> registers;
    std::vector<bool> starts;
    for (int n = 0; n < 8; ++n) {
        starts.push_back(kernels::pattern_starts(7, r));
        registers.push_back(r);
    }
    // Starting from 1 the set bit climbs to 32. The next shift gives 64 plus feedback 1, which is
    // 65, and then the top bit drops out while feeding back 1, leaving 3.
    EXPECT_EQ(registers, (std::vector<double>{2, 4, 8, 16, 32, 65, 3, 6}));
    for (size_t n = 0; n < registers.size(); ++n) EXPECT_EQ(starts[n], (static_cast<int>(registers[n]) & 1) == 1);
    // An all-zero register feeds back zero for ever, so a pattern needs a nonzero start value.
    double zero = 0;
    EXPECT_FALSE(kernels::pattern_starts(31, zero));
    EXPECT_EQ(zero, 0);
}

// Power 4 times responsivity 0.5 is 2, and gain 3 over divisor 2 makes it 3. Slot 12 holds 0.9 but
// must not scale this result. The other output is the reflected field, 0.5 x 2.
TEST(NativeKernels, PhotodiodeWithoutBandwidthFilter) {
    std::vector<double> s(26, 0.0);
    s[0] = 2, s[1] = 0.5, s[2] = 3, s[9] = 1, s[11] = 3, s[12] = 0.9;
    Bound k = bound_kernel("photodiode", s, {C(0.5, 0)}, 2);
    const std::vector<C> out = k.step({C(2, 0)});
    EXPECT_EQ(out[1], C(3 * (4 * 0.5) / 2, 0));
    EXPECT_EQ(out[0], C(1, 0));
}

// The stages run in a fixed order: one-pole filter, compression, cubic term, then the tanh limit.
// Each one is nonlinear or has memory, so swapping them changes the result.
TEST(NativeKernels, ElectricalAmplifierBandwidthCompressionAndLimit) {
    // reflections 0.5 and 0.25, pole 0.5, weight 2, compression 1, cubic 0.1, limit 0.8, no noise
    Bound k = bound_kernel("electrical_amplifier", {0.5, 0.25, 0.5, 2, 1, 0.1, 0.8, 0, 0, 0, 0, 0, 0}, {}, 2);
    double filter = 0;
    for (double x : {0.3, 0.3, -1.0}) {
        const std::vector<C> out = k.step({C(x, 7), C(4, 7)});
        // For the first input, v = 0.6, r is about 0.514, the cubic term lowers it to 0.501 and
        // the limiter to 0.444. The wave reflected at the output, 0.25 x 4, is added after the
        // limiter.
        const double v = 0.5 * filter + 2 * x;
        const double r = v / std::sqrt(v * v + 1);
        const double y = 0.8 * std::tanh(r * (1 - 0.1 * r * r) / 0.8);
        EXPECT_EQ(out[0], C(0.5 * x, 0));
        EXPECT_DOUBLE_EQ(out[1].real(), 0.25 * 4 + y);
        EXPECT_EQ(out[1].imag(), 0);
        // The filter remembers its own output before compression, so the later stages do not feed
        // back into the bandwidth: the second input gives 0.5 x 0.6 + 0.6 = 0.9.
        filter = v;
    }
    // A cubic term past its zero gives no output rather than a sign flip.
    Bound clipped = bound_kernel("electrical_amplifier", {0, 0, 0, 1, 0, 10, 0, 0, 0, 0, 0, 0, 0}, {}, 2);
    // With cubic coefficient 10 and input 1 the factor would be 1 - 10 = -9, so the output is held
    // at zero.
    EXPECT_EQ(clipped.step({C(1, 0)})[1], C(0, 0));
}

TEST(NativeKernels, PhotodiodeSecondOrderFilterAndColouredNoise) {
    std::vector<double> s(26, 0.0);
    s[0] = 1, s[1] = 1, s[2] = 1, s[9] = 1, s[11] = 2;
    s[12] = 0.5, s[13] = 0.3, s[14] = 0.1, s[15] = -0.2, s[16] = 0.05;
    Bound k = bound_kernel("photodiode", s, {C(0, 0)}, 2);
    double m1 = 0;
    double m2 = 0;
    for (double a : {1.0, 0.0, 0.5, 0.0}) {
        const double current = a * a;
        const double y = 0.5 * current + m1;
        EXPECT_DOUBLE_EQ(k.step({C(a, 0)})[1].real(), y);
        // The first memory takes the old value of the second, so it has to be updated first. A
        // unit pulse gives 0.5, then 0.3 + 0.2 x 0.5 = 0.4.
        m1 = 0.3 * current + 0.2 * y + m2;
        m2 = 0.1 * current - 0.05 * y;
    }
    // Coloured noise from two taps: the stored value is draw + 2 g + 0.5 g_previous.
    std::vector<double> noisy(28, 0.0);
    // Slots 26 and 27 are the two taps, and the value appended behind them remembers the previous
    // coloured draw.
    noisy[22] = 2, noisy[24] = std::bit_cast<double>(uint64_t{9}), noisy[26] = 2, noisy[27] = 0.5;
    noisy.push_back(0);  // the history of one earlier coloured draw
    Bound coloured = bound_kernel("photodiode", noisy, {C(0, 0)}, 2);
    double generator[2] = {noisy[24], 0};
    double previous = 0;
    for (int n = 0; n < 3; ++n) {
        // The first call draws even without an update and the later ones draw because they update,
        // so each pass makes exactly one pair of draws and the oracle stays in step.
        coloured.step({C(0, 0)}, n > 0);
        // The white draw comes before the coloured one in the stream, so these two statements must
        // not be swapped.
        const double white = gaussian_draw(generator);
        const double g = gaussian_draw(generator);
        EXPECT_DOUBLE_EQ(coloured.s[21], white + 2 * g + 0.5 * previous) << n;
        EXPECT_EQ(coloured.s[28], g);
        previous = g;
    }
}

TEST(NativeKernels, WaveguidePassThroughPhaseAndDispersion) {
    // The four one-point zero tables.
    const std::vector<double> tables = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    std::vector<double> straight = {1, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0};
    straight.insert(straight.end(), tables.begin(), tables.end());
    // With no sections each mode crosses unchanged to the same mode at the other end: keys 0 and 1
    // are the modes on one side, 2 and 3 those on the other.
    Bound none = bound_kernel("analytic_waveguide", straight, {}, 4);
    const std::vector<C> in = {C(1, 0), C(2, 0), C(3, 0), C(4, 0)};
    EXPECT_EQ(none.step(in), (std::vector<C>{C(3, 0), C(4, 0), C(1, 0), C(2, 0)}));
    // Two sections of phase s[1] x s[2] each, one mode; the second with taps (0, 1) in slot 0.
    std::vector<double> s = {1, 0.5, 0.4, 0, 0, 0, 2, 1, 2, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0};
    s.insert(s.end(), tables.begin(), tables.end());
    // The complex state holds two slow states per section, then the two taps, then a history of
    // two samples for each direction of the single mode: 4 + 2 + 4 = 10. The taps therefore start
    // at index 4.
    std::vector<C> c(2 * 2 + 2 + 2 * 1 * 2, C(0, 0));
    c[4] = C(0, 0);
    c[5] = C(1, 0);
    Bound k = bound_kernel("analytic_waveguide", s, c, 2);
    const C turn = std::exp(C(0, 0.2));
    // Taps (0, 1) are a pure delay of one sample, so the oracle has to remember one input per
    // direction.
    std::vector<C> previous = {C(0, 0), C(0, 0)};
    for (int n = 0; n < 4; ++n) {
        const std::vector<C> x = {C(n + 1, 0), C(0, n + 1)};
        // Both directions give the same delay and the total phase 2 x 0.2 = 0.4 rad, because a
        // fixed phase and a fixed delay can be exchanged in order.
        const std::vector<C> y = k.step(x);
        // Forward: first section turns, second delays. Backward: second delays, first turns.
        expect_near(y[1], previous[0] * turn * turn);
        expect_near(y[0], previous[1] * turn * turn);
        previous = {x[0], x[1]};
    }
    // A tap slot of -1 means that the section has no dispersion filter, so with both at -1 the
    // light appears in the same call with its phase alone.
    s[12] = -1;
    s[13] = -1;
    Bound phase_only = bound_kernel("analytic_waveguide", s, c, 2);
    expect_near(phase_only.step({C(1, 0), C(0, 2)})[1], turn * turn);
    expect_near(phase_only.step({C(1, 0), C(0, 2)})[0], C(0, 2) * turn * turn);
}

// A cavity length of zero reduces the ring to the through coefficient of its first coupler. The
// cross coefficient 0.3 then plays no part.
TEST(NativeKernels, RingWithoutCavityOrCoupling) {
    std::vector<double> s(41, 0.0);
    Bound bare = bound_kernel("ring", s, {C(0.3, 0), C(0, 0.7), C(0, 0), C(1, 0)}, 2);
    const std::vector<C> y = bare.step({C(1, 0), C(2, 0)});
    EXPECT_EQ(y[1], C(0, 0.7));
    EXPECT_EQ(y[0], C(0, 1.4));
    s[5] = 3;
    s[7] = 1;
    s[8] = 0.2;
    std::vector<C> c(4 + 6, C(0, 0));
    c[1] = 1;
    c[3] = 1;
    Bound uncoupled = bound_kernel("ring", s, c, 2);
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(uncoupled.step({C(1, 0), C(0, 1)})[1], C(1, 0));
        // With cross coefficient 0 nothing may leak into the cavity, so its samples, which start
        // at index 4 of the complex state, stay exactly zero.
        for (size_t p = 4; p < uncoupled.c.size(); ++p) EXPECT_EQ(uncoupled.c[p], C(0, 0));
    }
    // A coupled all-pass ring: light enters the cavity and returns one round trip later.
    c[0] = C(0, 1);
    c[1] = 0;
    s[5] = 2;
    s[7] = 0;
    Bound coupled = bound_kernel("ring", s, c, 2);
    EXPECT_EQ(coupled.step({C(1, 0), C(0, 0)})[1], C(0, 0));
    coupled.step({C(0, 0), C(0, 0)});
    // The pulse crosses the coupler twice, i x i = -1, and gains 0.2 rad at each of the two cavity
    // positions. It entered two calls ago, so the result is -exp(0.4i).
    expect_near(coupled.step({C(0, 0), C(0, 0)})[1], C(0, 1) * std::exp(C(0, 0.2)) * std::exp(C(0, 0.2)) * C(0, 1));
}

TEST(NativeKernels, RingDriveIsSmoothedEvenWithoutCavity) {
    // drive scale 2, smoothing 0.25, enabled; phase coefficient of v only matters with a cavity
    std::vector<double> s(41, 0.0);
    // Slot 1 is the weight of the old value, so drives 1, 1, -0.5 at scale 2 give 1.5, then 1.875,
    // then -0.28125. The imaginary part of the drive is ignored.
    s[0] = 2, s[1] = 0.25, s[3] = 1;
    Bound k = bound_kernel("ring", s, {C(0, 0), C(1, 0), C(0, 0), C(1, 0)}, 3);
    double smoothed = 0;
    for (double drive : {1.0, 1.0, -0.5}) {
        const std::vector<C> out = k.step({C(1, 0), C(0, 2), C(drive, 3)});
        smoothed = 0.75 * 2 * drive + 0.25 * smoothed;
        EXPECT_DOUBLE_EQ(k.s[2], smoothed);
        EXPECT_EQ(out[2], C(0, 0));
        EXPECT_EQ(out[1], C(1, 0));
    }
    // A call without update must leave the smoothing alone, or repeated evaluations of one time
    // step would smooth several times.
    k.step({C(1, 0), C(0, 2), C(5, 0)}, false);
    EXPECT_DOUBLE_EQ(k.s[2], smoothed);
}

// Each tap is a 2 x 2 matrix in four values, and after the matrices comes the history of four
// inputs per tap. One tap therefore needs 8 values and two taps need 16.
TEST(NativeKernels, PolarizationIdentityTapPassesThrough) {
    Bound k = bound_kernel("polarization_mode_dispersion", {1, 0}, {C(1, 0), C(0, 0), C(0, 0), C(1, 0), 0, 0, 0, 0}, 4);
    const std::vector<C> in = {C(1, 2), C(3, 4), C(5, 6), C(7, 8)};
    EXPECT_EQ(k.step(in), (std::vector<C>{C(5, 6), C(7, 8), C(1, 2), C(3, 4)}));
    // Two taps, the second a swap: the previous sample arrives with x and y exchanged.
    std::vector<C> c(16, C(0, 0));
    c[0] = c[3] = 1;
    // Only the off-diagonal entries of the second matrix are set, so it exchanges the
    // polarizations. The second call has zero input, so all the light it returns comes from the
    // history.
    c[5] = c[6] = 1;
    Bound two = bound_kernel("polarization_mode_dispersion", {2, 0}, c, 4);
    two.step(in);
    const std::vector<C> y = two.step({C(0, 0), C(0, 0), C(0, 0), C(0, 0)});
    EXPECT_EQ(y[2], in[1]);
    EXPECT_EQ(y[3], in[0]);
    EXPECT_EQ(y[0], in[3]);
    EXPECT_EQ(y[1], in[2]);
}

// A later entry may use an earlier one by name: sum is 1.5 + 2 = 3.5 and twice is 7. The state
// receives the real parts of the inputs, and the imaginary 9 is dropped.
TEST(NativeKernels, ExpressionEvaluatesItsEntries) {
    Expression expression({"x", "y"});
    expression.add_expression("sum", "x + y");
    expression.add_expression("twice", "2 * sum");
    ErrorHandler errors;
    ASSERT_TRUE(expression.compile(errors)) << errors.message;
    Bound k = bound_kernel("expression", {0, 0}, {}, 2);
    k.expression = &expression;
    const std::vector<C> out = k.step({C(1.5, 9), C(2, 9)}, false);
    EXPECT_EQ(out, (std::vector<C>{C(3.5, 0), C(7, 0)}));
    EXPECT_EQ(k.s, (std::vector<double>{1.5, 2}));
}

// The twin is the oracle: it shares the matrix but has its own filter memory, so both models must
// be advanced once per step. The residues differ between the two directions, so that mixed-up keys
// show.
TEST(NativeKernels, FilterModelModeMapsKeysAndScalesTheSecondOutput) {
    auto matrix = std::make_shared<PoleResidueMatrix>();
    matrix->poles = {C(-0.5, 1.0), C(-0.5, -1.0)};
    matrix->frequency_scaling = 1;
    // Each residue list has one entry per pole and one more at the end.
    matrix->residues[{"A", "B"}] = {C(1.0, 0.5), C(1.0, -0.5), 0.25};
    matrix->residues[{"B", "A"}] = {0.5, 0.5, 0.1};
    ErrorHandler errors;
    TimeDomainModel model(matrix, 0.5, errors);
    TimeDomainModel twin(matrix, 0.5, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    // Kernel key 1 feeds model key 0 and kernel key 0 model key 1; outputs keep the model order.
    Bound k = bound_kernel("filter", {2, 3, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 1}, std::vector<C>(4), 2);
    k.model = &model;
    for (int n = 0; n < 5; ++n) {
        const std::vector<C> in = {C(n % 2, 0), C(std::sin(n + 1.0), 0.25)};
        const std::vector<C> out = k.step(in);
        std::vector<C> swapped = {in[1], in[0]};
        // The model's input order is the reverse of the kernel's, so the oracle gets swapped
        // inputs while its outputs are compared unswapped. The gain 3 applies to the second output
        // alone.
        std::vector<C> expected(2);
        twin.advance(swapped.data(), expected.data(), true);
        EXPECT_EQ(out[0], expected[0]) << n;
        EXPECT_EQ(out[1], 3.0 * expected[1]) << n;
    }
    // A one-key model has no second output: nothing is written past the single key.
    auto reflection = std::make_shared<PoleResidueMatrix>();
    reflection->poles = {C(-0.5, 0)};
    reflection->frequency_scaling = 1;
    reflection->residues[{"A", "A"}] = {C(0.5, 0), C(0.1, 0)};
    TimeDomainModel single(reflection, 0.5, errors);
    TimeDomainModel single_twin(reflection, 0.5, errors);
    Bound one = bound_kernel("filter", {2, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, std::vector<C>(2), 1);
    one.model = &single;
    // The second element lies past the single key and carries a marker value. The kernel is
    // stepped directly on this buffer, so a stray write of a second output would change the
    // marker.
    std::vector<C> padded = {C(0, 0), C(7, 7)};
    for (int n = 0; n < 3; ++n) {
        const C x(1 + n, 0);
        C expected;
        single_twin.advance(&x, &expected, true);
        padded[0] = C(0, 0);
        ErrorHandler fit;
        ASSERT_TRUE(check_native_kernel_state(*one.kernel, one.arrays(), fit)) << fit.message;
        ASSERT_EQ(one.kernel->step(&x, padded.data(), n, 1, 0, one.context(), one.s.data(), one.c.data()), 0);
        EXPECT_EQ(padded[0], expected);
        EXPECT_EQ(padded[1], C(7, 7));
    }
    // A model built with time step 0 cannot be advanced. The kernel reports this through return
    // code 1 instead of giving an output.
    TimeDomainModel unstepped(matrix, 0.0, errors);
    Bound refused = bound_kernel("filter", {2, 3, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 1}, std::vector<C>(4), 2);
    refused.model = &unstepped;
    int64_t rc = 0;
    const std::vector<C> out = refused.step({C(1, 0), C(1, 0)}, true, 0, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out[1], C(-99, -99));
}

// The noise variance has a part that scales with gain squared times excess noise (light and bulk
// dark current) and parts that do not (surface and thermal). Testing gain 1 and 10 separates them.
TEST(NativeKernels, AvalancheNoiseScalesWithGainAndExcessNoise) {
    const double seed = std::bit_cast<double>(uint64_t{5});
    // divisor, gain, surface, bulk, thermal, saturation, exponent, responsivity, M, F, bandwidth,
    // noise divisor, charge, filter, noise, drawn, generator
    for (const double m : {1.0, 10.0}) {
        Bound k = bound_kernel("avalanche_photodiode",
                               {1, 1, 0.01, 0.02, 0.001, 0, 1, 0.8, m, 3, 1, 2, 0.5, 0, 0, 0, seed, 0},
                               {C(0, 0)}, 2);
        k.step({C(1, 1)});
        double generator[2] = {seed, 0};
        // The first call draws once for its own output and, as it updates, once more for the next
        // sample. The state ends up holding the second draw, so the first is skipped here.
        gaussian_draw(generator);
        const double power = 2 * 0.8;
        // The field 1 + i at responsivity 0.8 gives 1.6. At gain 1 the bracket is 3 x 1.62 + 0.01
        // + 0.001 = 4.871 and sigma about 1.10, while at gain 10 it is about 11.02.
        const double sigma = std::sqrt((2 * 0.5 * (m * m * 3 * (power + 0.02) + 0.01) + 0.001) * 0.5 / 2);
        EXPECT_DOUBLE_EQ(k.s[14], sigma * gaussian_draw(generator)) << m;
    }
}

TEST(NativeKernels, PulseTrainSlots) {
    // time step 1, period 4, offset 0, inverse width 1, amplitude 1, order 1, no chirp, frequency
    // or noise, pattern 0, one phase (0), slots, started 0, grid 0, next NaN, positions 0, register 1
    const auto train = [](double slots) {
        std::vector<double> s = {1, 4, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, slots, 0, 0, nan_value, 0, 0, 1, 0, 0, 0};
        // Each slot is a pair of values for one pulse, and NaN marks it as empty. The number of
        // slots sets how many pulses can overlap.
        for (int k = 0; k < static_cast<int>(slots); ++k) s.insert(s.end(), {nan_value, nan_value});
        return bound_kernel("optical_pulse", s, {C(0, 0), C(0, 0)}, 1);
    };
    Bound latest = train(1);
    Bound both = train(2);
    for (int n = 0; n < 8; ++n) {
        const double x = n % 4;
        expect_near(latest.step({C(0, 0)}, true, n)[0], C(std::exp(-x * x), 0));
        // With two slots the pulse from time 0 still adds its tail after the next one starts at n
        // = 4, where it is exp(-16). With one slot the newest pulse replaces it.
        const double older = n >= 4 ? std::exp(-double(n * n)) : 0.0;
        expect_near(both.step({C(0, 0)}, true, n)[0], C(std::exp(-x * x) + older, 0));
    }
}

// The local builder puts the eight shape values between the common parameters and the run state,
// so a shape list of another length would shift every later slot.
TEST(NativeKernels, WaveformShapesAndClamp) {
    // time step, period, amplitude, offset, stop, shape, duty, rise, fall, high until, end,
    // -, -, noise, jitter, pattern 0, L 0, slots, started, grid 0, next NaN, period, position,
    // register, value, generator
    const auto waveform = [](std::vector<double> shape, double amplitude, double offset, double slots) {
        std::vector<double> s = {0.25, 1, amplitude, offset, 1e9};
        s.insert(s.end(), shape.begin(), shape.end());
        s.insert(s.end(), {0, 0, 0, 0, slots, 0, 0, nan_value, 0, 0, 1, 0, 0, 0});
        for (int k = 0; k < static_cast<int>(slots); ++k) s.insert(s.end(), {nan_value, nan_value});
        return bound_kernel("waveform", s, {}, 1);
    };
    // Four samples per period hit the zeros and peaks of the triangle exactly, so its values can
    // be compared without a tolerance.
    Bound triangle = waveform({1, 0.5, 0, 0, 0, 1e9, 0, 0}, 1, 0, 1);
    std::vector<double> values;
    for (int n = 0; n < 8; ++n) values.push_back(triangle.step({}, true, n)[0].real());
    EXPECT_EQ(values, (std::vector<double>{0, 1, 0, -1, 0, 1, 0, -1}));
    // Trapezoids three periods long, one per period: their sum is clamped at the amplitude.
    Bound stacked = waveform({2, 0, 0, 0.5, 2, 3, 0, 0}, 2, 0.5, 3);
    // Amplitude 2 plus offset 0.5 is 2.5, and with a rise time of zero the pulse is already high
    // at its first sample.
    EXPECT_EQ(stacked.step({}, true, 0)[0].real(), 2.5);  // no rise: starts high
    double highest = 0;
    // Pulses three periods long that start every period overlap up to three deep, so an unclamped
    // sum would exceed 2.5. Their offset must also count once, which the lower bound 0.5 checks
    // together with the upper one.
    for (int n = 1; n < 24; ++n) {
        const double y = stacked.step({}, true, n)[0].real();
        EXPECT_LE(y, 2.5);
        EXPECT_GE(y, 0.5);
        highest = std::max(highest, y);
    }
    EXPECT_EQ(highest, 2.5);
}

// A state check case: a kernel, its state, cstate size and key count, and the fault it reports.
struct StateCase {
    const char* name;
    std::vector<double> s;
    // This is just a length. No complex array is passed, so the check has to decide from the sizes
    // and the double state.
    int64_t cstate;
    int64_t keys;
    const char* fault;  // null: accepted
};

// Taking the array by reference lets the compiler deduce its length, so each test can pass a list
// of any size.
template <std::size_t N>
void expect_state_checks(const StateCase (&cases)[N]) {
    for (const StateCase& c : cases) {
        const NativeKernel* kernel = find_native_kernel(c.name);
        ASSERT_NE(kernel, nullptr);
        // Model and expression are null in all these cases, so a kernel that needs one is refused
        // even if its arrays fit.
        NativeKernelArrays arrays{c.keys, c.s.data(), static_cast<int64_t>(c.s.size()), c.cstate, nullptr, nullptr};
        ErrorHandler errors;
        const bool accepted = check_native_kernel_state(*kernel, arrays, errors);
        if (c.fault == nullptr) {
            EXPECT_TRUE(accepted) << c.name << ": " << errors.message;
        } else {
            EXPECT_FALSE(accepted) << c.name << " " << c.fault;
            // The whole message is compared, including the slot, the value and the permitted
            // range, so rewording a fault or checking in another order breaks these cases.
            EXPECT_EQ(errors.message, std::string("Native kernel \"") + c.name + "\": " + c.fault);
        }
    }
}

TEST(NativeKernelStateCheck, RefusesArraysTheCountsDoNotFit) {
    std::vector<double> ring(41, 0.0);
    // A cavity of 3 needs 4 + 2 x 3 = 10 complex values, so the cases below accept 10 and refuse
    // 9.
    ring[5] = 3;
    std::vector<double> ring_fraction = ring;
    ring_fraction[6] = 1.6;
    std::vector<double> pulse(26, 0.0);
    pulse[1] = 1, pulse[12] = 1, pulse[13] = 1;
    std::vector<double> pulse_no_period = pulse;
    pulse_no_period[1] = 0;
    std::vector<double> pulse_negative = pulse;
    pulse_negative[18] = -1;
    // A negative pattern length would put the slots over the parameters; a pattern position past
    // the pattern would read beyond it.
    std::vector<double> waveform_explicit(33, 0.0);
    // With pattern length 2 in slot 16 the position in slot 23 may run from 0 to 3: the accepted
    // case uses the last valid one and the refused case the next.
    waveform_explicit[1] = 1, waveform_explicit[16] = 2, waveform_explicit[17] = 2, waveform_explicit[23] = 3;
    std::vector<double> waveform_negative = waveform_explicit;
    waveform_negative[16] = -2;
    std::vector<double> waveform_past_pattern = waveform_explicit;
    waveform_past_pattern[23] = 4;
    // Most faults sit one step beyond an accepted case. NaN and 1e300 must be refused while they
    // are still doubles, because converting them to an integer is undefined; counts are limited to
    // 2^40 and the laser's substeps, which set the work per step, to 2^20.
    const StateCase cases[] = {
        {"differential", {1, 0, 0, 0}, 0, 2, nullptr},
        {"differential", {1, 0, 0}, 0, 2, "state array too short: 3 values given, at least 4 needed."},
        {"differential", {1, 0, 0, 0}, 0, 1, "1 keys given, at least 2 needed."},
        {"integral", {1, 0, 0, 0, 0, 0, 1, 0, 0}, 0, 2, "2 keys given, at least 3 needed."},
        {"phase_mod", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2}, 6, 3, nullptr},
        {"phase_mod", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 3}, 6, 3,
         "state slot 12 holds 3, not a whole position below 3."},
        {"phase_mod", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0}, 5, 3,
         "cstate array too short: 5 values given, at least 6 needed."},
        {"phase_mod", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nan_value, 0, 0}, 6, 3,
         "state slot 10 holds nan, not a count from 0 to 1099511627776."},
        {"filter", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 2,
         "state slot 7 holds 0, not a count from 1 to 1099511627776."},
        {"filter", {1, 1, 0, 0, 0, 0, 0, 2, 1, 0, 1, 0, 0, 0}, 0, 2,
         "state array too short: 14 values given, at least 15 needed."},
        {"filter", {2, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 2, "no time-domain model to filter with."},
        {"terminated_mod", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1e300, 0}, 0, 3,
         "state slot 9 holds 1.0000000000000001e+300, not a count from 1 to 1099511627776."},
        {"ring", ring, 10, 2, nullptr},
        {"ring", ring, 9, 2, "cstate array too short: 9 values given, at least 10 needed."},
        {"ring", ring_fraction, 10, 2, "state slot 6 holds 1.6000000000000001, not a whole position below 3."},
        {"polarization_mode_dispersion", {0, 0}, 0, 4,
         "state slot 0 holds 0, not a count from 1 to 1099511627776."},
        {"optical_pulse", pulse, 2, 1, nullptr},
        {"optical_pulse", pulse_no_period, 2, 1, "state slot 1 holds 0, not a positive period."},
        {"optical_pulse", pulse_negative, 2, 1, "state slot 18 holds -1, not a position."},
        {"waveform", waveform_negative, 0, 1, "state slot 16 holds -2, not a count from 0 to 1099511627776."},
        {"waveform", waveform_explicit, 0, 1, nullptr},
        {"waveform", waveform_past_pattern, 0, 1, "state slot 23 holds 4, not a whole position below 4."},
        {"dm_laser", std::vector<double>(35, 1e9), 1, 2,
         "state slot 23 holds 1000000000, not a count from -1099511627776 to 1048576."},
        {"expression", {}, 0, 0, "no expression to evaluate."},
    };
    expect_state_checks(cases);
}

// The kernels that read a context are refused without one they can read, whatever their arrays.
TEST(NativeKernelStateCheck, KernelsThatReadAContextRefuseToRunWithout) {
    // The first filter case has arrays that fit, so the missing model is its only fault. The
    // second shows that the minimum length is checked before any slot is used.
    const StateCase cases[] = {
        {"filter", {2, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1}, 4, 2, "no time-domain model to filter with."},
        {"filter", {0}, 0, 2, "state array too short: 1 values given, at least 10 needed."},
        {"expression", {}, 0, 1, "no expression to evaluate."},
    };
    expect_state_checks(cases);
}

// A prepared kernel indexes through the counts it checked: a rewrite of the counts during the run
// (another thread, an overlapping array, the kernel's own write) changes no address, and the next
// preparation sees it.
TEST(NativeKernelPreparation, IndexesOnlyThroughTheCheckedCopy) {
    // "filter" mode 1: one feed-forward tap of 1, no feedback, output gain 1.
    std::vector<double> s = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1.0};
    PreparedKernel prepared;
    ErrorHandler errors;
    const NativeKernelArrays arrays{2, s.data(), static_cast<int64_t>(s.size()), 0, nullptr, nullptr};
    ASSERT_TRUE(prepared.prepare(*find_native_kernel("filter"), nullptr, arrays, errors)) << errors.message;
    // The counts are overwritten after the preparation has copied them. If the kernel read them
    // from the state again, it would run far past the eleven values.
    s[7] = 100000;  // the feed-forward count, far past the array
    s[8] = 5000;    // the feedback count
    const C in[2] = {C(3, 0), C(0, 0)};
    C out[2];
    EXPECT_EQ(prepared.step()(in, out, 0, 1, 0, prepared.context(), s.data(), nullptr), 0);
    EXPECT_EQ(out[1], C(3, 0));
    // Coefficients are not part of the checked copy, so a change takes effect on the next step: 3
    // x 2 = 6.
    s[10] = 2;  // a value: read in place
    EXPECT_EQ(prepared.step()(in, out, 1, 1, 0, prepared.context(), s.data(), nullptr), 0);
    EXPECT_EQ(out[1], C(6, 0));
    ErrorHandler again;
    // A new preparation reads the counts again. They need 10 fixed slots, 100000 + 5000
    // coefficients, 99999 earlier inputs and 5000 earlier outputs, which is 210009.
    EXPECT_FALSE(prepared.prepare(*find_native_kernel("filter"), nullptr, arrays, again));
    EXPECT_EQ(again.message, "Native kernel \"filter\": state array too short: 11 values given, at least "
                             "210009 needed.");
}

// Positions the kernel advances itself are kept inside their rings when rewritten during a run.
TEST(NativeKernelPreparation, KeepsRewrittenPositionsInsideTheirRings) {
    // "polarization_mode_dispersion" with two identity taps.
    std::vector<double> s = {2, 0};
    // Two identity matrices fill the first eight values, and the other eight are the empty history
    // of both taps.
    std::vector<C> c = {1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    PreparedKernel prepared;
    ErrorHandler errors;
    const NativeKernelArrays arrays{4, s.data(), 2, static_cast<int64_t>(c.size()), nullptr, nullptr};
    ASSERT_TRUE(prepared.prepare(*find_native_kernel("polarization_mode_dispersion"), nullptr, arrays, errors))
        << errors.message;
    const C in[4] = {1, 2, 3, 4};
    C out[4];
    // Too large, negative, NaN and valid: the position is live state that the kernel advances, so
    // it cannot come from the checked copy and has to be brought into range at each step.
    for (const double position : {1e9, -7.0, nan_value, 1.0}) {
        s[1] = position;
        EXPECT_EQ(prepared.step()(in, out, 0, 1, 0, prepared.context(), s.data(), c.data()), 0);
        EXPECT_TRUE(s[1] == 0 || s[1] == 1) << position << " became " << s[1];
    }
}

TEST(NativeKernelStateCheck, WaveguideSizesFromItsCounts) {
    const std::vector<double> tables = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0};
    std::vector<double> s = {1, 1, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 1, 0, 0, 0};
    s.insert(s.end(), tables.begin(), tables.end());
    const NativeKernel* kernel = find_native_kernel("analytic_waveguide");
    // With one section, two modes and three taps this is 2 + 3 + 24 = 29. Two filter slots are
    // counted because the section names slot 1, so slot 0 exists too.
    const int64_t needed = 2 + 3 + 2 * 2 * 2 * 3;  // slow states, taps, two slots x two directions x modes
    for (const int64_t cstate : {needed, needed - 1}) {
        ErrorHandler errors;
        EXPECT_EQ(check_native_kernel_state(*kernel, {4, s.data(), static_cast<int64_t>(s.size()), cstate, nullptr, nullptr}, errors),
                  cstate == needed)
            << errors.message;
    }
    ErrorHandler errors;
    // The state needs 16 values before the tables, 5 for each of the three one-point tables and 8
    // for the two-point one: 16 + 15 + 8 = 39. One value less must be refused.
    EXPECT_FALSE(check_native_kernel_state(*kernel, {4, s.data(), static_cast<int64_t>(s.size()) - 1, needed, nullptr, nullptr}, errors));
    EXPECT_EQ(errors.message,
              "Native kernel \"analytic_waveguide\": state array too short: 38 values given, at least 39 needed.");
}

}  // namespace
}  // namespace tessel::test_native_kernels
