// Constrained triangulation, checked by invariants: triangles counter-clockwise and inside the
// region, their areas summing exactly to the region's, boundary loops with the region on their left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "geometry/ring_tree.hpp"
#include "geometry/triangulation.hpp"
#include "kernel_test_support.hpp"

namespace tessel::test_triangulation {
namespace {

using namespace kernel_test;

// Checks triangulations by exact area sums and orientation instead of by a fixed list of
// triangles, which leaves the choice of diagonals open. The polygon tests construct a ConfigGuard,
// pass global_config.grid to from_polygon and, for regions without self-crossings, give the result
// to expect_triangulates. Triangles and boundary loops are indices into the vertices of the same
// Triangulation, so they have to be resolved through it before an area can be taken. The tests at
// the end cover triangulate_rings, which works on doubles, writes three corners per triangle and
// reports failures through an ErrorHandler.
Ring loop_ring(const Triangulation& t, const std::vector<uint64_t>& loop) {
    Ring ring;
    for (const uint64_t i : loop) ring.push_back(t.vertices.at(i));
    return ring;
}

// Tripling the region lets a triangle's centroid be tested without division. The corners (0, 0),
// (1000, 0), (1000, 1000) have their centroid at (666.67, 333.33), but three times that is their
// plain sum (2000, 1000), an integer point of the tripled region.
PolygonRings scaled_by_three(const PolygonRings& p) {
    auto scale = [](Ring ring) {
        for (Vector2i& v : ring) v = {{3 * v[0], 3 * v[1]}};
        return ring;
    };
    std::vector<Ring> holes;
    for (const Ring& h : p.holes) holes.push_back(scale(h));
    return raw_rings(scale(p.vertices), holes);
}

// The invariants every triangulation of a region must meet. `region` has its holes opposite to its
// outer ring and small enough coordinates to be tripled.
void expect_triangulates(const Triangulation& t, const PolygonRings& region) {
    // A failed ASSERT leaves only this helper and the calling test runs on. That is why tests
    // repeat their own size checks before they index into the result.
    ASSERT_FALSE(t.empty());
    // This is the covered area and not a signed one: for the clockwise 1000 by 2000 box it is
    // still 4000000, and the triangles and loops must come back counter-clockwise to match it.
    const int128 expected = twice_covered_area({region});
    const std::vector<PolygonRings> tripled = {scaled_by_three(region)};
    int128 sum = 0;
    for (const auto& triangle : t.triangles) {
        for (const uint64_t i : triangle) ASSERT_LT(i, t.vertices.size());
        const Ring corners = {t.vertices[triangle[0]], t.vertices[triangle[1]], t.vertices[triangle[2]]};
        const int128 doubled = twice_area(corners);
        EXPECT_GT(doubled, 0);  // counter-clockwise, not degenerate
        sum += doubled;
        // The area sum alone would accept a triangle lying over a hole if an equal area were left
        // out elsewhere. The centroid test catches such a pair.
        const Vector2i centroid_times_three = corners[0] + corners[1] + corners[2];
        EXPECT_TRUE(covered(centroid_times_three, tripled));
    }
    EXPECT_EQ(sum, expected);

    // The loops enclose the region: their signed areas add up to it, each boundary edge is used once.
    int128 loop_sum = 0;
    // Edges are stored as directed pairs, so a loop may pass a vertex twice, as touching squares
    // do, but may not run along the same edge twice in one direction. The modulo adds the edge
    // from the last vertex back to the first.
    std::set<std::pair<uint64_t, uint64_t>> edges;
    for (const auto& loop : t.boundaries) {
        ASSERT_GE(loop.size(), 3u);
        loop_sum += twice_area(loop_ring(t, loop));
        for (std::size_t i = 0; i < loop.size(); ++i)
            EXPECT_TRUE(edges.insert({loop[i], loop[(i + 1) % loop.size()]}).second);
    }
    // Loops around holes run clockwise and count negatively. The 3000 square with a 1000 hole
    // gives 18000000 - 2000000 = 16000000.
    EXPECT_EQ(loop_sum, expected);
}

// A loop of zero area counts for neither sign.
std::size_t loops_with_sign(const Triangulation& t, int sign) {
    std::size_t count = 0;
    for (const auto& loop : t.boundaries) {
        const int128 a = twice_area(loop_ring(t, loop));
        count += (sign > 0) ? (a > 0) : (a < 0);
    }
    return count;
}

TEST(Triangulation, SquareAndSquareWithHole) {
    ConfigGuard config(100, 500);
    const PolygonRings square = raw_rings(box(0, 0, 1000, 1000));
    const Triangulation a = Triangulation::from_polygon(square, global_config.grid);
    expect_triangulates(a, square);
    EXPECT_EQ(a.vertices, square.vertices);
    EXPECT_EQ(a.triangles.size(), 2u);
    ASSERT_EQ(a.boundaries.size(), 1u);
    EXPECT_EQ(a.boundaries[0].size(), 4u);
    EXPECT_EQ(loops_with_sign(a, +1), 1u);
    // One integer unit is 0.001 divided by the grid, here 1e-5.
    EXPECT_DOUBLE_EQ(a.scale, 0.001 / 100);

    const PolygonRings frame = raw_rings(box(0, 0, 3000, 3000), {reversed(box(1000, 1000, 2000, 2000))});
    const Triangulation b = Triangulation::from_polygon(frame, global_config.grid);
    expect_triangulates(b, frame);
    EXPECT_EQ(b.vertices.size(), 8u);
    // A region with n vertices and h holes splits into n + 2h - 2 triangles: 4 - 2 = 2 for the
    // plain square, 8 + 2 - 2 = 8 for the frame.
    EXPECT_EQ(b.triangles.size(), 8u);
    ASSERT_EQ(b.boundaries.size(), 2u);
    EXPECT_EQ(loops_with_sign(b, +1), 1u);
    EXPECT_EQ(loops_with_sign(b, -1), 1u);
}

TEST(Triangulation, InvariantsOnAssortedRegions) {
    ConfigGuard config(100, 500);
    Ring comb = {{{0, 0}}, {{10000, 0}}, {{10000, 3000}}};
    for (int64_t x = 9000; x >= 1000; x -= 2000) {
        comb.push_back({{x, 3000}});
        comb.push_back({{x, 1000}});
        comb.push_back({{x - 1000, 1000}});
        comb.push_back({{x - 1000, 3000}});
    }
    comb.push_back({{0, 3000}});
    const std::vector<std::pair<const char*, PolygonRings>> regions = {
        {"L shape", raw_rings({{{0, 0}}, {{2000, 0}}, {{2000, 1000}}, {{1000, 1000}}, {{1000, 2000}}, {{0, 2000}}})},
        {"comb", raw_rings(comb)},
        {"collinear vertices on the edges",
         raw_rings({{{0, 0}}, {{500, 0}}, {{1000, 0}}, {{1000, 700}}, {{1000, 1000}}, {{0, 1000}}})},
        {"two holes",
         raw_rings(box(0, 0, 5000, 2000), {reversed(box(500, 500, 1500, 1500)), reversed(box(3000, 200, 4500, 1800))})},
        {"hole touching the outer ring at a vertex",
         raw_rings(box(0, 0, 4000, 4000), {{{{0, 2000}}, {{2000, 1000}}, {{2000, 3000}}}})},
        {"thin sliver", raw_rings({{{0, 0}}, {{100000, 0}}, {{100000, 100}}})},
        {"clockwise input", raw_rings(reversed(box(0, 0, 1000, 2000)))},
    };
    for (const auto& [name, region] : regions) {
        // The helper's failures carry no region name of their own, so the trace supplies it.
        SCOPED_TRACE(name);
        expect_triangulates(Triangulation::from_polygon(region, global_config.grid), region);
    }
}

TEST(Triangulation, RepeatedVerticesAreMerged) {
    ConfigGuard config(100, 500);
    const PolygonRings repeated =
        raw_rings({{{0, 0}}, {{1000, 0}}, {{1000, 0}}, {{1000, 1000}}, {{0, 1000}}, {{0, 0}}});
    const Triangulation t = Triangulation::from_polygon(repeated, global_config.grid);
    expect_triangulates(t, raw_rings(box(0, 0, 1000, 1000)));
    // The six input points shrink to four, and the first occurrence of a point decides its place
    // in the vertex list.
    EXPECT_EQ(t.vertices, box(0, 0, 1000, 1000));
}

// Two squares meeting at one corner, given as one ring through that corner twice. Where the walk of
// the boundary starts decides whether it forms one loop per square or one loop through the corner
// twice; the edges and the enclosed area are the same.
TEST(Triangulation, BoundaryTouchingItselfAtAVertex) {
    ConfigGuard config(100, 500);
    const Vector2i corner{{1000, 1000}};
    const Ring away = {{{0, 0}}, {{1000, 0}}, corner, {{2000, 1000}}, {{2000, 2000}}, {{1000, 2000}}, corner, {{0, 1000}}};
    const Ring at = {{{1000, 0}}, corner, {{2000, 1000}}, {{2000, 2000}}, {{1000, 2000}}, corner, {{0, 1000}}, {{0, 0}}};
    for (const Ring& ring : {away, at}) {
        const PolygonRings polygon = raw_rings(ring);
        const Triangulation t = Triangulation::from_polygon(polygon, global_config.grid);
        expect_triangulates(t, polygon);
        // The shared corner is merged although its two occurrences are not consecutive: eight
        // input points give seven vertices, while the eight boundary edges remain.
        EXPECT_EQ(t.vertices.size(), 7u);
        EXPECT_EQ(t.triangles.size(), 4u);
        std::size_t edges = 0;
        for (const auto& loop : t.boundaries) edges += loop.size();
        EXPECT_EQ(edges, 8u);
    }
    // The walk starts from the first vertex's boundary edge.
    const Triangulation split = Triangulation::from_polygon(raw_rings(away), global_config.grid);
    ASSERT_EQ(split.boundaries.size(), 2u);
    for (const auto& loop : split.boundaries) EXPECT_EQ(twice_area(loop_ring(split, loop)), 2 * int128(1000000));
    const Triangulation joined = Triangulation::from_polygon(raw_rings(at), global_config.grid);
    ASSERT_EQ(joined.boundaries.size(), 1u);
    const Ring through = loop_ring(joined, joined.boundaries[0]);
    // In the joined loop the corner appears twice under a single index, so code that walks
    // boundaries cannot assume distinct vertices within a loop.
    EXPECT_EQ(std::count(through.begin(), through.end(), corner), 2);
}

// Conforming to crossing edges inserts their crossing point; the two lobes of a bow tie come back
// with one loop that passes the crossing twice.
TEST(Triangulation, SelfCrossingRingIsSplitAtTheCrossing) {
    ConfigGuard config(100, 500);
    const Triangulation t = Triangulation::from_polygon(raw_rings({{{0, 0}}, {{1000, 1000}}, {{1000, 0}}, {{0, 1000}}}),
                                                        global_config.grid);
    ASSERT_EQ(t.vertices.size(), 5u);
    // The crossing point is appended after the four input vertices, which keep indices 0 to 3.
    EXPECT_EQ(t.vertices[4], (Vector2i{{500, 500}}));
    int128 sum = 0;
    for (const auto& tri : t.triangles) {
        const int128 doubled = twice_area(Ring{t.vertices[tri[0]], t.vertices[tri[1]], t.vertices[tri[2]]});
        EXPECT_GT(doubled, 0);
        sum += doubled;
    }
    // The lobes wind in opposite directions, so the ring's signed area is 0. The triangles still
    // cover both lobes, each with an area of 1000 * 500 / 2 = 250000.
    EXPECT_EQ(sum, 2 * int128(2 * 250000));
    ASSERT_EQ(t.boundaries.size(), 1u);
    EXPECT_EQ(std::count(t.boundaries[0].begin(), t.boundaries[0].end(), 4u), 2);
}

TEST(Triangulation, DegenerateInputGivesAnEmptyTriangulation) {
    ConfigGuard config(100, 500);
    // Repeated points are merged before the shape is judged, so four entries at two places count
    // as two points. A hole that crosses the outer ring is rejected as a whole, whereas a single
    // ring crossing itself is split at the crossing.
    const std::vector<std::pair<const char*, PolygonRings>> cases = {
        {"no vertices", PolygonRings()},
        {"two distinct points", raw_rings({{{0, 0}}, {{1000, 0}}, {{1000, 0}}, {{0, 0}}})},
        {"all one point", raw_rings({{{5, 5}}, {{5, 5}}, {{5, 5}}, {{5, 5}}})},
        {"hole crossing the outer ring", raw_rings(box(0, 0, 1000, 1000), {reversed(box(500, 500, 1500, 1500))})},
    };
    for (const auto& [name, polygon] : cases) {
        const Triangulation t = Triangulation::from_polygon(polygon, global_config.grid);
        EXPECT_TRUE(t.vertices.empty()) << name;
        EXPECT_TRUE(t.triangles.empty()) << name;
        EXPECT_TRUE(t.boundaries.empty()) << name;
    }
    // With a grid of 0 the scale 0.001 / grid has no usable value, so even a valid square gives an
    // empty result.
    ConfigGuard no_grid(0, 500);
    EXPECT_TRUE(Triangulation::from_polygon(raw_rings(box(0, 0, 1000, 1000)), global_config.grid).empty());
}

TEST(Triangulation, RegionOfARingTree) {
    ConfigGuard config(100, 500);
    const PolygonRings frame = raw_rings(box(0, 0, 3000, 3000), {reversed(box(500, 500, 1500, 1500)),
                                                                 reversed(box(1800, 1800, 2500, 2500))});
    const PolygonRings island = raw_rings(box(700, 700, 1300, 1300));
    const RingTreeNode root = build_ring_tree(std::vector<PolygonRings>{frame, island});
    const auto regions = filled_regions(root);
    ASSERT_EQ(regions.size(), 2u);
    // A region is its node's ring minus the rings of the node's direct children. The island lies
    // within the frame's first hole but forms a region of its own, and its 360000 square units
    // must not appear in the frame's area.
    expect_triangulates(Triangulation::from_ring_node(*regions[0], global_config.grid), frame);
    expect_triangulates(Triangulation::from_ring_node(*regions[1], global_config.grid), island);
}

// Input vertices keep their integer coordinates instead of a round trip through doubles.
TEST(Triangulation, LargeCoordinatesStayExact) {
    ConfigGuard config(100, 500);
    // Doubles near 2^62 are 1024 apart, so 2^62 + 1 would come back from a double as 2^62 and the
    // vertex comparison below would fail.
    const int64_t base = (int64_t(1) << 62) + 1;
    const Ring square = {{{base, base}}, {{base + 3000, base}}, {{base + 3000, base + 3000}}, {{base, base + 3000}}};
    const Triangulation t = Triangulation::from_polygon(raw_rings(square), global_config.grid);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.vertices, square);
    // The area is summed here directly because expect_triangulates triples coordinates, and three
    // times this base does not fit in int64.
    int128 sum = 0;
    for (const auto& tri : t.triangles) sum += twice_area(Ring{t.vertices[tri[0]], t.vertices[tri[1]], t.vertices[tri[2]]});
    EXPECT_EQ(sum, twice_area(square));
}

TEST(Triangulation, DirectPointsAndEdges) {
    Triangulation t;
    t.scale = 0.5;
    // Points are divided by the scale to get integer vertices, so (2, 2) at scale 0.5 becomes (4,
    // 4). The fifth point repeats the third and is merged into it.
    t.triangulate({{{0, 0}}, {{2, 0}}, {{2, 2}}, {{0, 2}}, {{2, 2}}}, {{{0, 1}}, {{1, 2}}, {{2, 3}}, {{3, 0}}});
    ASSERT_EQ(t.vertices.size(), 4u);
    EXPECT_EQ(t.vertices[2], (Vector2i{{4, 4}}));
    EXPECT_EQ(t.triangles.size(), 2u);
    // Not-a-number points and indices past the points leave nothing.
    t.triangulate({{{0, 0}}, {{2, 0}}, {{std::nan(""), 2}}}, {{{0, 1}}, {{1, 2}}, {{2, 0}}});
    EXPECT_TRUE(t.empty());
    t.triangulate({{{0, 0}}, {{2, 0}}, {{2, 2}}}, {{{0, 1}}, {{1, 7}}});
    EXPECT_TRUE(t.empty());
}

// Corners come in consecutive groups of three. The orientation is checked for each triangle
// because a clockwise one would otherwise cancel area unnoticed.
double triangle_area_sum(const std::vector<Vector2d>& corners) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
        const Vector2d& a = corners[i];
        const Vector2d& b = corners[i + 1];
        const Vector2d& c = corners[i + 2];
        const double doubled = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        EXPECT_GT(doubled, 0.0);
        sum += doubled / 2;
    }
    return sum;
}

