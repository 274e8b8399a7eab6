// A grid router built by its constructor from settings that tests change one at a time, obstacle
// and occupancy helpers, an S-bend section and the port pairs of a net's ends.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/error_handler.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "routing/occupancy_grid.hpp"
#include "routing/optical_router.hpp"
#include "routing_fixtures.hpp"

namespace tessel::test_support {

// Every constructor argument, defaults on a 100-unit grid with the 500-radius right-angle bend.
struct RouterSettings {
    std::shared_ptr<Component> bend = right_angle_bend();
    std::shared_ptr<Component> bend45;
    std::shared_ptr<Component> crossing;
    SBendProvider provider;
    int32_t proximity_radius = 0;
    double step_cost = 1.0, bend90_cost = 4.0, bend45_cost = 3.0, crossing_cost = 6.0;
    double proximity_weight = 0.0, crossing_proximity_weight = 0.0;
    int64_t grid_size = 100, max_iterations = 100000;
    std::vector<Layer> collision_layers;
    int64_t collision_offset = 0, search_margin = -1;
    bool s_bends = false;

    // Fails the calling test when construction reports an error.
    OpticalRouter make() const {
        ErrorHandler errors;
        OpticalRouter router = make(errors);
        EXPECT_EQ(errors.level, 0) << errors.message;
        return router;
    }
    // Construction as it comes, its reports in `errors`.
    OpticalRouter make(ErrorHandler& errors) const {
        return OpticalRouter(bend, bend45, crossing, provider, proximity_radius, step_cost, bend90_cost, bend45_cost,
                             crossing_cost, proximity_weight, crossing_proximity_weight, grid_size, max_iterations,
                             collision_layers, collision_offset, search_margin, s_bends, errors,
                             GridSettings{100, 500});
    }
};

// Axis-aligned box of database units as an obstacle polygon.
inline Polygon box_polygon(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return Polygon(Ring{{{x0, y0}}, {{x1, y0}}, {{x1, y1}}, {{x0, y1}}});
}

// Enters a box of database units into the router's grid and fails the test on an error.
inline void add_box(OpticalRouter& router, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    ErrorHandler errors;
    router.add_obstacle(box_polygon(x0, y0, x1, y1), errors);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

// A net's route over the cells from `a` to `b` (inclusive, on one axis) in one slot.
inline void occupy_line(OccupancyGrid& grid, const Cell& a, const Cell& b, OccupancySlot slot, uint64_t net) {
    const Cell d{{(b[0] > a[0]) - (b[0] < a[0]), (b[1] > a[1]) - (b[1] < a[1])}};
    for (Cell c = a;; c = c + d) {
        grid.occupy(c, slot, net);
        if (c == b) break;
    }
}

inline std::shared_ptr<PortSpec> strip_spec() {
    return std::make_shared<PortSpec>("Strip", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1);
}

// A port whose centre stays where it is put (the grid snap is undone).
inline Port port_at(const Vector2i& center, double input_direction) {
    Port port(center, input_direction, 0, strip_spec(), true, false);
    port.center = center;
    return port;
}

}  // namespace tessel::test_support
