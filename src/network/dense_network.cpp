// Dense per-frequency views of network element maps: resolving elements once, filling and storing.
#include "network/dense_network.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/error_handler.hpp"
#include "core/worker_pool.hpp"

namespace tessel {

void DenseElements::fill(std::size_t f, std::complex<double>* column_major) const {
    const std::size_t count = n_ * n_;
    for (std::size_t i = 0; i < count; ++i) {
        const auto* sequence = entries_[i];
        column_major[i] = sequence ? (*sequence)[f] : std::complex<double>();
    }
}

bool resolve_dense_elements(const NetworkElements& elements, const std::vector<std::string>& names, KeyOrder order,
                            std::size_t frequency_count, const char* kind, DenseElements& out,
                            ErrorHandler& errors) {
    const std::size_t n = names.size();
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < n; ++i) index.emplace(names[i], i);

    out.n_ = n;
    out.entries_.assign(n * n, nullptr);
    for (const auto& [key, values] : elements) {
        const auto first = index.find(key.first);
        const auto second = index.find(key.second);
        if (first == index.end() || second == index.end()) continue;
        if (values.size() != frequency_count) {
            errors.error(std::string(kind) + " element ('" + key.first + "', '" + key.second + "') has " +
                         std::to_string(values.size()) + " values for " + std::to_string(frequency_count) +
                         " frequencies.");
            return false;
        }
        const std::size_t row = order == KeyOrder::row_column ? first->second : second->second;
        const std::size_t column = order == KeyOrder::row_column ? second->second : first->second;
        out.entries_[row + column * n] = &values;
    }
    return true;
}

DenseResult::DenseResult(NetworkElements& elements, const std::vector<std::string>& key_names, KeyOrder order,
                         std::size_t frequency_count)
    : n_(key_names.size()), entries_(n_ * n_, nullptr) {
    for (std::size_t column = 0; column < n_; ++column) {
        for (std::size_t row = 0; row < n_; ++row) {
            auto& sequence = elements[dense_entry_key(key_names[row], key_names[column], order)];
            sequence.assign(frequency_count, std::complex<double>());
            entries_[row + column * n_] = &sequence;
        }
    }
}

void DenseResult::store(std::size_t f, const std::complex<double>* column_major) const {
    const std::size_t count = n_ * n_;
    for (std::size_t i = 0; i < count; ++i) (*entries_[i])[f] = column_major[i];
}

std::size_t first_failed_frequency(std::size_t count, double work_per_frequency,
                                   const std::function<std::size_t(std::size_t first, std::size_t last)>& block) {
    // About this much work per range keeps the cost of a thread (tens of microseconds) small beside
    // it, and many ranges per thread balance uneven ones.
    constexpr double work_per_range = 2e5;
    const double wanted = std::ceil(work_per_range / std::max(work_per_frequency, 1.0));
    const std::size_t size = wanted >= double(count) ? std::max<std::size_t>(count, 1) : std::size_t(wanted);
    const std::size_t ranges = (count + size - 1) / size;
    std::atomic<std::size_t> failed{count};
    parallel_for(ranges, [&](std::size_t r) {
        const std::size_t first = r * size;
        if (first >= failed.load(std::memory_order_relaxed)) return;
        const std::size_t last = std::min(count, first + size);
        const std::size_t at = block(first, last);
        if (at >= last) return;
        std::size_t seen = failed.load(std::memory_order_relaxed);
        while (at < seen && !failed.compare_exchange_weak(seen, at, std::memory_order_relaxed)) {
        }
    });
    return failed.load();
}

bool all_finite(const std::complex<double>* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i].real()) || !std::isfinite(values[i].imag())) return false;
    }
    return true;
}

}  // namespace tessel
