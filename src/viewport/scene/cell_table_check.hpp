// Whole-table passes over a scene's cells: the consistency of their ranges and the completion of
// their bounds through the placements.
#pragma once

#include <cstdint>
#include <vector>

#include "viewport/scene/viewport_records.hpp"

namespace tessel {

struct ErrorHandler;
class ViewportScene;

// `ViewportScene::validate_cell_table` (declared with the scene) is defined in cell_table_check.cpp.

// True when the cells' ranges of one table (`range` picks which) follow each other from 0 without
// gap or overlap and end exactly at `table_size`: the layout every reader of ranges relies on, and
// what bounds any walk over them by the table's size.
bool viewport_ranges_consecutive(const std::vector<ViewportCellRecord>& cells, ViewportRange ViewportCellRecord::*range,
                                 uint64_t table_size);

// The state of a bounds completion: per cell 0 unvisited, 1 on the current path, 2 done, and its
// height (longest placement chain below it).
struct ViewportBoundsWalk {
    explicit ViewportBoundsWalk(uint64_t cell_count) : state(cell_count, 0), height(cell_count, 0) {}
    std::vector<uint8_t> state;
    std::vector<uint64_t> height;
};

// Visits `cell` and, first, every cell it places: merges into each visited cell's `bounds` the box
// of every placement that has instances and a child with valid bounds (the child's bounds through
// the placement's rotation, mirror and scaling, moved over the extreme instance origins and widened
// outwards to whole units) and sets its `bounds_valid`; raises each visited cell's height above its
// children's. The cells' bounds from their own geometry and labels must be set already. False on a
// cycle, a placement range outside the placement table, a child outside the cell table, an
// instance origin that cannot be computed, or a box that leaves the int64 range. Keeps its own
// stack, so any depth of hierarchy is safe.
bool finish_cell_bounds(ViewportScene& scene, uint64_t cell, ViewportBoundsWalk& walk);

// Runs `finish_cell_bounds` for every cell in index order and stores the top cell's height as the
// scene's `hierarchy_depth`. On failure reports "Viewport scene component hierarchy contains a
// cycle." (unless `errors` holds an error already) and returns false.
bool finish_scene_bounds(ViewportScene& scene, ErrorHandler& errors);

}  // namespace tessel
