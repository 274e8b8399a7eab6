// Builds small sidecar images from in-memory scenes, and mapped scenes over them, for the tests
// of the sidecar readers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "core/fnv1a.hpp"
#include "viewport/sidecar/chunk_validation.hpp"
#include "viewport/sidecar/scene_validation.hpp"
#include "viewport/sidecar/sidecar_format.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_support {

// The corner of `bounds` that `point` is, or 4.
inline uint32_t corner_number(const Box2i& bounds, int64_t x, int64_t y) {
    // Corners run counterclockwise from the minimum: 0 is (min, min), 1 is (max, min), 2 is (max,
    // max) and 3 is (min, max). For a box from (0, 0) to (10, 5), the point (10, 5) gives 2. In a
    // box with no width or height several corners coincide, and the lowest number wins.
    for (uint32_t corner = 0; corner < 4; ++corner) {
        const Vector2i c{{corner == 1 || corner == 2 ? bounds.max[0] : bounds.min[0],
                          corner >= 2 ? bounds.max[1] : bounds.min[1]}};
        if (c[0] == x && c[1] == y) return corner;
    }
    // One past the two-bit range 0 to 3. quad_code_of shifts the result into a two-bit field
    // without testing for it, so its geometries must have every point on a corner of their bounds.
    return 4;
}

// The quad code of an in-memory rectangle geometry, from its stored elements.
inline uint64_t quad_code_of(const ViewportScene& scene, const ViewportGeometryRecord& g) {
    // The cast is only there to reach the accessor from a const scene; the tables are read and not
    // changed.
    const ViewportBulkTables& t = const_cast<ViewportScene&>(scene).bulk_tables();
    // Two-bit fields from the low end: coordinate corners in bits 0 to 7, mesh vertex corners in 8
    // to 15, triangle vertices in 16 to 27, edge ends in 28 to 43. Coordinates on corners 0, 1, 2,
    // 3 in that order give 0 + 4 + 32 + 192 = 228 in the lowest byte.
    uint64_t code = 0;
    for (uint64_t i = 0; i < 4; ++i) {
        const Vector2i p = t.coordinates[g.coordinate_range.first + i];
        code |= uint64_t(corner_number(g.bounds, p[0], p[1])) << (2 * i);
        const Vector2d v = t.mesh_vertices[g.mesh_vertex_range.first + i];
        code |= uint64_t(corner_number(g.bounds, int64_t(v[0]), int64_t(v[1]))) << (8 + 2 * i);
    }
    // Triangles and edges hold indices into the whole mesh vertex table. Subtracting the
    // geometry's first vertex leaves 0 to 3, which fits two bits: with m = 40, triangle (40, 41,
    // 42) is coded as 0, 1, 2.
    const uint64_t m = g.mesh_vertex_range.first;
    for (uint64_t j = 0; j < 2; ++j)
        for (uint64_t k = 0; k < 3; ++k) code |= (t.triangles[g.triangle_range.first + j][k] - m) << (16 + 6 * j + 2 * k);
    for (uint64_t e = 0; e < 4; ++e) {
        code |= (t.edges[g.edge_range.first + e][0] - m) << (28 + 4 * e);
        code |= (t.edges[g.edge_range.first + e][1] - m) << (30 + 4 * e);
    }
    return code;
}

// In-memory geometry `g` of `scene` as a sidecar image holds it: quad-coded, with the code of its
// elements, when it is one of `quads`.
inline ViewportGeometryRecord stored_geometry(ViewportScene& scene, uint64_t g, const std::set<uint64_t>& quads) {
    // A copy, so that marking it as quad-coded leaves the scene's own record as it was.
    ViewportGeometryRecord record = scene.bulk_tables().geometries[g];
    if (quads.count(g) != 0) {
        record.quad_coded = true;
        record.quad_code = quad_code_of(scene, record);
    }
    return record;
}

// The scene's `instance_count`, or the instances of all its placements when that is more: a build
// counts them into it, and a loaded scene needs it for its placement checks, but the hand-made
// scenes of the tests mostly leave it alone.
inline uint64_t placed_instances(ViewportScene& scene) {
    // A sum that overflows is reported as UINT64_MAX instead of wrapping round to a small count.
    uint64_t total = 0;
    for (const ViewportPlacementRecord& placement : scene.bulk_tables().placements)
        if (__builtin_add_overflow(total, viewport_instance_count(placement), &total)) return UINT64_MAX;
    return std::max(total, scene.instance_count);
}

