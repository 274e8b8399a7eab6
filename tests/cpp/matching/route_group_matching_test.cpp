// The route-group matching driver on hand-made straight routes: refusals before any change, groups
// already matched, routes longer than their target, placements that all collide, the bend
// contracts with the bus ride's target, and the whole group put back when it misses.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "apply_fixtures.hpp"
#include "core/error_handler.hpp"
#include "layout/path_length_matching.hpp"
#include "matching/group_match_context.hpp"
#include "matching/insert_formulas.hpp"
#include "matching/route_group_matching.hpp"
#include "matching_fixtures.hpp"
#include "routing/router_result.hpp"

namespace tessel::test_route_group_matching {
namespace {

using route_fixtures::horizontal;

constexpr int64_t um = 100000;

// A group context over the test router (bend radius 0.5 um) and the routing tests' builder; the
// measure is the distance between a component's ports.
struct Fixture {
    OpticalRouter router = apply_fixtures::router(um / 2);
    RouteBuilder builder = route_fixtures::builder();
    std::shared_ptr<matching_fixtures::MeasureLog> log = std::make_shared<matching_fixtures::MeasureLog>();
    GroupMatchContext context;

    Fixture() {
        context.router = &router;
        context.builder = &builder;
        context.port_names = &router.port_names;
        context.measure = matching_fixtures::logged_context(log);
        context.bend.bend_length = measure_component(context.measure, router.bend90_stamp.reference.component, false);
        context.bend.radius = bend90_size(router, router.port_names);
        log->asked.clear();
    }
};

PathLengthMatching spec(std::vector<double> target = {}, BendContract bends = BendContract::free) {
    PathLengthMatching s;
    s.target = std::move(target);
    s.tolerance = 0.01;
    s.bends = bends;
    return s;
}

// Straight routes along x from 0 to `lengths[i]` um at y = 100 um * i.
std::vector<OpticalRouterResult> straights(const std::vector<double>& lengths) {
    std::vector<OpticalRouterResult> out;
    for (std::size_t i = 0; i < lengths.size(); ++i)
        out.push_back(horizontal(i, 0, std::llround(lengths[i] * um), int64_t(i) * 100 * um));
    return out;
}

std::vector<std::size_t> event_counts(const std::vector<OpticalRouterResult>& results) {
    std::vector<std::size_t> out;
    for (const OpticalRouterResult& r : results) out.push_back(r.events.size());
    return out;
}

TEST(MatchRouteGroup, RefusesBeforeMeasuring) {
    struct Case {
        const char* what;
        bool complete_context;
        std::vector<std::size_t> members;
        std::string notes;
    };
    const std::vector<Case> cases{
        {"no router", false, {0, 1}, "matching: incomplete router context"},
        {"index past the results", true, {0, 2}, "matching: the group names a net that was not routed"},
        {"failed result", true, {1, 0}, "matching: the group names a net that was not routed"},
    };
    for (const Case& c : cases) {
        Fixture f;
        if (!c.complete_context) f.context.router = nullptr;
        std::vector<OpticalRouterResult> results = straights({100, 120});
        results[1].success = false;
        GroupMatchReport report;
        report.notes = "stale";
        ErrorHandler errors;
        match_route_group(report, results, c.members, spec(), f.context, errors);
        EXPECT_EQ(report.notes, c.notes) << c.what;
        EXPECT_FALSE(report.handled) << c.what;
        EXPECT_TRUE(report.lengths.empty() && report.residuals.empty()) << c.what;
        EXPECT_TRUE(f.log->asked.empty()) << c.what;
        EXPECT_FALSE(errors.has_error()) << c.what;
        EXPECT_EQ(event_counts(results), (std::vector<std::size_t>{2, 2})) << c.what;
    }
}

TEST(MatchRouteGroup, GroupWithinToleranceIsLeftAlone) {
    Fixture f;
    std::vector<OpticalRouterResult> results = straights({100, 100.005});
    GroupMatchReport report;
    ErrorHandler errors;
    match_route_group(report, results, {1, 0}, spec(), f.context, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    EXPECT_TRUE(report.handled);
    EXPECT_EQ(report.notes, "");
    EXPECT_EQ(report.targets, (std::vector<double>{100.005, 100.005}));
    ASSERT_EQ(report.lengths.size(), 2u);
    EXPECT_NEAR(report.lengths[0], 100.005, 1e-9);  // group order: net 1 first
    EXPECT_NEAR(report.lengths[1], 100.0, 1e-9);
    EXPECT_EQ(report.added_bends, (std::vector<int32_t>{0, 0}));
    for (double r : report.residuals) EXPECT_LE(r, 0.01);
    EXPECT_EQ(event_counts(results), (std::vector<std::size_t>{2, 2}));
}

TEST(MatchRouteGroup, ShortRouteIsLengthenedWithOneLoop) {
    Fixture f;
    std::vector<OpticalRouterResult> results = straights({100, 160});
    GroupMatchReport report;
    ErrorHandler errors;
    match_route_group(report, results, {0, 1}, spec(), f.context, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    EXPECT_TRUE(report.handled) << report.notes;
    EXPECT_EQ(report.added_bends, (std::vector<int32_t>{4, 0}));
    EXPECT_NEAR(report.lengths[0], 160.0, 0.01);
    EXPECT_EQ(event_counts(results), (std::vector<std::size_t>{6, 2}));
    EXPECT_EQ(report.bend_census.size(), 2u);
}

TEST(MatchRouteGroup, LongerRouteIsNeverShortenedAndTheGroupIsPutBack) {
    Fixture f;
    std::vector<OpticalRouterResult> results = straights({100, 160, 130});
    const std::vector<OpticalRouterResult> before = results;
    GroupMatchReport report;
    ErrorHandler errors;
    match_route_group(report, results, {0, 1, 2}, spec({140}), f.context, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    EXPECT_FALSE(report.handled);
    EXPECT_EQ(report.notes, "r1: longer than its target");
    EXPECT_EQ(report.lengths, (std::vector<double>{100, 160, 130}));
    EXPECT_EQ(report.added_bends, (std::vector<int32_t>{0, 0, 0}));
    ASSERT_EQ(report.residuals.size(), 3u);
    EXPECT_NEAR(report.residuals[1], 20.0, 1e-9);
    EXPECT_EQ(event_counts(results), event_counts(before));
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].events.back().reference, before[i].events.back().reference);
}

TEST(MatchRouteGroup, RouteWhoseEveryPlacementCollidesKeepsItsRoute) {
    Fixture f;
    // Route 0 runs 3 um between two routes outside the group: every loop, up or down, hits one.
    std::vector<OpticalRouterResult> results = straights({100, 160, 100});
    results.push_back(horizontal(3, -50 * um, 150 * um, 3 * um));
    results.push_back(horizontal(4, -50 * um, 150 * um, -3 * um));
    GroupMatchReport report;
    ErrorHandler errors;
    match_route_group(report, results, {0, 1, 2}, spec(), f.context, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    EXPECT_EQ(report.notes, "r0: reverted (collision)");
    // Route 2 was lengthened, then put back with the group because route 0 misses.
    EXPECT_FALSE(report.handled);
    EXPECT_EQ(report.added_bends, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(event_counts(results), (std::vector<std::size_t>{2, 2, 2, 2, 2}));
    EXPECT_NEAR(report.residuals[0], 60.0, 1e-9);
}

TEST(MatchRouteGroup, EqualAddedContract) {
    Fixture f;
    const double raise = min_insert_length(4, f.context.bend);
    // One route: nothing to compare, it only takes its four bends.
    std::vector<OpticalRouterResult> single = straights({100});
    GroupMatchReport report;
    ErrorHandler errors;
    match_route_group(report, single, {0}, spec({}, BendContract::equal_added), f.context, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    EXPECT_TRUE(report.handled) << report.notes;
    EXPECT_NEAR(report.targets[0], 100 + raise, 1e-9);
    EXPECT_EQ(report.added_bends, (std::vector<int32_t>{4}));

    // Two routes: both take four bends and reach the raised target of the longer one.
    std::vector<OpticalRouterResult> pair = straights({100, 140});
    match_route_group(report, pair, {0, 1}, spec({}, BendContract::equal_added), f.context, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    EXPECT_TRUE(report.handled) << report.notes;
    EXPECT_EQ(report.added_bends, (std::vector<int32_t>{4, 4}));
    for (double length : report.lengths) EXPECT_NEAR(length, 140 + raise, 0.01);
}

TEST(MatchRouteGroup, EqualContractOnTwoNetsFallsBackToTheCensus) {
    Fixture f;
    std::vector<OpticalRouterResult> results = straights({100, 140});
    GroupMatchReport report;
    ErrorHandler errors;
    match_route_group(report, results, {0, 1}, spec({}, BendContract::equal), f.context, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    // Two nets are no fan; the census then gives both routes four bends and one target.
    EXPECT_EQ(report.notes.rfind("ride_bus: the group is not an ordered fan", 0), 0u) << report.notes;
    EXPECT_TRUE(report.handled) << report.notes;
    EXPECT_EQ(report.added_bends, (std::vector<int32_t>{4, 4}));
    EXPECT_EQ(report.targets[0], report.targets[1]);
    EXPECT_EQ(report.bend_census[0], report.bend_census[1]);
}

TEST(MatchRouteGroup, EqualGroupAlreadyMatchedIsHandledWithoutAnyStrategy) {
    // Three straights of one length form a fan the bus could ride; they already meet their
    // targets with one (empty) cell census, so they stay as they are.
    Fixture f;
    std::vector<OpticalRouterResult> results = straights({100, 100.005, 100});
    GroupMatchReport report;
    ErrorHandler errors;
    match_route_group(report, results, {0, 1, 2}, spec({}, BendContract::equal), f.context, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    EXPECT_TRUE(report.handled);
    EXPECT_EQ(report.notes, "");
    EXPECT_EQ(report.targets, (std::vector<double>{100.005, 100.005, 100.005}));
    EXPECT_EQ(report.added_bends, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(event_counts(results), (std::vector<std::size_t>{2, 2, 2}));

    // Out of tolerance, the same group is no longer left alone.
    results = straights({100, 100.02, 100});
    match_route_group(report, results, {0, 1, 2}, spec({}, BendContract::equal), f.context, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    EXPECT_NE(event_counts(results), (std::vector<std::size_t>{2, 2, 2})) << report.notes;
}

TEST(MatchRouteGroup, BusRideSetsTheGroupsTarget) {
    // Three straights at y = 0, 100 and 200 um, all short of the requested 150 um: the bus ride
    // re-lays them with four bends each at its own common target, which becomes every target.
    Fixture f;
    std::vector<OpticalRouterResult> results = straights({100, 100, 100});
    GroupMatchReport report;
    ErrorHandler errors;
    match_route_group(report, results, {0, 1, 2}, spec({150}, BendContract::equal), f.context, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    EXPECT_TRUE(report.handled) << report.notes;
    EXPECT_EQ(report.notes, "");
    ASSERT_EQ(report.targets.size(), 3u);
    EXPECT_GE(report.targets[0], 150.05);
    EXPECT_EQ(report.targets[1], report.targets[0]);
    EXPECT_EQ(report.targets[2], report.targets[0]);
    for (double length : report.lengths) EXPECT_NEAR(length, report.targets[0], 0.01);
    EXPECT_EQ(report.added_bends, (std::vector<int32_t>{4, 4, 4}));
    EXPECT_EQ(event_counts(results), (std::vector<std::size_t>{6, 6, 6}));
}

TEST(MatchRouteGroup, BusArmThatCannotBeRebuiltFallsBackToTheCensus) {
    // Route 1's path starts 10 units off the grid line its measured access region is snapped to,
    // so its first arm segment would run askew.
    Fixture f;
    std::vector<OpticalRouterResult> results = straights({100, 100, 100});
    const int64_t y = 100 * um;
    results[1] = route_fixtures::route(1, {{0, y}}, 180, {{100 * um, y}}, 0,
                                       {route_fixtures::endpoint({{0, y + 10}}, 0),
                                        route_fixtures::endpoint({{100 * um, y}}, 0)});
    GroupMatchReport report;
    ErrorHandler errors;
    match_route_group(report, results, {0, 1, 2}, spec({150}, BendContract::equal), f.context, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    EXPECT_EQ(report.notes.rfind("ride_bus: an arm cannot be rebuilt", 0), 0u) << report.notes;
}

TEST(MatchRouteGroup, CensusRefusalReplacesEveryNote) {
    Fixture f;
    std::vector<OpticalRouterResult> results = straights({});
    GroupMatchReport report;
    ErrorHandler errors;
    match_route_group(report, results, {}, spec({}, BendContract::equal), f.context, errors);
    EXPECT_FALSE(report.handled);
    EXPECT_EQ(report.notes, "bend_count: empty group");
}

TEST(MatchRouteGroup, BadTargetCountEndsWithTheHandlersMessage) {
    Fixture f;
    std::vector<OpticalRouterResult> results = straights({100, 120, 130});
    GroupMatchReport report;
    ErrorHandler errors;
    match_route_group(report, results, {0, 1, 2}, spec({1, 2}), f.context, errors);
    EXPECT_TRUE(errors.has_error());
    EXPECT_EQ(report.notes, "Matching targets must be a single value or one value per net.");
    EXPECT_EQ(report.lengths.size(), 3u);
    EXPECT_TRUE(report.residuals.empty());
}

}  // namespace
}  // namespace tessel::test_route_group_matching
