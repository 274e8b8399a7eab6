// The layout builder's repeated polygons: when the instances of a repeated polygon or box are
// exactly the plain polygons at their offsets, which a reader may then send in polygon runs.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "layout_io/layout_builder.hpp"

namespace tessel::layout {

namespace {

using int128 = __int128;

constexpr int128 int64_min = std::numeric_limits<int64_t>::min();
constexpr int128 int64_max = std::numeric_limits<int64_t>::max();

// The least and greatest instance offsets of a repetition along each axis, exactly; false when
// some instance's offset leaves the int64 range (or is not a whole number of file units).
bool offset_bounds(const LayoutRepetition& repetition, int128 (&low)[2], int128 (&high)[2]) {
    if (repetition.kind == LayoutRepetition::explicit_offsets) {
        for (int axis = 0; axis < 2; ++axis) {
            low[axis] = repetition.offsets.front()[axis];
            high[axis] = low[axis];
        }
        for (const Vector2i& offset : repetition.offsets) {
            for (int axis = 0; axis < 2; ++axis) {
                low[axis] = std::min<int128>(low[axis], offset[axis]);
                high[axis] = std::max<int128>(high[axis], offset[axis]);
            }
        }
        return true;
    }
    if (repetition.column_divisor != 1 || repetition.row_divisor != 1) return false;
    // The offset is linear in the instance indices: its extremes lie at the lattice's corners, and
    // every offset between them fits where they do.
    const int128 last_column = int128(repetition.columns) - 1;
    const int128 last_row = int128(repetition.rows) - 1;
    for (int axis = 0; axis < 2; ++axis) {
        const int128 along_columns = last_column * repetition.column_step[axis];
        const int128 along_rows = last_row * repetition.row_step[axis];
        low[axis] = std::min<int128>(along_columns, 0) + std::min<int128>(along_rows, 0);
        high[axis] = std::max<int128>(along_columns, 0) + std::max<int128>(along_rows, 0);
        if (low[axis] < int64_min || high[axis] > int64_max) return false;
    }
    return true;
}

// Whether every vertex of `points` moved by any offset within the bounds stays in the int64 range.
bool moved_points_fit(const PointList& points, const int128 (&low)[2], const int128 (&high)[2]) {
    for (int axis = 0; axis < 2; ++axis) {
        int64_t least = points.front()[axis];
        int64_t greatest = least;
        for (const Vector2i& p : points) {
            least = std::min(least, p[axis]);
            greatest = std::max(greatest, p[axis]);
        }
        if (least + low[axis] < int64_min || greatest + high[axis] > int64_max) return false;
    }
    return true;
}

}  // namespace

bool CompactTesselBuilder::repetition_expands_plainly(bool rectangle, const PointList& points,
                                                      const LayoutRepetition& repetition) const {
    // What `add_polygon` does besides adding each instance one by one: refuse an empty outline or
    // one of too many vertices, refuse an empty offset list, skip an empty lattice, and check only
    // the corners of a lattice of short outlines (skipped with a warning).
    const uint64_t count = instance_count(repetition);
    const std::size_t n = points.size();
    if (n == 0 || count == 0 || count > expansion_bound / n || (!rectangle && n <= 2)) return false;
    // Offsets and moved vertices out of range are reported by the instance that meets them.
    int128 low[2];
    int128 high[2];
    return offset_bounds(repetition, low, high) && moved_points_fit(points, low, high);
}

}  // namespace tessel::layout
