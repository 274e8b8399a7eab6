// Endpoint access regions of batch-router nets: cell boxes and counts, reset and extension of the
// target rectangle, reservation and release in the occupancy grid, and the escape corridors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "../support/address_space_limit.hpp"
#include "../support/time_limit.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "routing/batch_router.hpp"
#include "routing/optical_router.hpp"

namespace tessel::test_endpoint_access {
namespace {

using Rect = Box<int64_t, 2>;

// The port specification is created on the first call and shared by later ports. The centre is
// assigned after construction, so it holds exactly the given coordinates.
Port port_at(int64_t x, int64_t y, double direction) {
    static const auto spec = std::make_shared<PortSpec>("Strip", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1);
    Port port(Vector2i{{0, 0}}, direction, 0, spec, true, false);
    port.center = Vector2i{{x, y}};
    return port;
}

// Both route ports at the given places and input directions; nothing else set.
BatchRouterNet make_net(uint64_t key, Vector2i source, double source_direction, Vector2i target,
                        double target_direction) {
    const Port s = port_at(source[0], source[1], source_direction);
    const Port t = port_at(target[0], target[1], target_direction);
    // Members not named here keep their defaults, and each test fills in the rectangles, boxes or
    // message it needs. Index 0 is the source and index 1 the target in all the paired arrays.
    return BatchRouterNet{.key = key, .ends = {}, .ports = {s, t}, .route_ports = {s, t}};
}

OpticalRouter router_with_grid(int64_t grid_size) {
    OpticalRouter router;
    router.grid_size = grid_size;
    return router;
}

bool obstacle(const OpticalRouter& router, int32_t x, int32_t y) { return router.grid.cell_state(Cell{{x, y}}).obstacle; }

TEST(EndpointAccess, CellBoxesAndCounts) {
    OpticalRouter router = router_with_grid(100);
    BatchRouterNet net = make_net(0, Vector2i{{0, 0}}, 0, Vector2i{{0, 0}}, 180);
    net.access_rects[0] = Rect{{{0, 0}}, {{250, 100}}};    // 250 -> cell 3: halves go up
    net.access_rects[1] = Rect{{{500, 0}}, {{200, 100}}};  // x1 < x0
    refresh_access_cells(net, router);
    // Cell boxes include both corners, so x from 0 to 3 and y from 0 to 1 make 4 * 2 = 8 cells.
    EXPECT_EQ(net.access_cell_boxes[0], (CellBox{{{0, 0}}, {{3, 1}}}));
    EXPECT_EQ(net.access_cell_counts[0], 8);
    // A reversed rectangle keeps its reversed corners in the cell box; the count of 0 is what
    // marks it as empty.
    EXPECT_EQ(net.access_cell_boxes[1], (CellBox{{{5, 0}}, {{2, 1}}}));
    EXPECT_EQ(net.access_cell_counts[1], 0);
    net.access_rects[1] = Rect{{{0, 100}}, {{0, 0}}};  // y1 < y0
    refresh_access_cells(net, router);
    EXPECT_EQ(net.access_cell_counts[1], 0);
    // Rectangles beyond the cell range saturate and still count without overflow.
    net.access_rects[0] = Rect{{{std::numeric_limits<int64_t>::min(), 0}}, {{std::numeric_limits<int64_t>::max(), 0}}};
    refresh_access_cells(net, router);
    // Both ends saturate at the limits of int32, which leaves one row of 2^32 cells. That number
    // does not fit in 32 bits, so the count has to be made in 64.
    EXPECT_EQ(net.access_cell_counts[0], (int64_t(1) << 32));
}

TEST(EndpointAccess, ResetRestoresTheSavedCopies) {
    std::vector<BatchRouterNet> nets;
    nets.push_back(make_net(0, Vector2i{{0, 0}}, 0, Vector2i{{0, 0}}, 180));
    nets.push_back(make_net(1, Vector2i{{0, 0}}, 0, Vector2i{{0, 0}}, 180));
    for (BatchRouterNet& net : nets) {
        // The saved values differ between the two ends, so a reset that mixed up source and target
        // would show.
        net.saved_access_rects = {Rect{{{1, 2}}, {{3, 4}}}, Rect{{{5, 6}}, {{7, 8}}}};
        net.saved_access_cell_boxes = {CellBox{{{0, 0}}, {{1, 1}}}, CellBox{{{2, 2}}, {{2, 4}}}};
        net.saved_access_cell_counts = {4, 3};
        // The target arrays get new values while the source arrays keep their defaults. Neither
        // matches the saved copies, so rectangles, boxes and counts all have to be restored at
        // both ends.
        net.access_rects[1] = Rect{{{0, 0}}, {{900, 900}}};
        net.access_cell_boxes[1] = CellBox{{{0, 0}}, {{9, 9}}};
        net.access_cell_counts[1] = 100;
    }
    reset_access_regions(nets);
    for (const BatchRouterNet& net : nets) {
        EXPECT_EQ(net.access_rects, net.saved_access_rects);
        EXPECT_EQ(net.access_cell_boxes, net.saved_access_cell_boxes);
        EXPECT_EQ(net.access_cell_counts, net.saved_access_cell_counts);
    }
}

TEST(EndpointAccess, TargetRectangleGrowsOutward) {
    // Growth starts from the saved rectangle, not the current one, so repeated extensions do not
    // add up. With input direction 180 the outward side is +x, and a length of 50 moves the right
    // edge from 300 to 350.
    const Rect saved{{{100, 200}}, {{300, 400}}};
    struct Case {
        double input_direction;  // of the target route port; outward is 180 more
        int64_t length;
        Rect expected;
    };
    // Unlike the saved rectangle in every coordinate, so the result tells a reset from a call that
    // did nothing.
    const Rect current{{{-1, -1}}, {{1, 1}}};
    // In the last row 300 plus the largest int64 would overflow, so the edge stops at the limit.
    // The -90 row must give the same result as 270.
    const std::vector<Case> cases = {
        {180, 50, Rect{{{100, 200}}, {{350, 400}}}},  // outward 0
        {270, 50, Rect{{{100, 200}}, {{300, 450}}}},  // outward 90
        {0, 50, Rect{{{50, 200}}, {{300, 400}}}},     // outward 180
        {90, 50, Rect{{{100, 150}}, {{300, 400}}}},   // outward 270
        {-90, 50, Rect{{{100, 200}}, {{300, 450}}}},  // outward 90
        {45, 50, saved},                              // diagonal: reset only
        {180, 0, current},                            // no length: no reset either
        {180, -5, current},
        {180, std::numeric_limits<int64_t>::max(), Rect{{{100, 200}}, {{std::numeric_limits<int64_t>::max(), 400}}}},
    };
    for (const Case& c : cases) {
        BatchRouterNet net = make_net(0, Vector2i{{0, 0}}, 0, Vector2i{{0, 0}}, c.input_direction);
        net.saved_access_rects[1] = saved;
        net.access_rects[1] = current;
        net.access_cell_boxes[1] = CellBox{{{7, 7}}, {{8, 8}}};
        extend_target_access(net, c.length);
        EXPECT_EQ(net.access_rects[1], c.expected) << c.input_direction << " " << c.length;
        // The source end is not touched, whichever way the target grows.
        EXPECT_EQ(net.access_rects[0], Rect{});
        EXPECT_EQ(net.access_cell_boxes[1], (CellBox{{{7, 7}}, {{8, 8}}}));  // left for the refresh
    }
}

TEST(EndpointAccess, ReserveAndReleaseAreExactInverses) {
    OpticalRouter router = router_with_grid(100);
    BatchRouterNet net = make_net(4, Vector2i{{0, 0}}, 0, Vector2i{{0, 0}}, 180);
    net.access_cell_boxes = {CellBox{{{0, 0}}, {{2, 0}}}, CellBox{{{2, 0}}, {{2, 1}}}};  // share (2, 0)
    // These cells are reserved by owner under the net's key, while the boxes are added as plain
    // obstacles. Release has to undo both kinds.
    net.access_cells = {std::vector<Cell>{Cell{{10, 10}}, Cell{{11, 10}}}, std::vector<Cell>{Cell{{20, 20}}}};
    uint8_t flag = 0;
    // The sum is three and two box cells plus two and one listed cells. The cell (2, 0), shared by
    // both boxes, is counted for each of them.
    EXPECT_EQ(reserve_net_access(router, net, flag), 3 + 2 + 2 + 1);
    EXPECT_EQ(flag, 1);
    for (const Cell& c : {Cell{{0, 0}}, Cell{{1, 0}}, Cell{{2, 0}}, Cell{{2, 1}}}) EXPECT_TRUE(obstacle(router, c[0], c[1]));
    EXPECT_FALSE(obstacle(router, 3, 0));
    // The listed cells are found in the general slot under key 4, the key of the net.
    EXPECT_EQ(router.grid.owner_count(Cell{{11, 10}}, OccupancySlot::general, 4), 1u);
    EXPECT_EQ(router.grid.owner_count(Cell{{20, 20}}, OccupancySlot::general, 4), 1u);

    // The shared cell carries two counts: losing one box keeps it blocked.
    net.access_cell_boxes[0] = CellBox{{{1, 0}}, {{0, 0}}};
    router.grid.remove_obstacle_box(CellBox{{{0, 0}}, {{2, 0}}});
    EXPECT_TRUE(obstacle(router, 2, 0));
    EXPECT_FALSE(obstacle(router, 1, 0));

    // The emptied box adds 0, the second box 2 and the listed cells 2 + 1, so five cells are
    // released.
    EXPECT_EQ(release_net_access(router, net, flag), 0 + 2 + 2 + 1);
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(obstacle(router, 2, 0));
    EXPECT_EQ(router.grid.owner_count(Cell{{11, 10}}, OccupancySlot::general, 4), 0u);
    // No tile is left in the grid, which shows that nothing outside the probed cells was left
    // behind either.
    EXPECT_EQ(router.grid.tile_count(), 0u);
}

TEST(EndpointAccess, BatchOperationsSkipReservedUnknownAndFailedNets) {
    OpticalRouter router = router_with_grid(100);
    std::vector<BatchRouterNet> nets;
    for (uint64_t key = 0; key < 4; ++key) {
        nets.push_back(make_net(key, Vector2i{{0, 0}}, 0, Vector2i{{0, 0}}, 180));
        // Nets stand ten cells apart, with one cell per end at y = 0 and y = 1, so each net can be
        // probed without touching another.
        const int32_t x = int32_t(key) * 10;
        nets.back().access_cell_boxes = {CellBox{{{x, 0}}, {{x, 0}}}, CellBox{{{x, 1}}, {{x, 1}}}};
    }
    // A message marks a net as failed; the batch calls pass over it and its flag stays 0.
    nets[2].message = "cannot be routed";
    // The lists hold net keys. This index turns a key into a position in nets and flags, and a key
    // it lacks, such as 99, is skipped.
    const std::unordered_map<uint64_t, uint64_t> index{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    auto reserved = [&](int32_t net) { return obstacle(router, net * 10, 0) && obstacle(router, net * 10, 1); };

    std::vector<uint8_t> flags(4, 0);
    // One list covers three special cases: an unknown key, a failed net and a key given twice.
    reserve_access_of(router, nets, {3, 99, 2, 3}, index, flags);
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 0, 0, 1}));
    // Net 3 was reserved once although listed twice: one release frees it.
    EXPECT_EQ(router.grid.cell_state(Cell{{30, 0}}).obstacle, true);
    // Net 3 is already flagged and must not be reserved again, as a second count would outlive the
    // single release below.
    reserve_all_access(router, nets, flags);
    EXPECT_EQ(flags, (std::vector<uint8_t>{1, 1, 0, 1}));
    EXPECT_TRUE(reserved(0) && reserved(1) && reserved(3));
    EXPECT_FALSE(obstacle(router, 20, 0));

