// The short-key sort gives what a comparison sort gives, for every length around its runs of four
// and its merges of equal and unequal runs, on keys with many ties and over the whole word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/short_key_sort.hpp"

namespace tessel::test_short_key_sort {
namespace {

TEST(ShortKeySort, MatchesAComparisonSort) {
    using Draw = uint64_t (*)(std::mt19937_64&, std::size_t);
    const std::vector<std::pair<std::string, Draw>> kinds = {
        {"whole word", [](std::mt19937_64& r, std::size_t) { return uint64_t(r()); }},
        {"three values", [](std::mt19937_64& r, std::size_t) { return uint64_t(r() % 3); }},
        {"the extremes", [](std::mt19937_64& r, std::size_t) { return r() % 2 ? std::numeric_limits<uint64_t>::max() : uint64_t(0); }},
        {"ascending", [](std::mt19937_64&, std::size_t k) { return uint64_t(k) * 3; }},
        {"descending", [](std::mt19937_64&, std::size_t k) { return ~uint64_t(k); }},
        // Packed points as the edge cutting sorts them: x offsets high, y offsets low, with repeats.
        {"packed points", [](std::mt19937_64& r, std::size_t) { return uint64_t(r() % 40) << 32 | uint64_t(r() % 7); }},
    };
    std::mt19937_64 rng(11);
    std::vector<uint64_t> scratch;
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 70; ++n) lengths.push_back(n);
    for (const std::size_t n : {127, 128, 129, 255, 256, 257, 1000, 4099}) lengths.push_back(n);
    for (const auto& [name, draw] : kinds)
        for (const std::size_t n : lengths) {
            std::vector<uint64_t> keys(n);
            for (std::size_t k = 0; k < n; ++k) keys[k] = draw(rng, k);
            std::vector<uint64_t> expected = keys;
            std::sort(expected.begin(), expected.end());
            // The scratch buffer comes back from earlier, longer calls holding other keys.
            sort_short_keys(keys, scratch);
            ASSERT_EQ(keys, expected) << name << ", " << n << " keys";
        }
}

}  // namespace
}  // namespace tessel::test_short_key_sort
