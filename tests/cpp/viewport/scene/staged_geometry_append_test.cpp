// Staged geometry records expanded into a scene's in-memory tables: quad-coded rectangles, local
// mesh indices made absolute, and the records that are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "viewport/scene/geometry_staging.hpp"
#include "viewport/scene/quad_code.hpp"
#include "viewport/scene/staged_geometry_append.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_staged_geometry_append {
namespace {

const Layer metal{1, 0};
// The two layers map to different indices, so a mix-up shows in the record. One of them is 0,
// which is a valid index and must not be read as a missing entry.
const std::unordered_map<Layer, uint64_t, LayerHash> layer_map{{metal, 3}, {Layer{2, 7}, 0}};

Box2i box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return Box2i{{{x0, y0}}, {{x1, y1}}}; }

// The code of a rectangle whose outline and mesh list the corners 0, 1, 2, 3, split along the
// diagonal 0-2, with its four sides as edges.
uint64_t counter_clockwise_quad_code() {
    // Each corner number takes two bits: outline order in bits 0-7, mesh order in bits 8-15, two
    // triangles in bits 16-27 and four edges in bits 28-43, which makes 44 bits in all.
    const uint32_t triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
    const uint32_t edges[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    uint64_t code = 0;
    // The order 0, 1, 2, 3 packs to 0xE4 with corner 0 in the lowest bits, and the same byte is
    // written for the outline and for the mesh.
    for (uint32_t k = 0; k < 4; ++k) code |= uint64_t(k) << (2 * k) | uint64_t(k) << (8 + 2 * k);
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t j = 0; j < 3; ++j) code |= uint64_t(triangles[t][j]) << (16 + 6 * t + 2 * j);
    // Edge 3 is (3, 0): its start goes to bits 40-41 and its end to bits 42-43. The corners must
    // be widened to 64 bits first, since shifting a 32-bit value that far is undefined.
    for (uint32_t e = 0; e < 4; ++e) code |= uint64_t(edges[e][0]) << (28 + 4 * e) | uint64_t(edges[e][1]) << (30 + 4 * e);
    return code;
}

// An implicit record leaves its coordinate, mesh, triangle and edge lists empty; appending has to
// derive them from the bounds and the code.
StagedGeometry quad(const Box2i& bounds, uint64_t code) {
    StagedGeometry record;
    record.layer = metal;
    record.source_type = viewport_source_rectangle;
    record.implicit = true;
    record.bounds = bounds;
    record.quad_code = code;
    record.tag = 77;
    return record;
}

// A triangle with its three sides, indices local to its mesh.
StagedGeometry triangle(int64_t x) {
    StagedGeometry record;
    // This layer maps to index 0, unlike metal, which maps to 3.
    record.layer = Layer{2, 7};
    record.source_type = viewport_source_polygon;
    record.bounds = box(x, 0, x + 10, 10);
    record.coordinates = {{{x, 0}}, {{x + 10, 0}}, {{x, 10}}};
    record.mesh_vertices = {{{double(x), 0.0}}, {{double(x) + 10, 0.0}}, {{double(x), 10.0}}};
    record.triangles = {{0, 1, 2}};
    // The indices stay 0 to 2 whatever x is, so a second triangle in the same scene comes out
    // right only if the table's vertex count is added to them.
    record.edges = {{0, 1}, {1, 2}, {2, 0}};
    record.tag = uint64_t(x);
    return record;
}

