// What a request hides: cells, single placements along paths from the top cell, and layers.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/layer.hpp"

namespace tessel {

struct ErrorHandler;
class ViewportScene;

// A request's filters as the viewer sends them. A reference path is a list of placement IDs: the
// first a placement of the top cell, each further one a placement of the previous one's child.
struct VisibilityFilters {
    std::vector<uint64_t> hidden_cells;
    std::vector<std::vector<uint64_t>> hidden_references;
};

// Limits of one request's filters.
inline constexpr uint64_t visibility_max_filters = 1024;  // cell IDs, and separately paths
inline constexpr uint64_t visibility_max_path_ids = 1024;  // in one path
inline constexpr uint64_t visibility_max_total_path_ids = 65536;  // over all paths

// One node of the trie of listed paths; node 0 stands for the top cell. Looked up, never iterated.
struct HiddenPathNode {
    std::unordered_map<uint64_t, uint64_t> children;  // placement ID -> node index
    bool hidden = false;  // a listed path ends here
};

// A traversal's position in the trie once it has left every listed path.
inline constexpr int64_t hidden_path_none = -1;

// The filters checked against one scene, for one request; one bit per scene cell in each bitset.
struct ResolvedVisibility {
    std::vector<bool> hidden_cells;
    // The cell is hidden or reaches a hidden cell through placements that have instances; all
    // clear when no cell is hidden. Where set, a cell's stored, unfiltered summaries (bounds,
    // direct field) do not describe what is visible of it.
    std::vector<bool> cells_with_hidden_content;
    std::vector<HiddenPathNode> hidden_paths = std::vector<HiddenPathNode>(1);  // at most 65,537 nodes
    // Either list was non-empty, whether or not anything turned out hidden.
    bool has_filters = false;
};

// Checks `filters` against `scene` and fills `resolved` (starting it afresh). False after one
// error, first error wins; `resolved` is then partly filled and not to be used:
//   "Viewport visibility contains too many filters."        more than 1024 cell IDs or paths
//   "Viewport visibility contains an invalid cell ID."       an ID not below the cell count
//   "Viewport visibility contains an empty reference path."
//   "Viewport visibility contains too many reference path IDs."  a path of more than 1024 IDs,
//                                                            or more than 65,536 in all paths
//   "Viewport visibility contains an invalid reference path."    an ID that is not a placement of
//                                                            the current cell, or an unreadable one
//   "Viewport visibility cannot inspect the scene hierarchy."    the same met by the cell walk
//   "Viewport visibility cannot traverse a cyclic hierarchy."    a placement with instances that
//                                                            leads back into the walk's stack
// The hierarchy walk runs only when cells are listed, without recursion. Reads the scene through
// its accessors and writes only `resolved`, so requests may resolve on one scene at once.
bool resolve_visibility(const ViewportScene& scene, const VisibilityFilters& filters, ResolvedVisibility& resolved,
                        ErrorHandler& errors);

// The trie node of placement `placement` reached from `node` (hidden_path_none from none or off
// the listed paths). A traversal skips the placement, all instances and everything below, when the
// result is not none and its node is hidden.
int64_t hidden_path_child(const ResolvedVisibility& resolved, int64_t node, uint64_t placement);
bool hidden_path_hides(const ResolvedVisibility& resolved, int64_t node);

// One bit per layer record of `scene`, in record order: set when the record's (layer, datatype) is
// one of `hidden`. Pairs that name no layer are ignored, repeats are harmless; cannot fail.
std::vector<bool> layer_mask(const ViewportScene& scene, std::span<const Layer> hidden);

// One bit of a request's bitset (hidden cells, cells with hidden content, the hidden layer mask);
// an index past its end is clear, as for a scene index the request never marked.
inline bool request_bit(const std::vector<bool>& bits, uint64_t index) { return index < bits.size() && bits[index]; }

}  // namespace tessel
