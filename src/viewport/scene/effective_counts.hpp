// Subtree totals of a scene's cells: geometry occurrences and drawing cell occurrences with every
// repetition multiplied out, shared by both scene builders.
#pragma once

#include <cstdint>
#include <vector>

#include "viewport/scene/viewport_records.hpp"

namespace tessel {

// Sets `effective_geometry_count` and `effective_instance_count` of `cell` and of every cell below
// it not yet marked: own geometry count plus, per placement, instances × the child's count; a cell
// with geometry of its own counts as one drawing occurrence. Products and sums saturate at
// 2^64 - 1, since a few nested arrays pass any 64-bit total. `marks` (0 per cell on the first call,
// one per cell) memoises finished cells (2) across calls; a cell on the current path (1) counts
// with what its record holds then, so a cycle ends the walk instead of looping. Placement ranges
// outside `placements` and children outside `cells` are skipped. Keeps its own stack, so any depth
// of hierarchy is safe.
void accumulate_effective_counts(uint64_t cell, std::vector<ViewportCellRecord>& cells,
                                 const std::vector<ViewportPlacementRecord>& placements, std::vector<uint8_t>& marks);

}  // namespace tessel
