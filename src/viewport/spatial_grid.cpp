// Per cell, a uniform grid of buckets over the cell's bounds listing the geometries that meet them.
#include <algorithm>
#include <cmath>

#include "viewport/cell_table_check.hpp"
#include "viewport/scene_finishing.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// The bucket of `value` among `count` buckets over [low, high]; the extremes and anything beyond
// them fall in the first and last bucket. Extended precision, so that int64 differences are exact.
uint64_t bucket_of(int64_t value, int64_t low, int64_t high, uint64_t count) {
    if (high <= low || count <= 1) return 0;
    const long double r = ((long double)value - (long double)low) / ((long double)high - (long double)low);
    if (r <= 0) return 0;
    if (r >= 1) return count - 1;
    return std::min(uint64_t(std::floor(r * (long double)count)), count - 1);
}

struct GridShape {
    uint64_t columns = 1;
    uint64_t rows = 1;
};

// About one bucket per 64 geometries, shaped like the cell's bounds.
GridShape grid_shape(uint64_t geometries, const Box2i& bounds) {
    const uint64_t target =
        geometries <= viewport_grid_geometries_per_bucket
            ? 1
            : std::min((geometries + viewport_grid_geometries_per_bucket - 1) / viewport_grid_geometries_per_bucket,
                       viewport_grid_max_buckets);
    const long double width = std::max((long double)bounds.max[0] - (long double)bounds.min[0], 1.0L);
    const long double height = std::max((long double)bounds.max[1] - (long double)bounds.min[1], 1.0L);
    const long double columns = std::ceil(std::sqrt((long double)target * width / height));
    GridShape shape;
    // Past the bucket cap, rows are 1 and the reduction below would walk the columns down to the
    // cap one by one: start there. This also keeps a grid 10^14 times wider than high in range.
    shape.columns = columns >= (long double)viewport_grid_max_buckets ? viewport_grid_max_buckets
                                                                       : std::max(uint64_t(columns), uint64_t(1));
    shape.rows = std::max((target + shape.columns - 1) / shape.columns, uint64_t(1));
    // Both sides are at most the cap now, so the excess, and with it this loop, is below `target`.
    while (shape.columns * shape.rows > viewport_grid_max_buckets) {
        if (shape.columns >= shape.rows) {
            --shape.columns;
        } else {
            --shape.rows;
        }
    }
    return shape;
}

}  // namespace

bool ViewportScene::build_spatial_index() {
    std::vector<ViewportCellGrid>& grids = bulk_.cell_grids;
    std::vector<int64_t>& heads = bulk_.bucket_heads;
    std::vector<ViewportSpatialEntry>& entries = bulk_.spatial_entries;
    grids.clear();
    heads.clear();
    entries.clear();
    if (!viewport_ranges_consecutive(cells, &ViewportCellRecord::geometry_range, geometry_count())) {
        return mark_sidecar_failed();
    }
    grids.reserve(cells.size());
    for (const ViewportCellRecord& cell : cells) {
        const ViewportRange range = cell.geometry_range;
        ViewportCellGrid grid;
        grid.first_bucket = heads.size();
        grid.first_entry = entries.size();
        if (range.count == 0) {
            grids.push_back(grid);
            continue;
        }
        const GridShape shape = grid_shape(range.count, cell.bounds);
        grid.columns = uint32_t(shape.columns);
        grid.rows = uint32_t(shape.rows);
        grid.bucket_count = shape.columns * shape.rows;
        heads.resize(heads.size() + grid.bucket_count, -1);
        int64_t* cell_heads = heads.data() + grid.first_bucket;
        const Box2i& b = cell.bounds;
        for (uint64_t k = 0; k < range.count; ++k) {
            const uint64_t geometry = range.first + k;
            const Box2i g = geometry_record(geometry).bounds;
            uint64_t c0 = bucket_of(g.min[0], b.min[0], b.max[0], shape.columns);
            uint64_t c1 = bucket_of(g.max[0], b.min[0], b.max[0], shape.columns);
            uint64_t r0 = bucket_of(g.min[1], b.min[1], b.max[1], shape.rows);
            uint64_t r1 = bucket_of(g.max[1], b.min[1], b.max[1], shape.rows);
            if (c0 > c1) std::swap(c0, c1);
            if (r0 > r1) std::swap(r0, r1);
            // Lists are built by prepending, so each runs from the last geometry added to the first.
            if ((c1 - c0 + 1) * (r1 - r0 + 1) > viewport_grid_max_spread) {
                entries.push_back({geometry, grid.overflow_head});
                grid.overflow_head = int64_t(entries.size() - 1);
                continue;
            }
            for (uint64_t row = r0; row <= r1; ++row) {
                for (uint64_t column = c0; column <= c1; ++column) {
                    int64_t& head = cell_heads[row * shape.columns + column];
                    entries.push_back({geometry, head});
                    head = int64_t(entries.size() - 1);
                }
            }
        }
        grid.entry_count = entries.size() - grid.first_entry;
        grids.push_back(grid);
    }
    return sidecar_valid();
}

}  // namespace tessel
