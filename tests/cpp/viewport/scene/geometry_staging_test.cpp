// Staging files: record sizes, chunk lists and totals per cell, round trips, and damaged files refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/error_handler.hpp"
#include "geometry_events.hpp"
#include "viewport/scene/geometry_encoding.hpp"
#include "viewport/scene/geometry_staging.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_geometry_staging {
namespace {

// Stages small polygons in a ViewportGeometryStaging, then checks both the summaries it keeps in
// memory and the records it reads back from disk. An event goes in through stage with a cell index
// and a list number; its record is appended to that list's current file, and the cell's last chunk
// grows or a new one opens. read_chunk later takes such a chunk and returns its records. The
// damage tests change either the file's bytes through file_handle or a copy of the chunk, and
// expect a refusal. An error already held by the ErrorHandler makes stage fail, so tests that
// expect failures keep their handlers apart.
constexpr GridSettings fine{1, 1};
const Layer layer_a{1, 0};
const Layer layer_b{2, 5};

using test_support::polygon_event;

// An axis-aligned 10 by 5 box, which the encoder stores as an implicit record: bounds and a quad
// code in 96 bytes, with no arrays. Tests that need a record without a payload use this shape.
ViewportGeometryEvent rectangle(Layer layer, int64_t x, uint64_t tag = 0) {
    return polygon_event(layer, {{x, 0}, {x + 10, 0}, {x + 10, 5}, {x, 5}}, tag);
}

// Not a box, so it is stored with its arrays: 3 coordinates, 3 mesh vertices, 1 triangle and 3
// edges. That makes 96 + 48 + 48 + 24 + 48 = 264 bytes, the figure that the file sizes in the
// tests below are built from.
ViewportGeometryEvent triangle(Layer layer, int64_t x, uint64_t tag = 0) {
    return polygon_event(layer, {{x, 0}, {x + 10, 0}, {x, 7}}, tag);
}

// Both cells write to list 0 and so share one file, in call order. Cell 0 gets bytes 0 to 528,
// cell 1 gets 528 to 792, and the fourth record, again for cell 0, gets 792 to 1056. A chunk must
// be one unbroken byte range, so the record of cell 1 in between forces a second chunk on cell 0.
TEST(GeometryStaging, ChunksFollowConsecutiveRecordsOfACell) {
    ViewportGeometryStaging staging;
    ErrorHandler errors;
    ViewportGeometryEvent e1 = triangle(layer_a, 0), e2 = triangle(layer_a, 20), e3 = triangle(layer_a, 40),
                          e4 = triangle(layer_a, 60);
    ASSERT_TRUE(staging.stage(0, e1, 0, fine, errors));
    ASSERT_TRUE(staging.stage(0, e2, 0, fine, errors));
    ASSERT_TRUE(staging.stage(1, e3, 0, fine, errors));
    ASSERT_TRUE(staging.stage(0, e4, 0, fine, errors));
    // The cell list reaches up to the highest index staged, here 1.
    ASSERT_EQ(staging.cells().size(), 2u);
    const std::vector<StagingChunk>& chunks = staging.cells()[0].chunks;
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].record_count, 2u);
    EXPECT_EQ(chunks[0].payload_record_count, 2u);
    EXPECT_EQ(chunks[0].start, 0u);
    EXPECT_EQ(chunks[0].end, staging.cells()[1].chunks[0].start);
    EXPECT_EQ(chunks[1].start, staging.cells()[1].chunks[0].end);
    EXPECT_EQ(chunks[1].end, staging.files(0)[0]->size);
    EXPECT_EQ(staging.files(0).size(), 1u);
    // Files are kept per list, and nothing was staged to list 1.
    EXPECT_TRUE(staging.files(1).empty());
    // A triangle: 3 coordinates and mesh vertices, one triangle, three edges.
    const uint64_t triangle_record = 8 + 88 + 16 * 3 + 16 * 3 + 24 * 1 + 16 * 3;
    EXPECT_EQ(chunks[0].end - chunks[0].start, 2 * triangle_record);
}

