// Query packet sections: byte layouts, counts, colours, origins, limits and their messages, section
// order, and the same bytes from the same state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_order.hpp"
#include "query_test_scene.hpp"
#include "viewport/packets/density_painting.hpp"
#include "viewport/packets/direct_field.hpp"
#include "viewport/packets/direct_field_image.hpp"
#include "viewport/packets/inline_geometry.hpp"
#include "viewport/packets/overlay_bounds.hpp"
#include "viewport/packets/packet_frame.hpp"
#include "viewport/packets/query_sections.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/packets/visibility_filters.hpp"

namespace tessel::test_query_sections {
namespace {

using namespace query_test;

// Reads a payload field by field from the front.
struct Reader {
    // Held by reference, so the reader sees the test's own buffer and that buffer must outlive it
    // and keep its storage while fields are being read.
    const std::vector<uint8_t>& bytes;
    // Byte offset of the next field. Tests also set it directly to jump over a header they have
    // already checked or don't care about.
    size_t at = 0;
    uint32_t u32() {
        EXPECT_LE(at + 4, bytes.size());
        const uint32_t value = load_le<uint32_t>(bytes.data() + at);
        at += 4;
        return value;
    }
    // Goes through u32(), so the bounds expectation, the little-endian load and the four-byte
    // advance are shared and only the bits are reinterpreted.
    float f32() { return std::bit_cast<float>(u32()); }
    double f64() {
        EXPECT_LE(at + 8, bytes.size());
        const double value = load_le_f64(bytes.data() + at);
        at += 8;
        return value;
    }
    // The calls run in sequence, so element k is the k-th float in the payload. A whole transform,
    // box or colour can then be compared in one expectation.
    std::vector<float> floats(size_t count) {
        std::vector<float> out;
        for (size_t k = 0; k < count; ++k) out.push_back(f32());
        return out;
    }
    // True only when the fields read so far account for the payload exactly. Used last in a test,
    // it catches trailing bytes that field checks alone would miss.
    bool at_end() const { return at == bytes.size(); }
};

// Red in the lowest byte, alpha in the highest.
uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Each byte is widened to uint32_t before its shift; a plain uint8_t would promote to int, and
    // an alpha of 128 or more shifted by 24 would reach the sign bit. For example, rgba(255, 0, 0,
    // 128) is 0x800000FF.
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

// A pure translation. Affine2 lists its linear part by rows, so {1, 0, 0, 1} is the identity,
// while the packets hold the same four numbers by columns.
Affine2 at(double tx, double ty) { return Affine2{1, 0, 0, 1, tx, ty}; }

// Cells 1, 2 and 3 own slots 2, 0 and 1; cell 3 has no bounds, so slot 1's anchor is (0, 0). Layer 0
// is (1, 0) half-transparent red, layer 1 is (7, 2) green. Window (-10, -20)-(30, 40).
struct Fixture {
    std::shared_ptr<ViewportScene> scene;
    ResolvedVisibility visibility;
    ViewportQueryState state;
    OverlayQueryState overlay;
    // The lower corner is the origin that the writers subtract, so expected positions throughout
    // the tests gain +10 in x and +20 in y. The two shifts differ so that swapped axes show up.
    Box2d window = box_d(-10, -20, 30, 40);

