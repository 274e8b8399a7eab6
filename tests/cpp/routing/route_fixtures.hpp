// Hand-made routing results and section factories for the route building tests: straight, S-bend,
// bend and crossing components with outlines on layer (1, 0), and results of placed sections.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "routing/route_builder.hpp"
#include "routing/router_result.hpp"

namespace tessel::route_fixtures {

inline constexpr int64_t half_width = 25000;  // half the waveguide width, database units
inline constexpr int64_t bend_radius = 2000;  // port distance of the bend from its corner
inline constexpr int64_t crossing_arm = 1000;  // port distance of the crossing from its centre
inline const Layer core_layer{1, 0};

inline std::shared_ptr<PortSpec> strip_spec() {
    static const auto spec = std::make_shared<PortSpec>(
        "Strip", 2 * half_width, std::array<int64_t, 2>{-100000, 100000}, 0, 1, 0, Polarization::none, 1.0,
        ProfileMap{{"core", PathProfile{2 * half_width, 0, core_layer}}});
    return spec;
}

// A port placed exactly where given (no snapping).
inline std::shared_ptr<Port> exact_port(Vector2i center, double direction,
                                        const std::shared_ptr<PortSpec>& spec = strip_spec()) {
    auto port = std::make_shared<Port>(Vector2i{{0, 0}}, direction, 0, spec, true, false);
    port->center = center;
    return port;
}

inline void add_outline(Component& component, Ring ring) {
    component.structures[core_layer].push_back(std::make_shared<Polygon>(std::move(ring)));
}

// A band of the waveguide width from a to b.
inline Ring band(Vector2i a, Vector2i b) {
    const double dx = double(b[0] - a[0]), dy = double(b[1] - a[1]);
    const double norm = std::hypot(dx, dy);
    const int64_t nx = std::llround(-dy / norm * half_width), ny = std::llround(dx / norm * half_width);
    return Ring{{{a[0] - nx, a[1] - ny}}, {{b[0] - nx, b[1] - ny}}, {{b[0] + nx, b[1] + ny}}, {{a[0] + nx, a[1] + ny}}};
}

// Counts the factory calls and can be told to fail from a given call on.
struct FactoryLog {
    int straights = 0;
    int s_bends = 0;
    int fail_from = -1;  // index of the first call (straights and S bends together) that fails
    std::vector<Vector2i> displacements;
    bool fails() const { return fail_from >= 0 && straights + s_bends > fail_from; }
};

inline RouteBuilder builder(std::shared_ptr<FactoryLog> log = std::make_shared<FactoryLog>()) {
    RouteBuilder b;
    b.geometry_settings = grid_settings();
    b.straight_factory = [log](const Vector2i& d, const std::shared_ptr<PortSpec>& spec,
                               ErrorHandler&) -> std::shared_ptr<Component> {
        ++log->straights;
        log->displacements.push_back(d);
        if (log->fails()) return nullptr;
        auto c = std::make_shared<Component>("straight", nullptr);
        const double angle = std::atan2(double(d[1]), double(d[0])) * 180.0 / M_PI;
        c->ports["P0"] = exact_port({{0, 0}}, angle, spec);
        c->ports["P1"] = exact_port(d, angle + 180.0, spec);
        add_outline(*c, band({{0, 0}}, d));
        return c;
    };
    b.s_bend_factory = [log](int64_t length, int64_t offset, const std::shared_ptr<PortSpec>& spec,
                             ErrorHandler&) -> std::shared_ptr<Component> {
        ++log->s_bends;
        if (log->fails()) return nullptr;
        auto c = std::make_shared<Component>("s_bend", nullptr);
        c->ports["P0"] = exact_port({{0, 0}}, 0.0, spec);
        c->ports["P1"] = exact_port({{length, offset}}, 180.0, spec);
        add_outline(*c, Ring{{{0, -half_width}}, {{length, offset - half_width}}, {{length, offset + half_width}},
                             {{0, half_width}}});
        return c;
    };
    return b;
}

inline const SectionPortNames& port_names() {
    static const SectionPortNames names{"B0", "B1", "D0", "D1", "S0", "S1", "L", "R", "Bo", "T"};
    return names;
}

// Left turn: enters along +x at (-R, 0), leaves along +y at (0, R).
inline std::shared_ptr<Component> bend90() {
    static const auto c = [] {
        auto b = std::make_shared<Component>("bend", nullptr);
        b->ports["B0"] = exact_port({{-bend_radius, 0}}, 0.0);
        b->ports["B1"] = exact_port({{0, bend_radius}}, 270.0);
        // A box around the corner: the waveguide is wider than the bend is long.
        const int64_t h = half_width, r = bend_radius;
        add_outline(*b, Ring{{{-r, -h}}, {{h, -h}}, {{h, std::max(r, h)}}, {{-r, std::max(r, h)}}});
        return b;
    }();
    return c;
}

inline std::shared_ptr<Component> crossing() {
    static const auto c = [] {
        auto x = std::make_shared<Component>("crossing", nullptr);
        const int64_t a = crossing_arm;
        x->ports["L"] = exact_port({{-a, 0}}, 0.0);
        x->ports["R"] = exact_port({{a, 0}}, 180.0);
        x->ports["Bo"] = exact_port({{0, -a}}, 90.0);
        x->ports["T"] = exact_port({{0, a}}, 270.0);
        add_outline(*x, Ring{{{-a, -half_width}}, {{a, -half_width}}, {{a, half_width}}, {{-a, half_width}}});
        return x;
    }();
    return c;
}

// An S bend as the router places it: enters along +x at (0, 0), leaves at (length, offset).
inline std::shared_ptr<Component> s_bend_section(int64_t length, int64_t offset) {
    auto c = std::make_shared<Component>("router_s_bend", nullptr);
    c->ports["S0"] = exact_port({{0, 0}}, 0.0);
    c->ports["S1"] = exact_port({{length, offset}}, 180.0);
    add_outline(*c, Ring{{{0, -half_width}}, {{length, offset - half_width}}, {{length, offset + half_width}},
                         {{0, half_width}}});
    return c;
}

inline std::shared_ptr<Reference> placed(std::shared_ptr<Component> component, Vector2i origin, double rotation = 0) {
    auto r = std::make_shared<Reference>(std::move(component));
    r->origin = origin;
    r->rotation = rotation;
    return r;
}

inline PathEvent endpoint(Vector2i at, double direction) {
    return PathEvent{placed(nullptr, at, direction), PathEventKind::endpoint, 0};
}
inline PathEvent bend_at(Vector2i corner, double rotation) {
    return PathEvent{placed(bend90(), corner, rotation), PathEventKind::bend90, -1};
}
inline PathEvent crossing_at(const std::shared_ptr<Reference>& x, int64_t crossed) {
    return PathEvent{x, PathEventKind::crossing, crossed};
}

// A successful result from the net's end ports (centre, input direction) and its events.
inline OpticalRouterResult route(uint64_t key, Vector2i source, double source_direction, Vector2i target,
                                 double target_direction, std::vector<PathEvent> events) {
    OpticalRouterResult r;
    r.success = true;
    r.net_key = key;
    r.source_port = *exact_port(source, source_direction);
    r.target_port = *exact_port(target, target_direction);
    for (const PathEvent& e : events) r.num_crossings += e.kind == PathEventKind::crossing;
    r.events = std::move(events);
    return r;
}

// Along +x from (x0, y) to (x1, y), through the given crossings.
inline OpticalRouterResult horizontal(uint64_t key, int64_t x0, int64_t x1, int64_t y,
                                      std::vector<PathEvent> crossings = {}) {
    std::vector<PathEvent> events{endpoint({{x0, y}}, 0)};
    for (PathEvent& e : crossings) events.push_back(std::move(e));
    events.push_back(endpoint({{x1, y}}, 0));
    return route(key, {{x0, y}}, 180, {{x1, y}}, 0, std::move(events));
}

// Along +y from (x, y0) to (x, y1).
inline OpticalRouterResult vertical(uint64_t key, int64_t x, int64_t y0, int64_t y1,
                                    std::vector<PathEvent> crossings = {}) {
    std::vector<PathEvent> events{endpoint({{x, y0}}, 90)};
    for (PathEvent& e : crossings) events.push_back(std::move(e));
    events.push_back(endpoint({{x, y1}}, 90));
    return route(key, {{x, y0}}, 270, {{x, y1}}, 90, std::move(events));
}

}  // namespace tessel::route_fixtures
