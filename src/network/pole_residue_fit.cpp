// Fitting a pole-residue matrix to the elements of an S matrix: the size check, the removal of known
// delays and the dispatch to the vector-fitting variant of the three flags.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <numbers>
#include <sstream>
#include <vector>

#include "core/error_handler.hpp"
#include "network/pole_residue_matrix.hpp"
#include "network/vector_fit.hpp"

namespace tessel {
namespace {

using Complex = std::complex<double>;
using FitVariant = VectorFitResult (*)(const std::vector<double>&, const std::vector<ComplexSequence>&,
                                       const ComplexSequence&, uint64_t, uint64_t, double,
                                       const std::function<bool()>&);

// Indexed by real * 4 + feedthrough * 2 + stable.
constexpr FitVariant fit_variants[8] = {
    vector_fit<false, false, false>, vector_fit<false, false, true>, vector_fit<false, true, false>,
    vector_fit<false, true, true>,   vector_fit<true, false, false>,  vector_fit<true, false, true>,
    vector_fit<true, true, false>,   vector_fit<true, true, true>,
};

// The most poles the variant fits from `count` frequencies: every variant needs P + 1 < F, and a
// complex fit (no conjugate pairs to share its columns) also P <= F / 2, or (F - 1) / 2 with the
// constant term.
std::size_t pole_limit(bool real, bool feedthrough, std::size_t count) {
    const std::size_t limit = count < 2 ? 0 : count - 2;
    if (real) return limit;
    return std::min(limit, feedthrough ? (count == 0 ? 0 : (count - 1) / 2) : count / 2);
}

}  // namespace

double PoleResidueMatrix::fit(bool real, bool feedthrough, bool stable, const SMatrix& data,
                              const std::vector<Complex>& poles, int64_t max_iterations, double tolerance,
                              int64_t max_stale_iterations, const DelayMap& delays, PoleResidueMatrix& result,
                              ErrorHandler& errors, const std::function<bool()>& interrupted) {
    const std::size_t count = data.frequencies.size();
    const std::size_t limit = pole_limit(real, feedthrough, count);
    if (count < 2 || poles.size() > limit) {
        std::ostringstream message;
        message << "The number of poles (" << poles.size() << ") must be at most " << limit << " for " << count
                << " frequencies.";
        errors.error(message.str());
        return -1.0;
    }

    using std::numbers::pi;
    std::vector<ComplexSequence> samples;
    std::vector<PortModeKey> keys;
    samples.reserve(data.elements.size());
    keys.reserve(data.elements.size());
    for (const auto& [key, values] : data.elements) {
        if (values.size() != count) {
            std::ostringstream message;
            message << "Number of values for S[('" << key.first << "', '" << key.second << "')] (" << values.size()
                    << ") does not match number of frequencies (" << count << ").";
            errors.error(message.str());
            return -1.0;
        }
        ComplexSequence& element = samples.emplace_back(values);
        // The model multiplies by exp(+i 2 pi f d); the poles are fitted to what is left.
        if (const auto delay = delays.find(key); delay != delays.end()) {
            const double d = delay->second;
            for (std::size_t k = 0; k < count; ++k) {
                const double theta = (((-d) + (-d)) * pi) * data.frequencies[k];
                element[k] *= Complex(std::cos(theta), std::sin(theta));
            }
        }
        keys.push_back(key);
    }

    // Negative limits come only from C++ callers; they mean no relocation.
    const uint64_t iterations = max_iterations > 0 ? static_cast<uint64_t>(max_iterations) : 0;
    const uint64_t stale = max_stale_iterations > 0 ? static_cast<uint64_t>(max_stale_iterations) : 0;
    const FitVariant variant = fit_variants[(real ? 4 : 0) + (feedthrough ? 2 : 0) + (stable ? 1 : 0)];
    VectorFitResult fitted = variant(data.frequencies, samples, poles, iterations, stale, tolerance, interrupted);
    if (interrupted && interrupted()) {
        errors.error("Vector fitting was interrupted.");
        return -1.0;
    }
    if (fitted.rms_error < 0.0) {
        errors.error("Vector fit failed.");
        return -1.0;
    }

    result.delays = delays;
    result.poles = std::move(fitted.poles);
    result.frequency_scaling = fitted.frequency_scaling;
    result.residues.clear();
    for (std::size_t k = 0; k < keys.size(); ++k) result.residues[keys[k]] = std::move(fitted.residues[k]);
    return fitted.rms_error;
}

}  // namespace tessel
