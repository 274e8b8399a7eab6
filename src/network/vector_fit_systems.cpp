// The least-squares systems of vector fitting: the relaxed and the fixed-constant sigma solves,
// reduced per element by QR and solved stacked, and the residue solves.
#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include <Eigen/Dense>

#include "network/vector_fit_kernels.hpp"

namespace tessel {
namespace {

using Complex = std::complex<double>;
using ConstMap = Eigen::Map<const Eigen::MatrixXcd>;

ConstMap map(const ComplexMatrix& m) {
    return ConstMap(m.values.data(), static_cast<Eigen::Index>(m.rows), static_cast<Eigen::Index>(m.cols));
}

template <bool real>
using Matrix = std::conditional_t<real, Eigen::MatrixXd, Eigen::MatrixXcd>;
template <bool real>
using Vector = std::conditional_t<real, Eigen::VectorXd, Eigen::VectorXcd>;

// Rows of a complex block in the arithmetic of the system: as they are for complex data; for real
// data the real parts of all rows, then their imaginary parts.
template <bool real, typename Target, typename Expr>
void put_rows(Target&& target, Eigen::Index rows, const Expr& values) {
    if constexpr (real) {
        target.topRows(rows) = values.real();
        target.middleRows(rows, rows) = values.imag();
    } else {
        target.topRows(rows) = values;
    }
}

// Solves the stacked reduced rows with columns scaled to unit norm (a column of norm 0 keeps its
// scale) by column-pivoting QR.
template <bool real>
Vector<real> solve_stacked(Matrix<real>& stacked, const Vector<real>& rhs) {
    const Eigen::Index n = stacked.cols();
    Eigen::VectorXd scale(n);
    for (Eigen::Index j = 0; j < n; ++j) {
        const double norm = stacked.col(j).norm();
        scale[j] = norm > 0.0 && std::isfinite(norm) ? norm : 1.0;
        stacked.col(j) /= scale[j];
    }
    Vector<real> y = stacked.colPivHouseholderQr().solve(rhs);
    for (Eigen::Index j = 0; j < n; ++j) y[j] /= scale[j];
    return y;
}

// Columns of the projected sigma blocks held at once: bounds the working memory whatever the
// number of elements.
constexpr Eigen::Index projected_entries = Eigen::Index{1} << 22;

// The shared frame of both sigma solves. `relaxed`: n = P + 1 unknowns with the mean-sigma row;
// otherwise n = P unknowns and the constant term `d` moved to the right-hand side.
//
// Element e's block is [R | S_e | b_e]: the residue columns R (the same for every element), its
// sigma columns S_e and its right-hand side. Householder QR of the block reduces it to the rows of
// the sigma columns; its first m reflectors are those of R alone, so R is factorised once and
// every element's [S_e | b_e] is projected off R's column space by two products, which leaves only
// the small QR of the projected columns (with the relaxation row) per element. The reduced rows
// are those of the whole block's QR.
//
// The projection runs in real arithmetic for complex data too: with the real parts of every row
// above the imaginary parts, multiplying by Q = Qr + i Qi is multiplying by the real matrix
// [Qr -Qi; Qi Qr], and by its transpose for Q's adjoint. Real matrix products run about twice as
// fast as complex ones at the same count of operations.
template <bool real, bool feedthrough, bool relaxed>
Vector<real> sigma_system(const ComplexMatrix& data, const ComplexMatrix& basis, double data_norm,
                          FitCoefficient<real> d, const std::function<bool()>& interrupted) {
    using Scalar = typename Matrix<real>::Scalar;
    const ConstMap samples = map(data);
    const ConstMap a = map(basis);
    const Eigen::Index f = a.rows();
    const Eigen::Index p = a.cols() - 1;
    const Eigen::Index m = feedthrough ? p + 1 : p;
    const Eigen::Index n = relaxed ? p + 1 : p;
    const Eigen::Index elements = samples.cols();
    const Eigen::Index rows = real ? 2 * f : f;
    const Eigen::Index split_rows = 2 * f;

    // An orthonormal basis of R's columns, in the split real form of the projection.
    Eigen::MatrixXd frame;
    if (m > 0) {
        Matrix<real> residue_columns(rows, m);
        put_rows<real>(residue_columns, f, a.leftCols(m));
        const Eigen::HouseholderQR<Matrix<real>> factor(residue_columns);
        Matrix<real> q = Matrix<real>::Identity(rows, std::min(rows, m));
        q.applyOnTheLeft(factor.householderQ());
        if constexpr (real) {
            frame = std::move(q);
        } else {
            frame.resize(split_rows, 2 * q.cols());
            frame << q.real(), -q.imag(), q.imag(), q.real();
        }
    }

    Matrix<real> stacked = Matrix<real>::Zero(elements * n, n);
    Vector<real> stacked_rhs = Vector<real>::Zero(elements * n);
    Eigen::RowVectorXd mean_row;
    if constexpr (relaxed) mean_row = (data_norm / static_cast<double>(f)) * a.real().colwise().sum();
    // The small block: projected rows, the relaxation row, zero rows so that it has n + 1 rows.
    const Eigen::Index block_rows = std::max<Eigen::Index>(rows + (relaxed ? 1 : 0), n + 1);
    Matrix<real> block(block_rows, n + 1);

    // Projected columns per element: the relaxed right-hand side is zero above the relaxation row,
    // and so is its projection, so it stays out of the products.
    const Eigen::Index width = relaxed ? n : n + 1;
    const Eigen::Index chunk =
        std::max<Eigen::Index>(1, projected_entries / std::max<Eigen::Index>(split_rows * width, 1));
    Eigen::MatrixXd projected;
    Eigen::MatrixXd products;
    Eigen::MatrixXcd sigma_columns(f, n);
    for (Eigen::Index first = 0; first < elements; first += chunk) {
        if (interrupted && interrupted()) return Vector<real>::Zero(n);
        const Eigen::Index count = std::min(chunk, elements - first);
        projected.resize(split_rows, count * width);
        for (Eigen::Index k = 0; k < count; ++k) {
            const auto column = samples.col(first + k);
            sigma_columns.noalias() = -(column.asDiagonal() * a.leftCols(n));
            put_rows<true>(projected.middleCols(k * width, n), f, sigma_columns);
            if constexpr (!relaxed) put_rows<true>(projected.col(k * width + n), f, (d * column).eval());
        }
        if (m > 0) {
            products.noalias() = frame.transpose() * projected;
            projected.noalias() -= frame * products;
        }
        for (Eigen::Index k = 0; k < count; ++k) {
            const auto columns = projected.middleCols(k * width, width);
            if constexpr (real) {
                block.topLeftCorner(rows, width) = columns;
            } else {
                block.topLeftCorner(rows, width).real() = columns.topRows(f);
                block.topLeftCorner(rows, width).imag() = columns.bottomRows(f);
            }
            if constexpr (relaxed) block.col(n).head(rows).setZero();
            block.bottomRows(block_rows - rows).setZero();
            if constexpr (relaxed) {
                block.block(rows, 0, 1, n) = mean_row.head(n).template cast<Scalar>();
                block(rows, n) = data_norm;
            }
            Eigen::HouseholderQR<Eigen::Ref<Matrix<real>>> qr(block);
            const Eigen::Index at = (first + k) * n;
            stacked.block(at, 0, n, n) = qr.matrixQR().topLeftCorner(n, n).template triangularView<Eigen::Upper>();
            stacked_rhs.segment(at, n) = qr.matrixQR().col(n).head(n);
        }
    }
    return solve_stacked<real>(stacked, stacked_rhs);
}

}  // namespace

template <bool real, bool feedthrough>
void solve_residues(const ComplexMatrix& data, const ComplexMatrix& basis, DenseMatrix<FitCoefficient<real>>& result) {
    const ConstMap samples = map(data);
    const ConstMap a = map(basis);
    const Eigen::Index f = a.rows();
    const Eigen::Index used = feedthrough ? a.cols() : std::max<Eigen::Index>(a.cols() - 1, 0);
    const Eigen::Index elements = samples.cols();
    if (result.rows != static_cast<std::size_t>(used) || result.cols != static_cast<std::size_t>(elements)) {
        result.resize(static_cast<std::size_t>(used), static_cast<std::size_t>(elements));
    }
    if (used == 0 || elements == 0) return;
    Eigen::Map<Matrix<real>> x(result.values.data(), used, elements);
    if constexpr (real) {
        Eigen::MatrixXd lhs(2 * f, used);
        lhs << a.leftCols(used).real(), a.leftCols(used).imag();
        Eigen::MatrixXd rhs(2 * f, elements);
        rhs << samples.real(), samples.imag();
        x = lhs.colPivHouseholderQr().solve(rhs);
    } else {
        x = a.leftCols(used).colPivHouseholderQr().solve(samples);
    }
}

template <bool real, bool feedthrough>
void solve_sigma(const ComplexMatrix& data, const ComplexMatrix& basis, std::vector<FitCoefficient<real>>& x,
                 double data_norm, const std::function<bool()>& interrupted) {
    if (basis.cols == 0) {
        x.clear();
        return;
    }
    const auto y = sigma_system<real, feedthrough, true>(data, basis, data_norm, FitCoefficient<real>{}, interrupted);
    x.assign(y.data(), y.data() + y.size());
}

template <bool real, bool feedthrough>
void solve_sigma_fixed(const ComplexMatrix& data, const ComplexMatrix& basis, std::vector<FitCoefficient<real>>& x,
                       const std::function<bool()>& interrupted) {
    if (basis.cols == 0) return;
    const std::size_t p = basis.cols - 1;
    if (x.size() < p + 1) x.resize(p + 1);
    const auto y = sigma_system<real, feedthrough, false>(data, basis, 0.0, x[p], interrupted);
    std::copy(y.data(), y.data() + y.size(), x.begin());
}

#define TESSEL_VECTOR_FIT_SYSTEMS(REAL, FEEDTHROUGH)                                                              \
    template void solve_residues<REAL, FEEDTHROUGH>(const ComplexMatrix&, const ComplexMatrix&,                   \
                                                    DenseMatrix<FitCoefficient<REAL>>&);                          \
    template void solve_sigma<REAL, FEEDTHROUGH>(const ComplexMatrix&, const ComplexMatrix&,                      \
                                                 std::vector<FitCoefficient<REAL>>&, double,                      \
                                                 const std::function<bool()>&);                                   \
    template void solve_sigma_fixed<REAL, FEEDTHROUGH>(const ComplexMatrix&, const ComplexMatrix&,                \
                                                       std::vector<FitCoefficient<REAL>>&,                        \
                                                       const std::function<bool()>&);
TESSEL_VECTOR_FIT_SYSTEMS(false, false)
TESSEL_VECTOR_FIT_SYSTEMS(false, true)
TESSEL_VECTOR_FIT_SYSTEMS(true, false)
TESSEL_VECTOR_FIT_SYSTEMS(true, true)
#undef TESSEL_VECTOR_FIT_SYSTEMS

}  // namespace tessel
