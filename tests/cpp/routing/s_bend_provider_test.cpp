// The S-bend length chosen for a lateral offset and the provider that asks the factory for it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "layout/component.hpp"
#include "routing/s_bend_provider.hpp"

namespace tessel::test_s_bend_provider {
namespace {

constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();

TEST(SBendLength, WorkedValuesAndRangeEnds) {
    struct Case {
        int64_t offset, radius, grid;
        std::optional<int64_t> length;
    };
    const Case cases[] = {
        {1000, 500, 100, 1000},         // |o| = 2r: the full S bend
        {-1500, 500, 100, 1000},        // beyond 2r, either side
        {0, 500, 100, 0},               // no offset, no length
        {400, 500, 100, 800},           // sqrt(1600 × 400) = 800 exactly
        {100, 500, 100, 500},           // sqrt(190000) = 435.9 → 5 grid steps
        {-100, 500, 100, 500},
        {999, 500, 100, 1000},          // sqrt(999999) just below 1000
        {100, 500, 1, 436},
        {int64_min, 500, 100, 1000},    // |INT64_MIN| does not wrap
        {int64_min, int64_t(1) << 62, 100, std::nullopt},  // 2r = 2^63 is beyond int64
        {int64_max, int64_max, 100, std::nullopt},  // the root is beyond int64
        {100, 500, 0, std::nullopt},
        {250000, 500000, 100, 661500},  // sqrt(17.5 × 2.5) µm ≈ 6.614378 rounded up to 6.615
    };
    for (const Case& c : cases)
        EXPECT_EQ(s_bend_length(c.offset, c.radius, c.grid), c.length) << c.offset << " " << c.radius;
}

// Below 2r the length is the exact arc length rounded up to the grid: a grid multiple, not shorter
// than the arcs and less than one grid step longer.
TEST(SBendLength, RoundsTheArcLengthUpToTheGrid) {
    const int64_t radius = 1234567;
    for (int64_t grid : {4, 100, 1000})
        for (int64_t offset = 1; offset < 2 * radius; offset += 9973) {
            const int64_t length = s_bend_length(offset, radius, grid).value_or(-1);
            const double exact = std::sqrt(double(4 * radius - offset) * double(offset));
            EXPECT_EQ(length % grid, 0) << offset;
            EXPECT_GE(double(length), exact) << offset;
            EXPECT_LT(double(length), exact + double(grid)) << offset;
        }
}

TEST(SBendProvider, AsksTheFactoryForTheLengthAndPassesItsAnswer) {
    std::vector<std::pair<int64_t, int64_t>> calls;
    auto made = std::make_shared<Component>("s_bend", nullptr);
    SBendProvider provider = make_s_bend_provider(500, 100, [&](int64_t length, int64_t offset) {
        calls.emplace_back(length, offset);
        return offset == 300 ? nullptr : made;
    });
    EXPECT_EQ(provider(-100), made);
    EXPECT_EQ(provider(2000), made);
    EXPECT_EQ(provider(300), nullptr);
    EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{500, -100}, {1000, 2000}, {800, 300}}));

    // A length that cannot be had never reaches the factory.
    calls.clear();
    SBendProvider wide = make_s_bend_provider(int64_max, 100, [&](int64_t length, int64_t offset) {
        calls.emplace_back(length, offset);
        return made;
    });
    EXPECT_EQ(wide(int64_max), nullptr);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(make_s_bend_provider(500, 100, {})(100), nullptr);
}

}  // namespace
}  // namespace tessel::test_s_bend_provider
