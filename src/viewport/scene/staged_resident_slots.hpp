// Resident asset slots of a scene whose geometry stays in the staging files, from the staging totals.
#pragma once

#include <vector>

#include "viewport/scene/viewport_records.hpp"

namespace tessel {

struct StagedCellSummary;

// Gives `cells[i]` the next slot (0, 1, 2, ... in cell order) when its staged totals
// (`summaries[i]`, null for a cell that staged nothing) pass `viewport_resident_cost` and the cost
// fits the budget left, which it then uses up; every other cell gets -1. The same rule as
// `ViewportScene::assign_resident_slots`, which counts from the records instead. `summaries` has
// one entry per cell.
void assign_staged_resident_slots(std::vector<ViewportCellRecord>& cells,
                                  const std::vector<const StagedCellSummary*>& summaries);

}  // namespace tessel
