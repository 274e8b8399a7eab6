// Where a query's overlay content (labels, ports, virtual connections) lies, and which occurrences show it.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/vector.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/packets/scene_geometry.hpp"

namespace tessel {

class ViewportScene;
struct ResolvedVisibility;

// Extent of a cell occurrence's overlay content with that of its visible descendants, cell-local µm.
struct OverlayBounds {
    Box2d box{};
    bool valid = false;
};

// The overlay side of one query, beside its `ViewportQueryState` (whose visible bounds memo it
// shares); made by `start_overlay_state`, filled by `walk`, read by the overlay section's writer.
struct OverlayQueryState {
    const ViewportScene* scene = nullptr;
    const ResolvedVisibility* visibility = nullptr;
    ViewportQueryState* query_state = nullptr;
    Box2d window{};
    uint64_t budget = 0;
    uint64_t depth_limit = 0;  // 0: none
    double pixels_per_micron_x = 0.0;
    double pixels_per_micron_y = 0.0;
    double min_cell_pixels = 0.0;
    std::vector<bool> hidden_layer_mask;  // one bit per layer record

    // Per cell: world transforms of its occurrences whose own overlay content meets the window.
    std::vector<std::vector<Affine2>> occurrences;
    std::vector<Box2d> local_overlay_boxes;
    std::vector<bool> has_local_overlay;
    std::vector<bool> local_overlay_computed;
    std::unordered_map<OccurrenceKey, OverlayBounds, OccurrenceKeyHash> overlay_memo;
    uint64_t transform_count = 0;
    bool budget_reached = false;

    // Lists, from the occurrence (cell, node, transform, depth) down, every occurrence whose own
    // overlay content meets the window, in depth-first placement order; stops for good once the
    // budget is reached (then `budget_reached`) or the scene fails. Subtrees whose overlay misses
    // the window, children smaller than the minimum cell pixels on screen and hidden cells and
    // paths are left out; an integral axis-aligned lattice visits only the elements the window can
    // reach. Keeps its own stack, so any depth of hierarchy is safe; a chain of occurrences longer
    // than the cell count (a cycle) marks the scene failed and ends the walk.
    void walk(uint64_t cell, int64_t node, const Affine2& transform, uint64_t depth);
};

// Starts `overlay` for the query of `query_state` (window, budget, depth limit, scales, minimum cell
// pixels and hidden-layer mask are the query's), with empty lists.
void start_overlay_state(OverlayQueryState& overlay, ViewportQueryState& query_state);

// The extent of the cell's own overlay content into `box` (µm): label origins on layers that are not
// hidden, port centres (and a planar port's width as a square around it), the endpoints of virtual
// connections with the control points of the curve between them. False, `box` untouched, when the
// cell has none; a cell whose ranges pass the end of their tables has none and marks the scene failed.
bool local_overlay_bounds(OverlayQueryState& overlay, uint64_t cell, Box2d& box);

// The overlay extent of the occurrence with its visible descendants, memoised for the query; not
// `valid` for a hidden cell, a cell outside the scene, a scene that is not valid or an occurrence
// without overlay content. Keeps its own stack like `visible_cell_bounds`.
OverlayBounds overlay_bounds(OverlayQueryState& overlay, uint64_t cell, int64_t node, uint64_t depth);

}  // namespace tessel
