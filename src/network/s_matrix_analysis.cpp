// Phase and delay estimates of S matrices: minimum-phase phases from amplitudes, and delays from
// the unwrapped phase slope over each side of the frequency list.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <numeric>
#include <vector>

#include "core/circle_constants.hpp"
#include "network/s_matrix.hpp"

namespace tessel {

namespace {

using std::numbers::inv_pi;

// Scratch space of the minimum-phase sums, sized once per call and reused for every element.
struct MinimumPhaseWork {
    std::vector<double> log_ratios;  // ln(nu[k + 1] / nu[k])
    std::vector<double> slopes;      // log-log amplitude slope of interval k
};

void interval_slopes(const std::vector<double>& nu, const std::vector<double>& a, MinimumPhaseWork& work) {
    const std::size_t intervals = nu.size() - 1;
    work.log_ratios.resize(intervals);
    work.slopes.resize(intervals);
    for (std::size_t k = 0; k < intervals; ++k) {
        work.log_ratios[k] = std::log(nu[k + 1] / nu[k]);
        work.slopes[k] = std::log(a[k + 1] / a[k]) / work.log_ratios[k];
    }
}

// The minimum phase at interval j, measured from the frequency `reference`; the term k == j is
// summed too when `include_self` (it is zero for distinct frequencies).
double interval_phase(const std::vector<double>& nu, const MinimumPhaseWork& work, std::size_t j, double reference,
                      bool include_self) {
    const std::vector<double>& s = work.slopes;
    double sum = 0.0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (k == j && !include_self) continue;
        double u = 0.5 * std::fabs(std::log((nu[k] + nu[k + 1]) / (2.0 * reference)));
        double weight = -std::log(std::tanh(u));  // ln(cosh u / sinh u), without overflowing cosh and sinh
        sum += (s[k] - s[j]) * weight * work.log_ratios[k];
    }
    return -half_pi * s[j] - inv_pi * sum;
}

void minimum_phase(const std::vector<double>& nu, const std::vector<double>& a, std::vector<double>& phases,
                   MinimumPhaseWork& work) {
    const std::size_t m = nu.size();
    phases.assign(m, 0.0);
    if (m <= 1) return;
    interval_slopes(nu, a, work);
    for (std::size_t j = 0; j + 1 < m; ++j) phases[j] = interval_phase(nu, work, j, nu[j], false);
    phases[m - 1] = phases[m - 2];
}

double minimum_change(const std::vector<double>& nu, const std::vector<double>& a, MinimumPhaseWork& work) {
    const std::size_t m = nu.size();
    if (m < 2 || std::find(a.begin(), a.end(), 0.0) != a.end()) return 0.0;
    interval_slopes(nu, a, work);
    double first = interval_phase(nu, work, 0, nu[0], true);
    double last = interval_phase(nu, work, m - 2, nu[m - 2], true);
    return last - first;
}

// Phase change from the first to the last point with every step moved by whole turns to within
// half a turn of the step before.
double unwrapped_change(const std::vector<double>& phases) {
    if (phases.size() < 2) return 0.0;
    double unwrapped = phases[0];
    for (std::size_t k = 1; k < phases.size(); ++k) {
        // Kept as a double: a phase that is not a number stays one instead of becoming an
        // undefined integer conversion.
        double turns = std::floor((unwrapped - phases[k]) / two_pi + 0.5);
        unwrapped = phases[k] + turns * two_pi;
    }
    return unwrapped - phases[0];
}

// Positions of the frequencies below zero (nearest zero first) and above zero (ascending), and the
// band of the whole list. Zero and not-a-number frequencies belong to neither side; the band is
// taken over the frequencies that are numbers.
struct FrequencySides {
    std::vector<std::size_t> negative;
    std::vector<std::size_t> positive;
    std::vector<double> negative_frequencies;
    std::vector<double> positive_frequencies;
    double band = 0.0;

    explicit FrequencySides(const std::vector<double>& frequencies) {
        std::vector<std::size_t> order;
        order.reserve(frequencies.size());
        for (std::size_t i = 0; i < frequencies.size(); ++i)
            if (!std::isnan(frequencies[i])) order.push_back(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return frequencies[a] < frequencies[b]; });
        if (!order.empty()) band = frequencies[order.back()] - frequencies[order.front()];
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (frequencies[*it] < 0.0) negative.push_back(*it);
        for (std::size_t i : order)
            if (frequencies[i] > 0.0) positive.push_back(i);
        for (std::size_t i : negative) negative_frequencies.push_back(frequencies[i]);
        for (std::size_t i : positive) positive_frequencies.push_back(frequencies[i]);
    }
};

