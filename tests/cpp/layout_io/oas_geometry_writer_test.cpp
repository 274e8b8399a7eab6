// RECTANGLE, POLYGON and PATH records of the OASIS writer: shapes, rounding, modal layers and holes.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/config_guards.hpp"
#include "core/properties.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout_io/oas_writer.hpp"
#include "oas_test_decoding.hpp"

namespace tessel::layout::test_oas_geometry_writer {
namespace {

using test_support::oas::Record;

// Every coordinate in these tests is in database units and becomes a count of grid steps only when
// the writer divides by the grid.
Vector2i v(int64_t x, int64_t y) { return Vector2i{{x, y}}; }

// A polygon with exactly these rings (the constructors snap to the grid).
Polygon raw_polygon(std::vector<Vector2i> ring, std::vector<std::vector<Vector2i>> holes = {}) {
    // Assigning the fields directly lets off-grid points such as 150 reach the writer unrounded.
    // The caches are cleared afterwards because the rings were replaced without going through a
    // method.
    Polygon polygon;
    polygon.vertices = std::move(ring);
    polygon.holes = std::move(holes);
    polygon.clear_caches();
    return polygon;
}

// Members are initialised in declaration order, so list, map and error must stay above writer,
// which is constructed from them. The guard comes first and is therefore destroyed last.
struct GeometryFixture {
    test_support::GridGuard guard;
    OasWriter::ExportList list;
    OasWriter::TargetMap map;
    ErrorHandler error;
    OasWriter writer{list, map, false, 0, nullptr, error};
    MemoryOutputStream out;

    // One step is 100 units, so 3000 is written as 30. This body runs after every member is built
    // and overwrites the grid, so a test that needs another value must assign it after creating
    // its fixture.
    GeometryFixture() { global_config.grid = 100; }

    // Decodes the whole stream from byte 0 on each call, so the result covers everything written
    // so far.
    std::vector<Record> records() const {
        std::vector<Record> found;
        test_support::oas::split_records(out.bytes, 0, false, found);
        return found;
    }
};

// The absolute points of a POLYGON or PATH record (position plus the relative list).
std::vector<Vector2i> absolute_points(const Record& r) {
    // The position is read from the end because the fields before it vary: layer and datatype are
    // present only when they changed. With position (-2, -2), a listed point (4, 1) becomes (2,
    // -1). The record must hold at least two fields, or the unsigned index wraps.
    const int64_t x = r.fields[r.fields.size() - 2];
    const int64_t y = r.fields[r.fields.size() - 1];
    std::vector<Vector2i> points;
    for (const Vector2i& p : r.points) points.push_back(v(p[0] + x, p[1] + y));
    return points;
}

// The rings start at different corners, run in both directions, and one repeats its first vertex.
// All must give the same record, so the test fails if the writer depends on vertex order.
TEST(OasGeometryWriter, AxisParallelRectanglesInAnyVertexOrder) {
    const std::vector<std::vector<Vector2i>> rings = {
        {v(0, 0), v(3000, 0), v(3000, 1000), v(0, 1000)},
        {v(3000, 1000), v(0, 1000), v(0, 0), v(3000, 0)},
        {v(0, 0), v(0, 1000), v(3000, 1000), v(3000, 0)},
        {v(3000, 0), v(3000, 1000), v(0, 1000), v(0, 0)},
        {v(0, 0), v(3000, 0), v(3000, 1000), v(0, 1000), v(0, 0)},  // closing vertex repeated
    };
    // A new fixture per ring starts with no modal layer. With a shared writer, the second record
    // would leave out layer and datatype and the info byte would differ.
    for (const auto& ring : rings) {
        GeometryFixture f;
        ASSERT_TRUE(f.writer.write_polygon(f.out, raw_polygon(ring), Layer{1, 0}, nullptr));
        const auto records = f.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].id, 20u);
        EXPECT_EQ(records[0].info, 0x78 | 0x03);  // W H X Y, L D
        // Layer, datatype, width, height, then the lower left corner: 3000 / 100 = 30 and 1000 /
        // 100 = 10.
        EXPECT_EQ(records[0].fields, (std::vector<int64_t>{1, 0, 30, 10, 0, 0}));
    }
    GeometryFixture square;
    ASSERT_TRUE(square.writer.write_polygon(
        square.out, raw_polygon({v(-500, -500), v(500, -500), v(500, 500), v(-500, 500)}), Layer{1, 0}, nullptr));
    const auto records = square.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].info, 0xD8 | 0x03);  // S W X Y: no height
    // Equal sides are stored once: 1000 / 100 = 10, followed by the corner at -500 / 100 = -5.
    EXPECT_EQ(records[0].fields, (std::vector<int64_t>{1, 0, 10, -5, -5}));
}

