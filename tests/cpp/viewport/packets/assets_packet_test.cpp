// Assets packet: the frame and its section order, resident assets and overlay definitions byte by
// byte, the packet limits, and equal bytes from memory, a mapped scene and many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../sidecar_test_image.hpp"
#include "core/byte_order.hpp"
#include "core/error_handler.hpp"
#include "sketch_scene.hpp"
#include "viewport/packets/assets_packet.hpp"
#include "viewport/packets/atlas_recipe_section.hpp"
#include "viewport/packets/nonresident_edges.hpp"
#include "viewport/packets/scene_geometry.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_assets_packet {
namespace {

using test_support::square;
using test_support::um;

// Calls the assets packet writer on small sketched scenes and compares the little-endian result
// with offsets and values worked out by hand. A shared helper writes a packet, checks its frame
// and cuts it into four views, so the tests can address each section from its own byte 0. The
// views point into the packet's byte vector and are usable only while that vector lives. Most
// expected numbers come from one three-cell scene with two resident cells, and a test that needs a
// special case alters its own scene before writing. Failure shows as an empty byte vector, with
// the message held beside it.
struct Bytes {
    const uint8_t* p = nullptr;
    uint64_t size = 0;
    // Offsets count from the start of the view and are not checked against size, so a test asserts
    // the section's size or counts before it reads deep into it.
    uint32_t u32(uint64_t at) const { return load_le<uint32_t>(p + at); }
    uint64_t u64(uint64_t at) const { return load_le<uint64_t>(p + at); }
    float f32(uint64_t at) const { return load_le_f32(p + at); }
    double f64(uint64_t at) const { return load_le_f64(p + at); }
    std::vector<uint8_t> copy() const { return {p, p + size}; }
};

// Moving a packet keeps the views good, because the vector hands over its buffer. A copied packet
// would still have views into the buffer of the packet it was copied from.
struct Packet {
    std::vector<uint8_t> bytes;
    std::string error;
    // Indexed by position in the section table, not by section ID: index 1 is section 4 and index
    // 3 is section 10.
    Bytes sections[4];
};

// Writes and unframes the packet, checking the frame on the way: kind 1, flags 0, four sections
// 1, 4, 6, 10 back to back.
Packet write(const ViewportScene& scene, uint64_t generation = 0) {
    Packet out;
    ErrorHandler errors;
    out.bytes = write_assets_packet(scene, generation, errors);
    out.error = errors.message;
    // No bytes means the write failed. The views then stay null with size 0, so callers look at
    // bytes before they touch a section.
    if (out.bytes.empty()) return out;
    const Bytes frame{out.bytes.data(), out.bytes.size()};
    EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.begin() + 4), "VELV");
    EXPECT_EQ(frame.u32(4), 1u);
    EXPECT_EQ(load_le<uint16_t>(frame.p + 8), 1u);
    EXPECT_EQ(load_le<uint16_t>(frame.p + 10), 0u);
    EXPECT_EQ(frame.u32(12), 4u);
    EXPECT_EQ(frame.u64(16), generation);
    EXPECT_EQ(frame.u64(24), out.bytes.size());
    const uint32_t ids[] = {1, 4, 6, 10};
    // The first section starts right after the 32-byte header and four 24-byte table entries, at
    // byte 128.
    uint64_t offset = 32 + 4 * 24;
    for (int k = 0; k < 4; ++k) {
        const uint64_t entry = 32 + 24 * k;
        EXPECT_EQ(frame.u32(entry), ids[k]);
        EXPECT_EQ(frame.u32(entry + 4), 0u);
        // Each stated offset must equal the running sum of the sizes before it, which rules out
        // gaps, padding and overlap.
        EXPECT_EQ(frame.u64(entry + 8), offset);
        out.sections[k] = {frame.p + frame.u64(entry + 8), frame.u64(entry + 16)};
        offset += frame.u64(entry + 16);
    }
    // The last section has to end exactly where the packet does, so no trailing bytes pass
    // unnoticed.
    EXPECT_EQ(offset, out.bytes.size());
    return out;
}

