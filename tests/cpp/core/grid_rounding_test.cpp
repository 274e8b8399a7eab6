// Grid rounding: nearest multiples with halves toward +infinity for even steps, the same formula for
// odd steps, no change for steps below 2, and no overflow at the ends of the int64 range; the
// nearest quotient (halves away from zero) and the multiplying forms of both.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../support/points.hpp"
#include "core/grid.hpp"

namespace tessel::test_grid_rounding {
namespace {

TEST(GridRounding, Table) {
    struct Case { int64_t value, step, expected; };
    const Case cases[] = {
        {50, 100, 100},   {-50, 100, 0},     {-150, 100, -100}, {149, 100, 100}, {-151, 100, -200},
        {0, 100, 0},      {100, 100, 100},   {-100, 100, -100}, {51, 100, 100},  {-51, 100, -100},
        {1, 2, 2},        {-1, 2, 0},        {3, 5, 5},         {-2, 5, 0},      {-8, 5, -5},
        {-3, 5, 0},       {2, 5, 0},         {-2, 3, 0},        {2, 3, 3},       {-3, 3, -3},
        // Steps below 2 keep every value: all integers are multiples of 1.
        {-7, 1, -7},      {7, 1, 7},         {-7, 0, -7},       {5, -4, 5},
        // Near the ends the nearest multiple inside the range is taken.
        {int64_max, 100, int64_max - int64_max % 100}, {int64_min, 100, int64_min - int64_min % 100},
        {int64_max, 2, int64_max - 1},                 {int64_min, 2, int64_min},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " to step " << c.step);
        EXPECT_EQ(round_to_grid(c.value, c.step), c.expected);
    }
}

// Every multiple maps to itself, so snapping twice changes nothing, for even and odd steps.
TEST(GridRounding, Idempotent) {
    for (int64_t step : {1, 2, 3, 5, 50, 100, 101}) {
        for (int64_t value = -1000; value <= 1000; value += 7) {
            const int64_t once = round_to_grid(value, step);
            EXPECT_EQ(once % step, 0) << value << " step " << step;
            EXPECT_EQ(round_to_grid(once, step), once) << value << " step " << step;
            EXPECT_LE(std::abs(once - value), step) << value << " step " << step;
        }
    }
}

// The same rule on both sides of the magnitude where the computation changes width (a quarter of
// the range) and far from zero: with h = step / 2, value − result lies in [−h, step − h − 1] above
// zero and in [h − step, h − 1] at or below it (the same interval for even steps: halves up).
TEST(GridRounding, SameRuleAtEveryMagnitude) {
    const int64_t quarter = int64_max / 4;
    for (int64_t step : {2, 3, 100, 101}) {
        const int64_t half = step / 2;
        for (int64_t centre : {quarter, -quarter, int64_max / 2, int64_min / 2, int64_t(1) << 40}) {
            for (int64_t offset = -300; offset <= 300; ++offset) {
                const int64_t value = centre + offset;
                const int64_t result = round_to_grid(value, step);
                SCOPED_TRACE(testing::Message() << value << " to step " << step);
                EXPECT_EQ(result % step, 0);
                const int64_t low = value > 0 ? -half : half - step;
                EXPECT_GE(value - result, low);
                EXPECT_LE(value - result, low + step - 1);
            }
        }
    }
}

// The steps and values at which a multiplying form must agree with its dividing one: near zero,
// around each multiple and half-way point, on both sides of the magnitude where the fast branch
// ends, at the ends of the range and at random.
std::vector<int64_t> checked_steps() {
    const int64_t quarter = int64_max / 4;
    std::vector<int64_t> steps = {-4, 0, 1, 2, 3, 5, 7, 10, 50, 100, 101, 1000, 999983, 1000000007,
                                  quarter - 1, quarter, quarter + 1, int64_max / 2, int64_max};
    for (int k = 2; k < 62; k += 3) {
        steps.push_back((int64_t(1) << k) - 1);
        steps.push_back(int64_t(1) << k);
        steps.push_back((int64_t(1) << k) + 1);
    }
    return steps;
}

std::vector<int64_t> checked_values(int64_t step, std::mt19937_64& rng) {
    const int64_t quarter = int64_max / 4;
    std::vector<int64_t> centres = {0, quarter, -quarter, int64_max, int64_min, int64_max / 2, int64_min / 2};
    if (step >= 2) {
        for (const int64_t m : {int64_t(1), int64_t(7), int64_t(12345), quarter / step - 1, quarter / step}) {
            if (m > int64_max / step) continue;
            centres.push_back(m * step);
            centres.push_back(-m * step);
            centres.push_back(m * step + step / 2);
            centres.push_back(-m * step - step / 2);
        }
    }
    std::vector<int64_t> values;
    for (const int64_t centre : centres) {
        for (int64_t offset = -40; offset <= 40; ++offset) {
            if ((offset > 0 && centre > int64_max - offset) || (offset < 0 && centre < int64_min - offset)) continue;
            values.push_back(centre + offset);
        }
    }
    for (int i = 0; i < 2000; ++i) {
        const int64_t value = int64_t(rng());
        values.push_back(value);
        values.push_back(value >> (i % 63));
    }
    return values;
}

// The rounder of one step multiplies where `round_to_grid` divides; it must give the same multiple
// for every value.
TEST(GridRounding, RounderAgreesWithTheDivision) {
    std::mt19937_64 rng(97);
    for (const int64_t step : checked_steps()) {
        const GridRounder rounder(step);
        for (const int64_t value : checked_values(step, rng))
            ASSERT_EQ(rounder(value), round_to_grid(value, step)) << value << " to step " << step;
    }
}

TEST(GridRounding, NearestQuotientTable) {
    struct Case { int64_t value, step, expected; };
    const Case cases[] = {
        {50, 100, 1},   {-50, 100, -1}, {49, 100, 0},  {-49, 100, 0},   {150, 100, 2}, {-150, 100, -2},
        {3, 2, 2},      {-3, 2, -2},    {2, 5, 0},     {3, 5, 1},       {-3, 5, -1},   {7, 1, 7},
        {int64_max, 1, int64_max},      {int64_min, 1, int64_min},      {int64_max, int64_max, 1},
        {int64_min, int64_max, -1},     {int64_min, 2, int64_min / 2},  {int64_max, 2, int64_max / 2 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " by " << c.step);
        EXPECT_EQ(divide_to_nearest(c.value, c.step), c.expected);
        EXPECT_EQ(NearestDivider(c.step)(c.value), c.expected);
    }
}

// The divider multiplies where `divide_to_nearest` divides; positive steps only, as its callers
// refuse the others first.
TEST(GridRounding, NearestDividerAgreesWithTheDivision) {
    std::mt19937_64 rng(98);
    for (const int64_t step : checked_steps()) {
        if (step <= 0) continue;
        const NearestDivider divider(step);
        for (const int64_t value : checked_values(step, rng))
            ASSERT_EQ(divider(value), divide_to_nearest(value, step)) << value << " by " << step;
    }
}

}  // namespace
}  // namespace tessel::test_grid_rounding
