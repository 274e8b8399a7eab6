// The viewer's hierarchy panel: a paged, bounded tree of cell occurrences below the top cell or a
// placement path, and the world boxes of every occurrence of one cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "viewport/packets/occurrence_transforms.hpp"

namespace tessel {

class ViewportScene;

// Bounds of one answer, whatever the layout's size.
inline constexpr uint64_t viewport_tree_node_limit = 20000;
inline constexpr uint64_t viewport_tree_references_per_node = 6000;
inline constexpr uint64_t viewport_tree_unlimited_depth = 11;  // nodes this deep expand nothing
inline constexpr uint64_t viewport_tree_depth_limit = 12;      // largest accepted max_depth
inline constexpr uint64_t viewport_tree_box_limit = 200000;

enum class ViewportTreeStatus {
    ok,
    sidecar_failed,     // a read of the mapped scene failed; the scene's sticky flag says so
    foreign_placement,  // a path step is not a placement of the current cell
    invalid_cell,       // a placement leads to no cell: the scene is damaged
};

// Where a placement path leads: the cell, its occurrences, and whether any list on the way was cut.
struct ViewportTreeCursor {
    uint64_t cell = 0;
    OccurrenceTransforms transforms{OccurrenceTransform{}};
    bool truncated = false;
};

// The cursor at the scene's top cell.
ViewportTreeStatus viewport_tree_root(const ViewportScene& scene, ViewportTreeCursor& cursor);
// One step down a placement path: `placement` must be one of the current cell's placements.
ViewportTreeStatus descend_viewport_tree(const ViewportScene& scene, uint64_t placement, ViewportTreeCursor& cursor);

struct ViewportTreeReference;

// One occurrence node. A cell met again without `by_reference` is `shared` and expands nothing.
// `hidden_references` are the references left out after the expanded ones (a placeholder shows
// them, to continue at `next_offset`).
struct ViewportTreeNode {
    uint64_t cell = 0;
    bool shared = false;
    std::vector<OccurrenceBox> boxes;  // by_reference only
    bool boxes_truncated = false;
    std::vector<ViewportTreeReference> references;
    uint64_t hidden_references = 0;
    uint64_t next_offset = 0;
};

struct ViewportTreeReference {
    uint64_t placement_id = 0;
    uint64_t reference_index = 0;  // position among the parent's placements
    uint32_t columns = 0;
    uint32_t rows = 0;
    ViewportTreeNode child;
};

struct ViewportTreeRequest {
    bool by_reference = false;
    uint64_t max_nodes = viewport_tree_node_limit;  // lowered to the limit
    uint64_t offset = 0;                            // first reference of the root; at most its placement count
    uint64_t max_depth = 0;                         // 0: no depth limit
};

// The tree below the cursor's cell. Expands at most `max_nodes` nodes in all (placeholders not
// counted), at most 6000 references per node and 11 levels without a depth limit, exactly the levels
// above `max_depth` with one, and at most 200000 boxes. Without `by_reference` only the first
// occurrence of a cell in depth-first order is expanded.
ViewportTreeStatus build_viewport_tree(const ViewportScene& scene, const ViewportTreeCursor& cursor,
                                       const ViewportTreeRequest& request, ViewportTreeNode& root);

// The boxes of the occurrences of cell `target` under the top cell in depth-first order, at most
// 2000, searching only cells from which the target can be reached. None when the target is not
// reached or its bounds are not valid; `target` must be a cell index.
ViewportTreeStatus viewport_cell_occurrence_boxes(const ViewportScene& scene, uint64_t target,
                                                  std::vector<OccurrenceBox>& boxes);

}  // namespace tessel
