// The quadratic-program solve on OSQP: solutions of small programs, infinite bounds, and programs
// without a usable solution refused instead of applied.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "network/passivity.hpp"

namespace tessel::test_qp_solver {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Column-major dense to compressed columns, zeros left out.
SparseColumns sparse(int64_t rows, int64_t cols, const std::vector<double>& column_major) {
    SparseColumns m;
    m.rows = rows;
    m.cols = cols;
    for (int64_t c = 0; c < cols; ++c) {
        for (int64_t r = 0; r < rows; ++r) {
            const double v = column_major[c * rows + r];
            if (v == 0.0) continue;
            m.row_index.push_back(r);
            m.values.push_back(v);
        }
        m.starts.push_back(static_cast<int64_t>(m.values.size()));
    }
    return m;
}

TEST(QpSolver, MinimisesUnderAHalfSpace) {
    // min (x0^2 + x1^2) / 2 subject to x0 + x1 <= -2: the closest point of the half-space, (-1, -1).
    const SparseColumns p = sparse(2, 2, {1, 0, 0, 1});
    const SparseColumns a = sparse(1, 2, {1, 1});
    std::vector<double> x;
    ASSERT_EQ(solve_qp(p, {0, 0}, a, {-inf}, {-2.0}, x), 0);
    ASSERT_EQ(x.size(), 2u);
    EXPECT_NEAR(x[0], -1.0, 1e-2);
    EXPECT_NEAR(x[1], -1.0, 1e-2);
}

TEST(QpSolver, ReadsOnlyTheUpperTriangleOfP) {
    // P = [[2, 1], [1, 2]] given in full; its strict lower triangle is left out for the solver.
    // min x^T P x / 2 - x0 unconstrained except x1 >= 0.5 (as -x1 <= -0.5).
    const SparseColumns p = sparse(2, 2, {2, 1, 1, 2});
    const SparseColumns a = sparse(1, 2, {0, -1});
    std::vector<double> x;
    ASSERT_EQ(solve_qp(p, {-1, 0}, a, {-inf}, {-0.5}, x), 0);
    // Stationarity in x0: 2 x0 + x1 = 1 with x1 = 0.5 on its bound.
    EXPECT_NEAR(x[1], 0.5, 1e-2);
    EXPECT_NEAR(x[0], 0.25, 1e-2);
}

TEST(QpSolver, WithoutRowsTheSolutionIsTheUnconstrainedMinimum) {
    const SparseColumns p = sparse(2, 2, {1, 0, 0, 1});
    const SparseColumns a = sparse(0, 2, {});
    std::vector<double> x;
    ASSERT_EQ(solve_qp(p, {0, 0}, a, {}, {}, x), 0);
    ASSERT_EQ(x.size(), 2u);
    EXPECT_NEAR(x[0], 0.0, 1e-9);
    EXPECT_NEAR(x[1], 0.0, 1e-9);
}

TEST(QpSolver, AnInfeasibleProgramIsRefusedAndLeavesXAlone) {
    // x0 <= -1 and -x0 <= -1 (x0 >= 1) cannot both hold. The solver's x would be its NaN stand-in,
    // a finite number near 2.1e9; it must never reach the caller.
    const SparseColumns p = sparse(1, 1, {1});
    const SparseColumns a = sparse(2, 1, {1, -1});
    std::vector<double> x = {7.0};
    const int code = solve_qp(p, {0}, a, {-inf, -inf}, {-1.0, -1.0}, x);
    EXPECT_LT(code, 0);  // refused by its status, not at set-up
    EXPECT_EQ(x, std::vector<double>{7.0});
}

TEST(QpSolver, RefusesMalformedData) {
    const SparseColumns p = sparse(2, 2, {1, 0, 0, 1});
    const SparseColumns a = sparse(1, 2, {1, 1});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<double> q, l, u;
    };
    const std::vector<Case> cases = {
        {"NaN upper bound", {0, 0}, {-inf}, {nan}},
        {"NaN lower bound", {0, 0}, {nan}, {1}},
        {"q of the wrong length", {0}, {-inf}, {1}},
        {"bounds of the wrong length", {0, 0}, {-inf, -inf}, {1, 1}},
        {"lower bound above the upper", {0, 0}, {2}, {1}},
    };
    for (const Case& c : cases) {
        std::vector<double> x;
        EXPECT_NE(solve_qp(p, c.q, a, c.l, c.u, x), 0) << c.what;
        EXPECT_TRUE(x.empty()) << c.what;
    }
    SparseColumns bad_index = a;
    bad_index.row_index[0] = 5;
    std::vector<double> x;
    EXPECT_EQ(solve_qp(p, {0, 0}, bad_index, {-inf}, {1}, x), qp_invalid_data);
}

}  // namespace
}  // namespace tessel::test_qp_solver
