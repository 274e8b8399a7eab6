// Shared fixtures of the matching tests: nets routed by the grid router with their end ports, a
// measure that records what it was asked, and route measures of hand-placed legs.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/component.hpp"
#include "layout/port.hpp"
#include "matching/insert_formulas.hpp"
#include "matching/route_measure.hpp"
#include "routing/optical_router.hpp"
#include "routing/router_result.hpp"

#include "../routing/route_fixtures.hpp"
#include "../routing/router_fixture.hpp"

namespace tessel::matching_fixtures {

// A net routed by the grid router and given its own end ports, as the batch router hands it over:
// it leaves `from` travelling along `out_direction` and arrives at `to` travelling along
// `in_direction`. Fails the calling test when no route is found.
inline OpticalRouterResult routed_net(OpticalRouter& router, Vector2i from, double out_direction, Vector2i to,
                                      double in_direction) {
    const Port source = test_support::port_at(from, out_direction + 180.0);
    const Port target = test_support::port_at(to, in_direction);
    OpticalRouterResult result = router.find_route(source, target, source, target, SBendFactory{}, -1, true, nullptr);
    EXPECT_TRUE(result.success) << result.failure_message;
    result.source_port = source;
    result.target_port = target;
    return result;
}

// What the group's measure was asked, in call order.
struct MeasureLog {
    std::vector<std::shared_ptr<Component>> asked;
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& c : asked) out.push_back(c->name);
        return out;
    }
};

// A measure that answers the distance between the component's first two ports in um, taking a
// turned copy's ports from the component it turns (a quarter turn keeps the distance); 0 without
// two ports. Every call is logged.
inline double port_distance(const Component& component) {
    const Component* c = &component;
    if (c->ports.size() < 2 && c->references.size() == 1 && c->references[0]->component)
        c = c->references[0]->component.get();
    if (c->ports.size() < 2) return 0.0;
    auto it = c->ports.begin();
    const Vector2i a = it->second->center;
    const Vector2i b = (++it)->second->center;
    return std::hypot(double(b[0] - a[0]), double(b[1] - a[1])) / 100000.0;
}

inline MeasureContext logged_context(const std::shared_ptr<MeasureLog>& log, double index_x = 1.0,
                                     double index_y = 1.0) {
    MeasureContext context;
    context.straight_index = {index_x, index_y};
    context.measure = [log](const std::shared_ptr<Component>& component) {
        log->asked.push_back(component);
        return port_distance(*component);
    };
    return context;
}

// One leg of a hand-made measure: from `a` to `b` (database units) with objective `value`.
struct LegPlan {
    Vector2i a;
    Vector2i b;
    double value;
};

// A measure whose leg l joins ports 2l and 2l + 1; the total is the sum of the leg values plus
// `sections` (what the sections between the legs are worth).
inline RouteMeasure leg_measure(const std::vector<LegPlan>& legs, double sections = 0.0) {
    RouteMeasure measure;
    measure.total = sections;
    for (const LegPlan& leg : legs) {
        measure.legs.push_back({leg.value, measure.ports.size(), measure.ports.size() / 2 + 1});
        measure.ports.push_back(*route_fixtures::exact_port(leg.a, 0.0));
        measure.ports.push_back(*route_fixtures::exact_port(leg.b, 180.0));
        measure.total += leg.value;
    }
    return measure;
}

// A route with one inner host leg from `a` to `b` valued at its length in um, between two empty
// access legs.
inline RouteMeasure host_leg_measure(Vector2i a, Vector2i b) {
    const double length = std::hypot(double(b[0] - a[0]), double(b[1] - a[1])) / 100000.0;
    return leg_measure({{a, a, 0.0}, {a, b, length}, {b, b, 0.0}});
}

// Database units of a length in um.
inline int64_t dbu(double um) { return std::llround(um * 100000.0); }

// R = 5 um and a bend worth exactly the two straights it replaces (no bend excess), so that every
// added objective is a plain multiple of the height.
inline InsertGeometry plain_bend() {
    InsertGeometry g;
    g.radius = 5.0;
    g.bend_length = 10.0;
    return g;
}

}  // namespace tessel::matching_fixtures
