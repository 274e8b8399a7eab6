// Repetition elements for the query walk: visible ranges in closed form, origins, boxes and bounds.
#include "viewport/packets/query_elements.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/units.hpp"
#include "viewport/packets/density_painting.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// Works out which elements of a repeated placement can meet a window, and turns elements into
// transforms, boxes and bounds. For grids, `grid_element_range` solves for real index intervals
// and rounds them to whole ones, or sets `enumerate` when the two steps are too close to parallel.
// The collect functions instead go through every element and test its shifted box. The bounds
// functions need only the corner elements of a grid but every element of a point list. An interval
// is unbounded by default and empty when `lo` exceeds `hi`, so conditions from x and y can simply
// be intersected.
struct Interval {
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
};

// The indices k with k·step in [lo, hi] along one axis, as a real interval.
Interval step_interval(double lo, double hi, double step) {
    // With no step every index has offset 0, so either all of them fit (the unbounded interval) or
    // none does (1 to 0, empty).
    if (step == 0.0) {
        if (lo <= 0.0 && 0.0 <= hi) return {};
        return {1.0, 0.0};
    }
    // A negative step swaps the ends: 2..6 over -2 gives -1 and -3, sorted to -3..-1.
    const double a = lo / step;
    const double b = hi / step;
    return {std::min(a, b), std::max(a, b)};
}

// Intervals that do not meet give `lo` above `hi`, which `whole_indices` takes as empty.
Interval intersect(const Interval& a, const Interval& b) { return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)}; }

// The whole indices of a real interval within 0 .. count-1, allowing for rounding at both ends.
IndexRange whole_indices(const Interval& interval, uint32_t count) {
    // Written as a negation so that a NaN end is refused as well.
    if (count == 0 || !(interval.lo <= interval.hi)) return {};
    if (interval.hi < 0.0 || interval.lo > double(count) - 1.0) return {};
    // The slack keeps an index that rounding pushed just past an end: 2.0000000004 would otherwise
    // round up to 3. For 1.2..3.7 and a count of 3, the result is 2..2. Clamping also makes
    // infinite ends finite before the integer casts.
    const double lo = std::max(0.0, std::ceil(interval.lo - 1e-9));
    const double hi = std::min(double(count) - 1.0, std::floor(interval.hi + 1e-9));
    if (lo > hi) return {};
    return {int64_t(lo), int64_t(hi)};
}

Box2d moved(const Box2d& box, const Vector2d& origin) {
    return Box2d{{{box.min[0] + origin[0], box.min[1] + origin[1]}}, {{box.max[0] + origin[0], box.max[1] + origin[1]}}};
}

// Both indices must be non-negative and fit a u32, or the casts change them.
bool grid_origin(const ViewportScene& scene, const ViewportPlacementRecord& placement, int64_t column, int64_t row,
                 Vector2d& out) {
    return instance_origin_microns(scene, placement, uint32_t(column), uint32_t(row), out);
}

}  // namespace

