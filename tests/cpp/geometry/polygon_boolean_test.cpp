// Boolean operations: ring orientation of the engine's output (outer counter-clockwise, holes
// clockwise), operand semantics, the inclusion-exclusion identities of areas, grid snapping of
// crossings, degenerate and empty operands, and the extent limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/global_config.hpp"
#include "layout/polygon.hpp"
#include "geometry/geometry_utils.hpp"
#include "geometry/polygon_boolean.hpp"

namespace tessel {
namespace {

constexpr double pi = 3.141592653589793;

Vector2i v(int64_t x, int64_t y) { return Vector2i{{x, y}}; }

Polygon box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return Polygon({v(x0, y0), v(x1, y0), v(x1, y1), v(x0, y1)});
}

// Rings taken as they are, off the grid (the constructor would snap them).
Polygon raw(Ring outer) {
    Polygon p;
    p.vertices = std::move(outer);
    return p;
}

Polygon clockwise(Polygon p) {
    std::reverse(p.vertices.begin(), p.vertices.end());
    for (Ring& hole : p.holes) std::reverse(hole.begin(), hole.end());
    p.clear_caches();
    return p;
}

Area total_area(const std::vector<Polygon>& polygons) {
    WideSum sum;
    for (const Polygon& p : polygons) sum.add(p.area());
    return sum.to_area();
}

Area plus(Area a, Area b) {
    WideSum sum;
    sum.add(a);
    sum.add(b);
    return sum.to_area();
}

// Every result polygon: snapped, no repeated vertex, outer ring counter-clockwise, holes clockwise.
void expect_well_formed(const std::vector<Polygon>& result, const std::string& label) {
    const int64_t g = global_config.grid;
    for (const Polygon& p : result) {
        EXPECT_GT(exact_polygon_area(p.vertices).sign(), 0) << label;
        for (const Ring& hole : p.holes) EXPECT_LT(exact_polygon_area(hole).sign(), 0) << label;
        auto check_ring = [&](const Ring& ring) {
            for (std::size_t i = 0; i < ring.size(); ++i) {
                EXPECT_EQ(ring[i][0] % g, 0) << label;
                EXPECT_EQ(ring[i][1] % g, 0) << label;
                EXPECT_NE(ring[i], ring[(i + 1) % ring.size()]) << label;
            }
        };
        check_ring(p.vertices);
        for (const Ring& hole : p.holes) check_ring(hole);
    }
}

// Regression guard for the library: normalisation and ring nesting rely on this orientation.
TEST(PolygonBoolean, EngineOrientationIsCounterClockwiseOuterClockwiseHoles) {
    for (bool reversed : {false, true}) {
        Polygon outer = box(0, 0, 1000, 1000);
        Polygon hole = box(250, 250, 750, 750);
        if (reversed) {
            outer = clockwise(outer);
            hole = clockwise(hole);
        }
        const auto result = boolean_pair(outer, hole, boolean_difference);
        ASSERT_EQ(result.size(), 1u);
        ASSERT_EQ(result[0].holes.size(), 1u);
        EXPECT_EQ(exact_polygon_area(result[0].vertices), Area(1000000, false));
        EXPECT_EQ(exact_polygon_area(result[0].holes[0]), Area(250000, true));
        EXPECT_EQ(result[0].area(), Area(750000, false));
    }
}

TEST(PolygonBoolean, OperationTableOnTouchingOverlappingNestedInputs) {
    struct Case {
        const char* name;
        std::vector<Polygon> a, b;
        std::size_t count[4];  // polygons of union, intersection, difference, symmetric difference
    } cases[] = {
        {"overlapping", {box(0, 0, 1000, 1000)}, {box(500, 500, 1500, 1500)}, {1, 1, 1, 2}},
        {"shared edge", {box(0, 0, 1000, 1000)}, {box(1000, 0, 2000, 1000)}, {1, 0, 1, 1}},
        {"shared corner", {box(0, 0, 1000, 1000)}, {box(1000, 1000, 2000, 2000)}, {2, 0, 1, 2}},
        {"nested", {box(0, 0, 1000, 1000)}, {box(200, 200, 800, 800)}, {1, 1, 1, 1}},
        {"disjoint", {box(0, 0, 1000, 1000)}, {box(3000, 0, 4000, 1000)}, {2, 0, 1, 2}},
        {"equal", {box(0, 0, 1000, 1000)}, {clockwise(box(0, 0, 1000, 1000))}, {1, 1, 0, 0}},
        {"empty second", {box(0, 0, 1000, 1000)}, {}, {1, 0, 1, 1}},
        {"empty first", {}, {box(0, 0, 1000, 1000)}, {1, 0, 0, 1}},
        {"zero-area second", {box(0, 0, 1000, 1000)}, {Polygon({v(0, 500), v(2000, 500)})}, {1, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<Polygon> results[4];
        for (int32_t op = 0; op < 4; ++op) {
            results[op] = boolean_polygons(c.a, c.b, op);
            EXPECT_EQ(results[op].size(), c.count[op]) << c.name << " operation " << op;
            expect_well_formed(results[op], std::string(c.name) + " operation " + std::to_string(op));
        }
        // Inclusion-exclusion on exact areas (the inputs lie on the grid, so nothing is rounded).
        const Area area_a = total_area(boolean_polygons(c.a, {}, boolean_union));
        const Area area_b = total_area(boolean_polygons(c.b, {}, boolean_union));
        const Area u = total_area(results[0]), i = total_area(results[1]);
        const Area d = total_area(results[2]), x = total_area(results[3]);
        EXPECT_EQ(plus(u, i), plus(area_a, area_b)) << c.name;
        EXPECT_EQ(plus(d, i), area_a) << c.name;
        EXPECT_EQ(plus(x, i), u) << c.name;
        // Symmetric operations do not depend on the operand order.
        for (int32_t op : {0, 1, 3}) EXPECT_EQ(total_area(boolean_polygons(c.b, c.a, op)), total_area(results[op])) << c.name;
    }
}

// Random sets of grid-aligned rectangles (so that no crossing is rounded): the area identities hold
// exactly and every result is well formed.
TEST(PolygonBoolean, RandomRectangleSetsKeepTheAreaIdentities) {
    std::mt19937_64 random(20240611);
    std::uniform_int_distribution<int64_t> coordinate(-20, 20);
    std::uniform_int_distribution<int> count(0, 4);
    auto random_set = [&] {
        std::vector<Polygon> set;
        for (int n = count(random); n > 0; --n) {
            int64_t x0 = coordinate(random), x1 = coordinate(random), y0 = coordinate(random), y1 = coordinate(random);
            if (x0 == x1 || y0 == y1) continue;
            Polygon p = box(std::min(x0, x1) * 100, std::min(y0, y1) * 100, std::max(x0, x1) * 100, std::max(y0, y1) * 100);
            if (random() % 2) p = clockwise(p);
            set.push_back(p);
        }
        return set;
    };
    for (int round = 0; round < 200; ++round) {
        const std::vector<Polygon> a = random_set(), b = random_set();
        const auto u = boolean_polygons(a, b, boolean_union), i = boolean_polygons(a, b, boolean_intersection);
        const auto d = boolean_polygons(a, b, boolean_difference), x = boolean_polygons(a, b, boolean_symmetric_difference);
        const std::string label = "round " + std::to_string(round);
        for (const auto* result : {&u, &i, &d, &x}) expect_well_formed(*result, label);
        const Area area_a = total_area(boolean_polygons(a, {}, boolean_union));
        const Area area_b = total_area(boolean_polygons(b, {}, boolean_union));
        EXPECT_EQ(plus(total_area(u), total_area(i)), plus(area_a, area_b)) << label;
        EXPECT_EQ(plus(total_area(d), total_area(i)), area_a) << label;
        EXPECT_EQ(plus(total_area(x), total_area(i)), total_area(u)) << label;
        // The union covers both operands: nothing of either is left outside it.
        EXPECT_TRUE(boolean_polygons(a, u, boolean_difference).empty()) << label;
        EXPECT_TRUE(boolean_polygons(b, u, boolean_difference).empty()) << label;
    }
}

TEST(PolygonBoolean, OperandSemantics) {
    // Polygons of one operand are joined, and a polygon of the same operand fills another's hole.
    Polygon frame = box(0, 0, 3000, 3000);
    frame.holes = {{v(1000, 1000), v(2000, 1000), v(2000, 2000), v(1000, 2000)}};
    frame.snap_to_grid();
    const auto filled = boolean_polygons({frame, box(900, 900, 2100, 2100)}, {}, boolean_union);
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_TRUE(filled[0].holes.empty());
    EXPECT_EQ(filled[0].area(), Area(9000000, false));

    // A hole removes area only from its own polygon, and an island inside a hole is its own polygon.
    const auto with_island = boolean_polygons({frame}, {box(1200, 1200, 1800, 1800)}, boolean_union);
    ASSERT_EQ(with_island.size(), 2u);
    expect_well_formed(with_island, "island");

    // The shared-pointer entry sees the same operands (null entries skipped).
    const auto refs = boolean_polygon_refs({std::make_shared<Polygon>(frame), nullptr},
                                           {std::make_shared<Polygon>(box(1200, 1200, 1800, 1800))}, boolean_union);
    EXPECT_EQ(total_area(refs), total_area(with_island));

    // Difference is not symmetric.
    EXPECT_EQ(boolean_pair(box(0, 0, 1000, 1000), box(0, 0, 500, 500), boolean_difference).size(), 1u);
    EXPECT_TRUE(boolean_pair(box(0, 0, 500, 500), box(0, 0, 1000, 1000), boolean_difference).empty());
}

TEST(PolygonBoolean, UnknownOperationCodesGiveNothing) {
    for (int32_t op : {-1, 4, 1000}) EXPECT_TRUE(boolean_pair(box(0, 0, 100, 100), box(0, 0, 100, 100), op).empty());
}

TEST(PolygonBoolean, CrossingsLandOnTheGrid) {
    // The diagonal edges cross the square's sides off the grid; every result vertex is snapped.
    const Polygon diamond({v(0, -1530), v(1530, 0), v(0, 1530), v(-1530, 0)});
    for (int32_t op = 0; op < 4; ++op)
        expect_well_formed(boolean_pair(diamond, box(-1000, -1000, 1000, 1000), op), "op " + std::to_string(op));
    // A crossing at x = ±150 (grid 100) is stored at 200 and −100: halves go toward +infinity.
    const Polygon wedge({v(-300, 0), v(300, 0), v(0, 300)});
    const auto cut = boolean_pair(wedge, raw({v(-1000, 0), v(1000, 0), v(1000, 150), v(-1000, 150)}),
                                  boolean_intersection);
    ASSERT_EQ(cut.size(), 1u);
    std::vector<int64_t> xs;
    for (const Vector2i& p : cut[0].vertices) xs.push_back(p[0]);
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<int64_t>{-300, -100, 200, 300}));
}

TEST(PolygonBoolean, RingMinusCross) {
    // A ring of radii 5 and 3 (user units) minus a cross of 11 x 2 bars falls into four pieces;
    // its union with the cross is one polygon.
    Polygon ring(ellipse_points(500000, 500000, 0, false), {ellipse_points(300000, 300000, 0, true)});
    ASSERT_TRUE(ring.normalize());
    const std::vector<Polygon> cross = {box(-550000, -100000, 550000, 100000), box(-100000, -550000, 100000, 550000)};
    const auto pieces = boolean_polygons({ring}, cross, boolean_difference);
    EXPECT_EQ(pieces.size(), 4u);
    expect_well_formed(pieces, "pieces");
    EXPECT_EQ(boolean_polygons({ring}, cross, boolean_union).size(), 1u);
}

TEST(PolygonBoolean, SliversSurviveSnapping) {
    // Narrower than the grid: the result collapses under snapping but is still returned.
    const auto sliver = boolean_pair(box(0, 0, 1000, 1000),
                                     raw({v(980, -500), v(1020, -500), v(1020, 1500), v(980, 1500)}),
                                     boolean_intersection);
    ASSERT_EQ(sliver.size(), 1u);
    EXPECT_TRUE(sliver[0].is_empty());
    EXPECT_LE(sliver[0].vertices.size(), 2u);
}

TEST(PolygonBoolean, ExtentLimit) {
    // Far from the origin but narrow: exact, because the operands are moved to their own centre.
    const int64_t far = (int64_t(1) << 62) / 100 * 100;
    const auto moved = boolean_pair(box(far, far, far + 1000, far + 1000), box(far + 500, far, far + 1500, far + 1000),
                                    boolean_union);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].area(), Area(1500000, false));
    EXPECT_EQ(moved[0].bounds(), (Box2i{v(far, far), v(far + 1500, far + 1000)}));
    // At the limit and beyond it the operation is still carried out.
    const int64_t limit = boolean_max_extent / 100 * 100;
    EXPECT_EQ(boolean_pair(box(0, 0, limit, 100), box(0, 0, 100, 100), boolean_union).size(), 1u);
    EXPECT_EQ(boolean_pair(box(0, 0, limit + 100, 100), box(0, 0, 100, 100), boolean_union).size(), 1u);
}

