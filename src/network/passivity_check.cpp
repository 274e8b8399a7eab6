// The passivity test of pole-residue models: Hamiltonian eigenvalues of the diagonal realisation,
// the singular-value sweep between them, and the verdict.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "core/finite_values.hpp"
#include "network/dense_network.hpp"
#include "network/passivity.hpp"
#include "network/pole_residue_matrix.hpp"
#include "network/stepwise_eigenvalues.hpp"

namespace tessel {
namespace {

using Complex = std::complex<double>;
using Matrix = Eigen::MatrixXcd;
using ConstMatrixView = Eigen::Map<const Matrix>;

// A value at or above 1 counts as a violation, and so does NaN: an undecided point is no proof.
bool violates(double sigma) { return !(sigma < 1.0); }

// NaN entries are counted too: {1.2, 1.0, 0.8} gives 2, and the NaN vector that singular_values
// returns for a non-finite matrix counts in full.
uint64_t count_violating(const std::vector<double>& sigma) {
    return static_cast<uint64_t>(std::count_if(sigma.begin(), sigma.end(), violates));
}

bool has_nan(Complex z) { return std::isnan(z.real()) || std::isnan(z.imag()); }

}  // namespace

// Reorders as it copies: in `dense` the input index runs fastest, in a stored matrix the output
// index does. With n_in = 2 and n_out = 3, input 1 and output 0 is read from dense[1] and written
// to entry 0 + 1 * 3 = 3. Both size checks come before the first write to `out`.
bool transfer_matrices_from_dense(const std::vector<ComplexSequence>& dense, uint64_t n_in, uint64_t n_out,
                                  std::size_t pole_count, TransferMatrices& out) {
    if (dense.size() != n_in * n_out) return false;
    for (const ComplexSequence& residues : dense) {
        if (residues.size() != pole_count + 1) return false;
    }
    // matrix(k) works out its offset from n_in and n_out, so both must be set before the copy loop
    // below.
    out.n_in = n_in;
    out.n_out = n_out;
    out.values.assign((pole_count + 1) * n_in * n_out, Complex());
    for (uint64_t j = 0; j < n_out; ++j) {
        for (uint64_t i = 0; i < n_in; ++i) {
            const ComplexSequence& residues = dense[i + n_in * j];
            // k runs up to and including pole_count: the last value of each residue vector is the
            // constant term, and it lands in the last matrix, where feedthrough() finds it.
            for (std::size_t k = 0; k <= pole_count; ++k) out.matrix(k)[j + i * n_out] = residues[k];
        }
    }
    return true;
}

// The number of values per element comes from count(), which is 0 for a model without inputs or
// outputs; `dense` is then left empty.
void transfer_matrices_to_dense(const TransferMatrices& matrices, std::vector<ComplexSequence>& dense) {
    const std::size_t count = matrices.count();
    dense.assign(matrices.size(), ComplexSequence(count));
    for (uint64_t j = 0; j < matrices.n_out; ++j) {
        for (uint64_t i = 0; i < matrices.n_in; ++i) {
            ComplexSequence& residues = dense[i + matrices.n_in * j];
            for (std::size_t k = 0; k < count; ++k) residues[k] = matrices.matrix(k)[j + i * matrices.n_out];
        }
    }
}

std::vector<double> singular_values(const Complex* column_major, uint64_t rows, uint64_t cols) {
    const std::size_t count = static_cast<std::size_t>(std::min(rows, cols));
    if (!all_finite(column_major, rows * cols)) {
        return std::vector<double>(count, std::numeric_limits<double>::quiet_NaN());
    }
    const ConstMatrixView m(column_major, static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols));
    const Eigen::JacobiSVD<Matrix> svd(m);
    const auto& values = svd.singularValues();
    return std::vector<double>(values.data(), values.data() + values.size());
}

// Dividing by the larger part first keeps the squares in std::norm near 1. For z = 3 + 4i: c = 4,
// scaled = 0.75 + i, norm 1.5625, and (0.75 - i) / 6.25 = 0.12 - 0.16i.
Complex scaled_reciprocal(Complex z) {
    const double c = std::max(std::abs(z.real()), std::abs(z.imag()));
    const Complex scaled(z.real() / c, z.imag() / c);
    return std::conj(scaled) / (std::norm(scaled) * c);
}

// `out` needs room for size() entries. When s falls exactly on a pole, the reciprocal is NaN and
// spreads to every entry; singular_values then reports NaN, which counts as a violation.
void transfer_at(const ComplexSequence& poles, const TransferMatrices& matrices, double s_imag, Complex* out) {
    const std::size_t size = matrices.size();
    const Complex* d = matrices.feedthrough();
    std::copy(d, d + size, out);
    const Complex s(0.0, s_imag);
    for (std::size_t l = 0; l < poles.size(); ++l) {
        const Complex phi = scaled_reciprocal(s - poles[l]);
        const Complex* r = matrices.matrix(l);
        for (std::size_t e = 0; e < size; ++e) out[e] += r[e] * phi;
    }
}

