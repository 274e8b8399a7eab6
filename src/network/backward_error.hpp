// The residual test of a solved linear system, max |AX - B| <= tolerance (|A| max |X| + max |B|)
// per column (infinity norms, std::abs magnitudes), decided with few complex absolute values.
//
// The decision is always the one std::abs's magnitudes give: magnitudes taken as sqrt(re*re +
// im*im) settle every column whose residual is clearly above or below its bound, and only the rest
// (or any entry outside the range where squares are exact enough, NaN and infinities among them)
// takes std::abs.
//
// For the network layer's .cpp files only: it includes Eigen's core (no decomposition).
#pragma once

#include <cmath>
#include <complex>
#include <limits>

#include <Eigen/Core>

#include "network/trusted_squares.hpp"

namespace tessel::backward_error {

using Complex = std::complex<double>;

inline const double tolerance = std::sqrt(std::numeric_limits<double>::epsilon());

// The test with std::abs: for each column, max |r| <= tolerance (|A| max |x| + max |b|).
template <typename Matrix>
bool within_bound_exactly(const Matrix& a, const Matrix& x, const Eigen::VectorXd& b_max, const Matrix& residual) {
    const double a_norm = a.cwiseAbs().rowwise().sum().maxCoeff();
    for (Eigen::Index k = 0; k < x.cols(); ++k) {
        const double bound = tolerance * (a_norm * x.col(k).cwiseAbs().maxCoeff() + b_max(k));
        if (!(residual.col(k).cwiseAbs().maxCoeff() <= bound)) return false;
    }
    return true;
}

// An entry's squared magnitude is trusted when it is zero because both parts are, or lies in the
// trusted range (network/trusted_squares.hpp).

inline double trusted_square(const Complex& z, bool& trusted) {
    const double re = z.real();
    const double im = z.imag();
    const double square = re * re + im * im;
    trusted &= (square >= smallest_trusted_square && square <= largest_trusted_square) || (re == 0.0 && im == 0.0);
    return square;
}

// The largest trusted squared magnitude in `values`.
inline double largest_square(const Complex* values, Eigen::Index count, bool& trusted) {
    double top = 0.0;
    for (Eigen::Index i = 0; i < count; ++i) {
        const double square = trusted_square(values[i], trusted);
        top = square > top ? square : top;
    }
    return top;
}

// The two roads to a bound differ by at most 2^-50 relative per magnitude (above), (n + 1) 2^-53
// per row sum of n of them, and 2^-53 per later rounding, all on sums and products of non-negative
// numbers: below (n + 12) 2^-52 in all, so a margin of 2^-20 between the estimated residual and
// bound settles the column for any n below 2^28. A zero bound or residual is exact on both roads.
inline constexpr double verdict_margin = 0x1p-20;

enum class Verdict { solves, fails, unclear };

template <typename Matrix>
Verdict estimated_verdict(const Matrix& a, const Matrix& x, const Eigen::VectorXd& b_max, const Matrix& residual,
                          Eigen::VectorXd& row_sums) {
    const Eigen::Index n = a.rows();
    bool trusted = true;
    row_sums.setZero(n);
    for (Eigen::Index j = 0; j < a.cols(); ++j)
        for (Eigen::Index i = 0; i < n; ++i) row_sums(i) += std::sqrt(trusted_square(a(i, j), trusted));
    const double a_norm = row_sums.maxCoeff();
    bool unclear = false;
    for (Eigen::Index k = 0; k < x.cols(); ++k) {
        const double x_max = std::sqrt(largest_square(x.col(k).data(), n, trusted));
        const double r_max = std::sqrt(largest_square(residual.col(k).data(), n, trusted));
        if (!trusted) return Verdict::unclear;
        const double bound = tolerance * (a_norm * x_max + b_max(k));
        if (r_max > bound + bound * verdict_margin) return Verdict::fails;
        if (!(r_max <= bound - bound * verdict_margin)) unclear = true;
    }
    return unclear ? Verdict::unclear : Verdict::solves;
}

// within_bound_exactly's answer; `row_sums` is scratch.
template <typename Matrix>
bool within_bound(const Matrix& a, const Matrix& x, const Eigen::VectorXd& b_max, const Matrix& residual,
                  Eigen::VectorXd& row_sums) {
    switch (estimated_verdict(a, x, b_max, residual, row_sums)) {
        case Verdict::solves: return true;
        case Verdict::fails: return false;
        case Verdict::unclear: break;
    }
    return within_bound_exactly(a, x, b_max, residual);
}

}  // namespace tessel::backward_error
