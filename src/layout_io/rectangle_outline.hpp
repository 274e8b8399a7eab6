// The outline of a rectangle at a quarter turn as its polygon has it, for writers that skip the polygon.
#pragma once

#include <cstdint>
#include <optional>

namespace tessel {
class GridRounder;
class Rectangle;
}  // namespace tessel

namespace tessel::layout {

// The corners of `Rectangle::to_polygon` before normalisation: (x[0], y[0]), (x[1], y[0]),
// (x[1], y[1]), (x[0], y[1]), each snapped as the polygon snaps them; `clockwise` when
// normalisation reverses that ring. Lengths in grid units.
struct SnappedRectangle {
    int64_t x[2];
    int64_t y[2];
    bool clockwise;
};

// Empty whenever the polygon could come out otherwise: no quarter turn (or no finite rotation),
// corners beyond the int64 range (an error there), or a side snapped to nothing (the polygon drops
// its repeated points). `snap` is the rounder of the thread's snapping grid.
std::optional<SnappedRectangle> snap_quarter_turn_rectangle(const Rectangle& rectangle, const GridRounder& snap);

}  // namespace tessel::layout
