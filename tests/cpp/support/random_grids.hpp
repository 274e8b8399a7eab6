// Random grids of origins for the tests of the lattice searches.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "core/vector.hpp"

namespace tessel::test_support {

// One grid: its first origin within span / 2 of 0 on each axis, steps of 1 to max_step, 1 to
// max_size columns and rows; with skip_one_in, each origin is left out once in that many draws. The
// draws come in a fixed order, so a seeded test keeps its inputs.
struct RandomGrid {
    int64_t span = 0;
    int64_t max_step = 1;
    int max_size = 1;
    int skip_one_in = 0;
};

inline void add_random_grid(std::mt19937_64& random, const RandomGrid& grid, std::vector<Vector2i>& origins) {
    const int64_t x0 = int64_t(random() % uint64_t(grid.span)) - grid.span / 2;
    const int64_t y0 = int64_t(random() % uint64_t(grid.span)) - grid.span / 2;
    const int64_t dx = 1 + int64_t(random() % uint64_t(grid.max_step));
    const int64_t dy = 1 + int64_t(random() % uint64_t(grid.max_step));
    const int columns = 1 + int(random() % uint64_t(grid.max_size));
    const int rows = 1 + int(random() % uint64_t(grid.max_size));
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            if (grid.skip_one_in == 0 || random() % uint64_t(grid.skip_one_in) != 0)
                origins.push_back(Vector2i{{x0 + i * dx, y0 + j * dy}});
        }
    }
}

}  // namespace tessel::test_support
