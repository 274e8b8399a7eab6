// Trombone and staircase corners against hand-worked points, the grid snap of their rises, the
// arguments they refuse, and the router bends placed at the corners of a polyline.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "apply_fixtures.hpp"
#include "layout/reference.hpp"
#include "matching/insert_corners.hpp"
#include "routing/router_result.hpp"

namespace tessel::test_insert_corners {
namespace {

using apply_fixtures::um;
using apply_fixtures::um_points;

// Snapped rises in these cases are multiples of 100 database units. One micrometre is 100000
// units, so a height of 10 um appears in the points as 1000000.
constexpr int64_t grid = 100;  // 0.001 um

TEST(TromboneCorners, WorkedLoops) {
    struct Case {
        const char* what;
        Vector2i from, to;
        int32_t axis, loops;
        // All four are in um. The centre is an absolute coordinate on the chosen axis, not a
        // distance from the start of the leg.
        double center, span, height, pitch;
        std::vector<std::array<double, 2>> expected;  // um
    };
    // In the sloped case the line is at y = 4 for x = 40 and y = 6 for x = 60, so a height of 5
    // puts the top at 9 and 11 and the top edge keeps the slope.
    const std::vector<Case> cases{
        {"one loop", um(0, 0), um(100, 0), 0, 1, 50, 15, 10, 15,
         {{0, 0}, {42.5, 0}, {42.5, 10}, {57.5, 10}, {57.5, 0}, {100, 0}}},
        {"mirrored below", um(0, 0), um(100, 0), 0, 1, 50, 15, -10, 15,
         {{0, 0}, {42.5, 0}, {42.5, -10}, {57.5, -10}, {57.5, 0}, {100, 0}}},
        {"against x", um(100, 0), um(0, 0), 0, 1, 50, 15, 10, 15,
         {{100, 0}, {57.5, 0}, {57.5, 10}, {42.5, 10}, {42.5, 0}, {0, 0}}},
        {"no loop counts as one", um(0, 0), um(100, 0), 0, 0, 50, 15, 10, 15,
         {{0, 0}, {42.5, 0}, {42.5, 10}, {57.5, 10}, {57.5, 0}, {100, 0}}},
        // Loops 15 wide centred on 35 and 65, the gap between them 15.
        {"two loops", um(0, 0), um(100, 0), 0, 2, 50, 45, 10, 15,
         {{0, 0}, {27.5, 0}, {27.5, 10}, {42.5, 10}, {42.5, 0}, {57.5, 0}, {57.5, 10}, {72.5, 10}, {72.5, 0},
          {100, 0}}},
        {"along y", um(3, 0), um(3, 100), 1, 1, 50, 15, 10, 15,
         {{3, 0}, {3, 42.5}, {13, 42.5}, {13, 57.5}, {3, 57.5}, {3, 100}}},
        // The loop rises from the sloped line: its feet lie on it and its top follows it.
        {"sloped leg", um(0, 0), um(100, 10), 0, 1, 50, 20, 5, 0,
         {{0, 0}, {40, 4}, {40, 9}, {60, 11}, {60, 6}, {100, 10}}},
    };
    for (const Case& c : cases) {
        // The comparison is on integer database units without tolerance, so a corner that rounds
        // one unit away fails.
        EXPECT_EQ(trombone_corners(c.from, c.to, c.axis, c.loops, c.center, c.span, c.height, c.pitch, grid),
                  um_points(c.expected))
            << c.what;
    }
}

// Snapping the running total keeps the error of the sum within half a grid step. Snapping the
// loops one by one would drop 0.0004 um per loop, and the loss would grow with the loop count.
TEST(TromboneCorners, LoopsRiseByTheSnappedRunningTotal) {
    const std::vector<Vector2i> p = trombone_corners(um(0, 0), um(200, 0), 0, 3, 100, 75, 10.0004, 15, grid);
    // Two end points and four corners for each of three loops make 14. The assertion also guards
    // the indexing below, which reaches p[11].
    ASSERT_EQ(p.size(), 14u);
    // Loop i rises at corners 4i - 2 (up from the line) and 4i - 1 (its top).
    std::vector<int64_t> rises;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(p[4 * i - 2][1], p[4 * i - 1][1]);
        rises.push_back(p[4 * i - 2][1] - p[4 * i - 3][1]);
    }
    // The totals 10.0004, 20.0008 and 30.0012 um snap to 10.000, 20.001 and 30.001, so the second
    // loop carries the extra step of 100 units.
    EXPECT_EQ(rises, (std::vector<int64_t>{1000000, 1000100, 1000000}));

