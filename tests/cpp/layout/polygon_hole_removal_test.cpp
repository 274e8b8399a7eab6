// Cutting polygon holes open: the pieces cover the same area and carry no holes.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "../support/config_guards.hpp"
#include "layout/polygon_hole_removal.hpp"

namespace tessel::test_polygon_hole_removal {
namespace {

// Cuts polygons with holes into pieces and checks the result by area, since the position of the
// cuts is left open. The helpers work with doubled areas, which are whole numbers on integer
// vertices, so totals are compared without a tolerance. Pieces are added up with their remaining
// holes subtracted, which lets the same sum serve where a hole may stay.
Vector2i v(int64_t x, int64_t y) { return Vector2i{{x, y}}; }

// Twice the signed area of a ring.
int64_t twice_area(const Ring& ring) {
    // Shoelace sum, positive for counterclockwise rings; the modulo closes the ring from the last
    // vertex to the first. An empty ring gives 0.
    int64_t sum = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vector2i& a = ring[i];
        const Vector2i& b = ring[(i + 1) % ring.size()];
        sum += a[0] * b[1] - b[0] * a[1];
    }
    return sum;
}

int64_t twice_area(const Polygon& polygon) {
    int64_t sum = twice_area(polygon.vertices);
    // Holes may run in either direction, so their absolute area is subtracted. The outer ring must
    // be counterclockwise.
    for (const Ring& hole : polygon.holes) sum -= std::abs(twice_area(hole));
    return sum;
}

Ring box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return {v(x0, y0), v(x1, y0), v(x1, y1), v(x0, y1)}; }

TEST(PolygonHoleRemoval, PiecesCoverTheAreaWithoutHoles) {
    test_support::GridGuard guard(100, 100);
    struct Case {
        Polygon polygon;
        int64_t area;  // twice the area
    };
    const std::vector<Case> cases = {
        {Polygon(box(0, 0, 10000, 10000), {box(3000, 3000, 7000, 7000)}), 2 * (100000000 - 16000000)},
        {Polygon(box(0, 0, 10000, 4000), {box(1000, 1000, 2000, 3000), box(5000, 1000, 9000, 3000)}),
         2 * (40000000 - 2000000 - 8000000)},
        {Polygon(box(0, 0, 1000, 1000)), 2 * 1000000},
    };
    for (const Case& c : cases) {
        const std::vector<Polygon> pieces = remove_polygon_holes({c.polygon});
        ASSERT_FALSE(pieces.empty());
        int64_t total = 0;
        for (const Polygon& piece : pieces) {
            EXPECT_TRUE(piece.holes.empty());
            // Strictly positive, so a piece that is clockwise or has collapsed to a line fails
            // even if the total is right.
            EXPECT_GT(twice_area(piece.vertices), 0);
            total += twice_area(piece);
        }
        EXPECT_EQ(total, c.area);
    }
}

TEST(PolygonHoleRemoval, HoleOneGridStepWideStaysForTriangulation) {
    test_support::GridGuard guard(100, 100);
    // The hole spans 400 to 500 on a grid of 100, so no grid line passes through its inside for a
    // cut to follow.
    const Polygon polygon(box(0, 0, 1000, 1000), {box(400, 400, 500, 500)});
    const std::vector<Polygon> pieces = remove_polygon_holes({polygon});
    ASSERT_FALSE(pieces.empty());
    int64_t total = 0;
    // Uses the polygon overload, so a hole still present in a piece is subtracted and the total
    // holds either way.
    for (const Polygon& piece : pieces) total += twice_area(piece);
    EXPECT_EQ(total, 2 * (1000000 - 10000));
}

// The grid given by value rules, whatever the configuration says: cut lines and results stay on
// grid 5 while the configured grid of 100 would move every point.
TEST(PolygonHoleRemoval, GivenGridIsUsedInsteadOfTheConfiguration) {
    test_support::GridGuard guard(100, 100);
    // On a grid of 100 the outer ring would go flat, as y = 5 and y = 35 both round to 0. On grid
    // 5 the hole is four steps by two, which leaves room for cuts.
    const Polygon polygon(PolygonRings{box(5, 5, 55, 35), {box(15, 15, 35, 25)}}, 5);
    const std::vector<Polygon> pieces = remove_polygon_holes({polygon}, GridSettings{5, 100});
    ASSERT_FALSE(pieces.empty());
    int64_t total = 0;
    for (const Polygon& piece : pieces) {
        EXPECT_TRUE(piece.holes.empty());
        for (const Vector2i& p : piece.vertices) {
            EXPECT_EQ(p[0] % 5, 0);
            EXPECT_EQ(p[1] % 5, 0);
        }
        total += twice_area(piece);
    }
    EXPECT_EQ(total, 2 * (50 * 30 - 20 * 10));
}

}  // namespace
}  // namespace tessel::test_polygon_hole_removal