// The layers alternate a, b, a within one cell. That gives three layer runs but two distinct
// layers, and a single chunk, because a change of layer does not break a chunk; only the cell and
// the file position matter.
TEST(GeometryStaging, TotalsLayerRunsAndBounds) {
    ViewportGeometryStaging staging;
    ErrorHandler errors;
    ViewportGeometryEvent a1 = rectangle(layer_a, 0), b = triangle(layer_b, -30), a2 = rectangle(layer_a, 100);
    ASSERT_TRUE(staging.stage(4, a1, 0, fine, errors));
    ASSERT_TRUE(staging.stage(4, b, 0, fine, errors));
    ASSERT_TRUE(staging.stage(4, a2, 0, fine, errors));
    const StagedCellSummary& cell = staging.cells()[4];
    EXPECT_EQ(cell.geometry_count, 3u);
    EXPECT_EQ(cell.implicit_count, 2u);
    EXPECT_EQ(cell.layer_run_count, 3u);
    EXPECT_EQ(cell.layers, (std::vector<Layer>{layer_a, layer_b}));
    // Totals count the geometry a record stands for, not what is on disk: each implicit rectangle
    // adds 4 coordinates, 4 mesh vertices, 2 triangles and 4 edges although its record has no
    // arrays. Code that sizes buffers from these totals must therefore allow for the expanded
    // rectangles.
    EXPECT_EQ(cell.coordinate_total, 4u + 3u + 4u);
    EXPECT_EQ(cell.mesh_vertex_total, 4u + 3u + 4u);
    EXPECT_EQ(cell.triangle_total, 2u + 1u + 2u);
    EXPECT_EQ(cell.edge_total, 4u + 3u + 4u);
    EXPECT_TRUE(cell.has_bounds);
    // The union over all three records: the least x is -30 from the triangle, the greatest x is
    // 110 from the second rectangle, and the greatest y is 7, again from the triangle.
    EXPECT_EQ(cell.bounds, (Box2i{{-30, 0}, {110, 7}}));
    ASSERT_EQ(cell.chunks.size(), 1u);
    EXPECT_EQ(cell.chunks[0].record_count, 3u);
    EXPECT_EQ(cell.chunks[0].payload_record_count, 1u);  // the rectangles carry no arrays
    const uint64_t triangle_record = 8 + 88 + 16 * 3 + 16 * 3 + 24 + 16 * 3;
    EXPECT_EQ(staging.files(0)[0]->size, 96u + triangle_record + 96u);
}

// The limit is tested before a record is written, so no record is split over two files. Two
// rectangles fill 192 of 200 bytes and a third would make 288, so it opens file 1. The triangle
// exceeds the limit by itself and is still accepted, in file 2, and the next rectangle has to open
// file 3.
TEST(GeometryStaging, RecordsThatWouldCrossTheFileLimitStartANewFile) {
    // Room for two rectangles (192 bytes) and a little more per file.
    ViewportGeometryStaging staging(200);
    ErrorHandler errors;
    std::vector<ViewportGeometryEvent> events;
    for (int i = 0; i < 3; ++i) events.push_back(rectangle(layer_a, 20 * i));
    ViewportGeometryEvent big = triangle(layer_b, 0);  // 264 bytes: larger than the limit
    ViewportGeometryEvent after = rectangle(layer_a, 100);
    for (ViewportGeometryEvent& e : events) ASSERT_TRUE(staging.stage(0, e, 0, fine, errors));
    ASSERT_TRUE(staging.stage(0, big, 0, fine, errors));
    ASSERT_TRUE(staging.stage(0, after, 0, fine, errors));
    const auto& files = staging.files(0);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0]->size, 192u);
    EXPECT_EQ(files[1]->size, 96u);
    EXPECT_EQ(files[2]->size, 264u);  // alone in a fresh file
    EXPECT_EQ(files[3]->size, 96u);
    // The cell's records ended the old files, yet every file starts a chunk of its own.
    const std::vector<StagingChunk>& chunks = staging.cells()[0].chunks;
    ASSERT_EQ(chunks.size(), 4u);
    const uint64_t counts[4] = {2, 1, 1, 1};
    // All five records belong to one cell in sequence, yet offsets count from the start of each
    // file, so a chunk needs its file_index to be found. Each chunk here spans its whole file.
    for (uint64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(chunks[i].file_index, i);
        EXPECT_EQ(chunks[i].start, 0u);
        EXPECT_EQ(chunks[i].end, files[i]->size);
        EXPECT_EQ(chunks[i].record_count, counts[i]);
        std::vector<StagedGeometry> back;
        EXPECT_TRUE(staging.read_chunk(chunks[i], back, errors)) << errors.message;
        EXPECT_EQ(back.size(), counts[i]);
    }
    EXPECT_EQ(staging.cells()[0].geometry_count, 5u);
}

