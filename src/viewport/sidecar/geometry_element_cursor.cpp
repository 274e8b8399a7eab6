// The element cursor of one geometry, reading a mapped scene's chunks through two cached windows.
#include "viewport/sidecar/geometry_element_cursor.hpp"

#include "viewport/scene/quad_code.hpp"
#include "viewport/sidecar/chunk_validation.hpp"
#include "viewport/sidecar/scene_validation.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

// Reads the record at once, so `record()` and `ok()` can be asked straight after construction; a
// failed read shows in `ok()`.
GeometryElementCursor::GeometryElementCursor(const ViewportScene& scene, uint64_t geometry) : scene_(scene) {
    read(geometry);
}

// Settles which of three routes the element reads take: the quad code of a mapped record, the
// windows over a mapped file, or, with both flags left false, the scene's own accessors.
void GeometryElementCursor::read(uint64_t geometry) {
    const ViewportScene& scene = scene_;
    if (scene.validation && scene.mapped_tables().geometries != nullptr) {
        uint32_t flags = 0;
        // The bound is tested first because `read_mapped_geometry` leaves that to its caller.
        if (geometry >= scene.geometry_count() || !read_mapped_geometry(scene, geometry, record_, flags)) {
            scene.mark_sidecar_failed();
            ok_ = false;
            return;
        }
        // The bits above the lowest count the quad-coded geometries before this one: flags of 9
        // give 4.
        quads_before_ = flags >> 1;
        mapped_ = !record_.quad_coded;
        quad_mapped_ = record_.quad_coded;
    } else {
        record_ = scene.geometry_record(geometry);
    }
}

GeometryElementCursor::GeometryElementCursor(const ViewportScene& scene, uint64_t geometry,
                                             const ViewportGeometryRecord& record)
    : scene_(scene) {
    // The quad-coded route leaves `quads_before_` at 0, which is harmless since only
    // `stored_index` uses it and quad reads return before reaching that.
    if (record.quad_coded && scene.validation && scene.mapped_tables().geometries != nullptr) {
        record_ = record;
        quad_mapped_ = true;
        return;
    }
    read(geometry);
}

bool GeometryElementCursor::fail() {
    ok_ = false;
    return scene_.mark_sidecar_failed();
}

// Serves `stored` from a window when it can; a miss has the chunk checked and puts it in place of
// the window used less recently.
const uint8_t* GeometryElementCursor::ensure_chunk(WindowCache& cache, uint32_t section, uint64_t stored) {
    const uint64_t size = sidecar_element_size(section, sidecar_elements_plain);
    for (int w = 0; w < 2; ++w) {
        const Window& window = cache.windows[w];
        if (stored >= window.first && stored < window.end) {
            // The other window becomes the next to go, so two chunks read in turn both stay while
            // a third replaces the one not just read.
            cache.replace_next = 1 - w;
            return window.bytes + (stored - window.first) * size;
        }
    }
    // Only a miss gets here: a scene marked failed elsewhere stops new chunks, while the windows
    // already held still answer.
    if (!ok_ || !scene_.sidecar_valid() || size == 0) {
        fail();
        return nullptr;
    }
    const SidecarCheckedChunk* chunk = valid_sidecar_chunk(scene_, section, sidecar_elements_plain, stored);
    if (chunk == nullptr) {
        fail();
        return nullptr;
    }
    Window& window = cache.windows[cache.replace_next];
    // The window covers the whole chunk, so a chunk of 500 elements from 1000 answers for 1000 to
    // 1499 without another lookup.
    window = {chunk->descriptor.first, chunk->descriptor.first + chunk->descriptor.count, chunk->bytes};
    cache.replace_next = 1 - cache.replace_next;
    return window.bytes + (stored - window.first) * size;
}

bool GeometryElementCursor::in_range(const ViewportRange& range, uint64_t index) {
    // Testing `first` before subtracting keeps the unsigned difference from wrapping. With first
    // 10 and count 4, index 13 passes and 14 does not.
    if (ok_ && index >= range.first && index - range.first < range.count) return true;
    ok_ = false;  // a caller's index error, not damage in the file: the scene's flag stays
    return false;
}

