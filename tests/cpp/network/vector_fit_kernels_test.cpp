// Vector-fitting kernels: starting poles over a band, the real-system basis, the real-part rules of
// relocation, and the invariants of the sigma least-squares systems.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "network/vector_fit_kernels.hpp"

namespace tessel::test_vector_fit_kernels {
namespace {

using C = std::complex<double>;
constexpr double pi = std::numbers::pi;

void expect_near(C actual, C expected, double relative = 1e-12) {
    const double scale = std::max(std::abs(expected), 1.0);
    EXPECT_NEAR(actual.real(), expected.real(), relative * scale) << actual << " vs " << expected;
    EXPECT_NEAR(actual.imag(), expected.imag(), relative * scale) << actual << " vs " << expected;
}

// Band samples are plain frequencies in Hz; the expected poles below carry the factor 2 pi.
const std::vector<double> ghz_1_to_4{1e9, 2e9, 3e9, 4e9};

TEST(InitialPoles, ComplexSystemsSpreadLinearlyOverTheSignedBand) {
    std::vector<C> poles(4);
    initial_poles(false, ghz_1_to_4, poles, 1e-3);
    for (int k = 0; k < 4; ++k) {
        const double w = 2 * pi * (k + 1) * 1e9;
        // With four poles over 1 to 4 GHz the spacing is exactly 1 GHz. The imaginary part is
        // negative for positive frequencies, matching sample points that lie on the negative
        // imaginary axis.
        expect_near(poles[k], C(-1e-3 * w, -w));
    }
}

TEST(InitialPoles, RealSystemsPairLogarithmicallyWithOneRealPoleForAnOddCount) {
    std::vector<C> poles(5);
    initial_poles(true, ghz_1_to_4, poles, 1e-3);
    const double w0 = 2 * pi * 1e9;
    const double w1 = 2 * pi * 4e9;
    expect_near(poles[0], C(-1e-3 * w0, -w0));
    expect_near(poles[1], C(-1e-3 * w0, w0));
    expect_near(poles[2], C(-1e-3 * w1, -w1));
    expect_near(poles[3], C(-1e-3 * w1, w1));
    // The unpaired pole has no oscillating part. Its size is the angular band centre, 2 pi * (1 +
    // 4) / 2 GHz, and the 1e-3 damping ratio is not applied to it.
    expect_near(poles[4], C(-pi * 5e9, 0.0));
}

TEST(InitialPoles, SmallCountsSitAtTheBandCentre) {
    const std::vector<double> band{1e9, 2e9, 3e9};
    // This is 2 pi times 2 GHz, the middle of the 1 to 3 GHz band.
    const double wc = pi * 4e9;
    std::vector<C> one(1);
    initial_poles(false, band, one, 1e-3);
    expect_near(one[0], C(-1e-3 * wc, wc));
    std::vector<C> pair(2);
    initial_poles(true, band, pair, 1e-3);
    // Unlike the pairs of a larger count, which come lower member first, a lone pair starts with
    // the positive imaginary part.
    expect_near(pair[0], C(-1e-3 * wc, wc));
    expect_near(pair[1], C(-1e-3 * wc, -wc));
}

TEST(InitialPoles, ZeroFrequencyMovesTheLowerLogarithmicEndADecadeDown) {
    std::vector<C> poles(4);
    initial_poles(true, {0.0, 1e9, 4e9}, poles, 1e-3);
    // A logarithmic spread cannot start at zero, so the lower end becomes 1e8 Hz, a tenth of the
    // 1e9 sample. The upper end stays at 4e9.
    const double low = 2 * pi * 1e8;
    expect_near(poles[0], C(-1e-3 * low, -low));
    expect_near(poles[3], C(-1e-3 * 2 * pi * 4e9, 2 * pi * 4e9));
}

TEST(InitialPoles, BandsOfNegativeFrequenciesStillGiveStablePoles) {
    for (std::size_t n : {1u, 2u, 3u}) {
        std::vector<C> poles(n);
        initial_poles(false, {-3e9, -2e9, -1e9}, poles, 1e-3);
        // The damping has to come from the magnitude of the frequency: -1e-3 * w with w = -2 pi *
        // 3e9 would give a real part of about +1.9e7, an unstable pole.
        for (const C& p : poles) EXPECT_LT(p.real(), 0.0) << n << " poles: " << p;
        std::vector<C> real_poles(n);
        initial_poles_single({-3e9, -1e9}, false, n, real_poles, 1e-3);
        for (const C& p : real_poles) EXPECT_LT(p.real(), 0.0) << n << " real poles: " << p;
    }
    // The size of the output vector is the number of poles requested, so an empty one must be
    // accepted and stay empty.
    std::vector<C> none;
    initial_poles(true, ghz_1_to_4, none, 1e-3);
    EXPECT_TRUE(none.empty());
}

std::vector<C> sample_points() { return {C(0, -0.5), C(0, -1.0), C(0, -1.5), C(0, -2.0)}; }

TEST(PoleBasis, RealSystemsGiveEachPairTwoColumnsWhateverTheOrderOfItsMembers) {
    const C p(-0.1, 1.2);
    const std::vector<C> s = sample_points();
    ComplexMatrix upper_first(4, 4);
    ComplexMatrix lower_first(4, 4);
    pole_basis_real(s, {p, std::conj(p), C(-0.3, 0)}, upper_first);
    pole_basis_real(s, {std::conj(p), p, C(-0.3, 0)}, lower_first);
    // Exact equality is intended: reordering a pair must not change even the rounding of the
    // basis.
    EXPECT_EQ(upper_first.values, lower_first.values);
    for (std::size_t i = 0; i < 4; ++i) {
        const C a = 1.0 / (s[i] - p);
        const C b = 1.0 / (s[i] - std::conj(p));
        expect_near(upper_first(i, 0), a + b);
        // With real coefficients c' and c'' these two columns add up to (c' + ic'')a + (c' -
        // ic'')b, a conjugate pair of residues. Here p is the upper member; exchanging it with its
        // conjugate would flip the sign of this column.
        expect_near(upper_first(i, 1), C(0, 1) * (a - b));
        expect_near(upper_first(i, 2), 1.0 / (s[i] + 0.3));
        EXPECT_EQ(upper_first(i, 3), C(0.0)) << "the constant column is the caller's";
    }
    // A list whose pairs need more columns than the basis has writes only what fits.
    ComplexMatrix narrow(4, 1);
    pole_basis_real(s, {p, std::conj(p)}, narrow);
    // A pair needs two columns and only one exists, so the pair is left out whole and the column
    // keeps its zeros.
    EXPECT_EQ(narrow(0, 0), C(0.0));
}

// An input real part with the results expected from the `false` and `true` variants of relocation.
struct RuleCase {
    double real_part;
    double plain;
    double stable;
};

TEST(RelocatePoles, RealPartsMoveOffTheAxisByTheRuleOfTheVariant) {
    // Real parts too close to the axis are pushed out to 1e-10, keeping their sign, and zero goes
    // to the negative side. The stable variant also mirrors positive values: 3e-11 becomes 1e-10
    // in the plain variant and -1e-10 in the stable one.
    const RuleCase cases[] = {{3e-11, 1e-10, -1e-10}, {2.0, 2.0, -2.0}, {-2.0, -2.0, -2.0},
                              {0.0, -1e-10, -1e-10},  {-3e-11, -1e-10, -1e-10}};
    for (const RuleCase& c : cases) {
        // Zero sigma residues and constant 1: the relocated pole is the pole itself.
        std::vector<C> plain{C(c.real_part, 5.0)};
        relocate_poles<false>({C(0), C(1)}, plain);
        EXPECT_EQ(plain[0], C(c.plain, 5.0)) << c.real_part;
        std::vector<C> stable{C(c.real_part, 5.0)};
        relocate_poles<true>({C(0), C(1)}, stable);
        EXPECT_EQ(stable[0], C(c.stable, 5.0)) << c.real_part;

        std::vector<C> real_plain{C(c.real_part, 0.0)};
        // A pole with zero imaginary part takes a single real coefficient, followed by the
        // constant.
        relocate_poles_real<false>({0.0, 1.0}, real_plain);
        EXPECT_EQ(real_plain[0], C(c.plain, 0.0)) << c.real_part;
        std::vector<C> real_stable{C(c.real_part, 0.0)};
        relocate_poles_real<true>({0.0, 1.0}, real_stable);
        EXPECT_EQ(real_stable[0], C(c.stable, 0.0)) << c.real_part;
    }
}

TEST(RelocatePoles, TheZerosOfSigmaAreFound) {
    // sigma(s) = 1 + 2/(s + 1) has its zero at s = -3.
    std::vector<C> poles{C(-1.0, 0.0)};
    // For one pole the zero is p - c/d, here -1 - 2/1 = -3.
    relocate_poles<false>({C(2.0), C(1.0)}, poles);
    expect_near(poles[0], C(-3.0, 0.0));
    // Real system, p = -1 + 2i: sigma(s) = 1 + c'(1/(s-p) + 1/(s-p*)) + c''(i/(s-p) - i/(s-p*)) has
    // the numerator s^2 + (2 + 2c')s + 5 + 2c' - 4c''; for c' = 1, c'' = 0.5 its zeros are -2 +- i.
    std::vector<C> pair{C(-1.0, -2.0), C(-1.0, 2.0)};
    // The coefficients refer to the upper member even though the lower one is listed first. Read
    // against the lower member, the c'' term would change sign and the zeros would be -2 +- i
    // sqrt(5).
    relocate_poles_real<false>({1.0, 0.5, 1.0}, pair);
    expect_near(pair[0], C(-2.0, 1.0));
    expect_near(pair[1], C(-2.0, -1.0));
}

TEST(RelocatePoles, PairsComeOutUpperMemberFirstWhateverTheInputOrder) {
    const std::vector<double> x{0.3, -0.2, 0.1, 1.5};
    std::vector<C> a{C(-1, 2), C(-1, -2), C(-0.5, 0)};
    std::vector<C> b{C(-1, -2), C(-1, 2), C(-0.5, 0)};
    relocate_poles_real<true>(x, a);
    relocate_poles_real<true>(x, b);
    EXPECT_EQ(a, b);
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_LT(a[k].real(), 0.0);
        // A positive imaginary part must be followed by its exact conjugate, which is then
        // skipped. A lower member that comes first or alone reaches the else branch and fails
        // there.
        if (a[k].imag() > 0) {
            ASSERT_LT(k + 1, a.size());
            EXPECT_EQ(a[k + 1], std::conj(a[k]));
            ++k;
        } else {
            EXPECT_EQ(a[k].imag(), 0.0);
        }
    }
}

// A basis for poles -0.1 +- i, -0.3 with the ones column, and noisy data of two elements.
struct SigmaFixture {
    ComplexMatrix data{12, 2};
    ComplexMatrix complex_basis{12, 4};
    ComplexMatrix real_basis{12, 4};

