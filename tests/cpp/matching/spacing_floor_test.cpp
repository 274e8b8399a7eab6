// The spacing floor of a changed group: only changed routes are tested, against the unchanged
// ones and against each other, and without a floor every change passes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apply_fixtures.hpp"
#include "core/error_handler.hpp"
#include "matching/group_match_context.hpp"
#include "matching/spacing_floor.hpp"
#include "routing/router_result.hpp"

namespace tessel::test_spacing_floor {
namespace {

using namespace route_fixtures;

// Half of a 2 um gap on each side: two waveguides 0.5 um wide keep the floor at 1.5 um apart.
constexpr int64_t half_gap = 100000;
constexpr int64_t close = 120000;  // centre distance below the floor
constexpr int64_t far = 1000000;

GroupMatchContext context_with_floor(bool floor) {
    GroupMatchContext context;
    context.port_names = &port_names();
    if (floor) {
        context.spacing_floor = std::make_unique<RouteBuilder>(builder());
        context.spacing_floor->collision_offset = half_gap;
    }
    return context;
}

// Result 0 belongs to no group and lies at 5 far; results 1 to 3 form the group, at y = 0, far
// and 2 far.
std::vector<OpticalRouterResult> group_results() {
    return {horizontal(9, 0, 10000, 5 * far), horizontal(1, 0, 10000, 0), horizontal(2, 0, 10000, far),
            horizontal(3, 0, 10000, 2 * far)};
}

TEST(KeepsSpacingFloor, ChangedRoutesOnly) {
    const std::vector<std::size_t> group{1, 2, 3};
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, int64_t>> moves;  // result index, new y
        std::vector<std::size_t> changed;
        bool floor, keeps;
    };
    const std::vector<Case> cases{
        {"no floor", {{3, close}}, {3}, false, true},
        {"moved away from the others", {{3, 3 * far}}, {3}, true, true},
        {"moved next to an unchanged route", {{3, close}}, {3}, true, false},
        // Two unchanged routes already closer than the floor do not count against a change.
        {"unchanged pair too close", {{2, close}, {3, 3 * far}}, {3}, true, true},
        {"two changed too close", {{2, 3 * far}, {3, 3 * far + close}}, {2, 3}, true, false},
        {"two changed apart", {{2, 3 * far}, {3, 4 * far}}, {3, 2}, true, true},
        {"moved next to a route outside the group", {{3, 5 * far + close}}, {3}, true, true},
    };
    for (const Case& c : cases) {
        std::vector<OpticalRouterResult> before = group_results();
        std::vector<OpticalRouterResult> after = before;
        for (const auto& [index, y] : c.moves) {
            after[index] = horizontal(before[index].net_key, 0, 10000, y);
            // The unchanged pair case moves a route in both versions: it stood there before.
            if (std::find(c.changed.begin(), c.changed.end(), index) == c.changed.end()) before[index] = after[index];
        }
        const GroupMatchContext context = context_with_floor(c.floor);
        ErrorHandler errors;
        EXPECT_EQ(keeps_spacing_floor(before, after, group, c.changed, context, errors), c.keeps) << c.what;
        EXPECT_EQ(errors.level, 0) << c.what << ": " << errors.message;
    }
}

TEST(KeepsSpacingFloor, ErrorsFailTheTest) {
    const GroupMatchContext context = context_with_floor(true);
    std::vector<OpticalRouterResult> before = group_results();
    std::vector<OpticalRouterResult> after = before;
    {
        ErrorHandler errors;
        EXPECT_FALSE(keeps_spacing_floor(before, after, {1, 7}, {1}, context, errors));
        EXPECT_EQ(errors.level, ErrorHandler::error_level);
    }
    {
        // A before route that cannot be built ends the test with its error.
        std::vector<OpticalRouterResult> broken = before;
        broken[2].events.resize(1);
        ErrorHandler errors;
        EXPECT_FALSE(keeps_spacing_floor(broken, after, {1, 2, 3}, {3}, context, errors));
        EXPECT_EQ(errors.message, "Invalid route: must have at least 2 sections.");
    }
    {
        std::vector<OpticalRouterResult> broken = after;
        broken[3].events.resize(1);
        ErrorHandler errors;
        EXPECT_FALSE(keeps_spacing_floor(before, broken, {1, 2, 3}, {3}, context, errors));
        EXPECT_EQ(errors.level, ErrorHandler::error_level);
    }
}

}  // namespace
}  // namespace tessel::test_spacing_floor
