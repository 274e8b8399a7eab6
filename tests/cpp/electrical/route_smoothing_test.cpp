// Route smoothing: stair steps and detours straightened where no longer and clear, the corner's
// legs, bounds and grid, excluded nets, repeated passes and early stops on errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/route_smoothing.hpp"
#include "electrical_fixtures.hpp"

namespace tessel::test_route_smoothing {
namespace {

using test_support::add_box_obstacle;
using test_support::box;
using test_support::box_polygon;
using test_support::hand_mesh;

using Points = std::vector<Vector2i>;

constexpr double kSqrt2 = 1.4142135623730951;

// Width 20000, spacing 10000: wires are far wider than the grid, so outlines are exact.
ElectricalMesh one_rule_mesh(const Box2i& bounds = box(-500000, -500000, 500000, 500000)) {
    return hand_mesh({ElectricalRule{Layer{1, 0}, 20000, 10000}}, bounds, {bounds});
}

ElectricalRoute one_path(Points points) {
    ElectricalRoute route;
    route.paths.push_back(std::move(points));
    route.path_rules.push_back(0);
    return route;
}

double length_of(const Points& points) {
    const auto [axis, diagonal] = split_route_length(points);
    return static_cast<double>(axis) + static_cast<double>(diagonal) * kSqrt2;
}

bool on_track_directions(const Points& points) {
    for (size_t i = 1; i < points.size(); ++i) {
        const int64_t dx = points[i][0] - points[i - 1][0], dy = points[i][1] - points[i - 1][1];
        if (dx != 0 && dy != 0 && dx != dy && dx != -dy) return false;
    }
    return true;
}

// Smooths the routes of `paths` (one single-path net each, no own metal unless given) and returns
// the resulting paths.
std::vector<Points> smoothed(const ElectricalMesh& mesh, std::vector<Points> paths, int64_t grid = 100,
                             std::vector<ElectricalNet> nets = {}, std::vector<bool> joined = {}) {
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, grid, errors);
    nets.resize(paths.size());
    std::vector<ElectricalRoute> routes;
    for (Points& p : paths) routes.push_back(one_path(std::move(p)));
    plan_electrical_routes(router, nets, routes, joined, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    std::vector<Points> result;
    for (const ElectricalRoute& r : routes) result.push_back(r.paths[0]);
    return result;
}

const Points kStair = {{{0, 0}}, {{100000, 0}}, {{100000, 100000}}, {{200000, 100000}}};

TEST(ElectricalRouteLength, AxisAndDiagonalSumsApart) {
    struct Case {
        const char* name;
        Points points;
        std::pair<int64_t, int64_t> sums;
    };
    const std::vector<Case> cases = {
        {"no point", {}, {0, 0}},
        {"one point", {{{5, 5}}}, {0, 0}},
        {"stair", kStair, {300000, 0}},
        {"diagonal counts |dx| once", {{{0, 0}}, {{-30, 30}}, {{-30, 0}}, {{10, 40}}}, {30, 70}},
        {"off-track slope counts as diagonal", {{{0, 0}}, {{30, 10}}}, {0, 30}},
        {"sums saturate", {{{std::numeric_limits<int64_t>::min(), 0}}, {{std::numeric_limits<int64_t>::max(), 0}}},
         {std::numeric_limits<int64_t>::max(), 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_route_length(c.points), c.sums);
    }
}

// A stair becomes an L of the same length; of the two equal corners the one on the first leg's line
// comes first. A U-shaped detour becomes the straight wire. A window with a diagonal becomes a
// single 45-degree wire; a step up between two diagonals becomes a tent of two.
TEST(ElectricalRouteSmoothing, StraightensStairsAndDetours) {
    struct Case {
        const char* name;
        Points points;
        Points expected;
    };
    const std::vector<Case> cases = {
        {"stair", kStair, {{{0, 0}}, {{200000, 0}}, {{200000, 100000}}}},
        {"detour", {{{0, 0}}, {{0, 100000}}, {{200000, 100000}}, {{200000, 0}}}, {{{0, 0}}, {{200000, 0}}}},
        {"stair into a diagonal",
         {{{0, 0}}, {{100000, 0}}, {{100000, 100000}}, {{200000, 200000}}},
         {{{0, 0}}, {{200000, 200000}}}},
        {"step between diagonals",
         {{{0, 0}}, {{100000, 100000}}, {{100000, 200000}}, {{200000, 100000}}},
         {{{0, 0}}, {{150000, 150000}}, {{200000, 100000}}}},
        {"longer stair in repeated windows",
         {{{0, 0}}, {{100000, 0}}, {{100000, 100000}}, {{200000, 100000}}, {{200000, 200000}}, {{300000, 200000}}},
         {{{0, 0}}, {{300000, 0}}, {{300000, 200000}}}},
    };
    const ElectricalMesh mesh = one_rule_mesh();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Points result = smoothed(mesh, {c.points})[0];
        EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(on_track_directions(result));
        EXPECT_LE(length_of(result), length_of(c.points));
        EXPECT_EQ(result.front(), c.points.front());
        EXPECT_EQ(result.back(), c.points.back());
    }
}

// The first shorter corner would lie behind P0 on the leg it replaces; the other corner is taken.
// A step up between diagonals whose crossing falls between grid points (odd constant sum) has no
// candidate at all, and the other corners of that window fold a leg back or are longer.
TEST(ElectricalRouteSmoothing, NoFoldedLegsAndNoOffGridCorners) {
    const ElectricalMesh mesh = one_rule_mesh();
    const Points overhang = {{{0, 0}}, {{100000, 0}}, {{100000, 100000}}, {{-100000, 100000}}};
    EXPECT_EQ(smoothed(mesh, {overhang})[0], (Points{{{0, 0}}, {{0, 100000}}, {{-100000, 100000}}}));

    const Points odd_step = {{{0, 0}}, {{10000, 10000}}, {{10000, 20001}}, {{20000, 10001}}};
    EXPECT_EQ(smoothed(mesh, {odd_step}, 1)[0], odd_step);
    const Points even_step = {{{0, 0}}, {{10000, 10000}}, {{10000, 20000}}, {{20000, 10000}}};
    EXPECT_EQ(smoothed(mesh, {even_step}, 1)[0], (Points{{{0, 0}}, {{15000, 15000}}, {{20000, 10000}}}));
}

// The stair's corners are (200000, 0) and then (0, 100000): one outside the bounds is never
// proposed, one exactly on a bound is.
TEST(ElectricalRouteSmoothing, CornersStayInsideTheBounds) {
    struct Case {
        const char* name;
        Box2i bounds;
        Points expected;
    };
    const std::vector<Case> cases = {
        {"first corner on the lower and right bounds", box(-300000, 0, 200000, 400000),
         {{{0, 0}}, {{200000, 0}}, {{200000, 100000}}}},
        {"first corner below the bounds", box(-300000, 1, 200000, 400000),
         {{{0, 0}}, {{0, 100000}}, {{200000, 100000}}}},
        {"both corners outside", box(1, 1, 200000, 400000), kStair},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(smoothed(one_rule_mesh(c.bounds), {kStair})[0], c.expected);
    }
}

// An obstacle near (200000, 0) blocks the first corner; metal of a net of another group near
// (0, 100000) blocks the other one; metal of the same group does not.
TEST(ElectricalRouteSmoothing, KeepsClearanceToObstaclesAndOtherGroups) {
    ElectricalMesh mesh = one_rule_mesh();
    add_box_obstacle(mesh, 0, box(160000, -60000, 260000, 40000));
    const Polygon pad = box_polygon(box(-60000, 60000, -15000, 140000));
    struct Case {
        const char* name;
        bool other_net_metal;
        bool same_group;
        Points expected;
    };
    const std::vector<Case> cases = {
        {"obstacle only", false, false, {{{0, 0}}, {{0, 100000}}, {{200000, 100000}}}},
        {"obstacle and another group's metal", true, false, kStair},
        {"obstacle and the same group's metal", true, true, {{{0, 0}}, {{0, 100000}}, {{200000, 100000}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ElectricalNet> nets(2);
        if (c.other_net_metal) nets[1].own_metal.push_back({0, pad});
        // The two nets' pads overlap: one group.
        if (c.same_group) nets[0].own_metal.push_back({0, box_polygon(box(-20000, -10000, 10000, 70000))});
        const std::vector<Points> result = smoothed(mesh, {kStair, {{{400000, 400000}}}}, 100, nets);
        EXPECT_EQ(result[0], c.expected);
    }
}

// Nets marked as joined targets and paths of three points or fewer keep their points, other nets
// in the same call are smoothed.
TEST(ElectricalRouteSmoothing, LeavesJoinedTargetsAndShortPathsAlone) {
    const ElectricalMesh mesh = one_rule_mesh();
    const Points l_shape = {{{0, -300000}}, {{300000, -300000}}, {{0, 0}}};
    const Points shifted_stair = {{{0, 200000}}, {{100000, 200000}}, {{100000, 300000}}, {{200000, 300000}}};
    const std::vector<Points> result = smoothed(mesh, {kStair, l_shape, shifted_stair}, 100, {}, {true});
    EXPECT_EQ(result[0], kStair);
    EXPECT_EQ(result[1], l_shape);
    EXPECT_EQ(result[2], (Points{{{0, 200000}}, {{200000, 200000}}, {{200000, 300000}}}));
}

// Net 0's stair is blocked by an obstacle on one corner and by net 1's detour on the other; net 1
// straightens after it in the first pass, and a second pass then smooths net 0.
TEST(ElectricalRouteSmoothing, RepeatsPassesUntilNothingChanges) {
    ElectricalMesh mesh = one_rule_mesh();
    add_box_obstacle(mesh, 0, box(160000, -60000, 260000, 40000));
    const Points detour = {{{-100000, 300000}}, {{-100000, 50000}}, {{50000, 50000}}, {{50000, 300000}}};
    const std::vector<Points> result = smoothed(mesh, {kStair, detour});
    EXPECT_EQ(result[1], (Points{{{-100000, 300000}}, {{50000, 300000}}}));
    EXPECT_EQ(result[0], (Points{{{0, 0}}, {{0, 100000}}, {{200000, 100000}}}));
}

TEST(ElectricalRouteSmoothing, StopsOnErrors) {
    const ElectricalMesh mesh = one_rule_mesh();
    // An error before the call: nothing is touched and the first message stays.
    {
        ErrorHandler errors;
        ElectricalRouter router(mesh, {}, false, 100, errors);
        errors.error("earlier failure");
        std::vector<ElectricalRoute> routes = {one_path(kStair)};
        plan_electrical_routes(router, std::vector<ElectricalNet>(1), routes, {}, errors);
        EXPECT_EQ(routes[0].paths[0], kStair);
        EXPECT_EQ(errors.message, "earlier failure");
    }
    // A second net's wire that cannot be drawn fails while the metal is gathered, before any change.
    {
        ErrorHandler errors;
        ElectricalRouter router(mesh, {}, false, 100, errors);
        std::vector<ElectricalRoute> routes = {one_path(kStair),
                                               one_path({{{0, 0}}, {{std::numeric_limits<int64_t>::max() - 5, 0}}})};
        plan_electrical_routes(router, std::vector<ElectricalNet>(2), routes, {}, errors);
        EXPECT_TRUE(errors.has_error());
        EXPECT_EQ(errors.message, "Path coordinates are not finite or exceed the integer range.");
        EXPECT_EQ(routes[0].paths[0], kStair);
    }
}

}  // namespace
}  // namespace tessel::test_route_smoothing
