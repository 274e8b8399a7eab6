// The electrical router's message texts: net prefixes, user-unit numbers and the nearest blocker.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "electrical/electrical_messages.hpp"

namespace tessel::test_router_messages {
namespace {

TEST(RouterMessages, NetPrefix) {
    const std::vector<ElectricalNet> one(1), two(2);
    EXPECT_EQ(net_message(one, 0, "could not be routed."), "could not be routed.");
    EXPECT_EQ(net_message(two, 1, "could not be routed."), "Net 1: could not be routed.");
    EXPECT_EQ(net_message(two, 0, ""), "Net 0: ");
    EXPECT_EQ(net_message(std::vector<ElectricalNet>(12), 11, "x"), "Net 11: x");
}

TEST(RouterMessages, UserUnits) {
    struct Case {
        int64_t value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0, "0"},        {100000, "1"},          {-125000, "-1.25"},        {50000, "0.5"},
        {1, "1e-05"},    {123456789, "1234.57"}, {100000000000, "1e+06"},   {-1, "-1e-05"},
        {std::numeric_limits<int64_t>::max(), "9.22337e+13"},
    };
    for (const Case& c : cases) EXPECT_EQ(user_units_text(c.value), c.text) << c.value;
    EXPECT_EQ(user_units_point_text({250000, -30}), "(2.5, -0.0003)");
    EXPECT_EQ(blocker_text(obstacle_name, {{1000000, 200000}, {1200000, 400000}}),
              "the obstacle at (10, 2) to (12, 4)");
    EXPECT_EQ(blocker_text(group_metal_name(3), {{-125000, 0}, {50000, 100000}}),
              "net 3's metal at (-1.25, 0) to (0.5, 1)");
}

TEST(RouterMessages, NearestBlocker) {
    const Box2i left{{-30, -5}, {-20, 5}};   // gap 20
    const Box2i right{{20, -50}, {40, 50}};  // gap 20
    const Box2i under{{-5, -5}, {5, 5}};     // contains the point: gap 0

    NearestBlocker nothing({0, 0}, 50);
    EXPECT_EQ(nothing.text(), "");

    // At equal gaps the first offer stays; a nearer one replaces it.
    NearestBlocker tie({0, 0}, 50);
    tie.consider(obstacle_name, left);
    tie.consider(group_metal_name(1), right);
    EXPECT_EQ(tie.text(), blocker_text(obstacle_name, left));
    tie.consider(group_metal_name(2), under);
    EXPECT_EQ(tie.text(), blocker_text(group_metal_name(2), under));
    tie.consider(obstacle_name, under);
    EXPECT_EQ(tie.text(), blocker_text(group_metal_name(2), under));

    // The reach is inclusive.
    NearestBlocker reach({0, 0}, 20);
    reach.consider(obstacle_name, {{-41, 0}, {-21, 0}});
    EXPECT_EQ(reach.text(), "");
    reach.consider(obstacle_name, right);
    EXPECT_EQ(reach.text(), blocker_text(obstacle_name, right));

    // Gaps across the whole int64 range do not wrap into small ones.
    constexpr int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    NearestBlocker far({lo, lo}, hi);
    far.consider(obstacle_name, {{hi, hi}, {hi, hi}});  // gap 2^64 - 1
    EXPECT_EQ(far.text(), "");
    far.consider(obstacle_name, {{-1, lo}, {0, lo}});  // gap 2^63 - 1: just in reach
    EXPECT_EQ(far.text(), blocker_text(obstacle_name, {{-1, lo}, {0, lo}}));
}

}  // namespace
}  // namespace tessel::test_router_messages