// Frequencies are taken as -Im / h, so with a positive h this order lists them from lowest to
// highest.
bool eigenvalue_precedes(Complex a, Complex b) {
    if (a.imag() != b.imag()) return a.imag() > b.imag();
    return a.real() > b.real();
}

ComplexSequence hamiltonian_eigenvalues(const ComplexSequence& poles, const TransferMatrices& matrices,
                                        const std::function<bool()>& interrupted) {
    const auto n_in = static_cast<Eigen::Index>(matrices.n_in);
    const auto n_out = static_cast<Eigen::Index>(matrices.n_out);
    const auto pole_count = static_cast<Eigen::Index>(poles.size());
    const Eigen::Index states = pole_count * n_in;
    // An empty result sends count_violations down its branch for a single band.
    if (states == 0) return {};

    // State l * n_in + k belongs to pole l and input k, so A is diagonal, B is a stack of
    // identities and C holds the residue matrices side by side; C (sI - A)^-1 B is then the pole
    // sum of H. Two poles and three inputs give 6 states and a Hamiltonian of order 12.
    Matrix a = Matrix::Zero(states, states);
    Matrix b = Matrix::Zero(states, n_in);
    Matrix c(n_out, states);
    for (Eigen::Index l = 0; l < pole_count; ++l) {
        for (Eigen::Index k = 0; k < n_in; ++k) {
            a(l * n_in + k, l * n_in + k) = poles[l];
            b(l * n_in + k, k) = 1.0;
        }
        c.middleCols(l * n_in, n_in) = ConstMatrixView(matrices.matrix(l), n_out, n_in);
    }
    const Matrix d = ConstMatrixView(matrices.feedthrough(), n_out, n_in);
    const Matrix ah = a.adjoint();
    const Matrix bh = b.adjoint();
    const Matrix ch = c.adjoint();
    const Matrix dh = d.adjoint();
    // Both inverses exist only while no singular value of D equals 1. A singular value of 0.6
    // gives 1 - 0.36 = 0.64 on the diagonalised form, hence 1.5625 in the inverse.
    const Matrix r_inv = (Matrix::Identity(n_in, n_in) - dh * d).inverse();
    const Matrix s_inv = (Matrix::Identity(n_out, n_out) - d * dh).inverse();

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto order = static_cast<std::size_t>(2 * states);
    ComplexSequence eigenvalues(order, Complex(nan, nan));
    // The eigenvalue solver works in place on this storage.
    ComplexSequence storage(order * order);
    Eigen::Map<Matrix> h(storage.data(), 2 * states, 2 * states);
    // The purely imaginary eigenvalues of this matrix mark the frequencies where a singular value
    // of H equals 1. The blocks are written through the map, so `storage` holds the finished
    // matrix when the solver takes it.
    h.topLeftCorner(states, states) = a + (b * r_inv * dh) * c;
    h.topRightCorner(states, states) = b * r_inv * bh;
    h.bottomLeftCorner(states, states) = -(ch * s_inv) * c;
    h.bottomRightCorner(states, states) = -ah - (ch * d * r_inv) * bh;

    // Overflowing products or a failed inverse show up here; the caller then gets the prepared NaN
    // sequence at its full length, and the solver is not started.
    if (!all_finite(storage.data(), storage.size())) return eigenvalues;
    ComplexSequence found;
    if (stepwise_eigenvalues(storage, order, found, interrupted) != EigenvalueOutcome::found) return eigenvalues;
    eigenvalues = std::move(found);
    // The order is a strict weak order only without NaN; such values go last, among themselves
    // unordered, so that sorting never leaves the sequence.
    std::sort(eigenvalues.begin(), eigenvalues.end(), [](Complex x, Complex y) {
        const bool x_nan = has_nan(x);
        const bool y_nan = has_nan(y);
        if (x_nan || y_nan) return !x_nan && y_nan;
        return eigenvalue_precedes(x, y);
    });
    return eigenvalues;
}

