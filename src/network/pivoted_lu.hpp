// LU factorisations of complex matrices with partial and with full pivoting whose every result bit,
// pivot and permutation is Eigen's, found with a pivot search that takes few complex absolute values.
//
// Eigen scores each pivot candidate by std::abs (glibc's hypot, tens of nanoseconds) and keeps the
// first of the largest scores in column-major order. That was half of a lumped S matrix at eight
// terminals. Here the search ranks candidates by their squared magnitudes and takes std::abs only
// of those whose squares come close to the largest; the factorisation loops around it are Eigen's,
// expression for expression on the same block shapes, so their arithmetic is Eigen's.
//
// For the network layer's .cpp files only: it includes Eigen's core and its LU module (FullPivLU is
// the base class below), not the other decompositions.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include <Eigen/Core>
#include <Eigen/LU>

#include "network/trusted_squares.hpp"

namespace tessel::pivoted_lu {

using Complex = std::complex<double>;
using Eigen::Index;

struct Pivot {
    Index row = 0;
    Index col = 0;
    double magnitude = 0.0;  // std::abs of the chosen entry
};

// Squared magnitudes rank the candidates only when the largest lies in the trusted range
// (network/trusted_squares.hpp); infinities, NaN and very large or very small corners take Eigen's
// own search.

// Where a candidate may score at least the largest square's own std::abs. With a := |z|, glibc's
// hypot returns a(1 + e) with |e| <= 2^-52, and re*re + im*im returns a^2(1 + d) with |d| <=
// 2^-52 + 2^-106 (three roundings; an fused multiply-add only narrows it). A candidate j can score
// at least the entry m of the largest square only if a_j(1 + 2^-52) >= a_m(1 - 2^-52), so
// a_j^2 >= a_m^2 (1 - 2^-49), so s_j >= s_m (1 - 2^-49)(1 - 2^-51) / (1 + 2^-51) > s_m (1 - 2^-48).
// A margin of 2^-40 leaves 256 times that: no entry below it can win or tie, and the few above it
// are scored exactly as Eigen scores them.
inline constexpr double candidate_margin = 0x1p-40;

// Eigen's maxCoeff of std::abs over the column-major block (rows x cols at `data`, columns
// `stride` apart): the first of equal scores in that order; a NaN wins only as the very first.
inline Pivot eigen_search(const Complex* data, Index rows, Index cols, Index stride) {
    Pivot best{0, 0, std::abs(data[0])};
    for (Index j = 0; j < cols; ++j) {
        const Complex* column = data + j * stride;
        for (Index i = j == 0 ? 1 : 0; i < rows; ++i) {
            const double score = std::abs(column[i]);
            if (score > best.magnitude) best = Pivot{i, j, score};
        }
    }
    return best;
}

// The entry Eigen's pivot search picks in the same block. `magnitude` is its score (std::abs) when
// `with_magnitude`; otherwise it may be any positive stand-in unless the score is zero: partial
// pivoting asks only whether the pivot is zero, and one candidate alone needs no std::abs at all.
template <bool with_magnitude>
Pivot largest_entry(const Complex* data, Index rows, Index cols, Index stride) {
    // One pass finds the first largest square and whether any other entry may come near it: an
    // entry below an earlier largest square is below the final margin unless that earlier square
    // was itself within the margin of its successor, which then sets `near` again.
    double top = 0.0;
    Index top_row = 0, top_col = 0;
    bool near = false;
    bool untrusted = false;
    for (Index j = 0; j < cols; ++j) {
        const double* column = reinterpret_cast<const double*>(data + j * stride);
        for (Index i = 0; i < rows; ++i) {
            const double re = column[2 * i];
            const double im = column[2 * i + 1];
            const double square = re * re + im * im;
            untrusted |= !(square <= largest_trusted_square);  // NaN and infinity too
            if (square > top) {
                near = square - square * candidate_margin <= top;
                top = square;
                top_row = i;
                top_col = j;
            } else if (square >= top - top * candidate_margin) {
                near = true;
            }
        }
    }
    if (untrusted || top < smallest_trusted_square) return eigen_search(data, rows, cols, stride);
    if (!near) return Pivot{top_row, top_col, with_magnitude ? std::abs(data[top_col * stride + top_row]) : top};
    // No candidate is NaN here, so the first largest score in order is Eigen's choice.
    const double floor = top - top * candidate_margin;
    Pivot best{-1, -1, top};
    bool scored = false;
    for (Index j = 0; j < cols; ++j) {
        const double* column = reinterpret_cast<const double*>(data + j * stride);
        for (Index i = 0; i < rows; ++i) {
            const double re = column[2 * i];
            const double im = column[2 * i + 1];
            if (!(re * re + im * im >= floor)) continue;
            if (best.row < 0) {
                best.row = i;
                best.col = j;
                continue;
            }
            if (!scored) {
                best.magnitude = std::abs(data[best.col * stride + best.row]);
                scored = true;
            }
            const double score = std::abs(data[j * stride + i]);
            if (score > best.magnitude) best = Pivot{i, j, score};
        }
    }
    if (with_magnitude && !scored) best.magnitude = std::abs(data[best.col * stride + best.row]);
    return best;
}

// Eigen's FullPivLU whose compute() finds the same pivots faster and skips the 1-norm that only
// rcond() reads (left NaN). solve(), rank(), the permutations and maxPivot() are the base class's
// own, over the same members as Eigen's compute() leaves.
template <typename Matrix>
class FullPivotLU : public Eigen::FullPivLU<Matrix> {
    using Base = Eigen::FullPivLU<Matrix>;
    using StorageIndex = typename Base::StorageIndex;

public:
    FullPivotLU(Index rows, Index cols) : Base(rows, cols) {}

