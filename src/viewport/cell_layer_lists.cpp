// Per cell, the distinct layers of the cell's own geometry, ascending.
#include <algorithm>

#include "viewport/cell_table_check.hpp"
#include "viewport/scene_finishing.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

bool ViewportScene::collect_cell_layers() {
    // Storage of lists that stay is kept: a rerun on a finished scene allocates nothing.
    cell_layers.resize(cells.size());
    for (std::vector<uint64_t>& list : cell_layers) list.clear();
    if (!viewport_ranges_consecutive(cells, &ViewportCellRecord::geometry_range, geometry_count())) {
        return mark_sidecar_failed();
    }
    for (uint64_t cell = 0; cell < cells.size(); ++cell) {
        const ViewportRange range = cells[cell].geometry_range;
        std::vector<uint64_t>& list = cell_layers[cell];
        for (uint64_t k = 0; k < range.count; ++k) list.push_back(geometry_record(range.first + k).layer);
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return sidecar_valid();
}

}  // namespace tessel
