// Collision and spacing-floor flags of matched routes: obstacles count only for collisions, the
// floor grows each route by half the gap, and an empty or failing collection gives no flags.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/error_handler.hpp"
#include "geometry_fixtures.hpp"
#include "matching/route_checks.hpp"
#include "matching/splice_records.hpp"

namespace tessel::test_route_checks {
namespace {

using namespace geometry_fixtures;

// A straight route 40 um long along x at height y; its outline is 0.5 um wide.
std::shared_ptr<Component> straight_route(double y) {
    auto r = route(at(0, y), at(40, y), "straight_route");
    r->references.push_back(place(straight(40), at(0, y)));
    return r;
}

SpliceContext context_of(std::vector<std::shared_ptr<Component>> routes, double min_gap = 0.0) {
    SpliceContext context;
    context.routes = std::move(routes);
    context.min_gap = min_gap;
    return context;
}

TEST(RouteChecks, SpacingFloorGrowsEachRouteByHalfTheGap) {
    // Outlines 0.5 um apart: a floor of 0.8 (0.4 each side) keeps clear, 1.2 (0.6) does not.
    struct Case {
        double min_gap;
        std::vector<bool> flags;
    };
    for (const Case& c : {Case{0.0, {false, false, false}}, Case{0.8, {false, false, false}},
                          Case{1.2, {true, true, false}}}) {
        SCOPED_TRACE(c.min_gap);
        const SpliceContext context = context_of({straight_route(0), straight_route(1), straight_route(20)}, c.min_gap);
        ErrorHandler errors;
        EXPECT_EQ(flag_spacing_violations(context, errors), c.flags);
        EXPECT_EQ(flag_colliding_routes(context, errors, false, 0.0), std::vector<bool>(3, false));
        EXPECT_FALSE(errors.has_error());
    }
}

TEST(RouteChecks, OverlappingRoutesCollideButNeedNoFloor) {
    // The collision test catches what a gap of 0 leaves to it.
    const SpliceContext context = context_of({straight_route(0), straight_route(0.3), straight_route(20)});
    ErrorHandler errors;
    EXPECT_EQ(flag_colliding_routes(context, errors, true, 0.0), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(flag_spacing_violations(context, errors), std::vector<bool>(3, false));
}

TEST(RouteChecks, OnlyNearbyPolygonsAreTestedYetTouchingAtTheGrowthCounts) {
    // Each route is tested against the polygons near its own; the boundary of "near" must not cut
    // off an overlap that the growth creates. Outlines 0.5 um apart: a growth of 0.5 closes the gap
    // exactly, 0.49 does not; the far route is never flagged.
    struct Case {
        double spacing;
        std::vector<bool> flags;
    };
    for (const Case& c : {Case{0.49, {false, false, false}}, Case{0.51, {true, true, false}},
                          Case{500.0, {true, true, true}}}) {
        SCOPED_TRACE(c.spacing);
        const SpliceContext context = context_of({straight_route(0), straight_route(1), straight_route(500)});
        ErrorHandler errors;
        EXPECT_EQ(flag_colliding_routes(context, errors, true, c.spacing), c.flags);
    }
}

TEST(RouteChecks, ObstaclesCountForCollisionsOnly) {
    SpliceContext context = context_of({straight_route(0), straight_route(10)}, 2.0);
    context.obstacle_polygons.push_back(*outline(at(10, -1), at(12, 0.5)));
    ErrorHandler errors;
    EXPECT_EQ(flag_colliding_routes(context, errors, false, 0.0), (std::vector<bool>{true, false}));
    EXPECT_EQ(flag_colliding_routes(context, errors, true, 0.0), (std::vector<bool>{false, false}));
    EXPECT_EQ(flag_spacing_violations(context, errors), (std::vector<bool>{false, false}));
    // Grown by 9.4 um the second route reaches into the obstacle (to y = 0.35) but neither route
    // reaches the other.
    EXPECT_EQ(flag_colliding_routes(context, errors, false, 9.4), (std::vector<bool>{true, true}));
    EXPECT_EQ(flag_colliding_routes(context, errors, true, 9.4), (std::vector<bool>{false, false}));
}

TEST(RouteChecks, RouteWithoutPolygonsNeitherFailsNorObstructs) {
    auto empty = route(at(0, 0), at(40, 0), "empty");
    const SpliceContext context = context_of({empty, straight_route(0), nullptr}, 2.0);
    ErrorHandler errors;
    EXPECT_EQ(flag_colliding_routes(context, errors, false, 0.0), std::vector<bool>(3, false));
    EXPECT_EQ(flag_spacing_violations(context, errors), std::vector<bool>(3, false));
}

TEST(RouteChecks, NoRoutesOrAFailedCollectionGiveNoFlags) {
    SpliceContext none = context_of({}, 1.0);
    ErrorHandler errors;
    EXPECT_TRUE(flag_colliding_routes(none, errors, false, 0.0).empty());
    EXPECT_TRUE(flag_spacing_violations(none, errors).empty());

    // Callers read the collector first: flags made after an error would be guesses.
    const SpliceContext context = context_of({straight_route(0), straight_route(0.3)}, 2.0);
    ErrorHandler failed;
    failed.error("Earlier failure.");
    EXPECT_TRUE(flag_colliding_routes(context, failed, false, 0.0).empty());
    EXPECT_TRUE(flag_spacing_violations(context, failed).empty());
}

}  // namespace
}  // namespace tessel::test_route_checks
