// Mitred dilations of axis-parallel sets through the axis-parallel union give the offset library's
// region exactly, with its polygons, holes and orientations; where rings of the union touch at a
// point, or the input leaves the exact cases, the library's own result comes back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../support/threads_guard.hpp"
#include "boolean_test_support.hpp"
#include "core/worker_pool.hpp"
#include "geometry/manhattan_dilation.hpp"
#include "geometry/oriented_nesting.hpp"
#include "geometry/polygon_boolean.hpp"
#include "geometry/polygon_offset.hpp"
#include "kernel_test_support.hpp"
#include "offset_test_support.hpp"

namespace tessel::test_manhattan_dilation {
namespace {

using boolean_test::expect_identical;
using kernel_test::box;
using kernel_test::ConfigGuard;
using kernel_test::raw_rings;
using kernel_test::reversed;
using offset_test::moved;
using offset_test::Polygons;
using test_support::KernelThreadsGuard;

std::vector<std::size_t> hole_counts(const Polygons& polygons) {
    std::vector<std::size_t> counts;
    for (const PolygonRings& p : polygons) counts.push_back(p.holes.size());
    std::sort(counts.begin(), counts.end());
    return counts;
}

bool lower(const Vector2i& a, const Vector2i& b) { return a[1] != b[1] ? a[1] < b[1] : a[0] < b[0]; }

// A ring as the union route returns it: turning at every vertex, no point twice, starting at its
// lowest vertex, running counter-clockwise (outer) or clockwise (hole).
void expect_clean_ring(const Ring& ring, bool hole, const std::string& label) {
    const std::size_t n = ring.size();
    ASSERT_GE(n, 4u) << label;
    EXPECT_EQ(exact_polygon_area(ring).negative, hole) << label;
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2i& a = ring[(i + n - 1) % n];
        const Vector2i& b = ring[i];
        const Vector2i& c = ring[(i + 1) % n];
        EXPECT_NE(a, b) << label << ": repeated point at " << i;
        EXPECT_TRUE(a[0] == b[0] || a[1] == b[1]) << label << ": slanted edge at " << i;
        EXPECT_FALSE((a[0] == b[0] && b[0] == c[0]) || (a[1] == b[1] && b[1] == c[1])) << label << ": straight vertex at " << i;
        EXPECT_FALSE(lower(b, ring[0])) << label << ": ring does not start at its lowest vertex";
    }
}

// Against the library's one run: nothing in the symmetric difference of the two regions, the same
// polygons with the same hole counts; clean rings (unless only the library made them) in canonical
// order.
void expect_library_region(const Polygons& result, const Polygons& reference, const std::string& label,
                           bool clean_rings = true) {
    EXPECT_TRUE(boolean_rings(rings_refs(result), rings_refs(reference), boolean_symmetric_difference, grid_settings())
                    .empty())
        << label << ": regions differ";
    EXPECT_EQ(result.size(), reference.size()) << label;
    EXPECT_EQ(hole_counts(result), hole_counts(reference)) << label;
    for (const PolygonRings& p : result) {
        if (!clean_rings) break;
        expect_clean_ring(p.vertices, false, label + " outer");
        for (const Ring& hole : p.holes) expect_clean_ring(hole, true, label + " hole");
    }
    expect_identical(result, offset_test::canonical(result), label + " (canonical order)");
}

// The union route's polygons with the library's offset of the polygons it leaves (one run over
// those alone), as the kernel puts them together.
Polygons combined(const ManhattanDilation& united, const Polygons& input, int64_t distance) {
    Polygons all = united.polygons;
    if (!united.library.empty()) {
        Polygons left;
        for (const uint32_t i : united.library) left.push_back(input[i]);
        Polygons offset = offset_test::one_run_offset(left, distance, false);
        start_at_lowest_vertex(offset);
        all.insert(all.end(), offset.begin(), offset.end());
    }
    sort_canonically(all);
    return all;
}

// Rectangles side by side along x with gaps of `gap`, random heights and vertical offsets, some
// clockwise: their grown rectangles stand apart for distances below gap / 2.
Polygons rectangle_row(uint64_t seed, int count, int64_t pitch, int64_t gap) {
    std::mt19937_64 rng(seed);
    Polygons row;
    for (int i = 0; i < count; ++i) {
        const int64_t x = i * pitch, y = int64_t(rng() % 50) * 7, h = 100 + int64_t(rng() % 400);
        Ring ring = box(x, y, x + pitch - gap, y + h);
        if (rng() % 4 == 0) ring = reversed(ring);
        row.push_back({std::move(ring), {}});
    }
    return row;
}

// Axis-parallel polygons at random places (not on a lattice): L, U and T shapes, staircases and
// frames holding one to three rectangular holes, some clockwise as a whole, some with a straight or
// a repeated vertex. They overlap, so the union nests islands in holes and joins shapes.
Polygons scattered_manhattan(uint64_t seed, int count, int64_t span) {
    std::mt19937_64 rng(seed);
    auto pick = [&](int64_t lo, int64_t hi) { return lo + int64_t(rng() % uint64_t(hi - lo + 1)); };
    Polygons result;
    for (int i = 0; i < count; ++i) {
        const int64_t x = pick(0, span), y = pick(0, span);
        const int64_t t = pick(15, 50), w = pick(4 * t, 400), h = pick(4 * t, 400);
        PolygonRings polygon;
        Ring& ring = polygon.vertices;
        switch (rng() % 5) {
            case 0: ring = {{{x, y}}, {{x + w, y}}, {{x + w, y + t}}, {{x + t, y + t}}, {{x + t, y + h}}, {{x, y + h}}}; break;
            case 1:
                ring = {{{x, y}}, {{x + w, y}}, {{x + w, y + h}}, {{x + w - t, y + h}}, {{x + w - t, y + t}},
                        {{x + t, y + t}}, {{x + t, y + h}}, {{x, y + h}}};
                break;
            case 2:
                ring = {{{x + w / 2 - t, y}}, {{x + w / 2 + t, y}}, {{x + w / 2 + t, y + h - t}}, {{x + w, y + h - t}},
                        {{x + w, y + h}}, {{x, y + h}}, {{x, y + h - t}}, {{x + w / 2 - t, y + h - t}}};
                break;
            case 3: {
                ring = offset_test::staircase_ring(x, y, w, h, 2 + int(rng() % 5));
                break;
            }
            default: {
                ring = box(x, y, x + 3 * w, y + 3 * h);
                const int holes = 1 + int(rng() % 3);
                for (int k = 0; k < holes; ++k) {
                    // Holes in separate vertical bands of the frame, so that they never meet.
                    const int64_t band = 3 * w / holes, hx = x + k * band + pick(5, band / 3);
                    const int64_t hy = y + pick(5, h), hw = pick(4, band / 2), hh = pick(4, h);
                    polygon.holes.push_back(reversed(box(hx, hy, hx + hw, hy + hh)));
                }
                break;
            }
        }
        if (rng() % 3 == 0) ring.insert(ring.begin() + 1, {{(ring[0][0] + ring[1][0]) / 2, (ring[0][1] + ring[1][1]) / 2}});
        if (rng() % 5 == 0) ring.insert(ring.begin() + 2, ring[2]);
        if (rng() % 4 == 0) {
            ring = reversed(ring);
            for (Ring& hole : polygon.holes) hole = reversed(hole);
        }
        result.push_back(std::move(polygon));
    }
    return result;
}

// Equal squares of side `side` on a lattice of pitch side + 2 * distance: grown by `distance`,
// neighbours share edges and diagonal neighbours touch at a corner where a lattice point is empty.
// Seed 0 fills a checkerboard, whose grown squares only touch at corners.
Polygons touching_lattice(uint64_t seed, int rows, int64_t side, int64_t distance) {
    std::mt19937_64 rng(seed);
    const int64_t pitch = side + 2 * distance;
    Polygons result;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < rows; ++j)
            if (seed == 0 ? (i + j) % 2 == 0 : rng() % 3 != 0)
                result.push_back({box(i * pitch, j * pitch, i * pitch + side, j * pitch + side), {}});
    return result;
}

