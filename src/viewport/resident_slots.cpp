// The choice of the cells whose triangulated geometry is shipped once as a resident asset.
#include "viewport/cell_table_check.hpp"
#include "viewport/scene_finishing.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// The assets-packet bytes of one cell's geometry, or false when the cell may not be resident at
// all: no geometry, too many geometries, or triangles and edges beyond the per-cell limit.
bool resident_cost(const ViewportScene& scene, ViewportRange range, uint64_t& cost) {
    if (range.count == 0 || range.count > viewport_resident_max_geometries) return false;
    uint64_t triangles = 0, edges = 0, runs = 0;
    uint64_t previous_layer = 0;
    for (uint64_t k = 0; k < range.count; ++k) {
        const ViewportGeometryRecord record = scene.geometry_record(range.first + k);
        if (__builtin_add_overflow(triangles, record.triangle_range.count, &triangles) ||
            __builtin_add_overflow(edges, record.edge_range.count, &edges)) {
            return false;
        }
        if (k == 0 || record.layer != previous_layer) ++runs;
        previous_layer = record.layer;
    }
    constexpr uint64_t max_triangles = viewport_resident_cell_limit / viewport_resident_triangle_bytes;
    if (triangles > max_triangles) return false;
    const uint64_t triangle_bytes = viewport_resident_triangle_bytes * triangles;
    if (edges > (viewport_resident_cell_limit - triangle_bytes) / viewport_resident_edge_bytes) return false;
    // Bounded now: at most 8 MiB of triangles and edges and 4096 runs.
    cost = triangle_bytes + viewport_resident_edge_bytes * edges + viewport_resident_layer_run_bytes * runs +
           viewport_resident_cell_bytes;
    return true;
}

}  // namespace

bool ViewportScene::assign_resident_slots() {
    for (ViewportCellRecord& cell : cells) cell.geometry_slot = -1;
    if (!viewport_ranges_consecutive(cells, &ViewportCellRecord::geometry_range, geometry_count())) {
        return mark_sidecar_failed();
    }
    // In index order only: a cell that does not fit leaves the budget to later, smaller ones.
    uint64_t budget = viewport_resident_budget;
    int64_t next_slot = 0;
    for (ViewportCellRecord& cell : cells) {
        uint64_t cost = 0;
        if (!resident_cost(*this, cell.geometry_range, cost) || cost > budget) continue;
        budget -= cost;
        cell.geometry_slot = next_slot++;
    }
    return sidecar_valid();
}

}  // namespace tessel