TEST(OasGeometryWriter, PolygonsCarryTheirPointsAndCollinearVertices) {
    GeometryFixture f;
    // The vertex (1000, 0) lies on the bottom edge, so the outline is a plain 2000 by 1000
    // rectangle with one extra point. It must stay a POLYGON, since a RECTANGLE would lose that
    // vertex.
    const std::vector<Vector2i> ring = {v(0, 0), v(1000, 0), v(2000, 0), v(2000, 1000), v(0, 1000)};
    ASSERT_TRUE(f.writer.write_polygon(f.out, raw_polygon(ring), Layer{2, 3}, nullptr));
    const auto records = f.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, 21u);
    // 0x20 marks a point list, 0x10 and 0x08 mark x and y, and the low two bits mark datatype and
    // layer.
    EXPECT_EQ(records[0].info, 0x38 | 0x03);
    EXPECT_EQ(records[0].fields[0], 2);
    EXPECT_EQ(records[0].fields[1], 3);
    EXPECT_EQ(absolute_points(records[0]),
              (std::vector<Vector2i>{v(0, 0), v(10, 0), v(20, 0), v(20, 10), v(0, 10)}));
}

TEST(OasGeometryWriter, QuantisationRoundsAndDropsRepeatedPoints) {
    // 150 -> 2, -150 -> -2, -149 -> -1.
    const std::vector<Vector2i> triangle = {v(-150, -150), v(150, -149), v(0, 1000)};
    // A slanted outline cannot become a RECTANGLE, so each rounded point can be checked. Halves
    // round away from zero on both sides; adding a half and taking the floor would turn -1.5 into
    // -1 instead of -2.
    GeometryFixture g;
    ASSERT_TRUE(g.writer.write_polygon(g.out, raw_polygon(triangle), Layer{1, 0}, nullptr));
    const auto records = g.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(absolute_points(records[0]), (std::vector<Vector2i>{v(-2, -2), v(2, -1), v(0, 10)}));

    // A thin rectangle collapses to two points and writes nothing.
    GeometryFixture thin;
    // 40 / 100 = 0.4 rounds to 0, which gives (0, 0), (10, 0), (10, 0), (0, 0). Dropping
    // neighbours that repeat, across the closing edge too, leaves two points. The call still
    // succeeds, and the loss shows only in the dropped count.
    ASSERT_TRUE(thin.writer.write_polygon(thin.out, raw_polygon({v(0, 0), v(1000, 0), v(1000, 40), v(0, 40)}),
                                          Layer{1, 0}, nullptr));
    EXPECT_TRUE(thin.out.bytes.empty());
    // No record carried the layer, so it must not count as set. Otherwise the next shape on 1/0
    // would omit a layer that the stream never stated.
    EXPECT_FALSE(thin.writer.layer_set);
    EXPECT_EQ(thin.writer.left_out.dropped, 1u);
}

