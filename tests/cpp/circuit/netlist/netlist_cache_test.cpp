// The least-recently-used netlist cache: recency, capacity, generations across clears, and the
// two process-wide caches.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "circuit/netlist/netlist_cache.hpp"
#include "circuit/netlist/netlist_caches.hpp"

namespace tessel::test_netlist_cache {
namespace {

using Cache = NetlistCache<int>;

// Each call allocates a new object. Shared pointers compare by address, so two values made from
// the same number are still unequal in the checks below.
std::shared_ptr<const int> value(int v) { return std::make_shared<const int>(v); }

// Reads the generation at the moment of the insert, so the value is not refused as one computed
// before a clear.
void put(Cache& cache, const std::string& key, int v) { cache.insert(key, value(v), cache.current_generation()); }

TEST(NetlistCache, LeastRecentlyUsedIsEvicted) {
    Cache cache;
    cache.set_capacity(2);
    put(cache, "A", 1);
    put(cache, "B", 2);
    // This lookup is a step of the test as well as a check: it makes A more recent than B, so
    // storing C evicts B.
    ASSERT_TRUE(cache.find("A"));
    put(cache, "C", 3);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.find("A"));
    EXPECT_FALSE(cache.find("B"));
    EXPECT_EQ(*cache.find("C"), 3);
}

TEST(NetlistCache, CapacityBoundsAndUnbounded) {
    struct Case {
        int64_t capacity;
        uint64_t size_after_five;
    };
    // Zero and negative capacities mean no bound, so all five entries stay for 0 and for -4.
    for (const Case c : {Case{1, 1}, Case{3, 3}, Case{0, 5}, Case{-4, 5}}) {
        Cache cache;
        cache.set_capacity(c.capacity);
        for (int i = 0; i < 5; ++i) put(cache, "k" + std::to_string(i), i);
        EXPECT_EQ(cache.size(), c.size_after_five) << c.capacity;
        // The newest entry is never the one evicted.
        EXPECT_TRUE(cache.find("k4")) << c.capacity;
    }
}

TEST(NetlistCache, PositiveCapacityKeepsTheMostRecentlyUsed) {
    Cache cache;
    cache.set_capacity(0);
    for (int i = 0; i < 6; ++i) put(cache, "k" + std::to_string(i), i);
    ASSERT_TRUE(cache.find("k0"));  // now the most recently used
    // Lowering the capacity evicts at once. From oldest to newest the order is k1, k2, k3, k4, k5,
    // k0, so the first three go.
    cache.set_capacity(3);
    EXPECT_EQ(cache.size(), 3u);
    for (const char* kept : {"k0", "k4", "k5"}) EXPECT_TRUE(cache.find(kept)) << kept;
    for (const char* gone : {"k1", "k2", "k3"}) EXPECT_FALSE(cache.find(gone)) << gone;
}

TEST(NetlistCache, ClearAdvancesTheGenerationAndKeepsTheCapacity) {
    Cache cache;
    cache.set_capacity(2);
    const uint64_t seen = cache.current_generation();
    put(cache, "A", 1);
    std::shared_ptr<const int> held = cache.find("A");
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.current_generation(), seen + 1);
    EXPECT_EQ(*held, 1);  // a holder keeps its value
    // A computation that began before the clear gets its value back, uncached.
    auto late = value(7);
    // The generation seen before the clear is now one behind, so the cache hands the argument back
    // without storing it.
    EXPECT_EQ(cache.insert("B", late, seen), late);
    EXPECT_EQ(cache.size(), 0u);
    // Three inserts leave two entries, which shows that the capacity of 2 outlived the clear.
    for (int i = 0; i < 3; ++i) put(cache, "k" + std::to_string(i), i);
    EXPECT_EQ(cache.size(), 2u);
}

TEST(NetlistCache, FirstStoredValueWins) {
    Cache cache;
    const uint64_t seen = cache.current_generation();
    auto first = value(1);
    auto second = value(2);
    EXPECT_EQ(cache.insert("K", first, seen), first);
    // An insert does not overwrite. The later caller receives the value already held, so both
    // callers end up sharing one object.
    EXPECT_EQ(cache.insert("K", second, seen), first);
    EXPECT_EQ(cache.size(), 1u);
}

