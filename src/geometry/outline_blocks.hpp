// Blocks of generated outline points worked in doubles, a few at a time in vector registers: sine
// and cosine, rounding that knows when it may disagree with the library's sine and cosine, and
// snapping of translated points to the grid.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/vector.hpp"

namespace tessel {

class GridRounder;

// Radii and translations up to this magnitude keep every value of the blocks below an exact
// integer in doubles with room to spare (radius plus translation plus grid step stays below 2^51).
constexpr double outline_block_limit = 0x1p49;

// Angles of evenly spaced outline points for i = first .. first + m − 1, formed as the generators
// form them: (2 × i × π) × step around a full turn, and (1 − f) × p0 + f × p1 with f = i / last
// along an arc. The index is counted in doubles, exact below 2^53; m stays below 2^31.
void turn_angle_block(uint64_t first, double step, double* angle, std::size_t m);
void span_angle_block(uint64_t first, double last, double p0, double p1, double* angle, std::size_t m);

// Sine and cosine of angles within ±2^20 radians, each within 2^-50 of the exact value (a few
// units in the last place of 1; the library's own are within one). Angles beyond that range or not
// finite give NaN. Arrays of m values, not overlapping.
void sine_cosine_block(const double* angle, double* sine, double* cosine, std::size_t m);

// x = rx × cosine and y = sine × ry, as the generators form them, rounded to the nearest integer
// with halves away from zero, into xy as x0, y0, x1, y1, ... (exact integers in doubles). Each
// coordinate also gets a slack in `sure` (same layout): where it is positive, the rounding of the
// product is the one the library's sine and cosine would give, since the two products lie closer
// together than the product does to a half. Elsewhere (NaN included) the coordinate must be made
// the library's way. True when every coordinate has slack. Requires |rx|, |ry| ≤ outline_block_limit.
bool rounded_radius_block(const double* cosine, const double* sine, double rx, double ry, double* xy, double* sure,
                          std::size_t m);

// Each coordinate pair of xy (exact integers, |value| ≤ outline_block_limit) translated by
// (tx, ty) and rounded by `grid`, into out: the same values as `grid(x + tx)`
// and `grid(y + ty)` in integers. Requires |tx|, |ty| ≤ outline_block_limit and a grid step of
// at most outline_block_limit.
void translated_grid_block(const double* xy, int64_t tx, int64_t ty, const GridRounder& grid, Vector2i* out,
                           std::size_t m);

}  // namespace tessel
