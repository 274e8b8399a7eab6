// Subtree totals of a scene's cells, by one depth-first walk with an explicit stack.
#include "viewport/scene/effective_counts.hpp"

#include "core/saturating.hpp"

namespace tessel {
namespace {

// The placements of `cell` as indices into `placements`, empty when its range leaves the table.
bool placement_span(const ViewportCellRecord& cell, uint64_t table_size, uint64_t& first, uint64_t& end) {
    first = cell.placement_range.first;
    // Subtracting before comparing keeps the test from wrapping: in a table of 10, first 3 with
    // count 2^64 - 1 is refused because only 7 remain, while the sum would wrap to 2.
    if (first > table_size || cell.placement_range.count > table_size - first) return false;
    end = first + cell.placement_range.count;
    return true;
}

}  // namespace

void accumulate_effective_counts(uint64_t cell, std::vector<ViewportCellRecord>& cells,
                                 const std::vector<ViewportPlacementRecord>& placements, std::vector<uint8_t>& marks) {
    if (cell >= cells.size() || marks.size() != cells.size() || marks[cell] != 0) return;
    struct Frame {
        uint64_t cell;
        uint64_t next;  // the next placement to look at
        uint64_t end;
    };
    std::vector<Frame> stack;
    const auto enter = [&](uint64_t index) {
        // Marked before its children are looked at, so that a placement leading back to a cell on
        // the stack does not enter it again.
        marks[index] = 1;
        uint64_t first = 0, end = 0;
        // A cell whose range leaves the table is still entered as a leaf, so that its own geometry
        // counts.
        if (!placement_span(cells[index], placements.size(), first, end)) first = end = 0;
        stack.push_back({index, first, end});
    };
    enter(cell);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.end) {
            const uint64_t child = placements[frame.next].child_cell;
            if (child < cells.size() && marks[child] == 0) {
                enter(child);  // invalidates `frame`; its position is taken up again on return
                continue;
            }
            // After a descent the same placement is looked at a second time and passes here,
            // because its child is marked 2 by then.
            ++frame.next;
            continue;
        }
        ViewportCellRecord& record = cells[frame.cell];
        // Apart from cells still on the path, the children hold their totals by now, so the
        // placements are walked again to sum them. With 3 own geometries and one placement of 10
        // instances of a child with totals 5 and 2, this gives 3 + 10 × 5 = 53 geometries and 1 +
        // 10 × 2 = 21 occurrences.
        uint64_t geometries = record.geometry_range.count;
        uint64_t occurrences = geometries > 0 ? 1 : 0;
        uint64_t first = 0, end = 0;
        if (placement_span(record, placements.size(), first, end)) {
            for (uint64_t index = first; index < end; ++index) {
                const ViewportPlacementRecord& placement = placements[index];
                if (placement.child_cell >= cells.size()) continue;
                const ViewportCellRecord& child = cells[placement.child_cell];
                const uint64_t instances = viewport_instance_count(placement);
                geometries =
                    saturating_add_u64(geometries, saturating_multiply_u64(instances, child.effective_geometry_count));
                occurrences =
                    saturating_add_u64(occurrences, saturating_multiply_u64(instances, child.effective_instance_count));
            }
        }
        record.effective_geometry_count = geometries;
        record.effective_instance_count = occurrences;
        marks[frame.cell] = 2;
        stack.pop_back();
    }
}

}  // namespace tessel
