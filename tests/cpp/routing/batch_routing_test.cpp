// Batch routing on real routers: the routing pass over net keys with its progress reports, the
// rip-up rounds that resolve a conflict the first pass cannot, the results with their totals,
// the history weight and the reservations left behind, and a failed port congestion avoidance.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "routing/batch_router.hpp"
#include "routing/batch_router_result.hpp"
#include "routing/optical_router.hpp"
#include "router_fixture.hpp"

namespace tessel::test_batch_routing {
namespace {

using test_support::add_box;
using test_support::port_at;
using test_support::RouterSettings;

bool same(const BatchRouterProgress& a, const BatchRouterProgress& b) {
    return a.round == b.round && a.routed == b.routed && a.total == b.total && a.remaining == b.remaining &&
           a.finished == b.finished;
}

// A router, a batch router on it and every progress report. Nets are entered with their route
// ports already in place, as port congestion avoidance leaves them, with access regions of one
// cell on each port.
struct Batch {
    OpticalRouter router;
    BatchRouter batch;
    std::vector<BatchRouterProgress> reports;
    std::vector<double> weights_seen;  // the router's history weight at every report

    explicit Batch(const RouterSettings& settings = RouterSettings{}, int32_t rounds = 0, double history_cost = 0.0,
                   int64_t crossing_limit = 0)
        : router(settings.make()), batch(&router, crossing_limit, rounds, history_cost, SBendFactory{}, nullptr) {
        batch.progress = [this](const BatchRouterProgress& p) {
            reports.push_back(p);
            weights_seen.push_back(router.history_weight);
        };
        batch.ports_adjusted = true;
    }

    // The route leaves `from` travelling along `out_direction` and arrives at `to` travelling along
    // `in_direction`.
    uint64_t add(const Vector2i& from, double out_direction, const Vector2i& to, double in_direction) {
        const Port source = port_at(from, out_direction + 180.0), target = port_at(to, in_direction);
        BatchRouterNet net{.key = batch.next_key++, .ends = {}, .ports = {source, target}, .route_ports = {source, target}};
        for (int end = 0; end < 2; ++end) {
            const Vector2i c = net.ports[end].center;
            net.instance_boxes[end] = net.access_rects[end] = net.saved_access_rects[end] = Box<int64_t, 2>{c, c};
        }
        refresh_access_cells(net, router);
        net.saved_access_cell_boxes = net.access_cell_boxes;
        net.saved_access_cell_counts = net.access_cell_counts;
        batch.nets.push_back(std::move(net));
        batch.reindex_nets();
        return batch.nets.back().key;
    }

