// Starting poles, partial-fraction bases and pole relocation of vector fitting.
#include "network/vector_fit_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include <Eigen/Dense>

namespace tessel {
namespace {

using Complex = std::complex<double>;
using std::numbers::pi;
constexpr double real_part_floor = 1e-10;

// The interpolation ends of the band and its centre frequency (rad/s).
struct Band {
    // low and high hold natural logarithms of the end frequencies when logarithmic is set, plain
    // frequencies otherwise; centre is in rad/s either way.
    double low = 0.0;
    double high = 0.0;
    double centre = 0.0;
    bool logarithmic = false;

    // Angular frequency k of `count` spread evenly (or geometrically) from low to high.
    double spread(std::size_t k, std::size_t count) const {
        // count must be at least 2, since one point would divide 0 by 0; callers place a single
        // pole at the band centre instead. Three points from 1 to 100 give 2 pi times 1, 50.5 and
        // 100, or 1, 10 and 100 when logarithmic.
        const double last = static_cast<double>(count - 1);
        const double kk = static_cast<double>(k);
        const double g = ((last - kk) * low + kk * high) / last;
        return 2.0 * pi * (logarithmic ? std::exp(g) : g);
    }
};

Band frequency_band(const std::vector<double>& frequencies, bool logarithmic) {
    Band band;
    band.logarithmic = logarithmic;
    double fmin = 0.0;
    double fmax = 0.0;
    if (logarithmic) {
        fmin = std::numeric_limits<double>::infinity();
        bool has_zero = false;
        for (double f : frequencies) {
            const double a = std::fabs(f);
            fmax = std::max(fmax, a);
            if (a == 0.0) has_zero = true;
            else if (a < fmin) fmin = a;
        }
        // Without a non-zero frequency there is no band to spread over: every pole lands at 0 and
        // the fit moves it off the axis.
        if (std::isinf(fmin)) fmin = fmax;
        // A zero frequency has no finite logarithm, so the band then starts at one tenth of the
        // smallest non-zero magnitude: 0, 10 and 1000 give a band from 1 to 1000.
        if (has_zero) fmin *= 0.1;
        band.low = std::log(fmin);
        band.high = std::log(fmax);
    } else if (!frequencies.empty()) {
        const auto [lo, hi] = std::minmax_element(frequencies.begin(), frequencies.end());
        fmin = *lo;
        fmax = *hi;
        band.low = fmin;
        band.high = fmax;
    }
    band.centre = pi * (fmin + fmax);
    return band;
}

// Real poles after the complex ones, from slot `first`. The band centre enters with its magnitude
// so that a band of negative frequencies still gives stable poles.
void fill_real_poles(const Band& band, std::size_t first, std::size_t count, std::vector<Complex>& poles) {
    if (count == 1) {
        poles[first] = Complex(-std::fabs(band.centre), 0.0);
    } else {
        for (std::size_t k = 0; k < count; ++k) poles[first + k] = Complex(-std::fabs(band.spread(k, count)), 0.0);
    }
}

// Keeps a real part at least 1e-10 from zero, because the samples lie on the imaginary axis, where
// the basis could divide by zero. With stable set, right-half values are mirrored: 0.3 becomes
// -0.3 and 1e-12 becomes -1e-10. Otherwise the side is kept, so 1e-12 becomes 1e-10, and zero goes
// left.
double move_off_axis(double x, bool stable) {
    if (stable) return std::fabs(x) < real_part_floor ? -real_part_floor : -std::fabs(x);
    return x > 0.0 ? std::max(x, real_part_floor) : std::min(x, -real_part_floor);
}

}  // namespace

void initial_poles_single(const std::vector<double>& frequencies, bool logarithmic, std::size_t real_count,
                          std::vector<Complex>& poles, double loss_factor) {
    const std::size_t n = poles.size();
    if (n == 0) return;
    real_count = std::min(real_count, n);
    const Band band = frequency_band(frequencies, logarithmic);
    const std::size_t m = n - real_count;
    if (m == 1) {
        poles[0] = Complex(-loss_factor * std::fabs(band.centre), band.centre);
    } else {
        for (std::size_t k = 0; k < m; ++k) {
            const double w = band.spread(k, m);
            // Under s = -i w a sample at w lies at -iw, so the pole gets the imaginary part -w and
            // sits beside it. With a loss factor of 0.01, w = 100 gives -1 - 100i.
            poles[k] = Complex(-loss_factor * std::fabs(w), -w);
        }
    }
    fill_real_poles(band, m, real_count, poles);
}

void initial_poles_paired(const std::vector<double>& frequencies, bool logarithmic, std::size_t real_count,
                          std::vector<Complex>& poles, double loss_factor) {
    const std::size_t n = poles.size();
    if (n == 0) return;
    real_count = std::min(real_count, n);
    const Band band = frequency_band(frequencies, logarithmic);
    const std::size_t pairs = (n - real_count) / 2;
    if (pairs == 1) {
        const double real_part = -loss_factor * std::fabs(band.centre);
        poles[0] = Complex(real_part, band.centre);
        poles[1] = Complex(real_part, -band.centre);
    } else {
        for (std::size_t k = 0; k < pairs; ++k) {
            const double w = band.spread(k, pairs);
            poles[2 * k] = Complex(-loss_factor * std::fabs(w), -w);
            poles[2 * k + 1] = Complex(-loss_factor * std::fabs(w), w);
        }
    }
    // An odd count of complex slots leaves the last slot that no pair and no real pole fills.
    fill_real_poles(band, 2 * pairs, real_count, poles);
}

void initial_poles(bool real, const std::vector<double>& frequencies, std::vector<Complex>& poles, double loss_factor) {
    if (real) {
        // An odd count gives one real pole and leaves an even number for pairs, so every slot is
        // filled: 5 poles are two pairs and a real one.
        initial_poles_paired(frequencies, true, poles.size() % 2, poles, loss_factor);
    } else {
        initial_poles_single(frequencies, false, 0, poles, loss_factor);
    }
}

// Writes one column per pole, stored one after the other, and leaves further columns as they are;
// vector_fit keeps its constant column there.
void pole_basis(const std::vector<Complex>& s, const std::vector<Complex>& poles, ComplexMatrix& basis) {
    const std::size_t rows = std::min(s.size(), basis.rows);
    const std::size_t cols = std::min(poles.size(), basis.cols);
    for (std::size_t j = 0; j < cols; ++j) {
        Complex* column = &basis.values[j * basis.rows];
        for (std::size_t i = 0; i < rows; ++i) column[i] = 1.0 / (s[i] - poles[j]);
    }
}

// Two real coefficients x and y on a pair's columns give (x + iy) / (s - p) + (x - iy) / (s -
// conj(p)), so real coefficients yield conjugate residues. Poles below the axis are skipped, since
// the upper member stands for both.
void pole_basis_real(const std::vector<Complex>& s, const std::vector<Complex>& poles, ComplexMatrix& basis) {
    const std::size_t rows = std::min(s.size(), basis.rows);
    const Complex i_unit(0.0, 1.0);
    std::size_t j = 0;
    for (const Complex& p : poles) {
        if (p.imag() == 0.0) {
            if (j >= basis.cols) break;
            Complex* column = &basis.values[j * basis.rows];
            for (std::size_t i = 0; i < rows; ++i) column[i] = 1.0 / (s[i] - p);
            j += 1;
        } else if (p.imag() > 0.0) {
            if (j + 1 >= basis.cols) break;
            Complex* first = &basis.values[j * basis.rows];
            Complex* second = first + basis.rows;
            const Complex q = std::conj(p);
            for (std::size_t i = 0; i < rows; ++i) {
                const Complex a = 1.0 / (s[i] - p);
                const Complex b = 1.0 / (s[i] - q);
                first[i] = a + b;
                second[i] = i_unit * a - i_unit * b;
            }
            j += 2;
        }
    }
}

// The new poles are the zeros of sigma(s) = d + sum c_j / (s - p_j), found as the eigenvalues of
// diag(p) minus a matrix whose rows all hold c / d. One pole at -1 with c = 2 and d = 4 moves to
// -1.5, where 4 + 2 / -0.5 is 0.
template <bool stable>
void relocate_poles(const std::vector<Complex>& coefficients, std::vector<Complex>& poles) {
    const auto n = static_cast<Eigen::Index>(poles.size());
    if (n == 0 || coefficients.size() < poles.size() + 1) return;
    // The division below needs a non-zero d; vector_fit bounds its magnitude before the call.
    const Complex d = coefficients[poles.size()];
    Eigen::MatrixXcd m(n, n);
    for (Eigen::Index j = 0; j < n; ++j) {
        const Complex entry = -coefficients[j] / d;
        for (Eigen::Index i = 0; i < n; ++i) m(i, j) = entry;
        m(j, j) += poles[j];
    }
    Eigen::ComplexEigenSolver<Eigen::MatrixXcd> solver(m, false);
    if (solver.info() != Eigen::Success) return;  // no convergence: the poles stay
    const Eigen::VectorXcd& values = solver.eigenvalues();
    for (Eigen::Index k = 0; k < n; ++k) {
        poles[k] = Complex(move_off_axis(values[k].real(), stable), values[k].imag());
    }
}

// Finds the same zeros with a real matrix, whose eigenvalues are real or come in conjugate pairs,
// so the pole list keeps complete pairs.
template <bool stable>
void relocate_poles_real(const std::vector<double>& coefficients, std::vector<Complex>& poles) {
    const std::size_t n = poles.size();
    if (n == 0 || coefficients.size() < n + 1) return;
    const double d = coefficients[n];
    const auto size = static_cast<Eigen::Index>(n);
    Eigen::VectorXd b = Eigen::VectorXd::Zero(size);
    Eigen::MatrixXd lambda = Eigen::MatrixXd::Zero(size, size);
    // h counts rows in the order in which pole_basis_real lays out its columns, so row h meets
    // coefficient h.
    std::size_t h = 0;
    for (const Complex& p : poles) {
        if (p.imag() == 0.0) {
            if (h >= n) break;
            b[h] = -1.0 / d;
            lambda(h, h) = p.real();
            h += 1;
        } else if (p.imag() > 0.0) {
            if (h + 1 >= n) break;
            // The input (2, 0) and the block below reproduce the pair's two columns of
            // pole_basis_real. The pole -2 + 3i gives the rows (-2, 3) and (-3, -2), whose
            // eigenvalues are -2 + 3i and -2 - 3i.
            b[h] = -2.0 / d;
            lambda(h, h) = p.real();
            lambda(h, h + 1) = p.imag();
            lambda(h + 1, h) = -p.imag();
            lambda(h + 1, h + 1) = p.real();
            h += 2;
        }
    }
    const Eigen::Map<const Eigen::VectorXd> c(coefficients.data(), size);
    const Eigen::MatrixXd m = lambda + b * c.transpose();
    Eigen::EigenSolver<Eigen::MatrixXd> solver(m, false);
    if (solver.info() != Eigen::Success) return;  // no convergence: the poles stay
    const Eigen::VectorXcd values = solver.eigenvalues();
    std::size_t slot = 0;
    for (Eigen::Index k = 0; k < values.size() && slot < n; ++k) {
        const double x = move_off_axis(values[k].real(), stable);
        const double y = values[k].imag();
        if (y == 0.0) {
            poles[slot++] = Complex(x, 0.0);
        } else if (y > 0.0) {
            // The partner is written from the upper eigenvalue and the lower one is skipped, so
            // both share the same moved real part and the upper comes first.
            poles[slot++] = Complex(x, y);
            if (slot < n) poles[slot++] = Complex(x, -y);
        }
    }
}

template void relocate_poles<false>(const std::vector<Complex>&, std::vector<Complex>&);
template void relocate_poles<true>(const std::vector<Complex>&, std::vector<Complex>&);
template void relocate_poles_real<false>(const std::vector<double>&, std::vector<Complex>&);
template void relocate_poles_real<true>(const std::vector<double>&, std::vector<Complex>&);

}  // namespace tessel