    // The repeated key is released once: the first pass clears the flag and the second finds
    // nothing to do.
    release_access_of(router, nets, {3, 42, 2, 3}, index, flags);
    EXPECT_EQ(flags, (std::vector<uint8_t>{1, 1, 0, 0}));
    EXPECT_FALSE(obstacle(router, 30, 0));
    // Nets 0 and 1 are the ones still flagged. The empty grid afterwards shows that reservations
    // and releases balanced over the whole sequence.
    release_all_access(router, nets, flags);
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(router.grid.tile_count(), 0u);
}

TEST(EndpointAccess, EscapeCorridorsLeadOutOfTheInstanceBox) {
    const Rect instance{{{-1000, -1000}}, {{1000, 1000}}};
    struct Case {
        Vector2i port;
        double input_direction;
        Rect expected;
    };
    // A corridor runs from the port to the side of the instance box it faces and extends 30 to
    // either side. For the first row that gives x from 200 to 1000 and y from 100 - 30 to 100 +
    // 30. A port on or past that side gets a corridor of zero length that keeps its full width.
    const std::vector<Case> cases = {
        {Vector2i{{200, 100}}, 180, Rect{{{200, 70}}, {{1000, 130}}}},      // outward 0
        {Vector2i{{200, 100}}, 270, Rect{{{170, 100}}, {{230, 1000}}}},     // outward 90
        {Vector2i{{200, 100}}, 0, Rect{{{-1000, 70}}, {{200, 130}}}},       // outward 180
        {Vector2i{{200, 100}}, 90, Rect{{{170, -1000}}, {{230, 100}}}},     // outward 270
        {Vector2i{{1500, 100}}, 180, Rect{{{1500, 70}}, {{1500, 130}}}},    // beyond the side: a strip
        {Vector2i{{1000, 100}}, 180, Rect{{{1000, 70}}, {{1000, 130}}}},    // on the side
        {Vector2i{{200, 100}}, 225, Rect{{{200, 100}}, {{200, 100}}}},      // diagonal: the port alone
    };
    for (const Case& c : cases) {
        // Both ends get the same port and box, so the two end indices must give the same corridor.
        BatchRouterNet net = make_net(0, c.port, c.input_direction, c.port, c.input_direction);
        net.instance_boxes = {instance, instance};
        EXPECT_EQ(escape_corridor(net, 0, 30), c.expected) << c.input_direction;
        EXPECT_EQ(escape_corridor(net, 1, 30), c.expected) << c.input_direction;
    }
}

