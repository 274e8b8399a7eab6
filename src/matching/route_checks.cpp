// Collision and spacing-floor flags of the routes of a geometric matching run.
#include "matching/route_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/error_handler.hpp"
#include "core/grid.hpp"
#include "core/units.hpp"
#include "layout/component.hpp"
#include "matching/splice_records.hpp"
#include "routing/route_builder.hpp"
#include "routing/route_measures.hpp"

namespace tessel {
namespace {

// A spacing in um as database units; what no int64 holds saturates and a value that is not a
// number grows nothing.
int64_t spacing_units(double spacing) {
    const double units = spacing * units_per_user_length;
    if (std::isnan(units)) return 0;
    if (units >= 9.2e18) return INT64_MAX;
    if (units <= -9.2e18) return INT64_MIN + 1;
    return std::llround(units);
}

// Beyond this growth every polygon is kept: the box arithmetic below must not overflow.
constexpr int64_t kFilterLimit = int64_t(1) << 60;

// The polygon's box meets one of `boxes` grown by `growth` (edges included); wide arithmetic, as
// coordinates near the ends of the int64 range must not wrap.
bool near_any(const Box2i& box, const std::vector<Box2i>& boxes, int64_t growth) {
    using Wide = __int128;
    for (const Box2i& b : boxes)
        if (Wide(box.min[0]) <= Wide(b.max[0]) + growth && Wide(b.min[0]) - growth <= Wide(box.max[0]) &&
            Wide(box.min[1]) <= Wide(b.max[1]) + growth && Wide(b.min[1]) - growth <= Wide(box.max[1]))
            return true;
    return false;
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
    std::vector<std::vector<Box2i>> boxes(n);
    for (std::size_t i = 0; i < n; ++i)
        for (const Polygon& polygon : polygons[i]) boxes[i].push_back(polygon.bounds());
    // Only polygons near one of the route's own can overlap it: leaving the others out keeps each
    // test local instead of a boolean over the whole group, which made large buses quadratic in
    // polygon work.
    const bool filter = units < kFilterLimit;
    const int64_t growth = std::max<int64_t>(units, 0) + 1;
    const auto near = [&](const Polygon& polygon, std::size_t i) {
        return !filter || near_any(polygon.bounds(), boxes[i], growth);
    };
    std::vector<bool> flags(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (polygons[i].empty()) continue;  // nothing of its own to overlap with
        std::vector<Polygon> obstacles;
        if (!routes_only)
            for (const Polygon& polygon : context.obstacle_polygons)
                if (near(polygon, i)) obstacles.push_back(polygon);
        for (std::size_t j = 0; j < n; ++j)
            if (j != i)
                for (const Polygon& polygon : polygons[j])
                    if (near(polygon, i)) obstacles.push_back(polygon);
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