    SigmaFixture() {
        // The fixed seed makes runs repeatable; the checks rest on invariants, not on particular
        // noise values.
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, 1.0);
        std::vector<C> s;
        for (int i = 0; i < 12; ++i) s.emplace_back(0.0, -0.2 * (i + 1));
        const std::vector<C> poles{C(-0.1, 1.0), C(-0.1, -1.0), C(-0.3, 0.0)};
        pole_basis(s, poles, complex_basis);
        pole_basis_real(s, poles, real_basis);
        for (int i = 0; i < 12; ++i) {
            // The basis functions fill only the three pole columns, so the constant column is set
            // here.
            complex_basis(i, 3) = 1.0;
            real_basis(i, 3) = 1.0;
            data(i, 0) = C(noise(random), noise(random));
            data(i, 1) = C(noise(random), noise(random));
        }
    }
    // Frobenius norm of the data; `std::norm` already returns the squared magnitude.
    double norm() const {
        double sum = 0;
        for (const C& v : data.values) sum += std::norm(v);
        return std::sqrt(sum);
    }
};

// Checks one variant of the sigma solvers, passing the relaxed result's constant on to the fixed
// solve.
template <bool real, bool feedthrough>
void check_sigma_invariants(const SigmaFixture& f) {
    const ComplexMatrix& basis = real ? f.real_basis : f.complex_basis;
    std::vector<FitCoefficient<real>> x;
    solve_sigma<real, feedthrough>(f.data, basis, x, f.norm());
    // Three pole coefficients plus the constant of sigma, with or without feedthrough.
    ASSERT_EQ(x.size(), 4u);

    // The relaxed solution does not change when every sample is scaled by the same real factor.
    SigmaFixture scaled = f;
    // The factor is negative so that the sign is covered too. The norm grows by 37.5 and has to be
    // recomputed from the scaled data for the comparison to hold.
    for (C& v : scaled.data.values) v *= -37.5;
    std::vector<FitCoefficient<real>> y;
    solve_sigma<real, feedthrough>(scaled.data, basis, y, scaled.norm());
    for (std::size_t j = 0; j < 4; ++j) EXPECT_NEAR(std::abs(x[j] - y[j]), 0.0, 1e-9 * std::abs(x[j]) + 1e-12);

    // The fixed solve leaves the constant bit for bit, and its solution is linear in it.
    std::vector<FitCoefficient<real>> z(4);
    // The last entry is an input to the fixed solve, which fills in the three before it.
    z[3] = x[3];
    solve_sigma_fixed<real, feedthrough>(f.data, basis, z);
    EXPECT_EQ(z[3], x[3]);
    std::vector<FitCoefficient<real>> w(4);
    w[3] = x[3] * 3.0;
    solve_sigma_fixed<real, feedthrough>(f.data, basis, w);
    EXPECT_EQ(w[3], x[3] * 3.0);
    // Tripling the constant triples the right-hand side, so the pole coefficients must triple as
    // well.
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(std::abs(w[j] - 3.0 * z[j]), 0.0, 1e-9 * std::abs(w[j]) + 1e-12);
}

