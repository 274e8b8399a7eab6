// The residual test of the lumped S matrix's solve decides every column as std::abs's magnitudes
// decide it: the fast test against the test written with std::abs, on random systems whose
// residuals sit on, one unit beside and well away from their bounds, and on entries outside the
// range where squared magnitudes are exact (infinities, NaN, tiny and huge parts).
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "network/backward_error.hpp"
#include "awkward_matrices.hpp"

namespace tessel::test_backward_error {
namespace {

using Complex = std::complex<double>;
constexpr int max_size = 16;
using Matrix = network_fixtures::BoundedMatrix<max_size>;

// How a residual column's largest entry is placed against the column's bound (computed with
// std::abs as the test computes it).
enum class Placement { far_below, margin_below, last_bits, on_bound, margin_above, far_above, special };

struct System {
    Matrix a, x, residual;
    Eigen::VectorXd b_max;
};

Complex on_circle(double radius, double angle) { return {radius * std::cos(angle), radius * std::sin(angle)}; }

System random_system(std::mt19937& engine, Eigen::Index n, Eigen::Index p, double scale, Placement placement) {
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    const auto random_matrix = [&](Eigen::Index rows, Eigen::Index cols, double unit) {
        Matrix m(rows, cols);
        for (Eigen::Index c = 0; c < cols; ++c)
            for (Eigen::Index r = 0; r < rows; ++r) m(r, c) = unit * Complex(uniform(engine), uniform(engine));
        return m;
    };
    System s;
    s.a = random_matrix(n, n, scale);
    s.x = random_matrix(n, p, 1.0 / scale);
    s.b_max.resize(p);
    for (Eigen::Index k = 0; k < p; ++k) s.b_max(k) = std::abs(uniform(engine));
    s.residual = random_matrix(n, p, 1e-20);
    const double a_norm = s.a.cwiseAbs().rowwise().sum().maxCoeff();
    for (Eigen::Index k = 0; k < p; ++k) {
        const double bound =
            backward_error::tolerance * (a_norm * s.x.col(k).cwiseAbs().maxCoeff() + s.b_max(k));
        const Eigen::Index row = pick(engine) % n;
        const double angle = uniform(engine) * 3.2;
        const int ulps = pick(engine) % 7 - 3;
        Complex& entry = s.residual(row, k);
        switch (placement) {
            case Placement::far_below: entry = on_circle(bound * 0.5, angle); break;
            case Placement::margin_below: entry = on_circle(bound * (1.0 - 0x1p-19), angle); break;
            case Placement::last_bits: entry = on_circle(bound * (1.0 + ulps * 0x1p-52), angle); break;
            case Placement::on_bound: entry = pick(engine) % 2 ? Complex(bound, 0.0) : Complex(-0.0, -bound); break;
            case Placement::margin_above: entry = on_circle(bound * (1.0 + 0x1p-19), angle); break;
            case Placement::far_above: entry = on_circle(bound * 3.0, angle); break;
            case Placement::special: {
                static const double values[] = {std::numeric_limits<double>::infinity(),
                                                std::numeric_limits<double>::quiet_NaN(), 1e-300, 1e300, 1e-170,
                                                0.0};
                Matrix* targets[] = {&s.a, &s.x, &s.residual};
                Matrix& target = *targets[pick(engine) % 3];
                const double value = values[pick(engine) % 6];
                target(pick(engine) % n, k % target.cols()) = pick(engine) % 2 ? Complex(value, 0.5 * value)
                                                                                 : Complex(-value, 0.0);
                entry = on_circle(bound * (1.0 + ulps * 0x1p-52), angle);
                break;
            }
        }
    }
    return s;
}

TEST(BackwardErrorBound, DecidesAsStdAbsDoes) {
    std::mt19937 engine(3);
    const Placement placements[] = {Placement::far_below,    Placement::margin_below, Placement::last_bits,
                                    Placement::on_bound,     Placement::margin_above, Placement::far_above,
                                    Placement::special};
    const double scales[] = {1.0, 1e-150, 1e150, 1e-240, 1e240};
    Eigen::VectorXd row_sums;
    int passed = 0, failed = 0;
    for (Placement placement : placements) {
        for (double scale : scales) {
            for (int trial = 0; trial < 200; ++trial) {
                const Eigen::Index n = 1 + trial % max_size;
                const Eigen::Index p = 1 + (trial / 3) % n;
                const System s = random_system(engine, n, p, scale, placement);
                const bool exact = backward_error::within_bound_exactly(s.a, s.x, s.b_max, s.residual);
                EXPECT_EQ(backward_error::within_bound(s.a, s.x, s.b_max, s.residual, row_sums), exact)
                    << "placement " << int(placement) << ", scale " << scale << ", trial " << trial;
                (exact ? passed : failed) += 1;
            }
        }
    }
    // Both answers come up often enough for the comparison to mean something.
    EXPECT_GT(passed, 1000);
    EXPECT_GT(failed, 1000);
}

// Columns well inside or outside their bounds never need std::abs: the estimate settles them.
TEST(BackwardErrorBound, SettlesClearColumnsWithoutStdAbs) {
    std::mt19937 engine(5);
    Eigen::VectorXd row_sums;
    for (int trial = 0; trial < 50; ++trial) {
        for (const auto& [placement, verdict] : {std::pair{Placement::far_below, backward_error::Verdict::solves},
                                                 std::pair{Placement::far_above, backward_error::Verdict::fails}}) {
            const System s = random_system(engine, 8, 3, 1.0, placement);
            EXPECT_EQ(backward_error::estimated_verdict(s.a, s.x, s.b_max, s.residual, row_sums), verdict);
        }
    }
}

}  // namespace
}  // namespace tessel::test_backward_error
