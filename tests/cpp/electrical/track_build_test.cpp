// The track graph build on small hand-made meshes: track placement at the pitch, endpoint tracks
// and the grid lines they displace, cut tracks, own metal around an endpoint, crossings with their
// vias (fitted against the obstacle polygons), neighbours and continuations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical_fixtures.hpp"

namespace tessel::test_track_build {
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

// The tracks of one cell, rule and orientation as (offset, start along, end along), in creation order.
std::vector<std::tuple<int64_t, int64_t, int64_t>> pieces_of(const ElectricalRouter& router, uint64_t cell,
                                                             uint64_t rule, uint64_t orientation) {
    std::vector<std::tuple<int64_t, int64_t, int64_t>> out;
    for (const ElectricalTrack& t : router.tracks)
        if (t.cell == cell && t.rule == rule && t.orientation == orientation) {
            const int along = orientation == 1 ? 1 : 0;
            out.emplace_back(t.offset, t.start()[along], t.end()[along]);
        }
    return out;
}

// Every end of a track that is the start of a collinear track of its rule is linked to it, nothing
// else of one orientation is linked, and the links close each track's list, ordered by the track
// whose end they join.
void expect_complete_ordered_continuations(const ElectricalRouter& router) {
    std::set<std::pair<size_t, size_t>> wanted, found;
    for (size_t a = 0; a < router.tracks.size(); ++a)
        for (size_t b = 0; b < router.tracks.size(); ++b) {
            const ElectricalTrack& ta = router.tracks[a];
            const ElectricalTrack& tb = router.tracks[b];
            if (a != b && ta.rule == tb.rule && ta.orientation == tb.orientation && ta.end() == tb.start())
                wanted.emplace(a, b);
        }
    for (size_t t = 0; t < router.tracks.size(); ++t) {
        const ElectricalTrack& track = router.tracks[t];
        bool in_links = false;
        size_t last_owner = 0;
        for (size_t k = 0; k < router.crossing_tracks[t].size(); ++k) {
            const size_t u = router.crossing_tracks[t][k];
            if (router.tracks[u].orientation != track.orientation) {
                EXPECT_FALSE(in_links) << "a crossing after a continuation on track " << t;
                continue;
            }
            in_links = true;
            EXPECT_EQ(router.crossing_vias[t][k], -1);
            const bool at_end = router.crossing_points[t][k] == track.end();
            const size_t owner = at_end ? t : u;  // the track whose end the link joins
            EXPECT_GE(owner, last_owner) << "track " << t;
            last_owner = owner;
            found.insert(at_end ? std::make_pair(t, u) : std::make_pair(u, t));
        }
    }
    EXPECT_EQ(found, wanted);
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

TEST(ElectricalTrackBuild, OwnMetalOpensTheWayOutOfAnObstacle) {
    // The pad (80, 70) .. (160, 130) around the endpoint (100, 100) was cut out of the obstacle
    // (50, 50) .. (150, 150), which keeps the C around the pad's left end; its grown box
    // (40, 40) .. (160, 160) covers the endpoint's lines. Rightward along y = 100 the wire keeps the
    // spacing from the C; every other stretch of the endpoint's lines runs into it.
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}}, box(0, 0, 200, 200), {box(0, 0, 200, 200)});
    test_support::add_polygon_obstacle(
        mesh, 0, Ring{{50, 50}, {150, 50}, {150, 70}, {80, 70}, {80, 130}, {150, 130}, {150, 150}, {50, 150}});
    auto endpoint_pieces = [](const ElectricalRouter& router) {
        std::vector<std::tuple<int64_t, int64_t, int64_t>> out;
        for (uint64_t orientation : {0u, 1u})
            for (const auto& piece : pieces_of(router, 0, 0, orientation))
                if (std::get<0>(piece) == 100) out.push_back(piece);
        return out;
    };
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    router.build_tracks({100}, {100}, errors);
    EXPECT_TRUE(endpoint_pieces(router).empty()) << "without own metal the grown box decides";

    ElectricalNet net;
    net.own_metal = {{0, test_support::box_polygon(box(80, 70, 160, 130))}};
    router.index_own_metal(std::vector<ElectricalNet>{net});
    router.build_tracks({100}, {100}, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    EXPECT_EQ(endpoint_pieces(router), (std::vector<std::tuple<int64_t, int64_t, int64_t>>{{100, 100, 200}}));
    // The endpoint is reached through that piece.
    EXPECT_FALSE(router.tracks_through({{100, 100}}, 0).empty());
}