    // Layers can be replaced per test, for instance to try layer numbers at the limit. The cells
    // below use layer indices 0 and 1 regardless of how many layers are passed.
    explicit Fixture(std::vector<Colour> layers = {{1, 0, {255, 0, 0, 128}}, {7, 2, {0, 255, 0, 255}}}) {
        // Cell 0 is the top cell and places cells 1, 2 and 3 once each, in the loop below.
        std::vector<Cell> cells(4);
        for (const uint64_t child : {1, 2, 3}) {
            Place place;
            place.child = child;
            cells[0].places.push_back(place);
        }
        // A label in the top cell, at (1, 1). It gives the overlay walk something to find without
        // adding a rectangle to that cell.
        cells[0].labels = {{0, {{um, um}}}};
        cells[1].rects = {{0, box_um(0, 0, 2, 4)}};  // centre (1, 2)
        // Slots deliberately differ from cell indices, so code that indexes a slot table by cell,
        // or the reverse, gives wrong anchors in the tests.
        cells[1].slot = 2;
        cells[2].rects = {{1, box_um(-4, -4, -2, -2)}};  // centre (-3, -3)
        cells[2].slot = 0;
        cells[3].slot = 1;
        scene = make_scene(layers, cells);
        ErrorHandler errors;
        // EXPECT rather than ASSERT, because a fatal assertion returns from the enclosing function
        // and gtest does not allow that in a constructor.
        EXPECT_TRUE(resolve_visibility(*scene, {}, visibility, errors)) << errors.message;
        ViewportQueryRequest request;
        request.window = window;
        request.max_instances = 1000;
        // Order matters: visibility is resolved before the query state is started from it, and the
        // overlay state is then started from that query state.
        start_query_state(state, *scene, visibility, nullptr, request);
        start_overlay_state(overlay, state);
    }
};

// Folds the result flag and the message into one string, so a table-driven test can check both
// with a single comparison and a mismatch prints the actual message.
std::string failure(bool ok, const ErrorHandler& errors) { return ok ? std::string("ok") : errors.message; }

TEST(ViewportQuerySections, EmptyQueryResultCarriesOnlyTheCountAndOrigin) {
    struct Case {
        uint64_t represented;
        uint32_t written;
    };
    // The 64-bit count is stored in 32 bits and saturates instead of wrapping. 4294967295 still
    // passes unchanged, while 5000000000 becomes 4294967295; plain truncation would have given
    // 705032704.
    const Case cases[] = {{0, 0}, {7, 7}, {4294967295, 4294967295}, {5000000000, 4294967295}, {UINT64_MAX, 4294967295}};
    for (const Case& c : cases) {
        Fixture f;
        f.state.represented_instance_count = c.represented;
        // Starts with stale bytes: the size of exactly 32 below shows that a successful write
        // replaces the buffer's contents rather than appending to them.
        std::vector<uint8_t> out = {9, 9, 9};
        ErrorHandler errors;
        ASSERT_TRUE(write_query_result_section(f.state, f.window, out, errors)) << errors.message;
        ASSERT_EQ(out.size(), 32u);
        // The 32-byte header is four 32-bit words followed by the origin as two doubles. The first
        // three words are zero here because there are no instance lists and no proxy boxes.
        Reader r{out};
        EXPECT_EQ(r.u32(), 0u);
        EXPECT_EQ(r.u32(), 0u);
        EXPECT_EQ(r.u32(), 0u);
        EXPECT_EQ(r.u32(), c.written) << c.represented;
        EXPECT_EQ(r.f64(), -10.0);
        EXPECT_EQ(r.f64(), -20.0);
    }
}

TEST(ViewportQuerySections, QueryResultListsSlotsInOrderThenInstancesThenProxyBoxes) {
    Fixture f;
    // One list per slot, including slots without instances. The assertion is fatal because the
    // lines below index this vector directly.
    ASSERT_EQ(f.state.resident_instances.size(), 3u);
    // Slot 1 stays empty; slot 2 gets two instances recorded in this order, slot 0 one quarter turn.
    f.state.resident_instances[2] = {at(5, 6), at(-1, 0.5)};
    const Affine2 turn{0, -1, 1, 0, 3, 4};  // (x, y) -> (-y + 3, x + 4)
    f.state.resident_instances[0] = {turn};
    f.state.resident_instance_count = 3;
    f.state.represented_instance_count = 3;
    f.state.proxy_boxes = {{4, viewport_proxy_occurrence, box_d(-2, 1, 3, 11), rgba(255, 0, 0, 128)},
                           {viewport_overflow_proxy_cell, viewport_proxy_own_geometry, box_d(0, 0, 0.5, 0.25),
                            rgba(0, 255, 0, 255)}};
    std::vector<uint8_t> out;
    ErrorHandler errors;
    ASSERT_TRUE(write_query_result_section(f.state, f.window, out, errors)) << errors.message;
    // 32 header bytes, 8 for each non-empty slot (slot, count), 24 for each instance (six floats)
    // and 40 for each proxy box (two words and eight floats): 32 + 16 + 72 + 80 = 200.
    ASSERT_EQ(out.size(), 32u + 8 * 2 + 24 * 3 + 40 * 2);
    Reader r{out};
    EXPECT_EQ(r.u32(), 0u);
    // Two, not three: slot 1 has an empty list and gets no entry, which is why each entry must
    // carry its slot number.
    EXPECT_EQ(r.u32(), 2u);  // L
    EXPECT_EQ(r.u32(), 2u);  // P
    EXPECT_EQ(r.u32(), 3u);
    EXPECT_EQ(r.f64(), -10.0);
    EXPECT_EQ(r.f64(), -20.0);
    // The slot entries come as one table ahead of the transforms. A reader finds a slot's
    // transforms by adding up the counts before it: slot 0 has transform 0, slot 2 has transforms
    // 1 and 2.
    EXPECT_EQ(r.u32(), 0u);  // slot 0, one instance
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_EQ(r.u32(), 2u);  // slot 2, two instances
    EXPECT_EQ(r.u32(), 2u);
    // Slot 0's anchor (-3, -3) turns to (3 + 3, -3 + 4); a, b, c, d in column order.
    EXPECT_EQ(r.floats(6), (std::vector<float>{0, 1, -1, 0, 6 + 10, 1 + 20}));
    // Identity at (tx, ty) with anchor (1, 2): ax + tx - ox, ay + ty - oy.
    EXPECT_EQ(r.floats(6), (std::vector<float>{1, 0, 0, 1, 1 + 5 + 10, 2 + 6 + 20}));
    // The second instance of slot 2 lands at (10, 22.5). Instances keep the order in which they
    // were recorded; they are not sorted by position.
    EXPECT_EQ(r.floats(6), (std::vector<float>{1, 0, 0, 1, 1 - 1 + 10, 2 + 0.5 + 20}));
    EXPECT_EQ(r.u32(), 4u);
    EXPECT_EQ(r.u32(), 1u);
    // A proxy box is written as its lower corner relative to the origin, then width and height,
    // then the packed colour as four floats from 0 to 1. Box (-2, 1)-(3, 11) becomes corner (8,
    // 21) and size 5 by 10.
    EXPECT_EQ(r.floats(8), (std::vector<float>{-2 + 10, 1 + 20, 5, 10, 1, 0, 0, 128.0f / 255.0f}));
    // The overflow proxy has no real cell; its cell field holds the largest 32-bit value. The next
    // word is 0 for own geometry, where the occurrence proxy above has 1.
    EXPECT_EQ(r.u32(), 4294967295u);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.floats(8), (std::vector<float>{10, 20, 0.5, 0.25, 0, 1, 0, 1}));
    EXPECT_TRUE(r.at_end());
}

TEST(ViewportQuerySections, QueryResultPositionsAreDifferencesRoundedOnce) {
    // Far from the origin a translation and an origin that cancel must not lose the small part.
    Fixture f;
    // The origin comes from the window passed to the writer, so a test can move it without
    // restarting the query state.
    f.window = box_d(1e9, 1e9, 1e9 + 1, 1e9 + 1);
    // Neighbouring float32 values near 1e9 are 64 apart, so rounding the translation or the origin
    // before subtracting would lose 0.125 and 0.375. Doubles hold both sums exactly, and the
    // difference then fits a float without loss.
    f.state.resident_instances[1] = {at(1e9 + 0.125, 1e9 + 0.375)};  // anchor (0, 0)
    std::vector<uint8_t> out;
    ErrorHandler errors;
    ASSERT_TRUE(write_query_result_section(f.state, f.window, out, errors));
    Reader r{out};
    // Skips the 32-byte header and the single 8-byte entry for slot 1.
    r.at = 32 + 8;
    EXPECT_EQ(r.floats(6), (std::vector<float>{1, 0, 0, 1, 0.125f, 0.375f}));
}

TEST(ViewportQuerySections, QueryResultWithoutAnAnchorFailsAndKeepsTheBuffer) {
    Fixture f;
    // Builds a vector holding one transform and appends it as slot 3. The fixture's slots end at
    // 2, so there is no anchor to place this instance by.
    f.state.resident_instances.emplace_back(1, at(0, 0));  // a list past the anchors
    std::vector<uint8_t> out = {1, 2, 3};
    ErrorHandler errors;
    EXPECT_FALSE(write_query_result_section(f.state, f.window, out, errors));
    EXPECT_EQ(errors.message, "Viewport query result exceeds the packet limit.");
    // A failed write must leave the caller's buffer as it was, with neither a partial section nor
    // a cleared vector.
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(ViewportQuerySections, EmptyInlineGeometryIsItsHeader) {
    Fixture f;
    std::vector<uint8_t> out;
    ErrorHandler errors;
    ASSERT_TRUE(write_inline_geometry_section(f.state, f.window, out, errors));
    ASSERT_EQ(out.size(), 32u);
    Reader r{out};
    // The three counts (triangle vertices, edge vertices, runs) and a zero word, which brings the
    // origin doubles to offset 16.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.f64(), -10.0);
    EXPECT_EQ(r.f64(), -20.0);
}

TEST(ViewportQuerySections, InlineGeometryFromAppendedGeometry) {
    Fixture f;
    // Cell 1's rectangle (two triangles, four edges) on layer 0, then cell 2's on layer 1.
    const Box2d box1 = box_d(0, 0, 2, 4);
    const Box2d box2 = box_d(-4, -4, -2, -2);
    const uint64_t first1 = f.scene->cells[1].geometry_range.first;
    const uint64_t first2 = f.scene->cells[2].geometry_range.first;
    // The identity transform keeps the appended rectangle at the cell's own coordinates, so the
    // run box expected below is the rectangle itself.
    ASSERT_TRUE(append_inline_geometry(f.state, first1, f.scene->geometry_record(first1), Affine2{}, box1));
    ASSERT_TRUE(append_inline_geometry(f.state, first2, f.scene->geometry_record(first2), Affine2{}, box2));
    ASSERT_EQ(f.state.inline_runs.size(), 2u);
    std::vector<uint8_t> out;
    ErrorHandler errors;
    ASSERT_TRUE(write_inline_geometry_section(f.state, f.window, out, errors)) << errors.message;
    const uint64_t t = f.state.triangle_vertices.size() / 2;
    const uint64_t e = f.state.edge_vertices.size() / 2;
    // Entries are vertices, not shapes: two rectangles of two triangles with three corners give
    // 12, and two rectangles of four edges with two ends give 16.
    ASSERT_EQ(t, 12u);
    ASSERT_EQ(e, 16u);
    // Each vertex costs 20 bytes, two floats of position and three of colour, and each run costs
    // 40. Here that is 32 + 20 * 28 + 80 = 672.
    ASSERT_EQ(out.size(), 32 + 20 * (t + e) + 40 * 2);
    Reader r{out};
    EXPECT_EQ(r.u32(), t);
    EXPECT_EQ(r.u32(), e);
    EXPECT_EQ(r.u32(), 2u);
    EXPECT_EQ(r.u32(), 0u);
    r.at = 32;
    // The state's vertices are copied as they stand, with no origin subtracted at this point. Only
    // the run boxes further down are shifted by the writer.
    EXPECT_EQ(r.floats(2 * t), f.state.triangle_vertices);
    const std::vector<float> red = {1, 0, 0};
    const std::vector<float> green = {0, 1, 0};
    // Colours follow the positions as a separate block, one per vertex, taken from the layer of
    // the run that owns the vertex. There is no alpha: layer 0's 128 does not appear.
    for (uint64_t k = 0; k < t; ++k) EXPECT_EQ(r.floats(3), k < 6 ? red : green) << k;
    EXPECT_EQ(r.floats(2 * e), f.state.edge_vertices);
    for (uint64_t k = 0; k < e; ++k) EXPECT_EQ(r.floats(3), k < 8 ? red : green) << k;
    struct Run {
        uint32_t cell, layer, datatype, triangles, edges;
        Box2d box;
    };
    // Runs keep the order of appending. The layer and datatype are the numbers from the layer
    // table, so layer index 1 is written as 7 and 2.
    for (const Run& run : {Run{1, 1, 0, 6, 8, box1}, Run{2, 7, 2, 6, 8, box2}}) {
        EXPECT_EQ(r.u32(), run.cell);
        EXPECT_EQ(r.u32(), run.layer);
        EXPECT_EQ(r.u32(), run.datatype);
        EXPECT_EQ(r.u32(), run.triangles);
        EXPECT_EQ(r.u32(), run.edges);
        // A zero word after the five fields, making 24 bytes before the box's four floats and 40
        // in total.
        EXPECT_EQ(r.u32(), 0u);
        // Unlike a proxy box, a run box is written as two corners, not as corner and size, and
        // both corners are relative to the origin.
        EXPECT_EQ(r.floats(4), (std::vector<float>{float(run.box.min[0] + 10), float(run.box.min[1] + 20),
                                                   float(run.box.max[0] + 10), float(run.box.max[1] + 20)}));
    }
    EXPECT_TRUE(r.at_end());
}

TEST(ViewportQuerySections, InlineLayersMustFitThirtyOneBits) {
    struct Case {
        uint32_t layer, datatype;
        bool ok;
    };
    // The largest accepted value is 2^31 - 1 for layer and datatype alike. The cases break one
    // field at a time, so each needs its own check.
    const Case cases[] = {{2147483647, 2147483647, true}, {1, 2147483648u, false}, {2147483648u, 0, false},
                          {4294967295u, 0, false}};
    for (const Case& c : cases) {
        Fixture f({{c.layer, c.datatype}});
        f.state.triangle_vertices = {0, 0, 1, 0, 0, 1};
        // The run covers exactly the three vertices set above; otherwise the mismatch error could
        // hide the layer error under test.
        f.state.inline_runs = {{0, 1, box_d(0, 0, 1, 1), 3, 0}};
        std::vector<uint8_t> out;
        ErrorHandler errors;
        const bool ok = write_inline_geometry_section(f.state, f.window, out, errors);
        EXPECT_EQ(failure(ok, errors), c.ok ? "ok" : "Viewport inline layer exceeds the packet limit.") << c.datatype;
    }
}

TEST(ViewportQuerySections, InlineRunsThatDoNotMatchTheVerticesFail) {
    struct Case {
        const char* what;
        std::vector<float> triangles, edges;
        ViewportInlineRun run;
        const char* message;
    };
    // A run's counts are in vertices of two floats. Three vertices against a count of 2 fail, as
    // do two against 3. Three floats with a count of 1 need care: 3 / 2 rounds down to 1, so
    // comparing counts alone would accept them.
    const Case cases[] = {
        {"too few triangle entries", {0, 0, 1, 0, 0, 1}, {}, {0, 1, {}, 2, 0},
         "Viewport inline geometry exceeds the packet limit."},
        {"too many edge entries", {}, {0, 0, 1, 1}, {0, 1, {}, 0, 3},
         "Viewport inline geometry exceeds the packet limit."},
        {"odd float count", {0, 0, 1}, {}, {0, 1, {}, 1, 0}, "Viewport inline geometry exceeds the packet limit."},
        {"layer index past the layer table", {0, 0, 1, 0, 0, 1}, {}, {2, 1, {}, 3, 0},
         "Viewport inline layer exceeds the packet limit."},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.state.triangle_vertices = c.triangles;
        f.state.edge_vertices = c.edges;
        f.state.inline_runs = {c.run};
        std::vector<uint8_t> out;
        ErrorHandler errors;
        EXPECT_FALSE(write_inline_geometry_section(f.state, f.window, out, errors)) << c.what;
        EXPECT_EQ(errors.message, c.message) << c.what;
    }
}

TEST(ViewportQuerySections, OverlayResultGroupsTransformsByCell) {
    Fixture f;
    // Cell 3 is filled before cell 1, yet the section must list cell 1 first: the order is by cell
    // index, not by insertion.
    f.overlay.occurrences[3] = {Affine2{0, -1, 1, 0, 2, 3}};
    f.overlay.occurrences[1] = {at(1, 1), at(-10, -20)};
    f.overlay.transform_count = 3;
    std::vector<uint8_t> out;
    ErrorHandler errors;
    ASSERT_TRUE(write_overlay_query_section(f.overlay, f.window, out, errors)) << errors.message;
    // 12 bytes per cell (cell, first transform, count) and 24 per transform: 32 + 24 + 72 = 128.
    ASSERT_EQ(out.size(), 32u + 12 * 2 + 24 * 3);
    Reader r{out};
    EXPECT_EQ(r.f64(), -10.0);
    EXPECT_EQ(r.f64(), -20.0);
    // Two cells, three transforms and two zero words finish the header. Then cell 1 starts at
    // transform 0 with 2, and cell 3 starts at transform 2 with 1; each start is the sum of the
    // earlier counts.
    for (const uint32_t value : {2u, 3u, 0u, 0u, 1u, 0u, 2u, 3u, 2u, 1u}) EXPECT_EQ(r.u32(), value);
    // Overlay transforms get no anchor. Cell 1's slot has anchor (1, 2), but (1, 1) becomes (11,
    // 21), just the translation minus the origin.
    EXPECT_EQ(r.floats(6), (std::vector<float>{1, 0, 0, 1, 11, 21}));
    EXPECT_EQ(r.floats(6), (std::vector<float>{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(r.floats(6), (std::vector<float>{0, 1, -1, 0, 12, 23}));
    EXPECT_TRUE(r.at_end());
}

TEST(ViewportQuerySections, OverlayResultOfTheOverlayWalk) {
    // The top cell's label at (1, 1) is its only overlay content: one cell, one identity transform.
    Fixture f;
    f.overlay.walk(f.scene->top_cell, 0, Affine2{}, 0);
    ASSERT_EQ(f.overlay.transform_count, 1u);
    std::vector<uint8_t> out;
    ErrorHandler errors;
    ASSERT_TRUE(write_overlay_query_section(f.overlay, f.window, out, errors));
    Reader r{out};
    r.at = 16;
    for (const uint32_t value : {1u, 1u, 0u, 0u, 0u, 0u, 1u}) EXPECT_EQ(r.u32(), value);
    EXPECT_EQ(r.floats(6), (std::vector<float>{1, 0, 0, 1, 10, 20}));
    EXPECT_TRUE(r.at_end());

    // No walk has run on this fixture, so the section is its header alone. The buffer still holds
    // the previous section, so it must also shrink to 32 bytes.
    Fixture empty;
    ASSERT_TRUE(write_overlay_query_section(empty.overlay, empty.window, out, errors));
    EXPECT_EQ(out.size(), 32u);
}

TEST(ViewportQuerySections, AtlasProxiesThenBlocks) {
    Fixture f;
    // The third field is the slot; viewport_no_slot marks a proxy without one and appears in the
    // packet as 4294967295.
    f.state.atlas_proxies = {{2, 1, 0, 1, Affine2{0, -1, 1, 0, 5, 6}}, {3, 2, viewport_no_slot, 0, at(-10, -20)}};
    f.state.atlas_blocks = {{1, 1, 2, 1, 4, 3, at(1, 2), {{0.5, 0}}, {{0, 0.25}}}};
    std::vector<uint8_t> out;
    ErrorHandler errors;
    ASSERT_TRUE(write_atlas_proxy_section(f.state, f.window, out, errors)) << errors.message;
    // A proxy is four words and six floats, 40 bytes; a block is six words and ten floats, 64
    // bytes. With the 40-byte header this makes 184.
    ASSERT_EQ(out.size(), 40u + 40 * 2 + 64);
    Reader r{out};
    EXPECT_EQ(r.f64(), -10.0);
    EXPECT_EQ(r.f64(), -20.0);
    // The header carries both counts and then both record sizes, 40 and 64, before two zero words.
    for (const uint32_t value : {2u, 1u, 40u, 64u, 0u, 0u}) EXPECT_EQ(r.u32(), value);
    for (const uint32_t value : {2u, 1u, 0u, 1u}) EXPECT_EQ(r.u32(), value);
    // No anchor is added here either: slot 0's anchor is (-3, -3), yet (5, 6) becomes (15, 26),
    // only the origin being subtracted.
    EXPECT_EQ(r.floats(6), (std::vector<float>{0, 1, -1, 0, 15, 26}));
    for (const uint32_t value : {3u, 2u, 4294967295u, 0u}) EXPECT_EQ(r.u32(), value);
    EXPECT_EQ(r.floats(6), (std::vector<float>{1, 0, 0, 1, 0, 0}));
    for (const uint32_t value : {1u, 1u, 2u, 1u, 4u, 3u}) EXPECT_EQ(r.u32(), value);
    // Steps are not relative to the origin.
    EXPECT_EQ(r.floats(10), (std::vector<float>{1, 0, 0, 1, 11, 22, 0.5, 0, 0, 0.25}));
    EXPECT_TRUE(r.at_end());
}

TEST(ViewportQuerySections, AtlasValuesOutsideTheFloat32RangeFail) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        bool block;
        Affine2 transform;
        double row_step_y;
        const char* message;  // null: accepted
    };
    // The cases sit on both sides of the float32 limit of about 3.4028e38. NaN compares false with
    // any limit, so a plain greater-than test would let it through. Steps are covered as well as
    // transforms.
    const Case cases[] = {
        {"proxy near the largest float", false, at(3.4e38, 0), 0, nullptr},
        {"proxy translation 1e39", false, at(1e39, 0), 0, "Viewport atlas proxy exceeds the float32 range."},
        {"proxy linear part NaN", false, Affine2{nan, 0, 0, 1, 0, 0}, 0,
         "Viewport atlas proxy exceeds the float32 range."},
        {"block translation -1e39", true, at(0, -1e39), 0, "Viewport atlas block exceeds the float32 range."},
        {"block row step infinite", true, at(0, 0), inf, "Viewport atlas block exceeds the float32 range."},
        {"block row step 1e39", true, at(0, 0), 1e39, "Viewport atlas block exceeds the float32 range."},
        {"block within range", true, at(0, 0), 3e38, nullptr},
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.block)
            f.state.atlas_blocks = {{1, 1, 2, 1, 1, 1, c.transform, {{1, 0}}, {{0, c.row_step_y}}}};
        else
            f.state.atlas_proxies = {{1, 1, 2, 1, c.transform}};
        std::vector<uint8_t> out;
        ErrorHandler errors;
        const bool ok = write_atlas_proxy_section(f.state, f.window, out, errors);
        EXPECT_EQ(failure(ok, errors), c.message ? c.message : "ok") << c.what;
    }
}

TEST(ViewportQuerySections, DensityImageSizes) {
    struct Case {
        uint32_t width, height;
        uint64_t pixel_bytes;
        bool ok;
    };
    // Each side may be 1 to 256, and the pixels must be exactly 4 * width * height bytes. The 0 x
    // 5 case has a matching byte count of 0, so it is the zero width that gets it refused.
    const Case cases[] = {
        {256, 256, 4 * 256 * 256, true}, {1, 1, 4, true},        {257, 1, 4 * 257, false},
        {1, 257, 4 * 257, false},        {0, 5, 0, false},       {3, 2, 4 * 6 - 1, false},
        {3, 2, 4 * 6 + 4, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.state.density.drawn = 1;
        f.state.density.width = c.width;
        f.state.density.height = c.height;
        f.state.density.pixels.assign(c.pixel_bytes, 7);
        std::vector<uint8_t> out;
        ErrorHandler errors;
        const bool ok = write_density_image_section(f.state, f.window, out, errors);
        EXPECT_EQ(failure(ok, errors), c.ok ? "ok" : "Viewport density image exceeds the packet limit.")
            << c.width << " x " << c.height;
        if (c.ok) {
            // The header is 48 bytes: the window's four doubles and four 32-bit words.
            EXPECT_EQ(out.size(), 48 + c.pixel_bytes);
        }
    }
    Fixture f;
    // A valid size and matching pixels, but drawn is left unset. That flag decides: the write
    // succeeds and empties the buffer, stale byte included.
    f.state.density.width = f.state.density.height = 1;
    f.state.density.pixels.assign(4, 1);
    std::vector<uint8_t> out = {1};
    ErrorHandler errors;
    ASSERT_TRUE(write_density_image_section(f.state, f.window, out, errors));
    EXPECT_TRUE(out.empty()) << "nothing painted, nothing written";
}

TEST(ViewportQuerySections, DensityImageOfAPaintedCanvas) {
    Fixture f;
    f.state.density.requested_size = {4, 6};
    const DensityPainter painter{*f.scene, f.state.density, f.state.pixel_visits, f.state.fill_fraction_memo};
    const Box2d boxes[] = {box_d(0, 0, 2, 4)};
    ASSERT_TRUE(paint_density_boxes(painter, 1, 0, boxes));
    ASSERT_TRUE(f.state.density.drawn);
    std::vector<uint8_t> out;
    ErrorHandler errors;
    ASSERT_TRUE(write_density_image_section(f.state, f.window, out, errors)) << errors.message;
    // The size is read back from the canvas after painting, so the test does not depend on how the
    // requested 4 by 6 is turned into the final one.
    const uint32_t w = f.state.density.width;
    const uint32_t h = f.state.density.height;
    Reader r{out};
    EXPECT_EQ(r.f64(), -10.0);
    EXPECT_EQ(r.f64(), -20.0);
    EXPECT_EQ(r.f64(), 30.0);
    EXPECT_EQ(r.f64(), 40.0);
    // The last word is the length of a row, four bytes per pixel with no padding.
    for (const uint32_t value : {w, h, 1u, 4 * w}) EXPECT_EQ(r.u32(), value);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 48, out.end()), f.state.density.pixels);
}

// A state with something in every section.
void fill(Fixture& f) {
    f.state.resident_instances[2] = {at(5, 6)};
    f.state.resident_instance_count = 1;
    f.state.proxy_boxes = {{4, 1, box_d(-2, 1, 3, 11), rgba(1, 2, 3, 4)}};
    f.state.triangle_vertices = {0, 0, 1, 0, 0, 1};
    // The run's count of 3 must match the three vertices above, or the inline section and with it
    // the whole set would fail.
    f.state.inline_runs = {{1, 2, box_d(0, 0, 1, 1), 3, 0}};
    f.overlay.occurrences[2] = {at(1, 1)};
    f.overlay.transform_count = 1;
    f.state.atlas_proxies = {{2, 1, 0, 1, at(1, 2)}};
    f.state.density.drawn = 1;
    f.state.density.width = f.state.density.height = 2;
    // Four bytes for each of the 2 x 2 pixels; any other length is refused.
    f.state.density.pixels.assign(16, 3);
}

TEST(ViewportQuerySections, AllSectionsInPacketOrder) {
    Fixture f;
    fill(f);
    f.state.direct_preview_wanted = true;  // no direct field: no image, section 9 stays empty
    QuerySectionPayloads sections;
    // Stale bytes in section 9's slot, to show that the writer clears a section it has nothing
    // for.
    sections.payloads[5] = {1, 2, 3};
    ErrorHandler errors;
    ASSERT_TRUE(write_query_sections(f.state, f.overlay, f.window, sections, errors)) << errors.message;
    EXPECT_FALSE(sections.direct_image);
    const std::vector<uint64_t> sizes = {32 + 8 + 24 + 40, 32 + 20 * 3 + 40, 32 + 12 + 24, 40 + 40, 48 + 16, 0};
    // 176 is the 32-byte packet header plus six section table entries of 24 bytes. An empty
    // section still has its entry.
    uint64_t total = 176;
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(sections.payloads[k].size(), sizes[k]) << k;
        total += sizes[k];
    }
    EXPECT_EQ(sections.packet_bytes(), total);

