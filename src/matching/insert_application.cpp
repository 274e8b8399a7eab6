// Applying a planned insert to a route: corners become router bends, a shallow dip two router S
// bends; the route builder later draws every straight between them.
#include "matching/insert_application.hpp"

#include <cmath>
#include <iterator>
#include <memory>
#include <utility>

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "layout/reference.hpp"
#include "matching/insert_corners.hpp"
#include "matching/insert_planning.hpp"
#include "matching/route_measure.hpp"
#include "routing/optical_router.hpp"
#include "routing/router_result.hpp"

namespace tessel {

namespace {

// A point given along and across an axis, in um, in database units; false when it does not fit.
bool axis_point(int32_t axis, double along, double across, Vector2i& out) {
    const double u = along * units_per_user_length;
    const double v = across * units_per_user_length;
    if (!std::isfinite(u) || !std::isfinite(v) || std::fabs(u) >= 9.2e18 || std::fabs(v) >= 9.2e18) return false;
    const int64_t a = std::llround(u);
    const int64_t b = std::llround(v);
    out = axis == 0 ? Vector2i{{a, b}} : Vector2i{{b, a}};
    return true;
}

// The two S bends of a shallow dip on the leg a -> b, placed by the router; false when either
// cannot be had.
bool shallow_events(const Vector2i& a, const Vector2i& b, const InsertPlan& plan, OpticalRouter& router,
                    std::vector<PathEvent>& events) {
    int32_t direction = 0;
    int32_t axis = 0;
    if (a[1] == b[1]) {
        direction = b[0] >= a[0] ? 0 : 180;
    } else if (a[0] == b[0]) {
        direction = b[1] > a[1] ? 90 : 270;
        axis = 1;
    } else {
        return false;  // a shallow dip needs an axis-aligned host leg
    }
    const double offset_units = plan.height * units_per_user_length;
    if (!std::isfinite(offset_units) || std::fabs(offset_units) >= 9.2e18) return false;
    const int64_t offset = std::llround(offset_units);

    const double u_a = double(axis == 0 ? a[0] : a[1]) * user_length_per_unit;
    const double u_b = double(axis == 0 ? b[0] : b[1]) * user_length_per_unit;
    const double level = double(axis == 0 ? a[1] : a[0]) * user_length_per_unit;  // the leg is flat: its baseline
    const double s = u_b > u_a ? 1.0 : -1.0;
    // The dip's flat bottom is `pitch` long, the whole dip `span`; the S bends fill the rest.
    const double half_bottom = s * plan.pitch / 2.0;
    const double half_span = s * plan.span / 2.0;
    const double c0 = plan.center - half_bottom, c1 = plan.center + half_bottom;
    const double e0 = plan.center - half_span, e1 = plan.center + half_span;

    Vector2i leave, bottom_start, bottom_end, rejoin;
    if (!axis_point(axis, e0, level, leave) || !axis_point(axis, c0, level + plan.height, bottom_start) ||
        !axis_point(axis, c1, level + plan.height, bottom_end) || !axis_point(axis, e1, level, rejoin))
        return false;
    std::shared_ptr<Reference> down = router.make_s_bend_reference(direction, offset, leave, bottom_start);
    if (!down) return false;
    std::shared_ptr<Reference> up = router.make_s_bend_reference(direction, offset, bottom_end, rejoin);
    if (!up) return false;
    events.push_back(PathEvent{std::move(down), PathEventKind::s_bend, -1});
    events.push_back(PathEvent{std::move(up), PathEventKind::s_bend, -1});
    return true;
}

}  // namespace

bool apply_insert(const OpticalRouterResult& route, const RouteMeasure& measure, const InsertPlan& plan,
                  OpticalRouter& router, int64_t grid, OpticalRouterResult& out, ErrorHandler& errors) {
    // A measure that does not hold the plan's leg (or its two ports) is not the plan's measure.
    if (!plan.planned || plan.leg >= measure.legs.size() || measure.legs[plan.leg].from + 1 >= measure.ports.size()) {
        errors.error("Cannot apply an insert that was not planned.");
        return false;
    }
    const RouteLeg& leg = measure.legs[plan.leg];
    // The first and last legs join the net's ports to the path's ends; events inserted before the
    // start endpoint or after the final one would stand outside the path.
    if (leg.event == 0 || leg.event >= route.events.size()) {
        errors.error("Cannot open the access connection of a route.");
        return false;
    }
    const Vector2i& a = measure.ports[leg.from].center;
    const Vector2i& b = measure.ports[leg.from + 1].center;

    std::vector<PathEvent> added;
    int32_t added_bends = 0;
    if (plan.kind == InsertKind::shallow) {
        if (!shallow_events(a, b, plan, router, added)) {
            errors.error("Cannot place a shallow insert.");
            return false;
        }
    } else {
        const std::vector<Vector2i> corners =
            plan.kind == InsertKind::trombone
                ? trombone_corners(a, b, plan.axis, plan.loops, plan.center, plan.span, plan.height, plan.pitch, grid)
                : staircase_corners(a, b, plan.axis, plan.center, plan.span, plan.height, grid);
        if (corners.empty() || !corner_events(corners, router, added)) {
            errors.error("Cannot place an insert corner.");
            return false;
        }
        added_bends = int32_t(added.size());
    }

    OpticalRouterResult changed = route;
    changed.events.insert(changed.events.begin() + std::ptrdiff_t(leg.event), std::make_move_iterator(added.begin()),
                          std::make_move_iterator(added.end()));
    changed.num_bends_90 += added_bends;
    out = std::move(changed);
    return true;
}

bool route_from_polyline(const OpticalRouterResult& route, const std::vector<Vector2i>& polyline,
                         const OpticalRouter& router, OpticalRouterResult& out) {
    if (polyline.size() < 3 || route.events.size() < 2) return false;
    const PathEvent& first = route.events.front();
    const PathEvent& last = route.events.back();
    if (first.kind != PathEventKind::endpoint || last.kind != PathEventKind::endpoint || !first.reference ||
        !last.reference)
        return false;
    std::vector<Vector2i> points = polyline;
    points.front() = first.reference->origin;
    points.back() = last.reference->origin;
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        if (points[i][0] != points[i + 1][0] && points[i][1] != points[i + 1][1]) return false;

    std::vector<PathEvent> corners;
    if (!corner_events(points, router, corners)) return false;

    OpticalRouterResult rebuilt = route;
    rebuilt.events.clear();
    rebuilt.events.reserve(corners.size() + 2);
    rebuilt.events.push_back(first);
    for (PathEvent& e : corners) rebuilt.events.push_back(std::move(e));
    rebuilt.events.push_back(last);
    rebuilt.num_crossings = 0;
    rebuilt.num_bends_45 = 0;
    rebuilt.num_bends_90 = int32_t(corners.size());
    out = std::move(rebuilt);
    return true;
}

bool routes_clear(const std::vector<OpticalRouterResult>& results, const std::vector<OpticalRouterResult>& trial,
                  const std::vector<std::size_t>& changed, const std::vector<std::vector<Polygon>>& footprints,
                  const RouteBuilder& builder, const SectionPortNames& port_names, ErrorHandler& errors) {
    const bool collide = builder.routes_collide(results, trial, changed, {}, {}, port_names, footprints, errors, nullptr);
    return !collide && !errors.has_error();
}

}  // namespace tessel
