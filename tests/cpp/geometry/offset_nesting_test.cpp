// Offsets nest the library's output rings themselves: against the polygon tree the library builds
// (the one-run reference) they give the same polygons, holes and orientations, in canonical order,
// whatever the thread count; the row-indexed point location answers exactly what the plain test
// answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../support/threads_guard.hpp"
#include "boolean_test_support.hpp"
#include "core/worker_pool.hpp"
#include "geometry/boolean_operation.hpp"
#include "geometry/oriented_nesting.hpp"
#include "geometry/point_in_polygon.hpp"
#include "geometry/polygon_boolean.hpp"
#include "geometry/polygon_offset.hpp"
#include "kernel_test_support.hpp"
#include "offset_test_support.hpp"

namespace tessel::test_offset_nesting {
namespace {

using boolean_test::expect_identical;
using kernel_test::box;
using kernel_test::ConfigGuard;
using kernel_test::reversed;
using offset_test::Polygons;
using test_support::KernelThreadsGuard;

// A star-shaped ring of `sides` vertices around (cx, cy), radii in [r_min, r_max].
Ring star(std::mt19937_64& rng, int64_t cx, int64_t cy, int sides, int64_t r_min, int64_t r_max) {
    Ring ring;
    for (int k = 0; k < sides; ++k) {
        const double angle = 2 * M_PI * k / sides;
        const double r = double(r_min + int64_t(rng() % uint64_t(r_max - r_min + 1)));
        ring.push_back({{cx + std::llround(r * std::cos(angle)), cy + std::llround(r * std::sin(angle))}});
    }
    return ring;
}

// Concentric annuli, every other one holding a ring of small squares: dilated a little they stay
// islands inside holes inside islands.
Polygons nested_rings(uint64_t seed) {
    std::mt19937_64 rng(seed);
    Polygons result;
    for (int cluster = 0; cluster < 6; ++cluster) {
        const int64_t cx = cluster * 5000 + int64_t(rng() % 300), cy = int64_t(rng() % 3000);
        for (int level = 0; level < 4; ++level) {
            const int64_t outer = 2000 - level * 500, inner = outer - 250;
            result.push_back({box(cx - outer, cy - outer, cx + outer, cy + outer),
                              {reversed(box(cx - inner, cy - inner, cx + inner, cy + inner))}});
            if (level % 2 == 1) {
                const int64_t at = outer - 380;
                for (const int64_t dx : {-at, at})
                    result.push_back({box(cx + dx - 40, cy - 40, cx + dx + 40, cy + 40), {}});
            }
        }
    }
    return result;
}

// A star-shaped plate of many vertices pierced by a lattice of holes, some holding an island: one
// large outer ring owning many holes, as dense offsets produce.
Polygons pierced_plates(uint64_t seed) {
    std::mt19937_64 rng(seed);
    Polygons result;
    for (int plate = 0; plate < 2; ++plate) {
        const int64_t cx = plate * 30000, cy = 0;
        PolygonRings polygon{star(rng, cx, cy, 600, 11000, 11400), {}};
        for (int64_t i = -6; i <= 6; ++i)
            for (int64_t j = -6; j <= 6; ++j) {
                const int64_t x = cx + i * 1200 + int64_t(rng() % 100), y = cy + j * 1200 + int64_t(rng() % 100);
                polygon.holes.push_back(reversed(box(x - 400, y - 400, x + 400, y + 400)));
                if (rng() % 3 == 0) result.push_back({box(x - 150, y - 150, x + 150, y + 150), {}});
            }
        result.push_back(std::move(polygon));
    }
    return result;
}

// Squares meeting at corners and sharing edges, and a pair that overlaps: dilations join them,
// erosions of their union cut them apart again.
Polygons touching_squares(uint64_t seed) {
    std::mt19937_64 rng(seed);
    Polygons result;
    for (int64_t i = 0; i < 12; ++i)
        for (int64_t j = 0; j < 12; ++j) {
            if ((i + j) % 2 != 0 && rng() % 3 != 0) continue;
            result.push_back({box(i * 100, j * 100, i * 100 + 100, j * 100 + 100), {}});
        }
    result.push_back({box(1500, 0, 1800, 300), {}});
    result.push_back({box(1700, 200, 2000, 500), {}});
    return result;
}

// Two gratings, one tilted across the other: the cells between their strips become holes.
Polygons crossing_gratings(int crossings) {
    auto [first, second] = boolean_test::crossing_gratings(60, crossings, 400);
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct Family {
    std::string name;
    std::function<Polygons(uint64_t)> make;
    std::vector<int64_t> distances;
};

const std::vector<Family>& families() {
    static const std::vector<Family> list = {
        {"random rectangles", [](uint64_t s) { return boolean_test::random_rectangles(s, 400, 20000, 50, 900); },
         {30, 200, -40}},
        {"random stars", [](uint64_t s) { return boolean_test::random_star_polygons(s, 300, 20000, 40, 150, 700); },
         {25, 160, -60}},
        {"crossing gratings", [](uint64_t s) { return crossing_gratings(6 + int(s % 3)); },
         {30, 90, -60}},
        {"nested rings", nested_rings, {20, 60, -20}},
        {"pierced plates", pierced_plates, {40, 150, -60}},
        {"touching squares", touching_squares, {10, 30, -10}},
        {"lattice shapes", [](uint64_t s) { return boolean_test::lattice_manhattan(s, 300, 4000, 100); }, {20, 50, -20}},
        {"holed polygons", [](uint64_t s) { return boolean_test::random_holed_polygons(s, 120, 6000); }, {15, 40, -15}},
    };
    return list;
}

std::vector<std::size_t> hole_counts(const Polygons& polygons) {
    std::vector<std::size_t> counts;
    for (const PolygonRings& p : polygons) counts.push_back(p.holes.size());
    std::sort(counts.begin(), counts.end());
    return counts;
}

// Outer rings counter-clockwise and holes clockwise, every ring of a polygon and every polygon one
// sense against the other, as in the reference; only where the library reverses its whole solution
// (when the lowest input ring is a hole reaching out of its polygon) do outer rings run clockwise.
void expect_orientations(const Polygons& result, const Polygons& reference) {
    const bool reversed_solution = !reference.empty() && kernel_test::twice_area(reference.front().vertices) < 0;
    for (const PolygonRings& p : result) {
        EXPECT_EQ(kernel_test::twice_area(p.vertices) < 0, reversed_solution);
        EXPECT_NE(kernel_test::twice_area(p.vertices), 0);
        for (const Ring& hole : p.holes) EXPECT_EQ(kernel_test::twice_area(hole) > 0, reversed_solution);
    }
    if (!reversed_solution) kernel_test::expect_clean_result(result, 1);
}

// Against the library's tree: the same region (nothing in their symmetric difference), the same
// polygons with the same hole counts, the same orientations, and vertex for vertex the tree's
// polygons in canonical order.
TEST(OffsetNesting, DenseFamiliesMatchTheLibraryTree) {
    ConfigGuard config(1, 3);
    KernelThreadsGuard threads(4);
    std::size_t holes = 0, polygons = 0;
    for (const Family& family : families()) {
        for (uint64_t seed = 1; seed <= 3; ++seed) {
            const Polygons input = family.make(seed);
            const RingsRefs refs = rings_refs(input);
            for (const int64_t distance : family.distances) {
                for (const bool round : {false, true}) {
                    const std::string label = family.name + " seed " + std::to_string(seed) + " distance " +
                                              std::to_string(distance) + (round ? " round" : " miter");
                    SCOPED_TRACE(label);
                    const Polygons result = offset_rings(refs, distance, round, grid_settings());
                    const Polygons reference = offset_test::one_run_offset(input, distance, round);
                    EXPECT_TRUE(boolean_rings(rings_refs(result), rings_refs(reference), boolean_symmetric_difference,
                                              grid_settings())
                                    .empty())
                        << label;
                    EXPECT_EQ(hole_counts(result), hole_counts(reference)) << label;
                    expect_orientations(result, reference);
                    expect_identical(result, offset_test::canonical(reference), label);
                    polygons += result.size();
                    for (const PolygonRings& p : result) holes += p.holes.size();
                }
            }
        }
    }
    // The families are dense enough for the nesting to matter.
    EXPECT_GT(holes, 2000u);
    EXPECT_GT(polygons, 2000u);
}

TEST(OffsetNesting, SameResultForEveryThreadCountAndRun) {
    ConfigGuard config(1, 3);
    KernelThreadsGuard threads(1);
    for (const Family& family : families()) {
        const Polygons input = family.make(17);
        const RingsRefs refs = rings_refs(input);
        for (const int64_t distance : family.distances) {
            set_kernel_threads(1);
            const Polygons alone = offset_rings(refs, distance, false, grid_settings());
            for (const int count : {2, 3, 8, 1}) {
                set_kernel_threads(count);
                expect_identical(offset_rings(refs, distance, false, grid_settings()), alone,
                                 family.name + " distance " + std::to_string(distance) + ", " + std::to_string(count) +
                                     " threads");
            }
        }
    }
}

// Rings given in any order, with holes in any order, nest into the same list.
TEST(OffsetNesting, OrderOfTheRingsDoesNotMatter) {
    ConfigGuard config(1, 3);
    const Polygons expected = offset_test::canonical(offset_test::one_run_offset(pierced_plates(5), 60, false));
    std::vector<Ring> rings;
    for (const PolygonRings& p : expected) {
        rings.push_back(p.vertices);
        for (const Ring& hole : p.holes) rings.push_back(hole);
    }
    std::mt19937_64 rng(5);
    for (int round = 0; round < 4; ++round) {
        std::shuffle(rings.begin(), rings.end(), rng);
        expect_identical(nest_oriented_rings(rings, 1), expected, "shuffle " + std::to_string(round));
    }
    Polygons shuffled = expected;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    for (PolygonRings& p : shuffled) std::shuffle(p.holes.begin(), p.holes.end(), rng);
    sort_canonically(shuffled);
    expect_identical(shuffled, expected, "sorted again");
}

// Small arrangements with touching rings, deeper nesting and rings the sense of which is unusual.
TEST(OffsetNesting, OwnersOfTouchingAndNestedRings) {
    const Ring outer = box(0, 0, 100, 100);
    const Ring corner_hole = reversed({{{0, 0}}, {{50, 10}}, {{10, 50}}});
    const Ring hole_a = reversed({{{20, 60}}, {{40, 60}}, {{30, 80}}});
    const Ring hole_b = reversed({{{40, 60}}, {{60, 60}}, {{50, 80}}});  // touches hole_a at (40, 60)
    const Ring big_hole = reversed(box(10, 10, 90, 90));
    const Ring island = {{{10, 10}}, {{60, 20}}, {{20, 60}}};  // touches big_hole at (10, 10)
    const Ring island_hole = reversed({{{20, 20}}, {{40, 25}}, {{25, 40}}});
    const Ring far_square = box(300, 300, 310, 310);
    struct Case {
        const char* name;
        std::vector<Ring> rings;
        Polygons expected;
    };
    const Case cases[] = {
        {"hole touching its outer ring", {corner_hole, outer}, {{outer, {corner_hole}}}},
        {"holes touching each other", {hole_b, outer, hole_a}, {{outer, {hole_a, hole_b}}}},
        {"island touching its hole, with a hole of its own",
         {island_hole, big_hole, island, outer},
         {{outer, {big_hole}}, {island, {island_hole}}}},
        {"clockwise outer rings", {reversed(outer), reversed(island_hole), reversed(big_hole), reversed(island)},
         {{reversed(outer), {reversed(big_hole)}}, {reversed(island), {reversed(island_hole)}}}},
        {"hole without an owner", {reversed(far_square), box(0, 0, 10, 10)}, {{box(0, 0, 10, 10), {}}, {reversed(far_square), {}}}},
        {"ring without area", {{{{0, 0}}, {{10, 0}}, {{20, 0}}}, outer}, {{outer, {}}, {{{{0, 0}}, {{10, 0}}, {{20, 0}}}, {}}}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases)
        expect_identical(nest_oriented_rings(c.rings, 1), offset_test::canonical(c.expected), c.name);
}

TEST(OffsetNesting, CanonicalOrderIsByLowestVertexThenByVertices) {
    // b's lowest vertex (0, 0) is shared with a, so their vertices decide (y first: a's (10, 5)
    // comes before b's (-5, 10)); c is lowest of all.
    const Ring a = {{{0, 0}}, {{10, 5}}, {{0, 10}}};
    const Ring b = {{{0, 0}}, {{-5, 10}}, {{-10, 5}}};
    const Ring c = {{{100, -1}}, {{110, -1}}, {{110, 9}}};
    Polygons polygons = {{a, {}}, {b, {}}, {c, {}}};
    sort_canonically(polygons);
    ASSERT_EQ(polygons.size(), 3u);
    EXPECT_EQ(polygons[0].vertices, c);
    EXPECT_EQ(polygons[1].vertices, a);
    EXPECT_EQ(polygons[2].vertices, b);
}

// The row index answers what the plain winding test answers, at vertices, on edges, around them
// and anywhere in the box, for rings of short and of long edges and at the ends of the range.
TEST(RingLocator, AgreesWithThePlainTest) {
    std::mt19937_64 rng(11);
    std::vector<Ring> rings;
    for (int k = 0; k < 4; ++k) rings.push_back(star(rng, 0, 0, 40 + 200 * k, 500, 5000));
    Ring comb = {{{0, 0}}};
    for (int64_t t = 0; t < 60; ++t) {
        comb.push_back({{t * 20 + 10, 0}});
        comb.push_back({{t * 20 + 10, 9000 - (t % 7) * 1000}});
        comb.push_back({{t * 20 + 20, 9000 - (t % 7) * 1000}});
        comb.push_back({{t * 20 + 20, 0}});
    }
    comb.push_back({{1220, -100}});
    comb.push_back({{0, -100}});
    rings.push_back(comb);
    rings.push_back(reversed(comb));
    const int64_t far = int64_t(1) << 62;
    rings.push_back({{{-far, -far}}, {{far, -far + 3}}, {{far, far}}, {{0, 7}}, {{-far, far}}});
    rings.push_back({{{5, 5}}});
    rings.push_back({{{0, 0}}, {{100, 0}}, {{50, 0}}});
    rings.push_back({});
    for (const Ring& ring : rings) {
        const RingLocator locator(ring);
        std::vector<Vector2i> points;
        const Box2i bounds = points_bounds(ring);
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Vector2i& a = ring[i];
            const Vector2i& b = ring[(i + 1) % ring.size()];
            for (const int64_t dx : {-1, 0, 1})
                for (const int64_t dy : {-1, 0, 1}) points.push_back({{a[0] + dx, a[1] + dy}});
            points.push_back({{a[0] / 2 + b[0] / 2, a[1] / 2 + b[1] / 2}});
        }
        for (int k = 0; k < 2000; ++k) {
            const uint64_t w = uint64_t(bounds.max[0]) - uint64_t(bounds.min[0]) + 1;
            const uint64_t h = uint64_t(bounds.max[1]) - uint64_t(bounds.min[1]) + 1;
            points.push_back({{int64_t(uint64_t(bounds.min[0]) + (w == 0 ? rng() : rng() % w)),
                               int64_t(uint64_t(bounds.min[1]) + (h == 0 ? rng() : rng() % h))}});
        }
        std::size_t inside = 0, boundary = 0;
        for (const Vector2i& p : points) {
            const RingSide expected = locate_point(p, ring);
            ASSERT_EQ(locator.locate(p), expected) << ring.size() << " vertices at " << p[0] << ", " << p[1];
            EXPECT_EQ(point_in_polygon(p, ring), expected != RingSide::outside);
            inside += expected == RingSide::inside;
            boundary += expected == RingSide::boundary;
        }
        if (ring.size() >= 40) {
            EXPECT_GT(inside, 0u);
            EXPECT_GT(boundary, 0u);
        }
    }
}

}  // namespace
}  // namespace tessel::test_offset_nesting
