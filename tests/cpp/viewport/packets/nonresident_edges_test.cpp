// Nonresident edge layers: the payload's records, runs by layer, the cell, scan and size limits, and errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../sidecar_test_image.hpp"
#include "core/byte_order.hpp"
#include "core/error_handler.hpp"
#include "sketch_scene.hpp"
#include "viewport/packets/nonresident_edges.hpp"
#include "viewport/packets/scene_geometry.hpp"
#include "viewport/sidecar/sidecar_format.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_nonresident_edges {
namespace {

using test_support::square;
using test_support::um;

// Builds small scenes, has write_nonresident_edge_layers turn them into bytes, and reads those
// bytes back field by field. The payload is a header of eight 32-bit words, then all cell records,
// all runs and all edges, each block sized by a count in the header. A cell points to its runs and
// edges by index into the whole payload, and edge coordinates are floats relative to the origin
// kept in the cell. Most checks go through write, which ties an empty result to an error, and
// parse, which checks the total size before it reads any record. The scenes come from sketched
// squares where geometry matters, and from raw_scene where counts and limits do.
struct CellOut {
    uint32_t cell, one, first_run, run_count, first_edge, edge_count;
    double origin_x, origin_y;
};

// Layer and datatype are the layer's own numbers, not its index in the scene's layer table. A
// run's edges are counted from the start of the payload's edge block, not from the cell's first
// edge.
struct RunOut {
    uint32_t layer, datatype, first_edge, edge_count;
    uint8_t color[4];
    uint32_t reserved;
};

struct Parsed {
    // Words 0 to 2 count cells, runs and edges; words 3 to 5 give the byte size of one record of
    // each kind; the last two are fixed values.
    uint32_t header[8] = {};
    std::vector<CellOut> cells;
    std::vector<RunOut> runs;
    std::vector<float> edges;  // four per edge
};

// Reads with fixed offsets in little-endian order, whatever the host's own order. On a wrong size
// it records a test failure and returns with the lists empty, so callers must assert the list
// sizes before indexing.
Parsed parse(const std::vector<uint8_t>& bytes) {
    Parsed out;
    EXPECT_GE(bytes.size(), 32u);
    if (bytes.size() < 32) return out;
    const uint8_t* p = bytes.data();
    for (uint32_t& value : out.header) {
        value = load_le<uint32_t>(p);
        p += 4;
    }
    // The counts are widened to 64 bits first, so a bad header cannot wrap the sum into a matching
    // size. Two cells, 4 runs and 20 edges make 32 + 80 + 96 + 320 = 528 bytes.
    const uint64_t size = 32 + 40 * uint64_t(out.header[0]) + 24 * uint64_t(out.header[1]) + 16 * uint64_t(out.header[2]);
    EXPECT_EQ(bytes.size(), size);
    if (bytes.size() != size) return out;
    // The loop header moves p along by one record, so after the last cell it stands on the first
    // run; the next two loops rely on that.
    for (uint32_t k = 0; k < out.header[0]; ++k, p += 40) {
        out.cells.push_back({load_le<uint32_t>(p), load_le<uint32_t>(p + 4), load_le<uint32_t>(p + 8),
                             load_le<uint32_t>(p + 12), load_le<uint32_t>(p + 16), load_le<uint32_t>(p + 20),
                             load_le_f64(p + 24), load_le_f64(p + 32)});
    }
    for (uint32_t k = 0; k < out.header[1]; ++k, p += 24) {
        out.runs.push_back({load_le<uint32_t>(p), load_le<uint32_t>(p + 4), load_le<uint32_t>(p + 8),
                            load_le<uint32_t>(p + 12), {p[16], p[17], p[18], p[19]}, load_le<uint32_t>(p + 20)});
    }
    for (uint64_t k = 0; k < 4 * uint64_t(out.header[2]); ++k, p += 4) out.edges.push_back(load_le_f32(p));
    return out;
}

// The stride words must match the 40, 24 and 16 that parse has built in; a change to a record's
// size has to be made in both places.
void expect_constants(const Parsed& parsed) {
    EXPECT_EQ(parsed.header[3], 40u);
    EXPECT_EQ(parsed.header[4], 24u);
    EXPECT_EQ(parsed.header[5], 16u);
    EXPECT_EQ(parsed.header[6], 65536u);
    EXPECT_EQ(parsed.header[7], 8388608u);
}

std::vector<uint8_t> write(const ViewportScene& scene, std::string* message = nullptr) {
    ErrorHandler errors;
    std::vector<uint8_t> bytes = write_nonresident_edge_layers(scene, errors);
    if (message) *message = errors.message;
    // Holds the writer to one rule: no bytes exactly when an error was reported. A scene with
    // nothing to send must therefore still give the 32-byte header.
    EXPECT_EQ(bytes.empty(), errors.has_error());
    return bytes;
}

TEST(ViewportNonresidentEdges, NoNonresidentCellGivesTheBareHeader) {
    ViewportScene empty;
    auto resident = test_support::build_sketch({{"a", {square(0, 0, 0, um, um)}, {}}, {"b", {square(0, 0, 0, um, um)}, {}}}, 1);
    // A slot of 0 or more marks a cell as resident, and the scan passes over it; raw_scene uses -1
    // for the others.
    for (ViewportCellRecord& cell : resident->cells) cell.geometry_slot = 0;
    for (const ViewportScene* scene : {&empty, resident.get()}) {
        const std::vector<uint8_t> bytes = write(*scene);
        ASSERT_EQ(bytes.size(), 32u);
        const Parsed parsed = parse(bytes);
        EXPECT_EQ(parsed.header[0], 0u);
        EXPECT_EQ(parsed.header[1], 0u);
        EXPECT_EQ(parsed.header[2], 0u);
        expect_constants(parsed);
    }
}

// Cell 0: squares on layers A, (B without edges), A, B, A, so runs A, B, A; cell 1 is resident;
// cell 2 a square on B without bounds.
TEST(ViewportNonresidentEdges, RunsFollowTheLayersOfEdgedGeometry) {
    auto scene = test_support::build_sketch(
        {{"mixed",
          {square(0, 0, 0, um, um), square(1, 0, 0, um, um), square(0, 2 * um, 0, 3 * um, um),
           square(1, 4 * um, 0, 5 * um, 2 * um), square(0, 6 * um, 0, 7 * um, um)},
          {}},
         {"resident", {square(0, 0, 0, um, um)}, {}},
         {"unbounded", {square(1, -3 * um, -um, -2 * um, 0)}, {}}},
        2);
    ASSERT_TRUE(scene);
    // The alpha of 24 must not reach the payload: the fourth colour byte is expected to be 0.
    scene->layers[0].color = {64, 128, 255, 24};
    scene->layers[1].layer = {7, 0x7FFFFFFF};
    ViewportBulkTables& t = scene->bulk_tables();
    // With its edges gone, this geometry on B no longer separates the two A squares around it, so
    // they join into one run of 8 edges.
    t.geometries[1].edge_range.count = 0;
    scene->cells[1].geometry_slot = 0;
    scene->cells[2].bounds_valid = false;

    const Parsed parsed = parse(write(*scene));
    expect_constants(parsed);
    ASSERT_EQ(parsed.cells.size(), 2u);
    ASSERT_EQ(parsed.runs.size(), 4u);
    // Five squares with edges at 4 each give 20 edges, and each edge is four floats.
    ASSERT_EQ(parsed.edges.size(), 4u * 20);

    const CellOut& mixed = parsed.cells[0];
    EXPECT_EQ(mixed.cell, 0u);
    EXPECT_EQ(mixed.one, 1u);
    EXPECT_EQ(mixed.first_run, 0u);
    EXPECT_EQ(mixed.run_count, 3u);
    EXPECT_EQ(mixed.first_edge, 0u);
    EXPECT_EQ(mixed.edge_count, 16u);
    // The origin must equal the centre of the cell's bounds exactly. The squares reach from 0 to 7
    // µm in x, hence 3.5.
    const Vector2d centre = box_center_microns(scene->cells[0].bounds);
    EXPECT_EQ(mixed.origin_x, centre[0]);
    EXPECT_EQ(mixed.origin_y, centre[1]);
    EXPECT_EQ(centre[0], 3.5);

    struct RunWant {
        uint32_t layer, datatype, first_edge, edge_count;
        uint8_t red, green, blue;
    };
    // The edge offsets run on across cells: 0 + 8 = 8, 8 + 4 = 12, 12 + 4 = 16. The fourth run
    // belongs to the second cell, and repeats B's numbers instead of joining an earlier run on B.
    const RunWant runs[] = {
        {1, 0, 0, 8, 64, 128, 255}, {7, 0x7FFFFFFF, 8, 4, 1, 2, 3}, {1, 0, 12, 4, 64, 128, 255},
        {7, 0x7FFFFFFF, 16, 4, 1, 2, 3}};
    for (uint64_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const RunOut& run = parsed.runs[k];
        EXPECT_EQ(run.layer, runs[k].layer);
        EXPECT_EQ(run.datatype, runs[k].datatype);
        EXPECT_EQ(run.first_edge, runs[k].first_edge);
        EXPECT_EQ(run.edge_count, runs[k].edge_count);
        EXPECT_EQ(run.color[0], runs[k].red);
        EXPECT_EQ(run.color[1], runs[k].green);
        EXPECT_EQ(run.color[2], runs[k].blue);
        EXPECT_EQ(run.color[3], 0);
        EXPECT_EQ(run.reserved, 0u);
    }

    const CellOut& unbounded = parsed.cells[1];
    // The record names the scene's cell index, so the skipped resident cell leaves a gap: the
    // second record is cell 2.
    EXPECT_EQ(unbounded.cell, 2u);
    EXPECT_EQ(unbounded.first_run, 3u);
    EXPECT_EQ(unbounded.run_count, 1u);
    EXPECT_EQ(unbounded.first_edge, 16u);
    EXPECT_EQ(unbounded.edge_count, 4u);
    // Without valid bounds there is no centre to subtract, so the origin is zero and the
    // coordinates stay absolute.
    EXPECT_EQ(unbounded.origin_x, 0.0);
    EXPECT_EQ(unbounded.origin_y, 0.0);

    // Every edge is its two mesh vertices in µm less its cell's origin, in geometry and edge order.
    uint64_t edge = 0;
    // Geometry 1 has no edges and geometry 5 belongs to the resident cell, so both are missing
    // from the payload.
    for (const uint64_t g : {0, 2, 3, 4, 6}) {
        const ViewportGeometryRecord& record = t.geometries[g];
        const Vector2d origin = g == 6 ? Vector2d{} : centre;
        for (uint64_t e = 0; e < record.edge_range.count; ++e, ++edge) {
            const ViewportEdge ends = t.edges[record.edge_range.first + e];
            const Vector2d a = t.mesh_vertices[ends[0]];
            const Vector2d b = t.mesh_vertices[ends[1]];
            // The subtraction is done in double and narrowed afterwards, as the exact comparison
            // demands. Stored coordinates are in units of 1e-5 µm.
            const float want[4] = {float(a[0] / 1e5 - origin[0]), float(a[1] / 1e5 - origin[1]),
                                   float(b[0] / 1e5 - origin[0]), float(b[1] / 1e5 - origin[1])};
            for (int k = 0; k < 4; ++k) EXPECT_EQ(parsed.edges[4 * edge + k], want[k]) << g << " " << e;
        }
    }
    EXPECT_EQ(parsed.edges[4 * 16], -3.0f);  // absolute: the unbounded square's first corner
}

// Cells of `geometries` records on layer record 0, each with `edges_each` edges (the first with
// `extra_first` more), all edges joining the same two vertices (the second is `far`).
struct RawCell {
    // The order of these fields matters because the cases set them by position: {2, 1, 65535} is
    // two geometries with 65,536 and 1 edges, 65,537 in all.
    uint64_t geometries = 1;
    uint64_t edges_each = 1;
    uint64_t extra_first = 0;
    bool resident = false;
};

std::shared_ptr<ViewportScene> raw_scene(const std::vector<RawCell>& cells, Vector2d far = {{100.0, 200.0}}) {
    auto scene = std::make_shared<ViewportScene>();
    ViewportBulkTables& t = scene->bulk_tables();
    scene->layers.resize(1);
    // All edges share these two vertices, so a scene can hold hundreds of thousands of edges with
    // a tiny vertex table.
    t.mesh_vertices = {{{0.0, 0.0}}, far};
    for (const RawCell& wanted : cells) {
        ViewportCellRecord cell;
        cell.bounds = Box2i{{{0, 0}}, {{200, 400}}};
        cell.bounds_valid = true;
        cell.geometry_slot = wanted.resident ? 0 : -1;
        cell.geometry_range = {t.geometries.size(), wanted.geometries};
        for (uint64_t g = 0; g < wanted.geometries; ++g) {
            ViewportGeometryRecord record;
            // The cell is pushed after its geometries, so the present size of the list is the
            // index it will get.
            record.cell = scene->cells.size();
            const uint64_t edges = wanted.edges_each + (g == 0 ? wanted.extra_first : 0);
            // The range must be fixed before the insertion below, while the table size is still
            // the index of the first new edge.
            record.edge_range = {t.edges.size(), edges};
            t.edges.insert(t.edges.end(), edges, ViewportEdge{0, 1});
            t.geometries.push_back(record);
        }
        scene->cells.push_back(cell);
    }
    return scene;
}

std::vector<uint32_t> written_cells(const ViewportScene& scene) {
    std::vector<uint32_t> ids;
    for (const CellOut& cell : parse(write(scene)).cells) ids.push_back(cell.cell);
    return ids;
}

// The number of edges is limited per cell, summed over its geometries, and going over drops the
// whole cell instead of cutting it short. Cells without edges get no record. In most cases a small
// cell follows the rejected one, which proves that the scan carries on.
TEST(ViewportNonresidentEdges, CellsBeyondTheLimitsAreLeftOut) {
    const std::vector<RawCell> seven_full(7, RawCell{1, 65536});
    std::vector<RawCell> past_eight_mib = seven_full;
    // A full cell takes 40 + 24 + 65,536 * 16 = 1,048,640 bytes. Seven fit, but eight come to
    // 8,389,120, past the 8,388,608 allowed, so cell 7 is left out. Cell 8 needs only 80 bytes and
    // still goes in.
    past_eight_mib.push_back({1, 65536});
    past_eight_mib.push_back({1, 1});
    struct Case {
        const char* what;
        std::vector<RawCell> cells;
        std::vector<uint32_t> written;
    };
    const Case cases[] = {
        {"65,536 edges in one cell", {{1, 65536}}, {0}},
        {"65,537 edges in one geometry", {{1, 65537}, {1, 1}}, {1}},
        {"65,537 edges over two geometries", {{2, 1, 65535}, {1, 1}}, {1}},
        {"no edges", {{3, 0}, {1, 1}}, {1}},
        {"65,536 geometries", {{65536, 1}}, {0}},
        {"65,537 geometries", {{65537, 0}, {1, 1}}, {1}},
        {"resident cells", {{1, 1, 0, true}, {1, 1}}, {1}},
        {"the section's 8 MiB", past_eight_mib, {0, 1, 2, 3, 4, 5, 6, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(written_cells(*raw_scene(c.cells)), c.written);
    }
}

// The scan reads at most 1,048,576 geometries of nonresident cells, whether written or not; cells
// passed over for their size or residence do not count.
TEST(ViewportNonresidentEdges, TheScanStopsAtItsGeometryTotal) {
    // Sixteen cells of 65,536 geometries use up the total of 1,048,576, so the last cell is never
    // reached although it has an edge. Geometries without edges count too, since the scan has to
    // read them to find that out.
    std::vector<RawCell> seventeen(17, RawCell{65536, 0});
    seventeen.push_back({1, 1});
    EXPECT_EQ(written_cells(*raw_scene(seventeen)), std::vector<uint32_t>{});

    std::vector<RawCell> uncounted = {{65537, 0}, {65536, 0, 0, true}};
    // Fifteen more cells bring the total to 983,040, which leaves room for cell 17. If either of
    // the first two cells counted, the total would already be 1,048,576 and cell 17 would be
    // missing.
    uncounted.insert(uncounted.end(), 15, RawCell{65536, 0});
    uncounted.push_back({1, 1});
    EXPECT_EQ(written_cells(*raw_scene(uncounted)), std::vector<uint32_t>{17});
}

TEST(ViewportNonresidentEdges, CoordinatesOutsideSinglePrecisionLeaveTheCellOut) {
    // 1e44 units are 1e39 µm, above the largest float of about 3.4e38, so narrowing could not give
    // a finite value. The cell is dropped without an error, and the payload is a bare header.
    for (const double far : {1e44, -1e44, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(far);
        auto scene = raw_scene({{1, 1}}, Vector2d{{0.0, far}});
        EXPECT_EQ(written_cells(*scene), std::vector<uint32_t>{});
    }
    // Just inside the range: 3.4e38 µm.
    EXPECT_EQ(written_cells(*raw_scene({{1, 1}}, Vector2d{{0.0, 3.4e43}})), std::vector<uint32_t>{0});
}

// Unlike an oversized cell, which is quietly skipped, a bad layer ends the whole request with no
// bytes. Numbers up to 2^31 - 1 pass. The last case breaks both rules at once but sits in a
// resident cell, whose layers are not looked at.
TEST(ViewportNonresidentEdges, BadLayersFailTheRequest) {
    struct Case {
        const char* what;
        uint64_t geometry_layer;
        Layer layer;
        bool resident;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {"a layer index past the table", 1, {1, 0}, false, "Viewport nonresident edge layer index exceeds the packet limit."},
        {"datatype 2^31", 0, {1, 0x80000000u}, false, "Viewport nonresident edge layer exceeds the packet limit."},
        {"layer 2^31", 0, {0x80000000u, 0}, false, "Viewport nonresident edge layer exceeds the packet limit."},
        {"largest numbers", 0, {0x7FFFFFFF, 0x7FFFFFFF}, false, ""},
        {"in a resident cell", 1, {1, 0x80000000u}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = raw_scene({{1, 1, 0, c.resident}});
        scene->layers[0].layer = c.layer;
        scene->bulk_tables().geometries[0].layer = c.geometry_layer;
        std::string message;
        const std::vector<uint8_t> bytes = write(*scene, &message);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(bytes.empty(), *c.message != '\0');
    }
}

TEST(ViewportNonresidentEdges, MappedSceneWritesTheSameBytesAndReportsDamage) {
    auto memory = test_support::build_sketch(
        {{"top", {square(0, 0, 0, um, um), square(1, 2 * um, 0, 3 * um, 3 * um)}, {test_support::placed(1)}},
         {"child", {square(1, 0, 0, um / 2, um / 2)}, {}}},
        2);
    ASSERT_TRUE(memory);
    test_support::SidecarImage image = test_support::make_sidecar_image(*memory, {1});
    const std::vector<uint8_t> expected = write(*memory);
    ASSERT_EQ(parse(expected).cells.size(), 2u);
    {
        // The block ends this mapping before the bytes change, so each mapped scene sees one state
        // of the image. The comparison covers the whole payload, so in-memory and mapped tables
        // must give identical records and floats.
        auto mapped = test_support::open_mapped_scene(*memory, image, image.bytes.data());
        ASSERT_TRUE(mapped);
        EXPECT_EQ(write(*mapped), expected);
    }
    // The chunk hashes were made from the unchanged bytes, so flipping a single bit is enough for
    // a mismatch.
    image.bytes[image.element_offset(13, 0, 16)] ^= 1;  // an edge of the first square
    auto damaged = test_support::open_mapped_scene(*memory, image, image.bytes.data());
    // Opening still succeeds. The damage comes to light when the writer reads the edges, and no
    // partial payload may come back.
    ASSERT_TRUE(damaged);
    std::string message;
    EXPECT_TRUE(write(*damaged, &message).empty());
    EXPECT_EQ(message,
              "Viewport scene sidecar validation failed: "
              "chunk hash check (section 13 edges, chunk from record 0).");
}

}  // namespace
}  // namespace tessel::test_nonresident_edges