TEST(ElectricalTrackBuild, ViasFitByTheObstaclePolygons) {
    // The via at the crossing (100, 100) spans (92, 92) .. (108, 108) and reaches into the grown
    // box of an obstacle on rule 1 that starts at (116, 116). A triangle there whose hypotenuse
    // x + y = 316 faces the via leaves it room; a rectangle in the triangle's box does not.
    struct Case {
        const char* name;
        Ring obstacle;
        bool via;
    };
    const std::vector<Case> cases = {
        {"triangle", Ring{{200, 116}, {200, 200}, {116, 200}}, true},
        {"rectangle", Ring{{116, 116}, {200, 116}, {200, 200}, {116, 200}}, false},
    };
    for (const Case& c : cases) {
        ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}, ElectricalRule{Layer{2, 0}, 10, 10}},
                                        box(0, 0, 200, 200), {box(0, 0, 200, 200)});
        test_support::add_polygon_obstacle(mesh, 1, c.obstacle);
        ErrorHandler errors;
        ElectricalRouter router(mesh, {{0b11, 0b11, 8, 8}}, false, 1, errors);
        router.build_tracks({}, {}, errors);
        ASSERT_FALSE(errors.has_error()) << errors.message;
        std::set<int64_t> vias_there;
        size_t crossings_there = 0;
        for (size_t t = 0; t < router.tracks.size(); ++t)
            for (size_t k = 0; k < router.crossing_points[t].size(); ++k)
                if (router.crossing_points[t][k] == Vector2i{{100, 100}} &&
                    router.tracks[router.crossing_tracks[t][k]].rule != router.tracks[t].rule) {
                    ++crossings_there;
                    vias_there.insert(router.crossing_vias[t][k]);
                }
        if (c.via) {
            // Each rule's horizontal meets the other rule's vertical there: two pairs, twice.
            EXPECT_EQ(crossings_there, 4u) << c.name;
            EXPECT_EQ(vias_there, (std::set<int64_t>{0})) << c.name;
        } else {
            EXPECT_EQ(crossings_there, 0u) << c.name;
        }
    }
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

// The offsets one cell, rule and orientation should carry, by a plain scan of every endpoint:
// endpoint offsets in list order, then the multiples of the step, each offset once; offsets within
// one step of a nearby endpoint's line give way unless an endpoint lies on them; diagonals must meet
// the cell in more than a point.
std::vector<int64_t> scanned_offsets(const Box2i& cell, int64_t pitch, int64_t step, uint64_t l,
                                     const std::vector<int64_t>& xs, const std::vector<int64_t>& ys) {
    auto constant = [&](size_t k) {
        const int64_t c[4] = {ys[k], xs[k], xs[k] - ys[k], xs[k] + ys[k]};
        return c[l];
    };
    const int64_t low[4] = {cell.min[1], cell.min[0], cell.min[0] - cell.max[1] + 1, cell.min[0] + cell.min[1] + 1};
    const int64_t high[4] = {cell.max[1], cell.max[0], cell.max[0] - cell.min[1], cell.max[0] + cell.max[1]};
    std::vector<int64_t> candidates;
    auto add = [&](int64_t o) {
        if (std::find(candidates.begin(), candidates.end(), o) == candidates.end()) candidates.push_back(o);
    };
    for (size_t k = 0; k < xs.size(); ++k)
        if (low[l] <= constant(k) && constant(k) < high[l]) add(constant(k));
    for (int64_t o = low[l]; o < high[l]; ++o)
        if (o % step == 0) add(o);
    std::vector<int64_t> kept;
    for (int64_t o : candidates) {
        bool through = false, close = false;
        for (size_t k = 0; k < xs.size(); ++k) {
            if (!(cell.min[0] - pitch < xs[k] && xs[k] < cell.max[0] + pitch && cell.min[1] - pitch < ys[k] &&
                  ys[k] < cell.max[1] + pitch))
                continue;
            through |= constant(k) == o;
            close |= constant(k) != o && std::abs(constant(k) - o) < step;
        }
        if (close && !through) continue;
        if (l == 2 && std::max(cell.min[0], cell.min[1] + o) >= std::min(cell.max[0], cell.max[1] + o)) continue;
        if (l == 3 && std::max(cell.min[0], o - cell.max[1]) >= std::min(cell.max[0], o - cell.min[1])) continue;
        kept.push_back(o);
    }
    return kept;
}

