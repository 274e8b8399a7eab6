// Sorting large arrays on the kernel's threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/worker_pool.hpp"

namespace tessel {

// Below this many items per chunk, sorting on threads costs more than it saves.
inline constexpr std::size_t parallel_sort_min_chunk = 16384;

// How many of the first `taken` items of std::merge(a, a + a_size, b, b + b_size) come from a:
// where a merge of those ranges can be cut so that both parts, merged apart, give what it gives.
template <typename It, typename Less>
std::size_t merge_split(It a, std::size_t a_size, It b, std::size_t b_size, std::size_t taken, Less& less) {
    std::size_t lo = taken > b_size ? taken - b_size : 0, hi = std::min(taken, a_size);
    while (lo < hi) {
        const std::size_t i = lo + (hi - lo) / 2;
        // std::merge takes a's item first unless b's is less.
        if (!less(b[std::ptrdiff_t(taken - i - 1)], a[std::ptrdiff_t(i)])) lo = i + 1;
        else hi = i;
    }
    return lo;
}

// Sorts `items` by `less` (a strict weak order): chunks sorted on the kernel's threads, then merged
// pairwise, each merge cut into parts of at least `parallel_sort_min_chunk` items that run on the
// threads as well. Items that compare equal may come in any order, as with std::sort, so the result
// is the same for every thread count only where no two different items compare equal.
// `Items` is a vector of any allocator; the merge buffer is another of the same type.
template <typename Items, typename Less>
void parallel_sort(Items& items, Less less) {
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
    Items merged(n);
    // A part of the merge of items[lo, mid) and items[mid, hi): the merged items from `first` to
    // `last` (counted from lo).
    struct Part {
        std::size_t lo, mid, hi, first, last;
    };
    std::vector<Part> parts;
    for (std::size_t width = 1; width < chunks; width *= 2) {
        parts.clear();
        const std::size_t pairs = (chunks + 2 * width - 1) / (2 * width);
        for (std::size_t p = 0; p < pairs; ++p) {
            const auto at = [&](std::size_t chunk) { return bounds[std::min(chunks, chunk)]; };
            const std::size_t lo = at(2 * width * p), mid = at(2 * width * p + width), hi = at(2 * width * (p + 1));
            const std::size_t count = std::max<std::size_t>(1, std::min(chunks, (hi - lo) / parallel_sort_min_chunk));
            for (std::size_t q = 0; q < count; ++q)
                parts.push_back({lo, mid, hi, q * (hi - lo) / count, (q + 1) * (hi - lo) / count});
        }
        parallel_for(parts.size(), [&](std::size_t k) {
            const Part& part = parts[k];
            const auto a = items.begin() + std::ptrdiff_t(part.lo), b = items.begin() + std::ptrdiff_t(part.mid);
            const std::size_t a_size = part.mid - part.lo, b_size = part.hi - part.mid;
            const std::size_t a0 = merge_split(a, a_size, b, b_size, part.first, less);
            const std::size_t a1 = merge_split(a, a_size, b, b_size, part.last, less);
            std::merge(a + std::ptrdiff_t(a0), a + std::ptrdiff_t(a1), b + std::ptrdiff_t(part.first - a0),
                       b + std::ptrdiff_t(part.last - a1), merged.begin() + std::ptrdiff_t(part.lo + part.first), less);
        });
        items.swap(merged);
    }
}

}  // namespace tessel
