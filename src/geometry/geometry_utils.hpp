// Small geometric routines shared by every structure: point transforms with exact quarter turns,
// angle periodicity, arc discretisation, and recognition of boxes and circles among rings.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/curve_point_limits.hpp"  // max_ellipse_points
#include "core/grid.hpp"
#include "core/point_runs.hpp"           // remove_repeated_points, the ring clean-up
#include "core/vector.hpp"

namespace tessel {

// Nearest integer, halves away from zero; NaN gives 0 and values beyond the int64 range saturate.
// For generated points, whose size the caller's radii already bound.
int64_t round_to_int64_saturating(double value);

// True when |a − b| is within 1e-16 of a multiple of period (false for NaN).
bool differs_by_multiple(double a, double b, double period);

// The number k of counter-clockwise quarter turns when the transform is exact in integers: scaling
// exactly 1 and rotation (degrees, finite) within 1e-16 of k·90. Empty otherwise.
std::optional<int64_t> exact_quarter_turns(double rotation, double scaling);

// One transform prepared for many points: the quarter-turn test and the sine and cosine are
// computed once. `apply` maps a point as `transform_point` does; false where that is empty.
class PointTransform {
public:
    PointTransform(int64_t tx, int64_t ty, bool x_reflection, double rotation, double scaling);
    bool apply(const Vector2i& point, Vector2i& out) const {
        // A plain translation, the common placement of generated outlines, needs no call.
        if (turns_ == 0 && !x_reflection_)
            return !__builtin_add_overflow(point[0], tx_, &out[0]) && !__builtin_add_overflow(point[1], ty_, &out[1]);
        return apply_other(point, out);
    }
    // True when `apply` only adds (tx, ty): no reflection and no turn.
    bool is_translation() const { return turns_ == 0 && !x_reflection_; }
    int64_t tx() const { return tx_; }
    int64_t ty() const { return ty_; }

private:
    bool apply_other(const Vector2i& point, Vector2i& out) const;
    // The exact transform in 64-bit arithmetic; false when any step overflows.
    bool apply_exact_int64(const Vector2i& point, Vector2i& out) const;

