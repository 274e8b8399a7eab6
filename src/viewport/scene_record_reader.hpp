// Many geometry heads and spatial-grid entries of one scene read in a row, each chunk looked up once.
#pragma once

#include <cstdint>

#include "core/vector.hpp"
#include "viewport/viewport_records.hpp"

namespace tessel {

class ViewportScene;

// The part of a geometry record that decides whether its elements are needed at all.
struct ViewportGeometryHead {
    uint64_t layer = 0;  // index into the layer table
    Box2i bounds{};
};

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

    bool spatial_entry(uint64_t index, ViewportSpatialEntry& out);
    // The layer and bounds of geometry `index`; the rest of the record is not decoded.
    bool geometry_head(uint64_t index, ViewportGeometryHead& out);

    // Reads ahead without side effects: entry `index` when its bytes are at hand (in memory, or in
    // a chunk a read through this reader already checked), else false, so that no chunk is checked
    // (and perhaps found damaged) sooner than a plain walk would check it.
    bool peek_spatial_entry(uint64_t index, ViewportSpatialEntry& out) const;
    // Asks the processor to fetch the head of geometry `index` when its chunk is at hand; a hint,
    // nothing is read.
    void prefetch_geometry_head(uint64_t index) const;

private:
    struct Window {
        uint64_t first = 0;  // element index in the accessor's numbering
        uint64_t end = 0;    // empty while first == end
        const uint8_t* bytes = nullptr;  // element `first`
    };
    // The bytes of element `index` of a chunked table, from `window` or, after a chunk lookup that
    // moves the window there, null with the scene marked failed.
    const uint8_t* element(Window& window, uint32_t section, uint32_t element_type, uint64_t index);

    const ViewportScene& scene_;
    bool mapped_entries_ = false;
    bool mapped_geometries_ = false;
    Window entries_;
    Window geometries_;
};

}  // namespace tessel
