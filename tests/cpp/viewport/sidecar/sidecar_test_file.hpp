// Whole sidecars for the tests of the loader: the image of sidecar_test_image.hpp with its small
// sections encoded as a writer encodes them, kept as sections so that a test can change one field
// and seal the file again (section table and content hash made afresh).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../../support/layout_files.hpp"
#include "../sidecar_test_image.hpp"
#include "viewport/sidecar/sidecar_loading.hpp"
#include "viewport/sidecar/sidecar_mapping.hpp"

namespace tessel::test_support {

// Positions of the manifest's counts, in file order.
enum ManifestCount : std::size_t {
    manifest_chunks = 0,
    manifest_cells,
    manifest_layer_entries,
    manifest_geometries,
    manifest_placements,
    manifest_coordinate_total,
    manifest_coordinates_stored,
    manifest_ring_end_total,
    manifest_ring_ends_stored,
    manifest_mesh_vertex_total,
    manifest_mesh_vertices_stored,
    manifest_triangle_total,
    manifest_triangles_stored,
    manifest_edge_total,
    manifest_edges_stored,
    manifest_repetition_points,
    manifest_buckets,
    manifest_entries,
    manifest_quads,
};

struct SidecarFileParts {
    std::array<std::vector<uint8_t>, sidecar_section_count + 1> sections;

    std::vector<uint8_t>& manifest() { return sections[sidecar_section_manifest]; }
    uint64_t count(ManifestCount k) { return load_le<uint64_t>(manifest().data() + 24 + 8 * k); }
    void set_count(ManifestCount k, uint64_t value) { store_le(manifest().data() + 24 + 8 * k, value); }

    uint64_t summary_offset(uint64_t cell) { return sidecar_manifest_header_size + sidecar_cell_summary_size * cell; }
    uint64_t layer_entry_offset(uint64_t entry) {
        return summary_offset(count(manifest_cells)) + 8 * entry;
    }
    uint64_t chunk_offset(uint64_t chunk) {
        return layer_entry_offset(count(manifest_layer_entries)) + sidecar_chunk_descriptor_size * chunk;
    }

    SidecarCellSummary summary(uint64_t cell) {
        SidecarCellSummary s;
        decode_cell_summary(manifest().data() + summary_offset(cell), sidecar_cell_summary_size, s);
        return s;
    }
    void set_summary(uint64_t cell, const SidecarCellSummary& s) {
        encode_cell_summary(s, manifest().data() + summary_offset(cell));
    }
    void set_layer_entry(uint64_t entry, uint64_t layer) { store_le(manifest().data() + layer_entry_offset(entry), layer); }

    SidecarChunk chunk(uint64_t index) {
        SidecarChunk c;
        decode_sidecar_chunk(manifest().data() + chunk_offset(index), sidecar_chunk_descriptor_size, c);
        return c;
    }
    void set_chunk(uint64_t index, const SidecarChunk& c) { encode_sidecar_chunk(c, manifest().data() + chunk_offset(index)); }
    // The index of the first chunk of a section and element type, or the chunk count.
    uint64_t find_chunk(uint32_t section, uint32_t element_type = 0) {
        uint64_t index = 0;
        for (; index < count(manifest_chunks); ++index) {
            const SidecarChunk c = chunk(index);
            if (c.section == section && c.element_type == element_type) break;
        }
        return index;
    }

    // The file: header and section table over the sections back to back, with its content hash.
    std::vector<uint8_t> seal() const {
        SidecarLayout layout;
        uint64_t offset = sidecar_sections_offset;
        for (uint32_t id = 1; id <= sidecar_section_count; ++id) {
            layout.sections[id] = {offset, sections[id].size()};
            offset += sections[id].size();
        }
        layout.total_size = offset;
        std::vector<uint8_t> bytes(sidecar_sections_offset);
        for (uint32_t id = 1; id <= sidecar_section_count; ++id)
            bytes.insert(bytes.end(), sections[id].begin(), sections[id].end());
        encode_sidecar_layout(layout, bytes.data());
        layout.content_hash = sidecar_content_hash(bytes.data(), layout);
        store_le(bytes.data() + sidecar_content_hash_offset, layout.content_hash);
        return bytes;
    }
};

// Appends a count and the records `encode` writes.
template <typename Record, typename Encode>
std::vector<uint8_t> encode_record_section(const std::vector<Record>& records, Encode encode) {
    std::vector<uint8_t> out(8);
    store_le(out.data(), uint64_t(records.size()));
    for (const Record& record : records) encode(record, out);
    return out;
}

// The parts of the sidecar of `scene` (in memory, with the tables the manifest reads: cell
// levels, layer lists and grids), made from `source`, with the geometries in `quads` stored as
// quad-coded rectangles.
inline SidecarFileParts sidecar_file_parts(ViewportScene& scene, const std::set<uint64_t>& quads,
                                           const SidecarSource& source) {
    const SidecarImage image = make_sidecar_image(scene, quads);
    SidecarFileParts parts;
    for (uint32_t id = 1; id <= sidecar_section_count; ++id) {
        const SidecarSectionSpan& span = image.layout.sections[id];
        parts.sections[id].assign(image.bytes.begin() + span.offset, image.bytes.begin() + span.offset + span.size);
    }
    parts.sections[sidecar_section_source].clear();
    encode_sidecar_source(source, parts.sections[sidecar_section_source]);
    parts.sections[sidecar_section_cells] = encode_record_section(scene.cells, encode_cell_record);
    parts.sections[sidecar_section_layers] = encode_record_section(scene.layers, encode_layer_record);
    parts.sections[sidecar_section_labels] = encode_record_section(scene.labels, encode_label_record);
    parts.sections[sidecar_section_ports] = encode_record_section(scene.ports, encode_port_record);
    return parts;
}

// Writes `bytes` as a sidecar and loads it as the opener would, with this identity.
inline std::shared_ptr<ViewportScene> load_sidecar_bytes(const std::vector<uint8_t>& bytes,
                                                         const ViewportSourceStat& source,
                                                         const std::optional<std::string>& top_cell,
                                                         uint64_t technology_digest) {
    TempDirectory directory;
    const std::string path = directory.file("scene.vevs");
    write_file(path, bytes);
    return open_mapped_viewport_scene(map_viewport_sidecar(path), source, top_cell, technology_digest);
}

}  // namespace tessel::test_support
