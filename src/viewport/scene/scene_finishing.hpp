// The finishing steps shared by every scene build: layer records, per-cell layer lists, spatial
// grids, resident asset slots and the depth of the placement hierarchy.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/vector.hpp"
#include "viewport/scene/viewport_records.hpp"

namespace tessel {

class Technology;

// The ViewportScene methods `collect_cell_layers`, `build_spatial_index` and `assign_resident_slots`
// are declared with the scene (viewport_scene.hpp) and defined beside these functions:
// cell_layer_lists.cpp, spatial_grid.cpp and resident_slots.cpp.

// Grids aim at this many geometries per bucket and never exceed `viewport_grid_max_buckets`
// buckets per cell; a geometry that would enter more than `viewport_grid_max_spread` buckets is
// chained once from the cell's overflow list instead.
inline constexpr uint64_t viewport_grid_geometries_per_bucket = 64;
inline constexpr uint64_t viewport_grid_max_buckets = 0x20000;
inline constexpr uint64_t viewport_grid_max_spread = 4;

// The resident part of an assets packet: its byte budget (24 MiB less the section's 16 fixed
// bytes), the bytes one cell may spend on triangles and edges, and what each item costs there.
inline constexpr uint64_t viewport_resident_budget = 0x17FFFF0;
inline constexpr uint64_t viewport_resident_cell_limit = 8388608;
inline constexpr uint64_t viewport_resident_max_geometries = 4096;
inline constexpr uint64_t viewport_resident_triangle_bytes = 60;
inline constexpr uint64_t viewport_resident_edge_bytes = 40;
inline constexpr uint64_t viewport_resident_layer_run_bytes = 16;
inline constexpr uint64_t viewport_resident_cell_bytes = 68;

// The grid of a cell with `geometry_count` geometries (at least 1) over `cell_bounds`: about one
// bucket per 64 geometries, as many columns per row as the bounds are wider than high, at most
// `viewport_grid_max_buckets` buckets. Also what a writer that streams grids to a file must use.
struct ViewportGridShape {
    uint32_t columns = 1;
    uint32_t rows = 1;
};
ViewportGridShape viewport_grid_shape(uint64_t geometry_count, const Box2i& cell_bounds);

// The buckets a geometry box meets in a grid of `shape` over `cell_bounds`, as inclusive column
// and row intervals; the cell's edges and anything beyond them fall in the first and last bucket.
// Computed in extended precision, so that int64 differences are exact.
struct ViewportBucketSpan {
    uint64_t first_column = 0;
    uint64_t last_column = 0;
    uint64_t first_row = 0;
    uint64_t last_row = 0;
    // More buckets than a geometry may enter: it goes to the cell's overflow list.
    bool overflows() const {
        return (last_column - first_column + 1) * (last_row - first_row + 1) > viewport_grid_max_spread;
    }
};
ViewportBucketSpan viewport_bucket_span(ViewportGridShape shape, const Box2i& cell_bounds,
                                        const Box2i& geometry_bounds);

// The assets-packet bytes of a resident cell with these totals, or false when the cell may never
// be resident: no geometry, more than 4096 geometries, or triangles and edges beyond the per-cell
// limit. A layer run is a maximal sequence of consecutive geometries of the cell on one layer.
bool viewport_resident_cost(uint64_t geometries, uint64_t triangles, uint64_t edges, uint64_t layer_runs,
                            uint64_t& cost);

// The record of layer `key` (layer number in the low 32 bits, datatype in the high). Without a
// technology, or when none of its specifications has this layer and datatype: no name or
// description, the default layer colour and a hatch pattern (2 to 15) picked by the distance of
// the two numbers. Otherwise the name, description, colour and pattern of the first matching
// specification in the technology's (name-ordered) layer map; null map entries are skipped.
ViewportLayerRecord make_viewport_layer_record(uint64_t key, const std::shared_ptr<const Technology>& technology);

// Placement levels below `cell`: 0 for a cell that places nothing, otherwise one more than its
// deepest child, whether or not the placements have instances. `depth` (0 per cell) and `state`
// (0 per cell) are the caller's work vectors, one element per cell, and memoise finished cells
// across calls. The walk keeps its own stack, so any depth of hierarchy is safe; it does not look
// for cycles (builds reject them before): a cycle yields a finite but meaningless depth. A
// placement outside `placements` or a child outside `cells` is ignored, and a `cell` outside
// `cells`, or work vectors of the wrong size, give 0.
uint64_t cell_hierarchy_depth(uint64_t cell, const std::vector<ViewportCellRecord>& cells,
                              const std::vector<ViewportPlacementRecord>& placements, std::vector<uint64_t>& depth,
                              std::vector<uint8_t>& state);

}  // namespace tessel
