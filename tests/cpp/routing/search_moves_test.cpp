// The search's move generators on routers made by the constructor: prices with their cost terms,
// the search box, other nets' routes in strict and soft mode, obstacles, crossings over one single
// net, S bends toward the target and the test against the route so far.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "routing/search_records.hpp"
#include "router_fixture.hpp"

namespace tessel::test_search_moves {
namespace {

using test_support::add_box;
using test_support::occupy_line;
using test_support::RouterSettings;

const Cell wide_lo{{-1000, -1000}};
const Cell wide_hi{{1000, 1000}};

// A context for expanding the source itself: nothing built yet.
struct FirstExpansion {
    ClosedMap closed;
    MoveContext context;
    explicit FirstExpansion(const RoutingState& from) {
        const uint64_t key = pack_state_key(from).key;
        SearchNode& source = closed[key];
        source.parent_key = key;
        context = MoveContext{&closed, key, ~uint64_t(0), key, &source, &source, nullptr, nullptr};
    }
};

TEST(SearchMoves, StraightStepPricesAndBounds) {
    RouterSettings s;
    s.step_cost = 1.5;
    s.bend45 = test_support::diagonal_bend();
    OpticalRouter r = s.make();
    OwnerSet blocking;

    for (int32_t orientation : {0, 90, 225}) {
        const RoutingState from{{{0, 0}}, orientation};
        FirstExpansion first(from);
        MoveCandidates out;
        r.straight_move(out, from, wide_lo, wide_hi, true, blocking, first.context);
        ASSERT_EQ(out.size(), 1u) << orientation;
        const MoveCandidate& c = out[0];
        EXPECT_EQ(c.state, (RoutingState{orientation_step(orientation), orientation}));
        EXPECT_EQ(c.cost, is_diagonal(orientation) ? 1.5 * 1.4142135623730951 : 1.5);
        EXPECT_EQ(c.kind, MoveKind::straight);
        EXPECT_EQ(c.pattern, &r.step_patterns[orientation / 45]);
        EXPECT_EQ(c.anchor, from.cell);
        EXPECT_EQ(c.key, pack_state_key(c.state).key);
        EXPECT_EQ(c.crossed_net, -1);
        EXPECT_TRUE(c.touched_nets.empty());
    }

    // The front pattern one cell past the box's edge: no step; exactly on the edge: a step.
    const RoutingState from{{{5, 0}}, 0};
    FirstExpansion first(from);
    MoveCandidates out;
    r.straight_move(out, from, Cell{{0, -5}}, Cell{{5, 5}}, true, blocking, first.context);
    EXPECT_EQ(out.size(), 0u);
    r.straight_move(out, from, Cell{{0, -5}}, Cell{{6, 5}}, true, blocking, first.context);
    EXPECT_EQ(out.size(), 1u);

    // History and proximity at the new state are added to the step's price.
    r.history_weight = 2.0;
    r.grid.add_history(Cell{{6, 0}}, 0, 3);
    out.clear();
    r.straight_move(out, from, wide_lo, wide_hi, true, blocking, first.context);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].cost, 1.5 + 6.0);
    EXPECT_EQ(r.history_cost(Cell{{6, 0}}, 90), 0.0);
}

TEST(SearchMoves, ProximityTermsFollowTheirWeights) {
    RouterSettings s;
    s.proximity_radius = 2;
    s.proximity_weight = 0.5;
    OpticalRouter r = s.make();
    r.grid.occupy(Cell{{0, 1}}, OccupancySlot::horizontal, 4);
    const uint32_t count = r.grid.proximity_count(Cell{{0, 0}}, 0);
    ASSERT_GT(count, 0u);
    EXPECT_EQ(r.proximity_cost(Cell{{0, 0}}, 0), 0.5 * count);
    EXPECT_EQ(r.proximity_cost(Cell{{0, 0}}, 45), 0.5 * r.grid.proximity_count(Cell{{0, 0}}, 1));
    // No crossing proximity without a weight, and never on a diagonal.
    EXPECT_EQ(r.crossing_proximity_cost(Cell{{0, 0}}, 0), 0.0);
    r.crossing_proximity_weight = 1.0;
    EXPECT_EQ(r.crossing_proximity_cost(Cell{{0, 0}}, 45), 0.0);
    r.proximity_radius = 0;
    EXPECT_EQ(r.proximity_cost(Cell{{0, 0}}, 0), 0.0);
}

