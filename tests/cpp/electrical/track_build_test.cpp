// The track graph build on small hand-made meshes: track placement at the pitch, endpoint tracks
// and the grid lines they displace, cut tracks, crossings with their vias, neighbours and
// continuations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical_fixtures.hpp"

namespace tessel {
namespace {

using test_support::add_box_obstacle;
using test_support::box;
using test_support::hand_mesh;

std::vector<int64_t> offsets_of(const ElectricalRouter& router, uint64_t cell, uint64_t orientation) {
    std::vector<int64_t> out;
    for (const ElectricalTrack& t : router.tracks)
        if (t.cell == cell && t.orientation == orientation) out.push_back(t.offset);
    return out;
}

// Every crossing list entry is mirrored on the other track at the same point with the same via, and
// the three lists stay parallel.
void expect_symmetric_crossings(const ElectricalRouter& router) {
    ASSERT_EQ(router.crossing_tracks.size(), router.tracks.size());
    ASSERT_EQ(router.crossing_vias.size(), router.tracks.size());
    ASSERT_EQ(router.crossing_points.size(), router.tracks.size());
    for (size_t t = 0; t < router.tracks.size(); ++t) {
        ASSERT_EQ(router.crossing_tracks[t].size(), router.crossing_vias[t].size());
        ASSERT_EQ(router.crossing_tracks[t].size(), router.crossing_points[t].size());
        for (size_t k = 0; k < router.crossing_tracks[t].size(); ++k) {
            const uint64_t u = router.crossing_tracks[t][k];
            bool mirrored = false;
            for (size_t m = 0; m < router.crossing_tracks[u].size(); ++m)
                mirrored |= router.crossing_tracks[u][m] == t &&
                            router.crossing_vias[u][m] == router.crossing_vias[t][k] &&
                            router.crossing_points[u][m] == router.crossing_points[t][k];
            EXPECT_TRUE(mirrored) << t << " -> " << u;
        }
    }
}

TEST(ElectricalTrackBuild, OpenCellGetsTracksAtThePitch) {
    // w = 10, s = 10: pitch 20, half width 5, offsets 0 .. 80 in the cell [0, 100).
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}, ElectricalRule{Layer{2, 0}, 0, 10}},
                                    box(0, 0, 100, 100), {box(0, 0, 100, 100)});
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    router.crossing_reservations = {{1}};
    router.build_tracks({}, {}, errors);
    ASSERT_EQ(router.tracks.size(), 10u) << "the width-0 rule gets none";
    EXPECT_EQ(offsets_of(router, 0, 0), (std::vector<int64_t>{0, 20, 40, 60, 80}));
    EXPECT_EQ(offsets_of(router, 0, 1), (std::vector<int64_t>{0, 20, 40, 60, 80}));
    const ElectricalTrack& first = router.tracks[0];
    EXPECT_EQ(box(first.x_min, first.y_min, first.x_max, first.y_max), box(0, -5, 100, 5));
    const ElectricalTrack& vertical = router.tracks[6];  // x = 20
    EXPECT_EQ(box(vertical.x_min, vertical.y_min, vertical.x_max, vertical.y_max), box(15, 0, 25, 100));
    EXPECT_EQ(vertical.start(), (Vector2i{{20, 0}}));
    EXPECT_TRUE(router.crossing_reservations.empty());
    // Every horizontal crosses every vertical once, on the same rule: no via, mutual neighbours.
    for (size_t t = 0; t < 10; ++t) {
        EXPECT_EQ(router.crossing_tracks[t].size(), 5u);
        EXPECT_EQ(router.neighbours[t].size(), 5u);
        for (int64_t via : router.crossing_vias[t]) EXPECT_EQ(via, -1);
    }
    // Horizontal 1 (y = 20) meets the verticals in track order: x = 0, 20, ...
    EXPECT_EQ(router.crossing_tracks[1], (std::vector<uint64_t>{5, 6, 7, 8, 9}));
    EXPECT_EQ(router.crossing_points[1][2], (Vector2i{{40, 20}}));
    EXPECT_EQ(router.neighbours[5], (std::vector<uint64_t>{0, 1, 2, 3, 4}));
    expect_symmetric_crossings(router);
}

TEST(ElectricalTrackBuild, EndpointsDisplaceNearbyGridLines) {
    // The endpoint (41, 50): x = 41 replaces the lines 40 and 60 (closer than the pitch 20);
    // y = 50 replaces 40 and 60 as well.
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}}, box(0, 0, 100, 100), {box(0, 0, 100, 100)});
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    router.build_tracks({41}, {50}, errors);
    EXPECT_EQ(offsets_of(router, 0, 0), (std::vector<int64_t>{50, 0, 20, 80}));
    EXPECT_EQ(offsets_of(router, 0, 1), (std::vector<int64_t>{41, 0, 20, 80}));
    // The endpoint's own crossing lies on both of its tracks.
    bool found = false;
    for (const Vector2i& p : router.crossing_points[0]) found |= p == Vector2i{{41, 50}};
    EXPECT_TRUE(found);
    // An endpoint far outside the grown cell displaces nothing.
    router.build_tracks({41 + 1000}, {50}, errors);
    EXPECT_EQ(offsets_of(router, 0, 1), (std::vector<int64_t>{0, 20, 40, 60, 80}));
}