// Works out the size of section 1 from its own counts. A slot costs 68 bytes: 16 for its two draw
// ranges, 48 for its record and 4 for its run count. A vertex costs 20, 8 for position and 12 for
// colour. The fixed 16 are three leading counts and the total run count, which sits after the
// vertex data, so the other counts are needed to find it. Each run adds 16.
uint64_t resident_size(const Bytes& s) {
    const uint64_t slots = s.u32(0), t = s.u32(4), e = s.u32(8);
    return 16 + 68 * slots + 20 * (t + e) + 16 * uint64_t(s.u32(12 + 64 * slots + 20 * (t + e)));
}

// Results are compared for exact equality, so this has to be the same single-precision division
// that gives the packet's value.
float channel(uint8_t byte) { return float(byte) / 255.0f; }

// Cell 0 "stack": squares on layers A, A, B, A (A = record 0, B = record 1);
// cell 1 "far": one square, never resident; cell 2 "leaf": squares on B, A, A.
std::shared_ptr<ViewportScene> layered_scene() {
    auto scene = test_support::build_sketch(
        {{"stack",
          {square(0, 0, 0, um, um), square(0, um, 0, 2 * um, um), square(1, 0, um, um, 3 * um),
           square(0, 2 * um, 2 * um, 5 * um, 4 * um)},
          {}},
         {"far", {square(1, -um, -um, 0, 0)}, {}},
         {"leaf", {square(1, 0, 0, um, um), square(0, 0, 0, um / 2, um / 2), square(0, um, um, 2 * um, 2 * um)}, {}}},
        2);
    // The three colour channels differ within each layer and between the layers, so swapped
    // channels or a wrong layer change the expected floats.
    scene->layers[0].color = {10, 20, 30, 40};
    scene->layers[1].color = {200, 100, 50, 60};
    scene->layers[1].layer = {7, 3};
    // Slots 0 and 1 go to cells 0 and 2. Slot and cell index differ for the second one, so mixing
    // them up shows in the bounds and colours.
    scene->cells[0].geometry_slot = 0;
    scene->cells[2].geometry_slot = 1;
    return scene;
}

TEST(ViewportAssetsPacket, EmptySceneGivesBareResidentAndOverlaySections) {
    const Packet packet = write(ViewportScene{});
    ASSERT_FALSE(packet.bytes.empty()) << packet.error;
    // With no slots and no vertices only the four counts remain, all zero.
    EXPECT_EQ(packet.sections[0].copy(), std::vector<uint8_t>(16, 0));
    const Bytes& overlay = packet.sections[1];
    ASSERT_EQ(overlay.size, 48u);
    // Four record counts, then the record sizes for cells, labels, ports and links, then the
    // string count, the string byte count and two zero words. The sizes are written even when
    // there are no records.
    const uint32_t header[] = {0, 0, 0, 0, 32, 64, 80, 96, 0, 0, 0, 0};
    for (int k = 0; k < 12; ++k) EXPECT_EQ(overlay.u32(4 * k), header[k]) << k;
}

TEST(ViewportAssetsPacket, SectionsSixAndTenAreTheirWritersOutput) {
    auto scene = layered_scene();
    const Packet packet = write(*scene);
    ASSERT_FALSE(packet.bytes.empty()) << packet.error;
    ErrorHandler errors;
    EXPECT_EQ(packet.sections[2].copy(), write_atlas_recipe_section(*scene, errors));
    EXPECT_EQ(packet.sections[3].copy(), write_nonresident_edge_layers(*scene, errors));
    // Also shows that neither expected section above came from a writer that had failed.
    EXPECT_FALSE(errors.has_error());
    EXPECT_GT(packet.sections[3].size, 32u);  // cell 1 is shipped there, not as a resident
}

