// Reading and writing the fixed parts of the viewport cache file: header, section table, records.
#include "viewport/sidecar_format.hpp"

#include <cmath>
#include <cstring>

#include "core/fnv1a.hpp"

namespace tessel {

// Encodes and decodes the header, section table and fixed-size records of the cache file, field by
// field. The small readers move a SidecarReader along the bytes, and the record decoders chain
// them. Each encoder and its decoder must keep the same fields, order and widths, so a change to
// one needs the same change to the other. Encoders fill a buffer that the caller has sized and do
// no checks, while decoders return false on a wrong size or a value out of range. The content hash
// covers the section table and the sections that lie outside the chunks.
bool sidecar_read_finite(SidecarReader& reader, double& out) {
    double value;
    // The value is stored only once it is known to be finite, so a NaN or an infinity leaves out
    // as it was.
    if (!sidecar_read_f64(reader, value) || !std::isfinite(value)) return false;
    out = value;
    return true;
}

// The first coordinate may already be stored when the second fails, so out means nothing after
// false.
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

// Reads a uint64 byte length and then that many bytes. The position moves only after both checks,
// so a failed read leaves the reader and out unchanged.
bool sidecar_read_string(SidecarReader& reader, std::string& out) {
    uint64_t length;
    if (reader.left() < 8) return false;
    length = load_le<uint64_t>(reader.data + reader.position);
    // Subtracting from the bytes left cannot overflow, whereas adding 8 to a length near the top
    // of the range would. With 20 bytes left the longest string accepted is 12.
    if (length > reader.left() - 8) return false;
    reader.position += 8;
    out.assign(reinterpret_cast<const char*>(reader.data + reader.position), std::size_t(length));
    reader.position += length;
    return true;
}

// Reads the number of records that follow and refuses one that the remaining bytes could not hold.
// min_record_size must not be zero.
bool sidecar_read_count(SidecarReader& reader, uint64_t min_record_size, uint64_t& out) {
    uint64_t count;
    if (reader.left() < 8) return false;
    count = load_le<uint64_t>(reader.data + reader.position);
    // With 48 bytes left and records of at least 16, (48 - 8) / 16 = 2, so a count of 3 is
    // refused. Dividing avoids the overflow that multiplying a huge count could cause.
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

// Accepts only exact header values and sections that follow one another in id order, without gap
// or overlap, up to the last byte. The layout is filled along the way, so it means nothing after
// false. The stored content hash is handed on, not compared.
bool read_sidecar_layout(const uint8_t* bytes, uint64_t length, SidecarLayout& out) {
    // The length is tested before any byte is read.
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
        // Ids start at 1, so the entry for id 3 lies two entries after the header, and slot 0 of
        // the sections array is left alone.
        const uint8_t* entry = bytes + sidecar_header_size + (id - 1) * sidecar_section_entry_size;
        SidecarSectionSpan& span = out.sections[id];
        span.offset = load_le<uint64_t>(entry + 8);
        span.size = load_le<uint64_t>(entry + 16);
        if (load_le<uint32_t>(entry) != id || load_le<uint32_t>(entry + 4) != 0 || span.offset != next) return false;
        // next never exceeds length here, so the subtraction cannot wrap. With length 1000 and
        // next 900, a size of 100 passes and 101 is refused.
        if (span.size > length - next) return false;
        next += span.size;
    }
    // Bytes left over after the last section also make the layout invalid.
    return next == length;
}

// Needs a layout whose spans lie within the bytes, as read_sidecar_layout ensures when it returns
// true. Hashing starts at the section table, so moving or resizing any section changes the result.
uint64_t sidecar_content_hash(const uint8_t* bytes, const SidecarLayout& layout) {
    uint64_t hash = fnv1a64(bytes + sidecar_header_size, sidecar_section_count * sidecar_section_entry_size);
    for (const uint32_t id : content_sections) {
        const SidecarSectionSpan& span = layout.sections[id];
        // Each call continues from the hash so far, so reordering content_sections changes the
        // result for the same file.
        hash = fnv1a64(bytes + span.offset, std::size_t(span.size), hash);
    }
    return hash;
}

void encode_sidecar_layout(const SidecarLayout& layout, uint8_t* out) {
    std::memcpy(out, sidecar_magic.data(), sidecar_magic.size());
    // store_le takes its width from the argument's type, so both version constants must be 16 bits
    // wide to match the loads at 4 and 6.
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
        // The cast fixes the width at four bytes, and the reader refuses any other value here.
        store_le(entry + 4, uint32_t(0));
        store_le(entry + 8, layout.sections[id].offset);
        store_le(entry + 16, layout.sections[id].size);
    }
}

