// The cell table check of a loaded scene, and cell bounds completed through placements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/error_handler.hpp"
#include "viewport/scene/cell_table_check.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_cell_table_check {
namespace {

// Takes the minimum corner first, then the maximum, and does not sort them; a caller that swaps
// them gets an inverted box.
Box2i box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return Box2i{{{x0, y0}}, {{x1, y1}}}; }

// Two cells, "top" and "leaf", with every kind of range and record the check looks at.
void fill_loaded_scene(ViewportScene& scene) {
    scene.cells.resize(2);
    scene.cells[0].name = "top";
    scene.cells[1].name = "leaf";
    scene.top_cell = 0;
    scene.layers.resize(2);
    ViewportBulkTables& tables = scene.bulk_tables();
    tables.geometries.resize(3);
    tables.placements.resize(1);
    tables.cell_grids.resize(2);
    scene.cell_layers.resize(2);
    scene.labels.resize(3);
    scene.ports.resize(2);
    scene.connections.resize(1);
    // Ranges are {first, count}. Taken in cell order they must cover each table without gap or
    // overlap: {0, 1} and {1, 2} cover the three geometries.
    scene.cells[0].geometry_range = {0, 1};
    scene.cells[1].geometry_range = {1, 2};
    scene.cells[0].placement_range = {0, 1};
    // An empty range still starts where the previous one ended, here at 1, and not at 0.
    scene.cells[1].placement_range = {1, 0};
    scene.cells[0].label_range = {0, 2};
    scene.cells[1].label_range = {2, 1};
    scene.cells[0].port_range = {0, 0};
    scene.cells[1].port_range = {0, 2};
    scene.cells[0].connection_range = {0, 1};
    scene.cells[1].connection_range = {1, 0};
    // 1 is the last valid index of the two layers, so the intact scene sits right at the limit
    // that the "label layer past the table" case crosses.
    scene.labels[0].layer = 1;
    // The label range {2, 1} gives label 2 to cell 1, and the record has to name the same owner.
    // Labels 0 and 1 keep their default cell, which has to match cell 0 for the intact scene to
    // pass.
    scene.labels[2].cell = 1;
    // Cell 0's port range is empty, so both ports belong to cell 1 and have to say so.
    for (ViewportPortRecord& port : scene.ports) {
        port.cell = 1;
        port.kind = viewport_port_fiber;
        port.input_vector = {{0.0, 1.0, 0.0}};
    }
}

