// Sweep samples: the exact draws of the engine, Latin hypercube strata, the corner and enumeration
// orders, and the refusal of sample lists that cannot be held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "circuit/connection/sweep_sampler.hpp"

namespace tessel::test_sweep_sampler {
namespace {

// Checks the draws from the bottom up: word() against a published output of the engine, then
// canonical() and uniform_integer() against formulas written out over the words of a second
// sampler with the same seed. The comparisons are exact, so a change in how many words a draw
// takes, or in their order, shows up here.
TEST(SweepSampler, DrawsFollowTheStandardEngineAndItsExactFormulas) {
    // The standard's check value: the 10000th output of an engine seeded with 5489.
    SweepSampler standard(5489);
    uint32_t last = 0;
    for (int i = 0; i < 10000; ++i) last = standard.word();
    EXPECT_EQ(last, 4123659995u);

    SweepSampler a(7), b(7);
    for (int i = 0; i < 100; ++i) {
        // The first word is the low half and the second the high half of a 64-bit number.
        // Declaring them one after the other fixes the order of the calls, which operands within a
        // single expression would not.
        const uint64_t x1 = b.word(), x2 = b.word();
        EXPECT_EQ(a.canonical(), (double(x1) + double(x2) * 4294967296.0) / 18446744073709551616.0);
    }
    // Rejection: r = 2^31 rejects about half of the words; each accepted result is the high word
    // of the product of an accepted word.
    for (uint32_t r : {0u, 1u, 2u, 6u, 1000u, 2147483648u}) {
        // A fresh pair for each r keeps the two streams aligned from the first word, whatever the
        // previous r consumed.
        SweepSampler c(11), d(11);
        for (int i = 0; i < 200; ++i) {
            const uint64_t m = uint64_t(r) + 1;
            // This equals 2^32 mod m. For r = 6, m is 7 and the threshold 4, so products whose low
            // word is 0 to 3 are redrawn. For r = 0 it is 0: nothing is rejected, yet one word is
            // still used.
            const uint64_t threshold = ((uint64_t(1) << 32) - m) % m;
            uint64_t product = uint64_t(d.word()) * m;
            while ((product & 0xffffffffu) < threshold) product = uint64_t(d.word()) * m;
            const uint32_t value = c.uniform_integer(r);
            EXPECT_EQ(value, uint32_t(product >> 32));
            EXPECT_LE(value, r);
        }
    }
}

TEST(SweepSampler, HypercubeUsesEveryStratumOnceAndThenRepeatsItsLastPoint) {
    SweepSampler sampler(3);
    const std::size_t n = 17;
    sampler.reset(3, n);
    std::vector<std::set<int>> seen(3);
    std::vector<double> last;
    for (std::size_t i = 0; i < n; ++i) {
        last = sampler.next();
        ASSERT_EQ(last.size(), 3u);
        for (std::size_t j = 0; j < 3; ++j) {
            ASSERT_GE(last[j], 0.0);
            ASSERT_LT(last[j], 1.0);
            // Maps a coordinate to its stratum of width 1/17: 0.5 gives int(8.5) = 8. Since the
            // value is below 1, the index stays within 0 to 16, and 17 distinct indices mean that
            // no stratum was hit twice.
            seen[j].insert(int(last[j] * n));
        }
    }
    for (const auto& strata : seen) EXPECT_EQ(strata.size(), n);
    EXPECT_EQ(sampler.next(), last);
}

std::vector<std::vector<double>> rows(const SweepSamples& samples) {
    std::vector<std::vector<double>> out;
    for (std::size_t i = 0; i < samples.count; ++i)
        out.emplace_back(samples.row(i), samples.row(i) + samples.dimensions);
    return out;
}

TEST(SweepSamples, AllCornersInBitOrderAtTheCoverageBounds) {
    SweepSampler sampler(1);
    SweepSamples samples;
    const std::vector<SweepDimension> dims{{true, 0}, {false, 0}};
    auto result = build_sweep_samples(sampler, dims, 0, -1, 0.9, samples);
    ASSERT_EQ(result.status, SweepSampleStatus::ok);
    // Central 90% coverage: about 0.05 and 0.95. The bounds are computed rather than written as
    // literals because the rows are compared exactly.
    const double low = (1.0 - 0.9) * 0.5, high = 0.9 + low;
    // Bit j of the row number picks the upper bound of variable j, so row 1 is {high, 0} and row 2
    // is {low, 1}. The uniform variable uses the full 0 and 1.
    EXPECT_EQ(rows(samples), (std::vector<std::vector<double>>{{low, 0}, {high, 0}, {low, 1}, {high, 1}}));
    // A count at or above 2^n also gives every corner.
    build_sweep_samples(sampler, dims, 0, 4, 0.9, samples);
    // The same object already held four rows, so this also shows that a call replaces them instead
    // of appending.
    EXPECT_EQ(samples.count, 4u);
}

TEST(SweepSamples, HypercubeCornersAreBalancedAndRandomPointsFollowTheSameStream) {
    SweepSampler sampler(5), twin(5);
    SweepSamples samples;
    const std::vector<SweepDimension> dims(3, SweepDimension{false, 0});
    // Four corners are fewer than the 2^3 = 8 possible, so they are drawn from a hypercube. They
    // fill rows 0 to 3, and the three random points follow.
    ASSERT_EQ(build_sweep_samples(sampler, dims, 3, 4, 0.95, samples).status, SweepSampleStatus::ok);
    ASSERT_EQ(samples.count, 7u);
    for (std::size_t j = 0; j < 3; ++j) {
        int high = 0;
        for (std::size_t i = 0; i < 4; ++i) high += samples.row(i)[j] == 1.0;
        EXPECT_EQ(high, 2);
    }
    // The twin must go through the four corner draws first, because they advance the engine that
    // the random points continue from.
    twin.reset(3, 4);
    for (int i = 0; i < 4; ++i) twin.next();
    twin.reset(3, 3);
    for (std::size_t i = 4; i < 7; ++i) EXPECT_EQ(std::vector<double>(samples.row(i), samples.row(i) + 3), twin.next());
}

TEST(SweepSamples, DiscreteEnumerationVariesTheFirstVariableFastest) {
    SweepSampler sampler(1);
    SweepSamples samples;
    const std::vector<SweepDimension> dims{{false, 2}, {false, 3}};
    // Two ways to reach enumeration of the 2 * 3 = 6 combinations: a negative random count, or 4 +
    // 2 samples, which already equal that number.
    for (auto [random, corners] : {std::pair<int64_t, int64_t>{-1, 0}, {4, 2}}) {
        auto result = build_sweep_samples(sampler, dims, random, corners, 0.95, samples);
        ASSERT_EQ(result.status, SweepSampleStatus::ok);
        std::vector<std::vector<int>> indices;
        // Scaling by the number of choices recovers the index: with three choices, a value from
        // 1/3 up to 2/3 gives 1.
        for (const auto& row : rows(samples)) indices.push_back({int(row[0] * 2), int(row[1] * 3)});
        EXPECT_EQ(indices, (std::vector<std::vector<int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}));
    }
    // Below the number of combinations: corners and random points.
    build_sweep_samples(sampler, dims, 3, 2, 0.95, samples);
    EXPECT_EQ(samples.count, 5u);
}

TEST(SweepSamples, EdgeCountsAndRefusals) {
    SweepSampler sampler(1);
    SweepSamples samples;
    // No variables: one empty sample as soon as any is asked for.
    EXPECT_EQ(build_sweep_samples(sampler, {}, 0, 0, 0.95, samples).status, SweepSampleStatus::ok);
    EXPECT_EQ(samples.count, 0u);
    build_sweep_samples(sampler, {}, 0, 1, 0.95, samples);
    EXPECT_EQ(samples.count, 1u);
    build_sweep_samples(sampler, {}, -1, 0, 0.95, samples);
    EXPECT_EQ(samples.count, 1u);

    // A continuous variable cannot be enumerated, so the negative count is dropped and flagged,
    // and with no corners nothing remains.
    auto ignored = build_sweep_samples(sampler, {{true, 0}, {false, 3}}, -1, 0, 0.95, samples);
    EXPECT_TRUE(ignored.negative_random_ignored);
    EXPECT_EQ(samples.count, 0u);

    // 512^8 = 2^72 combinations do not fit in 64 bits. The refusal comes even though only one
    // random point is requested.
    const std::vector<SweepDimension> wide(8, SweepDimension{false, 1u << 9});
    EXPECT_EQ(build_sweep_samples(sampler, wide, 1, 0, 0.95, samples).status, SweepSampleStatus::too_many_combinations);
}

// Counts beyond the bound are refused with the count that was asked for, before anything is drawn
// or held; the bound itself is accepted.
TEST(SweepSamples, CountsBeyondTheBound) {
    constexpr auto bound = static_cast<int64_t>(max_sweep_samples);
    const std::vector<SweepDimension> normal(62, SweepDimension{true, 0});
    const std::vector<SweepDimension> one(1, SweepDimension{false, 0});
    const std::vector<SweepDimension> discrete(21, SweepDimension{false, 2});
    struct Case {
        const std::vector<SweepDimension>* dimensions;
        int64_t random;
        int64_t corners;
        SweepSampleStatus status;
        uint64_t requested;
    };
    // Each row passes one limit. In the combined case both counts are acceptable alone and only
    // their sum is one too many.
    const Case cases[] = {
        {&normal, 0, -1, SweepSampleStatus::too_many_corners, uint64_t(1) << 62},
        {&normal, 0, bound + 1, SweepSampleStatus::too_many_corners, max_sweep_samples + 1},
        {&normal, bound + 1, 0, SweepSampleStatus::too_many_random, max_sweep_samples + 1},
        {&normal, std::numeric_limits<int64_t>::max(), 0, SweepSampleStatus::too_many_random,
         uint64_t(std::numeric_limits<int64_t>::max())},
        {&one, bound, 1, SweepSampleStatus::too_many_combined, max_sweep_samples + 1},
        {&discrete, -1, 0, SweepSampleStatus::too_many_enumerated, uint64_t(1) << 21},
    };
    for (const Case& c : cases) {
        SweepSampler sampler(1);
        // A new object per case, since a reused vector could keep capacity from earlier and spoil
        // the check that nothing was allocated.
        SweepSamples samples;
        const SweepSampleResult result = build_sweep_samples(sampler, *c.dimensions, c.random, c.corners, 0.95, samples);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.requested, c.requested);
        EXPECT_EQ(samples.count, 0u);
        EXPECT_EQ(samples.values.capacity(), 0u);
    }
    SweepSampler sampler(1);
    SweepSamples samples;
    EXPECT_EQ(build_sweep_samples(sampler, one, bound - 1, 1, 0.95, samples).status, SweepSampleStatus::ok);
    EXPECT_EQ(samples.count, max_sweep_samples);
}

}  // namespace
}  // namespace tessel::test_sweep_sampler