TEST(ElectricalTrackBuild, CrowdedEndpointsMatchAScanOfEveryEndpoint) {
    // Cells of two sizes, endpoints crowded into a few cells, repeated, on cell bounds and on
    // grid lines, listed out of order: every cell, rule and orientation gets the offsets a scan of
    // all endpoints gives, in its order.
    std::vector<Box2i> cells = {box(0, 0, 50, 50), box(50, 0, 100, 50), box(0, 50, 50, 100), box(50, 50, 100, 100)};
    for (int64_t y = 0; y < 300; y += 100)
        for (int64_t x = 0; x < 300; x += 100)
            if (x > 0 || y > 0) cells.push_back(box(x, y, x + 100, y + 100));
    const std::vector<ElectricalRule> rules = {ElectricalRule{Layer{1, 0}, 10, 10}, ElectricalRule{Layer{2, 0}, 0, 5},
                                               ElectricalRule{Layer{3, 0}, 6, 8}};
    ElectricalMesh mesh = hand_mesh(rules, box(0, 0, 300, 300), cells);
    const int64_t picks[] = {0, 7, 40, 41, 50, 80, 99, 100, 123, 150, 186, 200, 261, 299};
    std::vector<int64_t> xs, ys;
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return picks[(state >> 16) % std::size(picks)];
    };
    for (int k = 0; k < 40; ++k) {
        xs.push_back(next());
        ys.push_back(next());
    }
    for (int k = 0; k < 4; ++k) {  // repeats of earlier endpoints, later in the list
        xs.push_back(xs[static_cast<size_t>(7 * k)]);
        ys.push_back(ys[static_cast<size_t>(7 * k)]);
    }
    const int64_t grid = 2;
    for (const bool diagonal : {false, true}) {
        ErrorHandler errors;
        ElectricalRouter router(mesh, {{0b101, 0b101, 1, 1}}, diagonal, grid, errors);
        router.build_tracks(xs, ys, errors);
        ASSERT_FALSE(errors.has_error()) << errors.message;
        for (size_t t = 1; t < router.tracks.size(); ++t) {
            const ElectricalTrack& a = router.tracks[t - 1];
            const ElectricalTrack& b = router.tracks[t];
            EXPECT_LE(std::make_tuple(a.cell, a.rule, a.orientation), std::make_tuple(b.cell, b.rule, b.orientation))
                << "track " << t;
        }
        size_t expected_total = 0;
        for (size_t c = 0; c < cells.size(); ++c)
            for (size_t r = 0; r < rules.size(); ++r)
                for (uint64_t l = 0; l < (diagonal ? 4u : 2u); ++l) {
                    std::vector<int64_t> actual;
                    for (const auto& piece : pieces_of(router, c, r, l)) actual.push_back(std::get<0>(piece));
                    if (rules[r].width == 0) {
                        EXPECT_TRUE(actual.empty());
                        continue;
                    }
                    const int64_t pitch = rules[r].width + rules[r].spacing;
                    const int64_t step =
                        l < 2 ? pitch : 2 * static_cast<int64_t>(std::ceil((pitch + 2 * grid) * std::sqrt(2.0) / 2));
                    const std::vector<int64_t> expected = scanned_offsets(cells[c], pitch, step, l, xs, ys);
                    EXPECT_EQ(actual, expected) << "cell " << c << " rule " << r << " orientation " << l;
                    expected_total += expected.size();
                }
        EXPECT_EQ(router.tracks.size(), expected_total);
        expect_complete_ordered_continuations(router);
        expect_symmetric_crossings(router);
    }
}