TEST(StagedGeometryAppend, QuadCodedRectangleIsExpandedFromItsBoundsAndCode) {
    const uint64_t code = counter_clockwise_quad_code();
    // Checked on its own first, so that a wrongly packed code stops the test here and not as an
    // unexplained refusal below.
    ASSERT_TRUE(is_valid_quad_code(code));
    ViewportScene scene;
    // Something before it, so that every index has to be offset.
    ASSERT_TRUE(append_staged_geometry(scene, layer_map, 0, triangle(100)));
    ASSERT_TRUE(append_staged_geometry(scene, layer_map, 4, quad(box(0, 0, 10, 5), code)));

    const ViewportBulkTables& tables = scene.bulk_tables();
    ASSERT_EQ(tables.geometries.size(), 2u);
    const ViewportGeometryRecord& record = tables.geometries[1];
    EXPECT_EQ(record.cell, 4u);
    EXPECT_EQ(record.layer, 3u);
    EXPECT_EQ(record.source_type, viewport_source_rectangle);
    EXPECT_EQ(record.bounds, box(0, 0, 10, 5));
    // Ranges are start and count. The triangle before it left 3 coordinates, 1 ring, 3 mesh
    // vertices, 1 triangle and 3 edges, which are the starts expected here and in the ranges
    // below.
    EXPECT_EQ(record.coordinate_range, (ViewportRange{3, 4}));
    EXPECT_EQ(record.ring_range, (ViewportRange{1, 1}));
    EXPECT_EQ(record.mesh_vertex_range, (ViewportRange{3, 4}));
    EXPECT_EQ(record.triangle_range, (ViewportRange{1, 2}));
    EXPECT_EQ(record.edge_range, (ViewportRange{3, 4}));
    EXPECT_EQ(record.tag, 77u);
    EXPECT_TRUE(record.quad_coded);
    EXPECT_EQ(record.quad_code, code);

    // Corner 0 is the lower left one and the numbering goes counter-clockwise, so corner 1 takes
    // its x from the maximum and its y from the minimum.
    const std::vector<Vector2i> corners{{{0, 0}}, {{10, 0}}, {{10, 5}}, {{0, 5}}};
    EXPECT_EQ(std::vector<Vector2i>(tables.coordinates.begin() + 3, tables.coordinates.end()), corners);
    // Ring ends are absolute positions in the coordinate table, not lengths: the rectangle's 4
    // corners after the first 3 end at 7.
    EXPECT_EQ(tables.ring_ends, (std::vector<uint64_t>{3, 7}));
    const std::vector<Vector2d> vertices{{{0.0, 0.0}}, {{10.0, 0.0}}, {{10.0, 5.0}}, {{0.0, 5.0}}};
    EXPECT_EQ(std::vector<Vector2d>(tables.mesh_vertices.begin() + 3, tables.mesh_vertices.end()), vertices);
    EXPECT_EQ(tables.triangles[1], (ViewportTriangle{3, 4, 5}));
    // Local triangle (0, 2, 3) plus the vertex start 3.
    EXPECT_EQ(tables.triangles[2], (ViewportTriangle{3, 5, 6}));
    const std::vector<ViewportEdge> sides{{3, 4}, {4, 5}, {5, 6}, {6, 3}};
    EXPECT_EQ(std::vector<ViewportEdge>(tables.edges.begin() + 3, tables.edges.end()), sides);
}

// Both records carry the same local indices, so the differences between them in the tables come
// from the offsets alone.
TEST(StagedGeometryAppend, RecordsInARowTakeAbsoluteIndicesAfterEachOther) {
    ViewportScene scene;
    ASSERT_TRUE(append_staged_geometry(scene, layer_map, 1, triangle(0)));
    ASSERT_TRUE(append_staged_geometry(scene, layer_map, 1, triangle(20)));
    const ViewportBulkTables& tables = scene.bulk_tables();
    ASSERT_EQ(tables.geometries.size(), 2u);
    const ViewportGeometryRecord& second = tables.geometries[1];
    EXPECT_EQ(second.layer, 0u);
    EXPECT_FALSE(second.quad_coded);
    EXPECT_EQ(second.quad_code, 0u);
    EXPECT_EQ(second.coordinate_range, (ViewportRange{3, 3}));
    EXPECT_EQ(second.ring_range, (ViewportRange{1, 1}));
    EXPECT_EQ(second.mesh_vertex_range, (ViewportRange{3, 3}));
    EXPECT_EQ(tables.ring_ends, (std::vector<uint64_t>{3, 6}));
    EXPECT_EQ(tables.triangles[1], (ViewportTriangle{3, 4, 5}));
    // The closing side (2, 0) of the second triangle, with 3 added to both ends.
    EXPECT_EQ(tables.edges[5], (ViewportEdge{5, 3}));
    EXPECT_EQ(tables.coordinates[3], (Vector2i{{20, 0}}));
}

