// Cluster matching: one nested placement for routes side by side, the search order of centres and
// sides, the lanes of settled routes, and what happens to members that cannot be built or solved.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "manhattan_fixtures.hpp"
#include "matching/cluster_matching.hpp"
#include "matching/route_sections.hpp"
#include "matching/splice_records.hpp"

namespace tessel::test_cluster_matching {
namespace {

using namespace manhattan_fixtures;

Box2d box(double x0, double y0, double x1, double y1) { return Box2d{{{x0, y0}}, {{x1, y1}}}; }

// Straight routes along x from 0 to `length` at the given heights, each with its target.
struct Cluster {
    SpliceContext context;
    std::shared_ptr<Callables> calls = std::make_shared<Callables>();
    std::vector<SpliceEntry> entries;
    SpliceState state;
    std::vector<std::size_t> members;

    Cluster(const std::vector<double>& heights, const std::vector<double>& targets, double length = 300.0) {
        use_callables(context, calls);
        for (std::size_t i = 0; i < heights.size(); ++i) {
            context.routes.push_back(manhattan_route({{{0, heights[i]}}, {{length, heights[i]}}}));
            context.targets.push_back(targets[i]);
        }
        for (std::size_t i = 0; i < heights.size(); ++i) {
            entries.push_back(make_entry(context, i, targets[i], 5.0, 15.0, 7.0));
            state.polylines[i] = entries.back().polyline;
            members.push_back(i);
        }
    }

    double measured(std::size_t i) const { return context.measure(context.routes[i]); }
};

TEST(ClusterMatching, NestsTheDetoursOfSideBySideRoutesAtTheMiddle) {
    Cluster c({0.0, 10.0}, {360.0, 340.0});
    ASSERT_TRUE(c.entries[0].cell.found && c.entries[1].cell.found);

    EXPECT_EQ(match_cluster(c.members, c.entries, c.state, c.context), 2);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(c.measured(i), c.context.targets[i], c.context.tolerance);
        EXPECT_NE(c.entries[i].stub, nullptr);
    }
    EXPECT_TRUE(c.state.deferred.empty());
    ASSERT_EQ(c.state.notes.size(), 1u);
    EXPECT_EQ(c.state.notes[0], "cluster[2] axis0 - @ 150");

