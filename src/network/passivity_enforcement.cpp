// Passivity enforcement of pole-residue models: test, bound the violating singular values, solve the
// correction program, apply, and test again, in four variants by real symmetry and feedthrough.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/finite_values.hpp"
#include "network/dense_network.hpp"
#include "network/passivity.hpp"
#include "network/pole_residue_matrix.hpp"

namespace tessel {
namespace {

using Complex = std::complex<double>;

constexpr double infinity = std::numeric_limits<double>::infinity();

// The solver's absolute tolerances (1e-3) and infeasibility tests assume a program of moderate
// scale. Poles in rad/s (1e9 and more) make the basis entries 1e-9 and smaller, and the solver then
// declares feasible programs infeasible. The kernel therefore works in units where the largest pole
// is of order 1: H(s) is unchanged when s, the poles, the residues R_l and h are divided by one
// factor, and a power of two divides and multiplies back exactly. The exponent, or 0 when the
// scaled values would not stay finite.
int unit_exponent(const ComplexSequence& poles, const TransferMatrices& matrices) {
    double largest = 0.0;
    for (const Complex& p : poles) largest = std::max(largest, std::abs(p));
    if (!(largest > 0.0) || !std::isfinite(largest)) return 0;
    int exponent = 0;
    std::frexp(largest, &exponent);
    for (std::size_t k = 0; k + 1 < matrices.count(); ++k) {
        for (std::size_t e = 0; e < matrices.size(); ++e) {
            const Complex r = matrices.matrix(k)[e];
            const double part = std::max(std::abs(r.real()), std::abs(r.imag()));
            if (!std::isfinite(std::ldexp(part, -exponent))) return 0;
        }
    }
    return exponent;
}

// Multiplies the poles and the residue matrices R_l (not D) by 2^exponent.
void rescale(ComplexSequence& poles, TransferMatrices& matrices, int exponent) {
    auto scale = [exponent](Complex& z) {
        z = Complex(std::ldexp(z.real(), exponent), std::ldexp(z.imag(), exponent));
    };
    for (Complex& p : poles) scale(p);
    for (std::size_t k = 0; k + 1 < matrices.count(); ++k) {
        for (std::size_t e = 0; e < matrices.size(); ++e) scale(matrices.matrix(k)[e]);
    }
}

constexpr double stopped = std::numeric_limits<double>::quiet_NaN();

template <bool Real, bool Feedthrough>
double enforce_passivity_variant(PoleResidueMatrix& model, const std::vector<double>& frequencies,
                                 uint64_t max_iterations, double feedthrough_margin, double band_margin,
                                 const std::function<bool()>& interrupted) {
    std::vector<ComplexSequence> dense;
    std::vector<std::string> in_names;
    std::vector<std::string> out_names;
    model.dense_residues(dense, in_names, out_names);
    const double result = enforce_passivity_kernel<Real, Feedthrough>(
        model.poles, dense, in_names.size(), out_names.size(), frequencies, max_iterations, model.frequency_scaling,
        feedthrough_margin, band_margin, interrupted);
    model.set_dense_residues(dense, in_names, out_names);
    return result;
}

}  // namespace

void violating_band_midpoints(const std::vector<double>& crossing_frequencies, const std::vector<int64_t>& band_counts,
                              std::vector<double>& test_frequencies) {
    test_frequencies.clear();
    const std::size_t w = crossing_frequencies.size();
    for (std::size_t i = 1; i < w && i < band_counts.size(); ++i) {
        if (band_counts[i] == 0) continue;
        test_frequencies.push_back((crossing_frequencies[i - 1] + crossing_frequencies[i]) * 0.5);
    }
}

template <bool Real, bool Feedthrough>
double enforce_passivity_kernel(ComplexSequence& poles, std::vector<ComplexSequence>& dense, uint64_t n_in,
                                uint64_t n_out, const std::vector<double>& frequencies, uint64_t max_iterations,
                                double h, double feedthrough_margin, double band_margin,
                                const std::function<bool()>& interrupted) {
    if (n_in == 0 || n_out == 0) return 0.0;
    const auto stop = [&] { return interrupted && interrupted(); };
    for (Complex& p : poles) p = Complex(std::copysign(p.real(), -1.0), p.imag());

    // Models no correction can be computed for fail before anything is decomposed: non-finite
    // values (NaN would also break the eigenvalue order), residue vectors of the wrong length, and
    // for the paired variants poles that are not real or in exact conjugate pairs.
    if (!tessel::all_finite(poles.data(), poles.size())) return infinity;
    for (const ComplexSequence& residues : dense) {
        if (!tessel::all_finite(residues.data(), residues.size())) return infinity;
    }
    TransferMatrices matrices;
    if (!transfer_matrices_from_dense(dense, n_in, n_out, poles.size(), matrices)) return infinity;
    std::vector<std::ptrdiff_t> partner;
    if (Real && !conjugate_partners(poles, partner)) return infinity;

    if constexpr (!Feedthrough) {
        for (double sigma : singular_values(matrices.feedthrough(), n_out, n_in)) {
            const bool accepted = sigma < 1.0 || (sigma == 1.0 && poles.empty());
            if (!accepted) return infinity;
        }
        if (poles.empty()) return 0.0;
    }

    const int exponent = unit_exponent(poles, matrices);
    ComplexSequence unit_poles = poles;
    rescale(unit_poles, matrices, -exponent);
    const double unit_h = std::ldexp(h, -exponent);
    auto write_back = [&]() {
        TransferMatrices restored = matrices;
        ComplexSequence unused;
        rescale(unused, restored, exponent);
        transfer_matrices_to_dense(restored, dense);
    };

    // The objective is built on the first correction: a model passive on entry needs none.
    SparseColumns p;
    std::vector<double> q;
    bool objective_ready = false;
    std::vector<double> crossing_frequencies;
    std::vector<int64_t> band_counts;
    std::vector<double> test_frequencies;
    SparseColumns a;
    std::vector<double> upper;
    std::vector<double> lower;
    std::vector<double> x;
    double accumulated = 0.0;
    const double elements = static_cast<double>(n_in * n_out);
    const double frequency_count = static_cast<double>(frequencies.size());
    for (uint64_t k = 0;; ++k) {
        if (stop()) return stopped;
        if constexpr (Feedthrough) relieve_unit_feedthrough(matrices, feedthrough_margin);
        const ComplexSequence eigenvalues = hamiltonian_eigenvalues(unit_poles, matrices, interrupted);
        if (stop()) return stopped;
        // Undecidable (overflow or no convergence): the working matrices are not trusted.
        if (!tessel::all_finite(eigenvalues.data(), eigenvalues.size())) return infinity;
        const uint64_t total =
            count_violations(unit_poles, matrices, eigenvalues, crossing_frequencies, band_counts, unit_h);
        if (total == 0) {
            write_back();
            return accumulated;
        }
        if (k == max_iterations) {
            write_back();
            return infinity;
        }
        if (!objective_ready) {
            // Non-finite frequencies or scaling would turn the objective and the constraint
            // frequencies into NaN.
            if (!all_finite(frequencies) || !std::isfinite(unit_h) || unit_h == 0.0) return infinity;
            SparseColumns basis;
            fill_correction_basis<Real, Feedthrough>(frequencies, unit_poles, matrices, basis, unit_h);
            gram_matrix(basis, p);
            q.assign(static_cast<std::size_t>(p.cols), 0.0);
            objective_ready = true;
        }
        violating_band_midpoints(crossing_frequencies, band_counts, test_frequencies);
        correction_constraints<Real, Feedthrough>(test_frequencies, matrices, unit_poles, unit_h, band_margin,
                                                  feedthrough_margin, a, upper);
        lower.assign(upper.size(), -infinity);
        if (stop()) return stopped;
        if (solve_qp(p, q, a, lower, upper, x) != 0) return infinity;
        apply_correction<Real, Feedthrough>(x, unit_poles, partner, matrices);
        if (frequency_count > 0.0) accumulated += std::sqrt(quadratic_form(p, x) / (2.0 * elements * frequency_count));
    }
}

double PoleResidueMatrix::enforce_passivity(bool real, bool feedthrough, const std::vector<double>& frequencies,
                                            uint64_t max_iterations, double feedthrough_margin, double band_margin,
                                            const std::function<bool()>& interrupted) {
    using Variant = double (*)(PoleResidueMatrix&, const std::vector<double>&, uint64_t, double, double,
                               const std::function<bool()>&);
    const Variant variant = real ? (feedthrough ? enforce_passivity_variant<true, true>
                                                : enforce_passivity_variant<true, false>)
                                 : (feedthrough ? enforce_passivity_variant<false, true>
                                                : enforce_passivity_variant<false, false>);
    // Also when stopped: putting the model back is a change too.
    const MatrixChange change(*this);
    if (!interrupted) return variant(*this, frequencies, max_iterations, feedthrough_margin, band_margin, {});
    // A stopped enforcement leaves the model as it found it: the kernel has already made the real
    // parts of the poles non-positive and the write-back adds elements.
    ComplexSequence kept_poles = poles;
    std::map<PortModeKey, ComplexSequence> kept_residues = residues;
    const double result = variant(*this, frequencies, max_iterations, feedthrough_margin, band_margin, interrupted);
    if (!interrupted()) return result;
    poles = std::move(kept_poles);
    residues = std::move(kept_residues);
    return stopped;
}

#define TESSEL_PASSIVITY_KERNEL(REAL, FEEDTHROUGH)                                                                  \
    template double enforce_passivity_kernel<REAL, FEEDTHROUGH>(                                                    \
        ComplexSequence&, std::vector<ComplexSequence>&, uint64_t, uint64_t, const std::vector<double>&, uint64_t,  \
        double, double, double, const std::function<bool()>&);
TESSEL_PASSIVITY_KERNEL(false, false)
TESSEL_PASSIVITY_KERNEL(false, true)
TESSEL_PASSIVITY_KERNEL(true, false)
TESSEL_PASSIVITY_KERNEL(true, true)
#undef TESSEL_PASSIVITY_KERNEL

}  // namespace tessel
