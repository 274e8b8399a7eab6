// Growing an uninitialised vector writes nothing into the new items, also for aggregates with
// default member initialisers, while types with constructors are still constructed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/uninitialised_vector.hpp"

namespace tessel::test_uninitialised_vector {
namespace {

struct Initialised {
    int64_t x = 0;
    int64_t y = 0;
};

struct Constructed {
    Constructed() : x(42) {}
    int64_t x;
};

// The items' storage is kept across the shrink, so what growth writes is what the items then hold.
template <class T>
std::vector<int64_t> regrown(int64_t planted) {
    UninitialisedVector<T> v(64);
    for (T& item : v) item.x = planted;
    v.resize(0);
    v.resize(64);
    std::vector<int64_t> xs;
    for (const T& item : v) xs.push_back(item.x);
    return xs;
}

TEST(UninitialisedVector, GrowthLeavesAggregatesUnsetAndConstructsTheRest) {
    EXPECT_EQ(regrown<Initialised>(7), std::vector<int64_t>(64, 7));
    EXPECT_EQ(regrown<Constructed>(7), std::vector<int64_t>(64, 42));
    // The type keeps its initialisers everywhere else.
    const std::vector<Initialised> plain(3);
    for (const Initialised& p : plain) EXPECT_EQ(p.x + p.y, 0);
    // Items given a value are set as usual.
    const UninitialisedVector<Initialised> filled(3, Initialised{5, 6});
    for (const Initialised& p : filled) EXPECT_EQ(p.x * 10 + p.y, 56);
}

}  // namespace
}  // namespace tessel::test_uninitialised_vector