// A horizontal grating (strips of one length, random widths and gaps) beside a vertical one, with
// random rectangles across both, some clockwise. Grown, neighbouring strips overlap, abut or stay
// apart depending on their gap. Strip coordinates are multiples of 4 and the rectangles' odd, and
// the rectangles lie apart, so that for an odd distance no grown edges run along each other (the
// route declines sets holding such seams when it cannot group them cheaply, as here).
Polygons gratings(uint64_t seed, int strips) {
    std::mt19937_64 rng(seed);
    auto pick = [&](int64_t lo, int64_t hi) { return lo + int64_t(rng() % uint64_t(hi - lo + 1)); };
    Polygons result;
    auto add = [&](Ring ring) {
        if (rng() % 4 == 0) ring = reversed(ring);
        result.push_back({std::move(ring), {}});
    };
    for (int vertical = 0; vertical < 2; ++vertical) {
        int64_t at = 0;
        for (int k = 0; k < strips; ++k) {
            const int64_t width = 4 * pick(1, 8);
            const int64_t lo = vertical ? 6000 + at : at;
            add(vertical ? box(lo, -500, lo + width, 3000) : box(0, lo, 5000, lo + width));
            at += width + 4 * pick(0, 11);
        }
    }
    for (int k = 0; k < strips / 30; ++k) {  // one per band of 1,000 units: they never meet each other
        const int64_t x = 2 * pick(-100, 4500) + 1, y = 1000 * k + 2 * pick(0, 200) + 1;
        add(box(x, y, x + 2 * pick(3, 150), y + 2 * pick(3, 150)));
    }
    return result;
}