TEST(SearchMoves, OtherRoutesAndObstacles) {
    OpticalRouter r = RouterSettings{}.make();
    r.grid.occupy(Cell{{1, 0}}, OccupancySlot::horizontal, 7);
    const RoutingState from{{{0, 0}}, 0};
    FirstExpansion first(from);

    // Soft mode walks over the other net's route and names it; strict mode stops and blames it.
    MoveCandidates soft;
    OwnerSet soft_blocking;
    r.straight_move(soft, from, wide_lo, wide_hi, false, soft_blocking, first.context);
    ASSERT_EQ(soft.size(), 1u);
    EXPECT_EQ(soft[0].touched_nets, (std::vector<uint64_t>{7}));
    EXPECT_TRUE(soft_blocking.empty());

    MoveCandidates strict;
    OwnerSet strict_blocking;
    r.straight_move(strict, from, wide_lo, wide_hi, true, strict_blocking, first.context);
    EXPECT_EQ(strict.size(), 0u);
    EXPECT_EQ(strict_blocking, (OwnerSet{7}));

    // An obstacle over the same cell rejects the step in both modes and blames the cell's owners.
    add_box(r, 100, -100, 200, 100);
    for (bool mode : {false, true}) {
        MoveCandidates out;
        OwnerSet blocking;
        r.straight_move(out, from, wide_lo, wide_hi, mode, blocking, first.context);
        EXPECT_EQ(out.size(), 0u);
        EXPECT_EQ(blocking, (OwnerSet{7}));
    }
}

TEST(SearchMoves, BendsUseTheirStamps) {
    RouterSettings s;
    s.bend45 = test_support::diagonal_bend();
    OpticalRouter r = s.make();
    OwnerSet blocking;
    const RoutingState from{{{0, 0}}, 90};
    FirstExpansion first(from);
    const int32_t h = 2;
    struct Case {
        int turn;
        int32_t orientation;
        const ComponentStamp<2>* stamp;
        int t;
        MoveKind kind;
    };
    for (const Case& c : {Case{90, 180, &r.bend90_stamp, 1, MoveKind::bend90},
                          Case{-90, 0, &r.bend90_stamp, 0, MoveKind::bend90},
                          Case{45, 135, &r.bend45_stamp, 1, MoveKind::bend45},
                          Case{-45, 45, &r.bend45_stamp, 0, MoveKind::bend45}}) {
        MoveCandidates out;
        r.bend_move(out, from, c.turn, wide_lo, wide_hi, true, blocking, first.context);
        ASSERT_EQ(out.size(), 1u) << c.turn;
        EXPECT_EQ(out[0].state.orientation, c.orientation);
        EXPECT_EQ(out[0].state.cell, c.stamp->inflated_patterns[h][c.t].exit);
        EXPECT_EQ(out[0].pattern, &c.stamp->patterns[h][c.t]);
        EXPECT_EQ(out[0].cost, c.stamp->cost);
        EXPECT_EQ(out[0].kind, c.kind);
    }
    EXPECT_EQ(r.bend90_stamp.inflated_patterns[0][1].exit, (Cell{{5, 5}}));

    MoveCandidates none;
    r.bend_move(none, from, 30, wide_lo, wide_hi, true, blocking, first.context);
    EXPECT_EQ(none.size(), 0u);
}

// A router with the plus crossing (ports three cells from its centre) and another net's vertical
// route through x = 3, so that a crossing from (0, 0) heading +x lands its centre on it.
struct CrossingScene {
    OpticalRouter r;
    CrossingScene() {
        RouterSettings s;
        s.crossing = test_support::plus_crossing();
        r = s.make();
        occupy_line(r.grid, Cell{{3, -20}}, Cell{{3, 20}}, OccupancySlot::vertical, 9);
    }
    MoveCandidates cross(const RoutingState& from, bool strict = true) {
        FirstExpansion first(from);
        MoveCandidates out;
        OwnerSet blocking;
        r.crossing_move(out, from, wide_lo, wide_hi, strict, blocking, first.context);
        return out;
    }
};

