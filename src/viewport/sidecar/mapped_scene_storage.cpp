// Readers of a scene's tables kept in its mapped sidecar.
#include "viewport/scene/quad_code.hpp"
#include "viewport/sidecar/chunk_validation.hpp"
#include "viewport/sidecar/sidecar_failure.hpp"
#include "viewport/sidecar/sidecar_format.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

// Every reader reaches its bytes through `sidecar_element_bytes`, which hands out only elements of
// chunks that passed their checks and lie inside the mapping, and decodes them with a cursor limited
// to the one element. The index was checked by the public accessor before any of them runs.

bool read_mapped_geometry(const ViewportScene& scene, uint64_t index, ViewportGeometryRecord& out, uint32_t& flags) {
    uint64_t size = 0;
    const uint8_t* bytes = sidecar_element_bytes(scene, sidecar_section_geometries, sidecar_elements_plain, index, size);
    if (bytes == nullptr) return false;  // the chunk check named its failure
    // Bytes that arrive but do not decode are reported here with their section and index, unlike
    // missing bytes, which were already reported.
    if (!decode_geometry_record(bytes, size, out, flags))
        return scene.mark_sidecar_failed(SidecarCheck::record_decode, sidecar_section_geometries, index);
    return true;
}

namespace {

// A cursor over exactly one element, so that a reader that wants more than the element fails.
SidecarReader element_reader(const ViewportScene& scene, uint32_t section, uint32_t element_type, uint64_t index) {
    uint64_t size = 0;
    const uint8_t* bytes = sidecar_element_bytes(scene, section, element_type, index, size);
    // Callers do not test for missing bytes separately; the empty reader goes through the same
    // read and `at_end` checks as a real one.
    if (bytes == nullptr) return {};
    return {bytes, size, 0};
}

// The geometry owning element `index` of `kind`, with its count of quad-coded geometries before it.
struct MappedOwner {
    ViewportGeometryRecord record;
    uint64_t quads_before = 0;
};

// Finds the geometry that holds a logical element, then fetches that geometry's flags, which the
// owner search does not return. Every accessor for an element kind that quads leave out of the
// file starts here.
bool find_owner(const ViewportScene& scene, uint64_t index, ViewportElementKind kind, MappedOwner& out) {
    ViewportElementOwner owner = scene.owner_of_element(index, kind);
    // The search returns an owner rather than a success flag, so its failure has to be read from
    // the scene's state and from an owner index out of range.
    if (!scene.sidecar_valid() || owner.geometry >= scene.geometry_count()) return scene.mark_sidecar_failed();
    ViewportGeometryRecord record;
    uint32_t flags = 0;
    // This second read is for `flags` alone; the local record is dropped and the one the search
    // found is passed on.
    if (!read_mapped_geometry(scene, owner.geometry, record, flags)) return false;
    out.record = std::move(owner.record);
    out.quads_before = flags >> 1;
    return true;
}

// Index of an ordinary geometry's element among the stored ones: quad-coded geometries before it
// take `per_quad` logical places each that the file does not hold.
bool stored_index(const ViewportScene& scene, uint64_t index, const MappedOwner& owner, uint64_t per_quad,
                  uint64_t stored_count, uint64_t& out) {
    // With 2 quads before and 4 elements each, logical index 30 is stored at 22. The first test
    // keeps the subtraction from wrapping, and the second keeps the result inside the stored
    // table.
    const uint64_t skipped = per_quad * owner.quads_before;
    if (index < skipped || index - skipped >= stored_count) return scene.mark_sidecar_failed();
    out = index - skipped;
    return true;
}

}  // namespace

ViewportGeometryRecord ViewportScene::mapped_geometry_record(uint64_t index) const {
    ViewportGeometryRecord record;
    uint32_t flags = 0;
    // A failed read gives a default record, so a caller tells it from a real one by the scene's
    // failed mark.
    if (!read_mapped_geometry(*this, index, record, flags)) return {};
    return record;
}

