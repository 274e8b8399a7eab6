// The choice of the cells whose triangulated geometry is shipped once as a resident asset.
#include "viewport/scene/cell_table_check.hpp"
#include "viewport/scene/scene_finishing.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

bool viewport_resident_cost(uint64_t geometries, uint64_t triangles, uint64_t edges, uint64_t layer_runs,
                            uint64_t& cost) {
    if (geometries == 0 || geometries > viewport_resident_max_geometries) return false;
    constexpr uint64_t max_triangles = viewport_resident_cell_limit / viewport_resident_triangle_bytes;
    if (triangles > max_triangles) return false;
    const uint64_t triangle_bytes = viewport_resident_triangle_bytes * triangles;
    if (edges > (viewport_resident_cell_limit - triangle_bytes) / viewport_resident_edge_bytes) return false;
    // Runs never outnumber geometries, so with the limits above nothing here can overflow.
    if (layer_runs > geometries) return false;
    cost = triangle_bytes + viewport_resident_edge_bytes * edges + viewport_resident_layer_run_bytes * layer_runs +
           viewport_resident_cell_bytes;
    return true;
}

bool ViewportScene::assign_resident_slots() {
    for (ViewportCellRecord& cell : cells) cell.geometry_slot = -1;
    if (!viewport_ranges_consecutive(cells, &ViewportCellRecord::geometry_range, geometry_count())) {
        return mark_sidecar_failed();
    }
    // In index order only: a cell that does not fit leaves the budget to later, smaller ones.
    uint64_t budget = viewport_resident_budget;
    int64_t next_slot = 0;
    for (ViewportCellRecord& cell : cells) {
        const ViewportRange range = cell.geometry_range;
        if (range.count == 0 || range.count > viewport_resident_max_geometries) continue;
        uint64_t triangles = 0, edges = 0, runs = 0, previous_layer = 0;
        bool overflow = false;
        for (uint64_t k = 0; k < range.count; ++k) {
            const ViewportGeometryRecord record = geometry_record(range.first + k);
            overflow = overflow || __builtin_add_overflow(triangles, record.triangle_range.count, &triangles) ||
                       __builtin_add_overflow(edges, record.edge_range.count, &edges);
            if (k == 0 || record.layer != previous_layer) ++runs;
            previous_layer = record.layer;
        }
        uint64_t cost = 0;
        if (overflow || !viewport_resident_cost(range.count, triangles, edges, runs, cost) || cost > budget) continue;
        budget -= cost;
        cell.geometry_slot = next_slot++;
    }
    return sidecar_valid();
}

}  // namespace tessel