bool GeometryElementCursor::stored_index(WindowCache& cache, const ViewportRange& range, uint64_t per_quad,
                                         uint64_t stored_total, uint64_t index, uint64_t& out) {
    if (!ok_ || index < range.first || index - range.first >= range.count) {
        ok_ = false;  // a caller's index error, not damage in the file: the scene's flag stays
        return false;
    }
    if (!cache.computed) {
        const uint64_t skipped = per_quad * quads_before_;
        // Each subtraction is guarded by the test before it. Passing once proves the geometry's
        // whole range lies in the stored table, so later calls need only the check on `index`.
        if (range.first < skipped || range.count > stored_total || range.first - skipped > stored_total - range.count)
            return fail();
        cache.stored_first = range.first - skipped;
        cache.computed = true;
    }
    // With 3 quads before and 4 vertices each, a range starting at 20 is stored from 8, and index
    // 22 is stored at 10.
    out = cache.stored_first + (index - range.first);
    return true;
}

Vector2d GeometryElementCursor::mesh_vertex(uint64_t index) {
    if (quad_mapped_) {
        const ViewportRange& range = record_.mesh_vertex_range;
        // The quad functions take an index local to the geometry, hence the range's first is taken
        // off.
        return in_range(range, index) ? quad_mesh_vertex(record_, index - range.first) : Vector2d{};
    }
    if (!mapped_) return ok_ ? scene_.mesh_vertex(index) : Vector2d{};
    uint64_t stored = 0;
    if (!stored_index(mesh_vertices, record_.mesh_vertex_range, 4, scene_.mapped_tables().stored_mesh_vertex_count,
                      index, stored))
        return {};
    const uint8_t* bytes = ensure_chunk(mesh_vertices, sidecar_section_mesh_vertices, stored);
    if (bytes == nullptr) return {};
    return {{load_le_f64(bytes), load_le_f64(bytes + 8)}};  // finite: the chunk check saw to it
}

ViewportTriangle GeometryElementCursor::triangle(uint64_t index) {
    if (quad_mapped_) {
        const ViewportRange& range = record_.triangle_range;
        return in_range(range, index) ? quad_triangle(record_, index - range.first) : ViewportTriangle{};
    }
    if (!mapped_) return ok_ ? scene_.triangle(index) : ViewportTriangle{};
    uint64_t stored = 0;
    // A quad stands for 2 triangles, not 4 as with vertices and edges; a wrong factor would shift
    // every read after the first quad.
    if (!stored_index(triangles, record_.triangle_range, 2, scene_.mapped_tables().stored_triangle_count, index,
                      stored))
        return {};
    const uint8_t* bytes = ensure_chunk(triangles, sidecar_section_triangles, stored);
    if (bytes == nullptr) return {};
    return {load_le<uint64_t>(bytes), load_le<uint64_t>(bytes + 8), load_le<uint64_t>(bytes + 16)};
}

ViewportEdge GeometryElementCursor::edge(uint64_t index) {
    if (quad_mapped_) {
        const ViewportRange& range = record_.edge_range;
        return in_range(range, index) ? quad_edge(record_, index - range.first) : ViewportEdge{};
    }
    if (!mapped_) return ok_ ? scene_.edge(index) : ViewportEdge{};
    uint64_t stored = 0;
    // `edges` keeps its own stored first and windows, so reading edges does not push out the
    // chunks held for triangles or vertices.
    if (!stored_index(edges, record_.edge_range, 4, scene_.mapped_tables().stored_edge_count, index, stored)) return {};
    const uint8_t* bytes = ensure_chunk(edges, sidecar_section_edges, stored);
    if (bytes == nullptr) return {};
    return {load_le<uint64_t>(bytes), load_le<uint64_t>(bytes + 8)};
}

}  // namespace tessel