TEST(EndpointAccess, ClearingCorridorsFreesOnlyTheirCells) {
    OpticalRouter router = router_with_grid(100);
    // The collision offset is the half width of the corridors, here one cell to either side.
    router.collision_offset = 100;
    router.grid.add_obstacle_box(CellBox{{{-10, -10}}, {{10, 10}}});
    router.grid.add_obstacle_box(CellBox{{{3, 0}}, {{3, 0}}});  // two counts: cleared all the same
    std::vector<BatchRouterNet> nets;
    // Source at (0, 0) leaving along +x out of a box reaching x = 500; target at (0, 500)
    // leaving along +y out of a box reaching y = 800.
    nets.push_back(make_net(0, Vector2i{{0, 0}}, 180, Vector2i{{0, 500}}, 270));
    nets[0].instance_boxes = {Rect{{{-100, -100}}, {{500, 100}}}, Rect{{{-100, 400}}, {{100, 800}}}};
    // A net with a message gets no corridor.
    nets.push_back(make_net(1, Vector2i{{0, -500}}, 0, Vector2i{{0, -500}}, 0));
    // A corridor for this net would clear x from -9 to 0 and y from -6 to -4. That lies inside the
    // blocked square, so the loop below would notice it.
    nets[1].instance_boxes = {Rect{{{-900, -600}}, {{0, -400}}}, Rect{{{-900, -600}}, {{0, -400}}}};
    nets[1].message = "blocked";
    clear_escape_corridors(router, nets);

    for (int32_t y = -10; y <= 10; ++y) {
        for (int32_t x = -10; x <= 10; ++x) {
            // In layout units the source corridor covers x from 0 to 500 and y from -100 to 100,
            // which are cells 0 to 5 and -1 to 1. The target corridor is worked out the same way.
            const bool in_source = x >= 0 && x <= 5 && y >= -1 && y <= 1;
            const bool in_target = x >= -1 && x <= 1 && y >= 5 && y <= 8;
            EXPECT_EQ(obstacle(router, x, y), !(in_source || in_target)) << x << ", " << y;
        }
    }
}

