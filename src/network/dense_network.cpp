// Dense per-frequency views of network element maps: resolving elements once, filling and storing.
#include "network/dense_network.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/error_handler.hpp"
#include "core/worker_pool.hpp"

namespace tessel {

namespace {

// Each element's run lies in its own allocation, which the hardware does not guess from the one
// before: fetching runs this many elements ahead keeps that many misses in flight.
constexpr std::size_t prefetch_distance = 16;

// Asks for the cache lines of `count` values from `values` on (for writing when `write` is 1).
template <int write>
void prefetch_run(const std::complex<double>* values, std::size_t count) {
    for (std::size_t k = 0; k < count; k += 4) __builtin_prefetch(values + k, write);
    __builtin_prefetch(values + count - 1, write);
}

}  // namespace

void DenseElements::fill_block(std::size_t first, std::size_t count, std::complex<double>* matrices) const {
    const std::size_t size = n_ * n_;
    for (std::size_t i = 0; i < size; ++i) {
        if (i + prefetch_distance < size && entries_[i + prefetch_distance])
            prefetch_run<0>(entries_[i + prefetch_distance] + first, count);
        std::complex<double>* out = matrices + i;
        const std::complex<double>* sequence = entries_[i];
        if (!sequence) {
            for (std::size_t k = 0; k < count; ++k) out[k * size] = std::complex<double>();
            continue;
        }
        const std::complex<double>* in = sequence + first;
        for (std::size_t k = 0; k < count; ++k) out[k * size] = in[k];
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
        out.entries_[row + column * n] = values.data();
    }
    return true;
}

DenseResult::DenseResult(NetworkElements& elements, const std::vector<std::string>& key_names, KeyOrder order,
                         std::size_t frequency_count)
    : n_(key_names.size()), entries_(n_ * n_, nullptr) {
    std::vector<std::vector<std::complex<double>>*> sequences(n_ * n_);
    for (std::size_t column = 0; column < n_; ++column) {
        for (std::size_t row = 0; row < n_; ++row)
            sequences[row + column * n_] = &elements[dense_entry_key(key_names[row], key_names[column], order)];
    }
    // Tens of megabytes of fresh zeros are a page fault every 4 KiB: on one thread, before the
    // threaded conversion, they were its largest serial part. Small results stay on this thread.
    constexpr double parallel_bytes = 4.0 * 1024 * 1024;
    const double bytes = double(sequences.size()) * double(frequency_count) * sizeof(std::complex<double>);
    const std::size_t per_task = bytes < parallel_bytes ? sequences.size() : 1;
    parallel_ranges(sequences.size(), per_task, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) sequences[i]->assign(frequency_count, std::complex<double>());
    });
    for (std::size_t i = 0; i < sequences.size(); ++i) entries_[i] = sequences[i]->data();
}

void DenseResult::store_block(std::size_t first, std::size_t count, const std::complex<double>* matrices) const {
    const std::size_t size = n_ * n_;
    for (std::size_t i = 0; i < size; ++i) {
        if (i + prefetch_distance < size) prefetch_run<1>(entries_[i + prefetch_distance] + first, count);
        const std::complex<double>* in = matrices + i;
        std::complex<double>* out = entries_[i] + first;
        for (std::size_t k = 0; k < count; ++k) out[k] = in[k * size];
    }
}

FrequencyStage::FrequencyStage(const DenseElements& input, const DenseResult& output, std::size_t frequencies)
    : input_(input),
      output_(output),
      block_(std::max<std::size_t>(
          std::min(frequencies, block_size(input.size() * input.size(), output.size() * output.size())), 1)),
      staged_input_(block_ * input.size() * input.size()),
      staged_result_(block_ * output.size() * output.size()) {}

std::size_t FrequencyStage::block_size(std::size_t input_size, std::size_t result_size) {
    // 8192 values (128 KiB) over both buffers, inside a core's second-level cache, and from 16 to
    // 64 frequencies. Every element's run costs a miss in the address translation as well (each
    // sequence has its own pages), so runs shorter than 16 values (256 bytes) cost more than
    // buffers beyond the cache: 2 MiB at 64 ports.
    constexpr std::size_t staged_values = 8192;
    return std::clamp<std::size_t>(staged_values / std::max<std::size_t>(input_size + result_size, 1), 16, 64);
}

std::size_t first_failed_frequency(std::size_t count, double work_per_frequency, std::size_t min_range,
                                   const std::function<std::size_t(std::size_t first, std::size_t last)>& block) {
    // About this much work per range keeps the cost of a thread (tens of microseconds) small beside
    // it, and many ranges per thread balance uneven ones: at least four per thread before a range
    // is made as long as a staging block.
    constexpr double work_per_range = 2e5;
    const double wanted = std::ceil(work_per_range / std::max(work_per_frequency, 1.0));
    const std::size_t balanced = (count + 4 * std::size_t(kernel_threads()) - 1) / (4 * std::size_t(kernel_threads()));
    const std::size_t shortest = std::max<std::size_t>(std::min(min_range, balanced), 1);
    const std::size_t size = wanted >= double(count) ? std::max<std::size_t>(count, 1)
                                                     : std::max(std::size_t(wanted), shortest);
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

}  // namespace tessel
