// Rasterisation of polygons onto routing cells, the collision polygons and cells of a placed
// reference, and cell key sets with their overlap test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>

#include <algorithm>
#include <memory>
#include <vector>

#include "../support/address_space_limit.hpp"
#include "../support/time_limit.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "routing/cell_sets.hpp"
#include "routing/optical_router.hpp"

namespace tessel::test_grid_rasterization {
namespace {

Polygon box_polygon(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return Polygon(Ring{{{x0, y0}}, {{x1, y0}}, {{x1, y1}}, {{x0, y1}}});
}

// An empty layer list places no restriction: polygons on all layers then count for collisions.
OpticalRouter router_with_grid(int64_t grid_size, std::vector<Layer> layers = {}) {
    OpticalRouter router;
    router.grid_size = grid_size;
    router.collision_layers = std::move(layers);
    return router;
}

// Cells whose bits are set, row by row from the bottom.
std::vector<Cell> set_cells(const std::vector<bool>& bits, const CellBox& box) {
    std::vector<Cell> cells;
    // Bits are stored row by row, so index i stands for column i % width and row i / width. In a
    // box from (-1, -1) to (9, 5) the width is 11, and bit 12 is cell (0, 0).
    const int32_t width = box.max[0] - box.min[0] + 1;
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) cells.push_back(Cell{{box.min[0] + int32_t(i) % width, box.min[1] + int32_t(i) / width}});
    return cells;
}

// Takes both x limits first and then both y limits, unlike box_polygon, which takes corner pairs.
// Cells come out in the same order as from set_cells, so the lists can be compared directly.
std::vector<Cell> block(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    std::vector<Cell> cells;
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) cells.push_back(Cell{{x, y}});
    return cells;
}

TEST(GridRasterization, RectanglesAndGaps) {
    OpticalRouter router = router_with_grid(100);
    const CellBox box{{{-1, -1}}, {{9, 5}}};
    ErrorHandler errors;

    std::vector<bool> none = router.rasterize({}, box, errors);
    // With no polygons the bitmap still has its full size, 11 * 7 bits, all clear. An empty bitmap
    // is kept for empty boxes and refusals.
    EXPECT_EQ(none.size(), 77u);
    EXPECT_EQ(std::count(none.begin(), none.end(), true), 0);

    // Cells on the outline belong to the polygon, so 200 to 500 covers the four columns 2 to 5.
    EXPECT_EQ(set_cells(router.rasterize({box_polygon(200, 100, 500, 300)}, box, errors), box), block(2, 5, 1, 3));

    // The row pass fills the gap between the squares; the column pass clears it again.
    std::vector<Cell> two = set_cells(
        router.rasterize({box_polygon(0, 0, 200, 200), box_polygon(600, 0, 800, 200)}, box, errors), box);
    std::vector<Cell> expected;
    for (int32_t y = 0; y <= 2; ++y)
        for (int32_t x : {0, 1, 2, 6, 7, 8}) expected.push_back(Cell{{x, y}});
    EXPECT_EQ(two, expected);

    // Clipped to the box it is drawn on.
    const CellBox part{{{3, 2}}, {{4, 2}}};
    // The polygon covers the whole part, so both of its cells are set and nothing outside it is
    // written.
    EXPECT_EQ(set_cells(router.rasterize({box_polygon(0, 0, 800, 800)}, part, errors), part), block(3, 4, 2, 2));
    // A box with reversed corners has no cells. The result is empty but, as the level below
    // confirms, this is not an error.
    EXPECT_TRUE(router.rasterize({box_polygon(0, 0, 800, 800)}, CellBox{{{1, 0}}, {{0, 0}}}, errors).empty());
    EXPECT_EQ(errors.level, 0);
}