// A sidecar image and what a loader would have read from it.
struct SidecarImage {
    // The whole file: header and section table first, then the sections in order of id.
    std::vector<uint8_t> bytes;
    SidecarLayout layout;
    // In the order of the manifest's descriptors. open_mapped_scene validates against this list
    // and not against the descriptors encoded in `bytes`, so a test can change a chunk here alone.
    std::vector<SidecarChunk> chunks;
    // Also locates the spatial entries, which follow the 8-byte heads within section 15.
    uint64_t bucket_heads = 0;
    ViewportMappedTables tables;  // counts only; the pointers are set over a particular copy of the bytes

    // Byte offset in the file of element `index` of a chunked section.
    uint64_t element_offset(uint32_t section, uint64_t index, uint64_t element_size) const {
        // Chunks of a section lie back to back, so an element's place does not depend on which
        // chunk holds it. Section 15 mixes two element sizes: for its spatial entries, 8 *
        // bucket_heads has to be added.
        return layout.sections[section].offset + index * element_size;
    }
    // Recomputes the hash of every chunk of `section`, as a writer would have after damage that
    // only the record checks can see.
    void rehash(uint32_t section) {
        // Only the hashes in `chunks` change. The descriptors in the manifest bytes and the
        // content hash keep their old values.
        for (SidecarChunk& chunk : chunks)
            if (chunk.section == section)
                chunk.hash = fnv1a64(bytes.data() + layout.sections[section].offset + chunk.offset, chunk.size);
    }
};

namespace detail {

// Signed values come in cast to uint64_t, which keeps their two's complement bits, so -1 is
// written as eight 0xff bytes.
inline void put_u64(std::vector<uint8_t>& out, uint64_t value) {
    uint8_t b[8];
    store_le(b, value);
    out.insert(out.end(), b, b + 8);
}

// Cuts one element array into chunks of the file's capacity; `counters(i)` gives the running
// counters before element i (i = count gives the totals).
template <typename Counters>
void cut_chunks(std::vector<SidecarChunk>& chunks, const std::vector<uint8_t>& section, uint32_t id, uint32_t type,
                uint64_t offset, uint64_t count, uint64_t first_element, Counters counters) {
    // With a capacity of 4, ten elements become chunks of 4, 4 and 2 starting at 0, 4 and 8. An
    // empty array yields no chunk at all.
    const uint64_t size = sidecar_element_size(id, type);
    const uint64_t capacity = sidecar_chunk_capacity(id, type);
    for (uint64_t start = 0; start < count; start += capacity) {
        SidecarChunk chunk;
        chunk.section = id;
        chunk.element_type = type;
        chunk.count = std::min(capacity, count - start);
        // Relative to the start of the section, not of the file; `offset` is where this array
        // begins within its section.
        chunk.offset = offset + start * size;
        chunk.size = chunk.count * size;
        chunk.first = first_element + start;
        // Both ends come from the same function, so the counters at the end of one chunk equal
        // those at the start of the next.
        chunk.starts = counters(start);
        chunk.ends = counters(start + chunk.count);
        chunk.hash = fnv1a64(section.data() + chunk.offset, chunk.size);
        chunks.push_back(chunk);
    }
}

}  // namespace detail

