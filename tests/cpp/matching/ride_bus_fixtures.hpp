// Hand-built routes for the bus-ride and matching driver tests: a fan of Manhattan routes whose corners are small
// 90-degree bends, stubs that a test reshape lays through the waypoints it is given, and a measure
// that adds the Manhattan lengths of the sections. Coordinates in um.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "geometry_fixtures.hpp"
#include "layout/reference.hpp"
#include "matching/splice_records.hpp"

namespace tessel::ride_bus_fixtures {

using geometry_fixtures::at;

inline Vector2d user(const Vector2i& p) { return Vector2d{{double(p[0]) * 1e-5, double(p[1]) * 1e-5}}; }

inline double direction_of(const Vector2d& d) { return std::atan2(d[1], d[0]) * 180.0 / 3.14159265358979323846; }

// A thin bar from p to q (axis-aligned), 0.5 wide.
inline std::shared_ptr<Polygon> bar(const Vector2d& p, const Vector2d& q) {
    const double x0 = std::min(p[0], q[0]) - (p[0] == q[0] ? 0.25 : 0.0);
    const double x1 = std::max(p[0], q[0]) + (p[0] == q[0] ? 0.25 : 0.0);
    const double y0 = std::min(p[1], q[1]) - (p[1] == q[1] ? 0.25 : 0.0);
    const double y1 = std::max(p[1], q[1]) + (p[1] == q[1] ? 0.25 : 0.0);
    return geometry_fixtures::outline(at(x0, y0), at(x1, y1));
}

// A section in the route's own frame from p (travelling along `in`) to q (travelling along `out`),
// its outline running through `corner`.
inline std::shared_ptr<Component> section(const std::string& name, const Vector2d& p, const Vector2d& corner,
                                          const Vector2d& q, double in, double out) {
    auto c = std::make_shared<Component>(name, nullptr);
    c->ports["A"] = geometry_fixtures::exact_port(at(p[0], p[1]), in);
    c->ports["B"] = geometry_fixtures::exact_port(at(q[0], q[1]), std::fmod(out + 180.0, 360.0));
    if (std::hypot(corner[0] - p[0], corner[1] - p[1]) > 0) c->structures[Layer{1, 0}].push_back(bar(p, corner));
    if (std::hypot(q[0] - corner[0], q[1] - corner[1]) > 0) c->structures[Layer{1, 0}].push_back(bar(corner, q));
    return c;
}

// Lays `component` as straights and bends of `radius` through Manhattan `corners` (first and last
// are the ends), every section placed by an identity reference.
inline void lay(Component& component, const std::vector<Vector2d>& corners, double radius) {
    component.references.clear();
    Vector2d from = corners.front();
    for (std::size_t k = 1; k < corners.size(); ++k) {
        const Vector2d d = corners[k] - corners[k - 1];
        const double length = std::hypot(d[0], d[1]);
        const Vector2d u{{d[0] / length, d[1] / length}};
        const double in = direction_of(d);
        if (k + 1 == corners.size()) {
            component.references.push_back(std::make_shared<Reference>(
                section("straight", from, corners[k], corners[k], in, in)));
            break;
        }
        const Vector2d e = corners[k + 1] - corners[k];
        const double next = std::hypot(e[0], e[1]);
        const Vector2d v{{e[0] / next, e[1] / next}};
        const Vector2d before{{corners[k][0] - u[0] * radius, corners[k][1] - u[1] * radius}};
        const Vector2d after{{corners[k][0] + v[0] * radius, corners[k][1] + v[1] * radius}};
        component.references.push_back(
            std::make_shared<Reference>(section("straight", from, before, before, in, in)));
        component.references.push_back(
            std::make_shared<Reference>(section("bend", before, corners[k], after, in, direction_of(e))));
        from = after;
    }
}

// The Manhattan length of a component: its sections' |dx| + |dy| (a bend counts as its sharp
// corner), nested components entered; "decoy" sections are worth nothing.
inline double manhattan(const Component& component) {
    if (component.name == "decoy") return 0.0;
    if (!component.references.empty()) {
        double total = 0.0;
        for (const auto& reference : component.references) total += manhattan(*reference->component);
        return total;
    }
    if (component.ports.size() != 2) return 0.0;
    const Vector2i d = component.ports.at("B")->center - component.ports.at("A")->center;
    return (std::fabs(double(d[0])) + std::fabs(double(d[1]))) * 1e-5;
}

// Waypoints alternate between straights along x and along y, the first along x: each corner takes
// its along coordinate from one and its across coordinate from the next.
inline std::vector<Vector2d> corners_through(const Component& component, const std::vector<Vector2d>& waypoints) {
    std::vector<Vector2d> corners{user(component.ports.at("P0")->center)};
    for (std::size_t i = 0; i + 1 < waypoints.size(); ++i)
        corners.push_back(i % 2 == 0 ? Vector2d{{waypoints[i + 1][0], waypoints[i][1]}}
                                     : Vector2d{{waypoints[i][0], waypoints[i + 1][1]}});
    corners.push_back(user(component.ports.at("P1")->center));
    return corners;
}

// A group of routes along x from (0, sources[k]) to (`length`, goals[k]), each jogging at x = 100.
struct Fan {
    double radius = 2.0;
    std::vector<std::shared_ptr<Component>> routes;
    std::vector<std::vector<std::shared_ptr<Reference>>> original;
    std::vector<bool> parametric;
    std::vector<std::size_t> restored;
    std::size_t stubs_made = 0;
    std::size_t null_stub_at = SIZE_MAX;      // make_section fails on this call (0-based)
    std::shared_ptr<Component> frozen;        // reshaping this component does nothing
    bool decoy = false;                       // reshape adds an S-bend worth no length
    bool stop = false;                        // interrupted() answers true

