// Fitting a pole-residue matrix to an S matrix: the pole-count and value-count refusals with their
// messages, delays taken out of the data and kept in the model, and a fitted model that evaluates
// back to its data.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "network/pole_residue_matrix.hpp"
#include "network/s_matrix.hpp"
#include "network/vector_fit_kernels.hpp"

namespace tessel::test_pole_residue_fit {
namespace {

using C = std::complex<double>;
constexpr double pi = std::numbers::pi;

std::vector<double> band(std::size_t n, double low = 1e9, double high = 10e9) {
    std::vector<double> out;
    for (std::size_t k = 0; k < n; ++k) {
        // A single frequency would divide 0 by 0, so it is just the lower end. Otherwise both ends
        // are included: band(5) gives 1, 3.25, 5.5, 7.75 and 10 GHz.
        out.push_back(n == 1 ? low : low + (high - low) * static_cast<double>(k) / static_cast<double>(n - 1));
    }
    return out;
}

// Two resonances (conjugate pairs) per element of a two-port, each element delayed by its own time.
SMatrix two_port(const std::vector<double>& frequencies, const DelayMap& delays) {
    SMatrix s;
    s.frequencies = frequencies;
    // The imaginary parts put the resonances at 3 GHz and 7 GHz, both inside the default band. The
    // negative real parts damp them.
    const std::vector<C> poles{C(-2 * pi * 1e8, -2 * pi * 3e9), C(-2 * pi * 2e8, -2 * pi * 7e9)};
    const char* names[] = {"P0@0", "P1@0"};
    double scale = 1.0;
    for (const char* in : names) {
        for (const char* out : names) {
            const PortModeKey key{in, out};
            const auto delay = delays.find(key);
            // An element without an entry in the map gets no delay, and entries for elements
            // outside the two-port are ignored.
            const double d = delay == delays.end() ? 0.0 : delay->second;
            ComplexSequence& values = s.elements[key];
            for (double f : frequencies) {
                // Uses s = -i 2 pi f, so time runs as exp(-i w t). The sign has to fit the poles
                // above and the delay phase below.
                const C x(0.0, -2 * pi * f);
                C v = 0.1 * scale;
                for (const C& p : poles) {
                    const C r = C(1e8, 5e7) * scale;
                    // Adding the conjugate pole with the conjugate residue makes the response real
                    // in time, which lets the same data serve real and complex fits.
                    v += r / (x - p) + std::conj(r) / (x - std::conj(p));
                }
                // A delay d is the factor exp(-s d), which is exp(+i 2 pi f d) with this sign of
                // s. Its modulus is 1, so only the phase changes.
                values.push_back(v * std::polar(1.0, 2 * pi * f * d));
            }
            // The four elements get the scales 1, 1.5, 2 and 2.5. They share their poles but
            // differ in size, so mixed-up elements would not go unnoticed.
            scale += 0.5;
        }
    }
    return s;
}

std::vector<C> starting_poles(bool real, const std::vector<double>& frequencies, std::size_t n) {
    // The vector's size tells initial_poles how many poles to write, so it is set before the call.
    std::vector<C> poles(n);
    initial_poles(real, frequencies, poles, 1e-2);
    return poles;
}

struct LimitCase {
    bool real;
    bool feedthrough;
    std::size_t frequencies;
    std::size_t poles;
    const char* message;  // empty when the fit is accepted
};

TEST(PoleResidueFit, TooManyPolesForTheFrequenciesAreRefusedWithTheLimit) {
    // Pairs of rows sit on both sides of a limit. With 4 frequencies, a complex fit may have 2
    // poles without the feedthrough term but only 1 with it, as that term is one more unknown. The
    // last two rows show that 0 or 1 frequencies are refused even for zero poles.
    const LimitCase cases[] = {
        {false, false, 2, 1, "The number of poles (1) must be at most 0 for 2 frequencies."},
        {false, false, 3, 1, ""},
        {false, false, 4, 2, ""},
        {false, false, 5, 3, "The number of poles (3) must be at most 2 for 5 frequencies."},
        {false, false, 6, 3, ""},
        {false, true, 5, 2, ""},
        {false, true, 4, 2, "The number of poles (2) must be at most 1 for 4 frequencies."},
        {true, false, 10, 8, ""},
        {true, true, 10, 10, "The number of poles (10) must be at most 8 for 10 frequencies."},
        {true, false, 1, 0, "The number of poles (0) must be at most 0 for 1 frequencies."},
        {false, true, 0, 0, "The number of poles (0) must be at most 0 for 0 frequencies."},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "real " << c.real << " feedthrough " << c.feedthrough << " F "
                                        << c.frequencies << " P " << c.poles);
        const std::vector<double> frequencies = band(c.frequencies);
        const SMatrix data = two_port(frequencies, {});
        PoleResidueMatrix result;
        ErrorHandler errors;
        // The starting poles are spread over a band of at least two frequencies even where the
        // data have fewer. The refusal under test is then the one made by fit, not trouble in
        // preparing its input.
        const double error = PoleResidueMatrix::fit(c.real, c.feedthrough, true, data,
                                                    starting_poles(c.real, band(std::max<std::size_t>(c.frequencies, 2)), c.poles),
                                                    5, 0.0, 3, {}, result, errors);
        if (*c.message) {
            EXPECT_EQ(error, -1.0);
            EXPECT_EQ(errors.message, c.message);
            EXPECT_TRUE(result.residues.empty());
        } else {
            // A successful fit returns its RMS error, which cannot be negative, so -1 is free to
            // mark failure.
            EXPECT_GE(error, 0.0);
            EXPECT_FALSE(errors.has_error()) << errors.message;
        }
    }
}

TEST(PoleResidueFit, AnElementOfTheWrongLengthIsRefusedAndTheModelLeftAlone) {
    SMatrix data = two_port(band(20), {});
    // Leaves 19 values against 20 frequencies, in one element only.
    data.elements[{"P1@0", "P0@0"}].pop_back();
    PoleResidueMatrix result;
    // The scaling and the pole are filled in beforehand, so that a refused fit that touched the
    // model would show.
    result.frequency_scaling = 2 * pi;
    result.poles = {C(-1, 0)};
    ErrorHandler errors;
    EXPECT_EQ(PoleResidueMatrix::fit(false, false, true, data, starting_poles(false, data.frequencies, 4), 10, 0.0, 3,
                                     {}, result, errors),
              -1.0);
    EXPECT_EQ(errors.message,
              "Number of values for S[('P1@0', 'P0@0')] (19) does not match number of frequencies (20).");
    EXPECT_EQ(result.poles, ComplexSequence{C(-1, 0)});
    EXPECT_EQ(result.frequency_scaling, 2 * pi);

    // An error already collected stays the one reported.
    ErrorHandler earlier;
    earlier.error("first");
    // The data still hold the short element and there are no starting poles, yet the message
    // collected first must survive.
    PoleResidueMatrix::fit(false, false, true, data, {}, 10, 0.0, 3, {}, result, earlier);
    EXPECT_EQ(earlier.message, "first");
}

TEST(PoleResidueFit, KnownDelaysAreTakenOutAndTheModelEvaluatesBackToItsData) {
    const std::vector<double> frequencies = band(200);
    // Three kinds of entry: a real delay, an explicit zero, and one for an element that the data
    // do not have.
    const DelayMap delays{{{"P0@0", "P1@0"}, 2e-11}, {{"P1@0", "P0@0"}, 0.0}, {{"Q@0", "Q@0"}, 5e-12}};
    const SMatrix data = two_port(frequencies, delays);
    for (const bool real : {false, true}) {
        SCOPED_TRACE(real ? "real" : "complex");
        PoleResidueMatrix result;
        // This port entry is unrelated to the data; finding it afterwards shows that fit keeps the
        // ports of the model it writes to.
        result.ports.emplace("kept", nullptr);
        ErrorHandler errors;
        // Four poles are exactly the two conjugate pairs the data were built from, so the error
        // can fall to rounding level. That works only if the delays are removed, as a pure delay
        // is not a sum of a few poles.
        const double error = PoleResidueMatrix::fit(real, true, true, data, starting_poles(real, frequencies, 4), 50,
                                                    0.0, 5, delays, result, errors);
        ASSERT_GE(error, 0.0) << errors.message;
        EXPECT_LT(error, 1e-9);
        EXPECT_EQ(result.delays, delays) << "every entry, also those of elements the data lack";
        EXPECT_EQ(result.residues.size(), data.elements.size());
        for (const auto& [key, values] : data.elements) {
            ASSERT_TRUE(result.residues.contains(key));
            // One residue for each pole and the constant term at the end.
            EXPECT_EQ(result.residues.at(key).size(), result.poles.size() + 1);
        }
        // 1e9 is the lowest frequency of this band.
        EXPECT_DOUBLE_EQ(result.frequency_scaling, 1.0 / 1e9);
        EXPECT_EQ(result.ports.size(), 1u);
        // get_rms_error judges the model against the data with their delays, whereas the fit
        // worked on data without them. The two errors agree because the phase factor does not
        // change the size of a deviation.
        EXPECT_NEAR(result.get_rms_error(data), error, 1e-12);
        EXPECT_LT(result.get_rms_error(data), 1e-9);
    }
}

TEST(PoleResidueFit, AZeroDelayChangesNothing) {
    const std::vector<double> frequencies = band(60);
    const SMatrix data = two_port(frequencies, {});
    const DelayMap zero{{{"P0@0", "P0@0"}, 0.0}};
    PoleResidueMatrix plain;
    PoleResidueMatrix delayed;
    ErrorHandler errors;
    const auto poles = starting_poles(true, frequencies, 4);
    const double a = PoleResidueMatrix::fit(true, false, true, data, poles, 20, 0.0, 3, {}, plain, errors);
    const double b = PoleResidueMatrix::fit(true, false, true, data, poles, 20, 0.0, 3, zero, delayed, errors);
    // Exact equality is intended: a zero delay gives the phase factor 1, so both fits see
    // identical values and take identical steps.
    EXPECT_EQ(a, b);
    EXPECT_EQ(plain.residues, delayed.residues);
    EXPECT_EQ(plain.poles, delayed.poles);
    EXPECT_TRUE(plain.delays.empty());
    // The entry is kept although it is zero, so a given delay map comes back unchanged.
    EXPECT_EQ(delayed.delays, zero);
}

TEST(PoleResidueFit, UnpairedPolesOfARealFitAreAFailedFit) {
    const SMatrix data = two_port(band(20), {});
    PoleResidueMatrix result;
    ErrorHandler errors;
    // A real fit needs complex poles in conjugate pairs, and this one stands alone. One pole is
    // well within the limit for 20 frequencies, so the failure comes from the fit itself and not
    // from the count check.
    EXPECT_EQ(PoleResidueMatrix::fit(true, false, true, data, {C(-1e8, 1e9)}, 10, 0.0, 3, {}, result, errors), -1.0);
    EXPECT_EQ(errors.message, "Vector fit failed.");
}

// A stop asked for at any point of the relocation ends the fit with its own message, the result
// model left as it was.
TEST(PoleResidueFit, AStopEndsTheFitAndLeavesTheResultAlone) {
    const std::vector<double> frequencies = band(60);
    const SMatrix data = two_port(frequencies, {});
    for (std::size_t stop_at : {std::size_t(1), std::size_t(2), std::size_t(5)}) {
        PoleResidueMatrix result;
        result.poles = {C(-1.0, 0.0)};
        ErrorHandler errors;
        // Counts how often the fit asks whether to stop. The callback answers yes from call number
        // stop_at on: 1 stops at the first question, 2 and 5 after some have been answered no.
        std::size_t asked = 0;
        const double error =
            PoleResidueMatrix::fit(true, false, true, data, starting_poles(true, frequencies, 4), 50, 0.0, 50, {},
                                   result, errors, [&] { return ++asked >= stop_at; });
        EXPECT_EQ(error, -1.0) << stop_at;
        EXPECT_EQ(errors.message, "Vector fitting was interrupted.") << stop_at;
        // The preset pole and the empty residues show that nothing half-fitted reaches the
        // caller's model.
        EXPECT_EQ(result.poles, std::vector<C>{C(-1.0, 0.0)}) << stop_at;
        EXPECT_TRUE(result.residues.empty()) << stop_at;
    }
}

}  // namespace
}  // namespace tessel::test_pole_residue_fit
