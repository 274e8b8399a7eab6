// The evaluation between negotiated passes on whole runs: a first clean pass ends the run, contested
// gaps raise the history, conflicts left after the last pass fail the run with the pairs named or,
// with partial results, leave the worst offender out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "electrical/electrical_messages.hpp"
#include "run_fixtures.hpp"

namespace tessel::test_pass_evaluation {
namespace {

using test_support::box;
using test_support::clearance_faults;
using test_support::joins_terminals;
using test_support::metal1;
using test_support::pad_net;
using test_support::pt;
using test_support::RunBench;

// A wall across the mesh with one gap of `gap` units; both nets must cross it.
RunBench gap_bench(int64_t gap) {
    const int64_t low = 20000 - gap / 2, high = 20000 + gap / 2;
    return RunBench({metal1}, 40000, {{0, box(19000, 0, 21000, low)}, {0, box(19000, high, 21000, 40000)}},
                    {pad_net(pt(5000, 17000), pt(35000, 17000)), pad_net(pt(5000, 23000), pt(35000, 23000))});
}

int64_t sum(const std::vector<int32_t>& v) { return std::accumulate(v.begin(), v.end(), int64_t{0}); }

// The same wall with a second, far gap: one net has to take the detour once the near gap is dear.
RunBench two_gap_bench() {
    return RunBench({metal1}, 40000,
                    {{0, box(19000, 0, 21000, 18000)}, {0, box(19000, 22000, 21000, 33000)},
                     {0, box(19000, 37000, 21000, 40000)}},
                    {pad_net(pt(5000, 17000), pt(35000, 17000)), pad_net(pt(5000, 23000), pt(35000, 23000))});
}

std::string place_in(const std::string& text) {
    const size_t open = text.find(" near (");
    const size_t close = text.find(')', open);
    return open == std::string::npos || close == std::string::npos ? "" : text.substr(open + 6, close - open - 5);
}

TEST(ElectricalPassEvaluation, AFirstPassWithoutConflictsEndsTheRun) {
    RunBench bench = gap_bench(8000);
    bench.run(10);
    ASSERT_FALSE(bench.errors.has_error()) << bench.errors.message;
    EXPECT_EQ(bench.router->penalty_factor, 1) << "only the first pass ran";
    EXPECT_EQ(sum(bench.router->use_history), 0);
    EXPECT_EQ(sum(bench.router->neighbour_history), 0);
    EXPECT_TRUE(bench.errors.warnings.empty());
    EXPECT_TRUE(clearance_faults(bench).empty());
}

TEST(ElectricalPassEvaluation, ConflictsLeftAfterTheLastPassNameThePairs) {
    // The partial run warns at the first record of net 0 against net 1, the place the pair keeps.
    RunBench partial = gap_bench(4000);
    partial.run(1, true);
    ASSERT_EQ(partial.errors.warnings.size(), 1u) << partial.errors.message;
    const std::string place = place_in(partial.errors.warnings[0]);
    ASSERT_FALSE(place.empty());
    EXPECT_TRUE(partial.routes[0].paths.empty());
    EXPECT_TRUE(clearance_faults(partial).empty());
    // Net 0 put back through the gap breaks the clearance the check measures.
    partial.routes[0].paths = {{pt(5000, 17000), pt(5000, 20000), pt(35000, 20000), pt(35000, 17000)}};
    partial.routes[0].path_rules = {0};
    EXPECT_FALSE(clearance_faults(partial).empty());

    RunBench strict = gap_bench(4000);
    strict.run(1);
    ASSERT_TRUE(strict.errors.has_error());
    EXPECT_EQ(strict.errors.message,
              "Electrical routing could not keep 1 pair(s) of nets apart in its best of 1 passes: nets 0 and 1 near " +
                  place + ".");
    EXPECT_TRUE(strict.routes.empty());

    RunBench three = gap_bench(4000);
    three.run(3);
    EXPECT_EQ(three.errors.message.rfind("Electrical routing could not keep 1 pair(s) of nets apart in its best of "
                                         "3 passes: nets 0 and 1 near (", 0),
              0u)
        << three.errors.message;
}

// The pairs each error names, in order: "a and b".
std::vector<std::string> named_pairs(const std::string& text) {
    std::vector<std::string> pairs;
    for (size_t at = text.find("nets ", text.find(": ")); at != std::string::npos; at = text.find("nets ", at + 1)) {
        const size_t end = text.find(" near ", at);
        pairs.push_back(text.substr(at + 5, end - at - 5));
    }
    return pairs;
}

// Nets that all start and end at one point (no pads join them) conflict pair by pair: the error
// counts every pair but names the first ten only, so that its length does not grow with the square
// of the nets.
TEST(ElectricalPassEvaluation, ManyPairsAreCountedAndTheFirstTenNamed) {
    ElectricalNet same;
    same.start = pt(5000, 20000);
    same.end = pt(35000, 20000);
    for (size_t n : {5, 14, 40}) {
        SCOPED_TRACE(n);
        RunBench bench({metal1}, 40000, {}, std::vector<ElectricalNet>(n, same));
        bench.run(1);
        const size_t pairs = n * (n - 1) / 2;
        const std::string& text = bench.errors.message;
        EXPECT_EQ(text.rfind("Electrical routing could not keep " + std::to_string(pairs) +
                                 " pair(s) of nets apart in its best of 1 passes: nets 0 and 1 near (",
                             0),
                  0u)
            << text;
        std::vector<std::string> expected;
        for (size_t b = 1; b <= std::min<size_t>(pairs, 10); ++b) expected.push_back("0 and " + std::to_string(b));
        if (n == 5) expected = {"0 and 1", "0 and 2", "0 and 3", "0 and 4", "1 and 2", "1 and 3", "1 and 4", "2 and 3",
                                "2 and 4", "3 and 4"};
        EXPECT_EQ(named_pairs(text), expected);
        const std::string tail = pairs > 10 ? "; and " + std::to_string(pairs - 10) + " more." : ").";
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        EXPECT_LT(text.size(), 600u);
    }
}

TEST(ElectricalPassEvaluation, ContestedGapsGetDearerUntilOneNetDetours) {
    RunBench once = two_gap_bench();
    once.run(1);
    EXPECT_TRUE(once.errors.has_error()) << "both nets take the near gap first";

    RunBench bench = two_gap_bench();
    bench.run(10);
    ASSERT_FALSE(bench.errors.has_error()) << bench.errors.message;
    for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(joins_terminals(bench.nets[i], bench.routes[i])) << i;
    EXPECT_TRUE(clearance_faults(bench).empty());
    EXPECT_GT(sum(bench.router->use_history), 0);
    // One of them passes the far gap.
    bool detour = false;
    for (const ElectricalRoute& route : bench.routes)
        for (const auto& path : route.paths)
            for (const Vector2i& p : path) detour = detour || p[1] > 33000;
    EXPECT_TRUE(detour);
    // Blocking lists name other groups only where their metal is.
    bool blocked = false;
    for (const auto& list : bench.router->blocking) blocked = blocked || !list.empty();
    EXPECT_TRUE(blocked);
}

TEST(ElectricalPassEvaluation, DiagonalRoutersNegotiateTheSameWay) {
    RunBench bench({metal1}, 40000,
                   {{0, box(19000, 0, 21000, 18000)}, {0, box(19000, 22000, 21000, 33000)},
                    {0, box(19000, 37000, 21000, 40000)}},
                   {pad_net(pt(5000, 17000), pt(35000, 17000)), pad_net(pt(5000, 23000), pt(35000, 23000))}, {}, true);
    bench.run(10);
    ASSERT_FALSE(bench.errors.has_error()) << bench.errors.message;
    for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(joins_terminals(bench.nets[i], bench.routes[i])) << i;
    EXPECT_TRUE(clearance_faults(bench).empty());
}

TEST(ElectricalPassEvaluation, PenaltyFactorDoublesEverySecondPassUpTo64) {
    const int32_t expected[] = {1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64, 64};
    for (int64_t passes = 1; passes <= 15; ++passes) {
        RunBench bench = gap_bench(4000);
        bench.run(passes, true);
        EXPECT_EQ(bench.router->penalty_factor, expected[passes - 1]) << passes;
    }
}

TEST(ElectricalPassEvaluation, HistoryGrowsWithEveryContestedPass) {
    int64_t previous = -1;
    for (int64_t passes : {1, 2, 4, 8}) {
        RunBench bench = gap_bench(4000);
        bench.run(passes, true);
        const int64_t history = sum(bench.router->use_history) + sum(bench.router->neighbour_history);
        EXPECT_GT(history, previous) << passes;
        previous = history;
    }
}

}  // namespace
}  // namespace tessel::test_pass_evaluation