TEST(EndpointAccess, CorridorAcrossAVastEmptyLayoutStaysCheap) {
    // A corridor of 2^30 cells over a grid whose only obstacles sit near the port: walking every
    // cell of it would take far longer than the child's alarm.
    const auto clear = [] {
        // The limits are set inside the death test's child process, so they do not affect the
        // tests that follow.
        test_support::limit_address_space();
        test_support::limit_time(10);
        OpticalRouter router = router_with_grid(1);
        // The obstacles form a block of 101 by 5 cells at the near end, so the work should depend
        // on this block and not on the length of the corridor.
        router.grid.add_obstacle_box(CellBox{{{0, -2}}, {{100, 2}}});
        std::vector<BatchRouterNet> nets;
        nets.push_back(make_net(0, Vector2i{{0, 0}}, 180, Vector2i{{0, 0}}, 180));
        nets[0].instance_boxes[0] = Rect{{{0, -1}}, {{(int64_t(1) << 30), 1}}};
        nets[0].instance_boxes[1] = nets[0].instance_boxes[0];
        router.collision_offset = 1;
        clear_escape_corridors(router, nets);
        // One cell is probed on each side of the corridor's edge at y = 1, so finishing quickly
        // without clearing anything, or clearing too much, also fails.
        const bool cleared = !router.grid.cell_state(Cell{{100, 1}}).obstacle &&
                             router.grid.cell_state(Cell{{100, 2}}).obstacle;
        // The exit code is how the child hands its verdict to the parent.
        std::exit(cleared ? 0 : 1);
    };
    EXPECT_EXIT(clear(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessel::test_endpoint_access