    const std::array<PacketSection, 6> table = sections.sections();
    const uint32_t ids[] = {2, 3, 5, 7, 8, 9};
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(table[k].id, ids[k]);
        // The same pointer shows that the table refers to the payloads without copying them, so
        // the payloads must stay alive and unchanged until write_packet has run.
        EXPECT_EQ(table[k].payload.data(), sections.payloads[k].data());
    }
    const std::vector<uint8_t> packet = write_packet(PacketKind::query, 0, 0, table, errors);
    ASSERT_EQ(packet.size(), total);
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(load_le<uint32_t>(packet.data() + 32 + 24 * k), ids[k]);
}

TEST(ViewportQuerySections, InlineGeometryInPlaceIsSizedAndLaidOutAsWritten) {
    Fixture f;
    fill(f);
    QuerySectionPayloads written;
    ErrorHandler errors;
    ASSERT_TRUE(write_query_sections(f.state, f.overlay, f.window, written, errors)) << errors.message;
    QuerySectionPayloads in_place;
    // Must be set before the call: the inline section is then only measured, its payload stays
    // empty and inline_size holds the length to reserve.
    in_place.inline_in_place = true;
    ASSERT_TRUE(write_query_sections(f.state, f.overlay, f.window, in_place, errors)) << errors.message;
    EXPECT_TRUE(in_place.payloads[1].empty());
    EXPECT_EQ(in_place.inline_size, written.payloads[1].size());
    EXPECT_EQ(in_place.packet_bytes(), written.packet_bytes());
    const std::array<PacketSectionSize, 6> sizes = in_place.section_sizes();
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(sizes[k].id, query_section_ids[k]);
        EXPECT_EQ(sizes[k].size, written.payloads[k].size()) << k;
    }
    // Laid out between neighbours it writes exactly its own bytes.
    std::vector<uint8_t> buffer(in_place.inline_size + 2, 0xEE);
    // The span starts one byte into the buffer, leaving a guard byte at each end. As the buffer is
    // filled with 0xEE, zero words must be written explicitly too, or the comparison below fails.
    lay_out_inline_geometry_section(f.state, f.window, {buffer.data() + 1, std::size_t(in_place.inline_size)});
    EXPECT_EQ(buffer.front(), 0xEE);
    EXPECT_EQ(buffer.back(), 0xEE);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 1, buffer.end() - 1), written.payloads[1]);
}

