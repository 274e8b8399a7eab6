// The correction program of passivity enforcement: basis entries, the blocks of the paired
// variants, band and feedthrough rows, and applying a correction with conjugate symmetry.
#include <cmath>
#include <complex>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "network/passivity.hpp"

namespace tessel::test_passivity_correction {
namespace {

using Complex = std::complex<double>;

// (row, column) -> value of a compressed-column matrix, stored zeros (and rounding noise of the
// singular vectors) left out.
std::map<std::pair<int64_t, int64_t>, double> entries(const SparseColumns& m) {
    std::map<std::pair<int64_t, int64_t>, double> out;
    for (int64_t c = 0; c < m.cols; ++c) {
        for (int64_t k = m.starts[c]; k < m.starts[c + 1]; ++k) {
            if (std::abs(m.values[k]) > 1e-14) out[{m.row_index[k], c}] = m.values[k];
        }
    }
    return out;
}

TransferMatrices matrices(uint64_t n_out, uint64_t n_in, std::size_t pole_count) {
    TransferMatrices m;
    m.n_in = n_in;
    m.n_out = n_out;
    m.values.assign((pole_count + 1) * n_in * n_out, Complex());
    return m;
}

TEST(PassivityCorrection, ComplexBasisOfOnePole) {
    const Complex p(-2.0, 0.5);
    const double h = 3.0, f = 0.7;
    SparseColumns basis;
    fill_correction_basis<false, false>({f}, {p}, matrices(1, 1, 1), basis, h);
    EXPECT_EQ(basis.rows, 2);
    EXPECT_EQ(basis.cols, 2);
    const Complex phi = 1.0 / (Complex(0.0, -h * f) - p);
    const auto e = entries(basis);
    EXPECT_EQ(e.size(), 4u);
    EXPECT_DOUBLE_EQ(e.at({0, 0}), phi.real());
    EXPECT_DOUBLE_EQ(e.at({1, 0}), phi.imag());
    EXPECT_DOUBLE_EQ(e.at({0, 1}), -phi.imag());
    EXPECT_DOUBLE_EQ(e.at({1, 1}), phi.real());

    fill_correction_basis<false, true>({}, {p}, matrices(2, 3, 1), basis, h);
    EXPECT_EQ(basis.rows, 0);
    EXPECT_EQ(basis.cols, 2 * 6 * 2);
}

TEST(PassivityCorrection, BasisPredictsTheChangeOfTheResponse) {
    // Phi x is the change of H at every frequency: checked against evaluating H before and after
    // applying x, in all four variants, on a 2 x 3 model with a real pole and a conjugate pair.
    const ComplexSequence poles = {Complex(-1.0, 2.0), Complex(-1.0, -2.0), Complex(-3.0, 0.0)};
    const std::vector<double> frequencies = {-0.4, 0.0, 0.3, 1.1};
    const double h = 2.0;
    auto check = [&](auto variant_tag) {
        constexpr bool real = decltype(variant_tag)::first_type::value;
        constexpr bool feedthrough = decltype(variant_tag)::second_type::value;
        TransferMatrices m = matrices(2, 3, poles.size());
        for (std::size_t k = 0; k < m.values.size(); ++k) m.values[k] = Complex(0.1 * k, -0.05 * k);
        SparseColumns basis;
        fill_correction_basis<real, feedthrough>(frequencies, poles, m, basis, h);
        ASSERT_EQ(basis.cols, (correction_variable_count<real, feedthrough>(poles, 6)));
        std::vector<double> x(static_cast<std::size_t>(basis.cols));
        for (std::size_t k = 0; k < x.size(); ++k) x[k] = std::sin(1.0 + k);
        std::vector<double> predicted(static_cast<std::size_t>(basis.rows), 0.0);
        for (int64_t c = 0; c < basis.cols; ++c) {
            for (int64_t k = basis.starts[c]; k < basis.starts[c + 1]; ++k)
                predicted[basis.row_index[k]] += basis.values[k] * x[c];
        }
        std::vector<std::ptrdiff_t> partner;
        ASSERT_TRUE(conjugate_partners(poles, partner));
        TransferMatrices corrected = m;
        apply_correction<real, feedthrough>(x, poles, partner, corrected);
        for (std::size_t k = 0; k < frequencies.size(); ++k) {
            std::vector<Complex> before(6), after(6);
            transfer_at(poles, m, -h * frequencies[k], before.data());
            transfer_at(poles, corrected, -h * frequencies[k], after.data());
            for (int64_t j = 0; j < 2; ++j) {
                for (int64_t i = 0; i < 3; ++i) {
                    const int64_t e = j * 3 + i;
                    const Complex change = after[j + 2 * i] - before[j + 2 * i];
                    EXPECT_NEAR(change.real(), predicted[k * 12 + e], 1e-12) << real << feedthrough;
                    EXPECT_NEAR(change.imag(), predicted[k * 12 + 6 + e], 1e-12) << real << feedthrough;
                }
            }
        }
        if (real) {
            // The pair's residues stay conjugate: the change of the first is mirrored on the second.
            for (std::size_t e = 0; e < 6; ++e) {
                const Complex d0 = corrected.matrix(0)[e] - m.matrix(0)[e];
                const Complex d1 = corrected.matrix(1)[e] - m.matrix(1)[e];
                EXPECT_NEAR(std::abs(d1 - std::conj(d0)), 0.0, 1e-15);
                EXPECT_EQ((corrected.matrix(2)[e] - m.matrix(2)[e]).imag(), 0.0);
            }
        }
    };
    check(std::pair<std::false_type, std::false_type>{});
    check(std::pair<std::false_type, std::true_type>{});
    check(std::pair<std::true_type, std::false_type>{});
    check(std::pair<std::true_type, std::true_type>{});
}

TEST(PassivityCorrection, PairedBlocks) {
    const ComplexSequence poles = {Complex(-1, 2), Complex(-1, -2), Complex(-3, 0)};
    EXPECT_EQ((correction_variable_count<true, false>(poles, 4)), 3 * 4);
    EXPECT_EQ((correction_variable_count<true, true>(poles, 4)), 4 * 4);
    EXPECT_EQ((correction_variable_count<false, true>(poles, 4)), 2 * 4 * 4);
    std::vector<std::ptrdiff_t> partner;
    ASSERT_TRUE(conjugate_partners(poles, partner));
    EXPECT_EQ(partner, (std::vector<std::ptrdiff_t>{1, -1, -1}));

    // One partner per pole even when a pair repeats; a lone pole has none.
    ASSERT_TRUE(conjugate_partners({Complex(-1, 2), Complex(-1, 2), Complex(-1, -2), Complex(-1, -2)}, partner));
    EXPECT_EQ(partner, (std::vector<std::ptrdiff_t>{2, 3, -1, -1}));
    EXPECT_FALSE(conjugate_partners({Complex(-1, 2), Complex(-1, 2), Complex(-1, -2)}, partner));
    EXPECT_FALSE(conjugate_partners({Complex(-1, -2)}, partner));
    EXPECT_FALSE(conjugate_partners({Complex(-1, 2), Complex(-1.0000001, -2)}, partner));
}

TEST(PassivityCorrection, BandRowOfAOneByOneModel) {
    // No poles and D = 1.5 e^{0.7i}: one band row at the test frequency and one feedthrough row,
    // both along the direction of D, Re and -Im of conj(u) v = e^{-0.7i}.
    TransferMatrices m = matrices(1, 1, 0);
    m.values[0] = std::polar(1.5, 0.7);
    SparseColumns a;
    std::vector<double> upper;
    correction_constraints<false, true>({0.25}, m, {}, 2.0, 1e-4, 1e-6, a, upper);
    ASSERT_EQ(a.rows, 2);
    ASSERT_EQ(a.cols, 2);
    ASSERT_EQ(upper.size(), 2u);
    EXPECT_NEAR(upper[0], 1.0 - 1.5 - 1e-4, 1e-12);
    EXPECT_NEAR(upper[1], 1.0 - 1.5 - 1e-6, 1e-12);
    const auto e = entries(a);
    for (int64_t row : {0, 1}) {
        EXPECT_NEAR(e.at({row, 0}), std::cos(0.7), 1e-12);
        EXPECT_NEAR(e.at({row, 1}), std::sin(0.7), 1e-12);
        EXPECT_NEAR(std::hypot(e.at({row, 0}), e.at({row, 1})), 1.0, 1e-12);
    }
}

TEST(PassivityCorrection, FeedthroughRowsCountTheSingularValuesOfDAtOrAboveOne) {
    TransferMatrices m = matrices(2, 2, 1);
    Complex* d = m.feedthrough();
    d[0] = 1.3;  // (0, 0)
    d[3] = 0.5;  // (1, 1)
    SparseColumns a;
    std::vector<double> upper;
    correction_constraints<true, true>({}, m, {-1.0}, 1.0, 1e-4, 1e-6, a, upper);
    ASSERT_EQ(upper.size(), 1u);
    EXPECT_NEAR(upper[0], 1.0 - 1.3 - 1e-6, 1e-12);
    // The row acts on D(0, 0) only: column of the D block (after one real pole's block), element 0.
    const auto e = entries(a);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NEAR(e.at({0, 4}), 1.0, 1e-12);

    correction_constraints<false, false>({}, m, {-1.0}, 1.0, 1e-4, 1e-6, a, upper);
    EXPECT_EQ(a.rows, 0);
    EXPECT_TRUE(upper.empty());
}

TEST(PassivityCorrection, UnitSingularValuesOfDMoveBelowOne) {
    TransferMatrices m = matrices(2, 2, 0);
    Complex* d = m.feedthrough();
    d[0] = Complex(0.0, 1.0);
    d[3] = 0.25;
    relieve_unit_feedthrough(m, 1e-3);
    EXPECT_NEAR(std::abs(d[0]), 1.0 - 1e-3, 1e-12);
    EXPECT_NEAR(std::arg(d[0]), M_PI / 2, 1e-12);
    EXPECT_NEAR(std::abs(d[3] - 0.25), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(d[1]) + std::abs(d[2]), 0.0, 1e-12);
}

TEST(PassivityCorrection, ViolatingBandMidpoints) {
    std::vector<double> test;
    violating_band_midpoints({1, 2, 3, 4}, {0, 1, 0, 2, 0}, test);
    EXPECT_EQ(test, (std::vector<double>{1.5, 3.5}));
    violating_band_midpoints({-1, 1}, {1, 0, 1}, test);
    EXPECT_TRUE(test.empty());
    violating_band_midpoints({5}, {0, 1}, test);
    EXPECT_TRUE(test.empty());
}

}  // namespace
}  // namespace tessel::test_passivity_correction
