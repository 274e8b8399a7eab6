// Which tracks the current group may use and which of them leave a net endpoint: bundle masks,
// reservations, the reach across, the stub clear of obstacle polygons (or on own metal), other
// groups' keep-outs and bundle rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical_fixtures.hpp"

namespace tessel::test_endpoint_tracks {
namespace {

using test_support::add_box_obstacle;
using test_support::box;
using test_support::box_polygon;
using test_support::hand_mesh;

// A track laid by hand: an axis-parallel one spans its wire (offset +- half across), a diagonal one
// the box of its centre line from x = lo to x = hi.
ElectricalTrack hand_track(uint64_t orientation, int64_t offset, int64_t lo, int64_t hi, uint64_t rule,
                           int64_t half) {
    ElectricalTrack t;
    t.orientation = orientation;
    t.offset = offset;
    t.rule = rule;
    switch (orientation) {
        case 0: t.x_min = lo, t.x_max = hi, t.y_min = offset - half, t.y_max = offset + half; break;
        case 1: t.y_min = lo, t.y_max = hi, t.x_min = offset - half, t.x_max = offset + half; break;
        case 2: t.x_min = lo, t.x_max = hi, t.y_min = lo - offset, t.y_max = hi - offset; break;
        default: t.x_min = lo, t.x_max = hi, t.y_min = offset - hi, t.y_max = offset - lo; break;
    }
    return t;
}

TEST(ElectricalEndpointTracks, TrackOpenFollowsMaskAndReservations) {
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}}, box(0, 0, 100, 100), {box(0, 0, 100, 100)});
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    for (int i = 0; i < 4; ++i) router.tracks.push_back(hand_track(0, 10 * i, 0, 100, 0, 5));
    router.current_group = 3;
    struct Case {
        std::vector<bool> mask;
        std::vector<std::vector<int32_t>> reservations;
        std::vector<bool> open;
    };
    const std::vector<Case> cases = {
        {{}, {}, {true, true, true, true}},
        {{true, false, true}, {}, {true, false, true, false}},  // past the mask counts as clear
        {{}, {{}, {3}, {3, 5}, {-1}}, {true, true, false, false}},
        {{}, {{5}}, {false, true, true, true}},  // tracks past the lists are unreserved
        {{false, true, true, true}, {{}, {5}, {}, {}}, {false, false, true, true}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        router.bundle_mask = cases[c].mask;
        router.track_reservations = cases[c].reservations;
        for (uint64_t t = 0; t < 4; ++t) EXPECT_EQ(router.track_open(t), cases[c].open[t]) << c << " track " << t;
    }
}

class TracksThrough : public ::testing::Test {
protected:
    // Rule 0: width 10, spacing 10 (reach across 20, stub half width 5); rule 1 for other-rule
    // tracks.
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}, ElectricalRule{Layer{2, 0}, 10, 10}},
                                    box(0, 0, 200, 200), {box(0, 0, 200, 200)});
    ErrorHandler errors;

    std::vector<uint64_t> through(ElectricalRouter& router, const Vector2i& p, int64_t rule = 0) {
        return router.tracks_through(p, rule);
    }

    void lay(ElectricalRouter& router) {
        router.tracks = {
            hand_track(0, 50, 0, 100, 0, 5),   // 0: y = 50
            hand_track(0, 75, 0, 100, 0, 5),   // 1: y = 75, 20 across from (40, 55)
            hand_track(0, 80, 0, 100, 0, 5),   // 2: y = 80, 25 across: beyond reach
            hand_track(1, 30, 0, 100, 0, 5),   // 3: x = 30
            hand_track(1, 40, 60, 100, 0, 5),  // 4: x = 40, starts above the point
            hand_track(0, 55, 0, 100, 1, 5),   // 5: other rule
            hand_track(2, -15, 0, 100, 0, 5),  // 6: x - y = -15 passes (40, 55)
            hand_track(3, 90, 0, 100, 0, 5),   // 7: x + y = 90 misses it
            hand_track(0, 55, 40, 60, 0, 5),   // 8: y = 55, starts exactly at x = 40
        };
    }
};

TEST_F(TracksThrough, ReachExtentAndRule) {
    ElectricalRouter router(mesh, {}, true, 1, errors);
    lay(router);
    EXPECT_EQ(through(router, {{40, 55}}), (std::vector<uint64_t>{0, 1, 3, 6, 8}));
    EXPECT_EQ(through(router, {{40, 55}}, 1), (std::vector<uint64_t>{5}));
    EXPECT_TRUE(through(router, {{40, 55}}, 2).empty()) << "rule out of range";
    EXPECT_TRUE(through(router, {{40, 55}}, -1).empty());
    // A closed track is never offered.
    router.bundle_mask = {true, false, true, true, true, true, true, true, true};
    EXPECT_EQ(through(router, {{40, 55}}), (std::vector<uint64_t>{0, 3, 6, 8}));
}

