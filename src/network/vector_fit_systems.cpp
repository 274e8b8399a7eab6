// The least-squares systems of vector fitting: the relaxed and the fixed-constant sigma solves,
// reduced per element by QR and solved stacked, and the residue solves.
#include <algorithm>
#include <cmath>
#include <complex>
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
template <bool real, typename Expr>
void put_rows(Matrix<real>& block, Eigen::Index column, Eigen::Index rows, const Expr& values) {
    if constexpr (real) {
        block.block(0, column, rows, values.cols()) = values.real();
        block.block(rows, column, rows, values.cols()) = values.imag();
    } else {
        block.block(0, column, rows, values.cols()) = values;
    }
}

// One element's block [residue columns | sigma columns] with its right-hand side, reduced by
// Householder QR to the n rows of its sigma columns, appended to the stacked system at row `at`.
template <bool real>
void reduce_block(Matrix<real>& block, Vector<real>& rhs, Eigen::Index m, Eigen::Index n, Matrix<real>& stacked,
                  Vector<real>& stacked_rhs, Eigen::Index at) {
    Eigen::HouseholderQR<Eigen::Ref<Matrix<real>>> qr(block);
    rhs = qr.householderQ().adjoint() * rhs;
    stacked.block(at, 0, n, n) = qr.matrixQR().block(m, m, n, n).template triangularView<Eigen::Upper>();
    stacked_rhs.segment(at, n) = rhs.segment(m, n);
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

// The shared frame of both sigma solves. `relaxed`: n = P + 1 unknowns with the mean-sigma row;
// otherwise n = P unknowns and the constant term `d` moved to the right-hand side.
template <bool real, bool feedthrough, bool relaxed>
Vector<real> sigma_system(const ComplexMatrix& data, const ComplexMatrix& basis, double data_norm,
                          FitCoefficient<real> d) {
    const ConstMap samples = map(data);
    const ConstMap a = map(basis);
    const Eigen::Index f = a.rows();
    const Eigen::Index p = a.cols() - 1;
    const Eigen::Index m = feedthrough ? p + 1 : p;
    const Eigen::Index n = relaxed ? p + 1 : p;
    const Eigen::Index elements = samples.cols();
    const Eigen::Index value_rows = real ? 2 * f : f;
    // A block with fewer rows than columns is padded with zero rows, which change no solution.
    const Eigen::Index rows = std::max<Eigen::Index>(value_rows + (relaxed ? 1 : 0), m + n);

    Matrix<real> stacked = Matrix<real>::Zero(elements * n, n);
    Vector<real> stacked_rhs = Vector<real>::Zero(elements * n);
    Matrix<real> block(rows, m + n);
    Vector<real> rhs(rows);
    Eigen::MatrixXcd sigma_columns(f, n);
    Eigen::RowVectorXd mean_row;
    if constexpr (relaxed) mean_row = (data_norm / static_cast<double>(f)) * a.real().colwise().sum();

    for (Eigen::Index e = 0; e < elements; ++e) {
        block.setZero();
        rhs.setZero();
        const auto column = samples.col(e);
        put_rows<real>(block, 0, f, a.leftCols(m));
        sigma_columns.noalias() = -(column.asDiagonal() * a.leftCols(n));
        put_rows<real>(block, m, f, sigma_columns);
        if constexpr (relaxed) {
            block.block(value_rows, m, 1, n) = mean_row.head(n).template cast<typename Matrix<real>::Scalar>();
            rhs[value_rows] = data_norm;
        } else {
            if constexpr (real) {
                rhs.head(f) = d * column.real();
                rhs.segment(f, f) = d * column.imag();
            } else {
                rhs.head(f) = d * column;
            }
        }
        reduce_block<real>(block, rhs, m, n, stacked, stacked_rhs, e * n);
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
                 double data_norm) {
    if (basis.cols == 0) {
        x.clear();
        return;
    }
    const auto y = sigma_system<real, feedthrough, true>(data, basis, data_norm, FitCoefficient<real>{});
    x.assign(y.data(), y.data() + y.size());
}

template <bool real, bool feedthrough>
void solve_sigma_fixed(const ComplexMatrix& data, const ComplexMatrix& basis, std::vector<FitCoefficient<real>>& x) {
    if (basis.cols == 0) return;
    const std::size_t p = basis.cols - 1;
    if (x.size() < p + 1) x.resize(p + 1);
    const auto y = sigma_system<real, feedthrough, false>(data, basis, 0.0, x[p]);
    std::copy(y.data(), y.data() + y.size(), x.begin());
}

#define TESSEL_VECTOR_FIT_SYSTEMS(REAL, FEEDTHROUGH)                                                              \
    template void solve_residues<REAL, FEEDTHROUGH>(const ComplexMatrix&, const ComplexMatrix&,                   \
                                                    DenseMatrix<FitCoefficient<REAL>>&);                          \
    template void solve_sigma<REAL, FEEDTHROUGH>(const ComplexMatrix&, const ComplexMatrix&,                      \
                                                 std::vector<FitCoefficient<REAL>>&, double);                     \
    template void solve_sigma_fixed<REAL, FEEDTHROUGH>(const ComplexMatrix&, const ComplexMatrix&,                \
                                                       std::vector<FitCoefficient<REAL>>&);
TESSEL_VECTOR_FIT_SYSTEMS(false, false)
TESSEL_VECTOR_FIT_SYSTEMS(false, true)
TESSEL_VECTOR_FIT_SYSTEMS(true, false)
TESSEL_VECTOR_FIT_SYSTEMS(true, true)
#undef TESSEL_VECTOR_FIT_SYSTEMS

}  // namespace tessel
