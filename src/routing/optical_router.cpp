// Construction of the grid router from the auto-routing settings and sections, and the entry of
// obstacles into its occupancy grid.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/error_handler.hpp"
#include "core/saturating.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "routing/optical_router.hpp"
#include "routing/router_result.hpp"

namespace tessel {

namespace {

// |a - b| without wrapping, saturated at the int64 end.
int64_t distance(int64_t a, int64_t b) {
    const __int128 d = __int128(a) - b;
    return saturate_to_int64(d < 0 ? -d : d);
}

// Saturates rather than wraps for a cell size near the int64 end.
int64_t reach(const Cell& size, int64_t grid_size) {
    int64_t result = 0;
    if (__builtin_mul_overflow(int64_t(std::max(size[0], size[1])), grid_size, &result))
        return std::numeric_limits<int64_t>::max();
    return result;
}

}  // namespace

OpticalRouter::OpticalRouter(std::shared_ptr<Component> bend, std::shared_ptr<Component> bend45,
                             std::shared_ptr<Component> crossing, SBendProvider s_bend_provider,
                             int32_t proximity_radius, double step_cost, double bend90_cost, double bend45_cost,
                             double crossing_cost, double proximity_weight, double crossing_proximity_weight,
                             int64_t grid_size, int64_t max_iterations, std::vector<Layer> collision_layers,
                             int64_t collision_offset, int64_t search_margin, bool s_bends, ErrorHandler& errors,
                             GridSettings geometry_settings)
    : grid_size(grid_size),
      max_iterations(max_iterations),
      search_margin(search_margin),
      diagonal(bend45 != nullptr),
      history_weight(0.0),
      step_cost(step_cost),
      crossing_proximity_weight(crossing_proximity_weight),
      proximity_weight(proximity_weight),
      proximity_radius(proximity_radius),
      collision_layers(std::move(collision_layers)),
      collision_offset(std::max<int64_t>(collision_offset, 0)),
      s_bends(s_bends),
      s_bend_provider(std::move(s_bend_provider)),
      geometry_settings(geometry_settings) {
    // Every cell conversion divides by the cell size, and the clearance band of the step patterns
    // grows with collision_offset / grid_size: both are refused before anything is built on them.
    if (this->grid_size <= 0) {
        errors.error("Argument 'grid_size' must be positive.");
        return;
    }
    // The axis band is the wider one: a diagonal step spreads the clearance over √2 cells.
    if (std::ceil(double(this->collision_offset) / double(this->grid_size)) > max_clearance_cells) {
        errors.error("Argument 'collision_offset' spans more grid cells than a route section raster may cover; "
                     "use a larger 'grid_size'.");
        return;
    }
    build_step_patterns();

    if (!bend) {
        errors.error("90° bend must be provided.");
        return;
    }
    bend90_stamp.reference = Reference(std::move(bend));
    if (!validate_bend(bend90_stamp, &port_names[0], true, errors)) return;
    bend90_stamp.cost = bend90_cost;
    if (!create_stamp(bend90_stamp, &port_names[0], PathEventKind::bend90, errors)) return;

    // create_stamp found both ports, so each name has its first repetition element.
    const Vector2i c0 = bend90_stamp.reference.get_port(port_names[0]).front().center;
    const Vector2i c1 = bend90_stamp.reference.get_port(port_names[1]).front().center;
    bend_extent = std::max(distance(c1[0], c0[0]), distance(c1[1], c0[1]));

    if (diagonal) {
        bend45_stamp.reference = Reference(std::move(bend45));
        if (!validate_bend(bend45_stamp, &port_names[2], false, errors)) return;
        bend45_stamp.cost = bend45_cost;
        if (!create_stamp(bend45_stamp, &port_names[2], PathEventKind::bend45, errors)) return;
    }

    if (crossing) {
        crossing_stamp.reference = Reference(std::move(crossing));
        if (!validate_crossing(crossing_stamp, &port_names[6], errors)) return;
        crossing_stamp.cost = crossing_cost;
        if (!create_stamp(crossing_stamp, &port_names[6], PathEventKind::crossing, errors)) return;
        build_crossing_traversals();
    }

    grid.set_proximity_radii(proximity_weight != 0.0 ? proximity_radius : 0,
                             crossing_proximity_weight != 0.0 ? std::max(crossing_stamp.size[0], crossing_stamp.size[1])
                                                              : 0);
}

void OpticalRouter::add_obstacle(const Polygon& polygon, ErrorHandler& errors) {
    const Box<int64_t, 2> bounds = polygon.bounds(errors);
    if (errors.has_error()) return;
    CellBox box;
    if (!checked_cell_box(bounds, box, errors)) return;
    const std::vector<bool> bits = rasterize(std::vector<Polygon>{polygon}, box, errors);
    if (errors.has_error()) return;
    grid.add_obstacle_cells(box, bits);
}

int64_t OpticalRouter::bend_reach() const { return reach(bend90_stamp.size, grid_size); }

int64_t OpticalRouter::crossing_reach() const { return reach(crossing_stamp.size, grid_size); }

bool OpticalRouter::stop_requested() {
    if (!stopped && interrupted && interrupted()) stopped = true;
    return stopped;
}

}  // namespace tessel
