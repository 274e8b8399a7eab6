// The spacing-floor test of a changed matching group, on copies of the group's results only so that
// routes of other groups never count against it.
#include "matching/spacing_floor.hpp"

#include <algorithm>
#include <numeric>

#include "core/error_handler.hpp"
#include "matching/group_match_context.hpp"
#include "routing/router_result.hpp"

namespace tessel {

bool keeps_spacing_floor(const std::vector<OpticalRouterResult>& before, const std::vector<OpticalRouterResult>& after,
                         const std::vector<std::size_t>& group, const std::vector<std::size_t>& changed,
                         const GroupMatchContext& context, ErrorHandler& errors) {
    if (!context.spacing_floor) return true;
    const RouteBuilder& floor = *context.spacing_floor;
    if (!context.port_names) {
        errors.error("Route matching has no section port names.");
        return false;
    }
    const SectionPortNames& port_names = *context.port_names;

    const std::size_t n = group.size();
    std::vector<OpticalRouterResult> old_routes;
    std::vector<OpticalRouterResult> new_routes;
    std::vector<std::vector<Polygon>> old_footprints(n);
    std::vector<std::size_t> moved;  // group positions, ascending
    old_routes.reserve(n);
    new_routes.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t index = group[i];
        if (index >= before.size() || index >= after.size()) {
            errors.error("A matching group names a route that does not exist.");
            return false;
        }
        old_routes.push_back(before[index]);
        new_routes.push_back(after[index]);
        // A failed route has nothing to build; the collision test skips it as well.
        if (old_routes.back().success) old_footprints[i] = floor.route_footprint(old_routes.back(), port_names, errors);
        if (errors.has_error()) return false;
        if (std::find(changed.begin(), changed.end(), index) != changed.end()) moved.push_back(i);
    }

    if (floor.routes_collide(old_routes, new_routes, moved, {}, {}, port_names, old_footprints, errors, nullptr))
        return false;
    if (errors.has_error()) return false;
    // A single changed route has no changed partner, and the test above has already met it
    // against every unchanged one.
    if (moved.size() <= 1) return true;
    std::vector<std::size_t> everyone(n);
    std::iota(everyone.begin(), everyone.end(), std::size_t(0));
    return !floor.route_pairs_collide(new_routes, everyone, moved, port_names, errors);
}

}  // namespace tessel