// The number of violating singular values can change only where one of them passes 1, so one
// sample between neighbouring eigenvalues settles each band. Real parts are not looked at: an
// eigenvalue off the imaginary axis merely adds a sample point, and becomes a crossing only if the
// counts on its two sides differ.
uint64_t count_violations(const ComplexSequence& poles, const TransferMatrices& matrices,
                          const ComplexSequence& eigenvalues, std::vector<double>& crossing_frequencies,
                          std::vector<int64_t>& band_counts, double h) {
    const std::size_t e_count = eigenvalues.size();
    // cnt[i] and cnt[i + 1] are the counts on either side of eigenvalue i, hence one more count
    // than eigenvalues. Both ends hold the count of D, the limit of H at infinite frequency.
    std::vector<uint64_t> cnt(e_count + 1, 0);
    cnt[0] = count_violating(singular_values(matrices.feedthrough(), matrices.n_out, matrices.n_in));
    cnt[e_count] = cnt[0];
    if (e_count == 0) {
        band_counts.assign(1, static_cast<int64_t>(cnt[0]));
        return cnt[0];
    }
    std::vector<Complex> transfer(matrices.size());
    for (std::size_t k = 0; k + 1 < e_count; ++k) {
        const double s_imag = (eigenvalues[k].imag() + eigenvalues[k + 1].imag()) * 0.5;
        transfer_at(poles, matrices, s_imag, transfer.data());
        cnt[k + 1] = count_violating(singular_values(transfer.data(), matrices.n_out, matrices.n_in));
    }
    // Bands with equal counts are merged. For cnt = {0, 2, 2, 0, 0} the changes are at i = 0 and i
    // = 2, so w = 2, the crossings come from eigenvalues 0 and 2, and band_counts is {0, 2, 0}. As
    // both ends of cnt are equal, w is never 1.
    std::size_t w = 0;
    for (std::size_t i = 0; i < e_count; ++i) w += cnt[i] != cnt[i + 1] ? 1 : 0;
    crossing_frequencies.assign(w, 0.0);
    band_counts.assign(w + 1, 0);
    band_counts[0] = static_cast<int64_t>(cnt[0]);
    band_counts[w] = static_cast<int64_t>(cnt[e_count]);
    for (std::size_t i = 0, l = 0; i < e_count; ++i) {
        if (cnt[i + 1] == cnt[i]) continue;
        band_counts[l + 1] = static_cast<int64_t>(cnt[i + 1]);
        crossing_frequencies[l] = -eigenvalues[i].imag() / h;
        ++l;
    }
    uint64_t total = static_cast<uint64_t>(band_counts[0]);
    // Stops before band w, because the first and last bands carry the same count of D and it is
    // already in the total.
    for (std::size_t l = 1; l < w; ++l) total += static_cast<uint64_t>(band_counts[l]);
    return total;
}

bool check_passivity(const ComplexSequence& poles, const std::vector<ComplexSequence>& dense, uint64_t n_in,
                     uint64_t n_out, double h, const std::function<bool()>& interrupted) {
    if (n_in == 0 || n_out == 0) return true;
    // Decided here, before anything is sorted or inverted: NaN breaks the eigenvalue order and
    // infinities turn every matrix product into NaN.
    if (!all_finite(poles.data(), poles.size())) return false;
    for (const ComplexSequence& residues : dense) {
        if (!all_finite(residues.data(), residues.size())) return false;
    }
    TransferMatrices matrices;
    // Residue vectors that do not match the ports and poles make the verdict false, not an error.
    if (!transfer_matrices_from_dense(dense, n_in, n_out, poles.size(), matrices)) return false;

    const std::vector<double> sigma_d = singular_values(matrices.feedthrough(), n_out, n_in);
    if (poles.empty()) return std::all_of(sigma_d.begin(), sigma_d.end(), [](double s) { return s <= 1.0; });
    // With poles a singular value of D at 1 is a violation at infinite frequency, and I - D^H D has
    // no inverse: the Hamiltonian is never formed for it.
    if (std::any_of(sigma_d.begin(), sigma_d.end(), violates)) return false;

    const ComplexSequence eigenvalues = hamiltonian_eigenvalues(poles, matrices, interrupted);
    // NaN stands for both a solver that did not converge and one that was interrupted; either way
    // passivity is unproven.
    if (!all_finite(eigenvalues.data(), eigenvalues.size())) return false;
    std::vector<double> crossing_frequencies;
    std::vector<int64_t> band_counts;
    return count_violations(poles, matrices, eigenvalues, crossing_frequencies, band_counts, h) == 0;
}

// The dereference is valid because an empty function can't reach the branch that returns no value.
bool PoleResidueMatrix::is_passive() const { return *is_passive(std::function<bool()>()); }

std::optional<bool> PoleResidueMatrix::is_passive(const std::function<bool()>& interrupted) const {
    std::vector<ComplexSequence> dense;
    std::vector<std::string> in_names;
    std::vector<std::string> out_names;
    dense_residues(dense, in_names, out_names);
    const bool passive = check_passivity(poles, dense, in_names.size(), out_names.size(), frequency_scaling, interrupted);
    // Asked again after the check, since false alone does not tell a violation from an
    // interruption. A verdict that was already complete is dropped too if the answer is true by
    // now.
    if (interrupted && interrupted()) return std::nullopt;
    return passive;
}

}  // namespace tessel
