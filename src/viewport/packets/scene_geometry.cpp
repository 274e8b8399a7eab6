// Box, transform and lattice arithmetic that the viewport's query, overlay, pick and raster walks share.
#include "viewport/packets/scene_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/finite_values.hpp"
#include "core/units.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// `std::min` and `std::max` keep their first argument when a comparison meets a NaN, so a NaN in
// the first corner stays in the box while one in a later corner is passed over. A caller that must
// refuse NaN has to test the corners before calling.
Box2d bounding_box(const Vector2d (&corners)[4]) {
    Box2d out{corners[0], corners[0]};
    for (const Vector2d& p : corners) {
        out.min[0] = std::min(out.min[0], p[0]);
        out.min[1] = std::min(out.min[1], p[1]);
        out.max[0] = std::max(out.max[0], p[0]);
        out.max[1] = std::max(out.max[1], p[1]);
    }
    return out;
}

// The corners mapped by the inverse of `transform`; false when it is singular.
bool inverse_corners(const Affine2& transform, const Box2d& box, Vector2d (&corners)[4]) {
    const double det = transform.a * transform.d - transform.b * transform.c;
    // A NaN determinant is not singular: it carries on into NaN corners, which the checked form refuses.
    if (std::fabs(det) <= viewport_singular_determinant) return false;
    const double xs[2] = {box.min[0], box.max[0]};
    const double ys[2] = {box.min[1], box.max[1]};
    // Bit 0 of `i` picks the x side and bit 1 the y side, so the four values visit each corner
    // once.
    for (int i = 0; i < 4; ++i) {
        const double qx = xs[i & 1] - transform.tx;
        const double qy = ys[i >> 1] - transform.ty;
        // The translation is already removed, so this applies only the inverse of the 2×2 part.
        corners[i] = Vector2d{{(transform.d * qx - transform.b * qy) / det, (transform.a * qy - transform.c * qx) / det}};
    }
    return true;
}

// The finite test is needed because an infinity equals its own rounding.
bool is_whole(double value) { return std::isfinite(value) && value == std::round(value); }

// (first, last) for a positive step; `step` > 0 and n ≥ 1.
IndexRange ascending_range(uint32_t n, double lo, double hi, double origin, double extent_min, double extent_max,
                           double step) {
    // Copy i covers origin + i·step + extent_min to origin + i·step + extent_max, and touching
    // `lo` or `hi` counts. With lo 25, hi 47, origin 0, extents 0 to 5 and step 10, first is
    // ceil(20 / 10) = 2 and last is floor(47 / 10) = 4.
    double first = std::ceil((lo - origin - extent_max) / step);
    double last = std::floor((hi - origin - extent_min) / step);
    const double top = double(n) - 1.0;  // exact: n < 2^32
    // Negated comparisons send a NaN to the empty range before it reaches an integer conversion.
    if (!(last >= 0.0) || !(first < double(n))) return {};
    // Clamping while still in double brings infinities and huge values into 0 to n - 1, so the
    // integer conversions below are defined.
    first = std::max(first, 0.0);
    last = std::min(last, top);
    if (first > last) return {};
    return {int64_t(first), int64_t(last)};
}

}  // namespace

Box2d box_to_microns(const Box2i& box) {
    return {{{double(box.min[0]) * user_length_per_unit, double(box.min[1]) * user_length_per_unit}},
            {{double(box.max[0]) * user_length_per_unit, double(box.max[1]) * user_length_per_unit}}};
}

Vector2d box_center_microns(const Box2i& box) {
    // Sums that fit in 64 bits reach long double exactly without the 128-bit conversion call.
    int64_t sum_x = 0;
    int64_t sum_y = 0;
    if (!__builtin_add_overflow(box.min[0], box.max[0], &sum_x) &&
        !__builtin_add_overflow(box.min[1], box.max[1], &sum_y)) {
        return {{double((long double)sum_x / 200000.0L), double((long double)sum_y / 200000.0L)}};
    }
    // Reached when either 64-bit sum overflows; both axes are then summed again in 128 bits, where
    // two 64-bit values always fit. Casting one operand is enough to widen the addition.
    const __int128 sx = __int128(box.min[0]) + box.max[0];
    const __int128 sy = __int128(box.min[1]) + box.max[1];
    return {{double((long double)sx / 200000.0L), double((long double)sy / 200000.0L)}};
}

