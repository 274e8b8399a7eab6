// The clearance check between the routes of different net groups after a routing pass.
#include "electrical/clearance_conflicts.hpp"

#include <algorithm>
#include <optional>

#include "core/error_handler.hpp"
#include "core/grid.hpp"
#include "electrical/electrical_predicates.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/route_metal.hpp"
#include "geometry/boolean_operation.hpp"
#include "layout/polygon_sets.hpp"

namespace tessel {

namespace {

// The union of the polygons' bounds; none for an empty list.
std::optional<Box2i> bounds_of(const std::vector<Polygon>& polygons) {
    if (polygons.empty()) return std::nullopt;
    Box2i box = polygons.front().bounds();
    for (const Polygon& polygon : polygons) {
        const Box2i b = polygon.bounds();
        box.min[0] = std::min(box.min[0], b.min[0]);
        box.min[1] = std::min(box.min[1], b.min[1]);
        box.max[0] = std::max(box.max[0], b.max[0]);
        box.max[1] = std::max(box.max[1], b.max[1]);
    }
    return box;
}

// Halfway between, rounded toward zero, for any pair of int64 values.
int64_t middle(int64_t low, int64_t high) {
    return static_cast<int64_t>((static_cast<__int128>(low) + high) / 2);
}

// Per rule: the route's metal off its own group's metal, grown by the spacing, with its box.
struct GrownRule {
    std::vector<Polygon> grown;
    std::optional<Box2i> grown_box;
    std::optional<Box2i> metal_box;  // of the net's whole metal on the rule
};

}  // namespace

bool ElectricalRouter::clearance_conflicts(const std::vector<ElectricalNet>& nets, ErrorHandler& errors,
                                           const std::vector<ElectricalRoute>& routes, std::vector<RuleMetal>& metal,
                                           std::vector<ClearanceConflict>& conflicts) const {
    conflicts.clear();
    metal.assign(nets.size(), RuleMetal{});
    const size_t rules = mesh.rules.size();
    const GridSettings settings{grid, GridSettings{}.tolerance};
    // A net the driver has not grouped stands alone.
    auto group_of = [&](size_t net) {
        return net < group_of_net.size() ? group_of_net[net] : static_cast<int64_t>(net);
    };

    std::vector<std::vector<GrownRule>> grown(nets.size(), std::vector<GrownRule>(rules));
    const ElectricalRoute no_route;
    for (size_t i = 0; i < nets.size(); ++i) {
        RuleMetal route = route_metal(*this, i < routes.size() ? routes[i] : no_route, errors);
        if (errors.has_error()) return false;
        metal[i] = route;
        for (const auto& [rule, polygon] : nets[i].own_metal)
            if (rule >= 0 && static_cast<size_t>(rule) < rules) metal[i][static_cast<size_t>(rule)].push_back(polygon);

        for (size_t w = 0; w < rules; ++w) {
            GrownRule& state = grown[i][w];
            state.metal_box = bounds_of(metal[i][w]);
            if (route[w].empty()) continue;
            // Where the route lands on its own group's metal it is at home: only the rest must keep
            // the spacing.
            const Box2i reach = *bounds_of(route[w]);
            std::vector<Polygon> own;
            if (w < own_metal_polygons.size() && w < own_metal_boxes.size() && w < own_metal_groups.size()) {
                const auto& polygons = own_metal_polygons[w];
                for (size_t k = 0; k < polygons.size() && k < own_metal_boxes[w].size() &&
                                   k < own_metal_groups[w].size();
                     ++k)
                    if (own_metal_groups[w][k] == group_of(i) && boxes_overlap_strictly(own_metal_boxes[w][k], reach))
                        own.push_back(polygons[k]);
            }
            std::vector<Polygon> rest =
                own.empty() ? std::move(route[w]) : boolean_polygons(route[w], own, boolean_difference, settings);
            if (rest.empty()) continue;
            state.grown = offset_polygons(rest, mesh.rules[w].spacing, false, settings);
            state.grown_box = bounds_of(state.grown);
        }
    }
    if (rules == 0) return true;

    auto check = [&](size_t p, size_t q) {
        for (size_t w = 0; w < rules; ++w) {
            const GrownRule& offender = grown[p][w];
            const GrownRule& hit = grown[q][w];
            if (offender.grown.empty() || metal[q][w].empty() || !offender.grown_box || !hit.metal_box ||
                !boxes_overlap_strictly(*offender.grown_box, *hit.metal_box))
                continue;
            const std::vector<Polygon> overlap =
                boolean_polygons(offender.grown, metal[q][w], boolean_intersection, settings);
            if (overlap.empty()) continue;
            const Box2i b = overlap.front().bounds();
            conflicts.push_back(ClearanceConflict{static_cast<int64_t>(p), static_cast<int64_t>(q),
                                                  middle(b.min[0], b.max[0]), middle(b.min[1], b.max[1])});
            return;
        }
    };
    for (size_t a = 0; a < nets.size(); ++a)
        for (size_t b = a + 1; b < nets.size(); ++b) {
            if (group_of(a) == group_of(b)) continue;
            check(a, b);
            check(b, a);
        }
    return true;
}

}  // namespace tessel
