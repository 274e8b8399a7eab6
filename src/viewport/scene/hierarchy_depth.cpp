// The number of placement levels below a cell.
#include <algorithm>

#include "viewport/scene/scene_finishing.hpp"

namespace tessel {

uint64_t cell_hierarchy_depth(uint64_t cell, const std::vector<ViewportCellRecord>& cells,
                              const std::vector<ViewportPlacementRecord>& placements, std::vector<uint64_t>& depth,
                              std::vector<uint8_t>& state) {
    const uint64_t cell_count = cells.size();
    if (cell >= cell_count || depth.size() != cell_count || state.size() != cell_count) return 0;
    if (state[cell] == 2) return depth[cell];
    // An explicit stack instead of recursion: a hierarchy from a layout file may be any number of
    // levels deep. `next` is the position in the cell's placement range still to look at.
    struct Frame {
        uint64_t cell;
        uint64_t next;
    };
    std::vector<Frame> stack{{cell, 0}};
    state[cell] = 1;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const ViewportRange range = cells[frame.cell].placement_range;
        const uint64_t end =
            range.first > placements.size() ? 0 : std::min(range.count, placements.size() - range.first);
        if (frame.next >= end) {
            state[frame.cell] = 2;
            stack.pop_back();
            continue;
        }
        const uint64_t child = placements[range.first + frame.next].child_cell;
        if (child < cell_count && state[child] == 0) {
            state[child] = 1;
            stack.push_back({child, 0});  // invalidates `frame`; this placement is taken up again
            continue;
        }
        // A child still on the path (a cycle) counts with the depth it has so far.
        if (child < cell_count) depth[frame.cell] = std::max(depth[frame.cell], depth[child] + 1);
        ++frame.next;
    }
    return depth[cell];
}

}  // namespace tessel
