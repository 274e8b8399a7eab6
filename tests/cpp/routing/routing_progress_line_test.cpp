// The routing status line: when a report is written, the exact text, and widths that only grow.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "routing/routing_progress_line.hpp"

namespace tessel::test_routing_progress_line {
namespace {

using Clock = RoutingProgressLine::Clock;
using std::chrono::milliseconds;

BatchRouterProgress progress(int32_t round, int32_t routed, int32_t total, int32_t remaining, bool finished = false) {
    return BatchRouterProgress{round, routed, total, remaining, finished};
}

TEST(RoutingProgressLine, WorkedLineAfterTheFirstSecond) {
    Clock::time_point start{};
    RoutingProgressLine line(start);
    EXPECT_EQ(line.report(progress(3, 87, 120, 33), start + milliseconds(999)), std::nullopt);
    EXPECT_EQ(line.report(progress(3, 87, 120, 33), start + milliseconds(1000)),
              "\rRouting: round 3,  87/120 nets ( 33 remaining) \\");
}

TEST(RoutingProgressLine, RunShorterThanASecondWritesNothing) {
    Clock::time_point start{};
    RoutingProgressLine line(start);
    EXPECT_EQ(line.report(progress(1, 1, 2, 1), start + milliseconds(100)), std::nullopt);
    EXPECT_EQ(line.report(progress(1, 2, 2, 0, true), start + milliseconds(900)), std::nullopt);
}

TEST(RoutingProgressLine, ThrottledSpinnerAndClosingLine) {
    Clock::time_point start{};
    RoutingProgressLine line(start);
    auto at = [&](int ms, const BatchRouterProgress& p) { return line.report(p, start + milliseconds(ms)); };
    EXPECT_EQ(at(1100, progress(1, 1, 5, 4)), "\rRouting: round 1, 1/5 nets (4 remaining) \\");
    // Next line no earlier than 500 ms after the last one.
    EXPECT_EQ(at(1599, progress(1, 2, 5, 3)), std::nullopt);
    EXPECT_EQ(at(1600, progress(1, 2, 5, 3)), "\rRouting: round 1, 2/5 nets (3 remaining) |");
    EXPECT_EQ(at(2100, progress(1, 3, 5, 2)), "\rRouting: round 1, 3/5 nets (2 remaining) /");
    EXPECT_EQ(at(2600, progress(1, 4, 5, 1)), "\rRouting: round 1, 4/5 nets (1 remaining) -");
    // The finished report closes the line at once, without waiting for the deadline.
    EXPECT_EQ(at(2601, progress(1, 5, 5, 0, true)), "\rRouting: round 1, 5/5 nets (0 remaining)  \n");
}

TEST(RoutingProgressLine, CountsAreClampedAndWidthsOnlyGrow) {
    Clock::time_point start{};
    RoutingProgressLine line(start);
    auto at = [&](int ms, const BatchRouterProgress& p) { return line.report(p, start + milliseconds(ms)); };
    // Completed above total shows the total; negative counts show 0.
    EXPECT_EQ(at(1000, progress(12, 150, 120, -30)), "\rRouting: round 12, 120/120 nets (  0 remaining) \\");
    EXPECT_EQ(at(1500, progress(2, 3, 5, 2)), "\rRouting: round  2,   3/  5 nets (  2 remaining) |");
    EXPECT_EQ(at(2000, progress(0, -4, -5, 0)), "\rRouting: round  0,   0/  0 nets (  0 remaining) /");
}

}  // namespace
}  // namespace tessel::test_routing_progress_line