TEST(ElectricalTrackBuild, EndpointOnACellsUpperBound) {
    // Pitch 30 in two cells side by side; the endpoint x = 100 is the upper bound of cell 0 and the
    // lower bound of cell 1: its track lies in cell 1 only, and line 90 of cell 0 still makes way.
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 20}}, box(0, 0, 200, 200),
                                    {box(0, 0, 100, 100), box(100, 0, 200, 100)});
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    router.build_tracks({100}, {10}, errors);
    EXPECT_EQ(offsets_of(router, 0, 1), (std::vector<int64_t>{0, 30, 60}));
    EXPECT_EQ(offsets_of(router, 1, 1), (std::vector<int64_t>{100, 150, 180}));
}

TEST(ElectricalTrackBuild, BlockedTracksAreCutAtEndpoints) {
    // Obstacle (85, 38) .. (95, 42), grown by s = 10 to (75, 28) .. (105, 52). The line y = 40
    // carries the endpoints (30, 40) and (70, 40): its stretches 0 .. 30 and 30 .. 70 stay, 70 .. 100
    // is blocked. Without endpoints on it the whole line goes.
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}}, box(0, 0, 100, 100), {box(0, 0, 100, 100)});
    add_box_obstacle(mesh, 0, box(85, 38, 95, 42));
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);

    router.build_tracks({}, {}, errors);
    EXPECT_EQ(offsets_of(router, 0, 0), (std::vector<int64_t>{0, 20, 60, 80}));
    EXPECT_EQ(offsets_of(router, 0, 1), (std::vector<int64_t>{0, 20, 40, 60})) << "x = 80 is blocked";

    router.build_tracks({30, 70}, {40, 40}, errors);
    ASSERT_GE(router.tracks.size(), 2u);
    EXPECT_EQ(offsets_of(router, 0, 0), (std::vector<int64_t>{40, 40, 0, 20, 60, 80}));
    EXPECT_EQ(box(router.tracks[0].x_min, router.tracks[0].y_min, router.tracks[0].x_max, router.tracks[0].y_max),
              box(0, 35, 30, 45));
    EXPECT_EQ(box(router.tracks[1].x_min, router.tracks[1].y_min, router.tracks[1].x_max, router.tracks[1].y_max),
              box(30, 35, 70, 45));
    // x = 70 touches the grown obstacle only along its side and stays.
    EXPECT_EQ(offsets_of(router, 0, 1), (std::vector<int64_t>{30, 70, 0}));
    // The two stretches are joined by a continuation at the endpoint, recorded last.
    ASSERT_FALSE(router.crossing_tracks[0].empty());
    EXPECT_EQ(router.crossing_tracks[0].back(), 1u);
    EXPECT_EQ(router.crossing_vias[0].back(), -1);
    EXPECT_EQ(router.crossing_points[0].back(), (Vector2i{{30, 40}}));
    EXPECT_EQ(router.crossing_tracks[1].back(), 0u);
    expect_symmetric_crossings(router);
}

TEST(ElectricalTrackBuild, BucketGridGivesTheSameGraph) {
    // Obstacles spread over a 4 x 4 cell mesh; the bucket walk must find every blocker the full
    // scan finds.
    std::vector<Box2i> cells;
    for (int64_t y = 0; y < 400; y += 100)
        for (int64_t x = 0; x < 400; x += 100) cells.push_back(box(x, y, x + 100, y + 100));
    ElectricalMesh plain = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}, ElectricalRule{Layer{2, 0}, 6, 8}},
                                     box(0, 0, 400, 400), cells);
    for (int64_t k = 0; k < 9; ++k) {
        add_box_obstacle(plain, static_cast<size_t>(k % 2), box(37 * k + 11, 290 - 31 * k, 37 * k + 25, 302 - 31 * k));
        add_box_obstacle(plain, 1, box(400 - 43 * k, 23 * k, 409 - 43 * k, 23 * k + 4));
    }
    ElectricalMesh indexed = plain;
    test_support::fill_buckets(indexed, 4);
    const std::vector<ElectricalVia> vias = {{0b11, 0b11, 4, 4}};
    const std::vector<int64_t> xs = {55, 212, 390}, ys = {61, 150, 333};
    ErrorHandler errors;
    ElectricalRouter a(plain, vias, true, 2, errors);
    ElectricalRouter b(indexed, vias, true, 2, errors);
    a.build_tracks(xs, ys, errors);
    b.build_tracks(xs, ys, errors);
    ASSERT_FALSE(errors.has_error());
    EXPECT_EQ(a.narrow_channels, b.narrow_channels);
    ASSERT_EQ(a.tracks.size(), b.tracks.size());
    for (size_t t = 0; t < a.tracks.size(); ++t) {
        EXPECT_EQ(a.tracks[t].offset, b.tracks[t].offset);
        EXPECT_EQ(a.tracks[t].x_min, b.tracks[t].x_min);
        EXPECT_EQ(a.tracks[t].x_max, b.tracks[t].x_max);
    }
    EXPECT_EQ(a.crossing_tracks, b.crossing_tracks);
    EXPECT_EQ(a.crossing_vias, b.crossing_vias);
    EXPECT_EQ(a.neighbours, b.neighbours);
    // The obstacles do cut the graph: fewer tracks than in the empty mesh.
    ElectricalMesh empty = hand_mesh(plain.rules, plain.bounds, cells);
    ElectricalRouter c(empty, vias, true, 2, errors);
    c.build_tracks(xs, ys, errors);
    EXPECT_LT(a.tracks.size(), c.tracks.size());
}

