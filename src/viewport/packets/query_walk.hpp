// The query walk: which occurrences of the scene a query window shows, and how the viewer gets each.
#pragma once

#include <cstdint>

#include "viewport/packets/density_painting.hpp"
#include "viewport/packets/query_state.hpp"

namespace tessel {

struct VisibleBounds;

inline constexpr uint64_t viewport_max_proxy_boxes = 65536;

// Adds a window-clipped world box in the colour of layer record `layer`. Nothing for a failed
// scene, a layer that is no record or a box that only touches the window. Without filters the
// 65,536th box is an overflow record (cell 0xFFFFFFFF, kind 1) that later boxes only widen; with
// filters a box past 65,536 sets `aborted` instead, which ends the walk.
void add_proxy_box(ViewportQueryState& state, uint64_t cell, int64_t layer, uint32_t kind, const Box2d& box);

// The query's density canvas, pixel visits and fill-fraction memo, as the painters take them.
DensityPainter query_density_painter(ViewportQueryState& state);

// Visits occurrence (cell, trie node, world transform, depth) and everything below it that the
// window shows, filling the state's outputs. Keeps its own stack, so any depth of hierarchy is
// safe; a chain of placements longer than the cell count (a cycle) marks the scene failed. Returns
// early once `aborted` is set or a read of the scene fails (the caller checks the scene).
void traverse_query_occurrence(ViewportQueryState& state, uint64_t cell, int64_t node, const Affine2& transform,
                               uint64_t depth);

// Sends the cell's own geometry meeting `local_window` (cell µm) as inline geometry, each geometry
// once, through the cell's spatial grid when it has one. False when the scene fails, a geometry
// names a layer outside the layer table or an append does not fit.
bool append_cell_inline_geometry(ViewportQueryState& state, uint64_t cell, const Affine2& transform,
                                 const Box2d& local_window, const Box2d& occurrence_box);

// The cell's own content for one occurrence (its own layer is visible): resident instance, inline
// geometry, the flat top cell's direct pass, or a proxy box. False when the occurrence ends there.
bool handle_query_own_content(ViewportQueryState& state, uint64_t cell, const Affine2& transform,
                              const VisibleBounds& bounds, const Box2d& occurrence_box);

}  // namespace tessel