TEST(OasGeometryWriter, OutlinesOfNoAreaAreWrittenAsTheyStand) {
    // Three distinct collinear points, a bow-tie, a spike out and back, and four points on one
    // line (no RECTANGLE of width 0): each a POLYGON of exactly its points.
    const std::vector<std::vector<Vector2i>> rings = {
        {v(0, 0), v(1000, 0), v(2000, 0)},
        {v(0, 0), v(100, 0), v(0, 100), v(100, 100)},
        {v(0, 0), v(100, 0), v(100, 100), v(100, 300), v(100, 100), v(0, 100)},
        {v(0, 0), v(0, 500), v(0, 100), v(0, 500)},
    };
    for (const auto& ring : rings) {
        GeometryFixture f;
        // Only neighbouring repeats may be removed. The spike visits (100, 100) twice and the last
        // ring visits (0, 500) twice, but never in succession, so all their points remain.
        ASSERT_TRUE(f.writer.write_polygon(f.out, raw_polygon(ring), Layer{1, 0}, nullptr)) << f.error.message;
        const auto records = f.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].id, 21u);
        std::vector<Vector2i> expected;
        // The division is exact because every coordinate in these rings is a multiple of 100.
        for (const Vector2i& p : ring) expected.push_back(v(p[0] / 100, p[1] / 100));
        EXPECT_EQ(absolute_points(records[0]), expected);
        EXPECT_EQ(f.writer.left_out.dropped, 0u);
    }
}

TEST(OasGeometryWriter, LayerAndDatatypeAreWrittenWhenTheyChange) {
    // One writer takes all four shapes, because the modal layer and datatype live in it and the
    // test is about what carries over from one record to the next.
    GeometryFixture f;
    const Polygon square = raw_polygon({v(0, 0), v(1000, 0), v(1000, 1000), v(0, 1000)});
    const Polygon triangle = raw_polygon({v(0, 0), v(1000, 0), v(0, 1000)});
    ASSERT_TRUE(f.writer.write_polygon(f.out, square, Layer{1, 0}, nullptr));
    ASSERT_TRUE(f.writer.write_polygon(f.out, triangle, Layer{1, 0}, nullptr));
    ASSERT_TRUE(f.writer.write_polygon(f.out, square, Layer{1, 2}, nullptr));
    ASSERT_TRUE(f.writer.write_polygon(f.out, triangle, Layer{4, 2}, nullptr));
    const auto records = f.records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].info & 0x03, 0x03);
    // The triangle repeats 1/0 from the square, so neither value is written. The modal values are
    // shared between RECTANGLE and POLYGON records.
    EXPECT_EQ(records[1].info & 0x03, 0x00);
    EXPECT_EQ(records[2].info & 0x03, 0x02);
    // With only the datatype bit set, the datatype moves up to the first field. In the last record
    // only the layer changed, so the first field is the layer 4.
    EXPECT_EQ(records[2].fields[0], 2);
    EXPECT_EQ(records[3].info & 0x03, 0x01);
    EXPECT_EQ(records[3].fields[0], 4);
}

TEST(OasGeometryWriter, RingIsWrittenAsHoleFreePiecesWithItsProperties) {
    GeometryFixture f;
    // Gives the property name number 0, which is how the PROPERTY records below refer to it.
    f.writer.property_names = {{"k", 0}};
    auto properties = std::make_shared<Properties>();
    properties->entries.assign("k", {int64_t(9)});
    const Polygon ring = raw_polygon({v(0, 0), v(10000, 0), v(10000, 10000), v(0, 10000)},
                                     {{v(3000, 3000), v(3000, 7000), v(7000, 7000), v(7000, 3000)}});
    ASSERT_TRUE(f.writer.write_polygon(f.out, ring, Layer{1, 0}, properties));
    const auto records = f.records();
    // Shape records, each followed by its property.
    int64_t twice_area = 0;
    // Areas are summed doubled so that the shoelace sums stay whole numbers and need no halving.
    std::size_t shapes = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].id == 28) continue;
        ++shapes;
        // A shape may not be the last record, since its property must follow. The check also keeps
        // the access to the next record in bounds.
        ASSERT_LT(i + 1, records.size());
        EXPECT_EQ(records[i + 1].id, 28u);
        // Name number 0, one value, value type 8 (an unsigned integer in OASIS) and the value 9.
        // Every piece repeats the property, not just the first.
        EXPECT_EQ(records[i + 1].fields, (std::vector<int64_t>{0, 1, 8, 9}));
        std::vector<Vector2i> points;
        if (records[i].id == 20) {
            const auto& r = records[i].fields;
            // Sizes are indexed from the end to skip optional layer and datatype fields. For 1, 0,
            // 30, 10, 0, 0 the width is at n - 4 and the height at n - 3; a square has no height
            // field, so its width is at n - 3.
            const std::size_t n = r.size();
            const bool square = (records[i].info & 0x80) != 0;
            const int64_t w = square ? r[n - 3] : r[n - 4];
            const int64_t h = square ? w : r[n - 3];
            twice_area += 2 * w * h;
            continue;
        }
        ASSERT_EQ(records[i].id, 21u);
        points = absolute_points(records[i]);
        int64_t sum = 0;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const Vector2i& a = points[k];
            // The modulo pairs the last point with the first, which closes the outline.
            const Vector2i& b = points[(k + 1) % points.size()];
            sum += a[0] * b[1] - b[0] * a[1];
        }
        EXPECT_GT(sum, 0);  // counter-clockwise pieces
        twice_area += sum;
    }
    // Rules out a single outline with the hole stitched in by a seam.
    EXPECT_GE(shapes, 2u);
    // The outer side is 100 steps and the hole side 40, so the doubled area is 2 * (10000 - 1600)
    // = 16800. A gap between pieces would lower the sum and an overlap would raise it.
    EXPECT_EQ(twice_area, 2 * (100 * 100 - 40 * 40));
}

