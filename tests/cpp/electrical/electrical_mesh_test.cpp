// The routing mesh: construction checks and squaring, obstacle and target intake, the bucket grid,
// the quadtree refinement and its limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_mesh.hpp"

namespace tessel::test_electrical_mesh {
namespace {

// Builds small routing meshes and compares their public state with values worked out by hand. A
// mesh goes through a fixed sequence: the constructor checks the rules and squares the bounds,
// obstacles and targets are taken in, then build splits the square into leaf cells and sorts
// obstacle boxes into buckets. Faults arrive as a message in the ErrorHandler passed to each step,
// so the tests read that handler before they trust the mesh. Expected coordinates depend on the
// squared bounds rather than the requested ones, which is why several tests assert the bounds
// first.
Box2i box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return Box2i{{x0, y0}, {x1, y1}}; }

// The corners run counter-clockwise from the lower left when x0 < x1 and y0 < y1, and the second
// member of PolygonRings stays empty, so there are no holes.
Polygon rectangle(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return Polygon(PolygonRings{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {}}, 1);
}

// The datatype comes last so that most cases can leave it at 0. For example, rule(1, 20, 10, 1) is
// layer (1, 1) with width 20 and spacing 10, a different layer from (1, 0).
ElectricalRule rule(uint32_t layer, int64_t width, int64_t spacing, uint32_t datatype = 0) {
    return ElectricalRule{Layer{layer, datatype}, width, spacing};
}

// Leaves must tile the squared bounds: no gaps, no overlaps.
void expect_tiling(const ElectricalMesh& mesh) {
    // With every cell inside the bounds, a gap lowers this sum below the area of the square and an
    // overlap raises it. The sum is kept in 128 bits because the square of a 64-bit side may not
    // fit in 64.
    __int128 area = 0;
    for (const MeshCell& cell : mesh.cells) {
        // Strict comparisons reject empty cells, which would add nothing to the area and so go
        // unnoticed by the sum.
        EXPECT_LT(cell.bounds.min[0], cell.bounds.max[0]);
        EXPECT_LT(cell.bounds.min[1], cell.bounds.max[1]);
        EXPECT_GE(cell.bounds.min[0], mesh.bounds.min[0]);
        EXPECT_LE(cell.bounds.max[0], mesh.bounds.max[0]);
        EXPECT_GE(cell.bounds.min[1], mesh.bounds.min[1]);
        EXPECT_LE(cell.bounds.max[1], mesh.bounds.max[1]);
        // The first factor is widened before the multiplication; widening the finished product
        // would come too late to prevent an overflow.
        area += __int128{cell.bounds.max[0] - cell.bounds.min[0]} * (cell.bounds.max[1] - cell.bounds.min[1]);
    }
    const int64_t side = mesh.bounds.max[0] - mesh.bounds.min[0];
    EXPECT_TRUE(area == __int128{side} * side);
}

// One constructor call and the exact message it must leave; the name labels a failing case in the
// trace.
struct ConstructionCase {
    const char* name;
    std::vector<ElectricalRule> rules;
    Box2i bounds;
    uint32_t depth;
    const char* message;  // empty: accepted
};

TEST(ElectricalMeshConstruction, ChecksInOrderAndReportsOneMessage) {
    // The 32 rules use layers 0 to 31 and the extra one uses layer 40, so no layer repeats and the
    // count alone decides between acceptance and rejection.
    std::vector<ElectricalRule> rules32;
    for (uint32_t i = 0; i < 32; ++i) rules32.push_back(rule(i, 10, 10));
    std::vector<ElectricalRule> rules33 = rules32;
    rules33.push_back(rule(40, 10, 10));
    const Box2i good = box(0, 0, 1000, 1000);
    // Several rows carry more than one fault to pin the order of the checks: {} with depth 99 must
    // report the missing rules, and a rule with width -1 and spacing -1 must report the width.
    // Depth -1 arrives as 4294967295 because the parameter is unsigned, so the upper limit catches
    // it. The oversized bounds span 2^63 units, one more than int64_t can hold.
    const std::vector<ConstructionCase> cases = {
        {"no rules", {}, good, 0, "Electrical routing requires at least one routing layer."},
        {"33 rules", rules33, good, 0, "Electrical routing supports at most 32 routing layers."},
        {"32 rules", rules32, good, 0, ""},
        {"depth 25", {rule(1, 10, 10)}, good, 25, "Mesh depth must be between 0 and 24."},
        {"depth -1 wrapped", {rule(1, 10, 10)}, good, static_cast<uint32_t>(-1),
         "Mesh depth must be between 0 and 24."},
        {"depth 24", {rule(1, 10, 10)}, good, 24, ""},
        {"flat x", {rule(1, 10, 10)}, box(5, 0, 5, 1000), 0, "Electrical routing bounds must have positive area."},
        {"inverted y", {rule(1, 10, 10)}, box(0, 10, 1000, 0), 0, "Electrical routing bounds must have positive area."},
        {"negative width", {rule(1, 10, 10), rule(2, -1, -1)}, good, 0, "Routing width may not be negative."},
        {"negative spacing", {rule(1, 10, -1)}, good, 0, "Routing spacing may not be negative."},
        {"same layer", {rule(1, 10, 10), rule(1, 20, 10)}, good, 0, "Each routing layer may carry only one rule."},
        {"other datatype", {rule(1, 10, 10), rule(1, 20, 10, 1)}, good, 0, ""},
        // The rule order decides which fault is reported first.
        {"first rule first", {rule(1, 10, -1), rule(1, -5, 0)}, good, 0, "Routing spacing may not be negative."},
        {"rules before depth", {}, good, 99, "Electrical routing requires at least one routing layer."},
        {"bounds too large", {rule(1, 10, 10)}, box(-(int64_t{1} << 62), 0, int64_t{1} << 62, 10), 0,
         "Electrical routing bounds are too large."},
    };
    for (const ConstructionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new handler for each case keeps a message from an earlier row out of the comparison.
        ErrorHandler errors;
        ElectricalMesh mesh(c.rules, c.bounds, c.depth, errors);
        EXPECT_EQ(errors.message, c.message);
        EXPECT_TRUE(errors.warnings.empty());
        EXPECT_EQ(mesh.rules.size(), c.rules.size());
        // A rejected mesh keeps its rules but has no obstacle lists, so indexing obstacles by rule
        // is valid only after a successful construction. The test on *c.message is true when the
        // expected message is not empty.
        EXPECT_EQ(mesh.obstacles.size(), *c.message ? 0u : c.rules.size());
    }
}

TEST(ElectricalMeshConstruction, SquaresTheBoundsToThePitchLevel) {
    ErrorHandler errors;
    ElectricalMesh mesh({rule(1, 10000, 10000)}, box(0, 0, 300000, 100000), 2, errors);
    ASSERT_FALSE(errors.has_error());
    // The pitch is width plus spacing: 10000 + 10000.
    EXPECT_EQ(mesh.max_pitch, 20000);
    // The longer extent, 300000, becomes the side and the centre stays at (150000, 50000). Half
    // the side is 150000, so y runs from 50000 - 150000 to 50000 + 150000.
    EXPECT_EQ(mesh.bounds, box(0, -100000, 300000, 200000));

    // A side below twice the pitch keeps level 0 and its odd extent; centre and half truncate
    // toward zero: cx = -7 / 2 = -3, cy = -3 / 2 = -1, half = 3.
    ElectricalMesh odd({rule(1, 0, 50), rule(2, 10, 10)}, box(-7, -3, 0, 0), 0, errors);
    ASSERT_FALSE(errors.has_error());
    EXPECT_EQ(odd.max_pitch, 20);  // the zero-width rule takes no part
    // The upper corner is the lower one plus the full side of 7, not centre plus half: -3 - 3 = -6
    // and -6 + 7 = 1 along x, -1 - 3 = -4 and -4 + 7 = 3 along y. Adding the truncated half
    // instead would lose a unit.
    EXPECT_EQ(odd.bounds, box(-6, -4, 1, 3));

    // Without a pitch the side becomes a multiple of 2^24.
    ElectricalMesh flat({rule(1, 0, 500)}, box(0, 0, 10, 10), 0, errors);
    ASSERT_FALSE(errors.has_error());
    EXPECT_EQ(flat.max_pitch, 0);
    // A side of 2^24 can be halved 24 times and still give whole units, which the depth 24 limit
    // test below relies on.
    EXPECT_EQ(flat.bounds.max[0] - flat.bounds.min[0], int64_t{1} << 24);
}

// Depth 5 permits splitting but does not force it: without an outline or a target the root square
// stays the single leaf.
TEST(ElectricalMeshBuild, EmptyMeshIsOneCell) {
    ErrorHandler errors;
    ElectricalMesh mesh({rule(1, 10, 10)}, box(0, 0, 100, 60), 5, errors);
    mesh.build(errors);
    ASSERT_FALSE(errors.has_error());
    ASSERT_EQ(mesh.cells.size(), 1u);
    EXPECT_EQ(mesh.cells[0].bounds, mesh.bounds);
    EXPECT_EQ(mesh.cells[0].depth, 0);
    EXPECT_FALSE(mesh.cells[0].target);
    EXPECT_EQ(mesh.bucket_count, 1);
}

TEST(ElectricalMeshBuild, TargetOnSharedEdgeFlagsBothCells) {
    ErrorHandler errors;
    ElectricalMesh mesh({rule(1, 10, 10)}, box(0, 0, 100, 100), 0, errors);
    // The cell coordinates expected below hold only while squaring leaves these bounds unchanged.
    ASSERT_EQ(mesh.bounds, box(0, 0, 100, 100));
    // The point lies on x = 50, the edge between the two lower quadrants, and cells count as
    // closed, so both sides must be flagged. The mesh depth of 0 does not prevent the splits that
    // a target asks for.
    mesh.add_target(50, 10, errors);
    mesh.build(errors);
    ASSERT_FALSE(errors.has_error());
    expect_tiling(mesh);
    std::vector<Box2i> flagged;
    for (const MeshCell& cell : mesh.cells)
        if (cell.target) flagged.push_back(cell.bounds);
    // The pitch is 20, so a cell of side 50 still splits (50 >= 40) and one of side 25 does not.
    // The root gives four quadrants and the two lower ones give four cells each, which makes 2 + 4
    // + 4 = 10 leaves.
    EXPECT_EQ(flagged, (std::vector<Box2i>{box(25, 0, 50, 25), box(50, 0, 75, 25)}));
    // Target cells stop once narrower than twice the pitch; the rest stays at the coarsest level.
    EXPECT_EQ(mesh.cells.size(), 10u);
    EXPECT_EQ(mesh.cells.front().bounds, box(0, 0, 25, 25));  // depth-first: lower left first
}

TEST(ElectricalMeshBuild, ObstacleOutlinesRefineToTheDepthAndCoveredCellsStay) {
    ErrorHandler errors;
    const int64_t side = 1 << 12;
    // Covering the whole area: nothing is crossed, nothing splits.
    ElectricalMesh covered({rule(1, 2, 2)}, box(0, 0, side, side), 4, errors);
    // The rectangle reaches 10 units past each edge and its spacing adds 2 more, so its outline
    // lies wholly outside the mesh and meets no cell.
    covered.add_obstacles(Layer{1, 0}, {rectangle(-10, -10, side + 10, side + 10)}, errors);
    covered.build(errors);
    ASSERT_FALSE(errors.has_error());
    EXPECT_EQ(covered.cells.size(), 1u);

    // A small obstacle near a corner: only cells meeting its grown outline reach depth 4.
    ElectricalMesh corner({rule(1, 2, 2)}, box(0, 0, side, side), 4, errors);
    ASSERT_EQ(corner.bounds, box(0, 0, side, side));
    corner.add_obstacles(Layer{1, 0}, {rectangle(100, 100, 200, 200)}, errors);
    corner.build(errors);
    ASSERT_FALSE(errors.has_error());
    expect_tiling(corner);
    // The first index is the rule and the second the obstacle within that rule. The stored box is
    // already grown by the spacing of 2: 100 - 2 = 98 and 200 + 2 = 202.
    const Box2i grown = corner.obstacle_boxes[0][0];
    EXPECT_EQ(grown, box(98, 98, 202, 202));
    int deepest = 0;
    for (const MeshCell& cell : corner.cells) {
        // Both extents are closed, so a cell that merely shares an edge or a corner with the grown
        // box counts as touching.
        const bool touches = !(cell.bounds.max[0] < grown.min[0] || grown.max[0] < cell.bounds.min[0] ||
                               cell.bounds.max[1] < grown.min[1] || grown.max[1] < cell.bounds.min[1]);
        if (touches) {
            EXPECT_EQ(cell.depth, 4);
        }
        deepest = std::max(deepest, cell.depth);
    }
    // Shows that some cell did reach the requested depth and that none went beyond it; the check
    // inside the loop would also pass if no cell touched the box.
    EXPECT_EQ(deepest, 4);
    // Depth 4 means 16 x 16 cells of side 256; the obstacle sits in the first one alone, whose
    // ancestors' siblings stay whole: 4 levels x 3 siblings + the cell itself.
    EXPECT_EQ(corner.cells.size(), 13u);

    // The same obstacle on a zero-width rule refines nothing.
    ElectricalMesh zero({rule(1, 2, 2), rule(2, 0, 2)}, box(0, 0, side, side), 4, errors);
    // Layer 1 still gives the mesh a pitch of 4, so there is room to split; it is the zero width
    // of the obstacle's own rule that keeps the root whole.
    zero.add_obstacles(Layer{2, 0}, {rectangle(100, 100, 300, 300)}, errors);
    zero.build(errors);
    ASSERT_FALSE(errors.has_error());
    EXPECT_EQ(zero.cells.size(), 1u);
}

TEST(ElectricalMeshObstacles, KeptWhenTheGrownBoxTouchesTheBounds) {
    ErrorHandler errors;
    ElectricalMesh mesh({rule(1, 10, 10)}, box(0, 0, 100, 100), 0, errors);
    ASSERT_EQ(mesh.bounds, box(0, 0, 100, 100));
    // Two pairs, one unit apart, on either side of the limit with spacing 10. The left edge at 110
    // grows to 100 and touches the bounds, while 111 grows to 101 and misses. The upper corner
    // (-10, -10) grows to (0, 0) and touches, while a top of -11 grows to -1 and misses.
    mesh.add_obstacles(Layer{1, 0},
                       {rectangle(110, 0, 120, 10), rectangle(111, 0, 120, 10), rectangle(-30, -30, -10, -10),
                        rectangle(-30, -31, -10, -11)},
                       errors);
    ASSERT_FALSE(errors.has_error());
    ASSERT_EQ(mesh.obstacles[0].size(), 2u);
    EXPECT_EQ(mesh.obstacle_boxes[0], (std::vector<Box2i>{box(100, -10, 130, 20), box(-40, -40, 0, 0)}));

    // Obstacles are stored per rule, so a layer without a rule has no list to go to and is
    // reported by number and datatype.
    mesh.add_obstacles(Layer{3, 0}, {rectangle(0, 0, 10, 10)}, errors);
    EXPECT_EQ(errors.message, "Layer (3, 0) is not a routing layer.");
}

TEST(ElectricalMeshTargets, OutsideTheSquaredBoundsIsAnError) {
    ErrorHandler errors;
    ElectricalMesh mesh({rule(1, 10, 10)}, box(0, 0, 100, 100), 0, errors);
    mesh.add_target(100, 0, errors);  // the boundary is inside
    EXPECT_FALSE(errors.has_error());
    mesh.add_target(150000, -2000000, errors);
    // Messages give coordinates divided by 100000: 150000 becomes 1.5 and -2000000 becomes -20.
    EXPECT_EQ(errors.message, "Routing target (1.5, -20) lies outside the routing bounds.");
    // The rejected target is not stored; the earlier one on the boundary remains.
    EXPECT_EQ(mesh.targets, (std::vector<Vector2i>{{100, 0}}));

    // A separate handler, since the first one already holds a message.
    ErrorHandler tiny;
    mesh.add_target(-1, 50, tiny);
    EXPECT_EQ(tiny.message, "Routing target (-1e-05, 0.0005) lies outside the routing bounds.");
}

TEST(ElectricalMeshBuild, RefusesChangesOnceBuilt) {
    ErrorHandler errors;
    ElectricalMesh mesh({rule(1, 10, 10)}, box(0, 0, 100, 100), 0, errors);
    mesh.build(errors);
    ASSERT_FALSE(errors.has_error());
    // Lambdas without captures convert to plain function pointers, so one table can hold all three
    // steps. The target and the rectangle lie within the bounds on a known layer, so the built
    // state is the one reason left to refuse them.
    const std::vector<std::pair<void (*)(ElectricalMesh&, ErrorHandler&), const char*>> steps = {
        {[](ElectricalMesh& m, ErrorHandler& e) { m.build(e); }, "Mesh is already built."},
        {[](ElectricalMesh& m, ErrorHandler& e) { m.add_target(1, 1, e); },
         "Targets may not be added to a mesh that is already built."},
        {[](ElectricalMesh& m, ErrorHandler& e) { m.add_obstacles(Layer{1, 0}, {rectangle(0, 0, 5, 5)}, e); },
         "Obstacles may not be added to a mesh that is already built."},
    };
    for (const auto& [step, message] : steps) {
        ErrorHandler late;
        step(mesh, late);
        EXPECT_EQ(late.message, message);
    }
    // A refused step must leave the mesh as it was: the check comes before any change to the
    // cells, targets or obstacles.
    EXPECT_EQ(mesh.cells.size(), 1u);
    EXPECT_TRUE(mesh.targets.empty());
    EXPECT_TRUE(mesh.obstacles[0].empty());
}

TEST(ElectricalMeshBuckets, GridSizeFollowsTheObstacleCount) {
    const int64_t side = 1 << 10;
    struct Case {
        std::size_t obstacles;
        int32_t n;
    };
    // The counts sit at the steps of the grid size. In these cases n is the smallest power of two
    // with 4 * n * n at least the obstacle count: 16 obstacles fit n = 2, 17 need n = 4, and 4097
    // is one more than the 4 * 32 * 32 = 4096 that n = 32 would take.
    for (const Case& c : {Case{4, 1}, Case{5, 2}, Case{16, 2}, Case{17, 4}, Case{4097, 64}}) {
        SCOPED_TRACE(c.obstacles);
        ErrorHandler errors;
        // Obstacles of the zero-width rule count as well.
        ElectricalMesh mesh({rule(1, 4, 4), rule(2, 0, 0)}, box(0, 0, side, side), 0, errors);
        std::vector<Polygon> polygons;
        // Squares of side 4 are set 16 apart, 64 to a row. The 4097th starts at y = 1024, on the
        // upper bound, and is still kept because its grown box begins at 1020.
        for (std::size_t i = 0; i < c.obstacles; ++i) {
            const int64_t x = static_cast<int64_t>(i % 64) * 16;
            const int64_t y = static_cast<int64_t>(i / 64) * 16;
            polygons.push_back(rectangle(x, y, x + 4, y + 4));
        }
        // One obstacle goes to the zero-width rule and the rest to the other. If the first were
        // not counted, 5, 17 and 4097 would each fall back to the next smaller grid.
        mesh.add_obstacles(Layer{2, 0}, {polygons.begin(), polygons.begin() + 1}, errors);
        mesh.add_obstacles(Layer{1, 0}, {polygons.begin() + 1, polygons.end()}, errors);
        mesh.build(errors);
        ASSERT_FALSE(errors.has_error());
        EXPECT_EQ(mesh.bucket_count, c.n);
        // A single bucket would list everything, so no lists are stored and readers must check
        // bucket_count before they index buckets.
        if (c.n == 1) {
            EXPECT_TRUE(mesh.buckets.empty());
            continue;
        }
        const std::size_t n = static_cast<std::size_t>(c.n);
        // Each rule has its own n x n block, laid out by rule, then row, then column.
        ASSERT_EQ(mesh.buckets.size(), 2 * n * n);
        // The division rounds up so that n buckets always cover the whole side.
        EXPECT_EQ(mesh.bucket_size, (side + c.n - 1) / c.n);
        if (n > 4) continue;  // the full check below is quadratic
        // Every box is listed, ascending, in exactly the buckets its box spans.
        for (std::size_t r = 0; r < 2; ++r) {
            for (std::size_t k = 0; k < mesh.obstacle_boxes[r].size(); ++k) {
                const Box2i& b = mesh.obstacle_boxes[r][k];
                // The bounds start at 0 here, so a coordinate is already an offset. Grown boxes
                // may stick out of the mesh: -4 belongs to bucket 0, and anything past the end to
                // the last bucket.
                const auto cell = [&](int64_t v) {
                    return v < 0 ? std::size_t{0}
                                 : std::min<std::size_t>(static_cast<std::size_t>(v / mesh.bucket_size), n - 1);
                };
                for (std::size_t row = 0; row < n; ++row) {
                    for (std::size_t col = 0; col < n; ++col) {
                        const std::vector<int32_t>& bucket = mesh.buckets[r * n * n + row * n + col];
                        EXPECT_TRUE(std::is_sorted(bucket.begin(), bucket.end()));
                        const bool listed =
                            std::find(bucket.begin(), bucket.end(), static_cast<int32_t>(k)) != bucket.end();
                        // With 17 obstacles the last one starts at x = 256 and its grown box
                        // covers 252 to 264. Buckets are 256 wide, so it spans columns 0 and 1 and
                        // must be listed in both.
                        const bool spanned = cell(b.min[0]) <= col && col <= cell(b.max[0]) &&
                                             cell(b.min[1]) <= row && row <= cell(b.max[1]);
                        EXPECT_EQ(listed, spanned);
                    }
                }
            }
        }
    }
}

// With every width 0 nothing limits how far a target cell splits but the depth 24 and the unit
// cell; the mesh must still end.
TEST(ElectricalMeshLimits, ZeroWidthRulesStopAtDepth24) {
    ErrorHandler errors;
    ElectricalMesh mesh({rule(1, 0, 0), rule(2, 0, 7)}, box(0, 0, 1000, 1000), 3, errors);
    // The two targets are one unit apart, so they can be told apart only by cells of one unit.
    mesh.add_target(333, 777, errors);
    mesh.add_target(334, 777, errors);
    mesh.build(errors);
    ASSERT_FALSE(errors.has_error());
    expect_tiling(mesh);
    int deepest = 0;
    int target_cells = 0;
    for (const MeshCell& cell : mesh.cells) {
        deepest = std::max(deepest, cell.depth);
        target_cells += cell.target;
    }
    // The mesh was given depth 3, yet target cells go on to 24: that argument does not limit them,
    // and with no pitch the fixed depth limit has to.
    EXPECT_EQ(deepest, 24);
    // Side 2^24 at depth 24 leaves cells of one unit: the two targets lie in neighbouring cells,
    // and the point on their shared edge flags both.
    EXPECT_GE(target_cells, 2);
}

TEST(ElectricalMeshLimits, CellCountIsCapped) {
    ErrorHandler errors;
    // Width 1 and spacing 0 let cells of two units split; a large obstacle's outline at depth 24
    // would need tens of millions of cells.
    const int64_t side = int64_t{1} << 25;
    ElectricalMesh mesh({rule(1, 1, 0)}, box(0, 0, side, side), 24, errors);
    // The spacing is 0, so the outline stays 3 units inside the bounds and crosses cells all the
    // way round. Its length is about 4 * 2^25 units, which at two units a cell is some 67 million
    // cells, far above the cap of 2^21 = 2097152.
    mesh.add_obstacles(Layer{1, 0}, {rectangle(3, 3, side - 3, side - 3)}, errors);
    mesh.build(errors);
    EXPECT_EQ(errors.message, "The electrical routing mesh needs more than 2097152 cells; lower the mesh depth.");
    // Hitting the cap discards the cells made so far, so a failed build leaves no partial mesh
    // behind.
    EXPECT_TRUE(mesh.cells.empty());
}

}  // namespace
}  // namespace tessel::test_electrical_mesh