// Compares the disk path with the direct encoding into tables, field by field. The polygon is
// encoded first, so its arrays begin at index 0 of each expected table and the comparisons below
// need just the counts of its ranges.
TEST(GeometryStaging, RecordsReadBackAsEncoded) {
    ViewportGeometryStaging staging;
    ErrorHandler errors;
    const std::vector<Vector2i> l_shape = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}};
    ViewportGeometryEvent polygon = polygon_event(layer_b, l_shape, 41), rect = rectangle(layer_a, 3, 42);
    // The same events encoded into a scene's tables, as the oracle.
    ViewportBulkTables expected;
    ViewportGeometryEvent polygon_copy = polygon_event(layer_b, l_shape, 41), rect_copy = rectangle(layer_a, 3, 42);
    ASSERT_TRUE(encode_viewport_geometry(expected, 9, 0, polygon_copy, fine, errors));
    ASSERT_TRUE(encode_viewport_geometry(expected, 9, 0, rect_copy, fine, errors));
    // The oracle was given events of its own, so the comparison does not depend on what either
    // call leaves in its argument.
    ASSERT_TRUE(staging.stage(9, polygon, 1, fine, errors));
    ASSERT_TRUE(staging.stage(9, rect, 1, fine, errors));
    ASSERT_EQ(staging.cells()[9].chunks.size(), 1u);
    EXPECT_EQ(staging.cells()[9].chunks[0].list, 1u);

    std::vector<StagedGeometry> back;
    ASSERT_TRUE(staging.read_chunk(staging.cells()[9].chunks[0], back, errors)) << errors.message;
    ASSERT_EQ(back.size(), 2u);
    const ViewportGeometryRecord& p = expected.geometries[0];
    EXPECT_EQ(back[0].layer, layer_b);
    EXPECT_EQ(back[0].source_type, 2);
    EXPECT_FALSE(back[0].implicit);
    EXPECT_EQ(back[0].bounds, p.bounds);
    EXPECT_EQ(back[0].tag, 41u);
    EXPECT_EQ(back[0].coordinates, l_shape);
    EXPECT_EQ(back[0].mesh_vertices,
              std::vector<Vector2d>(expected.mesh_vertices.begin(),
                                    expected.mesh_vertices.begin() + int64_t(p.mesh_vertex_range.count)));
    EXPECT_EQ(back[0].triangles,
              std::vector<ViewportTriangle>(expected.triangles.begin(),
                                            expected.triangles.begin() + int64_t(p.triangle_range.count)));
    EXPECT_EQ(back[0].edges, std::vector<ViewportEdge>(expected.edges.begin(),
                                                       expected.edges.begin() + int64_t(p.edge_range.count)));
    // For an implicit record the bounds and the quad code are all that comes back. The coordinates
    // stay empty, and a caller has to rebuild the corners from those two.
    EXPECT_TRUE(back[1].implicit);
    EXPECT_EQ(back[1].quad_code, expected.geometries[1].quad_code);
    EXPECT_EQ(back[1].bounds, (Box2i{{3, 0}, {13, 5}}));
    EXPECT_EQ(back[1].tag, 42u);
    EXPECT_TRUE(back[1].coordinates.empty());

    // Reading leaves the file ready for more records, contiguous with the chunk.
    ViewportGeometryEvent more = triangle(layer_a, 0);
    ASSERT_TRUE(staging.stage(9, more, 1, fine, errors)) << errors.message;
    // The read moved the position in the file, yet the new record has to land directly after the
    // second one. If it did not, the chunk could not simply grow from two records to three.
    EXPECT_EQ(staging.cells()[9].chunks.size(), 1u);
    EXPECT_EQ(staging.cells()[9].chunks[0].record_count, 3u);
}

