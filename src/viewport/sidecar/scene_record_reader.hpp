// Many geometry heads and spatial-grid entries of one scene read in a row, each chunk looked up once.
#pragma once

#include <cstdint>

#include "core/byte_order.hpp"
#include "core/vector.hpp"
#include "viewport/scene/viewport_records.hpp"
#include "viewport/sidecar/sidecar_format.hpp"

namespace tessel {

class ViewportScene;

// Reads what a walk over a cell's spatial grid reads per geometry, for one thread (the scene may
// be shared). On a mapped scene the bytes come from windows of chunks that passed their checks, one
// window per table, so that a walk touching many records of a chunk looks it up and tests its
// state once instead of per record; in memory they come from the scene's accessors. Indices,
// failure values and the marking of a failed scene are those of `ViewportScene::spatial_entry`
// and `ViewportScene::geometry_record`. A read returns false exactly when it has just failed on a
// mapped scene, so that callers need not test `sidecar_valid` per record; a read from a window
// does not look at the failure flag that another thread may have set meanwhile (the bytes it
// returns are checked ones all the same), and the caller's next test of the flag sees it.
class SceneRecordReader {
public:
    explicit SceneRecordReader(const ViewportScene& scene);

    // Inline for a hit in the window, which is what nearly every read of a dense walk is.
    bool spatial_entry(uint64_t index, ViewportSpatialEntry& out) {
        if (index - entries_.first >= entries_.end - entries_.first) return spatial_entry_slow(index, out);
        out = entry_at(index);
        return true;
    }
    // The layer and bounds of geometry `index`; the rest of the record is not decoded.
    bool geometry_head(uint64_t index, ViewportGeometryHead& out) {
        if (index - geometries_.first >= geometries_.end - geometries_.first) return geometry_head_slow(index, out);
        // A checked chunk decoded every record in it, so the head needs no further test.
        out = decode_geometry_head(geometries_.bytes + (index - geometries_.first) * sidecar_geometry_record_size);
        return true;
    }

    // Reads ahead without side effects: entry `index` when its bytes are at hand (in memory, or in
    // a chunk a read through this reader already checked), else false, so that no chunk is checked
    // (and perhaps found damaged) sooner than a plain walk would check it.
    bool peek_spatial_entry(uint64_t index, ViewportSpatialEntry& out) const {
        if (index - entries_.first >= entries_.end - entries_.first) return !mapped_entries_ && peek_in_memory(index, out);
        out = entry_at(index);
        return true;
    }
    // Asks the processor to fetch the head of geometry `index` when its chunk is at hand; a hint,
    // nothing is read.
    void prefetch_geometry_head(uint64_t index) const {
        if (index - geometries_.first >= geometries_.end - geometries_.first) return;
        const uint8_t* bytes = geometries_.bytes + (index - geometries_.first) * sidecar_geometry_record_size;
        // The head runs from byte 8 to byte 56 and may straddle two cache lines.
        __builtin_prefetch(bytes + 8);
        __builtin_prefetch(bytes + 55);
    }

private:
    static constexpr uint64_t entry_size = 16;

    struct Window {
        uint64_t first = 0;  // element index in the accessor's numbering
        uint64_t end = 0;    // empty while first == end
        const uint8_t* bytes = nullptr;  // element `first`
    };

    ViewportSpatialEntry entry_at(uint64_t index) const {
        const uint8_t* bytes = entries_.bytes + (index - entries_.first) * entry_size;
        return {load_le<uint64_t>(bytes), int64_t(load_le<uint64_t>(bytes + 8))};
    }
    bool spatial_entry_slow(uint64_t index, ViewportSpatialEntry& out);
    bool geometry_head_slow(uint64_t index, ViewportGeometryHead& out);
    bool peek_in_memory(uint64_t index, ViewportSpatialEntry& out) const;
    // The bytes of element `index` of a chunked table after a chunk lookup that moves `window`
    // there; null with the scene marked failed.
    const uint8_t* element(Window& window, uint32_t section, uint32_t element_type, uint64_t index);

    const ViewportScene& scene_;
    bool mapped_entries_ = false;
    bool mapped_geometries_ = false;
    Window entries_;
    Window geometries_;
};

}  // namespace tessel
