// Encoding of one geometry event: cleaned rings, meshes, and which rectangles become quad-coded with which code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "geometry_events.hpp"
#include "viewport/scene/geometry_encoding.hpp"
#include "viewport/scene/viewport_triangulation.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_geometry_encoding {
namespace {

// The fixed 77 comes back as the record's tag, which the rectangle test checks.
ViewportGeometryEvent polygon_event(std::vector<Vector2i> points) {
    return test_support::polygon_event(Layer{1, 0}, std::move(points), 77);
}

// Numbers the corners counter-clockwise from the minimum: 0 is (min, min), 1 (max, min), 2 (max,
// max), 3 (min, max). Neighbours thus differ by 1 or 3 modulo 4, and opposite corners differ by 2,
// which is the same as `^ 2`. The quad code and the tests below build on this numbering.
Vector2i corner(const Box2i& box, unsigned c) {
    return Vector2i{c == 1 || c == 2 ? box.max[0] : box.min[0], c >= 2 ? box.max[1] : box.min[1]};
}

// Decodes a quad code the way a stored rectangle is expanded and checks that it gives back exactly
// the arrays the mesher produced.
void expect_code_reproduces_mesh(const ViewportBulkTables& t, const ViewportGeometryRecord& r) {
    // The code uses 44 bits in fields of two. Bits 0–7 give the corner of each coordinate, 8–15
    // the corner of each mesh vertex, 16–27 the three vertices of each of the two triangles, and
    // 28–43 the two ends of each of the four edges.
    const uint64_t code = r.quad_code;
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(t.coordinates[r.coordinate_range.first + i], corner(r.bounds, (code >> (2 * i)) & 3)) << i;
    for (unsigned k = 0; k < 4; ++k) {
        // Mesh vertices have corner fields of their own, because the mesher may order them
        // differently from the ring.
        const Vector2i c = corner(r.bounds, (code >> (8 + 2 * k)) & 3);
        EXPECT_EQ(t.mesh_vertices[r.mesh_vertex_range.first + k], (Vector2d{double(c[0]), double(c[1])})) << k;
    }
    // Triangles and edges in the tables hold absolute vertex indices, while the code holds local
    // ones from 0 to 3, so the record's first mesh vertex has to be added before comparing.
    const uint64_t m = r.mesh_vertex_range.first;
    for (unsigned j = 0; j < 2; ++j)
        for (unsigned a = 0; a < 3; ++a)
            EXPECT_EQ(t.triangles[r.triangle_range.first + j][a], m + ((code >> (16 + 6 * j + 2 * a)) & 3));
    for (unsigned k = 0; k < 4; ++k)
        for (unsigned a = 0; a < 2; ++a)
            EXPECT_EQ(t.edges[r.edge_range.first + k][a], m + ((code >> (28 + 4 * k + 2 * a)) & 3));
    // Ring ends are absolute as well: each is the index one past the ring's last coordinate.
    EXPECT_EQ(t.ring_ends[r.ring_range.first], r.coordinate_range.first + 4);
}

TEST(GeometryEncoding, RectanglesBecomeQuadCodedOthersAreMeshedAsPolygons) {
    struct Case {
        std::string what;
        std::vector<Vector2i> ring;
        bool quad_coded;
        uint64_t coordinate_count;
    };
    // The bow tie uses all four corners, but in the order 0, 1, 3, 2, so its second side runs
    // along a diagonal and it is no rectangle. Repeated points are dropped before the ring is
    // stored: the closed ring keeps 4 of its 5 points, and the zero-width one keeps only (0, 0)
    // and (0, 5).
    const std::vector<Case> cases = {
        {"counter-clockwise", {{0, 0}, {10, 0}, {10, 5}, {0, 5}}, true, 4},
        {"clockwise", {{0, 0}, {0, 5}, {10, 5}, {10, 0}}, true, 4},
        {"closed by a repeat of the first point", {{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}, true, 4},
        {"bow tie over the corners", {{0, 0}, {10, 0}, {0, 5}, {10, 5}}, false, 4},
        {"zero width", {{0, 0}, {0, 0}, {0, 5}, {0, 5}}, false, 2},
        {"L shape", {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}}, false, 6},
    };
    for (const Case& c : cases) {
        ViewportBulkTables tables;
        ErrorHandler errors;
        // A first geometry makes the second's ranges start past zero, as inside a real scene.
        ViewportGeometryEvent first = polygon_event({{0, 0}, {3, 0}, {0, 3}});
        ASSERT_TRUE(encode_viewport_geometry(tables, 0, 0, first, GridSettings{1, 1}, errors));
        ViewportGeometryEvent event = polygon_event(c.ring);
        ASSERT_TRUE(encode_viewport_geometry(tables, 3, 2, event, GridSettings{1, 1}, errors)) << c.what;
        // Holds for the zero-width ring too: a degenerate shape is recorded without raising an
        // error.
        EXPECT_EQ(errors.level, 0) << c.what;
        ASSERT_EQ(tables.geometries.size(), 2u);
        const ViewportGeometryRecord& r = tables.geometries[1];
        EXPECT_EQ(r.quad_coded, c.quad_coded) << c.what;
        EXPECT_EQ(r.cell, 3u);
        EXPECT_EQ(r.layer, 2u);
        EXPECT_EQ(r.tag, 77u);
        EXPECT_EQ(r.coordinate_range.count, c.coordinate_count) << c.what;
        EXPECT_EQ(r.ring_range.count, 1u);
        EXPECT_EQ(tables.ring_ends.back(), tables.coordinates.size());
        if (c.quad_coded) {
            EXPECT_TRUE(is_valid_quad_code(r.quad_code));
            expect_code_reproduces_mesh(tables, r);
        } else {
            // A zero code accompanies `quad_coded` being false, so no stale code is left for a
            // reader to decode.
            EXPECT_EQ(r.quad_code, 0u) << c.what;
        }
    }
}

TEST(GeometryEncoding, CounterClockwiseRectangleHasTheIdentityCornerOrder) {
    ViewportBulkTables tables;
    ErrorHandler errors;
    ViewportGeometryEvent event = polygon_event({{0, 0}, {10, 0}, {10, 5}, {0, 5}});
    ASSERT_TRUE(encode_viewport_geometry(tables, 0, 0, event, GridSettings{1, 1}, errors));
    // The low byte holds the corners of coordinates 0 to 3, lowest bits first: 0 + 1·4 + 2·16 +
    // 3·64 = 228 = 0xE4.
    EXPECT_EQ(tables.geometries[0].quad_code & 0xFF, 0xE4u);
    EXPECT_EQ(tables.geometries[0].bounds, (Box2i{{0, 0}, {10, 5}}));
}

TEST(GeometryEncoding, QuadCodeValidity) {
    ViewportBulkTables tables;
    ErrorHandler errors;
    ViewportGeometryEvent event = polygon_event({{0, 0}, {10, 0}, {10, 5}, {0, 5}});
    ASSERT_TRUE(encode_viewport_geometry(tables, 0, 0, event, GridSettings{1, 1}, errors));
    const uint64_t good = tables.geometries[0].quad_code;
    ASSERT_TRUE(is_valid_quad_code(good));
    // Replaces the two-bit field that starts at `bit`. The value must be at most 3, or it would
    // spill into the next field.
    auto with = [good](unsigned bit, uint64_t value) { return (good & ~(uint64_t(3) << bit)) | (value << bit); };
    const unsigned c0 = good & 3, m0 = (good >> 8) & 3;
    // Gives the corner on which a local mesh vertex lies. Triangles and edges name local vertices,
    // so telling a side from a diagonal needs this step in between.
    auto mesh_corner = [good](uint64_t local) { return unsigned(good >> (8 + 2 * local)) & 3; };
    // The search below ends because a valid code puts its four mesh vertices on four different
    // corners, so one of them must lie opposite.
    uint64_t across = 0;  // the local vertex diagonally across from edge 0's first one
    while (mesh_corner(across) != (mesh_corner((good >> 28) & 3) ^ 2)) ++across;
    struct Case {
        std::string what;
        uint64_t code;
    };
    // Bit 44 is the first one above the fields in use. Multiplying six bits by 0x41 writes them
    // twice, side by side, which makes the second triangle a copy of the first: 0x24 × 0x41 =
    // 0x924. The other cases change a single field of the good code.
    const std::vector<Case> bad = {
        {"bit 44 set", good | (uint64_t(1) << 44)},
        {"coordinate 1 on coordinate 0's corner", with(2, c0)},
        {"coordinates walk across a diagonal", with(2, (c0 + 2) & 3)},
        {"mesh vertex 1 on mesh vertex 0's corner", with(10, m0)},
        {"triangle 0 uses one vertex twice", with(18, (good >> 16) & 3)},
        {"both triangles the same", (good & ~(uint64_t(0xFFF) << 16)) | (((good >> 16) & 0x3F) * 0x41 << 16)},
        {"edge 0 along a diagonal", with(30, across)},
    };
    for (const Case& c : bad) EXPECT_FALSE(is_valid_quad_code(c.code)) << c.what;
    // Two triangles over the other diagonal are just as valid.
    const uint64_t other_diagonal =
        (good & ~(uint64_t(0xFFF) << 16)) | (uint64_t(0 | 1 << 2 | 3 << 4) << 16) |
        (uint64_t(1 | 2 << 2 | 3 << 4) << 22);
    // The replaced triangles are 0, 1, 3 and 1, 2, 3, which share the side between local vertices
    // 1 and 3. They cover the rectangle only if that side is a diagonal, and that depends on the
    // order in which the mesher put out the vertices.
    const unsigned mesh[4] = {unsigned(good >> 8) & 3, unsigned(good >> 10) & 3, unsigned(good >> 12) & 3,
                              unsigned(good >> 14) & 3};
    // Only valid when local vertices 1 and 3 sit on a diagonal; check against the mesh corners.
    EXPECT_EQ(is_valid_quad_code(other_diagonal), ((mesh[1] ^ mesh[3]) == 2));
}

TEST(GeometryEncoding, CirclesAreMeshedFromCentreAndRadius) {
    // Large against any grid the circle type may snap its samples to.
    constexpr int64_t r = 1000000;
    // Fills the caller's tables and returns a copy of the record, so the result does not depend on
    // the vector it came from.
    auto encode_circle = [](uint32_t vertex_count, ViewportBulkTables& tables) {
        ErrorHandler errors;
        ViewportGeometryEvent event;
        event.layer = Layer{2, 0};
        event.source_type = 1;
        // The ring holds just the four extreme points of the circle, so finer edges in the mesh
        // can come only from the centre and radius.
        event.points = {{r, 0}, {0, r}, {-r, 0}, {0, -r}};
        event.circle = true;
        event.center = {0, 0};
        event.radius = r;
        event.vertex_count = vertex_count;
        EXPECT_TRUE(encode_viewport_geometry(tables, 0, 0, event, GridSettings{1, 1}, errors)) << errors.message;
        return tables.geometries.back();
    };
    ViewportBulkTables sampled, dense;
    const ViewportGeometryRecord own = encode_circle(0, sampled);
    const ViewportGeometryRecord many = encode_circle(400, dense);
    EXPECT_FALSE(own.quad_coded);  // never, even for four points on a box
    EXPECT_EQ(own.bounds, (Box2i{{-r, -r}, {r, r}}));
    EXPECT_EQ(own.coordinate_range.count, 4u);  // the event's ring, as given
    EXPECT_GT(own.triangle_range.count, 0u);
    // The ring has four points here as well; the 400 or more edges follow from `vertex_count`.
    EXPECT_GE(many.edge_range.count, 400u);
    EXPECT_GT(many.edge_range.count, own.edge_range.count);
    // Samples lie on the circle up to the snapping of the circle type (a grid far below 1000).
    for (const Vector2d& v : sampled.mesh_vertices) EXPECT_NEAR(std::hypot(v[0], v[1]), double(r), 1000.0);
}

TEST(GeometryEncoding, AnEarlierErrorStopsEncoding) {
    ViewportBulkTables tables;
    ErrorHandler errors;
    errors.error("first");
    ViewportGeometryEvent event = polygon_event({{0, 0}, {10, 0}, {10, 5}, {0, 5}});
    EXPECT_FALSE(encode_viewport_geometry(tables, 0, 0, event, GridSettings{1, 1}, errors));
    // The encoder stops before it appends, so no half-written geometry is left behind.
    EXPECT_TRUE(tables.geometries.empty());
    EXPECT_EQ(errors.message, "first");
}

// Rectangles take their mesh from a representative of their corner order and shape instead of
// being triangulated one by one; the mesh must be the one the triangulation gives that very
// rectangle. Every corner order, shapes on both sides of (and at) each class boundary, squares,
// tiny and huge boxes, far offsets and several grids.
TEST(GeometryEncoding, RectangleMeshesMatchTheirOwnTriangulation) {
    // A fixed seed draws the same rectangles on each run, so a failure can be repeated.
    std::mt19937_64 random(11);
    const double tan_30 = 0.57735026918962576;
    // Height over width. The values crowd around tan 30° and 1, and 1.7320508 is close to the
    // reciprocal of tan 30°, the same shape turned on its side.
    const std::vector<double> ratios = {1e-4, 0.1, 0.5, tan_30 * 0.98, tan_30 * 0.995, tan_30, tan_30 * 1.005,
                                        tan_30 * 1.02, 0.8, 0.99, 0.999, 1.0, 1.001, 1.01, 1.5, 1.7320508, 10, 3e3};
    int checked = 0;
    for (const int64_t grid : {1, 5, 100, 1000}) {
        for (const double ratio : ratios) {
            for (int sample = 0; sample < 40; ++sample) {
                // Even offsets near 2^52 plus the largest side, about 6·10^11, stay below 2^53, so
                // each corner is exact as a double and the meshes can be compared for equality.
                // The cycles of 4 here and 3 in the width have no common factor, so each offset
                // range meets both small and large widths.
                const int64_t magnitude = sample % 4 == 0 ? int64_t(1) << 52 : sample % 4 == 1 ? 1000000 : int64_t(1) << 40;
                const int64_t width_units = 1 + int64_t(random() % (sample % 3 == 0 ? 20 : 200000));
                const int64_t width = width_units * grid;
                // At least one grid unit keeps the rectangle from collapsing: a width of 20 units
                // at ratio 1e-4 would round to height 0 and no longer be coded as a quad.
                const int64_t height = std::max<int64_t>(1, std::llround(double(width_units) * ratio)) * grid;
                // The remainder is cast to signed before the subtraction, which would wrap in
                // unsigned arithmetic. Dividing and multiplying by the grid then moves the value
                // onto it, towards zero: -1003 on grid 5 becomes -1000.
                const int64_t x0 = (int64_t(random() % uint64_t(2 * magnitude)) - magnitude) / grid * grid;
                const int64_t y0 = (int64_t(random() % uint64_t(2 * magnitude)) - magnitude) / grid * grid;
                const Box2i box{Vector2i{x0, y0}, Vector2i{x0 + width, y0 + height}};
                // Four starting corners times two directions give the eight corner orders. Step 3
                // is one step back modulo 4, so start 1 with step 3 visits 1, 0, 3, 2, which is
                // clockwise.
                for (unsigned start = 0; start < 4; ++start)
                    for (const unsigned step : {1u, 3u}) {
                        std::vector<Vector2i> ring;
                        for (unsigned i = 0; i < 4; ++i) ring.push_back(corner(box, (start + step * i) & 3));
                        ViewportBulkTables tables;
                        ErrorHandler errors;
                        ViewportGeometryEvent event = polygon_event(ring);
                        ASSERT_TRUE(encode_viewport_geometry(tables, 0, 0, event, GridSettings{grid, 500}, errors))
                            << errors.message;
                        // Makes sure the quad path was taken; a rectangle meshed as an ordinary
                        // polygon would match its own triangulation and prove nothing.
                        ASSERT_TRUE(tables.geometries.back().quad_coded);
                        std::vector<Vector2d> vertices;
                        std::vector<ViewportTriangle> triangles;
                        std::vector<ViewportEdge> edges;
                        // Both sides start from empty tables, so the indices begin at 0 in each
                        // and can be compared directly.
                        ASSERT_TRUE(triangulate_viewport_polygon(PolygonRings{ring, {}}, GridSettings{grid, 500},
                                                                 vertices, triangles, edges, errors));
                        EXPECT_EQ(tables.mesh_vertices, vertices) << x0 << " " << y0 << " " << width << " " << height;
                        EXPECT_EQ(tables.triangles, triangles) << x0 << " " << y0 << " " << width << " " << height
                                                               << " grid " << grid << " order " << start << step;
                        EXPECT_EQ(tables.edges, edges) << x0 << " " << y0 << " " << width << " " << height;
                        ++checked;
                    }
            }
        }
    }
    // 4 grids × 18 ratios × 40 samples × 8 corner orders = 23,040. A ratio added to the list above
    // has to be counted here as well.
    EXPECT_EQ(checked, 4 * 18 * 40 * 8);
}

}  // namespace
}  // namespace tessel::test_geometry_encoding