TEST(ElectricalTrackBuild, TooManyTracksIsAnError) {
    const char* const message =
        "Electrical routing would need too many routing tracks; use wider routing rules or smaller bounds.";
    // A rule of width 1 across a cell 10^15 units wide: counted, never laid.
    const int64_t side = 1'000'000'000'000'000;
    ElectricalMesh wide = hand_mesh({ElectricalRule{Layer{1, 0}, 1, 0}}, box(0, 0, side, side), {box(0, 0, side, side)});
    ErrorHandler errors;
    ElectricalRouter router(wide, {}, false, 1, errors);
    router.tracks.resize(3);
    router.build_tracks({5}, {5}, errors);
    EXPECT_EQ(errors.message, message);
    EXPECT_TRUE(router.tracks.empty());
    EXPECT_TRUE(router.crossing_tracks.empty());

    // The same limits, lowered, on a small mesh: its 5 + 5 lines pass a limit of 10 and fail one
    // of 9; the 45 track pairs of its cell pass a limit of 45 and fail one of 44.
    ElectricalMesh small = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}}, box(0, 0, 100, 100), {box(0, 0, 100, 100)});
    struct Case {
        int64_t lines, pairs;
        bool fails;
    };
    for (const Case c : {Case{10, 45, false}, Case{9, 45, true}, Case{10, 44, true}}) {
        ErrorHandler local;
        ElectricalRouter limited(small, {}, false, 1, local);
        limited.track_line_limit = c.lines;
        limited.crossing_pair_limit = c.pairs;
        limited.build_tracks({}, {}, local);
        EXPECT_EQ(local.has_error(), c.fails) << c.lines << " " << c.pairs;
        EXPECT_EQ(limited.tracks.size(), c.fails ? 0u : 10u);
    }
}

TEST(ElectricalTrackBuild, ContinuationsJoinCollinearTracksOfAdjacentCells) {
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}}, box(0, 0, 200, 200),
                                    {box(0, 0, 100, 100), box(100, 0, 200, 100), box(0, 100, 100, 200)});
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    router.build_tracks({}, {}, errors);
    size_t links = 0;
    for (size_t t = 0; t < router.tracks.size(); ++t)
        for (size_t k = 0; k < router.crossing_tracks[t].size(); ++k) {
            const ElectricalTrack& a = router.tracks[t];
            const ElectricalTrack& b = router.tracks[router.crossing_tracks[t][k]];
            if (a.orientation != b.orientation) continue;
            ++links;
            EXPECT_NE(a.cell, b.cell);
            EXPECT_EQ(a.offset, b.offset);
            EXPECT_EQ(router.crossing_vias[t][k], -1);
            const Vector2i p = router.crossing_points[t][k];
            EXPECT_TRUE(p == a.end() || p == a.start());
            EXPECT_TRUE(p == b.end() || p == b.start());
        }
    // Five rows run from cell 0 into cell 1, five columns from cell 0 into cell 2; each link is
    // listed on both tracks.
    EXPECT_EQ(links, 2u * (5 + 5));
    expect_symmetric_crossings(router);
}