namespace {

// Appends little-endian fields at a cursor that the caller sized for the whole record.
struct FieldWriter {
    // Moves on with each field and is not checked against an end, so the order of calls alone
    // decides the record's layout.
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
};

bool read_range(SidecarReader& reader, ViewportRange& out) {
    return sidecar_read_u64(reader, out.first) && sidecar_read_u64(reader, out.count);
}

}  // namespace

// quads_before is the number of quad-coded geometries ahead of this one. It shares the flags word
// with the record's own quad bit, so the caller must keep it below 2^31.
void encode_geometry_record(const ViewportGeometryRecord& record, uint64_t quads_before, uint8_t* out) {
    FieldWriter w{out};
    w.u64(record.cell);
    w.u64(record.layer);
    w.u32(uint32_t(record.source_type));
    w.u32(sidecar_geometry_flags(quads_before, record.quad_coded));
    w.point(record.bounds.min);
    w.point(record.bounds.max);
    w.u64(record.coordinate_range.first);
    // One slot has two uses: the code of a quad, or the coordinate count of any other geometry. A
    // quad loses nothing by it, because the decoder sets its count to 4.
    w.u64(record.quad_coded ? record.quad_code : record.coordinate_range.count);
    w.range(record.ring_range);
    w.range(record.mesh_vertex_range);
    w.range(record.triangle_range);
    w.range(record.edge_range);
    w.u64(record.tag);
}

// Decodes into a local record and hands it over only when every check has passed. flags is filled
// directly, so it can change even when the result is false.
bool decode_geometry_record(const uint8_t* bytes, uint64_t size, ViewportGeometryRecord& out, uint32_t& flags) {
    SidecarReader reader{bytes, size, 0};
    ViewportGeometryRecord record;
    uint32_t source_type;
    uint64_t count_or_code;
    const bool read = sidecar_read_u64(reader, record.cell) && sidecar_read_u64(reader, record.layer) &&
                      sidecar_read_u32(reader, source_type) && sidecar_read_u32(reader, flags) &&
                      sidecar_read_box(reader, record.bounds) &&
                      sidecar_read_u64(reader, record.coordinate_range.first) &&
                      sidecar_read_u64(reader, count_or_code) && read_range(reader, record.ring_range) &&
                      read_range(reader, record.mesh_vertex_range) && read_range(reader, record.triangle_range) &&
                      read_range(reader, record.edge_range) && sidecar_read_u64(reader, record.tag);
    // The source type is tested while still unsigned, so a negative value written by the encoder's
    // cast shows up as a huge number and is refused.
    if (!read || source_type > uint32_t(viewport_source_path) || size != sidecar_geometry_record_size || !reader.at_end())
        return false;
    record.source_type = int32_t(source_type);
    if ((flags & 1) != 0) {
        record.quad_coded = true;
        record.quad_code = count_or_code;
        record.coordinate_range.count = 4;
    } else {
        record.coordinate_range.count = count_or_code;
    }
    out = std::move(record);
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
    // The kind ends at byte 84, and this zero word brings the doubles that follow to byte 88, a
    // multiple of 8.
    w.u32(0);
    w.real_point(record.base);
    w.real_point(record.column_step);
    w.real_point(record.row_step);
    w.range(record.point_range);
    w.u64(record.tag);
}

// The doubles go through the finite readers, so a NaN or infinite rotation, scaling, base or step
// rejects the record.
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
    // The kind is tested before it is narrowed to 8 bits, where a stored 256 would turn into 0.
    if (!read || reflection > 1 || kind > 1 || pad != 0 || size != sidecar_placement_record_size ||
        !reader.at_end())
        return false;
    record.x_reflection = reflection == 1;
    record.repetition_kind = uint8_t(kind);
    out = record;
    return true;
}

// The fields up to count take 40 bytes, the two sets of six counters 48 each and the hash 8, which
// makes 144.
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
    // Once a read has failed, read stays false and the remaining reads are skipped.
    for (uint64_t& value : chunk.starts) read = read && sidecar_read_u64(reader, value);
    for (uint64_t& value : chunk.ends) read = read && sidecar_read_u64(reader, value);
    read = read && sidecar_read_u64(reader, chunk.hash);
    if (!read || size != sidecar_chunk_descriptor_size || !reader.at_end()) return false;
    out = chunk;
    return true;
}

}  // namespace tessel
