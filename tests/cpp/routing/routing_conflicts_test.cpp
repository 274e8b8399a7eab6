// The analysis between routing passes: conflict edges, access blockers in front of a failed net's
// target port, conflict groups with their reroute order, the rip-up order and staggered access.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "routing/batch_router.hpp"
#include "routing/occupancy_grid.hpp"
#include "routing/optical_router.hpp"
#include "routing/routing_conflicts.hpp"
#include "router_fixture.hpp"

namespace tessel::test_routing_conflicts {
namespace {

using test_support::port_at;
using Rect = Box<int64_t, 2>;

BatchRouterNet net_toward(uint64_t key, Vector2i target, double target_direction, Rect target_access) {
    const Port s = port_at(Vector2i{{0, 0}}, 0);
    const Port t = port_at(target, target_direction);
    BatchRouterNet net{.key = key, .ends = {}, .ports = {s, t}, .route_ports = {s, t}};
    net.access_rects[1] = net.saved_access_rects[1] = target_access;
    return net;
}

TEST(RoutingConflicts, EdgesKeepOnePerDirectionWithTheSmallerKindAndRank) {
    std::vector<ConflictEdge> edges;
    add_conflict_edge(edges, 4, 4, ConflictKind::access, 0);  // a net never conflicts with itself
    EXPECT_TRUE(edges.empty());
    add_conflict_edge(edges, 1, 2, ConflictKind::violating, 0);
    add_conflict_edge(edges, 1, 2, ConflictKind::blocking, 5);  // smaller kind wins over rank
    add_conflict_edge(edges, 1, 2, ConflictKind::blocking, 7);
    add_conflict_edge(edges, 2, 1, ConflictKind::violating, 3);  // the other direction is its own edge
    add_conflict_edge(edges, 2, 1, ConflictKind::violating, 1);
    EXPECT_EQ(edges, (std::vector<ConflictEdge>{{1, 2, ConflictKind::blocking, 5}, {2, 1, ConflictKind::violating, 1}}));
}

TEST(RoutingConflicts, CommittedKeysAreKnownCommittedUniqueAndAscending) {
    const KeyPositions index{{3, 0}, {9, 1}, {5, 2}, {7, 9}};
    const std::vector<uint8_t> committed{1, 1, 0};
    // 5 is not committed, 7 lies past the flags, 11 is unknown.
    EXPECT_EQ(BatchRouter::committed_keys({9, 5, 3, 7, 11, 9, 3}, index, committed), (std::vector<uint64_t>{3, 9}));
}

TEST(RoutingConflicts, AccessBlockersNearestFirstWithTheirCellCounts) {
    OpticalRouter router;
    router.grid_size = 100;  // no crossing: the region widens by one cell to each side
    // Target port at cell (10, 0) entered from +x: outward 0, the region runs over x 10..15.
    const BatchRouterNet net = net_toward(2, Vector2i{{1000, 0}}, 180, Rect{{{1000, 0}}, {{1500, 0}}});
    const KeyPositions index{{2, 0}, {5, 1}, {7, 2}, {8, 3}, {9, 4}, {10, 5}};
    const std::vector<uint8_t> committed{1, 1, 1, 1, 0, 1};
    OccupancyGrid& grid = router.grid;
    grid.occupy(Cell{{15, -1}}, OccupancySlot::general, 5);  // seen first, farther away
    grid.occupy(Cell{{11, 0}}, OccupancySlot::horizontal, 5);
    grid.occupy(Cell{{11, 1}}, OccupancySlot::vertical, 7);
    grid.occupy(Cell{{11, -1}}, OccupancySlot::general, 8);
    grid.occupy(Cell{{15, 1}}, OccupancySlot::general, 8);
    grid.occupy(Cell{{12, 0}}, OccupancySlot::general, 2);   // the net itself
    grid.occupy(Cell{{12, 0}}, OccupancySlot::vertical, 9);  // not committed
    grid.occupy(Cell{{9, 0}}, OccupancySlot::general, 10);   // behind the port
    grid.occupy(Cell{{13, 2}}, OccupancySlot::general, 10);  // beyond the widened region
    grid.occupy(Cell{{13, 0}}, OccupancySlot::general, 11);  // not a net of the batch
    EXPECT_EQ(BatchRouter::find_access_blockers(net, router, index, committed),
              (std::vector<AccessBlocker>{{5, 1, 0, 2}, {8, 1, 1, 2}, {7, 1, 1, 1}}));
}

TEST(RoutingConflicts, AccessBlockersFollowEveryAxisDirection) {
    OpticalRouter router;
    router.grid_size = 100;
    const KeyPositions index{{0, 0}, {1, 1}};
    const std::vector<uint8_t> committed{1, 1};
    // Net 1 sits two cells out from a target at cell (0, 0) in the direction the port faces.
    struct Case {
        double input_direction;
        Rect access;
        Cell blocker;
    };
    for (const Case& c : {Case{180, Rect{{{0, 0}}, {{400, 0}}}, Cell{{2, -1}}},
                          Case{270, Rect{{{0, 0}}, {{0, 400}}}, Cell{{1, 2}}},
                          Case{0, Rect{{{-400, 0}}, {{0, 0}}}, Cell{{-2, 1}}},
                          Case{90, Rect{{{0, -400}}, {{0, 0}}}, Cell{{-1, -2}}}}) {
        router.grid = OccupancyGrid();
        router.grid.occupy(c.blocker, OccupancySlot::general, 1);
        const BatchRouterNet net = net_toward(0, Vector2i{{0, 0}}, c.input_direction, c.access);
        EXPECT_EQ(BatchRouter::find_access_blockers(net, router, index, committed),
                  (std::vector<AccessBlocker>{{1, 2, 1, 1}}))
            << c.input_direction;
    }
}

TEST(RoutingConflicts, AccessRegionAtTheCellRangeEndStaysBounded) {
    OpticalRouter router;
    router.grid_size = 1;
    const int64_t top = std::numeric_limits<int32_t>::max();
    // A region on the last cell row: its widening passes the int32 range and must not wrap.
    const BatchRouterNet net = net_toward(0, Vector2i{{0, top}}, 180, Rect{{{0, top}}, {{3, top}}});
    router.grid.occupy(Cell{{2, int32_t(top)}}, OccupancySlot::general, 1);
    EXPECT_EQ(BatchRouter::find_access_blockers(net, router, {{0, 0}, {1, 1}}, {1, 1}),
              (std::vector<AccessBlocker>{{1, 2, 0, 1}}));
    // A region no port access could span is not scanned cell by cell.
    const BatchRouterNet huge = net_toward(0, Vector2i{{0, 0}}, 180, Rect{{{0, -top}}, {{top, top}}});
    EXPECT_TRUE(BatchRouter::find_access_blockers(huge, router, {{0, 0}, {1, 1}}, {1, 1}).empty());
}

TEST(RoutingConflicts, AccessChainRoutesTheFailedNetFirstThenNearestBlocker) {
    // Failed net 4 with blockers 2 (nearest) then 0; the chain is 4 -> 2 -> 0.
    std::vector<ConflictEdge> edges;
    add_conflict_edge(edges, 4, 2, ConflictKind::access, 0);
    add_conflict_edge(edges, 2, 0, ConflictKind::access, 1);
    const std::vector<uint64_t> key_order{0, 1, 2, 3, 4};
    const std::vector<ConflictGroup> groups = form_conflict_groups(key_order, edges, KeySet{4});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].members, (std::vector<uint64_t>{0, 2, 4}));
    EXPECT_EQ(groups[0].order, (std::vector<uint64_t>{4, 2, 0}));
    EXPECT_TRUE(groups[0].stagger);