TEST(TriangulateRings, ValidRings) {
    const std::vector<Vector2d> square = {{{0, 0}}, {{1, 0}}, {{1, 1}}, {{0, 1}}};
    // The leftover point shows whether the output is replaced or appended to: the square has to
    // give exactly six corners.
    std::vector<Vector2d> out = {{{9, 9}}};
    ErrorHandler errors;
    triangulate_rings(square, {4}, out, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_EQ(out.size(), 6u);
    EXPECT_DOUBLE_EQ(triangle_area_sum(out), 1.0);

    std::vector<Vector2d> frame = {{{0, 0}}, {{4, 0}}, {{4, 4}}, {{0, 4}}, {{1, 1}}, {{1, 3}}, {{3, 3}}, {{3, 1}}};
    // Ring ends are cumulative: vertices 0 to 3 are the exterior and 4 to 7 the hole, given
    // clockwise here. The area is 16 - 4 = 12.
    triangulate_rings(frame, {4, 8}, out, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_DOUBLE_EQ(triangle_area_sum(out), 12.0);

    // Scaled down for the library and back up: the corners come back where they were.
    for (const double scale : {1e150, 1e-120}) {
        std::vector<Vector2d> big;
        for (const Vector2d& v : square) big.push_back({{v[0] * scale, v[1] * scale}});
        triangulate_rings(big, {4}, out, errors);
        EXPECT_EQ(errors.level, ErrorHandler::none);
        ASSERT_EQ(out.size(), 6u);
        for (const Vector2d& p : out) {
            const bool corner = std::any_of(big.begin(), big.end(), [&](const Vector2d& v) {
                // The tolerance grows with the scale; a fixed one would accept anything at 1e-120
                // and reject ordinary rounding at 1e150.
                return std::fabs(v[0] - p[0]) <= scale * 1e-15 && std::fabs(v[1] - p[1]) <= scale * 1e-15;
            });
            EXPECT_TRUE(corner);
        }
        EXPECT_NEAR(triangle_area_sum(out) / (scale * scale), 1.0, 1e-12);
    }
}

TEST(TriangulateRings, Messages) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Vector2d> square = {{{0, 0}}, {{1, 0}}, {{1, 1}}, {{0, 1}}};
    struct Case {
        const char* name;
        std::vector<Vector2d> vertices;
        std::vector<uint64_t> ends;
        std::string message;  // exact, or a prefix when it ends in ": "
    };
    const std::string ends_message = "Ring ends must terminate at the vertex count.";
    const std::string disjoint = "Hole rings must be disjoint and contained by the exterior ring.";
    // The cases also pin which check answers first. The ends 4, 3, 4 finish at the vertex count,
    // so the first check passes and the ring from 4 to 3 is reported as too short. A last vertex
    // equal to the first counts as a consecutive duplicate, so rings are given open. The inner
    // hole at (2, 2) lies within the exterior but not apart from the other hole.
    const std::vector<Case> cases = {
        {"short ring ends", square, {3}, ends_message},
        {"long ring ends", square, {5}, ends_message},
        {"no ring ends", square, {}, ends_message},
        {"no vertices", {}, {}, ends_message},
        {"two-vertex ring", square, {2, 4}, "Each triangulation ring must contain at least 3 vertices."},
        {"decreasing ends", square, {4, 3, 4}, "Each triangulation ring must contain at least 3 vertices."},
        {"not a number", {{{0, 0}}, {{1, nan}}, {{1, 1}}}, {3}, "Triangulation vertices must be finite."},
        {"infinite", {{{0, 0}}, {{inf, 0}}, {{1, 1}}}, {3}, "Triangulation vertices must be finite."},
        {"consecutive duplicate", {{{0, 0}}, {{1, 0}}, {{1, 0}}, {{0, 1}}}, {4},
         "Triangulation rings cannot contain consecutive duplicate vertices."},
        {"last equals first", {{{0, 0}}, {{1, 0}}, {{0, 1}}, {{0, 0}}}, {4},
         "Triangulation rings cannot contain consecutive duplicate vertices."},
        {"collinear", {{{0, 0}}, {{1, 1}}, {{2, 2}}}, {3}, "Triangulation rings must have nonzero area."},
        {"hole as large as the exterior",
         {{{0, 0}}, {{1, 0}}, {{1, 1}}, {{0, 1}}, {{0, 0}}, {{0, 1}}, {{1, 1}}, {{1, 0}}},
         {4, 8},
         "Hole area must be smaller than the exterior area."},
        {"hole outside the exterior",
         {{{0, 0}}, {{4, 0}}, {{4, 4}}, {{0, 4}}, {{5, 0}}, {{6, 0}}, {{6, 1}}},
         {4, 7},
         disjoint},
        {"hole inside another hole",
         {{{0, 0}}, {{9, 0}}, {{9, 9}}, {{0, 9}}, {{1, 1}}, {{1, 8}}, {{8, 8}}, {{8, 1}}, {{2, 2}}, {{2, 3}}, {{3, 3}}},
         {4, 8, 11},
         disjoint},
        {"hole crossing the exterior",
         {{{0, 0}}, {{4, 0}}, {{4, 4}}, {{0, 4}}, {{3, 1}}, {{3, 2}}, {{5, 2}}, {{5, 1}}},
         {4, 8},
         "Unable to triangulate polygon: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The leftover point must be gone after a failure, so a caller never sees stale triangles
        // next to an error.
        std::vector<Vector2d> out = {{{9, 9}}};
        ErrorHandler errors;
        triangulate_rings(c.vertices, c.ends, out, errors);
        EXPECT_TRUE(out.empty());
        ASSERT_EQ(errors.level, ErrorHandler::error_level);
        // Messages ending this way continue with a detail that the test does not fix; it only
        // requires that some text follows the prefix.
        if (c.message.ends_with(": ")) {
            EXPECT_TRUE(errors.message.starts_with(c.message)) << errors.message;
            EXPECT_GT(errors.message.size(), c.message.size());
        } else {
            EXPECT_EQ(errors.message, c.message);
        }
    }
}

}  // namespace
}  // namespace tessel::test_triangulation
