// Resident slots from staged per-cell totals, for a scene whose geometry is never loaded.
#include "viewport/scene/staged_resident_slots.hpp"

#include "viewport/scene/geometry_staging.hpp"
#include "viewport/scene/scene_finishing.hpp"

namespace tessel {

void assign_staged_resident_slots(std::vector<ViewportCellRecord>& cells,
                                  const std::vector<const StagedCellSummary*>& summaries) {
    // In cell order only: a cell that does not fit leaves the budget to later, smaller ones.
    uint64_t budget = viewport_resident_budget;
    int64_t next_slot = 0;
    for (uint64_t index = 0; index < cells.size(); ++index) {
        ViewportCellRecord& cell = cells[index];
        cell.geometry_slot = -1;
        const StagedCellSummary* summary = index < summaries.size() ? summaries[index] : nullptr;
        uint64_t cost = 0;
        if (!summary ||
            !viewport_resident_cost(summary->geometry_count, summary->triangle_total, summary->edge_total,
                                    summary->layer_run_count, cost) ||
            cost > budget)
            continue;
        budget -= cost;
        cell.geometry_slot = next_slot++;
    }
}

}  // namespace tessel