TEST(ElectricalTrackBuild, ViasAtCrossingsOfTwoRules) {
    // Two rules over one cell [0, 40): tracks at 0 and 20 on each rule and orientation.
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}, ElectricalRule{Layer{2, 0}, 10, 10}},
                                    box(0, 0, 40, 40), {box(0, 0, 40, 40)});
    auto cross_rule = [](const ElectricalRouter& router) {
        std::set<int64_t> vias;
        size_t count = 0;
        for (size_t t = 0; t < router.tracks.size(); ++t)
            for (size_t k = 0; k < router.crossing_tracks[t].size(); ++k)
                if (router.tracks[router.crossing_tracks[t][k]].rule != router.tracks[t].rule) {
                    ++count;
                    vias.insert(router.crossing_vias[t][k]);
                }
        return std::make_pair(count, vias);
    };
    {
        ErrorHandler errors;
        ElectricalRouter router(mesh, {}, false, 1, errors);
        router.build_tracks({}, {}, errors);
        ASSERT_EQ(router.tracks.size(), 8u);
        EXPECT_EQ(cross_rule(router).first, 0u) << "no via joins the rules";
    }
    {
        // The first via joins rules 0 and 2, not the pair met here; the second serves.
        ErrorHandler errors;
        ElectricalRouter router(mesh, {{0b101, 0b101, 0, 0}, {0b011, 0b011, 3, 3}}, false, 1, errors);
        ASSERT_FALSE(errors.has_error());
        router.build_tracks({}, {}, errors);
        const auto [count, vias] = cross_rule(router);
        // Each horizontal of one rule meets both verticals of the other: 2 x 2 x 2 pairs, twice.
        EXPECT_EQ(count, 16u);
        EXPECT_EQ(vias, (std::set<int64_t>{1}));
        expect_symmetric_crossings(router);
    }
    {
        // An obstacle on rule 1 near (20, 20) keeps the large via out there; the small one fits.
        // (Spacing 0 on rule 1 makes its pitch 10; its lines through the obstacle are dropped.)
        ElectricalMesh blocked = mesh;
        blocked.rules[1].spacing = 0;
        add_box_obstacle(blocked, 1, box(26, 26, 27, 27));
        ErrorHandler errors;
        ElectricalRouter router(blocked, {{0b011, 0b011, 8, 8}, {0b011, 0b011, 3, 3}}, false, 1, errors);
        router.build_tracks({}, {}, errors);
        std::set<std::tuple<int64_t, int64_t, int64_t>> at;  // (x, y, via)
        for (size_t t = 0; t < router.tracks.size(); ++t)
            for (size_t k = 0; k < router.crossing_tracks[t].size(); ++k)
                if (router.crossing_vias[t][k] >= 0)
                    at.emplace(router.crossing_points[t][k][0], router.crossing_points[t][k][1],
                               router.crossing_vias[t][k]);
        EXPECT_TRUE(at.count({20, 20, 1}));
        EXPECT_FALSE(at.count({20, 20, 0}));
        EXPECT_TRUE(at.count({0, 0, 0}));
    }
}

TEST(ElectricalTrackBuild, DiagonalsOfOppositeParityDoNotCross) {
    // Diagonal step 2 * ceil((20 + 2) * sqrt 2 / 2) = 32. The endpoint (51, 50) adds x - y = 1 and
    // x + y = 101, both odd; an even antidiagonal meets the odd diagonal at a half-integer point.
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}}, box(0, 0, 100, 100), {box(0, 0, 100, 100)});
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, true, 1, errors);
    router.build_tracks({51}, {50}, errors);
    EXPECT_EQ(offsets_of(router, 0, 2), (std::vector<int64_t>{1, -96, -64, -32, 64, 96}));
    EXPECT_EQ(offsets_of(router, 0, 3), (std::vector<int64_t>{101, 32, 64, 160, 192}));
    auto index_of = [&](uint64_t orientation, int64_t offset) {
        for (size_t t = 0; t < router.tracks.size(); ++t)
            if (router.tracks[t].orientation == orientation && router.tracks[t].offset == offset) return t;
        ADD_FAILURE() << orientation << " " << offset;
        return size_t{0};
    };
    const size_t odd = index_of(2, 1);
    const size_t even = index_of(3, 64);
    const size_t odd_anti = index_of(3, 101);
    const auto& near = router.neighbours[odd];
    EXPECT_NE(std::find(near.begin(), near.end(), even), near.end()) << "neighbours all the same";
    const auto& crossing = router.crossing_tracks[odd];
    EXPECT_EQ(std::find(crossing.begin(), crossing.end(), even), crossing.end());
    // The two odd ones meet at the endpoint itself.
    const auto at = std::find(crossing.begin(), crossing.end(), odd_anti);
    ASSERT_NE(at, crossing.end());
    EXPECT_EQ(router.crossing_points[odd][static_cast<size_t>(at - crossing.begin())], (Vector2i{{51, 50}}));
    const ElectricalTrack& t = router.tracks[odd];
    EXPECT_EQ(box(t.x_min, t.y_min, t.x_max, t.y_max), box(1, 0, 100, 99));
    expect_symmetric_crossings(router);
}

}  // namespace
}  // namespace tessel
