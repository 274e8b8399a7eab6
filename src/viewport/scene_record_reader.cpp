// Many geometry heads and spatial-grid entries of one scene read in a row, each chunk looked up once.
#include "viewport/scene_record_reader.hpp"

#include "core/byte_order.hpp"
#include "viewport/chunk_validation.hpp"
#include "viewport/scene_validation.hpp"
#include "viewport/sidecar_format.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

// Serves runs of indexed reads from one of two sources, chosen per table when the reader is built:
// a null mapped table sends reads to the scene's accessors, any other to raw little-endian chunk
// bytes. A mapped read first tries the table's window; a miss tests the index and the scene's
// failure flag, then `element` looks up the chunk and moves the window there. Later reads in that
// chunk are plain pointer arithmetic. The windows are unsynchronized state of the reader, so each
// thread needs its own.
SceneRecordReader::SceneRecordReader(const ViewportScene& scene) : scene_(scene) {
    const ViewportMappedTables& tables = scene.mapped_tables();
    mapped_entries_ = tables.spatial_entries != nullptr;
    mapped_geometries_ = tables.geometries != nullptr;
}

const uint8_t* SceneRecordReader::element(Window& window, uint32_t section, uint32_t element_type, uint64_t index) {
    const uint64_t size = sidecar_element_size(section, element_type);
    if (index >= window.first && index < window.end) return window.bytes + (index - window.first) * size;
    const SidecarCheckedChunk* chunk = valid_sidecar_chunk(scene_, section, element_type, index);
    if (chunk == nullptr || size == 0) {
        scene_.mark_sidecar_failed();
        // Emptying the window sends the next read back through the index and failure tests instead
        // of serving it from the old chunk.
        window = {};
        return nullptr;
    }
    // Spatial entries share their section's chunk numbering with the bucket heads before them.
    const uint64_t shift =
        element_type == sidecar_elements_spatial_entries ? scene_.mapped_tables().bucket_head_count : 0;
    // `valid_sidecar_chunk` adds the bucket heads to `index` itself, but the descriptor it returns
    // still counts them. With 100 heads, a chunk with `first` 1100 and `count` 1000 holds entries
    // 1000 to 1999; entry 1500 is element 500, at byte 8000.
    const uint64_t first = chunk->descriptor.first;
    // The order matters: the first two tests keep the unsigned subtractions here and in the
    // window's bounds from wrapping.
    if (first < shift || index + shift < first || index + shift - first >= chunk->descriptor.count) {
        scene_.mark_sidecar_failed();
        window = {};
        return nullptr;
    }
    window = {first - shift, first - shift + chunk->descriptor.count, chunk->bytes};
    return window.bytes + (index - window.first) * size;
}

bool SceneRecordReader::spatial_entry(uint64_t index, ViewportSpatialEntry& out) {
    if (!mapped_entries_) {
        out = scene_.spatial_entry(index);
        return true;
    }
    const uint8_t* bytes = nullptr;
    if (index >= entries_.first && index < entries_.end) {
        bytes = entries_.bytes + (index - entries_.first) * 16;
    } else if (index >= scene_.spatial_entry_count() || !scene_.sidecar_valid()) {
        scene_.mark_sidecar_failed();
    } else {
        bytes = element(entries_, sidecar_section_spatial_index, sidecar_elements_spatial_entries, index);
    }
    if (bytes == nullptr) {
        out = {};
        return false;
    }
    // The second word is a signed link to an earlier entry of the same grid; all bits set becomes
    // -1, the end of the chain.
    out = {load_le<uint64_t>(bytes), int64_t(load_le<uint64_t>(bytes + 8))};
    return true;
}

bool SceneRecordReader::geometry_head(uint64_t index, ViewportGeometryHead& out) {
    if (!mapped_geometries_) {
        const ViewportGeometryRecord record = scene_.geometry_record(index);
        out = {record.layer, record.bounds};
        return true;
    }
    const uint8_t* bytes = nullptr;
    if (index >= geometries_.first && index < geometries_.end) {
        bytes = geometries_.bytes + (index - geometries_.first) * sidecar_geometry_record_size;
    } else if (index >= scene_.geometry_count() || !scene_.sidecar_valid()) {
        scene_.mark_sidecar_failed();
    } else {
        bytes = element(geometries_, sidecar_section_geometries, sidecar_elements_plain, index);
    }
    if (bytes == nullptr) {
        out = {};
        return false;
    }
    // Offsets of the record layout written by `encode_geometry_record`; a checked chunk decoded
    // every record in it, so these fields need no further test.
    out.layer = load_le<uint64_t>(bytes + 8);
    out.bounds.min[0] = int64_t(load_le<uint64_t>(bytes + 24));
    out.bounds.min[1] = int64_t(load_le<uint64_t>(bytes + 32));
    out.bounds.max[0] = int64_t(load_le<uint64_t>(bytes + 40));
    out.bounds.max[1] = int64_t(load_le<uint64_t>(bytes + 48));
    return true;
}

bool SceneRecordReader::peek_spatial_entry(uint64_t index, ViewportSpatialEntry& out) const {
    if (!mapped_entries_) {
        // In memory a read in range has no side effect.
        if (index >= scene_.spatial_entry_count()) return false;
        out = scene_.spatial_entry(index);
        return true;
    }
    // Unlike `spatial_entry`, this tests the failure flag even inside the window. On false, `out`
    // is left untouched.
    if (index < entries_.first || index >= entries_.end || !scene_.sidecar_valid()) return false;
    const uint8_t* bytes = entries_.bytes + (index - entries_.first) * 16;
    out = {load_le<uint64_t>(bytes), int64_t(load_le<uint64_t>(bytes + 8))};
    return true;
}

void SceneRecordReader::prefetch_geometry_head(uint64_t index) const {
    if (!mapped_geometries_ || index < geometries_.first || index >= geometries_.end) return;
    const uint8_t* bytes = geometries_.bytes + (index - geometries_.first) * sidecar_geometry_record_size;
    // The head runs from byte 8 to byte 56 and may straddle two cache lines.
    __builtin_prefetch(bytes + 8);
    // Byte 55 is the head's last. For a record 40 bytes into a 64-byte line, the head covers
    // offsets 48 to 95, so the two hints reach both lines.
    __builtin_prefetch(bytes + 55);
}

}  // namespace tessel
