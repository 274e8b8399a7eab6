// Many geometry heads and spatial-grid entries of one scene read in a row, each chunk looked up once.
#include "viewport/sidecar/scene_record_reader.hpp"

#include "viewport/sidecar/chunk_validation.hpp"
#include "viewport/sidecar/scene_validation.hpp"
#include "viewport/sidecar/sidecar_format.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

// Takes the reads that miss the header's inline window tests. An in-memory scene answers through
// its own accessors. On a mapped scene the lookup finds the checked chunk, moves the table's
// window onto it, and the entry or head is then decoded from that window. A mapped read that fails
// marks the scene failed and hands back an emptied record with false.
static_assert(sidecar_geometry_record_size == 144 && sidecar_element_size(sidecar_section_spatial_index,
                                                                          sidecar_elements_spatial_entries) == 16,
              "the reader's inline paths assume these record sizes");

// Whether each table is mapped is settled here once, so the scene's tables must be in place before
// a reader is built, and the scene must outlive the reader, which keeps a reference.
SceneRecordReader::SceneRecordReader(const ViewportScene& scene) : scene_(scene) {
    const ViewportMappedTables& tables = scene.mapped_tables();
    mapped_entries_ = tables.spatial_entries != nullptr;
    mapped_geometries_ = tables.geometries != nullptr;
}

const uint8_t* SceneRecordReader::element(Window& window, uint32_t section, uint32_t element_type, uint64_t index) {
    const uint64_t size = sidecar_element_size(section, element_type);
    const SidecarCheckedChunk* chunk = valid_sidecar_chunk(scene_, section, element_type, index);
    if (chunk == nullptr || size == 0) {
        scene_.mark_sidecar_failed();
        window = {};
        return nullptr;
    }
    // Spatial entries share their section's chunk numbering with the bucket heads before them.
    const uint64_t shift =
        element_type == sidecar_elements_spatial_entries ? scene_.mapped_tables().bucket_head_count : 0;
    // With 100 bucket heads, entry 5 is element 105 of the section. A chunk with first 100 and
    // count 50 gives the window 0 to 50, and the entry lies 80 bytes in.
    const uint64_t first = chunk->descriptor.first;
    // The two lower-bound tests come first because the subtractions are unsigned and would wrap.
    if (first < shift || index + shift < first || index + shift - first >= chunk->descriptor.count) {
        scene_.mark_sidecar_failed();
        window = {};
        return nullptr;
    }
    window = {first - shift, first - shift + chunk->descriptor.count, chunk->bytes};
    return window.bytes + (index - window.first) * size;
}

bool SceneRecordReader::spatial_entry_slow(uint64_t index, ViewportSpatialEntry& out) {
    if (!mapped_entries_) {
        out = scene_.spatial_entry(index);
        return true;
    }
    const uint8_t* bytes = nullptr;
    if (index >= scene_.spatial_entry_count() || !scene_.sidecar_valid()) {
        scene_.mark_sidecar_failed();
    } else {
        bytes = element(entries_, sidecar_section_spatial_index, sidecar_elements_spatial_entries, index);
    }
    if (bytes == nullptr) {
        out = {};
        return false;
    }
    out = entry_at(index);
    return true;
}

bool SceneRecordReader::geometry_head_slow(uint64_t index, ViewportGeometryHead& out) {
    if (!mapped_geometries_) {
        const ViewportGeometryRecord record = scene_.geometry_record(index);
        out = {record.layer, record.bounds};
        return true;
    }
    const uint8_t* bytes = nullptr;
    if (index >= scene_.geometry_count() || !scene_.sidecar_valid()) {
        scene_.mark_sidecar_failed();
    } else {
        bytes = element(geometries_, sidecar_section_geometries, sidecar_elements_plain, index);
    }
    if (bytes == nullptr) {
        out = {};
        return false;
    }
    // The window now covers this index, so the inline read hits and cannot come back here.
    return geometry_head(index, out);
}

bool SceneRecordReader::peek_in_memory(uint64_t index, ViewportSpatialEntry& out) const {
    // In memory a read in range has no side effect.
    if (index >= scene_.spatial_entry_count()) return false;
    out = scene_.spatial_entry(index);
    return true;
}

}  // namespace tessel