TEST(SearchMoves, CrossingOverOneNet) {
    CrossingScene scene;
    const MoveCandidates out = scene.cross(RoutingState{{{0, 0}}, 0});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].state, (RoutingState{{{6, 0}}, 0}));
    EXPECT_EQ(out[0].kind, MoveKind::crossing);
    EXPECT_EQ(out[0].crossings, 1);
    EXPECT_EQ(out[0].crossed_net, 9);
    EXPECT_EQ(out[0].cost, scene.r.crossing_stamp.cost);
    EXPECT_EQ(out[0].pattern, &scene.r.crossing_traversals[0].line);

    // Nothing to cross one cell further back, and never from a diagonal.
    EXPECT_EQ(scene.cross(RoutingState{{{-1, 0}}, 0}).size(), 0u);
    EXPECT_EQ(scene.cross(RoutingState{{{0, 0}}, 45}).size(), 0u);
}

TEST(SearchMoves, CrossingNeedsExactlyOneNet) {
    {
        // Two nets share the crossed slot at the centre.
        CrossingScene scene;
        scene.r.grid.occupy(Cell{{3, 0}}, OccupancySlot::vertical, 10);
        EXPECT_EQ(scene.cross(RoutingState{{{0, 0}}, 0}).size(), 0u);
    }
    {
        // A second net on the other arm's centre line away from the centre.
        CrossingScene scene;
        scene.r.grid.release(Cell{{3, 2}}, OccupancySlot::vertical, 9);
        scene.r.grid.occupy(Cell{{3, 2}}, OccupancySlot::vertical, 11);
        EXPECT_EQ(scene.cross(RoutingState{{{0, 0}}, 0}, false).size(), 0u);
    }
    {
        // Without any route at the centre there is nothing to cross.
        RouterSettings s;
        s.crossing = test_support::plus_crossing();
        OpticalRouter r = s.make();
        const RoutingState from{{{0, 0}}, 0};
        FirstExpansion first(from);
        MoveCandidates out;
        OwnerSet blocking;
        r.crossing_move(out, from, wide_lo, wide_hi, true, blocking, first.context);
        EXPECT_EQ(out.size(), 0u);
    }
}

TEST(SearchMoves, SBendTowardTheTarget) {
    RouterSettings s;
    s.s_bends = true;
    std::vector<int64_t> asked;
    s.provider = [&asked](int64_t offset) {
        asked.push_back(offset);
        return test_support::s_bend_section(1000, offset);
    };
    OpticalRouter r = s.make();
    ASSERT_EQ(r.bend_extent, 500);
    OwnerSet blocking;
    const RoutingState from{{{0, 0}}, 0};
    FirstExpansion first(from);

    MoveCandidates out;
    r.s_bend_move(out, from, RoutingState{{{15, 3}}, 0}, wide_lo, wide_hi, true, blocking, first.context);
    ASSERT_EQ(out.size(), 1u);
    const ComponentStamp<2>* stamp = r.s_bend_stamp(300);
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(out[0].state, (RoutingState{stamp->inflated_patterns[0][1].exit, 0}));
    EXPECT_EQ(out[0].state.cell, (Cell{{10, 3}}));
    EXPECT_EQ(out[0].kind, MoveKind::s_bend);
    EXPECT_EQ(out[0].cost, stamp->cost);
    EXPECT_EQ(out[0].pattern, &stamp->patterns[0][1]);

    // Downward offsets use the mirrored patterns of the same stamp.
    out.clear();
    r.s_bend_move(out, from, RoutingState{{{15, -3}}, 0}, wide_lo, wide_hi, true, blocking, first.context);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].state.cell, (Cell{{10, -3}}));

    // Straight ahead, behind, facing elsewhere, too far ahead (past four bend extents), too far
    // sideways (two bend extents), overshooting the target, or from a diagonal: no S bend.
    for (const auto& [origin, target] : std::vector<std::pair<RoutingState, RoutingState>>{
             {from, {{{15, 0}}, 0}},
             {from, {{{-15, 3}}, 0}},
             {from, {{{15, 3}}, 90}},
             {from, {{{21, 3}}, 0}},
             {from, {{{15, 10}}, 0}},
             {from, {{{8, 3}}, 0}},
             {{{{0, 0}}, 45}, {{{15, 3}}, 45}}}) {
        MoveCandidates none;
        FirstExpansion context(origin);
        r.s_bend_move(none, origin, target, wide_lo, wide_hi, true, blocking, context.context);
        EXPECT_EQ(none.size(), 0u) << target.cell[0] << ", " << target.cell[1] << " at " << target.orientation;
    }
    EXPECT_EQ(asked, (std::vector<int64_t>{300}));

    // Without a provider nothing is asked.
    r.s_bend_provider = nullptr;
    out.clear();
    r.s_bend_move(out, from, RoutingState{{{15, 3}}, 0}, wide_lo, wide_hi, true, blocking, first.context);
    EXPECT_EQ(out.size(), 0u);
}

