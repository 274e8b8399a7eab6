// The passivity test: verdicts on the worked models, the violation profile, the eigenvalue order,
// non-finite models, and agreement with a dense frequency sweep on random models.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/passivity.hpp"
#include "network/pole_residue_matrix.hpp"

namespace tessel::test_passivity_verdict {
namespace {

using Complex = std::complex<double>;
// Passed as the frequency scaling. In the profile test below, crossings come out as Im(lambda) /
// h, so the scaling sets the unit of the reported frequencies.
constexpr double two_pi = 6.283185307179586;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// One input, one output: dense residues [r_0 .. r_{N-1}, d].
bool passive_1x1(const ComplexSequence& poles, const ComplexSequence& residues, double h = two_pi) {
    // The inner braces make a list holding one element's sequence, matching one input times one
    // output. Without poles that sequence is the constant d alone.
    return check_passivity(poles, {residues}, 1, 1, h);
}

TEST(PassivityVerdict, WorkedModels) {
    struct Case {
        const char* what;
        ComplexSequence poles;
        ComplexSequence residues;
        bool passive;
    };
    // With pole -1 and d = 0, |r / (s + 1)| peaks at s = 0 with the value |r|, so 0.6 + 0.7i gives
    // about 0.92 and passes. The pair at -0.1 +- 5i peaks near 0.12 / 0.1 = 1.2, while the pair at
    // -1 +- 5i reaches only about 0.4 + 0.1. Touching 1 is accepted for a bare constant but
    // refused once there is a pole.
    const std::vector<Case> cases = {
        {"constant below 1", {}, {0.999}, true},
        {"constant exactly 1", {}, {Complex(0.0, -1.0)}, true},
        {"constant above 1", {}, {1.0 + 1e-12}, false},
        {"one pole, |r| < 1", {-1.0}, {Complex(0.6, 0.7), 0.0}, true},
        {"one pole, |r| > 1", {-1.0}, {1.25, 0.0}, false},
        {"one pole, |r| = 1 (s = 0 gives 1)", {-1.0}, {1.0, 0.0}, false},
        {"one pole, D at 1", {-1.0}, {0.01, 1.0}, false},
        {"one pole, D above 1", {-1.0}, {0.01, -1.5}, false},
        {"conjugate pair, passive", {Complex(-1, 5), Complex(-1, -5)}, {0.4, 0.4, 0.1}, true},
        {"conjugate pair, resonance above 1", {Complex(-0.1, 5), Complex(-0.1, -5)}, {0.12, 0.12, 0.0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(passive_1x1(c.poles, c.residues), c.passive) << c.what;
}

TEST(PassivityVerdict, WithoutElementsAModelIsPassive) {
    // With no inputs and outputs there is nothing to bound, so neither a pole in the right half
    // plane nor, below, a NaN pole may change the verdict.
    EXPECT_TRUE(check_passivity({Complex(3.0, 1.0)}, {}, 0, 0, two_pi));
    PoleResidueMatrix m;
    m.poles = {Complex(nan, 0.0)};
    m.frequency_scaling = two_pi;
    EXPECT_TRUE(m.is_passive());
}

TEST(PassivityVerdict, ProfileOfOnePoleAboveOne) {
    // Pole -1, residue 1.25: singular value |1.25 / (s + 1)| reaches 1 at s = +-0.75i.
    const double h = 3.0;
    TransferMatrices m;
    ASSERT_TRUE(transfer_matrices_from_dense({{1.25, 0.0}}, 1, 1, 1, m));
    // One pole gives two eigenvalues. Here lambda^2 = 1 - |r|^2 = 1 - 1.5625 = -0.5625, hence
    // +-0.75i, with the larger imaginary part first.
    const ComplexSequence lambda = hamiltonian_eigenvalues({-1.0}, m);
    ASSERT_EQ(lambda.size(), 2u);
    EXPECT_NEAR(lambda[0].real(), 0.0, 1e-12);
    EXPECT_NEAR(lambda[0].imag(), 0.75, 1e-12);
    EXPECT_NEAR(lambda[1].imag(), -0.75, 1e-12);
    std::vector<double> crossings;
    std::vector<int64_t> bands;
    // The crossings are divided by h and ascend, giving -0.25 and 0.25. They cut the axis into
    // three intervals, so bands has one entry more than crossings. Only the middle interval, which
    // contains s = 0 with |H| = 1.25, is in violation.
    EXPECT_EQ(count_violations({-1.0}, m, lambda, crossings, bands, h), 1u);
    ASSERT_EQ(crossings.size(), 2u);
    EXPECT_NEAR(crossings[0], -0.75 / h, 1e-12);
    EXPECT_NEAR(crossings[1], 0.75 / h, 1e-12);
    EXPECT_EQ(bands, (std::vector<int64_t>{0, 1, 0}));

    // Below 1 the eigenvalues are real, +-sqrt(1 - |r|^2), and nothing crosses.
    ASSERT_TRUE(transfer_matrices_from_dense({{0.6, 0.0}}, 1, 1, 1, m));
    const ComplexSequence real_pair = hamiltonian_eigenvalues({-1.0}, m);
    ASSERT_EQ(real_pair.size(), 2u);
    // sqrt(1 - 0.36) = 0.8. Rounding in the imaginary parts could decide which sign comes first,
    // so the test takes the magnitude and then asks only for opposite signs.
    EXPECT_NEAR(std::abs(real_pair[0].real()), 0.8, 1e-12);
    EXPECT_NEAR(real_pair[0].real(), -real_pair[1].real(), 1e-12);
    // The vectors still hold the earlier profile, so bands equal to {0} also shows that old
    // contents are replaced and not appended to.
    EXPECT_EQ(count_violations({-1.0}, m, real_pair, crossings, bands, h), 0u);
    EXPECT_EQ(bands, (std::vector<int64_t>{0}));
}

TEST(PassivityVerdict, EigenvalueOrder) {
    ComplexSequence values = {Complex(-1, 2), Complex(3, -1), Complex(1, 2)};
    std::sort(values.begin(), values.end(), eigenvalue_precedes);
    // The imaginary part decides first, descending, and the real part breaks ties, also
    // descending. So 3 - i comes last despite its larger real part.
    EXPECT_EQ(values, (ComplexSequence{Complex(1, 2), Complex(-1, 2), Complex(3, -1)}));
}

// Ordered comparisons with NaN are false, so a verdict reached merely by finding no value above 1
// would accept these models. The finite entries are small, which leaves the non-finite one to
// decide each case.
TEST(PassivityVerdict, NonFiniteModelsAreNotPassive) {
    struct Case {
        const char* what;
        ComplexSequence poles;
        ComplexSequence residues;
    };
    const std::vector<Case> cases = {
        {"NaN pole", {Complex(nan, 1.0)}, {0.1, 0.0}},
        {"NaN imaginary part of a pole", {Complex(-1.0, nan)}, {0.1, 0.0}},
        {"infinite pole", {Complex(-inf, 0.0)}, {0.1, 0.0}},
        {"NaN residue", {-1.0}, {Complex(0.1, nan), 0.0}},
        {"NaN constant term", {-1.0}, {0.1, nan}},
        {"NaN constant without poles", {}, {nan}},
        {"infinite residue", {-1.0}, {inf, 0.0}},
    };
    for (const Case& c : cases) EXPECT_FALSE(passive_1x1(c.poles, c.residues)) << c.what;
}

TEST(PassivityVerdict, SortingNeverLeavesTheSequence) {
    // D at 1 makes I - D^H D singular: the eigenvalues are not finite, but the sort stays inside
    // the sequence and the count is kept.
    TransferMatrices m;
    const ComplexSequence poles = {-1.0, Complex(-2.0, 3.0), Complex(-2.0, -3.0)};
    ASSERT_TRUE(transfer_matrices_from_dense({{0.3, 0.2, 0.2, 1.0}}, 1, 1, 3, m));
    // Three poles give six eigenvalues. Only the count is asserted because the values are not
    // finite, and std::sort has undefined behaviour when NaN makes its comparator inconsistent.
    EXPECT_EQ(hamiltonian_eigenvalues(poles, m).size(), 6u);
}

TEST(PassivityVerdict, DelaysAndPortsDoNotMatter) {
    PoleResidueMatrix m;
    m.frequency_scaling = two_pi;
    m.poles = {Complex(-1e9, 0.0)};
    // Each element peaks at 0.9e9 / 1e9 = 0.9. Only the two transmissions are present, one in each
    // row and column, so both singular values are 0.9.
    m.residues[{"P0@0", "P1@0"}] = {Complex(0.9e9, 0.0), 0.0};
    m.residues[{"P1@0", "P0@0"}] = {Complex(0.9e9, 0.0), 0.0};
    EXPECT_TRUE(m.is_passive());
    // A delay only turns the phase of its element. With a single element in each row and column,
    // that leaves the singular values unchanged.
    m.delays[{"P0@0", "P1@0"}] = 1e-9;
    m.ports3d["P0"] = nullptr;
    EXPECT_TRUE(m.is_passive());
    // Index 0 is the residue of the only pole. The peak of this element rises to 1.1, and the
    // verdict must turn with the delay in place as well as after it is cleared.
    m.residues[{"P0@0", "P1@0"}][0] = Complex(1.1e9, 0.0);
    EXPECT_FALSE(m.is_passive());
    m.delays.clear();
    EXPECT_FALSE(m.is_passive());
}

// The largest singular value of H over a dense grid of s = i w: an outside look at the same model.
double sweep_maximum(const ComplexSequence& poles, const TransferMatrices& m) {
    double largest = 0.0;
    std::vector<Complex> h(m.size());
    // Covers w from -20 to 20 in steps of 0.001. The result is a lower bound on the true maximum,
    // since a peak may lie between two points.
    for (int k = -20000; k <= 20000; ++k) {
        transfer_at(poles, m, k * 1e-3, h.data());
        const std::vector<double> sigma = singular_values(h.data(), m.n_out, m.n_in);
        // Relies on singular_values returning the largest value first.
        largest = std::max(largest, sigma.front());
    }
    return largest;
}

TEST(PassivityVerdict, AgreesWithADenseSweepOnRandomModels) {
    std::mt19937 random(20261215);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 12; ++trial) {
        // Two outputs, three inputs; a real pole and a damped conjugate pair well inside the grid.
        const double omega = 2.0 + 6.0 * std::abs(unit(random));
        const ComplexSequence poles = {Complex(-0.5 - std::abs(unit(random)), 0.0), Complex(-0.6, omega),
                                       Complex(-0.6, -omega)};
        const uint64_t n_in = 3, n_out = 2;
        std::vector<ComplexSequence> dense(n_in * n_out, ComplexSequence(poles.size() + 1));
        // Each sequence follows the order of the poles, with the constant last. The conjugate
        // residue belongs to the conjugate pole, which keeps the model's response real in time.
        for (ComplexSequence& residues : dense) {
            residues[0] = unit(random);
            residues[1] = Complex(unit(random), unit(random));
            residues[2] = std::conj(residues[1]);
            residues[3] = 0.1 * unit(random);
        }
        TransferMatrices m;
        ASSERT_TRUE(transfer_matrices_from_dense(dense, n_in, n_out, poles.size(), m));
        const double peak = sweep_maximum(poles, m);
        // Scaled to a peak of 0.95 the model is passive; to 1.05 the grid holds a witness.
        for (double target : {0.95, 1.05}) {
            std::vector<ComplexSequence> scaled = dense;
            for (ComplexSequence& residues : scaled) {
                // H is linear in the residues and the constant, so scaling all of them by one
                // factor scales every singular value alike. For a peak of 2 and a target of 0.95
                // the factor is 0.475.
                for (Complex& r : residues) r *= target / peak;
            }
            // The 5 percent margin covers what the grid may miss. The poles stay at least 0.5 away
            // from the imaginary axis, so H hardly changes over a step of 0.001.
            EXPECT_EQ(check_passivity(poles, scaled, n_in, n_out, two_pi), target < 1.0)
                << "trial " << trial << ", peak scaled to " << target;
        }
    }
}

}  // namespace
}  // namespace tessel::test_passivity_verdict
