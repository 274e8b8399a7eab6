// The query walk: proxy boxes, own content, placements and their repetitions, budgets, deep and
// damaged hierarchies and concurrent queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "../sidecar_test_image.hpp"
#include "query_test_scene.hpp"
#include "viewport/packets/atlas_recipe_plan.hpp"
#include "viewport/packets/direct_field.hpp"
#include "viewport/packets/inline_geometry.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/packets/query_walk.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/sidecar/scene_validation.hpp"

namespace tessel::test_query_walk {
namespace {

using namespace query_test;

// The defaults describe a query that limits as little as possible, so each test sets just what it
// is about. A viewport of 0 gives a pixel scale of 0, which leaves the size of a cell on screen
// out of play.
struct Request {
    Box2d window = box_d(-1000, -1000, 1000, 1000);
    uint64_t max_instances = 200000;
    // 0 means no limit, unlike max_instances, where 0 is a budget already spent.
    uint64_t max_depth = 0;
    double viewport_width = 0.0;
    double viewport_height = 0.0;
    double min_cell_pixels = 0.0;
    std::vector<Layer> hidden_layers;
    VisibilityFilters filters;
    // When set, the walk gets an atlas recipe plan built from the scene; otherwise it gets a null
    // plan.
    bool plan = false;
};

// One query over `scene`: state started as the packet writer starts it, walk from the top cell.
struct Walk {
    // Held by reference, so the scene must outlive the walk. The visibility and the plan are
    // members as well, which keeps them alive for tests that go on using the state after
    // construction.
    const ViewportScene& scene;
    ResolvedVisibility visibility;
    AtlasRecipePlan plan;
    ViewportQueryState state;

    // With run false the state is started but not walked. A test can then call add_proxy_box
    // directly, or preset a counter and start the traversal itself.
    Walk(const ViewportScene& s, const Request& request, bool run = true) : scene(s) {
        ErrorHandler errors;
        EXPECT_TRUE(resolve_visibility(scene, request.filters, visibility, errors)) << errors.message;
        if (request.plan) plan = atlas_recipe_plan(scene);
        ViewportQueryRequest r;
        r.window = request.window;
        r.max_instances = request.max_instances;
        r.max_depth = request.max_depth;
        r.viewport_width = request.viewport_width;
        r.viewport_height = request.viewport_height;
        r.min_cell_pixels = request.min_cell_pixels;
        r.hidden_layers = request.hidden_layers;
        start_query_state(state, scene, visibility, request.plan ? &plan : nullptr, r);
        if (run) traverse_query_occurrence(state, scene.top_cell, 0, Affine2{}, 0);
    }

