// The S-bend length asked of the caller for a lateral offset: worked values, the grid-rounding
// invariant, and magnitudes that would overflow 64-bit arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "routing/section_factories.hpp"

namespace tessel {
namespace {

TEST(SBendLengthForOffset, WorkedValues) {
    struct Case {
        int64_t radius, offset, grid, length;
    };
    const Case cases[] = {
        {500000, 0, 100, 0},              // no offset, no length
        {500000, 1000000, 100, 1000000},  // |o| = 2r: two quarter arcs
        {500000, -1500000, 100, 1000000}, // beyond 2r, either side
        {500000, 250000, 100, 661500},    // sqrt(17.5 × 2.5) µm ≈ 6.614378 rounded up to 6.615
        {500000, -250000, 100, 661500},
        {0, 0, 100, 0},
        {0, 7, 100, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s_bend_length_for_offset(c.radius, c.offset, c.grid), c.length)
            << c.radius << " " << c.offset << " " << c.grid;
}

// Below 2r the length is the exact arc length rounded up to the grid: a grid multiple, not shorter
// than the arcs and less than one grid step longer.
TEST(SBendLengthForOffset, RoundsTheArcLengthUpToTheGrid) {
    const int64_t radius = 1234567;
    for (int64_t grid : {4, 100, 1000})
        for (int64_t offset = 1; offset < 2 * radius; offset += 9973) {
            int64_t length = s_bend_length_for_offset(radius, offset, grid);
            double exact = std::sqrt(double(4 * radius - offset) * double(offset));
            EXPECT_EQ(length % grid, 0) << offset;
            EXPECT_GE(double(length), exact) << offset;
            EXPECT_LT(double(length), exact + double(grid)) << offset;
        }
}

TEST(SBendLengthForOffset, ExtremeMagnitudesStayInRange) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(s_bend_length_for_offset(max, 0, 100), 0);
    EXPECT_EQ(s_bend_length_for_offset(max, min, 100), max);
    EXPECT_EQ(s_bend_length_for_offset(max, max, 100), max);
    EXPECT_EQ(s_bend_length_for_offset(0, min, 100), 0);
}

}  // namespace
}  // namespace tessel
