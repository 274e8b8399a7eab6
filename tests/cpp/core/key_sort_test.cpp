// Sorting positions by keys gives the order of the (key, position) pairs, on short inputs and on
// long ones through the radix passes, whatever digits the keys share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/key_sort.hpp"

namespace tessel::test_key_sort {
namespace {

TEST(KeySort, OrdersPairsAsWholes) {
    struct Case {
        const char* name;
        uint64_t mask;  // the bits a key may have
        uint64_t base;
    };
    const Case cases[] = {{"low 16 bits, many equal", 0xff, 0},
                          {"32-bit range", 0xffffffff, 0},
                          {"high digits only", 0xffff000000000000, 0},
                          {"middle digits over a shared base", 0x0000ffffffff0000, 0x1234000000005678},
                          {"full range", ~uint64_t(0), 0}};
    for (const Case& c : cases)
        for (const std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(100), std::size_t(4095),
                                    std::size_t(4096), std::size_t(50000)}) {
            std::mt19937_64 rng(n);
            std::vector<KeyedPosition> keyed(n);
            for (std::size_t i = 0; i < n; ++i) keyed[i] = {c.base | (rng() & c.mask), i};
            std::vector<KeyedPosition> expected = keyed;
            std::sort(expected.begin(), expected.end());
            sort_keyed_positions(keyed);
            EXPECT_EQ(keyed, expected) << c.name << ", " << n << " keys";
        }
}

TEST(KeySort, OffsetKeysKeepTheOrderOfSignedValues) {
    const int64_t low = std::numeric_limits<int64_t>::min(), high = std::numeric_limits<int64_t>::max();
    const std::vector<int64_t> values = {low, low + 1, -1, 0, 1, high - 1, high};
    for (std::size_t i = 0; i + 1 < values.size(); ++i)
        EXPECT_LT(offset_key(values[i], low), offset_key(values[i + 1], low)) << i;
    EXPECT_EQ(offset_key(high, low), ~uint64_t(0));
    EXPECT_EQ(offset_key(-5, -5), 0u);
}

}  // namespace
}  // namespace tessel::test_key_sort