    // On a coarser grid (0.01 um) the same height is 10.00 every time.
    const std::vector<Vector2i> coarse = trombone_corners(um(0, 0), um(200, 0), 0, 3, 100, 75, 10.0004, 15, 1000);
    ASSERT_EQ(coarse.size(), 14u);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(coarse[4 * i - 2][1] - coarse[4 * i - 3][1], 1000000) << i;
}

// The height is that of one step, so the peak stands at twice the height and the path returns to
// the line in a single drop. The steps change at the centre, with the feet half a span away at
// 37.5 and 62.5.
TEST(StaircaseCorners, WorkedStepsAndTheirSeparateSnap) {
    EXPECT_EQ(staircase_corners(um(0, 0), um(100, 0), 0, 50, 25, 10, grid),
              um_points({{0, 0}, {37.5, 0}, {37.5, 10}, {50, 10}, {50, 20}, {62.5, 20}, {62.5, 0}, {100, 0}}));
    // On a leg running down y the rise still goes towards positive x, so the side does not depend
    // on the direction of travel.
    EXPECT_EQ(staircase_corners(um(0, 100), um(0, 0), 1, 50, 25, 10, grid),
              um_points({{0, 100}, {0, 62.5}, {10, 62.5}, {10, 50}, {20, 50}, {20, 37.5}, {0, 37.5}, {0, 0}}));
    // Each step total is snapped on its own: 10.000, then 20.001 (not 2 x 10.000).
    const std::vector<Vector2i> p = staircase_corners(um(0, 0), um(100, 0), 0, 50, 25, 10.0004, grid);
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[2][1], 1000000);
    EXPECT_EQ(p[4][1], 2000100);
}

// Refusal is reported as an empty list, which callers have to check before using the corners.
TEST(InsertCorners, UnusableArgumentsGiveNoPoints) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Vector2i a = um(0, 0), b = um(100, 0);
    struct Case {
        const char* what;
        int32_t axis, loops;
        double center, height;
        int64_t grid;
    };
    // A centre of 1e15 um would be 1e20 database units, above the int64 limit of about 9.2e18. The
    // last entry is one loop over the cap.
    const std::vector<Case> cases{
        {"axis 2", 2, 1, 50, 10, grid},       {"axis -1", -1, 1, 50, 10, grid},
        {"grid 0", 0, 1, 50, 10, 0},          {"negative grid", 0, 1, 50, 10, -100},
        {"NaN centre", 0, 1, nan, 10, grid},  {"infinite height", 0, 1, 50, inf, grid},
        {"beyond int64", 0, 1, 1e15, 10, grid}, {"too many loops", 0, max_trombone_loops + 1, 50, 10, grid},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(trombone_corners(a, b, c.axis, c.loops, c.center, 15, c.height, 15, c.grid).empty()) << c.what;
        // The staircase takes no loop count, so the entry with too many loops would be a valid
        // call for it and is left out.
        if (c.loops == 1) {
            EXPECT_TRUE(staircase_corners(a, b, c.axis, c.center, 25, c.height, c.grid).empty()) << c.what;
        }
    }
}

