// What a cell occurrence shows under a query's filters: its visible extent, instances and first layer.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.hpp"
#include "viewport/packets/query_state.hpp"

namespace tessel {

class ViewportScene;
struct ViewportPlacementRecord;

// The visible bounds of cell `cell` reached at trie node `node` (-1 off every listed path) and
// `depth` below the top cell, memoised in the state for the query. Without filters on the cell's
// subtree, hidden layers or a depth limit it is the cell's stored bounds and instance count;
// otherwise the cell's visible own geometry and the children's records, repetitions multiplied out.
// A hidden cell, a cell outside the scene or a scene that is not valid gives a record that is not
// `valid`; a scene that fails part-way gives what was gathered before. The depth enters the memo
// only where the depth limit can tell two depths apart. Keeps its own stack, so that any depth of
// hierarchy is safe; a placement chain longer than the cell count (a cycle) marks the scene failed.
VisibleBounds visible_cell_bounds(ViewportQueryState& state, uint64_t cell, int64_t node, uint64_t depth);

// The first layer of the cell's subtree that lies inside `hidden_layer_mask` and is not hidden:
// the cell's own layers in order, then its placements' children in order; -1 for none. `memo` holds
// one value per cell, -2 until computed; a result that a failed scene read cut short is not
// memoised.
int64_t first_visible_layer(const ViewportScene& scene, uint64_t cell, const std::vector<bool>& hidden_layer_mask,
                            std::vector<int64_t>& memo);

// The union of `box` (micrometres, relative to an element's origin) moved to the origins of the
// placement's elements: the four corner elements of a grid, every point of a point list. All zero
// for a grid whose corner origins cannot all be formed (also with no columns or rows) or a kind
// that is neither; a point list stops at the first origin that cannot be formed.
Box2d repetition_local_bounds(const ViewportScene& scene, const ViewportPlacementRecord& placement, const Box2d& box);

}  // namespace tessel