TEST(ViewportAssetsPacket, ResidentAssetsLayoutRunsAndSlotRecords) {
    auto scene = layered_scene();
    const Packet packet = write(*scene);
    ASSERT_FALSE(packet.bytes.empty()) << packet.error;
    const Bytes& s = packet.sections[0];
    // Squares: 2 triangles (6 vertices) and 4 edges (8 vertices) each; 4 + 3 resident squares.
    ASSERT_EQ(s.u32(0), 2u);
    ASSERT_EQ(s.u32(4), 42u);
    ASSERT_EQ(s.u32(8), 56u);
    EXPECT_EQ(s.size, resident_size(s));
    // For this scene that is 16 + 136 + 1960 + 80 = 2192 bytes.
    EXPECT_EQ(s.size, 16 + 68 * 2 + 20 * (42 + 56) + 16 * 5u);
    // Slot 0 has four squares, so 24 triangle vertices from 0. Slot 1 has three, so 18 from 24.
    // The edge pairs follow the same way with 32 and 24 vertices. All triangle pairs come before
    // the first edge pair.
    const uint32_t firsts[] = {0, 24, 24, 18, 0, 32, 32, 24};  // triangle first/count per slot, then edges
    for (int k = 0; k < 8; ++k) EXPECT_EQ(s.u32(12 + 4 * k), firsts[k]) << k;

    struct SlotWant {
        uint64_t cell;
        const uint8_t* colour;  // of the first run's layer, not the most common one
    };
    const SlotWant slots[] = {{0, scene->layers[0].color.data()}, {2, scene->layers[1].color.data()}};
    for (int slot = 0; slot < 2; ++slot) {
        // Slot records start after the 12-byte counts and the 32 bytes of draw ranges of two
        // slots.
        const uint64_t at = 44 + 48 * slot;
        const Box2i bounds = scene->cells[slots[slot].cell].bounds;
        const Vector2d centre = box_center_microns(bounds);
        const Box2d microns = box_to_microns(bounds);
        EXPECT_EQ(s.f64(at), centre[0]);
        EXPECT_EQ(s.f64(at + 8), centre[1]);
        // The subtraction is done in double and only the difference is narrowed to float.
        // Narrowing both sides first could round differently and break the exact comparison.
        EXPECT_EQ(s.f32(at + 16), float(microns.min[0] - centre[0]));
        EXPECT_EQ(s.f32(at + 20), float(microns.min[1] - centre[1]));
        EXPECT_EQ(s.f32(at + 24), float(microns.max[0] - centre[0]));
        EXPECT_EQ(s.f32(at + 28), float(microns.max[1] - centre[1]));
        EXPECT_EQ(std::vector<uint8_t>(s.p + at + 32, s.p + at + 36), (std::vector<uint8_t>{0, 0, 0, 0x3F}));
        for (int c = 0; c < 3; ++c) EXPECT_EQ(s.f32(at + 36 + 4 * c), channel(slots[slot].colour[c]));
    }
    // Cell 0 spans (0, 0)-(5, 4) µm: centre (2.5, 2); its first triangle is the fan (0,0), (1,0), (1,1).
    EXPECT_EQ(s.f64(44), 2.5);
    EXPECT_EQ(s.f64(52), 2.0);
    const uint64_t positions = 12 + 64 * 2;
    const float first_triangle[] = {-2.5f, -2.0f, -1.5f, -2.0f, -1.5f, -1.0f};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s.f32(positions + 4 * k), first_triangle[k]) << k;
    // Cell 2's first vertex: (0, 0) relative to its centre (1, 1).
    EXPECT_EQ(s.f32(positions + 8 * 24), -1.0f);
    EXPECT_EQ(s.f32(positions + 8 * 24 + 4), -1.0f);
    // Colours follow each geometry's layer: cell 0's third square is on B.
    const uint64_t colours = positions + 8 * 42;
    for (int v = 0; v < 42; ++v) {
        // Vertices 12 to 17 are the third square of cell 0, and 24 to 29 are the first square of
        // cell 2, which opens slot 1.
        const bool on_b = (v >= 12 && v < 18) || (v >= 24 && v < 30);
        const uint8_t* want = scene->layers[on_b ? 1 : 0].color.data();
        for (int c = 0; c < 3; ++c) EXPECT_EQ(s.f32(colours + 12 * v + 4 * c), channel(want[c])) << v;
    }
    // The first edge: (0, 0) to (1, 0) in cell 0.
    const uint64_t edges = colours + 12 * 42;
    const float first_edge[] = {-2.5f, -2.0f, -1.5f, -2.0f};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.f32(edges + 4 * k), first_edge[k]) << k;
    const uint64_t edge_colours = edges + 8 * 56;
    // A square has eight edge vertices, so 0 to 15 cover the two squares on A and 16 opens the
    // square on B.
    EXPECT_EQ(s.f32(edge_colours + 12 * 16), channel(200));  // the ninth vertex of cell 0 is on B
    EXPECT_EQ(s.f32(edge_colours + 12 * 15), channel(10));

    // The run table holds the total, one count per slot and then the records, which therefore
    // start 12 bytes in for two slots.
    const uint64_t runs = edge_colours + 12 * 56;
    EXPECT_EQ(s.u32(runs), 5u);
    EXPECT_EQ(s.u32(runs + 4), 3u);
    EXPECT_EQ(s.u32(runs + 8), 2u);
    // A, A, B, A gives A (both first squares), B, A; then B, A for cell 2.
    const uint32_t want_runs[][4] = {{1, 0, 12, 16}, {7, 3, 6, 8}, {1, 0, 6, 8}, {7, 3, 6, 8}, {1, 0, 12, 16}};
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(s.u32(runs + 12 + 16 * r + 4 * k), want_runs[r][k]) << r << " " << k;
}