TEST(ViewportQuerySections, DirectFieldImageGetsTheRoomTheOtherSectionsLeave) {
    // One 4 x 4 field over the whole window; the walk wants a preview.
    Cell cell;
    cell.rects = {{0, box_um(0, 0, 8, 8)}};
    auto scene = make_scene({{1, 0, {0, 0, 255, 255}}}, {cell});
    auto field = std::make_shared<ViewportDirectField>();
    field->width = field->height = 4;
    field->bounds = box_um(0, 0, 8, 8);
    field->planes = {0};
    field->samples.assign(16, 1.0f);
    scene->direct_field = field;
    ResolvedVisibility visibility;
    ViewportQueryRequest request;
    request.window = box_d(0, 0, 8, 8);
    request.viewport_width = request.viewport_height = 400;
    ViewportQueryState state;
    start_query_state(state, *scene, visibility, nullptr, request);
    OverlayQueryState overlay;
    start_overlay_state(overlay, state);
    state.direct_preview_wanted = true;
    state.proxy_boxes.assign(3, {0, 0, box_d(0, 0, 1, 1), 0});

    QuerySectionPayloads sections;
    ErrorHandler errors;
    ASSERT_TRUE(write_query_sections(state, overlay, request.window, sections, errors)) << errors.message;
    ASSERT_TRUE(sections.direct_image);
    std::vector<uint8_t> alone;
    // The image comes last and is told how many bytes the packet already holds: table and header
    // 176, query result 32 + 120, inline 32, overlay 32 and atlas 40, together 432.
    const uint64_t before = 176 + 32 + 3 * 40 + 32 + 32 + 40;  // section 8 empty
    ASSERT_TRUE(write_direct_field_image(state, before, alone));
    // Writing the image alone with the same starting size must give identical bytes, which shows
    // that write_query_sections counts the other sections correctly.
    EXPECT_EQ(sections.payloads[5], alone);

    // Proxy boxes filling the packet leave no room: section 9 empty, for the packet to stand in for.
    state.proxy_boxes.assign(viewport_query_packet_limit / 40, {0, 0, box_d(0, 0, 1, 1), 0});
    // The sections object is reused, so both this byte and the direct_image flag from the first
    // write must be reset. Running out of room is not an error: the call still succeeds.
    sections.payloads[5] = {1};
    ASSERT_TRUE(write_query_sections(state, overlay, request.window, sections, errors)) << errors.message;
    EXPECT_FALSE(sections.direct_image);
    EXPECT_TRUE(sections.payloads[5].empty());
}

