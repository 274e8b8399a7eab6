// The instance numbering by runs: lookups in both directions agree, also where the count saturates.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "hierarchy_fixtures.hpp"
#include "layout/instance_numbering.hpp"

namespace tessel::test_instance_numbering {
namespace {

using namespace hierarchy_fixtures;

TEST(InstanceNumbering, LookupsInBothDirectionsAgree) {
    auto top = component("top");
    auto cell = component("cell");
    auto a = add_reference(*top, cell, {.columns = 2, .rows = 3});
    add_reference(*top, nullptr);
    auto empty = add_reference(*top, cell, {.columns = 0});
    auto b = add_reference(*top, cell);
    const InstanceNumbering numbering(*top);
    EXPECT_EQ(numbering.count(), 7u);
    for (uint64_t index = 0; index < numbering.count(); ++index) {
        const std::optional<Instance> instance = numbering.instance(index);
        ASSERT_TRUE(instance) << index;
        EXPECT_EQ(instance->first, index < 6 ? a : b);
        EXPECT_EQ(numbering.index_of(instance->first.get(), instance->second), index);
    }
    EXPECT_FALSE(numbering.instance(7));
    EXPECT_FALSE(numbering.index_of(a.get(), 6));
    EXPECT_FALSE(numbering.index_of(empty.get(), 0));
}

TEST(InstanceNumbering, ElementsPastTheSaturatedCountHaveNoIndex) {
    // Two lattices of (2^32 - 1)^2 elements: more instances than 64 bits can number. The second
    // lattice starts at (2^32 - 1)^2 = 2^64 - 2^33 + 1; its element 2^33 - 3 is the last one below
    // the saturated count 2^64 - 1.
    auto top = component("top");
    auto cell = component("cell");
    const uint32_t most = std::numeric_limits<uint32_t>::max();
    add_reference(*top, cell, {.columns = most, .rows = most});
    auto second = add_reference(*top, cell, {.columns = most, .rows = most});
    const InstanceNumbering numbering(*top);
    const uint64_t count = std::numeric_limits<uint64_t>::max();
    ASSERT_EQ(numbering.count(), count);
    const uint64_t last_addressable = (uint64_t(1) << 33) - 3;
    EXPECT_EQ(numbering.index_of(second.get(), last_addressable), count - 1);
    EXPECT_EQ(numbering.instance(count - 1), (Instance{second, last_addressable}));
    // Beyond it an index would reach the count or wrap past zero onto the first lattice.
    for (const uint64_t element : {last_addressable + 1, last_addressable + 2, uint64_t(most) * most - 1})
        EXPECT_FALSE(numbering.index_of(second.get(), element)) << element;
}

}  // namespace
}  // namespace tessel::test_instance_numbering
