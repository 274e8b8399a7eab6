// The eigenvalues of a dense complex matrix in steps that a long-running caller can stop between.
#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <vector>

namespace tessel {

enum class EigenvalueOutcome { found, no_convergence, interrupted };

// The n eigenvalues of the n x n complex matrix held column-major in `matrix` (overwritten with
// work), in no particular order: a Householder reduction to Hessenberg form, then the shifted QR
// iteration of Eigen's complex Schur solver, run in rounds of a fixed number of iterations with the
// solver's own total budget (30 iterations per row). `interrupted`, when given, is asked before each
// column of the reduction and between the rounds; once it has answered true it must keep doing so.
// The steps depend on the matrix alone, never on time, so that a result is the same on every run.
// `eigenvalues` is filled only when they are found.
EigenvalueOutcome stepwise_eigenvalues(std::vector<std::complex<double>>& matrix, std::size_t n,
                                       std::vector<std::complex<double>>& eigenvalues,
                                       const std::function<bool()>& interrupted = {});

}  // namespace tessel
