// The sidecar's records, each described once by the order and kind of its fields, and the encoders
// and decoders that walk those descriptions.
#include "viewport/sidecar/sidecar_format.hpp"

#include <cmath>

#include "core/fnv1a.hpp"
#include "viewport/sidecar/sidecar_fields.hpp"

namespace tessel {

// The `&&` stops at the first failed read, so a missing y leaves x already stored in `out` and the
// cursor past it; on false, both are unfit for further use.
bool sidecar_read_point(SidecarReader& reader, Vector2i& out) { return reader.i64(out[0]) && reader.i64(out[1]); }

bool sidecar_read_box(SidecarReader& reader, Box2i& out) {
    return reader.i64(out.min[0]) && reader.i64(out.min[1]) && sidecar_read_point(reader, out.max);
}

bool sidecar_read_finite_point(SidecarReader& reader, Vector2d& out) {
    // Each value lands in a local first, so a NaN or infinity never reaches `out`. The cursor has
    // still moved past the refused value, and x may be stored when y fails, so a false result ends
    // the use of this cursor.
    const auto finite = [&reader](double& value) {
        double read;
        if (!reader.f64(read) || !std::isfinite(read)) return false;
        value = read;
        return true;
    };
    return finite(out[0]) && finite(out[1]);
}

bool sidecar_read_string(SidecarReader& reader, std::string& out) {
    // Both reads run on a copy, and the caller's cursor is assigned only at the end. With a length
    // of 10 and 6 bytes left, the length reads well and `take` fails; the caller still stands in
    // front of the length.
    SidecarReader after = reader;
    uint64_t length;
    const uint8_t* bytes;
    if (!after.u64(length) || !after.take(length, bytes)) return false;
    out.assign(reinterpret_cast<const char*>(bytes), std::size_t(length));
    reader = after;
    return true;
}

bool sidecar_read_count(SidecarReader& reader, uint64_t min_record_size, uint64_t& out) {
    SidecarReader after = reader;
    uint64_t count;
    // Dividing the bytes left, rather than multiplying the count, keeps a huge count from wrapping
    // around and passing. With 100 bytes left after the count and records of at least 32 bytes, 3
    // is accepted and 4 refused. A minimum of 0 would divide by zero.
    if (!after.u64(count) || count > after.left() / min_record_size) return false;
    out = count;
    reader = after;
    return true;
}

namespace {

// --- the descriptions, in file order ----------------------------------------------------------

// Header and section table: 424 bytes. The total size and the sections' tiling are the reader's to
// check against the file.
template <typename V, SidecarRecordOf<SidecarLayout> R>
constexpr void fields(V& v, R& layout) {
    // The fields up to the loop fill the 40 header bytes, with `total_size` at byte 24 and
    // `content_hash` at byte 32, where `sidecar_content_hash_offset` expects it.
    v.magic(sidecar_magic);
    v.constant16(sidecar_version_major);
    v.constant16(sidecar_version_minor);
    v.constant32(sidecar_byte_order_mark);
    v.constant32(sidecar_section_count);
    v.constant64(sidecar_header_size);
    v.u64(layout.total_size);
    v.u64(layout.content_hash);
    // Ids start at 1 because entry 0 of `sections` is unused. Each entry takes 24 bytes: the id, a
    // zero word, the offset and the size. The id is a constant, so a table in another order does
    // not decode.
    for (uint32_t id = 1; id <= sidecar_section_count; ++id) {
        v.constant32(id);
        v.constant32(0);
        v.u64(layout.sections[id].offset);
        v.u64(layout.sections[id].size);
    }
}

// 144 bytes. The file keeps the quad-coded state in two words of its own: the flags word (bit 0
// quad-coded, bits 1..31 the quad-coded geometries before it) and a word that is the quad code of
// a quad-coded geometry and the coordinate count of any other; the callers make and read them.
template <typename V, SidecarRecordOf<ViewportGeometryRecord> R, typename Flags, typename CountOrCode>
constexpr void fields(V& v, R& geometry, Flags& flags, CountOrCode& count_or_code) {
    // `decode_geometry_head` reads the layer at byte 8 and the bounds at bytes 24 to 56 without
    // walking this description. Moving any of the first five fields means changing it too, and the
    // size assertion would not notice a mere reordering.
    v.u64(geometry.cell);
    v.u64(geometry.layer);
    v.code32(geometry.source_type, uint32_t(viewport_source_path));
    v.u32(flags);
    v.box(geometry.bounds);
    // Only `first` is described here: the count has no word of its own, since the next word holds
    // either it or the quad code. Whoever decodes must set `coordinate_range.count` afterwards.
    v.u64(geometry.coordinate_range.first);
    v.u64(count_or_code);
    v.range(geometry.ring_range);
    v.range(geometry.mesh_vertex_range);
    v.range(geometry.triangle_range);
    v.range(geometry.edge_range);
    v.u64(geometry.tag);
}

// 160 bytes.
template <typename V, SidecarRecordOf<ViewportPlacementRecord> R>
constexpr void fields(V& v, R& placement) {
    v.u64(placement.parent_cell);
    v.u64(placement.child_cell);
    v.point(placement.origin);
    v.finite(placement.rotation);
    v.finite(placement.scaling);
    v.flags64(placement.x_reflection);
    v.u32(placement.columns);
    v.u32(placement.rows);
    v.point(placement.spacing);
    v.code32(placement.repetition_kind, uint32_t(viewport_repetition_points));
    // Pads the repetition kind to eight bytes, so the doubles after it start at byte 88, a
    // multiple of 8.
    v.constant32(0);
    v.finite_point(placement.base);
    v.finite_point(placement.column_step);
    v.finite_point(placement.row_step);
    v.range(placement.point_range);
    v.u64(placement.tag);
}

// 144 bytes.
template <typename V, SidecarRecordOf<SidecarChunk> R>
constexpr void fields(V& v, R& chunk) {
    v.u32(chunk.section);
    v.u32(chunk.element_type);
    v.u64(chunk.offset);
    v.u64(chunk.size);
    v.u64(chunk.first);
    v.u64(chunk.count);
    // The six starts take bytes 40 to 88 and the six ends bytes 88 to 136, which leaves the last
    // eight for the hash.
    for (auto& value : chunk.starts) v.u64(value);
    for (auto& value : chunk.ends) v.u64(value);
    v.u64(chunk.hash);
}

// The manifest's header: 176 bytes.
template <typename V, SidecarRecordOf<SidecarManifestCounts> R>
constexpr void fields(V& v, R& counts) {
    v.magic(sidecar_manifest_magic);
    v.constant16(sidecar_version_major);
    v.constant16(sidecar_version_minor);
    v.constant32(0);
    // The three record sizes are written as constants, so a manifest laid out with other strides
    // is refused before any summary or descriptor is located by them.
    v.constant32(uint32_t(sidecar_manifest_header_size));
    v.constant32(uint32_t(sidecar_cell_summary_size));
    v.constant32(uint32_t(sidecar_chunk_descriptor_size));
    // Nineteen counters of eight bytes follow 24 bytes of constants: 24 + 152 = 176. All have the
    // same width, so swapping two would still compile and pass the size assertion while changing
    // the format.
    v.u64(counts.chunks);
    v.u64(counts.cells);
    v.u64(counts.cell_layer_entries);
    v.u64(counts.geometries);
    v.u64(counts.placements);
    v.u64(counts.coordinate_total);
    v.u64(counts.coordinates_stored);
    v.u64(counts.ring_end_total);
    v.u64(counts.ring_ends_stored);
    v.u64(counts.mesh_vertex_total);
    v.u64(counts.mesh_vertices_stored);
    v.u64(counts.triangle_total);
    v.u64(counts.triangles_stored);
    v.u64(counts.edge_total);
    v.u64(counts.edges_stored);
    v.u64(counts.repetition_points);
    v.u64(counts.buckets);
    v.u64(counts.entries);
    v.u64(counts.quads);
}

// 136 bytes, the cell's grid last.
template <typename V, SidecarRecordOf<SidecarCellSummary> R>
constexpr void fields(V& v, R& summary) {
    // The bounds are written and read even when the flag after them is false; the record keeps its
    // fixed size either way.
    v.box(summary.own_bounds);
    v.flags32(summary.has_own_geometry);
    v.constant32(0);
    v.u64(summary.depth);
    v.u64(summary.triangle_total);
    v.u64(summary.edge_total);
    v.u64(summary.layer_run_count);
    v.u64(summary.first_layer_entry);
    v.u64(summary.layer_entry_count);
    v.u32(summary.grid.columns);
    v.u32(summary.grid.rows);
    v.u64(summary.grid.first_bucket);
    v.u64(summary.grid.bucket_count);
    v.u64(summary.grid.first_entry);
    v.u64(summary.grid.entry_count);
    v.i64(summary.grid.overflow_head);
}

// Section 1.
template <typename V, SidecarRecordOf<SidecarSource> R>
constexpr void fields(V& v, R& source) {
    v.text(source.path);
    v.u64(source.size);
    v.u64(source.write_time);
    v.flags64(source.top_requested);
    v.text(source.requested_top);
    v.text(source.resolved_top);
    v.u64(source.technology);
}

template <typename V, SidecarRecordOf<ViewportCellRecord> R>
constexpr void fields(V& v, R& cell) {
    v.text(cell.name);
    v.box(cell.bounds);
    v.flags64(cell.bounds_valid);
    v.i64(cell.geometry_slot);
    // The test has to follow the read, because when decoding the slot holds the file's value only
    // from then on.
    v.require(cell.geometry_slot >= -1);
    v.range(cell.geometry_range);
    v.range(cell.placement_range);
    v.range(cell.label_range);
    v.range(cell.port_range);
    v.range(cell.connection_range);
    v.u64(cell.effective_geometry_count);
    v.u64(cell.effective_instance_count);
}

template <typename V, SidecarRecordOf<ViewportLayerRecord> R>
constexpr void fields(V& v, R& layer) {
    v.u32(layer.layer.layer);
    v.u32(layer.layer.datatype);
    v.text(layer.name);
    v.text(layer.description);
    v.bytes(layer.color);
    v.code32(layer.pattern, 15);
}

// 4 × vertical + horizontal, each 0 to 2.
constexpr bool label_anchor_valid(uint32_t anchor) { return anchor <= 10 && anchor % 4 != 3; }

template <typename V, SidecarRecordOf<ViewportLabelRecord> R>
constexpr void fields(V& v, R& label) {
    v.u64(label.cell);
    v.u64(label.layer);
    v.text(label.text);
    v.point(label.origin);
    v.finite(label.rotation);
    v.finite(label.scaling);
    v.u32(label.anchor);
    // Anchor 10 is 4 × 2 + 2 and passes; 7 is 4 × 1 + 3, a horizontal part of 3, and is refused;
    // 11 already fails the upper limit.
    v.require(label_anchor_valid(label.anchor));
    v.flags32(label.x_reflection);
    v.u64(label.tag);
}

template <typename V, SidecarRecordOf<ViewportPortRecord> R>
constexpr void fields(V& v, R& port) {
    v.u64(port.cell);
    v.text(port.name);
    v.code32(port.kind, viewport_port_fiber);
    // Three flags share one word, so the valid words are 0 to 7.
    v.flags32(port.electrical, port.extended, port.inverted);
    for (std::size_t i = 0; i < 3; ++i) v.i64(port.center[i]);
    for (std::size_t i = 0; i < 3; ++i) v.finite(port.input_vector[i]);
    v.i64(port.bend_radius);
    v.i64(port.width);
}

// --- what the descriptions say of sizes -------------------------------------------------------

// Every description, for the size checks below and the writer's sizing.
constexpr auto describe = [](auto& visitor, auto& record) { fields(visitor, record); };
// Geometry records need two extra words, which `describe` cannot pass. Their values do not matter
// for a size, only their widths. They are const here and when encoding but plain variables when
// decoding; the description deduces either.
constexpr auto describe_geometry = [](auto& visitor, auto& record) {
    const uint32_t flags = 0;
    const uint64_t count_or_code = 0;
    fields(visitor, record, flags, count_or_code);
};

// These checks tie each description to the size constant its codecs use, so adding or dropping a
// field fails to compile until the constant follows.
static_assert(sidecar_fields_size(SidecarLayout{}, describe) == sidecar_sections_offset);
static_assert(sidecar_fields_size(ViewportGeometryRecord{}, describe_geometry) == sidecar_geometry_record_size);
static_assert(sidecar_fields_size(ViewportPlacementRecord{}, describe) == sidecar_placement_record_size);
static_assert(sidecar_fields_size(SidecarChunk{}, describe) == sidecar_chunk_descriptor_size);
static_assert(sidecar_fields_size(SidecarManifestCounts{}, describe) == sidecar_manifest_header_size);
static_assert(sidecar_fields_size(SidecarCellSummary{}, describe) == sidecar_cell_summary_size);
// With empty texts: the least a record of the sections read whole can take.
static_assert(sidecar_fields_size(ViewportCellRecord{}, describe) == sidecar_cell_record_min_size);
static_assert(sidecar_fields_size(ViewportLayerRecord{}, describe) == sidecar_layer_record_min_size);
static_assert(sidecar_fields_size(ViewportLabelRecord{}, describe) == sidecar_label_record_min_size);
static_assert(sidecar_fields_size(ViewportPortRecord{}, describe) == sidecar_port_record_min_size);
// Three length words of empty texts make 24 bytes, and the two sizes and times, the flag and the
// fingerprint make 32.
static_assert(sidecar_fields_size(SidecarSource{}, describe) == 56);

// --- walking them -------------------------------------------------------------------------------

// A record of a known size at `out`, which holds that many bytes.
template <typename Record, typename... Words>
void encode_fixed(const Record& record, uint8_t* out, uint64_t size, const Words&... words) {
    // `words` is empty for every record but the geometry, whose flags word and count or code do
    // not exist as members.
    SidecarFieldWriter writer(out, size);
    fields(writer, record, words...);
}

// A record whose texts make its size, appended to `out`.
template <typename Record>
void encode_appended(const Record& record, std::vector<uint8_t>& out) {
    // The description is walked twice, first to measure and then to write, so the record must give
    // the same size both times.
    const uint64_t size = sidecar_fields_size(record, describe);
    out.resize(out.size() + std::size_t(size));
    // The pointer is taken after the resize, which may move the buffer. With 100 bytes present and
    // a 72-byte record, the vector grows to 172 and writing starts at byte 100.
    SidecarFieldWriter writer(out.data() + out.size() - size, size);
    fields(writer, record);
}

// A record of exactly `record_size` bytes; `out` is set only when the record decodes whole.
template <typename Record>
bool decode_fixed(const uint8_t* bytes, uint64_t size, uint64_t record_size, Record& out) {
    if (size != record_size) return false;
    SidecarReader cursor{bytes, size, 0};
    SidecarFieldReader reader(cursor);
    // Decoding goes into a local, so a refusal halfway leaves the caller's record as it was.
    Record record;
    fields(reader, record);
    if (!reader.ok() || !cursor.at_end()) return false;
    out = record;
    return true;
}

// One record at the cursor, which moves past it; `out` is set only when it decodes.
template <typename Record>
bool decode_at(SidecarReader& cursor, Record& out) {
    // This reads through the caller's own cursor, not a copy. On failure `out` is untouched, but
    // the cursor may stand in the middle of the record, so no further record can be read from it.
    SidecarFieldReader reader(cursor);
    Record record;
    fields(reader, record);
    if (!reader.ok()) return false;
    out = std::move(record);
    return true;
}

// The sections outside every chunk, in the order the content hash takes them.
constexpr std::array<uint32_t, 7> content_sections{sidecar_section_source,       sidecar_section_scene_header,
                                                   sidecar_section_cells,        sidecar_section_layers,
                                                   sidecar_section_labels,       sidecar_section_ports,
                                                   sidecar_section_manifest};

}  // namespace

bool read_sidecar_layout(const uint8_t* bytes, uint64_t length, SidecarLayout& out) {
    // Must come first: the decode below is handed the fixed table size, not `length`, and would
    // read past the end of a shorter file.
    if (length < sidecar_sections_offset) return false;
    SidecarLayout layout;
    if (!decode_fixed(bytes, sidecar_sections_offset, sidecar_sections_offset, layout) || layout.total_size != length)
        return false;
    uint64_t next = sidecar_sections_offset;
    for (uint32_t id = 1; id <= sidecar_section_count; ++id) {
        const SidecarSectionSpan& span = layout.sections[id];
        // `next` never exceeds `length`, so the subtraction cannot wrap and the sum cannot
        // overflow. In a file of 1000 bytes, a first section of 500 takes `next` from 424 to 924;
        // a second of 100 exceeds the 76 left and is refused. An empty section must still carry
        // the offset `next`.
        if (span.offset != next || span.size > length - next) return false;
        next += span.size;
    }
    out = layout;
    // Bytes left after the last section also make the file invalid, although `out` is already set
    // by then.
    return next == length;
}

uint64_t sidecar_content_hash(const uint8_t* bytes, const SidecarLayout& layout) {
    // Hashing starts behind the header, so the stored hash is not part of its own input. The table
    // is taken from `bytes`, not from `layout`, and must be written before this is called.
    uint64_t hash = fnv1a64(bytes + sidecar_header_size, sidecar_section_count * sidecar_section_entry_size);
    for (const uint32_t id : content_sections) {
        const SidecarSectionSpan& span = layout.sections[id];
        // The running hash goes into the next call, so the order of the sections is part of the
        // format. Chunked sections are covered indirectly: the manifest, hashed here, carries the
        // hash of each chunk.
        hash = fnv1a64(bytes + span.offset, std::size_t(span.size), hash);
    }
    return hash;
}

void encode_sidecar_layout(const SidecarLayout& layout, uint8_t* out) {
    encode_fixed(layout, out, sidecar_sections_offset);
}

void encode_geometry_record(const ViewportGeometryRecord& record, uint64_t quads_before, uint8_t* out) {
    // A quad-coded record with 5 such geometries before it gets the flags 2 × 5 + 1 = 11; a reader
    // finds bit 0 set and 11 >> 1 = 5. Its coordinate count is not stored, since decoding always
    // puts 4 there.
    encode_fixed(record, out, sidecar_geometry_record_size, sidecar_geometry_flags(quads_before, record.quad_coded),
                 record.quad_coded ? record.quad_code : record.coordinate_range.count);
}

bool decode_geometry_record(const uint8_t* bytes, uint64_t size, ViewportGeometryRecord& out, uint32_t& flags) {
    // This runs for every record a chunk check or a query touches. With the size tested once, every
    // read of the description stays within the record and the compiler drops their tests; the fields
    // go straight into `out`, which a chunk check reuses for all its records (a fresh record to copy
    // from would be zeroed and copied again for each).
    if (size != sidecar_geometry_record_size) return false;
    SidecarReader cursor{bytes, size, 0};
    SidecarFieldReader reader(cursor);
    uint64_t count_or_code = 0;
    fields(reader, out, flags, count_or_code);
    if (!reader.ok()) return false;
    // These three members are not filled by the description. As `out` may still hold the previous
    // record, each is set in both cases; otherwise an old quad code would survive into a plain
    // geometry.
    out.quad_coded = (flags & 1) != 0;
    out.coordinate_range.count = out.quad_coded ? 4 : count_or_code;
    out.quad_code = out.quad_coded ? count_or_code : 0;
    return true;
}

void encode_placement_record(const ViewportPlacementRecord& record, uint8_t* out) {
    encode_fixed(record, out, sidecar_placement_record_size);
}

bool decode_placement_record(const uint8_t* bytes, uint64_t size, ViewportPlacementRecord& out) {
    return decode_fixed(bytes, size, sidecar_placement_record_size, out);
}

void encode_sidecar_chunk(const SidecarChunk& chunk, uint8_t* out) {
    encode_fixed(chunk, out, sidecar_chunk_descriptor_size);
}

// The descriptor has no constants or codes among its fields, so section, element type and counts
// come back as stored, for the caller to check.
bool decode_sidecar_chunk(const uint8_t* bytes, uint64_t size, SidecarChunk& out) {
    return decode_fixed(bytes, size, sidecar_chunk_descriptor_size, out);
}

void encode_manifest_header(const SidecarManifestCounts& counts, uint8_t* out) {
    encode_fixed(counts, out, sidecar_manifest_header_size);
}

// `decode_fixed` refuses any size but the exact one, so it gets the header's size instead of
// `size`: a section of 5000 bytes passes on its first 176.
bool decode_manifest_header(const uint8_t* bytes, uint64_t size, SidecarManifestCounts& out) {
    // The header opens the manifest section, whose records follow it.
    return size >= sidecar_manifest_header_size &&
           decode_fixed(bytes, sidecar_manifest_header_size, sidecar_manifest_header_size, out);
}

void encode_cell_summary(const SidecarCellSummary& summary, uint8_t* out) {
    encode_fixed(summary, out, sidecar_cell_summary_size);
}

bool decode_cell_summary(const uint8_t* bytes, uint64_t size, SidecarCellSummary& out) {
    return decode_fixed(bytes, size, sidecar_cell_summary_size, out);
}

// What `out` already holds is kept, so a section can be built by calling the appending encoders
// one after another.
void encode_sidecar_source(const SidecarSource& source, std::vector<uint8_t>& out) { encode_appended(source, out); }

bool decode_sidecar_source(SidecarReader& reader, SidecarSource& out) { return decode_at(reader, out); }

void encode_cell_record(const ViewportCellRecord& cell, std::vector<uint8_t>& out) { encode_appended(cell, out); }

bool decode_cell_record(SidecarReader& reader, ViewportCellRecord& out) { return decode_at(reader, out); }

void encode_layer_record(const ViewportLayerRecord& layer, std::vector<uint8_t>& out) { encode_appended(layer, out); }

bool decode_layer_record(SidecarReader& reader, ViewportLayerRecord& out) { return decode_at(reader, out); }

void encode_label_record(const ViewportLabelRecord& label, std::vector<uint8_t>& out) { encode_appended(label, out); }

bool decode_label_record(SidecarReader& reader, ViewportLabelRecord& out) { return decode_at(reader, out); }

void encode_port_record(const ViewportPortRecord& port, std::vector<uint8_t>& out) { encode_appended(port, out); }

bool decode_port_record(SidecarReader& reader, ViewportPortRecord& out) { return decode_at(reader, out); }

}  // namespace tessel
