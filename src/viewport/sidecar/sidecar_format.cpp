// Reading and writing the fixed parts of the viewport sidecar: header, section table, records.
#include "viewport/sidecar/sidecar_format.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/fnv1a.hpp"

namespace tessel {

bool sidecar_read_finite(SidecarReader& reader, double& out) {
    double value;
    if (!sidecar_read_f64(reader, value) || !std::isfinite(value)) return false;
    out = value;
    return true;
}

bool sidecar_read_point(SidecarReader& reader, Vector2i& out) {
    return sidecar_read_i64(reader, out[0]) && sidecar_read_i64(reader, out[1]);
}

bool sidecar_read_box(SidecarReader& reader, Box2i& out) {
    return sidecar_read_i64(reader, out.min[0]) && sidecar_read_i64(reader, out.min[1]) &&
           sidecar_read_point(reader, out.max);
}

bool sidecar_read_finite_point(SidecarReader& reader, Vector2d& out) {
    return sidecar_read_finite(reader, out[0]) && sidecar_read_finite(reader, out[1]);
}

bool sidecar_read_string(SidecarReader& reader, std::string& out) {
    uint64_t length;
    if (reader.left() < 8) return false;
    length = load_le<uint64_t>(reader.data + reader.position);
    if (length > reader.left() - 8) return false;
    reader.position += 8;
    out.assign(reinterpret_cast<const char*>(reader.data + reader.position), std::size_t(length));
    reader.position += length;
    return true;
}

bool sidecar_read_count(SidecarReader& reader, uint64_t min_record_size, uint64_t& out) {
    uint64_t count;
    if (reader.left() < 8) return false;
    count = load_le<uint64_t>(reader.data + reader.position);
    if (count > (reader.left() - 8) / min_record_size) return false;
    reader.position += 8;
    out = count;
    return true;
}

namespace {

bool magic_is(const uint8_t* bytes, const std::array<uint8_t, 4>& magic) {
    return std::memcmp(bytes, magic.data(), magic.size()) == 0;
}

// The sections outside every chunk, in the order the content hash takes them.
constexpr std::array<uint32_t, 7> content_sections{sidecar_section_source,       sidecar_section_scene_header,
                                                   sidecar_section_cells,        sidecar_section_layers,
                                                   sidecar_section_labels,       sidecar_section_ports,
                                                   sidecar_section_manifest};

}  // namespace

bool read_sidecar_layout(const uint8_t* bytes, uint64_t length, SidecarLayout& out) {
    if (length < sidecar_sections_offset || !magic_is(bytes, sidecar_magic)) return false;
    if (load_le<uint16_t>(bytes + 4) != sidecar_version_major || load_le<uint16_t>(bytes + 6) != sidecar_version_minor)
        return false;
    if (load_le<uint32_t>(bytes + 8) != sidecar_byte_order_mark || load_le<uint32_t>(bytes + 12) != sidecar_section_count)
        return false;
    if (load_le<uint64_t>(bytes + 16) != sidecar_header_size || load_le<uint64_t>(bytes + 24) != length) return false;
    out.total_size = length;
    out.content_hash = load_le<uint64_t>(bytes + sidecar_content_hash_offset);
    uint64_t next = sidecar_sections_offset;
    for (uint32_t id = 1; id <= sidecar_section_count; ++id) {
        const uint8_t* entry = bytes + sidecar_header_size + (id - 1) * sidecar_section_entry_size;
        SidecarSectionSpan& span = out.sections[id];
        span.offset = load_le<uint64_t>(entry + 8);
        span.size = load_le<uint64_t>(entry + 16);
        if (load_le<uint32_t>(entry) != id || load_le<uint32_t>(entry + 4) != 0 || span.offset != next) return false;
        if (span.size > length - next) return false;
        next += span.size;
    }
    return next == length;
}

uint64_t sidecar_content_hash(const uint8_t* bytes, const SidecarLayout& layout) {
    uint64_t hash = fnv1a64(bytes + sidecar_header_size, sidecar_section_count * sidecar_section_entry_size);
    for (const uint32_t id : content_sections) {
        const SidecarSectionSpan& span = layout.sections[id];
        hash = fnv1a64(bytes + span.offset, std::size_t(span.size), hash);
    }
    return hash;
}

void encode_sidecar_layout(const SidecarLayout& layout, uint8_t* out) {
    std::memcpy(out, sidecar_magic.data(), sidecar_magic.size());
    store_le(out + 4, sidecar_version_major);
    store_le(out + 6, sidecar_version_minor);
    store_le(out + 8, sidecar_byte_order_mark);
    store_le(out + 12, sidecar_section_count);
    store_le(out + 16, sidecar_header_size);
    store_le(out + 24, layout.total_size);
    store_le(out + sidecar_content_hash_offset, layout.content_hash);
    for (uint32_t id = 1; id <= sidecar_section_count; ++id) {
        uint8_t* entry = out + sidecar_header_size + (id - 1) * sidecar_section_entry_size;
        store_le(entry, id);
        store_le(entry + 4, uint32_t(0));
        store_le(entry + 8, layout.sections[id].offset);
        store_le(entry + 16, layout.sections[id].size);
    }
}

namespace {

// Appends little-endian fields at a cursor that the caller sized for the whole record.
struct FieldWriter {
    uint8_t* out;
    void u32(uint32_t value) {
        store_le(out, value);
        out += 4;
    }
    void u64(uint64_t value) {
        store_le(out, value);
        out += 8;
    }
    void i64(int64_t value) { u64(uint64_t(value)); }
    void f64(double value) { u64(std::bit_cast<uint64_t>(value)); }
    void point(const Vector2i& p) {
        i64(p[0]);
        i64(p[1]);
    }
    void real_point(const Vector2d& p) {
        f64(p[0]);
        f64(p[1]);
    }
    void range(const ViewportRange& r) {
        u64(r.first);
        u64(r.count);
    }
    void text(const std::string& t) {
        u64(t.size());
        if (!t.empty()) std::memcpy(out, t.data(), t.size());
        out += t.size();
    }
};

// A writer over `size` new bytes at the end of `out`.
FieldWriter append(std::vector<uint8_t>& out, uint64_t size) {
    out.resize(out.size() + std::size_t(size));
    return FieldWriter{out.data() + out.size() - size};
}

bool read_range(SidecarReader& reader, ViewportRange& out) {
    return sidecar_read_u64(reader, out.first) && sidecar_read_u64(reader, out.count);
}

}  // namespace

void encode_geometry_record(const ViewportGeometryRecord& record, uint64_t quads_before, uint8_t* out) {
    FieldWriter w{out};
    w.u64(record.cell);
    w.u64(record.layer);
    w.u32(uint32_t(record.source_type));
    w.u32(sidecar_geometry_flags(quads_before, record.quad_coded));
    w.point(record.bounds.min);
    w.point(record.bounds.max);
    w.u64(record.coordinate_range.first);
    w.u64(record.quad_coded ? record.quad_code : record.coordinate_range.count);
    w.range(record.ring_range);
    w.range(record.mesh_vertex_range);
    w.range(record.triangle_range);
    w.range(record.edge_range);
    w.u64(record.tag);
}

bool decode_geometry_record(const uint8_t* bytes, uint64_t size, ViewportGeometryRecord& out, uint32_t& flags) {
    // Every field sits at a fixed offset of a record of exactly this size, so the one size test
    // bounds all the reads, and once the source type passes nothing can fail: the fields go straight
    // into `out`. This decoder runs for every record a chunk check or a query touches.
    if (size != sidecar_geometry_record_size) return false;
    const auto u64_at = [bytes](uint64_t at) { return load_le<uint64_t>(bytes + at); };
    const auto i64_at = [bytes](uint64_t at) { return std::bit_cast<int64_t>(load_le<uint64_t>(bytes + at)); };
    const uint32_t source_type = load_le<uint32_t>(bytes + 16);
    flags = load_le<uint32_t>(bytes + 20);
    if (source_type > uint32_t(viewport_source_path)) return false;
    const bool quad_coded = (flags & 1) != 0;
    const uint64_t count_or_code = u64_at(64);
    out.cell = u64_at(0);
    const ViewportGeometryHead head = decode_geometry_head(bytes);
    out.layer = head.layer;
    out.source_type = int32_t(source_type);
    out.bounds = head.bounds;
    out.coordinate_range = {u64_at(56), quad_coded ? 4 : count_or_code};
    out.ring_range = {u64_at(72), u64_at(80)};
    out.mesh_vertex_range = {u64_at(88), u64_at(96)};
    out.triangle_range = {u64_at(104), u64_at(112)};
    out.edge_range = {u64_at(120), u64_at(128)};
    out.tag = u64_at(136);
    out.quad_code = quad_coded ? count_or_code : 0;
    out.quad_coded = quad_coded;
    return true;
}

void encode_placement_record(const ViewportPlacementRecord& record, uint8_t* out) {
    FieldWriter w{out};
    w.u64(record.parent_cell);
    w.u64(record.child_cell);
    w.point(record.origin);
    w.f64(record.rotation);
    w.f64(record.scaling);
    w.u64(record.x_reflection ? 1 : 0);
    w.u32(record.columns);
    w.u32(record.rows);
    w.point(record.spacing);
    w.u32(record.repetition_kind);
    w.u32(0);
    w.real_point(record.base);
    w.real_point(record.column_step);
    w.real_point(record.row_step);
    w.range(record.point_range);
    w.u64(record.tag);
}

bool decode_placement_record(const uint8_t* bytes, uint64_t size, ViewportPlacementRecord& out) {
    SidecarReader reader{bytes, size, 0};
    ViewportPlacementRecord record;
    uint64_t reflection;
    uint32_t kind;
    uint32_t pad;
    const bool read = sidecar_read_u64(reader, record.parent_cell) && sidecar_read_u64(reader, record.child_cell) &&
                      sidecar_read_point(reader, record.origin) && sidecar_read_finite(reader, record.rotation) &&
                      sidecar_read_finite(reader, record.scaling) && sidecar_read_u64(reader, reflection) &&
                      sidecar_read_u32(reader, record.columns) && sidecar_read_u32(reader, record.rows) &&
                      sidecar_read_point(reader, record.spacing) && sidecar_read_u32(reader, kind) &&
                      sidecar_read_u32(reader, pad) && sidecar_read_finite_point(reader, record.base) &&
                      sidecar_read_finite_point(reader, record.column_step) &&
                      sidecar_read_finite_point(reader, record.row_step) && read_range(reader, record.point_range) &&
                      sidecar_read_u64(reader, record.tag);
    if (!read || reflection > 1 || kind > 1 || pad != 0 || size != sidecar_placement_record_size ||
        !reader.at_end())
        return false;
    record.x_reflection = reflection == 1;
    record.repetition_kind = uint8_t(kind);
    out = record;
    return true;
}

void encode_sidecar_chunk(const SidecarChunk& chunk, uint8_t* out) {
    FieldWriter w{out};
    w.u32(chunk.section);
    w.u32(chunk.element_type);
    w.u64(chunk.offset);
    w.u64(chunk.size);
    w.u64(chunk.first);
    w.u64(chunk.count);
    for (const uint64_t value : chunk.starts) w.u64(value);
    for (const uint64_t value : chunk.ends) w.u64(value);
    w.u64(chunk.hash);
}

bool decode_sidecar_chunk(const uint8_t* bytes, uint64_t size, SidecarChunk& out) {
    SidecarReader reader{bytes, size, 0};
    SidecarChunk chunk;
    bool read = sidecar_read_u32(reader, chunk.section) && sidecar_read_u32(reader, chunk.element_type) &&
                sidecar_read_u64(reader, chunk.offset) && sidecar_read_u64(reader, chunk.size) &&
                sidecar_read_u64(reader, chunk.first) && sidecar_read_u64(reader, chunk.count);
    for (uint64_t& value : chunk.starts) read = read && sidecar_read_u64(reader, value);
    for (uint64_t& value : chunk.ends) read = read && sidecar_read_u64(reader, value);
    read = read && sidecar_read_u64(reader, chunk.hash);
    if (!read || size != sidecar_chunk_descriptor_size || !reader.at_end()) return false;
    out = chunk;
    return true;
}

namespace {

// The manifest's counts in file order.
std::array<uint64_t SidecarManifestCounts::*, 19> manifest_fields() {
    using M = SidecarManifestCounts;
    return {&M::chunks,          &M::cells,           &M::cell_layer_entries, &M::geometries,
            &M::placements,      &M::coordinate_total, &M::coordinates_stored, &M::ring_end_total,
            &M::ring_ends_stored, &M::mesh_vertex_total, &M::mesh_vertices_stored, &M::triangle_total,
            &M::triangles_stored, &M::edge_total,      &M::edges_stored,        &M::repetition_points,
            &M::buckets,         &M::entries,         &M::quads};
}

}  // namespace

void encode_manifest_header(const SidecarManifestCounts& counts, uint8_t* out) {
    std::memcpy(out, sidecar_manifest_magic.data(), sidecar_manifest_magic.size());
    FieldWriter w{out + 4};
    store_le(w.out, sidecar_version_major);
    store_le(w.out + 2, sidecar_version_minor);
    w.out += 4;
    w.u32(0);
    w.u32(uint32_t(sidecar_manifest_header_size));
    w.u32(uint32_t(sidecar_cell_summary_size));
    w.u32(uint32_t(sidecar_chunk_descriptor_size));
    for (const auto field : manifest_fields()) w.u64(counts.*field);
}

bool decode_manifest_header(const uint8_t* bytes, uint64_t size, SidecarManifestCounts& out) {
    if (size < sidecar_manifest_header_size || !magic_is(bytes, sidecar_manifest_magic)) return false;
    if (load_le<uint16_t>(bytes + 4) != sidecar_version_major || load_le<uint16_t>(bytes + 6) != sidecar_version_minor ||
        load_le<uint32_t>(bytes + 8) != 0 || load_le<uint32_t>(bytes + 12) != sidecar_manifest_header_size ||
        load_le<uint32_t>(bytes + 16) != sidecar_cell_summary_size ||
        load_le<uint32_t>(bytes + 20) != sidecar_chunk_descriptor_size)
        return false;
    SidecarReader reader{bytes, sidecar_manifest_header_size, 24};
    SidecarManifestCounts counts;
    for (const auto field : manifest_fields())
        if (!sidecar_read_u64(reader, counts.*field)) return false;
    out = counts;
    return true;
}

void encode_cell_summary(const SidecarCellSummary& summary, uint8_t* out) {
    FieldWriter w{out};
    w.point(summary.own_bounds.min);
    w.point(summary.own_bounds.max);
    w.u32(summary.has_own_geometry ? 1 : 0);
    w.u32(0);
    w.u64(summary.depth);
    w.u64(summary.triangle_total);
    w.u64(summary.edge_total);
    w.u64(summary.layer_run_count);
    w.u64(summary.first_layer_entry);
    w.u64(summary.layer_entry_count);
    w.u32(summary.grid.columns);
    w.u32(summary.grid.rows);
    w.u64(summary.grid.first_bucket);
    w.u64(summary.grid.bucket_count);
    w.u64(summary.grid.first_entry);
    w.u64(summary.grid.entry_count);
    w.i64(summary.grid.overflow_head);
}

bool decode_cell_summary(const uint8_t* bytes, uint64_t size, SidecarCellSummary& out) {
    SidecarReader reader{bytes, size, 0};
    SidecarCellSummary summary;
    uint32_t flag;
    uint32_t pad;
    const bool read = sidecar_read_box(reader, summary.own_bounds) && sidecar_read_u32(reader, flag) &&
                      sidecar_read_u32(reader, pad) && sidecar_read_u64(reader, summary.depth) &&
                      sidecar_read_u64(reader, summary.triangle_total) && sidecar_read_u64(reader, summary.edge_total) &&
                      sidecar_read_u64(reader, summary.layer_run_count) &&
                      sidecar_read_u64(reader, summary.first_layer_entry) &&
                      sidecar_read_u64(reader, summary.layer_entry_count) &&
                      sidecar_read_u32(reader, summary.grid.columns) && sidecar_read_u32(reader, summary.grid.rows) &&
                      sidecar_read_u64(reader, summary.grid.first_bucket) &&
                      sidecar_read_u64(reader, summary.grid.bucket_count) &&
                      sidecar_read_u64(reader, summary.grid.first_entry) &&
                      sidecar_read_u64(reader, summary.grid.entry_count) &&
                      sidecar_read_i64(reader, summary.grid.overflow_head);
    if (!read || flag > 1 || pad != 0 || size != sidecar_cell_summary_size || !reader.at_end()) return false;
    summary.has_own_geometry = flag == 1;
    out = summary;
    return true;
}

void encode_sidecar_source(const SidecarSource& source, std::vector<uint8_t>& out) {
    FieldWriter w = append(out, 56 + source.path.size() + source.requested_top.size() + source.resolved_top.size());
    w.text(source.path);
    w.u64(source.size);
    w.u64(source.write_time);
    w.u64(source.top_requested ? 1 : 0);
    w.text(source.requested_top);
    w.text(source.resolved_top);
    w.u64(source.technology);
}

bool decode_sidecar_source(SidecarReader& reader, SidecarSource& out) {
    SidecarSource source;
    uint64_t requested;
    if (!sidecar_read_string(reader, source.path) || !sidecar_read_u64(reader, source.size) ||
        !sidecar_read_u64(reader, source.write_time) || !sidecar_read_u64(reader, requested) || requested > 1 ||
        !sidecar_read_string(reader, source.requested_top) || !sidecar_read_string(reader, source.resolved_top) ||
        !sidecar_read_u64(reader, source.technology))
        return false;
    source.top_requested = requested == 1;
    out = std::move(source);
    return true;
}

void encode_cell_record(const ViewportCellRecord& cell, std::vector<uint8_t>& out) {
    FieldWriter w = append(out, sidecar_cell_record_min_size + cell.name.size());
    w.text(cell.name);
    w.point(cell.bounds.min);
    w.point(cell.bounds.max);
    w.u64(cell.bounds_valid ? 1 : 0);
    w.i64(cell.geometry_slot);
    w.range(cell.geometry_range);
    w.range(cell.placement_range);
    w.range(cell.label_range);
    w.range(cell.port_range);
    w.range(cell.connection_range);
    w.u64(cell.effective_geometry_count);
    w.u64(cell.effective_instance_count);
}

bool decode_cell_record(SidecarReader& reader, ViewportCellRecord& out) {
    ViewportCellRecord cell;
    uint64_t valid;
    if (!sidecar_read_string(reader, cell.name) || !sidecar_read_box(reader, cell.bounds) ||
        !sidecar_read_u64(reader, valid) || valid > 1 || !sidecar_read_i64(reader, cell.geometry_slot) ||
        cell.geometry_slot < -1 || !read_range(reader, cell.geometry_range) || !read_range(reader, cell.placement_range) ||
        !read_range(reader, cell.label_range) || !read_range(reader, cell.port_range) ||
        !read_range(reader, cell.connection_range) || !sidecar_read_u64(reader, cell.effective_geometry_count) ||
        !sidecar_read_u64(reader, cell.effective_instance_count))
        return false;
    cell.bounds_valid = valid == 1;
    out = std::move(cell);
    return true;
}

void encode_layer_record(const ViewportLayerRecord& layer, std::vector<uint8_t>& out) {
    FieldWriter w = append(out, sidecar_layer_record_min_size + layer.name.size() + layer.description.size());
    w.u32(layer.layer.layer);
    w.u32(layer.layer.datatype);
    w.text(layer.name);
    w.text(layer.description);
    std::memcpy(w.out, layer.color.data(), layer.color.size());
    w.out += layer.color.size();
    w.u32(uint32_t(layer.pattern));
}

bool decode_layer_record(SidecarReader& reader, ViewportLayerRecord& out) {
    ViewportLayerRecord layer;
    uint32_t pattern;
    bool read = sidecar_read_u32(reader, layer.layer.layer) && sidecar_read_u32(reader, layer.layer.datatype) &&
                sidecar_read_string(reader, layer.name) && sidecar_read_string(reader, layer.description);
    for (uint8_t& channel : layer.color) read = read && sidecar_read_u8(reader, channel);
    if (!read || !sidecar_read_u32(reader, pattern) || pattern > 15) return false;
    layer.pattern = LayerPattern(pattern);
    out = std::move(layer);
    return true;
}

void encode_label_record(const ViewportLabelRecord& label, std::vector<uint8_t>& out) {
    FieldWriter w = append(out, sidecar_label_record_min_size + label.text.size());
    w.u64(label.cell);
    w.u64(label.layer);
    w.text(label.text);
    w.point(label.origin);
    w.f64(label.rotation);
    w.f64(label.scaling);
    w.u32(label.anchor);
    w.u32(label.x_reflection ? 1 : 0);
    w.u64(label.tag);
}

bool decode_label_record(SidecarReader& reader, ViewportLabelRecord& out) {
    ViewportLabelRecord label;
    uint32_t reflection;
    if (!sidecar_read_u64(reader, label.cell) || !sidecar_read_u64(reader, label.layer) ||
        !sidecar_read_string(reader, label.text) || !sidecar_read_point(reader, label.origin) ||
        !sidecar_read_finite(reader, label.rotation) || !sidecar_read_finite(reader, label.scaling) ||
        !sidecar_read_u32(reader, label.anchor) || !sidecar_read_u32(reader, reflection) ||
        !sidecar_read_u64(reader, label.tag))
        return false;
    // 4 × vertical + horizontal, each 0 to 2.
    if (label.anchor > 10 || label.anchor % 4 == 3 || reflection > 1) return false;
    label.x_reflection = reflection == 1;
    out = std::move(label);
    return true;
}

void encode_port_record(const ViewportPortRecord& port, std::vector<uint8_t>& out) {
    FieldWriter w = append(out, sidecar_port_record_min_size + port.name.size());
    w.u64(port.cell);
    w.text(port.name);
    w.u32(port.kind);
    w.u32((port.electrical ? 1u : 0u) | (port.extended ? 2u : 0u) | (port.inverted ? 4u : 0u));
    for (std::size_t i = 0; i < 3; ++i) w.i64(port.center[i]);
    for (std::size_t i = 0; i < 3; ++i) w.f64(port.input_vector[i]);
    w.i64(port.bend_radius);
    w.i64(port.width);
}

bool decode_port_record(SidecarReader& reader, ViewportPortRecord& out) {
    ViewportPortRecord port;
    uint32_t flags;
    bool read = sidecar_read_u64(reader, port.cell) && sidecar_read_string(reader, port.name) &&
                sidecar_read_u32(reader, port.kind) && sidecar_read_u32(reader, flags);
    for (std::size_t i = 0; i < 3; ++i) read = read && sidecar_read_i64(reader, port.center[i]);
    for (std::size_t i = 0; i < 3; ++i) read = read && sidecar_read_finite(reader, port.input_vector[i]);
    read = read && sidecar_read_i64(reader, port.bend_radius) && sidecar_read_i64(reader, port.width);
    if (!read || port.kind > viewport_port_fiber || flags > 7) return false;
    port.electrical = (flags & 1) != 0;
    port.extended = (flags & 2) != 0;
    port.inverted = (flags & 4) != 0;
    out = std::move(port);
    return true;
}

}  // namespace tessel