ViewportPlacementRecord ViewportScene::mapped_placement_record(uint64_t index) const {
    uint64_t size = 0;
    const uint8_t* bytes = sidecar_element_bytes(*this, sidecar_section_placements, sidecar_elements_plain, index, size);
    ViewportPlacementRecord record;
    // Checked again on every read: the bytes are the file's, which may have changed since.
    if (bytes != nullptr) {
        // Two failures are kept apart: bytes that do not decode, and a record that decodes but
        // does not fit the scene. Missing bytes skip both.
        if (!decode_placement_record(bytes, size, record))
            mark_sidecar_failed(SidecarCheck::record_decode, sidecar_section_placements, index);
        else if (!mapped_placement_fits(*this, index, record))
            mark_sidecar_failed(SidecarCheck::placement_fit, sidecar_section_placements, index);
        else
            return record;
    }
    // All three failures end here, with the child set to `leaf_cell()` explicitly instead of left
    // at the record's default.
    ViewportPlacementRecord empty;
    empty.child_cell = leaf_cell();
    return empty;
}

// Takes a logical index, counted as if quads were stored too. A quad's corner is worked out from
// its bounds and code; any other coordinate is read from the file at its stored index.
Vector2i ViewportScene::mapped_coordinate(uint64_t index) const {
    MappedOwner owner;
    if (!find_owner(*this, index, ViewportElementKind::coordinate, owner)) return {};
    const ViewportGeometryRecord& record = owner.record;
    if (record.quad_coded) {
        const uint64_t j = index - record.coordinate_range.first;
        // The code is read at position 2 * j, so a quad's four coordinates use positions 0, 2, 4
        // and 6, and the field found there picks the corner of the bounds.
        return quad_corner(record.bounds, quad_code_field(record.quad_code, uint32_t(2 * j)));
    }
    uint64_t stored = 0;
    if (!stored_index(*this, index, owner, 4, mapped_.stored_coordinate_count, stored)) return {};
    SidecarReader reader = element_reader(*this, sidecar_section_coordinates, sidecar_elements_plain, stored);
    Vector2i point;
    // `at_end` makes the element's size count as well: bytes left over after the point are a
    // failure just as too few are.
    if (!sidecar_read_point(reader, point) || !reader.at_end()) {
        mark_sidecar_failed(SidecarCheck::record_decode, sidecar_section_coordinates, stored);
        return {};
    }
    return point;
}

uint64_t ViewportScene::mapped_ring_end(uint64_t index) const {
    MappedOwner owner;
    if (!find_owner(*this, index, ViewportElementKind::ring_end, owner)) return 0;
    const ViewportGeometryRecord& record = owner.record;
    if (record.quad_coded) {
        // A quad has exactly one ring, so any index but the range's first is a failure; the false
        // returned becomes 0.
        if (index != record.ring_range.first) return mark_sidecar_failed();
        // The ring's end is one past its last coordinate, as a logical index: coordinates from 40,
        // 4 of them, give 44.
        return record.coordinate_range.first + record.coordinate_range.count;
    }
    uint64_t stored = 0;
    // Each quad leaves out one ring end, so the stored index is the logical one less the number of
    // quads before.
    if (!stored_index(*this, index, owner, 1, mapped_.stored_ring_end_count, stored)) return 0;
    SidecarReader reader = element_reader(*this, sidecar_section_ring_ends, sidecar_elements_plain, stored);
    uint64_t value;
    if (!sidecar_read_u64(reader, value) || !reader.at_end())
        return mark_sidecar_failed(SidecarCheck::record_decode, sidecar_section_ring_ends, stored);
    return value;
}

Vector2d ViewportScene::mapped_mesh_vertex(uint64_t index) const {
    MappedOwner owner;
    if (!find_owner(*this, index, ViewportElementKind::mesh_vertex, owner)) return {};
    const ViewportGeometryRecord& record = owner.record;
    // Quad vertices are computed from the record and take no stored place, so this has to return
    // before `stored_index`.
    if (record.quad_coded) return quad_mesh_vertex(record, index - record.mesh_vertex_range.first);
    uint64_t stored = 0;
    if (!stored_index(*this, index, owner, 4, mapped_.stored_mesh_vertex_count, stored)) return {};
    SidecarReader reader = element_reader(*this, sidecar_section_mesh_vertices, sidecar_elements_plain, stored);
    Vector2d vertex;
    // Finiteness is tested on each read here, whereas `GeometryElementCursor::mesh_vertex` leans
    // on the chunk check for it.
    if (!sidecar_read_finite_point(reader, vertex) || !reader.at_end()) {
        mark_sidecar_failed(SidecarCheck::record_decode, sidecar_section_mesh_vertices, stored);
        return {};
    }
    return vertex;
}

