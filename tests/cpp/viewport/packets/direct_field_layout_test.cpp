// Which top cells get a direct field, and the grid size it gets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "viewport/packets/direct_field.hpp"
#include "viewport/sidecar/scene_validation.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_direct_field_layout {
namespace {

// The corners are stored as given and not put in order, which lets tests pass empty or inverted
// boxes.
Box2i box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return Box2i{{{x0, y0}}, {{x1, y1}}}; }

// A scene whose only cell is the top cell, with `layer_count` layer records and no geometry yet.
void start_flat_scene(ViewportScene& scene, uint64_t layer_count) {
    // Valid layer indices are 0 to layer_count - 1, and tests use layer_count itself as the first
    // invalid one.
    scene.layers.resize(layer_count);
    scene.cells.resize(1);
    scene.top_cell = 0;
}

// Needs a cell from start_flat_scene. The triangle and edge tables stay empty, since the layout is
// tested on the counts in the ranges alone.
void add_geometry(ViewportScene& scene, uint64_t layer, Box2i bounds, uint64_t triangles = 0, uint64_t edges = 0) {
    ViewportGeometryRecord record;
    record.layer = layer;
    record.bounds = bounds;
    record.triangle_range = {0, triangles};
    record.edge_range = {0, edges};
    scene.bulk_tables().geometries.push_back(record);
    // The range keeps its start and grows by one, which works because every geometry record
    // belongs to this one cell and is appended in order.
    scene.cells.back().geometry_range.count += 1;
}

// The stored summaries of a scene opened from its sidecar, for its single top cell.
void make_loaded(ViewportScene& scene, uint64_t triangles, uint64_t edges, Box2i bounds, bool bounds_known,
                 std::vector<uint64_t> layers) {
    // Each vector below gets one entry for the one cell. Tests clear a vector to stand for a
    // missing summary.
    scene.validation = std::make_shared<ViewportSceneValidation>();
    scene.cell_triangle_totals = {triangles};
    scene.cell_edge_totals = {edges};
    scene.cell_own_bounds = {bounds};
    scene.cell_own_bounds_known = {uint8_t(bounds_known ? 1 : 0)};
    // The list is stored as passed, neither sorted nor freed of duplicates, so a test can hand
    // over a bad one.
    scene.cell_layers = {std::move(layers)};
    scene.cell_levels = {0};
}

// The largest side that fits, by trying every side downwards; the other side rounded in long double
// (exact for these small bounds: the product is exact and a quotient that is a half is representable).
bool grid_by_search(const Box2i& bounds, uint64_t index_count, uint64_t planes, uint32_t& width, uint32_t& height) {
    // Converting before subtracting keeps the difference from overflowing int64.
    const long double dx = static_cast<long double>(bounds.max[0]) - bounds.min[0];
    const long double dy = static_cast<long double>(bounds.max[1]) - bounds.min[1];
    const bool wide = dy <= dx;
    const long double longer = wide ? dx : dy;
    const long double shorter = wide ? dy : dx;
    // The wanted longer side is ⌈√I⌉ held between 1024 and 2560: 4,000,001 indices give 2001, and
    // 0 indices give 1024.
    auto limit = int64_t(std::ceil(std::sqrt(static_cast<long double>(index_count))));
    limit = std::min<int64_t>(std::max<int64_t>(limit, 1024), 2560);
    // Going downwards makes the first side that fits the largest one.
    for (int64_t side = limit; side >= 1; --side) {
        // llround rounds halves away from zero, and the shorter side keeps at least one cell. A
        // 3000 × 1000 box at side 2000 gives 666.67, so 667.
        const int64_t other = std::max<int64_t>(1, std::llround(side * shorter / longer));
        if (uint64_t(planes) * uint64_t(side) * uint64_t(other) <= 24000000) {
            width = uint32_t(wide ? side : other);
            height = uint32_t(wide ? other : side);
            return true;
        }
    }
    // Reached only if even a 1 × 1 grid is over budget, that is with more than 24,000,000 planes.
    return false;
}

