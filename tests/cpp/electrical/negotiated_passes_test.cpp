// Whole routing runs on built meshes: routes that join their terminals on one and two layers,
// clearance between groups checked with the polygon booleans, failed searches with and without
// partial results, joined nets and the repeatability of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_fixtures.hpp"

namespace tessel::test_negotiated_passes {
namespace {

using test_support::box;
using test_support::clearance_faults;
using test_support::joins_terminals;
using test_support::metal1;
using test_support::metal2;
using test_support::pad_net;
using test_support::pt;
using test_support::RunBench;

TEST(ElectricalRun, NetsOnOneLayerJoinTheirTerminalsAndKeepApart) {
    RunBench bench({metal1}, 40000, {{0, box(19000, 0, 21000, 16000)}},
                   {pad_net(pt(5000, 10000), pt(35000, 10000)), pad_net(pt(5000, 25000), pt(35000, 30000)),
                    pad_net(pt(10000, 35000), pt(30000, 35000))});
    ASSERT_FALSE(bench.errors.has_error()) << bench.errors.message;
    bench.run(8);
    ASSERT_FALSE(bench.errors.has_error()) << bench.errors.message;
    ASSERT_EQ(bench.routes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(joins_terminals(bench.nets[i], bench.routes[i])) << i;
    EXPECT_TRUE(clearance_faults(bench).empty());
    EXPECT_EQ(bench.router->group_of_net, (std::vector<int64_t>{0, 1, 2}));
}

TEST(ElectricalRun, ANetChangesLayerThroughAVia) {
    RunBench bench({metal1, metal2}, 40000, {{1, box(0, 0, 20000, 40000)}},
                   {pad_net(pt(5000, 5000), pt(35000, 35000), 0, 1)}, {ElectricalVia{0b11, 0b11, 500, 500}});
    bench.run(4);
    ASSERT_FALSE(bench.errors.has_error()) << bench.errors.message;
    ASSERT_EQ(bench.routes.size(), 1u);
    const ElectricalRoute& route = bench.routes[0];
    EXPECT_TRUE(joins_terminals(bench.nets[0], route));
    ASSERT_FALSE(route.vias.empty());
    // The via stands where layer 1 is free of its obstacle.
    for (const ElectricalRouteVia& via : route.vias) EXPECT_GT(via.x, 20000 + 1000 + 500);
    EXPECT_TRUE(clearance_faults(bench).empty());
}

TEST(ElectricalRun, CrossingNetsPassEachOtherOnTheSecondLayer) {
    RunBench bench({metal1, metal2}, 40000, {},
                   {pad_net(pt(5000, 20000), pt(35000, 20000)), pad_net(pt(20000, 5000), pt(20000, 35000))},
                   {ElectricalVia{0b11, 0b11, 500, 500}});
    bench.run(10);
    ASSERT_FALSE(bench.errors.has_error()) << bench.errors.message;
    size_t vias = 0;
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(joins_terminals(bench.nets[i], bench.routes[i])) << i;
        vias += bench.routes[i].vias.size();
    }
    EXPECT_GE(vias, 2u) << "one net leaves layer 1 and comes back";
    EXPECT_TRUE(clearance_faults(bench).empty());
}

// Net i ends inside a box obstacle for i in `walled`, so its search fails; the others route freely.
RunBench failing_bench(const std::vector<size_t>& walled, size_t count) {
    std::vector<ElectricalNet> nets;
    std::vector<std::pair<size_t, Box2i>> obstacles;
    for (size_t i = 0; i < count; ++i) {
        const int64_t y = 5000 + 8000 * static_cast<int64_t>(i);
        nets.push_back(pad_net(pt(5000, y), pt(35000, y)));
        if (std::find(walled.begin(), walled.end(), i) != walled.end())
            obstacles.push_back({0, box(33000, y - 3000, 37000, y + 3000)});
    }
    return RunBench({metal1}, 40000, obstacles, nets);
}

TEST(ElectricalRun, FailedSearchesEndTheRunOrBecomeWarnings) {
    // The text of each failure, from a run of that net alone.
    std::vector<std::string> alone;
    for (size_t i : {0u, 2u}) {
        const ElectricalNet net = failing_bench({i}, 3).nets[i];
        RunBench solo({metal1}, 40000, {{0, box(33000, net.end[1] - 3000, 37000, net.end[1] + 3000)}}, {net});
        solo.run(1);
        ASSERT_TRUE(solo.errors.has_error());
        alone.push_back(solo.errors.message);
    }

    RunBench strict = failing_bench({0, 2}, 3);
    strict.run(3);
    EXPECT_EQ(strict.errors.message, "Net 0: " + alone[0] + " Net 2: " + alone[1]);
    EXPECT_TRUE(strict.routes.empty());

    RunBench partial = failing_bench({0, 2}, 3);
    partial.run(3, true);
    ASSERT_FALSE(partial.errors.has_error()) << partial.errors.message;
    EXPECT_EQ(partial.errors.warnings, (std::vector<std::string>{"Net 0: " + alone[0], "Net 2: " + alone[1]}));
    ASSERT_EQ(partial.routes.size(), 3u);
    EXPECT_TRUE(partial.routes[0].paths.empty());
    EXPECT_TRUE(partial.routes[2].paths.empty());
    EXPECT_TRUE(joins_terminals(partial.nets[1], partial.routes[1]));
}

TEST(ElectricalRun, RunArgumentsOutsideTheRunAreNoRoute) {
    RunBench empty({metal1}, 40000, {}, {});
    empty.run(1);
    EXPECT_EQ(empty.errors.level, ErrorHandler::none);
    EXPECT_TRUE(empty.routes.empty());

    for (int64_t iterations : {0, -3}) {
        RunBench bench = failing_bench({}, 2);
        bench.routes.resize(5);
        bench.run(iterations);
        EXPECT_EQ(bench.errors.message, "Electrical routing needs at least one iteration.");
        EXPECT_TRUE(bench.routes.empty());
    }
    // An error held before the run keeps its text and leaves no routes.
    RunBench held = failing_bench({}, 2);
    held.errors.error("earlier");
    held.run(2);
    EXPECT_EQ(held.errors.message, "earlier");
    EXPECT_TRUE(held.routes.empty());
    // A track build past its limit keeps its own error; the passes change nothing of it.
    RunBench limited = failing_bench({}, 2);
    limited.router->track_line_limit = 1;
    ErrorHandler build_errors;
    limited.router->build_tracks({5000}, {5000}, build_errors);
    ASSERT_TRUE(build_errors.has_error());
    limited.run(2);
    EXPECT_EQ(limited.errors.message, build_errors.message);
    EXPECT_TRUE(limited.routes.empty());
}

}  // namespace
}  // namespace tessel::test_negotiated_passes
