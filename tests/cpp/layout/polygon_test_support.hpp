// Shared builders of the polygon tests: rectangles and rings taken off the grid, with the points
// of support/points.hpp and the guard that puts the configured grid and tolerance back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "../support/config_guards.hpp"
#include "../support/points.hpp"
#include "core/global_config.hpp"
#include "layout/polygon.hpp"

namespace tessel::polygon_testing {

// Counter-clockwise rectangle, snapped.
inline Ring box_ring(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return {v(x0, y0), v(x1, y0), v(x1, y1), v(x0, y1)};
}
inline Polygon box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return Polygon(box_ring(x0, y0, x1, y1)); }

inline Ring reversed(Ring ring) {
    std::reverse(ring.begin(), ring.end());
    return ring;
}

// Rings taken as they are: neither snapped nor cleaned.
inline Polygon raw(Ring outer, std::vector<Ring> holes = {}) {
    Polygon p;
    p.vertices = std::move(outer);
    p.holes = std::move(holes);
    return p;
}

using ConfigGuard = test_support::GridGuard;

}  // namespace tessel::polygon_testing