void gather_amplitudes(const ComplexSequence& values, const std::vector<std::size_t>& side, std::vector<double>& out) {
    out.resize(side.size());
    for (std::size_t k = 0; k < side.size(); ++k) out[k] = std::abs(values[side[k]]);
}

void gather_phases(const ComplexSequence& values, const std::vector<std::size_t>& side, std::vector<double>& out) {
    out.resize(side.size());
    for (std::size_t k = 0; k < side.size(); ++k) out[k] = std::arg(values[side[k]]);
}

void fill_delays(const SMatrix& matrix, bool lossless, DelayMap& delays) {
    const FrequencySides sides(matrix.frequencies);
    const double scale = two_pi * sides.band;
    MinimumPhaseWork work;
    std::vector<double> buffer;
    for (const auto& [key, values] : matrix.elements) {
        // An element without one value per frequency has no phases to take a slope of.
        if (values.size() != matrix.frequencies.size()) continue;
        // No band (no frequencies, or all of them equal) gives no slope: no delay.
        if (!(sides.band > 0.0)) {
            delays[key] = 0.0;
            continue;
        }
        gather_phases(values, sides.negative, buffer);
        double negative_change = unwrapped_change(buffer);
        gather_phases(values, sides.positive, buffer);
        double positive_change = unwrapped_change(buffer);
        double delay = (positive_change - negative_change) / scale;
        if (lossless) {
            gather_amplitudes(values, sides.negative, buffer);
            double minimum = minimum_change(sides.negative_frequencies, buffer, work);
            gather_amplitudes(values, sides.positive, buffer);
            minimum += minimum_change(sides.positive_frequencies, buffer, work);
            minimum /= scale;
            if (minimum < 0.0) minimum = 0.0;
            delay -= minimum;
        }
        delays[key] = delay < 0.0 ? 0.0 : delay;
    }
}

}  // namespace

void estimate_minimum_phase(const std::vector<double>& frequencies, const std::vector<double>& amplitudes,
                            std::vector<double>& phases) {
    MinimumPhaseWork work;
    minimum_phase(frequencies, amplitudes, phases, work);
}

double minimum_phase_change(const std::vector<double>& frequencies, const std::vector<double>& amplitudes) {
    MinimumPhaseWork work;
    return minimum_change(frequencies, amplitudes, work);
}

void SMatrix::estimate_phase() {
    if (frequencies.empty()) return;
    const FrequencySides sides(frequencies);
    MinimumPhaseWork work;
    std::vector<double> amplitudes;
    std::vector<double> phases;
    // The side's new values: amplitudes kept, minimum phases turned so that the point nearest zero
    // keeps its phase; `sign` is -1 on the negative side. A side whose minimum phases are not all
    // numbers (a zero amplitude, two equal frequencies) keeps its values.
    auto rebuild = [&](ComplexSequence& values, const std::vector<std::size_t>& side,
                       const std::vector<double>& side_frequencies, double sign) {
        if (side.empty()) return;
        gather_amplitudes(values, side, amplitudes);
        minimum_phase(side_frequencies, amplitudes, phases, work);
        if (!std::all_of(phases.begin(), phases.end(), [](double p) { return std::isfinite(p); })) return;
        double offset = std::arg(values[side[0]]) - sign * phases[0];
        for (std::size_t k = 0; k < side.size(); ++k)
            values[side[k]] = std::polar(amplitudes[k], offset + sign * phases[k]);
    };
    for (auto& [key, values] : elements) {
        if (values.size() != frequencies.size()) continue;
        rebuild(values, sides.negative, sides.negative_frequencies, -1.0);
        rebuild(values, sides.positive, sides.positive_frequencies, 1.0);
    }
}

void SMatrix::estimate_delays(bool lossless, DelayMap& delays) const {
    if (lossless)
        estimate_delays_minimum_phase(delays);
    else
        estimate_delays_actual(delays);
}

void SMatrix::estimate_delays_minimum_phase(DelayMap& delays) const { fill_delays(*this, true, delays); }

void SMatrix::estimate_delays_actual(DelayMap& delays) const { fill_delays(*this, false, delays); }

}  // namespace tessel