TEST(NetlistCache, ReplaceTakesThePlaceOfTheHeldValueUnlessCleared) {
    Cache cache;
    cache.set_capacity(2);
    put(cache, "A", 1);
    put(cache, "B", 2);
    cache.replace("A", value(3), cache.current_generation());
    EXPECT_EQ(*cache.find("A"), 3);
    // The replaced entry is the most recently used: a new key evicts the other.
    cache.replace("A", value(4), cache.current_generation());
    // Replacing an absent key stores it like an insert, and the capacity still applies: A was just
    // replaced, so B is the one to go.
    cache.replace("C", value(5), cache.current_generation());
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.find("B"));
    const uint64_t seen = cache.current_generation();
    cache.clear();
    // A replacement from before the clear is dropped, just as a late insert is not stored.
    cache.replace("A", value(6), seen);
    EXPECT_FALSE(cache.find("A"));
}

TEST(NetlistCache, TouchingAValueCountsAsAHitOfItsKey) {
    Cache cache;
    cache.set_capacity(2);
    auto a = value(1);
    cache.insert("A", a, cache.current_generation());
    put(cache, "B", 2);
    // The touch is given the value's address and not its key. It moves A ahead of B, so C evicts
    // B.
    cache.touch(a.get());
    put(cache, "C", 3);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.find("B"));
    EXPECT_EQ(cache.find("A"), a);

    // A value the cache no longer holds, replaced or evicted, is touched in vain.
    auto replaced = cache.find("C");
    // The test still owns the old value of C, so its address cannot be reused by the new one and
    // the next touch is of an address the cache does not hold.
    cache.replace("C", value(4), cache.current_generation());
    cache.touch(replaced.get());
    put(cache, "D", 5);  // evicts A, the least recently used
    EXPECT_FALSE(cache.find("A"));
    cache.touch(a.get());
    // The touch of the evicted A changed nothing, so C is the oldest entry and makes room for E.
    put(cache, "E", 6);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.find("D") && cache.find("E"));
    cache.clear();
    cache.touch(a.get());
    EXPECT_EQ(cache.size(), 0u);
}

TEST(NetlistCache, InsertTellsWhetherTheCacheHoldsWhatItReturns) {
    Cache cache;
    const uint64_t seen = cache.current_generation();
    bool held = false;
    auto first = value(1);
    EXPECT_EQ(cache.insert("K", first, seen, &held), first);
    EXPECT_TRUE(held);
    held = false;
    // The flag says whether the cache holds the returned value, not whether the argument was
    // stored: here the argument is discarded and the flag is still true.
    EXPECT_EQ(cache.insert("K", value(2), seen, &held), first);
    EXPECT_TRUE(held);
    cache.clear();
    auto late = value(3);
    EXPECT_EQ(cache.insert("L", late, seen, &held), late);
    EXPECT_FALSE(held);
    EXPECT_FALSE(cache.find("L"));
}

TEST(NetlistCaches, BothCachesAnswerTogether) {
    // The caches are shared by the whole process, so entries left by other tests must go before
    // sizes are compared.
    clear_netlist_caches();
    EXPECT_EQ(netlist_cache_sizes(), std::make_pair(uint64_t(0), uint64_t(0)));
    const uint64_t seen = connectivity_cache.current_generation();
    connectivity_cache.insert("key", std::make_shared<const ExtractionResult>(), seen);
    EXPECT_EQ(netlist_cache_sizes(), std::make_pair(uint64_t(1), uint64_t(0)));
    clear_netlist_caches();
    EXPECT_EQ(netlist_cache_sizes(), std::make_pair(uint64_t(0), uint64_t(0)));
    // The generation was read after the first clear, so exactly one more clear lies between the
    // two readings.
    EXPECT_EQ(connectivity_cache.current_generation(), seen + 1);
    set_netlist_cache_capacity(64);
}

}  // namespace
}  // namespace tessel::test_netlist_cache
