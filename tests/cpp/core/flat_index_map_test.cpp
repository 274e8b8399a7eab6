// The flat index map against std::map as an oracle under mixed insertions and erasures, where
// erasure shifts the probe runs back; every 64-bit key is a key, and absent keys are reported.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "core/flat_index_map.hpp"

namespace tessel::test_flat_index_map {
namespace {

TEST(FlatIndexMap, MatchesAnOrderedMapThroughInsertionsAndErasures) {
    // A small table that grows from its first size, and one reserved up front; keys crowd into few
    // values so that probe runs are long, wrap around the table's end and are cut by erasures.
    for (std::size_t reserved : {std::size_t(0), std::size_t(3000)}) {
        SCOPED_TRACE(reserved);
        FlatIndexMap map;
        map.reserve(reserved);
        std::map<uint64_t, uint32_t> oracle;
        std::mt19937_64 random(11);
        auto pick = [&]() -> uint64_t {
            switch (random() % 4) {
                case 0: return (uint64_t(random() % 40) << 32) | (random() % 40);
                case 1: return random() % 2 ? ~uint64_t(0) : uint64_t(0);
                default: return random() % 2000;
            }
        };
        for (uint32_t step = 0; step < 60000; ++step) {
            const uint64_t key = pick();
            if (random() % 3 == 0) {
                auto it = oracle.find(key);
                EXPECT_EQ(map.erase(key), it == oracle.end() ? FlatIndexMap::absent : it->second);
                if (it != oracle.end()) oracle.erase(it);
            } else {
                auto [value, inserted] = map.try_emplace(key, step);
                auto [it, fresh] = oracle.try_emplace(key, step);
                EXPECT_EQ(inserted, fresh);
                EXPECT_EQ(value, it->second);
                if (random() % 5 == 0) value = it->second = step + 1;
            }
            ASSERT_EQ(map.size(), oracle.size());
        }
        for (uint64_t key = 0; key < 2100; ++key) {
            auto it = oracle.find(key);
            EXPECT_EQ(map.find(key), it == oracle.end() ? FlatIndexMap::absent : it->second) << key;
        }
        std::map<uint64_t, uint32_t> visited;
        map.for_each([&](uint64_t key, uint32_t value) { EXPECT_TRUE(visited.emplace(key, value).second); });
        EXPECT_EQ(visited, oracle);
        for (const auto& [key, value] : oracle) EXPECT_EQ(map.erase(key), value);
        EXPECT_EQ(map.size(), 0u);
        EXPECT_EQ(map.find(0), FlatIndexMap::absent);
        EXPECT_EQ(map.erase(0), FlatIndexMap::absent);
    }
}

}  // namespace
}  // namespace tessel::test_flat_index_map
