// Bend-census matching: a common bend count and target for the whole group, trombones and
// staircases by the bends to add, and the all-or-nothing reverts with their notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "manhattan_fixtures.hpp"
#include "matching/bend_census.hpp"
#include "matching/census_matching.hpp"
#include "matching/route_sections.hpp"
#include "matching/splice_records.hpp"
#include "matching/splice_support.hpp"

namespace tessel::test_census_matching {
namespace {

using namespace manhattan_fixtures;

// A group of Manhattan routes (one entry per route, in route order) with radius 5 and spacing 5.
struct Group {
    // All of this state lives in the fixture so that a test can change the context (gap,
    // obstacles, callables) after construction and before run(), then inspect entries, state and
    // errors afterwards.
    SpliceContext context;
    // Shared with the context's callables, so the counters a test reads here, such as
    // sections_made, are the ones the matching run increments.
    std::shared_ptr<Callables> calls = std::make_shared<Callables>();
    std::vector<SpliceEntry> entries;
    SpliceState state;
    ErrorHandler errors;

    // Routes are created first, then one entry per route with the same index, so "r0" and "r1" in
    // the notes follow the order of the given lines. Entry and context share the route object, so
    // a change made through one is seen through the other.
    explicit Group(const std::vector<std::vector<Vector2d>>& lines) {
        use_callables(context, calls);
        for (const auto& line : lines) context.routes.push_back(manhattan_route(line));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SpliceEntry entry;
            entry.route_index = i;
            entry.route = context.routes[i];
            entry.radius = 5.0;
            entries.push_back(entry);
        }
    }

