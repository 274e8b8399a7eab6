// Own metal: the index per rule, keep-outs (box-only for rectangles), track reservations and the
// crossing reservations of turns and vias near other groups' pads.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical_fixtures.hpp"

namespace tessel::test_own_metal {
namespace {

using test_support::axis_track;
using test_support::box;
using test_support::box_polygon;
using test_support::hand_mesh;

// Two rules of width 10 and spacing 5 over a 1000 square.
ElectricalMesh two_rule_mesh() {
    // A rule's index is its position in this list, so 0 and 1 are valid and an index such as 7
    // names no rule. A wire reaches 5 to either side of its centre line, and a keep-out reaches 5
    // beyond the metal.
    return hand_mesh({ElectricalRule{Layer{1, 0}, 10, 5}, ElectricalRule{Layer{2, 0}, 10, 5}},
                     box(0, 0, 1000, 1000), {box(0, 0, 1000, 1000)});
}

// An L whose notch (x > 50, y > 50) is empty.
Polygon l_shape() {
    // Both arms are 50 wide, so the bounding box is 0..200 in x and y although more than half of
    // it is empty. That empty part is where a test on boxes and a test on shapes give different
    // answers.
    return Polygon(PolygonRings{Ring{{0, 0}, {200, 0}, {200, 50}, {50, 50}, {50, 200}, {0, 200}}, {}}, 1);
}

ElectricalNet net_with(std::vector<std::pair<int64_t, Polygon>> metal) {
    ElectricalNet net;
    // Each entry pairs a rule index with a polygon. The index is not checked here, so a test can
    // pass one the mesh does not have.
    net.own_metal = std::move(metal);
    return net;
}

// Net 0: a pad on rule 0 at 100..200; net 1: a pad on rule 0 at 300..400 (both y 100..200) and an
// entry on a rule that does not exist; net 2: the L on rule 1.
std::vector<ElectricalNet> three_nets() {
    // A net's position in this vector is its number, and group_of_net is indexed by that number to
    // find its group.
    return {net_with({{0, box_polygon(box(100, 100, 200, 200))}}),
            net_with({{7, box_polygon(box(0, 0, 10, 10))}, {0, box_polygon(box(300, 100, 400, 200))}}),
            net_with({{1, l_shape()}})};
}

TEST(OwnMetalIndex, ListsMetalPerRuleWithGroupsAndIgnoresUnknownRules) {
    const ElectricalMesh mesh = two_rule_mesh();
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    router.group_of_net = {0, 0, 2};  // nets 0 and 1 form one conductor
    const std::vector<ElectricalNet> nets = three_nets();
    router.index_own_metal(nets);
    ASSERT_EQ(router.own_metal_polygons.size(), 2u);
    ASSERT_EQ(router.own_metal_boxes.size(), 2u);
    ASSERT_EQ(router.own_metal_groups.size(), 2u);
    // Entries follow the order of the nets, and net 1's entry on rule 7 is dropped without leaving
    // a gap. The three lists stay parallel: entry i of each describes the same piece of metal.
    EXPECT_EQ(router.own_metal_boxes[0], (std::vector<Box2i>{box(100, 100, 200, 200), box(300, 100, 400, 200)}));
    // The stored value is the group, not the net number, so net 1 appears as 0. With net numbers
    // here, two nets of one conductor would look foreign to each other.
    EXPECT_EQ(router.own_metal_groups[0], (std::vector<int64_t>{0, 0}));
    EXPECT_EQ(router.own_metal_boxes[1], (std::vector<Box2i>{box(0, 0, 200, 200)}));
    EXPECT_EQ(router.own_metal_groups[1], (std::vector<int64_t>{2}));
    ASSERT_EQ(router.own_metal_polygons[1].size(), 1u);
    EXPECT_EQ(router.own_metal_polygons[1][0].vertices, l_shape().vertices);

    // A second call replaces what the first built.
    router.index_own_metal(std::vector<ElectricalNet>{});
    // Each rule keeps its list, now empty, so indexing by rule still works after a call without
    // nets.
    EXPECT_TRUE(router.own_metal_polygons[0].empty() && router.own_metal_polygons[1].empty());
}

TEST(OwnMetalKeepouts, RectanglesKeepOnlyTheirBoxAndOtherShapesTheirPolygons) {
    const ElectricalMesh mesh = two_rule_mesh();
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    router.group_of_net = {0, 1, 2};
    // The router has no tracks here, yet the call still builds a keep-out for each entry on an
    // existing rule.
    EXPECT_EQ(router.reserve_own_metal(three_nets()), 0);
    ASSERT_EQ(router.keepouts.size(), 3u);  // the entry on rule 7 made none
    const OwnMetalKeepout& pad = router.keepouts[0];
    EXPECT_EQ(pad.group, 0);
    EXPECT_EQ(pad.rule, 0);
    // The pad 100..200 is grown by the spacing of 5 on each side. The wire's half width is not
    // included, because a wire is tested with its own outline.
    EXPECT_EQ(pad.box(), box(95, 95, 205, 205));
    EXPECT_TRUE(pad.polygons.empty());
    // Without polygons the box decides, so meets is true whatever the outline.
    const Ring far_away{{900, 900}, {910, 900}, {910, 910}, {900, 910}};
    // The ring lies about 700 units away, so a true answer from meets says nothing about nearness
    // unless the boxes were compared first.
    EXPECT_TRUE(pad.meets(far_away, 1));
    EXPECT_EQ(router.keepouts[1].group, 1);

    const OwnMetalKeepout& l = router.keepouts[2];
    EXPECT_EQ(l.rule, 1);
    EXPECT_EQ(l.box(), box(-5, -5, 205, 205));
    ASSERT_EQ(l.polygons.size(), 1u);
    const Ring in_notch{{100, 100}, {150, 100}, {150, 150}, {100, 150}};
    const Ring on_grown_edge{{55, 100}, {80, 100}, {80, 150}, {55, 150}};  // touches x = 55
    const Ring off_grown_edge{{56, 100}, {80, 100}, {80, 150}, {56, 150}};
    // The grown arms end at 55 and this ring starts at 100, but it lies well inside the keep-out's
    // box, so only the polygon can reject it.
    EXPECT_FALSE(l.meets(in_notch, 1));
    // Contact counts as meeting in this polygon test, whereas a wire that merely touches a pad's
    // box keep-out gets no reservation.
    EXPECT_TRUE(l.meets(on_grown_edge, 1));
    EXPECT_FALSE(l.meets(off_grown_edge, 1));
}

TEST(OwnMetalReservations, TracksAreReservedForEveryGroupWhoseKeepoutTheirWireMeets) {
    const ElectricalMesh mesh = two_rule_mesh();
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    router.group_of_net = {0, 1, 2};
    struct Case {
        const char* name;
        ElectricalTrack track;
        std::vector<int32_t> groups;
    };
    // At offset 208 the wire covers y 203..213 and overlaps the keep-outs, which end at 205; at
    // 210 it starts at 205 and only touches. A track ending at 295 stops where net 1's keep-out
    // begins (300 - 5). The wires at x = 120 cover 115..125: one starting at y = 100 stays in the
    // notch, one starting at y = 40 enters the arm grown to y = 55.
    const std::vector<Case> cases = {
        {"through both pads", axis_track(0, 0, 150, 0, 500, 5), {0, 1}},
        {"wire overlaps the keep-outs' top", axis_track(0, 0, 208, 0, 500, 5), {0, 1}},
        {"wire touches the keep-outs' top", axis_track(0, 0, 210, 0, 500, 5), {}},
        {"ends before the second pad", axis_track(0, 0, 150, 0, 295, 5), {0}},
        {"other rule over the pads", axis_track(1, 0, 150, 250, 500, 5), {}},
        {"in the L's notch: box met, shape not", axis_track(1, 1, 120, 100, 300, 5), {}},
        {"reaching the L's grown arm", axis_track(1, 1, 120, 40, 300, 5), {2}},
    };
    // Reservations are indexed by track, so the tracks must be added in the order of the cases.
    for (const Case& c : cases) router.tracks.push_back(c.track);
    EXPECT_EQ(router.reserve_own_metal(three_nets()), 0);
    ASSERT_EQ(router.track_reservations.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(router.track_reservations[i], cases[i].groups) << cases[i].name;
}

TEST(OwnMetalReservations, DiagonalWireIsTestedWithItsSweptFootprint) {
    const ElectricalMesh mesh = two_rule_mesh();
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    router.group_of_net = {0, 1, 2};
    // The offset of such a track is x - y, which is the same at both ends. The rule is left at its
    // default, which has to be rule 0 for the pads to be met.
    auto diagonal = [](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        ElectricalTrack track;
        track.orientation = 2;
        track.x_min = x0, track.y_min = y0, track.x_max = x1, track.y_max = y1;
        track.offset = x0 - y0;
        return track;
    };
    // The first two tracks' bounding boxes also overlap the other pad's keep-out: 0..300 reaches
    // past 295, and 200..400 starts before 205. Only the outline swept along the diagonal keeps
    // those groups out of the result.
    router.tracks = {diagonal(0, 0, 300, 300),      // runs through pad 0
                     diagonal(200, 0, 400, 200),    // passes below pad 0's keep-out corner region
                     diagonal(500, 0, 700, 200)};   // far from both pads
    router.reserve_own_metal(three_nets());
    EXPECT_EQ(router.track_reservations[0], (std::vector<int32_t>{0}));
    // x - y = 200 meets pad 1 (300..400 x 100..200) but not pad 0 (whose x - y never exceeds 100 + 5 + 5).
    EXPECT_EQ(router.track_reservations[1], (std::vector<int32_t>{1}));
    // This track has x - y = 500, while pad 1's keep-out reaches no further than 405 - 95 = 310.
    EXPECT_TRUE(router.track_reservations[2].empty());
}

TEST(OwnMetalReservations, TurnsAndViasNearKeepoutsAreMarked) {
    const ElectricalMesh mesh = two_rule_mesh();
    ErrorHandler errors;
    // The last two numbers are half extents, so a via at (150, 150) covers 50..250. That meets pad
    // 0's keep-out and the L's arms grown to 55, but not pad 1's keep-out, which starts at 295.
    ElectricalRouter router(mesh, {{0b11, 0b11, 100, 100}}, false, 1, errors);
    ASSERT_FALSE(errors.has_error());
    router.group_of_net = {0, 1, 2};
    router.tracks = {axis_track(0, 0, 150, 0, 500, 5),    // 0: through both pads
                     axis_track(0, 1, 150, 0, 500, 5),    // 1: crosses it inside pad 0
                     axis_track(0, 0, 150, 500, 900, 5),  // 2: its straight continuation
                     axis_track(0, 1, 350, 0, 500, 5),    // 3: crosses inside pad 1
                     axis_track(1, 1, 150, 0, 500, 5),    // 4: rule 1, joined by the via
                     axis_track(0, 1, 480, 0, 500, 5)};   // 5: a turn far from every pad
    struct Crossing {
        const char* name;
        uint64_t other;
        int64_t via;
        Vector2i point;
        int32_t mark;
    };
    // A mark is the group when one group's keep-out is met, -1 when none is met or the crossing is
    // no turn, and -2 when more than one group is met.
    const std::vector<Crossing> crossings = {
        {"turn inside group 0's keep-out", 1, -1, {{150, 150}}, 0},
        {"straight passage inside group 0's keep-out", 2, -1, {{150, 150}}, -1},
        {"turn inside group 1's keep-out", 3, -1, {{350, 150}}, 1},
        {"via meeting group 0 on rule 0 and group 2 on rule 1", 4, 0, {{150, 150}}, -2},
        {"turn far from the pads", 5, -1, {{480, 150}}, -1},
    };
    // The three crossing lists are parallel: for a given track, entry i of each holds the other
    // track, the via (-1 for none) and the point of one crossing. The outer size must match the
    // number of tracks.
    router.crossing_tracks.assign(router.tracks.size(), {});
    router.crossing_vias.assign(router.tracks.size(), {});
    router.crossing_points.assign(router.tracks.size(), {});
    for (const Crossing& c : crossings) {
        router.crossing_tracks[0].push_back(c.other);
        router.crossing_vias[0].push_back(c.via);
        router.crossing_points[0].push_back(c.point);
    }
    router.reserve_own_metal(three_nets());
    ASSERT_EQ(router.crossing_reservations.size(), router.tracks.size());
    ASSERT_EQ(router.crossing_reservations[0].size(), crossings.size());
    for (size_t i = 0; i < crossings.size(); ++i)
        EXPECT_EQ(router.crossing_reservations[0][i], crossings[i].mark) << crossings[i].name;
    // Tracks without crossings still get a row, so the marks can be indexed by track.
    for (size_t t = 1; t < router.tracks.size(); ++t) EXPECT_TRUE(router.crossing_reservations[t].empty());
}

TEST(OwnMetalReservations, NoKeepoutsLeaveCrossingsUntouched) {
    const ElectricalMesh mesh = two_rule_mesh();
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    router.tracks = {axis_track(0, 0, 150, 0, 500, 5), axis_track(0, 1, 150, 0, 500, 5)};
    router.crossing_tracks = {{1}, {0}};
    router.crossing_vias = {{-1}, {-1}};
    router.crossing_points = {{{{150, 150}}}, {{{150, 150}}}};
    router.crossing_reservations = {{7}, {7}};  // stale marks of an earlier run
    // This leftover entry shows that the list is cleared even when no metal produces a new
    // keep-out.
    router.keepouts.push_back(OwnMetalKeepout{});
    // The net does have metal, but rule 5 does not exist in the mesh, so no keep-out comes from
    // it.
    const std::vector<ElectricalNet> nets = {net_with({{5, box_polygon(box(100, 100, 200, 200))}})};
    EXPECT_EQ(router.reserve_own_metal(nets), 0);
    EXPECT_TRUE(router.keepouts.empty());
    EXPECT_EQ(router.track_reservations, (std::vector<std::vector<int32_t>>{{}, {}}));
    // Track reservations are rebuilt as one empty list per track, but without keep-outs the
    // crossing marks are neither recomputed nor cleared. Whoever reads them after such a call sees
    // the old values.
    EXPECT_EQ(router.crossing_reservations, (std::vector<std::vector<int32_t>>{{7}, {7}}));
}

}  // namespace
}  // namespace tessel::test_own_metal
