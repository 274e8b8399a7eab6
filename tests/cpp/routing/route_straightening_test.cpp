// Route end straightening on hand-made results (dropped S bends, slid ends, shifted paths, and
// changes refused for collisions) and the build entry that places crossings and builds every route.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "layout/reference.hpp"
#include "route_fixtures.hpp"
#include "routing/route_builder.hpp"
#include "routing/router_result.hpp"

namespace tessel::test_route_straightening {
namespace {

using namespace route_fixtures;

Polygon box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return Polygon(Ring{{{x0, y0}}, {{x1, y0}}, {{x1, y1}}, {{x0, y1}}});
}

// Right along y = 0 from x = 1000 to a left turn at (10000, 0), up to (10000, 8000); the source
// port sits at (0, source_y), so that building bridges any offset with an S bend.
OpticalRouterResult offset_l_route(int64_t source_y) {
    // The tests read these events as events[0] (source end), events[1] (bend) and events[2]
    // (target end); source_y moves the port alone, never the path.
    return route(1, {{0, source_y}}, 180, {{10000, 8000}}, 90,
                 {endpoint({{1000, 0}}, 0), bend_at({{10000, 0}}, 0), endpoint({{10000, 8000}}, 90)});
}

// The vector points to the left of a path that travels against the given angle. At 0 such a path
// runs toward -x, whose left is -y, hence (0, -7); at 90 it runs toward -y, whose left is +x,
// hence (7, 0). Passing the travel direction itself gives the right-hand side.
TEST(LateralVector, LeftOfTravelForEachQuarterTurn) {
    EXPECT_EQ(lateral_vector(0, 7), (Vector2i{{0, -7}}));
    EXPECT_EQ(lateral_vector(90, 7), (Vector2i{{7, 0}}));
    EXPECT_EQ(lateral_vector(180, 7), (Vector2i{{0, 7}}));
    EXPECT_EQ(lateral_vector(270, 7), (Vector2i{{-7, 0}}));
    // An angle between the quarter turns gives the zero vector, so a shift along it moves nothing.
    EXPECT_EQ(lateral_vector(45, 7), (Vector2i{{0, 0}}));
}

TEST(CopyRouteResults, SharedReferencesStaySharedInTheCopy) {
    auto x = placed(crossing(), {{4000, 0}});
    const std::vector<OpticalRouterResult> results = {horizontal(1, 0, 10000, 0, {crossing_at(x, 2)}),
                                                      vertical(2, 4000, -6000, 6000, {crossing_at(x, 1)})};
    const std::vector<OpticalRouterResult> copy = copy_route_results(results);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_NE(copy[0].events[1].reference, x);
    // Both copied routes must point to one new object, as the originals point to x; otherwise
    // moving the crossing in one route would leave the other behind.
    EXPECT_EQ(copy[0].events[1].reference, copy[1].events[1].reference);
    EXPECT_EQ(copy[0].events[1].reference->origin, x->origin);
    EXPECT_NE(copy[0].events[0].reference, results[0].events[0].reference);
}

// The source port is at y = 300 and the first leg at y = 0, so the end and the bend both rise by
// 300. The target end keeps its place because the second leg runs along x = 10000 and only gets
// shorter, from 8000 to 7700.
TEST(StraightenRouteEnds, SlidesTheEndTogetherWithTheFirstBend) {
    auto log = std::make_shared<FactoryLog>();
    const RouteBuilder b = builder(log);
    std::vector<OpticalRouterResult> results{offset_l_route(300)};
    ErrorHandler errors;
    b.straighten_route_ends(results, port_names(), errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    EXPECT_EQ(results[0].events[0].reference->origin, (Vector2i{{1000, 300}}));
    EXPECT_EQ(results[0].events[1].reference->origin, (Vector2i{{10000, 300}}));
    EXPECT_EQ(results[0].events[2].reference->origin, (Vector2i{{10000, 8000}}));
    Component target("top", nullptr);
    // Cleared so that the count covers the build alone, whatever straightening asked of the
    // factory.
    log->s_bends = 0;
    ASSERT_TRUE(b.build_route(target, results[0], port_names(), errors)) << errors.message;
    EXPECT_EQ(log->s_bends, 0);
}

TEST(StraightenRouteEnds, SlideIntoAnObstacleIsRefused) {
    RouteBuilder b = builder();
    // Just above the band of the path at y = 0, inside the band at y = 300.
    b.obstacles = {box(2000, half_width + 100, 4000, half_width + 5000)};
    // Sliding by 300 would lift the upper edge of the band from half_width to half_width + 300,
    // which is 200 past the lower edge of the box.
    std::vector<OpticalRouterResult> results{offset_l_route(300)};
    const auto original = results[0].events[1].reference;
    ErrorHandler errors;
    b.straighten_route_ends(results, port_names(), errors);
    EXPECT_EQ(errors.level, 0);
    // Compared by pointer: after a refusal, which is no error, the event must still hold the very
    // reference it had, not an equal one put in its place.
    EXPECT_EQ(results[0].events[1].reference, original);
    EXPECT_EQ(results[0].events[0].reference->origin, (Vector2i{{1000, 0}}));
}

TEST(StraightenRouteEnds, PortOnTheLineOfTheFirstLegIsLeftAlone) {
    std::vector<OpticalRouterResult> results{offset_l_route(0)};
    const auto first = results[0].events[0].reference;
    ErrorHandler errors;
    builder().straighten_route_ends(results, port_names(), errors);
    EXPECT_EQ(results[0].events[0].reference, first);
}

TEST(StraightenRouteEnds, SBendNextToTheSourceIsDropped) {
    // Placed at (2000, 0), the section leaves at (5000, 400), already on the line of the source
    // port at y = 400. Without it the path can start at that exit and reach the port with a
    // straight.
    auto s = placed(s_bend_section(3000, 400), {{2000, 0}});
    std::vector<OpticalRouterResult> results{
        route(1, {{0, 400}}, 180, {{10000, 8000}}, 90,
              {endpoint({{1000, 0}}, 0), PathEvent{s, PathEventKind::s_bend, -1}, bend_at({{10000, 400}}, 0),
               endpoint({{10000, 8000}}, 90)})};
    ErrorHandler errors;
    builder().straighten_route_ends(results, port_names(), errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    ASSERT_EQ(results[0].events.size(), 3u);
    // The end takes over the exit of the dropped section, (2000 + 3000, 0 + 400), and gives up its
    // old x of 1000.
    EXPECT_EQ(results[0].events[0].reference->origin, (Vector2i{{5000, 400}}));
    EXPECT_EQ(results[0].events[0].reference->rotation, 0.0);
    EXPECT_EQ(results[0].events[1].kind, PathEventKind::bend90);
}

TEST(StraightenRouteEnds, SBendNextToTheTargetIsDropped) {
    // After the turn the path runs up x = 10000 into an S bend that moves it 400 to the left; the
    // target port lies on the line before the S bend.
    auto s = placed(s_bend_section(3000, 400), {{10000, 4000}}, 90);
    // Turned by 90 degrees, the exit offset (3000, 400) becomes (-400, 3000), so the section runs
    // from (10000, 4000) to (9600, 7000) and the path ends 400 beside the port. The source end is
    // already on the line of its port.
    std::vector<OpticalRouterResult> results{
        route(1, {{0, 0}}, 180, {{10000, 9000}}, 90,
              {endpoint({{0, 0}}, 0), bend_at({{10000, 0}}, 0), PathEvent{s, PathEventKind::s_bend, -1},
               endpoint({{9600, 8000}}, 90)})};
    ErrorHandler errors;
    builder().straighten_route_ends(results, port_names(), errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    ASSERT_EQ(results[0].events.size(), 3u);
    // Here the end takes over the entry of the dropped section, the mirror of the source case.
    EXPECT_EQ(results[0].events[2].reference->origin, (Vector2i{{10000, 4000}}));
    EXPECT_EQ(results[0].events[2].reference->rotation, 90.0);
    EXPECT_EQ(results[0].events[1].kind, PathEventKind::bend90);
}

// With no section between them the two ends move together, so one shift cannot suit ports at y =
// 300 and y = 500. The line of the target wins: both ends go to y = 500, and the offset of 200 at
// the source is left for the build to bridge.
TEST(StraightenRouteEnds, PathWithoutSectionsLinesUpWithTheTargetFirst) {
    std::vector<OpticalRouterResult> results{route(1, {{0, 300}}, 180, {{10000, 500}}, 0,
                                                   {endpoint({{1000, 0}}, 0), endpoint({{9000, 0}}, 0)})};
    ErrorHandler errors;
    builder().straighten_route_ends(results, port_names(), errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    EXPECT_EQ(results[0].events[0].reference->origin, (Vector2i{{1000, 500}}));
    EXPECT_EQ(results[0].events[1].reference->origin, (Vector2i{{9000, 500}}));
}

// A missing factory has to be noticed before crossings are inserted. Route 2 crosses route 1 at
// (4000, 0) and alone lists the crossing, so an insertion made too early would show as a third
// event in route 1.
TEST(MakeRouteSections, MissingFactoriesStopBeforeAnythingChanges) {
    struct Case {
        bool straight, s_bend;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{{false, true, "Straight route section requires a straight factory."},
                                           {true, false, "S-bend route section requires an S-bend factory."}}) {
        RouteBuilder b = builder();
        if (!c.straight) b.straight_factory = nullptr;
        if (!c.s_bend) b.s_bend_factory = nullptr;
        auto x = placed(crossing(), {{4000, 0}});
        std::vector<OpticalRouterResult> results{horizontal(1, 0, 10000, 0),
                                                 vertical(2, 4000, -6000, 6000, {crossing_at(x, 1)})};
        Component target("top", nullptr);
        ErrorHandler errors;
        make_route_sections(b, target, results, port_names(), errors, true);
        EXPECT_EQ(errors.message, c.message);
        EXPECT_EQ(results[0].events.size(), 2u);
        EXPECT_TRUE(target.references.empty());
    }
}

TEST(MakeRouteSections, SharedCrossingPlacedOnceBeforeTheRoutes) {
    auto x = placed(crossing(), {{4000, 0}});
    // A result marked as failed and one with a single event are passed over without an error; if
    // built, they would add names with 8 and 9 to the list below.
    OpticalRouterResult failed = horizontal(8, 0, 10000, 90000);
    failed.success = false;
    OpticalRouterResult short_one = horizontal(9, 0, 10000, 90000);
    short_one.events.resize(1);
    std::vector<OpticalRouterResult> results{horizontal(1, 0, 10000, 0),
                                             vertical(2, 4000, -6000, 6000, {crossing_at(x, 1)}), failed, short_one};
    Component target("top", nullptr);
    ErrorHandler errors;
    make_route_sections(builder(), target, results, port_names(), errors, true);
    ASSERT_EQ(errors.level, 0) << errors.message;
    std::vector<std::string> names;
    for (const auto& r : target.references) names.push_back(r->component->name);
    // The order is part of the check: the crossing first, then the routes in input order. The
    // crossing cuts route 1 at x = 4000 and route 2 at y = 0, so each route has two components,
    // the second with the suffix _1.
    EXPECT_EQ(names, (std::vector<std::string>{"crossing", "route_auto_1", "route_auto_1_1", "route_auto_2",
                                               "route_auto_2_1"}));
    EXPECT_EQ(target.references[0], x);
    EXPECT_EQ(target.ports.size(), 4u);
}

TEST(MakeRouteSections, FailingRouteLeavesTheTargetAsItWas) {
    auto x = placed(crossing(), {{4000, 0}});
    OpticalRouterResult broken = horizontal(3, 0, 10000, 50000);
    // The broken route stands last, behind two valid ones, so their components, ports and shared
    // crossing must be held back too.
    broken.target_port.reset();
    std::vector<OpticalRouterResult> results{horizontal(1, 0, 10000, 0),
                                             vertical(2, 4000, -6000, 6000, {crossing_at(x, 1)}), broken};
    Component target("top", nullptr);
    ErrorHandler errors;
    make_route_sections(builder(), target, results, port_names(), errors, true);
    EXPECT_EQ(errors.message, "Invalid route: missing endpoint ports.");
    EXPECT_TRUE(target.references.empty());
    EXPECT_TRUE(target.ports.empty());
    // The crossed route keeps its inserted crossing.
    EXPECT_EQ(results[0].num_crossings, 1);
}

TEST(StageRouteSections, TargetUntouchedUntilCommitAndAdditionsKeptOnFailure) {
    auto x = placed(crossing(), {{4000, 0}});
    OpticalRouterResult broken = horizontal(3, 0, 10000, 50000);
    broken.target_port.reset();
    Component target("top", nullptr);
    RouteAdditions additions;
    additions.references.push_back(placed(crossing(), {{0, 0}}));  // staged by an earlier step
    ErrorHandler errors;
    std::vector<OpticalRouterResult> failing{horizontal(1, 0, 10000, 0), broken};
    EXPECT_FALSE(stage_route_sections(builder(), target, failing, port_names(), additions, errors, true));
    EXPECT_EQ(errors.message, "Invalid route: missing endpoint ports.");
    // The failing call goes back to the state it was given, not to an empty one: the earlier entry
    // stays and nothing of route 1 remains.
    EXPECT_EQ(additions.references.size(), 1u);
    EXPECT_TRUE(additions.ports.empty());

    std::vector<OpticalRouterResult> results{horizontal(1, 0, 10000, 0),
                                             vertical(2, 4000, -6000, 6000, {crossing_at(x, 1)})};
    ErrorHandler clean;
    ASSERT_TRUE(stage_route_sections(builder(), target, results, port_names(), additions, clean, true))
        << clean.message;
    EXPECT_TRUE(target.references.empty());
    EXPECT_TRUE(target.ports.empty());
    // The earlier entry first, then the shared crossing once, then four route components.
    ASSERT_EQ(additions.references.size(), 6u);
    EXPECT_EQ(additions.references[1], x);
    EXPECT_EQ(additions.ports.size(), 4u);
    // Only this call changes the target; it hands over the earlier entry along with the new ones.
    additions.commit(target);
    EXPECT_EQ(target.references.size(), 6u);
    EXPECT_EQ(target.ports.size(), 4u);
}

TEST(MakeRouteSections, StraighteningOnlyWhenBothAllow) {
    for (bool straighten : {false, true}) {
        for (bool allow : {false, true}) {
            RouteBuilder b = builder();
            b.straighten_ends = straighten;
            // Made anew for each of the four combinations, because straightening changes the
            // results in place.
            std::vector<OpticalRouterResult> results{offset_l_route(300)};
            Component target("top", nullptr);
            ErrorHandler errors;
            make_route_sections(b, target, results, port_names(), errors, allow);
            ASSERT_EQ(errors.level, 0) << errors.message;
            // The bend rises to the line of the port only when the builder's setting and the last
            // argument of the call are both true; otherwise it stays at y = 0.
            EXPECT_EQ(results[0].events[1].reference->origin[1], straighten && allow ? 300 : 0);
        }
    }
}

}  // namespace
}  // namespace tessel::test_route_straightening