    // The reports made between nets (search reports left out).
    std::vector<BatchRouterProgress> net_reports() const {
        std::vector<BatchRouterProgress> out;
        for (std::size_t i = 0; i < reports.size(); ++i)
            if (i + 1 == reports.size() || !same(reports[i], reports[i + 1])) out.push_back(reports[i]);
        return out;
    }
};

// Net 0 runs up x = 2000 through a gap between two walls; net 1 runs along y = 0 across that gap
// and has no way around net 0. Net 0 alone can go around net 1's target end, at more cost.
// With `crossing_cost` set, a crossing is given and net 1 may cross net 0.
Batch crossing_in_the_gap(int32_t rounds, double history_cost = 0.0, double crossing_cost = -1.0) {
    RouterSettings settings;
    settings.search_margin = 0;  // the walls reach the edge of their tiles: nothing goes around them
    if (crossing_cost >= 0) {
        settings.crossing = test_support::plus_crossing();
        settings.crossing_cost = crossing_cost;
    }
    Batch b(settings, rounds, history_cost, crossing_cost >= 0 ? -1 : 0);
    add_box(b.router, 1000, -12800, 3000, -2100);
    add_box(b.router, 1000, 2100, 3000, 12700);
    b.add(Vector2i{{2000, -2000}}, 90, Vector2i{{2000, 2000}}, 90);
    b.add(Vector2i{{0, 0}}, 0, Vector2i{{2600, 0}}, 0);
    return b;
}

// How many of the cells that the route's steps enter (every state but the first) the net owns.
int64_t owned_cells(const OpticalRouter& router, const OpticalRouterResult& result) {
    int64_t n = 0;
    for (std::size_t i = 1; i < result.states.size(); ++i) {
        bool owned = false;
        for (uint8_t slot = 0; slot < slot_count; ++slot)
            owned = owned || router.grid.owner_count(result.states[i].cell, OccupancySlot(slot), result.net_key) > 0;
        n += owned;
    }
    return n;
}

TEST(BatchRouting, RipUpRoundReroutesTheBlockerAfterTheFailedNet) {
    Batch once = crossing_in_the_gap(0);
    const BatchRouterResult first = once.batch.route_all();
    ASSERT_EQ(first.routes.size(), 2u);
    ASSERT_TRUE(first.routes[0].success) << first.routes[0].failure_message;
    EXPECT_EQ(first.routes[0].num_bends_90, 0);
    EXPECT_FALSE(first.routes[1].success);
    EXPECT_EQ(first.routes[1].blocking_nets, (std::vector<uint64_t>{0}));
    EXPECT_EQ(first.reroute_time_us, 0);
    EXPECT_TRUE(same(once.reports.back(), BatchRouterProgress{1, 2, 2, 0, true}));

    Batch twice = crossing_in_the_gap(3);
    const BatchRouterResult result = twice.batch.route_all();
    ASSERT_EQ(result.routes.size(), 2u);
    for (const OpticalRouterResult& route : result.routes) ASSERT_TRUE(route.success) << route.failure_message;
    EXPECT_EQ(result.routes[0].net_key, 0u);
    EXPECT_EQ(result.routes[1].net_key, 1u);
    EXPECT_GE(result.routes[0].num_bends_90, 4);  // net 0 now goes around net 1's end
    EXPECT_EQ(result.routes[1].num_bends_90, 0);
    EXPECT_EQ(result.successful_nets, 2);
    EXPECT_EQ(result.failed_nets, 0);
    EXPECT_EQ(result.total_cost, result.routes[0].total_cost + result.routes[1].total_cost);
    EXPECT_EQ(result.worst_net_cost, std::max(result.routes[0].total_cost, result.routes[1].total_cost));
    EXPECT_EQ(result.total_crossings, 0);
    // Pass 1 over both nets, the round's pass over the failed net then its blocker, a second
    // round that finds nothing to do, and the final report.
    const std::vector<BatchRouterProgress> expected{{1, 1, 2, 1, false}, {1, 2, 2, 0, false}, {2, 1, 2, 1, false},
                                                    {2, 2, 2, 0, false}, {2, 2, 2, 0, true}};
    const std::vector<BatchRouterProgress> seen = twice.net_reports();
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(same(seen[i], expected[i])) << i;
    // Both final routes are in the grid; no access region is reserved any more.
    for (const OpticalRouterResult& route : result.routes)
        EXPECT_EQ(owned_cells(twice.router, route), int64_t(route.states.size()) - 1) << route.net_key;
    for (const BatchRouterNet& net : twice.batch.nets)
        for (int end = 0; end < 2; ++end)
            EXPECT_FALSE(twice.router.grid.cell_state(net.access_cell_boxes[end].min).obstacle);
}

// The batch run state of `n` nets with every routable net's access reserved, as a run starts.
struct RunState {
    std::vector<OpticalRouterResult> results;
    std::vector<uint8_t> has_result, committed, reserved, displaced;

