// The elements of a regular placement array that can meet a raster request's stroke box.
#include "viewport/packets/raster_element_range.hpp"

#include <algorithm>
#include <cmath>

#include "core/units.hpp"
#include "viewport/scene/viewport_records.hpp"

namespace tessel {
namespace {

using real = long double;

constexpr real two_to_minus_47 = 1.0L / 140737488355328.0L;
constexpr real two_to_minus_46 = 2.0L * two_to_minus_47;
constexpr real max_slack = 4094.0L;

bool finite(real value) { return std::isfinite(value); }

struct Interval {
    real a = 0;
    real b = 0;
    bool empty = false;
};

// One lattice axis in the form [a, b] with its slack; false for the fallback.
bool clamp_interval(const Interval& interval, real slack, uint64_t count, int64_t& first, int64_t& last,
                    bool& empty) {
    if (!finite(slack) || slack > max_slack) return false;
    const real w = std::ceil(slack) + 2;
    if (w > real(raster_unbounded_array_limit)) return false;
    if (interval.empty) {
        empty = true;
        return true;
    }
    if (!finite(interval.a) || !finite(interval.b)) return false;
    const real top = real(count) - 1;
    const real low = std::ceil(interval.a) - w;
    const real high = std::floor(interval.b) + w;
    if (high < 0 || low > top) {
        empty = true;
        return true;
    }
    first = int64_t(std::max<real>(low, 0));
    last = int64_t(std::min<real>(high, top));
    if (first > last) empty = true;
    return true;
}

RasterElementRange fallback(uint64_t columns, uint64_t rows) {
    RasterElementRange result;
    if (columns * rows > raster_unbounded_array_limit) {
        result.status = RasterElementRangeStatus::too_large;
        return result;
    }
    result.status = RasterElementRangeStatus::range;
    result.first_column = 0;
    result.last_column = int64_t(columns) - 1;
    result.first_row = 0;
    result.last_row = int64_t(rows) - 1;
    return result;
}

// A one-dimensional array along `step`: the interval of k with k·step in [lo, hi] on both axes.
Interval line_interval(const real step[2], const real lo[2], const real hi[2], uint64_t count) {
    Interval interval{0, real(count) - 1, false};
    for (int axis = 0; axis < 2; ++axis) {
        if (step[axis] != 0) {
            const real p = lo[axis] / step[axis];
            const real q = hi[axis] / step[axis];
            interval.a = std::max(interval.a, std::min(p, q));
            interval.b = std::min(interval.b, std::max(p, q));
        } else if (!(lo[axis] <= 0 && 0 <= hi[axis])) {
            interval.empty = true;
        }
    }
    return interval;
}

// The indices along `step` (`count` of them) that can meet [lo, hi] whatever the index along
// `other` (`other_count` of them): the window is widened by the whole span of the other step. This
// holds for any lattice, parallel or zero steps included, so it bounds those the joint solution
// cannot. A zero step puts all its indices on one spot, so index 0 stands for them. False when the
// slack cannot be bounded.
bool axis_range(const real used_step[2], const real other[2], uint64_t count, uint64_t other_count,
                const real lo[2], const real hi[2], const real eps[2], int64_t& first, int64_t& last, bool& empty) {
    // A step that no second index uses may be anything, NaN included.
    const real step[2] = {count > 1 ? used_step[0] : 0, count > 1 ? used_step[1] : 0};
    real low[2];
    real high[2];
    for (int axis = 0; axis < 2; ++axis) {
        const real span = other_count > 1 ? other[axis] * real(other_count - 1) : 0;
        low[axis] = lo[axis] - std::max<real>(span, 0);
        high[axis] = hi[axis] - std::min<real>(span, 0);
    }
    Interval interval = line_interval(step, low, high, count);
    const real largest = std::max(std::fabs(step[0]), std::fabs(step[1]));
    real slack = 0;
    if (count > 1 && largest == 0) {
        if (!interval.empty) interval = {0, 0, false};
    } else if (count > 1) {
        slack = std::max(eps[0], eps[1]) / largest + real(count) * two_to_minus_47;
    }
    return clamp_interval(interval, slack, count, first, last, empty);
}

RasterElementRange separate_ranges(const real c[2], const real r[2], uint64_t n, uint64_t m, const real lo[2],
                                   const real hi[2], const real eps[2]) {
    RasterElementRange result;
    bool empty = false;
    if (!axis_range(c, r, n, m, lo, hi, eps, result.first_column, result.last_column, empty) ||
        !axis_range(r, c, m, n, lo, hi, eps, result.first_row, result.last_row, empty))
        return fallback(n, m);
    if (empty) return {};
    result.status = RasterElementRangeStatus::range;
    return result;
}

}  // namespace

RasterElementRange raster_element_range(const ViewportPlacementRecord& placement, const Box2d& window,
                                        const Box2d& child) {
    const uint64_t n = placement.columns;
    const uint64_t m = placement.rows;
    const real c[2] = {placement.column_step[0], placement.column_step[1]};
    const real r[2] = {placement.row_step[0], placement.row_step[1]};
    real lo[2];
    real hi[2];
    real eps[2];
    for (int axis = 0; axis < 2; ++axis) {
        const real o = placement.base[axis];
        const real v0 = real(window.min[axis]) * whole_units_per_user_length;
        const real v1 = real(window.max[axis]) * whole_units_per_user_length;
        const real c0 = real(child.min[axis]) * whole_units_per_user_length;
        const real c1 = real(child.max[axis]) * whole_units_per_user_length;
        const real magnitude = std::fabs(c[axis]) * real(n > 0 ? n - 1 : 0) + std::fabs(o) +
                               std::fabs(r[axis]) * real(m > 0 ? m - 1 : 0) + std::fabs(v0) + std::fabs(v1) +
                               std::fabs(c0) + std::fabs(c1) + 1;
        eps[axis] = magnitude * two_to_minus_47 + 0.5L;
        lo[axis] = v0 - c1 - o - eps[axis];
        hi[axis] = v1 - c0 - o + eps[axis];
        if (!finite(lo[axis]) || !finite(hi[axis]) || hi[axis] < lo[axis]) return fallback(n, m);
    }

    // One row or one column is a line; a line needs no joint solution.
    if (m == 1 || n == 1) return separate_ranges(c, r, n, m, lo, hi, eps);
    const real det = c[0] * r[1] - c[1] * r[0];
    if (det == 0 || !finite(det)) return separate_ranges(c, r, n, m, lo, hi, eps);
    const real e = std::max(eps[0], eps[1]);
    const real big = std::max({real(1), std::fabs(c[0]), std::fabs(c[1]), std::fabs(r[0]), std::fabs(r[1])});
    const real spread = big * big / std::fabs(det);
    const real column_slack =
        e * (std::fabs(r[0]) + std::fabs(r[1])) / std::fabs(det) + spread * real(n) * two_to_minus_46;
    const real row_slack = e * (std::fabs(c[0]) + std::fabs(c[1])) / std::fabs(det) + spread * real(m) * two_to_minus_46;
    Interval columns{0, 0, false};
    Interval rows{0, 0, false};
    bool first = true;
    for (const real x : {lo[0], hi[0]}) {
        for (const real y : {lo[1], hi[1]}) {
            const real u = (x * r[1] - y * r[0]) / det;
            const real v = (y * c[0] - x * c[1]) / det;
            columns.a = first ? u : std::min(columns.a, u);
            columns.b = first ? u : std::max(columns.b, u);
            rows.a = first ? v : std::min(rows.a, v);
            rows.b = first ? v : std::max(rows.b, v);
            first = false;
        }
    }

    RasterElementRange result;
    bool empty = false;
    // Nearly parallel steps make the joint slack too wide to use; each index on its own may still
    // be bounded.
    if (!clamp_interval(columns, column_slack, n, result.first_column, result.last_column, empty) ||
        !clamp_interval(rows, row_slack, m, result.first_row, result.last_row, empty)) {
        return separate_ranges(c, r, n, m, lo, hi, eps);
    }
    if (empty) return {};
    result.status = RasterElementRangeStatus::range;
    return result;
}

}  // namespace tessel