// Rewrites `count` bytes at `offset` of a staging file.
void poke(std::FILE* file, uint64_t offset, const std::vector<uint8_t>& bytes) {
    // A failed ASSERT here returns from this helper alone; the calling test records the failure
    // but runs on.
    ASSERT_EQ(fseeko(file, off_t(offset), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    // Without the flush the new bytes could stay in the stream's buffer, and a read that goes past
    // that buffer would see the old ones.
    ASSERT_EQ(std::fflush(file), 0);
}

TEST(GeometryStaging, DamagedStagingFilesAreRefused) {
    // Offsets into a chunk of one triangle record (payload length, then the header, then arrays).
    const uint64_t triangles_at = 8 + 88 + 16 * 3 + 16 * 3;
    // The only chunk starts at byte 0 of its file, so an offset within the record is also the
    // offset within the file.
    struct Case {
        std::string what;
        uint64_t offset;
        // Numbers are written with the least significant byte first, and a single byte changes
        // just the lowest one: {4} turns the mesh vertex count 3 into 4.
        std::vector<uint8_t> bytes;
    };
    // Each case breaks one rule the reader must check before it uses a value. The coordinate count
    // becomes 2^60, and 2^60 times 16 bytes wraps to 0 in 64 bits, so a size check that multiplies
    // first would let it through. Index 3 is the first one outside a mesh of three vertices. The
    // moved coordinate gets x = 64 while the bounds end at 10.
    const std::vector<Case> cases = {
        {"payload length past the chunk", 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"payload length shorter than a header", 0, {10, 0, 0, 0, 0, 0, 0, 0}},
        {"implicit flag neither 0 nor 1", 8 + 12, {2}},
        {"coordinate count beyond the payload", 8 + 48, {0, 0, 0, 0, 0, 0, 0, 0x10}},
        {"mesh vertex count off by one", 8 + 56, {4}},
        {"triangle index outside the mesh", triangles_at, {3}},
        {"huge triangle index", triangles_at, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"source type out of range", 8 + 8, {9}},
        {"inverted bounds", 8 + 16, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"implicit flag on a record with arrays", 8 + 12, {1}},
        {"a coordinate moved off the bounds", 8 + 88, {0x40}},
        {"a mesh vertex made NaN", 8 + 88 + 48, {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}},
    };
    for (const Case& c : cases) {
        // A new staging for each case, so that one case's damage cannot cause the refusal of the
        // next.
        ViewportGeometryStaging staging;
        ErrorHandler errors;
        ViewportGeometryEvent e = triangle(layer_a, 0);
        ASSERT_TRUE(staging.stage(0, e, 0, fine, errors));
        // Only the file changes; the chunk held in memory stays correct, so the refusal must come
        // from the contents of the record.
        poke(staging.file_handle(0, 0), c.offset, c.bytes);
        std::vector<StagedGeometry> back;
        EXPECT_FALSE(staging.read_chunk(staging.cells()[0].chunks[0], back, errors)) << c.what;
        EXPECT_EQ(errors.message, "Viewport geometry staging file is invalid or corrupted.") << c.what;
    }
}

// Random damage anywhere in a chunk: the reader either refuses it with its message or returns
// records whose indices all lie in their own mesh, never anything in between.
TEST(GeometryStaging, RandomDamageIsRefusedOrHarmless) {
    ViewportGeometryStaging staging;
    ErrorHandler errors;
    ViewportGeometryEvent t = triangle(layer_a, 0), r = rectangle(layer_b, 5),
                          l = polygon_event(layer_a, {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}});
    ASSERT_TRUE(staging.stage(0, t, 0, fine, errors));
    ASSERT_TRUE(staging.stage(0, r, 0, fine, errors));
    ASSERT_TRUE(staging.stage(0, l, 0, fine, errors));
    // The three records share a cell and a list, so this one chunk covers the whole file from byte
    // 0, and chunk.end is also the number of bytes to save.
    const StagingChunk chunk = staging.cells()[0].chunks[0];
    std::FILE* file = staging.file_handle(0, 0);
    ASSERT_EQ(std::fflush(file), 0);
    std::vector<uint8_t> original(chunk.end);
    // pread goes to the descriptor directly and does not see buffered data, which is why the
    // stream is flushed first. It also leaves the file position alone.
    ASSERT_EQ(pread(fileno(file), original.data(), original.size(), 0), ssize_t(original.size()));

    // A fixed start value gives the same damage on every run, so a failing round can be repeated.
    // It must not be zero, as these shifts and xors would then yield zero forever.
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> damaged = original;
        const int flips = 1 + int(next() % 4);
        // Two flips may hit the same bit and cancel out, so a round can leave the data whole. The
        // test therefore cannot demand a refusal in each round.
        for (int i = 0; i < flips; ++i) damaged[next() % damaged.size()] ^= uint8_t(1u << (next() % 8));
        // Writes the full chunk from a fresh copy of the original, which also undoes the damage of
        // the round before.
        poke(file, 0, damaged);
        ErrorHandler read_errors;
        std::vector<StagedGeometry> back;
        if (!staging.read_chunk(chunk, back, read_errors)) {
            EXPECT_EQ(read_errors.message, "Viewport geometry staging file is invalid or corrupted.");
            ++refused;
            continue;
        }
        // An accepted chunk may still hold changed values. What is required is the full number of
        // records and indices that can be followed without leaving the mesh.
        ASSERT_EQ(back.size(), chunk.record_count);
        for (const StagedGeometry& g : back) {
            EXPECT_LE(g.bounds.min[0], g.bounds.max[0]);
            for (const ViewportTriangle& tri : g.triangles)
                for (uint64_t index : tri) EXPECT_LT(index, g.mesh_vertices.size());
            for (const ViewportEdge& edge : g.edges)
                for (uint64_t index : edge) EXPECT_LT(index, g.mesh_vertices.size());
            // Implicit records have no arrays, so the index loops above prove nothing about them;
            // their shape hangs on the quad code.
            if (g.implicit) {
                EXPECT_TRUE(is_valid_quad_code(g.quad_code));
            }
        }
    }
    // Guards the test itself: if the damage never reached the reader, every round would be
    // accepted and the loop would check very little.
    EXPECT_GT(refused, 0);
}

