// The pivoted LU factorisations give Eigen's own results bit for bit: the same pivot search result
// on awkward blocks, and against FullPivLU (compute and solve) and partial_lu_inplace (with
// PartialPivLU's solve) the same factors, pivots, permutations, ranks and solutions, at sizes 1 to
// 20 and 64, in fixed-size and dynamic storage.
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "network/pivoted_lu.hpp"
#include "awkward_matrices.hpp"

namespace tessel::test_pivoted_lu {
namespace {

using Complex = std::complex<double>;
using network_fixtures::fill_pivot_awkward;
using network_fixtures::pivot_styles;
using network_fixtures::PivotStyle;
using network_fixtures::same_bits;
using network_fixtures::to_matrix;
using Bounded = network_fixtures::BoundedMatrix<64>;

// Every size from 1 to 20 is run so that a change of algorithm between neighbouring sizes is
// crossed, including the step past 16 where Eigen's partial LU starts to work in blocks. 64 is the
// full capacity of Bounded.
constexpr std::size_t dynamic_sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 64};

template <typename A, typename B>
::testing::AssertionResult same_matrix(const A& a, const B& b) {
    // Shapes are compared first because the loops index b with the bounds of a. Entries are then
    // judged by their bits: operator== would reject two identical NaNs and accept 0.0 against
    // -0.0.
    if (a.rows() != b.rows() || a.cols() != b.cols()) return ::testing::AssertionFailure() << "shapes differ";
    for (Eigen::Index c = 0; c < a.cols(); ++c)
        for (Eigen::Index r = 0; r < a.rows(); ++r)
            if (!same_bits(a(r, c), b(r, c)))
                return ::testing::AssertionFailure() << "entry (" << r << ", " << c << "): " << a(r, c) << " vs "
                                                     << b(r, c);
    return ::testing::AssertionSuccess();
}

// Names the style, size and trial of a failure. The generators have fixed seeds, so the same run
// reproduces the matrix.
std::string label(PivotStyle style, std::size_t n, int trial) {
    return "style " + std::to_string(int(style)) + ", size " + std::to_string(n) + ", trial " + std::to_string(trial);
}

// Blocks of every shape inside a matrix (so strides exceed row counts), against Eigen's maxCoeff.
TEST(PivotedLuSearch, PicksEigensEntryAndScore) {
    std::mt19937 engine(7);
    for (PivotStyle style : pivot_styles) {
        for (int trial = 0; trial < 60; ++trial) {
            // Sizes cycle through 1 to 12, so the 60 trials give each size five matrices per
            // style.
            const std::size_t n = 1 + std::size_t(trial) % 12;
            const Bounded m = to_matrix<Bounded>(fill_pivot_awkward(engine, n, style));
            for (Eigen::Index k = 0; k < Eigen::Index(n); ++k) {
                // One column is the search that partial pivoting makes, the whole remaining corner
                // the one that full pivoting makes. At the last k both are a single entry.
                for (const Eigen::Index cols : {Eigen::Index(1), Eigen::Index(n) - k}) {
                    const auto block = m.block(k, k, Eigen::Index(n) - k, cols);
                    Eigen::Index row = -1, col = -1;
                    // Eigen's score for a complex entry is its absolute value. maxCoeff also
                    // reports where the entry sits, relative to the block and not to m.
                    const double score =
                        block.unaryExpr(Eigen::internal::scalar_score_coeff_op<Complex>()).maxCoeff(&row, &col);
                    // The search gets a pointer to the corner and the distance between columns.
                    // That stride stays at the size of m while the block shrinks, so confusing it
                    // with the row count shows up from k = 1 on.
                    const pivoted_lu::Pivot pivot =
                        pivoted_lu::largest_entry<true>(&m.coeffRef(k, k), block.rows(), block.cols(), m.outerStride());
                    SCOPED_TRACE(label(style, n, trial) + ", corner " + std::to_string(k));
                    EXPECT_EQ(pivot.row, row);
                    EXPECT_EQ(pivot.col, col);
                    // Compared as bytes, because two NaN scores would never be equal under == and
                    // the sign of a zero would go unnoticed.
                    EXPECT_TRUE(std::memcmp(&pivot.magnitude, &score, sizeof score) == 0)
                        << pivot.magnitude << " vs " << score;
                    // Without the score: the same entry, and zero exactly where the score is.
                    const pivoted_lu::Pivot unscored = pivoted_lu::largest_entry<false>(
                        &m.coeffRef(k, k), block.rows(), block.cols(), m.outerStride());
                    EXPECT_EQ(unscored.row, row);
                    EXPECT_EQ(unscored.col, col);
                    EXPECT_EQ(unscored.magnitude == 0.0, score == 0.0);
                    // x != x holds only for NaN. The unscored magnitude must therefore be NaN
                    // exactly where Eigen's score is, while its other nonzero values are left
                    // free.
                    EXPECT_EQ(unscored.magnitude != unscored.magnitude, score != score);
                }
            }
        }
    }
}

// Near ties where the squared magnitudes and std::abs may order two entries differently: the later
// entry must win only where its std::abs is strictly larger.
TEST(PivotedLuSearch, FollowsStdAbsOnNearTies) {
    std::mt19937 engine(11);
    std::uniform_real_distribution<double> uniform(0.5, 1.0);
    for (int trial = 0; trial < 20000; ++trial) {
        const Complex a(uniform(engine), uniform(engine));
        // Runs from -3 to 3, so the second entry is nudged down, barely or up in turn.
        const int ulps = trial % 7 - 3;
        // b is a with its parts swapped, which would give the same magnitude, and then each part
        // is moved by a few units in the last place at most. For ulps = 1 the factor 1 + 2^-53
        // rounds back to 1, so only the nextafter step moves b.
        const Complex b(std::nextafter(a.imag(), ulps > 0 ? 2.0 : 0.0), a.real() * (1.0 + ulps * 0x1p-53));
        // The first entry, 0.25, is smaller than a, whose magnitude is at least about 0.7. The
        // answer is thus row 1 or 2, and an exact tie must stay with row 1.
        const Complex column[3] = {Complex(0.25, 0.0), a, b};
        const pivoted_lu::Pivot pivot = pivoted_lu::largest_entry<true>(column, 3, 1, 3);
        EXPECT_EQ(pivot.row, std::abs(b) > std::abs(a) ? 2 : 1) << a << " " << b;
    }
}

template <typename Matrix>
void expect_full_pivoting_as_eigen(const Matrix& a, const std::string& what) {
    SCOPED_TRACE(what);
    Eigen::FullPivLU<Matrix> reference(a.rows(), a.cols());
    reference.compute(a);
    pivoted_lu::FullPivotLU<Matrix> ours(a.rows(), a.cols());
    ours.compute(a);
    EXPECT_TRUE(same_matrix(ours.matrixLU(), reference.matrixLU()));
    EXPECT_EQ(ours.permutationP().indices(), reference.permutationP().indices());
    EXPECT_EQ(ours.permutationQ().indices(), reference.permutationQ().indices());
    EXPECT_EQ(ours.nonzeroPivots(), reference.nonzeroPivots());
    // The maximum pivot must agree in every bit because the threshold that decides the rank is
    // scaled by it.
    const double max_ours = ours.maxPivot(), max_reference = reference.maxPivot();
    EXPECT_TRUE(std::memcmp(&max_ours, &max_reference, sizeof max_ours) == 0) << max_ours << " vs " << max_reference;
    EXPECT_EQ(ours.rank(), reference.rank());
    // Identity columns plus one dense column, so the solve sees right-hand sides with and without
    // zeros. Only agreement with Eigen is asserted, not that a * x gives rhs back.
    Matrix rhs = Matrix::Identity(a.rows(), a.cols());
    rhs.col(0).setConstant(Complex(0.5, -2.0));
    const Matrix x_ours = ours.solve(rhs);
    const Matrix x_reference = reference.solve(rhs);
    EXPECT_TRUE(same_matrix(x_ours, x_reference));
}

template <typename Matrix>
void expect_partial_pivoting_as_eigen(const Matrix& a, const std::string& what) {
    SCOPED_TRACE(what);
    constexpr int size = Matrix::RowsAtCompileTime;
    constexpr int max_rows = Matrix::MaxRowsAtCompileTime;
    using Transpositions = Eigen::Transpositions<size, max_rows, int>;
    // The factorisation overwrites its argument, so each side works on its own copy of a.
    Matrix reference = a;
    Transpositions reference_transpositions(a.rows());
    // The swap count starts at -1, a value no factorisation yields, so a count left unwritten
    // fails the comparison.
    int reference_swaps = -1;
    Eigen::internal::partial_lu_inplace(reference, reference_transpositions, reference_swaps);
    Matrix ours = a;
    Transpositions our_transpositions(a.rows());
    int our_swaps = -1;
    pivoted_lu::partial_pivot_lu_inplace(ours, our_transpositions, our_swaps);
    EXPECT_TRUE(same_matrix(ours, reference));
    EXPECT_EQ(our_transpositions.indices(), reference_transpositions.indices());
    EXPECT_EQ(our_swaps, reference_swaps);
    // PartialPivLU runs the same factorisation; its solve from our factors must match its own.
    const Eigen::PartialPivLU<Matrix> lu(a);
    EXPECT_TRUE(same_matrix(ours, lu.matrixLU()));
    Eigen::PermutationMatrix<size, max_rows, int> permutation;
    // Turns the sequence of row swaps into one permutation. For two rows, the swaps {1, 1}
    // exchange rows 0 and 1, then leave row 1 in place, giving {1, 0}.
    permutation = our_transpositions;
    EXPECT_EQ(permutation.indices(), lu.permutationP().indices());
    // With P * a = L * U, the solution needs the permutation first, then L, then U. Both factors
    // share one matrix: the unit diagonal of L is implied and the stored diagonal belongs to U.
    Matrix x = permutation * Matrix::Identity(a.rows(), a.cols());
    ours.template triangularView<Eigen::UnitLower>().solveInPlace(x);
    ours.template triangularView<Eigen::Upper>().solveInPlace(x);
    const Matrix x_reference = lu.solve(Matrix::Identity(a.rows(), a.cols()));
    EXPECT_TRUE(same_matrix(x, x_reference));
}

template <typename Matrix>
void for_awkward_matrices(std::size_t n, int trials, unsigned seed, auto check) {
    // The size enters the seed, so each size draws its own stream. The engine then runs on through
    // the styles and trials, so changing either count alters the matrices drawn after it.
    std::mt19937 engine(seed + unsigned(n));
    for (PivotStyle style : pivot_styles)
        for (int trial = 0; trial < trials; ++trial)
            check(to_matrix<Matrix>(fill_pivot_awkward(engine, n, style)), label(style, n, trial));
}

// Work grows with the cube of the size: one matrix of 64 costs about 33 times one of 20, hence
// fewer trials there.
int trials_at(std::size_t n) { return n == 64 ? 4 : 40; }

TEST(PivotedLuFull, MatchesEigenInDynamicStorage) {
    for (std::size_t n : dynamic_sizes)
        for_awkward_matrices<Bounded>(n, trials_at(n), 1, [](const Bounded& a, const std::string& what) {
            expect_full_pivoting_as_eigen(a, what);
        });
}

TEST(PivotedLuFull, MatchesEigenInFixedStorage) {
    // A generic lambda, since each call below passes another matrix type. The size argument has to
    // repeat the type's compile-time size.
    const auto full = [](const auto& a, const std::string& what) { expect_full_pivoting_as_eigen(a, what); };
    for_awkward_matrices<Eigen::Matrix2cd>(2, 200, 2, full);
    for_awkward_matrices<Eigen::Matrix3cd>(3, 100, 3, full);
    for_awkward_matrices<Eigen::Matrix4cd>(4, 100, 4, full);
}

TEST(PivotedLuPartial, MatchesEigenInDynamicStorage) {
    for (std::size_t n : dynamic_sizes)
        for_awkward_matrices<Bounded>(n, trials_at(n), 5, [](const Bounded& a, const std::string& what) {
            expect_partial_pivoting_as_eigen(a, what);
        });
}

TEST(PivotedLuPartial, MatchesEigenInFixedStorage) {
    const auto partial = [](const auto& a, const std::string& what) { expect_partial_pivoting_as_eigen(a, what); };
    for_awkward_matrices<Eigen::Matrix<Complex, 1, 1>>(1, 50, 6, partial);
    for_awkward_matrices<Eigen::Matrix2cd>(2, 200, 7, partial);
    for_awkward_matrices<Eigen::Matrix3cd>(3, 100, 8, partial);
    for_awkward_matrices<Eigen::Matrix4cd>(4, 100, 9, partial);
    // Fixed sizes past the unblocked bound take the dynamic blocked path inside.
    for_awkward_matrices<Eigen::Matrix<Complex, 17, 17>>(17, 10, 10, partial);
}

}  // namespace
}  // namespace tessel::test_pivoted_lu