// `b` is the element's box before its origin is added, in the same coordinates as the window `w`.
// The result may hold elements that miss the window, and its ranges count only while `enumerate`
// is false.
GridElementRange grid_element_range(const ViewportPlacementRecord& p, const Box2d& b, const Box2d& w) {
    GridElementRange range;
    const double cx = p.column_step[0] * user_length_per_unit;
    const double cy = p.column_step[1] * user_length_per_unit;
    const double rx = p.row_step[0] * user_length_per_unit;
    const double ry = p.row_step[1] * user_length_per_unit;
    const double bx = p.base[0] * user_length_per_unit;
    const double by = p.base[1] * user_length_per_unit;
    if (placement_is_integer_lattice(p)) {
        range.columns = repetition_index_range(p.columns, w.min[0], w.max[0], bx, b.min[0], b.max[0], cx);
        range.rows = repetition_index_range(p.rows, w.min[1], w.max[1], by, b.min[1], b.max[1], ry);
        return range;
    }
    // These are the limits on an element's offset from the base. With window 0..10, box -1..1 and
    // base 2 they are -3 and 9; a step of 4 then gives -0.75..2.25, so columns 0..2.
    const double x_lo = w.min[0] - b.max[0] - bx;
    const double x_hi = w.max[0] - b.min[0] - bx;
    const double y_lo = w.min[1] - b.max[1] - by;
    const double y_hi = w.max[1] - b.min[1] - by;
    // In a single row the row step plays no part, so one column index must satisfy x and y
    // together. This comes before the determinant, which is 0 when the unused step is 0.
    if (p.rows == 1) {
        range.columns = whole_indices(intersect(step_interval(x_lo, x_hi, cx), step_interval(y_lo, y_hi, cy)), p.columns);
        range.rows = {0, 0};
        return range;
    }
    if (p.columns == 1) {
        range.rows = whole_indices(intersect(step_interval(x_lo, x_hi, rx), step_interval(y_lo, y_hi, ry)), p.rows);
        range.columns = {0, 0};
        return range;
    }
    const double det = ry * cx - rx * cy;
    const double s = std::max({1.0, std::abs(cx), std::abs(cy), std::abs(rx), std::abs(ry)});
    // The threshold grows with the square of the longest step component, as the determinant does,
    // but never falls below that for 1 µm. The negation sends a NaN determinant to enumeration
    // too.
    if (!(std::abs(det) > viewport_singular_determinant * s * s)) {
        range.enumerate = true;
        return range;
    }
    // Starts reversed, so the first corner sets both ends.
    Interval columns{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    Interval rows = columns;
    for (const double ox : {x_lo, x_hi}) {
        for (const double oy : {y_lo, y_hi}) {
            // Solves offset = i · column step + j · row step. Both indices are linear in the
            // offset, so their extremes lie at the four corners. With steps (1, 0) and (1, 1) and
            // offsets 0..2 on both axes, i runs over -2..2 and j over 0..2; the pair (2, 2) is
            // inside these ranges although its offset (4, 2) is not.
            const double i = (ry * ox - rx * oy) / det;
            const double j = (cx * oy - cy * ox) / det;
            columns = {std::min(columns.lo, i), std::max(columns.hi, i)};
            rows = {std::min(rows.lo, j), std::max(rows.hi, j)};
        }
    }
    range.columns = whole_indices(columns, p.columns);
    range.rows = whole_indices(rows, p.rows);
    return range;
}

bool element_origin_microns(const ViewportScene& scene, const ViewportPlacementRecord& placement, uint64_t index,
                            Vector2d& out) {
    if (placement.repetition_kind == viewport_repetition_points) {
        Vector2i origin{};
        if (!scene.instance_origin(placement, 0, 0, index, origin)) return false;
        out = Vector2d{{double(origin[0]) * user_length_per_unit, double(origin[1]) * user_length_per_unit}};
        return true;
    }
    // The modulo and division below need a column count other than 0, so a zero marks the scene
    // failed first.
    if (placement.columns == 0) return scene.mark_sidecar_failed();
    // Index 13 with 5 columns is column 3 of row 2.
    return instance_origin_microns(scene, placement, uint32_t(index % placement.columns),
                                   uint32_t(index / placement.columns), out);
}

// `element_box` must already include `linear`, as only the origin is added before the test.
// Appends to `out` without clearing it, and an origin that cannot be formed ends the loop with the
// earlier transforms kept.
void collect_element_transforms(const ViewportScene& scene, const ViewportPlacementRecord& placement,
                                const Box2d& element_box, const Box2d& local_window, const Affine2& parent,
                                const Affine2& linear, std::vector<Affine2>& out) {
    const uint64_t count = viewport_instance_count(placement);
    for (uint64_t k = 0; k < count; ++k) {
        Vector2d origin{};
        if (!element_origin_microns(scene, placement, k, origin)) return;
        if (!boxes_overlap(moved(element_box, origin), local_window)) continue;
        out.push_back(compose_affine(parent, linear, origin[0], origin[1]));
    }
}

// `element_box` serves only the window test. The boxes put out come from `child_box`, which is in
// the child's own coordinates and goes through the whole transform once, so a rotation does not
// widen an already widened box.
void collect_element_boxes(const ViewportScene& scene, const ViewportPlacementRecord& placement,
                           const Box2d& element_box, const Box2d& local_window, const Affine2& parent,
                           const Affine2& linear, const Box2d& child_box, std::vector<Box2d>& out) {
    const uint64_t count = viewport_instance_count(placement);
    for (uint64_t k = 0; k < count; ++k) {
        Vector2d origin{};
        if (!element_origin_microns(scene, placement, k, origin)) return;
        if (!boxes_overlap(moved(element_box, origin), local_window)) continue;
        out.push_back(transform_box(child_box, compose_affine(parent, linear, origin[0], origin[1])));
    }
}

namespace {

// Four corner elements are enough, because origins are linear in column and row. A block of one
// row or column just visits a corner twice. On failure `bounds` may hold a partial union, so
// callers drop it.
bool corner_bounds(const ViewportScene& scene, const ViewportPlacementRecord& placement, const Affine2& parent,
                   const Affine2& linear, const Box2d& child_box, const IndexRange& columns, const IndexRange& rows,
                   Box2d& bounds) {
    bool first = true;
    for (const int64_t row : {rows.first, rows.last}) {
        for (const int64_t column : {columns.first, columns.last}) {
            Vector2d origin{};
            if (!grid_origin(scene, placement, column, row, origin)) return false;
            const Box2d box = transform_box(child_box, compose_affine(parent, linear, origin[0], origin[1]));
            // The first box replaces the starting value; a union with the zero box would pull the
            // bounds to the origin.
            bounds = first ? box : box_union(bounds, box);
            first = false;
        }
    }
    return true;
}

}  // namespace

// Adds no margin for rounded origins, unlike `repetition_world_bounds`, and gives the zero box
// when an origin fails.
Box2d block_corner_bounds(const ViewportScene& scene, const ViewportPlacementRecord& placement, const Affine2& parent,
                          const Affine2& linear, const Box2d& child_box, const IndexRange& columns,
                          const IndexRange& rows) {
    Box2d bounds{};
    if (!corner_bounds(scene, placement, parent, linear, child_box, columns, rows, bounds)) return Box2d{};
    return bounds;
}

Box2d repetition_world_bounds(const ViewportScene& scene, const ViewportPlacementRecord& placement,
                              const Affine2& parent, const Affine2& linear, const Box2d& child_box) {
    // Listed points follow no lattice, so each one is visited. A failing origin ends the loop and
    // the union so far is returned.
    if (placement.repetition_kind == viewport_repetition_points) {
        Box2d bounds{};
        const uint64_t count = viewport_instance_count(placement);
        for (uint64_t k = 0; k < count; ++k) {
            Vector2d origin{};
            if (!element_origin_microns(scene, placement, k, origin)) break;
            const Box2d box = transform_box(child_box, compose_affine(parent, linear, origin[0], origin[1]));
            bounds = k == 0 ? box : box_union(bounds, box);
        }
        return bounds;
    }
    // An empty grid would otherwise have -1 as its last index, which wraps in the cast to u32.
    if (placement.columns == 0 || placement.rows == 0) return Box2d{};
    Box2d bounds{};
    if (!corner_bounds(scene, placement, parent, linear, child_box, IndexRange{0, int64_t(placement.columns) - 1},
                       IndexRange{0, int64_t(placement.rows) - 1}, bounds)) {
        return Box2d{};
    }
    // Grid origins are rounded to whole scene units: allow half a unit either way.
    const double wx = 5e-6 * (std::abs(parent.a) + std::abs(parent.b));
    // The rounding errors in x and y can push the same way, so the absolute factors are added.
    // With c = 0 and d = 2 the margin is 1e-5.
    const double wy = 5e-6 * (std::abs(parent.c) + std::abs(parent.d));
    bounds.min[0] -= wx;
    bounds.max[0] += wx;
    bounds.min[1] -= wy;
    bounds.max[1] += wy;
    return bounds;
}

}  // namespace tessel