TEST(ElectricalTrackBuild, CutTracksAcrossTwoCellsKeepTheirEndpointPieces) {
    // Line y = 40 over two cells. Cell 0 has an obstacle between its endpoints 30 and 70, cell 1
    // one between 120 and 180. The endpoint x = 100 lies on the shared bound (inside neither
    // span), one is listed twice and one lies far outside: the pieces 0-30 and 70-100, 100-120 and
    // 180-200 remain, and 70-100 continues into 100-120.
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}}, box(0, 0, 200, 100),
                                    {box(0, 0, 100, 100), box(100, 0, 200, 100)});
    add_box_obstacle(mesh, 0, box(45, 38, 50, 42));
    add_box_obstacle(mesh, 0, box(150, 39, 152, 41));
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    router.build_tracks({70, 30, 100, 30, 180, 120, 500}, {40, 40, 40, 40, 40, 40, 40}, errors);
    ASSERT_FALSE(errors.has_error());
    using Piece = std::tuple<int64_t, int64_t, int64_t>;
    auto on_line = [&](uint64_t cell) {
        std::vector<Piece> out;
        for (const Piece& p : pieces_of(router, cell, 0, 0))
            if (std::get<0>(p) == 40) out.push_back(p);
        return out;
    };
    EXPECT_EQ(on_line(0), (std::vector<Piece>{{40, 0, 30}, {40, 70, 100}}));
    EXPECT_EQ(on_line(1), (std::vector<Piece>{{40, 100, 120}, {40, 180, 200}}));
    size_t left = router.tracks.size(), right = router.tracks.size();
    for (size_t t = 0; t < router.tracks.size(); ++t) {
        const ElectricalTrack& track = router.tracks[t];
        if (track.orientation != 0 || track.offset != 40) continue;
        if (track.end() == Vector2i{{100, 40}}) left = t;
        if (track.start() == Vector2i{{100, 40}}) right = t;
    }
    ASSERT_LT(left, router.tracks.size());
    ASSERT_LT(right, router.tracks.size());
    EXPECT_EQ(router.crossing_tracks[left].back(), right);
    EXPECT_EQ(router.crossing_points[left].back(), (Vector2i{{100, 40}}));
    EXPECT_EQ(router.crossing_tracks[right].back(), left);
    expect_complete_ordered_continuations(router);
    expect_symmetric_crossings(router);
}

TEST(ElectricalTrackBuild, NarrowChannelsAddEachCentreOnceAfterTheGridLines) {
    // Channel centres that repeat a grid line, an endpoint's offset or an earlier channel add
    // nothing; channels of another rule, of a box away from the cell or with a centre outside the
    // cell's range are ignored.
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}, ElectricalRule{Layer{2, 0}, 10, 10}},
                                    box(0, 0, 100, 100), {box(0, 0, 100, 100)});
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    const Box2i here = box(0, 0, 100, 100);
    router.narrow_channels = {
        {0, 1, 60, here},  {0, 1, 33, here},  {0, 1, 91, here},  {0, 1, 91, here},
        {1, 1, 7, here},   {0, 1, 95, box(200, 0, 300, 100)},    {0, 1, 100, here},
        {0, 0, 50, here},  {0, 0, 70, box(100, 100, 120, 120)},  // touching the cell's corner counts
    };
    router.build_tracks({33}, {50}, errors);
    // Near the endpoint (33, 50) the lines 20, 40 (x) and 40, 60 (y) give way.
    EXPECT_EQ(offsets_of(router, 0, 1), (std::vector<int64_t>{33, 0, 60, 80, 91, 33, 0, 60, 80, 7}));
    std::vector<int64_t> rule_zero_rows;
    for (const auto& piece : pieces_of(router, 0, 0, 0)) rule_zero_rows.push_back(std::get<0>(piece));
    EXPECT_EQ(rule_zero_rows, (std::vector<int64_t>{50, 0, 20, 80, 70}));
}

}  // namespace
}  // namespace tessel::test_track_build
