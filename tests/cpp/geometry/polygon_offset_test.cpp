// Offsets, healing and hole normalisation: exact areas and boxes for straight-edged cases, distance
// bounds for rounded and mitred corners, and empty results for degenerate or out-of-range input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "../support/points.hpp"
#include "geometry/polygon_offset.hpp"
#include "kernel_test_support.hpp"

namespace tessel::test_polygon_offset {
namespace {

using namespace kernel_test;

// Euclidean distance from a point to a filled axis-aligned box.
long double distance_to_box(const Vector2i& p, const Box2i& b) {
    const long double dx = std::max<long double>({0.0L, (long double)b.min[0] - p[0], (long double)p[0] - b.max[0]});
    const long double dy = std::max<long double>({0.0L, (long double)b.min[1] - p[1], (long double)p[1] - b.max[1]});
    return std::sqrt(dx * dx + dy * dy);
}

Box2i outer_bounds(const std::vector<PolygonRings>& polygons) {
    std::vector<Vector2i> all;
    for (const PolygonRings& p : polygons) all.insert(all.end(), p.vertices.begin(), p.vertices.end());
    return points_bounds(all);
}

// The kernels on a list of polygons held by value.
std::vector<PolygonRings> offset_set(const std::vector<PolygonRings>& polygons, int64_t distance, bool round_joins) {
    return offset_rings(rings_refs(polygons), distance, round_joins, grid_settings());
}
std::vector<PolygonRings> heal_set(const std::vector<PolygonRings>& polygons, int64_t feature_size) {
    return heal_rings(rings_refs(polygons), feature_size, grid_settings());
}
std::vector<PolygonRings> normalize_set(const std::vector<PolygonRings>& polygons) {
    return normalize_ring_holes(rings_refs(polygons), grid_settings());
}

TEST(PolygonOffset, RectangleByDistance) {
    ConfigGuard config(100, 500);
    const std::vector<PolygonRings> rectangle = {raw_rings(box(0, 0, 4000, 2000))};
    struct Case {
        int64_t distance;
        bool round_joins;
        std::size_t count;  // expected polygons; a surviving one is the rectangle moved out by distance
    };
    const Case cases[] = {
        {1000, false, 1}, {300, false, 1}, {0, false, 1}, {0, true, 1}, {-300, false, 1}, {-300, true, 1},
        {-900, false, 1}, {-1000, false, 0}, {-1000, true, 0}, {-1500, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        const auto result = offset_set(rectangle, c.distance, c.round_joins);
        ASSERT_EQ(result.size(), c.count);
        if (c.count == 0) continue;
        expect_clean_result(result, 100);
        const int64_t d = c.distance;
        EXPECT_EQ(outer_bounds(result), (Box2i{{{-d, -d}}, {{4000 + d, 2000 + d}}}));
        EXPECT_EQ(twice_covered_area(result), 2 * int128(4000 + 2 * d) * (2000 + 2 * d));
    }
}

TEST(PolygonOffset, ZeroDistanceReturnsTheSnappedUnion) {
    ConfigGuard config(100, 500);
    const std::vector<PolygonRings> squares = {raw_rings(box(0, 0, 2000, 2000)),
                                               raw_rings(box(1000, 1000, 3049, 2951))};
    const auto result = offset_set(squares, 0, false);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_TRUE(result[0].holes.empty());
    expect_clean_result(result, 100);
    EXPECT_EQ(twice_covered_area(result), 2 * int128(2000 * 2000 + 2000 * 2000 - 1000 * 1000));
}

TEST(PolygonOffset, ErosionWorksOnTheUnionWithoutSeams) {
    ConfigGuard config(100, 500);
    const std::vector<PolygonRings> overlapping = {raw_rings(box(0, 0, 3000, 1000)),
                                                   raw_rings(box(2000, 0, 5000, 1000))};
    const auto result = offset_set(overlapping, -200, false);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_TRUE(result[0].holes.empty());
    EXPECT_EQ(outer_bounds(result), (Box2i{{{200, 200}}, {{4800, 800}}}));
    EXPECT_EQ(twice_covered_area(result), 2 * int128(4600) * 600);
}

TEST(PolygonOffset, HolesShrinkUnderDilationAndCloseWhenNarrow) {
    ConfigGuard config(100, 500);
    const std::vector<PolygonRings> frame = {
        raw_rings(box(0, 0, 10000, 10000), {reversed(box(4000, 4000, 6000, 6000))})};
    struct Case {
        int64_t distance;
        std::size_t holes;
        int64_t hole_half_width;
    };
    for (const Case& c : {Case{500, 1, 500}, Case{900, 1, 100}, Case{1000, 0, 0}, Case{1500, 0, 0}}) {
        SCOPED_TRACE(c.distance);
        const auto result = offset_set(frame, c.distance, false);
        ASSERT_EQ(result.size(), 1u);
        expect_clean_result(result, 100);
        ASSERT_EQ(result[0].holes.size(), c.holes);
        const int64_t d = c.distance;
        int128 expected = 2 * int128(10000 + 2 * d) * (10000 + 2 * d);
        if (c.holes) {
            const int64_t w = c.hole_half_width;
            EXPECT_EQ(points_bounds(result[0].holes[0]), (Box2i{{{5000 - w, 5000 - w}}, {{5000 + w, 5000 + w}}}));
            expected -= 2 * int128(2 * w) * (2 * w);
        }
        EXPECT_EQ(twice_covered_area(result), expected);
    }
}

TEST(PolygonOffset, RingErodedInwardToNothing) {
    ConfigGuard config(100, 500);
    // A square frame 1000 wide.
    const std::vector<PolygonRings> frame = {
        raw_rings(box(0, 0, 10000, 10000), {reversed(box(1000, 1000, 9000, 9000))})};
    const auto thinner = offset_set(frame, -400, false);
    ASSERT_EQ(thinner.size(), 1u);
    ASSERT_EQ(thinner[0].holes.size(), 1u);
    expect_clean_result(thinner, 100);
    EXPECT_EQ(twice_covered_area(thinner), 2 * (int128(9200) * 9200 - int128(8800) * 8800));
    for (const int64_t d : {-500, -600, -5000}) EXPECT_TRUE(offset_set(frame, d, false).empty()) << d;
    // Round joins grow the hole's corners by arcs whose chords lie inside the true arc by up to the
    // tolerance, so slivers survive in the frame's corners until the distance outgrows that.
    for (const int64_t d : {-1000, -5000}) EXPECT_TRUE(offset_set(frame, d, true).empty()) << d;
}

TEST(PolygonOffset, RoundJoinsStayWithinTheTolerance) {
    ConfigGuard config(100, 500);
    const Box2i square{{{0, 0}}, {{10000, 10000}}};
    const std::vector<PolygonRings> input = {raw_rings(box(0, 0, 10000, 10000))};
    for (const int64_t d : {2000, 5000, 20000}) {
        SCOPED_TRACE(d);
        const auto result = offset_set(input, d, true);
        ASSERT_EQ(result.size(), 1u);
        expect_clean_result(result, 100);
        EXPECT_GT(result[0].vertices.size(), 8u);  // the corners are arcs, not points
        for (const Vector2i& p : result[0].vertices) {
            const long double distance = distance_to_box(p, square);
            // Chords lie inside the true arc by at most the tolerance; snapping moves by half a grid
            // step in each axis.
            EXPECT_GE(distance, d - 500 - 71);
            EXPECT_LE(distance, d + 71);
        }
    }
}

TEST(PolygonOffset, AcuteMitersAreCutOffAtFiveTimesTheDistance) {
    ConfigGuard config(100, 500);
    // The tip at (100000, 0) turns by about 177 degrees: an uncut miter would reach 40 × d.
    const Ring triangle = {{{0, 0}}, {{100000, 0}}, {{0, 5000}}};
    const int64_t d = 1000;
    const auto result = offset_set({raw_rings(triangle)}, d, false);
    ASSERT_EQ(result.size(), 1u);
    int64_t right_most = 0;
    for (const Vector2i& p : result[0].vertices) right_most = std::max(right_most, p[0]);
    EXPECT_GE(right_most, 100000 + d - 100);
    EXPECT_LE(right_most, 100000 + 5 * d + 100);
}

// A clockwise polygon is the same shape as its counter-clockwise reading. The offset library decides
// the sense of a whole batch from its lowest ring, so without reorientation a clockwise polygon would
// be eroded and dropped when it is not the lowest.
TEST(PolygonOffset, ClockwisePolygonsOffsetLikeCounterClockwiseOnes) {
    ConfigGuard config(100, 500);
    const PolygonRings ccw = raw_rings(box(0, 0, 3000, 3000), {reversed(box(1000, 1000, 2000, 2000))});
    // The same shape given clockwise, once above and once below the counter-clockwise one.
    const PolygonRings cw_above = raw_rings(reversed(box(0, 10000, 3000, 13000)), {box(1000, 11000, 2000, 12000)});
    const PolygonRings cw_below = raw_rings(reversed(box(0, -13000, 3000, -10000)), {box(1000, -12000, 2000, -11000)});
    for (const bool round_joins : {false, true}) {
        for (const int64_t d : {300, -300}) {
            SCOPED_TRACE(testing::Message() << d << " round " << round_joins);
            const auto alone = offset_set({ccw}, d, round_joins);
            ASSERT_EQ(alone.size(), 1u);
            ASSERT_EQ(alone[0].holes.size(), 1u);
            const long double expected = (long double)twice_covered_area(alone);
            for (const PolygonRings& cw : {cw_above, cw_below}) {
                const auto alone_cw = offset_set({cw}, d, round_joins);
                const auto mixed = offset_set({ccw, cw}, d, round_joins);
                ASSERT_EQ(alone_cw.size(), 1u);
                ASSERT_EQ(mixed.size(), 2u);
                expect_clean_result(mixed, 100);
                for (const PolygonRings& p : mixed) EXPECT_EQ(p.holes.size(), 1u);
                // Mitred results are exact; arcs may place their vertices from the other end.
                const long double slack = round_joins ? expected * 1e-3L : 0.0L;
                EXPECT_NEAR((long double)twice_covered_area(alone_cw), expected, slack);
                EXPECT_NEAR((long double)twice_covered_area(mixed), 2 * expected, 2 * slack);
            }
        }
    }
}

// Operands are read through the references alone: copies held elsewhere give the same result, and
// null entries stand for nothing.
TEST(PolygonOffset, ReferencedCopiesAndNullEntriesMatchTheValues) {
    ConfigGuard config(100, 500);
    const std::vector<PolygonRings> input = {raw_rings(box(0, 0, 3000, 1000)), raw_rings(box(2000, 0, 5000, 4000)),
                                             raw_rings(reversed(box(8000, 0, 9000, 1000)))};
    std::vector<std::shared_ptr<PolygonRings>> copies;
    for (const PolygonRings& p : input) copies.push_back(std::make_shared<PolygonRings>(p));
    RingsRefs refs = rings_refs(copies);
    refs.push_back(nullptr);  // stands for nothing
    for (const int64_t d : {-300, 0, 300}) {
        for (const bool round_joins : {false, true}) {
            const auto values = offset_set(input, d, round_joins);
            const auto shared = offset_rings(refs, d, round_joins, grid_settings());
            ASSERT_EQ(values.size(), shared.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                EXPECT_EQ(values[i].vertices, shared[i].vertices);
                EXPECT_EQ(values[i].holes, shared[i].holes);
            }
        }
    }
    for (const int64_t f : {-700, 700}) {
        const auto values = heal_set(input, f);
        const auto shared = heal_rings(refs, f, grid_settings());
        ASSERT_EQ(values.size(), shared.size());
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i].vertices, shared[i].vertices);
    }
}

// Input that is empty, has no area, or lies beyond the range the offset library computes in gives
// an empty result, never a crash or a dilation in place of an erosion.
TEST(PolygonOffset, DegenerateAndOutOfRangeInputGivesNothing) {
    ConfigGuard config(100, 500);
    constexpr int64_t big = int64_t(1) << 59;
    const PolygonRings square = raw_rings(box(0, 0, 1000, 1000));
    const PolygonRings collinear = raw_rings({{{0, 0}}, {{1000, 0}}, {{3000, 0}}});
    const PolygonRings far = raw_rings(box(big, 0, big + 1000, 1000));
    const PolygonRings huge = raw_rings(box(int64_min, int64_min, int64_max, int64_max));
    struct Case {
        const char* name;
        std::vector<PolygonRings> input;
        int64_t distance;
    };
    const std::vector<Case> cases = {
        {"empty dilated", {}, 100},
        {"empty eroded", {}, -100},
        {"empty zero", {}, 0},
        {"collinear eroded", {collinear}, -100},
        {"far dilated", {far}, 100},
        {"far eroded", {far}, -100},
        {"full range dilated", {huge}, 100},
        {"largest dilation", {square}, int64_max},
        {"largest erosion", {square}, int64_min},
        {"polygon without vertices", {PolygonRings()}, 100},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(offset_set(c.input, c.distance, false).empty()) << c.name;
        EXPECT_TRUE(offset_set(c.input, c.distance, true).empty()) << c.name;
    }
    for (const int64_t f : {int64_t(1000), int64_t(-1000)}) {
        EXPECT_TRUE(heal_set({}, f).empty());
        EXPECT_TRUE(heal_set({far}, f).empty());
        EXPECT_TRUE(heal_set({huge}, f).empty());
    }
    // An opening erodes first, and eroding a shape without area leaves nothing to dilate again.
    EXPECT_TRUE(heal_set({collinear}, 1000).empty());
    EXPECT_TRUE(heal_set({square}, int64_max).empty());
    EXPECT_TRUE(heal_set({square}, int64_min).empty());
    EXPECT_TRUE(normalize_set({}).empty());
    EXPECT_TRUE(normalize_set({huge}).empty());
}

TEST(PolygonOffset, HugeRoundDilationKeepsArcsBounded) {
    ConfigGuard config(100, 1);  // a tolerance far below the distance
    const int64_t d = int64_t(1) << 50;
    const auto result = offset_set({raw_rings(box(0, 0, 1000, 1000))}, d, true);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_LT(result[0].vertices.size(), 100000u);
    const Box2i square{{{0, 0}}, {{1000, 1000}}};
    for (const Vector2i& p : result[0].vertices) {
        const long double distance = distance_to_box(p, square);
        // Within the coarsened arc tolerance (1e-8 of the distance) of the true arc.
        EXPECT_GE(distance, (long double)d * (1 - 2e-8L));
        EXPECT_LE(distance, (long double)d * (1 + 2e-8L));
    }
}

TEST(Heal, RemovesSpikesAndFillsSlotsNarrowerThanTheFeature) {
    ConfigGuard config(100, 500);
    const Ring spike = {{{0, 0}},       {{10000, 0}},   {{10000, 5000}}, {{5200, 5000}},
                        {{5200, 8000}}, {{5000, 8000}}, {{5000, 5000}},  {{0, 5000}}};
    const Ring slot = {{{0, 0}},       {{10000, 0}},   {{10000, 5000}}, {{5200, 5000}},
                       {{5200, 2000}}, {{5000, 2000}}, {{5000, 5000}},  {{0, 5000}}};
    for (const Ring& ring : {spike, slot}) {
        for (const int64_t f : {1000, -1000}) {
            const auto result = heal_set({raw_rings(ring)}, f);
            ASSERT_EQ(result.size(), 1u) << f;
            EXPECT_TRUE(result[0].holes.empty());
            EXPECT_EQ(outer_bounds(result), (Box2i{{{0, 0}}, {{10000, 5000}}}));
            EXPECT_EQ(twice_covered_area(result), 2 * int128(10000) * 5000);
        }
    }
    // Features wider than the size survive.
    const auto kept = heal_set({raw_rings(spike)}, 100);
    EXPECT_EQ(twice_covered_area(kept), twice_area(spike));
}

TEST(Heal, NegativeSizeClosesBeforeOpening) {
    ConfigGuard config(100, 500);
    // Two strips 400 wide with a 300 gap: each narrower than the feature size, together wider.
    const std::vector<PolygonRings> strips = {raw_rings(box(0, 0, 20000, 400)), raw_rings(box(0, 700, 20000, 1100))};
    EXPECT_TRUE(heal_set(strips, 1000).empty());
    const auto closed_first = heal_set(strips, -1000);
    ASSERT_EQ(closed_first.size(), 1u);
    EXPECT_EQ(outer_bounds(closed_first), (Box2i{{{0, 0}}, {{20000, 1100}}}));
    EXPECT_EQ(twice_covered_area(closed_first), 2 * int128(20000) * 1100);
}

TEST(HoleNormalization, EvenOddCases) {
    ConfigGuard config(100, 500);
    struct Case {
        const char* name;
        std::vector<PolygonRings> input;
        std::size_t count;
        int128 twice_area;
        std::vector<Vector2i> inside;
        std::vector<Vector2i> outside;
    };
    const std::vector<Case> cases = {
        {"hole strictly inside",
         {raw_rings(box(0, 0, 4000, 4000), {box(1000, 1000, 2000, 2000)})},
         1,
         2 * int128(16000000 - 1000000),
         {{{500, 500}}},
         {{{1500, 1500}}}},
        {"hole outside becomes an island",
         {raw_rings(box(0, 0, 4000, 4000), {box(6000, 0, 7000, 1000)})},
         2,
         2 * int128(16000000 + 1000000),
         {{{500, 500}}, {{6500, 500}}},
         {{{5000, 500}}}},
        {"hole across the boundary",
         {raw_rings(box(0, 0, 4000, 4000), {box(3000, 1000, 5000, 3000)})},
         2,
         2 * int128(16000000),
         {{{500, 500}}, {{4500, 2000}}},
         {{{3500, 2000}}}},
        {"overlapping polygons cancel",
         {raw_rings(box(0, 0, 2000, 2000)), raw_rings(reversed(box(1000, 1000, 3000, 3000)))},
         2,
         2 * int128(6000000),
         {{{500, 500}}, {{2500, 2500}}},
         {{{1500, 1500}}}},
        {"off-grid input is snapped", {raw_rings(box(0, 0, 4049, 3951))}, 1, 2 * int128(4000 * 4000), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = normalize_set(c.input);
        ASSERT_EQ(result.size(), c.count);
        expect_clean_result(result, 100);
        EXPECT_EQ(twice_covered_area(result), c.twice_area);
        for (const Vector2i& p : c.inside) EXPECT_TRUE(covered(p, result)) << p[0] << "," << p[1];
        for (const Vector2i& p : c.outside) EXPECT_FALSE(covered(p, result)) << p[0] << "," << p[1];
    }
}

TEST(HoleNormalization, IslandsComeBeforeThePolygonWhoseHoleHoldsThem) {
    ConfigGuard config(100, 500);
    const std::vector<PolygonRings> input = {
        raw_rings(box(0, 0, 10000, 10000), {reversed(box(2000, 2000, 8000, 8000))}),
        raw_rings(box(4000, 4000, 6000, 6000)),
        raw_rings(box(20000, 0, 21000, 1000)),
    };
    const auto result = normalize_set(input);
    ASSERT_EQ(result.size(), 3u);
    expect_clean_result(result, 100);
    // Post-order: the island, its container, then the next top-level polygon in tree order.
    std::size_t island = result.size(), frame = result.size();
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (points_bounds(result[i].vertices) == Box2i{{{4000, 4000}}, {{6000, 6000}}}) island = i;
        if (result[i].holes.size() == 1) frame = i;
    }
    ASSERT_LT(island, result.size());
    ASSERT_LT(frame, result.size());
    EXPECT_EQ(frame, island + 1);
}

}  // namespace
}  // namespace tessel::test_polygon_offset
