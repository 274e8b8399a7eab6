// The correction program of passivity enforcement: the sparse basis from residue corrections to
// response changes, its Gram matrix, the linearised singular-value constraints, and applying a
// solution to the residue matrices.
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/SparseCore>

#include "core/finite_values.hpp"
#include "network/dense_network.hpp"
#include "network/passivity.hpp"

namespace tessel {
namespace {

using Complex = std::complex<double>;
using Matrix = Eigen::MatrixXcd;
using ConstMatrixView = Eigen::Map<const Matrix>;
using Sparse = Eigen::SparseMatrix<double, Eigen::ColMajor, int64_t>;
using Triplet = Eigen::Triplet<double, int64_t>;

// Copies nothing: the map points into the vectors of `m`, which must outlive it and keep their
// size.
Eigen::Map<const Sparse> view(const SparseColumns& m) {
    return Eigen::Map<const Sparse>(m.rows, m.cols, static_cast<int64_t>(m.values.size()), m.starts.data(),
                                    m.row_index.data(), m.values.data());
}

void store(Sparse& m, SparseColumns& out) {
    // Only a compressed matrix has its columns back to back; without this step the pointers below
    // could run over gaps between columns. Afterwards the outer index array has cols + 1 entries
    // and ends at nonZeros().
    m.makeCompressed();
    out.rows = m.rows();
    out.cols = m.cols();
    out.starts.assign(m.outerIndexPtr(), m.outerIndexPtr() + m.cols() + 1);
    out.row_index.assign(m.innerIndexPtr(), m.innerIndexPtr() + m.nonZeros());
    out.values.assign(m.valuePtr(), m.valuePtr() + m.nonZeros());
}

// Blocks of the paired variants: one per real pole, two per pole with positive imaginary part.
int64_t paired_block_count(const ComplexSequence& poles) {
    // The poles -1, -2 + 3i and -2 - 3i give 1 + 2 + 0 = 3 blocks. Poles with negative imaginary
    // part add none, as their change follows from the partner. fill_correction_basis and
    // apply_correction step through blocks by the same rule, so the three must change together.
    int64_t blocks = 0;
    for (const Complex& p : poles) {
        if (p.imag() == 0.0) blocks += 1;
        else if (!(p.imag() < 0.0)) blocks += 2;
    }
    return blocks;
}

// The column of the first feedthrough variable.
template <bool Real>
int64_t feedthrough_column(const ComplexSequence& poles, int64_t elements) {
    // With the three poles of that example and 4 elements, D starts at column 3 * 4 = 12 in the
    // paired variants and at 3 * 2 * 4 = 24 in the others.
    return Real ? paired_block_count(poles) * elements : static_cast<int64_t>(poles.size()) * 2 * elements;
}

// Row pair (real row, imaginary row) of one element at one frequency, and one column.
struct BasisWriter {
    // Held by reference, so the vector must outlive the writer. The value passed to add is the
    // complex response change per unit of one variable, split over the two rows.
    std::vector<Triplet>& entries;
    void add(int64_t real_row, int64_t imag_row, int64_t column, Complex value) const {
        entries.emplace_back(real_row, column, value.real());
        entries.emplace_back(imag_row, column, value.imag());
    }
};

}  // namespace

template <bool Real, bool Feedthrough>
int64_t correction_variable_count(const ComplexSequence& poles, uint64_t elements) {
    // D adds one real variable per element in the paired variants, whose constant term changes
    // only in its real part, and a real and an imaginary one otherwise: 12 + 4 = 16 against 24 + 8
    // = 32 for 4 elements and the poles above.
    const auto e = static_cast<int64_t>(elements);
    return feedthrough_column<Real>(poles, e) + (Feedthrough ? (Real ? e : 2 * e) : 0);
}

// `taken` keeps repeated poles from sharing a partner: for -1 + 2i twice followed by -1 - 2i twice
// the result is {2, 3, -1, -1}. The comparison has no tolerance, so a conjugate that is off by one
// rounding does not match. After a false return `partner` may be partly filled.
bool conjugate_partners(const ComplexSequence& poles, std::vector<std::ptrdiff_t>& partner) {
    const std::size_t n = poles.size();
    partner.assign(n, -1);
    std::vector<bool> taken(n, false);
    for (std::size_t k = 0; k < n; ++k) {
        const Complex p = poles[k];
        if (p.imag() == 0.0 || p.imag() < 0.0) continue;
        for (std::size_t m = 0; m < n; ++m) {
            if (!taken[m] && poles[m].real() == p.real() && poles[m].imag() == -p.imag()) {
                taken[m] = true;
                partner[k] = static_cast<std::ptrdiff_t>(m);
                break;
            }
        }
        if (partner[k] < 0) return false;
    }
    for (std::size_t m = 0; m < n; ++m) {
        // The first loop only proves that upper poles have partners; this finds lower ones that
        // nobody claimed.
        if (poles[m].imag() < 0.0 && !taken[m]) return false;
        // NaN parts fit none of the three kinds of pole.
        if (std::isnan(poles[m].real()) || std::isnan(poles[m].imag())) return false;
    }
    return true;
}

// Columns follow the variable layout of feedthrough_column, rows the frequencies. Each element
// depends on its own variables alone, through the same coefficients as every other element, which
// makes the matrix sparse.
template <bool Real, bool Feedthrough>
void fill_correction_basis(const std::vector<double>& frequencies, const ComplexSequence& poles,
                           const TransferMatrices& matrices, SparseColumns& basis, double h) {
    const auto e_count = static_cast<int64_t>(matrices.size());
    const int64_t columns = correction_variable_count<Real, Feedthrough>(poles, matrices.size());
    const int64_t rows = 2 * e_count * static_cast<int64_t>(frequencies.size());
    std::vector<Triplet> entries;
    const BasisWriter writer{entries};
    for (std::size_t k = 0; k < frequencies.size(); ++k) {
        // The minus sign inverts the crossing formula -Im / h of count_violations;
        // correction_constraints passes the same -h * f to transfer_at, so the response and its
        // change refer to the same point.
        const Complex s(0.0, -frequencies[k] * h);
        const int64_t base = static_cast<int64_t>(k) * 2 * e_count;
        int64_t block = 0;
        for (std::size_t l = 0; l < poles.size(); ++l) {
            const Complex p = poles[l];
            const Complex phi = 1.0 / (s - p);
            for (int64_t e = 0; e < e_count; ++e) {
                const int64_t real_row = base + e;
                const int64_t imag_row = base + e_count + e;
                if constexpr (!Real) {
                    const auto l_column = static_cast<int64_t>(l) * 2 * e_count;
                    writer.add(real_row, imag_row, l_column + e, phi);
                    // This variable is the imaginary part of the residue change, so its effect is
                    // i * phi: phi = 0.5 - 0.25i gives the pair (0.25, 0.5).
                    writer.add(real_row, imag_row, l_column + e_count + e, Complex(-phi.imag(), phi.real()));
                } else if (p.imag() == 0.0) {
                    // A real pole gets a real residue change, hence a single column per element.
                    writer.add(real_row, imag_row, block * e_count + e, phi);
                } else if (!(p.imag() < 0.0)) {
                    // The partner's term is computed from the conjugate, not looked up.
                    const Complex phi2 = 1.0 / (s - std::conj(p));
                    // A change alpha + i beta at p comes with alpha - i beta at its conjugate.
                    // Together they change the response by alpha (phi + phi2) + i beta (phi -
                    // phi2), so alpha takes the sum and beta the difference times i.
                    const Complex sum = phi + phi2;
                    const Complex difference = phi - phi2;
                    writer.add(real_row, imag_row, block * e_count + e, sum);
                    writer.add(real_row, imag_row, (block + 1) * e_count + e,
                               Complex(-difference.imag(), difference.real()));
                }
            }
            // Moves on only after all elements of the pole, since they share its blocks.
            if constexpr (Real) {
                if (p.imag() == 0.0) block += 1;
                else if (!(p.imag() < 0.0)) block += 2;
            }
        }
        if constexpr (Feedthrough) {
            const int64_t d_column = feedthrough_column<Real>(poles, e_count);
            for (int64_t e = 0; e < e_count; ++e) {
                // D enters the response directly at every frequency, so its coefficient is 1. In
                // the paired variants the imaginary rows get no entry from D.
                entries.emplace_back(base + e, d_column + e, 1.0);
                if constexpr (!Real) entries.emplace_back(base + e_count + e, d_column + e_count + e, 1.0);
            }
        }
    }
    Sparse phi(rows, columns);
    phi.setFromTriplets(entries.begin(), entries.end());
    store(phi, basis);
}

void gram_matrix(const SparseColumns& basis, SparseColumns& gram) {
    const auto phi = view(basis);
    // The product stores both triangles. quadratic_form relies on that, while solve_qp picks out
    // the upper one itself.
    Sparse product = Sparse(phi.transpose()) * phi;
    store(product, gram);
}

// Sums the stored entries as they are, so `p` must hold both triangles. For P = [2 1; 1 3] and x =
// (1, 2) the sum is 2 + 2 + 2 + 12 = 18; with the upper triangle alone it would be 16.
double quadratic_form(const SparseColumns& p, const std::vector<double>& x) {
    double sum = 0.0;
    for (int64_t c = 0; c < p.cols; ++c) {
        for (int64_t k = p.starts[c]; k < p.starts[c + 1]; ++k) sum += x[p.row_index[k]] * p.values[k] * x[c];
    }
    return sum;
}

// Band rows are first written against the response changes, one column per row of the basis, and
// then multiplied by the basis to act on the variables. Rows for D skip that detour, because its
// variables are the change of D itself. Row r of `a` belongs to upper[r], so every push to `upper`
// goes with one row count.
template <bool Real, bool Feedthrough>
void correction_constraints(const std::vector<double>& test_frequencies, const TransferMatrices& matrices,
                            const ComplexSequence& poles, double h, double band_margin, double feedthrough_margin,
                            SparseColumns& a, std::vector<double>& upper) {
    const auto n_in = static_cast<Eigen::Index>(matrices.n_in);
    const auto n_out = static_cast<Eigen::Index>(matrices.n_out);
    const auto e_count = static_cast<int64_t>(matrices.size());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    upper.clear();

    // Coefficient Re g of the real and -Im g of the imaginary change of element (j, i), with
    // g = conj(U[j, k]) V[i, k]: the first-order change Re(u^H dH v) of singular value k.
    auto add_row = [&](std::vector<Triplet>& out, int64_t row, const Matrix& u, const Matrix& v, Eigen::Index k,
                       int64_t real_column, int64_t imag_column, bool real_only) {
        for (Eigen::Index j = 0; j < n_out; ++j) {
            for (Eigen::Index i = 0; i < n_in; ++i) {
                const Complex g = std::conj(u(j, k)) * v(i, k);
                // Elements are numbered with the input running fastest, unlike the stored
                // matrices. apply_correction undoes exactly this numbering: with n_in = 3, output
                // 1 and input 2 is element 5, and 5 / 3 = 1, 5 % 3 = 2.
                const int64_t e = j * n_in + i;
                out.emplace_back(row, real_column + e, g.real());
                // The paired variants have no variables for the imaginary part of D; its columns
                // would lie past the end of the matrix.
                if (!real_only) out.emplace_back(row, imag_column + e, -g.imag());
            }
        }
    };

    std::vector<Triplet> band_entries;
    int64_t band_rows = 0;
    Matrix transfer(n_out, n_in);
    for (std::size_t t = 0; t < test_frequencies.size(); ++t) {
        transfer_at(poles, matrices, -h * test_frequencies[t], transfer.data());
        if (!all_finite(transfer.data(), static_cast<std::size_t>(transfer.size()))) {
            // An unbounded response cannot be linearised; the NaN bound makes the solve refuse.
            upper.push_back(nan);
            // The row is counted although it has no coefficients, to stay in step with `upper`.
            ++band_rows;
            continue;
        }
        const Eigen::JacobiSVD<Matrix> svd(transfer, Eigen::ComputeThinU | Eigen::ComputeThinV);
        const auto& sigma = svd.singularValues();
        for (Eigen::Index k = 0; k < sigma.size(); ++k) {
            if (sigma[k] < 1.0) continue;
            // Start of the rows of frequency t in the basis. It fits only because the basis below
            // is built from the same list in the same order.
            const int64_t base = static_cast<int64_t>(t) * 2 * e_count;
            add_row(band_entries, band_rows, svd.matrixU(), svd.matrixV(), k, base, base + e_count, false);
            // sigma = 1.05 with a margin of 0.01 gives -0.06: to first order the correction must
            // lower this singular value by at least 0.06. The bound is linear, so the true
            // singular value after the step can differ.
            upper.push_back(1.0 - sigma[k] - band_margin);
            ++band_rows;
        }
    }

    Sparse g(band_rows, 2 * e_count * static_cast<int64_t>(test_frequencies.size()));
    g.setFromTriplets(band_entries.begin(), band_entries.end());
    SparseColumns basis;
    fill_correction_basis<Real, Feedthrough>(test_frequencies, poles, matrices, basis, h);
    // (band rows x response rows) times (response rows x variables) leaves one coefficient per
    // variable.
    const Sparse band_a = g * view(basis);

    std::vector<Triplet> entries;
    entries.reserve(static_cast<std::size_t>(band_a.nonZeros()));
    // Taken apart into triplets again so that the rows for D can be appended below the band rows.
    for (Eigen::Index c = 0; c < band_a.outerSize(); ++c) {
        for (Sparse::InnerIterator it(band_a, c); it; ++it) entries.emplace_back(it.row(), it.col(), it.value());
    }
    int64_t rows = band_rows;
    if constexpr (Feedthrough) {
        const Matrix d = ConstMatrixView(matrices.feedthrough(), n_out, n_in);
        if (all_finite(d.data(), static_cast<std::size_t>(d.size()))) {
            const Eigen::JacobiSVD<Matrix> svd(d, Eigen::ComputeThinU | Eigen::ComputeThinV);
            const auto& sigma = svd.singularValues();
            const int64_t d_column = feedthrough_column<Real>(poles, e_count);
            for (Eigen::Index k = 0; k < sigma.size(); ++k) {
                if (sigma[k] < 1.0) continue;
                add_row(entries, rows, svd.matrixU(), svd.matrixV(), k, d_column, d_column + e_count, Real);
                upper.push_back(1.0 - sigma[k] - feedthrough_margin);
                ++rows;
            }
        } else {
            upper.push_back(nan);
            ++rows;
        }
    }
    // The width is the full variable count even when a variable has no coefficient or there are no
    // rows, since solve_qp demands as many columns here as in P.
    Sparse full(rows, correction_variable_count<Real, Feedthrough>(poles, matrices.size()));
    full.setFromTriplets(entries.begin(), entries.end());
    store(full, a);
}

// `x` must be laid out as in fill_correction_basis for the same variant and pole order; its length
// is not checked here.
template <bool Real, bool Feedthrough>
void apply_correction(const std::vector<double>& x, const ComplexSequence& poles,
                      const std::vector<std::ptrdiff_t>& partner, TransferMatrices& matrices) {
    const auto n_in = static_cast<int64_t>(matrices.n_in);
    const auto n_out = static_cast<int64_t>(matrices.n_out);
    const int64_t e_count = n_in * n_out;
    // Element e = j * n_in + i is entry j + i * n_out of a stored matrix.
    auto entry = [&](Complex* m, int64_t e) -> Complex& { return m[e / n_in + (e % n_in) * n_out]; };
    if constexpr (!Real) {
        for (std::size_t l = 0; l < poles.size(); ++l) {
            const int64_t base = static_cast<int64_t>(l) * 2 * e_count;
            for (int64_t e = 0; e < e_count; ++e) {
                entry(matrices.matrix(l), e) += Complex(x[base + e], x[base + e_count + e]);
            }
        }
        if constexpr (Feedthrough) {
            const int64_t base = static_cast<int64_t>(poles.size()) * 2 * e_count;
            for (int64_t e = 0; e < e_count; ++e) {
                entry(matrices.feedthrough(), e) += Complex(x[base + e], x[base + e_count + e]);
            }
        }
    } else {
        int64_t block = 0;
        for (std::size_t l = 0; l < poles.size(); ++l) {
            const Complex p = poles[l];
            // Already changed, or still to be changed, together with its partner, and without a
            // block of its own.
            if (p.imag() < 0.0) continue;
            if (p.imag() == 0.0) {
                for (int64_t e = 0; e < e_count; ++e) entry(matrices.matrix(l), e) += x[block * e_count + e];
                block += 1;
                continue;
            }
            // Needs a `partner` list for which conjugate_partners returned true: the -1 it stores
            // elsewhere would turn into a huge index in this cast.
            Complex* r_partner = matrices.matrix(static_cast<std::size_t>(partner[l]));
            for (int64_t e = 0; e < e_count; ++e) {
                const double alpha = x[block * e_count + e];
                const double beta = x[(block + 1) * e_count + e];
                entry(matrices.matrix(l), e) += Complex(alpha, beta);
                // The mirrored sign keeps the two residues exact conjugates if they were so
                // before, because both sums round alike.
                entry(r_partner, e) += Complex(alpha, -beta);
            }
            block += 2;
        }
        if constexpr (Feedthrough) {
            // After the loop `block` equals paired_block_count, so this is the same column that
            // feedthrough_column gives.
            for (int64_t e = 0; e < e_count; ++e) entry(matrices.feedthrough(), e) += x[block * e_count + e];
        }
    }
}

// A singular value of exactly 1 leaves I - D^H D without an inverse. Only exact equality is acted
// on: with a margin of 0.001, 1 becomes 0.999, while values slightly above or below 1 are kept. A
// non-finite D is left alone.
void relieve_unit_feedthrough(TransferMatrices& matrices, double margin) {
    const auto n_in = static_cast<Eigen::Index>(matrices.n_in);
    const auto n_out = static_cast<Eigen::Index>(matrices.n_out);
    Eigen::Map<Matrix> d(matrices.feedthrough(), n_out, n_in);
    if (!all_finite(d.data(), static_cast<std::size_t>(d.size()))) return;
    const Eigen::JacobiSVD<Matrix> svd(d, Eigen::ComputeThinU | Eigen::ComputeThinV);
    Eigen::VectorXd sigma = svd.singularValues();
    for (Eigen::Index k = 0; k < sigma.size(); ++k) {
        if (sigma[k] == 1.0) sigma[k] = 1.0 - margin;
    }
    // `d` maps the stored matrix, so this writes into `matrices`. D is rebuilt even when no value
    // was moved, which can change its entries by rounding.
    d = svd.matrixU() * sigma.cast<Complex>().asDiagonal() * svd.matrixV().adjoint();
}

// The templates are defined in this source file and only declared in the header, so callers
// elsewhere link against the instantiations made here. A changed signature must be changed in this
// list as well.
#define TESSEL_PASSIVITY_VARIANT(REAL, FEEDTHROUGH)                                                                 \
    template int64_t correction_variable_count<REAL, FEEDTHROUGH>(const ComplexSequence&, uint64_t);                \
    template void fill_correction_basis<REAL, FEEDTHROUGH>(const std::vector<double>&, const ComplexSequence&,      \
                                                           const TransferMatrices&, SparseColumns&, double);        \
    template void correction_constraints<REAL, FEEDTHROUGH>(const std::vector<double>&, const TransferMatrices&,    \
                                                            const ComplexSequence&, double, double, double,         \
                                                            SparseColumns&, std::vector<double>&);                  \
    template void apply_correction<REAL, FEEDTHROUGH>(const std::vector<double>&, const ComplexSequence&,           \
                                                      const std::vector<std::ptrdiff_t>&, TransferMatrices&);
TESSEL_PASSIVITY_VARIANT(false, false)
TESSEL_PASSIVITY_VARIANT(false, true)
TESSEL_PASSIVITY_VARIANT(true, false)
TESSEL_PASSIVITY_VARIANT(true, true)
#undef TESSEL_PASSIVITY_VARIANT

}  // namespace tessel
