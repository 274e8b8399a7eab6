// The A* route search on routers made by the constructor: routes found and rebuilt into states
// and sections, routes around obstacles, endpoint failures with their messages, the iteration cap
// and its diagnosis, endpoint connection conflicts, crossing limits and progress reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "layout/reference.hpp"
#include "routing/router_result.hpp"
#include "router_fixture.hpp"

namespace tessel::test_route_search {
namespace {

using test_support::add_box;
using test_support::occupy_line;
using test_support::port_at;
using test_support::RouterSettings;

// A net whose route ports are its own ports: it leaves `from` travelling along `out_direction` and
// arrives at `to` travelling along `in_direction`.
struct Net {
    Port source;
    Port target;
    Net(const Vector2i& from, double out_direction, const Vector2i& to, double in_direction)
        : source(port_at(from, out_direction + 180.0)), target(port_at(to, in_direction)) {}
};

OpticalRouterResult route(OpticalRouter& r, const Net& net, int64_t crossing_limit = -1, bool strict = true,
                          const std::function<void(int)>* progress = nullptr) {
    return r.find_route(net.source, net.target, net.source, net.target, SBendFactory{}, crossing_limit, strict,
                        progress);
}

void expect_consistent(const OpticalRouterResult& result) {
    ASSERT_TRUE(result.success) << result.failure_message;
    EXPECT_TRUE(result.failure_message.empty());
    EXPECT_TRUE(result.blocking_nets.empty());
    ASSERT_GE(result.events.size(), 2u);
    EXPECT_EQ(result.events.front().kind, PathEventKind::endpoint);
    EXPECT_EQ(result.events.back().kind, PathEventKind::endpoint);
    EXPECT_EQ(result.candidate_counts[1], 0);
    EXPECT_EQ(result.accepted_counts[1], 0);
    int64_t accepted = 0;
    for (int64_t n : result.accepted_counts) accepted += n;
    EXPECT_EQ(result.queue_pushes, accepted + 1);
    EXPECT_EQ(result.num_bends_90 + 2, int64_t(result.events.size()) - result.num_crossings);
}

TEST(RouteSearch, StraightRoute) {
    RouterSettings s;
    s.step_cost = 1.5;
    OpticalRouter r = s.make();
    const OpticalRouterResult result = route(r, Net({{0, 0}}, 0, {{1000, 0}}, 0));
    expect_consistent(result);
    ASSERT_EQ(result.states.size(), 11u);
    for (int32_t x = 0; x <= 10; ++x) EXPECT_EQ(result.states[x], (RoutingState{{{x, 0}}, 0}));
    EXPECT_EQ(result.total_cost, 15.0);
    EXPECT_EQ(result.num_bends_90, 0);
    ASSERT_EQ(result.events.size(), 2u);
    EXPECT_EQ(result.events[0].reference->origin, (Vector2i{{0, 0}}));
    EXPECT_EQ(result.events[1].reference->origin, (Vector2i{{1000, 0}}));
    EXPECT_EQ(result.events[1].reference->component, nullptr);
    EXPECT_EQ(result.events[0].crossed_net, 0);
    EXPECT_GE(result.iterations, 11);
    EXPECT_EQ(result.net_key, 0u);
    EXPECT_FALSE(result.source_port.has_value());
}

TEST(RouteSearch, SourceIsTarget) {
    OpticalRouter r = RouterSettings{}.make();
    const OpticalRouterResult result = route(r, Net({{300, 200}}, 90, {{300, 200}}, 90));
    expect_consistent(result);
    EXPECT_EQ(result.iterations, 1);
    ASSERT_EQ(result.states.size(), 1u);
    EXPECT_EQ(result.states[0], (RoutingState{{{3, 2}}, 90}));
    ASSERT_EQ(result.events.size(), 2u);
    EXPECT_EQ(result.events[0].reference->origin, result.events[1].reference->origin);
    EXPECT_EQ(result.events[0].reference->rotation, 90.0);
    EXPECT_EQ(result.total_cost, 0.0);
    EXPECT_EQ(result.graph_nodes, 1);
}

TEST(RouteSearch, TurnsWithPlacedBends) {
    // Bends dear enough that one bend beats three.
    RouterSettings s;
    s.bend90_cost = 30.0;
    OpticalRouter r = s.make();
    // Leave along +x, arrive travelling +y: one left bend.
    const OpticalRouterResult result = route(r, Net({{0, 0}}, 0, {{1500, 1500}}, 90));
    expect_consistent(result);
    EXPECT_EQ(result.num_bends_90, 1);
    ASSERT_EQ(result.events.size(), 3u);
    EXPECT_EQ(result.events[1].kind, PathEventKind::bend90);
    EXPECT_EQ(result.events[1].crossed_net, -1);
    EXPECT_EQ(result.events[1].reference->component, r.bend90_stamp.reference.component);
    // Twenty straight steps and the bend (five cells each way) make up the way.
    EXPECT_EQ(result.total_cost, 20.0 + r.bend90_stamp.cost);
}

TEST(RouteSearch, AroundObstaclesNeverThroughThem) {
    OpticalRouter r = RouterSettings{}.make();
    add_box(r, 1450, -1050, 1550, 1050);  // a wall across the way at x = 15, y = -10..10
    const OpticalRouterResult result = route(r, Net({{0, 0}}, 0, {{3000, 0}}, 0));
    expect_consistent(result);
    EXPECT_EQ(result.num_bends_90, 4);
    for (const RoutingState& s : result.states)
        EXPECT_FALSE(r.grid.cell_state(s.cell).obstacle) << s.cell[0] << ", " << s.cell[1];
    // The placed bends, drawn on the grid, keep off the wall too.
    std::vector<Cell> cells;
    for (const PathEvent& event : result.events) {
        if (event.kind != PathEventKind::bend90) continue;
        ASSERT_GT(r.reference_cells(*event.reference, cells), 0);
        for (const Cell& c : cells) EXPECT_FALSE(r.grid.cell_state(c).obstacle) << c[0] << ", " << c[1];
    }
}

TEST(RouteSearch, EndpointFailures) {
    OpticalRouter r = RouterSettings{}.make();
    struct Case {
        Net net;
        std::string message;
    };
    const std::vector<Case> cases{
        {Net({{0, 0}}, 45, {{1000, 0}}, 0), "Source port input direction is diagonal, but diagonal routing is disabled."},
        {Net({{0, 0}}, 10, {{1000, 0}}, 0),
         "Source port input direction does not match any accepted routing orientation."},
        {Net({{0, 0}}, 0, {{1000, 0}}, 135), "Target port input direction is diagonal, but diagonal routing is disabled."},
        {Net({{0, 0}}, 0, {{1000, 0}}, 91), "Target port input direction does not match any accepted routing orientation."},
        // The source is checked first.
        {Net({{0, 0}}, 45, {{1000, 0}}, 91), "Source port input direction is diagonal, but diagonal routing is disabled."},
        {Net({{0, 0}}, 0, {{60'000'000'000, 0}}, 0), "Routing search bounds exceed packed routing-state key range."},
        {Net({{-53'000'000'000, 0}}, 0, {{0, 0}}, 0), "Routing search bounds exceed packed routing-state key range."},
    };
    for (const Case& c : cases) {
        const OpticalRouterResult result = route(r, c.net);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.failure_message, c.message);
        EXPECT_EQ(result.setup_time_us, 0);
        EXPECT_EQ(result.queue_pushes, 0);
        EXPECT_TRUE(result.states.empty());
    }
}

TEST(RouteSearch, MarginOfTheSearchArea) {
    // The default margin: four bend stamp sides plus half the distance (10 cells here).
    OpticalRouter r = RouterSettings{}.make();
    const int64_t margin = 4 * std::max(r.bend90_stamp.size[0], r.bend90_stamp.size[1]) + 5;
    const int64_t inside = (int64_t(max_state_coordinate) - margin) * 100;
    EXPECT_TRUE(route(r, Net({{inside - 1000, 0}}, 0, {{inside, 0}}, 0)).success);
    EXPECT_EQ(route(r, Net({{inside - 900, 0}}, 0, {{inside + 100, 0}}, 0)).failure_message,
              "Routing search bounds exceed packed routing-state key range.");

    // A wall over the whole height of its tile: the default margin leaves room to pass below it,
    // a given margin of 0 does not.
    for (int64_t given : {int64_t(-1), int64_t(0)}) {
        RouterSettings s;
        s.search_margin = given;
        OpticalRouter walled = s.make();
        add_box(walled, 1450, -50, 1550, 6350);
        const OpticalRouterResult result = route(walled, Net({{0, 0}}, 0, {{3000, 0}}, 0));
        EXPECT_EQ(result.success, given < 0) << result.failure_message;
    }
}

TEST(RouteSearch, IterationCapAndDiagnosis) {
    RouterSettings s;
    s.max_iterations = 0;
    OpticalRouter r = s.make();
    OpticalRouterResult result = route(r, Net({{0, 0}}, 0, {{1000, 0}}, 0));
    EXPECT_EQ(result.failure_message, "No path found after 0 iterations.");
    EXPECT_EQ(result.iterations, 0);
    EXPECT_EQ(result.graph_nodes, 1);
    EXPECT_EQ(result.queue_pushes, 1);

    r.max_iterations = 5;
    result = route(r, Net({{0, 0}}, 0, {{1000, 0}}, 0));
    EXPECT_EQ(result.failure_message, "No path found after 5 iterations.");
    EXPECT_EQ(result.iterations, 5);
    EXPECT_EQ(result.total_cost, 0.0);
    EXPECT_TRUE(result.states.empty());

    // A target walled in: the open list runs dry and the message says where to look.
    r.max_iterations = 100000;
    const std::string advice =
        " Check endpoint placement, set 'collision_layers' to only the layers intended to block routing, or set "
        "'include_port_references_as_obstacles' to false.";
    add_box(r, 1850, -350, 2150, 350);
    result = route(r, Net({{0, 0}}, 0, {{2000, 0}}, 0));
    EXPECT_FALSE(result.success);
    const std::string expected_tail =
        " iterations. The target port near (0.02, 0) appears to be inside or too close to an obstacle." + advice;
    ASSERT_GE(result.failure_message.size(), expected_tail.size());
    EXPECT_EQ(result.failure_message.substr(result.failure_message.size() - expected_tail.size()), expected_tail);
    EXPECT_EQ(result.failure_message,
              "No path found after " + std::to_string(result.iterations) + expected_tail);
    EXPECT_GT(result.iterations, 5);

    add_box(r, -150, -350, 150, 350);
    result = route(r, Net({{0, 0}}, 0, {{2000, 0}}, 0));
    EXPECT_EQ(result.failure_message, "No path found after " + std::to_string(result.iterations) +
                                          " iterations. The source and target ports near (0, 0) and (0.02, 0) "
                                          "appear to be inside or too close to an obstacle." +
                                          advice);
}

TEST(RouteSearch, ProgressEvery256Iterations) {
    RouterSettings s;
    s.max_iterations = 600;
    OpticalRouter r = s.make();
    add_box(r, 1850, -350, 2150, 350);
    std::vector<int> heard;
    const std::function<void(int)> progress = [&heard](int n) { heard.push_back(n); };
    const OpticalRouterResult result = route(r, Net({{0, 0}}, 0, {{2000, 0}}, 0), -1, true, &progress);
    ASSERT_EQ(result.iterations, 600) << result.failure_message;
    EXPECT_EQ(heard, (std::vector<int>{256, 512}));
    const std::function<void(int)> empty;
    EXPECT_EQ(route(r, Net({{0, 0}}, 0, {{2000, 0}}, 0), -1, true, &empty).iterations, 600);
}

// The caller's stop is asked with the progress, every 256 iterations; once it answers true the
// search ends with the interrupted message, and so does every later search, without asking again.
TEST(RouteSearch, AStopRequestEndsTheSearch) {
    RouterSettings s;
    s.max_iterations = 100000;
    OpticalRouter r = s.make();
    add_box(r, 1850, -350, 2150, 350);  // the target walled in: the search would run dry
    int asked = 0;
    r.interrupted = [&asked] { return ++asked == 2; };
    OpticalRouterResult result = route(r, Net({{0, 0}}, 0, {{2000, 0}}, 0));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.failure_message, interrupted_message);
    EXPECT_EQ(result.iterations, 511);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(r.stopped);
    result = route(r, Net({{0, 0}}, 0, {{1000, 0}}, 0));
    EXPECT_EQ(result.failure_message, interrupted_message);
    EXPECT_EQ(asked, 2);
}

TEST(RouteSearch, OtherRoutesOnTheEndpointConnection) {
    OpticalRouter r = RouterSettings{}.make();
    // The net's own ports lie 300 units outside its route ports, so four cells join each pair.
    const Port source = port_at({{-300, 0}}, 180);
    const Port source_route = port_at({{0, 0}}, 180);
    const Port target = port_at({{2300, 0}}, 0);
    const Port target_route = port_at({{2000, 0}}, 0);
    r.grid.occupy(Cell{{-2, 0}}, OccupancySlot::horizontal, 5);

    OpticalRouterResult strict = r.find_route(source_route, target_route, source, target, SBendFactory{}, -1, true,
                                              nullptr);
    EXPECT_EQ(strict.failure_message, "No path found after 0 iterations.");
    EXPECT_EQ(strict.blocking_nets, (std::vector<uint64_t>{5}));
    EXPECT_TRUE(strict.violating_nets.empty());
    EXPECT_EQ(strict.iterations, 0);

    OpticalRouterResult soft = r.find_route(source_route, target_route, source, target, SBendFactory{}, -1, false,
                                            nullptr);
    expect_consistent(soft);
    EXPECT_EQ(soft.violating_nets, (std::vector<uint64_t>{5}));

    // The net's own reservation there is not its route: no conflict.
    r.grid.release(Cell{{-2, 0}}, OccupancySlot::horizontal, 5);
    r.grid.occupy(Cell{{22, 0}}, OccupancySlot::general, 6);
    r.grid.update_reservation(Cell{{22, 0}}, OccupancySlot::general, 6, true);
    strict = r.find_route(source_route, target_route, source, target, SBendFactory{}, -1, true, nullptr);
    EXPECT_TRUE(strict.success) << strict.failure_message;
    EXPECT_TRUE(strict.violating_nets.empty());
}

// Other nets' routes as vertical walls of cells over the whole height of their tiles, one net per
// x: no way around them in a search area of margin 0.
struct Walls {
    OpticalRouter r;
    explicit Walls(std::vector<int32_t> xs, bool with_crossing = true) {
        RouterSettings s;
        s.search_margin = 0;
        if (with_crossing) s.crossing = test_support::plus_crossing();
        r = s.make();
        uint64_t net = 9;
        for (int32_t x : xs) occupy_line(r.grid, Cell{{x, -256}}, Cell{{x, 255}}, OccupancySlot::vertical, net++);
    }
};

TEST(RouteSearch, CrossingLimits) {
    const Net net({{0, 0}}, 0, {{4000, 0}}, 0);
    {
        Walls one({20});
        EXPECT_FALSE(route(one.r, net, 0).success);
        for (int64_t limit : {1, -1}) {
            const OpticalRouterResult result = route(one.r, net, limit);
            expect_consistent(result);
            EXPECT_EQ(result.num_crossings, 1);
            ASSERT_EQ(result.events.size(), 3u);
            EXPECT_EQ(result.events[1].kind, PathEventKind::crossing);
            EXPECT_EQ(result.events[1].crossed_net, 9);
            EXPECT_EQ(result.events[1].reference->origin, (Vector2i{{2000, 0}}));
            EXPECT_EQ(result.events[1].reference->component, one.r.crossing_stamp.reference.component);
            EXPECT_EQ(result.candidate_counts[4], result.accepted_counts[4]);
        }
    }
    {
        Walls two({12, 28});
        const OpticalRouterResult limited = route(two.r, net, 1);
        EXPECT_FALSE(limited.success);
        EXPECT_GT(limited.crossing_limit_candidates, 0);
        const OpticalRouterResult free = route(two.r, net, -1);
        expect_consistent(free);
        EXPECT_EQ(free.num_crossings, 2);
        EXPECT_EQ(free.crossing_limit_candidates, 0);
        EXPECT_EQ(route(two.r, net, 2).num_crossings, 2);
    }
    {
        // Without a crossing component the limit counts as 0.
        Walls plain({20}, false);
        const OpticalRouterResult result = route(plain.r, net, -1);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.candidate_counts[4], 0);
        EXPECT_EQ(result.blocking_nets, (std::vector<uint64_t>{9}));
    }
}

TEST(RouteSearch, SoftModePricesOverlaps) {
    // A wall two cells thick of net 7 over the whole height of its tile, crossings not allowed,
    // bends too dear to zigzag with.
    RouterSettings s;
    s.search_margin = 0;
    s.bend90_cost = 100.0;
    s.crossing = test_support::plus_crossing();
    OpticalRouter r = s.make();
    for (int32_t x : {20, 21}) occupy_line(r.grid, Cell{{x, -256}}, Cell{{x, 255}}, OccupancySlot::vertical, 7);
    const Net net({{0, 0}}, 0, {{4000, 0}}, 0);

    const OpticalRouterResult strict = route(r, net, 0, true);
    EXPECT_FALSE(strict.success);
    EXPECT_EQ(strict.blocking_nets, (std::vector<uint64_t>{7}));
    EXPECT_TRUE(strict.violating_nets.empty());

    // Soft mode runs straight through: the first overlap of a net costs ten crossings, each further
    // one a tenth of a crossing.
    const OpticalRouterResult soft = route(r, net, 0, false);
    expect_consistent(soft);
    EXPECT_EQ(soft.states.size(), 41u);
    EXPECT_DOUBLE_EQ(soft.total_cost, 40.0 + r.crossing_stamp.cost * 10.0 + r.crossing_stamp.cost * 0.1);
    EXPECT_EQ(soft.violating_nets, (std::vector<uint64_t>{7}));
    EXPECT_EQ(soft.num_crossings, 0);
}

}  // namespace
}  // namespace tessel::test_route_search
