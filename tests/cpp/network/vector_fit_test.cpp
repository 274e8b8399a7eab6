// The vector-fitting iteration: rational responses with known poles are recovered by every variant,
// the size rules refuse, the limits and the stable rule hold, and bad numbers do not break it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "network/vector_fit.hpp"
#include "network/vector_fit_kernels.hpp"

namespace tessel::test_vector_fit {
namespace {

using C = std::complex<double>;
using Samples = std::vector<std::vector<C>>;
constexpr double pi = std::numbers::pi;

// Poles (rad/s, scale s = -i 2 pi f), per-element residues and constants.
struct Rational {
    // All elements share these poles. The fit under test uses the same layout: one pole list, and
    // one residue list per element.
    std::vector<C> poles;
    // Indexed by element first and pole second, so each inner list must be as long as `poles` and
    // in the same order.
    std::vector<std::vector<C>> residues;
    std::vector<C> constants;

    // Sums the partial fractions directly, giving reference data that does not depend on the
    // fitting code. The result is indexed by element, then frequency, and `residues` sets the
    // number of elements, so `constants` needs at least as many entries.
    Samples sample(const std::vector<double>& frequencies) const {
        Samples out(residues.size());
        for (std::size_t e = 0; e < residues.size(); ++e) {
            for (double f : frequencies) {
                const C s(0.0, -2 * pi * f);
                C v = constants[e];
                for (std::size_t k = 0; k < poles.size(); ++k) v += residues[e][k] / (s - poles[k]);
                out[e].push_back(v);
            }
        }
        return out;
    }
};

std::vector<double> linspace(double a, double b, std::size_t n) {
    std::vector<double> out;
    // Both ends are included: n = 5 from 1e9 to 2e9 steps by 0.25e9. The division by n - 1 means n
    // must not be 1, which would give 0/0 and a NaN entry.
    for (std::size_t k = 0; k < n; ++k) out.push_back(a + (b - a) * static_cast<double>(k) / static_cast<double>(n - 1));
    return out;
}

// A resonance at f Hz with quality q, as the pole below the axis in the s = -i 2 pi f convention.
C resonance(double f, double q) { return C(-2 * pi * f / (2 * q), -2 * pi * f); }

// Three elements over resonances at 2, 5 and 8 GHz; for a real system every pole has its conjugate
// with the conjugate residue, and one real pole is added.
Rational known_model(bool real, bool feedthrough) {
    Rational m;
    const std::vector<C> base{resonance(2e9, 30), resonance(5e9, 20), resonance(8e9, 40)};
    // Rows are elements and columns are resonances, in the order of `base`.
    const std::vector<std::vector<C>> r{{C(1e9, 2e8), C(-3e8, 1e9), C(5e8, 0)},
                                        {C(2e8, -1e8), C(7e8, 3e8), C(-1e9, 4e8)},
                                        {C(-6e8, 0), C(1e8, 1e8), C(9e8, -2e8)}};
    m.residues.resize(3);
    for (std::size_t k = 0; k < base.size(); ++k) {
        m.poles.push_back(base[k]);
        for (std::size_t e = 0; e < 3; ++e) m.residues[e].push_back(r[e][k]);
        // The conjugate goes directly behind its pole in both lists, which keeps pole and residue
        // indices aligned. The real model ends with 3 * 2 + 1 = 7 poles, the complex one with 3.
        if (real) {
            m.poles.push_back(std::conj(base[k]));
            for (std::size_t e = 0; e < 3; ++e) m.residues[e].push_back(std::conj(r[e][k]));
        }
    }
    if (real) {
        m.poles.emplace_back(-2 * pi * 3e9, 0.0);
        for (std::size_t e = 0; e < 3; ++e) m.residues[e].emplace_back(1e9 * (e + 1), 0.0);
    }
    // The constants are 0.1, 0.2 and 0.3. Only a complex model gets the imaginary part 0.05,
    // because a response with conjugate symmetry needs a real constant.
    for (std::size_t e = 0; e < 3; ++e) m.constants.push_back(feedthrough ? C(0.1 * (e + 1), real ? 0.0 : 0.05) : 0.0);
    return m;
}

using FitFunction = VectorFitResult (*)(const std::vector<double>&, const Samples&, const std::vector<C>&, uint64_t,
                                        uint64_t, double, const std::function<bool()>&);
// The flags repeat the template arguments of `fit` in the same order, so a loop can choose model
// and starting poles to match the instantiation it calls.
struct Variant {
    bool real;
    bool feedthrough;
    bool stable;
    FitFunction fit;
};
// Ordered like a binary number, real * 4 + feedthrough * 2 + stable. The size rule test computes
// its index this way, so reordering the rows would make it call the wrong variant.
const Variant variants[] = {
    {false, false, false, vector_fit<false, false, false>}, {false, false, true, vector_fit<false, false, true>},
    {false, true, false, vector_fit<false, true, false>},   {false, true, true, vector_fit<false, true, true>},
    {true, false, false, vector_fit<true, false, false>},   {true, false, true, vector_fit<true, false, true>},
    {true, true, false, vector_fit<true, true, false>},     {true, true, true, vector_fit<true, true, true>},
};

// One figure over all elements and frequencies together, the yardstick for `rms_error`. std::norm
// is already the squared magnitude. Without any samples the quotient is 0/0, so the result is NaN.
double rms(const Samples& samples) {
    double sum = 0;
    std::size_t count = 0;
    for (const auto& element : samples) {
        for (const C& v : element) sum += std::norm(v);
        count += element.size();
    }
    return std::sqrt(sum / static_cast<double>(count));
}

// The returned model evaluated in its own scale s = -i h f.
Samples evaluate(const VectorFitResult& r, const std::vector<double>& frequencies) {
    Samples out(r.residues.size());
    for (std::size_t e = 0; e < r.residues.size(); ++e) {
        for (double f : frequencies) {
            // Both s and the poles carry the factor h / (2 pi) compared with rad/s. The residues
            // carry it too, so each quotient has the same value as in the unscaled model.
            const C s(0.0, -r.frequency_scaling * f);
            // The last entry of each residue list is the constant term, behind one residue per
            // pole.
            C v = r.residues[e].back();
            for (std::size_t k = 0; k < r.poles.size(); ++k) v += r.residues[e][k] / (s - r.poles[k]);
            out[e].push_back(v);
        }
    }
    return out;
}

TEST(VectorFit, EveryVariantRecoversTheKnownPolesOfARationalResponse) {
    const std::vector<double> frequencies = linspace(0.5e9, 10e9, 120);
    for (const Variant& v : variants) {
        SCOPED_TRACE(testing::Message() << "real " << v.real << " feedthrough " << v.feedthrough << " stable "
                                        << v.stable);
        const Rational model = known_model(v.real, v.feedthrough);
        const Samples samples = model.sample(frequencies);
        // The starting vector has exactly as many poles as the model, so an exact fit exists and
        // the tight error limits below are reachable.
        std::vector<C> start(model.poles.size());
        initial_poles(v.real, frequencies, start, 1e-2);
        // Default arguments do not travel through a function pointer, so the empty callback is
        // spelled out here, while direct calls to the templates leave it off.
        const VectorFitResult r = v.fit(frequencies, samples, start, 50, 5, 0.0, {});
        ASSERT_GE(r.rms_error, 0.0);
        EXPECT_LT(r.rms_error, 1e-9 * rms(samples));
        // The reciprocal of the lowest frequency in this grid: h f runs from 1 at 0.5e9 to 20 at
        // 10e9.
        EXPECT_DOUBLE_EQ(r.frequency_scaling, 1.0 / 0.5e9);

        // Poles in the scale h/(2 pi): each known pole has a fitted one next to it.
        ASSERT_EQ(r.poles.size(), model.poles.size());
        // With h = 2e-9, the known pole at 2 GHz has the imaginary part -2e9 * 2e-9 = -4 in this
        // scale.
        const double scale = r.frequency_scaling / (2 * pi);
        for (const C& known : model.poles) {
            const C target = known * scale;
            double nearest = std::numeric_limits<double>::infinity();
            // Searching for the nearest pole keeps the check independent of the order in which the
            // fit lists them.
            for (const C& p : r.poles) nearest = std::min(nearest, std::abs(p - target));
            EXPECT_LT(nearest, 1e-6 * std::abs(target)) << known;
        }
        // The model the result describes reproduces the samples, constant terms included.
        const Samples fitted = evaluate(r, frequencies);
        // The largest single deviation is checked as well, since an average over 360 samples could
        // hide one bad point.
        double worst = 0;
        for (std::size_t e = 0; e < samples.size(); ++e) {
            for (std::size_t k = 0; k < frequencies.size(); ++k) worst = std::max(worst, std::abs(fitted[e][k] - samples[e][k]));
        }
        EXPECT_LT(worst, 1e-8 * rms(samples));
        for (std::size_t e = 0; e < samples.size(); ++e) {
            // Without feedthrough the constant's slot is still present and holds an exact zero, so
            // the list layout is the same for every variant.
            if (!v.feedthrough) EXPECT_EQ(r.residues[e].back(), C(0.0));
            else EXPECT_NEAR(std::abs(r.residues[e].back() - model.constants[e]), 0.0, 1e-8);
        }
    }
}

TEST(VectorFit, RealFitsListEveryPairUpperMemberFirstWithConjugateResidues) {
    const std::vector<double> frequencies = linspace(0.5e9, 10e9, 80);
    const Rational model = known_model(true, true);
    std::vector<C> start(model.poles.size());
    initial_poles(true, frequencies, start, 1e-2);
    const VectorFitResult r = vector_fit<true, true, true>(frequencies, model.sample(frequencies), start, 30, 3, 0.0);
    // Three conjugate pairs and one real pole.
    ASSERT_EQ(r.poles.size(), 7u);
    for (std::size_t k = 0; k < r.poles.size(); ++k) {
        // A real pole stands alone and has no partner to check.
        if (r.poles[k].imag() == 0.0) continue;
        ASSERT_GT(r.poles[k].imag(), 0.0) << k;
        // Must stop the test here, before the next lines read index k + 1.
        ASSERT_LT(k + 1, r.poles.size());
        // Compared exactly: the second member has to be the conjugate bit for bit, not a
        // separately rounded value.
        EXPECT_EQ(r.poles[k + 1], std::conj(r.poles[k]));
        for (const auto& list : r.residues) EXPECT_EQ(list[k + 1], std::conj(list[k]));
        // Skips the lower member, which would otherwise fail the check for a positive imaginary
        // part.
        ++k;
    }
    for (const auto& list : r.residues) EXPECT_EQ(list.back().imag(), 0.0);
}

struct SizeCase {
    bool real;
    bool feedthrough;
    std::size_t poles;
    std::size_t frequencies;
    bool accepted;
};

TEST(VectorFit, TheSizeRulesRefuseWithMinusOne) {
    // The cases fit two rules. Every fit needs F >= P + 2, and a complex fit also needs F >= 2P,
    // or 2P + 1 with a constant. So a complex fit with P = 1 and F = 2 meets 2P but fails P + 2 =
    // 3, while a real one with P = 8 and F = 10 is just large enough.
    const SizeCase cases[] = {
        {false, false, 1, 2, false}, {false, false, 1, 3, true},  {false, false, 2, 4, true},
        {false, false, 3, 5, false}, {false, false, 3, 6, true},  {false, false, 5, 10, true},
        {false, false, 6, 10, false}, {false, true, 2, 5, true},  {false, true, 2, 4, false},
        {false, true, 1, 4, true},   {false, true, 4, 10, true},  {false, true, 5, 10, false},
        {true, false, 8, 10, true},  {true, false, 9, 10, false}, {true, true, 8, 10, true},
        {true, true, 0, 1, false},   {false, false, 0, 0, false}, {false, true, 0, 2, true},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "real " << c.real << " feedthrough " << c.feedthrough << " P " << c.poles
                                        << " F " << c.frequencies);
        // At least two points are generated, because linspace divides by n - 1. `used` then takes
        // the first F of them, which may be one or none.
        const std::vector<double> frequencies = linspace(1e9, 2e9, std::max<std::size_t>(c.frequencies, 2));
        std::vector<double> used(frequencies.begin(), frequencies.begin() + static_cast<std::ptrdiff_t>(c.frequencies));
        std::vector<C> poles(c.poles);
        initial_poles(c.real, used.empty() ? frequencies : used, poles, 1e-2);
        Samples samples(1);
        for (double f : used) samples[0].push_back(C(1.0 / (1.0 + f * 1e-9), 0.1));
        // Picks the variant with stable false, for example index 6 for a real fit with
        // feedthrough.
        const Variant& v = variants[(c.real ? 4 : 0) + (c.feedthrough ? 2 : 0)];
        const VectorFitResult r = v.fit(used, samples, poles, 5, 3, 0.0, {});
        if (c.accepted) {
            EXPECT_GE(r.rms_error, 0.0);
        } else {
            // A refusal is marked by exactly -1 and empty lists, so a caller has to look at the
            // error before indexing `residues`.
            EXPECT_EQ(r.rms_error, -1.0);
            EXPECT_TRUE(r.poles.empty());
            EXPECT_TRUE(r.residues.empty());
        }
    }
}

TEST(VectorFit, RefusesElementsOfTheWrongLengthAndUnpairedRealPoles) {
    const std::vector<double> frequencies = linspace(1e9, 2e9, 10);
    // The second element has 9 values for 10 frequencies.
    Samples samples{std::vector<C>(10, C(1.0)), std::vector<C>(9, C(1.0))};
    // The extra parentheses keep the macro from splitting its arguments at the commas of the
    // template list.
    EXPECT_EQ((vector_fit<false, false, true>(frequencies, samples, {C(-1e8, -1e9)}, 5, 3, 0.0).rms_error), -1.0);
    // Leaves only the element of the right length, so the refusals that follow come from the poles
    // alone.
    samples.pop_back();
    EXPECT_EQ((vector_fit<true, false, true>(frequencies, samples, {C(-1e8, -1e9)}, 5, 3, 0.0).rms_error), -1.0);
    // Two equal poles are an even count but no conjugate pair.
    EXPECT_EQ((vector_fit<true, false, true>(frequencies, samples, {C(-1e8, 1e9), C(-1e8, 1e9)}, 5, 3, 0.0).rms_error),
              -1.0);
    EXPECT_GE((vector_fit<true, false, true>(frequencies, samples, {C(-1e8, 1e9), C(-1e8, -1e9)}, 5, 3, 0.0).rms_error),
              0.0);
}

TEST(VectorFit, WithoutPolesOnlyTheConstantIsFitted) {
    const std::vector<double> frequencies{1e9, 2e9, 3e9};
    const Samples samples{{C(1, 2), C(3, -1), C(-1, 5)}, {C(0, 1), C(0, 1), C(2, 1)}};
    const VectorFitResult plain = vector_fit<false, false, false>(frequencies, samples, {}, 10, 3, 0.0);
    ASSERT_EQ(plain.residues.size(), 2u);
    EXPECT_EQ(plain.residues[0], std::vector<C>{C(0.0)});
    // With no poles and no constant the model is zero, so its error is the rms of the samples
    // themselves.
    EXPECT_NEAR(plain.rms_error, rms(samples), 1e-15);

    const VectorFitResult complex = vector_fit<false, true, false>(frequencies, samples, {}, 10, 3, 0.0);
    ASSERT_EQ(complex.residues[0].size(), 1u);
    // The best constant is the mean: (1 + 3 - 1) / 3 = 1 and (2 - 1 + 5) / 3 = 2 give 1 + 2i.
    EXPECT_NEAR(std::abs(complex.residues[0][0] - C(1, 2)), 0.0, 1e-14);
    EXPECT_NEAR(std::abs(complex.residues[1][0] - C(2.0 / 3, 1)), 0.0, 1e-14);

    const VectorFitResult real = vector_fit<true, true, false>(frequencies, samples, {}, 10, 3, 0.0);
    // A real fit keeps only the real part of that mean.
    EXPECT_NEAR(std::abs(real.residues[0][0] - C(1, 0)), 0.0, 1e-14);
    EXPECT_NEAR(std::abs(real.residues[1][0] - C(2.0 / 3, 0)), 0.0, 1e-14);
}

TEST(VectorFit, WithoutRelocationTheScaledStartingPolesAreKept) {
    const std::vector<double> frequencies{0.0, 2e9, 4e9, 6e9, 8e9};
    const Samples samples = known_model(false, false).sample(frequencies);
    // The first pole lies on the axis and the second to the left of it, so the stable variant has
    // to move only the first.
    const std::vector<C> start{C(0.0, -2 * pi * 3e9), C(-1e8, -2 * pi * 6e9)};
    // Zero iterations and a stale limit of zero must each prevent relocation on their own.
    for (auto [iterations, stale] : {std::pair<uint64_t, uint64_t>{0, 3}, {10, 0}}) {
        const VectorFitResult r = vector_fit<false, false, true>(frequencies, samples, start, iterations, stale, 0.0);
        EXPECT_DOUBLE_EQ(r.frequency_scaling, 1.0 / 2e9) << "a zero frequency never sets the scale";
        const double scale = r.frequency_scaling / (2 * pi);
        ASSERT_EQ(r.poles.size(), 2u);
        // The pole on the axis is moved to the real part -1e-10, measured in the scaled unit. Its
        // imaginary part is only scaled, to -3e9 / 2e9 = -1.5.
        EXPECT_EQ(r.poles[0], C(-1e-10, start[0].imag() * scale));
        EXPECT_EQ(r.poles[1], start[1] * scale);
        // Residues are still fitted to the poles that were kept, but two poles away from the true
        // three cannot reproduce the samples.
        EXPECT_GT(r.rms_error, 0.0);
    }
    // A tolerance that no error can pass the entry test with runs no pass either.
    const VectorFitResult none = vector_fit<false, false, true>(frequencies, samples, start, 10, 3, std::nan(""));
    EXPECT_EQ(none.poles[1], start[1] * (none.frequency_scaling / (2 * pi)));
}

TEST(VectorFit, StableFitsReflectAnUnstablePoleThatPlainFitsKeep) {
    const std::vector<double> frequencies = linspace(1e9, 4e9, 60);
    Rational unstable;
    // The positive real part puts this pole right of the axis.
    unstable.poles = {C(2 * pi * 1e8, -2 * pi * 2.5e9)};
    unstable.residues = {{C(3e8, 1e8)}};
    unstable.constants = {C(0.0)};
    const Samples samples = unstable.sample(frequencies);
    std::vector<C> start(1);
    initial_poles(false, frequencies, start, 1e-2);
    const VectorFitResult plain = vector_fit<false, false, false>(frequencies, samples, {C(-1e8, -2 * pi * 2e9)}, 20, 3, 0.0);
    ASSERT_EQ(plain.poles.size(), 1u);
    EXPECT_GT(plain.poles[0].real(), 0.0);
    EXPECT_LT(plain.rms_error, 1e-9 * rms(samples));

    // A stable fit with several poles: none may end up on or right of the axis.
    std::vector<C> several(6);
    initial_poles(false, frequencies, several, 1e-2);
    const VectorFitResult stable = vector_fit<false, false, true>(frequencies, samples, several, 20, 3, 0.0);
    // The same limit of -1e-10 that a starting pole on the axis is moved to.
    for (const C& p : stable.poles) EXPECT_LE(p.real(), -1e-10) << p;
    std::vector<C> pairs(6);
    initial_poles(true, frequencies, pairs, 1e-2);
    // The samples come from one pole without its conjugate, so only the pole positions are checked
    // here, not the error.
    const VectorFitResult stable_real = vector_fit<true, false, true>(frequencies, samples, pairs, 20, 3, 0.0);
    for (const C& p : stable_real.poles) EXPECT_LE(p.real(), -1e-10) << p;
}

TEST(VectorFit, TheBestPassIsKeptNotTheLast) {
    // Far too few poles for noisy data: the error of single passes goes up and down. The same passes
    // run in every call, so one pass more can only keep the result or lower its error.
    const std::vector<double> frequencies = linspace(0.5e9, 10e9, 60);
    Samples samples = known_model(true, true).sample(frequencies);
    // The fixed seed gives every run of the test the same noise.
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (auto& element : samples) {
        for (C& v : element) v += C(noise(random), noise(random));
    }
    std::vector<C> start(2);
    initial_poles(true, frequencies, start, 1e-2);
    double previous = std::numeric_limits<double>::infinity();
    for (uint64_t passes = 1; passes <= 15; ++passes) {
        // The stale limit of 1000 can never be reached within 15 passes, so each call repeats the
        // previous one and adds a single pass.
        const VectorFitResult r = vector_fit<true, true, false>(frequencies, samples, start, passes, 1000, 0.0);
        EXPECT_LE(r.rms_error, previous) << passes << " passes";
        previous = r.rms_error;
    }
    // A stale limit ends the run with the best of its passes.
    const VectorFitResult stale = vector_fit<true, true, false>(frequencies, samples, start, 100, 3, 0.0);
    const VectorFitResult longer = vector_fit<true, true, false>(frequencies, samples, start, 100, 1000, 0.0);
    // The longer run includes all passes of the stale one, so its best cannot be worse.
    EXPECT_GE(stale.rms_error, longer.rms_error);
}

TEST(VectorFit, NonFiniteNumbersGiveAnAnswerNotACrash) {
    const std::vector<double> frequencies = linspace(1e9, 4e9, 20);
    Samples nan_samples = known_model(true, false).sample(frequencies);
    nan_samples[1][3] = C(std::nan(""), 0.0);
    std::vector<C> start(4);
    initial_poles(true, frequencies, start, 1e-2);
    const VectorFitResult r = vector_fit<true, false, true>(frequencies, nan_samples, start, 10, 3, 0.0);
    // NaN, not -1: the input was accepted, and the bad sample shows in the error.
    EXPECT_TRUE(std::isnan(r.rms_error));

    std::vector<double> zeros(6, 0.0);
    Samples flat(1, std::vector<C>(6, C(1.0)));
    const VectorFitResult at_zero = vector_fit<false, true, false>(zeros, flat, {C(-1, -1), C(-1, 1)}, 10, 3, 0.0);
    // With no positive frequency to take the scale from, it falls back to 1.
    EXPECT_EQ(at_zero.frequency_scaling, 1.0);

    std::vector<double> infinite = linspace(1e9, 4e9, 6);
    infinite[5] = std::numeric_limits<double>::infinity();
    const VectorFitResult r2 = vector_fit<false, false, true>(infinite, flat, {C(-1e8, -1e9)}, 10, 3, 0.0);
    // Only the number of poles is checked, since an infinite frequency leaves no meaningful values
    // to compare.
    EXPECT_EQ(r2.poles.size(), 1u);
}

}  // namespace
}  // namespace tessel::test_vector_fit
