// Complex eigenvalues in steps: a column-by-column Hessenberg reduction and Schur iteration in rounds.
#include "network/stepwise_eigenvalues.hpp"

#include <Eigen/Dense>

namespace tessel {

namespace {

using Matrix = Eigen::MatrixXcd;
using MatrixView = Eigen::Map<Matrix>;

// Schur iterations per round. Eigen's solver counts the iterations spent on the current bottom
// eigenvalue afresh in every call and takes exceptional shifts at the 10th and 20th: a round longer
// than 20 keeps those shifts for an eigenvalue that is slow to converge.
constexpr Eigen::Index round_iterations = 32;
// Eigen's own budget for the whole matrix.
constexpr Eigen::Index iterations_per_row = 30;

bool stop(const std::function<bool()>& interrupted) { return interrupted && interrupted(); }

// A = Q H Q^H with H upper Hessenberg, one column at a time: the reflector that clears column i
// below its subdiagonal is applied from both sides. Entries below the subdiagonal end as zeros,
// which the Schur iteration reads.
bool reduce_to_hessenberg(MatrixView a, const std::function<bool()>& interrupted) {
    const Eigen::Index n = a.rows();
    Eigen::VectorXcd work(n);
    for (Eigen::Index i = 0; i + 1 < n; ++i) {
        if (stop(interrupted)) return false;
        const Eigen::Index below = n - i - 1;
        std::complex<double> tau;
        double beta = 0;
        a.col(i).tail(below).makeHouseholderInPlace(tau, beta);
        a(i + 1, i) = beta;
        const auto essential = a.col(i).tail(below - 1);
        a.bottomRightCorner(below, below).applyHouseholderOnTheLeft(essential, tau, work.data());
        a.rightCols(below).applyHouseholderOnTheRight(essential, std::conj(tau), work.data());
        a.col(i).tail(below - 1).setZero();
    }
    return true;
}

}  // namespace

EigenvalueOutcome stepwise_eigenvalues(std::vector<std::complex<double>>& matrix, std::size_t n,
                                       std::vector<std::complex<double>>& eigenvalues,
                                       const std::function<bool()>& interrupted) {
    const auto size = static_cast<Eigen::Index>(n);
    MatrixView a(matrix.data(), size, size);
    if (n <= 1) {
        if (stop(interrupted)) return EigenvalueOutcome::interrupted;
        eigenvalues.assign(matrix.begin(), matrix.begin() + static_cast<std::ptrdiff_t>(n));
        return EigenvalueOutcome::found;
    }
    if (!reduce_to_hessenberg(a, interrupted)) return EigenvalueOutcome::interrupted;

    // Each round starts from the partly triangular matrix the last one left, which is still upper
    // Hessenberg and similar to the input; deflated rows are recognised again by their zero
    // subdiagonal entries.
    Eigen::ComplexSchur<Matrix> schur(size);
    schur.setMaxIterations(round_iterations);
    const Eigen::Index budget = iterations_per_row * size;
    for (Eigen::Index spent = 0;; spent += round_iterations) {
        if (stop(interrupted)) return EigenvalueOutcome::interrupted;
        schur.computeFromHessenberg(a, a, false);  // no Schur vectors: the second matrix is not read
        if (schur.info() == Eigen::Success) break;
        if (spent + round_iterations >= budget) return EigenvalueOutcome::no_convergence;
        a = schur.matrixT();
    }
    eigenvalues.resize(n);
    for (Eigen::Index k = 0; k < size; ++k) eigenvalues[static_cast<std::size_t>(k)] = schur.matrixT()(k, k);
    return EigenvalueOutcome::found;
}

}  // namespace tessel
