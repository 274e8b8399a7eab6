// The 90-degree route gives exactly what one arbitrary-angle engine run gives on axis-parallel
// operands, and stays exact far beyond that engine's extent.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "boolean_test_support.hpp"
#include "geometry/boolean_engines.hpp"
#include "geometry/polygon_boolean.hpp"
#include "kernel_test_support.hpp"

namespace tessel::boolean_test::test_manhattan_boolean {
namespace {

using kernel_test::box;
using kernel_test::reversed;

// The frame that `boolean_rings` and the reference use: the centre of the joint box (floor).
EngineFrame centre_frame(const Polygons& a, const Polygons& b) {
    const JointBox box = joint_box(a, b);
    // Without points there is no centre to take, so the default frame stands in.
    return box.empty ? EngineFrame{} : box.centre();
}

// The larger side of the joint box.
int64_t joint_span(const Polygons& a, const Polygons& b) {
    // Two tests divide by this span to find a scale, so their scenes must not shrink to a single
    // point.
    const JointBox box = joint_box(a, b);
    return int64_t(std::max(box.hi_x - box.lo_x, box.hi_y - box.lo_y));
}

EngineResult manhattan(const Polygons& a, const Polygons& b, int32_t operation) {
    // This calls the 90-degree route directly and reads the grid from the global configuration, so
    // the guard active in the test decides the snapping.
    return manhattan_boolean(rings_refs(a), rings_refs(b), operation, centre_frame(a, b), global_config.grid);
}

// The closing vertex of each polygon is the greatest vertex of its outer ring before snapping;
// with the unit grid nothing moves, so it is the greatest vertex of the stored outer ring.
void expect_closing_vertices(const EngineResult& result, const std::string& label) {
    // A failed ASSERT leaves only this helper, not the test that called it. It is needed here
    // because the loop indexes both vectors with the same i.
    ASSERT_EQ(result.closing.size(), result.polygons.size()) << label;
    for (std::size_t i = 0; i < result.polygons.size(); ++i) {
        const Ring& outer = result.polygons[i].vertices;
        ASSERT_FALSE(outer.empty()) << label;
        // Greatest means largest x, then largest y: for box(0, 0, 10, 10) it is (10, 10).
        const Vector2i top = *std::max_element(outer.begin(), outer.end(), [](const Vector2i& p, const Vector2i& q) {
            return p[0] != q[0] ? p[0] < q[0] : p[1] < q[1];
        });
        EXPECT_EQ(result.closing[i], (ClosingVertex{top[0], top[1]})) << label << ": polygon " << i;
        // This pins the starting point of the stored ring too: a ring with the right cycle of
        // vertices but another first vertex fails.
        EXPECT_EQ(outer.back(), top) << label << ": the stored ring ends at the closing vertex";
        if (i > 0) {
            // The order is strict, so two polygons sharing one closing vertex fail as well.
            EXPECT_LT(result.closing[i - 1], result.closing[i]) << label << ": polygon order";
        }
    }
}

// Callers must have the unit grid in force, because expect_closing_vertices relies on vertices
// that did not move. Tests on coarser grids call expect_identical themselves.
void expect_same_as_one_run(const Polygons& a, const Polygons& b, const std::string& label) {
    for (int32_t op = 0; op < 4; ++op) {
        const std::string name = label + ", operation " + std::to_string(op);
        const EngineResult result = manhattan(a, b, op);
        expect_identical(result.polygons, one_run_boolean(a, b, op), name);
        expect_closing_vertices(result, name);
    }
}

// Axis-parallel rings of any shape on a small lattice: self-crossing, doubling back on themselves,
// with repeated and collinear vertices, two-point and one-point rings, holes anywhere.
Ring random_manhattan_ring(std::mt19937_64& rng, int64_t cells, int64_t step) {
    // Draws a multiple of step from 0 to cells * step, both ends included. The small range makes
    // coordinates coincide often, which is what produces shared edges and touching corners.
    auto at = [&] { return int64_t(rng() % uint64_t(cells + 1)) * step; };
    const int corners = 1 + int(rng() % 5);
    std::vector<int64_t> xs, ys;
    for (int i = 0; i < corners; ++i) {
        xs.push_back(at());
        ys.push_back(at());
    }
    Ring ring;
    // Corner i adds its own point and then (next x, own y), so edges alternate between horizontal
    // and vertical. The index wraps, which makes the closing edge vertical too. Corners (0, 0) and
    // (30, 20) give (0, 0), (30, 0), (30, 20), (0, 20).
    for (int i = 0; i < corners; ++i) {
        ring.push_back({{xs[i], ys[i]}});
        if (rng() % 6 == 0) ring.push_back({{xs[i], ys[i]}});                                // repeated
        // The midpoint of the horizontal edge that starts here. Integer division may round it, but
        // it stays on the edge because y is unchanged.
        if (rng() % 6 == 0) ring.push_back({{(xs[i] + xs[(i + 1) % corners]) / 2, ys[i]}});  // collinear
        ring.push_back({{xs[(i + 1) % corners], ys[i]}});
    }
    // With one corner the wrapped index is 0 again, so all points pushed are equal. There are at
    // least two of them, so the resize only ever shortens the ring.
    if (corners == 1 && rng() % 2 == 0) ring.resize(rng() % 3);  // two, one or no points
    return ring;
}

Polygons random_manhattan_polygons(uint64_t seed, int count, int64_t cells, int64_t step) {
    // The helpers take raw generator output modulo a bound instead of a standard distribution,
    // whose results differ between libraries, so the seed in a failure label reproduces the scene.
    std::mt19937_64 rng(seed);
    Polygons result;
    for (int i = 0; i < count; ++i) {
        PolygonRings polygon{random_manhattan_ring(rng, cells, step), {}};
        // Zero to two holes, drawn independently of the outer ring, so they may cross it, lie
        // outside it or overlap each other.
        for (int h = int(rng() % 3); h > 0; --h) polygon.holes.push_back(random_manhattan_ring(rng, cells, step));
        result.push_back(std::move(polygon));
    }
    return result;
}

TEST(ManhattanBoolean, DegenerateRingsMatchOneRun) {
    kernel_test::ConfigGuard guard(1, 1);
    // One to four polygons meet one to three on a lattice of 4 to 6 cells, so no coordinate
    // exceeds 60. The offset of 5000 keeps the second operand's seeds apart from those of the
    // first.
    for (uint64_t seed = 1; seed <= 300; ++seed)
        expect_same_as_one_run(random_manhattan_polygons(seed, 1 + seed % 4, 4 + seed % 3, 10),
                               random_manhattan_polygons(seed + 5000, 1 + seed % 3, 4 + seed % 3, 10),
                               "degenerate seed " + std::to_string(seed));
}

TEST(ManhattanBoolean, RandomRectanglesMatchOneRun) {
    kernel_test::ConfigGuard guard(1, 1);
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        // Dense (each rectangle overlaps many) and sparse (mostly apart, some touching).
        expect_same_as_one_run(random_rectangles(seed, 120, 1000, 20, 250),
                               random_rectangles(seed + 100, 120, 1000, 20, 250), "dense seed " + std::to_string(seed));
        expect_same_as_one_run(random_rectangles(seed, 150, 4000, 5, 60, 5),
                               random_rectangles(seed + 100, 150, 4000, 5, 60, 5),
                               "sparse seed " + std::to_string(seed));
    }
}

TEST(ManhattanBoolean, LatticeScenesMatchOneRun) {
    kernel_test::ConfigGuard guard(1, 1);
    for (uint64_t seed = 1; seed <= 60; ++seed)
        expect_same_as_one_run(lattice_manhattan(seed, 12, 60, 10), lattice_manhattan(seed + 1000, 12, 60, 10),
                               "lattice seed " + std::to_string(seed));
}

TEST(ManhattanBoolean, SeparatedScenesMatchOneRun) {
    kernel_test::ConfigGuard guard(1, 1);
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        // Odd seeds pass 0 and even seeds 1 as the third argument, so each value gets two of the
        // four seeds.
        const auto [a, b] = separated_scenes(seed, 25, seed % 2 == 0 ? 1 : 0, true);
        expect_same_as_one_run(a, b, "scenes seed " + std::to_string(seed));
    }
}

