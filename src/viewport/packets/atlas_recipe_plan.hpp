// Which cells the viewer may pre-render into its atlas, and from which placements.
#pragma once

#include <cstdint>
#include <vector>

namespace tessel {

class ViewportScene;

inline constexpr uint64_t atlas_max_cell_placements = 4096;
inline constexpr uint64_t atlas_max_placements = 65536;  // in the placement list, and placement visits

// One per cell, in cell order. A recipe cell is one whose whole subtree can be drawn from recipes:
// every cell below it has one too, within the budgets. Its slice of `placements` lists all its
// placements; cells without a recipe have an empty slice.
struct AtlasRecipeEntry {
    uint64_t first = 0;  // into `placements`
    uint64_t count = 0;
    bool recipe = false;  // what the assets packet's recipe section reads
    bool atlas = false;   // what the query walk reads; the same value
    friend constexpr bool operator==(const AtlasRecipeEntry&, const AtlasRecipeEntry&) = default;
};

struct AtlasRecipePlan {
    std::vector<AtlasRecipeEntry> entries;
    std::vector<uint64_t> placements;  // placement indices, grouped by recipe cell in cell order
};

// The plan of `scene`: cells without placements have a recipe (the top cell too); the top cell
// otherwise never has one, nor has a cell of more than 4096 placements, one that places a cell
// without a recipe, or one on a placement cycle. Cells are resolved depth first in cell order
// while at most 65,536 placements are taken and 65,536 placement visits made; what would pass
// either budget is refused. When a read of a mapped scene fails the search stops there: the flags
// set so far stay and the placement list is empty (the scene's flag tells the caller). Reads only
// the scene; the search keeps its own stack. May throw std::bad_alloc.
AtlasRecipePlan atlas_recipe_plan(const ViewportScene& scene);

}  // namespace tessel