    // The transforms are joined in slot order, not in the order the walk met them. For the tree
    // below, the top's own instance comes first and cell 1's seven follow.
    std::vector<Affine2> residents() const {
        std::vector<Affine2> all;
        for (const auto& list : state.resident_instances) all.insert(all.end(), list.begin(), list.end());
        return all;
    }
};

// Top 0 (slot 0, a 1 µm square on layer 0) places cell 1 (slot 1, a 2 µm square on layer 1) at
// (10, 0) and as a 3 × 2 grid at (0, 10) with steps 4 and 5; cell 2 (no slot, layer 0) at (-10, 0).
std::shared_ptr<ViewportScene> tree() {
    std::vector<Cell> cells(3);
    cells[0].slot = 0;
    cells[0].rects = {{0, box_um(0, 0, 1, 1)}};
    cells[0].places = {{1, {{10 * um, 0}}},
                       {1, {{0, 10 * um}}, 3, 2, {{4.0 * um, 0}}, {{0, 5.0 * um}}},
                       {2, {{-10 * um, 0}}}};
    cells[1].slot = 1;
    cells[1].rects = {{1, box_um(0, 0, 2, 2)}};
    // The two rectangles lie on different layers and together span (0, 0) to (3, 3). The tests
    // below rely on both: the cell gives two inline runs, and its box at (-10, 0) ends at -7.
    cells[2].rects = {{0, box_um(0, 0, 1, 1)}, {1, box_um(0.5, 0.5, 3, 3)}};
    return make_scene({{1, 0, {255, 0, 0, 255}}, {2, 0, {0, 255, 0, 128}}}, cells);
}

TEST(ViewportQueryWalk, ProxyBoxesClipDropAndOverflow) {
    auto scene = tree();
    Request request;
    request.window = box_d(0, 0, 10, 10);
    struct Case {
        const char* what;
        int64_t layer;
        Box2d box;
        bool added;
    };
    const Case cases[] = {
        {"inside", 1, box_d(1, 1, 2, 2), true},
        {"clipped", 0, box_d(-5, 5, 5, 15), true},
        {"touches the window only", 0, box_d(10, 0, 12, 5), false},
        {"no visible layer", -1, box_d(1, 1, 2, 2), false},
        {"no layer record", 2, box_d(1, 1, 2, 2), false},
    };
    // A fresh state for each case, so the list starts empty. Unlike boxes_overlap, a proxy needs
    // real area inside the window: the box starting at x = 10 shares only an edge with it and is
    // dropped. Layer 2 is one past the two layers of the tree.
    for (const Case& c : cases) {
        Walk w(*scene, request, false);
        add_proxy_box(w.state, 7, c.layer, viewport_proxy_occurrence, c.box);
        ASSERT_EQ(w.state.proxy_boxes.size(), c.added ? 1u : 0u) << c.what;
        if (!c.added) continue;
        const ViewportProxyBox& p = w.state.proxy_boxes[0];
        EXPECT_EQ(p.cell, 7u);
        EXPECT_EQ(p.kind, viewport_proxy_occurrence);
        // The clipped case runs from (-5, 5) to (5, 15), so its left side moves to 0 and its top
        // to 10. The inside case passes through unchanged.
        EXPECT_EQ(p.box.min[0], std::max(0.0, c.box.min[0])) << c.what;
        EXPECT_EQ(p.box.max[1], std::min(10.0, c.box.max[1])) << c.what;
    }
    Walk clipped(*scene, request, false);
    add_proxy_box(clipped.state, 0, 1, 0, box_d(1, 1, 2, 2));
    // The colour is packed with red in the lowest byte and alpha in the highest, so {0, 255, 0,
    // 128} reads 80 00 FF 00 from the top.
    EXPECT_EQ(clipped.state.proxy_boxes[0].colour, 0x8000FF00u);  // green, alpha 128

    // Without filters: 65,535 boxes, then the overflow record that later boxes widen.
    Walk open(*scene, request, false);
    // One place is kept back for the overflow record, which brings the list to 65,536. The index
    // stays -1 until a box really overflows.
    for (uint64_t k = 0; k < 65535; ++k) add_proxy_box(open.state, 1, 0, 0, box_d(1, 1, 2, 2));
    EXPECT_EQ(open.state.overflow_proxy_index, -1);
    add_proxy_box(open.state, 1, 1, 0, box_d(3, 3, 4, 4));
    add_proxy_box(open.state, 1, 0, 0, box_d(5, 2, 6, 5));
    ASSERT_EQ(open.state.proxy_boxes.size(), 65536u);
    EXPECT_EQ(open.state.overflow_proxy_index, 65535);
    const ViewportProxyBox& overflow = open.state.proxy_boxes.back();
    EXPECT_EQ(overflow.cell, viewport_overflow_proxy_cell);
    // Both overflowing boxes were added with kind 0, but the shared record is an occurrence and
    // carries its own cell value, since it no longer stands for one cell.
    EXPECT_EQ(overflow.kind, viewport_proxy_occurrence);
    // The union of (3, 3) to (4, 4) and (5, 2) to (6, 5).
    EXPECT_EQ(overflow.box, box_d(3, 2, 6, 5));
    EXPECT_EQ(overflow.colour, 0x8000FF00u);  // the first overflowing box's
    EXPECT_FALSE(open.state.aborted);

    // With filters: 65,536 boxes, and the next one aborts.
    request.filters.hidden_cells = {2};
    Walk filtered(*scene, request, false);
    for (uint64_t k = 0; k < 65536; ++k) add_proxy_box(filtered.state, 1, 0, 0, box_d(1, 1, 2, 2));
    EXPECT_FALSE(filtered.state.aborted);
    // With a filter no boxes are merged. The list stays at 65,536 and the state is marked aborted,
    // so a caller has to look at that flag and not just at the size.
    add_proxy_box(filtered.state, 1, 0, 0, box_d(1, 1, 2, 2));
    EXPECT_TRUE(filtered.state.aborted);
    EXPECT_EQ(filtered.state.proxy_boxes.size(), 65536u);
}

// The default window holds the whole tree, so the first part shows what each kind of cell turns
// into before budgets or sizes come in.
TEST(ViewportQueryWalk, OccurrencesBecomeResidentInstancesInlineGeometryOrNothing) {
    auto scene = tree();
    Walk all(*scene, {});
    // Top, the single cell 1 and six grid elements; cell 2 has no slot and is sent inline.
    ASSERT_EQ(all.state.resident_instances.size(), 2u);
    EXPECT_EQ(all.state.resident_instances[0], std::vector<Affine2>{Affine2{}});
    const std::vector<Affine2>& ones = all.state.resident_instances[1];
    // One from the single placement plus 3 × 2 from the grid, in the order of the placements.
    ASSERT_EQ(ones.size(), 7u);
    EXPECT_EQ(ones[0].tx, 10.0);
    // The grid in rows, columns within a row.
    const double expected[6][2] = {{0, 10}, {4, 10}, {8, 10}, {0, 15}, {4, 15}, {8, 15}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_DOUBLE_EQ(ones[k + 1].tx, expected[k][0]) << k;
        EXPECT_DOUBLE_EQ(ones[k + 1].ty, expected[k][1]) << k;
    }
    EXPECT_EQ(all.state.resident_instance_count, 8u);
    // Cell 2's rectangles differ in layer, so each gets its own run. They add 2 to the represented
    // count beside the 8 resident instances.
    ASSERT_EQ(all.state.inline_runs.size(), 2u);
    EXPECT_EQ(all.state.inline_runs[0].cell, 2u);
    EXPECT_EQ(all.state.triangle_vertices.size(), 2u * 2 * 3 * 2);  // 2 geometries, 2 triangles, 3 vertices, x y
    EXPECT_EQ(all.state.represented_instance_count, 8u + 2u);
    EXPECT_TRUE(all.state.proxy_boxes.empty());

    // A window that misses everything leaves no trace.
    Request missing;
    missing.window = box_d(100, 100, 200, 200);
    Walk none(*scene, missing);
    EXPECT_TRUE(none.residents().empty());
    EXPECT_TRUE(none.state.proxy_boxes.empty());
    EXPECT_TRUE(none.state.inline_runs.empty());
    EXPECT_EQ(none.state.represented_instance_count, 0u);

    // Depth limit 1: the top cell's own content only, nothing for its placements.
    Request shallow;
    // The top is at depth 0 and its children at depth 1, which a limit of 1 shuts out. What is cut
    // off this way gets no proxy and is not counted as represented.
    shallow.max_depth = 1;
    Walk top_only(*scene, shallow);
    EXPECT_EQ(top_only.residents().size(), 1u);
    EXPECT_TRUE(top_only.state.proxy_boxes.empty());
    EXPECT_TRUE(top_only.state.inline_runs.empty());
    EXPECT_EQ(top_only.state.represented_instance_count, 1u);
}

TEST(ViewportQueryWalk, ASpentBudgetEndsOrKeepsTheOccurrence) {
    auto scene = tree();
    // Budget 0, nothing filtered: one occurrence proxy with the top's world box stands for all.
    Request empty;
    // A budget of 0 is a real budget, spent before the first cell is looked at.
    empty.max_instances = 0;
    Walk zero(*scene, empty);
    EXPECT_TRUE(zero.residents().empty());
    ASSERT_EQ(zero.state.proxy_boxes.size(), 1u);
    EXPECT_EQ(zero.state.proxy_boxes[0].kind, viewport_proxy_occurrence);
    EXPECT_EQ(zero.state.proxy_boxes[0].box, box_to_microns(scene->cells[0].bounds));
    EXPECT_TRUE(zero.state.inline_runs.empty());
    // The one box accounts for the whole hierarchy below it, so the count rises by the top's
    // effective count and not by 1.
    EXPECT_EQ(zero.state.represented_instance_count, scene->cells[0].effective_instance_count);

    // A hidden cell makes the top's record partial: its own geometry becomes a kind 0 box and its
    // placements are still visited, where the spent budget cuts cell 2 into a kind 1 box (cell 1
    // is hidden and leaves nothing).
    Request filtered = empty;
    filtered.filters.hidden_cells = {1};
    Walk partial(*scene, filtered);
    ASSERT_EQ(partial.state.proxy_boxes.size(), 2u);
    EXPECT_EQ(partial.state.proxy_boxes[0].cell, 0u);
    EXPECT_EQ(partial.state.proxy_boxes[0].kind, viewport_proxy_own_geometry);
    EXPECT_EQ(partial.state.proxy_boxes[0].box, box_d(0, 0, 1, 1));
    EXPECT_EQ(partial.state.proxy_boxes[1].cell, 2u);
    EXPECT_EQ(partial.state.proxy_boxes[1].kind, viewport_proxy_occurrence);
    const Box2d cut = partial.state.proxy_boxes[1].box;
    // The bounds (0, 0) to (3, 3) moved by -10 in x. The small tolerance covers rounding in the
    // change from scene units to micrometres.
    EXPECT_NEAR(cut.min[0], -10, 1e-12);
    EXPECT_NEAR(cut.min[1], 0, 1e-12);
    EXPECT_NEAR(cut.max[0], -7, 1e-12);
    EXPECT_NEAR(cut.max[1], 3, 1e-12);
    EXPECT_TRUE(partial.state.inline_runs.empty());
    // One for each of the two boxes. The seven elements of hidden cell 1 are not counted.
    EXPECT_EQ(partial.state.represented_instance_count, 2u);
}

TEST(ViewportQueryWalk, AFlatTopCellWithADirectFieldIsSentWholeOrNotAtAll) {
    std::vector<Cell> cells(1);
    // The layers alternate 1, 0, 1 on purpose: a new run starts where the layer changes, so the
    // geometry order gives three runs and grouping by layer gives two.
    cells[0].rects = {{1, box_um(0, 0, 1, 1)}, {0, box_um(2, 0, 3, 1)}, {1, box_um(4, 0, 5, 1)}};
    auto scene = make_scene({{1, 0}, {2, 0}}, cells);
    Request request;
    request.viewport_width = request.viewport_height = 100;
    request.min_cell_pixels = 1;
    // Without a field the geometries go in their own order: three runs.
    EXPECT_EQ(Walk(*scene, request).state.inline_runs.size(), 3u);

    scene->direct_field = std::make_shared<ViewportDirectField>();
    Walk whole(*scene, request);
    ASSERT_EQ(whole.state.inline_runs.size(), 2u);  // layer 0, then both of layer 1
    EXPECT_EQ(whole.state.inline_runs[0].layer, 0u);
    EXPECT_EQ(whole.state.inline_runs[1].layer, 1u);
    // Two rectangles with two triangles of three vertices each: 2 × 6 = 12.
    EXPECT_EQ(whole.state.inline_runs[1].triangle_entries, 12u);
    // Vertices are relative to the window's minimum corner, here (-1000, -1000), so x = 2 is
    // stored as 1002. Geometry 1 leads because it is the one on layer 0.
    EXPECT_NEAR(whole.state.triangle_vertices[0], 2.0 + 1000.0, 1e-3);  // geometry 1 first
    EXPECT_FALSE(whole.state.direct_preview_wanted);

    // 14 entries a rectangle (6 triangle, 8 edge vertices): the last one does not fit, so none is sent.
    Walk full(*scene, request, false);
    // 30 entries are left. Two rectangles would take 28 and the third needs 14 more, 42 in all.
    // The flat top is all or nothing here, so neither a part of it nor a proxy is sent, and the
    // preview flag is raised instead.
    full.state.inline_entry_count = viewport_inline_max_entries - 30;
    traverse_query_occurrence(full.state, 0, 0, Affine2{}, 0);
    EXPECT_TRUE(full.state.direct_preview_wanted);
    EXPECT_TRUE(full.state.inline_runs.empty());
    EXPECT_TRUE(full.state.proxy_boxes.empty());
}

TEST(ViewportQueryWalk, OnceInlineGeometryIsFullCellsWithoutASlotBecomeProxies) {
    std::vector<Cell> cells(3);
    cells[0].places = {{1, {}}, {2, {{10 * um, 0}}}};
    cells[1].rects = {{0, box_um(0, 0, 1, 1)}};
    cells[2].rects = {{0, box_um(0, 0, 2, 2)}};
    auto scene = make_scene({{1, 0}}, cells);
    Walk w(*scene, {}, false);
    // 5 entries are left and a rectangle needs 14, so even the first cell does not fit. It must
    // leave no partial vertices behind.
    w.state.inline_entry_count = viewport_inline_max_entries - 5;
    traverse_query_occurrence(w.state, 0, 0, Affine2{}, 0);
    EXPECT_TRUE(w.state.inline_full);
    EXPECT_TRUE(w.state.triangle_vertices.empty());
    ASSERT_EQ(w.state.proxy_boxes.size(), 2u);
    // Both cells fall back to a box of their own geometry, in placement order. Cell 2 is 2 µm wide
    // and placed at x = 10, so its box runs from 10 to 12.
    for (uint64_t k = 0; k < 2; ++k) {
        EXPECT_EQ(w.state.proxy_boxes[k].cell, k + 1);
        EXPECT_EQ(w.state.proxy_boxes[k].kind, viewport_proxy_own_geometry);
    }
    EXPECT_NEAR(w.state.proxy_boxes[1].box.min[0], 10.0, 1e-9);
    EXPECT_NEAR(w.state.proxy_boxes[1].box.max[0], 12.0, 1e-9);
}

// Checks rules that must hold whatever the query, over 5 windows, 5 budgets and 3 filters: 75
// walks of one scene.
TEST(ViewportQueryWalk, BudgetsFiltersAndWindowsHoldOnEveryWalk) {
    // A 40 × 40 grid of a two-level cell, under a rotated placement too.
    std::vector<Cell> cells(3);
    cells[0].places = {{1, {}, 40, 40, {{3.0 * um, 0}}, {{0, 3.0 * um}}},
                       {1, {{200 * um, 0}}, 5, 5, {{3.0 * um, 1.0 * um}}, {{-1.0 * um, 3.0 * um}}, 30.0}};
    cells[1].slot = 0;
    cells[1].rects = {{0, box_um(0, 0, 1, 1)}};
    // The child reaches past its parent's square: its corner at (1, 1) plus 0.5 stretches cell 1's
    // bounds to 1.5 in both directions.
    cells[1].places = {{2, {{1 * um, 1 * um}}}};
    cells[2].slot = 1;
    cells[2].rects = {{1, box_um(0, 0, 0.5, 0.5)}};
    auto scene = make_scene({{1, 0}, {2, 0}}, cells);
    // Besides wide and ordinary windows, two probe edges: the third is a tiny window around (3,
    // 3), where one grid element begins, and the last starts at x = 119, just past the grid's
    // right side at 39 × 3 + 1.5 = 118.5.
    const Box2d windows[] = {box_d(-5, -5, 300, 300), box_d(10, 10, 20, 30), box_d(2.9, 2.9, 3.1, 3.1),
                             box_d(195, -10, 215, 20), box_d(119, 0, 150, 50)};
    for (const Box2d& window : windows) {
        for (const uint64_t budget : {0ull, 1ull, 7ull, 100ull, 200000ull}) {
            for (const int filter : {0, 1, 2}) {
                Request request;
                request.window = window;
                request.max_instances = budget;
                // Filters 1 and 2 take away the same content by two routes: cell 2 has nothing but
                // layer 2/0, and it is also the cell hidden by index. One set of checks can
                // therefore serve both.
                if (filter == 1) request.hidden_layers = {Layer{2, 0}};
                if (filter == 2) request.filters.hidden_cells = {2};
                Walk w(*scene, request);
                // Resident instances and atlas proxies share the budget, and the sum must hold
                // even for a budget of 0.
                EXPECT_LE(w.state.resident_instance_count + w.state.atlas_proxies.size(), budget);
                EXPECT_EQ(w.residents().size(), w.state.resident_instance_count);
                EXPECT_GE(w.state.represented_instance_count, w.state.resident_instance_count);
                for (uint64_t slot = 0; slot < 2; ++slot) {
                    // Slot s belongs to cell s + 1 in this scene. The cell's bounds are moved by
                    // the instance's transform and must meet the window; touching is enough.
                    const Box2d local = box_to_microns(scene->cells[slot + 1].bounds);
                    for (const Affine2& t : w.state.resident_instances[slot]) {
                        EXPECT_TRUE(boxes_overlap(transform_box(local, t), window));
                        if (filter != 0) {
                            EXPECT_NE(slot, 1u) << "hidden content is never resident";
                        }
                    }
                }
                for (const ViewportProxyBox& box : w.state.proxy_boxes) {
                    EXPECT_TRUE(box.box.min[0] >= window.min[0] && box.box.max[0] <= window.max[0]);
                    if (filter == 1) {
                        // Layer 0 uses the default opaque white, so each byte of the packed colour
                        // is FF. Another value would mean that the hidden layer had coloured the
                        // box.
                        EXPECT_EQ(box.colour, 0xFFFFFFFFu);  // layer 0's
                    }
                    if (filter == 2) {
                        EXPECT_NE(box.cell, 2u);
                    }
                }
            }
        }
    }
}

TEST(ViewportQueryWalk, AHugeGridVisitsOnlyTheElementsInTheWindow) {
    std::vector<Cell> cells(2);
    // There are 10^12 elements, so the walk has to work out the index range from the window.
    // Visiting elements one by one would not finish.
    cells[0].places = {{1, {}, 1000000, 1000000, {{10.0 * um, 0}}, {{0, 10.0 * um}}}};
    cells[1].slot = 0;
    cells[1].rects = {{0, box_um(0, 0, 1, 1)}};
    auto scene = make_scene({{1, 0}}, cells);
    Request request;
    request.window = box_d(5000.5, 7000.5, 5025, 7015);  // columns 500..502, rows 700..701
    Walk w(*scene, request);
    const std::vector<Affine2> residents = w.residents();
    // With a step of 10, column 500 covers x from 5000 to 5001 and meets the window at 5000.5,
    // column 502 starts at 5020, and column 503 at 5030 is outside. Three columns by two rows make
    // 6.
    ASSERT_EQ(residents.size(), 6u);
    EXPECT_EQ(residents.front().tx, 5000.0);
    EXPECT_EQ(residents.front().ty, 7000.0);
    EXPECT_EQ(residents.back().tx, 5020.0);
    EXPECT_EQ(residents.back().ty, 7010.0);

    // A one-row grid with a zero step: all columns or none.
    std::vector<Cell> stacked(2);
    // Five elements in the same place. With a step of 0 no index range can be found by dividing by
    // the step, so the elements are accepted or rejected together.
    stacked[0].places = {{1, {}, 5, 1, {{0, 0}}, {{0, 0}}}};
    stacked[1].slot = 0;
    stacked[1].rects = {{0, box_um(0, 0, 1, 1)}};
    auto pile = make_scene({{1, 0}}, stacked);
    // The stacked squares reach from 0 to 1: a window starting at 0.5 meets them, one starting at
    // 1.5 does not.
    request.window = box_d(0.5, 0.5, 2, 2);
    EXPECT_EQ(Walk(*pile, request).residents().size(), 5u);
    request.window = box_d(1.5, 1.5, 2, 2);
    EXPECT_EQ(Walk(*pile, request).residents().size(), 0u);
}

TEST(ViewportQueryWalk, SmallChildrenGoToTheAtlasTheCanvasOrProxies) {
    // A 10 × 1 row of 1 µm cells (a recipe cell) and a point list of the same cell.
    std::vector<Cell> cells(2);
    cells[0].places = {{1, {}, 10, 1, {{2.0 * um, 0}}, {}},
                       {1, {{0, 5 * um}}, 1, 1, {}, {}, 0.0, {{{0, 0}}, {{2 * um, 0}}, {{4 * um, 0}}}}};
    cells[1].slot = 0;
    cells[1].rects = {{0, box_um(0, 0, 1, 1)}};
    auto scene = make_scene({{1, 0}}, cells);
    struct Case {
        double pixels_per_micron;  // on a 100 µm window
        double min_cell_pixels;
        uint32_t size_class;
    };
    // A child exactly min(m, 1.6) pixels wide is small (1), not very small (2).
    const Case cases[] = {{1.6, 5.0, 1}, {1.0, 5.0, 2}, {0.3, 5.0, 3}, {5.0, 5.0, 0}};
    // The viewport is 100 times the scale on a 100 µm window, so the 1 µm child is exactly
    // pixels_per_micron wide. At 1.6 it lies on the limit min(5, 1.6) and is small, at 1.0 it is
    // very small, and at 5.0 it is not below min_cell_pixels, so it stays resident.
    for (const Case& c : cases) {
        Request request;
        request.window = box_d(-10, -10, 90, 90);
        request.viewport_width = request.viewport_height = 100.0 * c.pixels_per_micron;
        request.min_cell_pixels = c.min_cell_pixels;
        request.plan = true;
        Walk w(*scene, request);
        ASSERT_TRUE(w.plan.entries[1].atlas);
        if (c.size_class == 0) {
            // Ten from the row and three from the point list.
            EXPECT_EQ(w.state.resident_instance_count, 13u);
            continue;
        }
        EXPECT_EQ(w.state.resident_instance_count, 0u) << c.size_class;
        EXPECT_EQ(w.state.represented_instance_count, 13u) << c.size_class;
        // At 0.3 pixels the children are painted on the density canvas instead, and no atlas block
        // is made. They still count as represented.
        if (c.size_class == 3) {
            EXPECT_TRUE(w.state.density.drawn);
            EXPECT_TRUE(w.state.atlas_blocks.empty());
            continue;
        }
        // The regular row fits in one block with a count and a step, while a point list has no
        // step to describe it and becomes one atlas proxy for each point.
        ASSERT_EQ(w.state.atlas_blocks.size(), 1u) << c.size_class;
        const ViewportAtlasBlock& block = w.state.atlas_blocks[0];
        EXPECT_EQ(block.size_class, c.size_class);
        EXPECT_EQ(block.columns, 10u);
        EXPECT_EQ(block.rows, 1u);
        EXPECT_EQ(block.resident, c.size_class == 1 ? 1u : 0u);
        EXPECT_EQ(block.column_step, (Vector2d{{2.0, 0.0}}));
        ASSERT_EQ(w.state.atlas_proxies.size(), 3u);
        // The third point: offset (4, 0) from the placement's origin (0, 5), in micrometres.
        EXPECT_EQ(w.state.atlas_proxies[2].transform.tx, 4.0);
        EXPECT_EQ(w.state.atlas_proxies[2].transform.ty, 5.0);
    }
    // Hidden layers: no size classes, so everything is resident.
    Request hidden;
    hidden.window = box_d(-10, -10, 90, 90);
    // The scale is 0.3 again, where the loop above painted the canvas. Layer 9/9 is not even in
    // the scene, yet naming it is enough to turn the size classes off.
    hidden.viewport_width = hidden.viewport_height = 30.0;
    hidden.min_cell_pixels = 5.0;
    hidden.hidden_layers = {Layer{9, 9}};
    Walk w(*scene, hidden);
    EXPECT_EQ(w.state.resident_instance_count, 13u);
    EXPECT_TRUE(w.state.atlas_blocks.empty());
    EXPECT_TRUE(w.state.atlas_proxies.empty());
}

TEST(ViewportQueryWalk, ATinyGridIsPaintedUnlessItsParentTurnsIt) {
    // The grid is 4 × 4 with a step of 2 and squares of 1, so it spans 3 × 2 + 1 = 7 µm. Each
    // square is 0.2 pixels wide, below the limit of 0.5, so none becomes resident at either angle.
    for (const double rotation : {0.0, 30.0}) {
        std::vector<Cell> cells(3);
        cells[0].places = {{1, {{50 * um, 50 * um}}, 1, 1, {}, {}, rotation}};
        cells[1].places = {{2, {}, 4, 4, {{2.0 * um, 0}}, {{0, 2.0 * um}}}};
        cells[2].slot = 0;
        cells[2].rects = {{0, box_um(0, 0, 1, 1)}};
        auto scene = make_scene({{1, 0, {255, 0, 0, 255}}}, cells);
        Request request;
        request.window = box_d(0, 0, 100, 100);
        request.viewport_width = request.viewport_height = 20;  // 0.2 pixels a micrometre
        request.min_cell_pixels = 0.5;
        Walk w(*scene, request);
        EXPECT_EQ(w.state.resident_instance_count, 0u) << rotation;
        EXPECT_EQ(w.state.represented_instance_count, 16u) << rotation;
        if (rotation == 0.0) {
            // Unturned, the grid is painted on the canvas and needs no box.
            EXPECT_TRUE(w.state.density.drawn);
            EXPECT_TRUE(w.state.proxy_boxes.empty());
            continue;
        }
        EXPECT_FALSE(w.state.density.drawn);
        // Turned, the 16 elements share a single occurrence box for the placed cell, and the
        // canvas stays empty.
        ASSERT_EQ(w.state.proxy_boxes.size(), 1u);
        const ViewportProxyBox& box = w.state.proxy_boxes[0];
        EXPECT_EQ(box.cell, 2u);
        EXPECT_EQ(box.kind, viewport_proxy_occurrence);
        // The grid's corner elements turned by 30 degrees about (50, 50).
        const double c = std::cos(30.0 * M_PI / 180.0), s = std::sin(30.0 * M_PI / 180.0);
        // The 7 µm square turns about its corner at (50, 50). Its corner (0, 7) gives the left
        // side at 50 - 3.5 = 46.5, (7, 0) gives the right side at about 56.06, and (7, 7) gives
        // the top at about 59.56.
        EXPECT_NEAR(box.box.min[0], 50.0 - 7.0 * s, 1e-6);
        EXPECT_NEAR(box.box.max[0], 50.0 + 7.0 * c, 1e-6);
        EXPECT_NEAR(box.box.max[1], 50.0 + 7.0 * s + 7.0 * c, 1e-6);
    }
}

TEST(ViewportQueryWalk, AHiddenPathLeavesNothingOfItsPlacement) {
    auto scene = tree();
    Request request;
    // Two paths of one step each, naming the top's placements 0 and 1 by index. Both place cell 1,
    // so its seven instances go, although the cell itself is not hidden.
    request.filters.hidden_references = {{0}, {1}};
    Walk w(*scene, request);
    EXPECT_EQ(w.residents(), std::vector<Affine2>{Affine2{}});
    EXPECT_TRUE(w.state.proxy_boxes.empty());
    EXPECT_EQ(w.state.inline_runs.size(), 2u);  // cell 2, placed by the third placement
}

TEST(ViewportQueryWalk, ADeepChainIsWalkedWithoutRecursion) {
    // Deep enough that one call frame for each level would be likely to exhaust the call stack.
    // The walk has to keep its pending work elsewhere.
    constexpr uint64_t depth = 200000;
    std::vector<Cell> cells(depth);
    // Each level shifts its child by one scene unit, 0.00001 µm, so the last cell ends up at
    // 199,999 × 0.00001 = 1.99999 µm. The tolerance below allows for rounding over that many
    // steps.
    for (uint64_t c = 0; c + 1 < depth; ++c) cells[c].places = {{c + 1, {{1, 0}}}};
    cells[depth - 1].slot = 0;
    cells[depth - 1].rects = {{0, box_um(0, 0, 1, 1)}};
    auto scene = make_scene({{1, 0}}, cells);
    Walk w(*scene, {});
    ASSERT_EQ(w.residents().size(), 1u);
    EXPECT_NEAR(w.residents()[0].tx, double(depth - 1) * 1e-5, 1e-9);
    EXPECT_TRUE(scene->sidecar_valid());
}

TEST(ViewportQueryWalk, ADamagedMappedSceneStopsTheWalkAndFailsTheCheck) {
    std::vector<Cell> cells(2);
    cells[0].places = {{1, {{5 * um, 0}}}};
    cells[1].rects = {{0, box_um(0, 0, 1, 1)}};  // no slot: sent inline, its triangles read
    auto memory = make_scene({{1, 0}}, cells);
    // The levels and the spatial index are filled in before the image is made from this scene;
    // make_scene does not set them.
    memory->cell_levels = {0, 1};
    ASSERT_TRUE(memory->build_spatial_index());
    // The undamaged pass comes first and shows that the image itself opens, walks and checks
    // cleanly, so the failure in the second pass comes from the changed bit.
    for (const bool damaged : {false, true}) {
        test_support::SidecarImage image = test_support::make_sidecar_image(*memory, {});
        // Flips one bit at the start of the first triangle record. The hash of the chunk that
        // holds it no longer matches, which is what the message below reports.
        if (damaged) image.bytes[image.element_offset(sidecar_section_triangles, 0, 24)] ^= 1;
        auto mapped = test_support::open_mapped_scene(*memory, image, image.bytes.data());
        ASSERT_TRUE(mapped);
        // The walk runs before the check and reads the triangles of cell 1. On damaged data it
        // must return normally; what it gathered is not tested, only that check_sidecar then
        // fails.
        Walk w(*mapped, {});
        ErrorHandler errors;
        EXPECT_EQ(mapped->check_sidecar(errors), !damaged) << errors.message;
        if (!damaged) {
            EXPECT_EQ(w.state.inline_runs.size(), 1u);
            continue;
        }
        EXPECT_EQ(errors.message,
                  "Viewport scene sidecar validation failed: "
                  "chunk hash check (section 12 triangles, chunk from record 0).");
    }
}

TEST(ViewportQueryWalk, ConcurrentWalksOnOneSceneAgree) {
    auto scene = tree();
    Request request;
    // The window leaves out the single cell 1 at x = 10 but takes in the top and the six grid
    // elements. Those seven exceed the budget of 5, so the threads also have to agree on where the
    // budget runs out.
    request.window = box_d(-20, -5, 9, 20);
    request.max_instances = 5;
    request.viewport_width = request.viewport_height = 50;
    request.min_cell_pixels = 1.0;
    request.plan = true;
    // The reference result, made before the threads start and only read by them. Each thread
    // builds its own walk and state, so the scene is what they share while walking.
    const Walk one(*scene, request);
    // Each thread writes just its own element, so no lock is needed. The element type matters:
    // vector<bool> packs several flags into one word, and threads writing neighbouring flags would
    // race.
    std::vector<int> agree(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference and stays alive until the threads are joined.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const Walk w(*scene, request);
                // A full match adds 1, so 20 means that each of the thread's rounds agreed. The
                // results are tested after the join, on the main thread.
                agree[t] += w.residents() == one.residents() && w.state.triangle_vertices == one.state.triangle_vertices &&
                            w.state.proxy_boxes.size() == one.state.proxy_boxes.size() &&
                            w.state.represented_instance_count == one.state.represented_instance_count;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(agree[t], 20) << t;
}

}  // namespace
}  // namespace tessel::test_query_walk
