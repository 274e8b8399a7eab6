// Subtree totals of scene cells: memoised, saturating, safe at any depth and against bad ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "viewport/scene/effective_counts.hpp"

namespace tessel::test_effective_counts {
namespace {

constexpr uint64_t all_ones = std::numeric_limits<uint64_t>::max();

struct Tables {
    std::vector<ViewportCellRecord> cells;
    std::vector<ViewportPlacementRecord> placements;

    uint64_t add_cell(uint64_t geometries) {
        ViewportCellRecord cell;
        cell.geometry_range = {0, geometries};
        cell.placement_range = {placements.size(), 0};
        cells.push_back(cell);
        return cells.size() - 1;
    }
    // Placements must be added right after their parent cell, as a builder lays them out.
    void place(uint64_t parent, uint64_t child, uint32_t columns, uint32_t rows) {
        ViewportPlacementRecord placement;
        placement.parent_cell = parent;
        placement.child_cell = child;
        placement.columns = columns;
        placement.rows = rows;
        placements.push_back(placement);
        cells[parent].placement_range.count += 1;
    }
    void accumulate_all() {
        std::vector<uint8_t> marks(cells.size(), 0);
        for (uint64_t cell = 0; cell < cells.size(); ++cell)
            accumulate_effective_counts(cell, cells, placements, marks);
    }
};

TEST(ViewportEffectiveCounts, SumsRepetitionsThroughSharedChildren) {
    // 0 places 1 (3 x 2) and 2; 2 places 1 twice (one of them without rows); 1 draws 5 geometries.
    Tables tables;
    tables.add_cell(1);
    tables.add_cell(5);
    tables.place(0, 1, 3, 2);
    tables.place(0, 2, 1, 1);
    tables.add_cell(0);
    tables.place(2, 1, 1, 1);
    tables.place(2, 1, 7, 0);
    tables.accumulate_all();
    EXPECT_EQ(tables.cells[1].effective_geometry_count, 5u);
    EXPECT_EQ(tables.cells[1].effective_instance_count, 1u);
    EXPECT_EQ(tables.cells[2].effective_geometry_count, 5u);
    EXPECT_EQ(tables.cells[2].effective_instance_count, 1u);  // no geometry of its own
    EXPECT_EQ(tables.cells[0].effective_geometry_count, 1u + 6 * 5 + 5);
    EXPECT_EQ(tables.cells[0].effective_instance_count, 1u + 6 + 1);
}

TEST(ViewportEffectiveCounts, SaturatesInsteadOfWrapping) {
    // Each level multiplies by (2^32 - 1)^2: two levels pass 2^64 - 1.
    const uint32_t most = std::numeric_limits<uint32_t>::max();
    Tables tables;
    tables.add_cell(0);
    tables.place(0, 1, most, most);
    tables.add_cell(0);
    tables.place(1, 2, most, most);
    tables.add_cell(3);
    tables.accumulate_all();
    // 3 x (2^32 - 1)^2 is past 2^64 - 1 already.
    EXPECT_EQ(tables.cells[1].effective_geometry_count, all_ones);
    EXPECT_EQ(tables.cells[1].effective_instance_count, uint64_t(most) * most);
    EXPECT_EQ(tables.cells[0].effective_geometry_count, all_ones);
    EXPECT_EQ(tables.cells[0].effective_instance_count, all_ones);
}

TEST(ViewportEffectiveCounts, DeepChainsCyclesAndBadRangesEndTheWalk) {
    // A chain far deeper than any call stack would take.
    Tables chain;
    const uint64_t depth = 200000;
    for (uint64_t cell = 0; cell < depth; ++cell) {
        chain.add_cell(cell + 1 == depth ? 1 : 0);
        if (cell + 1 < depth) chain.place(cell, cell + 1, 1, 2);
    }
    std::vector<uint8_t> marks(depth, 0);
    accumulate_effective_counts(depth - 3, chain.cells, chain.placements, marks);
    EXPECT_EQ(chain.cells[depth - 3].effective_geometry_count, 4u);
    accumulate_effective_counts(0, chain.cells, chain.placements, marks);
    EXPECT_EQ(chain.cells[0].effective_geometry_count, all_ones);

    // A cycle, a child past the cells and a range past the placements are walked past.
    Tables broken;
    broken.add_cell(1);
    broken.place(0, 1, 2, 1);
    broken.add_cell(2);
    broken.place(1, 0, 1, 1);
    broken.place(1, 99, 1, 1);
    broken.add_cell(4);
    broken.cells[2].placement_range = {1, 50};
    broken.accumulate_all();
    // Cell 0 is on the path when its child reaches it again, so it counts with what its record
    // held then (nothing), and the walk ends.
    EXPECT_EQ(broken.cells[1].effective_geometry_count, 2u);
    EXPECT_EQ(broken.cells[0].effective_geometry_count, 1u + 2 * 2);
    EXPECT_EQ(broken.cells[2].effective_geometry_count, 4u);

    // Work vectors of the wrong size or a cell past the table leave everything alone.
    std::vector<uint8_t> short_marks(1, 0);
    Tables untouched;
    untouched.add_cell(1);
    untouched.add_cell(1);
    accumulate_effective_counts(0, untouched.cells, untouched.placements, short_marks);
    std::vector<uint8_t> right_marks(2, 0);
    accumulate_effective_counts(5, untouched.cells, untouched.placements, right_marks);
    EXPECT_EQ(untouched.cells[0].effective_geometry_count, 0u);
}

}  // namespace
}  // namespace tessel::test_effective_counts
