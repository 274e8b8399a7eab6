// Checks a request's hidden cells and reference paths against a scene, and masks its hidden layers.
#include "viewport/packets/visibility_filters.hpp"

#include <algorithm>
#include <utility>

#include "core/error_handler.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// Turns a request's hidden cells, reference paths and layers into forms that a scene walk can
// query cheaply. `resolve_visibility` checks the cell IDs, has `resolve_paths` merge the reference
// paths into a tree, and has `mark_hidden_content` find the cells that contain hidden ones. A walk
// then carries a tree node downwards, moving it with `hidden_path_child` at each placement and
// asking `hidden_path_hides` whether to stop. Checks that fail report a single message and return
// false at once, so the resolved data may be used only after success.
bool fail(ErrorHandler& errors, const char* message) {
    errors.error(message);
    return false;
}

// Subtracting after the first comparison avoids forming `first + count`, which could overflow. For
// first 5 and count 3, index 7 gives 2 < 3 and is inside, while 8 gives 3 and is not.
bool in_range(const ViewportRange& range, uint64_t index) {
    return index >= range.first && index - range.first < range.count;
}

// Reads placement `index` and its child; false when the read failed (an index past the table, which
// an in-memory scene does not flag, or a damaged sidecar) or the child is not a cell.
bool read_placement(const ViewportScene& scene, uint64_t index, ViewportPlacementRecord& placement) {
    if (index >= scene.placement_count()) return false;
    placement = scene.placement_record(index);
    return scene.sidecar_valid() && placement.child_cell < scene.cells.size();
}

bool resolve_paths(const ViewportScene& scene, const VisibilityFilters& filters, ResolvedVisibility& resolved,
                   ErrorHandler& errors) {
    // Never exceeds the total limit, which keeps the subtraction in the size check below from
    // wrapping.
    uint64_t total_ids = 0;
    for (const std::vector<uint64_t>& path : filters.hidden_references) {
        if (path.empty()) return fail(errors, "Viewport visibility contains an empty reference path.");
        if (path.size() > visibility_max_path_ids || path.size() > visibility_max_total_path_ids - total_ids)
            return fail(errors, "Viewport visibility contains too many reference path IDs.");
        total_ids += path.size();

        // Each path starts at the top cell and at the root of the tree, and both advance together,
        // one placement per step.
        uint64_t cell = scene.top_cell;
        uint64_t node = 0;
        for (const uint64_t id : path) {
            ViewportPlacementRecord placement;
            if (cell >= scene.cells.size() || !in_range(scene.cells[cell].placement_range, id) ||
                !read_placement(scene, id, placement))
                return fail(errors, "Viewport visibility contains an invalid reference path.");
            // Paths with a common start share nodes. The paths {4, 9} and {4, 7} give node 1 for
            // placement 4, then nodes 2 and 3 for 9 and 7. Nodes are held by index because
            // `emplace_back` may move them.
            const uint64_t fresh = resolved.hidden_paths.size();
            const uint64_t child = resolved.hidden_paths[node].children.try_emplace(id, fresh).first->second;
            if (child == fresh) resolved.hidden_paths.emplace_back();
            node = child;
            cell = placement.child_cell;
        }
        // Only the end of the path is hidden; the occurrences leading to it stay visible.
        // Repeating a path just sets the flag again.
        resolved.hidden_paths[node].hidden = true;
    }
    return true;
}