TEST(ManhattanBoolean, RecognisesAxisParallelOperands) {
    struct Case {
        const char* name;
        std::vector<PolygonRings> polygons;
        bool manhattan;
    };
    // The false cases put the slanted edge in different places: inside the ring, in a hole, in a
    // later polygon, or on the closing edge, as from (1, 3) back to (0, 0), which a scan of
    // consecutive stored vertices alone would miss. A ring with no points or one point has no
    // slanted edge and so counts as axis-parallel.
    const std::vector<Case> cases = {
        {"rectangle", {{box(0, 0, 4, 3), {}}}, true},
        {"clockwise with collinear and repeated vertices",
         {{{{{0, 0}}, {{0, 3}}, {{0, 3}}, {{2, 3}}, {{4, 3}}, {{4, 0}}}, {}}},
         true},
        {"closing edge diagonal", {{{{{0, 0}}, {{4, 0}}, {{4, 3}}, {{1, 3}}}, {}}}, false},
        {"one diagonal edge inside", {{{{{0, 0}}, {{4, 0}}, {{5, 3}}, {{0, 3}}}, {}}}, false},
        {"hole diagonal", {{box(0, 0, 9, 9), {{{{1, 1}}, {{3, 1}}, {{1, 3}}}}}}, false},
        {"hole axis-parallel", {{box(0, 0, 9, 9), {reversed(box(1, 1, 3, 3))}}}, true},
        {"no points", {{{}, {}}}, true},
        {"one point", {{{{{5, 7}}}, {}}}, true},
        {"two points along an axis", {{{{{5, 7}}, {{5, 9}}}, {}}}, true},
        {"two points diagonal", {{{{{5, 7}}, {{6, 9}}}, {}}}, false},
        {"one polygon of several diagonal", {{box(0, 0, 1, 1), {}}, {{{{0, 0}}, {{2, 0}}, {{0, 2}}}, {}}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_manhattan(rings_refs(c.polygons)), c.manhattan) << c.name;
    // Null entries are skipped.
    const PolygonRings square{box(0, 0, 1, 1), {}};
    EXPECT_TRUE(is_manhattan(RingsRefs{nullptr, &square, nullptr}));
}

// A lone rectangle comes back as the engine gives it alone, whatever its orientation, first corner,
// grid or place; any other lone polygon is left to the engine.
TEST(ManhattanBoolean, LoneRectangleAsTheEngineGivesIt) {
    std::mt19937_64 rng(11);
    const int64_t far = int64_t(1) << 61;
    for (const int64_t grid : {1, 7, 100}) {
        kernel_test::ConfigGuard guard(grid, grid);
        for (int i = 0; i < 400; ++i) {
            // Sides down to a unit, so that snapping collapses some of them.
            const int64_t base = i % 4 == 0 ? (i % 8 == 0 ? far : -far) : int64_t(rng() % 1000);
            // i % 8 of 0 puts the rectangle near 2^61, 4 puts it near -2^61, and the others start
            // below 1000. Subtracting for y0 also brings in negative coordinates close to the
            // origin.
            const int64_t x0 = base + int64_t(rng() % 500), y0 = base - int64_t(rng() % 500);
            // The added 1 keeps the sides non-zero before snapping, since zero width or height is
            // refused further down. On a grid of 100, sides at 203 and 209 land on the same
            // multiple and the rectangle disappears.
            const int64_t x1 = x0 + 1 + int64_t(rng() % (i % 3 == 0 ? 10 : 300));
            const int64_t y1 = y0 + 1 + int64_t(rng() % (i % 5 == 0 ? 10 : 300));
            Ring ring = box(x0, y0, x1, y1);
            if (rng() % 2) ring = reversed(ring);
            // Two orientations times four starting corners cover the eight ways to list a
            // rectangle.
            std::rotate(ring.begin(), ring.begin() + std::ptrdiff_t(rng() % 4), ring.end());
            const Polygons alone = {{ring, {}}};
            const std::string label = "rectangle " + std::to_string(i) + ", grid " + std::to_string(grid);
            EngineResult fast;
            // A rectangle that snapping will collapse must still be accepted here; the comparison
            // below then checks what came out for it.
            ASSERT_TRUE(lone_rectangle(alone[0], GridRounder(grid), fast)) << label;
            // With an empty second operand these three operations all leave the first operand's
            // region as it is, so one fast result has to match each of them.
            for (const int32_t op : {boolean_union, boolean_symmetric_difference, boolean_difference}) {
                const EngineResult engine = manhattan(alone, {}, op);
                expect_identical(fast.polygons, engine.polygons, label + ", operation " + std::to_string(op));
                EXPECT_EQ(fast.closing, engine.closing) << label;
            }
        }
    }
    // Several of these have exactly four vertices, so counting vertices is not enough to tell a
    // rectangle. The crossing one even uses the four corners of a rectangle, only in another
    // order.
    const std::vector<std::pair<const char*, PolygonRings>> others = {
        {"holed", {box(0, 0, 9, 9), {reversed(box(1, 1, 3, 3))}}},
        {"holed with an empty hole", {box(0, 0, 9, 9), {Ring{}}}},
        {"repeated corner", {{{{0, 0}}, {{4, 0}}, {{4, 0}}, {{4, 3}}}, {}}},
        {"zero width", {box(2, 0, 2, 5), {}}},
        {"zero height", {box(0, 2, 5, 2), {}}},
        {"collinear fifth vertex", {{{{0, 0}}, {{2, 0}}, {{4, 0}}, {{4, 3}}, {{0, 3}}}, {}}},
        {"slanted side", {{{{0, 0}}, {{4, 0}}, {{5, 3}}, {{0, 3}}}, {}}},
        {"crossing itself", {{{{0, 0}}, {{4, 0}}, {{0, 3}}, {{4, 3}}}, {}}},
        {"doubling back", {{{{0, 0}}, {{4, 0}}, {{0, 0}}, {{0, 3}}}, {}}},
        {"three corners", {{{{0, 0}}, {{4, 0}}, {{4, 3}}}, {}}},
        {"no points", {{}, {}}},
    };
    for (const auto& [name, polygon] : others) {
        EngineResult out;
        EXPECT_FALSE(lone_rectangle(polygon, GridRounder(1), out)) << name;
        // A refusal must leave the output untouched, not half filled.
        EXPECT_TRUE(out.polygons.empty() && out.closing.empty()) << name;
    }
}

// Small scenes whose answer turns on how the engine treats touching and degenerate input.
TEST(ManhattanBoolean, TouchingAndDegenerateScenesMatchOneRun) {
    struct Scene {
        const char* name;
        Polygons a;
        Polygons b;
    };
    const Ring frame_hole = reversed(box(10, 10, 20, 20));
    // Some scenes depend on how often a ring winds around a point. In the ring winding twice, (8,
    // 8) lies inside two turns, so an even-odd rule and a non-zero rule would disagree there. The
    // spike runs from (10, 5) to (20, 5) and back, enclosing nothing, yet it reaches into the
    // other operand.
    const std::vector<Scene> scenes = {
        {"corners touching across operands", {{box(0, 0, 10, 10), {}}}, {{box(10, 10, 20, 20), {}}}},
        {"corners touching within an operand", {{box(0, 0, 10, 10), {}}, {box(10, 10, 20, 20), {}}}, {}},
        {"chain of corners", {{box(0, 0, 10, 10), {}}, {box(20, 20, 30, 30), {}}}, {{box(10, 10, 20, 20), {}}}},
        {"shared edge", {{box(0, 0, 10, 10), {}}}, {{box(10, 0, 20, 10), {}}}},
        {"shared part of an edge", {{box(0, 0, 10, 10), {}}}, {{box(10, 4, 20, 30), {}}}},
        {"nested frames",
         {{box(0, 0, 30, 30), {frame_hole}}, {box(12, 12, 18, 18), {}}},
         {{box(5, 5, 25, 25), {reversed(box(8, 8, 22, 22))}}}},
        {"island in a hole touching it", {{box(0, 0, 30, 30), {frame_hole}}}, {{box(10, 10, 15, 15), {}}}},
        {"hole touching the outer ring",
         {{box(0, 0, 30, 30), {reversed(box(0, 10, 10, 20))}}},
         {{box(25, 0, 40, 5), {}}}},
        {"hole touching the outer ring at a corner", {{box(0, 0, 30, 30), {reversed(box(10, 0, 20, 10))}}}, {}},
        {"holes touching at a corner",
         {{box(0, 0, 30, 30), {reversed(box(5, 5, 15, 15)), reversed(box(15, 15, 25, 25))}}},
         {{box(40, 0, 50, 10), {}}}},
        {"hole reaching outside its polygon",
         {{box(0, 0, 20, 20), {reversed(box(10, 10, 30, 30))}}},
         {{box(15, 15, 40, 40), {}}}},
        {"hole covered by another polygon of its operand",
         {{box(0, 0, 30, 30), {frame_hole}}, {box(12, 0, 18, 30), {}}},
         {{box(0, 14, 30, 16), {}}}},
        {"holes given counter-clockwise",
         {{box(0, 0, 30, 30), {box(5, 5, 10, 10), box(20, 20, 25, 25)}}},
         {{box(8, 0, 22, 30), {}}}},
        {"clockwise outer rings", {{reversed(box(0, 0, 10, 10)), {}}}, {{reversed(box(5, 5, 15, 15)), {}}}},
        {"repeated and collinear vertices",
         {{{{{0, 0}}, {{0, 0}}, {{5, 0}}, {{10, 0}}, {{10, 10}}, {{10, 10}}, {{3, 10}}, {{0, 10}}, {{0, 5}}}, {}}},
         {{box(5, -5, 15, 5), {}}}},
        {"spike",
         {{{{{0, 0}}, {{10, 0}}, {{10, 5}}, {{20, 5}}, {{10, 5}}, {{10, 10}}, {{0, 10}}}, {}}},
         {{box(15, 0, 25, 10), {}}}},
        {"zero-area rings",
         {{{{{0, 5}}, {{20, 5}}}, {}}, {{{{5, 0}}, {{5, 20}}, {{5, 0}}}, {}}},
         {{box(0, 0, 10, 10), {}}}},
        {"figure eight",
         {{{{{0, 0}}, {{10, 0}}, {{10, 10}}, {{20, 10}}, {{20, 20}}, {{10, 20}}, {{10, 10}}, {{0, 10}}}, {}}},
         {{box(5, 5, 15, 15), {}}}},
        {"ring winding twice",
         {{{{{0, 0}}, {{20, 0}}, {{20, 20}}, {{5, 20}}, {{5, 5}}, {{15, 5}}, {{15, 15}}, {{0, 15}}}, {}}},
         {{box(10, 10, 30, 30), {}}}},
        {"empty second operand", {{box(0, 0, 10, 10), {}}, {box(5, 5, 15, 15), {}}}, {}},
        {"empty first operand", {}, {{box(0, 0, 10, 10), {}}}},
    };
    // Few of the coordinates are multiples of 7, so the second pass moves most vertices and the
    // contacts have to come out of snapping the same way on both sides.
    for (const int64_t grid : {1, 7}) {
        kernel_test::ConfigGuard guard(grid, grid);
        for (const Scene& scene : scenes) {
            const std::string label = std::string(scene.name) + ", grid " + std::to_string(grid);
            for (int32_t op = 0; op < 4; ++op)
                expect_identical(manhattan(scene.a, scene.b, op).polygons, one_run_boolean(scene.a, scene.b, op),
                                 label + ", operation " + std::to_string(op));
        }
    }
}

TEST(ManhattanBoolean, OffGridInputsSnapLikeOneRun) {
    // Slivers narrower than the grid collapse on it the same way.
    kernel_test::ConfigGuard guard(100, 100);
    for (uint64_t seed = 1; seed <= 10; ++seed)
        for (int32_t op = 0; op < 4; ++op) {
            // Only polygons are compared: on a grid of 100 the greatest stored vertex need not be
            // the closing vertex, which is taken before snapping.
            const Polygons a = lattice_manhattan(seed, 12, 600, 30), b = random_rectangles(seed, 12, 600, 10, 200);
            expect_identical(manhattan(a, b, op).polygons, one_run_boolean(a, b, op),
                             "seed " + std::to_string(seed) + ", operation " + std::to_string(op));
        }
}

// Scales first and then shifts: with scale 3 and dx 100, x = 20 becomes 160. The scale must be
// positive to keep the order of coordinates, and the products must fit in 64 bits.
Polygons transformed(const Polygons& polygons, int64_t scale, int64_t dx, int64_t dy) {
    Polygons result = polygons;
    auto move = [&](Ring& ring) {
        for (Vector2i& p : ring) p = {{p[0] * scale + dx, p[1] * scale + dy}};
    };
    for (PolygonRings& p : result) {
        move(p.vertices);
        for (Ring& hole : p.holes) move(hole);
    }
    return result;
}

// Near the arbitrary engine's extent its rounding of ring orientations and of its own predicates
// is in play; the coordinates themselves may lie anywhere.
TEST(ManhattanBoolean, LargeCoordinatesWithinTheEngineExtentMatchOneRun) {
    kernel_test::ConfigGuard guard(1, 1);
    const int64_t far = int64_t(1) << 62;
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        const Polygons a = random_manhattan_polygons(seed, 3, 6, 10), b = lattice_manhattan(seed, 6, 60, 10);
        // Scaled, the scenes reach the engine's extent.
        const int64_t scale = boolean_max_extent / joint_span(a, b) - int64_t(seed);
        // Seeds 1 to 4 give the sign pairs (+, -), (-, +), (+, +) and (-, -), so eight seeds visit
        // each quadrant twice.
        const int64_t dx = seed % 2 ? far : -far, dy = seed % 4 < 2 ? -far : far;
        // The division for the scale rounds down and the seed is then taken off, so the scaled
        // span stays below boolean_max_extent and the one-run reference still applies.
        expect_same_as_one_run(transformed(a, scale, dx, dy), transformed(b, scale, dx, dy),
                               "scaled seed " + std::to_string(seed));
    }
}

// Far beyond the arbitrary engine's extent: axis-parallel booleans commute with scaling by a
// whole factor and with translation, so the wide result is the small one scaled and moved.
TEST(ManhattanBoolean, WideOperandsGiveTheScaledSmallResult) {
    kernel_test::ConfigGuard guard(1, 1);
    const int64_t far = int64_t(1) << 60;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        // Odd seeds use tidy lattice scenes, even seeds the rings that may cross themselves or
        // collapse.
        const Polygons a = seed % 2 ? lattice_manhattan(seed, 10, 60, 10) : random_manhattan_polygons(seed, 4, 6, 10);
        const Polygons b = lattice_manhattan(seed + 77, 10, 60, 10);
        // The scenes grow to span about 2^61 units.
        const int64_t scale = (int64_t(1) << 61) / joint_span(a, b) - int64_t(seed);
        // The remainders by 3 and by 4 are independent, so twelve seeds reach all four sign pairs.
        const int64_t dx = seed % 3 == 0 ? far : -far, dy = seed % 4 < 2 ? far : -far;
        for (int32_t op = 0; op < 4; ++op) {
            const std::string label = "seed " + std::to_string(seed) + ", operation " + std::to_string(op);
            // Each call derives its frame from its own operands, and a floored centre does not
            // scale exactly: a box from 0 to 55 has centre 27, but doubled it has 55, not 54. The
            // result must not depend on that.
            const EngineResult wide = manhattan(transformed(a, scale, dx, dy), transformed(b, scale, dx, dy), op);
            const EngineResult small = manhattan(a, b, op);
            // The reference engine cannot judge the wide run, so the check has two steps: the
            // small result against the engine, then the wide result against the small one
            // transformed.
            expect_identical(small.polygons, one_run_boolean(a, b, op), label + ", small");
            expect_identical(wide.polygons, transformed(small.polygons, scale, dx, dy), label);
            ASSERT_EQ(wide.closing.size(), small.closing.size()) << label;
            // Closing vertices are given in layout coordinates, not relative to the frame, so they
            // take the same scale and shift as the polygons.
            for (std::size_t i = 0; i < small.closing.size(); ++i)
                EXPECT_EQ(wide.closing[i],
                          (ClosingVertex{small.closing[i].x * scale + dx, small.closing[i].y * scale + dy}))
                    << label;
        }
    }
}

}  // namespace
}  // namespace tessel::boolean_test::test_manhattan_boolean
