// Per cell, the distinct layers of the cell's own geometry, ascending.
#include <algorithm>

#include "viewport/scene/cell_table_check.hpp"
#include "viewport/scene/scene_finishing.hpp"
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
        // Geometry comes in runs of one layer: dropping repeats of the last layer keeps the list
        // short before the sort.
        for (uint64_t k = 0; k < range.count; ++k) {
            const uint64_t layer = geometry_record(range.first + k).layer;
            if (list.empty() || list.back() != layer) list.push_back(layer);
        }
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return sidecar_valid();
}

}  // namespace tessel
