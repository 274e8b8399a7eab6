// Boolean operations: ring orientation of the engine's output (outer counter-clockwise, holes
// clockwise), operand semantics, the inclusion-exclusion identities of areas, grid snapping of
// crossings, degenerate and empty operands, and the extent limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../support/points.hpp"
#include "core/global_config.hpp"
#include "geometry/geometry_utils.hpp"
#include "geometry/polygon_boolean.hpp"
#include "kernel_test_support.hpp"

namespace tessel::test_polygon_boolean {
namespace {

using kernel_test::rings_area;

constexpr double pi = 3.141592653589793;

// Snapped to the grid, as every operand built from user input is.
PolygonRings snapped(Ring outer, std::vector<Ring> holes = {}) {
    return snapped_rings(std::move(outer), std::move(holes), global_config.grid);
}

PolygonRings box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return snapped({v(x0, y0), v(x1, y0), v(x1, y1), v(x0, y1)});
}

// Rings taken as they are, off the grid.
PolygonRings raw(Ring outer) { return PolygonRings{std::move(outer), {}}; }

PolygonRings clockwise(PolygonRings p) {
    std::reverse(p.vertices.begin(), p.vertices.end());
    for (Ring& hole : p.holes) std::reverse(hole.begin(), hole.end());
    return p;
}

// The kernel on two operands of one polygon each, and on two lists of polygons.
std::vector<PolygonRings> pair_boolean(const PolygonRings& a, const PolygonRings& b, int32_t operation) {
    return boolean_rings(RingsRefs{&a}, RingsRefs{&b}, operation, grid_settings());
}
std::vector<PolygonRings> set_boolean(const std::vector<PolygonRings>& a, const std::vector<PolygonRings>& b,
                                      int32_t operation) {
    return boolean_rings(rings_refs(a), rings_refs(b), operation, grid_settings());
}

Area total_area(const std::vector<PolygonRings>& polygons) {
    WideSum sum;
    for (const PolygonRings& p : polygons) sum.add(rings_area(p));
    return sum.to_area();
}

Area plus(Area a, Area b) {
    WideSum sum;
    sum.add(a);
    sum.add(b);
    return sum.to_area();
}

// Every result polygon: snapped, no repeated vertex, outer ring counter-clockwise, holes clockwise.
void expect_well_formed(const std::vector<PolygonRings>& result, const std::string& label) {
    const int64_t g = global_config.grid;
    for (const PolygonRings& p : result) {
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
        PolygonRings outer = box(0, 0, 1000, 1000);
        PolygonRings hole = box(250, 250, 750, 750);
        if (reversed) {
            outer = clockwise(outer);
            hole = clockwise(hole);
        }
        const auto result = pair_boolean(outer, hole, boolean_difference);
        ASSERT_EQ(result.size(), 1u);
        ASSERT_EQ(result[0].holes.size(), 1u);
        EXPECT_EQ(exact_polygon_area(result[0].vertices), Area(1000000, false));
        EXPECT_EQ(exact_polygon_area(result[0].holes[0]), Area(250000, true));
        EXPECT_EQ(rings_area(result[0]), Area(750000, false));
    }
}

TEST(PolygonBoolean, OperationTableOnTouchingOverlappingNestedInputs) {
    struct Case {
        const char* name;
        std::vector<PolygonRings> a, b;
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
        {"zero-area second", {box(0, 0, 1000, 1000)}, {snapped({v(0, 500), v(2000, 500)})}, {1, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<PolygonRings> results[4];
        for (int32_t op = 0; op < 4; ++op) {
            results[op] = set_boolean(c.a, c.b, op);
            EXPECT_EQ(results[op].size(), c.count[op]) << c.name << " operation " << op;
            expect_well_formed(results[op], std::string(c.name) + " operation " + std::to_string(op));
        }
        // Inclusion-exclusion on exact areas (the inputs lie on the grid, so nothing is rounded).
        const Area area_a = total_area(set_boolean(c.a, {}, boolean_union));
        const Area area_b = total_area(set_boolean(c.b, {}, boolean_union));
        const Area u = total_area(results[0]), i = total_area(results[1]);
        const Area d = total_area(results[2]), x = total_area(results[3]);
        EXPECT_EQ(plus(u, i), plus(area_a, area_b)) << c.name;
        EXPECT_EQ(plus(d, i), area_a) << c.name;
        EXPECT_EQ(plus(x, i), u) << c.name;
        // Symmetric operations do not depend on the operand order.
        for (int32_t op : {0, 1, 3})
            EXPECT_EQ(total_area(set_boolean(c.b, c.a, op)), total_area(results[op])) << c.name;
    }
}

// Random sets of grid-aligned rectangles (so that no crossing is rounded): the area identities hold
// exactly and every result is well formed.
TEST(PolygonBoolean, RandomRectangleSetsKeepTheAreaIdentities) {
    std::mt19937_64 random(20240611);
    std::uniform_int_distribution<int64_t> coordinate(-20, 20);
    std::uniform_int_distribution<int> count(0, 4);
    auto random_set = [&] {
        std::vector<PolygonRings> set;
        for (int n = count(random); n > 0; --n) {
            int64_t x0 = coordinate(random), x1 = coordinate(random), y0 = coordinate(random), y1 = coordinate(random);
            if (x0 == x1 || y0 == y1) continue;
            PolygonRings p =
                box(std::min(x0, x1) * 100, std::min(y0, y1) * 100, std::max(x0, x1) * 100, std::max(y0, y1) * 100);
            if (random() % 2) p = clockwise(p);
            set.push_back(p);
        }
        return set;
    };
    for (int round = 0; round < 200; ++round) {
        const std::vector<PolygonRings> a = random_set(), b = random_set();
        const auto u = set_boolean(a, b, boolean_union), i = set_boolean(a, b, boolean_intersection);
        const auto d = set_boolean(a, b, boolean_difference), x = set_boolean(a, b, boolean_symmetric_difference);
        const std::string label = "round " + std::to_string(round);
        for (const auto* result : {&u, &i, &d, &x}) expect_well_formed(*result, label);
        const Area area_a = total_area(set_boolean(a, {}, boolean_union));
        const Area area_b = total_area(set_boolean(b, {}, boolean_union));
        EXPECT_EQ(plus(total_area(u), total_area(i)), plus(area_a, area_b)) << label;
        EXPECT_EQ(plus(total_area(d), total_area(i)), area_a) << label;
        EXPECT_EQ(plus(total_area(x), total_area(i)), total_area(u)) << label;
        // The union covers both operands: nothing of either is left outside it.
        EXPECT_TRUE(set_boolean(a, u, boolean_difference).empty()) << label;
        EXPECT_TRUE(set_boolean(b, u, boolean_difference).empty()) << label;
    }
}

TEST(PolygonBoolean, OperandSemantics) {
    // Polygons of one operand are joined, and a polygon of the same operand fills another's hole.
    const PolygonRings frame = snapped({v(0, 0), v(3000, 0), v(3000, 3000), v(0, 3000)},
                                       {{v(1000, 1000), v(2000, 1000), v(2000, 2000), v(1000, 2000)}});
    const auto filled = set_boolean({frame, box(900, 900, 2100, 2100)}, {}, boolean_union);
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_TRUE(filled[0].holes.empty());
    EXPECT_EQ(rings_area(filled[0]), Area(9000000, false));

    // A hole removes area only from its own polygon, and an island inside a hole is its own polygon.
    const auto with_island = set_boolean({frame}, {box(1200, 1200, 1800, 1800)}, boolean_union);
    ASSERT_EQ(with_island.size(), 2u);
    expect_well_formed(with_island, "island");

    // Operands held elsewhere are taken by reference, null entries skipped.
    const auto shared_frame = std::make_shared<PolygonRings>(frame);
    const auto shared_island = std::make_shared<PolygonRings>(box(1200, 1200, 1800, 1800));
    const auto refs =
        boolean_rings({shared_frame.get(), nullptr}, {nullptr, shared_island.get()}, boolean_union, grid_settings());
    EXPECT_EQ(total_area(refs), total_area(with_island));

    // Difference is not symmetric.
    EXPECT_EQ(pair_boolean(box(0, 0, 1000, 1000), box(0, 0, 500, 500), boolean_difference).size(), 1u);
    EXPECT_TRUE(pair_boolean(box(0, 0, 500, 500), box(0, 0, 1000, 1000), boolean_difference).empty());
}

TEST(PolygonBoolean, UnknownOperationCodesGiveNothing) {
    for (int32_t op : {-1, 4, 1000}) EXPECT_TRUE(pair_boolean(box(0, 0, 100, 100), box(0, 0, 100, 100), op).empty());
}

TEST(PolygonBoolean, CrossingsLandOnTheGrid) {
    // The diagonal edges cross the square's sides off the grid; every result vertex is snapped.
    const PolygonRings diamond = snapped({v(0, -1530), v(1530, 0), v(0, 1530), v(-1530, 0)});
    for (int32_t op = 0; op < 4; ++op)
        expect_well_formed(pair_boolean(diamond, box(-1000, -1000, 1000, 1000), op), "op " + std::to_string(op));
    // A crossing at x = ±150 (grid 100) is stored at 200 and −100: halves go toward +infinity.
    const PolygonRings wedge = snapped({v(-300, 0), v(300, 0), v(0, 300)});
    const auto cut = pair_boolean(wedge, raw({v(-1000, 0), v(1000, 0), v(1000, 150), v(-1000, 150)}),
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
    // Normalised as a layout polygon is: the snapped inner disc taken out of the snapped outer one,
    // which must leave exactly one polygon.
    const std::vector<PolygonRings> discs =
        set_boolean({snapped(ellipse_points(500000, 500000, 0, false, global_config.tolerance))},
                    {snapped(ellipse_points(300000, 300000, 0, true, global_config.tolerance))}, boolean_difference);
    ASSERT_EQ(discs.size(), 1u);
    const PolygonRings& ring = discs[0];
    ASSERT_EQ(ring.holes.size(), 1u);
    const std::vector<PolygonRings> cross = {box(-550000, -100000, 550000, 100000),
                                             box(-100000, -550000, 100000, 550000)};
    const auto pieces = set_boolean({ring}, cross, boolean_difference);
    EXPECT_EQ(pieces.size(), 4u);
    expect_well_formed(pieces, "pieces");
    EXPECT_EQ(set_boolean({ring}, cross, boolean_union).size(), 1u);
}

TEST(PolygonBoolean, SliversSurviveSnapping) {
    // Narrower than the grid: the result collapses under snapping but is still returned.
    const auto sliver = pair_boolean(box(0, 0, 1000, 1000),
                                     raw({v(980, -500), v(1020, -500), v(1020, 1500), v(980, 1500)}),
                                     boolean_intersection);
    ASSERT_EQ(sliver.size(), 1u);
    EXPECT_TRUE(sliver[0].vertices.empty() || rings_area(sliver[0]).is_zero());
    EXPECT_LE(sliver[0].vertices.size(), 2u);
}

TEST(PolygonBoolean, ExtentLimit) {
    // Far from the origin but narrow: exact, because the operands are moved to their own centre.
    const int64_t far = (int64_t(1) << 62) / 100 * 100;
    const auto moved = pair_boolean(box(far, far, far + 1000, far + 1000), box(far + 500, far, far + 1500, far + 1000),
                                    boolean_union);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(rings_area(moved[0]), Area(1500000, false));
    EXPECT_EQ(points_bounds(moved[0].vertices), (Box2i{v(far, far), v(far + 1500, far + 1000)}));
    // At the limit and beyond it the operation is still carried out.
    const int64_t limit = boolean_max_extent / 100 * 100;
    EXPECT_EQ(pair_boolean(box(0, 0, limit, 100), box(0, 0, 100, 100), boolean_union).size(), 1u);
    EXPECT_EQ(pair_boolean(box(0, 0, limit + 100, 100), box(0, 0, 100, 100), boolean_union).size(), 1u);
}

// Operands wider than the main engine's exact range (here 100 mm apart) give the same results as the
// same shapes close together, moved back.
TEST(PolygonBoolean, WideOperandsMatchNarrowOnes) {
    const int64_t apart = 10'000'000'000;  // 100 mm in grid units
    ASSERT_GT(apart, boolean_max_extent);
    const PolygonRings ring_shape = snapped(Ring{v(0, 0), v(3000, 0), v(3000, 3000), v(0, 3000)},
                                            {Ring{v(1000, 1000), v(2000, 1000), v(2000, 2000), v(1000, 2000)}});
    const PolygonRings bar = box(1500, -500, 2500, 3500);
    const PolygonRings far_bar = box(1500 + apart, -500, 2500 + apart, 3500);
    for (int32_t op : {boolean_union, boolean_intersection, boolean_difference, boolean_symmetric_difference}) {
        auto narrow = set_boolean({ring_shape}, {bar}, op);
        // A far-away extra operand makes the joint box wide without changing the near result.
        auto wide = set_boolean({ring_shape, far_bar}, {bar, far_bar}, op);
        WideSum narrow_area, wide_near_area;
        for (const auto& p : narrow) narrow_area.add(rings_area(p));
        for (const auto& p : wide)
            if (points_bounds(p.vertices).max[0] < apart) wide_near_area.add(rings_area(p));
        EXPECT_EQ(wide_near_area.to_area(), narrow_area.to_area()) << "operation " << op;
        for (const auto& p : wide) {
            EXPECT_FALSE(exact_polygon_area(p.vertices).negative);
            for (const Ring& hole : p.holes) EXPECT_TRUE(exact_polygon_area(hole).negative);
        }
    }
    auto union_wide = set_boolean({ring_shape, far_bar}, {bar}, boolean_union);
    EXPECT_EQ(union_wide.size(), 2u);
}

}  // namespace
}  // namespace tessel::test_polygon_boolean