TEST(GridRasterization, OversizedAndOutOfRangeBoxesAreErrors) {
    OpticalRouter router = router_with_grid(100);
    ErrorHandler errors;
    // 4097 × 4097 cells: refused before any bitmap is made.
    EXPECT_TRUE(router.rasterize({box_polygon(0, 0, 100, 100)}, CellBox{{{0, 0}}, {{4096, 4096}}}, errors).empty());
    // The limit is 4096 * 4096 = 16777216 cells, and 4097 * 4097 = 16785409 is just over it.
    EXPECT_EQ(errors.message, "Polygon raster would cover more than 16777216 grid cells; use a larger 'grid_size'.");
    // A box as wide as the int32 cells: refused too, the width counted in 64 bits. Were the cap
    // lost the bitmap alone would take 512 MiB, so the child runs with capped memory and time.
    const auto wide = [&] {
        test_support::limit_address_space();
        test_support::limit_time(30);
        ErrorHandler errors;
        // This row is 2^32 cells wide. In 32 bits that width would wrap to 0 and slip under the
        // limit.
        const CellBox row{{{std::numeric_limits<int32_t>::min(), 0}}, {{std::numeric_limits<int32_t>::max(), 0}}};
        // Level 2 is an error. It is checked together with the empty result, because an empty box
        // also gives an empty bitmap without failing.
        bool refused = router.rasterize({box_polygon(0, 0, 100, 100)}, row, errors).empty() && errors.level == 2;
        std::exit(refused ? 0 : 1);
    };
    EXPECT_EXIT(wide(), ::testing::ExitedWithCode(0), "");

    OpticalRouter coarse = router_with_grid(int64_t(1) << 40);
    ErrorHandler far;
    // Cell 2^23 on a grid of 2^40 lies at 2^63, one more than the largest int64. The box is
    // checked even though there are no polygons to draw.
    EXPECT_TRUE(coarse.rasterize({}, CellBox{{{1 << 23, 0}}, {{(1 << 23) + 1, 0}}}, far).empty());
    EXPECT_EQ(far.message, "Layout coordinates lie beyond the routing grid range.");
}

// On a grid of 100 the polygon on layer 1/0 covers cells 2 to 5 by 1 to 3, and the ports sit on
// its left and right edges in cells (2, 2) and (5, 2). The polygon on layer 2/0 is there so that
// layer selection has something to leave out.
struct Fixture {
    std::shared_ptr<Component> component = std::make_shared<Component>("section", std::make_shared<Technology>());
    Fixture() {
        component->structures[Layer{1, 0}].push_back(std::make_shared<Polygon>(box_polygon(200, 100, 500, 300)));
        component->structures[Layer{2, 0}].push_back(std::make_shared<Polygon>(box_polygon(0, 0, 100, 100)));
        auto spec = std::make_shared<PortSpec>("Strip", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1);
        component->add_port(std::make_shared<Port>(Vector2i{{200, 200}}, 0.0, 0, spec, true, false));
        component->add_port(std::make_shared<Port>(Vector2i{{500, 200}}, 180.0, 0, spec, true, false));
    }
};

TEST(ReferenceCollisionPolygons, LayersSelectPolygons) {
    Fixture f;
    Reference reference(f.component);
    reference.origin = Vector2i{{1000, 0}};
    ErrorHandler errors;
    EXPECT_EQ(router_with_grid(100).reference_collision_polygons(reference, errors).size(), 2u);
    // A listed layer without polygons, here 5/0, is passed over and does not disturb the others.
    auto listed = router_with_grid(100, {Layer{2, 0}, Layer{5, 0}}).reference_collision_polygons(reference, errors);
    ASSERT_EQ(listed.size(), 1u);
    // The polygon comes back in placed coordinates, moved by the reference's origin.
    EXPECT_EQ(listed[0].bounds(), (Box2i{{{1000, 0}}, {{1100, 100}}}));
    EXPECT_TRUE(router_with_grid(100, {Layer{5, 0}}).reference_collision_polygons(reference, errors).empty());
    EXPECT_EQ(errors.level, 0);
}

TEST(ReferenceCells, PolygonCellsThenPortCells) {
    Fixture f;
    OpticalRouter router = router_with_grid(100, {Layer{1, 0}});
    Reference reference(f.component);
    reference.origin = Vector2i{{1000, 0}};
    // The old entry must be gone afterwards: the call replaces the contents of the vector and does
    // not append.
    std::vector<Cell> cells{{{99, 99}}};
    // Twelve polygon cells plus two port cells. The port cells are appended although the polygon
    // already covers them, so the result may hold duplicates.
    EXPECT_EQ(router.reference_cells(reference, cells), 14);
    std::vector<Cell> expected = block(12, 15, 1, 3);
    expected.push_back(Cell{{12, 2}});
    expected.push_back(Cell{{15, 2}});
    EXPECT_EQ(cells, expected);

    // Two lattice elements: both copies rasterised, then every element's port cells by name.
    reference.origin = Vector2i{{0, 0}};
    // A spacing of 1000 puts the second copy ten cells to the right.
    reference.repetition.columns = 2;
    reference.repetition.spacing = Vector2i{{1000, 0}};
    EXPECT_EQ(router.reference_cells(reference, cells), 28);
    // Both copies share one bitmap, so each row runs through the first copy and then the second
    // before the next row starts.
    expected.clear();
    for (int32_t y = 1; y <= 3; ++y)
        for (int32_t x : {2, 3, 4, 5, 12, 13, 14, 15}) expected.push_back(Cell{{x, y}});
    // Port cells are grouped by port and then by element: (2, 2) and (12, 2) belong to the first
    // port, (5, 2) and (15, 2) to the second.
    for (Cell c : {Cell{{2, 2}}, Cell{{12, 2}}, Cell{{5, 2}}, Cell{{15, 2}}}) expected.push_back(c);
    EXPECT_EQ(cells, expected);

    // Without polygons on the listed layers only the ports count.
    OpticalRouter elsewhere = router_with_grid(100, {Layer{7, 0}});
    reference.repetition.columns = 1;
    EXPECT_EQ(elsewhere.reference_cells(reference, cells), 2);
    EXPECT_EQ(cells, (std::vector<Cell>{{{2, 2}}, {{5, 2}}}));
}

