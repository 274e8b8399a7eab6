// The sidecar of a streamed viewport scene: sizes planned up front, sections written in file order with their hashes, published by rename.
#include "viewport/sidecar/sidecar_file_writer.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "viewport/scene/geometry_staging.hpp"
#include "viewport/scene/scene_builder.hpp"
#include "viewport/sidecar/sidecar_output.hpp"
#include "viewport/sidecar/sidecar_writer.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

namespace {

// Numbers the temporary files of this process's sidecars, so that two writers never share one.
std::atomic<uint64_t> sidecar_temporary_counter{0};

constexpr uint64_t max_quads = (uint64_t(1) << 31) - 1;

bool add_to(uint64_t& total, uint64_t value) { return !__builtin_add_overflow(total, value, &total); }

bool times(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

uint64_t chunk_count(uint64_t elements, uint32_t section, uint32_t element_type) {
    const uint64_t capacity = sidecar_chunk_capacity(section, element_type);
    return elements / capacity + (elements % capacity != 0 ? 1 : 0);
}

// Logical totals of the staged geometry and the counts the file stores.
struct GeometryTotals {
    uint64_t geometries = 0;
    uint64_t quads = 0;
    uint64_t coordinates = 0;
    uint64_t mesh_vertices = 0;
    uint64_t triangles = 0;
    uint64_t edges = 0;
};

bool sum_geometry(const SidecarStagedScene& staged, GeometryTotals& out) {
    for (uint64_t p = 0; p < staged.cell_count(); ++p) {
        const StagedCellSummary& cell = staged.cell(p);
        if (!add_to(out.geometries, cell.geometry_count) || !add_to(out.quads, cell.implicit_count) ||
            !add_to(out.coordinates, cell.coordinate_total) || !add_to(out.mesh_vertices, cell.mesh_vertex_total) ||
            !add_to(out.triangles, cell.triangle_total) || !add_to(out.edges, cell.edge_total))
            return false;
    }
    const uint64_t x = out.quads;
    return x <= std::min(out.geometries, max_quads) && x <= out.coordinates / 4 && x <= out.mesh_vertices / 4 &&
           x <= out.triangles / 2 && x <= out.edges / 4;
}

// The longest placement chain from an unplaced cell down to each cell; false for a placement that
// names no cell, cell placement ranges that leave the table, or a cycle.
bool placement_depths(const ViewportScene& scene, std::vector<uint64_t>& depth) {
    const uint64_t cells = scene.cells.size();
    const uint64_t placements = scene.placement_count();
    std::vector<uint64_t> incoming(cells, 0);
    for (uint64_t i = 0; i < placements; ++i) {
        const uint64_t child = scene.placement_record(i).child_cell;
        if (child >= cells) return false;
        ++incoming[child];
    }
    for (const ViewportCellRecord& cell : scene.cells)
        if (cell.placement_range.first > placements || cell.placement_range.count > placements - cell.placement_range.first)
            return false;
    depth.assign(cells, 0);
    std::vector<uint64_t> queue;
    queue.reserve(cells);
    for (uint64_t c = 0; c < cells; ++c)
        if (incoming[c] == 0) queue.push_back(c);
    for (uint64_t head = 0; head < queue.size(); ++head) {
        const uint64_t cell = queue[head];
        const ViewportRange& range = scene.cells[cell].placement_range;
        for (uint64_t i = range.first; i < range.first + range.count; ++i) {
            const uint64_t child = scene.placement_record(i).child_cell;
            // A placement listed by two cells would count twice.
            if (incoming[child] == 0) return false;
            depth[child] = std::max(depth[child], depth[cell] + 1);
            if (--incoming[child] == 0) queue.push_back(child);
        }
    }
    return queue.size() == cells;
}

// A table of variable-length records behind its uint64 count.
template <typename Record, typename Encode>
std::vector<uint8_t> encode_table(const std::vector<Record>& records, Encode encode) {
    std::vector<uint8_t> out(8);
    store_le<uint64_t>(out.data(), records.size());
    for (const Record& record : records) encode(record, out);
    return out;
}

// Everything that sizes the file, known before its first byte is written.
struct SidecarPlan {
    SidecarManifestCounts counts;
    // The manifest's per-cell records, encoded, and the cells' layer lists, ascending layer indices
    // of their own geometry, cell after cell.
    std::vector<uint8_t> summaries;
    std::vector<uint64_t> cell_layers;
    // The sections written whole, by section id (the others stay empty).
    std::array<std::vector<uint8_t>, sidecar_section_count + 1> small;
    SidecarLayout layout;
};

// The manifest's counts of elements and chunks; the cell layer entries are counted with the cells.
void count_elements(const GeometryTotals& totals, const ViewportScene& scene, const SidecarSpatialScratch& spatial,
                    SidecarManifestCounts& counts) {
    counts.cells = scene.cells.size();
    counts.geometries = totals.geometries;
    counts.placements = scene.placement_count();
    counts.coordinate_total = totals.coordinates;
    counts.coordinates_stored = totals.coordinates - 4 * totals.quads;
    counts.ring_end_total = totals.geometries;
    counts.ring_ends_stored = totals.geometries - totals.quads;
    counts.mesh_vertex_total = totals.mesh_vertices;
    counts.mesh_vertices_stored = totals.mesh_vertices - 4 * totals.quads;
    counts.triangle_total = totals.triangles;
    counts.triangles_stored = totals.triangles - 2 * totals.quads;
    counts.edge_total = totals.edges;
    counts.edges_stored = totals.edges - 4 * totals.quads;
    counts.repetition_points = scene.repetition_point_count();
    counts.buckets = spatial.bucket_count;
    counts.entries = spatial.entry_count;
    counts.quads = totals.quads;
    counts.chunks = chunk_count(counts.geometries, sidecar_section_geometries, 0) +
                    chunk_count(counts.placements, sidecar_section_placements, 0) +
                    chunk_count(counts.coordinates_stored, sidecar_section_coordinates, 0) +
                    chunk_count(counts.ring_ends_stored, sidecar_section_ring_ends, 0) +
                    chunk_count(counts.mesh_vertices_stored, sidecar_section_mesh_vertices, 0) +
                    chunk_count(counts.triangles_stored, sidecar_section_triangles, 0) +
                    chunk_count(counts.edges_stored, sidecar_section_edges, 0) +
                    chunk_count(counts.repetition_points, sidecar_section_repetition_points, 0) +
                    chunk_count(counts.buckets, sidecar_section_spatial_index, sidecar_elements_bucket_heads) +
                    chunk_count(counts.entries, sidecar_section_spatial_index, sidecar_elements_spatial_entries);
}

// The manifest's per-cell records and the cells' layer lists; false for a layer the builder's
// layer map does not know.
bool summarize_cells(const SidecarStagedScene& staged, const std::vector<uint64_t>& depths,
                     const SidecarSpatialScratch& spatial, SidecarPlan& plan) {
    const uint64_t cells = plan.counts.cells;
    plan.summaries.assign(cells * sidecar_cell_summary_size, 0);
    for (uint64_t p = 0; p < cells; ++p) {
        const StagedCellSummary& staged_cell = staged.cell(p);
        const uint64_t first = plan.cell_layers.size();
        for (const Layer& layer : staged_cell.layers) {
            const auto found = staged.builder.layer_indices.find(layer);
            if (found == staged.builder.layer_indices.end()) return false;
            plan.cell_layers.push_back(found->second);
        }
        std::sort(plan.cell_layers.begin() + std::ptrdiff_t(first), plan.cell_layers.end());
        SidecarCellSummary summary;
        summary.has_own_geometry = staged_cell.geometry_count != 0 && staged_cell.has_bounds;
        if (summary.has_own_geometry) summary.own_bounds = staged_cell.bounds;
        summary.depth = depths[p];
        summary.triangle_total = staged_cell.triangle_total;
        summary.edge_total = staged_cell.edge_total;
        summary.layer_run_count = staged_cell.layer_run_count;
        summary.first_layer_entry = first;
        summary.layer_entry_count = plan.cell_layers.size() - first;
        summary.grid = spatial.grids[p];
        encode_cell_summary(summary, plan.summaries.data() + p * sidecar_cell_summary_size);
    }
    plan.counts.cell_layer_entries = plan.cell_layers.size();
    return true;
}

// Sections 1, 2, 3, 4, 7 and 8, whole.
void encode_small_sections(const ViewportScene& scene, const SidecarSource& source_in, SidecarPlan& plan) {
    SidecarSource source = source_in;
    source.resolved_top = scene.cells[scene.top_cell].name;
    encode_sidecar_source(source, plan.small[sidecar_section_source]);
    std::vector<uint8_t>& header = plan.small[sidecar_section_scene_header];
    header.resize(16);
    store_le<uint64_t>(header.data(), scene.top_cell);
    store_le<uint64_t>(header.data() + 8, scene.instance_count);
    // The file holds no connections, so no cell may claim any.
    plan.small[sidecar_section_cells] =
        encode_table(scene.cells, [](const ViewportCellRecord& cell, std::vector<uint8_t>& out) {
            ViewportCellRecord stored = cell;
            stored.connection_range = {};
            encode_cell_record(stored, out);
        });
    plan.small[sidecar_section_layers] = encode_table(scene.layers, encode_layer_record);
    plan.small[sidecar_section_labels] = encode_table(scene.labels, encode_label_record);
    plan.small[sidecar_section_ports] = encode_table(scene.ports, encode_port_record);
}

// Where each section lies; false when a size or offset overflows 64 bits.
bool lay_out_sections(SidecarPlan& plan) {
    const SidecarManifestCounts& counts = plan.counts;
    std::array<uint64_t, sidecar_section_count + 1> sizes{};
    for (const uint32_t id : {sidecar_section_source, sidecar_section_scene_header, sidecar_section_cells,
                              sidecar_section_layers, sidecar_section_labels, sidecar_section_ports})
        sizes[id] = plan.small[id].size();
    const auto element_bytes = [&](uint32_t id, uint64_t elements) {
        return times(sidecar_element_size(id, 0), elements, sizes[id]);
    };
    uint64_t heads_bytes = 0, entries_bytes = 0, manifest_rest = 0;
    if (!element_bytes(sidecar_section_geometries, counts.geometries) ||
        !element_bytes(sidecar_section_placements, counts.placements) ||
        !element_bytes(sidecar_section_coordinates, counts.coordinates_stored) ||
        !element_bytes(sidecar_section_ring_ends, counts.ring_ends_stored) ||
        !element_bytes(sidecar_section_mesh_vertices, counts.mesh_vertices_stored) ||
        !element_bytes(sidecar_section_triangles, counts.triangles_stored) ||
        !element_bytes(sidecar_section_edges, counts.edges_stored) ||
        !element_bytes(sidecar_section_repetition_points, counts.repetition_points) ||
        !times(8, counts.buckets, heads_bytes) || !times(16, counts.entries, entries_bytes) ||
        !add_to(heads_bytes, entries_bytes) || !times(sidecar_chunk_descriptor_size, counts.chunks, manifest_rest))
        return false;
    sizes[sidecar_section_spatial_index] = heads_bytes;
    sizes[sidecar_section_manifest] = sidecar_manifest_header_size + plan.summaries.size();
    if (!add_to(sizes[sidecar_section_manifest], 8 * plan.cell_layers.size()) ||
        !add_to(sizes[sidecar_section_manifest], manifest_rest))
        return false;
    uint64_t offset = sidecar_sections_offset;
    for (uint32_t id = 1; id <= sidecar_section_count; ++id) {
        plan.layout.sections[id] = {offset, sizes[id]};
        if (!add_to(offset, sizes[id])) return false;
    }
    plan.layout.total_size = offset;
    return true;
}

// The file's totals, depths, manifest counts, small sections and section layout; false for a
// scene the file cannot hold (see `write_viewport_sidecar`).
bool plan_sidecar(const SidecarStagedScene& staged, const ViewportScene& scene, const SidecarSource& source,
                  const SidecarSpatialScratch& spatial, SidecarPlan& plan) {
    GeometryTotals totals;
    if (!sum_geometry(staged, totals)) return false;
    std::vector<uint64_t> depths;
    if (!placement_depths(scene, depths)) return false;
    count_elements(totals, scene, spatial, plan.counts);
    if (!summarize_cells(staged, depths, spatial, plan)) return false;
    encode_small_sections(scene, source, plan);
    return lay_out_sections(plan);
}

// Writes the sections of `plan` in file order, each ending where the layout says. The content hash
// takes the section table and sections 1 to 4, 7, 8 and 16; every chunk of the others its own.
class SidecarSectionWriter {
public:
    SidecarSectionWriter(SidecarWriter& writer, const SidecarPlan& plan) : writer_(writer), plan_(plan) {}

    bool write(const SidecarStagedScene& staged, const ViewportScene& scene, const SidecarSpatialScratch& spatial) {
        const SidecarManifestCounts& counts = plan_.counts;
        if (!header()) return false;
        writer_.file_hash_enabled = true;
        if (!section_table() || !small(sidecar_section_source) || !small(sidecar_section_scene_header) ||
            !small(sidecar_section_cells) || !small(sidecar_section_layers))
            return false;
        writer_.file_hash_enabled = false;
        if (!write_geometry_section(staged, writer_, chunks_) || !ends(sidecar_section_geometries) ||
            !placements(scene))
            return false;
        writer_.file_hash_enabled = true;
        if (!small(sidecar_section_labels) || !small(sidecar_section_ports)) return false;
        writer_.file_hash_enabled = false;
        for (uint32_t array = 0; array < 5; ++array)
            if (!write_payload_section(staged, array, writer_, chunks_) || !ends(sidecar_section_coordinates + array))
                return false;
        if (!repetition_points(scene) ||
            !copy_spill_file_chunks(spatial.heads, writer_, sidecar_elements_bucket_heads, 8, counts.buckets, 0, 0,
                                    chunks_) ||
            !copy_spill_file_chunks(spatial.entries, writer_, sidecar_elements_spatial_entries, 16, counts.entries,
                                    8 * counts.buckets, counts.buckets, chunks_) ||
            !ends(sidecar_section_spatial_index) || chunks_.size() != counts.chunks)
            return false;
        writer_.file_hash_enabled = true;
        if (!manifest()) return false;
        writer_.file_hash_enabled = false;
        return writer_.position() == plan_.layout.total_size && writer_.seek(sidecar_content_hash_offset) &&
               writer_.write_u64(writer_.file_hash);
    }

private:
    bool ends(uint32_t id) const {
        const SidecarSectionSpan& span = plan_.layout.sections[id];
        return writer_.position() == span.offset + span.size;
    }

    bool small(uint32_t id) {
        const std::vector<uint8_t>& bytes = plan_.small[id];
        return writer_.write_bytes(bytes.data(), bytes.size()) && ends(id);
    }

    // The header, with a content hash of 0 until the end; the section table follows it.
    bool header() {
        encode_sidecar_layout(plan_.layout, head_.data());
        return writer_.write_bytes(head_.data(), sidecar_header_size);
    }

    bool section_table() {
        return writer_.write_bytes(head_.data() + sidecar_header_size, sidecar_sections_offset - sidecar_header_size);
    }

    // Section 6, with the repetition points before and after each chunk.
    bool placements(const ViewportScene& scene) {
        SidecarChunkCursor cursor(writer_, chunks_, sidecar_section_placements, sidecar_elements_plain);
        uint64_t points = 0;
        uint8_t bytes[sidecar_placement_record_size];
        for (uint64_t i = 0; i < plan_.counts.placements; ++i) {
            const ViewportPlacementRecord placement = scene.placement_record(i);
            cursor.begin_element(i, {points, 0, 0, 0, 0, 0});
            encode_placement_record(placement, bytes);
            if (!writer_.write_bytes(bytes, sizeof bytes)) return false;
            cursor.end_elements();
            if (!add_to(points, placement.point_range.count)) return false;
        }
        cursor.finish({points, 0, 0, 0, 0, 0});
        return ends(sidecar_section_placements);
    }

    // Section 14.
    bool repetition_points(const ViewportScene& scene) {
        SidecarChunkCursor cursor(writer_, chunks_, sidecar_section_repetition_points, sidecar_elements_plain);
        for (uint64_t i = 0; i < plan_.counts.repetition_points; ++i) {
            const Vector2i point = scene.repetition_point(i);
            cursor.begin_element(i);
            if (!writer_.write_point(point[0], point[1])) return false;
            cursor.end_elements();
        }
        cursor.finish();
        return ends(sidecar_section_repetition_points);
    }

    // Section 16: the counts, the per-cell records, the cells' layer lists and every chunk made.
    bool manifest() {
        std::array<uint8_t, sidecar_manifest_header_size> header{};
        encode_manifest_header(plan_.counts, header.data());
        if (!writer_.write_bytes(header.data(), header.size()) ||
            !writer_.write_bytes(plan_.summaries.data(), plan_.summaries.size()))
            return false;
        for (const uint64_t layer : plan_.cell_layers)
            if (!writer_.write_u64(layer)) return false;
        uint8_t descriptor[sidecar_chunk_descriptor_size];
        for (const SidecarChunk& chunk : chunks_) {
            encode_sidecar_chunk(chunk, descriptor);
            if (!writer_.write_bytes(descriptor, sizeof descriptor)) return false;
        }
        return ends(sidecar_section_manifest);
    }

    SidecarWriter& writer_;
    const SidecarPlan& plan_;
    std::array<uint8_t, sidecar_sections_offset> head_{};
    std::vector<SidecarChunk> chunks_;
};

}  // namespace

bool write_viewport_sidecar(const ViewportSceneBuilder& builder, ViewportGeometryStaging& staging,
                            const std::string& path, const ViewportScene& scene, const SidecarSource& source) {
    const SidecarStagedScene staged{builder, staging};
    const uint64_t cell_total = scene.cells.size();
    if (cell_total == 0 || scene.top_cell >= cell_total || staged.cell_count() != cell_total) return false;

    SidecarSpatialScratch spatial;
    if (!build_sidecar_spatial_index(staged, scene, spatial)) return false;
    SidecarPlan plan;
    if (!plan_sidecar(staged, scene, source, spatial, plan)) return false;

    release_unneeded_staging_files(staged);
    SidecarOutput output(path, sidecar_temporary_counter);
    if (!output.file()) return false;
    SidecarWriter writer(output.file());
    SidecarSectionWriter sections(writer, plan);
    return sections.write(staged, scene, spatial) && output.publish();
}

}  // namespace tessel
