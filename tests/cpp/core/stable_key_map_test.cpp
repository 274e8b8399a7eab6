// The stable key map against std::map as an oracle: values keep their addresses through growth,
// every 64-bit key (the all-ones one included) is a key, and absent keys are reported.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include "core/stable_key_map.hpp"

namespace tessel::test_stable_key_map {
namespace {

TEST(StableKeyMap, MatchesAnOrderedMapAndKeepsAddressesThroughGrowth) {
    StableKeyMap<std::string> map;
    std::map<uint64_t, std::string> oracle;
    std::map<uint64_t, const std::string*> addresses;
    std::mt19937_64 random(7);
    // Packed-state-like keys crowd into a few low bits of each half; the extremes are keys too.
    auto pick = [&] {
        switch (random() % 4) {
            case 0: return (uint64_t(random() % 64) << 32) | (random() % 64);
            case 1: return random() % 3 == 0 ? ~uint64_t(0) : uint64_t(0);
            default: return uint64_t(random());
        }
    };
    for (int step = 0; step < 20000; ++step) {
        const uint64_t key = pick();
        const bool fresh = !oracle.count(key);
        std::string& value = map[key];
        if (fresh) {
            EXPECT_TRUE(value.empty());
            addresses[key] = &value;
        }
        value += 'x';
        oracle[key] += 'x';
        EXPECT_EQ(addresses[key], &value);
    }
    EXPECT_EQ(map.size(), oracle.size());
    for (const auto& [key, text] : oracle) {
        const std::string* found = map.find(key);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found, addresses[key]);
        EXPECT_EQ(*found, text);
        EXPECT_EQ(&map.at(key), found);
    }
}

TEST(StableKeyMap, AbsentKeys) {
    StableKeyMap<int> map;
    EXPECT_EQ(map.find(0), nullptr);
    EXPECT_THROW(map.at(~uint64_t(0)), std::out_of_range);
    map[5] = 1;
    EXPECT_EQ(map.find(6), nullptr);
    EXPECT_EQ(map.size(), 1u);
}

}  // namespace
}  // namespace tessel::test_stable_key_map
