// Box, transform and lattice arithmetic that the viewport's query, overlay, pick and raster walks share.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

class ViewportScene;
struct ViewportPlacementRecord;

// A point (x, y) maps to (a·x + b·y + tx, c·x + d·y + ty); the linear part is [[a, b], [c, d]].
struct Affine2 {
    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    double tx = 0.0;
    double ty = 0.0;
    friend constexpr bool operator==(const Affine2&, const Affine2&) = default;
};

// Below this determinant magnitude (2^-52) a transform counts as singular.
inline constexpr double viewport_singular_determinant = 2.220446049250313e-16;
// Half-width of the box that stands for "everything" when a singular transform cannot be inverted:
// a quarter of the largest double, so that sums and differences of two such values stay finite.
inline constexpr double viewport_everything_half_width = 4.4942328371557893e307;

// Scene units (1e-5 µm) to micrometres by multiplying with 1e-5, so that every caller converts a
// coordinate to the same double.
Box2d box_to_microns(const Box2i& box);
// Centre in micrometres; the sum of the two ends is formed in 128 bits, so that no box overflows.
Vector2d box_center_microns(const Box2i& box);
// Bounding box of the four mapped corners. Non-finite input gives non-finite output.
Box2d transform_box(const Box2d& box, const Affine2& transform);
// Bounding box of the four corners mapped back through the inverse; a singular transform gives the
// box of ±`viewport_everything_half_width`, so that a culling test lets everything through. A NaN
// anywhere gives NaN bounds.
Box2d inverse_transform_box(const Affine2& transform, const Box2d& box);
// As above, but false (and `out` untouched) for a singular transform or a mapped coordinate that is
// not finite.
bool inverse_transform_box_checked(const Affine2& transform, const Box2d& box, Box2d& out);
// p ↦ outer(inner_linear·p + (ox, oy)): the linear part outer·inner, the translation outer applied
// to (ox, oy). The translation of `inner` is ignored.
Affine2 compose_affine(const Affine2& outer, const Affine2& inner, double ox, double oy);
// Linear part of a placement: reflection across the x axis when `x_reflection`, then `scaling`, then
// `rotation` (degrees). Quarter turns are not snapped: their sine and cosine are the library's.
Affine2 placement_linear_transform(const ViewportPlacementRecord& placement);
// All four values finite, min ≤ max on both axes.
bool is_valid_box(const Box2d& box);
// All six values finite and the determinant finite and non-zero.
bool is_valid_affine(const Affine2& transform);

// A regular grid whose instances can be placed: a point list never is; a grid needs a column and a
// row, and finite steps where they are used (the column step of more than one column, the row step
// of more than one row). Zero or parallel steps are a valid lattice whose instances lie on a line
// or on top of each other (OASIS writers make such lattices of collinear shapes).
bool placement_has_valid_repetition(const ViewportPlacementRecord& placement);
// A regular grid with axis-aligned steps whose base and step lengths are whole, finite numbers of
// scene units, so that every instance origin is exact.
bool placement_is_integer_lattice(const ViewportPlacementRecord& placement);

// Inclusive range of instance indices; {0, -1} when empty.
struct IndexRange {
    int64_t first = 0;
    int64_t last = -1;
    bool empty() const { return first > last; }
    friend constexpr bool operator==(const IndexRange&, const IndexRange&) = default;
};

// The instances k = 0 .. n-1 of a one-dimensional lattice at origin + k·step, each covering
// [origin + k·step + extent_min, origin + k·step + extent_max], that meet the closed window
// [lo, hi]; touching counts. A negative step is solved on the reversed lattice, so that both
// directions round alike. A NaN anywhere gives the empty range.
IndexRange repetition_index_range(uint32_t n, double lo, double hi, double origin, double extent_min,
                                  double extent_max, double step);

// Σ over k = 0 .. n-1 of max(0, value - offset - step·k) in closed form, in extended precision.
// Non-finite input gives a non-finite result (an infinite step included).
long double clamped_series_sum(uint64_t n, double value, double offset, double step);

// Which of n equal cells of [lo, hi] holds `value`: t = (value - lo) / (hi - lo); 0 for t ≤ 0,
// n - 1 for t ≥ 1, else min(⌊t·n⌋, n - 1). A NaN t and n = 0 give 0. The integer form subtracts in
// extended precision.
uint32_t cell_index(uint32_t n, double value, double lo, double hi);
uint32_t cell_index(uint32_t n, int64_t value, int64_t lo, int64_t hi);

// Which of n equal cells of [lo, hi] the interval [a, b] meets, as the half-open range
// [first, end), exactly over the whole int64 range without wider arithmetic. A zero-length
// interval on a cell boundary meets no cell; a longer one meets at least one. Expects n ≥ 1,
// lo < hi and lo ≤ a ≤ b ≤ hi: a and b are clamped into [lo, hi] (and b raised to a), and an empty
// [lo, hi] or n = 0 gives the empty range {0, 0}.
void grid_cell_range(int64_t a, int64_t b, int64_t lo, int64_t hi, uint32_t n, uint32_t& first, uint32_t& end);

// Which side of the directed segment e1 → e2 the point p lies on: +1 left, -1 right, 0 on its line
// (or not comparable). The cross product is always taken from the endpoint that is smaller by x,
// then y, so that the two directions of one segment give exactly opposite sides; `cross` is that
// product.
struct SegmentSide {
    int side = 0;
    double cross = 0.0;
};
SegmentSide segment_side(const Vector2d& p, const Vector2d& e1, const Vector2d& e2);

// Extent of a sequence of overlay points: the first point sets the box, later points widen it.
struct OverlayPointBox {
    bool seen = false;
    Box2d box{};
};
void overlay_point_step(OverlayPointBox& state, const Vector2d& point);

// Appends the ring's points as doubles (no scaling), then the new length of `points` (the ring's
// end) to `ends`.
void append_ring_points(const std::vector<Vector2i>& ring, std::vector<Vector2d>& points, std::vector<uint64_t>& ends);

// State of the depth-first walk that plans which cells the viewer may pre-render: one state byte
// per cell (0 unvisited, 1 open, 2 resolved, 3 rejected), the placements and placement visits the
// plan may still take, and the stack of open cells.
inline constexpr uint8_t atlas_cell_unvisited = 0;
inline constexpr uint8_t atlas_cell_open = 1;
inline constexpr uint8_t atlas_cell_resolved = 2;
inline constexpr uint8_t atlas_cell_rejected = 3;

struct AtlasPlanFrame {
    uint64_t cell = 0;
    uint64_t next_placement = 0;  // position inside the cell's placement range
    int64_t pending_child = -1;   // -1: no child being resolved
    friend constexpr bool operator==(const AtlasPlanFrame&, const AtlasPlanFrame&) = default;
};

struct AtlasPlanWalk {
    const ViewportScene* scene = nullptr;
    uint64_t placements_left = 0;
    uint64_t visits_left = 0;
    std::vector<uint8_t> states;  // one per cell
    std::vector<AtlasPlanFrame> stack;
};

// Entry step for cell `cell`: rejected (state 3) when its placements exceed either remaining
// budget, otherwise opened (state 1) and pushed. False, with nothing changed, when the cell is not
// a cell of the scene, has no state byte or was entered before. The stack grows by one frame per cell at most, since a
// cell leaves state 0 here; may throw std::bad_alloc.
bool atlas_plan_enter_cell(AtlasPlanWalk& walk, uint64_t cell);

}  // namespace tessel