TEST(ViewportQuerySections, OneFailureFailsTheWholeSet) {
    Fixture f;
    fill(f);
    // Just one value is out of range, in a section that others precede and follow; the failure
    // must still reach the caller with that section's own message.
    f.state.atlas_proxies[0].transform.tx = 1e39;
    QuerySectionPayloads sections;
    ErrorHandler errors;
    EXPECT_FALSE(write_query_sections(f.state, f.overlay, f.window, sections, errors));
    EXPECT_EQ(errors.message, "Viewport atlas proxy exceeds the float32 range.");

    // The first error is kept.
    ErrorHandler earlier;
    earlier.error("Viewport earlier.");
    EXPECT_FALSE(write_query_sections(f.state, f.overlay, f.window, sections, earlier));
    EXPECT_EQ(earlier.message, "Viewport earlier.");
}

TEST(ViewportQuerySections, SameStateSameBytesWhateverTheMemos) {
    Fixture a;
    Fixture b;
    fill(a);
    fill(b);
    // The memos are hash maps filled in different orders; nothing written may follow them.
    for (uint64_t k = 0; k < 50; ++k) a.state.visible_bounds_memo[{k, -1, k}] = {};
    // Tests k and then decrements it, so the body sees 49 down to 0 and the unsigned counter is
    // never used after it wraps.
    for (uint64_t k = 50; k-- > 0;) b.state.visible_bounds_memo[{k, -1, k}] = {};
    // Only the second fixture gets overlay memo entries, so the results must not depend on whether
    // the memo is filled either.
    for (uint64_t k = 0; k < 50; ++k) b.overlay.overlay_memo[{k, 0, 0}] = {};
    QuerySectionPayloads first;
    QuerySectionPayloads second;
    QuerySectionPayloads again;
    ErrorHandler errors;
    ASSERT_TRUE(write_query_sections(a.state, a.overlay, a.window, first, errors));
    ASSERT_TRUE(write_query_sections(b.state, b.overlay, b.window, second, errors));
    // Writes the first state a second time: equal bytes show that writing does not change the
    // state in a way that affects later output.
    ASSERT_TRUE(write_query_sections(a.state, a.overlay, a.window, again, errors));
    EXPECT_EQ(first.payloads, second.payloads);
    EXPECT_EQ(first.payloads, again.payloads);
}

}  // namespace
}  // namespace tessel::test_query_sections
