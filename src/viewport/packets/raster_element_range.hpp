// The elements of a regular placement array that can meet a raster request's stroke box.
#pragma once

#include <cstdint>

#include "core/vector.hpp"

namespace tessel {

struct ViewportPlacementRecord;

enum class RasterElementRangeStatus {
    range,     // walk [first_column, last_column] × [first_row, last_row]
    empty,     // no element can meet the box
    too_large  // the range cannot be bounded and the array has more than 4096 elements
};

struct RasterElementRange {
    RasterElementRangeStatus status = RasterElementRangeStatus::empty;
    int64_t first_column = 0;
    int64_t last_column = -1;
    int64_t first_row = 0;
    int64_t last_row = -1;
};

// Arrays at most this large are walked whole when their range cannot be bounded.
inline constexpr uint64_t raster_unbounded_array_limit = 4096;

// Solves, in extended precision and scene units, which lattice elements of a regular array can
// place the child box `child` (micrometres, relative to an element origin) so that it meets
// `window` (micrometres, the parent cell's coordinates). The range is widened by a rounding slack
// of a few elements, so it only prunes: every element in it must still be tested. Lattices whose
// steps are parallel or zero are bounded one index at a time (indices along a zero step all stand
// on one spot, so only the first of them is kept); when no bound can be had (non-finite values, a
// step too small beside the rounding slack) the whole array is walked if it has at most 4096
// elements.
RasterElementRange raster_element_range(const ViewportPlacementRecord& placement, const Box2d& window,
                                        const Box2d& child);

}  // namespace tessel