// Marks every cell that is hidden or reaches a hidden cell through placements with instances.
// Depth first with an explicit stack, so a deep hierarchy cannot exhaust the call stack.
bool mark_hidden_content(const ViewportScene& scene, ResolvedVisibility& resolved, ErrorHandler& errors) {
    constexpr uint8_t unvisited = 0;
    constexpr uint8_t on_stack = 1;
    constexpr uint8_t done = 2;
    const uint64_t cell_count = scene.cells.size();
    // A cell goes from unvisited to on the stack to done and is entered only once, however many
    // placements refer to it.
    std::vector<uint8_t> state(cell_count, unvisited);
    std::vector<bool>& marked = resolved.cells_with_hidden_content;
    struct Frame {
        uint64_t cell;
        uint64_t next;  // position within the cell's placement range
    };
    std::vector<Frame> stack;
    const auto enter = [&](uint64_t cell) {
        state[cell] = on_stack;
        // Starts from the cell's own hidden flag; children can only add to it. The caller must
        // have sized both vectors to the cell count.
        marked[cell] = resolved.hidden_cells[cell];
        stack.push_back({cell, 0});
    };
    // Every cell serves as a root, so cells that the top cell does not reach are marked and
    // checked for cycles as well.
    for (uint64_t root = 0; root < cell_count; ++root) {
        if (state[root] != unvisited) continue;
        enter(root);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const ViewportRange& range = scene.cells[frame.cell].placement_range;
            if (frame.next >= range.count) {
                // Copied first, because `pop_back` ends the life of the element that `frame`
                // refers to.
                const uint64_t finished = frame.cell;
                state[finished] = done;
                stack.pop_back();
                // A cell's mark is final when it finishes, and only then is it passed up. If A
                // places B and B places a hidden C, finishing C marks B and finishing B marks A.
                if (!stack.empty() && marked[finished]) marked[stack.back().cell] = true;
                continue;
            }
            const uint64_t id = range.first + frame.next++;
            ViewportPlacementRecord placement;
            // An `id` below the start of the range means that the addition wrapped around.
            if (id < range.first || !read_placement(scene, id, placement))
                return fail(errors, "Viewport visibility cannot inspect the scene hierarchy.");
            // A placement without instances shows nothing, so it neither passes on a mark nor
            // counts towards a cycle.
            if (viewport_instance_count(placement) == 0) continue;
            const uint64_t child = placement.child_cell;
            // A child still on the stack is the cell itself or one of its ancestors, so following
            // it would never end.
            if (state[child] == on_stack)
                return fail(errors, "Viewport visibility cannot traverse a cyclic hierarchy.");
            if (state[child] == done) {
                if (marked[child]) marked[frame.cell] = true;
            } else {
                enter(child);  // invalidates `frame`
            }
        }
    }
    return true;
}

}  // namespace

bool resolve_visibility(const ViewportScene& scene, const VisibilityFilters& filters, ResolvedVisibility& resolved,
                        ErrorHandler& errors) {
    // Clears whatever an earlier request left, so the object can be reused.
    resolved = ResolvedVisibility{};
    if (filters.hidden_cells.size() > visibility_max_filters ||
        filters.hidden_references.size() > visibility_max_filters)
        return fail(errors, "Viewport visibility contains too many filters.");
    resolved.has_filters = !filters.hidden_cells.empty() || !filters.hidden_references.empty();

    const uint64_t cell_count = scene.cells.size();
    resolved.hidden_cells.assign(cell_count, false);
    for (const uint64_t cell : filters.hidden_cells) {
        if (cell >= cell_count) return fail(errors, "Viewport visibility contains an invalid cell ID.");
        resolved.hidden_cells[cell] = true;
    }
    if (!resolve_paths(scene, filters, resolved, errors)) return false;

    resolved.cells_with_hidden_content.assign(cell_count, false);
    // Without hidden cells the all-false marks are already right. The hierarchy is then not
    // walked, so cycles are not reported, and hidden reference paths do not show up in these
    // marks.
    if (filters.hidden_cells.empty()) return true;
    return mark_hidden_content(scene, resolved, errors);
}

// A node outside the tree gives `hidden_path_none`, so a walk that has left the hidden paths can
// keep calling this without a check of its own.
int64_t hidden_path_child(const ResolvedVisibility& resolved, int64_t node, uint64_t placement) {
    if (node < 0 || uint64_t(node) >= resolved.hidden_paths.size()) return hidden_path_none;
    const auto& children = resolved.hidden_paths[uint64_t(node)].children;
    const auto found = children.find(placement);
    return found == children.end() ? hidden_path_none : int64_t(found->second);
}

bool hidden_path_hides(const ResolvedVisibility& resolved, int64_t node) {
    return node >= 0 && uint64_t(node) < resolved.hidden_paths.size() && resolved.hidden_paths[uint64_t(node)].hidden;
}

std::vector<bool> layer_mask(const ViewportScene& scene, std::span<const Layer> hidden) {
    // Sorted once, so a long list costs a search per layer record rather than a scan.
    std::vector<Layer> sorted(hidden.begin(), hidden.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<bool> mask(scene.layers.size(), false);
    // The mask is indexed by layer record, so several records with the same layer value are all
    // hidden, and a requested layer that the scene lacks has no effect.
    for (size_t i = 0; i < scene.layers.size(); ++i)
        mask[i] = std::binary_search(sorted.begin(), sorted.end(), scene.layers[i].layer);
    return mask;
}

}  // namespace tessel
