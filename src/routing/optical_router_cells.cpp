// Conversions between database coordinates and routing grid cells.
#include <cmath>
#include <limits>

#include "core/error_handler.hpp"
#include "routing/optical_router.hpp"

namespace tessel {

Vector<int64_t, 2> OpticalRouter::to_coordinates(const Cell& cell) const {
    return {{to_coordinate(cell[0]), to_coordinate(cell[1])}};
}

int32_t OpticalRouter::to_cell(int64_t value) const {
    int32_t half = static_cast<int32_t>(grid_size / 2);
    int64_t shifted = 0;
    // Only the last few units below the int64 end overflow; there the cell is far outside the
    // int32 range anyway and saturates below.
    if (__builtin_add_overflow(value, int64_t(half), &shifted)) shifted = std::numeric_limits<int64_t>::max();
    double q = std::floor(static_cast<double>(shifted) / static_cast<double>(grid_size));
    // Converting a double outside the int32 range is undefined, so the ends are taken instead.
    if (q <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (q >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(q);
}

Cell OpticalRouter::to_cells(const Vector<int64_t, 2>& point) const { return {{to_cell(point[0]), to_cell(point[1])}}; }

CellBox OpticalRouter::to_cell_box(const Box<int64_t, 2>& box) const { return {to_cells(box.min), to_cells(box.max)}; }

bool OpticalRouter::checked_cell_box(const Box<int64_t, 2>& box, CellBox& out, ErrorHandler& errors) const {
    CellBox cells = to_cell_box(box);
    for (const Cell& c : {cells.min, cells.max}) {
        for (int axis = 0; axis < 2; ++axis) {
            if (c[axis] < min_state_coordinate || c[axis] > max_state_coordinate) {
                errors.error("Layout coordinates lie beyond the routing grid range.");
                return false;
            }
        }
    }
    out = cells;
    return true;
}

}  // namespace tessel
