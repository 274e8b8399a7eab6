// Wire outlines and via footprints of electrical routes, and their clearance to obstacles.
#include "electrical/route_metal.hpp"

#include <algorithm>
#include <cassert>
#include <limits>

#include "core/error_handler.hpp"
#include "core/grid.hpp"
#include "core/saturating.hpp"
#include "electrical/electrical_predicates.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/obstacle_window.hpp"
#include "geometry/boolean_operation.hpp"
#include "geometry/rings.hpp"
#include "layout/path.hpp"
#include "layout/polygon_sets.hpp"

namespace tessel {

namespace {

// Saturates at the ends of the coordinate range, because a wrapped limit would turn the box inside
// out and the overlap tests would then miss real neighbours.
Box2i grown_box(Box2i box, int64_t margin) {
    box.min[0] = saturating_add(box.min[0], -margin);
    box.min[1] = saturating_add(box.min[1], -margin);
    box.max[0] = saturating_add(box.max[0], margin);
    box.max[1] = saturating_add(box.max[1], margin);
    return box;
}

GridSettings settings_of(const ElectricalRouter& router) { return GridSettings{router.grid, GridSettings{}.tolerance}; }

// The outline of a wire of the rule's width along points (at least two): flat ends exactly at the
// first and last point, no profile scaling, joins bevelled where a mitre would reach past 1.1
// widths. An empty polygon after a reported error.
Polygon wire_outline(const ElectricalRouter& router, const std::vector<Vector2i>& points, int64_t rule,
                     ErrorHandler& errors) {
    // The rule is only asserted, so callers have to pass a valid one; path_is_clear checks it
    // beforehand.
    assert(rule >= 0 && static_cast<size_t>(rule) < router.mesh.rules.size());
    const int64_t width = router.mesh.rules[static_cast<size_t>(rule)].width;
    Path path(settings_of(router), points.front(), width, 0, {0.0, 0.0}, {false, false}, false);
    for (size_t i = 1; i < points.size(); ++i) {
        path.segment_to(points[i], false, false, 1.1, 0, 10000, nullptr, nullptr, errors);
        if (errors.has_error()) return Polygon();
    }
    // This step also receives the error handler, so callers test `errors` before they use the
    // returned polygon.
    return path.to_polygon(errors);
}

}  // namespace

// The result has one list per rule, empty where nothing is drawn, with wires ahead of via
// footprints. After an error it has no lists at all, so callers must check `errors` before
// indexing by rule.
RuleMetal route_metal(const ElectricalRouter& router, const ElectricalRoute& route, ErrorHandler& errors) {
    if (errors.has_error()) return {};
    const size_t rules = router.mesh.rules.size();
    RuleMetal metal(rules);
    for (size_t i = 0; i < route.paths.size() && i < route.path_rules.size(); ++i) {
        const auto& points = route.paths[i];
        // A path of fewer than two points has no segment and draws nothing.
        if (points.size() < 2) continue;
        Polygon outline = wire_outline(router, points, route.path_rules[i], errors);
        if (errors.has_error()) return {};
        metal[static_cast<size_t>(route.path_rules[i])].push_back(std::move(outline));
    }
    for (const ElectricalRouteVia& placed : route.vias) {
        assert(placed.via >= 0 && static_cast<size_t>(placed.via) < router.vias.size());
        // The footprint values reach from the centre to each side: a via at (100, 50) with
        // footprint 10 by 20 covers 90 to 110 and 30 to 70.
        const ElectricalVia& via = router.vias[static_cast<size_t>(placed.via)];
        const Box2i footprint{{{placed.x - via.footprint_x, placed.y - via.footprint_y}},
                              {{placed.x + via.footprint_x, placed.y + via.footprint_y}}};
        // A mask of 5 has bits 0 and 2 set and puts the footprint on rules 0 and 2. Rules from 32
        // up get no via metal.
        for (size_t rule = 0; rule < rules && rule < 32; ++rule)
            if ((via.metal_layers >> rule) & 1u) metal[rule].push_back(box_polygon(footprint, router.grid));
    }
    return metal;
}

// Adds the net's own metal to what its route draws. Own metal with a rule outside the mesh is
// skipped, whereas the rules of the route's paths have to be valid.
RuleMetal net_metal(const ElectricalRouter& router, const ElectricalNet& net, const ElectricalRoute& route,
                    ErrorHandler& errors) {
    RuleMetal metal = route_metal(router, route, errors);
    if (errors.has_error()) return {};
    for (const auto& [rule, polygon] : net.own_metal)
        if (rule >= 0 && static_cast<size_t>(rule) < metal.size()) metal[static_cast<size_t>(rule)].push_back(polygon);
    return metal;
}

// Grows each wire by its spacing and returns the parts that overlap obstacles of the same rule;
// vias are not tested here. An empty result means no collision only if `errors` is clear, since a
// failure returns an empty list too.
std::vector<Polygon> planned_route_collisions(const ElectricalRouter& router, const ElectricalRoute& route,
                                              int64_t group, ErrorHandler& errors) {
    std::vector<Polygon> violations;
    if (errors.has_error()) return violations;
    const GridSettings settings = settings_of(router);
    for (size_t i = 0; i < route.paths.size() && i < route.path_rules.size(); ++i) {
        const auto& points = route.paths[i];
        if (points.size() < 2) continue;
        const size_t rule = static_cast<size_t>(route.path_rules[i]);
        assert(rule < router.mesh.rules.size());
        const ElectricalRule& spec = router.mesh.rules[rule];
        // With width 40 and spacing 20, a path from (0, 0) to (100, 0) gets a window from -60 to
        // 160 and -60 to 60. The straight wire grown by its spacing reaches only 40 sideways, so
        // it lies inside.
        const Box2i window = grown_box(points_bounds(points), saturating_add(spec.width, spec.spacing));

        // An obstacle listed in several buckets is still one candidate.
        std::vector<Polygon> candidates;
        if (rule < router.mesh.obstacles.size()) {
            const auto& obstacles = router.mesh.obstacles[rule];
            std::vector<bool> taken(obstacles.size(), false);
            visit_obstacle_candidates(router.mesh, static_cast<int64_t>(rule), window, [&](int64_t index) {
                const size_t k = static_cast<size_t>(index);
                // The walk checks its indices against obstacle_boxes, so they are checked again
                // here against the separate polygon list.
                if (k < obstacles.size() && !taken[k]) {
                    taken[k] = true;
                    candidates.push_back(obstacles[k]);
                }
                // Returning true keeps the walk going: all candidates are collected before the
                // intersection.
                return true;
            });
        }
        // Leaving early spares paths with no obstacle nearby the outline and the polygon
        // operations.
        if (candidates.empty()) continue;

        Polygon outline = wire_outline(router, points, static_cast<int64_t>(rule), errors);
        if (errors.has_error()) return {};
        const std::vector<Polygon> wire{std::move(outline)};
        std::vector<Polygon> overlap = boolean_polygons(offset_polygons(wire, spec.spacing, false, settings),
                                                        candidates, boolean_intersection, settings);

        // Only when there is a violation at all is it worth taking out the wire's own landing metal.
        if (!overlap.empty() && rule < router.own_metal_polygons.size() && rule < router.own_metal_boxes.size() &&
            rule < router.own_metal_groups.size()) {
            const auto& polygons = router.own_metal_polygons[rule];
            const auto& boxes = router.own_metal_boxes[rule];
            const auto& groups = router.own_metal_groups[rule];
            std::vector<Polygon> own;
            // Metal of any net in the group counts as own, and the box test keeps distant pieces
            // out of the difference.
            for (size_t k = 0; k < polygons.size() && k < boxes.size() && k < groups.size(); ++k)
                if (groups[k] == group && boxes_overlap_strictly(boxes[k], window)) own.push_back(polygons[k]);
            if (!own.empty()) {
                // Own metal is cut from the bare wire before growing, so the remaining wire still
                // keeps its full spacing. If own metal covers 0 to 30 of a wire from 0 to 100, the
                // rest starts at 30 and, with spacing 20, is tested from 10 onwards.
                const std::vector<Polygon> rest = boolean_polygons(wire, own, boolean_difference, settings);
                overlap = boolean_polygons(offset_polygons(rest, spec.spacing, false, settings), candidates,
                                           boolean_intersection, settings);
            }
        }
        for (Polygon& polygon : overlap) violations.push_back(std::move(polygon));
    }
    return violations;
}

// Tests the path against the mesh obstacles first, then against the metal of nets in other groups,
// where metal[net][rule] holds polygons. `groups` is indexed by net and must use the same group
// numbers that index_own_metal stored, or the path's landing metal is not recognised as its own.
// Any error gives false, so a failed test never passes as a clear path.
bool ElectricalRouter::path_is_clear(const std::vector<Vector2i>& points, int64_t rule, uint64_t net,
                                     const std::vector<int64_t>& groups, const std::vector<RuleMetal>& metal,
                                     ErrorHandler& errors) const {
    if (errors.has_error() || rule < 0 || static_cast<size_t>(rule) >= mesh.rules.size() || net >= groups.size())
        return false;
    ElectricalRoute candidate;
    candidate.paths.push_back(points);
    candidate.path_rules.push_back(rule);
    const int64_t group = groups[net];
    // The collision list is also empty after an error, so `errors` is read after the call to tell
    // the two apart.
    if (!planned_route_collisions(*this, candidate, group, errors).empty() || errors.has_error()) return false;
    const RuleMetal drawn = route_metal(*this, candidate, errors);
    if (errors.has_error()) return false;
    // Has to come before points.front() below, which needs at least one point.
    if (points.empty()) return true;

    const size_t r = static_cast<size_t>(rule);
    const GridSettings settings = settings_of(*this);
    // The candidate alone carries the spacing, so the other nets' metal is compared ungrown;
    // growing both would demand twice the distance.
    const std::vector<Polygon> grown = offset_polygons(drawn[r], mesh.rules[r].spacing, false, settings);
    // Starts at the first point and widens to enclose the grown wire, giving a cheap box test
    // ahead of the polygon intersection.
    Box2i reach{points.front(), points.front()};
    for (const Polygon& polygon : grown) {
        const Box2i b = polygon.bounds();
        reach.min[0] = std::min(reach.min[0], b.min[0]);
        reach.min[1] = std::min(reach.min[1], b.min[1]);
        reach.max[0] = std::max(reach.max[0], b.max[0]);
        reach.max[1] = std::max(reach.max[1], b.max[1]);
    }
    for (size_t other = 0; other < metal.size() && other < groups.size(); ++other) {
        // Nets of the same group may touch. A net whose metal has no list for this rule, such as
        // an empty result, is passed over.
        if (groups[other] == group || r >= metal[other].size()) continue;
        for (const Polygon& polygon : metal[other][r]) {
            if (!boxes_overlap_strictly(polygon.bounds(), reach)) continue;
            if (!boolean_polygons(grown, {polygon}, boolean_intersection, settings).empty()) return false;
        }
    }
    return true;
}

}  // namespace tessel