// A triangle counts as three indices and an edge as two, so the base scene has 3 · 400,000 + 2 =
// 1,200,002. The layer case of 2^32 would turn into the valid layer 0 if it were narrowed to 32
// bits before the range check.
TEST(ViewportDirectFieldLayout, OnlyAHeavyFlatTopCellGetsAField) {
    struct Case {
        const char* what;
        void (*change)(ViewportScene&);
        bool made;
    };
    // The base scene: one geometry of 400,000 triangles and 1 edge, I = 1,200,002.
    const Case cases[] = {
        {"heavy and flat", [](ViewportScene&) {}, true},
        {"one placement",
         [](ViewportScene& s) {
             // The range and the table are changed together, so the placement is a valid one and
             // the cell is refused for not being flat.
             s.cells[0].placement_range = {0, 1};
             s.bulk_tables().placements.resize(1);
         },
         false},
        {"no geometry",
         [](ViewportScene& s) {
             s.bulk_tables().geometries.clear();
             s.cells[0].geometry_range = {0, 0};
         },
         false},
        {"exactly 1,000,000 indices",
         [](ViewportScene& s) {
             // 3 · 333,332 + 2 · 2 = 1,000,000, which is not enough: the count has to exceed a
             // million.
             s.bulk_tables().geometries[0].triangle_range.count = 333332;
             s.bulk_tables().geometries[0].edge_range.count = 2;
         },
         false},
        {"1,000,001 indices",
         [](ViewportScene& s) {
             // 3 · 333,333 + 2 · 1 = 1,000,001, the smallest count that passes.
             s.bulk_tables().geometries[0].triangle_range.count = 333333;
             s.bulk_tables().geometries[0].edge_range.count = 1;
         },
         true},
        {"zero width", [](ViewportScene& s) { s.bulk_tables().geometries[0].bounds = box(5, 0, 5, 100); }, false},
        {"zero height", [](ViewportScene& s) { s.bulk_tables().geometries[0].bounds = box(0, 7, 100, 7); }, false},
        {"layer outside the layer table", [](ViewportScene& s) { s.bulk_tables().geometries[0].layer = 3; }, false},
        {"layer past 32 bits",
         [](ViewportScene& s) { s.bulk_tables().geometries[0].layer = uint64_t(1) << 32; }, false},
        {"top cell outside the cell table", [](ViewportScene& s) { s.top_cell = 1; }, false},
        {"geometry range past the table", [](ViewportScene& s) { s.cells[0].geometry_range = {1, 1}; }, false},
        {"geometry range that wraps", [](ViewportScene& s) { s.cells[0].geometry_range = {2, UINT64_MAX}; }, false},
        // Without saturation 2 × 2^63 triangles would wrap to no indices at all.
        {"counts that saturate",
         [](ViewportScene& s) {
             // Three times 2^63 already exceeds 64 bits, so the product for one record has to
             // saturate as well as the sum over both.
             s.bulk_tables().geometries[0].triangle_range.count = uint64_t(1) << 63;
             add_geometry(s, 2, box(0, 0, 1, 1), uint64_t(1) << 63);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh scene, so a change cannot leak into the next case.
        ViewportScene scene;
        start_flat_scene(scene, 3);
        add_geometry(scene, 2, box(-50, -20, 150, 80), 400000, 1);
        // Runs after the geometry is added, because most changes edit the first geometry record in
        // place.
        c.change(scene);
        ViewportDirectFieldLayout layout;
        EXPECT_EQ(direct_field_layout(scene, layout), c.made);
    }
}

// Below a million indices the byte estimate 40·g + 20·I decides; at I = 1,000,000 it passes
// 33,554,432 between 338,860 geometries (33,554,400 bytes) and 338,861 (33,554,440).
TEST(ViewportDirectFieldLayout, ManyGeometriesQualifyByTheByteEstimate) {
    for (const uint64_t count : {uint64_t(338860), uint64_t(338861)}) {
        SCOPED_TRACE(count);
        ViewportScene scene;
        start_flat_scene(scene, 1);
        // 3 · 333,332 + 2 · 2 = 1,000,000 indices, exactly the count that does not qualify by
        // itself, so the byte estimate decides.
        add_geometry(scene, 0, box(0, 0, 10, 10), 333332, 2);
        ViewportGeometryRecord empty;
        empty.bounds = box(0, 0, 10, 10);
        scene.bulk_tables().geometries.resize(count, empty);
        // The table was resized directly and not through add_geometry, so the cell's range has to
        // be set by hand to cover the new records.
        scene.cells[0].geometry_range.count = count;
        ViewportDirectFieldLayout layout;
        EXPECT_EQ(direct_field_layout(scene, layout), count == 338861);
    }
}

// Only the first record has triangles, yet the others still widen the bounds and add planes. The
// second gives min x = -30 and max y = 40, the third min y = -9 and max x = 12. Layers 2, 3 and 5
// have no geometry and get no plane.
TEST(ViewportDirectFieldLayout, BoundsAreTheUnionAndPlanesTheDistinctLayersAscending) {
    ViewportScene scene;
    start_flat_scene(scene, 6);
    add_geometry(scene, 4, box(0, 0, 10, 10), 1000000);
    add_geometry(scene, 1, box(-30, 5, 2, 40));
    add_geometry(scene, 4, box(7, -9, 12, 3));
    add_geometry(scene, 0, box(1, 1, 2, 2));
    add_geometry(scene, 1, box(1, 1, 2, 2));
    ViewportDirectFieldLayout layout;
    ASSERT_TRUE(direct_field_layout(scene, layout));
    EXPECT_EQ(layout.bounds, box(-30, -9, 12, 40));
    EXPECT_EQ(layout.planes, (std::vector<uint32_t>{0, 1, 4}));
}

// The worked grids: a square cell with 4,000,000 indices gets its ⌈√I⌉ = 2000 on one plane, and
// the largest side with 10·w·h ≤ 24,000,000 on ten.
TEST(ViewportDirectFieldLayout, SquareCellOfFourMillionIndices) {
    for (const uint64_t planes : {uint64_t(1), uint64_t(10)}) {
        SCOPED_TRACE(planes);
        ViewportScene scene;
        start_flat_scene(scene, planes);
        // 3 · 1,000,000 + 2 · 500,000 = 4,000,000 indices. The records added next have no
        // triangles or edges and lie inside this box, so they change the number of planes and
        // nothing else.
        add_geometry(scene, 0, box(-500, -500, 500, 500), 1000000, 500000);
        for (uint64_t layer = 1; layer < planes; ++layer) add_geometry(scene, layer, box(0, 0, 1, 1));
        ViewportDirectFieldLayout layout;
        ASSERT_TRUE(direct_field_layout(scene, layout));
        // On ten planes 1549² · 10 = 23,994,010 samples fit, while 1550² · 10 = 24,025,000 do not.
        const uint32_t side = planes == 1 ? 2000 : 1549;
        EXPECT_EQ(layout.width, side);
        EXPECT_EQ(layout.height, side);
        EXPECT_EQ(layout.planes.size(), planes);
    }
}

TEST(ViewportDirectFieldGrid, SidesFollowTheIndexCountAndTheAspect) {
    struct Case {
        const char* what;
        Box2i bounds;
        uint64_t indices, planes;
        uint32_t width, height;
    };
    // An index count of 0 gives the lower limit of 1024, which leaves aspect and planes to decide.
    // The half is 1024 · 1023 / 2048 = 511.5, stored as 512. The int64 boxes have sides of 2^64 -
    // 1, too long for int64. With 240,000 planes there is room for 100 samples each: side 100
    // gives 100 · 10 / 2000 = 0.5, raised to 1, and side 101 would need 101.
    const Case cases[] = {
        {"few indices raise the side to 1024", box(0, 0, 10, 10), 1000001, 1, 1024, 1024},
        {"a perfect square", box(0, 0, 10, 10), 4000000, 1, 2000, 2000},
        {"one index past a square", box(0, 0, 10, 10), 4000001, 1, 2001, 2001},
        {"many indices lower the side to 2560", box(0, 0, 10, 10), 2559 * 2559 + 1, 1, 2560, 2560},
        {"saturated indices", box(0, 0, 10, 10), UINT64_MAX, 1, 2560, 2560},
        {"wide", box(0, 0, 3000, 1000), 4000000, 1, 2000, 667},
        {"tall", box(0, 0, 1000, 3000), 4000000, 1, 667, 2000},
        {"half rounds away from zero", box(0, 0, 2048, 1023), 0, 1, 1024, 512},
        {"a sliver keeps one row", box(0, 0, 1000000, 1), 0, 1, 1024, 1},
        {"the whole int64 range", box(INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX), 0, 1, 1024, 1024},
        {"the whole int64 range by a sliver", box(INT64_MIN, 0, INT64_MAX, 1), 0, 3, 1024, 1},
        {"one sample per plane", box(0, 0, 10, 10), 0, 24000000, 1, 1},
        {"planes that squeeze a wide grid", box(0, 0, 2000, 10), 0, 240000, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(direct_field_grid(c.bounds, c.indices, c.planes, width, height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST(ViewportDirectFieldGrid, RefusesWhatCannotHoldAField) {
    uint32_t width = 0, height = 0;
    // One plane more than the sample budget, so even one cell per plane is too much.
    EXPECT_FALSE(direct_field_grid(box(0, 0, 10, 10), 4000000, 24000001, width, height));
    // Here planes · width · height would wrap in 64 bits and could look small enough.
    EXPECT_FALSE(direct_field_grid(box(0, 0, 10, 10), 4000000, UINT64_MAX, width, height));
    EXPECT_FALSE(direct_field_grid(box(0, 0, 10, 10), 4000000, 0, width, height));
    EXPECT_FALSE(direct_field_grid(box(0, 0, 0, 10), 4000000, 1, width, height));
    // The y corners are inverted, so the height is -10 and is refused like the zero width above.
    EXPECT_FALSE(direct_field_grid(box(0, 10, 10, 0), 4000000, 1, width, height));
}

// Bisection against trying every side: the largest that fits, over random aspects and plane counts.
TEST(ViewportDirectFieldGrid, BisectionFindsTheLargestSideThatFits) {
    // The seed is fixed and the engine's raw output is reduced with %, so every platform runs the
    // same trials. The standard's distributions may differ between libraries.
    std::mt19937_64 random(20261216);
    for (int trial = 0; trial < 300; ++trial) {
        const int64_t dx = int64_t(random() % 1000000) + 1;
        const int64_t dy = int64_t(random() % 1000000) + 1;
        // Halving truncates, so the right corner takes the rest and the width stays exactly dx: 5
        // gives -2 to 3.
        const Box2i bounds = box(-dx / 2, 17, dx - dx / 2, 17 + dy);
        // Up to 8,000,000 indices reach both limits of the side: 1024 applies up to 1024² =
        // 1,048,576, and 2560 above 2559² = 6,548,481.
        const uint64_t indices = random() % 8000000;
        // Every third trial may have up to 400 planes, which leaves 60,000 samples for each and
        // pushes a square grid down to a side of 244. The other trials mix cases where the budget
        // binds with cases where it does not.
        const uint64_t planes = trial % 3 == 0 ? random() % 400 + 1 : random() % 30 + 1;
        SCOPED_TRACE(::testing::Message() << dx << " x " << dy << ", " << indices << " indices, " << planes
                                          << " planes");
        uint32_t width = 0, height = 0, expected_width = 0, expected_height = 0;
        const bool expected = grid_by_search(bounds, indices, planes, expected_width, expected_height);
        ASSERT_EQ(direct_field_grid(bounds, indices, planes, width, height), expected);
        EXPECT_EQ(width, expected_width);
        EXPECT_EQ(height, expected_height);
        // planes is 64 bits wide and comes first, so the whole product is computed in 64 bits.
        EXPECT_LE(planes * width * height, 24000000u);
    }
}

// A scene opened from its sidecar is measured by its stored summaries, not by its records.
TEST(ViewportDirectFieldLayout, LoadedSceneUsesItsStoredSummaries) {
    struct Case {
        const char* what;
        void (*change)(ViewportScene&);
        bool made;
    };
    // Unlike geometry records, which may name layers in any order and repeatedly, a stored layer
    // list has to be strictly ascending already. A list that is not is refused, not sorted.
    const Case cases[] = {
        {"heavy by its totals", [](ViewportScene&) {}, true},
        {"light by its totals", [](ViewportScene& s) { s.cell_triangle_totals[0] = 10; }, false},
        {"edges count twice",
         [](ViewportScene& s) {
             // Without triangles the edges have to carry the count: 2 · 500,001 = 1,000,002.
             s.cell_triangle_totals[0] = 0;
             s.cell_edge_totals[0] = 500001;
         },
         true},
        {"own bounds unknown", [](ViewportScene& s) { s.cell_own_bounds_known[0] = 0; }, false},
        {"own bounds empty", [](ViewportScene& s) { s.cell_own_bounds[0] = box(3, 0, 3, 9); }, false},
        {"no layers", [](ViewportScene& s) { s.cell_layers[0].clear(); }, false},
        {"layers out of order", [](ViewportScene& s) { s.cell_layers[0] = {2, 0}; }, false},
        {"a layer twice", [](ViewportScene& s) { s.cell_layers[0] = {0, 0, 2}; }, false},
        {"a layer outside the layer table", [](ViewportScene& s) { s.cell_layers[0] = {0, 3}; }, false},
        {"a layer past 32 bits", [](ViewportScene& s) { s.cell_layers[0] = {0, uint64_t(1) << 32}; }, false},
        {"no triangle totals", [](ViewportScene& s) { s.cell_triangle_totals.clear(); }, false},
        {"no edge totals", [](ViewportScene& s) { s.cell_edge_totals.clear(); }, false},
        {"no own bounds", [](ViewportScene& s) { s.cell_own_bounds.clear(); }, false},
        {"no own-bounds flags", [](ViewportScene& s) { s.cell_own_bounds_known.clear(); }, false},
        {"no layer lists", [](ViewportScene& s) { s.cell_layers.clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewportScene scene;
        start_flat_scene(scene, 3);
        // The records alone would qualify for nothing: no triangles, and a different extent.
        add_geometry(scene, 1, box(0, 0, 1, 1));
        // 3 · 333,334 = 1,000,002 indices, just enough. Layers 0 and 2 leave out the record's
        // layer 1, so the planes show which source was used.
        make_loaded(scene, 333334, 0, box(-100, -100, 300, 100), true, {0, 2});
        c.change(scene);
        ViewportDirectFieldLayout layout;
        ASSERT_EQ(direct_field_layout(scene, layout), c.made);
        // string_view compares the text, not the pointers. The layout is checked for the unchanged
        // case, and refused cases have none to check.
        if (!c.made || std::string_view(c.what) != "heavy by its totals") continue;
        EXPECT_EQ(layout.bounds, box(-100, -100, 300, 100));
        EXPECT_EQ(layout.planes, (std::vector<uint32_t>{0, 2}));
        // ⌈√1,000,002⌉ = 1001 is raised to 1024, and the 400 × 200 bounds halve that for the
        // height.
        EXPECT_EQ(layout.width, 1024u);
        EXPECT_EQ(layout.height, 512u);
    }
}

}  // namespace
}  // namespace tessel::test_direct_field_layout
