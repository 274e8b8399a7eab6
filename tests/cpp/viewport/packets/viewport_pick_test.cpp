// Pick: the drawing order of hits, repetition indices, filters, the spatial grid, mapped scenes and threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../../support/address_space_limit.hpp"
#include "../sidecar_test_image.hpp"
#include "core/error_handler.hpp"
#include "sketch_scene.hpp"
#include "viewport/packets/scene_geometry.hpp"
#include "viewport/packets/viewport_pick.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/sidecar/sidecar_format.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_viewport_pick {
namespace {

using test_support::CellSketch;
using test_support::PlacementSketch;
using test_support::placed;
using test_support::square;
using test_support::um;

// Takes micrometres and returns scene units as doubles: at(10, 0) is (1000000, 0). Picks take
// their point in micrometres, so this helper serves placement bases and steps, not probe points.
Vector2d at(double x, double y) { return Vector2d{{x * um, y * um}}; }

// Cells: 0 top (g0 a big square on layer 0, g1 a small one on layer 2 above it), 1 child (g2, a
// unit square on layer 1), 2 dot (g3, a half square on layer 2), 3 sparse (g4 and g5, two unit
// squares at opposite corners of a 4 µm box). Placements of top: p0 and p1 both child at the
// origin; p2 child as a 3 × 2 grid at (10, 0) with steps (2, 0) and (0, 3); p3 dot as a point list
// at (0, 10) with offsets 0, 0.25 and 5 µm along x; p4 child turned a quarter at (-5, -5); p5 sparse
// at (-8, 0).
std::shared_ptr<ViewportScene> hierarchy_scene() {
    // Instances are numbered row by row: the point (14.5, 3.5) lies 4.5 µm right of the base, in
    // column 2 (14 to 15), and in row 1 (3 to 4), so its index is 1 * 3 + 2 = 5.
    const PlacementSketch grid = test_support::lattice(1, at(10, 0), 3, 2, at(2, 0), at(0, 3));
    // The dot is 0.5 µm wide, so the first two points overlap: they cover x from 0 to 0.5 and from
    // 0.25 to 0.75. A probe at x = 0.3 is in both, one at x = 0.1 only in the first.
    const PlacementSketch points = test_support::point_list(2, at(0, 10), {{{0, 0}}, {{um / 4, 0}}, {{5 * um, 0}}});
    // Geometry and placement IDs count through the cells in this order. Inserting a shape or
    // placement shifts every later ID, and with it the numbers expected by the tests below and the
    // records they damage.
    const std::vector<CellSketch> cells = {
        {"top",
         {square(0, -10 * um, -10 * um, 20 * um, 20 * um), square(2, 5 * um, 5 * um, 6 * um, 6 * um)},
         {placed(1), placed(1), grid, points, placed(1, at(-5, -5), 90.0), placed(3, at(-8, 0))}},
        {"child", {square(1, 0, 0, um, um)}, {}},
        {"dot", {square(2, 0, 0, um / 2, um / 2)}, {}},
        {"sparse", {square(1, 0, 0, um, um), square(1, 3 * um, 3 * um, 4 * um, 4 * um)}, {}},
    };
    return test_support::build_sketch(cells, 3);
}

// The expected outcome of a pick. Depth is the number of placements passed through, so both paths
// have that length and are empty for the top cell's own geometry. The layer is left out because
// expect_hit reads it from the geometry record.
struct Hit {
    uint64_t cell;
    uint64_t geometry;
    uint64_t depth;
    std::vector<uint64_t> placements;
    std::vector<uint64_t> repetitions;
};

// What one pick returned, together with its error text, so that a plain miss (no hit, empty text)
// can be told from a failure (no hit, some text).
struct Picked {
    bool hit = false;
    PickResult result;
    std::string error;
};

// The point is in micrometres. A max_depth of 0 sets no limit, while 1 stops at the top cell's own
// geometry and 2 also reaches the cells it places.
Picked run_pick(const ViewportScene& scene, double x, double y, uint64_t max_depth = 0,
                const std::vector<Layer>& hidden_layers = {}, const VisibilityFilters& filters = {}) {
    Picked out;
    ErrorHandler errors;
    // Result and error handler are new for each call, so an error seen on a second pick must come
    // from the scene itself and not from an earlier call.
    out.hit = pick(scene, x, y, max_depth, hidden_layers, filters, out.result, errors);
    out.error = errors.message;
    // A pick either hits or reports an error, never both; checking it here covers each test that
    // goes through this helper.
    EXPECT_FALSE(out.hit && errors.has_error());
    return out;
}

// An empty `expected` stands for a miss without an error. The fatal assertions leave only this
// function, so a table-driven caller goes on to its next case.
void expect_hit(const Picked& picked, const std::optional<Hit>& expected, const ViewportScene& scene) {
    // Checked first, since a failed pick also has no hit and would otherwise pass for an expected
    // miss.
    ASSERT_TRUE(picked.error.empty()) << picked.error;
    ASSERT_EQ(picked.hit, expected.has_value());
    if (!expected) return;
    EXPECT_EQ(picked.result.cell, expected->cell);
    EXPECT_EQ(picked.result.geometry, expected->geometry);
    EXPECT_EQ(picked.result.layer, scene.geometry_record(expected->geometry).layer);
    EXPECT_EQ(picked.result.depth, expected->depth);
    EXPECT_EQ(picked.result.placement_path, expected->placements);
    EXPECT_EQ(picked.result.repetition_path, expected->repetitions);
}

TEST(ViewportPick, HitsFollowTheDrawingOrder) {
    auto scene = hierarchy_scene();
    ASSERT_TRUE(scene);
    // The edge cases take their coordinates from the converted bounds, not from literals, so they
    // lie exactly on the edge as a double. The top's box is closed: its corner hits, and the next
    // double above its maximum x misses.
    const Box2d top = box_to_microns(scene->cells[0].bounds);
    struct Case {
        const char* what;
        double x, y;
        uint64_t max_depth;
        std::optional<Hit> hit;
    };
    // The turned child maps (x, y) to (-y, x) and then moves by (-5, -5), so its square covers x
    // from -6 to -5 and y from -5 to -4. The sparse cell covers x from -8 to -4 and y from 0 to 4;
    // (-6, 2) is its empty middle, so the pick falls through to the background square.
    const Case cases[] = {
        {"the later of two overlapping placements", 0.5, 0.5, 0, Hit{1, 2, 1, {1}, {0}}},
        {"a point on the diagonal two triangles share", 0.25, 0.25, 0, Hit{1, 2, 1, {1}, {0}}},
        {"grid column 2, row 1 of 3 x 2", 14.5, 3.5, 0, Hit{1, 2, 1, {2}, {5}}},
        {"grid column 0, row 0", 10.5, 0.5, 0, Hit{1, 2, 1, {2}, {0}}},
        {"the later of two overlapping points", 0.3, 10.1, 0, Hit{2, 3, 1, {3}, {1}}},
        {"the only point that covers", 0.1, 10.1, 0, Hit{2, 3, 1, {3}, {0}}},
        {"a quarter-turned child", -5.5, -4.5, 0, Hit{1, 2, 1, {4}, {0}}},
        {"inside a child's bounds on none of its geometry", -6.0, 2.0, 0, Hit{0, 0, 0, {}, {}}},
        {"a corner square of that child", -7.5, 0.5, 0, Hit{3, 4, 1, {5}, {0}}},
        {"the higher of two own geometries", 5.5, 5.5, 0, Hit{0, 1, 0, {}, {}}},
        {"own geometry only", -9.0, -9.0, 0, Hit{0, 0, 0, {}, {}}},
        {"exactly on the top cell's corner", top.min[0], top.min[1], 0, Hit{0, 0, 0, {}, {}}},
        {"outside the top cell", 30.0, 30.0, 0, std::nullopt},
        {"just past the top cell's edge", std::nextafter(top.max[0], 100.0), 0.0, 0, std::nullopt},
        {"depth 1 sees only the top's geometry", 0.5, 0.5, 1, Hit{0, 0, 0, {}, {}}},
        {"depth 2 reaches the child", 0.5, 0.5, 2, Hit{1, 2, 1, {1}, {0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_hit(run_pick(*scene, c.x, c.y, c.max_depth), c.hit, *scene);
    }
}

// The reported box is in micrometres in the top cell's frame and belongs to the one instance that
// was hit, not to the whole array. The tolerance absorbs rounding from the rotation and the unit
// conversion.
TEST(ViewportPick, BoxIsTheGeometryBoundsThroughTheOccurrence) {
    auto scene = hierarchy_scene();
    const Picked turned = run_pick(*scene, -5.5, -4.5);
    ASSERT_TRUE(turned.hit);
    EXPECT_NEAR(turned.result.aabb.min[0], -6.0, 1e-12);
    EXPECT_NEAR(turned.result.aabb.max[0], -5.0, 1e-12);
    EXPECT_NEAR(turned.result.aabb.min[1], -5.0, 1e-12);
    EXPECT_NEAR(turned.result.aabb.max[1], -4.0, 1e-12);
    // Column 2, row 1 moves the unit square to (10 + 2 * 2, 0 + 1 * 3) = (14, 3).
    const Picked gridded = run_pick(*scene, 14.5, 3.5);
    ASSERT_TRUE(gridded.hit);
    EXPECT_NEAR(gridded.result.aabb.min[0], 14.0, 1e-12);
    EXPECT_NEAR(gridded.result.aabb.min[1], 3.0, 1e-12);
    EXPECT_NEAR(gridded.result.aabb.max[0], 15.0, 1e-12);
    EXPECT_NEAR(gridded.result.aabb.max[1], 4.0, 1e-12);
}

// Hiding something must not block the pick: the hit passes to the next thing drawn at that point,
// and there is a miss only when nothing visible is left.
TEST(ViewportPick, HiddenLayersCellsAndPathsAreTransparent) {
    auto scene = hierarchy_scene();
    struct Case {
        const char* what;
        double x, y;
        std::vector<Layer> hidden_layers;  // record k is layer (k + 1, 0)
        // The first list holds cell IDs and hides a cell wherever it is placed; the second holds
        // placement paths from the top cell, each hiding that one occurrence.
        VisibilityFilters filters;
        std::optional<Hit> hit;
    };
    // At (0.5, 0.5) placement 1 covers placement 0, which covers the background. Hiding path {1}
    // therefore yields placement 0, and hiding both yields geometry 0. A path names a placement
    // without an instance, so {2} removes all six instances of the grid.
    const Case cases[] = {
        {"the child's layer", 0.5, 0.5, {{2, 0}}, {}, Hit{0, 0, 0, {}, {}}},
        {"the upper own geometry's layer", 5.5, 5.5, {{3, 0}}, {}, Hit{0, 0, 0, {}, {}}},
        {"a layer that names no record", 5.5, 5.5, {{9, 9}}, {}, Hit{0, 1, 0, {}, {}}},
        {"every layer", 0.5, 0.5, {{1, 0}, {2, 0}, {3, 0}}, {}, std::nullopt},
        {"the later of two placements", 0.5, 0.5, {}, {{}, {{1}}}, Hit{1, 2, 1, {0}, {0}}},
        {"both placements", 0.5, 0.5, {}, {{}, {{1}, {0}}}, Hit{0, 0, 0, {}, {}}},
        {"a grid placement with all its instances", 14.5, 3.5, {}, {{}, {{2}}}, Hit{0, 0, 0, {}, {}}},
        {"a hidden path elsewhere", 14.5, 3.5, {}, {{}, {{4}}}, Hit{1, 2, 1, {2}, {5}}},
        {"the child cell everywhere", 0.5, 0.5, {}, {{1}, {}}, Hit{0, 0, 0, {}, {}}},
        {"the child cell in a grid", 14.5, 3.5, {}, {{1}, {}}, Hit{0, 0, 0, {}, {}}},
        {"another cell", 0.3, 10.1, {}, {{1}, {}}, Hit{2, 3, 1, {3}, {1}}},
        {"the top cell", 0.5, 0.5, {}, {{0}, {}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_hit(run_pick(*scene, c.x, c.y, 0, c.hidden_layers, c.filters), c.hit, *scene);
    }
}

// Unlike a layer that matches no record, which is ignored, a bad cell ID or path fails the pick.
// The scene has cells 0 to 3, so 9 is out of range. In the path {0, 0}, placement 0 leads to the
// child, which does not own placement 0.
TEST(ViewportPick, InvalidFiltersAreReported) {
    auto scene = hierarchy_scene();
    const Picked cell = run_pick(*scene, 0.5, 0.5, 0, {}, {{9}, {}});
    EXPECT_FALSE(cell.hit);
    EXPECT_EQ(cell.error, "Viewport visibility contains an invalid cell ID.");
    const Picked path = run_pick(*scene, 0.5, 0.5, 0, {}, {{}, {{0, 0}}});
    EXPECT_FALSE(path.hit);
    EXPECT_EQ(path.error, "Viewport visibility contains an invalid reference path.");
}

// A cell of 300 unit squares 2 µm apart over a background square: enough geometry for a spatial grid
// of several buckets, with the background in the overflow chain.
std::shared_ptr<ViewportScene> tiled_scene() {
    // The background goes in first and becomes geometry 0, so each tile is drawn over it,
    // including the tiles that share its layer 0. It reaches 1 µm beyond the tiles on all sides,
    // so every gap still has something to hit.
    CellSketch tiles{"tiles", {square(0, -um, -um, 40 * um, 30 * um)}, {}};
    // The tile at a column and row becomes geometry 1 + row * 20 + column; the spatial grid test
    // relies on this order.
    for (int64_t row = 0; row < 15; ++row)
        for (int64_t column = 0; column < 20; ++column)
            tiles.shapes.push_back(square(uint64_t(row + column) % 3, 2 * column * um, 2 * row * um,
                                          (2 * column + 1) * um, (2 * row + 1) * um));
    return test_support::build_sketch({tiles}, 3);
}

TEST(ViewportPick, SpatialGridFindsWhatAFullScanFinds) {
    auto gridded = tiled_scene();
    // Both conditions must hold for the comparison to mean anything: with a single bucket or an
    // empty overflow chain, the bucket lookup or the chain walk would go untested.
    const ViewportCellGrid grid = gridded->cell_grid(0);
    ASSERT_GT(grid.bucket_count, 1u);
    ASSERT_NE(grid.overflow_head, -1);
    // The same scene with a grid of no buckets: every geometry is a candidate.
    auto scanned = tiled_scene();
    // The scene is built a second time because this clears the grid in place; sharing one scene
    // would turn both picks into full scans.
    scanned->bulk_tables().cell_grids[0] = ViewportCellGrid{};
    for (int64_t row = 0; row < 15; ++row) {
        for (int64_t column = 0; column < 20; ++column) {
            SCOPED_TRACE(testing::Message() << "column " << column << ", row " << row);
            // For column 3, row 2 this is 1 + 43 = 44, the square from (6, 4) to (7, 5).
            const uint64_t tile = 1 + uint64_t(row * 20 + column);
            const Box2d corner = box_to_microns(gridded->geometry_record(tile).bounds);
            // Three probes for each tile: its centre, the gap up and to the right, where only the
            // background lies, and its upper right corner. For tile 44 these are (6.5, 4.5), (7.5,
            // 5.5) and (7, 5). The corner belongs to the tile and must not be lost at a bucket
            // border.
            for (const auto& [x, y, expected] : {std::tuple{2.0 * column + 0.5, 2.0 * row + 0.5, tile},
                                                 std::tuple{2.0 * column + 1.5, 2.0 * row + 1.5, uint64_t(0)},
                                                 std::tuple{corner.max[0], corner.max[1], tile}}) {
                const Picked fast = run_pick(*gridded, x, y);
                const Picked full = run_pick(*scanned, x, y);
                ASSERT_TRUE(fast.hit && full.hit);
                EXPECT_EQ(fast.result.geometry, expected);
                EXPECT_EQ(full.result.geometry, expected);
            }
        }
    }
}

TEST(ViewportPick, LatticesGiveRowTimesColumnsPlusColumn) {
    struct Case {
        const char* what;
        PlacementSketch placement;
        double x, y;
        uint64_t repetition;
    };
    // Fixes the child as cell 1, the only cell placed in the scenes built below.
    const auto lattice = [](uint32_t columns, uint32_t rows, Vector2d base, Vector2d column_step, Vector2d row_step) {
        return test_support::lattice(1, base, columns, rows, column_step, row_step);
    };
    // In the first case 1400.5 / 2 gives column 700 and 900.5 / 3 gives row 300. With negative
    // steps the square of column 700 spans -1400 to -1399, so the probe is at -1399.5. With
    // rotated steps, column 3 and row 1 put the instance at (6 - 2, 6 + 2) = (4, 8). Columns with
    // a zero step all cover the point, and the two cases fix which index is reported on and off
    // the unit grid.
    const Case cases[] = {
        {"a million instances", lattice(1000, 1000, at(0, 0), at(2, 0), at(0, 3)), 1400.5, 900.5, 300 * 1000 + 700},
        {"negative steps", lattice(1000, 1000, at(0, 0), at(-2, 0), at(0, -3)), -1399.5, -899.5, 300 * 1000 + 700},
        {"off the unit grid: every instance tested", lattice(40, 30, Vector2d{{0.5, 0.5}}, at(2, 0), at(0, 3)),
         20.5, 60.5, 20 * 40 + 10},
        {"coincident columns: the first", lattice(3, 2, at(0, 0), at(0, 0), at(0, 3)), 0.5, 3.5, 1 * 3 + 0},
        {"coincident columns off the grid: the last", lattice(3, 2, Vector2d{{0.5, 0}}, at(0, 0), at(0, 3)), 0.5,
         3.5, 1 * 3 + 2},
        {"rotated steps", lattice(4, 4, at(0, 0), at(2, 2), at(-2, 2)), 2.0 * 3 - 2.0 * 1 + 0.5,
         2.0 * 3 + 2.0 * 1 + 0.5, 1 * 4 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The top cell has no shapes, so the child's square is geometry 0 and the lattice is
        // placement 0, which is why one expected hit serves all cases but for the repetition.
        auto scene = test_support::build_sketch(
            {{"top", {}, {c.placement}}, {"child", {square(0, 0, 0, um, um)}, {}}}, 1);
        ASSERT_TRUE(scene);
        expect_hit(run_pick(*scene, c.x, c.y), Hit{1, 0, 1, {0}, {c.repetition}}, *scene);
    }
}

// A chain of cells each placing the next: the walk is as deep as the hierarchy, and keeps its own
// stack.
TEST(ViewportPick, ADeepHierarchyDoesNotExhaustTheStack) {
    // A walk that recursed once per level would need 200000 nested calls here.
    constexpr uint64_t depth = 200000;
    std::vector<CellSketch> chain(depth + 1);
    // Each cell places only the next one, so placement k belongs to cell k. The cell order also
    // lets build_sketch settle the levels in one changing pass; the reverse order would need a
    // pass per level.
    for (uint64_t k = 0; k < depth; ++k) chain[k].placements = {placed(k + 1)};
    chain[depth].shapes = {square(0, 0, 0, um, um)};
    auto scene = test_support::build_sketch(chain, 1);
    ASSERT_TRUE(scene);
    const Picked picked = run_pick(*scene, 0.5, 0.5);
    ASSERT_TRUE(picked.hit);
    EXPECT_EQ(picked.result.cell, depth);
    EXPECT_EQ(picked.result.depth, depth);
    EXPECT_EQ(picked.result.placement_path.size(), depth);
    // The path runs from the top cell down, so its last entry is the placement owned by the last
    // cell but one.
    EXPECT_EQ(picked.result.placement_path.back(), depth - 1);
    EXPECT_EQ(picked.result.repetition_path, std::vector<uint64_t>(depth, 0));
}

// The raster runs from -11 to 21 µm on both axes, 1 µm past the top cell on each side, so misses
// are compared as well as hits. With the four added points there are 41 * 41 + 4 = 1685.
std::vector<Vector2d> probe_points() {
    std::vector<Vector2d> points;
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j) points.push_back({{-11.0 + 0.8 * i, -11.0 + 0.8 * j}});
    // These reach the overlapping placements, the grid, the point list and the turned child
    // whatever step the raster uses.
    for (const Vector2d p : {Vector2d{{0.5, 0.5}}, Vector2d{{14.5, 3.5}}, Vector2d{{0.3, 10.1}}, Vector2d{{-5.5, -4.5}}})
        points.push_back(p);
    return points;
}

// The parts of a pick that are compared between scenes. Geometry and both paths pin down one
// occurrence, so cell and depth need no fields of their own.
struct Answer {
    bool hit = false;
    uint64_t geometry = 0;
    std::vector<uint64_t> placements;
    std::vector<uint64_t> repetitions;
    friend bool operator==(const Answer&, const Answer&) = default;
};

// Answers stay in the order of the points, so two results can be compared index by index.
std::vector<Answer> answers(const ViewportScene& scene, const std::vector<Vector2d>& points) {
    std::vector<Answer> out;
    for (const Vector2d& p : points) {
        const Picked picked = run_pick(scene, p[0], p[1]);
        EXPECT_TRUE(picked.error.empty()) << picked.error;
        out.push_back({picked.hit, picked.result.geometry, picked.result.placement_path, picked.result.repetition_path});
    }
    return out;
}

TEST(ViewportPick, MappedSceneAnswersAsInMemoryAndReportsDamage) {
    auto memory = hierarchy_scene();
    test_support::SidecarImage image = test_support::make_sidecar_image(*memory, {2});
    const std::vector<Vector2d> points = probe_points();
    const std::vector<Answer> expected = answers(*memory, points);
    {
        // The mapped scene reads the bytes of `image` in place, so the image must outlive it. The
        // inner block ends this mapping before the bytes are damaged.
        auto mapped = test_support::open_mapped_scene(*memory, image, image.bytes.data());
        ASSERT_TRUE(mapped);
        EXPECT_EQ(answers(*mapped, points), expected);
        EXPECT_TRUE(mapped->sidecar_valid());
    }
    // The child's square: unreadable once touched, whichever walk touches it first.
    image.bytes[image.element_offset(sidecar_section_geometries, 2, sidecar_geometry_record_size) + 1] ^= 0x40;
    // Opening succeeds despite the flipped bit, because a chunk's hash is checked when a pick
    // first needs it and not when the scene is opened.
    auto damaged = test_support::open_mapped_scene(*memory, image, image.bytes.data());
    ASSERT_TRUE(damaged);
    const Picked picked = run_pick(*damaged, 0.5, 0.5);
    EXPECT_FALSE(picked.hit);
    EXPECT_EQ(picked.error,
              "Viewport scene sidecar validation failed: "
              "chunk hash check (section 5 geometries, chunk from record 0).");
    // Failed once, failed for every later pick, even one that reads nothing damaged.
    const Picked later = run_pick(*damaged, -9.0, -9.0);
    // The handler is new, so the repeated message shows that the scene remembers its failure.
    EXPECT_FALSE(later.hit);
    EXPECT_EQ(later.error,
              "Viewport scene sidecar validation failed: "
              "chunk hash check (section 5 geometries, chunk from record 0).");
}

// Each change is made after a successful pick has had the placement's chunk checked, so the hash
// check no longer stands in the way and only the check of the single placement can stop the walk.
TEST(ViewportPick, PlacementsRewrittenUnderTheMappingEndThePickWithTheSidecarMessage) {
    // Once its chunk is checked, a placement's bytes are read again on every pick; were they
    // trusted after a rewrite, a self-placement would descend for ever and four billion instances
    // would be tried one by one. The child runs with capped memory and time.
    struct Change {
        const char* what;
        Vector2d at;  // a point whose pick reads the placement
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*apply)(test_support::SidecarImage&);
        const char* message;  // names the placement's check and the record changed
    };
    const Change changes[] = {
        {"the top cell places itself", {{-6.0, 2.0}},
         [](test_support::SidecarImage& image) {
             // Record 0 is the top's first placement; storing 0 as its child makes the top cell
             // contain itself.
             store_le(image.bytes.data() + image.element_offset(sidecar_section_placements, 0, 160) + 8, uint64_t(0));
         },
         "Viewport scene sidecar validation failed: placement check (section 6 placements, record 0)."},
        // Instances 2 µm apart, tried from the last: only the first holds the point.
        {"a quarter-turned child becomes a 65535 x 65535 array", {{-5.5, -4.5}},
         [](test_support::SidecarImage& image) {
             // The array grows to 65535 * 65535 = 4294836225 instances. The steps of 200000.5
             // scene units are not whole numbers, which keeps the array off the unit grid, where a
             // lattice has its instances tested one by one.
             uint8_t* record = image.bytes.data() + image.element_offset(sidecar_section_placements, 4, 160);
             store_le(record + 56, uint32_t(65535));
             store_le(record + 60, uint32_t(65535));
             for (const auto& [offset, value] : {std::pair{104, 200000.5}, {112, 0.0}, {120, 0.0}, {128, 200000.5}})
                 store_le_f64(record + offset, value);
         },
         "Viewport scene sidecar validation failed: placement check (section 6 placements, record 4)."},
    };
    for (const Change& change : changes) {
        // The limits are set inside the probe, which EXPECT_EXIT runs in a child process, so they
        // do not affect the other tests.
        const auto probe = [&] {
            test_support::limit_address_space();
            // An endless walk is ended by the alarm signal, which is not an exit with code 0 and
            // so fails the test.
            alarm(60);
            auto memory = hierarchy_scene();
            test_support::SidecarImage image = test_support::make_sidecar_image(*memory, {});
            auto mapped = test_support::open_mapped_scene(*memory, image, image.bytes.data());
            // This pick must come before the change: it gets the chunk checked while the bytes are
            // intact, and it shows that the point hits in the unchanged scene.
            const bool before = mapped && run_pick(*mapped, change.at[0], change.at[1]).hit && mapped->sidecar_valid();
            change.apply(image);
            const Picked after = run_pick(*mapped, change.at[0], change.at[1]);
            // The exit code is all the parent sees, so it combines the three conditions: a hit
            // before, a miss after, and the exact message.
            std::exit(before && !after.hit && after.error == change.message ? 0 : 1);
        };
        EXPECT_EXIT(probe(), ::testing::ExitedWithCode(0), "") << change.what;
    }
}

TEST(ViewportPick, ThreadsPickingOneSceneAgreeWithOneThread) {
    auto memory = hierarchy_scene();
    test_support::SidecarImage image = test_support::make_sidecar_image(*memory, {2, 4});
    const std::vector<Vector2d> points = probe_points();
    const std::vector<Answer> expected = answers(*memory, points);
    // A fresh mapping, so that the threads also race for the first checks of its chunks.
    auto mapped = test_support::open_mapped_scene(*memory, image, image.bytes.data());
    ASSERT_TRUE(mapped);
    constexpr int thread_count = 8;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed.
    std::vector<std::vector<Answer>> seen(thread_count);
    std::vector<std::thread> threads;
    for (int k = 0; k < thread_count; ++k) {
        // `k` is captured by value because the loop goes on changing it; the rest is captured by
        // reference and stays alive until the joins below.
        threads.emplace_back([&, k] {
            for (int round = 0; round < 4; ++round) {
                std::vector<Answer> mine;
                // Different starting places make the threads touch different chunks first. Thread
                // 2 in round 1, for example, begins at point 2 * 97 + 13 = 207 and wraps round at
                // the end.
                for (uint64_t i = 0; i < points.size(); ++i) {
                    // Each thread walks the points from its own starting place.
                    const uint64_t j = (i + uint64_t(k) * 97 + uint64_t(round) * 13) % points.size();
                    PickResult result;
                    ErrorHandler errors;
                    const bool hit = pick(*mapped, points[j][0], points[j][1], 0, {}, {}, result, errors);
                    // A miss is stored as geometry 0 with empty paths. The expected answers copy
                    // the result as it stands, so the two agree only if a miss leaves those values
                    // in a new PickResult.
                    mine.push_back({hit, hit ? result.geometry : 0, hit ? result.placement_path : std::vector<uint64_t>{},
                                    hit ? result.repetition_path : std::vector<uint64_t>{}});
                }
                // Undoes the shifted start so that answers line up with `expected`. A shift modulo
                // the size reaches each index exactly once, so no slot stays unfilled.
                std::vector<Answer> ordered(points.size());
                for (uint64_t i = 0; i < points.size(); ++i)
                    ordered[(i + uint64_t(k) * 97 + uint64_t(round) * 13) % points.size()] = mine[i];
                seen[k] = ordered;
                // Stops at the first wrong round, leaving its answers in `seen` for the comparison
                // after the join to report.
                if (ordered != expected) return;
            }
        });
    }
    // All threads must have finished before `seen` is read.
    for (std::thread& thread : threads) thread.join();
    for (int k = 0; k < thread_count; ++k) EXPECT_EQ(seen[k], expected) << "thread " << k;
    // Racing first checks must not mark an intact image as damaged.
    EXPECT_TRUE(mapped->sidecar_valid());
}

}  // namespace
}  // namespace tessel::test_viewport_pick
