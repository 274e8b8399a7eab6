// The end of whole routing runs: nets left out with their warnings, nets that joined a left-out
// net going with it, nets of one conductor joined instead of routed, and repeatable results.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "electrical/clearance_conflicts.hpp"
#include "electrical/electrical_messages.hpp"
#include "electrical/electrical_run_state.hpp"
#include "run_fixtures.hpp"

namespace tessel::test_run_completion {
namespace {

using test_support::box;
using test_support::box_polygon;
using test_support::clearance_faults;
using test_support::joins_terminals;
using test_support::metal1;
using test_support::pad_net;
using test_support::pt;
using test_support::RunBench;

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

// The end of a run as first written: the whole clearance check after every net left out. The
// kept check must leave out the same nets with the same warnings.
void leave_out_by_full_checks(electrical_run::Run& run, std::vector<bool>& dropped) {
    run.routes = run.best_routes;
    run.joined_nets = run.best_joined_nets;
    while (true) {
        std::vector<RuleMetal> metal;
        std::vector<ClearanceConflict> conflicts;
        ASSERT_TRUE(run.router.clearance_conflicts(run.nets, run.errors, run.routes, metal, conflicts));
        if (conflicts.empty()) return;
        std::vector<int64_t> offences(run.nets.size(), 0);
        for (const ClearanceConflict& c : conflicts) ++offences[static_cast<size_t>(c.offender)];
        const size_t worst = static_cast<size_t>(std::max_element(offences.begin(), offences.end()) - offences.begin());
        ASSERT_FALSE(dropped[worst]);
        for (const ClearanceConflict& c : conflicts)
            if (static_cast<size_t>(c.offender) == worst) {
                run.errors.warning(net_message(run.nets, worst,
                                               "could not be kept apart from net " + std::to_string(c.hit) + " near " +
                                                   user_units_point_text(Vector2i{{c.x, c.y}}) + " in the best of " +
                                                   std::to_string(run.iterations) + " passes."));
                break;
            }
        run.routes[worst] = ElectricalRoute{};
        dropped[worst] = true;
        for (bool again = true; again;) {
            again = false;
            for (size_t h = 0; h < run.nets.size(); ++h) {
                if (dropped[h]) continue;
                for (uint64_t j : run.joined_nets[h])
                    if (dropped[j]) {
                        run.errors.warning(
                            net_message(run.nets, h, "joined net " + std::to_string(j) + ", which was left out."));
                        run.routes[h] = ElectricalRoute{};
                        dropped[h] = again = true;
                        break;
                    }
            }
        }
    }
}

// Crowded nets through one narrow gap, some pairs sharing a start pad (one conductor).
std::vector<ElectricalNet> crowded_nets(uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<ElectricalNet> nets;
    for (int i = 0; i < 14; ++i) {
        const Vector2i start = pt(3000 + int64_t(random() % 8) * 1000, 4000 + int64_t(random() % 16) * 2000);
        const Vector2i end = pt(31000 + int64_t(random() % 8) * 1000, 4000 + int64_t(random() % 16) * 2000);
        nets.push_back(pad_net(i % 4 == 3 ? nets.back().start : start, end, 0, 0, 400));
    }
    return nets;
}

TEST(ElectricalRunCompletion, LeavingNetsOutMatchesAFullCheckAfterEachNet) {
    size_t most_left_out = 0, joined_left_out = 0, fields = 0;
    for (uint64_t seed : {1, 2, 3}) {
        for (bool join : {false, true}) {
            SCOPED_TRACE(std::to_string(seed) + (join ? " joined" : ""));
            RunBench bench({metal1}, 40000, {{0, box(19000, 0, 21000, 17000)}, {0, box(19000, 23000, 21000, 40000)}},
                           crowded_nets(seed));
            ASSERT_FALSE(bench.errors.has_error()) << bench.errors.message;
            electrical_run::Run run(*bench.router, bench.nets, 1, true, join, bench.errors);
            electrical_run::prepare_run(run);
            ASSERT_TRUE(electrical_run::route_pass(run, 0)) << bench.errors.message;
            const electrical_run::PassVerdict verdict = electrical_run::evaluate_pass(run, 0);
            if (verdict == electrical_run::PassVerdict::clean) continue;  // pads joined the crowd into one group
            ASSERT_EQ(verdict, electrical_run::PassVerdict::conflicts_left);
            ++fields;
            const size_t warnings_before = bench.errors.warnings.size();

            ErrorHandler reference_errors;
            electrical_run::Run reference(*bench.router, bench.nets, 1, true, join, reference_errors);
            reference.best_routes = run.best_routes;
            reference.best_joined_nets = run.best_joined_nets;
            std::vector<bool> dropped(bench.nets.size(), false);
            leave_out_by_full_checks(reference, dropped);

            std::vector<ElectricalRoute> output;
            electrical_run::finish_run(run, true, output);
            ASSERT_FALSE(bench.errors.has_error()) << bench.errors.message;
            const std::vector<std::string> warned(bench.errors.warnings.begin() + warnings_before,
                                                  bench.errors.warnings.end());
            EXPECT_EQ(warned, reference_errors.warnings);
            ASSERT_EQ(output.size(), bench.nets.size());
            for (size_t i = 0; i < output.size(); ++i)
                if (dropped[i]) {
                    EXPECT_TRUE(output[i].paths.empty()) << i;
                }
            most_left_out = std::max(most_left_out, reference_errors.warnings.size());
            for (const std::string& text : reference_errors.warnings)
                joined_left_out += text.find(": joined net ") != std::string::npos;
        }
    }
    EXPECT_GE(fields, 4u);
    EXPECT_GE(most_left_out, 3u) << "some field should need several nets left out";
    EXPECT_GE(joined_left_out, 1u) << "some net should go with a joined net";
}

// The caller's stop is asked all through a run (searches, passes, the clearance checks, nets left
// out). Wherever it first answers true, the run ends with the interrupted error and no routes, and
// it is not asked again.
TEST(ElectricalRunCompletion, AStopRequestEndsTheRunWhereverItComes) {
    auto crowded = [] {
        return RunBench({metal1}, 40000, {{0, box(19000, 0, 21000, 17000)}, {0, box(19000, 23000, 21000, 40000)}},
                        crowded_nets(1));
    };
    RunBench whole = crowded();
    int64_t asks = 0;
    whole.router->interrupted = [&asks] {
        ++asks;
        return false;
    };
    whole.run(3, true);
    ASSERT_FALSE(whole.errors.has_error()) << whole.errors.message;
    ASSERT_FALSE(whole.routes.empty());
    ASSERT_GT(asks, 20);
    for (int64_t stop_at = 1; stop_at <= asks; stop_at += std::max<int64_t>(1, asks / 40)) {
        SCOPED_TRACE(stop_at);
        RunBench bench = crowded();
        int64_t asked = 0;
        bench.router->interrupted = [&asked, stop_at] { return ++asked >= stop_at; };
        bench.run(3, true);
        EXPECT_EQ(bench.errors.message, electrical_interrupted_message);
        EXPECT_TRUE(bench.routes.empty());
        EXPECT_EQ(asked, stop_at);
    }
}

ElectricalRoute wire(const Vector2i& from, const Vector2i& to) {
    ElectricalRoute route;
    route.paths = {{from, to}};
    route.path_rules = {0};
    return route;
}

// Net 0's wire starts on its pad; net 1's wire runs beside both, closer than the spacing. Net 0 goes
// first (equal offences, lower index); net 1 still hits its pad, and its record moves there.
TEST(ElectricalRunCompletion, ARecordThatHitsALeftOutNetsPadMovesToIt) {
    RunBench bench({metal1}, 40000, {},
                   {pad_net(pt(10000, 10000), pt(30000, 30000), 0, 0, 400),
                    pad_net(pt(8000, 11000), pt(20000, 11000), 0, 0, 400)});
    electrical_run::Run run(*bench.router, bench.nets, 1, true, false, bench.errors);
    electrical_run::prepare_run(run);
    run.best_routes = {wire(pt(10000, 10000), pt(20000, 10000)), wire(pt(8000, 11000), pt(20000, 11000))};
    run.best_joined_nets.assign(2, {});
    ErrorHandler reference_errors;
    electrical_run::Run reference(*bench.router, bench.nets, 1, true, false, reference_errors);
    reference.best_routes = run.best_routes;
    reference.best_joined_nets = run.best_joined_nets;
    std::vector<bool> dropped(2, false);
    leave_out_by_full_checks(reference, dropped);
    std::vector<ElectricalRoute> output;
    electrical_run::finish_run(run, true, output);
    ASSERT_FALSE(bench.errors.has_error()) << bench.errors.message;
    ASSERT_EQ(bench.errors.warnings.size(), 2u);
    EXPECT_EQ(bench.errors.warnings[1],
              "Net 1: could not be kept apart from net 0 near (0.1, 0.1) in the best of 1 passes.");
    EXPECT_EQ(bench.errors.warnings, reference_errors.warnings);
}

}  // namespace
}  // namespace tessel::test_run_completion
