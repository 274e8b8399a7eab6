// The fixed cell patterns of the search's non-stamp moves: unit straight steps with the clearance
// band across them, and the four passages straight through the crossing.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "routing/cell_sets.hpp"
#include "routing/occupancy_grid.hpp"
#include "routing/optical_router.hpp"

namespace tessel {

namespace {

int32_t sign(int32_t v) { return (v > 0) - (v < 0); }

// Passage i travels at i × 90 degrees.
struct Passage {
    std::size_t entry;  // index into the crossing's port cells: left, right, bottom, top
    std::size_t exit;
    int axis;  // coordinate that is 0 on the other arm's centre line
    OccupancySlot crossed;
};

constexpr Passage passages[4] = {
    {0, 1, 0, OccupancySlot::vertical},
    {2, 3, 1, OccupancySlot::horizontal},
    {1, 0, 0, OccupancySlot::vertical},
    {3, 2, 1, OccupancySlot::horizontal},
};

}  // namespace

CellPattern line_cells(const Cell& d) {
    CellPattern result;
    result.exit = d;
    const int32_t n = std::max(std::abs(d[0]), std::abs(d[1]));
    const int32_t sx = sign(d[0]);
    const int32_t sy = sign(d[1]);
    result.cells.reserve(static_cast<std::size_t>(n));
    for (int32_t i = 1; i <= n; ++i) result.cells.push_back(Cell{{i * sx, i * sy}});
    result.bounds = cell_bounds(result.cells);
    return result;
}

void OpticalRouter::build_step_patterns() {
    for (int index = 0; index < 8; ++index) {
        const int32_t orientation = index * 45;
        const Cell u = orientation_step(orientation);
        step_patterns[index] = line_cells(u);

        // A diagonal step is √2 cells long, so the same clearance spans fewer cells across it.
        const double side = is_diagonal(orientation) ? double(grid_size) * std::numbers::sqrt2 : double(grid_size);
        const int32_t h = static_cast<int32_t>(std::ceil(double(collision_offset) / side));
        const Cell right{{u[1], -u[0]}};
        CellPattern& front = front_patterns[index];
        front.exit = u;
        front.cells.clear();
        front.cells.reserve(static_cast<std::size_t>(2 * h + 5));
        for (int32_t k = h; k >= -h; --k) front.cells.push_back(Cell{{u[0] + k * right[0], u[1] + k * right[1]}});
        // The corners beside a diagonal step touch the two axis cells it cuts between.
        if (is_diagonal(orientation)) {
            front.cells.push_back(Cell{{u[0] - u[1], u[1]}});
            front.cells.push_back(Cell{{u[0], u[1] + u[0]}});
            front.cells.push_back(Cell{{u[0] + u[1], u[1]}});
            front.cells.push_back(Cell{{u[0], u[1] - u[0]}});
        }
        front.bounds = cell_bounds(front.cells);
    }
}

void OpticalRouter::build_crossing_traversals() {
    for (std::size_t i = 0; i < 4; ++i) {
        const Passage& p = passages[i];
        const Cell a = crossing_stamp.port_cells[p.entry];
        const Cell b = crossing_stamp.port_cells[p.exit];
        const uint8_t slot = static_cast<uint8_t>(p.crossed);
        const uint8_t mask = static_cast<uint8_t>(1u << slot);

        CrossingTraversal& t = crossing_traversals[i];
        t.exit = b - a;
        t.center_offset = Cell{{0, 0}} - a;
        t.crossed_slot = slot;
        t.crossed_mask = mask;
        const std::size_t n = crossing_stamp.inflated_cells.size();
        t.cells.clear();
        t.cell_masks.clear();
        t.center_line.clear();
        t.cells.reserve(n);
        t.cell_masks.reserve(n);
        t.center_line.reserve(n);
        for (const Cell& c : crossing_stamp.inflated_cells) {
            const bool on = c[p.axis] == 0;
            t.cells.push_back(c - a);
            t.cell_masks.push_back(on ? mask : 0);
            t.center_line.push_back(on ? 1 : 0);
        }
        t.bounds = cell_bounds(t.cells);
        t.line = line_cells(t.exit);
    }
}

}  // namespace tessel