TEST(ViewportAssetsPacket, EmptyGeometryStillOpensARunAndUnboundedCellsStayAbsolute) {
    auto scene = test_support::build_sketch(
        {{"only", {square(0, 3 * um, 4 * um, 5 * um, 6 * um), square(1, 0, 0, um, um), square(0, 0, 0, um, um)}, {}}},
        2);
    ViewportBulkTables& t = scene->bulk_tables();
    // The middle geometry draws nothing but keeps its layer. It still separates the two A squares,
    // so three runs are expected where skipping it would leave a single run of 12 and 16.
    t.geometries[1].triangle_range.count = 0;
    t.geometries[1].edge_range.count = 0;
    scene->cells[0].geometry_slot = 0;
    // Without valid bounds there is no centre to subtract, so the first vertex below keeps its
    // absolute position (3, 4).
    scene->cells[0].bounds_valid = false;
    const Packet packet = write(*scene);
    ASSERT_FALSE(packet.bytes.empty()) << packet.error;
    const Bytes& s = packet.sections[0];
    ASSERT_EQ(s.u32(4), 12u);
    // Six 4-byte reads cover the two doubles of the centre, seen as four zero words, and then the
    // relative minimum corner.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s.f32(12 + 16 + 4 * k), 0.0f) << k;  // centre and relative bounds
    EXPECT_EQ(s.f32(12 + 64), 3.0f);
    EXPECT_EQ(s.f32(12 + 64 + 4), 4.0f);
    const uint64_t runs = 12 + 64 + 20 * (12 + 16);
    ASSERT_EQ(s.u32(runs), 3u);
    const uint32_t want_runs[][4] = {{1, 0, 6, 8}, {2, 0, 0, 0}, {1, 0, 6, 8}};
    // With one slot there is one per-slot count, so the records start 8 bytes in rather than 12.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(s.u32(runs + 8 + 16 * r + 4 * k), want_runs[r][k]) << r << " " << k;
}

// Finds a string by walking past the header and the fixed-size records to the table of offset and
// length pairs, then past that table to the text bytes. Offsets count from the start of the text
// bytes. The length ends the string, not a terminator, and the index must be below the string
// count.
std::string overlay_text(const Bytes& overlay, uint32_t index) {
    const uint64_t cells = overlay.u32(0), labels = overlay.u32(4), ports = overlay.u32(8), links = overlay.u32(12);
    const uint64_t entries = 48 + 32 * cells + 64 * labels + 80 * ports + 96 * links;
    const uint64_t bytes = entries + 8 * uint64_t(overlay.u32(32));
    const uint8_t* at = overlay.p + bytes + overlay.u32(entries + 8 * index);
    return {at, at + overlay.u32(entries + 8 * index + 4)};
}