std::shared_ptr<Path> straight_path(std::array<double, 2> caps, std::array<bool, 2> round,
                                    std::vector<Vector2i> points, int64_t width = 1000) {
    // The first point goes to the constructor and is then erased, so the segment does not repeat
    // the start. The list must not be empty.
    auto path = std::make_shared<Path>(points.front(), width, 0, caps, round);
    ErrorHandler errors;
    points.erase(points.begin());
    path->segment(std::move(points), false, false, -1, 0, 10000, nullptr, nullptr, errors);
    // EXPECT is needed here because the ASSERT macros return without a value, which does not
    // compile in a function that returns one.
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return path;
}

TEST(OasGeometryWriter, PathExtensionSchemes) {
    // Extensions are given as fractions of the width. The scheme holds two bits per end: 1 is
    // flush, 2 is half-width, 3 is explicit. Two flush ends give 5 and two half-width ends give
    // 10. Any other pair here gives 15 with both values spelled out: 0.25 * 10 = 2.5 rounds to 3,
    // and 1.0 * 10 is 10.
    struct Case {
        std::array<double, 2> caps;
        std::vector<int64_t> scheme_fields;  // the scheme and its explicit extensions
    };
    // Width 1000 = 10 grid steps: half-width 5.
    const std::vector<Case> cases = {
        {{0.0, 0.0}, {5}},
        {{0.5, 0.5}, {10}},
        {{0.5, 0.0}, {15, 5, 0}},
        {{0.25, 1.0}, {15, 3, 10}},
    };
    for (const Case& c : cases) {
        GeometryFixture f;
        const auto path = straight_path(c.caps, {false, false}, {v(0, 0), v(5000, 0), v(5000, 3000)});
        ASSERT_TRUE(f.writer.write_path(f.out, *path, Layer{3, 1})) << f.error.message;
        const auto records = f.records();
        ASSERT_EQ(records.size(), 1u);
        const Record& r = records[0];
        EXPECT_EQ(r.id, 22u);
        EXPECT_EQ(r.info, 0xF8 | 0x03);
        // Layer 3, datatype 1 and the half-width 5 come before the scheme, and the start position
        // (0, 0) closes the record.
        std::vector<int64_t> expected = {3, 1, 5};
        expected.insert(expected.end(), c.scheme_fields.begin(), c.scheme_fields.end());
        expected.push_back(0);
        expected.push_back(0);
        EXPECT_EQ(r.fields, expected);
        EXPECT_EQ(absolute_points(r), (std::vector<Vector2i>{v(0, 0), v(50, 0), v(50, 30)}));
    }
}

TEST(OasGeometryWriter, PathWithRoundCapsIsWrittenAsPolygons) {
    GeometryFixture f;
    // The width is 1000 steps, an even number, so only the round caps can force the outline form.
    const auto path = straight_path({0.0, 0.0}, {true, true}, {v(0, 0), v(1000000, 0)}, 100000);
    ASSERT_TRUE(f.writer.write_path(f.out, *path, Layer{1, 0})) << f.error.message;
    const auto records = f.records();
    ASSERT_FALSE(records.empty());
    for (const Record& r : records) EXPECT_EQ(r.id, 21u);
}

