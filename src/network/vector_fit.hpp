// The relaxed vector-fitting iteration: poles shared by every element of a sampled response moved
// towards its poles, then residues and constant terms fitted for the best poles found.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessel {

struct VectorFitResult {
    // In the scaled variable s = -i h f.
    std::vector<std::complex<double>> poles;
    // Per element, in the order of the samples: one residue per pole, then the constant term (0
    // without feedthrough).
    std::vector<std::vector<std::complex<double>>> residues;
    // h = 1 / (the smallest non-zero |f|); 1 when no frequency is finite and non-zero.
    double frequency_scaling = 0.0;
    // Against the samples; -1 when the problem was refused.
    double rms_error = -1.0;
};

// Fits the model H(f) = sum_k r_k / (s - p_k) + d, s = -i h f, to every element's samples (one
// value per frequency each). `poles` are the starting poles in the scale s = -i 2 pi f; for
// `real` fits they come in complete conjugate pairs. Refused (rms_error -1, nothing else set) when
// P + 1 >= F, when complex fits have P > F / 2 (P > (F - 1) / 2 with feedthrough), when an element
// does not hold F samples, or when a real fit's poles are not in complete pairs. Runs until
// `max_iterations` relocations, `max_stale_iterations` relocations in a row without a lower error,
// or an error at or below the tolerance; a limit of 0 fits the starting poles as they are.
// `stable` keeps every relocated pole in the left half-plane. Deterministic; no shared state.
// `interrupted`, when given, is asked between the steps of each relocation (it must keep answering
// true once it has); once it answers true the fit ends as refused.
template <bool real, bool feedthrough, bool stable>
VectorFitResult vector_fit(const std::vector<double>& frequencies,
                           const std::vector<std::vector<std::complex<double>>>& samples,
                           const std::vector<std::complex<double>>& poles, uint64_t max_iterations,
                           uint64_t max_stale_iterations, double rms_error_tolerance,
                           const std::function<bool()>& interrupted = {});

}  // namespace tessel
