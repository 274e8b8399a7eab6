// The radix sort gives what a stable comparison sort gives, on every thread count, and point keys
// order points as their coordinates do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../support/threads_guard.hpp"
#include "core/parallel_sort.hpp"
#include "core/radix_sort.hpp"
#include "core/uninitialised_vector.hpp"

namespace tessel::test_radix_sort {
namespace {

std::vector<std::pair<uint64_t, uint32_t>> as_pairs(const std::vector<KeyedIndex>& items) {
    std::vector<std::pair<uint64_t, uint32_t>> out;
    out.reserve(items.size());
    for (const KeyedIndex& item : items) out.push_back({item.key, item.index});
    return out;
}

TEST(RadixSort, MatchesStableSortOnEveryThreadCount) {
    const std::size_t chunk = parallel_sort_min_chunk;
    // Key sets: all alike, few values (long runs of ties), only the top bit or only high bits
    // varying, digits crossing the word's end, keys over the whole word, and ties among keys wider
    // than two digits (sorted by one pass and a comparison sort per bucket).
    using Draw = uint64_t (*)(std::mt19937_64&);
    const std::vector<std::pair<std::string, Draw>> kinds = {
        {"one value", [](std::mt19937_64&) { return uint64_t(77); }},
        {"three values", [](std::mt19937_64& r) { return uint64_t(r() % 3) * 1000; }},
        {"top bit", [](std::mt19937_64& r) { return (r() & 1) << 63 | 5; }},
        {"high bits", [](std::mt19937_64& r) { return (r() >> 44) << 44; }},
        {"bits 9 to 40", [](std::mt19937_64& r) { return (r() & ((uint64_t(1) << 40) - 1)) >> 9 << 9; }},
        {"whole word", [](std::mt19937_64& r) { return uint64_t(r()); }},
        {"few values across the word", [](std::mt19937_64& r) { return uint64_t(r() % 5 * 0x0123456789abcdefULL); }},
    };
    for (int threads : {1, 2, 3, 8}) {
        test_support::KernelThreadsGuard guard(threads);
        for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(1000), chunk - 1, chunk,
                              2 * chunk + 1, 9 * chunk + 5}) {
            for (const auto& [name, draw] : kinds) {
                std::mt19937_64 random(n * 7 + name.size());
                std::vector<KeyedIndex> items(n);
                for (std::size_t k = 0; k < n; ++k) items[k] = {draw(random), uint32_t(k)};
                std::vector<KeyedIndex> expected = items;
                std::stable_sort(expected.begin(), expected.end(),
                                 [](const KeyedIndex& a, const KeyedIndex& b) { return a.key < b.key; });
                // A buffer whose allocator leaves new items unset takes the same passes.
                UninitialisedVector<KeyedIndex> unset(items.begin(), items.end());
                stable_radix_sort(items);
                ASSERT_EQ(as_pairs(items), as_pairs(expected)) << threads << " threads, " << n << " items, " << name;
                stable_radix_sort(unset);
                ASSERT_TRUE(std::equal(unset.begin(), unset.end(), items.begin(), items.end(),
                                       [](const KeyedIndex& a, const KeyedIndex& b) {
                                           return a.key == b.key && a.index == b.index;
                                       }))
                    << threads << " threads, " << n << " items, " << name << ", unset buffer";
            }
        }
    }
}

TEST(RadixSort, PointKeysOrderPointsByXThenY) {
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min(), highest = std::numeric_limits<int64_t>::max();
    struct Bounds {
        int64_t x_min, x_max, y_min, y_max;
        bool fits;
    };
    // Ranges of one point, of negative coordinates, exactly 64 bits together, and one bit more.
    const std::vector<Bounds> cases = {
        {5, 5, -3, -3, true},
        {-1000, 1000, -(int64_t(1) << 40), int64_t(1) << 20, true},
        {-(int64_t(1) << 31), (int64_t(1) << 31) - 1, -(int64_t(1) << 31), (int64_t(1) << 31) - 1, true},
        {0, 0, lowest, highest, true},
        {lowest, highest, 0, 0, true},
        {-(int64_t(1) << 31), int64_t(1) << 31, -(int64_t(1) << 31), (int64_t(1) << 31) - 1, false},
    };
    for (const Bounds& c : cases) {
        const PointKeys key(c.x_min, c.x_max, c.y_min, c.y_max);
        ASSERT_EQ(key.fits(), c.fits) << c.x_min << " " << c.x_max << " " << c.y_min << " " << c.y_max;
        if (!c.fits) continue;
        // The corners and points drawn within the bounds.
        std::vector<std::pair<int64_t, int64_t>> points;
        for (int64_t x : {c.x_min, c.x_max})
            for (int64_t y : {c.y_min, c.y_max}) points.push_back({x, y});
        std::mt19937_64 random(uint64_t(c.x_max) ^ uint64_t(c.y_min));
        std::uniform_int_distribution<int64_t> x(c.x_min, c.x_max), y(c.y_min, c.y_max);
        for (int k = 0; k < 200; ++k) points.push_back({x(random), y(random)});
        for (const auto& p : points)
            for (const auto& q : points)
                ASSERT_EQ(key(p.first, p.second) < key(q.first, q.second), p < q)
                    << "(" << p.first << "," << p.second << ") against (" << q.first << "," << q.second << ")";
    }
}

}  // namespace
}  // namespace tessel::test_radix_sort
