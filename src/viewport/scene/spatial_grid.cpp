// Per cell, a uniform grid of buckets over the cell's bounds listing the geometries that meet them.
#include <algorithm>
#include <cmath>

#include "viewport/packets/scene_geometry.hpp"
#include "viewport/scene/cell_table_check.hpp"
#include "viewport/scene/scene_finishing.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// The grid's bucket rule is the query's cell rule (extended precision), so that lookups land in the
// buckets the build filled; counts stay below viewport_grid_max_buckets, well inside 32 bits.
uint64_t bucket_of(int64_t value, int64_t low, int64_t high, uint64_t count) {
    if (high <= low || count <= 1) return 0;
    return cell_index(static_cast<uint32_t>(count), value, low, high);
}

}  // namespace

ViewportGridShape viewport_grid_shape(uint64_t geometry_count, const Box2i& cell_bounds) {
    const uint64_t per_bucket = viewport_grid_geometries_per_bucket;
    const uint64_t target =
        geometry_count <= per_bucket ? 1 : std::min((geometry_count - 1) / per_bucket + 1, viewport_grid_max_buckets);
    const long double width = std::max((long double)cell_bounds.max[0] - (long double)cell_bounds.min[0], 1.0L);
    const long double height = std::max((long double)cell_bounds.max[1] - (long double)cell_bounds.min[1], 1.0L);
    const long double root = std::ceil(std::sqrt((long double)target * width / height));
    // Past the bucket cap the rows are 1, and the reduction below would walk the columns down to
    // the cap one by one: start there. This also keeps a cell 10^14 times wider than high in range.
    uint64_t columns = root >= (long double)viewport_grid_max_buckets ? viewport_grid_max_buckets
                                                                       : std::max(uint64_t(root), uint64_t(1));
    uint64_t rows = std::max((target - 1) / columns + 1, uint64_t(1));
    // Both sides are at most the cap, so the excess, and with it this loop, is below `target`.
    while (columns * rows > viewport_grid_max_buckets) {
        if (columns >= rows) {
            --columns;
        } else {
            --rows;
        }
    }
    return {uint32_t(columns), uint32_t(rows)};
}

ViewportBucketSpan viewport_bucket_span(ViewportGridShape shape, const Box2i& cell_bounds,
                                        const Box2i& geometry_bounds) {
    const Box2i& b = cell_bounds;
    const Box2i& g = geometry_bounds;
    ViewportBucketSpan span{bucket_of(g.min[0], b.min[0], b.max[0], shape.columns),
                            bucket_of(g.max[0], b.min[0], b.max[0], shape.columns),
                            bucket_of(g.min[1], b.min[1], b.max[1], shape.rows),
                            bucket_of(g.max[1], b.min[1], b.max[1], shape.rows)};
    // Only a damaged box is inside out; keep the intervals well formed for it.
    if (span.first_column > span.last_column) std::swap(span.first_column, span.last_column);
    if (span.first_row > span.last_row) std::swap(span.first_row, span.last_row);
    return span;
}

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
        const ViewportGridShape shape = viewport_grid_shape(range.count, cell.bounds);
        grid.columns = shape.columns;
        grid.rows = shape.rows;
        grid.bucket_count = uint64_t(shape.columns) * shape.rows;
        heads.resize(heads.size() + grid.bucket_count, -1);
        for (uint64_t k = 0; k < range.count; ++k) {
            const uint64_t geometry = range.first + k;
            const ViewportBucketSpan span = viewport_bucket_span(shape, cell.bounds, geometry_record(geometry).bounds);
            // Lists are built by prepending, so each runs from the last geometry added to the first.
            if (span.overflows()) {
                entries.push_back({geometry, grid.overflow_head});
                grid.overflow_head = int64_t(entries.size() - 1);
                continue;
            }
            for (uint64_t row = span.first_row; row <= span.last_row; ++row) {
                for (uint64_t column = span.first_column; column <= span.last_column; ++column) {
                    int64_t& head = heads[grid.first_bucket + row * shape.columns + column];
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
