// The bundle track mask: which tracks leave room for K pitches of parallel wires on each side, and
// how the search sees the mask through track_open.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/electrical_tracks.hpp"
#include "electrical_fixtures.hpp"

namespace tessel::test_bundle_mask {
namespace {

using test_support::add_box_obstacle;
using test_support::axis_track;
using test_support::box;
using test_support::hand_mesh;

// Width 100 and spacing 100: a pitch of 200, half width 50. A band of K pitches reaches
// K x 200 + 50 from the track's line.
constexpr int64_t width = 100;
constexpr int64_t spacing = 100;

TEST(BundleTrackMask, BandReachesKPitchesOnBothSides) {
    struct Case {
        const char* name;
        Box2i obstacle;  // as drawn; the mesh keeps it grown by the spacing
        int64_t k;
        bool allowed;
    };
    // The track runs along x at y = 0 over x 0..2000. An obstacle at y 400..500 is kept as
    // 300..600: one pitch (reach 250) passes, two (450) do not. The band is symmetric, so the same
    // obstacle below the track counts the same.
    const std::vector<Case> cases{
        {"above, one pitch", box(0, 400, 2000, 500), 1, true},
        {"above, two pitches", box(0, 400, 2000, 500), 2, false},
        {"below, one pitch", box(0, -500, 2000, -400), 1, true},
        {"below, two pitches", box(0, -500, 2000, -400), 2, false},
        // Reach 250 against a kept edge at 250 only touches: still clear.
        {"touching the band", box(0, 350, 2000, 500), 1, true},
        {"one unit into the band", box(0, 349, 2000, 500), 1, false},
        // Beyond the track's extent along it the band does not reach.
        {"past the track's end", box(2100, 0, 2200, 50), 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ElectricalMesh mesh = hand_mesh({{Layer{1, 0}, width, spacing}}, box(-4000, -4000, 4000, 4000),
                                        {box(-4000, -4000, 4000, 4000)});
        add_box_obstacle(mesh, 0, c.obstacle);
        ErrorHandler errors;
        ElectricalRouter router(mesh, {}, false, 100, errors);
        router.tracks.push_back(axis_track(0, 0, 0, 0, 2000, width / 2));
        router.mask_tracks_for_bundle(c.k);
        ASSERT_EQ(router.bundle_mask.size(), 1u);
        EXPECT_EQ(router.bundle_mask[0], c.allowed);
        EXPECT_EQ(router.track_open(0), c.allowed);
    }
}

TEST(BundleTrackMask, VerticalTracksMeasureAcrossInX) {
    ElectricalMesh mesh = hand_mesh({{Layer{1, 0}, width, spacing}}, box(-4000, -4000, 4000, 4000),
                                    {box(-4000, -4000, 4000, 4000)});
    add_box_obstacle(mesh, 0, box(400, 0, 500, 2000));  // kept as x 300..600
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 100, errors);
    router.tracks.push_back(axis_track(0, 1, 0, 0, 2000, width / 2));      // x = 0: room for one pitch
    router.tracks.push_back(axis_track(0, 1, -1000, 0, 2000, width / 2));  // x = -1000: far away
    router.tracks.push_back(axis_track(0, 0, 1000, -2000, -1000, width / 2));  // along x, beside it
    router.mask_tracks_for_bundle(1);
    EXPECT_EQ(router.bundle_mask, (std::vector<bool>{true, true, true}));
    router.mask_tracks_for_bundle(2);
    EXPECT_EQ(router.bundle_mask, (std::vector<bool>{false, true, true}));
}

TEST(BundleTrackMask, NoBundleWidthLeavesEveryTrackOpen) {
    // A wall right on the track: the mask with K >= 1 closes it, K = 0 or below lifts every
    // restriction again, even for a track whose own wire would be blocked.
    ElectricalMesh mesh = hand_mesh({{Layer{1, 0}, width, spacing}}, box(-4000, -4000, 4000, 4000),
                                    {box(-4000, -4000, 4000, 4000)});
    add_box_obstacle(mesh, 0, box(1000, -20, 1100, 20));
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 100, errors);
    router.tracks.push_back(axis_track(0, 0, 0, 0, 2000, width / 2));
    router.mask_tracks_for_bundle(1);
    EXPECT_FALSE(router.track_open(0));
    for (int64_t k : {int64_t{0}, int64_t{-3}}) {
        router.mask_tracks_for_bundle(1);
        router.mask_tracks_for_bundle(k);
        EXPECT_TRUE(router.bundle_mask.empty());
        EXPECT_TRUE(router.track_open(0));
    }
}

TEST(BundleTrackMask, DiagonalTracksWidenByWholeDiagonalSteps) {
    // A diagonal track x - y = 0 from (0, 0) to (2000, 2000) and an obstacle off its side. One
    // diagonal step across is ceil((100 + 100 + 200) x sqrt 2 / 2) = 283 per coordinate, i.e. 400
    // perpendicular; K steps widen the band by K of them on each side.
    ElectricalMesh mesh = hand_mesh({{Layer{1, 0}, width, spacing}}, box(-4000, -4000, 4000, 4000),
                                    {box(-4000, -4000, 4000, 4000)});
    add_box_obstacle(mesh, 0, box(1800, 200, 2000, 400));
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, true, 100, errors);
    ElectricalTrack track;
    track.orientation = 2;
    track.offset = 0;
    track.x_min = 0, track.y_min = 0, track.x_max = 2000, track.y_max = 2000;
    router.tracks.push_back(track);
    ASSERT_TRUE(diagonal_track_clear(mesh, track, 0, 100));
    // The obstacle's corner nearest the line, (1800, 400), lies 1400 / sqrt 2 (about 990) off it.
    router.mask_tracks_for_bundle(1);
    EXPECT_TRUE(router.track_open(0));
    router.mask_tracks_for_bundle(4);
    EXPECT_FALSE(router.track_open(0));
}

}  // namespace
}  // namespace tessel::test_bundle_mask
