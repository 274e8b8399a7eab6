// The numerical building blocks of vector fitting: starting poles, partial-fraction bases, pole
// relocation and the least-squares systems of the sigma function and the residues.
#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <vector>

namespace tessel {

// A dense matrix stored column by column in `values` (rows * cols entries); the kernels map it
// without copying. Kept free of the linear-algebra library so that callers need not include it.
template <typename T>
struct DenseMatrix {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<T> values;

    DenseMatrix() = default;
    DenseMatrix(std::size_t r, std::size_t c) : rows(r), cols(c), values(r * c) {}

    T& operator()(std::size_t r, std::size_t c) { return values[r + rows * c]; }
    const T& operator()(std::size_t r, std::size_t c) const { return values[r + rows * c]; }
    void resize(std::size_t r, std::size_t c) {
        rows = r;
        cols = c;
        values.assign(r * c, T{});
    }
};

using ComplexMatrix = DenseMatrix<std::complex<double>>;
using RealMatrix = DenseMatrix<double>;
// The coefficients of a fit: real numbers for a real-valued system (conjugate pairs), complex
// otherwise.
template <bool real>
using FitCoefficient = std::conditional_t<real, double, std::complex<double>>;

// --- starting poles --------------------------------------------------------------------------
// Fills `poles` (already sized to n; nothing happens when empty) with stable poles spread over the
// band of `frequencies` (Hz), in the scale s = -i 2 pi f; `loss_factor` is the ratio of real to
// imaginary part. Complex systems: linear spacing over the signed frequencies, no real pole. Real
// systems: conjugate pairs spaced logarithmically over |f|, one real pole when n is odd.
void initial_poles(bool real, const std::vector<double>& frequencies, std::vector<std::complex<double>>& poles,
                   double loss_factor);
// Without pairing: the complex poles first, then `real_count` real poles.
void initial_poles_single(const std::vector<double>& frequencies, bool logarithmic, std::size_t real_count,
                          std::vector<std::complex<double>>& poles, double loss_factor);
// As conjugate pairs (lower member first), then `real_count` real poles.
void initial_poles_paired(const std::vector<double>& frequencies, bool logarithmic, std::size_t real_count,
                          std::vector<std::complex<double>>& poles, double loss_factor);

// --- bases -------------------------------------------------------------------------------------
// basis(i, j) = 1 / (s_i - p_j) for every sample point and pole; the basis has at least as many
// columns as poles, and other columns are left as they are.
void pole_basis(const std::vector<std::complex<double>>& s, const std::vector<std::complex<double>>& poles,
                ComplexMatrix& basis);
// Columns of a real-valued system, assigned compactly in pole order: a real pole p gives
// 1/(s - p); a pole p with positive imaginary part gives 1/(s - p) + 1/(s - conj p) and
// i/(s - p) - i/(s - conj p); a pole with negative or NaN imaginary part gives none (its partner
// stands for it). Real coefficients c', c'' of a pair stand for the residues c' +- i c''.
// Columns past the end of the basis are not written.
void pole_basis_real(const std::vector<std::complex<double>>& s, const std::vector<std::complex<double>>& poles,
                     ComplexMatrix& basis);

// --- relocation --------------------------------------------------------------------------------
// Replaces the n poles by the zeros of sigma(s) = d + sum c_j / (s - p_j), given the coefficients
// (c_0 .. c_{n-1}, d): the eigenvalues of diag(p) - (1/d) 1 c^T in the eigensolver's order. Real
// parts x are moved off zero: plain, x > 0 -> max(x, 1e-10), else min(x, -1e-10); stable,
// -max(|x|, 1e-10).
template <bool stable>
void relocate_poles(const std::vector<std::complex<double>>& coefficients, std::vector<std::complex<double>>& poles);
// The same for a real-valued system over the columns of `pole_basis_real`, in real arithmetic:
// every pair comes out as its upper member followed by its conjugate.
template <bool stable>
void relocate_poles_real(const std::vector<double>& coefficients, std::vector<std::complex<double>>& poles);

// --- least-squares systems ---------------------------------------------------------------------
// `data` is F x E (one column per element), `basis` F x (P + 1) with the ones column last.
//
// Residues: the least-squares solution C of basis' C = data, where basis' drops the ones column
// without feedthrough; P x E or (P + 1) x E. Real systems solve in real arithmetic with the real
// and imaginary parts of every row stacked. Column-pivoting Householder QR.
template <bool real, bool feedthrough>
void solve_residues(const ComplexMatrix& data, const ComplexMatrix& basis, DenseMatrix<FitCoefficient<real>>& result);

// The relaxed sigma system: all P + 1 coefficients of sigma, so that sigma * data is fitted by
// each element's own residues, with one extra row per element asking the mean real part of sigma
// over the frequencies to be 1. Each element's block is reduced by QR to its sigma rows; the
// stacked rows are equilibrated by column and solved once. `data_norm` is the Frobenius norm of
// `data`; `x` is resized to P + 1. `interrupted`, when given, is asked between blocks of elements;
// once it answers true the solve ends with zeros.
template <bool real, bool feedthrough>
void solve_sigma(const ComplexMatrix& data, const ComplexMatrix& basis, std::vector<FitCoefficient<real>>& x,
                 double data_norm, const std::function<bool()>& interrupted = {});
// The same with the constant term x[P] held as given: writes x[0 .. P - 1] only.
template <bool real, bool feedthrough>
void solve_sigma_fixed(const ComplexMatrix& data, const ComplexMatrix& basis, std::vector<FitCoefficient<real>>& x,
                       const std::function<bool()>& interrupted = {});

}  // namespace tessel