    std::vector<uint64_t> new_order, rip_up;
    rip_up_order(key_order, groups, new_order, rip_up);
    EXPECT_EQ(new_order, (std::vector<uint64_t>{4, 2, 0, 1, 3}));
    EXPECT_EQ(rip_up, (std::vector<uint64_t>{4, 2, 0}));
}

TEST(RoutingConflicts, MutualBlockersFormOneGroupAndTheCycleBreaksByPriorityPositionKey) {
    struct Case {
        std::vector<uint64_t> key_order;
        KeySet failed;
        std::vector<uint64_t> order;
    };
    // Both failed: the earlier position first. One failed: it comes first wherever it stands.
    for (const Case& c : {Case{{7, 3}, {3, 7}, {7, 3}}, Case{{3, 7}, {3, 7}, {3, 7}}, Case{{3, 7}, {7}, {7, 3}}}) {
        std::vector<ConflictEdge> edges;
        add_conflict_edge(edges, 3, 7, ConflictKind::blocking, 0);
        add_conflict_edge(edges, 7, 3, ConflictKind::blocking, 0);
        const std::vector<ConflictGroup> groups = form_conflict_groups(c.key_order, edges, c.failed);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].members, c.key_order);
        EXPECT_EQ(groups[0].order, c.order);
        EXPECT_FALSE(groups[0].stagger);
    }
    // Without a position, keys order by value; a key without position counts as the largest.
    EXPECT_EQ(order_conflict_group({9, 5}, {{9, 5, ConflictKind::blocking, 0}, {5, 9, ConflictKind::blocking, 0}},
                                   KeySet{5, 9}, KeyPositions{}),
              (std::vector<uint64_t>{5, 9}));
    EXPECT_EQ(order_conflict_group({9, 5}, {{9, 5, ConflictKind::blocking, 0}, {5, 9, ConflictKind::blocking, 0}},
                                   KeySet{5, 9}, KeyPositions{{9, 0}}),
              (std::vector<uint64_t>{9, 5}));
}

