// Overlay bounds and the overlay walk: labels, ports and connections, windows, budgets, filters and lattices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "query_test_scene.hpp"
#include "viewport/packets/overlay_bounds.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/packets/visible_cell_bounds.hpp"

namespace tessel::test_overlay_bounds {
namespace {

using namespace query_test;

// Describes a query in short form; Overlay turns it into a resolved visibility, a query state and
// an overlay state, then walks the scene from its top cell. The walk collects, per cell, the
// transforms of the occurrences whose own ports, connections or labels reach the window. The tests
// compare these lists, mostly as plain translations in µm, with positions worked out by hand. Each
// Overlay owns its states, while the scene is shared and can serve several queries. The defaults
// leave the window wide, the budget large and every filter off, so a test sets just what it is
// about.
struct Request {
    Box2d window = box_d(-1000, -1000, 1000, 1000);
    uint64_t budget = 1000000;
    // Zero means no limit: with it the walk reaches the last of 200,000 nested cells. A limit of 1
    // leaves just the top cell.
    uint64_t depth_limit = 0;
    double viewport = 0;  // width and height in pixels
    double min_cell_pixels = 0;
    VisibilityFilters filters;
    // Layers are hidden through the query request, whereas hidden cells and placements go through
    // the filters.
    std::vector<Layer> hidden_layers;
};

struct Overlay {
    std::shared_ptr<ViewportScene> scene;
    ResolvedVisibility visibility;
    ViewportQueryState query;
    OverlayQueryState overlay;