TEST(ReferenceCells, BeyondTheGridRangeGivesNoCells) {
    Fixture f;
    OpticalRouter router = router_with_grid(100, {Layer{1, 0}});
    Reference reference(f.component);
    // 2^40 divided by 100 is about 1.1 * 10^10, far above the largest int32 cell of about 2.1 *
    // 10^9.
    reference.origin = Vector2i{{int64_t(1) << 40, 0}};
    std::vector<Cell> cells{{{1, 1}}};
    EXPECT_EQ(router.reference_cells(reference, cells), 0);
    // The vector is cleared on failure too, so a caller does not go on with stale cells.
    EXPECT_TRUE(cells.empty());

    // A far lattice element pushes its ports out of range even though element 0 fits.
    reference.origin = Vector2i{{0, 0}};
    reference.repetition.columns = 2;
    reference.repetition.spacing = Vector2i{{int64_t(1) << 40, 0}};
    // The result is all or nothing: the cells of element 0 are dropped as well.
    EXPECT_EQ(router.reference_cells(reference, cells), 0);
    EXPECT_TRUE(cells.empty());
}

TEST(CellKeySets, OrderBoundsAndOverlap) {
    EXPECT_EQ(cell_bounds(std::vector<Cell>{}), CellBox{});
    const std::vector<Cell> cells = {{{-1, 0}}, {{0, 0}}, {{0, 0}}, {{3, -2}}};
    CellKeySet set = make_cell_key_set(cells);
    EXPECT_EQ(set.bounds, (CellBox{{{-1, -2}}, {{3, 0}}}));
    // The duplicate is gone and the keys are in ascending unsigned order. The x coordinate weighs
    // more than y, and a negative x counts as a large number, which is why (-1, 0) comes last.
    EXPECT_EQ(set.keys, (std::vector<uint64_t>{cell_key(Cell{{0, 0}}), cell_key(Cell{{3, -2}}), cell_key(Cell{{-1, 0}})}));
    EXPECT_TRUE(make_cell_key_set(std::vector<Cell>{}).keys.empty());

    CellPattern pattern{Cell{{1, 0}}, CellBox{{{0, 0}}, {{1, 0}}}, {{{0, 0}}, {{1, 0}}}};
    // The caller passes the pattern's bounds already moved by the offset, so the two arguments
    // must agree.
    auto placed = [&](Cell offset) { return CellBox{pattern.bounds.min + offset, pattern.bounds.max + offset}; };
    // At this offset the pattern covers (2, -2) and (3, -2), and the second is in the set. One
    // step to the left it covers (1, -2) and (2, -2): still within the set's bounds, but on no
    // cell of it, so the keys have to decide.
    EXPECT_TRUE(set.overlaps(pattern, Cell{{2, -2}}, placed(Cell{{2, -2}})));
    EXPECT_FALSE(set.overlaps(pattern, Cell{{1, -2}}, placed(Cell{{1, -2}})));
    EXPECT_FALSE(set.overlaps(pattern, Cell{{10, 10}}, placed(Cell{{10, 10}})));
    EXPECT_FALSE(CellKeySet{}.overlaps(pattern, Cell{{0, 0}}, placed(Cell{{0, 0}})));
    // An offset that wraps past the int32 range finds nothing and stays defined.
    CellBox anywhere{{{-10, -10}}, {{10, 10}}};
    EXPECT_FALSE(set.overlaps(pattern, Cell{{std::numeric_limits<int32_t>::max(), 0}}, anywhere));
}

}  // namespace
}  // namespace tessel::test_grid_rasterization
