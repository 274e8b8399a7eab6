// Atlas recipe plan: which cells get recipes, cycles, the per-cell limit and the two budgets.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../sidecar_test_image.hpp"
#include "viewport/packets/atlas_recipe_plan.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_atlas_recipe_plan {
namespace {

// A scene of `children.size()` cells without geometry; cell c places each cell of `children[c]`
// once, in order, so placement IDs follow cell order.
std::shared_ptr<ViewportScene> placing_scene(const std::vector<std::vector<uint64_t>>& children, uint64_t top = 0) {
    auto scene = std::make_shared<ViewportScene>();
    scene->top_cell = top;
    std::vector<ViewportPlacementRecord>& placements = scene->bulk_tables().placements;
    for (uint64_t c = 0; c < children.size(); ++c) {
        ViewportCellRecord cell;
        cell.placement_range = {placements.size(), children[c].size()};
        for (const uint64_t child : children[c]) {
            ViewportPlacementRecord p;
            p.parent_cell = c;
            p.child_cell = child;
            p.columns = 1;
            p.rows = 1;
            placements.push_back(p);
        }
        scene->cells.push_back(cell);
    }
    scene->bulk_tables().cell_grids.resize(children.size());
    scene->cell_levels.assign(children.size(), 0);
    return scene;
}

std::vector<bool> recipes(const AtlasRecipePlan& plan) {
    std::vector<bool> out;
    for (const AtlasRecipeEntry& entry : plan.entries) {
        EXPECT_EQ(entry.recipe, entry.atlas);
        out.push_back(entry.recipe);
    }
    return out;
}

TEST(ViewportAtlasRecipePlan, WhichCellsGetRecipes) {
    const std::vector<uint64_t> many_leaves(4096, 3);
    std::vector<uint64_t> too_many = many_leaves;
    too_many.push_back(3);
    struct Case {
        const char* what;
        std::vector<std::vector<uint64_t>> children;
        std::vector<bool> recipes;
    };
    const Case cases[] = {
        {"a top cell without placements", {{}}, {true}},
        {"a top cell with placements never", {{1}, {}}, {false, true}},
        {"a chain below the top", {{1}, {2}, {}}, {false, true, true}},
        {"a cycle rejects both ends", {{1, 3}, {2}, {1}, {}}, {false, false, false, true}},
        {"a cell placing itself", {{1}, {1}}, {false, false}},
        {"4,096 placements", {{1}, many_leaves, {}, {}}, {false, true, true, true}},
        {"4,097 placements, and so its parent", {{2}, too_many, {1}, {}}, {false, false, false, true}},
        {"a child that is no cell", {{1}, {9}}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = placing_scene(c.children);
        const AtlasRecipePlan plan = atlas_recipe_plan(*scene);
        EXPECT_EQ(recipes(plan), c.recipes);
        // The list holds every placement of every recipe cell, in cell order.
        std::vector<uint64_t> listed;
        for (uint64_t cell = 0; cell < scene->cells.size(); ++cell) {
            const AtlasRecipeEntry& entry = plan.entries[cell];
            EXPECT_EQ(entry.first, listed.size());
            const ViewportRange range = scene->cells[cell].placement_range;
            EXPECT_EQ(entry.count, c.recipes[cell] ? range.count : 0);
            if (c.recipes[cell])
                for (uint64_t k = 0; k < range.count; ++k) listed.push_back(range.first + k);
        }
        EXPECT_EQ(plan.placements, listed);
    }
}

// Seventeen cells of 4,096 placements under the top: the first sixteen take the whole placement
// budget, and the seventeenth is refused.
TEST(ViewportAtlasRecipePlan, PlacementsBudgetAcceptsInDepthFirstOrder) {
    std::vector<std::vector<uint64_t>> children(19);
    for (uint64_t c = 1; c <= 17; ++c) {
        children[0].push_back(c);
        children[c].assign(4096, 18);
    }
    auto scene = placing_scene(children);
    const AtlasRecipePlan plan = atlas_recipe_plan(*scene);
    std::vector<bool> expected(19, true);
    expected[0] = false;
    expected[17] = false;
    EXPECT_EQ(recipes(plan), expected);
    EXPECT_EQ(plan.placements.size(), 65536u);
    EXPECT_EQ(plan.entries[16].first, 15u * 4096);
    EXPECT_EQ(plan.entries[18].first, 65536u);
}

// Visits are spent on cells that are refused in the end: sixteen cells whose last placement is of
// a cell with too many placements use up the visits, and a later small cell finds none left.
TEST(ViewportAtlasRecipePlan, VisitsBudgetCountsRefusedSearches) {
    std::vector<std::vector<uint64_t>> children(20);
    const uint64_t crowded = 17;
    const uint64_t small = 18;
    const uint64_t leaf = 19;
    for (uint64_t c = 1; c <= 16; ++c) {
        children[0].push_back(c);
        children[c].assign(4095, leaf);
        children[c].push_back(crowded);
    }
    children[0].push_back(small);
    children[crowded].assign(4097, leaf);
    children[small] = {leaf};
    auto scene = placing_scene(children);
    const AtlasRecipePlan plan = atlas_recipe_plan(*scene);
    std::vector<bool> expected(20, false);
    expected[leaf] = true;
    EXPECT_EQ(recipes(plan), expected);
    EXPECT_TRUE(plan.placements.empty());

    // With one visit fewer spent, the small cell fits.
    children[16].pop_back();
    auto roomier = placing_scene(children);
    EXPECT_TRUE(atlas_recipe_plan(*roomier).entries[small].recipe);
}

TEST(ViewportAtlasRecipePlan, AFailedReadEndsTheSearchWithAnEmptyList) {
    auto memory = placing_scene({{1, 2}, {2}, {}});
    memory->cell_levels = {0, 1, 2};
    test_support::SidecarImage image = test_support::make_sidecar_image(*memory, {});
    image.bytes[image.element_offset(6, 2, sidecar_placement_record_size) + 3] ^= 1;
    auto mapped = test_support::open_mapped_scene(*memory, image, image.bytes.data());
    ASSERT_TRUE(mapped);
    const AtlasRecipePlan plan = atlas_recipe_plan(*mapped);
    EXPECT_FALSE(mapped->sidecar_valid());
    EXPECT_TRUE(plan.placements.empty());
    EXPECT_EQ(recipes(plan), (std::vector<bool>{false, false, true}));  // the pre-pass's verdicts
}

}  // namespace
}  // namespace tessel::test_atlas_recipe_plan