    explicit RunState(Batch& b)
        : results(b.batch.nets.size()),
          has_result(b.batch.nets.size()),
          committed(b.batch.nets.size()),
          reserved(b.batch.nets.size()),
          displaced(b.batch.nets.size()) {
        reserve_all_access(b.router, b.batch.nets, reserved);
    }
    void route(Batch& b, const std::vector<uint64_t>& keys) {
        b.batch.route_keys(keys, results, has_result, committed, reserved, displaced, false, 1);
    }
};

TEST(BatchRouting, DiagnosisNamesTheNetsInTheWayOnlyWhenARoundMayFollow) {
    for (const bool more_rounds : {false, true}) {
        Batch b = crossing_in_the_gap(1);
        RunState run(b);
        run.route(b, {0});
        b.batch.route_keys({1}, run.results, run.has_result, run.committed, run.reserved, run.displaced, more_rounds, 1);
        const OpticalRouterResult& failed = run.results[1];
        ASSERT_FALSE(failed.success);
        EXPECT_EQ(failed.blocking_nets, (std::vector<uint64_t>{0}));
        EXPECT_EQ(failed.violating_nets, more_rounds ? std::vector<uint64_t>{0} : std::vector<uint64_t>{});
        // The failed net gets its access regions back and enters nothing into the grid.
        EXPECT_EQ(run.reserved, (std::vector<uint8_t>{0, 1}));
        EXPECT_EQ(run.committed, (std::vector<uint8_t>{1, 0}));
        EXPECT_TRUE(b.router.grid.cell_state(b.batch.nets[1].access_cell_boxes[1].min).obstacle);
    }
}

TEST(BatchRouting, CrossingResolutionMovesTheCrossedNetWhenTheSumCostsNoMore) {
    // An expensive crossing: net 0 goes around net 1's end. A cheap one: the two swap who crosses,
    // which costs the same in sum and is taken.
    for (const double crossing_cost : {200.0, 1.0}) {
        Batch b = crossing_in_the_gap(0, 0.0, crossing_cost);
        RunState run(b);
        run.route(b, {0});
        ASSERT_TRUE(run.results[0].success);
        run.route(b, {1});
        ASSERT_TRUE(run.results[0].success && run.results[1].success) << crossing_cost;
        EXPECT_EQ(run.results[1].num_crossings, 0);
        EXPECT_EQ(run.results[0].num_crossings, crossing_cost == 1.0 ? 1 : 0);
        if (crossing_cost != 1.0) {
            EXPECT_GE(run.results[0].num_bends_90, 4);
        }
        EXPECT_EQ(run.has_result, (std::vector<uint8_t>{1, 1}));
        EXPECT_EQ(run.committed, (std::vector<uint8_t>{1, 1}));
        EXPECT_EQ(run.reserved, (std::vector<uint8_t>{0, 0}));
        EXPECT_EQ(run.displaced, (std::vector<uint8_t>{1, 0}));
        for (const OpticalRouterResult& r : run.results)
            EXPECT_EQ(owned_cells(b.router, r), int64_t(r.states.size()) - 1) << crossing_cost << " " << r.net_key;
        // The displaced route leaves history along its old way, under its direction of travel.
        EXPECT_EQ(b.router.grid.weighted_history(Cell{{20, -10}}, 90, 1.0), 1.0);
        EXPECT_EQ(b.router.grid.weighted_history(Cell{{20, -10}}, 0, 1.0), 0.0);
    }
}

TEST(BatchRouting, CrossingResolutionLeavesEveryNetAsItWasWhenNoMoveHelps) {
    // Net 2 crosses nets 0 and 1; moving either alone leaves the other in the way. The walls hold
    // nets 0 and 1 in one-cell slots up to their ports, so that nothing passes their ends.
    RouterSettings settings;
    settings.search_margin = 0;
    settings.crossing = test_support::plus_crossing();
    Batch b(settings, 0, 0.0, -1);
    for (const auto& [x0, x1] : {std::pair{1000, 1400}, std::pair{1600, 2400}, std::pair{2600, 3000}}) {
        add_box(b.router, x0, -12800, x1, -1800);
        add_box(b.router, x0, 1800, x1, 12700);
    }
    b.add(Vector2i{{1500, -2000}}, 90, Vector2i{{1500, 2000}}, 90);
    b.add(Vector2i{{2500, -2000}}, 90, Vector2i{{2500, 2000}}, 90);
    b.add(Vector2i{{0, 0}}, 0, Vector2i{{4000, 0}}, 0);
    RunState run(b);
    run.route(b, {0, 1});
    const std::vector<OpticalRouterResult> before = run.results;
    run.route(b, {2});
    ASSERT_TRUE(run.results[2].success) << run.results[2].failure_message;
    EXPECT_EQ(run.results[2].num_crossings, 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(run.results[k].states, before[k].states);
        EXPECT_EQ(owned_cells(b.router, run.results[k]), int64_t(before[k].states.size()) - 1);
        EXPECT_EQ(b.router.grid.weighted_history(Cell{{k == 0 ? 15 : 25, -10}}, 90, 1.0), 0.0);
    }
    EXPECT_EQ(run.committed, (std::vector<uint8_t>{1, 1, 1}));
    EXPECT_EQ(run.reserved, (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(run.displaced, (std::vector<uint8_t>{0, 0, 0}));
}

TEST(BatchRouting, TimingsAndTheFirstRoundThatFindsNothing) {
    Batch b(RouterSettings{}, 5);
    b.add(Vector2i{{0, 0}}, 0, Vector2i{{3000, 0}}, 0);
    b.add(Vector2i{{0, 2000}}, 0, Vector2i{{3000, 2000}}, 0);
    const BatchRouterResult result = b.batch.route_all();
    EXPECT_EQ(result.total_nets, 2);
    EXPECT_EQ(result.successful_nets, 2);
    EXPECT_TRUE(same(b.reports.back(), BatchRouterProgress{1, 2, 2, 0, true}));
    for (int64_t t : {result.prepare_time_us, result.initial_route_time_us, result.reroute_time_us,
                      result.cleanup_time_us})
        EXPECT_GE(t, 0);
    EXPECT_GE(result.route_all_time_us,
              result.prepare_time_us + result.initial_route_time_us + result.reroute_time_us + result.cleanup_time_us);
}

TEST(BatchRouting, FailedNetsWithNothingCommittedInTheirWayEndTheRoundsAtOnce) {
    RouterSettings settings;
    settings.search_margin = 0;
    Batch b(settings, 4);
    add_box(b.router, 1400, -12800, 1600, 12700);  // a wall no route can pass
    b.add(Vector2i{{0, 0}}, 0, Vector2i{{3000, 0}}, 0);
    b.add(Vector2i{{0, 3000}}, 0, Vector2i{{1000, 3000}}, 0);
    const BatchRouterResult result = b.batch.route_all();
    ASSERT_EQ(result.routes.size(), 2u);
    EXPECT_FALSE(result.routes[0].success);
    EXPECT_FALSE(result.routes[0].failure_message.empty());
    EXPECT_TRUE(result.routes[1].success);
    EXPECT_EQ(result.failed_nets, 1);
    EXPECT_EQ(result.worst_net_cost, result.routes[1].total_cost);
    EXPECT_EQ(result.total_cost, result.routes[1].total_cost);
    EXPECT_TRUE(same(b.reports.back(), BatchRouterProgress{1, 2, 2, 0, true}));
}

// A stop asked before each net ends the run after the net in hand: no further net is searched,
// no rip-up round follows, and the nets not reached come back as not routed.
TEST(BatchRouting, AStopRequestEndsTheRunAfterTheNetInHand) {
    Batch b(RouterSettings{}, 3);
    for (int64_t y : {0, 2000, 4000}) b.add(Vector2i{{0, y}}, 0, Vector2i{{3000, y}}, 0);
    int asked = 0;
    b.router.interrupted = [&asked] { return ++asked == 2; };
    const BatchRouterResult result = b.batch.route_all();
    ASSERT_EQ(result.routes.size(), 3u);
    EXPECT_TRUE(result.routes[0].success);
    EXPECT_EQ(result.routes[1].failure_message, "Net was not routed.");
    EXPECT_EQ(result.routes[2].failure_message, "Net was not routed.");
    EXPECT_EQ(result.successful_nets, 1);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(same(b.reports.back(), BatchRouterProgress{1, 3, 3, 0, true}));
}

TEST(BatchRouting, NoNets) {
    Batch b(RouterSettings{}, 2);
    const BatchRouterResult result = b.batch.route_all();
    EXPECT_TRUE(result.routes.empty());
    EXPECT_EQ(result.total_nets + result.successful_nets + result.failed_nets + result.total_crossings, 0);
    EXPECT_EQ(result.total_cost, 0.0);
    EXPECT_EQ(result.worst_net_cost, 0.0);
    ASSERT_EQ(b.reports.size(), 1u);
    EXPECT_TRUE(same(b.reports[0], BatchRouterProgress{1, 0, 0, 0, true}));
}

TEST(BatchRouting, HistoryWeightDuringTheRunAndAfterIt) {
    struct Case {
        double entry_weight, history_cost, during;
    };
    for (const Case& c : {Case{0.0, 2.5, 2.5}, Case{0.75, 2.5, 0.75}, Case{0.0, 0.0, 0.0}}) {
        Batch b(RouterSettings{}, 1, c.history_cost);
        b.router.history_weight = c.entry_weight;
        b.add(Vector2i{{0, 0}}, 0, Vector2i{{3000, 0}}, 0);
        b.batch.route_all();
        ASSERT_GE(b.weights_seen.size(), 2u);
        EXPECT_EQ(b.weights_seen.front(), c.during);  // a report of the pass
        EXPECT_EQ(b.weights_seen.back(), c.entry_weight);  // the final report, after cleanup
        EXPECT_EQ(b.router.history_weight, c.entry_weight);
    }
}

TEST(BatchRouting, ResultsAreSortedByKeyWhateverTheRoutingOrder) {
    Batch b(RouterSettings{}, 0);
    for (int64_t y : {0, 2000, 4000}) b.add(Vector2i{{0, y}}, 0, Vector2i{{3000, y}}, 0);
    b.add(Vector2i{{0, 6000}}, 0, Vector2i{{3000, 6000}}, 0);
    b.batch.nets[3].message = "Unroutable.";
    std::reverse(b.batch.nets.begin(), b.batch.nets.end());
    b.batch.reindex_nets();
    const BatchRouterResult result = b.batch.route_all();
    ASSERT_EQ(result.routes.size(), 4u);
    for (uint64_t k = 0; k < 4; ++k) EXPECT_EQ(result.routes[k].net_key, k);
    EXPECT_EQ(result.successful_nets, 3);
    EXPECT_EQ(result.failed_nets, 1);
    // A net with a message fails with it, keeps its resolved ports and is never searched.
    const OpticalRouterResult& failed = result.routes[3];
    EXPECT_EQ(failed.failure_message, "Unroutable.");
    ASSERT_TRUE(failed.source_port && failed.target_port);
    EXPECT_EQ(failed.source_port->center, (Vector2i{{0, 6000}}));
    EXPECT_EQ(failed.iterations, 0);
    EXPECT_TRUE(failed.states.empty());
}

TEST(BatchRouting, PassOverKeysReportsPerKeyAndSkipsUnknownKeys) {
    Batch b(RouterSettings{}, 0);
    b.add(Vector2i{{0, 0}}, 0, Vector2i{{3000, 0}}, 0);
    const std::size_t n = b.batch.nets.size();
    std::vector<OpticalRouterResult> results(n);
    std::vector<uint8_t> has_result(n), committed(n), reserved(n), displaced(n);
    b.batch.route_keys({}, results, has_result, committed, reserved, displaced, false, 1);
    EXPECT_TRUE(b.reports.empty());
    b.batch.route_keys({7, 0}, results, has_result, committed, reserved, displaced, false, 4);
    const std::vector<BatchRouterProgress> seen = b.net_reports();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(same(seen[0], BatchRouterProgress{4, 1, 2, 1, false}));
    EXPECT_TRUE(same(seen[1], BatchRouterProgress{4, 2, 2, 0, false}));
    EXPECT_EQ(has_result, (std::vector<uint8_t>{1}));
    EXPECT_EQ(committed, (std::vector<uint8_t>{1}));
    const int64_t cells = owned_cells(b.router, results[0]);
    EXPECT_EQ(cells, int64_t(results[0].states.size()) - 1);
    // Routing a committed net again replaces its route instead of entering a second one.
    const OpticalRouterResult before = results[0];
    b.batch.route_keys({0, 0}, results, has_result, committed, reserved, displaced, false, 1);
    ASSERT_TRUE(results[0].success) << results[0].failure_message;
    EXPECT_EQ(results[0].states, before.states);
    EXPECT_EQ(committed, (std::vector<uint8_t>{1}));
    b.batch.mark_result(results[0], false);
    EXPECT_EQ(owned_cells(b.router, results[0]), 0);
}

TEST(BatchRouting, FailedCongestionAvoidanceFailsEveryNet) {
    Batch b(RouterSettings{}, 3);
    b.add(Vector2i{{0, 0}}, 0, Vector2i{{3000, 0}}, 0);
    b.add(Vector2i{{0, 2000}}, 0, Vector2i{{3000, 2000}}, 0);
    auto device = std::make_shared<Component>("device", std::make_shared<Technology>());
    device->ports["p"] = std::make_shared<Port>(port_at(Vector2i{{0, 0}}, 180));
    auto reference = std::make_shared<Reference>(device);
    for (BatchRouterNet& net : b.batch.nets) net.ends = {ReferencePort{reference, "p", 5}, ReferencePort{reference, "p", 0}};
    b.batch.ports_adjusted = false;
    ErrorHandler expected;
    reference->get_repetition(5, expected);
    ASSERT_TRUE(expected.has_error());

    const BatchRouterResult result = b.batch.route_all();
    ASSERT_EQ(result.routes.size(), 2u);
    for (uint64_t k = 0; k < 2; ++k) {
        const OpticalRouterResult& r = result.routes[k];
        EXPECT_EQ(r.net_key, k);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.failure_message, expected.message);
        EXPECT_FALSE(r.source_port || r.target_port);
    }
    EXPECT_EQ(result.failed_nets, 2);
    EXPECT_EQ(result.total_nets, 2);
    EXPECT_EQ(result.initial_route_time_us + result.reroute_time_us + result.cleanup_time_us, 0);
    ASSERT_EQ(b.reports.size(), 1u);
    EXPECT_TRUE(same(b.reports[0], BatchRouterProgress{0, 2, 2, 0, true}));
    EXPECT_EQ(b.router.grid.tile_count(), 0u);  // nothing was reserved or routed
}

}  // namespace
}  // namespace tessel::test_batch_routing