TEST(GeometryStaging, ChunksThatDoNotMatchTheirFileAreRefused) {
    ViewportGeometryStaging staging;
    ErrorHandler errors;
    ViewportGeometryEvent r1 = rectangle(layer_a, 0), r2 = rectangle(layer_a, 20);
    ASSERT_TRUE(staging.stage(0, r1, 0, fine, errors));
    ASSERT_TRUE(staging.stage(0, r2, 0, fine, errors));
    const StagingChunk good = staging.cells()[0].chunks[0];
    struct Case {
        std::string what;
        StagingChunk chunk;
    };
    // Six copies of a correct chunk (bytes 0 to 192, two records, no payload records), each then
    // made wrong in one field, so that each check has to catch its case alone.
    std::vector<Case> cases(6, Case{"", good});
    cases[0].what = "end past the file";
    cases[0].chunk.end += 96;
    cases[1].what = "end inside a record";
    cases[1].chunk.end -= 1;
    cases[2].what = "more records claimed than present";
    cases[2].chunk.record_count = 3;
    cases[3].what = "no such file";
    cases[3].chunk.file_index = 1;
    cases[4].what = "start after end";
    // Start becomes 193 and end stays 192; an unsigned end - start would wrap to a huge length.
    cases[4].chunk.start = good.end + 1;
    cases[5].what = "payload records claimed for rectangles";
    cases[5].chunk.payload_record_count = 1;
    for (const Case& c : cases) {
        ErrorHandler read_errors;
        std::vector<StagedGeometry> back;
        EXPECT_FALSE(staging.read_chunk(c.chunk, back, read_errors)) << c.what;
        EXPECT_EQ(read_errors.message, "Viewport geometry staging file is invalid or corrupted.") << c.what;
    }
    // Truncating the file itself behind the staging's back is caught as a short read.
    ASSERT_EQ(std::fflush(staging.file_handle(0, 0)), 0);
    // 100 bytes hold the first record and 4 bytes of the second. The staging still believes in
    // 192, so the chunk passes the range check and the failure shows up during the read. The flush
    // before it keeps buffered bytes from being written later and growing the file again.
    ASSERT_EQ(ftruncate(fileno(staging.file_handle(0, 0)), 100), 0);
    std::vector<StagedGeometry> back;
    EXPECT_FALSE(staging.read_chunk(good, back, errors));
    // This handler is still unused by a failed read, since the cases above had their own, so the
    // level comes from this call.
    EXPECT_EQ(errors.level, ErrorHandler::error_level);
}