struct Family {
    std::string name;
    std::function<Polygons(uint64_t)> make;
    std::vector<int64_t> distances;
    int taken_quarters;  // the least share of runs, in quarters, that the union route must take
};

const std::vector<Family>& families() {
    static const std::vector<Family> list = {
        {"dense rectangles", [](uint64_t s) { return boolean_test::random_rectangles(s, 400, 20000, 20, 900); },
         {1, 7, 64, 500}, 3},
        {"disjoint rectangles", [](uint64_t s) { return rectangle_row(s, 300, 100, 30); }, {1, 14, 15, 16, 200}, 4},
        {"scattered shapes with holes", [](uint64_t s) { return scattered_manhattan(s, 150, 6000); }, {1, 3, 20, 90}, 3},
        {"lattice shapes", [](uint64_t s) { return boolean_test::lattice_manhattan(s, 200, 4000, 100); }, {20, 50}, 0},  // crowded: often declined
        {"gratings", [](uint64_t s) { return gratings(s, 120); }, {1, 7, 11, 21, 45}, 3},
        {"rectangles near 2^50",
         [](uint64_t s) { return moved(boolean_test::random_rectangles(s, 100, 20000, 20, 900), (int64_t(1) << 50) - 30000, -(int64_t(1) << 50) + 10000); },
         {7, 64}, 3},
    };
    return list;
}

// The union route and the offset kernel against the library; the route must be taken on most
// inputs (touching rings make the rest fall back).
TEST(ManhattanDilation, MatchesTheLibraryOnRandomFamilies) {
    ConfigGuard config(1, 3);
    KernelThreadsGuard threads(4);
    for (const Family& family : families()) {
        int taken = 0, runs = 0;
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            const Polygons input = family.make(seed * 104729 + family.name.size());
            for (const int64_t distance : family.distances) {
                const std::string label = family.name + " seed " + std::to_string(seed) + " distance " + std::to_string(distance);
                SCOPED_TRACE(label);
                const Polygons reference = offset_test::one_run_offset(input, distance, false);
                const auto united = dilate_manhattan(rings_refs(input), distance, grid_settings());
                ++runs;
                if (united) {
                    ++taken;
                    expect_library_region(combined(*united, input, distance), reference, label);
                }
                // Small sets keep the library's own result, vertex for vertex.
                expect_identical(offset_rings(rings_refs(input), distance, false, grid_settings()),
                                 offset_test::canonical(reference), label + " kernel");
            }
        }
        EXPECT_GE(4 * taken, family.taken_quarters * runs) << family.name << ": the union route was taken " << taken << " times of " << runs;
    }
}