TEST(SolveSigma, ScaleInvariantAndConsistentWithTheFixedConstantSolve) {
    const SigmaFixture f;
    check_sigma_invariants<false, false>(f);
    check_sigma_invariants<false, true>(f);
    check_sigma_invariants<true, false>(f);
    check_sigma_invariants<true, true>(f);
}

TEST(SolveResidues, ExactDataIsReproducedByEveryVariant) {
    const SigmaFixture f;
    // Data built from known coefficients of the basis: each solve finds them again.
    ComplexMatrix data(12, 1);
    for (int i = 0; i < 12; ++i) {
        // The data lies exactly in the span of the basis, so the least-squares residual is zero
        // and the coefficients come back up to rounding.
        data(i, 0) = 2.0 * f.real_basis(i, 0) - 0.5 * f.real_basis(i, 1) + 0.25 * f.real_basis(i, 2) + 0.125;
    }
    RealMatrix real_result;
    solve_residues<true, true>(data, f.real_basis, real_result);
    // Rows are coefficients and columns are data elements; with feedthrough the constant takes the
    // last row.
    ASSERT_EQ(real_result.rows, 4u);
    EXPECT_NEAR(real_result(0, 0), 2.0, 1e-10);
    EXPECT_NEAR(real_result(1, 0), -0.5, 1e-10);
    EXPECT_NEAR(real_result(2, 0), 0.25, 1e-10);
    EXPECT_NEAR(real_result(3, 0), 0.125, 1e-10);

    for (int i = 0; i < 12; ++i) data(i, 0) = C(1, 2) * f.complex_basis(i, 1) + C(0, -3) * f.complex_basis(i, 2);
    ComplexMatrix complex_result;
    solve_residues<false, false>(data, f.complex_basis, complex_result);
    // Without feedthrough the ones column of the basis gets no coefficient, leaving one row per
    // pole.
    ASSERT_EQ(complex_result.rows, 3u);
    // The first pole was not used in the data, so its coefficient must vanish, within an absolute
    // 1e-10.
    expect_near(complex_result(0, 0), 0.0, 1e-10);
    expect_near(complex_result(1, 0), C(1, 2), 1e-10);
    expect_near(complex_result(2, 0), C(0, -3), 1e-10);
}

}  // namespace
}  // namespace tessel::test_vector_fit_kernels