// The ports of each placed bend sit on the two lines that meet at its corner, one radius away.
void expect_bends_on_corners(const std::vector<Vector2i>& points, const std::vector<PathEvent>& events,
                             int64_t radius) {
    // Events pair with interior points, hence the i - 1 below. The polyline needs at least two
    // points, because the unsigned subtraction would wrap otherwise. A failed assertion leaves
    // this helper but not the test that called it.
    ASSERT_EQ(events.size(), points.size() - 2);
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const PathEvent& e = events[i - 1];
        EXPECT_EQ(e.kind, PathEventKind::bend90);
        EXPECT_EQ(e.crossed_net, -1);
        auto toward = [&](const Vector2i& from, const Vector2i& to) {
            // The signs of the differences give a unit step along the segment, which is one radius
            // long only when the segment is parallel to an axis.
            const int64_t dx = (to[0] > from[0]) - (to[0] < from[0]), dy = (to[1] > from[1]) - (to[1] < from[1]);
            return Vector2i{{from[0] + dx * radius, from[1] + dy * radius}};
        };
        // For the first trombone corner below, at (100, -27.5) um with a radius of 0.5 um, the
        // entry is (100, -27) and the exit (100.5, -27.5).
        const Vector2i entry = toward(points[i], points[i - 1]);
        const Vector2i exit = toward(points[i], points[i + 1]);
        const std::vector<Port> p0 = e.reference->get_port("P0"), p1 = e.reference->get_port("P1");
        ASSERT_EQ(p0.size(), 1u);
        ASSERT_EQ(p1.size(), 1u);
        // A bend may be traversed from either port, so both orders are accepted, but the two ports
        // must cover both sides of the corner.
        const bool forward = p0[0].center == entry && p1[0].center == exit;
        const bool backward = p0[0].center == exit && p1[0].center == entry;
        EXPECT_TRUE(forward || backward) << "corner " << i;
    }
}

TEST(CornerEvents, OneRouterBendPerInteriorCorner) {
    const OpticalRouter router = apply_fixtures::router(50000);
    for (bool staircase : {false, true}) {
        // The two-loop trombone has 10 points and so 8 bends, the staircase 8 points and 6 bends.
        // One runs down y and the other dips below x, so turns to different sides are covered.
        const std::vector<Vector2i> points =
            staircase ? staircase_corners(um(0, 0), um(100, 0), 0, 50, 25, -10, grid)
                      : trombone_corners(um(100, 5), um(100, -95), 1, 2, -50, 45, 10, 15, grid);
        std::vector<PathEvent> events;
        ASSERT_TRUE(corner_events(points, router, events)) << staircase;
        expect_bends_on_corners(points, events, 50000);
    }
}

TEST(CornerEvents, RefusedPolylines) {
    const OpticalRouter router = apply_fixtures::router();
    struct Case {
        const char* what;
        std::vector<std::array<double, 2>> points;
        bool ok;
        std::size_t events;  // left in the list either way
    };
    // An interior point must be a right-angle turn between two segments of nonzero length. With
    // fewer than three points there is no interior point, so even a lone diagonal succeeds with
    // nothing placed.
    const std::vector<Case> cases{
        {"two points", {{0, 0}, {5, 5}}, true, 0},
        {"one point", {{0, 0}}, true, 0},
        {"collinear", {{0, 0}, {5, 0}, {10, 0}}, false, 0},
        {"diagonal step", {{0, 0}, {5, 5}, {10, 5}}, false, 0},
        {"turning back", {{0, 0}, {5, 0}, {2, 0}}, false, 0},
        {"repeated point", {{0, 0}, {5, 0}, {5, 0}, {5, 5}}, false, 0},
        // The first corner is placed before the second fails, and stays.
        {"fails late", {{0, 0}, {5, 0}, {5, 5}, {5, 10}}, false, 1},
    };
    for (const Case& c : cases) {
        std::vector<PathEvent> events;
        EXPECT_EQ(corner_events(um_points(c.points), router, events), c.ok) << c.what;
        // A false result does not mean an empty list, so a caller that wants all or nothing has to
        // discard the events itself.
        EXPECT_EQ(events.size(), c.events) << c.what;
    }
}

}  // namespace
}  // namespace tessel::test_insert_corners
