// Plans the atlas recipes by a budgeted depth-first search over the placement hierarchy.
#include "viewport/packets/atlas_recipe_plan.hpp"

#include "viewport/packets/scene_geometry.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// Decides which cells get an atlas recipe and lists their placements. atlas_recipe_plan first
// settles the cells that need no search: those without placements are accepted, and the top cell
// and oversized ones are rejected. search then resolves the rest depth first on an explicit stack,
// children before parents, with cell states and two budgets shared through the walk. A last pass
// over the accepted cells builds the placement list, so its order is cell order and not the order
// of the search.
void accept(AtlasPlanWalk& walk, AtlasRecipePlan& plan, uint64_t cell) {
    walk.states[cell] = atlas_cell_resolved;
    plan.entries[cell].recipe = true;
    plan.entries[cell].atlas = true;
}

// The search from every cell still unvisited; false when a read of the scene failed.
bool search(const ViewportScene& scene, AtlasPlanWalk& walk, AtlasRecipePlan& plan) {
    const uint64_t cell_count = scene.cells.size();
    for (uint64_t root = 0; root < cell_count; ++root) {
        if (walk.states[root] != atlas_cell_unvisited) continue;
        atlas_plan_enter_cell(walk, root);
        while (!walk.stack.empty()) {
            AtlasPlanFrame& frame = walk.stack.back();
            const uint64_t cell = frame.cell;
            uint8_t& state = walk.states[cell];
            // A descendant can reject a cell that is still on the stack. If A places B and B
            // places A, B finds A open, rejects both and pops itself; A's frame is then dropped
            // here.
            if (state == atlas_cell_rejected) {
                walk.stack.pop_back();
                continue;
            }
            // Control is back from the child entered for the previous placement. Unless that child
            // was resolved this cell cannot have a recipe, and so a rejection climbs one frame at
            // a time.
            if (frame.pending_child != -1) {
                if (walk.states[uint64_t(frame.pending_child)] != atlas_cell_resolved) {
                    state = atlas_cell_rejected;
                    walk.stack.pop_back();
                    continue;
                }
                frame.pending_child = -1;
            }
            const ViewportRange range = scene.cells[cell].placement_range;
            const uint64_t k = range.count;
            if (frame.next_placement == k) {
                // Checked again because the cells below may have spent the budget since this one
                // was entered: if they took 62,000 of 65,536, a cell of 4,096 no longer fits in
                // the remaining 3,536. Only accepted cells are charged, whereas visits stay spent
                // on rejected ones too.
                if (walk.placements_left < k) {
                    state = atlas_cell_rejected;
                } else {
                    walk.placements_left -= k;
                    accept(walk, plan, cell);
                }
                walk.stack.pop_back();
                continue;
            }
            // Gives up early when the cell can no longer finish: at placement 10 of 100 it still
            // needs 90 visits, and its children draw on the same budget.
            if (walk.placements_left < k || walk.visits_left < k - frame.next_placement) {
                state = atlas_cell_rejected;
                walk.stack.pop_back();
                continue;
            }
            walk.visits_left -= 1;
            const ViewportPlacementRecord placement = scene.placement_record(range.first + frame.next_placement);
            if (!scene.sidecar_valid()) return false;
            // Advanced before the child is entered, so that the frame goes on with the next
            // placement when it comes back.
            frame.next_placement += 1;
            const uint64_t child = placement.child_cell;
            // A child that is no cell of the scene can have no recipe.
            const uint8_t child_state = child < cell_count ? walk.states[child] : atlas_cell_rejected;
            if (child_state == atlas_cell_unvisited) {
                frame.pending_child = int64_t(child);
                atlas_plan_enter_cell(walk, child);  // may grow the stack: `frame` is not used after
            } else if (child_state == atlas_cell_open) {
                // A cycle: neither end can be drawn from recipes.
                walk.states[child] = atlas_cell_rejected;
                state = atlas_cell_rejected;
                walk.stack.pop_back();
            } else if (child_state == atlas_cell_rejected) {
                state = atlas_cell_rejected;
                walk.stack.pop_back();
            }
        }
    }
    return true;
}

}  // namespace

AtlasRecipePlan atlas_recipe_plan(const ViewportScene& scene) {
    const uint64_t cell_count = scene.cells.size();
    AtlasRecipePlan plan;
    plan.entries.assign(cell_count, AtlasRecipeEntry{});
    AtlasPlanWalk walk;
    walk.scene = &scene;
    walk.placements_left = atlas_max_placements;
    walk.visits_left = atlas_max_placements;
    walk.states.assign(cell_count, atlas_cell_unvisited);
    for (uint64_t cell = 0; cell < cell_count; ++cell) {
        const uint64_t k = scene.cells[cell].placement_range.count;
        // Tested before the top cell rule, so a top cell without placements is still accepted.
        if (k == 0) {
            accept(walk, plan, cell);
        } else if (cell == scene.top_cell || k > atlas_max_cell_placements) {
            walk.states[cell] = atlas_cell_rejected;
        }
    }
    if (!search(scene, walk, plan)) return plan;

    // What the budget lost is the sum of the accepted cells' placements, which is exactly the
    // length of the list built below.
    plan.placements.reserve(atlas_max_placements - walk.placements_left);
    for (uint64_t cell = 0; cell < cell_count; ++cell) {
        AtlasRecipeEntry& entry = plan.entries[cell];
        // Set for cells with an empty slice too. Recipe cells of 2, 0 and 3 placements get first
        // 0, 2, 2 and count 2, 0, 3.
        entry.first = plan.placements.size();
        const ViewportRange range = scene.cells[cell].placement_range;
        if (!entry.recipe || range.count == 0) continue;
        entry.count = range.count;
        for (uint64_t k = 0; k < range.count; ++k) plan.placements.push_back(range.first + k);
    }
    return plan;
}

}  // namespace tessel