    Fan(const std::vector<double>& sources, const std::vector<double>& goals, double length = 200.0) {
        for (std::size_t k = 0; k < sources.size(); ++k) {
            auto route = geometry_fixtures::route(at(0, sources[k]), at(length, goals[k]), "r" + std::to_string(k));
            lay(*route, {{{0, sources[k]}}, {{100, sources[k]}}, {{100, goals[k]}}, {{length, goals[k]}}}, radius);
            original.push_back(route->references);
            routes.push_back(route);
            parametric.push_back(false);
        }
    }

    std::vector<SpliceEntry> entries() const {
        std::vector<SpliceEntry> out;
        for (std::size_t k = 0; k < routes.size(); ++k) {
            SpliceEntry e;
            e.route_index = k;
            e.route = routes[k];
            e.radius = radius;
            e.parametric = parametric[k];
            out.push_back(e);
        }
        return out;
    }

    bool untouched() const {
        for (std::size_t k = 0; k < routes.size(); ++k)
            if (routes[k]->references != original[k]) return false;
        return true;
    }

    SpliceContext context() {
        SpliceContext c;
        c.routes = routes;
        c.targets.assign(routes.size(), 0.0);
        for (bool p : parametric) c.parametric.push_back(p ? 1 : 0);
        c.measure = [](const std::shared_ptr<Component>& component) { return manhattan(*component); };
        c.make_section = [this](const Port& a, const Port& b, double) -> std::shared_ptr<Component> {
            if (stubs_made++ == null_stub_at) return nullptr;
            auto stub = std::make_shared<Component>("stub", nullptr);
            stub->ports["P0"] = std::make_shared<Port>(a);
            stub->ports["P1"] = std::make_shared<Port>(b);
            stub->parametric_data = std::make_shared<geometry_fixtures::NamedParametricData>("route");
            lay(*stub, {user(a.center), user(b.center)}, radius);
            return stub;
        };
        c.reshape = [this](const std::shared_ptr<Component>& component, const std::vector<Vector2d>& waypoints) {
            if (component == frozen) return false;
            lay(*component, corners_through(*component, waypoints), radius);
            if (decoy)
                component->references.push_back(std::make_shared<Reference>(
                    section("decoy", {{0, -50}}, {{1, -50}}, {{2, -49}}, 0.0, 0.0)));
            return true;
        };
        c.restore = [this](std::size_t index) {
            restored.push_back(index);
            routes[index]->references = original[index];
            return true;
        };
        c.interrupted = [this] { return stop; };
        return c;
    }
};

}  // namespace tessel::ride_bus_fixtures
