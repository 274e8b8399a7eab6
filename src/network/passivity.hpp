// Passivity of pole-residue models: the Hamiltonian test and its violation profile, the enforcement
// kernels, and the correction program (basis, constraints, solve) that the kernels run each iteration.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessel {

// As in network/s_matrix.hpp.
using ComplexSequence = std::vector<std::complex<double>>;

// A real sparse matrix in compressed columns: the entries of column c are at positions
// starts[c] .. starts[c + 1] - 1 of row_index and values, rows ascending within a column.
struct SparseColumns {
    int64_t rows = 0;
    int64_t cols = 0;
    std::vector<int64_t> starts{0};
    std::vector<int64_t> row_index;
    std::vector<double> values;
};

// The matrices of H(s) = D + sum_l R_l / (s - p_l): R_0 ... R_{N-1}, then D = R_N, each n_out rows
// (outputs) by n_in columns (inputs), stored column-major one after the other.
struct TransferMatrices {
    uint64_t n_in = 0;
    uint64_t n_out = 0;
    ComplexSequence values;

    std::size_t size() const { return static_cast<std::size_t>(n_in * n_out); }
    std::size_t count() const { return size() == 0 ? 0 : values.size() / size(); }
    // Entry (j, i) of matrix k is matrix(k)[j + i * n_out].
    std::complex<double>* matrix(std::size_t k) { return values.data() + k * size(); }
    const std::complex<double>* matrix(std::size_t k) const { return values.data() + k * size(); }
    std::complex<double>* feedthrough() { return matrix(count() - 1); }
    const std::complex<double>* feedthrough() const { return matrix(count() - 1); }
};

// The matrices of a model from its dense residues (PoleResidueMatrix::dense_residues: input i and
// output j at dense[i + n_in * j]). False, with `out` untouched, unless there are n_in * n_out
// residue vectors of pole_count + 1 values each.
bool transfer_matrices_from_dense(const std::vector<ComplexSequence>& dense, uint64_t n_in, uint64_t n_out,
                                  std::size_t pole_count, TransferMatrices& out);
// The inverse: the matrices written back into dense residue vectors of the same layout.
void transfer_matrices_to_dense(const TransferMatrices& matrices, std::vector<ComplexSequence>& dense);

// All min(rows, cols) singular values, decreasing, of a column-major complex matrix; NaN values
// when an entry is not finite (no decomposition is attempted on such a matrix).
std::vector<double> singular_values(const std::complex<double>* column_major, uint64_t rows, uint64_t cols);
// 1/z scaled against overflow by max(|Re z|, |Im z|); NaN for z = 0.
std::complex<double> scaled_reciprocal(std::complex<double> z);
// H at s = i * s_imag into `out` (n_out x n_in, column-major), with the scaled reciprocal.
void transfer_at(const ComplexSequence& poles, const TransferMatrices& matrices, double s_imag,
                 std::complex<double>* out);

// a before b: larger imaginary part first, then larger real part. Not a strict weak order when a
// part is NaN; hamiltonian_eigenvalues sorts such values last instead.
bool eigenvalue_precedes(std::complex<double> a, std::complex<double> b);

// The 2 * N * n_in eigenvalues of the Hamiltonian of the diagonal complex realisation, sorted by
// eigenvalue_precedes (values with a NaN part last). Needs I - D^H D invertible; all NaN when the
// eigenvalue solver does not converge or `interrupted` (asked between the solver's steps, see
// stepwise_eigenvalues) stopped it.
ComplexSequence hamiltonian_eigenvalues(const ComplexSequence& poles, const TransferMatrices& matrices,
                                        const std::function<bool()>& interrupted = {});

// The violation profile over the sorted eigenvalues: crossing frequencies (Hz, -Im lambda / h) where
// the number of singular values >= 1 changes, the band counts between them (the outer two are D's),
// and their total over every band once. A NaN singular value counts as a violation.
uint64_t count_violations(const ComplexSequence& poles, const TransferMatrices& matrices,
                          const ComplexSequence& eigenvalues, std::vector<double>& crossing_frequencies,
                          std::vector<int64_t>& band_counts, double h);

// True when every singular value of the model stays below 1 at every frequency (a model without
// poles may reach 1). Non-finite poles or residues are not passive. False as well once
// `interrupted` stopped the eigenvalue solver: the caller that gave it tells the two apart.
bool check_passivity(const ComplexSequence& poles, const std::vector<ComplexSequence>& dense,
                     uint64_t n_in, uint64_t n_out, double h, const std::function<bool()>& interrupted = {});

