// Sequential reads of one geometry's mesh vertices, triangles and edges without a chunk lookup per element.
#pragma once

#include <cstdint>

#include "core/vector.hpp"
#include "viewport/scene/viewport_records.hpp"

namespace tessel {

class ViewportScene;

// For one geometry of a scene, in memory or mapped. Each element kind keeps two windows: stored
// index ranges of chunks already found valid, with the bytes of their first elements, so that a
// walk that crosses a chunk boundary, or alternates between two chunks, looks each chunk up once.
// A cursor is used by one thread; the scene it reads may be shared. After a failure `ok` stays
// false and every read returns zeros.
class GeometryElementCursor {
public:
    struct Window {
        uint64_t first = 0;
        uint64_t end = 0;  // empty while first == end
        const uint8_t* bytes = nullptr;  // element `first`
    };
    struct WindowCache {
        uint64_t stored_first = 0;  // stored index of the geometry's first element of the kind
        bool computed = false;
        Window windows[2];
        int replace_next = 0;
    };

    GeometryElementCursor(const ViewportScene& scene, uint64_t geometry);
    // For a caller that has just read `record`, the scene's record `geometry`: a quad-coded record
    // needs nothing more from the file, so it is not read again (any other is).
    GeometryElementCursor(const ViewportScene& scene, uint64_t geometry, const ViewportGeometryRecord& record);

    const ViewportGeometryRecord& record() const { return record_; }
    bool ok() const { return ok_; }
    // Whether reads go to the mapped file (a mapped scene, a geometry that is not quad-coded).
    bool mapped() const { return mapped_; }

    // Caller indices, inside the geometry's ranges.
    Vector2d mesh_vertex(uint64_t index);
    ViewportTriangle triangle(uint64_t index);
    ViewportEdge edge(uint64_t index);

    // The bytes of stored element `stored` of a plain section (mesh vertices, triangles, edges),
    // from a window of `cache`, looking its chunk up (and checking it) only when no window holds
    // it; null, with `ok` cleared and the scene marked failed, when the chunk is not valid.
    const uint8_t* ensure_chunk(WindowCache& cache, uint32_t section, uint64_t stored);

    WindowCache mesh_vertices;
    WindowCache triangles;
    WindowCache edges;

private:
    // Stored index of caller index `index` of one kind, computing the geometry's stored first on
    // first use; false, `ok` cleared, for an index outside `range` or a geometry whose stored
    // elements would lie outside the stored table.
    bool stored_index(WindowCache& cache, const ViewportRange& range, uint64_t per_quad, uint64_t stored_total,
                      uint64_t index, uint64_t& out);
    // Reads record `geometry` and how to reach its elements.
    void read(uint64_t geometry);
    bool fail();
    // Whether `index` lies in `range`; `ok` cleared when not.
    bool in_range(const ViewportRange& range, uint64_t index);

    const ViewportScene& scene_;
    ViewportGeometryRecord record_;
    uint64_t quads_before_ = 0;
    bool ok_ = true;
    bool mapped_ = false;
    // A quad-coded geometry of a mapped scene: its elements come from the record's code, with no
    // search of the scene for their owner.
    bool quad_mapped_ = false;
};

}  // namespace tessel