// The result is the axis-aligned box around the four mapped corners, so under a rotation it is
// larger than the mapped shape: a unit square turned by 45 degrees gives a box about 1.414 wide.
Box2d transform_box(const Box2d& box, const Affine2& t) {
    const double xs[2] = {box.min[0], box.max[0]};
    const double ys[2] = {box.min[1], box.max[1]};
    Vector2d corners[4];
    for (int i = 0; i < 4; ++i) {
        const double x = xs[i & 1];
        const double y = ys[i >> 1];
        corners[i] = Vector2d{{t.a * x + t.b * y + t.tx, t.c * x + t.d * y + t.ty}};
    }
    return bounding_box(corners);
}

// A singular transform gives a very wide box centred on the origin instead of a failure, so the
// caller gets no signal. Use the checked form where singular or non-finite results must be told
// apart.
Box2d inverse_transform_box(const Affine2& transform, const Box2d& box) {
    Vector2d corners[4];
    if (!inverse_corners(transform, box, corners)) {
        constexpr double l = viewport_everything_half_width;
        return {{{-l, -l}}, {{l, l}}};
    }
    return bounding_box(corners);
}

// `out` is written only on success. The corners are tested one by one because `bounding_box` can
// hide a NaN.
bool inverse_transform_box_checked(const Affine2& transform, const Box2d& box, Box2d& out) {
    Vector2d corners[4];
    if (!inverse_corners(transform, box, corners)) return false;
    for (const Vector2d& p : corners) {
        if (!is_finite(p)) return false;
    }
    out = bounding_box(corners);
    return true;
}

// The linear part applies `i` first and then `o`. The translation is the point (ox, oy) mapped by
// `o`; `i.tx` and `i.ty` are not read. If `o` scales by 2 and moves by (10, 0), the offset (3, 4)
// gives a translation of (16, 8).
Affine2 compose_affine(const Affine2& o, const Affine2& i, double ox, double oy) {
    return {o.a * i.a + o.b * i.c, o.a * i.b + o.b * i.d, o.c * i.a + o.d * i.c,
            o.c * i.b + o.d * i.d, o.a * ox + o.b * oy + o.tx, o.c * ox + o.d * oy + o.ty};
}

// Reflection negates y before the rotation, by flipping the sign of the second column. Rotation
// 90, scaling 2 and reflection send (1, 0) to about (0, 2) and (0, 1) to about (2, 0). The
// translation is left at zero for the caller to supply.
Affine2 placement_linear_transform(const ViewportPlacementRecord& placement) {
    const double theta = (std::numbers::pi * placement.rotation) / 180.0;
    double sine = 0.0;
    double cosine = 0.0;
    ::sincos(theta, &sine, &cosine);
    const double s = placement.scaling;
    const double t = placement.x_reflection ? -s : s;
    return {cosine * s, -sine * t, sine * s, cosine * t, 0.0, 0.0};
}

// Boxes of zero width or height are valid; inverted ones are not.
bool is_valid_box(const Box2d& box) {
    return is_finite(box.min) && is_finite(box.max) && box.min[0] <= box.max[0] && box.min[1] <= box.max[1];
}

bool is_valid_affine(const Affine2& t) {
    for (const double v : {t.a, t.b, t.c, t.d, t.tx, t.ty}) {
        if (!std::isfinite(v)) return false;
    }
    // Finite coefficients can still overflow here, hence the second finite test. The comparison is
    // with exactly zero, not with the threshold of `inverse_corners`, so a caller that inverts
    // must still handle a refusal.
    const double det = t.a * t.d - t.b * t.c;
    return std::isfinite(det) && det != 0.0;
}

bool placement_has_valid_repetition(const ViewportPlacementRecord& placement) {
    if (placement.repetition_kind != viewport_repetition_grid || placement.columns == 0 || placement.rows == 0) {
        return false;
    }
    // A step separates neighbouring copies, so with a single column or row its value has no effect
    // and is not tested.
    return (placement.columns == 1 || is_finite(placement.column_step)) &&
           (placement.rows == 1 || is_finite(placement.row_step));
}

// True only for a grid whose columns advance along x and rows along y, with base and steps all
// whole numbers. NaN and infinite values fail the comparisons or `is_whole`. The column and row
// counts are not examined.
bool placement_is_integer_lattice(const ViewportPlacementRecord& placement) {
    return placement.repetition_kind == viewport_repetition_grid && placement.column_step[1] == 0.0 &&
           placement.row_step[0] == 0.0 && is_whole(placement.base[0]) && is_whole(placement.base[1]) &&
           is_whole(placement.column_step[0]) && is_whole(placement.row_step[1]);
}

