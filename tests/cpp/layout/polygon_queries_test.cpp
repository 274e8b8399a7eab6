// Polygon queries and text: point containment with holes, boundary segments between corners, the
// SVG element, the text forms and the cache key bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../support/points.hpp"
#include "core/properties.hpp"
#include "geometry/point_in_polygon.hpp"
#include "polygon_test_support.hpp"

namespace tessel::test_polygon_queries {
namespace {

using namespace polygon_testing;

// Boundaries belong to the ring they bound: a point on the outer ring is contained, while one on a
// hole's edge counts as in the hole and is not, unless holes are ignored.
TEST(PolygonQueries, ContainsPoint) {
    const Polygon p(box_ring(0, 0, 1000, 1000), {reversed(box_ring(200, 200, 600, 600))});
    ErrorHandler errors;
    struct Case {
        Vector2i point;
        bool contained, ignoring_holes;
    } cases[] = {
        {v(100, 100), true, true},   {v(400, 400), false, true},  {v(200, 400), false, true},   // hole edge
        {v(600, 600), false, true},  {v(0, 500), true, true},     {v(1000, 1000), true, true},  // outer boundary
        {v(1001, 500), false, false}, {v(-1, -1), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p.contains_point(c.point, false, errors), c.contained) << c.point[0] << ", " << c.point[1];
        EXPECT_EQ(p.contains_point(c.point, true, errors), c.ignoring_holes) << c.point[0] << ", " << c.point[1];
    }
    EXPECT_TRUE(p.point_in_holes(v(400, 400), errors));
    EXPECT_FALSE(p.point_in_holes(v(700, 400), errors));

    // Winding: a ring around a point twice still contains it; exactness at the range ends.
    const Ring huge = {v(-int64_max, -int64_max), v(int64_max, -int64_max), v(int64_max, int64_max),
                       v(-int64_max, int64_max)};
    // The point lies on the right edge. Differences between these vertices reach twice int64_max,
    // so the test cannot be done in plain 64-bit subtraction.
    EXPECT_TRUE(point_in_polygon(v(int64_max, 0), huge));
    EXPECT_TRUE(point_in_polygon(v(0, 0), huge));
    EXPECT_FALSE(point_in_polygon(v(0, 0), Ring{}));
    // A ring of one vertex contains just that vertex, whereas the empty ring above contains
    // nothing.
    EXPECT_TRUE(point_in_polygon(v(3, 3), Ring{v(3, 3)}));
    const Ring thin = {v(0, 0), v(int64_max, 1), v(int64_max, 2)};
    // The lower edge is just under y = 1 at this x, so the point at y = 0 is outside although it
    // is within the ring's range of x.
    EXPECT_FALSE(point_in_polygon(v(int64_max - 1, 0), thin));
}

TEST(PolygonQueries, BoundarySegments) {
    Polygon p = raw({v(0, 0), v(500, 0), v(1000, 0), v(1000, 600), v(0, 600)}, {reversed(box_ring(100, 100, 200, 200))});
    const auto every_edge = p.boundary_segments(false, 0);
    // Five outer edges and four of the hole; a minimal angle of 0 keeps the straight-through
    // vertex at (500, 0) as an end.
    ASSERT_EQ(every_edge.size(), 9u);
    // Each ring starts with its closing edge, from last vertex to first. The hole's edges follow
    // the outer ring's, so index 5 is the closing edge of the hole.
    EXPECT_EQ(every_edge[0], (BoundarySegment{v(0, 600), v(0, 0)}));
    EXPECT_EQ(every_edge[5], (BoundarySegment{v(100, 100), v(100, 200)}));

    const auto corners = p.boundary_segments(true, 30);
    // Skipping the collinear vertex joins two outer edges into one, giving four segments for each
    // ring.
    ASSERT_EQ(corners.size(), 8u);
    EXPECT_EQ(corners[0], (BoundarySegment{v(0, 0), v(1000, 0)}));  // across the collinear vertex
    // Without skipping, a straight-through vertex is smooth and ends the run on both sides.
    EXPECT_EQ(p.boundary_segments(false, 30).size(), 7u);

    // A smooth turn (below the minimal angle) is no corner either.
    Polygon octagon = raw({v(0, 0), v(100, 0), v(200, 10), v(300, 30), v(300, 300), v(0, 300)});
    // The turns at (100, 0) and (200, 10) are each about 6 degrees, so the run from (0, 0) to
    // (300, 30) passes through smooth vertices and is left out. Three of the six edges remain,
    // each between two corners.
    EXPECT_EQ(octagon.boundary_segments(true, 30).size(), 3u);
}

TEST(PolygonQueries, SvgElementAndDocument) {
    Polygon p = raw(box_ring(0, 0, 100000, 100000), {reversed(box_ring(25000, 25000, 75000, 75000))});
    ErrorHandler errors;
    // Coordinates are divided by 100000. Each ring is a closed subpath in its stored order, so the
    // reversed hole starts at its upper left vertex.
    EXPECT_EQ(p.to_svg("layer", true, errors),
              "<path class=\"layer\" d=\"M 0.000000,0.000000 1.000000,0.000000 1.000000,1.000000 0.000000,1.000000 z "
              "M 0.250000,0.750000 0.750000,0.750000 0.750000,0.250000 0.250000,0.250000 z\" />");
    const std::string document = p.to_svg("", false, errors);
    // Finding the text at position 0 makes this a prefix test.
    EXPECT_EQ(document.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><svg", 0), 0u);
    // The group flips y, so the square's 0 to 1 is drawn at -1 to 0. With 0.05 of margin on each
    // side the view starts at y = -1.05 and is 1.1 high.
    EXPECT_NE(document.find("viewBox=\"-0.050000 -1.050000 1.100000 1.100000\""), std::string::npos);
    EXPECT_NE(document.find("<g transform=\"scale(1 -1)\"><path class=\"\" d=\"M 0.000000,0.000000"), std::string::npos);
    EXPECT_EQ(Polygon().to_svg("", true, errors), "<path class=\"\" d=\"\" />");
}

TEST(PolygonQueries, TextForms) {
    EXPECT_EQ(Polygon().to_string(false), "Polygon with 0 vertices and 0 holes");
    EXPECT_EQ(Polygon().to_string(true), "Polygon(vertices=[], holes=[])");
    EXPECT_EQ(raw({v(0, 0), v(100000, 0), v(0, 100000)}).to_string(true),
              "Polygon(vertices=[(0, 0), (1, 0), (0, 1)], holes=[])");
    const Polygon holed = raw(box_ring(0, 0, 100000, 100000),
                              {box_ring(1000, 1000, 2000, 2000), {v(123456789, -150)}});
    EXPECT_EQ(holed.to_string(false), "Polygon with 4 vertices and 2 holes");
    // Numbers keep six significant digits: 123456789 is 1234.56789 and prints as 1234.57. The hole
    // of one vertex is printed like the others.
    EXPECT_EQ(holed.to_string(true),
              "Polygon(vertices=[(0, 0), (1, 0), (1, 1), (0, 1)], holes=[[(0.01, 0.01), (0.02, 0.01), (0.02, 0.02), "
              "(0.01, 0.02)], [(1234.57, -0.0015)]])");
}

TEST(PolygonQueries, CacheKey) {
    Polygon p = raw({v(1, -2), v(3, 4), v(5, 6)});
    BaseType::add_gds_property(p.properties, 1, "ignored");
    std::string key;
    CacheKeyOrdinals ordinals;
    ASSERT_TRUE(p.append_cache_key(key, ordinals));
    // Four leading bytes, an 8-byte vertex count, two 8-byte coordinates for each of three
    // vertices, and an 8-byte hole count.
    ASSERT_EQ(key.size(), 4u + 8 + 3 * 16 + 8);
    // The explicit lengths here and below are needed because the literals contain zero bytes, at
    // which a plain string would end.
    EXPECT_EQ(key.substr(0, 4), std::string("\x02\x00\x00\x00", 4));
    EXPECT_EQ(key.substr(4, 8), std::string("\x03\0\0\0\0\0\0\0", 8));
    // Offset 20 skips the 4 leading bytes, the count and the first x; -2 is stored in two's
    // complement, low byte first.
    EXPECT_EQ(key.substr(20, 8), std::string("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));  // y of the first vertex
    EXPECT_EQ(key.substr(key.size() - 8), std::string(8, '\0'));  // no holes
    // Equal rings give equal keys, whatever the properties; another ring does not.
    std::string other;
    raw({v(1, -2), v(3, 4), v(5, 6)}).append_cache_key(other, ordinals);
    EXPECT_EQ(other, key);
    std::string holed;
    // One hole without vertices: it must still change the key, although it adds no coordinates.
    raw({v(1, -2), v(3, 4), v(5, 6)}, {{}}).append_cache_key(holed, ordinals);
    EXPECT_NE(holed, key);
}

}  // namespace
}  // namespace tessel::test_polygon_queries