// Operands wider than the main engine's exact range (here 100 mm apart) give the same results as the
// same shapes close together, moved back.
TEST(PolygonBoolean, WideOperandsMatchNarrowOnes) {
    const int64_t apart = 10'000'000'000;  // 100 mm in grid units
    ASSERT_GT(apart, boolean_max_extent);
    Polygon ring_shape(Ring{v(0, 0), v(3000, 0), v(3000, 3000), v(0, 3000)}, {Ring{v(1000, 1000), v(2000, 1000), v(2000, 2000), v(1000, 2000)}});
    Polygon bar = box(1500, -500, 2500, 3500);
    Polygon far_bar = box(1500 + apart, -500, 2500 + apart, 3500);
    for (int32_t op : {boolean_union, boolean_intersection, boolean_difference, boolean_symmetric_difference}) {
        auto narrow = boolean_polygons({ring_shape}, {bar}, op);
        // A far-away extra operand makes the joint box wide without changing the near result.
        auto wide = boolean_polygons({ring_shape, far_bar}, {bar, far_bar}, op);
        WideSum narrow_area, wide_near_area;
        for (const auto& p : narrow) narrow_area.add(p.area());
        for (const auto& p : wide)
            if (p.bounds().max[0] < apart) wide_near_area.add(p.area());
        EXPECT_EQ(wide_near_area.to_area(), narrow_area.to_area()) << "operation " << op;
        for (const auto& p : wide) {
            EXPECT_FALSE(exact_polygon_area(p.vertices).negative);
            for (const Ring& hole : p.holes) EXPECT_TRUE(exact_polygon_area(hole).negative);
        }
    }
    auto union_wide = boolean_polygons({ring_shape, far_bar}, {bar}, boolean_union);
    EXPECT_EQ(union_wide.size(), 2u);
}

}  // namespace
}  // namespace tessel
