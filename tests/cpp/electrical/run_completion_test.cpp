// The end of whole routing runs: nets left out with their warnings, nets that joined a left-out
// net going with it, nets of one conductor joined instead of routed, and repeatable results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "electrical/electrical_messages.hpp"
#include "run_fixtures.hpp"

namespace tessel {
namespace {

using test_support::box;
using test_support::box_polygon;
using test_support::clearance_faults;
using test_support::joins_terminals;
using test_support::pad_net;
using test_support::pt;
using test_support::RunBench;

const ElectricalRule metal1{Layer{1, 0}, 1000, 1000};

// A wall with a gap for one wire. Net 0 and net 2 must both cross it; net 1 shares net 0's start
// pad (one conductor with it) and stays on the left.
RunBench joined_bench() {
    ElectricalNet feeder = pad_net(pt(4000, 17000), pt(36000, 17000));
    ElectricalNet branch = pad_net(pt(4000, 17500), pt(8000, 30000));
    ElectricalNet other = pad_net(pt(6000, 23000), pt(34000, 23000));
    return RunBench({metal1}, 40000, {{0, box(19000, 0, 21000, 18000)}, {0, box(19000, 22000, 21000, 40000)}},
                    {feeder, branch, other});
}

TEST(ElectricalRunCompletion, ANetJoinedToALeftOutNetIsLeftOutToo) {
    RunBench bench = joined_bench();
    bench.run(2, true, true);
    ASSERT_FALSE(bench.errors.has_error()) << bench.errors.message;
    EXPECT_EQ(bench.router->group_of_net, (std::vector<int64_t>{0, 0, 2}));
    ASSERT_EQ(bench.routes.size(), 3u);
    ASSERT_EQ(bench.errors.warnings.size(), 2u) << bench.errors.message;
    EXPECT_EQ(bench.errors.warnings[0].rfind("Net 0: could not be kept apart from net 2 near (", 0), 0u)
        << bench.errors.warnings[0];
    EXPECT_NE(bench.errors.warnings[0].find(") in the best of 2 passes."), std::string::npos);
    EXPECT_EQ(bench.errors.warnings[1], "Net 1: joined net 0, which was left out.");
    EXPECT_TRUE(bench.routes[0].paths.empty());
    EXPECT_TRUE(bench.routes[1].paths.empty());
    EXPECT_TRUE(joins_terminals(bench.nets[2], bench.routes[2]));
    EXPECT_TRUE(clearance_faults(bench).empty());
}

TEST(ElectricalRunCompletion, WithoutJoiningOnlyTheOffenderIsLeftOut) {
    RunBench bench = joined_bench();
    bench.run(2, true, false);
    ASSERT_FALSE(bench.errors.has_error()) << bench.errors.message;
    ASSERT_EQ(bench.errors.warnings.size(), 1u) << bench.errors.message;
    EXPECT_TRUE(bench.routes[0].paths.empty());
    EXPECT_TRUE(joins_terminals(bench.nets[1], bench.routes[1]));
    EXPECT_TRUE(joins_terminals(bench.nets[2], bench.routes[2]));
}

TEST(ElectricalRunCompletion, ANetWhoseEndsAreAlreadyJoinedIsNotRouted) {
    // Two nets of one conductor: their start pads overlap and so do their end pads. The first in
    // processing order (longer first, input order among equals) is routed; the other is already
    // connected through it.
    const ElectricalNet longer = pad_net(pt(5000, 10000), pt(35000, 10000));
    const ElectricalNet shorter = pad_net(pt(5000, 10500), pt(34000, 10000));
    const ElectricalNet same_length = pad_net(pt(5000, 10500), pt(34500, 10000));
    struct Case {
        std::vector<ElectricalNet> nets;
        size_t routed;
    };
    for (const Case& c : {Case{{shorter, longer}, 1}, Case{{longer, shorter}, 0}, Case{{same_length, longer}, 0},
                          Case{{longer, same_length}, 0}}) {
        for (bool join : {true, false}) {
            RunBench bench({metal1}, 40000, {}, c.nets);
            bench.run(3, false, join);
            ASSERT_FALSE(bench.errors.has_error()) << bench.errors.message;
            EXPECT_TRUE(bench.errors.warnings.empty());
            EXPECT_TRUE(joins_terminals(bench.nets[c.routed], bench.routes[c.routed])) << join;
            EXPECT_EQ(bench.routes[1 - c.routed].paths.empty(), join) << c.routed;
        }
    }
    // Alone in its group a net is routed even when its pads touch each other.
    ElectricalNet short_net = pad_net(pt(5000, 5000), pt(6500, 5000));
    RunBench alone({metal1}, 40000, {}, {short_net});
    alone.run(1, false, true);
    ASSERT_FALSE(alone.errors.has_error()) << alone.errors.message;
    EXPECT_TRUE(joins_terminals(alone.nets[0], alone.routes[0]));
}

void expect_same_routes(const std::vector<ElectricalRoute>& a, const std::vector<ElectricalRoute>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].paths, b[i].paths) << i;
        EXPECT_EQ(a[i].path_rules, b[i].path_rules) << i;
        ASSERT_EQ(a[i].vias.size(), b[i].vias.size()) << i;
        for (size_t k = 0; k < a[i].vias.size(); ++k) {
            EXPECT_EQ(a[i].vias[k].x, b[i].vias[k].x);
            EXPECT_EQ(a[i].vias[k].y, b[i].vias[k].y);
            EXPECT_EQ(a[i].vias[k].via, b[i].vias[k].via);
        }
    }
}

TEST(ElectricalRunCompletion, TheSameRunTwiceGivesTheSameRoutes) {
    RunBench first = joined_bench(), second = joined_bench();
    first.run(4, true, true);
    second.run(4, true, true);
    EXPECT_EQ(first.errors.warnings, second.errors.warnings);
    expect_same_routes(first.routes, second.routes);
    // A second run over the same router starts from zeroed counters.
    std::vector<ElectricalRoute> again;
    ErrorHandler errors;
    route_electrical_nets(again, *first.router, first.nets, 4, true, true, errors);
    EXPECT_EQ(errors.warnings, second.errors.warnings);
    expect_same_routes(again, second.routes);
}

}  // namespace
}  // namespace tessel
