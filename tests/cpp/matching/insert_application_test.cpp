// Planned inserts applied to copies of hand-made routes, routes rebuilt along polylines, and the
// collision test of trial routes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apply_fixtures.hpp"
#include "core/error_handler.hpp"
#include "layout/reference.hpp"
#include "matching/insert_application.hpp"
#include "matching/insert_corners.hpp"
#include "matching/insert_planning.hpp"
#include "routing/router_result.hpp"

namespace tessel::test_insert_application {
namespace {

using apply_fixtures::um;
using apply_fixtures::um_points;

// In database units, of which 100000 make 1 um, so corners snap to 0.001 um.
constexpr int64_t grid = 100;

// A trombone plan on the middle leg of a straight route from (0, 0) to (100, 0) um.
InsertPlan trombone_plan(int32_t loops) {
    // Plan lengths are in um, while routes and corners use database units. The span follows from
    // the loops: one loop takes 15 um and two take 3 * 15 = 45, the value the corner test passes
    // to `trombone_corners`. Leg 1 is the one between the two access legs, 0 and 2.
    InsertPlan plan;
    plan.planned = true;
    plan.leg = 1;
    plan.kind = InsertKind::trombone;
    plan.loops = loops;
    plan.center = 50;
    plan.span = (2 * loops - 1) * 15.0;
    plan.height = 10;
    plan.pitch = 15;
    plan.axis = 0;
    return plan;
}

// 10000000 database units are the 100 um of the plan. The route holds just its two endpoint
// events, so any event between them after an insert is new.
OpticalRouterResult straight_route() { return route_fixtures::horizontal(7, 0, 10000000, 0); }

// The expected bends come from the corner functions called directly, so this checks where the
// events are spliced in and how they are counted, not the shape of the corners themselves.
TEST(ApplyInsert, CornerInsertsGoBeforeTheEventEndingTheHostLeg) {
    OpticalRouter router = apply_fixtures::router(50000);
    const OpticalRouterResult route = straight_route();
    const RouteMeasure measure = apply_fixtures::straight_measure(route);
    struct Case {
        const char* what;
        InsertPlan plan;
        std::vector<Vector2i> corners;
    };
    // Starts from the one-loop trombone and changes only kind and span. The leftover `loops` and
    // `pitch` have no counterpart among the arguments of `staircase_corners`.
    InsertPlan staircase = trombone_plan(1);
    staircase.kind = InsertKind::staircase;
    staircase.span = 25;
    const std::vector<Case> cases{
        {"two-loop trombone", trombone_plan(2),
         trombone_corners(um(0, 0), um(100, 0), 0, 2, 50, 45, 10, 15, grid)},
        {"staircase", staircase, staircase_corners(um(0, 0), um(100, 0), 0, 50, 25, 10, grid)},
    };
    for (const Case& c : cases) {
        OpticalRouterResult out;
        ErrorHandler errors;
        ASSERT_TRUE(apply_insert(route, measure, c.plan, router, grid, out, errors)) << c.what << errors.message;
        EXPECT_EQ(errors.level, 0) << c.what;
        // The corner list includes both ends of the leg, where nothing turns, so two corners yield
        // no bend.
        const std::size_t added = c.corners.size() - 2;  // 8 and 6 bends
        EXPECT_EQ(out.num_bends_90, route.num_bends_90 + int32_t(added)) << c.what;
        ASSERT_EQ(out.events.size(), route.events.size() + added) << c.what;
        // Compares pointers: the endpoints of the new route are the same reference objects as in
        // the input, not rebuilt ones.
        EXPECT_EQ(out.events.front().reference, route.events.front().reference) << c.what;
        EXPECT_EQ(out.events.back().reference, route.events.back().reference) << c.what;
        std::vector<PathEvent> expected;
        ASSERT_TRUE(corner_events(c.corners, router, expected));
        for (std::size_t i = 0; i < added; ++i) {
            // The bends start right after the first endpoint, at index 1, and the closing endpoint
            // moves back by `added`.
            const PathEvent& e = out.events[1 + i];
            EXPECT_EQ(e.kind, PathEventKind::bend90) << c.what;
            EXPECT_EQ(e.crossed_net, -1) << c.what;
            // Placement is compared by value, because the expected events hold references of their
            // own.
            EXPECT_EQ(e.reference->origin, expected[i].reference->origin) << c.what << " bend " << i;
            EXPECT_EQ(e.reference->rotation, expected[i].reference->rotation) << c.what << " bend " << i;
            EXPECT_EQ(e.reference->x_reflection, expected[i].reference->x_reflection) << c.what << " bend " << i;
        }
        EXPECT_EQ(out.net_key, route.net_key);
        EXPECT_EQ(route.events.size(), 2u) << "the input route stays as it was";
    }
}

TEST(ApplyInsert, ShallowDipIsTwoRouterSBends) {
    // A dip 0.01 um deep: the S bends run from 40 to 45 um and from 55 to 60 um.
    OpticalRouter router = apply_fixtures::router(500, true, 500000);
    const OpticalRouterResult route = straight_route();
    // The span of 20 um around 50 runs from 40 to 60 and the pitch of 10 leaves a floor from 45 to
    // 55. Each S bend gets (20 - 10) / 2 = 5 um, which is the 500000 given to the router. The
    // depth of 0.01 um is 1000 database units.
    InsertPlan plan = trombone_plan(1);
    plan.kind = InsertKind::shallow;
    plan.span = 20;
    plan.pitch = 10;
    plan.height = 0.01;
    OpticalRouterResult out;
    ErrorHandler errors;
    ASSERT_TRUE(apply_insert(route, apply_fixtures::straight_measure(route), plan, router, grid, out, errors))
        << errors.message;
    // S bends are not counted as 90-degree bends, so this total must not move.
    EXPECT_EQ(out.num_bends_90, route.num_bends_90);
    ASSERT_EQ(out.events.size(), 4u);
    const std::vector<std::array<Vector2i, 2>> ends{{um(40, 0), um(45, 0.01)}, {um(55, 0.01), um(60, 0)}};
    for (std::size_t i = 0; i < 2; ++i) {
        const PathEvent& e = out.events[1 + i];
        EXPECT_EQ(e.kind, PathEventKind::s_bend);
        EXPECT_EQ(e.crossed_net, -1);
        // Ports are read through the placed reference, so their centers are in route coordinates
        // and can be compared with the dip directly. The size checks guard the index 0 below.
        const std::vector<Port> in = e.reference->get_port("in"), exit = e.reference->get_port("out");
        ASSERT_EQ(in.size(), 1u);
        ASSERT_EQ(exit.size(), 1u);
        EXPECT_EQ(in[0].center, ends[i][0]) << i;
        EXPECT_EQ(exit[0].center, ends[i][1]) << i;
    }
}

// A refusal must report at error level and leave `out` as the caller passed it, so a failed insert
// can never pass for a partly built route.
TEST(ApplyInsert, RefusalsReportAndLeaveTheOutRouteAlone) {
    const OpticalRouterResult route = straight_route();
    const RouteMeasure measure = apply_fixtures::straight_measure(route);
    const std::string not_planned = "Cannot apply an insert that was not planned.";
    const std::string access = "Cannot open the access connection of a route.";
    struct Case {
        const char* what;
        InsertPlan plan;
        bool s_bends;
        std::string message;
    };
    // Each case breaks a valid one-loop plan in one respect, plus the kind where the S bends are
    // concerned, which ties every message to its cause.
    auto plan_with = [](auto change) {
        InsertPlan p = trombone_plan(1);
        change(p);
        return p;
    };
    // Legs run from 0 to 2: index 3 counts as not planned, while 0 and 2 exist but are access
    // connections and get their own message. The flat rise of 0.0002 um is 20 database units and
    // rounds to 0 on the grid of 100. A height of 1e16 um would be 1e21 database units, beyond the
    // int64 limit of about 9.2e18; S bends are enabled there so that only the range can cause the
    // refusal.
    const std::vector<Case> cases{
        {"not planned", plan_with([](InsertPlan& p) { p.planned = false; }), false, not_planned},
        {"leg past the legs", plan_with([](InsertPlan& p) { p.leg = 3; }), false, not_planned},
        {"final access leg", plan_with([](InsertPlan& p) { p.leg = 2; }), false, access},
        {"first access leg", plan_with([](InsertPlan& p) { p.leg = 0; }), false, access},
        // A rise of nothing leaves coincident corners, which no bend can turn.
        {"flat trombone", plan_with([](InsertPlan& p) { p.height = 0.0002; }), false,
         "Cannot place an insert corner."},
        {"axis off the leg", plan_with([](InsertPlan& p) { p.axis = 5; }), false, "Cannot place an insert corner."},
        {"shallow without S bends", plan_with([](InsertPlan& p) { p.kind = InsertKind::shallow; }), false,
         "Cannot place a shallow insert."},
        {"shallow beyond int64", plan_with([](InsertPlan& p) { p.kind = InsertKind::shallow, p.height = 1e16; }),
         true, "Cannot place a shallow insert."},
    };
    for (const Case& c : cases) {
        OpticalRouter router = apply_fixtures::router(500, c.s_bends);
        OpticalRouterResult out;
        // A marker value: if it survives the call, the refusal wrote nothing to `out`.
        out.net_key = 99;
        ErrorHandler errors;
        EXPECT_FALSE(apply_insert(route, measure, c.plan, router, grid, out, errors)) << c.what;
        EXPECT_EQ(errors.level, ErrorHandler::error_level) << c.what;
        EXPECT_EQ(errors.message, c.message) << c.what;
        EXPECT_EQ(out.net_key, 99u) << c.what;
        EXPECT_TRUE(out.events.empty()) << c.what;
    }
    // A measure that lacks the ports of the plan's leg is not the plan's measure.
    RouteMeasure short_measure = measure;
    // Only the first two ports remain, too few for leg 1, and this is reported with the same
    // message as an unplanned insert.
    short_measure.ports.erase(short_measure.ports.begin() + 2, short_measure.ports.end());
    OpticalRouter router = apply_fixtures::router();
    OpticalRouterResult out;
    ErrorHandler errors;
    EXPECT_FALSE(apply_insert(route, short_measure, trombone_plan(1), router, grid, out, errors));
    EXPECT_EQ(errors.message, not_planned);
}

TEST(RouteFromPolyline, RebuildsBetweenTheRouteEnds) {
    const OpticalRouter router = apply_fixtures::router(50000);
    // A route from (0, 0) to (100, 50) um through a crossing; the polyline's ends are only
    // placeholders for the route's own.
    OpticalRouterResult route =
        route_fixtures::route(3, um(0, 0), 180, um(100, 50), 0,
                              {route_fixtures::endpoint(um(0, 0), 0),
                               route_fixtures::crossing_at(route_fixtures::placed(route_fixtures::crossing(), um(30, 0)), 4),
                               route_fixtures::endpoint(um(100, 50), 0)});
    // Set so that the zero expected later proves the count is made anew and not carried over from
    // the input route.
    route.num_bends_45 = 2;
    // The outer points (-7, -7) and (123, 456) would give diagonal legs. With the route's own ends
    // (0, 0) and (100, 50) in their place, every leg is parallel to an axis and two corners
    // remain.
    const std::vector<Vector2i> polyline = um_points({{-7, -7}, {50, 0}, {50, 50}, {123, 456}});
    OpticalRouterResult out;
    ASSERT_TRUE(route_from_polyline(route, polyline, router, out));
    EXPECT_EQ(out.num_crossings, 0);
    EXPECT_EQ(out.num_bends_45, 0);
    EXPECT_EQ(out.num_bends_90, 2);
    // Two kept endpoints around two new bends; the crossing between the old endpoints is dropped.
    ASSERT_EQ(out.events.size(), 4u);
    EXPECT_EQ(out.events.front().reference, route.events.front().reference);
    EXPECT_EQ(out.events.back().reference, route.events.back().reference);
    std::vector<PathEvent> expected;
    ASSERT_TRUE(corner_events(um_points({{0, 0}, {50, 0}, {50, 50}, {100, 50}}), router, expected));
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(out.events[1 + i].kind, PathEventKind::bend90);
        EXPECT_EQ(out.events[1 + i].reference->origin, expected[i].reference->origin);
    }
    EXPECT_EQ(route.events.size(), 3u);
}

// The function takes no error handler, so the return value is the sole sign of refusal, and `out`
// must again stay untouched.
TEST(RouteFromPolyline, RefusesWithoutReporting) {
    const OpticalRouter router = apply_fixtures::router();
    const OpticalRouterResult route = route_fixtures::route(
        3, um(0, 0), 180, um(100, 50), 0, {route_fixtures::endpoint(um(0, 0), 0), route_fixtures::endpoint(um(100, 50), 0)});
    OpticalRouterResult no_end = route;
    no_end.events.back().kind = PathEventKind::bend90;
    OpticalRouterResult one_event = route;
    one_event.events.resize(1);
    struct Case {
        const char* what;
        // Held by reference, so the routes above must outlive the list of cases.
        const OpticalRouterResult& route;
        std::vector<std::array<double, 2>> polyline;
    };
    // The end off the last corner fails because (100, 40) is replaced by the route's end (100,
    // 50), which turns the leg from (50, 40) into a diagonal. The last two polylines have only
    // axis-parallel legs; there the events of the route are at fault.
    const std::vector<Case> cases{
        {"two points", route, {{0, 0}, {100, 50}}},
        {"diagonal pair", route, {{0, 0}, {60, 10}, {100, 50}}},
        {"end off the last corner", route, {{0, 0}, {50, 0}, {50, 40}, {100, 40}}},
        {"last event no endpoint", no_end, {{0, 0}, {100, 0}, {100, 50}}},
        {"one event", one_event, {{0, 0}, {100, 0}, {100, 50}}},
    };
    for (const Case& c : cases) {
        OpticalRouterResult out;
        out.net_key = 99;
        EXPECT_FALSE(route_from_polyline(c.route, um_points(c.polyline), router, out)) << c.what;
        EXPECT_EQ(out.net_key, 99u) << c.what;
    }
}

TEST(RoutesClear, ChangedRoutesAgainstTheOthers) {
    using namespace route_fixtures;
    const RouteBuilder b = builder();
    // The changed list holds positions, not net keys: `{1}` below means the second route, whose
    // key is 2. Footprints are stored in the same order as the results.
    const std::vector<OpticalRouterResult> results{horizontal(1, 0, 10000, 0), horizontal(2, 0, 10000, 200000)};
    std::vector<std::vector<Polygon>> footprints;
    ErrorHandler scratch;
    // Errors gather in one handler over the loop and are checked once after it, before any
    // footprint is relied on.
    for (const OpticalRouterResult& r : results) footprints.push_back(b.route_footprint(r, port_names(), scratch));
    ASSERT_EQ(scratch.level, 0) << scratch.message;
    struct Case {
        const char* what;
        int64_t moved_y;
        bool clear;
    };
    for (const Case& c : std::vector<Case>{{"moved away", 400000, true}, {"onto the other route", 10000, false}}) {
        std::vector<OpticalRouterResult> trial = results;
        trial[1] = horizontal(2, 0, 10000, c.moved_y);
        ErrorHandler errors;
        EXPECT_EQ(routes_clear(results, trial, {1}, footprints, b, port_names(), errors), c.clear) << c.what;
        // A collision is an ordinary negative answer and leaves the handler at level 0.
        EXPECT_EQ(errors.level, 0) << c.what;
    }
    // A trial route that cannot be built is no clear route.
    std::vector<OpticalRouterResult> trial = results;
    // Cutting the route down to one event removes its closing endpoint. The answer is again false,
    // but now with an error, which is how a caller tells an unbuildable route from a colliding
    // one.
    trial[1].events.resize(1);
    ErrorHandler errors;
    EXPECT_FALSE(routes_clear(results, trial, {1}, footprints, b, port_names(), errors));
    EXPECT_EQ(errors.level, ErrorHandler::error_level);
}

}  // namespace
}  // namespace tessel::test_insert_application