    int64_t tx_;
    int64_t ty_;
    bool x_reflection_;
    double scaling_;
    bool valid_;
    int64_t turns_ = -1;  // quarter turns 0 to 3 for an exact transform, else −1
    double s_ = 0.0;
    double c_ = 1.0;
};

// Reflect across the x axis (x_reflection), scale by `scaling`, rotate by `rotation` degrees
// counter-clockwise about the origin, translate. Exact integer arithmetic for quarter turns (see
// `exact_quarter_turns`), otherwise doubles rounded to the nearest integer, halves away from zero.
// Empty when a factor is not finite or a coordinate leaves the int64 range.
std::optional<Vector2i> transform_point(const Vector2i& point, int64_t tx, int64_t ty, bool x_reflection,
                                        double rotation, double scaling);
// Every point mapped as by `transform_point`, in order; empty when any point fails.
std::optional<std::vector<Vector2i>> transform_points(const std::vector<Vector2i>& points, int64_t tx, int64_t ty,
                                                      bool x_reflection, double rotation, double scaling);
// The same mapping on doubles, without rounding (quarter turns still swap and negate exactly).
Vector2d transform_real_point(const Vector2d& point, bool x_reflection, double tx, double ty, double rotation,
                              double scaling);
std::vector<Vector2d> transform_real_points(const std::vector<Vector2d>& points, bool x_reflection, double tx,
                                            double ty, double rotation, double scaling);

// Number of chords for an arc of `span` radians and `radius` grid units whose sagitta stays within
// `tolerance` (grid units), rounded to nearest; may be 0 (callers impose their minimum). A span
// that is not a number gives 0; counts beyond the uint64 range saturate. The curve generators below
// take the tolerance the same way.
uint64_t arc_segment_count(double span, double radius, int64_t tolerance);

// The parametric angle of the point at polar angle t (radians) on the ellipse of radii a (x) and b
// (y), kept in the same turn as t.
double ellipse_parametric_angle(double t, double a, double b);

// A closed outline of max(3, min_points, chord count) points, at most `max_ellipse_points`, about
// the origin, starting on the positive x axis, counter-clockwise unless clockwise. Coordinates are
// rounded to nearest; coordinates beyond the int64 range saturate. `capped`, when given, tells
// whether the limit cut the count.
std::vector<Vector2i> ellipse_points(int64_t rx, int64_t ry, uint32_t min_points, bool clockwise, int64_t tolerance,
                                     bool* capped = nullptr);
// A circular arc from start to end (radians) about (cx, cy), both ends included, at least 2 points.
std::vector<Vector2i> arc_points(double radius, double start, double end, double cx, double cy, int64_t tolerance);
// An elliptic arc about the origin between the polar angles start and end, both ends included:
// max(2, min_points, chord count) points, at most `max_ellipse_points`, evenly spaced in the
// parametric angle; the chords are counted over the parametric span with the larger radius.
std::vector<Vector2i> ellipse_arc_points(uint32_t min_points, double rx, double ry, double start, double end,
                                         int64_t tolerance, bool* capped = nullptr);
// Outlines of this many points or more are placed on the kernel's threads. A point takes about 4 ns
// in vector registers and waking the workers tens of microseconds: measured, threads made outlines
// of 10^4 to 5·10^4 points slower on 2 and 8 threads, and those of 10^5 points some 5% faster.
constexpr uint64_t threaded_outline_points = 65536;

// The points of `ellipse_points` and `ellipse_arc_points`, each mapped by `transform` and rounded by
// `grid`, appended to `out` as they are made (no list of unplaced points). False when the transform
// cannot map a point; `out` then holds the points before it.
bool placed_ellipse_points(int64_t rx, int64_t ry, uint32_t min_points, bool clockwise, int64_t tolerance,
                           const PointTransform& transform, const GridRounder& grid, std::vector<Vector2i>& out,
                           bool* capped = nullptr);
bool placed_ellipse_arc_points(uint32_t min_points, double rx, double ry, double start, double end,
                               int64_t tolerance, const PointTransform& transform, const GridRounder& grid,
                               std::vector<Vector2i>& out, bool* capped = nullptr);

// Writes the box of a ring of exactly four points forming an axis-aligned rectangle (zero width or
// height accepted) and returns true; false with the box untouched otherwise.
bool as_axis_aligned_box(const std::vector<Vector2i>& ring, Box2i& box);
// Whether the ring is a sampled circle, so that a loader may keep it as one: true only when the
// fitted circle, written out as a full Circle of ring.size() points is (sampled from the positive
// x axis anticlockwise, about the rounded centre, snapped to `settings.grid`), gives the
// ring's own vertices again, each coordinate within one grid step, from any start and either way
// round. Anything else stays a polygon with its exact vertices. Cheaper tests refuse most rings
// first: every vertex within `settings.tolerance` of the fit, at least as many points as the arc
// count of the fitted radius, no edge longer than a regular chord plus twice `settings.grid`, and
// the ring going once around the rounded centre. Centre and radius are written once the fit is well
// conditioned and the vertices lie near enough to it to be a circle, even when a later check
// rejects the ring. Callers remove repeated vertices first (a repeat is never reproduced).
bool recognize_circle(const std::vector<Vector2i>& ring, GridSettings settings, int64_t& radius, Vector2i& center);

// Inclusive integer boxes: whether two overlap or touch (share an edge or a corner), whether a
// point lies in a box or on its border, and whether a box lies in another, borders allowed to meet.
inline bool boxes_meet(const Box2i& a, const Box2i& b) {
    return a.min[0] <= b.max[0] && b.min[0] <= a.max[0] && a.min[1] <= b.max[1] && b.min[1] <= a.max[1];
}
inline bool box_contains(const Box2i& box, const Vector2i& point) {
    return box.min[0] <= point[0] && point[0] <= box.max[0] && box.min[1] <= point[1] && point[1] <= box.max[1];
}
inline bool box_contains(const Box2i& outer, const Box2i& inner) {
    return outer.min[0] <= inner.min[0] && inner.max[0] <= outer.max[0] && outer.min[1] <= inner.min[1] &&
           inner.max[1] <= outer.max[1];
}

// The centre of a box in grid units, each half-sum truncated toward zero (summed in 128 bits, so
// two extreme coordinates cannot overflow).
Vector2i box_center(const Box2i& box);

}  // namespace tessel
