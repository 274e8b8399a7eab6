// Sorting large arrays on the kernel's threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/worker_pool.hpp"

namespace tessel {

// Below this many items per chunk, sorting on threads costs more than it saves.
inline constexpr std::size_t parallel_sort_min_chunk = 16384;

// Sorts `items` by `less` (a strict weak order): chunks sorted on the kernel's threads, then merged
// pairwise. Items that compare equal may come in any order, as with std::sort, so the result is
// the same for every thread count only where no two different items compare equal.
template <typename T, typename Less>
void parallel_sort(std::vector<T>& items, Less less) {
    const std::size_t n = items.size();
    const std::size_t chunks = std::min(std::size_t(std::max(1, kernel_threads())), n / parallel_sort_min_chunk + 1);
    if (chunks <= 1) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    std::vector<std::size_t> bounds(chunks + 1);
    for (std::size_t c = 0; c <= chunks; ++c) bounds[c] = c * n / chunks;
    parallel_for(chunks, [&](std::size_t c) {
        std::sort(items.begin() + std::ptrdiff_t(bounds[c]), items.begin() + std::ptrdiff_t(bounds[c + 1]), less);
    });
    std::vector<T> merged(n);
    for (std::size_t width = 1; width < chunks; width *= 2) {
        const std::size_t pairs = (chunks + 2 * width - 1) / (2 * width);
        parallel_for(pairs, [&](std::size_t p) {
            const auto at = [&](std::size_t chunk) { return std::ptrdiff_t(bounds[std::min(chunks, chunk)]); };
            const std::ptrdiff_t lo = at(2 * width * p), mid = at(2 * width * p + width), hi = at(2 * width * (p + 1));
            std::merge(items.begin() + lo, items.begin() + mid, items.begin() + mid, items.begin() + hi,
                       merged.begin() + lo, less);
        });
        items.swap(merged);
    }
}

}  // namespace tessel
