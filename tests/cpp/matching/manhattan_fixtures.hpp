// Manhattan routes for the matching strategies' tests: routes of small two-port pieces (straights
// and sharp-cornered bends of a 0.05 um turn) between ports "P0" and "P1", stubs that a `reshape`
// callable rebuilds through waypoints, and a measure that adds up the pieces' path lengths.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geometry_fixtures.hpp"
#include "matching/route_sections.hpp"
#include "matching/splice_records.hpp"

namespace tessel::manhattan_fixtures {

using geometry_fixtures::at;
using geometry_fixtures::exact_port;
using geometry_fixtures::NamedParametricData;

// How far a corner piece reaches along each of its legs (um).
inline constexpr double corner_reach = 0.05;

inline double travel_angle(const Vector2d& from, const Vector2d& to) {
    return std::fabs(to[0] - from[0]) >= std::fabs(to[1] - from[1]) ? (to[0] > from[0] ? 0.0 : 180.0)
                                                                   : (to[1] > from[1] ? 90.0 : 270.0);
}

// A piece entering at `p` travelling `in` degrees and leaving at `q` travelling `out` degrees, in the
// route's own frame, with a thin outline over its extent.
inline std::shared_ptr<Reference> piece(const Vector2d& p, const Vector2d& q, double in, double out) {
    auto c = std::make_shared<Component>("piece", nullptr);
    c->ports["A"] = exact_port(at(p[0], p[1]), in);
    c->ports["B"] = exact_port(at(q[0], q[1]), std::fmod(out + 180.0, 360.0));
    c->structures[Layer{1, 0}].push_back(geometry_fixtures::outline(
        at(std::min(p[0], q[0]) - 0.25, std::min(p[1], q[1]) - 0.25),
        at(std::max(p[0], q[0]) + 0.25, std::max(p[1], q[1]) + 0.25)));
    return std::make_shared<Reference>(c);
}

// Replaces the references of `component` by pieces along the Manhattan polyline `points`, every
// interior corner cut by a corner piece.
inline void fill_pieces(Component& component, const std::vector<Vector2d>& points) {
    component.references.clear();
    std::vector<Vector2d> line;
    for (const Vector2d& p : points)
        if (line.empty() || std::hypot(p[0] - line.back()[0], p[1] - line.back()[1]) > 1e-9) line.push_back(p);
    if (line.size() < 2) return;
    Vector2d from = line.front();
    for (std::size_t i = 1; i + 1 < line.size(); ++i) {
        const Vector2d& corner = line[i];
        const double in = travel_angle(line[i - 1], corner), out = travel_angle(corner, line[i + 1]);
        const Vector2d u{{std::cos(in * M_PI / 180.0), std::sin(in * M_PI / 180.0)}};
        const Vector2d v{{std::cos(out * M_PI / 180.0), std::sin(out * M_PI / 180.0)}};
        const Vector2d enter{{std::round((corner[0] - corner_reach * u[0]) * 1e5) / 1e5,
                              std::round((corner[1] - corner_reach * u[1]) * 1e5) / 1e5}};
        const Vector2d leave{{std::round((corner[0] + corner_reach * v[0]) * 1e5) / 1e5,
                              std::round((corner[1] + corner_reach * v[1]) * 1e5) / 1e5}};
        if (in == out) continue;  // collinear point: no corner
        component.references.push_back(piece(from, enter, in, in));
        component.references.push_back(piece(enter, leave, in, out));
        from = leave;
    }
    component.references.push_back(piece(from, line.back(), travel_angle(from, line.back()),
                                         travel_angle(from, line.back())));
}

inline Vector2d user(const Vector2i& p) { return Vector2d{{p[0] * 1e-5, p[1] * 1e-5}}; }

inline std::shared_ptr<Component> manhattan_route(const std::vector<Vector2d>& points, std::string name = "route") {
    auto r = geometry_fixtures::route(at(points.front()[0], points.front()[1]), at(points.back()[0], points.back()[1]),
                                      std::move(name));
    fill_pieces(*r, points);
    return r;
}

// Path length of the pieces, nested components included: the sum of each piece's |dx| + |dy|; a
// piece measured alone is its own length.
inline double manhattan_length(const Component& component) {
    if (component.references.empty()) {
        std::vector<Vector2d> ends;
        for (const auto& [name, port] : component.ports) ends.push_back(user(port->center));
        return ends.size() == 2 ? std::fabs(ends[1][0] - ends[0][0]) + std::fabs(ends[1][1] - ends[0][1]) : 0.0;
    }
    double total = 0.0;
    for (const auto& reference : component.references)
        if (reference && reference->component) total += manhattan_length(*reference->component);
    return total;
}

// The Manhattan path from `from` through the waypoints to `to`, leaving `from` along `axis` and
// keeping each heading until the next waypoint's coordinate on it is reached.
inline std::vector<Vector2d> manhattan_through(const Vector2d& from, const std::vector<Vector2d>& waypoints,
                                               const Vector2d& to, int axis) {
    std::vector<Vector2d> path{from};
    std::vector<Vector2d> targets = waypoints;
    targets.push_back(to);
    for (const Vector2d& q : targets) {
        const Vector2d p = path.back();
        const int other = 1 - axis;
        if (std::fabs(q[axis] - p[axis]) > 1e-9) {
            Vector2d turn = p;
            turn[axis] = q[axis];
            path.push_back(turn);
            if (std::fabs(q[other] - p[other]) > 1e-9) {
                path.push_back(q);
                axis = other;
            }
        } else if (std::fabs(q[other] - p[other]) > 1e-9) {
            path.push_back(q);
            axis = other;
        }
    }
    return path;
}

// The callables of a context over such routes, with counts of their calls.
struct Callables {
    int sections_made = 0;
    int reshapes = 0;
    bool refuse_sections = false;
    std::vector<std::vector<Vector2d>> last_waypoints;
};

// A context whose `measure` is the Manhattan length, whose `make_section` makes a parametric stub
// (ports "P0", "P1") holding one straight, and whose `reshape` rebuilds a stub through waypoints.
inline void use_callables(SpliceContext& context, const std::shared_ptr<Callables>& calls) {
    context.measure = [](const std::shared_ptr<Component>& route) { return route ? manhattan_length(*route) : 0.0; };
    context.make_section = [calls](const Port& a, const Port& b, double) -> std::shared_ptr<Component> {
        ++calls->sections_made;
        if (calls->refuse_sections) return nullptr;
        auto stub = std::make_shared<Component>("stub", nullptr);
        stub->parametric_data = std::make_shared<NamedParametricData>("stub");
        stub->ports["P0"] = std::make_shared<Port>(a);
        stub->ports["P1"] = std::make_shared<Port>(b);
        fill_pieces(*stub, {user(a.center), user(b.center)});
        return stub;
    };
    context.reshape = [calls](const std::shared_ptr<Component>& stub, const std::vector<Vector2d>& waypoints) {
        ++calls->reshapes;
        calls->last_waypoints.push_back(waypoints);
        const Vector2d a = user(stub->ports.at("P0")->center), b = user(stub->ports.at("P1")->center);
        const int axis = std::fabs(b[0] - a[0]) >= std::fabs(b[1] - a[1]) ? 0 : 1;
        fill_pieces(*stub, manhattan_through(a, waypoints, b, axis));
        return true;
    };
}

// An entry as the driver makes it: polyline, radius, deficit for `target`, and an insert cell.
inline SpliceEntry make_entry(const SpliceContext& context, std::size_t route_index, double target, double radius,
                              double min_length, double first_margin) {
    SpliceEntry entry;
    entry.route_index = route_index;
    entry.route = context.routes[route_index];
    recover_route_polyline(*entry.route, entry.polyline);
    entry.target = target;
    entry.radius = radius;
    entry.deficit = target - context.measure(entry.route);
    entry.cell = find_insert_cell(*entry.route, min_length, first_margin);
    return entry;
}

}  // namespace tessel::manhattan_fixtures
