// Pole-residue models: evaluation, delay factors, the RMS error, the dense residue arrays and the
// text forms.
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/pole_residue_matrix.hpp"

namespace tessel::test_pole_residue_matrix {
namespace {

using Complex = std::complex<double>;
constexpr double two_pi = 6.283185307179586;
constexpr double c0 = 299792458.0;

// The residue list holds one entry per pole and then a constant term, so one pole needs two
// entries. The null port is enough here: the tests use the map for its names alone.
PoleResidueMatrix one_pole_model() {
    PoleResidueMatrix m;
    m.frequency_scaling = two_pi;
    m.poles = {Complex(-c0, 0.0)};
    m.residues[{"P0", "P0"}] = {Complex(2 * c0, 0.0), Complex(0.0, 0.0)};
    m.ports3d["P0"] = nullptr;
    return m;
}

TEST(PoleResidueMatrix, EvaluatesOnePoleAtTheSampleOfTheTimeConvention) {
    const PoleResidueMatrix m = one_pole_model();
    const double f = c0 / 1.55;
    auto s = m.evaluate({f});
    ASSERT_EQ(s->elements.size(), 1u);
    const ComplexSequence& v = s->elements.at({"P0", "P0"});
    ASSERT_EQ(v.size(), 1u);
    // The complex frequency is minus i times 2 pi f, so the term residue / (s - pole) becomes 2 c0
    // / (c0 - i 2 pi f). At this f the ratio 2 pi f / c0 is about 4.054, which gives a magnitude
    // near 0.479. A flipped sign convention would yield the conjugate and fail.
    const Complex expected = 2 * c0 / Complex(c0, -two_pi * f);
    // The tolerance is relative, only a few rounding steps of a double wide.
    EXPECT_NEAR(std::abs(v[0] - expected), 0.0, 1e-15 * std::abs(expected));
    EXPECT_EQ(s->frequencies, std::vector<double>{f});
    EXPECT_EQ(s->ports_3d.count("P0"), 1u);
}

TEST(PoleResidueMatrix, WithoutPolesEveryValueIsTheConstantTimesTheDelay) {
    PoleResidueMatrix m;
    m.frequency_scaling = 123.0;  // the delay factor must not use it
    // With no poles the list shrinks to the constant term alone.
    m.residues[{"A", "B"}] = {Complex(0.5, -0.25)};
    m.delays[{"A", "B"}] = 2e-12;
    m.delays[{"X", "Y"}] = 1.0;  // names no element: never used
    const std::vector<double> f = {0.0, 1e11, 3.3e12};
    auto s = m.evaluate(f);
    ASSERT_EQ(s->elements.size(), 1u);
    for (std::size_t k = 0; k < f.size(); ++k) {
        // The phase is positive and in plain radians: at 1e11 it is 0.4 pi, at 3.3e12 it is 6.6
        // full turns. Scaling by 123 instead of 2 pi would miss both, while f = 0 leaves the bare
        // constant.
        const Complex expected = Complex(0.5, -0.25) * std::exp(Complex(0.0, two_pi * f[k] * 2e-12));
        EXPECT_NEAR(std::abs(s->elements.at({"A", "B"})[k] - expected), 0.0, 1e-13);
    }
}

TEST(PoleResidueMatrix, WithoutResiduesTheResultHasFrequenciesAndPortsOnly) {
    PoleResidueMatrix m;
    // A pole on its own creates no element, because elements come from the keys of the residue
    // map.
    m.poles = {Complex(-1.0, 0.0)};
    m.ports["Q"] = nullptr;
    auto s = m.evaluate({1.0, 2.0});
    EXPECT_TRUE(s->elements.empty());
    EXPECT_EQ(s->frequencies.size(), 2u);
    EXPECT_EQ(s->ports.count("Q"), 1u);
}

TEST(PoleResidueMatrix, RmsErrorCountsElementsMissingOnEitherSide) {
    const PoleResidueMatrix m = one_pole_model();
    const std::vector<double> f = {1e8, 2e8, 5e8};
    auto own = m.evaluate(f);
    // Exact zero is expected because the same evaluation is subtracted from itself.
    EXPECT_EQ(m.get_rms_error(*own), 0.0);

    // An element only in the data counts its whole magnitude; the model's element matches.
    SMatrix data = *own;
    data.elements[{"P1", "P1"}] = {Complex(3.0, 4.0), Complex(0.0, 0.0), Complex(0.0, 0.0)};
    // The squared error 9 + 16 = 25 is averaged over 3 frequencies and over the 2 elements found
    // on either side, so the result is sqrt(25 / 6), about 2.04.
    EXPECT_DOUBLE_EQ(m.get_rms_error(data), std::sqrt(25.0 / 3.0 / 2.0));

    // An element only in the model counts its whole magnitude too.
    SMatrix other;
    other.frequencies = f;
    // The zero data adds nothing to the sum but still counts as a second element in the divisor.
    other.elements[{"P1", "P1"}] = ComplexSequence(3, Complex(0.0, 0.0));
    double model_sum = 0.0;
    for (const Complex& v : own->elements.at({"P0", "P0"})) model_sum += std::norm(v);
    EXPECT_NEAR(m.get_rms_error(other), std::sqrt(model_sum / 3.0 / 2.0), 1e-12);

    SMatrix empty;
    // With nothing to average the result is not-a-number rather than zero, so an empty comparison
    // cannot pass for a perfect fit.
    EXPECT_TRUE(std::isnan(PoleResidueMatrix().get_rms_error(empty)));
    EXPECT_TRUE(std::isnan(m.get_rms_error(empty)));  // no frequencies
}

TEST(PoleResidueMatrix, DenseArraysFollowFirstAppearanceAndWriteBackFillsTheGaps) {
    PoleResidueMatrix m;
    m.poles = {Complex(-1.0, 0.0)};
    m.residues[{"A", "B"}] = {Complex(1, 0), Complex(2, 0)};
    m.residues[{"B", "A"}] = {Complex(3, 0), Complex(4, 0)};
    std::vector<ComplexSequence> dense;
    std::vector<std::string> in_names, out_names;
    // The first name of a key is the input and the second the output. Keys are visited in map
    // order, (A, B) then (B, A), hence inputs A, B but outputs B, A. The position is input index +
    // 2 * output index, so (B, A) lands at 1 + 2 * 1 = 3.
    m.dense_residues(dense, in_names, out_names);
    EXPECT_EQ(in_names, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(out_names, (std::vector<std::string>{"B", "A"}));
    ASSERT_EQ(dense.size(), 4u);
    EXPECT_EQ(dense[0], (ComplexSequence{Complex(1, 0), Complex(2, 0)}));  // (A, B)
    EXPECT_EQ(dense[1], ComplexSequence(2));                               // (B, B)
    EXPECT_EQ(dense[2], ComplexSequence(2));                               // (A, A)
    EXPECT_EQ(dense[3], (ComplexSequence{Complex(3, 0), Complex(4, 0)}));  // (B, A)

    m.set_dense_residues(dense, in_names, out_names);
    // The round trip is not neutral: the zero-filled gaps come back as real entries, so two
    // residues become four.
    ASSERT_EQ(m.residues.size(), 4u);
    EXPECT_EQ(m.residues.at({"A", "A"}), ComplexSequence(2));
    EXPECT_EQ(m.residues.at({"B", "B"}), ComplexSequence(2));
    EXPECT_EQ(m.residues.at({"B", "A"}), (ComplexSequence{Complex(3, 0), Complex(4, 0)}));
}

TEST(PoleResidueMatrix, TextForms) {
    PoleResidueMatrix m = one_pole_model();
    m.ports["A"] = nullptr;
    m.delays[{"P0", "P0"}] = 1e-12;
    // The port count adds both maps, one planar and one 3D.
    EXPECT_EQ(m.to_string(false), "Pole-residue matrix with 1 poles and 2 ports");
    EXPECT_EQ(m.to_string(true),
              "PoleResidueMatrix(poles=[-2.99792e+08+0j], residues={('P0', 'P0'): [5.99585e+08+0j, 0j]}, "
              "frequency_scaling=6.28319, ports={'A': None, 'P0': None}, delays={('P0', 'P0'): 1e-12})");
    PoleResidueMatrix signs;
    // A zero real part is dropped from the text, and a not-a-number imaginary part is written with
    // a minus sign.
    signs.poles = {Complex(1, -2), Complex(0, -0.5), Complex(1, std::numeric_limits<double>::quiet_NaN())};
    EXPECT_EQ(signs.to_string(true),
              "PoleResidueMatrix(poles=[1-2j, -0.5j, 1-nanj], residues={}, frequency_scaling=0, ports={}, delays={})");
}

TEST(PoleResidueMatrix, CopyKeepsMembersAndDrawsANewIdentity) {
    PoleResidueMatrix m = one_pole_model();
    // The source must own an identity first, otherwise the check below would not show that the
    // copy leaves it behind.
    m.ensure_id();
    PoleResidueMatrix copy(m);
    EXPECT_FALSE(copy.has_id());
    EXPECT_EQ(copy.residues, m.residues);
    EXPECT_EQ(copy.poles, m.poles);
    EXPECT_EQ(copy.frequency_scaling, m.frequency_scaling);
    EXPECT_EQ(copy.ports3d.size(), 1u);
}

}  // namespace
}  // namespace tessel::test_pole_residue_matrix