TEST(ViewportAssetsPacket, OverlayDefinitionsRecordsAndSharedStrings) {
    auto scene = layered_scene();
    ViewportLabelRecord label;
    label.cell = 2;
    label.layer = 1;
    label.text = "far";  // shares cell 1's name
    // Positions are integers in the scene and micrometres in the packet: 150000 becomes 1.5 and
    // -250000 becomes -2.5 below.
    label.origin = {{150000, -250000}};
    label.rotation = 90.0;
    label.scaling = 2.5;
    label.anchor = 5;
    label.x_reflection = true;
    label.tag = 0x0102030405060708;
    scene->labels = {label};
    scene->labels.push_back(label);
    // The second label differs from the first only in its text and its reflection flag, which
    // isolates the effect of both on the record.
    scene->labels[1].text = "";
    scene->labels[1].x_reflection = false;
    ViewportPortRecord port;
    port.cell = 0;
    port.name = "P\xC3\xA9";
    port.kind = viewport_port_gaussian;
    port.center = {{100000, 200000, -300000}};
    port.input_vector = {{0.0, -1.0, 0.5}};
    port.width = 50000;
    port.bend_radius = 1000000;
    port.electrical = true;
    port.inverted = true;
    scene->ports = {port};
    ViewportConnectionRecord link;
    link.cell = 0;
    link.definition_id = 4;
    link.endpoint_names = {"P\xC3\xA9", "Q"};
    link.centers = {{{{100000.0, 200000.0}}, {{100000.0, 200000.0}}}};
    link.normals = {{{{1.0, 0.0}}, {{-1.0, 0.0}}}};
    scene->connections = {link, link};
    // The NaN x values are the only difference between the two links, and they turn the fifth
    // field of the link record from 1 to 0. NaN does not equal even itself, so two ends that both
    // hold it still do not match.
    scene->connections[1].centers[1][0] = std::nan("");
    scene->connections[1].centers[0][0] = std::nan("");
    scene->cells[0].label_range = {0, 0};
    scene->cells[2].label_range = {0, 2};
    scene->cells[0].port_range = {0, 1};
    scene->cells[0].connection_range = {0, 2};

    const Packet packet = write(*scene);
    ASSERT_FALSE(packet.bytes.empty()) << packet.error;
    const Bytes& o = packet.sections[1];
    // Strings: stack, far, leaf, "", Pé, Q: 5 + 3 + 4 + 0 + 3 + 1 bytes.
    const uint32_t header[] = {3, 2, 1, 2, 32, 64, 80, 96, 6, 16, 0, 0};
    for (int k = 0; k < 12; ++k) EXPECT_EQ(o.u32(4 * k), header[k]) << k;
    // That is 608 bytes, with the records, string table and text packed back to back.
    ASSERT_EQ(o.size, 48 + 32 * 3 + 64 * 2 + 80 + 96 * 2 + 8 * 6 + 16u);
    // Strings are numbered by first use: cell names, then label texts, port names and endpoint
    // names. "far", "Pé" and "Q" are each used more than once but stored once, while the empty
    // text gets an entry of its own with length 0.
    const char* texts[] = {"stack", "far", "leaf", "", "P\xC3\xA9", "Q"};
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(overlay_text(o, k), texts[k]) << k;

    // Only the first and last columns are used, the name's string index and the geometry slot.
    // 0xFFFFFFFF marks cell 1, which has no slot.
    const uint32_t cells[][8] = {{0, 0, 0, 0, 1, 0, 2, 0}, {1, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF}, {2, 0, 2, 0, 0, 0, 0, 1}};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 8; ++k) {
            // The sketch's own ranges: cell 1 and 2 start where the earlier cells end.
            const ViewportCellRecord& cell = scene->cells[c];
            const uint32_t want = k == 0 || k == 7 ? cells[c][k]
                                  : k == 1         ? uint32_t(cell.label_range.first)
                                  : k == 2         ? uint32_t(cell.label_range.count)
                                  : k == 3         ? uint32_t(cell.port_range.first)
                                  : k == 4         ? uint32_t(cell.port_range.count)
                                  : k == 5         ? uint32_t(cell.connection_range.first)
                                                   : uint32_t(cell.connection_range.count);
            EXPECT_EQ(o.u32(48 + 32 * c + 4 * k), want) << c << " " << k;
        }
    // The loop above takes its expected ranges from the scene itself, so these two lines pin them
    // to plain numbers: two labels in cell 2 and one port in cell 0.
    EXPECT_EQ(o.u32(48 + 32 * 2 + 8), 2u);
    EXPECT_EQ(o.u32(48 + 32 * 0 + 16), 1u);

    const uint64_t l = 48 + 32 * 3;
    EXPECT_EQ(o.u32(l), 2u);
    EXPECT_EQ(o.u32(l + 4), 1u);
    EXPECT_EQ(o.u32(l + 8), 1u);  // "far"
    EXPECT_EQ(o.u32(l + 12), 1u);
    EXPECT_EQ(o.f64(l + 16), 1.5);
    EXPECT_EQ(o.f64(l + 24), -2.5);
    EXPECT_EQ(o.f64(l + 32), 90.0);
    EXPECT_EQ(o.f64(l + 40), 2.5);
    EXPECT_EQ(o.u32(l + 48), 5u);
    EXPECT_EQ(o.u32(l + 52), 0u);
    EXPECT_EQ(o.u64(l + 56), 0x0102030405060708u);
    // The second label record starts 64 bytes after the first.
    EXPECT_EQ(o.u32(l + 64 + 8), 3u);  // the empty text
    EXPECT_EQ(o.u32(l + 64 + 12), 0u);

    const uint64_t p = l + 128;
    const uint32_t port_fields[] = {0, 4, 1, 5};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(o.u32(p + 4 * k), port_fields[k]) << k;
    // Centre, input vector, width and bend radius. Lengths are converted to micrometres, 50000 to
    // 0.5 and 1000000 to 10, while the vector is written unchanged.
    const double port_values[] = {1.0, 2.0, -3.0, 0.0, -1.0, 0.5, 0.5, 10.0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(o.f64(p + 16 + 8 * k), port_values[k]) << k;

    const uint64_t c = p + 80;
    const uint32_t link_fields[][5] = {{0, 4, 4, 5, 1}, {0, 4, 4, 5, 0}};
    for (int r = 0; r < 2; ++r) {
        for (int k = 0; k < 5; ++k) EXPECT_EQ(o.u32(c + 96 * r + 4 * k), link_fields[r][k]) << r << " " << k;
        // Three zero words fill bytes 20 to 31, so the eight doubles start at 32 and end the
        // record at 96.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(o.u32(c + 96 * r + 20 + 4 * k), 0u);
    }
    // Each end gives its centre in micrometres and then its normal. Only the first link is
    // compared here, since the NaN values in the second could never pass an equality check.
    const double ends[] = {1.0, 2.0, 1.0, 0.0, 1.0, 2.0, -1.0, 0.0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(o.f64(c + 32 + 8 * k), ends[k]) << k;
}

struct LimitCase {
    const char* name;
    // A plain function pointer is enough because none of the lambdas captures anything.
    void (*damage)(ViewportScene&);
    const char* message;
};

TEST(ViewportAssetsPacket, LimitsFailTheWholePacket) {
    // The counts are picked to trip one limit each. 2^31 edges need 2^32 vertices, one more than a
    // u32 holds. 2^63 triangles times three wraps to 2^63 in 64 bits. 715827883 triangles give
    // 2^31 + 1 vertices, which fits a u32 but not a run. 500000 triangles give 1.5 million
    // vertices of 20 bytes, about 30 MB against a limit of 25165824 bytes. These ranges reach far
    // past the real records, so the limits must be judged from the counts before any geometry is
    // read.
    const LimitCase cases[] = {
        {"resident layer number 2^31", [](ViewportScene& s) { s.layers[0].layer.layer = 0x80000000u; },
         "Viewport layer exceeds the packet limit."},
        {"resident datatype 2^31", [](ViewportScene& s) { s.layers[1].layer.datatype = 0x80000000u; },
         "Viewport layer exceeds the packet limit."},
        // Used only by cell 1, which is not resident: the nonresident edges object instead.
        {"nonresident layer 2^31",
         [](ViewportScene& s) {
             ViewportLayerRecord extra = s.layers[1];
             extra.layer.layer = 0x80000000u;
             s.layers.push_back(extra);
             // Layer record 2 is the one just added. Only the square of cell 1 moves to it, so the
             // resident cells keep valid layers and section 1 has nothing to object to.
             s.bulk_tables().geometries[s.cells[1].geometry_range.first].layer = 2;
         },
         "Viewport nonresident edge layer exceeds the packet limit."},
        {"edge vertices past u32",
         [](ViewportScene& s) { s.bulk_tables().geometries[0].edge_range.count = uint64_t(1) << 31; },
         "Viewport asset geometry exceeds the packet limit."},
        {"triangle count that wraps when tripled",
         [](ViewportScene& s) { s.bulk_tables().geometries[0].triangle_range.count = uint64_t(1) << 63; },
         "Viewport asset geometry exceeds the packet limit."},
        {"run past 2^31 - 1 vertices",
         [](ViewportScene& s) { s.bulk_tables().geometries[0].triangle_range.count = 715827883; },
         "Viewport asset layer run exceeds the packet limit."},
        {"section 1 past 24 MiB",
         [](ViewportScene& s) { s.bulk_tables().geometries[0].triangle_range.count = 500000; },
         "Viewport asset packet is too large."},
        {"overlong cell name", [](ViewportScene& s) { s.cells[1].name = "\xC0\x80"; },
         "Viewport overlay string is not valid UTF-8."},
        {"surrogate label text",
         [](ViewportScene& s) {
             s.labels.push_back(ViewportLabelRecord{.text = "\xED\xA0\x80"});
             s.cells[0].label_range = {0, 1};
         },
         "Viewport overlay string is not valid UTF-8."},
        {"port name past U+10FFFF",
         [](ViewportScene& s) { s.ports.push_back(ViewportPortRecord{.name = "\xF4\x90\x80\x80"}); },
         "Viewport overlay string is not valid UTF-8."},
        {"cut-off endpoint name",
         [](ViewportScene& s) {
             ViewportConnectionRecord link;
             // The first name is valid and the second stops after two bytes of a three-byte
             // sequence, so both ends have to be checked.
             link.endpoint_names = {"ok", "\xE2\x82"};
             s.connections.push_back(link);
         },
         "Viewport overlay string is not valid UTF-8."},
        {"label range first past u32", [](ViewportScene& s) { s.cells[1].label_range.first = uint64_t(1) << 32; },
         "Viewport overlay cell range exceeds the packet limit."},
        {"connection range count past u32",
         [](ViewportScene& s) { s.cells[2].connection_range.count = uint64_t(1) << 32; },
         "Viewport overlay cell range exceeds the packet limit."},
        {"definition ID past u32",
         [](ViewportScene& s) {
             ViewportConnectionRecord link;
             // 2^32 is the smallest ID that no longer fits the u32 field.
             link.definition_id = uint64_t(1) << 32;
             s.connections.push_back(link);
         },
         "Viewport connection definition ID exceeds the packet limit."},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case damages a fresh scene, so no earlier damage can cause the failure.
        auto scene = layered_scene();
        c.damage(*scene);
        const Packet packet = write(*scene);
        // A failure in a later section must not leave the earlier ones behind as a partial packet.
        EXPECT_TRUE(packet.bytes.empty());
        EXPECT_EQ(packet.error, c.message);
    }
    // The largest code point is still valid UTF-8.
    auto scene = layered_scene();
    scene->labels.push_back(ViewportLabelRecord{.text = "\xF4\x8F\xBF\xBF"});  // U+10FFFF
    EXPECT_FALSE(write(*scene).bytes.empty());
}

TEST(ViewportAssetsPacket, BadLayerIndexIsSilentInMemoryAndASidecarFailureWhenMapped) {
    auto memory = layered_scene();
    // The image is built while both layers still exist. It is declared before the mapped scene
    // that reads its bytes, so it is also destroyed after it.
    test_support::SidecarImage image = test_support::make_sidecar_image(*memory, {});
    auto mapped = test_support::open_mapped_scene(*memory, image, image.bytes.data());
    ASSERT_TRUE(mapped);
    // Geometry 2, the third square of cell 0, is the first one to use layer 1, so it is the record
    // named in the message below.
    for (ViewportScene* scene : {memory.get(), mapped.get()}) scene->layers.resize(1);  // B is gone
    const Packet in_memory = write(*memory);
    EXPECT_TRUE(in_memory.bytes.empty());
    // The in-memory scene fails without a message. Callers have to treat empty bytes as the
    // failure and not wait for error text.
    EXPECT_EQ(in_memory.error, "");
    const Packet from_file = write(*mapped);
    EXPECT_TRUE(from_file.bytes.empty());
    EXPECT_EQ(from_file.error,
              "Viewport scene sidecar validation failed: geometry layer check (section 5 geometries, record 2).");
    EXPECT_FALSE(mapped->sidecar_valid());
}

TEST(ViewportAssetsPacket, SameBytesFromMemoryMappedAndManyThreads) {
    auto memory = layered_scene();
    test_support::SidecarImage image = test_support::make_sidecar_image(*memory, {0, 4});
    const Packet first = write(*memory, 0);
    ASSERT_FALSE(first.bytes.empty()) << first.error;
    const Packet seventh = write(*memory, 7);
    ASSERT_EQ(seventh.bytes.size(), first.bytes.size());
    for (uint64_t k = 0; k < first.bytes.size(); ++k) {
        // Bytes 16 to 23 hold the generation, the only part that may differ between the two
        // packets.
        if (k < 16 || k >= 24) {
            EXPECT_EQ(first.bytes[k], seventh.bytes[k]) << k;
        }
    }
    EXPECT_EQ(load_le<uint64_t>(seventh.bytes.data() + 16), 7u);

    auto mapped = test_support::open_mapped_scene(*memory, image, image.bytes.data());
    ASSERT_TRUE(mapped);
    constexpr int threads = 8;
    for (const ViewportScene* scene : {static_cast<const ViewportScene*>(memory.get()),
                                       static_cast<const ViewportScene*>(mapped.get())}) {
        // Works as a starting gate: each worker counts itself in and spins until all eight are
        // there, so the writes overlap. The mapped scene has not been written before this point,
        // so its first reads happen under that contention.
        std::atomic<int> ready{0};
        // Sized before the threads start, so each worker fills its own element without a lock and
        // nothing is reallocated under it.
        std::vector<std::vector<uint8_t>> seen(threads);
        std::vector<std::thread> workers;
        for (int k = 0; k < threads; ++k)
            workers.emplace_back([&, k] {
                ready.fetch_add(1);
                while (ready.load() < threads) std::this_thread::yield();
                // Each thread has its own handler, which leaves the scene as the only object the
                // concurrent calls share.
                ErrorHandler errors;
                seen[k] = write_assets_packet(*scene, 0, errors);
            });
        // All workers must be joined before the results are read and before the locals they hold
        // by reference go away.
        for (std::thread& worker : workers) worker.join();
        for (const std::vector<uint8_t>& bytes : seen) EXPECT_EQ(bytes, first.bytes);
    }
}

TEST(ViewportAssetsPacket, DamagedChunkFailsWithTheSidecarMessage) {
    auto memory = layered_scene();
    test_support::SidecarImage image = test_support::make_sidecar_image(*memory, {});
    // The bit is flipped after the image is complete, so the stored hash still describes the
    // undamaged vertices.
    image.bytes[image.element_offset(11, 0, 16)] ^= 1;  // a mesh vertex of cell 0's first square
    auto mapped = test_support::open_mapped_scene(*memory, image, image.bytes.data());
    // Opening still succeeds. The damage comes to light only when the write reads the chunk.
    ASSERT_TRUE(mapped);
    const Packet packet = write(*mapped);
    EXPECT_TRUE(packet.bytes.empty());
    EXPECT_EQ(packet.error,
              "Viewport scene sidecar validation failed: "
              "chunk hash check (section 11 mesh vertices, chunk from record 0).");
    // The flag stays: a later call fails at its first check.
    EXPECT_EQ(write(*mapped).error,
              "Viewport scene sidecar validation failed: "
              "chunk hash check (section 11 mesh vertices, chunk from record 0).");
}

}  // namespace
}  // namespace tessel::test_assets_packet