TEST(RoutingConflicts, GroupsWithoutFailedNetsAreDroppedAndMixedKindsGetNoStagger) {
    std::vector<ConflictEdge> edges;
    add_conflict_edge(edges, 0, 1, ConflictKind::access, 0);  // 0 did not fail: dropped
    add_conflict_edge(edges, 2, 3, ConflictKind::access, 0);
    add_conflict_edge(edges, 2, 4, ConflictKind::violating, 0);
    const std::vector<ConflictGroup> groups = form_conflict_groups({0, 1, 2, 3, 4, 5}, edges, KeySet{2, 5});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].members, (std::vector<uint64_t>{2, 3, 4}));
    EXPECT_EQ(groups[0].order, (std::vector<uint64_t>{2, 3, 4}));
    EXPECT_FALSE(groups[0].stagger);
    EXPECT_TRUE(form_conflict_groups({0, 1}, {{0, 1, ConflictKind::access, 0}}, KeySet{}).empty());
}

TEST(RoutingConflicts, EachGroupTakesThePlaceOfItsEarliestMember) {
    const std::vector<ConflictGroup> groups{{{1, 5}, {5, 1}, false}, {{3, 4}, {4, 3}, true}};
    std::vector<uint64_t> new_order{99}, rip_up{99};
    rip_up_order({0, 1, 2, 3, 4, 5, 6}, groups, new_order, rip_up);
    EXPECT_EQ(new_order, (std::vector<uint64_t>{0, 5, 1, 2, 4, 3, 6}));
    EXPECT_EQ(rip_up, (std::vector<uint64_t>{5, 1, 4, 3}));
}

TEST(RoutingConflicts, StaggeredGroupsLengthenTheirTargetsByBendReaches) {
    test_support::RouterSettings settings;
    const OpticalRouter router = settings.make();
    const int64_t reach = router.bend_reach();
    ASSERT_GT(reach, 0);
    std::vector<BatchRouterNet> nets;
    for (uint64_t key = 0; key < 4; ++key) {
        // Outward +y from (1000 key, 0), a two-cell access strip.
        nets.push_back(net_toward(key, Vector2i{{int64_t(key) * 1000, 0}}, 270,
                                  Rect{{{int64_t(key) * 1000, 0}}, {{int64_t(key) * 1000, 200}}}));
        refresh_access_cells(nets.back(), router);
    }
    const KeyPositions index{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    // Group {3, 1} staggered (3 first, unknown 8 in between), group {0, 2} not.
    stagger_target_access(router, nets, index,
                          {{{1, 3, 8}, {3, 8, 1}, true}, {{0, 2}, {2, 0}, false}});
    EXPECT_EQ(nets[3].access_rects[1].max[1], 200 + 2 * reach);
    EXPECT_EQ(nets[1].access_rects[1].max[1], 200);
    EXPECT_EQ(nets[3].access_cell_boxes[1], router.to_cell_box(nets[3].access_rects[1]));
    EXPECT_EQ(nets[3].access_cell_counts[1], router.to_cell(200 + 2 * reach) + 1);
    EXPECT_EQ(nets[0].access_rects[1], nets[0].saved_access_rects[1]);
    EXPECT_EQ(nets[2].access_rects[1], nets[2].saved_access_rects[1]);
}

}  // namespace
}  // namespace tessel::test_routing_conflicts
