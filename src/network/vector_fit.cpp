// The vector-fitting iteration over its eight variants (real data, feedthrough, stable poles).
#include "network/vector_fit.hpp"

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <vector>

#include <Eigen/Dense>

#include "core/circle_constants.hpp"
#include "network/vector_fit_kernels.hpp"

namespace tessel {
namespace {

using Complex = std::complex<double>;
// Relocation divides the other sigma coefficients by the constant term, so bound_constant keeps
// its magnitude between these two values.
constexpr double sigma_constant_floor = 1e-18;
constexpr double sigma_constant_ceiling = 1e18;

// True when P poles can be fitted to F frequencies. The first test also refuses F = 0, so F - 1
// below cannot wrap. For F = 10 a real fit takes up to 8 poles, a complex fit 5, or 4 with
// feedthrough, since (10 - 1) / 2 rounds down.
bool within_size_rule(bool real, bool feedthrough, std::size_t p, std::size_t f) {
    if (p + 1 >= f) return false;
    if (real) return true;
    return feedthrough ? p <= (f - 1) / 2 : p <= f / 2;
}

// Every pole with a positive imaginary part has a partner below the axis: the real basis and
// relocation give each pair two columns through its upper member.
bool complete_pairs(const std::vector<Complex>& poles) {
    std::size_t upper = 0;
    std::size_t lower = 0;
    for (const Complex& p : poles) {
        // NaN compares false with zero both ways and would slip past both counts, so it is refused
        // here.
        if (std::isnan(p.imag())) return false;
        if (p.imag() > 0.0) ++upper;
        else if (p.imag() < 0.0) ++lower;
    }
    return upper == lower;
}

// A sigma constant term too small (or too large) for the relocation matrix, moved to the bound
// with its phase; true when it moved.
template <typename T>
bool bound_constant(T& d) {
    const double magnitude = std::abs(d);
    if (magnitude < sigma_constant_floor) {
        // Zero has no phase to keep and becomes the positive floor itself. Any other small value
        // is scaled: -4e-20 is multiplied by 25 and gives -1e-18. A NaN fails both comparisons and
        // is left as it is.
        d = magnitude == 0.0 ? T(sigma_constant_floor) : d * (sigma_constant_floor / magnitude);
        return true;
    }
    if (magnitude > sigma_constant_ceiling) {
        d = d * (sigma_constant_ceiling / magnitude);
        return true;
    }
    return false;
}

// sqrt(sum |data - basis' C|^2 / (E F)) over the residue columns of the basis.
template <bool real>
double fit_error(const ComplexMatrix& data, const ComplexMatrix& basis, const DenseMatrix<FitCoefficient<real>>& c) {
    const Eigen::Index f = static_cast<Eigen::Index>(data.rows);
    const Eigen::Index e = static_cast<Eigen::Index>(data.cols);
    const Eigen::Map<const Eigen::MatrixXcd> d(data.values.data(), f, e);
    const double count = static_cast<double>(f) * static_cast<double>(e);
    if (c.rows == 0) return std::sqrt(d.squaredNorm() / count);
    const Eigen::Map<const Eigen::MatrixXcd> a(basis.values.data(), f, static_cast<Eigen::Index>(basis.cols));
    // The basis may carry more columns than c has rows, so just its first c.rows columns take
    // part. They are the front of the column-by-column storage.
    const auto used = static_cast<Eigen::Index>(c.rows);
    if constexpr (real) {
        // A complex column is a real column of interleaved real and imaginary parts, and real
        // coefficients scale both alike: one real product, a quarter of the complex one's work.
        const Eigen::Index split = 2 * f;
        const Eigen::Map<const Eigen::MatrixXd> coefficients(c.values.data(), used, e);
        const Eigen::Map<const Eigen::MatrixXd> columns(reinterpret_cast<const double*>(basis.values.data()), split,
                                                        used);
        const Eigen::Map<const Eigen::MatrixXd> values(reinterpret_cast<const double*>(data.values.data()), split, e);
        Eigen::MatrixXd fitted;
        fitted.noalias() = columns * coefficients;
        // The squares of the interleaved parts add up to the squared magnitudes, a residual of 3 +
        // 4i giving 9 + 16 = 25, so count stays F E and not twice that.
        return std::sqrt((values - fitted).squaredNorm() / count);
    } else {
        const Eigen::Map<const Eigen::MatrixXcd> coefficients(c.values.data(), used, e);
        Eigen::MatrixXcd model;
        model.noalias() = a.leftCols(used) * coefficients;
        return std::sqrt((d - model).squaredNorm() / count);
    }
}

}  // namespace

// Each pass solves for sigma, moves the poles to sigma's zeros, refits the residues and measures
// the error; the poles of the best pass are then fitted once more for the result.
template <bool real, bool feedthrough, bool stable>
VectorFitResult vector_fit(const std::vector<double>& frequencies, const std::vector<std::vector<Complex>>& samples,
                           const std::vector<Complex>& starting_poles, uint64_t max_iterations,
                           uint64_t max_stale_iterations, double rms_error_tolerance,
                           const std::function<bool()>& interrupted) {
    using Coefficient = FitCoefficient<real>;
    VectorFitResult result;
    const auto stop = [&] { return interrupted && interrupted(); };
    const std::size_t f = frequencies.size();
    const std::size_t p = starting_poles.size();
    const std::size_t e = samples.size();
    if (!within_size_rule(real, feedthrough, p, f)) return result;
    if (real && !complete_pairs(starting_poles)) return result;

    ComplexMatrix data(f, e);
    for (std::size_t k = 0; k < e; ++k) {
        if (samples[k].size() != f) return result;
        std::copy(samples[k].begin(), samples[k].end(), data.values.begin() + static_cast<std::ptrdiff_t>(k * f));
    }
    double data_norm = 0.0;
    for (const Complex& v : data.values) data_norm += std::norm(v);
    data_norm = std::sqrt(data_norm);

    double smallest = std::numeric_limits<double>::infinity();
    for (double frequency : frequencies) {
        const double a = std::fabs(frequency);
        // Zero, infinite and NaN frequencies never become the smallest. For 0, 2e9 and 4e9 Hz, h
        // is 5e-10 and the s values are 0, -i and -2i.
        if (a != 0.0 && a < smallest) smallest = a;
    }
    const double h = std::isfinite(smallest) ? 1.0 / smallest : 1.0;
    result.frequency_scaling = h;
    std::vector<Complex> s(f);
    for (std::size_t i = 0; i < f; ++i) s[i] = Complex(0.0, -h * frequencies[i]);

    // Starting poles are given for s = -i 2 pi f while the samples here use -i h f, so the factor
    // between them is h / (2 pi).
    const double pole_scale = h / two_pi;
    std::vector<Complex> poles(starting_poles);
    for (Complex& pole : poles) {
        pole *= pole_scale;
        // The samples lie on the imaginary axis, and a pole on it could meet one and make 1 / (s -
        // p) divide by zero.
        if (std::fabs(pole.real()) < 1e-10) pole.real(-1e-10);
    }

    const auto fill_poles = [&](ComplexMatrix& basis) {
        if constexpr (real) pole_basis_real(s, poles, basis);
        else pole_basis(s, poles, basis);
    };

    std::vector<Complex> best_poles(poles);
    double best_error = std::numeric_limits<double>::max();
    uint64_t stale = max_stale_iterations;
    uint64_t left = max_iterations;
    ComplexMatrix basis(f, p + 1);
    // Column p holds the constant term and is set once. fill_poles writes one column per pole and
    // so leaves it alone through all passes.
    for (std::size_t i = 0; i < f; ++i) basis(i, p) = 1.0;
    fill_poles(basis);
    DenseMatrix<Coefficient> c;
    std::vector<Coefficient> x;
    // The test below lets in finite tolerances above -1. NaN, an infinity or a value of -1 or less
    // skips the loop, and the starting poles are fitted as they stand.
    const double tolerance = rms_error_tolerance;

    // Without elements every error is 0/0: no pass could improve on the starting poles.
    if (p > 0 && e > 0 && 2.0 * tolerance + 1.0 > tolerance) {
        while (stale > 0 && left > 0) {
            if (stop()) return result;
            solve_sigma<real, feedthrough>(data, basis, x, data_norm, interrupted);
            // x holds the p pole coefficients followed by the constant. When the constant is
            // moved, the others no longer belong to it, so they are solved again. stop() comes
            // first so that x is not read after an interruption.
            if (!stop() && bound_constant(x[p])) solve_sigma_fixed<real, feedthrough>(data, basis, x, interrupted);
            if (stop()) return result;
            if constexpr (real) relocate_poles_real<stable>(x, poles);
            else relocate_poles<stable>(x, poles);
            fill_poles(basis);
            solve_residues<real, feedthrough>(data, basis, c);
            const double error = fit_error<real>(data, basis, c);
            if (error < best_error) {
                best_error = error;
                best_poles = poles;
                stale = max_stale_iterations;
            } else {
                // With max_stale_iterations = 3, errors of 0.5, 0.4, 0.6, 0.45 and 0.41 end the
                // loop after the fifth pass and keep the poles of the second.
                --stale;
            }
            --left;
            // The negation makes a NaN error end the loop as well.
            if (!(error > tolerance)) break;
        }
    }

    if (stop()) return result;
    // The last pass need not be the best one, so basis and residues are rebuilt for best_poles.
    poles = best_poles;
    fill_poles(basis);
    if (feedthrough || p > 0) solve_residues<real, feedthrough>(data, basis, c);
    else c.resize(0, e);
    result.rms_error = fit_error<real>(data, basis, c);

    const auto coefficient = [&](std::size_t row, std::size_t element) -> Coefficient {
        return row < c.rows ? c(row, element) : Coefficient{};
    };
    result.residues.assign(e, {});
    if constexpr (real) {
        for (const Complex& pole : poles) {
            if (pole.imag() == 0.0) result.poles.push_back(pole);
            else if (pole.imag() > 0.0) {
                result.poles.push_back(pole);
                result.poles.push_back(std::conj(pole));
            }
        }
        for (std::size_t k = 0; k < e; ++k) {
            auto& list = result.residues[k];
            std::size_t row = 0;
            for (const Complex& pole : poles) {
                if (pole.imag() == 0.0) {
                    list.emplace_back(coefficient(row, k), 0.0);
                    row += 1;
                } else if (pole.imag() > 0.0) {
                    // Coefficients 3 and 4 of a pair become the residues 3 + 4i and 3 - 4i, which
                    // go with the upper and the lower pole in that order.
                    const Complex r(coefficient(row, k), coefficient(row + 1, k));
                    list.push_back(r);
                    list.push_back(std::conj(r));
                    row += 2;
                }
            }
            list.emplace_back(feedthrough ? coefficient(p, k) : 0.0, 0.0);
        }
    } else {
        result.poles = poles;
        for (std::size_t k = 0; k < e; ++k) {
            auto& list = result.residues[k];
            for (std::size_t j = 0; j < p; ++j) list.push_back(coefficient(j, k));
            list.push_back(feedthrough ? coefficient(p, k) : Complex{});
        }
    }
    return result;
}

// The template body lives in this source file, so callers can link only against the variants
// instantiated here: three flags, 2 * 2 * 2 = 8 combinations.
#define TESSEL_VECTOR_FIT(REAL, FEEDTHROUGH, STABLE)                                                              \
    template VectorFitResult vector_fit<REAL, FEEDTHROUGH, STABLE>(                                              \
        const std::vector<double>&, const std::vector<std::vector<Complex>>&, const std::vector<Complex>&, uint64_t, \
        uint64_t, double, const std::function<bool()>&);
TESSEL_VECTOR_FIT(false, false, false)
TESSEL_VECTOR_FIT(false, false, true)
TESSEL_VECTOR_FIT(false, true, false)
TESSEL_VECTOR_FIT(false, true, true)
TESSEL_VECTOR_FIT(true, false, false)
TESSEL_VECTOR_FIT(true, false, true)
TESSEL_VECTOR_FIT(true, true, false)
TESSEL_VECTOR_FIT(true, true, true)
#undef TESSEL_VECTOR_FIT

}  // namespace tessel
