// The hierarchy tree of a viewport scene and the occurrence boxes of one cell.
#include "viewport/scene/scene_tree.hpp"

#include <algorithm>

#include "viewport/viewport_scene.hpp"

namespace tessel {

namespace {

// The inherited cut flag of a child: cut on the way to its parent (unless the placement has no
// instances, which leaves the child without occurrences to miss), or cut here.
bool inherited_truncation(bool parent_flag, const ViewportPlacementRecord& placement, bool cut_here) {
    // With the parent cut, a placement of zero instances still gives false unless the cut happened
    // here, while one of a single instance passes the parent's flag on.
    return cut_here || (parent_flag && viewport_instance_count(placement) > 0);
}

// Holds the state of one walk: the cells already met and the totals of nodes and boxes, shared by
// all levels of the recursion. A second walk needs a new object, since nothing resets them.
class TreeWalk {
public:
    TreeWalk(const ViewportScene& scene, const ViewportTreeRequest& request)
        : scene_(scene),
          by_reference_(request.by_reference),
          max_depth_(request.max_depth),
          visited_(scene.cells.size(), false) {}

    // Fills one node and recurses into its placements. The budget is a ceiling for the running
    // total nodes_, not an allowance for this subtree alone, and the offset is nonzero only for
    // the root, as children are called with 0.
    ViewportTreeStatus node(uint64_t cell, const OccurrenceTransforms& transforms, uint64_t depth, uint64_t budget,
                            uint64_t offset, bool inherited_cut, ViewportTreeNode& out) {
        if (!scene_.sidecar_valid()) return ViewportTreeStatus::sidecar_failed;
        if (cell >= scene_.cells.size()) return ViewportTreeStatus::invalid_cell;
        const ViewportCellRecord& record = scene_.cells[cell];
        out.cell = cell;
        // Outside by-reference mode a cell is opened only where the walk first meets it; later
        // nodes of that cell are marked shared and get no children.
        out.shared = !by_reference_ && visited_[cell];
        visited_[cell] = true;

        const bool limited = max_depth_ != 0;
        // Boxes are made only in by-reference mode: at every node when there is no depth limit,
        // otherwise just at the last level.
        if (by_reference_ && (!limited || depth == max_depth_) && record.bounds_valid) {
            const uint64_t remaining = boxes_ >= viewport_tree_box_limit ? 0 : viewport_tree_box_limit - boxes_;
            const uint64_t count = std::min<uint64_t>(remaining, transforms.size());
            out.boxes = occurrence_boxes(record, transforms, std::size_t(count));
            // Flagged when the limit cuts this node's boxes or when occurrences were already lost
            // above it. With room for 10 and 25 transforms, 10 boxes are made and the flag is set.
            out.boxes_truncated = remaining < transforms.size() || inherited_cut;
            boxes_ += count;
        }

        const ViewportRange placements = record.placement_range;
        // An offset past the end leaves nothing instead of wrapping; 10 placements with offset 4
        // leave 6.
        const uint64_t left = out.shared || offset > placements.count ? 0 : placements.count - offset;
        const uint64_t available = budget > nodes_ ? budget - nodes_ : 0;
        uint64_t expand = 0;
        if (limited) {
            if (depth >= max_depth_) return ViewportTreeStatus::ok;  // cut by the caller: no placeholder
            expand = std::min(available, left);
        } else if (depth < viewport_tree_unlimited_depth) {
            // Without a depth limit, a node opens at most a fixed number of references, and none
            // once the fixed depth is reached; the remainder is reported as hidden.
            expand = std::min({available, left, viewport_tree_references_per_node});
        }

        // Sized once before the loop, because each recursion writes into a child inside this list,
        // which must not move meanwhile.
        out.references.resize(std::size_t(expand));
        OccurrenceTransforms child_transforms;
        for (uint64_t j = 0; j < expand; ++j) {
            const uint64_t id = placements.first + offset + j;
            const ViewportPlacementRecord placement = scene_.placement_record(id);
            const bool cut = compose_placement_transforms(scene_, transforms, placement, child_transforms);
            // A failed read yields substitute values and sets a lasting flag, so it is asked
            // before the child cell is used.
            if (!scene_.sidecar_valid()) return ViewportTreeStatus::sidecar_failed;
            // The child is counted before its own subtree. With a budget of 10, one node so far
            // and three references, the children get ceilings of 8, 9 and 10, so the first cannot
            // use up the places of the other two.
            ++nodes_;
            ViewportTreeReference& reference = out.references[std::size_t(j)];
            reference.placement_id = id;
            reference.reference_index = offset + j;
            reference.columns = placement.columns;
            reference.rows = placement.rows;
            // One node kept in reserve for each sibling still to come.
            const ViewportTreeStatus status =
                node(placement.child_cell, child_transforms, depth + 1, budget - expand + 1 + j, 0,
                     inherited_truncation(inherited_cut, placement, cut), reference.child);
            if (status != ViewportTreeStatus::ok) return status;
        }
        // The caller can page on from next_offset: of 10 placements, offset 4 with 3 opened leaves
        // 3 hidden and continues at 7.
        out.hidden_references = left - expand;
        out.next_offset = offset + expand;
        return ViewportTreeStatus::ok;
    }

private:
    const ViewportScene& scene_;
    bool by_reference_;
    uint64_t max_depth_;
    std::vector<bool> visited_;
    uint64_t nodes_ = 1;  // the root counts
    uint64_t boxes_ = 0;
};

}  // namespace

ViewportTreeStatus viewport_tree_root(const ViewportScene& scene, ViewportTreeCursor& cursor) {
    if (scene.top_cell >= scene.cells.size()) return ViewportTreeStatus::invalid_cell;
    cursor = ViewportTreeCursor{};
    cursor.cell = scene.top_cell;
    return ViewportTreeStatus::ok;
}

// Moves the cursor one placement down. The cursor's cell is used as an index without a test, so it
// must come from viewport_tree_root or an earlier descent in the same scene.
ViewportTreeStatus descend_viewport_tree(const ViewportScene& scene, uint64_t placement, ViewportTreeCursor& cursor) {
    const ViewportRange range = scene.cells[cursor.cell].placement_range;
    // The placement is an id within the whole scene, not a position in the cell. Testing the lower
    // bound first keeps the subtraction from wrapping.
    if (placement < range.first || placement - range.first >= range.count) return ViewportTreeStatus::foreign_placement;
    const ViewportPlacementRecord record = scene.placement_record(placement);
    // Composed into a local list, so a failure below leaves the cursor where it was.
    OccurrenceTransforms transforms;
    const bool cut = compose_placement_transforms(scene, cursor.transforms, record, transforms);
    if (!scene.sidecar_valid()) return ViewportTreeStatus::sidecar_failed;
    if (record.child_cell >= scene.cells.size()) return ViewportTreeStatus::invalid_cell;
    cursor.transforms = std::move(transforms);
    cursor.truncated = inherited_truncation(cursor.truncated, record, cut);
    cursor.cell = record.child_cell;
    return ViewportTreeStatus::ok;
}

ViewportTreeStatus build_viewport_tree(const ViewportScene& scene, const ViewportTreeCursor& cursor,
                                       const ViewportTreeRequest& request, ViewportTreeNode& root) {
    TreeWalk walk(scene, request);
    // A request for 0 nodes still yields the root, which is filled in before the budget is
    // consulted.
    const uint64_t budget = std::min(request.max_nodes, viewport_tree_node_limit);
    const ViewportTreeStatus status =
        walk.node(cursor.cell, cursor.transforms, 0, budget, request.offset, cursor.truncated, root);
    if (status != ViewportTreeStatus::ok) return status;
    return scene.sidecar_valid() ? ViewportTreeStatus::ok : ViewportTreeStatus::sidecar_failed;
}

// Works backwards first, marking the cells that lead to the target, then walks down from the top
// through those alone and collects transforms up to the limit. The list is emptied at the start,
// so it stays empty on failure.
ViewportTreeStatus viewport_cell_occurrence_boxes(const ViewportScene& scene, uint64_t target,
                                                  std::vector<OccurrenceBox>& boxes) {
    boxes.clear();
    const std::size_t cell_count = scene.cells.size();
    if (target >= cell_count || scene.top_cell >= cell_count) return ViewportTreeStatus::invalid_cell;

    // Parents of every cell, then every cell from which the target can be reached.
    std::vector<std::vector<uint64_t>> parents(cell_count);
    for (uint64_t cell = 0; cell < cell_count; ++cell) {
        const ViewportRange range = scene.cells[cell].placement_range;
        for (uint64_t k = 0; k < range.count; ++k) {
            // A cell that places the same child twice is listed twice as its parent; the mark in
            // reaches keeps it from being processed twice.
            const uint64_t child = scene.placement_record(range.first + k).child_cell;
            if (child < cell_count) parents[child].push_back(cell);
        }
    }
    if (!scene.sidecar_valid()) return ViewportTreeStatus::sidecar_failed;
    std::vector<bool> reaches(cell_count, false);
    std::vector<uint64_t> pending{target};
    reaches[target] = true;
    while (!pending.empty()) {
        const uint64_t cell = pending.back();
        pending.pop_back();
        for (uint64_t parent : parents[cell]) {
            if (!reaches[parent]) {
                reaches[parent] = true;
                pending.push_back(parent);
            }
        }
    }
    parents.clear();

    // Depth first from the top cell with an explicit stack, so that a deep hierarchy cannot
    // exhaust the call stack; a cell already on the current path is not entered again.
    struct Frame {
        uint64_t cell;
        OccurrenceTransforms transforms;
        // Counts from the start of the cell's placement range, so a frame resumes where it left
        // off after a child is done.
        uint64_t next = 0;
    };
    OccurrenceTransforms found;
    found.reserve(occurrence_transform_limit);
    std::vector<bool> on_path(cell_count, false);
    std::vector<Frame> stack;
    // Either drops the cell, collects its transforms if it is the target, or pushes a frame. The
    // target itself is never pushed, so placements below it are not searched.
    auto enter = [&](uint64_t cell, OccurrenceTransforms&& transforms) {
        if (found.size() >= occurrence_transform_limit || !reaches[cell]) return;
        if (cell == target) {
            const std::size_t take = std::min(occurrence_transform_limit - found.size(), transforms.size());
            found.insert(found.end(), transforms.begin(), transforms.begin() + std::ptrdiff_t(take));
            return;
        }
        if (on_path[cell]) return;
        on_path[cell] = true;
        stack.push_back(Frame{cell, std::move(transforms)});
    };
    // The top cell starts with a single default transform. If it is the target, that one is
    // collected and the loop does not run.
    enter(scene.top_cell, OccurrenceTransforms{OccurrenceTransform{}});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const ViewportRange range = scene.cells[frame.cell].placement_range;
        if (found.size() >= occurrence_transform_limit || frame.next >= range.count) {
            // The mark covers the current path only; clearing it lets another branch enter the
            // same cell and add its occurrences. Once the limit is reached, the remaining frames
            // are unwound through here as well.
            on_path[frame.cell] = false;
            stack.pop_back();
            continue;
        }
        // The position moves on before the child is entered, since the frame may not be touched
        // after that call.
        const ViewportPlacementRecord placement = scene.placement_record(range.first + frame.next++);
        if (placement.child_cell >= cell_count || !reaches[placement.child_cell]) continue;
        OccurrenceTransforms transforms;
        compose_placement_transforms(scene, frame.transforms, placement, transforms);
        enter(placement.child_cell, std::move(transforms));  // may move the stack: `frame` is stale now
    }
    if (!scene.sidecar_valid()) return ViewportTreeStatus::sidecar_failed;
    boxes = occurrence_boxes(scene.cells[target], found, found.size());
    return ViewportTreeStatus::ok;
}

}  // namespace tessel
