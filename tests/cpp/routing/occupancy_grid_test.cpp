// Occupancy grid: slot owners and their counts, obstacle boxes and bitmaps, proximity spreading,
// history saturation, reservations, cell checks and tile lifetime.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <limits>
#include <vector>

#include "../support/address_space_limit.hpp"
#include "../support/time_limit.hpp"
#include "routing/occupancy_grid.hpp"

namespace tessel::test_occupancy_grid {
namespace {

// These tests drive an OccupancyGrid with single calls and read the result back through its
// queries or straight from a tile's arrays. Cells live in tiles of 64 by 64, which appear when
// something in them is counted and go once the last count is undone. Routes enter a cell by slot
// and owner, obstacles by a separate count, so one can be removed while the other stays. Both
// spread proximity counts into neighbouring cells, possibly in other tiles. Every occupy or add
// therefore needs its matching release, remove or clear before a tile can go.
constexpr auto general = OccupancySlot::general;
constexpr auto horizontal = OccupancySlot::horizontal;

// Tile keys round toward minus infinity, not toward zero: x = -65 gives tile -2 and local x = -65
// + 128 = 63. Truncating would give tile -1 and a negative local x. The local index is y * 64 + x,
// so (64, 63) lands on 63 * 64. The int32 minimum gives -2^31 / 64 = -2^25.
TEST(OccupancyTiles, KeysAndLocalIndices) {
    EXPECT_EQ(tile_key(Cell{{-1, -1}}), (Cell{{-1, -1}}));
    EXPECT_EQ(local_index(Cell{{-1, -1}}), 63 * 64 + 63);
    EXPECT_EQ(tile_key(Cell{{64, 63}}), (Cell{{1, 0}}));
    EXPECT_EQ(local_index(Cell{{64, 63}}), 63 * 64);
    EXPECT_EQ(tile_key(Cell{{-65, 0}}), (Cell{{-2, 0}}));
    EXPECT_EQ(local_index(Cell{{-65, 0}}), 63);
    EXPECT_EQ(tile_key(Cell{{std::numeric_limits<int32_t>::min(), 0}}), (Cell{{-(1 << 25), 0}}));
}

TEST(OccupancySlots, RepeatedOwnerCountsUses) {
    OccupancyGrid grid;
    const Cell c{{5, -3}};
    grid.occupy(c, general, 11);
    grid.occupy(c, general, 11);
    EXPECT_EQ(grid.owner_count(c, general, 11), 2u);
    // The mask tells which slots are in use, not how often: 16 is the bit of the general slot
    // after one use or two.
    EXPECT_EQ(grid.cell_state(c), (CellState{false, 16}));
    ASSERT_EQ(grid.tile_count(), 1u);
    // Tiles count occupied cells, not uses, so the second occupy of the same cell leaves this at
    // 1.
    EXPECT_EQ(grid.find_tile(tile_key(c))->occupied_cells, 1u);
    grid.release(c, general, 11);
    EXPECT_EQ(grid.cell_state(c).slot_mask, 16);
    grid.release(c, general, 11);
    EXPECT_EQ(grid.cell_state(c), CellState{});
    EXPECT_EQ(grid.tile_count(), 0u);
}

TEST(OccupancySlots, SharedSlotFallsBackToTheRemainingOwner) {
    OccupancyGrid grid;
    const Cell c{{0, 0}};
    grid.occupy(c, horizontal, 7);
    grid.occupy(c, horizontal, 9);
    grid.occupy(c, horizontal, 9);
    const OccupancyTile* t = grid.find_tile(tile_key(c));
    // The per-slot arrays hold slot_count entries for each cell. Horizontal is the first of them,
    // so k needs no further offset.
    const int32_t k = local_index(c) * slot_count;
    ASSERT_TRUE(t);
    EXPECT_EQ(t->shared[k], 1);
    EXPECT_EQ(t->use_count[k], 3u);
    // While a slot is shared, use_count holds the total, 1 + 2 = 3, and overflow splits that total
    // by owner.
    EXPECT_EQ(t->overflow.at(uint64_t(k)), (std::vector<std::pair<uint64_t, uint64_t>>{{7, 1}, {9, 2}}));

    // An owner that never used the slot changes nothing, shared or not.
    grid.release(c, horizontal, 8);
    // Owner 7 does hold this cell, but in the horizontal slot; a release must match both slot and
    // owner.
    grid.release(c, general, 7);
    EXPECT_EQ(t->use_count[k], 3u);

    OwnerSet owners;
    grid.collect_owners(c, horizontal, owners);
    EXPECT_EQ(owners, (OwnerSet{7, 9}));

    // With 7 gone a single owner is left, so the slot returns to its plain form: owner and
    // use_count hold 9 and 2, and the overflow entry is erased. The tile pointer t stays usable
    // because owner 9 still keeps the tile alive.
    grid.release(c, horizontal, 7);
    EXPECT_EQ(t->shared[k], 0);
    EXPECT_EQ(t->owner[k], 9u);
    EXPECT_EQ(t->use_count[k], 2u);
    EXPECT_TRUE(t->overflow.empty());
    EXPECT_EQ(grid.owner_count(c, horizontal, 9), 2u);
    EXPECT_EQ(grid.owner_count(c, horizontal, 7), 0u);
}

TEST(OccupancyProximity, RadiusTwoAroundOneCell) {
    OccupancyGrid grid;
    grid.set_proximity_radii(2, 0);
    grid.occupy(Cell{{0, 0}}, general, 1);
    struct Expect {
        Cell cell;
        int32_t axis;
    };
    // Each cell on one of the four lines through (0, 0) is raised in the class of that line: 0
    // along y, 2 along x, 1 on the falling diagonal and 3 on the rising one. Four lines, two
    // directions and two steps give 16 cells.
    const std::vector<Expect> raised = {
        {{{0, 1}}, 0},   {{{0, 2}}, 0},   {{{0, -1}}, 0},   {{{0, -2}}, 0},  {{{1, 0}}, 2},   {{{2, 0}}, 2},
        {{{-1, 0}}, 2},  {{{-2, 0}}, 2},  {{{1, -1}}, 1},   {{{2, -2}}, 1},  {{{-1, 1}}, 1},  {{{-2, 2}}, 1},
        {{{1, 1}}, 3},   {{{2, 2}}, 3},   {{{-1, -1}}, 3},  {{{-2, -2}}, 3}};
    for (const Expect& e : raised) {
        for (int32_t axis = 0; axis < 4; ++axis)
            EXPECT_EQ(grid.proximity_count(e.cell, axis), axis == e.axis ? 1u : 0u)
                << e.cell[0] << "," << e.cell[1] << " class " << axis;
    }
    // The occupied cell raises nothing on itself, and the spread ends at the radius: three steps
    // away the count is 0.
    for (int32_t axis = 0; axis < 4; ++axis) EXPECT_EQ(grid.proximity_count(Cell{{0, 0}}, axis), 0u);
    EXPECT_EQ(grid.proximity_count(Cell{{0, 3}}, 0), 0u);
    EXPECT_EQ(grid.tile_count(), 4u);  // the counters reach the tiles left of and below the cell

    grid.release(Cell{{0, 0}}, general, 1);
    for (const Expect& e : raised) EXPECT_EQ(grid.proximity_count(e.cell, e.axis), 0u);
    // Three of the four tiles held nothing but proximity counters. They go only if the release
    // takes back exactly what the occupy spread.
    EXPECT_EQ(grid.tile_count(), 0u);
}

// The obstacle is added while both radii are still 0, so the counts below can only come from
// set_proximity_radii spreading existing content again. A negative radius acts as 0. Crossing
// proximity counts only classes 0 and 2, which leaves the diagonal neighbour (11, 9) at 0.
TEST(OccupancyProximity, RadiiChangeRecountsAndCrossingKeepsTwoClasses) {
    OccupancyGrid grid;
    grid.add_obstacle_box(CellBox{{{10, 10}}, {{10, 10}}});
    grid.set_proximity_radii(-3, 1);
    EXPECT_EQ(grid.proximity_radius(), 0);
    EXPECT_EQ(grid.proximity_count(Cell{{10, 11}}, 0), 0u);
    EXPECT_EQ(grid.crossing_proximity_count(Cell{{10, 11}}, 0), 1u);
    EXPECT_EQ(grid.crossing_proximity_count(Cell{{11, 10}}, 2), 1u);
    EXPECT_EQ(grid.crossing_proximity_count(Cell{{11, 9}}, 1), 0u);
    grid.set_proximity_radii(1, 0);
    EXPECT_EQ(grid.crossing_proximity_count(Cell{{10, 11}}, 0), 0u);
    EXPECT_EQ(grid.proximity_count(Cell{{11, 9}}, 1), 1u);
    // Radius 1 raises one class in each of the 8 neighbours, and cells 9 to 11 all lie in tile (0,
    // 0).
    EXPECT_EQ(grid.find_tile(Cell{{0, 0}})->proximity_entries, 8u);
}

TEST(OccupancyObstacles, BoxesCountsAndRoutes) {
    OccupancyGrid grid;
    const Cell routed{{1, 1}};
    grid.occupy(routed, general, 4);
    const CellBox box{{{0, 0}}, {{2, 1}}};
    // Both corners belong to the box: 3 columns by 2 rows make 6 cells. The routed cell is one of
    // them and was already occupied, so the tile below counts 6 cells, not 7.
    EXPECT_EQ(grid.add_obstacle_box(box), 6);
    const OccupancyTile* t = grid.find_tile(Cell{{0, 0}});
    EXPECT_EQ(t->occupied_cells, 6u);
    EXPECT_EQ(t->obstacle_count[local_index(routed)], 1);
    EXPECT_EQ(grid.remove_obstacle_box(box), 6);
    EXPECT_EQ(grid.cell_state(routed), (CellState{false, 16}));
    EXPECT_EQ(grid.cell_state(Cell{{0, 0}}), CellState{});
    EXPECT_EQ(grid.find_tile(Cell{{0, 0}})->occupied_cells, 1u);

    // Counts 1 and 5 are both cleared; the routed cell keeps its route.
    for (int i = 0; i < 5; ++i) grid.add_obstacle_box(CellBox{{{3, 0}}, {{3, 0}}});
    grid.add_obstacle_box(CellBox{{{4, 0}}, {{4, 0}}});
    grid.add_obstacle_box(CellBox{{{1, 1}}, {{1, 1}}});
    // The result is the number of cells in the box, 5 * 2 = 10, although only three of them held
    // an obstacle.
    EXPECT_EQ(grid.clear_obstacle_box(CellBox{{{0, 0}}, {{4, 1}}}), 10);
    EXPECT_EQ(grid.cell_state(Cell{{3, 0}}), CellState{});
    EXPECT_EQ(grid.cell_state(Cell{{4, 0}}), CellState{});
    EXPECT_EQ(grid.cell_state(routed), (CellState{false, 16}));
    EXPECT_EQ(grid.find_tile(Cell{{0, 0}})->occupied_cells, 1u);

    // The lower x, 1, exceeds the upper x, 0, so the box is empty. The one remaining tile belongs
    // to the routed cell.
    EXPECT_EQ(grid.add_obstacle_box(CellBox{{{1, 0}}, {{0, 0}}}), 0);
    EXPECT_EQ(grid.tile_count(), 1u);
}

// Boxes of 2^31 cells or more on a side change nothing. Were that guard lost, the grid would try
// to fill billions of cells: the child runs with capped memory and time.
TEST(OccupancyObstacles, BoxesBeyondTheCellRangeChangeNothing) {
    // This runs in a child process, so the outcome has to travel back as the exit code.
    const auto run = [] {
        test_support::limit_address_space();
        test_support::limit_time(30);
        OccupancyGrid grid;
        const CellBox whole_row{{{std::numeric_limits<int32_t>::min(), 0}}, {{std::numeric_limits<int32_t>::max(), 0}}};
        // From -2^30 to 2^30 - 1 is exactly 2^31 cells, the smallest side that is refused.
        const CellBox half_column{{{0, -(1 << 30)}}, {{0, (1 << 30) - 1}}};
        bool ok = grid.add_obstacle_box(whole_row) == 0 && grid.remove_obstacle_box(whole_row) == 0 &&
                  grid.clear_obstacle_box(half_column) == 0 && grid.add_obstacle_box(half_column) == 0;
        grid.add_obstacle_cells(whole_row, std::vector<bool>(8, true));
        std::exit(ok && grid.tile_count() == 0 ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(OccupancyObstacles, BitmapCellsAndSaturation) {
    OccupancyGrid grid;
    // Bitmap entries run along x first, then up the rows. With 3 columns, entry 4 is row 1, column
    // 1 of the box, which is cell (0, 0).
    const CellBox box{{{-1, -1}}, {{1, 0}}};
    // Row -1: x = -1, 1; row 0: x = 0.
    grid.add_obstacle_cells(box, {true, false, true, false, true, false});
    EXPECT_TRUE(grid.cell_state(Cell{{-1, -1}}).obstacle);
    EXPECT_FALSE(grid.cell_state(Cell{{0, -1}}).obstacle);
    EXPECT_TRUE(grid.cell_state(Cell{{1, -1}}).obstacle);
    EXPECT_TRUE(grid.cell_state(Cell{{0, 0}}).obstacle);
    EXPECT_FALSE(grid.cell_state(Cell{{1, 0}}).obstacle);
    grid.add_obstacle_cells(box, {true});  // a short bitmap only reaches its own cells
    EXPECT_EQ(grid.find_tile(Cell{{-1, -1}})->obstacle_count[local_index(Cell{{-1, -1}})], 2);

    grid.add_obstacle_cells(CellBox{{{0, 0}}, {{0, 0}}}, {false});
    EXPECT_EQ(grid.find_tile(Cell{{0, 0}})->obstacle_count[0], 1);
    // More adds than the counter can hold must stop at counter_limit. A 16-bit counter that
    // wrapped would read 70000 - 65536 = 4464, and a wrap to 0 would make the obstacle vanish.
    for (int i = 0; i < 70000; ++i) grid.add_obstacle_box(CellBox{{{5, 5}}, {{5, 5}}});
    const Cell c{{5, 5}};
    EXPECT_EQ(grid.find_tile(tile_key(c))->obstacle_count[local_index(c)], counter_limit);

    grid.add_history(c, 90, 40000);
    // 40000 + 40000 = 80000 is capped at 65535. History is kept by direction, so 0 degrees stays
    // empty, and the two adds fill a single entry.
    grid.add_history(c, 90, 40000);
    EXPECT_EQ(grid.weighted_history(c, 90, 1.0), 65535.0);
    EXPECT_EQ(grid.weighted_history(c, 0, 1.0), 0.0);
    EXPECT_EQ(grid.weighted_history(c, 90, 0.0), 0.0);
    EXPECT_EQ(grid.find_tile(tile_key(c))->history_entries, 1u);
}

TEST(OccupancyQueries, ReservationsChecksAndBounds) {
    OccupancyGrid grid;
    // An empty grid gives an inverted box, with its lower corner above its upper one. A caller
    // must allow for that before using the bounds as a range.
    EXPECT_EQ(grid.occupied_bounds(), (CellBox{{{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()}},
                                               {{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()}}}));
    const std::vector<Cell> cells = {{{0, 0}}, {{0, 0}}, {{-70, 3}}};
    // A cell listed twice is occupied twice, in the general slot, and both entries count toward
    // the result.
    EXPECT_EQ(grid.occupy_cells(cells, 5), 3);
    EXPECT_EQ(grid.reserved_count(Cell{{0, 0}}, general, 5), 2u);
    EXPECT_EQ(grid.reserved_count(Cell{{0, 0}}, horizontal, 5), 0u);
    // The bounds cover whole tiles, not single cells: x = -70 lies in tile -2, which starts at
    // -128, and tile 0 ends at 63.
    EXPECT_EQ(grid.occupied_bounds(), (CellBox{{{-128, 0}}, {{63, 63}}}));

    // One cache serves all the checks below, also after the grid changes between them, so a cached
    // tile must not give an outdated answer.
    TileCache cache;
    OwnerSet conflicts, others;
    EXPECT_TRUE(grid.check_cell(Cell{{1, 0}}, 0, true, conflicts, others, cache));
    EXPECT_TRUE(grid.check_cell(Cell{{0, 0}}, 16, true, conflicts, others, cache));
    // Owner 5 sits in the general slot, which mask 1 does not cover. With the flag false the cell
    // passes and 5 is only noted in others; with it true, the same check fails and 5 becomes a
    // conflict.
    EXPECT_TRUE(grid.check_cell(Cell{{0, 0}}, 1, false, conflicts, others, cache));
    EXPECT_TRUE(conflicts.empty());
    EXPECT_EQ(others, OwnerSet{5});
    EXPECT_FALSE(grid.check_cell(Cell{{0, 0}}, 1, true, conflicts, others, cache));
    EXPECT_EQ(conflicts, OwnerSet{5});

    grid.occupy(Cell{{2, 2}}, horizontal, 8);
    grid.add_obstacle_box(CellBox{{{2, 2}}, {{2, 2}}});
    OwnerSet blocked, unused;
    // An obstacle blocks the cell even with the flag false, and the owner found there is still
    // reported.
    EXPECT_FALSE(grid.check_cell(Cell{{2, 2}}, 1, false, blocked, unused, cache));
    EXPECT_EQ(blocked, OwnerSet{8});

    EXPECT_EQ(grid.release_cells(cells, 5), 3);
    EXPECT_EQ(grid.reserved_count(Cell{{0, 0}}, general, 5), 0u);
    EXPECT_EQ(grid.cell_state(Cell{{-70, 3}}), CellState{});
    // Releasing the same list, duplicate included, empties tile -2. Tile 0 stays because of owner
    // 8 and the obstacle at (2, 2).
    EXPECT_EQ(grid.occupied_bounds(), (CellBox{{{0, 0}}, {{63, 63}}}));
}

}  // namespace
}  // namespace tessel::test_occupancy_grid
