// What the viewer shows under the cursor: the one geometry occurrence hit at a point of the top cell.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/layer.hpp"
#include "core/vector.hpp"

namespace tessel {

struct ErrorHandler;
struct VisibilityFilters;
class ViewportScene;

// One hit, filled only when `pick` returns true. Indices are scene table indices.
struct PickResult {
    uint64_t cell = 0;      // the cell that owns the geometry
    uint64_t geometry = 0;  // its geometry record
    uint64_t layer = 0;     // its layer record
    uint64_t depth = 0;     // of the cell occurrence; 0 for the top cell
    // The geometry's bounds in micrometres, through the occurrence's transform (box of the four
    // mapped corners).
    Box2d aabb{};
    // Per level, top first: the placement taken and the instance of it (row × columns + column of a
    // grid, the point index of a point list). Both have one entry per level below the top cell.
    std::vector<uint64_t> placement_path;
    std::vector<uint64_t> repetition_path;
};

// Picks at (x, y), micrometres in the top cell's coordinates, the geometry the viewer draws on top
// there: depth first, at every cell occurrence child placements before the cell's own geometry,
// later placements, later instances and higher geometry indices first; a point on a boundary
// counts as inside. `max_depth` 0 is unlimited, 1 only the top cell's own geometry. Hidden layers,
// cells and reference paths are transparent.
//
// True with `result` filled on a hit. False when nothing is hit, and after one error reported into
// `errors` (first error wins): the visibility filters' messages (visibility_filters.hpp), or
// the sidecar's failure message ("Viewport scene sidecar validation failed: <check> ...") when a
// read of a mapped scene fails, before or during the walk. Only reads the scene and keeps its own
// stack, so several picks may run on one scene at once and a deep hierarchy cannot exhaust the
// thread's stack. May throw std::bad_alloc.
bool pick(const ViewportScene& scene, double x, double y, uint64_t max_depth, std::span<const Layer> hidden_layers,
          const VisibilityFilters& filters, PickResult& result, ErrorHandler& errors);

}  // namespace tessel
