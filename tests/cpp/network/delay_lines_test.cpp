// Delay lines: ring layout, delayed reads across wrap-around, reset, and the refused sizes.
#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "../support/address_space_limit.hpp"
#include "core/error_handler.hpp"
#include "network/delay_lines.hpp"

namespace tessel::test_delay_lines {
namespace {

using C = std::complex<double>;
using Delays = std::vector<int64_t>;

DelayLineSet prepared(const Delays& delays) {
    DelayLineSet set;
    set.delays = delays;
    ErrorHandler errors;
    EXPECT_TRUE(set.prepare(errors)) << errors.message;
    return set;
}

// The value pushed for `key` at sample s: distinct per key and sample, never zero.
C sample_value(size_t key, int64_t s) { return C(static_cast<double>(s + 1), static_cast<double>(key + 1) * 0.5); }

TEST(DelayLineSet, LayoutFollowsTheDelays) {
    struct Case {
        Delays delays;
        Delays offsets;
        size_t storage;
    };
    const Case cases[] = {
        {{}, {}, 0},
        {{0, 0, 0}, {0, 0, 0}, 0},
        {{2, 0, 1}, {0, 3, 3}, 5},
        {{0, 4}, {0, 0}, 5},
        {{1, 1, 0, 3}, {0, 2, 4, 4}, 8},
    };
    for (const Case& c : cases) {
        const DelayLineSet set = prepared(c.delays);
        EXPECT_EQ(set.offsets, c.offsets);
        EXPECT_EQ(set.heads, Delays(c.delays.size(), 0));
        ASSERT_EQ(set.storage.size(), c.storage);
        for (const C& value : set.storage) EXPECT_EQ(value, C());
    }
}

TEST(DelayLineSet, WorkedValuesOfOneLine) {
    DelayLineSet set = prepared({3});
    std::vector<C> read;
    for (double x : {1.0, 2.0, 3.0, 4.0}) {
        read.push_back(set.oldest(0));
        set.push(0, x);
    }
    EXPECT_EQ(read, (std::vector<C>{0.0, 0.0, 0.0, 1.0}));

    DelayLineSet unit = prepared({1});
    EXPECT_EQ(unit.oldest(0), C());
    unit.push(0, C(2, -1));
    EXPECT_EQ(unit.oldest(0), C(2, -1));
}

// Several rings side by side, run for many wrap-arounds: each reads its own value of d samples
// earlier, so no ring writes into a neighbour and every head wraps at the right slot.
void expect_delayed_reads(DelayLineSet& set, int64_t first, int64_t samples) {
    for (int64_t s = first; s < first + samples; ++s) {
        for (size_t key = 0; key < set.delays.size(); ++key) {
            const int64_t d = set.delays[key];
            if (d == 0) continue;
            const int64_t since = s - first;
            const C expected = since < d ? C() : sample_value(key, s - d);
            ASSERT_EQ(set.oldest(key), expected) << "key " << key << ", sample " << s;
            set.push(key, sample_value(key, s));
            ASSERT_GE(set.heads[key], 0);
            ASSERT_LE(set.heads[key], d);
        }
    }
}

TEST(DelayLineSet, RingsWrapAroundIndependently) {
    DelayLineSet set = prepared({1, 0, 5, 2, 0, 7});
    expect_delayed_reads(set, 0, 40);
}

TEST(DelayLineSet, ResetReplaysFromZero) {
    DelayLineSet set = prepared({2, 0, 3});
    expect_delayed_reads(set, 0, 11);
    const Delays offsets = set.offsets;
    set.reset();
    EXPECT_EQ(set.delays, (Delays{2, 0, 3}));
    EXPECT_EQ(set.offsets, offsets);
    EXPECT_EQ(set.heads, (Delays{0, 0, 0}));
    EXPECT_EQ(set.storage, std::vector<C>(7));
    // After a reset the lines read zeros again for d samples, then what was pushed since.
    expect_delayed_reads(set, 11, 13);
}

// Were a refused size allocated after all, these cases would take gigabytes to terabytes; they run
// in a child process whose address space is capped, where such an allocation fails instead.
using test_support::limit_address_space;

TEST(DelayLineSet, RefusedSizesAllocateNothing) {
    constexpr int64_t limit = DelayLineSet::max_delay_steps;
    const auto too_long = [](int64_t delay) {
        return "Delay of " + std::to_string(delay) + " time steps exceeds the limit of " + std::to_string(limit) +
               " time steps.";
    };
    const std::string too_much = "Delay lines of more than " + std::to_string(DelayLineSet::max_delay_slots) +
                                 " samples in total cannot be allocated.";
    struct Case {
        Delays delays;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{1, -1}, "Delays cannot be negative."},
        {{std::numeric_limits<int64_t>::min()}, "Delays cannot be negative."},
        {{0, limit + 1}, too_long(limit + 1)},
        {{std::numeric_limits<int64_t>::max()}, too_long(std::numeric_limits<int64_t>::max())},
        // Each line is within the bound; together they pass the bound of the set.
        {{limit, 0, limit}, too_much},
        {Delays(1000, limit), too_much},
    };
    const auto run_cases = [&] {
        limit_address_space();
        int failures = 0;
        for (const Case& c : cases) {
            // A refused preparation leaves the rings of an earlier one untouched.
            DelayLineSet set;
            set.delays = {2};
            ErrorHandler first;
            set.prepare(first);
            set.push(0, C(5, 5));
            set.delays = c.delays;
            ErrorHandler errors;
            const bool prepared = set.prepare(errors);
            const bool kept = set.offsets == Delays{0} && set.heads == Delays{1} &&
                              set.storage == std::vector<C>{C(5, 5), C(), C()};
            if (prepared || errors.message != c.message || !kept) {
                std::fprintf(stderr, "case %s: prepared %d, kept %d, message '%s'\n",
                             std::to_string(c.delays.front()).c_str(), prepared, kept, errors.message.c_str());
                ++failures;
            }
        }
        std::exit(failures == 0 ? 0 : 1);
    };
    EXPECT_EXIT(run_cases(), ::testing::ExitedWithCode(0), "");
}

TEST(StepperDelayLines, PreparesBothDirections) {
    StepperDelayLines lines;
    lines.input_lines.delays = {0, 0, 0};
    lines.output_lines.delays = {0, 0, 0};
    EXPECT_FALSE(lines.has_delays());
    lines.output_lines.delays[2] = 1;
    EXPECT_TRUE(lines.has_delays());
    lines.input_lines.delays[0] = 2;

    ErrorHandler errors;
    ASSERT_TRUE(lines.prepare(errors)) << errors.message;
    EXPECT_EQ(lines.input_lines.storage.size(), 3u);
    EXPECT_EQ(lines.output_lines.offsets, (Delays{0, 0, 0}));
    EXPECT_EQ(lines.output_lines.storage.size(), 2u);
    EXPECT_EQ(lines.held_inputs, std::vector<C>(3));
    EXPECT_EQ(lines.body_outputs, std::vector<C>(3));

    lines.input_lines.push(0, 1.0);
    lines.output_lines.push(2, 2.0);
    lines.reset();
    EXPECT_EQ(lines.input_lines.storage, std::vector<C>(3));
    EXPECT_EQ(lines.output_lines.storage, std::vector<C>(2));
    EXPECT_EQ(lines.input_lines.heads, (Delays{0, 0, 0}));
    EXPECT_EQ(lines.output_lines.heads, (Delays{0, 0, 0}));

    StepperDelayLines refused;
    refused.input_lines.delays = {1};
    refused.output_lines.delays = {-1};
    ErrorHandler refusal;
    EXPECT_FALSE(refused.prepare(refusal));
    EXPECT_EQ(refusal.message, "Delays cannot be negative.");
    EXPECT_TRUE(refused.output_lines.storage.empty());
}

}  // namespace
}  // namespace tessel::test_delay_lines
