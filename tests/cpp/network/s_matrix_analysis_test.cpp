// S-matrix analysis: minimum-phase estimates of one side, the phase estimate of a matrix, and the
// actual and lossless delay estimates with their frequency sides, unwrapping and clamps.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "network/s_matrix.hpp"

namespace tessel::test_s_matrix_analysis {
namespace {

using C = std::complex<double>;
constexpr double pi = std::numbers::pi;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// a * exp(i 2 pi f tau) at every frequency.
ComplexSequence delayed(const std::vector<double>& frequencies, double tau, const std::vector<double>& amplitudes = {}) {
    ComplexSequence values;
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        values.push_back(std::polar(amplitudes.empty() ? 1.0 : amplitudes[i], 2 * pi * frequencies[i] * tau));
    return values;
}

SMatrix one_element(std::vector<double> frequencies, ComplexSequence values) {
    SMatrix matrix;
    matrix.frequencies = std::move(frequencies);
    matrix.elements[{"P0@0", "P1@0"}] = std::move(values);
    return matrix;
}

double actual_delay(const SMatrix& matrix) {
    DelayMap delays;
    matrix.estimate_delays(false, delays);
    return delays.at({"P0@0", "P1@0"});
}

double lossless_delay(const SMatrix& matrix) {
    DelayMap delays;
    matrix.estimate_delays(true, delays);
    return delays.at({"P0@0", "P1@0"});
}

void expect_close(C actual, C expected, const std::string& what) {
    EXPECT_NEAR(actual.real(), expected.real(), 1e-12) << what;
    EXPECT_NEAR(actual.imag(), expected.imag(), 1e-12) << what;
}

TEST(MinimumPhase, WorkedValues) {
    const std::vector<double> frequencies{1, 2, 4};
    const std::vector<double> amplitudes{1, 1, 0.25};
    std::vector<double> phases;
    estimate_minimum_phase(frequencies, amplitudes, phases);
    ASSERT_EQ(phases.size(), 3u);
    EXPECT_NEAR(phases[0], 0.305866, 5e-7);
    EXPECT_NEAR(phases[1], 2.28292, 5e-6);
    EXPECT_EQ(phases[2], phases[1]);
    double change = minimum_phase_change(frequencies, amplitudes);
    EXPECT_NEAR(change, 1.97705, 5e-6);
    EXPECT_NEAR(change, phases[2] - phases[0], 1e-12);

    // The negative side, nearest zero first, mirrors the positive one.
    std::vector<double> negative_phases;
    estimate_minimum_phase({-1, -2, -4}, amplitudes, negative_phases);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(negative_phases[k], phases[k], 1e-12) << k;
    EXPECT_NEAR(minimum_phase_change({-1, -2, -4}, amplitudes), change, 1e-12);
}

TEST(MinimumPhase, ShortSidesAndZeroAmplitudes) {
    std::vector<double> phases{7, 7};
    estimate_minimum_phase({}, {}, phases);
    EXPECT_TRUE(phases.empty());
    estimate_minimum_phase({3}, {0.5}, phases);
    EXPECT_EQ(phases, std::vector<double>{0.0});
    // Two points: the phase of the one interval at both.
    estimate_minimum_phase({1, 2}, {1, 0.5}, phases);
    ASSERT_EQ(phases.size(), 2u);
    EXPECT_NEAR(phases[0], pi / 2, 1e-12);  // slope -1 on log-log scales
    EXPECT_EQ(phases[1], phases[0]);
    // A constant amplitude has no minimum phase.
    estimate_minimum_phase({1, 2, 5, 9}, {0.5, 0.5, 0.5, 0.5}, phases);
    EXPECT_EQ(phases, std::vector<double>(4, 0.0));

    EXPECT_EQ(minimum_phase_change({}, {}), 0.0);
    EXPECT_EQ(minimum_phase_change({1}, {2}), 0.0);
    EXPECT_EQ(minimum_phase_change({1, 2}, {1, 0.5}), 0.0);
    EXPECT_EQ(minimum_phase_change({1, 2, 4}, {1, 0, 0.25}), 0.0);
}

TEST(SMatrixDelays, ActualAndLosslessCases) {
    struct Case {
        const char* what;
        std::vector<double> frequencies;
        double tau;
        double expected;  // both estimates: constant amplitude
    };
    const Case cases[] = {
        {"phase wraps once", {1, 2, 3, 4}, 0.3, 0.3},
        {"sides apart, band across the gap", {-2, -1, 1, 2}, 0.1, 0.05},
        {"unsorted frequencies", {2, -1, 1, -2}, 0.1, 0.05},
        {"one negative point adds nothing", {-1, 1, 2, 3}, 0.1, 0.05},
        {"zero frequency on neither side", {0, 1, 2}, 0.1, 0.05},
        {"falling phase clamped", {1, 2, 3, 4}, -0.1, 0.0},
        {"one point on each side", {-3, 1}, 0.1, 0.0},
    };
    for (const Case& c : cases) {
        SMatrix matrix = one_element(c.frequencies, delayed(c.frequencies, c.tau));
        EXPECT_NEAR(actual_delay(matrix), c.expected, 1e-12) << c.what;
        EXPECT_NEAR(lossless_delay(matrix), c.expected, 1e-12) << c.what;
    }
}

TEST(SMatrixDelays, LosslessLeavesOutMinimumPhase) {
    const std::vector<double> frequencies{1, 2, 4};
    const std::vector<double> amplitudes{1, 1, 0.25};
    SMatrix matrix = one_element(frequencies, delayed(frequencies, 0.2, amplitudes));
    const double band = 3;
    EXPECT_NEAR(actual_delay(matrix), 0.2, 1e-12);
    double minimum = minimum_phase_change(frequencies, amplitudes) / (2 * pi * band);
    EXPECT_GT(minimum, 0.1);
    EXPECT_NEAR(lossless_delay(matrix), 0.2 - minimum, 1e-12);

    // More minimum phase than delay: clamped at zero, never negative.
    SMatrix short_delay = one_element(frequencies, delayed(frequencies, 0.05, amplitudes));
    EXPECT_NEAR(actual_delay(short_delay), 0.05, 1e-12);
    EXPECT_EQ(lossless_delay(short_delay), 0.0);

    // A zero amplitude makes the side's minimum-phase change zero.
    SMatrix with_zero = one_element(frequencies, delayed(frequencies, 0.2, {1, 0, 0.25}));
    EXPECT_EQ(lossless_delay(with_zero), actual_delay(with_zero));

    // The named entry points are the two estimates.
    DelayMap actual, lossless;
    matrix.estimate_delays_actual(actual);
    matrix.estimate_delays_minimum_phase(lossless);
    EXPECT_EQ(actual.at({"P0@0", "P1@0"}), actual_delay(matrix));
    EXPECT_EQ(lossless.at({"P0@0", "P1@0"}), lossless_delay(matrix));
}

TEST(SMatrixDelays, EveryElementInKeyOrder) {
    const std::vector<double> frequencies{1, 2, 3};
    SMatrix matrix;
    matrix.frequencies = frequencies;
    matrix.elements[{"B@0", "A@0"}] = delayed(frequencies, 0.1);
    matrix.elements[{"A@0", "A@0"}] = delayed(frequencies, 0.2);
    matrix.elements[{"A@0", "B@0"}] = delayed(frequencies, -0.1);
    DelayMap delays{{{"A@0", "A@0"}, 9.0}, {{"Z", "Z"}, 1.0}};
    matrix.estimate_delays(false, delays);
    ASSERT_EQ(delays.size(), 4u);
    auto it = delays.begin();
    EXPECT_EQ(it->first, (PortModeKey{"A@0", "A@0"}));
    EXPECT_NEAR(it->second, 0.2, 1e-12);  // overwritten
    ++it;
    EXPECT_EQ(it->first, (PortModeKey{"A@0", "B@0"}));
    EXPECT_EQ(it->second, 0.0);
    ++it;
    EXPECT_EQ(it->first, (PortModeKey{"B@0", "A@0"}));
    EXPECT_NEAR(it->second, 0.1, 1e-12);
    ++it;
    EXPECT_EQ(it->first, (PortModeKey{"Z", "Z"}));
    EXPECT_EQ(it->second, 1.0);
}

// Without a band there is no slope to take: every element's delay is zero instead of 0/0.
TEST(SMatrixDelays, NoBandGivesZero) {
    const std::vector<std::vector<double>> frequency_lists{{}, {5}, {2, 2, 2}, {0}};
    for (const auto& frequencies : frequency_lists) {
        SMatrix matrix = one_element(frequencies, ComplexSequence(frequencies.size(), C(0, 1)));
        if (frequencies.size() == 3) matrix.elements.begin()->second = {C(1, 0), C(0, 1), C(-1, 0)};
        EXPECT_EQ(actual_delay(matrix), 0.0) << frequencies.size();
        EXPECT_EQ(lossless_delay(matrix), 0.0) << frequencies.size();
    }
}

TEST(SMatrixDelays, NotANumberPassesTheClamp) {
    SMatrix matrix = one_element({1, 2, 3}, {C(1, 0), C(nan, 0), C(1, 0)});
    EXPECT_TRUE(std::isnan(actual_delay(matrix)));
    EXPECT_TRUE(std::isnan(lossless_delay(matrix)));
    // A not-a-number frequency belongs to neither side and not to the band.
    const std::vector<double> frequencies{1, nan, 2, 3};
    SMatrix nan_frequency = one_element(frequencies, delayed(frequencies, 0.1));
    EXPECT_NEAR(actual_delay(nan_frequency), 0.1, 1e-12);
}

// An element without one value per frequency gets no delay; the others still do.
TEST(SMatrixDelays, ElementsOfWrongLengthSkipped) {
    const std::vector<double> frequencies{1, 2, 3};
    SMatrix matrix;
    matrix.frequencies = frequencies;
    matrix.elements[{"a", "b"}] = delayed({1, 2}, 0.1);
    matrix.elements[{"b", "a"}] = {};
    matrix.elements[{"c", "d"}] = delayed({1, 2, 3, 4}, 0.1);
    matrix.elements[{"d", "c"}] = delayed(frequencies, 0.1);
    for (bool lossless : {false, true}) {
        DelayMap delays;
        matrix.estimate_delays(lossless, delays);
        ASSERT_EQ(delays.size(), 1u) << lossless;
        EXPECT_NEAR(delays.at({"d", "c"}), 0.1, 1e-12) << lossless;
    }
}

TEST(SMatrixPhase, WorkedExample) {
    SMatrix matrix = one_element({1, 2, 4}, {C(1, 0), C(1, 0), C(0.25, 0)});
    matrix.estimate_phase();
    const ComplexSequence& values = matrix.elements.at({"P0@0", "P1@0"});
    const double change = minimum_phase_change({1, 2, 4}, {1, 1, 0.25});
    EXPECT_NEAR(change, 1.97705, 5e-6);
    expect_close(values[0], C(1, 0), "1 Hz");
    expect_close(values[1], std::polar(1.0, change), "2 Hz");
    expect_close(values[2], std::polar(0.25, change), "4 Hz");
}

TEST(SMatrixPhase, SidesZeroFrequencyAndAmplitudes) {
    // Unsorted, both sides, a zero frequency; the input is the response of a real system
    // (conjugate at -f), which the estimate keeps.
    const std::vector<double> frequencies{2, -1, 0, 4, -4, 1, -2};
    const std::vector<double> amplitudes{1, 1, 0.7, 0.25, 0.25, 1, 1};
    SMatrix matrix;
    matrix.frequencies = frequencies;
    ComplexSequence values = delayed(frequencies, 0.05, amplitudes);
    values[2] = C(0.3, -0.4);
    matrix.elements[{"a", "b"}] = values;
    matrix.estimate_phase();
    const ComplexSequence& result = matrix.elements.at({"a", "b"});
    EXPECT_EQ(result[2], C(0.3, -0.4));
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        EXPECT_NEAR(std::abs(result[i]), std::abs(values[i]), 1e-12) << frequencies[i];
    expect_close(result[5], values[5], "lowest positive frequency");
    expect_close(result[1], values[1], "negative frequency nearest zero");
    const double change = minimum_phase_change({1, 2, 4}, {1, 1, 0.25});
    expect_close(result[0], values[5] * std::polar(1.0, change), "2 Hz");
    expect_close(result[3], 0.25 * values[5] * std::polar(1.0, change), "4 Hz");
    expect_close(result[6], std::conj(result[0]), "-2 Hz");
    expect_close(result[4], std::conj(result[3]), "-4 Hz");
}

TEST(SMatrixPhase, ShortSides) {
    // One point on the negative side keeps its value; two on the positive side both take the
    // phase of the first; a not-a-number frequency is on neither side and keeps its value.
    SMatrix matrix = one_element({-3, 1, nan, 2}, {C(0.3, 0.4), C(0, 2), C(5, 5), C(1, 0)});
    matrix.estimate_phase();
    const ComplexSequence& values = matrix.elements.at({"P0@0", "P1@0"});
    expect_close(values[0], C(0.3, 0.4), "-3 Hz");
    expect_close(values[1], C(0, 2), "1 Hz");
    EXPECT_EQ(values[2], C(5, 5));
    expect_close(values[3], C(0, 1), "2 Hz");
}

TEST(SMatrixPhase, UnestimableDataLeftAsItIs) {
    // No frequencies: nothing to do.
    SMatrix empty = one_element({}, {});
    empty.estimate_phase();
    EXPECT_TRUE(empty.elements.begin()->second.empty());

    // A zero amplitude or two equal frequencies on a side give no minimum phase: that side keeps
    // its values, the other side is still estimated.
    const ComplexSequence zero_amplitude{C(0, 1), C(0, 0), C(1, 1), C(1, 0), C(1, 0), C(0.25, 0)};
    SMatrix matrix = one_element({-1, -2, -4, 1, 2, 4}, zero_amplitude);
    matrix.elements[{"b", "b"}] = {C(0, 1), C(1, 0), C(1, 1), C(1, 0), C(1, 0), C(0.25, 0)};
    matrix.frequencies = {-1, -2, -2, 1, 2, 4};
    matrix.estimate_phase();
    const ComplexSequence& a = matrix.elements.at({"P0@0", "P1@0"});
    const ComplexSequence& b = matrix.elements.at({"b", "b"});
    const double change = minimum_phase_change({1, 2, 4}, {1, 1, 0.25});
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(a[i], zero_amplitude[i]) << i;
        EXPECT_EQ(b[i], (ComplexSequence{C(0, 1), C(1, 0), C(1, 1)})[i]) << i;
    }
    expect_close(a[4], std::polar(1.0, change), "2 Hz");
    expect_close(b[5], std::polar(0.25, change), "4 Hz");

    // An element without one value per frequency is not touched.
    SMatrix short_element = one_element({1, 2, 4}, {C(1, 0), C(0.25, 0)});
    short_element.estimate_phase();
    EXPECT_EQ(short_element.elements.begin()->second, (ComplexSequence{C(1, 0), C(0.25, 0)}));
}

}  // namespace
}  // namespace tessel::test_s_matrix_analysis