    MatchOutcome run() { return match_census(entries, state, context, errors); }
    // Measures the route as it is now, so the same call gives the length before an insert, after
    // it and after a revert.
    double measured(std::size_t i) const { return context.measure(context.routes[i]); }
};

const std::vector<Vector2d> z_route{{{0, 0}}, {{100, 0}}, {{100, 20}}, {{300, 20}}};  // 2 bends, 320 long
// A straight run has 0 bends, so the number of bends it must gain is the common count itself.
std::vector<Vector2d> straight_at(double y, double length) { return {{{0, y}}, {{length, y}}}; }

// Matches anywhere in the text, because several route notes are joined into one string and the
// ending follows them.
bool has_note(const std::string& notes, const std::string& note) { return notes.find(note) != std::string::npos; }

TEST(CensusMatching, EveryRouteEndsWithTheCommonBendCountAndTarget) {
    // Bends 2 and 0: the first count both reach by one insert is 6, a trombone (+4) and a staircase (+6).
    Group g({z_route, straight_at(100, 300)});
    const MatchOutcome outcome = g.run();
    ASSERT_TRUE(outcome.handled) << outcome.notes;
    ASSERT_EQ(outcome.targets.size(), 2u);
    const double target = outcome.targets[0];
    EXPECT_EQ(outcome.targets[1], target);
    // The first route takes an insert, which adds length, so the common target must lie above its
    // 320 um.
    EXPECT_GT(target, 320.0);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(g.measured(i), target, g.context.tolerance) << i;
        // Reaching the length is not enough: the bends are counted on the finished routes, 2 + 4 =
        // 6 for the first and 0 + 6 = 6 for the second.
        EXPECT_EQ(route_bend_count(*g.context.routes[i]), 6) << i;
        EXPECT_NE(g.entries[i].stub, nullptr);
    }
    EXPECT_EQ(outcome.changed, (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(outcome.notes, "bend_count K=6 T=" + format_fixed(target, 2) +
                                 "; r0: +4 bends (trombone); r1: +6 bends (staircase)");
    // Each accepted insert keeps later inserts off its box.
    EXPECT_EQ(g.state.obstacle_boxes.size(), 2u);
    // The fixture leaves the polylines empty, so these two entries come from the run itself.
    EXPECT_EQ(g.state.polylines.size(), 2u);
    EXPECT_FALSE(g.errors.has_error());
}

TEST(CensusMatching, GroupWithoutInsertsIsVerifiedAsItStands) {
    Group g({straight_at(0, 200), straight_at(50, 200)});
    const MatchOutcome outcome = g.run();
    ASSERT_TRUE(outcome.handled) << outcome.notes;
    EXPECT_EQ(outcome.notes, "bend_count K=0 T=200.00");
    ASSERT_EQ(outcome.targets.size(), 2u);
    for (double target : outcome.targets) EXPECT_NEAR(target, 200.0, 1e-9);
    // Handled does not imply changed: both routes already have 0 bends and length 200, so the
    // shortfalls are (0, 0) and no stub is made.
    EXPECT_EQ(outcome.changed, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(g.calls->sections_made, 0);
}

TEST(CensusMatching, FailedVerificationTakesEveryInsertBack) {
    struct Case {
        const char* name;
        std::vector<std::vector<Vector2d>> lines;
        double min_gap;
        Polygon obstacle;
        const char* ending;
    };
    const auto square = [](double x0, double y0, double x1, double y1) {
        return *geometry_fixtures::outline(at(x0, y0), at(x1, y1));
    };
    // In the first two cases the routes are equal in length and bends, so no insert is needed and
    // the check fails on the routes as drawn: 0.7 um apart against a gap of 1, or crossing the
    // square at y = 0. In the third the route runs at y = 20, clear of the square's top at y = 10,
    // so the insert causes the collision.
    const std::vector<Case> cases{
        {"close neighbours", {straight_at(0, 200), straight_at(0.7, 200)}, 1.0, Polygon{}, "; REVERTED (spacing floor)"},
        {"route on an obstacle", {straight_at(0, 200), straight_at(50, 200)}, 0.0, square(100, -1, 110, 1),
         "; REVERTED (collision)"},
        // The trombone of the first route drops onto an obstacle that the boxes do not know.
        {"insert on an obstacle", {z_route, straight_at(100, 300)}, 0.0, square(195, -100, 205, 10),
         "; REVERTED (collision)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Group g(c.lines);
        g.context.min_gap = c.min_gap;
        // The default polygon has no vertices and stands for no obstacle in this table.
        if (!c.obstacle.vertices.empty()) g.context.obstacle_polygons.push_back(c.obstacle);
        std::vector<double> before;
        // Length alone could hide a leftover stub, so the number of references is compared too.
        std::vector<std::size_t> pieces;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            before.push_back(g.measured(i));
            pieces.push_back(g.context.routes[i]->references.size());
        }
        const MatchOutcome outcome = g.run();
        EXPECT_FALSE(outcome.handled);
        // Without this check a shorter note would make the unsigned subtraction below wrap, and
        // substr would throw instead of the test failing cleanly.
        ASSERT_GE(outcome.notes.size(), std::string(c.ending).size());
        EXPECT_EQ(outcome.notes.substr(outcome.notes.size() - std::string(c.ending).size()), c.ending);
        EXPECT_TRUE(has_note(outcome.notes, "bend_count K="));
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_NEAR(g.measured(i), before[i], 1e-9);
            EXPECT_EQ(g.context.routes[i]->references.size(), pieces[i]);
            EXPECT_EQ(g.entries[i].stub, nullptr);
        }
    }
}

TEST(CensusMatching, IncompleteGroupTakesBackTheInsertsAlreadyMade) {
    // Both need 4 bends; the 20 um route has a cell but no room for a 15 um wide trombone.
    Group g({straight_at(0, 200), straight_at(50, 20)});
    const auto original = g.context.routes[0]->references;
    const MatchOutcome outcome = g.run();
    EXPECT_FALSE(outcome.handled);
    EXPECT_TRUE(has_note(outcome.notes, "r0: +4 bends (trombone); r1: cell too short for census insert"
                                        "; REVERTED (group incomplete)"))
        << outcome.notes;
    // Compares pointers, so the revert has to put back the same reference objects and not equal
    // copies.
    EXPECT_EQ(g.context.routes[0]->references, original);
    EXPECT_NEAR(g.measured(0), 200.0, 1e-9);
    EXPECT_TRUE(outcome.targets.empty());
}

TEST(CensusMatching, InsertWithTheWrongBendCountIsTakenBackAndTheNextCandidateTried) {
    Group g({straight_at(0, 200), straight_at(500, 150)});
    // Stubs whose bends the census cannot see: every insert reaches T but leaves 0 bends.
    const auto make = g.context.make_section;
    g.context.make_section = [make](const Port& a, const Port& b, double radius) {
        auto stub = make(a, b, radius);
        stub->parametric_data = std::make_shared<geometry_fixtures::NamedParametricData>("");
        return stub;
    };
    const MatchOutcome outcome = g.run();
    EXPECT_FALSE(outcome.handled);
    // Eleven centres on two sides for each route.
    EXPECT_EQ(g.calls->sections_made, 44);
    EXPECT_TRUE(has_note(outcome.notes, "r0: bend-count insert unplaced; r1: bend-count insert unplaced"
                                        "; REVERTED (group incomplete)"))
        << outcome.notes;
    EXPECT_NEAR(g.measured(0), 200.0, 1e-9);
    EXPECT_NEAR(g.measured(1), 150.0, 1e-9);
}

TEST(CensusMatching, InterruptionBetweenRoutesRevertsAndReports) {
    Group g({straight_at(0, 200), straight_at(50, 150)});
    auto polls = std::make_shared<int>(0);
    // The first poll lets route 0 take its insert and the second stops the run before route 1, so
    // there is something to revert. The counter is shared because copies of the callable must
    // count together.
    g.context.interrupted = [polls] { return ++*polls >= 2; };
    const MatchOutcome outcome = g.run();
    EXPECT_FALSE(outcome.handled);
    // Exactly two polls: nothing asks again once the answer was yes.
    EXPECT_EQ(*polls, 2);
    EXPECT_TRUE(g.errors.has_error());
    EXPECT_EQ(g.errors.message, "Path-length matching was interrupted by its caller.");
    EXPECT_TRUE(has_note(outcome.notes, "r0: +4 bends (trombone)")) << outcome.notes;
    EXPECT_NEAR(g.measured(0), 200.0, 1e-9);
    EXPECT_EQ(g.entries[0].stub, nullptr);
}

TEST(CensusMatching, RefusedPlanAndUnreadableRouteChangeNothing) {
    // Bends 1 and 0: no count on the ladder is reached by both with one insert.
    const std::vector<Vector2d> l_route{{{0, 0}}, {{100, 0}}, {{100, 100}}};
    // With 1 and 0 bends the shortfalls always differ by one, so one of them is odd on every rung,
    // while inserts add 4, 6 or another even count.
    Group refused({l_route, straight_at(50, 200)});
    const MatchOutcome plan_refused = refused.run();
    EXPECT_FALSE(plan_refused.handled);
    const InsertGeometry bend =
        measure_group_bend(refused.context.routes, refused.context.measure, refused.context.census_index, 5.0);
    // The expected note is taken from the planner itself, given each route's length (100 + 100 =
    // 200 for the L) and bend count in route order.
    const CensusPlan plan = bend_count({{200.0, 1}, {200.0, 0}}, bend, refused.context.tolerance);
    ASSERT_FALSE(plan.handled);
    EXPECT_EQ(plan_refused.notes, plan.notes);
    EXPECT_TRUE(refused.state.notes.empty());
    EXPECT_EQ(refused.calls->sections_made, 0);

    Group unreadable({straight_at(0, 200), straight_at(50, 200)});
    // A reference without a component makes the second route unreadable; the first one is fine,
    // yet the whole group is given up before any stub is made.
    unreadable.context.routes[1]->references.push_back(std::make_shared<Reference>(nullptr));
    const MatchOutcome recovery = unreadable.run();
    EXPECT_FALSE(recovery.handled);
    EXPECT_EQ(recovery.notes, "bend_count: r1 recovery failed");
    EXPECT_EQ(unreadable.calls->sections_made, 0);
}

}  // namespace
}  // namespace tessel::test_census_matching
