// The router's bend radius, as the matching context records it, and the cell census of a route.
#include "matching/group_match_context.hpp"

#include <cmath>

#include "core/units.hpp"
#include "layout/reference.hpp"
#include "routing/optical_router.hpp"
#include "routing/router_result.hpp"

namespace tessel {

double bend90_size(const OpticalRouter& router, const SectionPortNames& port_names) {
    // Placed to turn from +x to +y between (0, 0) and (1, 1) um, the bend has its corner at (1, 0) um
    // and its entry port R before it, whatever the bend's own drawing origin.
    const std::shared_ptr<Reference> bend = router.make_bend90_reference(
        0, 90, Vector2i{{0, 0}}, Vector2i{{whole_units_per_user_length, whole_units_per_user_length}});
    if (!bend) return 0.0;
    const std::vector<Port> entry = bend->get_port(port_names[0]);
    if (entry.empty()) return 0.0;
    const double dx = double(entry.front().center[0]) - units_per_user_length;
    const double dy = double(entry.front().center[1]);
    return std::sqrt(dx * dx + dy * dy) / units_per_user_length;
}

std::map<std::string, int32_t> route_cell_census(const OpticalRouterResult& route) {
    std::map<std::string, int32_t> census;
    for (const PathEvent& event : route.events)
        if (event.kind != PathEventKind::endpoint && event.reference) ++census[event.reference->component_name()];
    return census;
}

}  // namespace tessel