// Sets large enough for the kernel to take the union route: the same region and polygons as the
// library, on one thread and several, vertex for vertex the same list every time.
TEST(ManhattanDilation, LargeSetsGiveTheSameResultOnEveryThreadCount) {
    ConfigGuard config(1, 3);
    KernelThreadsGuard threads(1);
    struct Case {
        std::string name;
        Polygons input;
        int64_t distance;
    };
    Polygons holed = scattered_manhattan(5, 1200, 40000);
    const std::vector<Case> cases = {
        {"dense rectangles", boolean_test::random_rectangles(11, 3000, 60000, 20, 900), 40},
        {"disjoint rectangles", rectangle_row(12, 2000, 100, 30), 14},
        {"scattered shapes with holes", holed, 9},
        {"gratings", gratings(13, 1500), 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RingsRefs refs = rings_refs(c.input);
        const auto united = dilate_manhattan(refs, c.distance, grid_settings());
        ASSERT_TRUE(united.has_value());
        EXPECT_LT(united->library.size(), c.input.size() / 10);
        set_kernel_threads(1);
        const Polygons alone = offset_rings(refs, c.distance, false, grid_settings());
        expect_library_region(alone, offset_test::one_run_offset(c.input, c.distance, false), c.name);
        for (const int count : {2, 3, 8}) {
            set_kernel_threads(count);
            expect_identical(offset_rings(refs, c.distance, false, grid_settings()), alone,
                             c.name + ", " + std::to_string(count) + " threads");
        }
    }
}

// A union's ring as the route returns it: straight vertices dropped, starting at its lowest vertex.
Polygons cleaned(Polygons polygons) {
    auto drop_straight = [](Ring& ring) {
        Ring kept;
        const std::size_t n = ring.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vector2i& a = ring[(i + n - 1) % n];
            const Vector2i& b = ring[i];
            const Vector2i& c = ring[(i + 1) % n];
            if (!((a[0] == b[0] && b[0] == c[0]) || (a[1] == b[1] && b[1] == c[1]))) kept.push_back(b);
        }
        ring = std::move(kept);
    };
    for (PolygonRings& p : polygons) {
        drop_straight(p.vertices);
        for (Ring& hole : p.holes) drop_straight(hole);
    }
    start_at_lowest_vertex(polygons);
    return polygons;
}

// Nested squares: each with a smaller one inside, some inner ones grown past their outer square.
Polygons nested_squares(uint64_t seed, int count, int64_t span) {
    std::mt19937_64 rng(seed);
    Polygons result;
    for (int i = 0; i < count; ++i) {
        const int64_t x = int64_t(rng() % uint64_t(span)), y = int64_t(rng() % uint64_t(span));
        const int64_t outer = 20 + int64_t(rng() % 300), inner = 1 + int64_t(rng() % uint64_t(outer / 2));
        result.push_back({box(x - outer, y - outer, x + outer, y + outer), {}});
        result.push_back({reversed(box(x - inner, y - inner, x + inner, y + inner)), {}});
    }
    return result;
}

