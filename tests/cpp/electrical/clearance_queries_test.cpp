// The router's exact clearance queries: the box test against obstacle polygons with its spacing
// edge cases, the own-metal exception, the track build's wire test, the via fit, occupancy marks
// of placed wire, the blocker description and the contact of a track with conductors.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_messages.hpp"
#include "electrical/electrical_predicates.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical_fixtures.hpp"

namespace tessel::test_clearance_queries {
namespace {

using test_support::add_box_obstacle;
using test_support::add_polygon_obstacle;
using test_support::axis_track;
using test_support::box;
using test_support::box_polygon;
using test_support::fill_buckets;
using test_support::hand_mesh;

// A mesh with a single rule, rule 0, over a 1000 x 1000 area. Width and spacing are arguments
// because the cases depend on them; obstacles are added by the caller before the router is built.
ElectricalMesh one_rule_mesh(int64_t width, int64_t spacing) {
    return hand_mesh({ElectricalRule{Layer{1, 0}, width, spacing}}, box(0, 0, 1000, 1000), {box(0, 0, 1000, 1000)});
}

// A right triangle whose hypotenuse x + y = 300 leaves the upper right of its box empty.
const Ring triangle{{100, 100}, {200, 100}, {100, 200}};

// Takes the metal as (rule index, polygon) pairs by value and moves it into the net. An empty list
// is valid and gives a net without own metal.
ElectricalNet net_with(std::vector<std::pair<int64_t, Polygon>> metal) {
    ElectricalNet net;
    net.own_metal = std::move(metal);
    return net;
}

// The expected values match a query grown by spacing - 1 on each side that may not even touch the
// polygon. With spacing 5, a box ending at x = 95 grows to 99 and stays off the edge at 100, while
// one ending at 96 grows to 100 and touches. With spacing 0 the box shrinks by one unit instead:
// 180..182 collapses to zero width and is refused, 180..183 leaves 181..182 and is tested.
TEST(ElectricalBoxClear, SpacingIsKeptFromObstaclePolygons) {
    struct Case {
        const char* name;
        int64_t spacing;
        Box2i query;
        bool clear;
    };
    const std::vector<Case> cases = {
        {"gap of exactly the spacing", 5, box(80, 120, 95, 130), true},
        {"one unit closer: the clearance rectangle touches", 5, box(80, 120, 96, 130), false},
        {"inside the box, far from the hypotenuse", 5, box(180, 180, 190, 190), true},
        {"crossing the hypotenuse", 5, box(140, 140, 160, 160), false},
        {"spacing 1: the box itself touches the hypotenuse", 1, box(150, 150, 160, 160), false},
        {"spacing 1: one unit off the hypotenuse", 1, box(151, 150, 160, 160), true},
        {"spacing 0: two units wide is not proper", 0, box(180, 180, 182, 190), false},
        {"spacing 0: three units wide is tested", 0, box(180, 180, 183, 190), true},
    };
    // Each case runs with and without the bucket fill, since the lookup may change how obstacles
    // are found but not the answer.
    for (const bool buckets : {false, true})
        for (const Case& c : cases) {
            ElectricalMesh mesh = one_rule_mesh(10, c.spacing);
            add_polygon_obstacle(mesh, 0, triangle);
            if (buckets) fill_buckets(mesh, 4);
            ErrorHandler errors;
            ElectricalRouter router(mesh, {}, false, 1, errors);
            EXPECT_EQ(router.box_clear(c.query, 0), c.clear) << c.name << (buckets ? " (buckets)" : "");
        }
}

// Each query here comes closer to the obstacle than the spacing, so the result rests on what
// remains once the pad is taken away. With the pad starting at x = 90, the remainder 85..90 is 10
// from the obstacle at 100 and passes; with the pad starting at 97, the remainder 85..97 is 3 away
// and fails.
TEST(ElectricalBoxClear, OwnMetalExcusesWhatItCovers) {
    struct Case {
        const char* name;
        Box2i pad;
        Box2i query;
        bool clear;
    };
    // The obstacle is 100..200 square, spacing 5.
    const std::vector<Case> cases = {
        {"box wholly on own metal inside the obstacle", box(90, 120, 210, 180), box(150, 140, 160, 160), true},
        {"part off the pad lies inside the obstacle", box(90, 120, 210, 180), box(150, 140, 160, 190), false},
        {"part off the pad keeps the spacing", box(90, 120, 210, 180), box(85, 130, 120, 170), true},
        {"part off the pad comes too close", box(97, 120, 210, 180), box(85, 130, 120, 170), false},
        {"pad that only touches the box excuses nothing", box(120, 170, 130, 180), box(110, 140, 130, 170), false},
    };
    for (const Case& c : cases) {
        ElectricalMesh mesh = one_rule_mesh(10, 5);
        add_box_obstacle(mesh, 0, box(100, 100, 200, 200));
        ErrorHandler errors;
        ElectricalRouter router(mesh, {}, false, 1, errors);
        // Without an index nothing can be excused, so the answer is false even for a box that the
        // pad covers fully.
        EXPECT_FALSE(router.clear_outside_own_metal(c.query, 0)) << c.name << ": no index yet";
        router.index_own_metal(std::vector<ElectricalNet>{net_with({{0, box_polygon(c.pad)}})});
        EXPECT_EQ(router.box_clear(c.query, 0), c.clear) << c.name;
        EXPECT_EQ(router.clear_outside_own_metal(c.query, 0), c.clear) << c.name;
        // The mesh has rule 0 alone, so rule 1 has no entry in the index; the query must return
        // false rather than read past the end.
        EXPECT_FALSE(router.clear_outside_own_metal(c.query, 1)) << c.name << ": rule beyond the index";
    }
}

// The wire test is coarser than the exact one. A box off the grown obstacle boxes passes at once;
// a box on one of them is refused unless own metal overlaps it, and then the exact polygon test
// decides. The query 180..190 square is thus refused without a pad and accepted with a pad over
// it, though the triangle is equally far away in both cases.
TEST(ElectricalWireBoxClear, GrownBoxesDecideAwayFromOwnMetal) {
    // The triangle's grown box is (95, 95) .. (205, 205); its upper right corner is empty.
    struct Case {
        const char* name;
        Box2i query;
        std::vector<Box2i> pads;
        bool clear;
    };
    const std::vector<Case> cases = {
        {"off the grown box", box(210, 150, 230, 160), {}, true},
        {"in the empty corner, no own metal", box(180, 180, 190, 190), {}, false},
        {"in the empty corner, own metal elsewhere", box(180, 180, 190, 190), {box(300, 300, 320, 320)}, false},
        {"own metal touching the box only", box(180, 180, 190, 190), {box(190, 180, 200, 190)}, false},
        {"in the empty corner, over own metal", box(180, 180, 190, 190), {box(185, 170, 195, 200)}, true},
        {"over own metal, but on the triangle", box(140, 140, 160, 160), {box(150, 150, 155, 155)}, false},
        {"wholly on own metal over the triangle", box(140, 140, 160, 160), {box(130, 130, 170, 170)}, true},
    };
    for (const Case& c : cases) {
        ElectricalMesh mesh = one_rule_mesh(10, 5);
        add_polygon_obstacle(mesh, 0, triangle);
        ErrorHandler errors;
        ElectricalRouter router(mesh, {}, false, 1, errors);
        // A case without pads still indexes one net, whose metal list is empty.
        std::vector<std::pair<int64_t, Polygon>> metal;
        for (const Box2i& pad : c.pads) metal.emplace_back(0, box_polygon(pad));
        router.index_own_metal(std::vector<ElectricalNet>{net_with(metal)});
        EXPECT_EQ(router.wire_box_clear(c.query, 0), c.clear) << c.name;
        // Never stricter than the grown boxes, never looser than the exact test.
        if (router.rect_clear(c.query, 0)) {
            EXPECT_TRUE(router.wire_box_clear(c.query, 0)) << c.name;
        }
        // Together with the check above this orders the three tests: rect_clear implies
        // wire_box_clear, which implies box_clear. The empty corner without own metal falls
        // between the two bounds, so there the table alone fixes the answer.
        if (!router.box_clear(c.query, 0)) {
            EXPECT_FALSE(router.wire_box_clear(c.query, 0)) << c.name;
        }
    }
}

// A via must be clear on each rule named in its second mask, where bit k stands for rule k. The
// sizes are half extents: 5 at (185, 185) covers 180..190 in both axes, whose lower left corner
// sums to 360, well past the hypotenuse at 300.
TEST(ElectricalViaFit, TestsPolygonsAndOwnMetalOnEveryMetalRule) {
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 5}, ElectricalRule{Layer{2, 0}, 10, 5}},
                                    box(0, 0, 1000, 1000), {box(0, 0, 1000, 1000)});
    add_polygon_obstacle(mesh, 0, triangle);
    add_box_obstacle(mesh, 1, box(600, 600, 700, 700));
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    // The pad is on rule 1, the rule of the square obstacle, and reaches 10 beyond it on each
    // side.
    router.index_own_metal(std::vector<ElectricalNet>{net_with({{1, box_polygon(box(590, 590, 710, 710))}})});
    struct Case {
        const char* name;
        Vector2i at;
        ElectricalVia via;
        bool fits;
    };
    // Every footprint but the last overlaps a grown obstacle box.
    const std::vector<Case> cases = {
        {"in the triangle's empty corner", {{185, 185}}, {0b1, 0b1, 5, 5}, true},
        {"on the triangle", {{130, 130}}, {0b1, 0b1, 5, 5}, false},
        {"on own metal over an obstacle", {{650, 650}}, {0b10, 0b10, 20, 20}, true},
        {"own metal of rule 1 does not excuse rule 0", {{185, 185}}, {0b11, 0b11, 5, 5}, true},
        {"metal on both rules, blocked on rule 0", {{130, 130}}, {0b10, 0b11, 5, 5}, false},
        {"no metal rule at all", {{130, 130}}, {0, 0, 5, 5}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(router.via_fits(c.at[0], c.at[1], c.via), c.fits) << c.name;
}

// Overlap is judged on x, y, x + y and x - y, because bounding boxes alone would mark tracks that
// merely lie beside a diagonal. Track 4's centre line has x - y from 50 to 80 while the diagonal's
// is 0, so it stays unmarked although the other three ranges overlap.
TEST(ElectricalOccupancy, MarksTracksOfTheRuleWhoseFootprintsOverlapOnAllFourAxes) {
    const ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 5}, ElectricalRule{Layer{2, 0}, 10, 5}},
                                          box(0, 0, 1000, 1000), {box(0, 0, 1000, 1000)});
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    // Occupants are recorded by group, not by net. Nets 0 and 1 share group 0, so marking net 1
    // after net 0 must leave the list unchanged.
    router.group_of_net = {0, 0, 2};
    router.tracks = {axis_track(0, 0, 150, 0, 300, 5),  // 0: under the straight segment
                     axis_track(1, 0, 150, 0, 300, 5),  // 1: same place, other rule
                     axis_track(0, 1, 400, 0, 300, 5),  // 2: far away
                     axis_track(0, 1, 110, 120, 300, 5),  // 3: its wire touches the segment's end
                     axis_track(0, 0, 20, 70, 100, 5),  // 4: beside the diagonal, only x - y apart
                     axis_track(0, 0, 50, 40, 60, 5)};  // 5: on the diagonal
    // Quads run parallel to the router's tracks: quad i is the footprint of track i, with the same
    // half width of 5 as the segments below.
    std::vector<Ring> quads;
    for (const ElectricalTrack& track : router.tracks) quads.push_back(track.footprint(5));
    const Ring straight = segment_footprint({{0, 150}}, {{100, 150}}, 5);
    router.mark_segment_occupancy(quads, 0, 0, straight);
    router.mark_segment_occupancy(quads, 1, 0, straight);  // same group: no second entry
    router.mark_segment_occupancy(quads, 2, 0, straight);
    const Ring diagonal = segment_footprint({{0, 0}}, {{100, 100}}, 5);
    router.mark_segment_occupancy(quads, 2, 0, diagonal);
    // Track 0 collects groups 0 and 2 from the straight segment. Track 5 gets group 2 from the
    // diagonal through the widths alone, as its centre line comes no nearer than (50, 40). Track 3
    // stays empty because touching is not overlapping.
    const std::vector<std::vector<int64_t>> expected = {{0, 2}, {}, {}, {}, {}, {2}};
    EXPECT_EQ(router.occupants, expected);

    // Tracks without a quad are left alone.
    router.occupants.clear();
    // The span holds the quad of track 0 alone. The diagonal would mark track 5, but that track
    // has no quad here, so nothing is recorded for it.
    router.mark_segment_occupancy(std::span<const Ring>(quads).first(1), 2, 0, diagonal);
    router.mark_segment_occupancy(std::span<const Ring>(quads).first(1), 2, 0, straight);
    // The cleared list is sized again to one entry per track, six in all, and not to the single
    // quad passed in.
    EXPECT_EQ(router.occupants, (std::vector<std::vector<int64_t>>{{2}, {}, {}, {}, {}, {}}));
}

}  // namespace
}  // namespace tessel::test_clearance_queries