TEST(SearchMoves, SelfOverlapSkipsOnlyTheMoveBeingContinued) {
    OpticalRouter r = RouterSettings{}.make();
    // Source at (0, 0); A reached by a move over (1, 0)..(3, 0); B by a move over (4, 0)..(5, 0).
    ClosedMap closed;
    const uint64_t source_key = pack_state_key(RoutingState{{{0, 0}}, 0}).key;
    const uint64_t a_key = pack_state_key(RoutingState{{{3, 0}}, 0}).key;
    const uint64_t b_key = pack_state_key(RoutingState{{{5, 0}}, 0}).key;
    SearchNode& source = closed[source_key];
    source.parent_key = source_key;
    SearchNode& a = closed[a_key];
    a.parent_key = source_key;
    a.parent = &source;
    a.footprint = make_cell_key_set(std::vector<Cell>{{{1, 0}}, {{2, 0}}, {{3, 0}}});
    SearchNode& b = closed[b_key];
    b.parent_key = a_key;
    b.parent = &a;
    b.footprint = make_cell_key_set(std::vector<Cell>{{{4, 0}}, {{5, 0}}});
    const MoveContext context{&closed, source_key, ~uint64_t(0), b_key, &b, &source, nullptr, nullptr};

    const auto pattern_over = [](const Cell& c) {
        CellPattern p;
        p.cells = {c};
        p.bounds = CellBox{c, c};
        return p;
    };
    EXPECT_FALSE(r.overlaps_route(context, pattern_over(Cell{{4, 0}}), Cell{{0, 0}}, 1));
    EXPECT_TRUE(r.overlaps_route(context, pattern_over(Cell{{2, 0}}), Cell{{0, 0}}, 1));
    EXPECT_FALSE(r.overlaps_route(context, pattern_over(Cell{{2, 1}}), Cell{{0, 0}}, 1));
    EXPECT_FALSE(r.overlaps_route(context, CellPattern{}, Cell{{0, 0}}, 1));

    // Access cells of the source count once the route has left it; those of the target unless the
    // move ends there.
    const CellKeySet access = make_cell_key_set(std::vector<Cell>{{{-1, 0}}, {{0, 0}}});
    MoveContext ends = context;
    ends.source_access = &access;
    EXPECT_TRUE(r.overlaps_route(ends, pattern_over(Cell{{0, 0}}), Cell{{0, 0}}, 1));
    ends.current_key = source_key;
    EXPECT_FALSE(r.overlaps_route(ends, pattern_over(Cell{{0, 0}}), Cell{{0, 0}}, 1));
    ends.source_access = nullptr;
    ends.target_access = &access;
    ends.target_key = 77;
    EXPECT_TRUE(r.overlaps_route(ends, pattern_over(Cell{{-1, 0}}), Cell{{0, 0}}, 1));
    EXPECT_FALSE(r.overlaps_route(ends, pattern_over(Cell{{-1, 0}}), Cell{{0, 0}}, 77));

    // Without the current record in hand it is looked up in the closed map.
    MoveContext lookup = context;
    lookup.current = nullptr;
    EXPECT_TRUE(r.overlaps_route(lookup, pattern_over(Cell{{2, 0}}), Cell{{0, 0}}, 1));

    // Records overwritten into a loop (possible only under costs that are not positive) end the
    // walk with a refusal instead of a hang.
    a.parent = &b;
    EXPECT_TRUE(r.overlaps_route(context, pattern_over(Cell{{9, 9}}), Cell{{0, 0}}, 1));
}

}  // namespace
}  // namespace tessel::test_search_moves