// A record without coordinates is accepted and still gets a geometry record. Its ranges start at
// the current table ends with a count of 0, and no ring end is pushed; pushing one would repeat
// the value 3 and describe an empty ring.
TEST(StagedGeometryAppend, NoCoordinatesMeansNoRing) {
    ViewportScene scene;
    ASSERT_TRUE(append_staged_geometry(scene, layer_map, 0, triangle(0)));
    StagedGeometry empty;
    empty.layer = metal;
    ASSERT_TRUE(append_staged_geometry(scene, layer_map, 0, empty));
    const ViewportGeometryRecord& record = scene.bulk_tables().geometries.back();
    EXPECT_EQ(record.coordinate_range, (ViewportRange{3, 0}));
    EXPECT_EQ(record.ring_range, (ViewportRange{1, 0}));
    EXPECT_EQ(scene.bulk_tables().ring_ends.size(), 1u);
}

// The counts show the order of the checks. An unknown layer or a bad quad code is refused before
// anything is written, while vertices, triangles and edges are checked after the outline has gone
// in, leaving 3 coordinates and 1 ring end. A caller that gets false cannot assume untouched
// tables, but no geometry record refers to the leftovers.
TEST(StagedGeometryAppend, RefusedRecordsAddNoGeometryRecord) {
    struct Case {
        const char* what;
        StagedGeometry record;
        uint64_t coordinates_after;  // what was appended before the refusal stays
        uint64_t ring_ends_after;
    };
    StagedGeometry unknown_layer = triangle(0);
    unknown_layer.layer = Layer{9, 9};
    StagedGeometry infinite_vertex = triangle(0);
    // The x stays finite, so a check of the first component alone would let this vertex through.
    infinite_vertex.mesh_vertices[1] = Vector2d{{1.0, std::numeric_limits<double>::infinity()}};
    StagedGeometry nan_vertex = triangle(0);
    nan_vertex.mesh_vertices[0] = Vector2d{{std::numeric_limits<double>::quiet_NaN(), 0.0}};
    StagedGeometry triangle_outside = triangle(0);
    // The mesh has vertices 0 to 2, so 3 is the smallest index out of range.
    triangle_outside.triangles[0][2] = 3;
    StagedGeometry edge_outside = triangle(0);
    // The largest index tests for wrap-around: added to a vertex start of 3 it would become 2 and
    // look valid, so the local index has to be compared before any offset is added.
    edge_outside.edges[2][0] = std::numeric_limits<uint64_t>::max();
    // In the last two cases, flipping bit 0 turns the first outline corner from 0 into 1, so
    // corner 1 is listed twice and corner 0 is missing; the other code keeps its 44 bits intact
    // and sets something above them.
    const std::vector<Case> cases{
        {"layer missing from the map", unknown_layer, 0, 0},
        {"mesh vertex (1, inf)", infinite_vertex, 3, 1},
        {"mesh vertex NaN", nan_vertex, 3, 1},
        {"triangle past the record's mesh", triangle_outside, 3, 1},
        {"edge past the record's mesh", edge_outside, 3, 1},
        {"quad code that fails its check", quad(box(0, 0, 10, 5), counter_clockwise_quad_code() ^ 1), 0, 0},
        {"quad code beyond 44 bits", quad(box(0, 0, 10, 5), counter_clockwise_quad_code() | quad_code_limit), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scene for each case, so the expected counts are totals and leftovers of one
        // refusal cannot reach the next.
        ViewportScene scene;
        EXPECT_FALSE(append_staged_geometry(scene, layer_map, 0, c.record));
        EXPECT_TRUE(scene.bulk_tables().geometries.empty());
        EXPECT_EQ(scene.bulk_tables().coordinates.size(), c.coordinates_after);
        EXPECT_EQ(scene.bulk_tables().ring_ends.size(), c.ring_ends_after);
    }
}

}  // namespace
}  // namespace tessel::test_staged_geometry_append
