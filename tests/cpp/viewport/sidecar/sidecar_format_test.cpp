// The sidecar's cursor never reads past its range, its records decode only when well formed, and
// its header and section table refuse foreign, truncated and extended files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>
#include <limits>
#include <string>
#include <vector>

#include "../record_tables.hpp"
#include "../sidecar_test_image.hpp"
#include "viewport/scene/quad_code.hpp"

namespace tessel::test_sidecar_format {
namespace {

using test_support::describe;

// Each value takes eight bytes, so the result is 8 × count bytes long and a read limit can be
// counted off from it. Doubles come in as bit_cast patterns, negative integers as their wrapped
// unsigned value.
std::vector<uint8_t> u64_bytes(std::initializer_list<uint64_t> values) {
    std::vector<uint8_t> out;
    for (const uint64_t v : values) {
        uint8_t b[8];
        store_le(b, v);
        out.insert(out.end(), b, b + 8);
    }
    return out;
}

TEST(SidecarReader, APointNeedsSixteenBytesAndAFailedHalfStaysConsumed) {
    // uint64_t(-9) wraps to 2^64 - 9, the two's complement pattern of -9, so the signed read gives
    // -9 back.
    std::vector<uint8_t> bytes = u64_bytes({7, uint64_t(-9)});
    SidecarReader whole{bytes.data(), 16, 0};
    Vector2i point;
    EXPECT_TRUE(sidecar_read_point(whole, point));
    EXPECT_EQ(point, (Vector2i{{7, -9}}));
    EXPECT_EQ(whole.position, 16u);

    // The limit of 15 leaves 7 bytes for y. x is read and moves the cursor to 8, then y fails, and
    // the cursor is not rewound. A caller that goes on after a failure therefore stands in the
    // middle of a record.
    SidecarReader short_by_one{bytes.data(), 15, 0};
    EXPECT_FALSE(sidecar_read_point(short_by_one, point));
    EXPECT_EQ(short_by_one.position, 8u);

    // A box is two points, 32 bytes. The 16 bytes hold exactly the first, so the second fails with
    // nothing left and the cursor stays at 16.
    SidecarReader box_reader{bytes.data(), 16, 0};
    Box2i box;
    EXPECT_FALSE(sidecar_read_box(box_reader, box));
    EXPECT_EQ(box_reader.position, 16u);
}

TEST(SidecarReader, FinitePointsRefuseNaNAndInfinityButTakeTheExtremes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, y;
        bool ok;
        uint64_t consumed;
    };
    // NaN in y is noticed only after both halves are read, hence 16 consumed; infinity in x fails
    // after 8. The largest magnitudes and negative zero are finite and must pass.
    for (const Case& c : std::vector<Case>{{1.0, nan, false, 16}, {-1e308, 1e308, true, 16}, {inf, 0.0, false, 8},
                                           {-std::numeric_limits<double>::max(), -0.0, true, 16}}) {
        // bit_cast carries the exact pattern of NaN and infinity into the buffer; a numeric
        // conversion to an integer would be undefined for them.
        std::vector<uint8_t> bytes = u64_bytes({std::bit_cast<uint64_t>(c.x), std::bit_cast<uint64_t>(c.y)});
        SidecarReader reader{bytes.data(), bytes.size(), 0};
        Vector2d point;
        EXPECT_EQ(sidecar_read_finite_point(reader, point), c.ok) << c.x << " " << c.y;
        if (c.ok) {
            EXPECT_EQ(point, (Vector2d{{c.x, c.y}}));
        }
        // A failing x stops before y is read; the values read stay consumed.
        EXPECT_EQ(reader.position, c.consumed);
    }
}

TEST(SidecarReader, StringsAndCountsAreBoundedByTheBytesLeft) {
    // A string is an 8-byte length followed by its text. The length 3 covers a, b and c out of 12
    // bytes, so the cursor ends at 11 and d remains as the one byte left.
    std::vector<uint8_t> bytes = u64_bytes({3});
    bytes.insert(bytes.end(), {'a', 'b', 'c', 'd'});
    SidecarReader reader{bytes.data(), bytes.size(), 0};
    std::string text;
    EXPECT_TRUE(sidecar_read_string(reader, text));
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(reader.left(), 1u);

    // Length 5 is one more than the four text bytes present. The last length is there for the
    // arithmetic: 8 + (2^64 - 1) wraps to 7, which lies inside the 12-byte buffer, so a length has
    // to be compared with the bytes left and not added to the position first.
    for (const uint64_t length : {uint64_t(5), uint64_t(1) << 62, ~uint64_t(0)}) {
        std::vector<uint8_t> lying = u64_bytes({length});
        lying.insert(lying.end(), {'x', 'y', 'z', 'w'});
        SidecarReader r{lying.data(), lying.size(), 0};
        // The text put in beforehand shows that a refused read does not touch the output string,
        // not even to clear it.
        std::string out = "kept";
        EXPECT_FALSE(sidecar_read_string(r, out)) << length;
        EXPECT_EQ(out, "kept");
    }
    // Three records of at least 8 bytes fit in 24 bytes, four do not.
    for (const auto& [count, ok] : std::vector<std::pair<uint64_t, bool>>{{3, true}, {4, false}, {~uint64_t(0), false}}) {
        // The count itself uses the first 8 of the 32 bytes. What remains is 24, so 3 × 8 fits
        // exactly and 4 × 8 = 32 does not.
        std::vector<uint8_t> b = u64_bytes({count, 0, 0, 0});
        SidecarReader r{b.data(), b.size(), 0};
        uint64_t out = 0;
        // The 8 is the least size one record can have. Passing this check only bounds the count by
        // the bytes left, which keeps a reservation based on it in proportion to the file; the
        // records themselves still have to decode.
        EXPECT_EQ(sidecar_read_count(r, 8, out), ok) << count;
        if (ok) {
            EXPECT_EQ(out, count);
        }
    }
}

TEST(SidecarRecords, GeometryRecordsRoundTripWithTheirFixedOffsets) {
    // The ranges and ids get values that differ from one another, so two fields exchanged on the
    // way out or back make the final comparison fail.
    ViewportGeometryRecord record;
    record.cell = 3;
    record.layer = 1;
    record.source_type = viewport_source_path;
    record.bounds = {{{-5, -6}}, {{7, 8}}};
    record.coordinate_range = {40, 4};
    record.ring_range = {9, 1};
    record.mesh_vertex_range = {41, 4};
    record.triangle_range = {12, 2};
    record.edge_range = {44, 4};
    record.tag = 0xABCDEF;
    record.quad_coded = true;
    // 0xE4 holds the corners 0, 1, 2, 3 in two bits each from the low end, once for the outline
    // and once for the mesh. The triangle bits stay zero, which names one corner three times; the
    // record decoder takes the code as it is, and judging it is left to is_valid_quad_code.
    record.quad_code = 0xE4 | (0xE4 << 8);
    uint8_t bytes[sidecar_geometry_record_size];
    encode_geometry_record(record, 5, bytes);
    // The raw bytes are checked at fixed offsets because a round trip alone would still pass if
    // encoder and decoder moved a field together, while files already written would no longer be
    // readable.
    EXPECT_EQ(load_le<uint32_t>(bytes + 20), 11u);
    EXPECT_EQ(load_le<uint64_t>(bytes + 64), record.quad_code);
    EXPECT_EQ(load_le<uint64_t>(bytes + 136), record.tag);
    ViewportGeometryRecord back;
    uint32_t flags = 0;
    ASSERT_TRUE(decode_geometry_record(bytes, sizeof(bytes), back, flags));
    EXPECT_EQ(flags, 11u);
    EXPECT_TRUE(back == record) << describe(back);

    EXPECT_FALSE(decode_geometry_record(bytes, sizeof(bytes) - 1, back, flags));
    // The extra 8 bytes are zero and the first 144 are the valid record, so only the length can
    // cause the refusal.
    uint8_t longer[sidecar_geometry_record_size + 8] = {};
    std::memcpy(longer, bytes, sizeof(bytes));
    EXPECT_FALSE(decode_geometry_record(longer, sizeof(longer), back, flags)) << "a record ends exactly at 144 bytes";
    // The size is right again here, so the refusal comes from the value 4 in the 32-bit word at
    // offset 16 alone.
    store_le(bytes + 16, uint32_t(4));
    EXPECT_FALSE(decode_geometry_record(bytes, sizeof(bytes), back, flags));
}

TEST(SidecarRecords, PlacementRecordsRefuseWhatNoWriterWrites) {
    ViewportPlacementRecord record;
    record.parent_cell = 1;
    record.child_cell = 2;
    record.origin = {{-3, 4}};
    record.rotation = 270.0;
    record.scaling = 0.5;
    record.x_reflection = true;
    record.columns = 2;
    record.rows = 1;
    // The point list is described as 2 columns by 1 row, in agreement with the 2 points in
    // point_range.
    record.repetition_kind = viewport_repetition_points;
    record.base = {{1.5, -2.5}};
    record.point_range = {6, 2};
    record.tag = 77;
    // These bytes are never changed after encoding. Each damage works on its own copy, so no case
    // can be refused because of an earlier one.
    uint8_t sound[sidecar_placement_record_size];
    encode_placement_record(record, sound);
    ViewportPlacementRecord back;
    ASSERT_TRUE(decode_placement_record(sound, sizeof(sound), back));
    EXPECT_TRUE(back == record) << describe(back);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Damage {
        const char* name;
        uint64_t offset;
        uint64_t width;
        uint64_t value;
    };
    // Offsets count from the start of the record, which has a fixed size. The values sit just
    // outside what is accepted: a flag may be 0 or 1, so 2 fails, and the pad word has to be zero,
    // so 1 fails.
    for (const Damage& d : std::vector<Damage>{{"rotation NaN", 32, 8, std::bit_cast<uint64_t>(nan)},
                                               {"row step infinite", 128, 8, std::bit_cast<uint64_t>(HUGE_VAL)},
                                               {"x reflection 2", 48, 8, 2},
                                               {"repetition kind 2", 80, 4, 2},
                                               {"pad word", 84, 4, 1}}) {
        uint8_t bytes[sidecar_placement_record_size];
        std::memcpy(bytes, sound, sizeof(bytes));
        // The kind at 80 and the pad at 84 are neighbouring 32-bit words. An 8-byte store at
        // either would run into the field behind it and blur which value was refused.
        if (d.width == 8) store_le(bytes + d.offset, d.value);
        else store_le(bytes + d.offset, uint32_t(d.value));
        EXPECT_FALSE(decode_placement_record(bytes, sizeof(bytes), back)) << d.name;
    }
    EXPECT_FALSE(decode_placement_record(sound, sizeof(sound) - 8, back));
}

// Encodes with `encode`, checks the size the format gives, decodes the bytes back exactly, then
// applies each damage (offset from the end of the record, new 32- or 64-bit value) and expects a refusal.
template <typename Record, typename Encode, typename Decode>
Record round_trip(const Record& record, uint64_t expected_size, Encode encode, Decode decode,
                  const std::vector<std::tuple<const char*, uint64_t, uint64_t, int>>& damages) {
    std::vector<uint8_t> bytes = {0xEE};  // records follow whatever came before
    encode(record, bytes);
    // The leading 0xEE is not part of the record, hence the 1. It must still be there afterwards,
    // so an encoder has to append and not overwrite.
    EXPECT_EQ(bytes.size(), 1 + expected_size);
    Record back{};
    // Reading starts at position 1 and the second value is the end of the buffer, not a length
    // from that position. at_end() then proves that the decoder consumed the record to its last
    // byte.
    SidecarReader reader{bytes.data(), bytes.size(), 1};
    EXPECT_TRUE(decode(reader, back));
    EXPECT_TRUE(reader.at_end());
    // The bytes are unchanged and only the limit moves, so this also covers a record whose last
    // field is cut in the middle.
    SidecarReader short_reader{bytes.data(), bytes.size() - 1, 1};
    Record ignored{};
    EXPECT_FALSE(decode(short_reader, ignored)) << "one byte short";
    for (const auto& [name, from_end, value, width] : damages) {
        std::vector<uint8_t> damaged = bytes;
        // Counting from the end spares the callers the strings in front. In a 74-byte label
        // record, 16 from the end is byte 58 of the record, whatever comes before it.
        uint8_t* at = damaged.data() + damaged.size() - from_end;
        if (width == 4) {
            store_le(at, uint32_t(value));
        } else {
            store_le(at, value);
        }
        // The damaged copy keeps its length, so the refusal can only come from the new value.
        SidecarReader r{damaged.data(), damaged.size(), 1};
        EXPECT_FALSE(decode(r, ignored)) << name;
    }
    // The helper checks size, consumption and refusals but compares no fields; each caller has to
    // compare the ones it cares about on the returned record.
    return back;
}

TEST(SidecarRecords, SmallSectionRecordsRoundTripAndRefuseWhatNoWriterWrites) {
    SidecarSource source{"/designs/chip.gds", 123456, 1700000000, true, "TOP", "TOP", 0xFEEDFACE};
    // Seven 8-byte words make the 56: three string lengths, size, time, flag and technology. The
    // path adds 17 bytes and each name 3. The flag lies 38 bytes from the end, behind it the
    // requested name (8 + 3), the resolved name (8 + 3) and the technology (8).
    const SidecarSource s = round_trip(source, 56 + 17 + 3 + 3, encode_sidecar_source, decode_sidecar_source,
                                       {{"requested flag 2", 8 + 8 + 3 + 8 + 3 + 8, 2, 8}});
    EXPECT_EQ(s.path, source.path);
    EXPECT_EQ(s.write_time, source.write_time);
    EXPECT_TRUE(s.top_requested);
    EXPECT_EQ(s.resolved_top, "TOP");
    EXPECT_EQ(s.technology, source.technology);

    ViewportCellRecord cell;
    cell.name = "ring_resonator";
    cell.bounds = {{{-10, -20}}, {{30, 40}}};
    cell.bounds_valid = true;
    cell.geometry_slot = 3;
    cell.geometry_range = {5, 6};
    cell.port_range = {7, 8};
    cell.effective_instance_count = 99;
    // The 14 is the length of the name. bounds_valid is the 14th word from the end and the slot
    // the 13th. A slot may be -1 for none, so -2 is the first value refused, stored as its wrapped
    // unsigned pattern.
    const ViewportCellRecord c = round_trip(cell, 152 + 14, encode_cell_record, decode_cell_record,
                                            {{"bounds_valid 2", 8 * 14, 2, 8}, {"slot -2", 8 * 13, uint64_t(-2), 8}});
    EXPECT_EQ(c.name, cell.name);
    EXPECT_EQ(c.bounds, cell.bounds);
    EXPECT_EQ(c.geometry_slot, 3);
    EXPECT_EQ(c.port_range, cell.port_range);
    EXPECT_EQ(c.effective_instance_count, 99u);

    ViewportLayerRecord layer;
    layer.layer = {11, 2};
    layer.name = "WG";
    layer.description = "waveguide core";
    layer.color = {1, 2, 3, 4};
    layer.pattern = LayerPattern(15);
    // The name adds 2 bytes and the description 14. The pattern is the last 4 bytes of the record;
    // 15 is accepted above and 16 refused, which pins the upper end of its range.
    const ViewportLayerRecord l = round_trip(layer, 32 + 2 + 14, encode_layer_record, decode_layer_record,
                                             {{"pattern 16", 4, 16, 4}});
    EXPECT_EQ(l.layer, layer.layer);
    EXPECT_EQ(l.description, layer.description);
    EXPECT_EQ(l.color, layer.color);
    EXPECT_EQ(l.pattern, layer.pattern);

    ViewportLabelRecord label;
    label.cell = 2;
    label.layer = 1;
    label.text = "in";
    label.origin = {{-4, 5}};
    label.rotation = 45.0;
    label.scaling = 2.0;
    label.anchor = 10;
    label.x_reflection = true;
    label.tag = 31;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An anchor is two 2-bit fields, each of which may be 0, 1 or 2. 3, 7 and 11 all have both low
    // bits set and are refused, while 10, binary 1010, has 2 in both fields and is the largest
    // valid anchor.
    const ViewportLabelRecord a = round_trip(
        label, 72 + 2, encode_label_record, decode_label_record,
        {{"anchor 3", 16, 3, 4}, {"anchor 7", 16, 7, 4}, {"anchor 11", 16, 11, 4}, {"x reflection 2", 12, 2, 4},
         {"rotation NaN", 32, std::bit_cast<uint64_t>(nan), 8}, {"scaling infinite", 24, std::bit_cast<uint64_t>(HUGE_VAL), 8}});
    EXPECT_EQ(a.text, "in");
    EXPECT_EQ(a.origin, label.origin);
    EXPECT_EQ(a.anchor, 10u);
    EXPECT_TRUE(a.x_reflection);
    EXPECT_EQ(a.tag, 31u);

    ViewportPortRecord port;
    port.cell = 1;
    port.name = "opt1";
    port.kind = viewport_port_fiber;
    port.center = {{1, -2, 3}};
    port.input_vector = {{0.0, -1.0, 0.0}};
    port.bend_radius = 500;
    port.width = 45;
    port.extended = true;
    port.inverted = true;
    // Kind and flags are adjacent 32-bit words, 72 and 68 bytes from the end. The record has three
    // booleans, and 8 sets the first bit above them, which has to be zero.
    const ViewportPortRecord p = round_trip(
        port, 88 + 4, encode_port_record, decode_port_record,
        {{"kind 3", 72, 3, 4}, {"flags 8", 68, 8, 4}, {"input vector NaN", 24, std::bit_cast<uint64_t>(nan), 8}});
    EXPECT_EQ(p.name, "opt1");
    EXPECT_EQ(p.kind, viewport_port_fiber);
    EXPECT_EQ(p.center, port.center);
    EXPECT_EQ(p.input_vector, port.input_vector);
    // Electrical stays false while the other two flags are set, so exchanged flag bits would show
    // up here.
    EXPECT_FALSE(p.electrical);
    EXPECT_TRUE(p.extended);
    EXPECT_TRUE(p.inverted);
    EXPECT_EQ(p.width, 45);
}

TEST(SidecarManifest, HeaderSummariesAndDescriptorsReadBackFromAWrittenImage) {
    ViewportScene scene;
    scene.cells.resize(2);
    scene.cell_layers = {{}, {}};
    scene.cell_levels = {0, 1};
    ViewportBulkTables& t = scene.bulk_tables();
    t.repetition_points = {{{1, 2}}, {{3, 4}}, {{5, 6}}};
    // The second cell gets the spill head -1, meaning no list. It is read back below both as a
    // decoded value and as raw bytes.
    t.cell_grids = {ViewportCellGrid{}, ViewportCellGrid{0, 0, 0, 0, 0, 0, -1}};
    const test_support::SidecarImage image = test_support::make_sidecar_image(scene, {});
    const SidecarSectionSpan span = image.layout.sections[sidecar_section_manifest];
    const uint8_t* manifest = image.bytes.data() + span.offset;
    SidecarManifestCounts counts;
    ASSERT_TRUE(decode_manifest_header(manifest, span.size, counts));
    EXPECT_EQ(counts.cells, 2u);
    EXPECT_EQ(counts.repetition_points, 3u);
    EXPECT_EQ(counts.chunks, image.chunks.size());
    ASSERT_EQ(span.size, sidecar_manifest_header_size + 2 * sidecar_cell_summary_size +
                             counts.chunks * sidecar_chunk_descriptor_size);
    // A cell without own geometry: flag 0, no layer entries, the grid with no buckets and no spill list.
    SidecarCellSummary summary;
    // Summaries follow the header in cell order, so skipping one of them lands on cell 1, whose
    // level is 1.
    ASSERT_TRUE(decode_cell_summary(manifest + sidecar_manifest_header_size + sidecar_cell_summary_size,
                                    sidecar_cell_summary_size, summary));
    EXPECT_FALSE(summary.has_own_geometry);
    EXPECT_EQ(summary.depth, 1u);
    EXPECT_EQ(summary.layer_entry_count, 0u);
    EXPECT_EQ(summary.grid, (ViewportCellGrid{0, 0, 0, 0, 0, 0, -1}));
    // The spill head is the last 8 bytes of a summary. -1 must be stored as all ones, the signed
    // 64-bit pattern, and not as a zero or a separate flag.
    EXPECT_EQ(load_le<uint64_t>(manifest + sidecar_manifest_header_size + 2 * sidecar_cell_summary_size - 8),
              ~uint64_t(0));
    SidecarChunk chunk;
    // Descriptors close the manifest, so the last one is found by going back one descriptor from
    // its end.
    ASSERT_TRUE(decode_sidecar_chunk(manifest + span.size - sidecar_chunk_descriptor_size,
                                     sidecar_chunk_descriptor_size, chunk));
    EXPECT_EQ(chunk.section, sidecar_section_repetition_points);
    EXPECT_EQ(chunk.count, 3u);
    // Section 14 holds the repetition points: 3 points of two 8-byte integers are 48 bytes. The
    // hash covers exactly those, without anything that follows them in the file.
    EXPECT_EQ(chunk.hash, fnv1a64(image.bytes.data() + image.layout.sections[14].offset, 48));

    // Every entry changes one 32-bit header word. The three sizes are stored in the header and
    // compared, so a manifest whose records have another size is refused before any record is
    // located with the wrong stride.
    for (const auto& [name, offset, value] : std::vector<std::tuple<const char*, uint64_t, uint32_t>>{
             {"sidecar magic", 0, 0x53564556u}, {"version 2", 4, 0x00010002u}, {"pad", 8, 1},
             {"header size", 12, 168}, {"summary size", 16, 128}, {"descriptor size", 20, 136}}) {
        std::vector<uint8_t> bytes(manifest, manifest + sidecar_manifest_header_size);
        store_le(bytes.data() + offset, value);
        EXPECT_FALSE(decode_manifest_header(bytes.data(), bytes.size(), counts)) << name;
    }
    EXPECT_FALSE(decode_manifest_header(manifest, sidecar_manifest_header_size - 1, counts));
    std::vector<uint8_t> cell(manifest + sidecar_manifest_header_size,
                              manifest + sidecar_manifest_header_size + sidecar_cell_summary_size);
    // Offset 32 is the own-geometry flag, right behind the four 8-byte bounds values. It may be 0
    // or 1 only.
    store_le(cell.data() + 32, uint32_t(2));
    EXPECT_FALSE(decode_cell_summary(cell.data(), cell.size(), summary));
}

TEST(QuadCode, ValidityOfCodes) {
    // Outline and mesh corners 0..3; triangles (0,1,2) and (0,2,3); edges the four sides.
    const uint64_t sound = 0xE4 | (0xE4 << 8) | (uint64_t(0b100100) << 16) | (uint64_t(0b111000) << 22) |
                           (uint64_t(0b0100) << 28) | (uint64_t(0b1001) << 32) | (uint64_t(0b1110) << 36) |
                           (uint64_t(0b0011) << 40);
    // Clears the field at `bit` and puts the value there. The value has to fit the mask, as excess
    // bits would be or-ed into the next field. with_field(0, 0xFF, 0x1B) replaces only the outline
    // and keeps mesh, triangles and edges.
    const auto with_field = [&](uint32_t bit, uint64_t width_mask, uint64_t value) {
        return (sound & ~(width_mask << bit)) | (value << bit);
    };
    struct Case {
        const char* name;
        uint64_t code;
        bool valid;
    };
    // Corners take two bits, lowest first: outline at bit 0, mesh at 8, triangles at 16 and 22,
    // edges from 28 in steps of 4, so bit 44 is the first unused one. 0xA4 reads 0, 1, 2, 2 and
    // repeats a corner. The edge 0b1000 joins 0 and 2, a diagonal, and 0b0100 at bit 32 names the
    // side 0-1 a second time.
    for (const Case& c : std::vector<Case>{
             {"counter-clockwise", sound, true},
             {"clockwise outline", with_field(0, 0xFF, 0x1B), true},  // 3, 2, 1, 0
             {"bit 44", sound | (uint64_t(1) << 44), false},
             {"outline crossing", with_field(0, 0xFF, 0xD8), false},  // 0, 2, 1, 3
             {"outline repeats a corner", with_field(0, 0xFF, 0xA4), false},
             {"mesh repeats a corner", with_field(8, 0xFF, 0xA4), false},
             {"triangle repeats a vertex", with_field(16, 0x3F, 0b000100), false},
             {"both triangles alike", with_field(22, 0x3F, 0b100100), false},
             {"triangles on the other diagonal", with_field(16, 0xFFF, 0b111001'110100), true},  // (0,1,3), (1,2,3)
             {"edge across the diagonal", with_field(28, 0xF, 0b1000), false},
             {"two edges on one side", with_field(32, 0xF, 0b0100), false},
         }) {
        EXPECT_EQ(is_valid_quad_code(c.code), c.valid) << c.name;
    }
}

TEST(SidecarLayout, TheWrittenLayoutReadsBackAndEveryForeignFileIsRefused) {
    ViewportScene scene;  // no tables: every chunked section empty, the others placeholders
    scene.top_cell = 0;
    scene.instance_count = 12;
    const test_support::SidecarImage image = test_support::make_sidecar_image(scene, {});
    SidecarLayout layout;
    ASSERT_TRUE(read_sidecar_layout(image.bytes.data(), image.bytes.size(), layout));
    EXPECT_EQ(layout.total_size, image.bytes.size());
    EXPECT_EQ(layout.sections[1].offset, sidecar_sections_offset);
    EXPECT_EQ(layout.sections[2].size, 16u);
    EXPECT_EQ(layout.sections[sidecar_section_placements].size, 0u);  // kept, empty
    // The hash kept in the layout is compared with one computed afresh over the same bytes, which
    // ties the writer and the hash function to the same selection of sections.
    EXPECT_EQ(layout.content_hash, sidecar_content_hash(image.bytes.data(), layout));

    struct Damage {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
    };
    // Both helpers return a closure that copies `at` and `v`. It runs long after the helper has
    // returned, so capturing by reference would leave it with dead parameters. The type of `v`
    // decides how many bytes are written.
    const auto put32 = [](uint64_t at, uint32_t v) { return [=](std::vector<uint8_t>& b) { store_le(b.data() + at, v); }; };
    const auto put64 = [](uint64_t at, uint64_t v) { return [=](std::vector<uint8_t>& b) { store_le(b.data() + at, v); }; };
    // Section n has its 24-byte entry at table + (n - 1) × 24: id at 0, pad at 4, offset at 8,
    // size at 16. So table + 24 + 8 is the offset of section 2.
    const uint64_t table = sidecar_header_size;
    // The table ends at 40 + 16 × 24 = 424 bytes, so cutting to 200 falls inside it and cutting to
    // 12 inside the header. The size near 2^64 makes offset + size wrap to 9 below the offset, a
    // value that looks harmless unless the check avoids the overflow.
    for (const Damage& d : std::vector<Damage>{
             {"truncated by one byte", [](std::vector<uint8_t>& b) { b.pop_back(); }},
             {"one byte appended", [](std::vector<uint8_t>& b) { b.push_back(0); }},
             {"cut inside the section table", [](std::vector<uint8_t>& b) { b.resize(200); }},
             {"cut inside the header", [](std::vector<uint8_t>& b) { b.resize(12); }},
             {"foreign magic", [](std::vector<uint8_t>& b) { b[3] = 'X'; }},
             {"manifest magic in front", [](std::vector<uint8_t>& b) { b[3] = 'M'; }},
             {"major version 2", [](std::vector<uint8_t>& b) { store_le(b.data() + 4, uint16_t(2)); }},
             {"minor version 2", [](std::vector<uint8_t>& b) { store_le(b.data() + 6, uint16_t(2)); }},
             {"big-endian mark", put32(8, 0x04030201)},
             {"fifteen sections", put32(12, 15)},
             {"header size 48", put64(16, 48)},
             {"total size one more", put64(24, 0)},
             {"section ids swapped", put32(table + 24, 3)},
             {"non-zero pad in an entry", put32(table + 4, 1)},
             {"gap before section 2", put64(table + 24 + 8, sidecar_sections_offset + 100)},
             {"last section past the end", put64(table + 15 * 24 + 16, 1u << 20)},
             {"a section size near 2^64", put64(table + 2 * 24 + 16, ~uint64_t(0) - 8)},
         }) {
        std::vector<uint8_t> bytes = image.bytes;
        d.change(bytes);
        SidecarLayout out;
        EXPECT_FALSE(read_sidecar_layout(bytes.data(), bytes.size(), out)) << d.name;
    }
}

TEST(SidecarLayout, TheContentHashCoversTheTableAndTheSmallSectionsOnly) {
    ViewportScene scene;
    const test_support::SidecarImage image = test_support::make_sidecar_image(scene, {});
    const uint64_t stored = image.layout.content_hash;
    // Header bytes are not hashed; a change in the table or in sections 1-4, 7, 8, 16 is seen.
    for (const auto& [name, offset, hashed] : std::vector<std::tuple<const char*, uint64_t, bool>>{
             {"header", 24, false},
             {"section table", sidecar_header_size + 5, true},
             {"scene header", image.layout.sections[2].offset + 8, true},
             {"labels", image.layout.sections[7].offset, true},
             {"manifest", image.layout.sections[16].offset + 30, true}}) {
        std::vector<uint8_t> bytes = image.bytes;
        bytes[offset] ^= 0x01;
        // The layout passed is that of the untouched image, so the sections are found where they
        // were written even when the flipped bit lies in the table.
        EXPECT_EQ(sidecar_content_hash(bytes.data(), image.layout) != stored, hashed) << name;
    }
}
}  // namespace
}  // namespace tessel::test_sidecar_format