// The image of `scene` (in memory), with the geometries in `quads` stored as quad-coded rectangles.
// Sections 1, 3, 4, 7 and 8 hold placeholder bytes: no reader tested here decodes them, but the
// content hash covers them all the same.
inline SidecarImage make_sidecar_image(ViewportScene& scene, const std::set<uint64_t>& quads) {
    using detail::put_u64;
    ViewportBulkTables& t = scene.bulk_tables();
    SidecarImage image;
    // Indexed by section id, which starts at 1, so slot 0 stays empty.
    std::array<std::vector<uint8_t>, sidecar_section_count + 1> sections;
    for (const uint32_t id : {1u, 3u, 4u, 7u, 8u}) put_u64(sections[id], id);  // placeholders
    put_u64(sections[2], scene.top_cell);
    put_u64(sections[2], placed_instances(scene));

    const uint64_t geometries = t.geometries.size();
    // Running logical counters before each geometry: quads, coordinates, ring ends, mesh vertices,
    // triangles, edges.
    std::vector<std::array<uint64_t, 6>> before(geometries + 1);
    std::vector<uint8_t> stored_rings;
    for (uint64_t g = 0; g < geometries; ++g) {
        const ViewportGeometryRecord record = stored_geometry(scene, g, quads);
        const bool quad = record.quad_coded;
        // Starts from the previous totals, so before[g] excludes geometry g and the last row holds
        // the totals. Quad-coded geometries count here with all their elements, although none of
        // those are stored.
        before[g + 1] = before[g];
        before[g + 1][0] += quad ? 1 : 0;
        before[g + 1][1] += record.coordinate_range.count;
        before[g + 1][2] += record.ring_range.count;
        before[g + 1][3] += record.mesh_vertex_range.count;
        before[g + 1][4] += record.triangle_range.count;
        before[g + 1][5] += record.edge_range.count;
        std::vector<uint8_t>& out = sections[sidecar_section_geometries];
        out.resize(out.size() + sidecar_geometry_record_size);
        // The address is taken after the resize, which may have moved the buffer. before[g][0] is
        // the number of quad-coded geometries ahead of this one.
        encode_geometry_record(record, before[g][0], out.data() + out.size() - sidecar_geometry_record_size);
        // The code in the record stands in for the elements, so sections 9 to 13 get nothing. This
        // is why stored counts can be lower than the totals: a quad adds 4 to the coordinate total
        // and 0 to the coordinates stored.
        if (quad) continue;
        for (uint64_t i = 0; i < record.coordinate_range.count; ++i) {
            const Vector2i p = t.coordinates[record.coordinate_range.first + i];
            put_u64(sections[9], uint64_t(p[0]));
            put_u64(sections[9], uint64_t(p[1]));
        }
        for (uint64_t i = 0; i < record.ring_range.count; ++i) put_u64(sections[10], t.ring_ends[record.ring_range.first + i]);
        for (uint64_t i = 0; i < record.mesh_vertex_range.count; ++i) {
            const Vector2d v = t.mesh_vertices[record.mesh_vertex_range.first + i];
            // Keeps the exact bits of the double, where a conversion to an integer would lose its
            // fraction.
            put_u64(sections[11], std::bit_cast<uint64_t>(v[0]));
            put_u64(sections[11], std::bit_cast<uint64_t>(v[1]));
        }
        // Indices are written as they are in memory, counting the vertices of quad-coded
        // geometries too. After such a geometry they are therefore not positions in section 11.
        for (uint64_t i = 0; i < record.triangle_range.count; ++i)
            for (const uint64_t v : t.triangles[record.triangle_range.first + i]) put_u64(sections[12], v);
        for (uint64_t i = 0; i < record.edge_range.count; ++i)
            for (const uint64_t v : t.edges[record.edge_range.first + i]) put_u64(sections[13], v);
    }
    // Running sum with one extra slot for the total: placements with 3, 0 and 5 points give 0, 3,
    // 3, 8. The chunks of section 6 take their first counter from it.
    std::vector<uint64_t> points_before(t.placements.size() + 1, 0);
    for (uint64_t p = 0; p < t.placements.size(); ++p) {
        std::vector<uint8_t>& out = sections[sidecar_section_placements];
        out.resize(out.size() + sidecar_placement_record_size);
        encode_placement_record(t.placements[p], out.data() + out.size() - sidecar_placement_record_size);
        points_before[p + 1] = points_before[p] + t.placements[p].point_range.count;
    }
    for (const Vector2i& p : t.repetition_points) {
        put_u64(sections[14], uint64_t(p[0]));
        put_u64(sections[14], uint64_t(p[1]));
    }
    // All heads come before the first entry; the chunk offsets below and the entry pointer in
    // open_mapped_scene rely on this.
    for (const int64_t head : t.bucket_heads) put_u64(sections[15], uint64_t(head));
    for (const ViewportSpatialEntry& e : t.spatial_entries) {
        put_u64(sections[15], e.geometry);
        put_u64(sections[15], uint64_t(e.next));
    }

    const auto none = [](uint64_t) { return std::array<uint64_t, 6>{}; };
    // Derived from the bytes written, so it gives stored elements and leaves out those of quads.
    // It suits sections with a single element type, not section 15.
    const auto count_of = [&](uint32_t id, uint32_t type) { return sections[id].size() / sidecar_element_size(id, type); };
    std::vector<SidecarChunk>& chunks = image.chunks;
    detail::cut_chunks(chunks, sections[5], 5, 0, 0, geometries, 0, [&](uint64_t i) { return before[i]; });
    detail::cut_chunks(chunks, sections[6], 6, 0, 0, t.placements.size(), 0, [&](uint64_t i) {
        return std::array<uint64_t, 6>{points_before[i], 0, 0, 0, 0, 0};
    });
    for (uint32_t id = 9; id <= 14; ++id) detail::cut_chunks(chunks, sections[id], id, 0, 0, count_of(id, 0), 0, none);
    const uint64_t heads = t.bucket_heads.size();
    detail::cut_chunks(chunks, sections[15], 15, 1, 0, heads, 0, none);
    // Entries continue both the byte offset and the element numbering of the heads: after 4 heads
    // they begin at byte 32 with element 4.
    detail::cut_chunks(chunks, sections[15], 15, 2, 8 * heads, t.spatial_entries.size(), heads, none);

    SidecarManifestCounts counts;
    counts.chunks = chunks.size();
    counts.cells = scene.cells.size();
    counts.geometries = geometries;
    counts.placements = t.placements.size();
    counts.coordinate_total = t.coordinates.size();
    counts.coordinates_stored = count_of(9, 0);
    counts.ring_end_total = t.ring_ends.size();
    counts.ring_ends_stored = count_of(10, 0);
    counts.mesh_vertex_total = t.mesh_vertices.size();
    counts.mesh_vertices_stored = count_of(11, 0);
    counts.triangle_total = t.triangles.size();
    counts.triangles_stored = count_of(12, 0);
    counts.edge_total = t.edges.size();
    counts.edges_stored = count_of(13, 0);
    counts.repetition_points = t.repetition_points.size();
    counts.buckets = heads;
    counts.entries = t.spatial_entries.size();
    counts.quads = before[geometries][0];
    std::vector<uint8_t> summaries;
    std::vector<uint8_t> layer_entries;
    for (uint64_t c = 0; c < scene.cells.size(); ++c) {
        SidecarCellSummary summary;
        const ViewportRange& range = scene.cells[c].geometry_range;
        summary.has_own_geometry = range.count != 0;
        summary.depth = c < scene.cell_levels.size() ? scene.cell_levels[c] : 0;
        // A value no real layer is expected to have, so that the first geometry opens a run.
        // Layers 2, 2, 5, 2 make three runs, since a layer that comes back counts again.
        uint64_t previous_layer = ~uint64_t(0);
        for (uint64_t g = range.first; g < range.first + range.count; ++g) {
            const ViewportGeometryRecord& record = t.geometries[g];
            const Box2i& box = record.bounds;
            // Seeds the box from the first geometry, so that the default bounds do not take part
            // in the minimum and maximum. A cell without geometry keeps the default.
            if (g == range.first) summary.own_bounds = box;
            for (int axis = 0; axis < 2; ++axis) {
                summary.own_bounds.min[axis] = std::min(summary.own_bounds.min[axis], box.min[axis]);
                summary.own_bounds.max[axis] = std::max(summary.own_bounds.max[axis], box.max[axis]);
            }
            summary.triangle_total += record.triangle_range.count;
            summary.edge_total += record.edge_range.count;
            summary.layer_run_count += record.layer != previous_layer ? 1 : 0;
            previous_layer = record.layer;
        }
        // The manifest total doubles as the running position, so it is read before this cell's
        // entries are added: cells with 2 and 3 layers start at 0 and 2.
        summary.first_layer_entry = counts.cell_layer_entries;
        if (c < scene.cell_layers.size()) {
            summary.layer_entry_count = scene.cell_layers[c].size();
            for (const uint64_t layer : scene.cell_layers[c]) put_u64(layer_entries, layer);
        }
        counts.cell_layer_entries += summary.layer_entry_count;
        // A scene may have fewer grids than cells; the remaining cells keep the summary's default
        // grid, as missing levels become 0 and missing layer lists stay empty.
        if (c < t.cell_grids.size()) summary.grid = t.cell_grids[c];
        summaries.resize(summaries.size() + sidecar_cell_summary_size);
        encode_cell_summary(summary, summaries.data() + summaries.size() - sidecar_cell_summary_size);
    }
    // Built last, because its header needs the layer entry total from the loop above and its
    // descriptors need the finished chunks. The order is header, summaries, layer entries,
    // descriptors, and SidecarFileParts computes its offsets from it.
    std::vector<uint8_t>& manifest = sections[sidecar_section_manifest];
    manifest.resize(sidecar_manifest_header_size);
    encode_manifest_header(counts, manifest.data());
    manifest.insert(manifest.end(), summaries.begin(), summaries.end());
    manifest.insert(manifest.end(), layer_entries.begin(), layer_entries.end());
    for (const SidecarChunk& chunk : chunks) {
        manifest.resize(manifest.size() + sidecar_chunk_descriptor_size);
        encode_sidecar_chunk(chunk, manifest.data() + manifest.size() - sidecar_chunk_descriptor_size);
    }

    // Sections follow one another without padding, so a 16-byte section at offset p puts the next
    // one at p + 16.
    uint64_t offset = sidecar_sections_offset;
    for (uint32_t id = 1; id <= sidecar_section_count; ++id) {
        image.layout.sections[id] = {offset, sections[id].size()};
        offset += sections[id].size();
    }
    image.layout.total_size = offset;
    image.bytes.resize(sidecar_sections_offset);
    for (uint32_t id = 1; id <= sidecar_section_count; ++id)
        image.bytes.insert(image.bytes.end(), sections[id].begin(), sections[id].end());
    // The section table goes in before the hash is computed, and the hash is patched into its
    // field afterwards. Any later change to the bytes leaves that hash stale.
    encode_sidecar_layout(image.layout, image.bytes.data());
    image.layout.content_hash = sidecar_content_hash(image.bytes.data(), image.layout);
    store_le(image.bytes.data() + sidecar_content_hash_offset, image.layout.content_hash);

    image.bucket_heads = heads;
    ViewportMappedTables& m = image.tables;
    m.geometry_count = geometries;
    m.placement_count = t.placements.size();
    m.repetition_point_count = t.repetition_points.size();
    m.bucket_head_count = heads;
    m.spatial_entry_count = t.spatial_entries.size();
    // Stored counts measure the section arrays, while the total counts below include the elements
    // that quad codes stand for.
    m.stored_coordinate_count = count_of(9, 0);
    m.stored_ring_end_count = count_of(10, 0);
    m.stored_mesh_vertex_count = count_of(11, 0);
    m.stored_triangle_count = count_of(12, 0);
    m.stored_edge_count = count_of(13, 0);
    m.total_coordinate_count = t.coordinates.size();
    m.total_ring_end_count = t.ring_ends.size();
    m.total_mesh_vertex_count = t.mesh_vertices.size();
    m.total_triangle_count = t.triangles.size();
    m.total_edge_count = t.edges.size();
    return image;
}

