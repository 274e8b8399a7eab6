// The threaded sort leaves items that compare equal exactly where chunk sorts followed by one plain
// pairwise merge after another leave them, however its merges are cut, so that callers keep their
// results bit for bit on a given thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../support/threads_guard.hpp"
#include "core/parallel_sort.hpp"

namespace tessel::test_parallel_sort {
namespace {

using Item = std::pair<int, uint32_t>;  // (key, where the item started)

bool by_key(const Item& a, const Item& b) { return a.first < b.first; }

// The same chunks, each sorted by std::sort, merged pairwise by one std::merge per pair.
std::vector<Item> chunked_reference(std::vector<Item> items, std::size_t chunks) {
    const std::size_t n = items.size();
    std::vector<std::size_t> bounds(chunks + 1);
    for (std::size_t c = 0; c <= chunks; ++c) bounds[c] = c * n / chunks;
    for (std::size_t c = 0; c < chunks; ++c)
        std::sort(items.begin() + std::ptrdiff_t(bounds[c]), items.begin() + std::ptrdiff_t(bounds[c + 1]), by_key);
    std::vector<Item> merged(n);
    for (std::size_t width = 1; width < chunks; width *= 2) {
        for (std::size_t lo_chunk = 0; lo_chunk < chunks; lo_chunk += 2 * width) {
            const auto at = [&](std::size_t chunk) { return std::ptrdiff_t(bounds[std::min(chunks, chunk)]); };
            std::merge(items.begin() + at(lo_chunk), items.begin() + at(lo_chunk + width), items.begin() + at(lo_chunk + width),
                       items.begin() + at(lo_chunk + 2 * width), merged.begin() + at(lo_chunk), by_key);
        }
        items.swap(merged);
    }
    return items;
}

TEST(ParallelSort, TiesLandWhereSequentialMergesPutThem) {
    const std::size_t chunk = parallel_sort_min_chunk;
    // Sizes giving one chunk, chunk counts that are and are not powers of two, and merges long
    // enough to be cut into several parts; keys from a few values (long runs of ties) up to many.
    for (int threads : {1, 2, 3, 8}) {
        test_support::KernelThreadsGuard guard(threads);
        for (std::size_t n : {std::size_t(1000), chunk + 1, 3 * chunk - 1, 5 * chunk + 7, 9 * chunk + 3, 40 * chunk + 11}) {
            for (int distinct : {3, 1000, 1 << 30}) {
                std::mt19937 random(uint32_t(n * 31 + std::size_t(distinct)));
                std::uniform_int_distribution<int> key(0, distinct - 1);
                std::vector<Item> items(n);
                for (std::size_t k = 0; k < n; ++k) items[k] = {key(random), uint32_t(k)};
                const std::size_t chunks = std::min(std::size_t(threads), n / chunk + 1);
                const std::vector<Item> expected = chunked_reference(items, chunks);
                parallel_sort(items, by_key);
                ASSERT_TRUE(std::is_sorted(items.begin(), items.end(), by_key));
                ASSERT_EQ(items, expected) << threads << " threads, " << n << " items, " << distinct << " keys";
            }
        }
    }
}

}  // namespace
}  // namespace tessel::test_parallel_sort
