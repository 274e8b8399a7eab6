// The manifest of a viewport sidecar: its counts, per-cell tables and chunk descriptors, checked
// against each other, the file's sections and the cells already loaded, then set into the scene.
#include <algorithm>
#include <array>
#include <vector>

#include "viewport/sidecar/chunk_validation.hpp"
#include "viewport/sidecar/sidecar_loading.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

namespace {

// The stored count of one element kind is its total less what the quad-coded rectangles stand for,
// `per_quad` each (4 coordinates, 1 ring end, 4 mesh vertices, 2 triangles, 4 edges), which the
// file leaves out.
bool stored_matches(uint64_t total, uint64_t stored, uint64_t quads, uint64_t per_quad) {
    return quads <= total / per_quad && stored == total - per_quad * quads;
}

bool counts_hold_together(const SidecarManifestCounts& c, uint64_t cell_count, uint64_t section_size) {
    if (c.cells != cell_count || c.quads >= (uint64_t(1) << 31) || c.quads > c.geometries) return false;
    if (!stored_matches(c.coordinate_total, c.coordinates_stored, c.quads, 4) ||
        !stored_matches(c.ring_end_total, c.ring_ends_stored, c.quads, 1) ||
        !stored_matches(c.mesh_vertex_total, c.mesh_vertices_stored, c.quads, 4) ||
        !stored_matches(c.triangle_total, c.triangles_stored, c.quads, 2) ||
        !stored_matches(c.edge_total, c.edges_stored, c.quads, 4))
        return false;
    uint64_t size = sidecar_manifest_header_size;
    uint64_t part;
    const bool overflow = __builtin_mul_overflow(sidecar_cell_summary_size, c.cells, &part) ||
                          __builtin_add_overflow(size, part, &size) ||
                          __builtin_mul_overflow(uint64_t(8), c.cell_layer_entries, &part) ||
                          __builtin_add_overflow(size, part, &size) ||
                          __builtin_mul_overflow(sidecar_chunk_descriptor_size, c.chunks, &part) ||
                          __builtin_add_overflow(size, part, &size);
    return !overflow && size == section_size;
}

void store_counts(const SidecarManifestCounts& c, ViewportMappedTables& m) {
    m.geometry_count = c.geometries;
    m.placement_count = c.placements;
    m.total_coordinate_count = c.coordinate_total;
    m.stored_coordinate_count = c.coordinates_stored;
    m.total_ring_end_count = c.ring_end_total;
    m.stored_ring_end_count = c.ring_ends_stored;
    m.total_mesh_vertex_count = c.mesh_vertex_total;
    m.stored_mesh_vertex_count = c.mesh_vertices_stored;
    m.total_triangle_count = c.triangle_total;
    m.stored_triangle_count = c.triangles_stored;
    m.total_edge_count = c.edge_total;
    m.stored_edge_count = c.edges_stored;
    m.repetition_point_count = c.repetition_points;
    m.bucket_head_count = c.buckets;
    m.spatial_entry_count = c.entries;
}

// `first` + `count` stays within `limit`, without overflow.
bool range_fits(uint64_t first, uint64_t count, uint64_t limit) { return first <= limit && count <= limit - first; }

// The per-cell records and their layer lists: each cell's tables follow the previous cell's, its
// flags agree with its geometry count, and its grid has buckets exactly when it has layers.
// `bytes` is the manifest; the layer entries follow the per-cell records.
bool read_cells(const uint8_t* bytes, const SidecarManifestCounts& counts, ViewportScene& scene) {
    const uint64_t cell_count = scene.cells.size();
    const uint8_t* layer_entries_at = bytes + sidecar_manifest_header_size + sidecar_cell_summary_size * cell_count;
    std::vector<ViewportCellGrid>& grids = scene.bulk_tables().cell_grids;
    grids.clear();
    grids.reserve(cell_count);
    for (auto* table : {&scene.cell_triangle_totals, &scene.cell_edge_totals, &scene.cell_layer_run_counts,
                        &scene.cell_levels}) {
        table->clear();
        table->reserve(cell_count);
    }
    scene.cell_own_bounds.clear();
    scene.cell_own_bounds.reserve(cell_count);
    scene.cell_own_bounds_known.clear();
    scene.cell_own_bounds_known.reserve(cell_count);
    scene.cell_layers.assign(cell_count, {});
    uint64_t layer_entries = 0, buckets = 0, entries = 0;
    for (uint64_t index = 0; index < cell_count; ++index) {
        SidecarCellSummary s;
        const uint8_t* record = bytes + sidecar_manifest_header_size + index * sidecar_cell_summary_size;
        if (!decode_cell_summary(record, sidecar_cell_summary_size, s)) return false;
        const uint64_t geometries = scene.cells[index].geometry_range.count;
        const ViewportCellGrid& grid = s.grid;
        if (s.depth >= cell_count || s.has_own_geometry != (geometries != 0)) return false;
        if (s.has_own_geometry &&
            (s.own_bounds.min[0] > s.own_bounds.max[0] || s.own_bounds.min[1] > s.own_bounds.max[1]))
            return false;
        if (s.first_layer_entry != layer_entries ||
            !range_fits(s.first_layer_entry, s.layer_entry_count, counts.cell_layer_entries))
            return false;
        if ((s.layer_entry_count == 0) != (geometries == 0) || s.layer_entry_count > s.layer_run_count ||
            s.layer_run_count > geometries)
            return false;
        if (grid.first_bucket != buckets || grid.first_entry != entries ||
            uint64_t(grid.columns) * grid.rows != grid.bucket_count ||
            (grid.bucket_count == 0) != (s.layer_entry_count == 0))
            return false;
        if (!range_fits(grid.first_bucket, grid.bucket_count, counts.buckets) ||
            !range_fits(grid.first_entry, grid.entry_count, counts.entries))
            return false;
        if (grid.overflow_head != -1 &&
            (grid.overflow_head < 0 || uint64_t(grid.overflow_head) - grid.first_entry >= grid.entry_count))
            return false;
        // Strictly ascending: the lazy geometry checks look layers up by binary search, and a list
        // out of order (or naming a layer twice) is not one a writer makes.
        std::vector<uint64_t>& list = scene.cell_layers[index];
        list.reserve(std::size_t(s.layer_entry_count));
        for (uint64_t k = 0; k < s.layer_entry_count; ++k) {
            const uint64_t layer = load_le<uint64_t>(layer_entries_at + 8 * (s.first_layer_entry + k));
            if (layer >= scene.layers.size() || (!list.empty() && layer <= list.back())) return false;
            list.push_back(layer);
        }
        grids.push_back(grid);
        scene.cell_own_bounds.push_back(s.own_bounds);
        scene.cell_own_bounds_known.push_back(s.has_own_geometry ? 1 : 0);
        scene.cell_triangle_totals.push_back(s.triangle_total);
        scene.cell_edge_totals.push_back(s.edge_total);
        scene.cell_layer_run_counts.push_back(s.layer_run_count);
        scene.cell_levels.push_back(s.depth);
        scene.hierarchy_depth = std::max(scene.hierarchy_depth, s.depth);
        // Each sum stays within its checked total, so none of these can overflow.
        layer_entries += s.layer_entry_count;
        buckets += grid.bucket_count;
        entries += grid.entry_count;
    }
    return layer_entries == counts.cell_layer_entries && buckets == counts.buckets && entries == counts.entries;
}

// The running counters the chunks of geometry and placement records carry: each chunk starts where
// the previous one of its section ended, and the last ends at the manifest's totals. Chunk order
// and coverage are the check record's to test.
bool chunk_counters_hold(const std::vector<SidecarChunk>& chunks, const SidecarManifestCounts& c) {
    std::array<uint64_t, 6> geometry{};
    uint64_t points = 0;
    for (const SidecarChunk& chunk : chunks) {
        if (chunk.section == sidecar_section_geometries) {
            if (chunk.starts != geometry) return false;
            for (std::size_t k = 0; k < 6; ++k)
                if (chunk.ends[k] < chunk.starts[k]) return false;
            geometry = chunk.ends;
        } else if (chunk.section == sidecar_section_placements) {
            if (chunk.starts[0] != points || chunk.ends[0] < chunk.starts[0]) return false;
            points = chunk.ends[0];
        }
    }
    const std::array<uint64_t, 6> totals{c.quads, c.coordinate_total, c.ring_end_total, c.mesh_vertex_total,
                                         c.triangle_total, c.edge_total};
    return geometry == totals && points == c.repetition_points;
}

// Every chunked section holds exactly the elements the manifest counts.
bool sections_match_counts(const SidecarLayout& layout, const SidecarManifestCounts& c) {
    const auto holds = [&](uint32_t section, uint64_t count) {
        const uint64_t size = layout.sections[section].size;
        const uint64_t element = sidecar_element_size(section, sidecar_elements_plain);
        return size % element == 0 && size / element == count;
    };
    if (!holds(sidecar_section_geometries, c.geometries) || !holds(sidecar_section_placements, c.placements) ||
        !holds(sidecar_section_coordinates, c.coordinates_stored) ||
        !holds(sidecar_section_ring_ends, c.ring_ends_stored) ||
        !holds(sidecar_section_mesh_vertices, c.mesh_vertices_stored) ||
        !holds(sidecar_section_triangles, c.triangles_stored) || !holds(sidecar_section_edges, c.edges_stored) ||
        !holds(sidecar_section_repetition_points, c.repetition_points))
        return false;
    const uint64_t spatial = layout.sections[sidecar_section_spatial_index].size;
    return c.buckets <= spatial / 8 && (spatial - 8 * c.buckets) % 16 == 0 &&
           (spatial - 8 * c.buckets) / 16 == c.entries;
}

void set_views(const uint8_t* file, const SidecarLayout& layout, ViewportMappedTables& m) {
    const auto at = [&](uint32_t section) { return file + layout.sections[section].offset; };
    m.geometries = at(sidecar_section_geometries);
    m.placements = at(sidecar_section_placements);
    m.coordinates = at(sidecar_section_coordinates);
    m.ring_ends = at(sidecar_section_ring_ends);
    m.mesh_vertices = at(sidecar_section_mesh_vertices);
    m.triangles = at(sidecar_section_triangles);
    m.edges = at(sidecar_section_edges);
    m.repetition_points = at(sidecar_section_repetition_points);
    m.bucket_heads = at(sidecar_section_spatial_index);
    m.spatial_entries = at(sidecar_section_spatial_index) + 8 * m.bucket_head_count;
}

}  // namespace

