// Visible cell bounds: stored summaries when nothing filters, filtered summaries otherwise, first layers, repetitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "query_test_scene.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/packets/visible_cell_bounds.hpp"
#include "viewport/sidecar/scene_validation.hpp"

namespace tessel::test_visible_cell_bounds {
namespace {

using namespace query_test;

// One query's state over `scene` with the given filters, hidden layers and depth limit.
struct Query {
    std::shared_ptr<ViewportScene> scene;
    ResolvedVisibility visibility;
    ViewportQueryState state;

    Query(std::shared_ptr<ViewportScene> s, const VisibilityFilters& filters = {}, std::vector<Layer> hidden = {},
          uint64_t depth_limit = 0)
        : scene(std::move(s)), hidden_layers(std::move(hidden)) {
        ErrorHandler errors;
        EXPECT_TRUE(resolve_visibility(*scene, filters, visibility, errors)) << errors.message;
        ViewportQueryRequest request;
        request.window = box_d(-1000, -1000, 1000, 1000);
        request.max_depth = depth_limit;
        request.hidden_layers = hidden_layers;
        start_query_state(state, *scene, visibility, nullptr, request);
    }
    VisibleBounds bounds(uint64_t cell, int64_t node = -1, uint64_t depth = 0) {
        return visible_cell_bounds(state, cell, node, depth);
    }

private:
    std::vector<Layer> hidden_layers;
};

// Top 0 (own rectangle on layer 1) places 1 at (10, 0) and 2 twice as a 1 × 2 grid at (0, 10) with
// row step 5; 1 has a rectangle on layer 0; 2 a rectangle on layer 1 and places 3 at (1, 1); 3 a
// rectangle on layer 0. Layer records: 0 = (1, 0), 1 = (2, 0), 2 = (3, 0) unused.
std::shared_ptr<ViewportScene> tree() {
    std::vector<Cell> cells(4);
    cells[0].rects = {{1, box_um(0, 0, 1, 1)}};
    cells[0].places = {{1, {{10 * um, 0}}}, {2, {{0, 10 * um}}, 1, 2, {}, {{0, 5.0 * um}}}};
    cells[1].rects = {{0, box_um(0, 0, 2, 2)}};
    cells[2].rects = {{1, box_um(0, 0, 1, 1)}};
    cells[2].places = {{3, {{1 * um, 1 * um}}}};
    cells[3].rects = {{0, box_um(0, 0, 3, 1)}};
    return make_scene({{1, 0}, {2, 0}, {3, 0}}, cells);
}

TEST(ViewportVisibleCellBounds, WithoutFiltersTheStoredSummariesAreUsed) {
    Query q(tree());
    for (uint64_t cell = 0; cell < 4; ++cell) {
        const ViewportCellRecord& record = q.scene->cells[cell];
        const VisibleBounds bounds = q.bounds(cell, -1, 7);
        EXPECT_EQ(bounds.box, box_to_microns(record.bounds)) << cell;
        EXPECT_EQ(bounds.valid, record.bounds_valid) << cell;
        EXPECT_EQ(bounds.instance_count, record.effective_instance_count) << cell;
        EXPECT_EQ(bounds.own_layer, int64_t(q.scene->cell_layers[cell][0])) << cell;
        EXPECT_FALSE(bounds.own_valid) << cell;
        EXPECT_FALSE(bounds.partial) << cell;
    }
    EXPECT_EQ(q.bounds(0).instance_count, 6u);  // top, cell 1, two of cell 2 each with cell 3
    EXPECT_EQ(q.bounds(0).box, box_to_microns(box_um(0, 0, 12, 17)));
    EXPECT_EQ(q.bounds(2).representative_layer, 1);
    // One record per cell: depth is no key without a depth limit.
    EXPECT_EQ(q.state.visible_bounds_memo.size(), 4u);
}

TEST(ViewportVisibleCellBounds, HiddenCellsAndPathsMakeRecordsPartial) {
    struct Case {
        const char* what;
        VisibilityFilters filters;
        bool top_partial;
        uint64_t top_instances;
        bool cell2_valid;
    };
    const Case cases[] = {
        // Cell 3 hidden: cell 2 keeps its own rectangle, the top loses both of 3's occurrences.
        {"hidden cell 3", {{3}, {}}, true, 4, true},
        // The second placement of the top (ID 1) hidden: cell 2 and 3 drop out under the top.
        {"hidden path [1]", {{}, {{1}}}, true, 2, true},
        // A path below the grid: 3 is hidden in both grid elements, through one trie node.
        {"hidden path [1, 2]", {{}, {{1, 2}}}, true, 4, true},
        // The first placement of the top (ID 0) hidden: cell 1 drops out.
        {"hidden path [0]", {{}, {{0}}}, true, 5, true},
    };
    for (const Case& c : cases) {
        Query q(tree(), c.filters);
        const VisibleBounds top = q.bounds(0, 0, 0);
        EXPECT_EQ(top.partial, c.top_partial) << c.what;
        EXPECT_EQ(top.instance_count, c.top_instances) << c.what;
        EXPECT_TRUE(top.valid) << c.what;
        EXPECT_EQ(top.own_layer, 1) << c.what;
        EXPECT_EQ(q.bounds(2).valid, c.cell2_valid) << c.what;
    }
    Query hidden3(tree(), {{3}, {}});
    const VisibleBounds three = hidden3.bounds(3);
    EXPECT_FALSE(three.valid);
    EXPECT_TRUE(three.partial);
    const VisibleBounds two = hidden3.bounds(2);
    EXPECT_TRUE(two.partial);
    EXPECT_EQ(two.instance_count, 1u);
    // A partial record's box is the cell's own visible geometry, not a bound of what is visible.
    EXPECT_EQ(two.box, box_d(0, 0, 1, 1));
    EXPECT_TRUE(two.own_valid);
}

TEST(ViewportVisibleCellBounds, HiddenLayersLeaveOnlyVisibleGeometry) {
    // Layer (1, 0) hidden: cells 1 and 3 show nothing of their own.
    Query q(tree(), {}, {Layer{1, 0}});
    const VisibleBounds one = q.bounds(1);
    EXPECT_EQ(one.own_layer, -1);
    EXPECT_EQ(one.representative_layer, -1);
    EXPECT_FALSE(one.valid);
    EXPECT_EQ(one.instance_count, 0u);
    const VisibleBounds two = q.bounds(2);
    EXPECT_EQ(two.own_layer, 1);
    EXPECT_TRUE(two.own_valid);
    EXPECT_EQ(two.box, box_d(0, 0, 1, 1));
    EXPECT_EQ(two.instance_count, 1u);
    const VisibleBounds top = q.bounds(0);
    EXPECT_EQ(top.box, box_d(0, 0, 1, 16));  // own box and the two grid elements of cell 2
    EXPECT_EQ(top.instance_count, 3u);
    EXPECT_FALSE(top.partial);

    // A hidden pair that names no layer of the scene still takes the filtered road, with the same answer.
    Query unnamed(tree(), {}, {Layer{77, 7}});
    EXPECT_EQ(unnamed.bounds(0).box, box_d(0, 0, 12, 17));
    EXPECT_EQ(unnamed.bounds(0).instance_count, 6u);
    EXPECT_TRUE(unnamed.bounds(0).own_valid);
}

TEST(ViewportVisibleCellBounds, StoredOwnBoxesServeOnlyWithoutHiddenLayers) {
    // A sidecar's own-geometry box table: cell 2's entry differs from its geometry on purpose.
    auto scene = tree();
    scene->cell_own_bounds.assign(4, Box2i{});
    scene->cell_own_bounds_known.assign(4, 0);
    scene->cell_own_bounds[2] = box_um(0, 0, 4, 4);
    scene->cell_own_bounds_known[2] = 1;
    Query filtered(scene, {{3}, {}});
    EXPECT_EQ(filtered.bounds(2).own_box, box_to_microns(box_um(0, 0, 4, 4)));
    EXPECT_EQ(filtered.bounds(0).own_box, box_d(0, 0, 1, 1));  // flag clear: from the geometry
    Query layered(scene, {}, {Layer{77, 7}});
    EXPECT_EQ(layered.bounds(2).own_box, box_d(0, 0, 1, 1));
    // A flag table that does not match the cells is not trusted.
    scene->cell_own_bounds_known.resize(3);
    Query short_table(scene, {{3}, {}});
    EXPECT_EQ(short_table.bounds(2).own_box, box_d(0, 0, 1, 1));
}

TEST(ViewportVisibleCellBounds, DepthLimitCutsTheSubtree) {
    Query q(tree(), {}, {}, 2);
    const VisibleBounds two = q.bounds(2, -1, 1);
    EXPECT_EQ(two.box, box_d(0, 0, 1, 1));  // its own rectangle only
    EXPECT_EQ(two.instance_count, 1u);
    const VisibleBounds top = q.bounds(0, -1, 0);
    EXPECT_EQ(top.box, box_d(0, 0, 12, 16));
    EXPECT_EQ(top.instance_count, 4u);
    // Every depth from the last level on shares one record.
    q.bounds(2, -1, 5);
    q.bounds(2, -1, 9);
    EXPECT_EQ(q.state.visible_bounds_memo.count(OccurrenceKey{2, -1, 1}), 1u);
    EXPECT_EQ(q.state.visible_bounds_memo.count(OccurrenceKey{2, -1, 5}), 0u);
}

TEST(ViewportVisibleCellBounds, PlacementsWithoutInstancesAreIgnored) {
    std::vector<Cell> cells(2);
    cells[0].rects = {{0, box_um(0, 0, 1, 1)}};
    cells[0].places = {{1, {{50 * um, 0}}, 0, 3}};
    cells[1].rects = {{0, box_um(0, 0, 1, 1)}};
    Query q(make_scene({{1, 0}}, cells), {}, {Layer{5, 5}});
    EXPECT_EQ(q.bounds(0).box, box_d(0, 0, 1, 1));
    EXPECT_EQ(q.bounds(0).instance_count, 1u);
    std::vector<int64_t> memo(2, -2);
    std::vector<bool> hide_all = {true};
    EXPECT_EQ(first_visible_layer(*q.scene, 0, hide_all, memo), -1);
}

TEST(ViewportVisibleCellBounds, InstanceCountsSaturate) {
    // Three nested 65535 × 65535 grids: 65535^6 occurrences of the leaf.
    std::vector<Cell> cells(4);
    for (uint64_t c = 0; c < 3; ++c) cells[c].places = {{c + 1, {}, 65535, 65535, {{1, 0}}, {{0, 1}}}};
    cells[3].rects = {{0, box_um(0, 0, 1, 1)}};
    Query q(make_scene({{1, 0}}, cells), {}, {Layer{5, 5}});
    EXPECT_EQ(q.bounds(2).instance_count, 65535ull * 65535);
    EXPECT_EQ(q.bounds(0).instance_count, UINT64_MAX);
    EXPECT_EQ(q.scene->cells[0].effective_instance_count, UINT64_MAX);
}

TEST(ViewportVisibleCellBounds, FirstVisibleLayerSearchesOwnLayersThenChildren) {
    auto scene = tree();
    struct Case {
        std::vector<bool> mask;
        std::vector<int64_t> expected;  // per cell
    };
    const Case cases[] = {
        {{false, false, false}, {1, 0, 1, 0}},
        {{true, false, false}, {1, -1, 1, -1}},
        {{false, true, false}, {0, 0, 0, 0}},
        {{true, true, true}, {-1, -1, -1, -1}},
        {{}, {-1, -1, -1, -1}},  // a mask too short for a layer hides it
    };
    for (const Case& c : cases) {
        std::vector<int64_t> memo(4, -2);
        for (uint64_t cell = 0; cell < 4; ++cell) {
            EXPECT_EQ(first_visible_layer(*scene, cell, c.mask, memo), c.expected[cell]) << cell;
        }
        EXPECT_EQ(memo, c.expected);
    }
    std::vector<int64_t> memo(4, -2);
    EXPECT_EQ(first_visible_layer(*scene, 9, {false, false, false}, memo), -1);
}

TEST(ViewportVisibleCellBounds, RepetitionBoundsTakeCornersOrEveryPoint) {
    std::vector<Cell> cells(2);
    cells[0].places = {
        {1, {{1 * um, 2 * um}}, 1000, 1000, {{2.0 * um, 0}}, {{0, 3.0 * um}}},
        {1, {{0, 0}}, 1, 1, {}, {}, 0, {{{5 * um, 5 * um}}, {{-7 * um, 1 * um}}, {{0, 9 * um}}}},
        {1, {{0, 0}}, 0, 4},
    };
    cells[1].rects = {{0, box_um(0, 0, 1, 1)}};
    auto scene = make_scene({{1, 0}}, cells);
    const Box2d unit = box_d(0, 0, 1, 1);
    // Corner origins (1, 2) and (1 + 999·2, 2 + 999·3), each widened by the unit box.
    EXPECT_EQ(repetition_local_bounds(*scene, scene->placement_record(0), unit), box_d(1, 2, 2000, 3000));
    EXPECT_EQ(repetition_local_bounds(*scene, scene->placement_record(1), unit), box_d(-7, 1, 6, 10));
    EXPECT_EQ(repetition_local_bounds(*scene, scene->placement_record(2), unit), Box2d{});
    ViewportPlacementRecord unknown = scene->placement_record(0);
    unknown.repetition_kind = 7;
    EXPECT_EQ(repetition_local_bounds(*scene, unknown, unit), Box2d{});
}

TEST(ViewportVisibleCellBounds, DeepHierarchiesNeedNoDeepStack) {
    // A chain far deeper than a recursive summary could survive.
    const uint64_t depth = 200000;
    std::vector<Cell> cells(depth);
    for (uint64_t c = 0; c + 1 < depth; ++c) cells[c].places = {{c + 1, {{1, 0}}}};
    cells[depth - 1].rects = {{0, box_um(0, 0, 1, 1)}};
    Query q(make_scene({{1, 0}}, cells), {}, {Layer{5, 5}});
    const VisibleBounds top = q.bounds(0);
    EXPECT_TRUE(top.valid);
    EXPECT_EQ(top.instance_count, 1u);
    EXPECT_EQ(top.representative_layer, 0);
    EXPECT_NEAR(top.box.min[0], double(depth - 1) * 1e-5, 1e-9);
    std::vector<int64_t> memo(depth, -2);
    EXPECT_EQ(first_visible_layer(*q.scene, 0, {false}, memo), 0);
}

TEST(ViewportVisibleCellBounds, ACycleEndsTheSummaryAndFailsTheScene) {
    std::vector<Cell> cells(3);
    cells[0].places = {{1}};
    cells[1].places = {{2}};
    cells[2].rects = {{0, box_um(0, 0, 1, 1)}};
    auto scene = make_scene({{1, 0}}, cells);
    scene->bulk_tables().placements[1].child_cell = 0;  // 1 places the top again
    scene->validation = std::make_shared<ViewportSceneValidation>();
    Query q(scene, {}, {Layer{5, 5}});
    EXPECT_FALSE(q.bounds(0).valid);
    EXPECT_FALSE(scene->sidecar_valid());
    std::vector<int64_t> memo(3, -2);
    EXPECT_EQ(first_visible_layer(*scene, 0, {false}, memo), -1);
}

TEST(ViewportVisibleCellBounds, AFailedSceneGivesNoValidRecord) {
    auto scene = tree();
    scene->validation = std::make_shared<ViewportSceneValidation>();
    Query q(scene, {}, {Layer{5, 5}});
    scene->validation->failed.store(1);
    EXPECT_FALSE(q.bounds(0).valid);
    std::vector<int64_t> memo(4, -2);
    EXPECT_EQ(first_visible_layer(*scene, 0, {false, false, false}, memo), -1);
    EXPECT_EQ(memo, std::vector<int64_t>(4, -2));
}

}  // namespace
}  // namespace tessel::test_visible_cell_bounds