IndexRange repetition_index_range(uint32_t n, double lo, double hi, double origin, double extent_min,
                                  double extent_max, double step) {
    if (n == 0) return {};
    if (n == 1 || step == 0.0) {
        // With one copy or a zero step all copies share one place, so the answer is every index or
        // none.
        if (lo <= origin + extent_max && hi >= origin + extent_min) return {0, int64_t(n) - 1};
        return {};
    }
    if (step > 0.0) return ascending_range(n, lo, hi, origin, extent_min, extent_max, step);
    if (!(step < 0.0)) return {};  // NaN
    const double top = double(n) - 1.0;
    // A negative step is handled by numbering the copies from the far end, which makes the step
    // positive, then turning the indices back. For n 5, origin 40, step -10, zero extents and the
    // interval 15 to 30, the mirrored range 2 to 3 becomes 1 to 2, the copies at 30 and 20.
    const IndexRange mirrored = ascending_range(n, lo, hi, origin + top * step, extent_min, extent_max, -step);
    if (mirrored.empty()) return {};
    return {int64_t(n) - 1 - mirrored.last, int64_t(n) - 1 - mirrored.first};
}

// Sums max(0, value - offset - k·step) for k from 0 to n - 1 in closed form, without a loop. For n
// 5, value 10, offset 0 and step 4, the positive terms are 10, 6 and 2: m is ceil(2.5) = 3, and
// 3·10 - 4·3·2 / 2 = 18.
long double clamped_series_sum(uint64_t n, double value, double offset, double step) {
    const long double count = (long double)n;
    long double v = (long double)value - (long double)offset;
    long double s = step;
    if (step < 0.0) {
        // With a negative step the terms grow, so the sum starts from the last term and runs
        // downwards; the total is the same.
        v = (long double)value - (long double)offset - s * (count - 1.0L);
        s = -s;
    }
    if (s == 0.0L) return std::max(v, 0.0L) * count;
    const long double g = std::ceil(v / s);
    const long double m = g > 0.0L ? std::min(g, count) : 0.0L;
    return m * v - s * m * (m - 1.0L) / 2.0L;
}

// Values outside the interval go to the first or last cell. An interval of zero width gives 0 when
// `value` equals it, through the NaN test. For n 4 over 0 to 10, the value 6 gives floor(2.4) = 2.
uint32_t cell_index(uint32_t n, double value, double lo, double hi) {
    if (n == 0) return 0;
    const double t = (value - lo) / (hi - lo);
    if (t <= 0.0 || std::isnan(t)) return 0;
    if (t >= 1.0) return n - 1;
    return std::min(uint32_t(std::floor(t * n)), n - 1);
}

uint32_t cell_index(uint32_t n, int64_t value, int64_t lo, int64_t hi) {
    if (n == 0) return 0;
    // Each operand is converted before subtracting, because the difference of two 64-bit integers
    // can overflow.
    const long double t = ((long double)value - (long double)lo) / ((long double)hi - (long double)lo);
    if (t <= 0.0L || std::isnan(t)) return 0;
    if (t >= 1.0L) return n - 1;
    return std::min(uint32_t(std::floor(t * n)), n - 1);
}

