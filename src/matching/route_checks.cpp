// Collision and spacing-floor flags of the routes of a geometric matching run.
#include "matching/route_checks.hpp"

#include <cmath>
#include <cstdint>

#include "core/error_handler.hpp"
#include "core/grid.hpp"
#include "layout/component.hpp"
#include "matching/splice_records.hpp"
#include "routing/route_builder.hpp"
#include "routing/route_measures.hpp"

namespace tessel {
namespace {

// A spacing in um as database units; what no int64 holds saturates and a value that is not a
// number grows nothing.
int64_t spacing_units(double spacing) {
    const double units = spacing * 100000.0;
    if (std::isnan(units)) return 0;
    if (units >= 9.2e18) return INT64_MAX;
    if (units <= -9.2e18) return INT64_MIN + 1;
    return std::llround(units);
}

}  // namespace

std::vector<bool> flag_colliding_routes(const SpliceContext& context, ErrorHandler& errors, bool routes_only,
                                        double spacing) {
    const std::size_t n = context.routes.size();
    std::vector<std::vector<Polygon>> polygons(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (context.routes[i]) polygons[i] = collision_polygons(*context.routes[i], {}, errors);
        if (errors.has_error()) return {};
    }

    GridSettings settings;
    settings.grid = context.grid;
    const int64_t units = spacing_units(spacing);
    std::vector<bool> flags(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<Polygon> obstacles;
        if (!routes_only) obstacles = context.obstacle_polygons;
        for (std::size_t j = 0; j < n; ++j)
            if (j != i) obstacles.insert(obstacles.end(), polygons[j].begin(), polygons[j].end());
        const RouteCollisions found = route_collisions({polygons[i]}, obstacles, units, settings);
        flags[i] = !found.obstacle_overlaps.empty() || !found.route_overlaps.empty();
    }
    return flags;
}

std::vector<bool> flag_spacing_violations(const SpliceContext& context, ErrorHandler& errors) {
    if (!(context.min_gap > 0.0)) return std::vector<bool>(context.routes.size(), false);
    return flag_colliding_routes(context, errors, true, context.min_gap * 0.5);
}

}  // namespace tessel