    FullPivotLU& compute(const Matrix& matrix) {
        this->m_lu = matrix;
        factorise();
        return *this;
    }

private:
    // Eigen's computeInPlace, step for step, with largest_entry for its corner search.
    void factorise() {
        Matrix& lu = this->m_lu;
        const Index size = lu.diagonalSize();
        const Index rows = lu.rows();
        const Index cols = lu.cols();
        this->m_l1_norm = std::numeric_limits<double>::quiet_NaN();
        this->m_rowsTranspositions.resize(rows);
        this->m_colsTranspositions.resize(cols);
        Index transpositions = 0;
        this->m_nonzero_pivots = size;
        this->m_maxpivot = 0.0;
        for (Index k = 0; k < size; ++k) {
            Pivot pivot = largest_entry<true>(&lu.coeffRef(k, k), rows - k, cols - k, lu.outerStride());
            pivot.row += k;
            pivot.col += k;
            if (pivot.magnitude == 0.0) {
                this->m_nonzero_pivots = k;
                for (Index i = k; i < size; ++i) {
                    this->m_rowsTranspositions.coeffRef(i) = StorageIndex(i);
                    this->m_colsTranspositions.coeffRef(i) = StorageIndex(i);
                }
                break;
            }
            if (pivot.magnitude > this->m_maxpivot) this->m_maxpivot = pivot.magnitude;
            this->m_rowsTranspositions.coeffRef(k) = StorageIndex(pivot.row);
            this->m_colsTranspositions.coeffRef(k) = StorageIndex(pivot.col);
            if (k != pivot.row) {
                lu.row(k).swap(lu.row(pivot.row));
                ++transpositions;
            }
            if (k != pivot.col) {
                lu.col(k).swap(lu.col(pivot.col));
                ++transpositions;
            }
            if (k < rows - 1) lu.col(k).tail(rows - k - 1) /= lu.coeff(k, k);
            if (k < size - 1)
                lu.block(k + 1, k + 1, rows - k - 1, cols - k - 1).noalias() -=
                    lu.col(k).tail(rows - k - 1) * lu.row(k).tail(cols - k - 1);
        }
        this->m_p.setIdentity(rows);
        for (Index k = size - 1; k >= 0; --k)
            this->m_p.applyTranspositionOnTheRight(k, this->m_rowsTranspositions.coeff(k));
        this->m_q.setIdentity(cols);
        for (Index k = 0; k < size; ++k)
            this->m_q.applyTranspositionOnTheRight(k, this->m_colsTranspositions.coeff(k));
        this->m_det_pq = (transpositions % 2) ? -1 : 1;
        this->m_isInitialized = true;
    }
};

// Eigen's partial_lu_impl for column-major complex matrices and int pivots, with largest_entry for
// its column search: the same unblocked loop (the last row apart at fixed sizes up to 16), the same
// recursive blocking above 16 columns, on the same Ref and block types.
template <int SizeAtCompileTime>
struct PartialPivoting {
    static constexpr int unblocked_bound = 16;
    static constexpr bool unblocked_at_compile_time =
        SizeAtCompileTime != Eigen::Dynamic && SizeAtCompileTime <= unblocked_bound;
    static constexpr int actual_size = unblocked_at_compile_time ? SizeAtCompileTime : Eigen::Dynamic;
    static constexpr int remaining = SizeAtCompileTime == 2 ? 1 : Eigen::Dynamic;
    using MatrixType = Eigen::Matrix<Complex, actual_size, actual_size>;
    using MatrixRef = Eigen::Ref<MatrixType>;
    using BlockType = Eigen::Ref<Eigen::MatrixXcd>;

