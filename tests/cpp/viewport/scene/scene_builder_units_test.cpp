// The scene builder's units event and the extended-precision conversions behind it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/units.hpp"
#include "viewport/scene/scene_builder_units.hpp"
#include "viewport/scene/scene_builder.hpp"

namespace tessel::test_scene_builder_units {
namespace {

using layout::cpp_int;
using layout::Rational;

struct UnitsRun {
    ErrorHandler errors;
    ViewportSceneBuilder builder{nullptr, std::nullopt, GridSettings{}, errors};
};

TEST(ViewportBuilderUnits, RatioIsKeptExactlyWithItsDoubleImage) {
    struct Case {
        const char* what;
        cpp_int numerator;
        cpp_int denominator;
        double scale;
    };
    // 1e-9 m database units are 100 scene units; 1/3 rounds once, in the last step; an unreduced
    // ratio stays unreduced.
    const std::vector<Case> cases = {{"1 nm", 100, 1, 100.0},
                                     {"a third", 1, 3, 1.0 / 3.0},
                                     {"unreduced", 200, 2, 100.0},
                                     {"1 pm", 1, 1, 1.0}};
    for (const Case& c : cases) {
        UnitsRun run;
        EXPECT_TRUE(run.builder.set_units(Rational{c.numerator, c.denominator})) << c.what;
        EXPECT_EQ(run.builder.units.numerator, c.numerator) << c.what;
        EXPECT_EQ(run.builder.units.denominator, c.denominator) << c.what;
        EXPECT_EQ(run.builder.unit_scale, c.scale) << c.what;
        EXPECT_EQ(run.errors.level, ErrorHandler::none) << c.what;
    }
}

TEST(ViewportBuilderUnits, RatiosWithoutAPositiveFiniteImageAreRefusedSilently) {
    const cpp_int huge = cpp_int(1) << 20000;  // beyond even the extended range
    const std::vector<Rational> refused = {{0, 1}, {-100, 1}, {100, -1}, {1, 0}, {0, 0}, {huge, 1}};
    for (const Rational& ratio : refused) {
        UnitsRun run;
        EXPECT_FALSE(run.builder.set_units(ratio)) << ratio.numerator << "/" << ratio.denominator;
        EXPECT_EQ(run.errors.level, ErrorHandler::none);
        EXPECT_EQ(run.builder.units, ratio);  // stored as given all the same
    }
}

TEST(ViewportBuilderUnits, LargeIntegersRoundToNearestExtendedTiesToEven) {
    const cpp_int two64 = cpp_int(1) << 64;
    const cpp_int two66 = cpp_int(1) << 66;
    const long double e64 = std::ldexp(1.0L, 64);
    const long double e66 = std::ldexp(1.0L, 66);
    // The unit in the last place of a 64-bit significand is 2 from 2^64 and 8 from 2^66.
    struct Case {
        cpp_int value;
        long double expected;
    };
    const std::vector<Case> cases = {
        {two64 + 1, e64},                                      // tie, even stays
        {two64 + 3, e64 + 4},                                  // tie, odd rounds up
        {two66 + 3, e66},                                      // below half
        {two66 + 4, e66},                                      // tie to even
        {two66 + 12, e66 + 16},                                // tie to even, upwards
        {two66 + 13, e66 + 16},                                // above half
        {two66 - 1, e66},                                      // all ones carry into the next power
        {cpp_int(UINT64_MAX), static_cast<long double>(UINT64_MAX)},  // exact below 2^64
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_extended(c.value), c.expected) << c.value;
        EXPECT_EQ(to_extended(-c.value), -c.expected) << c.value;
    }
}

TEST(ViewportBuilderUnits, ProductsEnterExactlyAndRoundOnce) {
    // 2^53 + 1 is not a double: a product in double precision would lose the 1 before multiplying.
    const int64_t odd = (int64_t(1) << 53) + 1;
    EXPECT_EQ(scaled_to_double(3.0, odd), static_cast<double>(3.0L * static_cast<long double>(odd)));
    EXPECT_NE(scaled_to_double(3.0, odd), 3.0 * static_cast<double>(odd));
    EXPECT_EQ(scaled_to_double(100.0, -7), -700.0);
}

TEST(ViewportBuilderUnits, RoundingToInt64IsHalfAwayFromZeroAndBounded) {
    int64_t out = 0;
    EXPECT_EQ(round_to_int64(2.5, out), Rounding::ok);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(round_to_int64(-2.5, out), Rounding::ok);
    EXPECT_EQ(out, -3);
    EXPECT_EQ(round_to_int64(-9223372036854775808.0, out), Rounding::ok);
    EXPECT_EQ(out, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(round_to_int64(9223372036854775808.0, out), Rounding::out_of_range);
    EXPECT_EQ(round_to_int64(std::nan(""), out), Rounding::not_finite);
    EXPECT_EQ(round_to_int64(-INFINITY, out), Rounding::not_finite);
}

}  // namespace
}  // namespace tessel::test_scene_builder_units
