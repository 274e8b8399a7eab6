// Query state: the request's derived values, slot anchors, memos and budgets, and the occurrence key.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <unordered_set>
#include <vector>

#include "query_test_scene.hpp"
#include "viewport/packets/direct_field.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/packets/visibility_filters.hpp"

namespace tessel::test_query_state {
namespace {

using namespace query_test;

// The two corners may come in any order: (5, 7) with (-1, 2) gives the same box as (-1, 2) with
// (5, 7), because each axis is sorted on its own.
TEST(ViewportQueryState, WindowAndPixelScales) {
    EXPECT_EQ(query_window(5, 7, -1, 2), box_d(-1, 2, 5, 7));
    EXPECT_EQ(query_window(-1, 2, 5, 7), box_d(-1, 2, 5, 7));
    struct Case {
        double viewport, low, high, expected;
    };
    const Case cases[] = {
        {600, 0, 300, 2.0},  // ordinary
        {600, 3, 3, 0.0},    // window of zero width
        {0, 0, 300, 0.0},    // no viewport size
        {-5, 0, 300, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), 0, 300, 0.0},
    };
    // The scale is viewport over window width, so 600 pixels over 300 gives 2. The degenerate
    // inputs must give exactly 0: a NaN result would fail here too, since NaN compares unequal to
    // everything.
    for (const Case& c : cases) EXPECT_EQ(query_pixel_scale(c.viewport, c.low, c.high), c.expected) << c.viewport;
}

// One state object is started twice, first with hidden layers and then with a cell filter. The
// second half therefore also shows that a start replaces what the previous start left behind.
TEST(ViewportQueryState, StartFillsInputsAnchorsAndMemos) {
    // Cell 0 (top) places 1 and 2; cells 1 and 2 own slots 1 and 0; cell 3 has a slot but no bounds.
    std::vector<Cell> cells(4);
    cells[0].places = {{1}, {2}};
    cells[1].rects = {{0, box_um(0, 0, 2, 4)}};
    cells[1].slot = 1;
    cells[2].rects = {{1, box_um(-4, -4, -2, -2)}};
    cells[2].slot = 0;
    cells[3].slot = 2;
    auto scene = make_scene({{1, 0}, {2, 0}}, cells);
    scene->direct_field = std::make_shared<ViewportDirectField>();

    ResolvedVisibility visibility;
    ErrorHandler errors;
    ASSERT_TRUE(resolve_visibility(*scene, {}, visibility, errors));
    // Layer 9/9 has no record in the scene. It adds no bit to the mask, which has one entry for
    // each scene layer by index, so only index 1 (layer 2/0) is set.
    const std::vector<Layer> hidden = {Layer{2, 0}, Layer{9, 9}};
    ViewportQueryRequest request;
    // The window is 20 wide and 20 high, so 400 pixels across give a scale of 20 and 100 pixels
    // down give 5. The two axes are scaled separately.
    request.window = query_window(10, 20, -10, 0);
    request.max_instances = 7;
    request.max_depth = 3;
    request.viewport_width = 400;
    request.viewport_height = 100;
    request.min_cell_pixels = 2;
    request.hidden_layers = hidden;
    ViewportQueryState state;
    start_query_state(state, *scene, visibility, nullptr, request);

    EXPECT_EQ(state.window, box_d(-10, 0, 10, 20));
    EXPECT_EQ(state.packet_origin, (Vector2d{{-10, 0}}));
    EXPECT_EQ(state.pixels_per_micron_x, 20.0);
    EXPECT_EQ(state.pixels_per_micron_y, 5.0);
    EXPECT_EQ(state.instance_budget, 7u);
    EXPECT_EQ(state.depth_limit, 3u);
    EXPECT_TRUE(state.hidden_layers_present);
    EXPECT_EQ(state.hidden_layer_mask, (std::vector<bool>{false, true}));
    // Both memos have one entry per cell and start at values apart from real results. Layer
    // indices count from 0 and -1 stands for no visible layer, so the unset mark has to be -2.
    EXPECT_EQ(state.first_visible_layer_memo, std::vector<int64_t>(4, -2));
    EXPECT_EQ(state.fill_fraction_memo, std::vector<double>(4, -1.0));
    // Three cells have a slot, so there are three lists. An anchor is the centre of the bounds in
    // micrometres: (-4, -4) to (-2, -2) gives (-3, -3) for slot 0, and (0, 0) to (2, 4) gives (1,
    // 2) for slot 1. Slot 2 belongs to the cell without bounds and keeps the zero anchor.
    ASSERT_EQ(state.resident_instances.size(), 3u);
    ASSERT_EQ(state.slot_anchors.size(), 3u);
    EXPECT_EQ(state.slot_anchors[0], (Vector2d{{-3, -3}}));
    EXPECT_EQ(state.slot_anchors[1], (Vector2d{{1, 2}}));
    EXPECT_EQ(state.slot_anchors[2], (Vector2d{{0, 0}}));
    EXPECT_EQ(state.direct_field, scene->direct_field.get());
    EXPECT_FALSE(state.filters_active);
    EXPECT_EQ(state.overflow_proxy_index, -1);
    // Hidden layers keep the density canvas from ever being made.
    EXPECT_FALSE(raster_prepare_canvas(state.density));

    // Any filter drops the direct field, even one that hides nothing visible.
    ASSERT_TRUE(resolve_visibility(*scene, VisibilityFilters{{3}, {}}, visibility, errors));
    request.hidden_layers = {};
    start_query_state(state, *scene, visibility, nullptr, request);
    EXPECT_EQ(state.direct_field, nullptr);
    EXPECT_TRUE(state.filters_active);
    EXPECT_FALSE(state.hidden_layers_present);
    EXPECT_EQ(state.hidden_layer_mask, (std::vector<bool>{false, false}));
    ASSERT_TRUE(raster_prepare_canvas(state.density));
    // The canvas keeps the 4 : 1 shape of the viewport: 400 and 100 are both scaled by 0.64, to
    // 256 and 64.
    EXPECT_EQ(state.density.width, 256u);
    EXPECT_EQ(state.density.height, 64u);
}

TEST(ViewportQueryState, SlotsOutsideTheSlotCountGetNoList) {
    std::vector<Cell> cells(2);
    cells[0].places = {{1}};
    cells[1].rects = {{0, box_um(0, 0, 1, 1)}};
    cells[1].slot = 5;  // one slotted cell: only slot 0 exists
    auto scene = make_scene({{1, 0}}, cells);
    ResolvedVisibility visibility;
    ViewportQueryState state;
    start_query_state(state, *scene, visibility, nullptr, ViewportQueryRequest{});
    // The number of lists is the number of slotted cells, not the highest slot plus one. Slot 5 is
    // skipped, so anchor 0 stays at zero instead of taking the cell's centre (0.5, 0.5).
    ASSERT_EQ(state.slot_anchors.size(), 1u);
    EXPECT_EQ(state.slot_anchors[0], (Vector2d{{0, 0}}));
}

TEST(ViewportQueryState, RemainingBudgetAndRepresentedCount) {
    ViewportQueryState state;
    EXPECT_EQ(query_remaining_budget(state), 0u);  // a budget of 0 is spent from the start
    state.instance_budget = 5;
    state.resident_instance_count = 3;
    // Atlas proxies count against the same budget as resident instances: 3 + 1 uses 4 of 5 and
    // leaves 1, and a second proxy leaves 0.
    state.atlas_proxies.resize(1);
    EXPECT_EQ(query_used_instances(state), 4u);
    EXPECT_EQ(query_remaining_budget(state), 1u);
    state.atlas_proxies.resize(2);
    EXPECT_EQ(query_remaining_budget(state), 0u);
    // Now 9 + 2 = 11 are used out of 5. The remainder must stop at 0, because an unsigned
    // subtraction would wrap to a huge budget.
    state.resident_instance_count = 9;
    EXPECT_EQ(query_remaining_budget(state), 0u);

    // The count saturates. The first two additions reach UINT64_MAX exactly, and 5 more must leave
    // it there instead of wrapping round to 4.
    add_represented_instances(state, UINT64_MAX - 1);
    add_represented_instances(state, 1);
    EXPECT_EQ(state.represented_instance_count, UINT64_MAX);
    add_represented_instances(state, 5);
    EXPECT_EQ(state.represented_instance_count, UINT64_MAX);
}

TEST(ViewportQueryState, OccurrenceKeyHashAndMemoDepths) {
    // The expected hash is worked out by hand to pin the mixing order: the first field is the
    // seed, then the second and third are folded in. The right side of each step reads h before
    // that step changes it, and -1 enters as a 64-bit value with its bits set.
    const uint64_t golden = 0x9e3779b97f4a7c15ull;
    uint64_t h = 5;
    h ^= uint64_t(-1) + golden + (h << 6) + (h >> 2);
    h ^= 3 + golden + (h << 6) + (h >> 2);
    EXPECT_EQ(OccurrenceKeyHash{}(OccurrenceKey{5, -1, 3}), h);
    EXPECT_NE(OccurrenceKeyHash{}(OccurrenceKey{5, 0, 3}), OccurrenceKeyHash{}(OccurrenceKey{5, -1, 3}));

    // These results fit min(second, first - 1), or 0 when the first argument is 0. With 3, depths
    // 2 and 9 share the value 2, while depth 1 keeps its own.
    EXPECT_EQ(occurrence_memo_depth(0, 17), 0u);
    EXPECT_EQ(occurrence_memo_depth(3, 1), 1u);
    EXPECT_EQ(occurrence_memo_depth(3, 2), 2u);
    EXPECT_EQ(occurrence_memo_depth(3, 9), 2u);
}

TEST(ViewportQueryState, BoxesOverlapWhenTheyTouch) {
    const Box2d unit = box_d(0, 0, 1, 1);
    // Boxes are closed: a shared corner is an overlap, and so is a box of zero width inside the
    // other. A NaN side must give false, which holds as long as the test is written as comparisons
    // that have to succeed.
    EXPECT_TRUE(boxes_overlap(unit, box_d(1, 1, 2, 2)));
    EXPECT_TRUE(boxes_overlap(unit, box_d(0.5, -3, 0.5, 3)));
    EXPECT_FALSE(boxes_overlap(unit, box_d(1.0000001, 0, 2, 1)));
    EXPECT_FALSE(boxes_overlap(unit, box_d(std::numeric_limits<double>::quiet_NaN(), 0, 2, 1)));
    EXPECT_EQ(box_union(unit, box_d(-1, 0.5, 0.5, 3)), box_d(-1, 0, 1, 3));
}

}  // namespace
}  // namespace tessel::test_query_state