    // The order is fixed by what each step takes: the query state needs the resolved visibility,
    // the overlay state needs the query state, and the walk needs both. Failure is an EXPECT
    // because a gtest ASSERT returns from the function and cannot be used in a constructor.
    Overlay(std::shared_ptr<ViewportScene> s, const Request& r) : scene(std::move(s)) {
        ErrorHandler errors;
        EXPECT_TRUE(resolve_visibility(*scene, r.filters, visibility, errors)) << errors.message;
        ViewportQueryRequest request;
        request.window = r.window;
        request.max_instances = r.budget;
        request.max_depth = r.depth_limit;
        request.viewport_width = request.viewport_height = r.viewport;
        request.min_cell_pixels = r.min_cell_pixels;
        request.hidden_layers = r.hidden_layers;
        start_query_state(query, *scene, visibility, nullptr, request);
        start_overlay_state(overlay, query);
        overlay.walk(scene->top_cell, 0, Affine2{}, 0);
    }
    // Translations of the cell's listed occurrences, in µm.
    std::vector<std::pair<double, double>> at(uint64_t cell) const {
        // Only the shift is kept, so turned or scaled occurrences at the same point look alike
        // here.
        std::vector<std::pair<double, double>> out;
        for (const Affine2& t : overlay.occurrences[cell]) out.push_back({t.tx, t.ty});
        return out;
    }
};

std::shared_ptr<ViewportScene> single_cell(const Cell& cell, std::vector<Colour> layers = {{1, 0}}) {
    return make_scene(layers, {cell});
}

// A planar port reaches half its width to each side whatever the sign: 2 or -2 gives -1 to 1. A
// connection's box includes its control points, which lie against the given directions: ends at 0
// and 6 with directions 1 and -1 give -1 to 7. When both ends coincide, the directions add nothing
// and the box is a point. Rectangles are not overlay content.
TEST(ViewportOverlayBounds, LocalOverlayOfPortsConnectionsAndLabels) {
    struct Case {
        const char* what;
        Cell cell;
        bool has;
        Box2d box;
    };
    const Case cases[] = {
        {"planar port of width 2 at the origin", Cell{{}, {}, {}, {{{0, 0}, 2 * um}}}, true, box_d(-1, -1, 1, 1)},
        {"planar port of negative width", Cell{{}, {}, {}, {{{0, 0}, -2 * um}}}, true, box_d(-1, -1, 1, 1)},
        {"gaussian port: its centre only", Cell{{}, {}, {}, {{{3 * um, 4 * um}, 2 * um, viewport_port_gaussian}}},
         true, box_d(3, 4, 3, 4)},
        {"connection with its control points",
         Cell{{}, {}, {}, {}, {{{{0, 0}}, {{6.0 * um, 0}}, {{1, 0}}, {{-1, 0}}}}}, true, box_d(-1, 0, 7, 0)},
        {"connection of one point",
         Cell{{}, {}, {}, {}, {{{{2.0 * um, 2.0 * um}}, {{2.0 * um, 2.0 * um}}, {{1, 0}}, {{-1, 0}}}}}, true,
         box_d(2, 2, 2, 2)},
        {"labels", Cell{{}, {}, {{0, {{-5 * um, 1 * um}}}, {0, {{2 * um, 7 * um}}}}}, true, box_d(-5, 1, 2, 7)},
        {"nothing", Cell{{{0, box_um(0, 0, 1, 1)}}}, false, Box2d{}},
    };
    for (const Case& c : cases) {
        Overlay o(single_cell(c.cell), Request{});
        Box2d box{};
        EXPECT_EQ(local_overlay_bounds(o.overlay, 0, box), c.has) << c.what;
        if (c.has) {
            EXPECT_DOUBLE_EQ(box.min[0], c.box.min[0]) << c.what;
            EXPECT_DOUBLE_EQ(box.min[1], c.box.min[1]) << c.what;
            EXPECT_DOUBLE_EQ(box.max[0], c.box.max[0]) << c.what;
            EXPECT_DOUBLE_EQ(box.max[1], c.box.max[1]) << c.what;
        }
    }
    // A label on a hidden layer is no overlay content.
    Request hide;
    hide.hidden_layers = {Layer{1, 0}};
    Overlay hidden(single_cell(Cell{{}, {}, {{0, {{0, 0}}}}}), hide);
    Box2d box{};
    EXPECT_FALSE(local_overlay_bounds(hidden.overlay, 0, box));
    // The walk applies the same rule as the bounds: a cell left without overlay content gets no
    // entry.
    EXPECT_TRUE(hidden.at(0).empty());
}

// Top 0 places 1 (a port of width 2 at its origin) at (10, 0) and as a 1 × 3 grid from (0, 20) with
// column step 5, and places 2 (a rectangle, no overlay) at (50, 50); the top has a label at (0, 0).
std::shared_ptr<ViewportScene> tree() {
    std::vector<Cell> cells(3);
    cells[0].labels = {{0, {{0, 0}}}};
    // The filters refer to these placements by position: 0 is the single one, 1 the grid, 2 the
    // rectangle cell.
    cells[0].places = {{1, {{10 * um, 0}}}, {1, {{0, 20 * um}}, 3, 1, {{5.0 * um, 0}}, {}}, {2, {{50 * um, 50 * um}}}};
    cells[1].rects = {{0, box_um(-1, -1, 1, 1)}};
    cells[1].ports = {{{0, 0}, 2 * um}};
    cells[2].rects = {{0, box_um(0, 0, 1, 1)}};
    return make_scene({{1, 0}}, cells);
}

TEST(ViewportOverlayWalk, ListsOccurrencesWithOverlayInTheWindow) {
    Overlay all(tree(), Request{});
    EXPECT_EQ(all.at(0), (std::vector<std::pair<double, double>>{{0, 0}}));
    EXPECT_EQ(all.at(1), (std::vector<std::pair<double, double>>{{10, 0}, {0, 20}, {5, 20}, {10, 20}}));
    EXPECT_TRUE(all.at(2).empty());
    // The top's label, the single placement and three grid elements make 5. Cell 2 is placed in
    // the window but has nothing to list.
    EXPECT_EQ(all.overlay.transform_count, 5u);
    EXPECT_FALSE(all.overlay.budget_reached);
    const OverlayBounds top = overlay_bounds(all.overlay, 0, 0, 0);
    ASSERT_TRUE(top.valid);
    // The lower x of -1 comes from the grid element at (0, 20) and the lower y from the placement
    // at (10, 0); the upper corner comes from the element at (10, 20). Cell 2 at (50, 50) must not
    // stretch the box, as it has no overlay.
    EXPECT_EQ(top.box, box_d(-1, -1, 11, 21));

    // A window touching only the right edge of the third grid element's port (x = 11).
    Request edge;
    // Contact along an edge counts as inside. The neighbouring element at (5, 20) ends at x = 6,
    // and the port at (10, 0) ends at y = 1.
    edge.window = box_d(11, 19, 30, 30);
    Overlay touching(tree(), edge);
    EXPECT_EQ(touching.at(1), (std::vector<std::pair<double, double>>{{10, 20}}));
    EXPECT_TRUE(touching.at(0).empty());
}

TEST(ViewportOverlayWalk, BudgetStopsTheWalk) {
    struct Case {
        uint64_t budget;
        uint64_t stored;
        bool reached;
    };
    // The flag tells that something was left out, not that the budget is used up: the scene has 5
    // occurrences, so a budget of 5 stores them all and leaves it clear, while 4 sets it.
    const Case cases[] = {{0, 0, true}, {1, 1, true}, {4, 4, true}, {5, 5, false}};
    for (const Case& c : cases) {
        Request r;
        r.budget = c.budget;
        Overlay o(tree(), r);
        EXPECT_EQ(o.overlay.transform_count, c.stored) << c.budget;
        EXPECT_EQ(o.overlay.budget_reached, c.reached) << c.budget;
        uint64_t listed = 0;
        for (const auto& list : o.overlay.occurrences) listed += list.size();
        EXPECT_EQ(listed, c.stored) << c.budget;
    }
}

TEST(ViewportOverlayWalk, FiltersDepthAndSizeLeaveOccurrencesOut) {
    struct Case {
        const char* what;
        Request request;
        std::vector<std::pair<double, double>> cell1;
        uint64_t top_count;
    };
    Request hidden_cell;
    hidden_cell.filters = {{1}, {}};
    Request hidden_grid;
    // Hides placement 1 alone, so the grid's three elements go while the same cell placed at (10,
    // 0) stays.
    hidden_grid.filters = {{}, {{1}}};
    Request depth_one;
    depth_one.depth_limit = 1;
    Request small;  // cell 1 is 2 µm across: 2 pixels at 1 pixel per µm, below 3
    small.window = box_d(0, 0, 100, 100);
    small.viewport = 100;
    small.min_cell_pixels = 3;
    // Copies the window and the viewport too, so the scale remains 100 pixels over 100 µm and just
    // the threshold differs.
    Request large = small;
    large.min_cell_pixels = 2;  // not above the size: shown
    const Case cases[] = {
        {"hidden cell", hidden_cell, {}, 1},
        {"hidden grid placement", hidden_grid, {{10, 0}}, 1},
        {"depth limit 1", depth_one, {}, 1},
        {"smaller than the minimum cell pixels", small, {}, 1},
        {"exactly the minimum cell pixels", large, {{10, 0}, {0, 20}, {5, 20}, {10, 20}}, 1},
    };
    for (const Case& c : cases) {
        Overlay o(tree(), c.request);
        EXPECT_EQ(o.at(1), c.cell1) << c.what;
        EXPECT_EQ(o.at(0).size(), c.top_count) << c.what;
    }
}

TEST(ViewportOverlayWalk, LatticesVisitOnlyTheElementsTheWindowReaches) {
    // A 1,000,000 × 1,000,000 lattice of a cell with one label at its origin, 1 µm apart.
    std::vector<Cell> cells(2);
    // With 10^12 elements, the walk has to work out the index range from the window; stepping
    // through them all would never end in useful time.
    cells[0].places = {{1, {}, 1000000, 1000000, {{1.0 * um, 0}}, {{0, 1.0 * um}}}};
    cells[1].labels = {{0, {{0, 0}}}};
    Request r;
    r.window = box_d(499.5, 20, 501.5, 21);
    Overlay o(make_scene({{1, 0}}, cells), r);
    // Columns 500 and 501 lie between 499.5 and 501.5. Rows 20 and 21 lie exactly on the window's
    // edges and count. The column index varies fastest in the list.
    EXPECT_EQ(o.at(1), (std::vector<std::pair<double, double>>{{500, 20}, {501, 20}, {500, 21}, {501, 21}}));

    // The same elements as a point list are enumerated one by one, with the same answer.
    std::vector<Cell> listed(2);
    listed[0].places = {{1, {}, 1, 1, {}, {}, 0, {{{500 * um, 21 * um}}, {{3 * um, 3 * um}}, {{501 * um, 20 * um}}}}};
    listed[1].labels = {{0, {{0, 0}}}};
    Overlay p(make_scene({{1, 0}}, listed), r);
    // A point list keeps its own order, so (500, 21) comes first, and (3, 3) is outside the
    // window.
    EXPECT_EQ(p.at(1), (std::vector<std::pair<double, double>>{{500, 21}, {501, 20}}));
}

TEST(ViewportOverlayWalk, DeepHierarchiesNeedNoDeepStack) {
    // A walk that called itself once per level would need 200,000 stack frames here.
    const uint64_t depth = 200000;
    std::vector<Cell> cells(depth);
    // Each cell places the next one unit, 1e-5 µm, further up. The last cell places nothing, since
    // its successor would be past the end of the list.
    for (uint64_t c = 0; c + 1 < depth; ++c) cells[c].places = {{c + 1, {{0, 1}}}};
    cells[depth - 1].labels = {{0, {{0, 0}}}};
    Overlay o(make_scene({{1, 0}}, cells), Request{});
    ASSERT_EQ(o.overlay.occurrences[depth - 1].size(), 1u);
    // The shift is 199,999 * 1e-5 = 1.99999 µm. It is added up level by level, so rounding gathers
    // and the test allows a tolerance.
    EXPECT_NEAR(o.overlay.occurrences[depth - 1][0].ty, double(depth - 1) * 1e-5, 1e-9);
    EXPECT_EQ(o.overlay.transform_count, 1u);
}

TEST(ViewportOverlayWalk, QueriesOnOneSceneFromManyThreadsAgree) {
    // Each query keeps its memos in its own states; the scene is only read.
    std::vector<Cell> cells(3);
    cells[0].labels = {{0, {{0, 0}}}};
    cells[0].places = {{1, {}, 40, 40, {{3.0 * um, 0}}, {{0, 3.0 * um}}}, {2, {{1 * um, 1 * um}}, 1, 1, {}, {}, 45.0}};
    cells[1].ports = {{{0, 0}, 1 * um}};
    cells[1].places = {{2, {{1 * um, 0}}}};
    cells[2].rects = {{0, box_um(0, 0, 1, 1)}};
    cells[2].labels = {{0, {{0, 0}}}};
    auto scene = make_scene({{1, 0}}, cells);
    Request r;
    r.window = box_d(10, 10, 70, 50);
    r.viewport = 300;
    r.min_cell_pixels = 1;
    const Overlay reference(scene, r);
    // Makes sure the comparison has substance: 20 × 13 = 260 grid elements have their port centre
    // in the window, so agreement is not between empty lists.
    ASSERT_GT(reference.overlay.transform_count, 100u);
    std::vector<std::vector<std::pair<double, double>>> expected = {reference.at(0), reference.at(1), reference.at(2)};
    // One int per thread, because neighbouring elements of a vector<bool> share storage and could
    // not be written from different threads at once.
    std::vector<int> agreed(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value, since the loop changes it while threads run. The
        // rest is captured by reference and outlives the threads because they are joined below.
        threads.emplace_back([&, t] {
            Overlay mine(scene, r);
            // Nothing is hidden in this request, so the visible instance count must equal the one
            // stored in the scene's top cell.
            agreed[t] = mine.at(0) == expected[0] && mine.at(1) == expected[1] && mine.at(2) == expected[2] &&
                        visible_cell_bounds(mine.query, 0, 0, 0).instance_count ==
                            scene->cells[0].effective_instance_count;
        });
    }
    // All threads must have finished before their results are read.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(agreed, std::vector<int>(8, 1));
}

}  // namespace
}  // namespace tessel::test_overlay_bounds