    // Side -1: the upper route (less to add, nearer the side's far end of the sort) is the inner
    // detour with the base span 2r + sp = 15; the lower one is 2 * sp wider and drops deeper.
    const std::vector<Vector2d> inner{{{0, 10}}, {{142.5, 10}}, {{142.5, -10}}, {{157.5, -10}}, {{157.5, 10}}, {{300, 10}}};
    const std::vector<Vector2d> outer{{{0, 0}}, {{137.5, 0}}, {{137.5, -30}}, {{162.5, -30}}, {{162.5, 0}}, {{300, 0}}};
    for (const auto& [index, expected] : {std::pair{1u, inner}, std::pair{0u, outer}}) {
        const std::vector<Vector2d>& line = c.state.polylines.at(index);
        ASSERT_EQ(line.size(), expected.size()) << index;
        for (std::size_t k = 0; k < line.size(); ++k) {
            EXPECT_NEAR(line[k][0], expected[k][0], 0.01) << index << " point " << k;
            EXPECT_NEAR(line[k][1], expected[k][1], 0.01) << index << " point " << k;
        }
    }
}

TEST(ClusterMatching, ObstaclesMoveThePlacementToTheOtherSideThenToTheNextCentre) {
    struct Case {
        Box2d obstacle;
        const char* note;
    };
    // k = 1: lo = 19.5, hi = 280.5; the next centres after 150 are 131.36 and 168.64.
    for (const Case& t : {Case{box(140, -100, 160, -5), "cluster[1] axis0 + @ 150"},
                          Case{box(145, -100, 155, 100), "cluster[1] axis0 - @ 131"}}) {
        SCOPED_TRACE(t.note);
        Cluster c({0.0}, {340.0});
        c.state.obstacle_boxes.push_back(t.obstacle);
        EXPECT_EQ(match_cluster(c.members, c.entries, c.state, c.context), 1);
        ASSERT_EQ(c.state.notes.size(), 1u);
        EXPECT_EQ(c.state.notes[0], t.note);
        EXPECT_NEAR(c.measured(0), 340.0, c.context.tolerance);
    }
}

TEST(ClusterMatching, SettledNeighbourIsALaneThatTheDetourMustNotCross) {
    Cluster c({0.0}, {340.0});
    // A settled route 3 um below: moving the member down would put it beyond the neighbour.
    const std::vector<Vector2d> settled{{{-20, -3}}, {{320, -3}}};
    c.state.settled.push_back({7, settled});
    c.state.polylines[7] = settled;
    EXPECT_EQ(match_cluster(c.members, c.entries, c.state, c.context), 1);
    ASSERT_EQ(c.state.notes.size(), 1u);
    EXPECT_EQ(c.state.notes[0], "cluster[1] axis0 + @ 150");

    // A settled route far off the cluster's positions is no lane, only a polyline to keep clear of.
    Cluster far({0.0}, {340.0});
    const std::vector<Vector2d> remote{{{-20, -150}}, {{320, -150}}};
    far.state.settled.push_back({7, remote});
    far.state.polylines[7] = remote;
    EXPECT_EQ(match_cluster(far.members, far.entries, far.state, far.context), 1);
    EXPECT_EQ(far.state.notes[0], "cluster[1] axis0 - @ 150");
}

TEST(ClusterMatching, ShallowDeficitTakesABumpAndWidensTheNest) {
    // r = 5: a deficit below 2r + 2 = 12 is a bump.
    Cluster c({0.0}, {306.0});
    EXPECT_EQ(match_cluster(c.members, c.entries, c.state, c.context), 1);
    EXPECT_NEAR(c.measured(0), 306.0, c.context.tolerance);
    // The bump's six points are reshaped as they are (no waypoint thinning).
    ASSERT_FALSE(c.calls->last_waypoints.empty());
    EXPECT_EQ(c.calls->last_waypoints.back().size(), 6u);

    // The shallow term 2 * (12 + 15) = 54 makes the nest (69) too wide for the window [7, 53] of a
    // 60 um cell, which a trombone member (15) fits.
    Cluster short_shallow({0.0}, {66.0}, 60.0);
    EXPECT_EQ(match_cluster(short_shallow.members, short_shallow.entries, short_shallow.state, short_shallow.context),
              0);
    EXPECT_EQ(short_shallow.state.deferred, std::vector<std::size_t>{0});
    Cluster short_deep({0.0}, {100.0}, 60.0);
    EXPECT_EQ(match_cluster(short_deep.members, short_deep.entries, short_deep.state, short_deep.context), 1);
}

TEST(ClusterMatching, TooShortAWindowDefersEveryMemberUntouched) {
    // Overlap 30 takes the margin r + 2: the window [7, 23] is narrower than W(1) = 15 + 2 * 5 = 25.
    Cluster c({0.0, 10.0}, {100.0, 80.0}, 30.0);
    const auto before = c.context.routes[0]->references;
    EXPECT_EQ(match_cluster({1, 0}, c.entries, c.state, c.context), 0);
    EXPECT_EQ(c.state.deferred, (std::vector<std::size_t>{1, 0}));
    EXPECT_TRUE(c.state.notes.empty());
    EXPECT_EQ(c.calls->sections_made, 0);
    EXPECT_EQ(c.context.routes[0]->references, before);
}

TEST(ClusterMatching, NoPlacementForAnyLoopCountDefersEveryMember) {
    Cluster c({0.0, 10.0}, {360.0, 340.0});
    c.state.obstacle_boxes.push_back(box(0, -1000, 300, 1000));
    EXPECT_EQ(match_cluster(c.members, c.entries, c.state, c.context), 0);
    EXPECT_EQ(c.state.deferred, (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(c.state.notes.empty());
    EXPECT_EQ(c.calls->sections_made, 0);
}

TEST(ClusterMatching, UnbuiltStubIsNotedAndUnsolvedMemberIsRevertedAndDeferred) {
    Cluster refused({0.0, 10.0}, {360.0, 340.0});
    refused.calls->refuse_sections = true;
    EXPECT_EQ(match_cluster(refused.members, refused.entries, refused.state, refused.context), 0);
    EXPECT_EQ(refused.state.notes,
              (std::vector<std::string>{"r1: stub not built", "r0: stub not built", "cluster[2] axis0 - @ 150"}));
    EXPECT_TRUE(refused.state.deferred.empty());

    // A reshape that changes nothing never reaches the target.
    Cluster stuck({0.0, 10.0}, {360.0, 340.0});
    stuck.context.reshape = [](const std::shared_ptr<Component>&, const std::vector<Vector2d>&) { return true; };
    const auto before = stuck.context.routes[0]->references;
    const auto polyline = stuck.state.polylines.at(0);
    EXPECT_EQ(match_cluster(stuck.members, stuck.entries, stuck.state, stuck.context), 0);
    EXPECT_EQ(stuck.state.deferred, (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(stuck.entries[0].stub, nullptr);
    EXPECT_EQ(stuck.context.routes[0]->references, before);
    EXPECT_EQ(stuck.state.polylines.at(0), polyline);
    EXPECT_NEAR(stuck.measured(0), 300.0, 1e-9);
}

}  // namespace
}  // namespace tessel::test_cluster_matching