    static Index unblocked(MatrixRef& lu, int* row_transpositions, int& transpositions) {
        const Index rows = lu.rows();
        const Index cols = lu.cols();
        const Index size = std::min(rows, cols);
        const Index endk = unblocked_at_compile_time ? size - 1 : size;
        transpositions = 0;
        Index first_zero_pivot = -1;
        for (Index k = 0; k < endk; ++k) {
            const int rrows = int(rows - k - 1);
            const int rcols = int(cols - k - 1);
            const Pivot pivot = largest_entry<false>(&lu.coeffRef(k, k), rows - k, 1, lu.outerStride());
            const Index row = pivot.row + k;
            row_transpositions[k] = int(row);
            if (pivot.magnitude != 0.0) {
                if (k != row) {
                    lu.row(k).swap(lu.row(row));
                    ++transpositions;
                }
                lu.col(k).tail(Eigen::fix<remaining>(rrows)) /= lu.coeff(k, k);
            } else if (first_zero_pivot == -1) {
                first_zero_pivot = k;
            }
            if (k < rows - 1)
                lu.bottomRightCorner(Eigen::fix<remaining>(rrows), Eigen::fix<remaining>(rcols)).noalias() -=
                    lu.col(k).tail(Eigen::fix<remaining>(rrows)) * lu.row(k).tail(Eigen::fix<remaining>(rcols));
        }
        if (unblocked_at_compile_time) {
            const Index k = endk;
            row_transpositions[k] = int(k);
            // std::abs is zero exactly where both parts are (NaN and infinities are not).
            if (lu(k, k).real() == 0.0 && lu(k, k).imag() == 0.0 && first_zero_pivot == -1) first_zero_pivot = k;
        }
        return first_zero_pivot;
    }

    static Index blocked(Index rows, Index cols, Complex* data, Index stride, int* row_transpositions,
                         int& transpositions, Index max_block_size = 256) {
        MatrixRef lu = MatrixType::Map(data, rows, cols, Eigen::OuterStride<>(stride));
        const Index size = std::min(rows, cols);
        if (unblocked_at_compile_time || size <= unblocked_bound)
            return unblocked(lu, row_transpositions, transpositions);
        Index block_size = size / 8;
        block_size = (block_size / 16) * 16;
        block_size = std::min(std::max(block_size, Index(8)), max_block_size);
        transpositions = 0;
        Index first_zero_pivot = -1;
        for (Index k = 0; k < size; k += block_size) {
            const Index bs = std::min(size - k, block_size);
            const Index trows = rows - k - bs;
            const Index tsize = size - k - bs;
            BlockType a_0 = lu.block(0, 0, rows, k);
            BlockType a_2 = lu.block(0, k + bs, rows, tsize);
            BlockType a11 = lu.block(k, k, bs, bs);
            BlockType a12 = lu.block(k, k + bs, bs, tsize);
            BlockType a21 = lu.block(k + bs, k, trows, bs);
            BlockType a22 = lu.block(k + bs, k + bs, trows, tsize);
            int panel_transpositions = 0;
            const Index zero = blocked(trows + bs, bs, &lu.coeffRef(k, k), stride, row_transpositions + k,
                                       panel_transpositions, 16);
            if (zero >= 0 && first_zero_pivot == -1) first_zero_pivot = k + zero;
            transpositions += panel_transpositions;
            for (Index i = k; i < k + bs; ++i) {
                const Index piv = (row_transpositions[i] += int(k));
                a_0.row(i).swap(a_0.row(piv));
            }
            if (trows) {
                for (Index i = k; i < k + bs; ++i) a_2.row(i).swap(a_2.row(row_transpositions[i]));
                a11.template triangularView<Eigen::UnitLower>().solveInPlace(a12);
                a22.noalias() -= a21 * a12;
            }
        }
        return first_zero_pivot;
    }
};

// Eigen's internal::partial_lu_inplace over `lu` (column-major, square, not empty): the same
// factors, row transpositions and count of transpositions.
template <typename Matrix, typename Transpositions>
void partial_pivot_lu_inplace(Matrix& lu, Transpositions& row_transpositions, int& transpositions) {
    static_assert(!(Matrix::Flags & Eigen::RowMajorBit), "column-major storage only");
    using Eigen::Dynamic;  // named by the macro
    using Impl = PartialPivoting<EIGEN_SIZE_MIN_PREFER_FIXED(Matrix::RowsAtCompileTime, Matrix::ColsAtCompileTime)>;
    if (lu.rows() == 0 || lu.cols() == 0) {
        transpositions = 0;
        return;
    }
    Impl::blocked(lu.rows(), lu.cols(), &lu.coeffRef(0, 0), lu.outerStride(), &row_transpositions.coeffRef(0),
                  transpositions);
}

}  // namespace tessel::pivoted_lu
