// Line intervals of polygons: crossings of boundary edges and vertices on the line, holes cutting
// intervals, polygons that fail normalisation, and the stored polygon left as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/polygon_operations.hpp"
#include "polygon_test_support.hpp"

namespace tessel::test_polygon_line_intervals {
namespace {

using namespace polygon_testing;

using Intervals = std::vector<Interval>;

TEST(PolygonLineIntervals, Table) {
    const Ring square = box_ring(0, 0, 1000, 1000);
    const Ring l_shape = {v(0, 0), v(1000, 0), v(1000, 500), v(500, 500), v(500, 1000), v(0, 1000)};
    const Ring v_shape = {v(0, 1000), v(500, 0), v(1000, 1000), v(500, 500)};
    struct Case {
        const char* name;
        Polygon polygon;
        int axis;
        int64_t position;
        Intervals expected;
    } cases[] = {
        {"through the middle", Polygon(square), 1, 500, {{0, 1000}}},
        {"vertical line", Polygon(square), 0, 300, {{0, 1000}}},
        {"bottom edge on the line", Polygon(square), 1, 0, {}},
        {"top edge on the line", Polygon(square), 1, 1000, {}},
        // A vertical edge on the line counts as moved into the polygon, along either side.
        {"left edge on the line", Polygon(square), 0, 0, {{0, 1000}}},
        {"right edge on the line", Polygon(square), 0, 1000, {{0, 1000}}},
        {"outside the bounds", Polygon(square), 1, 1001, {}},
        {"clockwise ring", Polygon(reversed(square)), 1, 500, {{0, 1000}}},
        {"inner step on the line", Polygon(l_shape), 1, 500, {{0, 500}}},
        {"inner step, vertical", Polygon(l_shape), 0, 500, {{0, 1000}}},
        {"tip only touches", Polygon(v_shape), 1, 0, {}},
        {"through the notch", Polygon(v_shape), 1, 750, {{125, 250}, {750, 875}}},
        {"hole in the middle", Polygon(square, {box_ring(200, 200, 800, 800)}), 1, 500, {{0, 200}, {800, 1000}}},
        {"line misses the hole", Polygon(square, {box_ring(200, 200, 800, 800)}), 1, 100, {{0, 1000}}},
        {"hole at the left side", Polygon(square, {box_ring(0, 250, 400, 750)}), 1, 500, {{400, 1000}}},
        {"zero area", Polygon({v(0, 0), v(1000, 0), v(2000, 0)}), 1, 0, {}},
        {"hole splitting the polygon", Polygon(square, {box_ring(400, -100, 600, 1100)}), 1, 500, {}},
        {"axis 2", Polygon(square), 2, 500, {}},
    };
    for (Case& c : cases) {
        ErrorHandler errors;
        const Ring vertices = c.polygon.vertices;
        const std::vector<Ring> holes = c.polygon.holes;
        EXPECT_EQ(c.polygon.line_intervals(c.axis, c.position, errors), c.expected) << c.name;
        EXPECT_EQ(errors.level, 0) << c.name;
        // A query: the stored rings are as they were, whatever normalisation would have done.
        EXPECT_EQ(c.polygon.vertices, vertices) << c.name;
        EXPECT_EQ(c.polygon.holes, holes) << c.name;
    }
}

TEST(PolygonLineIntervals, HolePiecesFollowAtTheEnd) {
    // A U shape crosses the line twice; a hole in the left arm splits the first interval, and the
    // piece right of the hole is appended after the second.
    const Ring u = {v(0, 0), v(3000, 0), v(3000, 1000), v(2000, 1000), v(2000, 300), v(1000, 300), v(1000, 1000),
                    v(0, 1000)};
    Polygon p(u, {box_ring(300, 400, 700, 600)});
    ErrorHandler errors;
    EXPECT_EQ(p.line_intervals(1, 500, errors), (Intervals{{0, 300}, {2000, 3000}, {700, 1000}}));
}

TEST(PolygonLineIntervals, InconsistentRingsReportOnce) {
    // An outer ring read as a hole (or a wrongly oriented one) pairs its ends the wrong way round.
    ErrorHandler errors;
    const Intervals result = ring_line_crossings(box_ring(0, 0, 1000, 1000), 1, 500, true, errors);
    EXPECT_TRUE(result.empty());
    EXPECT_TRUE(errors.has_error());
    EXPECT_EQ(errors.message,
              "Inconsistency detected in cross-section results for polygonal ring [(0, 0), (0.01, 0), (0.01, 0.01), (0, 0.01)]");
    // A bow tie crosses the line as often upward as downward, but the ends pair the wrong way round
    // on one side.
    ErrorHandler bow;
    ring_line_crossings({v(0, 0), v(1000, 1000), v(1000, 0), v(0, 1000)}, 1, 250, false, bow);
    EXPECT_TRUE(bow.has_error());
}

}  // namespace
}  // namespace tessel::test_polygon_line_intervals
