// Rounding of doubles to int64: halves away from zero, exactly as std::round, at every magnitude,
// and refusals of values that are not finite or leave the range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "core/units.hpp"

namespace tessel::test_float_rounding {
namespace {

void expect_as_std_round(double value) {
    int64_t out = 0;
    ASSERT_EQ(round_to_int64(value, out), Rounding::ok) << value;
    ASSERT_EQ(out, static_cast<int64_t>(std::round(value))) << std::hexfloat << value;
}

TEST(FloatRounding, HalvesGoAwayFromZero) {
    struct Case { double value; int64_t expected; };
    const Case cases[] = {
        {0.5, 1}, {-0.5, -1}, {1.5, 2}, {-1.5, -2}, {2.5, 3}, {-2.5, -3}, {0.49999999999999994, 0},
        {-0.49999999999999994, 0}, {4503599627370495.5, 4503599627370496}, {-4503599627370495.5, -4503599627370496},
        {-0.0, 0}, {1e-300, 0}, {-9223372036854775808.0, std::numeric_limits<int64_t>::min()},
        {9223372036854774784.0, 9223372036854774784},
    };
    for (const Case& c : cases) {
        int64_t out = 0;
        ASSERT_EQ(round_to_int64(c.value, out), Rounding::ok) << c.value;
        EXPECT_EQ(out, c.expected) << std::hexfloat << c.value;
    }
}

TEST(FloatRounding, AgreesWithStdRound) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        // Magnitudes from below one to the end of the range, and halves and their neighbours.
        const double value = std::ldexp(unit(rng), int(rng() % 63));
        expect_as_std_round(value);
        const double half = std::floor(value) + 0.5;
        expect_as_std_round(half);
        expect_as_std_round(std::nextafter(half, 0.0));
        expect_as_std_round(std::nextafter(half, 2 * half));
    }
}

TEST(FloatRounding, RefusesWhatDoesNotFit) {
    int64_t out = 0;
    EXPECT_EQ(round_to_int64(std::numeric_limits<double>::quiet_NaN(), out), Rounding::not_finite);
    EXPECT_EQ(round_to_int64(std::numeric_limits<double>::infinity(), out), Rounding::not_finite);
    EXPECT_EQ(round_to_int64(9223372036854775808.0, out), Rounding::out_of_range);
    EXPECT_EQ(round_to_int64(std::nextafter(-9223372036854775808.0, -1e300), out), Rounding::out_of_range);
}

}  // namespace
}  // namespace tessel::test_float_rounding
