// Route metal per rule (wires, via footprints, own metal), the clearance violations of planned
// routes against obstacles, and the clearance test of replacement paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/route_metal.hpp"
#include "electrical_fixtures.hpp"

namespace tessel::test_route_metal {
namespace {

using test_support::add_box_obstacle;
using test_support::box;
using test_support::box_polygon;
using test_support::fill_buckets;
using test_support::hand_mesh;

// Width 20000, spacing 10000 on rule 0; width 40000, spacing 20000 on rule 1. Coordinates stay on the
// default grid, and wires are far wider than its tolerance, so that the wire outlines are exact.
ElectricalMesh two_rule_mesh() {
    // On rule 0 a wire's edge lies 10000 from its centre line, so foreign metal has to stay 10000
    // + 10000 = 20000 away from that line. On rule 1 the same sum is 20000 + 20000 = 40000.
    return hand_mesh({ElectricalRule{Layer{1, 0}, 20000, 10000}, ElectricalRule{Layer{2, 0}, 40000, 20000}},
                     box(-500000, -500000, 500000, 500000), {box(-500000, -500000, 500000, 500000)});
}

// Entry i of path_rules gives the rule of path i, so whoever adds a path must add its rule as
// well.
ElectricalRoute one_path(std::vector<Vector2i> points, int64_t rule = 0) {
    ElectricalRoute route;
    route.paths.push_back(std::move(points));
    route.path_rules.push_back(rule);
    return route;
}

// The ring's vertices as a sorted list: the outline compared independently of its starting vertex.
std::vector<Vector2i> sorted_vertices(const Polygon& polygon) {
    // The sort works on a copy because it destroys the order around the ring. Only the set of
    // corners is compared afterwards: two outlines that join the same corners differently would
    // count as equal.
    std::vector<Vector2i> v = polygon.vertices;
    std::sort(v.begin(), v.end(), [](const Vector2i& a, const Vector2i& b) {
        return a[0] != b[0] ? a[0] < b[0] : a[1] < b[1];
    });
    return v;
}

std::vector<Vector2i> sorted_points(std::vector<Vector2i> v) {
    // This must be the same order as in sorted_vertices, by x and then by y, or equal outlines
    // would compare as different.
    std::sort(v.begin(), v.end(), [](const Vector2i& a, const Vector2i& b) {
        return a[0] != b[0] ? a[0] < b[0] : a[1] < b[1];
    });
    return v;
}

TEST(ElectricalRouteMetal, WiresAreFlatEndedAndMitred) {
    const ElectricalMesh mesh = two_rule_mesh();
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 100, errors);
    struct Case {
        const char* name;
        std::vector<Vector2i> points;
        int64_t rule;
        std::vector<Vector2i> outline;
    };
    // The half width of 10000 is applied across the wire only, so the straight wire still starts
    // at x = 0 and ends at x = 100000. At the turn (100000, 0) the sides are extended until they
    // meet, giving the outer corner (110000, -10000) and the inner corner (90000, 10000). Rule 1
    // uses its own half width of 20000.
    const std::vector<Case> cases = {
        {"straight",
         {{{0, 0}}, {{100000, 0}}},
         0,
         {{{0, -10000}}, {{100000, -10000}}, {{100000, 10000}}, {{0, 10000}}}},
        {"right-angle turn",
         {{{0, 0}}, {{100000, 0}}, {{100000, 100000}}},
         0,
         {{{0, -10000}}, {{110000, -10000}}, {{110000, 100000}}, {{90000, 100000}}, {{90000, 10000}}, {{0, 10000}}}},
        {"wider rule", {{{0, 0}}, {{0, 60000}}}, 1, {{{-20000, 0}}, {{20000, 0}}, {{20000, 60000}}, {{-20000, 60000}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RuleMetal metal = route_metal(router, one_path(c.points, c.rule), errors);
        ASSERT_FALSE(errors.has_error()) << errors.message;
        ASSERT_EQ(metal.size(), 2u);
        ASSERT_EQ(metal[static_cast<size_t>(c.rule)].size(), 1u);
        // With two rules, 1 - rule is the other one. Its list has to exist and be empty.
        EXPECT_TRUE(metal[static_cast<size_t>(1 - c.rule)].empty());
        EXPECT_EQ(sorted_vertices(metal[static_cast<size_t>(c.rule)][0]), sorted_points(c.outline));
    }
}

TEST(ElectricalRouteMetal, ViasLandOnTheirMetalRulesOnly) {
    const ElectricalMesh mesh = two_rule_mesh();
    ErrorHandler errors;
    // Bit 2 names no rule of this mesh; the second via has no metal at all.
    ElectricalRouter router(mesh, {ElectricalVia{0b001, 0b101, 20000, 10000}, ElectricalVia{0, 0, 10000, 10000}}, false,
                            100, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    ElectricalRoute route = one_path({{{50000, 50000}}});  // one point: no wire
    // The third number of each entry is the index into the router's list of vias, so both kinds
    // are placed once.
    route.vias = {{50000, 50000, 0}, {90000, 90000, 1}};
    const RuleMetal metal = route_metal(router, route, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    // The mask bit without a rule adds no list: the answer keeps one list per rule of the mesh.
    ASSERT_EQ(metal.size(), 2u);
    ASSERT_EQ(metal[0].size(), 1u);
    EXPECT_EQ(metal[0][0].bounds(), box(30000, 40000, 70000, 60000));
    EXPECT_EQ(metal[0][0].vertices.size(), 4u);
    EXPECT_TRUE(metal[1].empty());
}

TEST(ElectricalRouteMetal, EmptyRouteHasOneEmptyListPerRule) {
    const ElectricalMesh mesh = two_rule_mesh();
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 100, errors);
    const RuleMetal metal = route_metal(router, ElectricalRoute{}, errors);
    // An empty route still gives one list per rule, so callers can index by rule. An answer with
    // no lists at all is what a failure looks like.
    ASSERT_EQ(metal.size(), 2u);
    EXPECT_TRUE(metal[0].empty() && metal[1].empty());
}

TEST(ElectricalRouteMetal, NetMetalAppendsOwnMetalInEntryOrder) {
    const ElectricalMesh mesh = two_rule_mesh();
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 100, errors);
    ElectricalNet net;
    // The entries alternate between the rules, which shows that they are sorted into the lists by
    // rule while keeping their order within each rule. The pad on rule 0 overlaps the end of the
    // wire (90000..100000) and still stays a polygon of its own.
    net.own_metal = {{1, box_polygon(box(0, 0, 30000, 30000))},
                     {0, box_polygon(box(90000, -20000, 130000, 20000))},
                     {1, box_polygon(box(-30000, -30000, 0, 0))}};
    const RuleMetal metal = net_metal(router, net, one_path({{{0, 0}}, {{100000, 0}}}), errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    ASSERT_EQ(metal.size(), 2u);
    ASSERT_EQ(metal[0].size(), 2u);
    EXPECT_EQ(metal[0][0].bounds(), box(0, -10000, 100000, 10000));  // the wire first
    EXPECT_EQ(metal[0][1].bounds(), box(90000, -20000, 130000, 20000));
    ASSERT_EQ(metal[1].size(), 2u);
    EXPECT_EQ(metal[1][0].bounds(), box(0, 0, 30000, 30000));
    EXPECT_EQ(metal[1][1].bounds(), box(-30000, -30000, 0, 0));
}

TEST(ElectricalRouteMetal, AHeldErrorGivesEmptyAnswers) {
    ElectricalMesh mesh = two_rule_mesh();
    add_box_obstacle(mesh, 0, box(0, 15000, 100000, 40000));
    // The router is built with a separate handler, so the error held below comes from the calls'
    // own argument and not from the construction.
    ErrorHandler clean;
    ElectricalRouter router(mesh, {}, false, 10000, clean);
    ErrorHandler errors;
    errors.error("earlier failure");
    const ElectricalRoute route = one_path({{{0, 0}}, {{100000, 0}}});
    // The answer has no list per rule here, so a caller must look at the error handler before
    // indexing it by rule.
    EXPECT_TRUE(route_metal(router, route, errors).empty());
    EXPECT_TRUE(net_metal(router, ElectricalNet{}, route, errors).empty());
    // The obstacle starts at y = 15000, inside the 20000 the wire needs, so without the held error
    // this call would report a violation. An empty answer therefore means clear only when no error
    // is held.
    EXPECT_TRUE(planned_route_collisions(router, route, 0, errors).empty());
    EXPECT_FALSE(router.path_is_clear(route.paths[0], 0, 0, {0}, {}, errors));
    // The calls leave the first message in place, so the original cause is what gets reported.
    EXPECT_EQ(errors.message, "earlier failure");
}

// A wire of width 20000 along y = 0 (edges at y = +-10000) with spacing 10000 must keep its edge
// 10000 away from the obstacle.
// A wire running to the end of the coordinate range cannot be drawn: the Path's error comes back
// and no partial metal with it.
TEST(ElectricalRouteMetal, AnUndrawableWireGivesTheErrorAndNoMetal) {
    ElectricalMesh mesh = two_rule_mesh();
    add_box_obstacle(mesh, 0, box(0, 15000, 100000, 40000));
    ErrorHandler clean;
    ElectricalRouter router(mesh, {}, false, 100, clean);
    ElectricalRoute route = one_path({{{0, 0}}, {{100000, 0}}});
    // The first path is drawable on its own, which makes it visible that its metal is dropped too
    // once the second path fails.
    route.paths.push_back({{{0, 0}}, {{std::numeric_limits<int64_t>::max() - 5, 0}}});
    route.path_rules.push_back(0);
    const char* const message = "Path coordinates are not finite or exceed the integer range.";
    {
        // Each call gets a fresh handler. With the error of the previous call still held, the next
        // one would answer empty without reaching the wire.
        ErrorHandler errors;
        EXPECT_TRUE(route_metal(router, route, errors).empty());
        EXPECT_EQ(errors.message, message);
    }
    {
        ErrorHandler errors;
        EXPECT_TRUE(net_metal(router, ElectricalNet{}, route, errors).empty());
        EXPECT_EQ(errors.message, message);
    }
    {
        // The first path alone collides; the second one's failure empties the whole answer.
        ErrorHandler errors;
        EXPECT_TRUE(planned_route_collisions(router, route, 0, errors).empty());
        EXPECT_EQ(errors.message, message);
    }
}

TEST(ElectricalRouteCollisions, SpacingIsKeptExactly) {
    struct Case {
        const char* name;
        Box2i obstacle;
        std::vector<Box2i> violations;
    };
    // The wire's upper edge is at 10000 and the spacing adds 10000, so an obstacle starting at
    // 20000 is allowed and one starting at 19999 leaves a strip one unit high. The spacing also
    // applies beyond the flat end: the wire ends at x = 100000 and the violation reaches 110000.
    // Each violation is the part of the obstacle inside the wire grown by the spacing.
    const std::vector<Case> cases = {
        {"far away", box(300000, 300000, 350000, 350000), {}},
        {"parallel at exactly the spacing", box(20000, 20000, 80000, 40000), {}},
        {"one unit closer", box(20000, 19999, 80000, 40000), {box(20000, 19999, 80000, 20000)}},
        {"across the end", box(105000, -5000, 150000, 5000), {box(105000, -5000, 110000, 5000)}},
    };
    // The buckets only serve to find obstacles, so the violations have to be the same with and
    // without them.
    for (const bool buckets : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (buckets ? ", bucket grid" : ", no bucket grid"));
            ElectricalMesh mesh = two_rule_mesh();
            add_box_obstacle(mesh, 0, c.obstacle);
            add_box_obstacle(mesh, 1, box(0, -10000, 100000, 10000));  // another rule never counts
            if (buckets) fill_buckets(mesh, 8);
            ErrorHandler errors;
            ElectricalRouter router(mesh, {}, false, 1, errors);
            ElectricalRoute route = one_path({{{0, 0}}, {{100000, 0}}});
            route.vias = {};
            const std::vector<Polygon> found = planned_route_collisions(router, route, 0, errors);
            ASSERT_FALSE(errors.has_error()) << errors.message;
            // The sizes must agree before the loop below indexes the expected boxes with the
            // positions found.
            ASSERT_EQ(found.size(), c.violations.size());
            for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].bounds(), c.violations[i]);
        }
    }
}

TEST(ElectricalRouteCollisions, AnObstacleInManyBucketsIsTakenOnce) {
    ElectricalMesh mesh = two_rule_mesh();
    add_box_obstacle(mesh, 0, box(-400000, 15000, 400000, 40000));  // spans every bucket column
    fill_buckets(mesh, 8);
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    const std::vector<Polygon> found =
        planned_route_collisions(router, one_path({{{-300000, 0}}, {{300000, 0}}}), 0, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    ASSERT_EQ(found.size(), 1u);
    // The wire grown by 10000 covers x -310000..310000 and y up to 20000, and the obstacle starts
    // at y = 15000. Taking the obstacle once per bucket would repeat this same area.
    EXPECT_EQ(found[0].bounds(), box(-310000, 15000, 310000, 20000));
}

TEST(ElectricalRouteCollisions, ViasAndOnePointPathsAreNotExamined) {
    ElectricalMesh mesh = two_rule_mesh();
    add_box_obstacle(mesh, 0, box(-10000, -10000, 10000, 10000));
    ErrorHandler errors;
    ElectricalRouter router(mesh, {ElectricalVia{1, 1, 30000, 30000}}, false, 1, errors);
    ElectricalRoute route = one_path({{{0, 0}}});
    route.vias = {{0, 0, 0}};
    // Both the via and the point lie on the obstacle, and still nothing is reported. An empty
    // answer covers only the drawn wires and says nothing about the vias of the route.
    EXPECT_TRUE(planned_route_collisions(router, route, 0, errors).empty());
    EXPECT_FALSE(errors.has_error());
}

// The wire ends on a pad of its group that reaches towards an obstacle: only the part of the wire
// off the pad must keep the spacing.
TEST(ElectricalRouteCollisions, OwnGroupMetalUnderTheWireIsForgiven) {
    struct Case {
        const char* name;
        int64_t pad_group;
        bool index_filled;
        size_t violations;
    };
    // The pad covers the wire from x = 80000 on. The rest, 0..80000, reaches 90000 when grown by
    // the spacing and only touches the obstacle, which starts there. Without forgiveness the whole
    // wire reaches 110000 by 20000 and overlaps the obstacle in 90000..110000 by 15000..20000.
    const std::vector<Case> cases = {
        {"pad of the route's group", 7, true, 0},
        {"pad of another group", 8, true, 1},
        {"own metal not indexed", 7, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ElectricalMesh mesh = two_rule_mesh();
        add_box_obstacle(mesh, 0, box(90000, 15000, 120000, 40000));
        ErrorHandler errors;
        ElectricalRouter router(mesh, {}, false, 1, errors);
        if (c.index_filled) {
            // The index is filled by hand: each of the three lists has one entry per rule, and
            // their inner entries belong together by position. If it is left empty, no metal is
            // known to belong to the group and nothing is forgiven.
            router.own_metal_polygons = {{box_polygon(box(80000, -30000, 130000, 12000))}, {}};
            router.own_metal_boxes = {{box(80000, -30000, 130000, 12000)}, {}};
            router.own_metal_groups = {{c.pad_group}, {}};
        }
        const std::vector<Polygon> found =
            planned_route_collisions(router, one_path({{{0, 0}}, {{100000, 0}}}), 7, errors);
        ASSERT_FALSE(errors.has_error()) << errors.message;
        EXPECT_EQ(found.size(), c.violations);
    }
}

TEST(ElectricalPathIsClear, OnlyOtherGroupsAndObstaclesBlock) {
    ElectricalMesh mesh = two_rule_mesh();
    add_box_obstacle(mesh, 0, box(-100000, 300000, 100000, 320000));
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    // Net 0 tests the path; net 1 shares its group, net 2 does not. Both lie 15000 above the wire's
    // edge (y 25000 to 40000); net 2 also has metal on rule 1 right under the wire.
    const std::vector<int64_t> groups = {0, 0, 2};
    // The metal is indexed by net and then by rule, so each net needs a list for both rules even
    // when it has nothing there.
    std::vector<RuleMetal> metal(3, RuleMetal(2));
    metal[1][0].push_back(box_polygon(box(0, 25000, 40000, 40000)));
    metal[2][0].push_back(box_polygon(box(60000, 25000, 100000, 40000)));
    metal[2][1].push_back(box_polygon(box(0, -10000, 100000, 10000)));
    struct Case {
        const char* name;
        std::vector<Vector2i> points;
        bool clear;
    };
    // In the first case the gap is 25000 - 10000 = 15000, more than the spacing. In the second the
    // wire's edge touches net 1's metal, which shares the group. In the third the edge is at
    // 20000, only 5000 from net 2's metal. In the last the wire crosses net 1's metal unhindered
    // and is stopped by the obstacle at y = 300000.
    const std::vector<Case> cases = {
        {"spacing kept from the other group", {{{0, 0}}, {{100000, 0}}}, true},
        {"over the same group's metal", {{{0, 15000}}, {{40000, 15000}}}, true},
        {"within the spacing of the other group", {{{60000, 10000}}, {{100000, 10000}}}, false},
        {"into an obstacle", {{{0, 0}}, {{0, 310000}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(router.path_is_clear(c.points, 0, 0, groups, metal, errors), c.clear);
        // A blocked path is an ordinary answer: it returns false and leaves the error handler
        // empty.
        EXPECT_FALSE(errors.has_error()) << errors.message;
    }
    // The same points are clear on rule 0 in the first case, so the rule index alone makes this
    // false.
    EXPECT_FALSE(router.path_is_clear({{{0, 0}}, {{100000, 0}}}, 2, 0, groups, metal, errors));  // no rule 2
}

}  // namespace
}  // namespace tessel::test_route_metal
