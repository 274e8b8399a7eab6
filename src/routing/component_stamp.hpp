// The router's precomputed picture of one user section (bend, crossing, S bend) on the routing
// grid: its placement, port cells, covered cells and those cells for every orientation and turn.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "layout/reference.hpp"
#include "routing/routing_grid.hpp"

namespace tessel {

// N is 2 for bends and S bends, 4 for the crossing. Built once by the router, then only read.
template <std::size_t N>
struct ComponentStamp {
    // Places the component so that a bend's corner or the crossing's centre is at the origin.
    Reference reference;
    Cell size{};    // cells of the cell box on each axis
    Cell origin{};  // minimum corner of the cell box
    // Two-port sections: port 0, port 1 as named to create_stamp; crossing: left, right, bottom, top.
    std::array<Cell, N> port_cells{};
    std::vector<Cell> cells;           // covered as drawn, then the port cells
    std::vector<Cell> inflated_cells;  // covered when grown by the collision offset
    // [orientation / 45][turn]: turn 1 turns counter-clockwise, turn 0 is its mirror image.
    std::array<std::array<CellPattern, 2>, 8> patterns{};
    std::array<std::array<CellPattern, 2>, 8> inflated_patterns{};
    double cost = 0.0;

    // `cells` (or `inflated_cells`) relative to the entry port for one orientation and turn.
    CellPattern pattern(int orientation, int turn, bool inflated) const;
};

extern template struct ComponentStamp<2>;
extern template struct ComponentStamp<4>;

}  // namespace tessel
