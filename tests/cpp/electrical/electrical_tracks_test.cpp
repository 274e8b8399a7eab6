// Track geometry: end points, wire footprints, overlap with a box and the diagonal obstacle test.
#include <gtest/gtest.h>

#include <vector>

#include "electrical/electrical_mesh.hpp"
#include "electrical/electrical_predicates.hpp"
#include "electrical/electrical_tracks.hpp"
#include "electrical_fixtures.hpp"

namespace tessel::test_electrical_tracks {
namespace {

using test_support::add_box_obstacle;
using test_support::box;
using test_support::fill_buckets;
using test_support::hand_mesh;

ElectricalTrack make_track(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t offset, uint64_t orientation) {
    ElectricalTrack t;
    t.x_min = x0;
    t.y_min = y0;
    t.x_max = x1;
    t.y_max = y1;
    t.offset = offset;
    t.orientation = orientation;
    return t;
}

TEST(ElectricalTrackGeometry, EndPointsByOrientation) {
    struct Case {
        ElectricalTrack track;
        Vector2i start, end;
    };
    const std::vector<Case> cases = {
        {make_track(0, 45, 100, 55, 50, 0), {{0, 50}}, {{100, 50}}},
        {make_track(45, 0, 55, 100, 50, 1), {{50, 0}}, {{50, 100}}},
        {make_track(10, 0, 60, 50, 10, 2), {{10, 0}}, {{60, 50}}},
        {make_track(10, 0, 60, 50, 60, 3), {{10, 50}}, {{60, 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.track.start(), c.start);
        EXPECT_EQ(c.track.end(), c.end);
        EXPECT_EQ(c.track.line_constant(c.track.start()), c.track.offset);
        EXPECT_EQ(c.track.line_constant(c.track.end()), c.track.offset);
    }
}

TEST(ElectricalTrackGeometry, Footprints) {
    // Axis-parallel: the box as it is, whatever the half width.
    const Ring axis = make_track(0, 45, 100, 55, 50, 0).footprint(99);
    EXPECT_EQ(axis, (Ring{{{0, 45}}, {{100, 45}}, {{100, 55}}, {{0, 55}}}));
    // Diagonal from (0, 0) to (10, 10) with half width 5: m = ceil(5 / sqrt 2) = 4.
    const Ring diagonal = make_track(0, 0, 10, 10, 0, 2).footprint(5);
    EXPECT_EQ(diagonal, (Ring{{{-4 + 4, -4 - 4}}, {{14 + 4, 14 - 4}}, {{14 - 4, 14 + 4}}, {{-4 - 4, -4 + 4}}}));
    EXPECT_EQ(diagonal, segment_footprint({{0, 0}}, {{10, 10}}, 5));
    // A rectangle of (10 + 2m) sqrt 2 by 2m sqrt 2.
    EXPECT_EQ(exact_polygon_area(diagonal), Area::from_int64(2 * (10 + 2 * 4) * (2 * 4)));
    // An antidiagonal and a reversed segment cover the mirrored and the same region.
    const Ring anti = make_track(0, 0, 10, 10, 10, 3).footprint(5);
    EXPECT_EQ(points_bounds(anti), box(-8, -8, 18, 18));
    EXPECT_EQ(exact_polygon_area(anti), exact_polygon_area(diagonal));
    EXPECT_EQ(points_bounds(segment_footprint({{10, 10}}, {{0, 0}}, 5)), points_bounds(diagonal));
    // Axis-parallel segments grow by the half width on every side.
    EXPECT_EQ(points_bounds(segment_footprint({{30, 5}}, {{0, 5}}, 3)), box(-3, 2, 33, 8));
}

TEST(ElectricalTrackGeometry, OverlapsBox) {
    const int64_t grid = 10;
    const ElectricalTrack horizontal = make_track(0, 45, 100, 55, 50, 0);
    EXPECT_TRUE(horizontal.overlaps_box(1000, box(50, 50, 60, 60), grid));
    EXPECT_FALSE(horizontal.overlaps_box(1000, box(50, 55, 60, 60), grid)) << "touching";
    EXPECT_FALSE(horizontal.overlaps_box(1000, box(100, 40, 110, 60), grid)) << "touching the end";
    // Diagonal x - y = 0 from (0, 0) to (100, 100); half width 14: d = 10 * ceil(1.0) = 10,
    // e = 10 * ceil(1.98) = 20.
    const ElectricalTrack diagonal = make_track(0, 0, 100, 100, 0, 2);
    EXPECT_TRUE(diagonal.overlaps_box(14, box(40, 40, 60, 60), grid));
    EXPECT_FALSE(diagonal.overlaps_box(14, box(60, 20, 80, 40), grid)) << "x - y band ends at 20";
    EXPECT_TRUE(diagonal.overlaps_box(14, box(59, 20, 80, 40), grid));
    EXPECT_FALSE(diagonal.overlaps_box(14, box(-20, -20, -9, -9), grid)) << "before the start";
    EXPECT_FALSE(diagonal.overlaps_box(14, box(80, 0, 100, 20), grid)) << "far off the line";
    EXPECT_TRUE(diagonal.overlaps_box(14, box(100, 90, 120, 110), grid)) << "round the end";
    EXPECT_FALSE(diagonal.overlaps_box(14, box(102, 102, 120, 120), grid)) << "past the end along the track";
    // Antidiagonal x + y = 100 from (0, 100) to (100, 0).
    const ElectricalTrack anti = make_track(0, 0, 100, 100, 100, 3);
    EXPECT_TRUE(anti.overlaps_box(14, box(40, 40, 60, 60), grid));
    EXPECT_FALSE(anti.overlaps_box(14, box(0, 0, 20, 20), grid)) << "x + y at most 40";
    EXPECT_FALSE(anti.overlaps_box(14, box(-9, 105, -1, 115), grid)) << "before the start";
}

TEST(ElectricalTrackGeometry, DiagonalTrackClear) {
    // w = 10, s = 10, grid 10: G = 10 * ceil(30 / sqrt 2 / 10) = 30 along,
    // F = 10 * ceil((35 / sqrt 2) / 10) = 30 across, so the clearance quad of (0, 0) .. (100, 100)
    // has corners (0, -60), (160, 100), (100, 160), (-60, 0).
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}}, box(-200, -200, 200, 200),
                                    {box(-200, -200, 200, 200)});
    ElectricalTrack track = make_track(0, 0, 100, 100, 0, 2);
    EXPECT_TRUE(diagonal_track_clear(mesh, track, 0, 10)) << "no obstacles";
    // Grown box (160, 160) .. (180, 180) only touches the window's corner at (160, 160).
    add_box_obstacle(mesh, 0, box(170, 170, 180, 180));
    EXPECT_TRUE(diagonal_track_clear(mesh, track, 0, 10));
    // In the window's corner but off the quad: (140, 0) .. (150, 10) lies right of the edge
    // (0, -60) -> (160, 100) (x - y = 60 there, the obstacle has x - y >= 130).
    add_box_obstacle(mesh, 0, box(140, 0, 150, 10));
    EXPECT_TRUE(diagonal_track_clear(mesh, track, 0, 10));
    // Widening by e = 200 adds 100 across and reaches it.
    EXPECT_FALSE(diagonal_track_clear(mesh, track, 200, 10));
    // An obstacle touching the quad's edge at x - y = 60 counts.
    ElectricalMesh touching = mesh;
    add_box_obstacle(touching, 0, box(60, 0, 70, 5));
    for (bool buckets : {false, true}) {
        if (buckets) fill_buckets(touching, 4);
        EXPECT_FALSE(diagonal_track_clear(touching, track, 0, 10)) << buckets;
    }
    // The antidiagonal through the same box runs over the obstacle the diagonal passes by.
    const ElectricalTrack anti = make_track(0, 0, 100, 100, 100, 3);
    EXPECT_FALSE(diagonal_track_clear(mesh, anti, 0, 10));
}

}  // namespace
}  // namespace tessel::test_electrical_tracks
