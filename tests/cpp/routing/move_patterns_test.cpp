// Straight-step and front patterns for every orientation and clearance, line patterns, and the
// passages through a crossing with the cells of its other arm.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "routing/cell_sets.hpp"
#include "routing/optical_router.hpp"
#include "routing_fixtures.hpp"

namespace tessel::test_move_patterns {
namespace {

// A bare braced list has no type of its own, so the comparison macros could not deduce one from
// it; passing it through here makes it a vector.
std::vector<Cell> cells(std::initializer_list<Cell> list) { return list; }

// The start cell is left out and the end cell is included, so a vector of (3, 0) gives three cells
// and the zero vector gives none. With no cells to measure, the bounds fall back to the box
// holding just the origin.
TEST(LineCells, AxisDiagonalAndEmptyVectors) {
    struct Case {
        Cell d;
        std::vector<Cell> cells;
        CellBox bounds;
    };
    const Case cases[] = {
        {{{3, 0}}, cells({{{1, 0}}, {{2, 0}}, {{3, 0}}}), {{{1, 0}}, {{3, 0}}}},
        {{{-2, -2}}, cells({{{-1, -1}}, {{-2, -2}}}), {{{-2, -2}}, {{-1, -1}}}},
        {{{0, -2}}, cells({{{0, -1}}, {{0, -2}}}), {{{0, -2}}, {{0, -1}}}},
        {{{0, 0}}, {}, {{{0, 0}}, {{0, 0}}}},
    };
    for (const Case& c : cases) {
        const CellPattern p = line_cells(c.d);
        EXPECT_EQ(p.exit, c.d);
        EXPECT_EQ(p.cells, c.cells);
        EXPECT_EQ(p.bounds.min, c.bounds.min);
        EXPECT_EQ(p.bounds.max, c.bounds.max);
    }
}

// Both fields must be set before the build call, which reads them to work out the patterns. A
// later change to either would leave the stored patterns stale.
OpticalRouter stepping(int64_t grid_size, int64_t collision_offset) {
    OpticalRouter r;
    r.grid_size = grid_size;
    r.collision_offset = collision_offset;
    r.build_step_patterns();
    return r;
}

// The half width is the clearance divided by the distance between neighbouring cells across the
// travel direction, rounded up. That distance is the grid size on an axis and the grid size times
// the square root of 2 on a diagonal: an offset of 150 on grid 100 gives 1.5 and 1.06, both
// rounded up to 2.
TEST(StepPatterns, HalfWidthOfTheClearanceBandPerOrientation) {
    struct Case {
        int64_t grid_size, offset;
        int32_t axis_h, diagonal_h;
    };
    // 141 / 141.42… rounds up to 1 across a diagonal step but 141 / 100 to 2 across an axis one.
    for (const Case& c : {Case{100, 0, 0, 0}, Case{100, 150, 2, 2}, Case{100, 100, 1, 1}, Case{100, 141, 2, 1},
                          Case{100, 142, 2, 2}, Case{7, 1, 1, 1}}) {
        const OpticalRouter r = stepping(c.grid_size, c.offset);
        // Even indices are the axis directions and odd ones the diagonals, counted in steps of 45
        // degrees from +x.
        for (int index = 0; index < 8; ++index) {
            const Cell u = orientation_step(index * 45);
            EXPECT_EQ(r.step_patterns[index].exit, u);
            EXPECT_EQ(r.step_patterns[index].cells, std::vector<Cell>{u});
            const CellPattern& front = r.front_patterns[index];
            const bool diagonal = index % 2 == 1;
            const int32_t h = diagonal ? c.diagonal_h : c.axis_h;
            EXPECT_EQ(front.exit, u);
            // A front is a row of 2h + 1 cells across the direction of travel. On a diagonal these
            // touch only at their corners, so the four edge neighbours of the exit cell are added
            // after the row.
            ASSERT_EQ(front.cells.size(), std::size_t(2 * h + 1 + (diagonal ? 4 : 0)))
                << "offset " << c.offset << " orientation " << index * 45;
            // Right-hand side first: the cell at k = h lies to the right of the travel direction.
            for (int32_t k = h, i = 0; k >= -h; --k, ++i)
                EXPECT_EQ(front.cells[i], (Cell{{u[0] + k * u[1], u[1] - k * u[0]}}));
            const CellBox box = cell_bounds(front.cells);
            EXPECT_EQ(front.bounds.min, box.min);
            EXPECT_EQ(front.bounds.max, box.max);
        }
    }
}

TEST(StepPatterns, WorkedFrontCells) {
    const OpticalRouter none = stepping(100, 0);
    EXPECT_EQ(none.front_patterns[0].cells, cells({{{1, 0}}}));
    EXPECT_EQ(none.front_patterns[1].cells, cells({{{1, 1}}, {{0, 1}}, {{1, 2}}, {{2, 1}}, {{1, 0}}}));
    const OpticalRouter one = stepping(100, 100);
    EXPECT_EQ(one.front_patterns[0].cells, cells({{{1, -1}}, {{1, 0}}, {{1, 1}}}));
    EXPECT_EQ(one.front_patterns[2].cells, cells({{{1, 1}}, {{0, 1}}, {{-1, 1}}}));
    // Here u = (-1, -1) and h = 1, so k = 1, 0, -1 gives (-2, 0), (-1, -1), (0, -2), and the four
    // neighbours of (-1, -1) follow.
    EXPECT_EQ(one.front_patterns[5].cells,
              cells({{{-2, 0}}, {{-1, -1}}, {{0, -2}}, {{0, -1}}, {{-1, -2}}, {{-2, -1}}, {{-1, 0}}}));
    EXPECT_EQ(one.front_patterns[5].bounds.min, (Cell{{-2, -2}}));
    EXPECT_EQ(one.front_patterns[5].bounds.max, (Cell{{0, 0}}));
}

// The constructor reports problems through the handler, so callers check its level before they
// read the router.
OpticalRouter with_crossing(int64_t half, int64_t collision_offset, ErrorHandler& errors) {
    return OpticalRouter(test_support::right_angle_bend(), nullptr, test_support::plus_crossing(half), {}, 0, 1.0,
                         2.0, 2.0, 3.0, 0.0, 0.0, 100, 1000, {}, collision_offset, -1, false, errors, GridSettings{});
}

TEST(CrossingTraversals, PassagesAndTheOtherArm) {
    ErrorHandler errors;
    const OpticalRouter r = with_crossing(300, 100, errors);
    ASSERT_LT(errors.level, 2) << errors.message;
    const auto& pc = r.crossing_stamp.port_cells;
    ASSERT_EQ((std::vector<Cell>(pc.begin(), pc.end())), cells({{{-3, 0}}, {{3, 0}}, {{0, -3}}, {{0, 3}}}));

    struct Expect {
        Cell exit, center_offset;
        uint8_t slot, mask;
        int axis;
    };
    // Entries go by quarter turns from +x. The exit is measured from the entry port, so a half
    // length of 300 on grid 100 puts the centre 3 cells ahead and the exit 6. Each mask is the bit
    // of its slot, 1 << 2 = 4 or 1 << 0 = 1, and opposite directions cross the same arm.
    const Expect expect[4] = {
        {{{6, 0}}, {{3, 0}}, 2, 4, 0},
        {{{0, 6}}, {{0, 3}}, 0, 1, 1},
        {{{-6, 0}}, {{-3, 0}}, 2, 4, 0},
        {{{0, -6}}, {{0, -3}}, 0, 1, 1},
    };
    for (int i = 0; i < 4; ++i) {
        const CrossingTraversal& t = r.crossing_traversals[i];
        const Expect& e = expect[i];
        EXPECT_EQ(t.exit, e.exit);
        EXPECT_EQ(t.center_offset, e.center_offset);
        EXPECT_EQ(t.crossed_slot, e.slot);
        EXPECT_EQ(t.crossed_mask, e.mask);
        EXPECT_EQ(t.line.cells, line_cells(e.exit).cells);
        EXPECT_EQ(t.line.cells.size(), 6u);
        EXPECT_EQ(t.line.cells.back(), e.exit);

        const std::vector<Cell>& stamp = r.crossing_stamp.inflated_cells;
        // The three lists run parallel to the stamp, and the loop below indexes them all with one
        // counter, so a size mismatch has to stop the test here.
        ASSERT_EQ(t.cells.size(), stamp.size());
        ASSERT_EQ(t.cell_masks.size(), stamp.size());
        ASSERT_EQ(t.center_line.size(), stamp.size());
        int on_line = 0;
        for (std::size_t j = 0; j < stamp.size(); ++j) {
            // Relative cells put back at the entry cell give the stamp's own cells.
            EXPECT_EQ(t.cells[j] - t.center_offset, stamp[j]);
            // The crossed arm's centre line is where the coordinate along the travel direction is
            // zero. Going east, stamp cell (0, -2) becomes (3, -2) with mask 4, while (1, 0)
            // becomes (4, 0) with mask 0.
            const bool on = stamp[j][e.axis] == 0;
            EXPECT_EQ(t.center_line[j], on ? 1 : 0);
            EXPECT_EQ(t.cell_masks[j], on ? e.mask : 0);
            on_line += on;
        }
        // The other arm's centre line runs through the whole crossing: at least its 7 cells.
        EXPECT_GE(on_line, 7);
        const CellBox box = cell_bounds(t.cells);
        EXPECT_EQ(t.bounds.min, box.min);
        EXPECT_EQ(t.bounds.max, box.max);
    }
    // Travel along +x meets the vertical arm's centre cell three cells ahead, marked as crossed.
    const CrossingTraversal& east = r.crossing_traversals[0];
    // The flag stays false when the cell is absent, so the check covers both its presence and its
    // mask.
    bool centre = false;
    for (std::size_t j = 0; j < east.cells.size(); ++j)
        if (east.cells[j] == Cell{{3, 0}}) centre = east.cell_masks[j] == 4;
    EXPECT_TRUE(centre);
}

// A null crossing is accepted without an error, and the entries keep empty cell lists and a zero
// mask, which marks no arm as crossed.
TEST(CrossingTraversals, NoneWithoutACrossing) {
    ErrorHandler errors;
    const OpticalRouter r(test_support::right_angle_bend(), nullptr, nullptr, {}, 0, 1.0, 2.0, 2.0, 3.0, 0.0, 0.0, 100,
                          1000, {}, 0, -1, false, errors, GridSettings{});
    ASSERT_LT(errors.level, 2) << errors.message;
    for (const CrossingTraversal& t : r.crossing_traversals) {
        EXPECT_EQ(t.exit, (Cell{{0, 0}}));
        EXPECT_TRUE(t.cells.empty());
        EXPECT_TRUE(t.line.cells.empty());
        EXPECT_EQ(t.crossed_mask, 0);
    }
}

}  // namespace
}  // namespace tessel::test_move_patterns