// One frequency inside every violating interior band: the midpoint of its two crossings.
void violating_band_midpoints(const std::vector<double>& crossing_frequencies, const std::vector<int64_t>& band_counts,
                              std::vector<double>& test_frequencies);

// The enforcement of one variant, in place on the poles (real parts made non-positive) and on the
// dense residues: the accumulated RMS change on success, +inf on failure, 0 with nothing to do.
// Real: poles are real or in exact conjugate pairs with conjugate residues, and corrections keep
// that; Feedthrough: the constant term may be corrected. Margins: how far below 1 the singular
// values of D and of the violating bands are pushed. `interrupted`, when given, is asked between
// the steps of each iteration (and inside the eigenvalue solver); once it answers true the kernel
// returns NaN with the residues as on failure.
template <bool Real, bool Feedthrough>
double enforce_passivity_kernel(ComplexSequence& poles, std::vector<ComplexSequence>& dense, uint64_t n_in,
                                uint64_t n_out, const std::vector<double>& frequencies, uint64_t max_iterations,
                                double h, double feedthrough_margin, double band_margin,
                                const std::function<bool()>& interrupted = {});

// For the paired variants: partner[k] is the index of the conjugate of pole k (Im > 0) taken from
// the first unused exact conjugate in the list, and -1 for every other pole. False unless every
// pole with Im < 0 is some pole's partner and every pole with Im > 0 has one.
bool conjugate_partners(const ComplexSequence& poles, std::vector<std::ptrdiff_t>& partner);

// The number of correction variables of a variant for the poles and n_in * n_out elements.
template <bool Real, bool Feedthrough>
int64_t correction_variable_count(const ComplexSequence& poles, uint64_t elements);

// Phi: the change of every element's real and imaginary parts at each frequency (Hz; rows
// k * 2E + e and k * 2E + E + e) per correction variable of the variant; only the size of the
// matrices is read. With no frequencies: 0 rows and the variant's columns.
template <bool Real, bool Feedthrough>
void fill_correction_basis(const std::vector<double>& frequencies, const ComplexSequence& poles,
                           const TransferMatrices& matrices, SparseColumns& basis, double h);

// P = Phi^T Phi.
void gram_matrix(const SparseColumns& basis, SparseColumns& gram);
// x^T P x.
double quadratic_form(const SparseColumns& p, const std::vector<double>& x);

// The constraint rows A x <= upper of one iteration: for each test frequency (Hz) and each singular
// value sigma >= 1 of H there, Re(u^H dH v) <= 1 - sigma - band_margin; then, with feedthrough, for
// each singular value of D that is >= 1, Re(u^H dD v) <= 1 - sigma - feedthrough_margin.
template <bool Real, bool Feedthrough>
void correction_constraints(const std::vector<double>& test_frequencies, const TransferMatrices& matrices,
                            const ComplexSequence& poles, double h, double band_margin,
                            double feedthrough_margin, SparseColumns& a, std::vector<double>& upper);

// Adds the correction x to the residue matrices (and D with feedthrough). The paired variants take
// the partners of conjugate_partners.
template <bool Real, bool Feedthrough>
void apply_correction(const std::vector<double>& x, const ComplexSequence& poles,
                      const std::vector<std::ptrdiff_t>& partner, TransferMatrices& matrices);

// Rebuilds D from its decomposition with every singular value of exactly 1 moved to 1 - margin.
void relieve_unit_feedthrough(TransferMatrices& matrices, double margin);

// minimise x^T P x / 2 + q^T x subject to l <= A x <= u on OSQP (default settings, printing off).
// 0 with x of one entry per column of A; otherwise x is untouched and the code says why: 1 when an
// allocation failed, the solver's set-up or solve code, qp_invalid_data for sizes that do not
// match or NaN data, or minus the solver's status when it ended without a usable solution
// (infeasible, non-convex, or an iteration limit without a finite iterate).
// Bounds beyond the solver's infinity are taken as infinite.
inline constexpr int qp_invalid_data = 1000;
int solve_qp(const SparseColumns& p, const std::vector<double>& q, const SparseColumns& a,
             const std::vector<double>& l, const std::vector<double>& u, std::vector<double>& x);

}  // namespace tessel