// Rectangle sets through the kernel against the union of their grown rectangles by the boolean
// facade over all of them at once (with the library's offset of the groups it leaves to the
// library): the same polygons, vertex for vertex and in order, on 1, 2, 3 and 8 threads.
TEST(ManhattanDilation, RectangleSetsMatchOneUnionOfTheGrownRectangles) {
    struct Case {
        std::string name;
        std::function<Polygons()> make;
        int64_t distance;
        int64_t grid;
    };
    const int64_t far = (int64_t(1) << 50) - 40000;
    const std::vector<Case> cases = {
        {"dense", [] { return boolean_test::random_rectangles(21, 4000, 60000, 100, 1200); }, 25, 1},
        {"dense, distance 1", [] { return boolean_test::random_rectangles(22, 4000, 60000, 100, 1200); }, 1, 1},
        {"sparse", [] { return boolean_test::random_rectangles(23, 3000, 400000, 10, 1200); }, 60, 1},
        {"touching lattice", [] { return touching_lattice(3, 40, 100, 25); }, 25, 1},
        {"nested", [] { return nested_squares(24, 1500, 30000); }, 15, 1},
        {"on a grid step", [] { return boolean_test::random_rectangles(25, 3000, 200000, 100, 5000, 100); }, 300, 100},
        {"near the limit", [=] { return moved(boolean_test::random_rectangles(26, 3000, 30000, 10, 900), far, -far); }, 9, 1},
        {"across 2^32 units",
         [] {
             Polygons input = boolean_test::random_rectangles(27, 3000, 30000, 10, 900);
             for (std::size_t i = 0; i < input.size(); i += 2) input[i] = moved({input[i]}, int64_t(1) << 33, 0)[0];
             return input;
         },
         12, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigGuard config(c.grid, 3);
        KernelThreadsGuard threads(1);
        const Polygons input = c.make();
        const RingsRefs refs = rings_refs(input);
        const auto united = dilate_manhattan(refs, c.distance, grid_settings());
        ASSERT_TRUE(united.has_value());
        Polygons grown, left;
        std::vector<char> in_library(input.size(), 0);
        for (const uint32_t i : united->library) in_library[i] = 1;
        for (std::size_t i = 0; i < input.size(); ++i) {
            const Box2i b = points_bounds(input[i].vertices);
            if (!in_library[i])
                grown.push_back({box(b.min[0] - c.distance, b.min[1] - c.distance, b.max[0] + c.distance,
                                     b.max[1] + c.distance),
                                 {}});
        }
        Polygons expected = cleaned(boolean_rings(rings_refs(grown), {}, boolean_union, grid_settings()));
        ManhattanDilation library_only;
        library_only.library = united->library;
        const Polygons from_library = combined(library_only, input, c.distance);
        expected.insert(expected.end(), from_library.begin(), from_library.end());
        sort_canonically(expected);
        for (const int count : {1, 2, 3, 8}) {
            set_kernel_threads(count);
            expect_identical(offset_rings(refs, c.distance, false, grid_settings()), expected,
                             c.name + ", " + std::to_string(count) + " threads");
        }
    }
}

// Rectangles whose grown rectangles meet nothing come back as exactly those rectangles.
TEST(ManhattanDilation, RectanglesStandingApartComeBackGrown) {
    ConfigGuard config(1, 3);
    const Polygons row = rectangle_row(3, 1500, 100, 30);
    const int64_t d = 14;
    const Polygons result = offset_rings(rings_refs(row), d, false, grid_settings());
    ASSERT_EQ(result.size(), row.size());
    Polygons expected;
    for (const PolygonRings& p : row) {
        const Box2i b = points_bounds(p.vertices);
        expected.push_back({box(b.min[0] - d, b.min[1] - d, b.max[0] + d, b.max[1] + d), {}});
    }
    expect_identical(result, offset_test::canonical(expected), "grown row");
}

// Grown squares on a lattice share edges with their neighbours and touch their diagonal neighbours
// at corners: the union route leaves such groups to the library. One unit more distance makes them
// overlap, and the route takes everything again.
TEST(ManhattanDilation, TouchingGrownRingsFallBackToTheLibrary) {
    ConfigGuard config(1, 3);
    for (uint64_t seed = 0; seed <= 6; ++seed) {
        const int64_t d = 25;
        const Polygons input = touching_lattice(seed, seed == 0 ? 48 : 44, 100, d);
        const RingsRefs refs = rings_refs(input);
        ASSERT_GE(input.size(), 1024u);
        const auto touching = dilate_manhattan(refs, d, grid_settings());
        EXPECT_TRUE(!touching || !touching->library.empty()) << seed;
        // The library's own rings (which may run either way where rings touch) are not checked.
        if (touching)
            expect_library_region(combined(*touching, input, d), offset_test::one_run_offset(input, d, false),
                                  "touching lattice", false);
        const auto overlapping = dilate_manhattan(refs, d + 1, grid_settings());
        ASSERT_TRUE(overlapping.has_value()) << seed;
        EXPECT_TRUE(overlapping->library.empty()) << seed;
        Polygons sorted = overlapping->polygons;
        sort_canonically(sorted);
        expect_library_region(sorted, offset_test::one_run_offset(input, d + 1, false), "overlapping lattice");
    }
}

// Two rectangles whose grown rectangles share an edge leave a seam there that the library may keep:
// they go to the library, unless a third grown rectangle holds the seam strictly inside (then the
// union takes all three) rather than ending on it. Few seams are placed by looking at every
// rectangle, many through an index; copies of the scene far apart give both.
TEST(ManhattanDilation, SeamsBetweenGrownRectangles) {
    ConfigGuard config(1, 3);
    const int64_t d = 10;
    struct Case {
        const char* name;
        std::vector<Ring> cover;  // rectangles added across the seam at x = 110
        bool left_to_library;
    };
    const std::vector<Case> cases = {
        {"nothing across", {}, true},
        {"held inside", {box(50, -20, 180, 120)}, false},
        {"held by two in turn", {box(50, -20, 180, 40), box(60, 40, 170, 120)}, false},
        {"held over part of it", {box(50, 20, 180, 60)}, true},
        {"ending on it", {box(120, -20, 200, 120)}, true},
    };
    for (const Case& c : cases)
        for (const int copies : {1, 40}) {
            const std::string label = std::string(c.name) + ", " + std::to_string(copies) + " copies";
            SCOPED_TRACE(label);
            Polygons input;
            for (int k = 0; k < copies; ++k) {
                const int64_t x = 1000 * k, y = 700 * (k % 3);
                input.push_back(raw_rings(box(x, y, x + 100, y + 100)));
                input.push_back(raw_rings(reversed(box(x + 120, y, x + 220, y + 100))));
                for (const Ring& r : c.cover) input.push_back(raw_rings(moved({raw_rings(r)}, x, y)[0].vertices));
            }
            const auto united = dilate_manhattan(rings_refs(input), d, grid_settings());
            ASSERT_TRUE(united.has_value());
            EXPECT_EQ(united->library.size(), c.left_to_library ? input.size() : 0u);
            expect_library_region(combined(*united, input, d), offset_test::one_run_offset(input, d, false), label,
                                  !c.left_to_library);
        }
}

// Inputs outside the exact cases are declined (the kernel then offsets them with the library).
TEST(ManhattanDilation, DeclinesInputOutsideTheExactCases) {
    ConfigGuard config(1, 3);
    const int64_t far = (int64_t(1) << 58) - 5000;
    const int64_t edge = int64_t(1) << 50;
    struct Case {
        const char* name;
        Polygons input;
        int64_t distance;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"rectangle", {raw_rings(box(0, 0, 100, 50))}, 10, true},
        {"clockwise L", {raw_rings(reversed({{{0, 0}}, {{100, 0}}, {{100, 20}}, {{20, 20}}, {{20, 90}}, {{0, 90}}}))}, 10, true},
        {"frame", {raw_rings(box(0, 0, 100, 100), {reversed(box(30, 30, 70, 70))})}, 10, true},
        {"grown up to the exact limit", {raw_rings(box(edge - 100, -edge + 10, edge - 10, -edge + 100))}, 10, true},
        {"grown past the exact limit", {raw_rings(box(edge - 100, 0, edge - 9, 100))}, 10, false},
        {"near the offset range", {raw_rings(box(far, far, far + 1000, far + 1000))}, 100, false},
        {"slanted edge", {raw_rings({{{0, 0}}, {{100, 0}}, {{100, 100}}, {{10, 50}}})}, 10, false},
        {"spike", {raw_rings({{{0, 0}}, {{100, 0}}, {{100, 50}}, {{150, 50}}, {{100, 50}}, {{100, 100}}, {{0, 100}}})}, 10, false},
        {"hole running with its outer ring", {raw_rings(box(0, 0, 100, 100), {box(30, 30, 70, 70)})}, 10, false},
        {"self-crossing ring",
         {raw_rings({{{0, 0}}, {{100, 0}}, {{100, 100}}, {{50, 100}}, {{50, -50}}, {{20, -50}}, {{20, 60}}, {{0, 60}}})}, 10, false},
        {"segment", {raw_rings({{{0, 0}}, {{100, 0}}})}, 10, false},
        {"hole holding the lowest point", {raw_rings(box(0, 0, 100, 100), {reversed(box(30, 30, 70, 130))})}, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto united = dilate_manhattan(rings_refs(c.input), c.distance, grid_settings());
        EXPECT_EQ(united.has_value() && united->library.empty(), c.taken);
        if (!united || !united->library.empty()) continue;
        Polygons sorted = united->polygons;
        sort_canonically(sorted);
        expect_library_region(sorted, offset_test::one_run_offset(c.input, c.distance, false), c.name);
    }
    // Off the grid, snapping would change the region: coordinates and distance must be multiples.
    ConfigGuard coarse(100, 3);
    const Polygons on_grid = {raw_rings(box(0, 0, 1000, 500))};
    EXPECT_TRUE(dilate_manhattan(rings_refs(on_grid), 200, grid_settings()).has_value());
    EXPECT_FALSE(dilate_manhattan(rings_refs(on_grid), 250, grid_settings()).has_value());
    const Polygons off_grid = {raw_rings(box(0, 0, 1050, 500))};
    EXPECT_FALSE(dilate_manhattan(rings_refs(off_grid), 200, grid_settings()).has_value());
}

}  // namespace
}  // namespace tessel::test_manhattan_dilation