bool validate_sidecar_manifest(const uint8_t* file, const SidecarLayout& layout, ViewportScene& scene) {
    const SidecarSectionSpan& span = layout.sections[sidecar_section_manifest];
    const uint8_t* bytes = file + span.offset;
    SidecarManifestCounts counts;
    if (!decode_manifest_header(bytes, span.size, counts)) return false;
    store_counts(counts, scene.mapped_tables());
    // The size check bounds every count read from here on by the manifest's own bytes.
    if (!counts_hold_together(counts, scene.cells.size(), span.size) || !read_cells(bytes, counts, scene)) return false;

    const uint8_t* descriptors = bytes + (span.size - sidecar_chunk_descriptor_size * counts.chunks);
    std::vector<SidecarChunk> chunks(std::size_t(counts.chunks));
    for (uint64_t d = 0; d < counts.chunks; ++d)
        if (!decode_sidecar_chunk(descriptors + d * sidecar_chunk_descriptor_size, sidecar_chunk_descriptor_size, chunks[d]))
            return false;
    if (!chunk_counters_hold(chunks, counts) || !sections_match_counts(layout, counts)) return false;
    scene.validation = make_sidecar_validation(chunks, file, layout, counts.buckets);
    if (!scene.validation) return false;
    set_views(file, layout, scene.mapped_tables());
    return true;
}

}  // namespace tessel
