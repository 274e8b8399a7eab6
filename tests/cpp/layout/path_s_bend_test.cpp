// S bend geometry: the length for a sideways offset against the arcs' closed form, the grid and
// range rules, and the arc angle and radius that turn that length and offset back into the bend.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "layout/path_s_bend.hpp"

namespace tessel::test_path_s_bend {
namespace {

constexpr int64_t um = 100000;  // grid units per µm

// Offsets whose bend angle has a rational cosine and sine, so the length is exact: an S bend of
// radius r turning by θ moves sideways by 2r(1 − cos θ) and advances 2r sin θ.
struct ExactCase {
    double cosine;
    double sine;
    bool meander;
};

TEST(PathSBend, LengthFollowsTheArcsClosedForm) {
    const int64_t r = 25 * um;
    const ExactCase cases[] = {
        {0.8, 0.6, false},   // θ ≈ 36.9°
        {0.6, 0.8, false},   // θ ≈ 53.1°
        {-0.8, 0.6, true},   // θ ≈ 143.1°: only a meander bends back
        {-0.6, 0.8, true},
    };
    for (const ExactCase& c : cases) {
        const int64_t offset = std::llround(2 * double(r) * (1 - c.cosine));
        const int64_t expected = std::llround(2 * double(r) * c.sine);
        for (int64_t sign : {1, -1}) {
            const auto length = s_bend::length(sign * offset, r, c.meander, 100);
            ASSERT_TRUE(length);
            EXPECT_EQ(*length, expected) << "cos θ = " << c.cosine;
        }
    }
}

TEST(PathSBend, QuarterTurnsBeyondTheirReach) {
    const int64_t r = 5 * um;
    struct Case {
        int64_t offset;
        bool meander;
        int64_t expected;
    };
    // A meander reaching 3r turns by θ with cos θ = 1 − 3/2, so it advances 2r sin θ = r√3.
    const int64_t meander_at_3r = int64_t(std::ceil(double(r) * std::sqrt(3.0) / 100)) * 100;
    const Case cases[] = {
        {0, false, 0},                  // no offset, no bend
        {2 * r, false, 2 * r},          // exactly two quarter turns
        {3 * r, false, 2 * r},          // quarter turns and a straight segment between them
        {3 * r, true, meander_at_3r},
        {4 * r, true, 2 * r},           // a meander cannot turn by more than half a turn
        {9 * r, true, 2 * r},
    };
    for (const Case& c : cases) {
        const auto length = s_bend::length(c.offset, r, c.meander, 100);
        ASSERT_TRUE(length);
        EXPECT_EQ(*length, c.expected) << c.offset << (c.meander ? " meander" : "");
    }
}

TEST(PathSBend, LengthIsRaisedToTheGrid) {
    const int64_t r = 5 * um;
    for (int64_t grid : {100, 5000, 7}) {
        for (int64_t offset : {int64_t(1), um, 3 * um + 30000, 9 * um}) {
            const double exact = std::sqrt(double(4 * r - offset) * double(offset));
            const auto length = s_bend::length(offset, r, false, grid);
            ASSERT_TRUE(length);
            EXPECT_EQ(*length % grid, 0);
            EXPECT_GE(double(*length), exact);
            EXPECT_LT(double(*length - grid), exact);
        }
    }
}

TEST(PathSBend, RadiiBeyondTheRangeGiveNoLength) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    EXPECT_FALSE(s_bend::length(0, max / 2 + 1, false, 100));
    // Even a bend that needs little length must have a straight form within the range.
    EXPECT_FALSE(s_bend::length(1, max / 2 + 1, true, 100));
    const auto largest = s_bend::length(max, max / 2, false, 100);
    ASSERT_TRUE(largest);
    EXPECT_EQ(*largest, max - 1);
}

TEST(PathSBend, ArcAngleAndRadiusRecoverTheBend) {
    // The bend of radius 25 µm with cos θ = 0.8 advances 30 µm and moves 10 µm sideways.
    const double along = 30.0 * um;
    const double across = 10.0 * um;
    const double angle = s_bend::arc_angle(along, across);
    EXPECT_NEAR(std::cos(angle), 0.8, 1e-15);
    EXPECT_NEAR(s_bend::arc_radius(along, angle), 25.0 * um, 1e-8);
    EXPECT_NEAR(s_bend::arc_angle(along, -across), -angle, 1e-15);
    EXPECT_NEAR(s_bend::arc_radius(along, -angle), 25.0 * um, 1e-8);
}

}  // namespace
}  // namespace tessel::test_path_s_bend
