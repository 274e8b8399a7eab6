// Occurrence transforms through grid and point-list placements, and the hierarchy walks of the
// viewer's tree on scenes that no component builder makes: point lists, damaged child indices, a
// failed sidecar and a very deep chain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "viewport/packets/occurrence_transforms.hpp"
#include "viewport/scene/scene_tree.hpp"
#include "viewport/sidecar/scene_validation.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_scene_tree {
namespace {

// Origin, base and rotation keep their defaults, so a test sets those itself. Both steps are
// 100000 units, the width of the squares made by scene_of, so neighbouring copies meet without a
// gap.
ViewportPlacementRecord grid(uint64_t parent, uint64_t child, uint32_t columns, uint32_t rows) {
    ViewportPlacementRecord p;
    p.parent_cell = parent;
    p.child_cell = child;
    p.columns = columns;
    p.rows = rows;
    p.column_step = {{100000.0, 0.0}};
    p.row_step = {{0.0, 100000.0}};
    return p;
}

// Cells 0 .. count - 1, each with a 1 µm square, cell i placing the given children in order.
std::shared_ptr<ViewportScene> scene_of(const std::vector<std::vector<ViewportPlacementRecord>>& placements) {
    // The parent passed to grid() has no effect here: each placement is copied and given the index
    // of the list that holds it. Child indices are taken unchecked, which lets a test point one
    // outside the cell table.
    auto scene = std::make_shared<ViewportScene>();
    scene->cells.resize(placements.size());
    for (std::size_t cell = 0; cell < placements.size(); ++cell) {
        ViewportCellRecord& record = scene->cells[cell];
        record.bounds = {{{0, 0}}, {{100000, 100000}}};
        record.bounds_valid = true;
        // Offset and count into the one shared placement table. The offset is the table's size, so
        // it has to be read before this cell's placements are pushed.
        record.placement_range = {scene->bulk_tables().placements.size(), placements[cell].size()};
        for (ViewportPlacementRecord p : placements[cell]) {
            p.parent_cell = cell;
            scene->bulk_tables().placements.push_back(p);
        }
    }
    return scene;
}

// Results run through all points of the first parent before the second. With 100000 units to 1.0,
// origin (5, 0) plus offsets (1, 0) and (0, 2) gives (6, 0) and (5, 2); the second parent, shifted
// by (1, 1), gives (7, 1) and (6, 3). The offsets are not turned by the placement's rotation:
// turned by 90 degrees, the first result would be (5, 1).
TEST(ViewportOccurrenceTransforms, PointListsComposeParentMajorWithTheirOffsets) {
    auto scene = std::make_shared<ViewportScene>();
    scene->bulk_tables().repetition_points = {{{100000, 0}}, {{0, 200000}}};
    ViewportPlacementRecord p;
    p.repetition_kind = viewport_repetition_points;
    p.point_range = {0, 2};
    p.columns = 2;
    p.rows = 1;
    p.origin = {{500000, 0}};
    p.rotation = 90.0;
    const OccurrenceTransforms parents{OccurrenceTransform{}, OccurrenceTransform{1, 0, 0, 1, 1.0, 1.0}};
    OccurrenceTransforms out;
    EXPECT_FALSE(compose_placement_transforms(*scene, parents, p, out));
    ASSERT_EQ(out.size(), 4u);
    const double expected[4][2] = {{6, 0}, {5, 2}, {7, 1}, {6, 3}};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(out[k].tx, expected[k][0]) << k;
        EXPECT_DOUBLE_EQ(out[k].ty, expected[k][1]) << k;
        // The cosine of 90 degrees does not come out as exactly zero in doubles, so a and d need a
        // tolerance while the sine terms b and c are compared as doubles.
        EXPECT_NEAR(out[k].a, 0.0, 1e-15);
        EXPECT_DOUBLE_EQ(out[k].b, -1.0);
        EXPECT_DOUBLE_EQ(out[k].c, 1.0);
        EXPECT_NEAR(out[k].d, 0.0, 1e-15);
    }
}

// The limit of 2000 applies to parents x columns x rows together, not to each parent. Reaching it
// exactly is no cut: 2 x 1000 x 1 reports false, while 3 x 1000 x 1 keeps 2000 of 3000 and reports
// true. Zero columns give an empty, uncut list.
TEST(ViewportOccurrenceTransforms, ListsStopAtTheLimitAndSayWhenTheyWereCut) {
    auto scene = std::make_shared<ViewportScene>();
    struct Case {
        std::size_t parents;
        uint32_t columns, rows;
        std::size_t size;
        bool cut;
    };
    for (const Case& c : {Case{1, 2000, 1, 2000, false}, Case{1, 50, 50, 2000, true}, Case{2, 1000, 1, 2000, false},
                          Case{3, 1000, 1, 2000, true}, Case{2000, 1, 1, 2000, false}, Case{5, 0, 7, 0, false}}) {
        OccurrenceTransforms out;
        const bool cut =
            compose_placement_transforms(*scene, OccurrenceTransforms(c.parents), grid(0, 0, c.columns, c.rows), out);
        EXPECT_EQ(out.size(), c.size) << c.parents << " x " << c.columns << " x " << c.rows;
        EXPECT_EQ(cut, c.cut) << c.parents << " x " << c.columns << " x " << c.rows;
    }
}

