// Section entry and exit ports, the straightness of a path, endpoint offsets, and crossings
// recorded by one route inserted into the route it crosses, then built into both.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "route_fixtures.hpp"
#include "routing/route_builder.hpp"
#include "routing/router_result.hpp"

namespace tessel::test_route_crossings {
namespace {

using namespace route_fixtures;

// A port's direction points back against the travel, so 180 means moving along +x. The crossing is
// then entered at L, whose own input direction is 0, and left at R. With 90 the travel runs down,
// from T to Bo.
TEST(SectionPorts, CrossingSlotsFollowTheArrivalDirection) {
    const PathEvent x = crossing_at(placed(crossing(), {{0, 0}}), 1);
    // Only the entry lookup takes the routing result. The exit is worked out from the section, the
    // slot names and the current port.
    const OpticalRouterResult r = horizontal(1, -5000, 5000, 0);
    struct Case {
        double arrival;  // direction of the current port, facing back
        const char* entry;
        const char* exit;
    };
    for (const Case& c : std::vector<Case>{{180, "L", "R"}, {0, "R", "L"}, {90, "T", "Bo"}, {270, "Bo", "T"}}) {
        const auto current = exact_port({{0, 0}}, c.arrival);
        std::optional<Port> in = section_entry_port(x, r, port_names(), *current);
        std::optional<Port> out = section_exit_port(x, port_names(), *current);
        // This has to be an ASSERT, because the next two checks dereference both optionals.
        ASSERT_TRUE(in && out) << c.arrival;
        EXPECT_EQ(*in, *section_port(x, c.entry)) << c.arrival;
        EXPECT_EQ(*out, *section_port(x, c.exit)) << c.arrival;
    }
    // A crossing has ports on the two axes only, so a diagonal arrival matches no slot and both
    // lookups come back empty. An unknown port name is answered the same way, with an empty
    // optional.
    const auto diagonal = exact_port({{0, 0}}, 45);
    EXPECT_FALSE(section_entry_port(x, r, port_names(), *diagonal));
    EXPECT_FALSE(section_exit_port(x, port_names(), *diagonal));
    EXPECT_FALSE(section_port(x, "missing"));
}

TEST(SectionPorts, PathStartAndEndpointOffsets) {
    // The path starts 300 above the source port's centre and ends 200 short of the target.
    OpticalRouterResult r = route(1, {{0, 0}}, 180, {{10000, 300}}, 0,
                                  {endpoint({{0, 300}}, 0), endpoint({{9800, 300}}, 0)});
    const Port start = path_start_port(r.events.front(), r);
    // The start port takes its centre from the first endpoint event at (0, 300), not from the
    // source port at (0, 0). Its direction is the endpoint's travel direction 0 turned by half a
    // turn, and its inverted flag is the opposite of the source port's, so that the two can face
    // each other.
    EXPECT_EQ(start.center, (Vector2i{{0, 300}}));
    EXPECT_EQ(start.input_direction, 180.0);
    EXPECT_EQ(start.inverted, !r.source_port->inverted);
    // The flag picks the end: false measures at the source, true at the target. Offsets are split
    // along and across the travel, so the source gives 0 and 300, and the target gives 10000 -
    // 9800 = 200 along and 300 - 300 = 0 across.
    const PortOffset at_start = endpoint_offset(r, false);
    EXPECT_TRUE(at_start.valid);
    EXPECT_EQ(at_start.along, 0);
    EXPECT_EQ(at_start.across, 300);
    const PortOffset at_end = endpoint_offset(r, true);
    EXPECT_TRUE(at_end.valid);
    EXPECT_EQ(at_end.along, 200);
    EXPECT_EQ(at_end.across, 0);
}

TEST(PathRunsStraight, EveryGapMustBeAForwardStraight) {
    EXPECT_TRUE(path_runs_straight(horizontal(1, 0, 9000, 0), port_names()));
    // The bend's ports lie 2000 from its corner, so it is entered at (8000, 0) and left at (10000,
    // 2000). That leaves forward gaps of 8000 along +x and 6000 along +y, and the turn itself does
    // not break straightness.
    const OpticalRouterResult turn = route(2, {{0, 0}}, 180, {{10000, 8000}}, 90,
                                           {endpoint({{0, 0}}, 0), bend_at({{10000, 0}}, 0),
                                            endpoint({{10000, 8000}}, 90)});
    EXPECT_TRUE(path_runs_straight(turn, port_names()));
    // The bend sits 200 above the path: the gap before it needs an S bend.
    const OpticalRouterResult offset = route(3, {{0, 0}}, 180, {{10000, 8000}}, 90,
                                             {endpoint({{0, 0}}, 0), bend_at({{10000, 200}}, 0),
                                              endpoint({{10000, 8000}}, 90)});
    // The path arrives at y = 0 but the bend is entered at (8000, 200), so no straight can join
    // the two.
    EXPECT_FALSE(path_runs_straight(offset, port_names()));
    // The last endpoint lies behind the bend's exit.
    const OpticalRouterResult behind = route(4, {{0, 0}}, 180, {{10000, 1000}}, 90,
                                             {endpoint({{0, 0}}, 0), bend_at({{10000, 0}}, 0),
                                              endpoint({{10000, 1000}}, 90)});
    // The bend is left at y = 2000 while the endpoint is at y = 1000. The gap is in line with the
    // travel but would have to run 1000 backwards.
    EXPECT_FALSE(path_runs_straight(behind, port_names()));
}

TEST(InsertRouteCrossings, CrossedRouteSharesTheCrossingAndIsCutThere) {
    // Net 1 runs along +x at y = 0; net 2 runs along +y at x = 4000 and recorded the crossing.
    auto x = placed(crossing(), {{4000, 0}});
    std::vector<OpticalRouterResult> results = {horizontal(1, 0, 10000, 0),
                                                vertical(2, 4000, -6000, 6000, {crossing_at(x, 1)})};
    // The insertion changes the vector in place, so this copy has to be taken before the call.
    const OpticalRouterResult untouched = results[1];
    ErrorHandler errors;
    ASSERT_TRUE(insert_route_crossings(results, port_names(), errors)) << errors.message;
    ASSERT_EQ(results[0].events.size(), 3u);
    EXPECT_EQ(results[0].events[1].kind, PathEventKind::crossing);
    // Pointer equality: both routes hold the same placed reference, not two equal copies.
    EXPECT_EQ(results[0].events[1].reference, x);
    // The event keeps the crossed net it was recorded with, so inside net 1's own route it names
    // net 1 itself.
    EXPECT_EQ(results[0].events[1].crossed_net, 1);
    EXPECT_EQ(results[0].num_crossings, 1);
    EXPECT_EQ(results[1].events.size(), untouched.events.size());
    EXPECT_EQ(results[1].num_crossings, 1);

    const RouteBuilder b = builder();
    Component target("top", nullptr);
    // Both routes are built into one target, so the references pile up in the order of the
    // results.
    for (const OpticalRouterResult& r : results)
        ASSERT_TRUE(b.build_route(target, r, port_names(), errors)) << errors.message;
    std::vector<std::string> names;
    for (const auto& ref : target.references) names.push_back(ref->component->name);
    // Each route is cut in two by the crossing's ports. Net 1 runs from x = 0 to 3000 and from
    // 5000 to 10000, which gives a first name and one with the suffix _1. The crossing itself is
    // not among the references that the builder adds.
    EXPECT_EQ(names, (std::vector<std::string>{"route_auto_1", "route_auto_1_1", "route_auto_2", "route_auto_2_1"}));
}

TEST(InsertRouteCrossings, SeveralCrossingsInAnyOrderSplitTheRuns) {
    auto near = placed(crossing(), {{3000, 0}});
    auto far = placed(crossing(), {{7000, 0}});
    // Recorded far first: each search starts again from the start of the route.
    std::vector<OpticalRouterResult> results = {vertical(5, 7000, -5000, 5000, {crossing_at(far, 1)}),
                                                vertical(6, 3000, -5000, 5000, {crossing_at(near, 1)}),
                                                horizontal(1, 0, 10000, 0)};
    ErrorHandler errors;
    ASSERT_TRUE(insert_route_crossings(results, port_names(), errors)) << errors.message;
    // The crossed route comes last in the vector, so the insertion may not rely on it standing
    // before the routes that recorded the crossings.
    const OpticalRouterResult& crossed = results[2];
    ASSERT_EQ(crossed.events.size(), 4u);
    // Events end up in path order, not in the order of insertion. After the far crossing splits
    // the run, the near one at x = 3000 has to be found in the piece before it.
    EXPECT_EQ(crossed.events[1].reference, near);
    EXPECT_EQ(crossed.events[2].reference, far);
    EXPECT_EQ(crossed.num_crossings, 2);
    // The arms reach 1000 to either side, which leaves straight gaps of 0 to 2000, 4000 to 6000
    // and 8000 to 10000.
    EXPECT_TRUE(path_runs_straight(crossed, port_names()));
}

TEST(InsertRouteCrossings, CrossingAtTheEndOfARunIsNotFound) {
    // The crossing centre lies on the crossed route's last grid point.
    auto x = placed(crossing(), {{10000, 0}});
    std::vector<OpticalRouterResult> results = {horizontal(1, 0, 10000, 0),
                                                vertical(2, 10000, -6000, 6000, {crossing_at(x, 1)})};
    ErrorHandler errors;
    EXPECT_FALSE(insert_route_crossings(results, port_names(), errors));
    // The message gives the centre in user units, 100000 database units each, so x = 10000 reads
    // as 0.1. One crossing that cannot be placed makes the whole call return false.
    EXPECT_EQ(errors.message, "Could not find successful route crossing (0.1, 0).");
}

TEST(InsertRouteCrossings, FailedOrUncrossedResultsStayAsTheyAre) {
    auto x = placed(crossing(), {{4000, 0}});
    OpticalRouterResult failed = horizontal(1, 0, 10000, 0);
    // The flag must be cleared before the result is copied into the vector below.
    failed.success = false;
    std::vector<OpticalRouterResult> results = {failed, vertical(2, 4000, -6000, 6000, {crossing_at(x, 1)}),
                                                horizontal(3, 0, 10000, 9000)};
    ErrorHandler errors;
    // The recorded crossing names net 1 and lies on its path, yet net 1 has failed. Such a
    // crossing is passed over without an error and the call still succeeds.
    ASSERT_TRUE(insert_route_crossings(results, port_names(), errors));
    EXPECT_EQ(results[0].events.size(), 2u);
    // Net 3 succeeded, but no route recorded a crossing with it, so it keeps its two endpoints.
    EXPECT_EQ(results[2].events.size(), 2u);
    EXPECT_EQ(results[2].num_crossings, 0);
}

}  // namespace
}  // namespace tessel::test_route_crossings
