// Passivity enforcement: the outcomes of the kernel (nothing to do, refused, corrected, out of
// iterations), the poles made stable whatever happens, and non-passive models made passive.
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/passivity.hpp"
#include "network/pole_residue_matrix.hpp"

namespace tessel::test_passivity_enforcement {
namespace {

using Complex = std::complex<double>;
constexpr double two_pi = 6.283185307179586;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::vector<double> grid(double low, double high, int count) {
    std::vector<double> out;
    for (int k = 0; k < count; ++k) out.push_back(low + (high - low) * k / (count - 1));
    return out;
}

// Runs the kernel of one variant on a 1 x 1 model given as [r_0 .. r_{N-1}, d].
template <bool Real, bool Feedthrough>
double enforce_1x1(ComplexSequence& poles, ComplexSequence& residues, uint64_t max_iterations = 20) {
    std::vector<ComplexSequence> dense = {residues};
    const double result = enforce_passivity_kernel<Real, Feedthrough>(
        poles, dense, 1, 1, grid(-2.0, 2.0, 41), max_iterations, 1.0, 1e-6, 1e-4);
    residues = dense[0];
    return result;
}

TEST(PassivityEnforcement, WithoutElementsNothingChanges) {
    ComplexSequence poles = {Complex(2.0, 1.0)};
    std::vector<ComplexSequence> dense;
    EXPECT_EQ((enforce_passivity_kernel<false, false>(poles, dense, 0, 0, {1.0}, 20, 1.0, 1e-6, 1e-4)), 0.0);
    EXPECT_EQ(poles[0], Complex(2.0, 1.0));
}

TEST(PassivityEnforcement, APassiveModelComesBackUnchangedWithStablePoles) {
    ComplexSequence poles = {Complex(1.0, 0.0)};
    ComplexSequence residues = {0.5, 0.0};
    EXPECT_EQ((enforce_1x1<false, false>(poles, residues)), 0.0);
    EXPECT_EQ(poles[0], Complex(-1.0, 0.0));
    EXPECT_EQ(residues, (ComplexSequence{0.5, 0.0}));
}

TEST(PassivityEnforcement, RefusedModelsKeepTheirResidues) {
    struct Case {
        const char* what;
        ComplexSequence poles;
        ComplexSequence residues;
        double expected;
    };
    const std::vector<Case> cases = {
        {"D at 1.2", {-1.0}, {0.1, 1.2}, inf},
        {"D at 1 with a pole", {-1.0}, {0.1, Complex(0.0, 1.0)}, inf},
        {"D at 1 without poles", {}, {1.0}, 0.0},
        {"D NaN", {-1.0}, {0.1, nan}, inf},
        {"NaN residue", {-1.0}, {Complex(2.0, nan), 0.0}, inf},
        {"NaN pole", {Complex(nan, 0.0)}, {2.0, 0.0}, inf},
        {"residue vector one short", {-1.0, -2.0}, {2.0, 0.0}, inf},
    };
    for (const Case& c : cases) {
        ComplexSequence poles = c.poles;
        ComplexSequence residues = c.residues;
        EXPECT_EQ((enforce_1x1<false, false>(poles, residues)), c.expected) << c.what;
        ASSERT_EQ(residues.size(), c.residues.size()) << c.what;
        for (std::size_t k = 0; k < residues.size(); ++k) {
            // Bitwise, NaN included.
            EXPECT_EQ(std::memcmp(&residues[k], &c.residues[k], sizeof(Complex)), 0) << c.what;
        }
    }
}

TEST(PassivityEnforcement, PairedVariantsRefuseUnpairedPoles) {
    ComplexSequence poles = {Complex(-1.0, 2.0), Complex(-1.0, -2.5)};
    ComplexSequence residues = {3.0, 3.0, 0.0};
    EXPECT_EQ((enforce_1x1<true, false>(poles, residues)), inf);
    EXPECT_EQ(residues, (ComplexSequence{3.0, 3.0, 0.0}));
}

TEST(PassivityEnforcement, OutOfIterationsCopiesTheLastValuesBack) {
    // Pole 3 (made -3) and residue 4.5: |H| reaches 1.5 at s = 0.
    ComplexSequence poles = {Complex(3.0, 0.0)};
    ComplexSequence residues = {4.5, 0.0};
    EXPECT_EQ((enforce_1x1<false, false>(poles, residues, 0)), inf);
    EXPECT_EQ(poles[0], Complex(-3.0, 0.0));
    EXPECT_EQ(residues, (ComplexSequence{4.5, 0.0}));
}

TEST(PassivityEnforcement, FeedthroughAloneCorrectsAConstant) {
    ComplexSequence poles;
    ComplexSequence residues = {2.0};
    const double change = enforce_1x1<false, true>(poles, residues);
    // D alone moves, along the real axis, to just below 1; real and imaginary parts count apart in
    // the measure, so a change of the real part by c measures c / sqrt(2).
    EXPECT_EQ(residues[0].imag(), 0.0);
    EXPECT_LT(residues[0].real(), 1.0);
    EXPECT_GT(residues[0].real(), 1.0 - 1e-2);
    EXPECT_NEAR(change, (2.0 - residues[0].real()) / std::sqrt(2.0), 1e-9);
    EXPECT_TRUE(check_passivity(poles, {residues}, 1, 1, 1.0));
}

// 2 x 2 with a real pole and a conjugate pair, peaking well above 1 near the pair's resonance at
// 2 GHz (scaled by `unit`), poles in rad/s.
PoleResidueMatrix resonant_model(double unit = 1e9) {
    PoleResidueMatrix m;
    m.frequency_scaling = two_pi;
    const double w = two_pi * unit;
    m.poles = {Complex(-0.3 * w, 0.0), Complex(-0.05 * w, 2.0 * w), Complex(-0.05 * w, -2.0 * w)};
    const Complex r(0.08 * w, 0.02 * w);
    m.residues[{"A", "A"}] = {0.2 * w, r, std::conj(r), 0.1};
    m.residues[{"A", "B"}] = {0.1 * w, 0.5 * r, 0.5 * std::conj(r), 0.0};
    m.residues[{"B", "A"}] = {0.1 * w, 0.5 * r, 0.5 * std::conj(r), 0.0};
    m.residues[{"B", "B"}] = {0.3 * w, 1.5 * r, 1.5 * std::conj(r), -0.1};
    return m;
}

template <bool Real, bool Feedthrough>
void expect_made_passive(const char* what) {
    PoleResidueMatrix m = resonant_model();
    ASSERT_FALSE(m.is_passive()) << what;
    const PoleResidueMatrix before = m;
    const double change = m.enforce_passivity(Real, Feedthrough, grid(0.0, 4e9, 201), 20, 1e-6, 1e-4);
    EXPECT_TRUE(std::isfinite(change)) << what;
    EXPECT_GT(change, 0.0) << what;
    EXPECT_TRUE(m.is_passive()) << what;
    EXPECT_EQ(m.poles, before.poles) << what;
    // The correction is small next to the response: the model still resembles the original.
    EXPECT_LT(m.get_rms_error(*before.evaluate(grid(0.0, 4e9, 201))), 0.5) << what;
    if (Real) {
        for (const auto& [key, values] : m.residues) {
            EXPECT_EQ(values[2], std::conj(values[1])) << what;
            EXPECT_EQ(values[0].imag(), 0.0) << what;
        }
    }
    if (!Feedthrough) {
        for (const auto& [key, values] : m.residues) EXPECT_EQ(values[3], before.residues.at(key)[3]) << what;
    }
}

TEST(PassivityEnforcement, MakesANonPassiveModelPassiveInEveryVariant) {
    expect_made_passive<false, false>("complex");
    expect_made_passive<false, true>("complex with feedthrough");
    expect_made_passive<true, false>("paired");
    expect_made_passive<true, true>("paired with feedthrough");
}

TEST(PassivityEnforcement, TheOutcomeDoesNotDependOnTheUnitsOfTheModel) {
    // The same response with poles of order 1, in rad/s of gigahertz and of optical frequencies:
    // the solver's absolute tolerances must not turn the larger units into a refusal.
    std::vector<double> changes;
    for (double unit : {1.0, 1e9, 1.9e14}) {
        PoleResidueMatrix m = resonant_model(unit);
        const double change = m.enforce_passivity(false, false, grid(0.0, 4.0 * unit, 201), 20, 1e-6, 1e-4);
        EXPECT_TRUE(m.is_passive()) << unit;
        changes.push_back(change);
    }
    EXPECT_NEAR(changes[1], changes[0], 1e-2 * changes[0]);
    EXPECT_NEAR(changes[2], changes[0], 1e-2 * changes[0]);
}

// A stop at any step, from the first question on, gives the model back as it came (the kernel
// flips the real parts of unstable poles first, and the write-back adds the missing elements), and
// the test reports no verdict.
TEST(PassivityEnforcement, AStopLeavesTheModelAsItCame) {
    PoleResidueMatrix m = resonant_model();
    m.poles[0] = Complex(-m.poles[0].real(), 0.0);
    m.residues.erase({"A", "B"});
    const PoleResidueMatrix before = m;
    std::size_t questions = 0;
    const auto count = [&] {
        ++questions;
        return false;
    };
    (void)PoleResidueMatrix(before).enforce_passivity(false, false, grid(0.0, 4e9, 201), 20, 1e-6, 1e-4, count);
    ASSERT_GT(questions, 2u);
    for (std::size_t stop_at = 1; stop_at <= questions; ++stop_at) {
        PoleResidueMatrix model = before;
        std::size_t asked = 0;
        const double result = model.enforce_passivity(false, false, grid(0.0, 4e9, 201), 20, 1e-6, 1e-4,
                                                      [&] { return ++asked >= stop_at; });
        EXPECT_TRUE(std::isnan(result)) << stop_at;
        EXPECT_EQ(model.poles, before.poles) << stop_at;
        EXPECT_EQ(model.residues, before.residues) << stop_at;
    }
    questions = 0;
    EXPECT_EQ(before.is_passive(count), std::optional<bool>(false));
    ASSERT_GT(questions, 2u);
    for (std::size_t stop_at = 1; stop_at <= questions; ++stop_at) {
        std::size_t asked = 0;
        EXPECT_FALSE(before.is_passive([&] { return ++asked >= stop_at; }).has_value()) << stop_at;
    }
}

}  // namespace
}  // namespace tessel::test_passivity_enforcement