ViewportTriangle ViewportScene::mapped_triangle(uint64_t index) const {
    MappedOwner owner;
    if (!find_owner(*this, index, ViewportElementKind::triangle, owner)) return {};
    const ViewportGeometryRecord& record = owner.record;
    if (record.quad_coded) return quad_triangle(record, index - record.triangle_range.first);
    ViewportTriangle triangle{};
    uint64_t stored = 0;
    // Two triangles are left out per quad: with 5 quads before, logical triangle 16 is stored at
    // 6.
    if (!stored_index(*this, index, owner, 2, mapped_.stored_triangle_count, stored)) return {};
    SidecarReader reader = element_reader(*this, sidecar_section_triangles, sidecar_elements_plain, stored);
    // The `||` chain runs left to right, so the three values are read in file order and reading
    // stops at the first that fails.
    if (!sidecar_read_u64(reader, triangle[0]) || !sidecar_read_u64(reader, triangle[1]) ||
        !sidecar_read_u64(reader, triangle[2]) || !reader.at_end()) {
        mark_sidecar_failed(SidecarCheck::record_decode, sidecar_section_triangles, stored);
        return {};
    }
    return triangle;
}

ViewportEdge ViewportScene::mapped_edge(uint64_t index) const {
    MappedOwner owner;
    if (!find_owner(*this, index, ViewportElementKind::edge, owner)) return {};
    const ViewportGeometryRecord& record = owner.record;
    if (record.quad_coded) return quad_edge(record, index - record.edge_range.first);
    ViewportEdge edge{};
    uint64_t stored = 0;
    // Edges skip 4 per quad, and the limit is the stored edge count, not the total, which also
    // includes the quads' edges.
    if (!stored_index(*this, index, owner, 4, mapped_.stored_edge_count, stored)) return {};
    SidecarReader reader = element_reader(*this, sidecar_section_edges, sidecar_elements_plain, stored);
    if (!sidecar_read_u64(reader, edge[0]) || !sidecar_read_u64(reader, edge[1]) || !reader.at_end()) {
        mark_sidecar_failed(SidecarCheck::record_decode, sidecar_section_edges, stored);
        return {};
    }
    return edge;
}

// Repetition points have no quad-coded form, so `index` is already the stored index and no owner
// is searched for. `out` is written only on success.
bool ViewportScene::mapped_repetition_point(uint64_t index, Vector2i& out) const {
    SidecarReader reader = element_reader(*this, sidecar_section_repetition_points, sidecar_elements_plain, index);
    Vector2i point;
    if (!sidecar_read_point(reader, point) || !reader.at_end())
        return mark_sidecar_failed(SidecarCheck::record_decode, sidecar_section_repetition_points, index);
    out = point;
    return true;
}

int64_t ViewportScene::mapped_spatial_bucket_head(uint64_t bucket) const {
    // Bucket heads and spatial entries share one section, heads first, so the element type says
    // which of the two `bucket` counts.
    SidecarReader reader = element_reader(*this, sidecar_section_spatial_index, sidecar_elements_bucket_heads, bucket);
    int64_t head;
    if (!reader.i64(head) || !reader.at_end()) {
        mark_sidecar_failed(SidecarCheck::record_decode, sidecar_section_spatial_index, bucket,
                            sidecar_elements_bucket_heads);
        // The manifest check accepts -1 as an overflow head that points at no entry; the same
        // value is returned here on failure.
        return -1;
    }
    return head;
}

ViewportSpatialEntry ViewportScene::mapped_spatial_entry(uint64_t entry) const {
    SidecarReader reader = element_reader(*this, sidecar_section_spatial_index, sidecar_elements_spatial_entries, entry);
    ViewportSpatialEntry value;
    // An entry is 16 bytes, the geometry and then the signed `next`, and both must be read with
    // nothing left over.
    if (!sidecar_read_u64(reader, value.geometry) || !reader.i64(value.next) || !reader.at_end()) {
        mark_sidecar_failed(SidecarCheck::record_decode, sidecar_section_spatial_index, entry,
                            sidecar_elements_spatial_entries);
        return {};
    }
    return value;
}

}  // namespace tessel