TEST_F(TracksThrough, BundleRowsKeepOnlyCrossTracksOnTheirLine) {
    ElectricalRouter router(mesh, {}, true, 1, errors);
    lay(router);
    router.row_axis = 0;  // a row along x: only vertical tracks through the point itself
    EXPECT_TRUE(through(router, {{40, 55}}).empty());
    EXPECT_EQ(through(router, {{30, 55}}), (std::vector<uint64_t>{3}));
    router.row_axis = 1;
    EXPECT_EQ(through(router, {{40, 55}}), (std::vector<uint64_t>{8}));
    EXPECT_EQ(through(router, {{40, 50}}), (std::vector<uint64_t>{0}));
}

TEST_F(TracksThrough, StubMustBeClearOfObstacles) {
    // The stub from (40, 55) down to y = 50 spans (35, 45) .. (45, 60). An obstacle whose grown box
    // reaches y = 44 from below leaves it clear; one reaching y = 46 blocks that stub and the one
    // of x = 30 ((25, 50) .. (45, 60)) stays clear.
    ElectricalMesh blocked = mesh;
    add_box_obstacle(blocked, 0, box(0, 0, 100, 36));  // grown to y = 46
    ElectricalRouter router(blocked, {}, false, 1, errors);
    lay(router);
    EXPECT_EQ(through(router, {{40, 55}}), (std::vector<uint64_t>{1, 3, 6, 8})) << "diagonals are not tested";

    ElectricalMesh touching = mesh;
    add_box_obstacle(touching, 0, box(0, 0, 100, 35));  // grown to y = 45: touches the stub only
    ElectricalRouter clear(touching, {}, false, 1, errors);
    lay(clear);
    EXPECT_EQ(through(clear, {{40, 55}}), (std::vector<uint64_t>{0, 1, 3, 6, 8}));
}

TEST_F(TracksThrough, StubIsTestedAgainstObstaclePolygonsAndOwnMetal) {
    // A triangle whose grown box covers every stub from (40, 55) while its hypotenuse x + y = 50
    // keeps the spacing from their clearance rectangles (the nearest, that of the stub down to
    // y = 50, spans (26, 36) .. (54, 69)) blocks no track. A rectangle over the point blocks every
    // axis-parallel one, unless own metal covers the stubs.
    ElectricalMesh corner = mesh;
    test_support::add_polygon_obstacle(corner, 0, Ring{{0, 0}, {50, 0}, {0, 50}});  // grown to (60, 60)
    ElectricalRouter router(corner, {}, false, 1, errors);
    lay(router);
    EXPECT_EQ(through(router, {{40, 55}}), (std::vector<uint64_t>{0, 1, 3, 6, 8}));

    ElectricalMesh walled = mesh;
    add_box_obstacle(walled, 0, box(0, 0, 100, 100));
    ElectricalRouter inside(walled, {}, false, 1, errors);
    lay(inside);
    EXPECT_EQ(through(inside, {{40, 55}}), (std::vector<uint64_t>{6})) << "diagonals are not tested";
    ElectricalNet net;
    net.own_metal = {{0, box_polygon(box(20, 40, 50, 85))}};
    inside.index_own_metal(std::vector<ElectricalNet>{net});
    // The stubs to y = 50, 75 and 55 and to x = 30 lie on the pad; the one to y = 80 is beyond reach.
    EXPECT_EQ(through(inside, {{40, 55}}), (std::vector<uint64_t>{0, 1, 3, 6, 8}));
}

TEST_F(TracksThrough, OtherGroupsKeepoutsExcludeTracks) {
    ElectricalRouter router(mesh, {}, false, 1, errors);
    lay(router);
    router.current_group = 2;
    // A keep-out box over the stub to y = 75 ((35, 50) .. (45, 80)) but not the one to y = 50.
    OwnMetalKeepout over_upper{7, 0, 36, 70, 60, 90, {}};
    router.keepouts = {over_upper};
    EXPECT_EQ(through(router, {{40, 55}}), (std::vector<uint64_t>{0, 3, 6, 8}));
    // The own group's keep-out and one on another rule do not count.
    router.keepouts[0].group = 2;
    EXPECT_EQ(through(router, {{40, 55}}), (std::vector<uint64_t>{0, 1, 3, 6, 8}));
    router.keepouts[0].group = 7;
    router.keepouts[0].rule = 1;
    EXPECT_EQ(through(router, {{40, 55}}), (std::vector<uint64_t>{0, 1, 3, 6, 8}));
    // With polygons, their shape decides: a triangle in the box's far corner misses the stub.
    router.keepouts[0].rule = 0;
    router.keepouts[0].polygons = {Polygon(PolygonRings{{{{55, 85}}, {{60, 85}}, {{60, 90}}}, {}}, 1)};
    EXPECT_EQ(through(router, {{40, 55}}), (std::vector<uint64_t>{0, 1, 3, 6, 8}));
    router.keepouts[0].polygons = {box_polygon(box(40, 72, 60, 90))};
    EXPECT_EQ(through(router, {{40, 55}}), (std::vector<uint64_t>{0, 3, 6, 8}));
}

}  // namespace
}  // namespace tessel::test_endpoint_tracks