TEST(GeometryStaging, AStagingFileThatNoLongerSeeksFailsTheReadWithItsOwnMessage) {
    ViewportGeometryStaging staging;
    ErrorHandler errors;
    ViewportGeometryEvent r = rectangle(layer_a, 0);
    ASSERT_TRUE(staging.stage(0, r, 0, fine, errors));
    std::FILE* file = staging.file_handle(0, 0);
    ASSERT_EQ(std::fflush(file), 0);
    // The staging file's descriptor is made to name a pipe: the records are intact as far as the
    // staging knows, but the file can no longer be positioned on them.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // dup2 swaps what lies behind the descriptor number while the FILE object keeps using that
    // number. A pipe cannot seek, so positioning fails. The stream was flushed beforehand so that
    // no record is left to be written into the pipe.
    ASSERT_EQ(dup2(pipe_ends[0], fileno(file)), fileno(file));
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    std::vector<StagedGeometry> back;
    EXPECT_FALSE(staging.read_chunk(staging.cells()[0].chunks[0], back, errors));
    // A failing device and damaged contents have different messages, so a caller can tell them
    // apart.
    EXPECT_EQ(errors.message, "Unable to read viewport geometry staging data.");
    EXPECT_TRUE(back.empty());
}

// The handler already holds an error, so stage must give up before it opens a file or adds a cell,
// and must leave the first message in place.
TEST(GeometryStaging, EncodingErrorsStageNothing) {
    ViewportGeometryStaging staging;
    ErrorHandler errors;
    errors.error("earlier");
    ViewportGeometryEvent e = triangle(layer_a, 0);
    EXPECT_FALSE(staging.stage(0, e, 0, fine, errors));
    EXPECT_TRUE(staging.files(0).empty());
    EXPECT_TRUE(staging.cells().empty());
    EXPECT_EQ(errors.message, "earlier");
}

}  // namespace
}  // namespace tessel::test_geometry_staging
