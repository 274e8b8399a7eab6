// The byte layout of the viewport sidecar: its constants, the cursor every field is read through,
// and the encoder and decoder of each record, both walking the record's one description of its fields.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_cursor.hpp"
#include "core/byte_order.hpp"
#include "core/vector.hpp"
#include "viewport/scene/viewport_records.hpp"

namespace tessel {

// --- file layout -------------------------------------------------------------------------------
// A header, a table of sixteen sections, the sections back to back. Sections 5, 6 and 9 to 15 are
// read in place and checked chunk by chunk on first use; the others are read whole when the file is
// opened and are covered, with the section table, by the content hash at byte 32.

inline constexpr std::array<uint8_t, 4> sidecar_magic{'V', 'E', 'V', 'S'};
inline constexpr std::array<uint8_t, 4> sidecar_manifest_magic{'V', 'E', 'V', 'M'};
inline constexpr uint16_t sidecar_version_major = 1;
inline constexpr uint16_t sidecar_version_minor = 1;
inline constexpr uint32_t sidecar_byte_order_mark = 0x01020304;
inline constexpr uint64_t sidecar_header_size = 40;
inline constexpr uint32_t sidecar_section_count = 16;
inline constexpr uint64_t sidecar_section_entry_size = 24;
inline constexpr uint64_t sidecar_sections_offset = sidecar_header_size + sidecar_section_count * sidecar_section_entry_size;
inline constexpr uint64_t sidecar_content_hash_offset = 32;

inline constexpr uint32_t sidecar_section_source = 1;
inline constexpr uint32_t sidecar_section_scene_header = 2;
inline constexpr uint32_t sidecar_section_cells = 3;
inline constexpr uint32_t sidecar_section_layers = 4;
inline constexpr uint32_t sidecar_section_geometries = 5;
inline constexpr uint32_t sidecar_section_placements = 6;
inline constexpr uint32_t sidecar_section_labels = 7;
inline constexpr uint32_t sidecar_section_ports = 8;
inline constexpr uint32_t sidecar_section_coordinates = 9;
inline constexpr uint32_t sidecar_section_ring_ends = 10;
inline constexpr uint32_t sidecar_section_mesh_vertices = 11;
inline constexpr uint32_t sidecar_section_triangles = 12;
inline constexpr uint32_t sidecar_section_edges = 13;
inline constexpr uint32_t sidecar_section_repetition_points = 14;
inline constexpr uint32_t sidecar_section_spatial_index = 15;
inline constexpr uint32_t sidecar_section_manifest = 16;

// Element types of chunks: 0 everywhere but the spatial index, whose bucket heads come first and
// whose entries are numbered after them.
inline constexpr uint32_t sidecar_elements_plain = 0;
inline constexpr uint32_t sidecar_elements_bucket_heads = 1;
inline constexpr uint32_t sidecar_elements_spatial_entries = 2;

inline constexpr uint64_t sidecar_geometry_record_size = 144;
inline constexpr uint64_t sidecar_placement_record_size = 160;
inline constexpr uint64_t sidecar_manifest_header_size = 176;
inline constexpr uint64_t sidecar_cell_summary_size = 136;
inline constexpr uint64_t sidecar_chunk_descriptor_size = 144;
inline constexpr uint64_t sidecar_chunk_byte_limit = uint64_t(1) << 22;

// Bytes of one element of a chunked section, 0 for a (section, element type) pair that has no chunks.
constexpr uint64_t sidecar_element_size(uint32_t section, uint32_t element_type) {
    if (section == sidecar_section_spatial_index) {
        if (element_type == sidecar_elements_bucket_heads) return 8;
        return element_type == sidecar_elements_spatial_entries ? 16 : 0;
    }
    if (element_type != sidecar_elements_plain) return 0;
    switch (section) {
        case sidecar_section_geometries: return sidecar_geometry_record_size;
        case sidecar_section_placements: return sidecar_placement_record_size;
        case sidecar_section_coordinates: return 16;
        case sidecar_section_ring_ends: return 8;
        case sidecar_section_mesh_vertices: return 16;
        case sidecar_section_triangles: return 24;
        case sidecar_section_edges: return 16;
        case sidecar_section_repetition_points: return 16;
        default: return 0;
    }
}

// Elements of a full chunk: as many whole elements as fit in 4 MiB. Every chunk but the last of its
// section and element type is full.
constexpr uint64_t sidecar_chunk_capacity(uint32_t section, uint32_t element_type) {
    const uint64_t size = sidecar_element_size(section, element_type);
    return size == 0 ? 0 : sidecar_chunk_byte_limit / size;
}

// One chunk of a chunked section as the manifest describes it. The six start and end values are
// running counters at the chunk's first element and after its last: for geometry chunks the
// quad-coded geometries, coordinates, ring ends, mesh vertices, triangles and edges before it
// (logical counts, quad-coded elements included); for placement chunks the repetition points
// (first value only); zero elsewhere. Spatial entries are numbered after the bucket heads.
struct SidecarChunk {
    uint32_t section = 0;
    uint32_t element_type = 0;
    uint64_t offset = 0;  // bytes from the start of the section
    uint64_t size = 0;
    uint64_t first = 0;
    uint64_t count = 0;
    std::array<uint64_t, 6> starts{};
    std::array<uint64_t, 6> ends{};
    uint64_t hash = 0;  // FNV-1a 64 of the chunk's bytes
};

inline constexpr std::size_t sidecar_geometry_counter_quads = 0;
inline constexpr std::size_t sidecar_geometry_counter_coordinates = 1;
inline constexpr std::size_t sidecar_geometry_counter_ring_ends = 2;
inline constexpr std::size_t sidecar_geometry_counter_mesh_vertices = 3;
inline constexpr std::size_t sidecar_geometry_counter_triangles = 4;
inline constexpr std::size_t sidecar_geometry_counter_edges = 5;

// Where each section lies in the file, indexed by section id (entry 0 unused).
struct SidecarSectionSpan {
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct SidecarLayout {
    std::array<SidecarSectionSpan, sidecar_section_count + 1> sections{};
    uint64_t total_size = 0;
    uint64_t content_hash = 0;
};

// --- the bounded cursor ------------------------------------------------------------------------
// Every field of a mapped sidecar (and of a direct-field file) is read through the core's cursor
// over bytes in memory: each read tests that its bytes remain and otherwise fails without moving,
// so a caller abandons the cursor after its first failure. Values are little-endian and unaligned.
using SidecarReader = ByteCursor;

inline bool sidecar_read_u64(SidecarReader& reader, uint64_t& out) { return reader.u64(out); }
// x then y, two int64.
bool sidecar_read_point(SidecarReader& reader, Vector2i& out);
// min x, min y, max x, max y
bool sidecar_read_box(SidecarReader& reader, Box2i& out);
// Two doubles, each finite; a failing x stops before y is read.
bool sidecar_read_finite_point(SidecarReader& reader, Vector2d& out);
// A uint64 length and that many bytes; fails, leaving `out` and the position alone, when the
// length exceeds the bytes left.
bool sidecar_read_string(SidecarReader& reader, std::string& out);
// A uint64 count of records that take at least `min_record_size` (> 0) bytes each; fails when the
// bytes left cannot hold that many, so that no count read from a file sizes an allocation unchecked.
bool sidecar_read_count(SidecarReader& reader, uint64_t min_record_size, uint64_t& out);

// --- header and section table ------------------------------------------------------------------

// The header and section table of `bytes` (a whole file of `length` bytes): magic, versions,
// byte-order mark, section count, header size and total size as written, sections in id order
// starting at the end of the table, back to back, the last ending at the end of the file. False
// for anything else (a foreign, truncated or extended file); `out` is then unspecified.
bool read_sidecar_layout(const uint8_t* bytes, uint64_t length, SidecarLayout& out);

// The content hash of a file whose layout was read or is being written: the section table, then
// sections 1, 2, 3, 4, 7, 8 and 16 in that order.
uint64_t sidecar_content_hash(const uint8_t* bytes, const SidecarLayout& layout);

// Header and section table of a file whose sections are `layout`, for a writer: 424 bytes at `out`.
// The content hash field is written as `layout.content_hash`.
void encode_sidecar_layout(const SidecarLayout& layout, uint8_t* out);

// --- fixed records -----------------------------------------------------------------------------

// Flags word of a geometry record: bit 0 quad-coded, bits 1..31 the quad-coded geometries before it.
constexpr uint32_t sidecar_geometry_flags(uint64_t quads_before, bool quad_coded) {
    return uint32_t(2 * quads_before + (quad_coded ? 1 : 0));
}

// 144 bytes. The ranges are logical; a quad-coded record stores its code where the coordinate
// count would be. `quads_before` must be below 2^31 (the writer checks it).
void encode_geometry_record(const ViewportGeometryRecord& record, uint64_t quads_before, uint8_t* out);
// False for a short record, a `source_type` above 3 or a reader not ending exactly at 144 bytes;
// `out` is then unspecified. A quad-coded record comes back with its code, `quad_coded` set and a
// coordinate count of 4.
bool decode_geometry_record(const uint8_t* bytes, uint64_t size, ViewportGeometryRecord& out, uint32_t& flags);

// The part of a geometry record that decides whether its elements are needed at all.
struct ViewportGeometryHead {
    uint64_t layer = 0;  // index into the layer table
    Box2i bounds{};
};
// The head of a whole geometry record (`sidecar_geometry_record_size` bytes at `bytes`); the
// fields sit at bytes 8 to 56, which a reader may prefetch.
inline ViewportGeometryHead decode_geometry_head(const uint8_t* bytes) {
    const auto i64_at = [bytes](uint64_t at) { return std::bit_cast<int64_t>(load_le<uint64_t>(bytes + at)); };
    return {load_le<uint64_t>(bytes + 8), {Vector2i{{i64_at(24), i64_at(32)}}, Vector2i{{i64_at(40), i64_at(48)}}}};
}

// 160 bytes.
void encode_placement_record(const ViewportPlacementRecord& record, uint8_t* out);
// False for a short record, a non-finite rotation, scaling, base or step, an `x_reflection` word
// other than 0 or 1, a repetition kind other than 0 or 1, a non-zero pad word, or a reader not
// ending exactly at 160 bytes.
bool decode_placement_record(const uint8_t* bytes, uint64_t size, ViewportPlacementRecord& out);

// 144 bytes.
void encode_sidecar_chunk(const SidecarChunk& chunk, uint8_t* out);
bool decode_sidecar_chunk(const uint8_t* bytes, uint64_t size, SidecarChunk& out);

// --- manifest (section 16) ----------------------------------------------------------------------
// Its header, then one summary per cell, the cells' layer lists (ascending layer indices, cell by
// cell) and the chunk descriptors. Whether the counts fit the sections is for the manifest's
// validation; the codecs check only what makes a manifest one of ours.

// Totals count logical elements (quad-coded ones included); stored counts what the file holds.
struct SidecarManifestCounts {
    uint64_t chunks = 0;
    uint64_t cells = 0;
    uint64_t cell_layer_entries = 0;
    uint64_t geometries = 0;
    uint64_t placements = 0;
    uint64_t coordinate_total = 0;
    uint64_t coordinates_stored = 0;
    uint64_t ring_end_total = 0;
    uint64_t ring_ends_stored = 0;
    uint64_t mesh_vertex_total = 0;
    uint64_t mesh_vertices_stored = 0;
    uint64_t triangle_total = 0;
    uint64_t triangles_stored = 0;
    uint64_t edge_total = 0;
    uint64_t edges_stored = 0;
    uint64_t repetition_points = 0;
    uint64_t buckets = 0;
    uint64_t entries = 0;
    uint64_t quads = 0;
};

// 176 bytes.
void encode_manifest_header(const SidecarManifestCounts& counts, uint8_t* out);
// False for a short header, another magic or version, or record sizes other than 176, 136 and 144.
bool decode_manifest_header(const uint8_t* bytes, uint64_t size, SidecarManifestCounts& out);

// What the manifest says of one cell; everything about its own geometry, implicit rectangles
// included. `own_bounds` means something only with `has_own_geometry`.
struct SidecarCellSummary {
    Box2i own_bounds{};
    bool has_own_geometry = false;
    uint64_t depth = 0;  // longest placement chain from an unplaced cell down to this one
    uint64_t triangle_total = 0;
    uint64_t edge_total = 0;
    uint64_t layer_run_count = 0;
    uint64_t first_layer_entry = 0;
    uint64_t layer_entry_count = 0;
    ViewportCellGrid grid;
};

// 136 bytes.
void encode_cell_summary(const SidecarCellSummary& summary, uint8_t* out);
// False for a short record, a flag other than 0 or 1, or a non-zero pad word.
bool decode_cell_summary(const uint8_t* bytes, uint64_t size, SidecarCellSummary& out);

// --- variable-length records of the sections read whole -------------------------------------
// Each decoder reads one record at the cursor and refuses values no writer writes; the caller
// checks that its section ends exactly after the last record. Counts in front of the records are
// read with `sidecar_read_count` and these minimum sizes.

inline constexpr uint64_t sidecar_cell_record_min_size = 152;
inline constexpr uint64_t sidecar_layer_record_min_size = 32;
inline constexpr uint64_t sidecar_label_record_min_size = 72;
inline constexpr uint64_t sidecar_port_record_min_size = 88;

// Section 1: what the file was made from.
struct SidecarSource {
    std::string path;  // canonical path text of the layout file
    uint64_t size = 0;
    uint64_t write_time = 0;
    bool top_requested = false;
    std::string requested_top;  // empty when none was requested
    std::string resolved_top;
    uint64_t technology = 0;  // fingerprint of the technology's layer table
};

void encode_sidecar_source(const SidecarSource& source, std::vector<uint8_t>& out);
// False for a short record or a requested flag other than 0 or 1.
bool decode_sidecar_source(SidecarReader& reader, SidecarSource& out);

void encode_cell_record(const ViewportCellRecord& cell, std::vector<uint8_t>& out);
// False for a short record, `bounds_valid` other than 0 or 1, or `geometry_slot` below -1.
bool decode_cell_record(SidecarReader& reader, ViewportCellRecord& out);

void encode_layer_record(const ViewportLayerRecord& layer, std::vector<uint8_t>& out);
// False for a short record or a pattern above 15.
bool decode_layer_record(SidecarReader& reader, ViewportLayerRecord& out);

void encode_label_record(const ViewportLabelRecord& label, std::vector<uint8_t>& out);
// False for a short record, a rotation or scaling that is not finite, an anchor outside
// {0, 1, 2, 4, 5, 6, 8, 9, 10}, or `x_reflection` other than 0 or 1.
bool decode_label_record(SidecarReader& reader, ViewportLabelRecord& out);

void encode_port_record(const ViewportPortRecord& port, std::vector<uint8_t>& out);
// False for a short record, a kind above 2, flags above 7, or an input vector that is not finite.
bool decode_port_record(SidecarReader& reader, ViewportPortRecord& out);

}  // namespace tessel
