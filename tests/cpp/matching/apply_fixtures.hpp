// Points in um, the grid router of the routing tests with a real S-bend provider, and hand-made
// measures of routes built from the routing fixtures, for the insert application tests.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../routing/route_fixtures.hpp"
#include "../routing/router_fixture.hpp"
#include "core/vector.hpp"
#include "layout/port.hpp"
#include "matching/route_measure.hpp"
#include "routing/optical_router.hpp"

namespace tessel::apply_fixtures {

inline Vector2i um(double x, double y) { return Vector2i{{std::llround(x * 1e5), std::llround(y * 1e5)}}; }

inline std::vector<Vector2i> um_points(const std::vector<std::array<double, 2>>& points) {
    std::vector<Vector2i> out;
    for (const auto& p : points) out.push_back(um(p[0], p[1]));
    return out;
}

// The routing tests' grid router (100-unit grid, right-angle bend of radius `radius` units with
// ports "P0", "P1"); with `s_bends` its provider answers every offset with an S bend `s_length`
// units long whose ports are "in" and "out".
inline OpticalRouter router(int64_t radius = 500, bool s_bends = false, int64_t s_length = 500000) {
    test_support::RouterSettings settings;
    settings.bend = test_support::right_angle_bend(radius);
    if (s_bends)
        settings.provider = [s_length](int64_t offset) { return test_support::s_bend_section(s_length, offset); };
    return settings.make();
}

// The measure of a route with no sections between its endpoints, as the walk along it gives it:
// the source port, the path's two ends, the target port, and three legs, the middle one ending
// at the last endpoint event (index 1).
inline RouteMeasure straight_measure(const OpticalRouterResult& route) {
    RouteMeasure m;
    m.ports.push_back(*route.source_port);
    for (const PathEvent& e : {route.events.front(), route.events.back()}) {
        Port p = *route.source_port;
        p.center = e.reference->origin;
        m.ports.push_back(p);
    }
    m.ports.push_back(*route.target_port);
    for (std::size_t i = 0; i < 3; ++i) m.legs.push_back(RouteLeg{0.0, i, i});
    return m;
}

}  // namespace tessel::apply_fixtures
