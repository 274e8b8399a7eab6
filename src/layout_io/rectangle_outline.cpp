// Rectangles at quarter turns snapped as their polygons are, without building the polygon.
#include "layout_io/rectangle_outline.hpp"

#include "core/exact_arithmetic.hpp"
#include "core/grid.hpp"
#include "layout/rectangle.hpp"

namespace tessel::layout {

std::optional<SnappedRectangle> snap_quarter_turn_rectangle(const Rectangle& rectangle, const GridRounder& snap) {
    const std::optional<int64_t> turns = rectangle.quarter_turns();
    if (!turns) return std::nullopt;
    const Vector2i& center = rectangle.center();
    const Vector2i& size = rectangle.size();
    // The corners are centre ± u ± v with u along x and v along y at every quarter turn; an odd
    // turn swaps the half sizes and flips u, halves truncated.
    const bool odd = *turns % 2 != 0;
    const int64_t half_x = odd ? -(size[1] / 2) : size[0] / 2;
    const int64_t half_y = odd ? size[0] / 2 : size[1] / 2;
    const int128 corner_x[2] = {int128(center[0]) + half_x, int128(center[0]) - half_x};
    const int128 corner_y[2] = {int128(center[1]) + half_y, int128(center[1]) - half_y};
    for (int k = 0; k < 2; ++k) {
        if (corner_x[k] != int128(int64_t(corner_x[k])) || corner_y[k] != int128(int64_t(corner_y[k])))
            return std::nullopt;
    }
    SnappedRectangle out{};
    for (int k = 0; k < 2; ++k) {
        out.x[k] = snap(int64_t(corner_x[k]));
        out.y[k] = snap(int64_t(corner_y[k]));
    }
    if (out.x[0] == out.x[1] || out.y[0] == out.y[1]) return std::nullopt;
    // The ring's signed area is (x0 − x1)(y0 − y1).
    out.clockwise = (out.x[0] > out.x[1]) != (out.y[0] > out.y[1]);
    return out;
}

}  // namespace tessel::layout
