// Cell coverage: the dominant layer of a cell's own geometry and the fill fraction of its subtree.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "sketch_scene.hpp"
#include "viewport/packets/cell_coverage.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_cell_coverage {
namespace {

using test_support::CellSketch;
using test_support::ShapeSketch;
using test_support::square;
using test_support::um;

// A zero-area box: a sliver whose fan has no area.
ShapeSketch sliver(uint64_t layer, int64_t x, int64_t y) { return {layer, {{{x, y}}, {{x + um, y}}, {{x + 2 * um, y}}}}; }

TEST(ViewportCellDominantLayer, LayersByAreaWithSamplingAndCoverage) {
    std::vector<ShapeSketch> sampled_shapes;
    for (int k = 0; k < 256; ++k) sampled_shapes.push_back(square(0, 0, 0, um, um));
    for (int k = 0; k < 44; ++k) sampled_shapes.push_back(square(1, 0, 0, 10 * um, 10 * um));
    struct Case {
        const char* what;
        std::vector<ShapeSketch> shapes;
        bool resident;
        uint32_t layer;  // record k is layer k + 1; no_dominant_layer for none
        float coverage;
        bool sampled;
    };
    const Case cases[] = {
        {"no geometry", {}, false, no_dominant_layer, 0.0f, false},
        {"300 geometries, nonresident: the first 256", sampled_shapes, false, 1, 1.0f, true},
        {"300 geometries, resident: all", sampled_shapes, true, 2, 1.0f, false},
        {"equal areas: the lower record", {square(1, 0, 0, 2 * um, um), square(0, 0, um, um, 3 * um)}, false, 1,
         2.0f / 3.0f, false},
        {"a quarter of the box", {square(1, 0, 0, um, um), square(1, 3 * um, 3 * um, 4 * um, 4 * um)}, false, 2,
         0.125f, false},
        {"overlaps clamp to 1", {square(0, 0, 0, 2 * um, 2 * um), square(0, 0, 0, 2 * um, 2 * um)}, false, 1, 1.0f,
         false},
        {"zero-area boxes count one each", {sliver(1, 0, 0), sliver(0, 0, um), sliver(1, 0, 2 * um)}, false, 2, 0.0f,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = test_support::build_sketch({{"cell", c.shapes, {}}}, 2);
        ASSERT_TRUE(scene);
        scene->cells[0].geometry_slot = c.resident ? 0 : -1;
        const DominantLayer dominant = cell_dominant_layer(*scene, scene->cells[0]);
        EXPECT_EQ(dominant.layer, c.layer);
        EXPECT_EQ(dominant.datatype, c.layer == no_dominant_layer ? no_dominant_layer : 0u);
        EXPECT_FLOAT_EQ(dominant.coverage, c.coverage);
        EXPECT_EQ(dominant.sampled, c.sampled);
    }
    // Zero-area boxes in a box without area: full coverage.
    auto flat = test_support::build_sketch({{"flat", {sliver(0, 0, 0)}, {}}}, 1);
    EXPECT_EQ(cell_dominant_layer(*flat, flat->cells[0]).coverage, 1.0f);
}

TEST(ViewportCellFillFraction, ChildrenAddTheirAreaTimesTheirFraction) {
    // top: a 4 × 4 µm frame corner (1 × 1 own square) and a 2 × 1 grid of child, a 1 × 1 full square
    // turned a quarter; half: a 2 × 2 box half covered by its own rectangle.
    const std::vector<CellSketch> cells = {
        {"top",
         {square(0, 0, 0, um, um), square(0, 3 * um, 3 * um, 4 * um, 4 * um)},
         {test_support::lattice(1, {{1.0 * um, 0}}, 2, 1, {{um, 0}}, {}), test_support::placed(2, {{0, 2.0 * um}}, 90.0)}},
        {"child", {square(0, 0, 0, um, um)}, {}},
        {"half", {square(0, 0, 0, 2 * um, um), square(0, 0, 2 * um, 0, 2 * um)}, {}},
    };
    auto scene = test_support::build_sketch(cells, 1);
    ASSERT_TRUE(scene);
    std::vector<double> memo;
    EXPECT_EQ(cell_fill_fraction(*scene, memo, 1), 1.0);
    EXPECT_EQ(memo.size(), 3u);
    EXPECT_EQ(memo[0], -1.0);  // only what was asked for, and what it needs
    EXPECT_DOUBLE_EQ(cell_fill_fraction(*scene, memo, 2), 0.5);
    // top spans 6 × 4 µm (the turned half reaches x = -2): own 2, grid 2 × 1 × 1, turned half 4 × 0.5;
    // its own share is carried in single precision.
    EXPECT_NEAR(cell_fill_fraction(*scene, memo, 0), (2.0 + 2.0 + 2.0) / 24.0, 1e-7);
    EXPECT_EQ(cell_fill_fraction(*scene, memo, 7), 0.0);
}

TEST(ViewportCellFillFraction, FullSumsCycleAndDeepChains) {
    // Four overlapping full children fill the 1 × 1 top more than once: 1.
    auto crowded = test_support::build_sketch(
        {{"top", {}, std::vector(4, test_support::placed(1))}, {"child", {square(0, 0, 0, um, um)}, {}}}, 1);
    std::vector<double> memo;
    EXPECT_EQ(cell_fill_fraction(*crowded, memo, 0), 1.0);

    // A cell met again while its own fraction is summed counts 0.
    auto looped = test_support::build_sketch({{"loop", {square(0, 0, 0, um, um)}, {}}}, 1);
    looped->cells[0].bounds = Box2i{{{0, 0}}, {{2 * um, 2 * um}}};
    looped->cells[0].placement_range = {0, 1};
    ViewportPlacementRecord self;
    self.child_cell = 0;
    self.columns = 1;
    self.rows = 1;
    looped->bulk_tables().placements = {self};
    memo.clear();
    EXPECT_DOUBLE_EQ(cell_fill_fraction(*looped, memo, 0), 0.25);

    constexpr uint64_t depth = 200000;
    std::vector<CellSketch> chain(depth + 1);
    for (uint64_t k = 0; k < depth; ++k) chain[k].placements = {test_support::placed(k + 1)};
    chain[depth].shapes = {square(0, 0, 0, um, um), square(0, um, um, 2 * um, 2 * um)};
    auto deep = test_support::build_sketch(chain, 1);
    ASSERT_TRUE(deep);
    memo.clear();
    EXPECT_DOUBLE_EQ(cell_fill_fraction(*deep, memo, 0), 0.5);
}

}  // namespace
}  // namespace tessel::test_cell_coverage