TEST(ViewportCellTableCheck, RefusesTablesThatDoNotHoldTogether) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each receives
        // the scene it has to change.
        void (*change)(ViewportScene&);
        bool valid;
    };
    // Each change breaks one rule of the intact scene. "geometry overlap" ends at 3, the right
    // total, so only its start of 0 instead of 1 gives it away. In "label range wraps", 2 + (2^64
    // - 2) comes to 0 in uint64, so a plain test of first + count against the table size would let
    // it through. The name case compares "top" plus a zero byte with "top", which differ in length
    // although they look the same as C strings.
    const Case cases[] = {
        {"intact", [](ViewportScene&) {}, true},
        {"no cells", [](ViewportScene& s) { s.cells.clear(); }, false},
        {"top cell past the table", [](ViewportScene& s) { s.top_cell = 2; }, false},
        {"other top cell", [](ViewportScene& s) { s.top_cell = 1; }, false},
        {"name with a trailing byte", [](ViewportScene& s) { s.cells[0].name.push_back('\0'); }, false},
        {"a grid short", [](ViewportScene& s) { s.bulk_tables().cell_grids.pop_back(); }, false},
        {"a layer list too many", [](ViewportScene& s) { s.cell_layers.emplace_back(); }, false},
        {"geometry gap", [](ViewportScene& s) { s.cells[1].geometry_range = {2, 1}; }, false},
        {"geometry overlap", [](ViewportScene& s) { s.cells[1].geometry_range = {0, 3}; }, false},
        {"geometry past the table", [](ViewportScene& s) { s.cells[1].geometry_range.count = UINT64_MAX; }, false},
        {"geometry left over", [](ViewportScene& s) { s.bulk_tables().geometries.emplace_back(); }, false},
        {"placement past the table", [](ViewportScene& s) { s.cells[0].placement_range.count = 2; }, false},
        {"label range wraps", [](ViewportScene& s) { s.cells[1].label_range = {2, UINT64_MAX - 1}; }, false},
        {"label of another cell", [](ViewportScene& s) { s.labels[1].cell = 1; }, false},
        {"label layer past the table", [](ViewportScene& s) { s.labels[2].layer = 2; }, false},
        {"port of another cell", [](ViewportScene& s) { s.ports[0].cell = 0; }, false},
        {"port of kind 3", [](ViewportScene& s) { s.ports[1].kind = 3; }, false},
        {"port direction not finite", [](ViewportScene& s) { s.ports[1].input_vector[2] = NAN; }, false},
        {"port direction infinite", [](ViewportScene& s) { s.ports[0].input_vector[0] = INFINITY; }, false},
        {"port range short", [](ViewportScene& s) { s.cells[1].port_range.count = 1; }, false},
        {"connection range empty", [](ViewportScene& s) { s.cells[0].connection_range.count = 0; }, false},
        {"no connections at all", [](ViewportScene& s) {
             s.connections.clear();
             // Both starts go back to 0 together with the table. Left at {1, 0}, cell 1's range
             // would begin past the end of an empty table.
             s.cells[0].connection_range = {0, 0};
             s.cells[1].connection_range = {0, 0};
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewportScene scene;
        // Each case fills a new scene before changing it, so the damage of one never reaches the
        // next.
        fill_loaded_scene(scene);
        c.change(scene);
        EXPECT_EQ(scene.validate_cell_table("top"), c.valid);
    }
    ViewportScene scene;
    fill_loaded_scene(scene);
    // The scene itself is intact; it is refused because its top cell is not the one asked for. An
    // empty name does not stand for any top cell.
    EXPECT_FALSE(scene.validate_cell_table("leaf"));
    EXPECT_FALSE(scene.validate_cell_table(""));
}

TEST(ViewportCellTableCheck, RangesOfMappedTablesAreMeasuredByTheirCounts) {
    // Nothing in the geometry vector, but a mapped table of three records: the ranges are measured
    // against the mapped count, and the records themselves are not read.
    ViewportScene scene;
    fill_loaded_scene(scene);
    scene.bulk_tables().geometries.clear();
    // One byte is far less than three records, so a check that read the records would run past the
    // array. It is static and therefore outlives the scene that points to it.
    static const uint8_t bytes[1] = {0};
    scene.mapped_tables().geometries = bytes;
    scene.mapped_tables().geometry_count = 3;
    EXPECT_TRUE(scene.validate_cell_table("top"));
    // Cell 1's range ends at 1 + 2 = 3, past a mapped count of 2.
    scene.mapped_tables().geometry_count = 2;
    EXPECT_FALSE(scene.validate_cell_table("top"));
}

// A scene of cells with own bounds and placements added one by one, for bounds completion.
struct BoundsScene {
    ViewportScene scene;

    // Returns the new cell's index, for use in `place`. A cell added with `valid` false has no
    // bounds of its own and can get them only through its placements.
    uint64_t cell(bool valid, Box2i bounds = {}) {
        ViewportCellRecord record;
        record.bounds = bounds;
        record.bounds_valid = valid;
        scene.cells.push_back(record);
        return scene.cells.size() - 1;
    }
    // Placements must be added parent by parent, in cell order; `close` then sets the ranges.
    ViewportPlacementRecord& place(uint64_t parent, uint64_t child) {
        // The reference returned below points into this vector, and the next `place` may
        // reallocate it. Tests therefore finish changing one placement before adding another.
        auto& placements = scene.bulk_tables().placements;
        ViewportPlacementRecord placement;
        placement.parent_cell = parent;
        placement.child_cell = child;
        // Starts as a single instance, so a test sets only the fields it is about.
        placement.columns = placement.rows = 1;
        placements.push_back(placement);
        return placements.back();
    }
    // One forward pass hands each cell the run of placements that name it as parent. Parents 0, 0,
    // 1, 2, 3, 3 among five cells give {0, 2}, {2, 1}, {3, 1}, {4, 2} and {6, 0}. A placement out
    // of cell order would stop `next` for good, and those behind it would end up in no range.
    void close() {
        const auto& placements = scene.bulk_tables().placements;
        uint64_t next = 0;
        for (uint64_t cell = 0; cell < scene.cells.size(); ++cell) {
            scene.cells[cell].placement_range.first = next;
            while (next < placements.size() && placements[next].parent_cell == cell) ++next;
            scene.cells[cell].placement_range.count = next - scene.cells[cell].placement_range.first;
        }
    }
    bool finish() {
        ErrorHandler errors;
        const bool ok = finish_scene_bounds(scene, errors);
        // Failure has one message, whether the cause is a real cycle or damaged records, so the
        // damage cases below can share this check.
        EXPECT_EQ(errors.message, ok ? "" : "Viewport scene component hierarchy contains a cycle.");
        return ok;
    }
};

void expect_bounds(const ViewportCellRecord& cell, const Box2i& expected) {
    EXPECT_TRUE(cell.bounds_valid);
    EXPECT_EQ(cell.bounds.min, expected.min);
    EXPECT_EQ(cell.bounds.max, expected.max);
}

TEST(ViewportCellBounds, PlacementsDrawTheirChildren) {
    BoundsScene s;
    const uint64_t top = s.cell(false);
    const uint64_t grid_parent = s.cell(false);
    const uint64_t points_parent = s.cell(true, box(0, 0, 1, 1));
    const uint64_t turned = s.cell(false);
    const uint64_t leaf = s.cell(true, box(0, 0, 10, 20));

    s.place(top, grid_parent);
    s.place(top, points_parent);
    // A 2 × 3 grid: corners (0, 0) and (1, 2) at x 100.5 + 1000·c and y 200·r − 0.5, rounded half
    // away from zero: (101, −1) and (1101, 400).
    ViewportPlacementRecord& grid = s.place(grid_parent, leaf);
    grid.columns = 2;
    grid.rows = 3;
    grid.base = {{100.5, -0.5}};
    grid.column_step = {{1000.0, 0.0}};
    grid.row_step = {{0.0, 200.0}};
    // One point at (-7, 3) from the origin (5, 5).
    ViewportPlacementRecord& points = s.place(points_parent, leaf);
    points.repetition_kind = viewport_repetition_points;
    points.origin = {{5, 5}};
    points.columns = 1;
    points.point_range = {0, 1};
    // The point range {0, 1} of the placement above indexes this table, so the two have to be set
    // to match.
    s.scene.bulk_tables().repetition_points = {{{-7, 3}}};
    // A quarter turn swaps width and height; half scaling widens outwards to whole units.
    ViewportPlacementRecord& quarter = s.place(turned, leaf);
    quarter.rotation = 90;
    ViewportPlacementRecord& half = s.place(turned, leaf);
    half.scaling = 0.25;
    half.base = {{1000, 1000}};
    half.x_reflection = true;

    s.close();
    ASSERT_TRUE(s.finish());
    // The first corner of the box comes from the first grid element and the last from the far one,
    // with the leaf's 10 × 20 added there: 1101 + 10 = 1111 and 400 + 20 = 420.
    expect_bounds(s.scene.cells[grid_parent], box(101, -1, 1101 + 10, 400 + 20));
    // The point lands at (5, 5) + (-7, 3) = (-2, 8), so the leaf covers (-2, 8) to (8, 28). Joined
    // with the cell's own box (0, 0) to (1, 1), this gives (-2, 0) to (8, 28): own bounds are
    // extended, not replaced.
    expect_bounds(s.scene.cells[points_parent], box(-2, 0, 8, 28));
    // Quarter turn: x from −20 to 0, y from 0 to 10. Mirrored quarter scale: (0, −5)–(2.5, 0) at
    // (1000, 1000), widened to (1000, 995)–(1003, 1000).
    expect_bounds(s.scene.cells[turned], box(-20, 0, 1003, 1000));
    // The union of the two cells that `top` places. `turned` is placed by nobody, so it does not
    // count here, yet it received its bounds: cells outside the top cell's tree are completed too.
    expect_bounds(s.scene.cells[top], box(-2, -1, 1111, 420));
    EXPECT_EQ(s.scene.hierarchy_depth, 2u);
}

TEST(ViewportCellBounds, NothingDrawnStillRaisesTheHeight) {
    BoundsScene s;
    const uint64_t top = s.cell(true, box(0, 0, 5, 5));
    const uint64_t empty_parent = s.cell(false);
    const uint64_t drawn_nothing = s.cell(false);
    const uint64_t leaf = s.cell(true, box(0, 0, 10, 10));
    s.place(top, empty_parent);
    ViewportPlacementRecord& no_columns = s.place(top, leaf);
    // With zero columns nothing is drawn. Were the base used regardless, the box of `top` would
    // reach (1010, 1010).
    no_columns.columns = 0;
    no_columns.base = {{1000, 1000}};
    ViewportPlacementRecord& no_points = s.place(top, leaf);
    no_points.repetition_kind = viewport_repetition_points;
    // `columns` is still 1 from `place`, so for a point repetition it is the empty point range
    // that means nothing is drawn. One leaf at the origin would already widen the box to (10, 10).
    no_points.point_range = {0, 0};
    s.place(empty_parent, drawn_nothing);

    s.close();
    ASSERT_TRUE(s.finish());
    expect_bounds(s.scene.cells[top], box(0, 0, 5, 5));
    EXPECT_FALSE(s.scene.cells[empty_parent].bounds_valid);
    // Depth counts placements, drawn or not: top to `empty_parent` to `drawn_nothing` makes 2,
    // while the path to `leaf` makes only 1.
    EXPECT_EQ(s.scene.hierarchy_depth, 2u);
}

TEST(ViewportCellBounds, DeepAndArrayedHierarchies) {
    // A chain of 100,000 cells, each placing the next 1 × 2 times one unit up: the top reaches
    // 2 × 99,999 units above the leaf.
    const uint64_t levels = 100000;
    BoundsScene s;
    // Adds all but the last cell without bounds; the leaf follows as cell 99,999, the only one
    // with a box to pass up the chain.
    for (uint64_t k = 0; k + 1 < levels; ++k) s.cell(false);
    s.cell(true, box(0, 0, 3, 1));
    for (uint64_t k = 0; k + 1 < levels; ++k) {
        ViewportPlacementRecord& p = s.place(k, k + 1);
        p.rows = 2;
        p.row_step = {{0.0, 1.0}};
    }
    s.close();
    ASSERT_TRUE(s.finish());
    // Each level joins the child's box with a copy one unit higher and so adds 1 to the height: 1
    // at the leaf plus 99,999 levels gives 100,000.
    expect_bounds(s.scene.cells[0], box(0, 0, 3, 1 + int64_t(levels - 1)));
    EXPECT_EQ(s.scene.hierarchy_depth, levels - 1);
}

TEST(ViewportCellBounds, RefusesCyclesAndDamage) {
    struct Case {
        const char* what;
        void (*damage)(BoundsScene&);
    };
    // Placement 0 is top to middle and placement 1 is middle to leaf. The placement range {1,
    // UINT64_MAX} wraps to an end of 0, so adding first and count would hide it. NaN compares
    // false with both limits, so it has to be caught on its own. In "box beyond int64" the
    // instance's position is fine and only the scaled leaf box is too large.
    const Case cases[] = {
        {"cycle", [](BoundsScene& s) { s.scene.bulk_tables().placements[1].child_cell = 0; }},
        {"self placement", [](BoundsScene& s) { s.scene.bulk_tables().placements[0].child_cell = 0; }},
        {"child past the cells", [](BoundsScene& s) { s.scene.bulk_tables().placements[1].child_cell = 9; }},
        {"placement range past the table", [](BoundsScene& s) { s.scene.cells[1].placement_range.count = UINT64_MAX; }},
        {"point past the repetition table",
         [](BoundsScene& s) {
             ViewportPlacementRecord& p = s.scene.bulk_tables().placements[1];
             p.repetition_kind = viewport_repetition_points;
             p.point_range = {0, UINT64_MAX};
         }},
        {"grid corner beyond int64", [](BoundsScene& s) { s.scene.bulk_tables().placements[1].base = {{1e300, 0}}; }},
        {"grid corner not a number", [](BoundsScene& s) { s.scene.bulk_tables().placements[1].base = {{NAN, 0}}; }},
        {"box beyond int64", [](BoundsScene& s) { s.scene.bulk_tables().placements[1].scaling = 1e300; }},
        {"unknown repetition", [](BoundsScene& s) { s.scene.bulk_tables().placements[1].repetition_kind = 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoundsScene s;
        const uint64_t top = s.cell(false);
        const uint64_t middle = s.cell(false);
        const uint64_t leaf = s.cell(true, box(0, 0, 1, 1));
        s.place(top, middle);
        s.place(middle, leaf);
        // One real point exists, so the point case fails because its range is too long and not
        // because the table is empty.
        s.scene.bulk_tables().repetition_points = {{{1, 1}}};
        s.close();
        // Damage comes after `close`, which would otherwise recompute the ranges and undo a
        // changed count.
        c.damage(s);
        EXPECT_FALSE(s.finish());
    }
}

TEST(ViewportCellBounds, OneVisitAtATime) {
    BoundsScene s;
    const uint64_t top = s.cell(false);
    const uint64_t leaf = s.cell(true, box(-1, -1, 1, 1));
    s.place(top, leaf).base = {{10, 0}};
    s.close();
    ViewportBoundsWalk walk(s.scene.cells.size());
    ASSERT_TRUE(finish_cell_bounds(s.scene, leaf, walk));
    // State 2 marks a finished cell and 0 one not yet visited. Starting at the leaf leaves `top`
    // alone, because the walk goes down to children and never up to parents.
    EXPECT_EQ(walk.state, (std::vector<uint8_t>{0, 2}));
    ASSERT_TRUE(finish_cell_bounds(s.scene, top, walk));
    // Height is the longest chain of placements below a cell: 0 for the leaf, 1 for the cell that
    // places it.
    EXPECT_EQ(walk.height, (std::vector<uint64_t>{1, 0}));
    expect_bounds(s.scene.cells[top], box(9, -1, 11, 1));
    // A finished cell is not visited again: its bounds do not grow twice.
    ASSERT_TRUE(finish_cell_bounds(s.scene, top, walk));
    expect_bounds(s.scene.cells[top], box(9, -1, 11, 1));
    EXPECT_FALSE(finish_cell_bounds(s.scene, 2, walk));
    // The walk holds one entry per cell, so one made for a single cell cannot serve a scene of two
    // and is refused before use.
    ViewportBoundsWalk wrong_size(1);
    EXPECT_FALSE(finish_cell_bounds(s.scene, top, wrong_size));
}

}  // namespace
}  // namespace tessel::test_cell_table_check
