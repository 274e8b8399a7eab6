// The corner points of trombone and staircase inserts on a leg, and the right-angle bend events
// that the router places at the corners of a Manhattan polyline.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

class OpticalRouter;
struct PathEvent;

// More loops than this in one trombone are refused: the corner list grows with them.
inline constexpr int32_t max_trombone_loops = 100000;

// Points are database units; `center`, `span`, `height` and `pitch` are um along the leg's axis
// (`axis` 0: x, 1: y). The inserts rise from the straight line `from`-`to` (from's across
// coordinate when both lie at one along coordinate); a negative `height` rises on the other side.
// Rises are put on the layout grid `grid` (database units). The list runs from `from` to `to`.
// Empty when an argument is unusable: `axis` not 0 or 1, `grid` not positive, a value that is not
// finite, a coordinate outside the int64 range, or more than `max_trombone_loops` loops.
//
// max(loops, 1) loops, each (span - (loops - 1) * pitch) / loops wide, separated by `pitch` and
// centred on `center`; the rise after loop i totals the grid multiple nearest i * height:
// 4 * loops + 2 points.
std::vector<Vector2i> trombone_corners(const Vector2i& from, const Vector2i& to, int32_t axis, int32_t loops,
                                       double center, double span, double height, double pitch, int64_t grid);
// Two rises of `height` (each total snapped to the grid on its own), at center - span/2 and at
// center, and one drop back to the line at center + span/2: eight points.
std::vector<Vector2i> staircase_corners(const Vector2i& from, const Vector2i& to, int32_t axis, double center,
                                        double span, double height, int64_t grid);

// Appends one right-angle bend event (tag -1) per interior point, placed by the router between the
// neighbouring points. False when two neighbours are not a step along x or along y, a corner does
// not turn (or turns back), or the router cannot place its bend; the events made before the
// failure stay in `events`. Two points or fewer: no event, true.
bool corner_events(const std::vector<Vector2i>& points, const OpticalRouter& router, std::vector<PathEvent>& events);

}  // namespace tessel