TEST(OasGeometryWriter, PathOfAWidthNotEvenInGridStepsIsWrittenAsItsOutline) {
    // A PATH holds the half-width in whole grid steps: 3 and 101 steps have none, 0 and 100 do.
    struct Case {
        int64_t width;
        bool as_path;
    };
    // 300 is 3 steps with a half-width of 1.5, and 10100 is 101 steps with 50.5. Neither half is
    // whole, so a PATH would change the width. Zero is even and stays a PATH.
    for (const Case& c : {Case{300, false}, Case{10100, false}, Case{0, true}, Case{10000, true}}) {
        GeometryFixture f;
        const auto path = straight_path({0.0, 0.0}, {false, false}, {v(0, 0), v(5000, 0), v(5000, 3000)}, c.width);
        ASSERT_TRUE(f.writer.write_path(f.out, *path, Layer{1, 0})) << f.error.message;
        const auto records = f.records();
        ASSERT_FALSE(records.empty()) << c.width;
        for (const Record& r : records) EXPECT_EQ(r.id, c.as_path ? 22u : 21u) << c.width;
        // Dividing by 200 is dividing by the grid of 100 and then by two: 10000 gives 50.
        if (c.as_path) EXPECT_EQ(records[0].fields[2], c.width / 200) << "half-width in grid steps";
    }
}

TEST(OasGeometryWriter, PathCollapsingToOnePointAndClosedPaths) {
    GeometryFixture f;
    // Two grid steps wide once the grid is 1000, so that a PATH holds the width.
    const auto tiny = straight_path({0.0, 0.0}, {false, false}, {v(0, 0), v(100, 0)}, 2000);
    // The path has to be built first, while the grid is 100 and its end is a full step from its
    // start. On the new grid 100 / 1000 = 0.1 rounds to 0.
    global_config.grid = 1000;  // both ends now round to the same grid step
    ASSERT_TRUE(f.writer.write_path(f.out, *tiny, Layer{1, 0}));
    auto records = f.records();
    ASSERT_EQ(records.size(), 1u);
    // The one point and a zero step: the list readers take.
    EXPECT_EQ(records[0].points, (std::vector<Vector2i>{v(0, 0), v(0, 0)}));

    // A spine that closes on the grid keeps its last segment: the repeated end point stays in the
    // PATH (a PATH has no implicit closing edge).
    GeometryFixture g;
    // Constructing g has put the grid back to 100, which is why it is raised a second time below.
    const auto closed = straight_path({0.0, 0.0}, {false, false},
                                      {v(0, 0), v(5000, 0), v(5000, 5000), v(0, 5000), v(50, 0)}, 2000);
    global_config.grid = 1000;  // the last point now rounds onto the first
    ASSERT_TRUE(g.writer.write_path(g.out, *closed, Layer{1, 0}));
    records = g.records();
    ASSERT_EQ(records.size(), 1u);
    // All five points remain, unlike in a polygon, where a repeated closing vertex is dropped.
    EXPECT_EQ(absolute_points(records[0]),
              (std::vector<Vector2i>{v(0, 0), v(5, 0), v(5, 5), v(0, 5), v(0, 0)}));
}

TEST(OasGeometryWriter, PathExtensionOutOfRange) {
    GeometryFixture f;
    // The width is 1000 / 4 = 250 steps, which halves evenly, so the path still qualifies for a
    // PATH record and the extension is what fails.
    global_config.grid = 4;
    const auto path = straight_path({0.0, 0.0}, {false, false}, {v(0, 0), v(400, 0)}, 1000);
    // An extension too large for the coordinate range.
    path->cap_extensions = {1e20, 0.0};
    // 1e20 is beyond the int64_t maximum of about 9.22e18 even before scaling. The range must be
    // checked while the value is still a double, since converting one that does not fit is
    // undefined behaviour.
    EXPECT_FALSE(f.writer.write_path(f.out, *path, Layer{1, 0}));
    EXPECT_EQ(f.error.message, "OASIS path start extension exceeds the OASIS coordinate range");
}

}  // namespace
}  // namespace tessel::layout::test_oas_geometry_writer
