// Eigenvalues in stoppable steps: the values of Eigen's own complex solver on ordinary and awkward
// matrices, and a stop that ends the work at once, in the reduction or between Schur rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "awkward_matrices.hpp"
#include "network/stepwise_eigenvalues.hpp"

namespace tessel::test_stepwise_eigenvalues {
namespace {

using C = std::complex<double>;

std::vector<C> random_matrix(std::size_t n, unsigned seed) {
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal;
    std::vector<C> m(n * n);
    for (C& v : m) v = C(normal(engine), normal(engine));
    return m;
}

std::vector<C> sorted(std::vector<C> values) {
    std::sort(values.begin(), values.end(), [](C a, C b) {
        return a.real() != b.real() ? a.real() < b.real() : a.imag() < b.imag();
    });
    return values;
}

// The largest reference matrix; bounded storage keeps the test's Eigen work off the heap.
constexpr std::size_t reference_size = 40;
using ReferenceMatrix = network_fixtures::BoundedMatrix<int(reference_size)>;

std::vector<C> eigen_reference(const std::vector<C>& m, std::size_t n) {
    if (n == 0) return {};
    const auto size = static_cast<Eigen::Index>(n);
    ReferenceMatrix matrix(size, size);
    for (Eigen::Index c = 0; c < size; ++c)
        for (Eigen::Index r = 0; r < size; ++r) matrix(r, c) = m[static_cast<std::size_t>(r + size * c)];
    const Eigen::ComplexEigenSolver<ReferenceMatrix> solver(matrix, false);
    EXPECT_EQ(solver.info(), Eigen::Success) << n;
    return std::vector<C>(solver.eigenvalues().data(), solver.eigenvalues().data() + n);
}

struct Case {
    const char* what;
    std::size_t n;
    std::vector<C> matrix;  // column-major
};

std::vector<Case> cases() {
    std::vector<Case> out;
    out.push_back({"empty", 0, {}});
    out.push_back({"one entry", 1, {C(2.0, -3.0)}});
    out.push_back({"random 2", 2, random_matrix(2, 1)});
    out.push_back({"random 7", 7, random_matrix(7, 2)});
    out.push_back({"random 40", reference_size, random_matrix(reference_size, 3)});
    // Already triangular, and a nilpotent shift (a Jordan block: one eigenvalue many times).
    std::vector<C> triangular = random_matrix(6, 4);
    for (std::size_t c = 0; c < 6; ++c)
        for (std::size_t r = c + 1; r < 6; ++r) triangular[r + 6 * c] = 0.0;
    out.push_back({"triangular", 6, triangular});
    std::vector<C> jordan(25 * 25, 0.0);
    for (std::size_t k = 0; k < 25; ++k) jordan[k + 25 * k] = C(1.0, 1.0);
    for (std::size_t k = 0; k + 1 < 25; ++k) jordan[k + 25 * (k + 1)] = 1.0;
    out.push_back({"jordan", 25, jordan});
    // A Hamiltonian-like block structure with eigenvalues in pairs +-lambda.
    std::vector<C> pairs(8 * 8, 0.0);
    const std::vector<C> a = random_matrix(4, 5);
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t r = 0; r < 4; ++r) {
            pairs[r + 8 * c] = a[r + 4 * c];
            pairs[(r + 4) + 8 * (c + 4)] = -std::conj(a[c + 4 * r]);
        }
    out.push_back({"pairs", 8, pairs});
    return out;
}

TEST(StepwiseEigenvalues, AgreeWithEigensComplexSolver) {
    for (const Case& c : cases()) {
        std::vector<C> work = c.matrix;
        std::vector<C> values;
        ASSERT_EQ(stepwise_eigenvalues(work, c.n, values), EigenvalueOutcome::found) << c.what;
        ASSERT_EQ(values.size(), c.n) << c.what;
        const std::vector<C> ours = sorted(values);
        const std::vector<C> theirs = sorted(eigen_reference(c.matrix, c.n));
        double scale = 1.0;
        for (const C& v : c.matrix) scale = std::max(scale, std::abs(v));
        for (std::size_t k = 0; k < c.n; ++k) {
            // The Jordan block's eigenvalue is ill-conditioned: rounding moves it by about eps^(1/25).
            const double tolerance = std::string(c.what) == "jordan" ? 0.5 : 1e-10 * scale * static_cast<double>(c.n);
            EXPECT_LT(std::abs(ours[k] - theirs[k]), tolerance) << c.what << " " << k;
        }
        // The same steps every time: the same bits.
        std::vector<C> again_work = c.matrix;
        std::vector<C> again;
        stepwise_eigenvalues(again_work, c.n, again);
        EXPECT_EQ(again, values) << c.what;
    }
}

// Asks are counted; the answer turns true at the `stop_at`-th ask and stays so.
struct CountingStop {
    std::size_t stop_at;
    std::size_t asked = 0;
    bool operator()() { return ++asked >= stop_at; }
};

TEST(StepwiseEigenvalues, AStopEndsTheWorkAtOnceAndLeavesTheResultUnset) {
    const std::size_t n = 120;
    // Asked once per column of the reduction (n - 1 columns), then once per Schur round: the first
    // stops in the reduction, the second at the first round.
    for (std::size_t stop_at : {std::size_t(1), std::size_t(3), n, n + 1}) {
        std::vector<C> work = random_matrix(n, 6);
        std::vector<C> values = {C(7.0, 7.0)};
        CountingStop stop{stop_at};
        EXPECT_EQ(stepwise_eigenvalues(work, n, values, std::ref(stop)), EigenvalueOutcome::interrupted) << stop_at;
        EXPECT_EQ(stop.asked, stop_at) << stop_at;
        EXPECT_EQ(values, std::vector<C>{C(7.0, 7.0)}) << stop_at;
    }
    // A question that never stops the work changes nothing in the result.
    std::vector<C> work = random_matrix(n, 6);
    std::vector<C> plain_work = work;
    std::vector<C> asked_values;
    std::vector<C> plain_values;
    CountingStop never{std::size_t(-1)};
    ASSERT_EQ(stepwise_eigenvalues(work, n, asked_values, std::ref(never)), EigenvalueOutcome::found);
    ASSERT_EQ(stepwise_eigenvalues(plain_work, n, plain_values), EigenvalueOutcome::found);
    EXPECT_EQ(asked_values, plain_values);
    EXPECT_GT(never.asked, n - 1);
}

}  // namespace
}  // namespace tessel::test_stepwise_eigenvalues
