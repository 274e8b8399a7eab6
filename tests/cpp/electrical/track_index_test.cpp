// The track index answers what a scan of every track answers: on a random built field, the tracks
// meeting a box, the tracks leaving each endpoint and the own-metal reservations come out the same
// with the index as without it, in the same order.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_mesh.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical_fixtures.hpp"

namespace tessel::test_track_index {
namespace {

using test_support::box;
using test_support::box_polygon;

struct Field {
    std::vector<ElectricalRule> rules{ElectricalRule{Layer{1, 0}, 300, 300}, ElectricalRule{Layer{2, 0}, 200, 400}};
    std::vector<ElectricalNet> nets;
    ElectricalMesh mesh;
};

// Obstacles of 2 to 10 pitches and nets with square pads (own metal) on random rules, all on the
// grid of 100 units; a few diagonal tracks too when asked.
void make_field(Field& field, ErrorHandler& errors) {
    std::mt19937_64 random(7);
    auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random) * 100; };
    field.mesh = ElectricalMesh(field.rules, box(0, 0, 40000, 40000), 5, errors);
    for (size_t r = 0; r < field.rules.size(); ++r) {
        std::vector<Polygon> obstacles;
        for (int k = 0; k < 40; ++k) {
            const int64_t x = uniform(0, 380), y = uniform(0, 380);
            obstacles.push_back(box_polygon(box(x, y, x + uniform(6, 30), y + uniform(6, 30))));
        }
        field.mesh.add_obstacles(field.rules[r].layer, obstacles, errors);
    }
    for (int n = 0; n < 12; ++n) {
        ElectricalNet net;
        net.start = {{uniform(10, 390), uniform(10, 390)}};
        net.end = {{uniform(10, 390), uniform(10, 390)}};
        net.start_rule = static_cast<int64_t>(random() % 2);
        net.end_rule = static_cast<int64_t>(random() % 2);
        for (const auto& [p, rule] : {std::pair{net.start, net.start_rule}, std::pair{net.end, net.end_rule}})
            net.own_metal.emplace_back(rule, box_polygon(box(p[0] - 300, p[1] - 300, p[0] + 300, p[1] + 300)));
        field.mesh.add_target(net.start[0], net.start[1], errors);
        field.mesh.add_target(net.end[0], net.end[1], errors);
        field.nets.push_back(net);
    }
    field.mesh.build(errors);
}

class ElectricalTrackIndex : public ::testing::TestWithParam<bool> {};

TEST_P(ElectricalTrackIndex, AnswersAsAScanOfEveryTrack) {
    Field field;
    ErrorHandler errors;
    make_field(field, errors);
    ElectricalRouter router(field.mesh, {ElectricalVia{0b11, 0b11, 150, 150}}, GetParam(), 100, errors);
    std::vector<int64_t> xs, ys;
    for (const ElectricalNet& net : field.nets)
        for (const Vector2i& p : {net.start, net.end}) xs.push_back(p[0]), ys.push_back(p[1]);
    for (size_t n = 0; n < field.nets.size(); ++n) router.group_of_net.push_back(static_cast<int64_t>(n));
    router.index_own_metal(field.nets);
    router.build_tracks(xs, ys, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    ASSERT_GT(router.tracks.size(), 1000u);
    ASSERT_TRUE(router.track_index);
    router.reserve_own_metal(field.nets);  // the endpoint queries below see the keep-outs

    // Everything the index serves, recorded with it and then again with the scan.
    struct Answers {
        std::vector<std::vector<uint64_t>> meeting, through;
        std::vector<std::vector<int32_t>> track_reservations, crossing_reservations;
    };
    auto answers = [&] {
        Answers a;
        for (int64_t x = -1000; x <= 41000; x += 3700)
            for (int64_t y = -1000; y <= 41000; y += 5300) {
                a.meeting.push_back(router.tracks_meeting(box(x, y, x + 1500, y + 700)));
                a.meeting.push_back(router.tracks_meeting(box(x, y, x, y)));  // a point
            }
        for (size_t k = 0; k < xs.size(); ++k)
            for (int64_t rule : {0, 1}) {
                router.current_group = static_cast<int64_t>(k / 2);
                a.through.push_back(router.tracks_through({{xs[k], ys[k]}}, rule));
            }
        router.current_group = -1;
        router.reserve_own_metal(field.nets);
        a.track_reservations = router.track_reservations;
        a.crossing_reservations = router.crossing_reservations;
        return a;
    };
    const Answers indexed = answers();
    router.track_index.reset();
    const Answers scanned = answers();
    EXPECT_EQ(indexed.meeting, scanned.meeting);
    EXPECT_EQ(indexed.through, scanned.through);
    EXPECT_EQ(indexed.track_reservations, scanned.track_reservations);
    EXPECT_EQ(indexed.crossing_reservations, scanned.crossing_reservations);

    // The field is not trivial: endpoints are served, and the pads reserve tracks and crossings.
    size_t served = 0, reserved = 0, reserved_crossings = 0;
    for (const auto& list : indexed.through) served += list.empty() ? 0 : 1;
    for (const auto& list : indexed.track_reservations) reserved += list.empty() ? 0 : 1;
    for (const auto& list : indexed.crossing_reservations)
        for (int32_t mark : list) reserved_crossings += mark == -1 ? 0 : 1;
    EXPECT_GT(served, xs.size() / 2);
    EXPECT_GT(reserved, 0u);
    EXPECT_GT(reserved_crossings, 0u);
}

INSTANTIATE_TEST_SUITE_P(AxisAndDiagonal, ElectricalTrackIndex, ::testing::Bool());

// A via reaches farther than the wires it joins: a keep-out that neither track's box meets can still
// hold a crossing's via, and must reserve that crossing.
TEST(ElectricalTrackIndexReach, ViaBeyondTheTrackBoxesIsReserved) {
    const std::vector<ElectricalRule> rules{ElectricalRule{Layer{1, 0}, 100, 50}, ElectricalRule{Layer{2, 0}, 100, 50}};
    ElectricalMesh mesh = test_support::hand_mesh(rules, box(0, 0, 1000, 1000), {box(0, 0, 1000, 1000)});
    ErrorHandler errors;
    ElectricalRouter router(mesh, {ElectricalVia{0b11, 0b11, 300, 300}}, false, 1, errors);
    ASSERT_FALSE(errors.has_error());
    router.tracks = {test_support::axis_track(0, 0, 500, 0, 1000, 50),   // y = 500 on rule 0
                     test_support::axis_track(1, 1, 500, 300, 500, 50)};  // x = 500 on rule 1, ends there
    router.crossing_tracks = {{1}, {0}};
    router.crossing_vias = {{0}, {0}};
    router.crossing_points = {{{{500, 500}}}, {{{500, 500}}}};
    // A pad of net 1 above the crossing: its keep-out (grown by 50) starts at y = 650, beyond both
    // track boxes (up to y = 550 and y = 500) but within the via's 300.
    ElectricalNet owner;
    owner.own_metal.emplace_back(0, box_polygon(box(400, 700, 600, 900)));
    const std::vector<ElectricalNet> nets{ElectricalNet{}, owner};
    for (bool indexed : {false, true}) {
        if (indexed) router.index_tracks();
        router.reserve_own_metal(nets);
        EXPECT_EQ(router.crossing_reservations, (std::vector<std::vector<int32_t>>{{1}, {1}})) << indexed;
        EXPECT_EQ(router.track_reservations, (std::vector<std::vector<int32_t>>{{}, {}})) << indexed;
    }
}

}  // namespace
}  // namespace tessel::test_track_index