// A scene mapped over `file` (the image's bytes or a mapping of them), with the small tables of
// `source`; null when the chunk table is refused.
inline std::shared_ptr<ViewportScene> open_mapped_scene(ViewportScene& source, const SidecarImage& image,
                                                        const uint8_t* file) {
    auto scene = std::make_shared<ViewportScene>();
    scene->top_cell = source.top_cell;
    scene->instance_count = placed_instances(source);
    scene->cells = source.cells;
    scene->layers = source.layers;
    scene->cell_layers = source.cell_layers;
    scene->cell_levels = source.cell_levels;
    scene->bulk_tables().cell_grids = source.bulk_tables().cell_grids;
    // Uses the chunk list as it is now, including hashes changed by hand or by rehash.
    scene->validation = make_sidecar_validation(image.chunks, file, image.layout, image.bucket_heads);
    if (!scene->validation) return {};
    ViewportMappedTables& m = scene->mapped_tables();
    // Replaces the whole struct, so it has to come before the pointers are set.
    m = image.tables;
    // The scene keeps raw pointers into `file`, so the caller must keep those bytes alive as long
    // as the scene is used, and they must have the image's layout.
    const auto at = [&](uint32_t id) { return file + image.layout.sections[id].offset; };
    m.geometries = at(5);
    m.placements = at(6);
    m.coordinates = at(9);
    m.ring_ends = at(10);
    m.mesh_vertices = at(11);
    m.triangles = at(12);
    m.edges = at(13);
    m.repetition_points = at(14);
    m.bucket_heads = at(15);
    m.spatial_entries = at(15) + 8 * image.bucket_heads;
    return scene;
}

}  // namespace tessel::test_support