void grid_cell_range(int64_t a, int64_t b, int64_t lo, int64_t hi, uint32_t n, uint32_t& first, uint32_t& end) {
    first = 0;
    end = 0;
    // The outputs are already zero here, so an early return leaves an empty range. This also keeps
    // a zero `n` from `__builtin_clz`, whose result is undefined for 0, and a zero `span` from the
    // division.
    if (n == 0 || !(lo < hi)) return;
    a = std::clamp(a, lo, hi);
    b = std::clamp(b, a, hi);
    // Unsigned subtraction gives the true distance even when it exceeds the signed 64-bit range.
    const uint64_t span = uint64_t(hi) - uint64_t(lo);
    // ⌊n·d ÷ span⌋ and whether it left a remainder, by long multiplication over the bits of n; the
    // remainder stays below span, and each step compares before it adds, so nothing exceeds 64 bits.
    const auto scaled = [&](uint64_t d, bool& inexact) {
        uint64_t quotient = 0;
        uint64_t remainder = 0;
        for (int bit = 31 - __builtin_clz(n); bit >= 0; --bit) {
            quotient *= 2;
            // Tests whether twice the remainder reaches `span` without forming the double. For n
            // 3, d 7 and span 10, the remainder goes 0, 7, then 4 after doubling and 1 after
            // adding d, with quotient 2: 21 = 2·10 + 1.
            if (remainder >= span - remainder) {
                remainder -= span - remainder;
                ++quotient;
            } else {
                remainder *= 2;
            }
            if ((n >> bit) & 1u) {
                if (remainder >= span - d) {
                    remainder -= span - d;
                    ++quotient;
                } else {
                    remainder += d;
                }
            }
        }
        inexact = remainder != 0;
        return quotient;  // at most n
    };
    bool inexact = false;
    const uint64_t qa = scaled(uint64_t(a) - uint64_t(lo), inexact);
    const uint64_t qb = scaled(uint64_t(b) - uint64_t(lo), inexact) + (inexact ? 1 : 0);
    // When `a` lies at `hi` the quotient is n, one past the last cell, so it is capped.
    first = uint32_t(std::min<uint64_t>(qa, n - 1));
    end = uint32_t(std::min<uint64_t>(qb, n));
    if (a < b && first >= end) end = first + 1;
}

// The endpoints are put in lexicographic order first, so both directions of a segment run the same
// arithmetic and round alike. The returned sign follows the direction e1 to e2, but `cross` stays
// in the sorted order: for e1 (4, 0), e2 (0, 0) and p (1, 2) the result is sign -1 with cross 8.
SegmentSide segment_side(const Vector2d& p, const Vector2d& e1, const Vector2d& e2) {
    const bool e1_smaller = e1[0] < e2[0] || (e1[0] == e2[0] && e1[1] <= e2[1]);
    const Vector2d& c = e1_smaller ? e1 : e2;
    const Vector2d& e = e1_smaller ? e2 : e1;
    const double cross = (e[0] - c[0]) * (p[1] - c[1]) - (e[1] - c[1]) * (p[0] - c[0]);
    const int sign = cross > 0.0 ? 1 : (cross < 0.0 ? -1 : 0);
    return {e1_smaller ? sign : -sign, cross};
}

// The first point seeds both corners of the box, so `box` has a meaning only once `seen` is set.
void overlay_point_step(OverlayPointBox& state, const Vector2d& point) {
    if (!state.seen) {
        state.box = {point, point};
        state.seen = true;
        return;
    }
    state.box.min[0] = std::min(state.box.min[0], point[0]);
    state.box.min[1] = std::min(state.box.min[1], point[1]);
    state.box.max[0] = std::max(state.box.max[0], point[0]);
    state.box.max[1] = std::max(state.box.max[1], point[1]);
}

void append_ring_points(const std::vector<Vector2i>& ring, std::vector<Vector2d>& points, std::vector<uint64_t>& ends) {
    points.reserve(points.size() + ring.size());
    for (const Vector2i& p : ring) points.push_back(Vector2d{{double(p[0]), double(p[1])}});
    // Stores the running total, not the ring's own length: rings of 4 and 3 points added to empty
    // vectors give ends 4 and 7. An empty ring repeats the previous total.
    ends.push_back(points.size());
}

// False means nothing changed: no scene, an index out of range, or a cell already entered, which
// also stops cycles. True means the cell was newly marked, either open with a frame on the stack
// or rejected, so the caller must read the state to tell which.
bool atlas_plan_enter_cell(AtlasPlanWalk& walk, uint64_t cell) {
    if (walk.scene == nullptr || cell >= walk.scene->cells.size() || cell >= walk.states.size() ||
        walk.states[cell] != atlas_cell_unvisited) {
        return false;
    }
    const uint64_t count = walk.scene->cells[cell].placement_range.count;
    // Both allowances are only compared here, not reduced; a count equal to what is left still
    // passes.
    if (count > walk.placements_left || count > walk.visits_left) {
        walk.states[cell] = atlas_cell_rejected;
        return true;
    }
    // The frame is pushed before the state changes, so a `push_back` that throws leaves the cell
    // unvisited.
    walk.stack.push_back(AtlasPlanFrame{cell, 0, -1});
    walk.states[cell] = atlas_cell_open;
    return true;
}

}  // namespace tessel