// The first of the three instances has a valid point, yet it is dropped with the others: a partial
// list would pass for a complete one. The failure is also recorded on the scene, where
// sidecar_valid() shows it.
TEST(ViewportOccurrenceTransforms, AnInstanceWithoutAnOriginEmptiesTheList) {
    auto scene = std::make_shared<ViewportScene>();
    scene->validation = std::make_shared<ViewportSceneValidation>();
    scene->bulk_tables().repetition_points = {{{0, 0}}};
    ViewportPlacementRecord p;
    p.repetition_kind = viewport_repetition_points;
    p.point_range = {0, 3};  // two points past the table
    OccurrenceTransforms out;
    compose_placement_transforms(*scene, OccurrenceTransforms(1), p, out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(scene->sidecar_valid());
}

// Two cells exist, so child 7 is out of range. Descending by placement 1 reaches that bad child,
// whereas index 2 lies outside cell 0's placements altogether, hence the different status.
TEST(ViewportSceneTree, APlacementLeadingOutsideTheCellTableEndsTheWalk) {
    auto scene = scene_of({{grid(0, 1, 1, 1), grid(0, 7, 1, 1)}, {}});
    ViewportTreeCursor cursor;
    ASSERT_EQ(viewport_tree_root(*scene, cursor), ViewportTreeStatus::ok);
    ViewportTreeNode root;
    EXPECT_EQ(build_viewport_tree(*scene, cursor, {}, root), ViewportTreeStatus::invalid_cell);
    EXPECT_EQ(descend_viewport_tree(*scene, 1, cursor), ViewportTreeStatus::invalid_cell);
    EXPECT_EQ(descend_viewport_tree(*scene, 2, cursor), ViewportTreeStatus::foreign_placement);
    // The occurrence search only follows placements to cells it has.
    std::vector<OccurrenceBox> boxes;
    ASSERT_EQ(viewport_cell_occurrence_boxes(*scene, 1, boxes), ViewportTreeStatus::ok);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_DOUBLE_EQ(boxes[0].max_x, 1.0);

    // Index 2 is the first one past a table of two cells. Until here the root was found without
    // setting a top cell.
    scene->top_cell = 2;
    EXPECT_EQ(viewport_tree_root(*scene, cursor), ViewportTreeStatus::invalid_cell);
    EXPECT_EQ(viewport_cell_occurrence_boxes(*scene, 1, boxes), ViewportTreeStatus::invalid_cell);
}

TEST(ViewportSceneTree, AFailedSidecarGivesNoAnswer) {
    auto scene = scene_of({{grid(0, 1, 1, 1)}, {}});
    scene->validation = std::make_shared<ViewportSceneValidation>();
    ViewportTreeCursor cursor;
    ASSERT_EQ(viewport_tree_root(*scene, cursor), ViewportTreeStatus::ok);
    ViewportTreeNode root;
    ASSERT_EQ(build_viewport_tree(*scene, cursor, {}, root), ViewportTreeStatus::ok);
    // The cursor was obtained while the scene was still good, and the same build succeeded just
    // before. Each later call must therefore look at the sidecar state itself rather than rely on
    // an earlier check.
    scene->mark_sidecar_failed();
    EXPECT_EQ(build_viewport_tree(*scene, cursor, {}, root), ViewportTreeStatus::sidecar_failed);
    EXPECT_EQ(descend_viewport_tree(*scene, 0, cursor), ViewportTreeStatus::sidecar_failed);
    std::vector<OccurrenceBox> boxes;
    EXPECT_EQ(viewport_cell_occurrence_boxes(*scene, 1, boxes), ViewportTreeStatus::sidecar_failed);
    EXPECT_TRUE(boxes.empty());
}

TEST(ViewportSceneTree, OccurrencesAreFoundDownAChainDeeperThanTheCallStackCouldGo) {
    constexpr std::size_t depth = 200000;
    std::vector<std::vector<ViewportPlacementRecord>> placements(depth);
    // The last cell places nothing and ends the chain, so 200000 cells are joined by 199999
    // placements.
    for (std::size_t cell = 0; cell + 1 < depth; ++cell) {
        ViewportPlacementRecord p = grid(cell, cell + 1, 1, 1);
        p.base = {{1.0, 0.0}};  // each level moves the occurrence one unit to the right
        placements[cell].push_back(p);
    }
    auto scene = scene_of(placements);
    std::vector<OccurrenceBox> boxes;
    ASSERT_EQ(viewport_cell_occurrence_boxes(*scene, depth - 1, boxes), ViewportTreeStatus::ok);
    ASSERT_EQ(boxes.size(), 1u);
    // The expected value is 199999 / 100000 = 1.99999. The tolerance absorbs rounding summed over
    // the chain but is far below the 0.00001 that one level adds, so a skipped level would still
    // show.
    EXPECT_NEAR(boxes[0].min_x, double(depth - 1) / 100000.0, 1e-9);
}

}  // namespace
}  // namespace tessel::test_scene_tree
