// The boundary sweep gives the very edges Boost.Polygon's boolean scanline gives, in any number of
// strips, and whole booleans stay identical on every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../support/threads_guard.hpp"
#include "boolean_test_support.hpp"
#include "geometry/arbitrary_boolean_steps.hpp"
#include "geometry/boolean_operation.hpp"
#include "geometry/boundary_sweep.hpp"
#include "geometry/polygon_boolean.hpp"
#include "kernel_test_support.hpp"

namespace tessel::boolean_test {
namespace {

using kernel_test::box;

auto edge_key(const BoundaryEdge& e) {
    return std::make_tuple(e.segment.first, e.segment.second, e.count);
}

std::vector<BoundaryEdge> sorted(std::vector<BoundaryEdge> edges) {
    std::sort(edges.begin(), edges.end(),
              [](const BoundaryEdge& l, const BoundaryEdge& r) { return edge_key(l) < edge_key(r); });
    return edges;
}

std::string describe(const BoundaryEdge& e) {
    return "(" + std::to_string(e.segment.first.x) + "," + std::to_string(e.segment.first.y) + ")-(" +
           std::to_string(e.segment.second.x) + "," + std::to_string(e.segment.second.y) + ") " +
           std::to_string(e.count);
}

// Every operation, in 1, 2, 3 and 8 strips: the same multiset of edges as the library's scanline.
void expect_same_boundary(const Polygons& a, const Polygons& b, const std::string& label) {
    const EngineFrame frame = joint_box(a, b).centre();
    const std::vector<OperandPiece> pieces = arbitrary_boolean_pieces(rings_refs(a), rings_refs(b), frame);
    for (int32_t op = boolean_union; op <= boolean_symmetric_difference; ++op) {
        const std::vector<BoundaryEdge> expected = sorted(library_boundary_edges(pieces, op));
        for (std::size_t strips : {1, 2, 3, 8}) {
            const std::string where =
                label + ", operation " + std::to_string(op) + ", " + std::to_string(strips) + " strips";
            const std::vector<BoundaryEdge> got = sorted(boundary_edges(pieces, op, strips));
            const std::size_t n = std::min(got.size(), expected.size());
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(edge_key(got[i]), edge_key(expected[i]))
                    << where << ": edge " << i << " is " << describe(got[i]) << ", the library's "
                    << describe(expected[i]);
            ASSERT_EQ(got.size(), expected.size()) << where;
        }
    }
}

TEST(BoundarySweep, MatchesTheLibraryOnCrossingGratings) {
    struct Grating {
        int count;
        int crossings;
        int64_t period;
    };
    // Small periods put crossings a unit or two apart and round them onto other edges; no
    // crossings leave the tilted strips nearly parallel to the straight ones.
    const Grating gratings[] = {{40, 4, 100}, {60, 8, 7}, {50, 1, 4}, {30, 0, 20}, {40, 2, 3}, {25, 12, 1000}};
    for (const Grating& g : gratings) {
        const auto [a, b] = crossing_gratings(g.count, g.crossings, g.period);
        expect_same_boundary(a, b,
                             "grating " + std::to_string(g.count) + "/" + std::to_string(g.crossings) + "/" +
                                 std::to_string(g.period));
        if (HasFatalFailure()) return;
    }
}

TEST(BoundarySweep, MatchesTheLibraryOnRandomFamilies) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        const std::string s = " seed " + std::to_string(seed);
        expect_same_boundary(random_rectangles(seed, 150, 1500, 5, 200), random_rectangles(seed + 100, 150, 1500, 5, 200),
                             "rectangles" + s);
        expect_same_boundary(random_star_polygons(seed, 40, 1500, 20, 30, 150),
                             random_star_polygons(seed + 100, 40, 1500, 20, 30, 150), "star polygons" + s);
        expect_same_boundary(random_star_polygons(seed, 25, 60, 12, 5, 20),
                             random_star_polygons(seed + 100, 25, 60, 12, 5, 20), "small crowded star polygons" + s);
        expect_same_boundary(random_star_polygons(seed, 30, 400, 8, 20, 90), random_rectangles(seed + 100, 60, 400, 5, 80),
                             "stars over rectangles" + s);
        expect_same_boundary(random_holed_polygons(seed, 30, 800), random_holed_polygons(seed + 100, 30, 800),
                             "holed polygons" + s);
        // Coincident and touching vertical and horizontal edges everywhere.
        expect_same_boundary(lattice_manhattan(seed, 80, 200, 10), lattice_manhattan(seed + 100, 80, 200, 10),
                             "lattice Manhattan" + s);
        // Spread over the whole extent the engine takes, around the frame's centre.
        expect_same_boundary(random_star_polygons(seed, 30, boolean_max_extent - (int64_t(1) << 29), 10,
                                                  int64_t(1) << 26, int64_t(1) << 28),
                             random_star_polygons(seed + 100, 30, boolean_max_extent - (int64_t(1) << 29), 10,
                                                  int64_t(1) << 26, int64_t(1) << 28),
                             "star polygons across the extent limit" + s);
        if (HasFatalFailure()) return;
    }
}

// Hand-made degeneracies, each small enough to read.
TEST(BoundarySweep, MatchesTheLibraryOnDegenerateContacts) {
    const int64_t top = (int64_t(1) << 31) - 1;
    const Ring triangle = {{{0, 0}}, {{10, 0}}, {{5, 5}}};
    struct Case {
        const char* name;
        Polygons a;
        Polygons b;
    };
    const Case cases[] = {
        {"collinear overlapping edges", {{box(0, 0, 10, 10), {}}, {box(10, 2, 20, 8), {}}}, {{box(5, 0, 15, 10), {}}}},
        {"collinear overlapping slanted edges",
         {{{{{0, 0}}, {{12, 6}}, {{0, 6}}}, {}}},
         {{{{{4, 2}}, {{16, 8}}, {{16, 0}}}, {}}, {{{{-4, -2}}, {{2, 1}}, {{2, -3}}}, {}}}},
        {"shared end points", {{triangle, {}}, {{{{10, 0}}, {{20, 0}}, {{15, 5}}}, {}}}, {{{{{5, 5}}, {{15, 5}}, {{10, 0}}}, {}}}},
        {"fan of edges from one point",
         {{{{{0, 0}}, {{10, 1}}, {{10, 3}}}, {}}, {{{{0, 0}}, {{10, 5}}, {{10, 9}}}, {}}},
         {{{{{0, 0}}, {{10, 2}}, {{10, 7}}}, {}}, {{{{0, 0}}, {{10, -4}}, {{10, 0}}}, {}}}},
        {"edge through a vertex", {{triangle, {}}}, {{{{{5, 5}}, {{10, 10}}, {{0, 10}}}, {}}}},
        {"T junction", {{box(0, 0, 10, 4), {}}}, {{box(4, 4, 6, 9), {}}, {box(6, 0, 8, 4), {}}}},
        {"vertical edges on one line", {{box(0, 0, 4, 4), {}}, {box(0, 6, 4, 9), {}}}, {{box(4, 2, 8, 7), {}}, {box(-3, 3, 0, 8), {}}}},
        {"crossings rounded onto other edges",
         {{{{{0, 0}}, {{7, 1}}, {{7, 2}}, {{0, 1}}}, {}}, {{{{0, 3}}, {{7, 2}}, {{7, 3}}}, {}}},
         {{{{{1, -1}}, {{2, 4}}, {{3, 4}}}, {}}, {{{{4, 0}}, {{5, 4}}, {{4, 4}}}, {}}}},
        {"identical operands", {{box(0, 0, 5, 5), {box(1, 1, 2, 2)}}}, {{box(0, 0, 5, 5), {box(1, 1, 2, 2)}}}},
        {"duplicates within an operand",
         {{triangle, {}}, {triangle, {}}, {kernel_test::reversed(triangle), {}}},
         {{triangle, {}}, {box(2, -1, 4, 6), {}}, {box(2, -1, 4, 6), {}}}},
        {"clockwise polygon with a hole reaching out",
         {{kernel_test::reversed(box(0, 0, 20, 20)), {kernel_test::reversed(box(15, 5, 25, 10))}}},
         {{box(10, -5, 30, 7), {}}}},
        {"operand with a repeated vertex and a spike",
         {{{{{0, 0}}, {{8, 0}}, {{8, 0}}, {{8, 8}}, {{12, 8}}, {{8, 8}}, {{0, 8}}}, {}}},
         {{box(4, 4, 12, 12), {}}}},
        {"huge coordinates at both ends of the frame",
         {{{{{-top - 1, -top - 1}}, {{-top + 90, -top + 3}}, {{top, top - 40}}, {{top - 70, top}}}, {}}},
         {{{{{-top - 1, top}}, {{top, -top - 1}}, {{top, -top + 60}}, {{-top + 30, top}}}, {}},
          {box(-top - 1, -top + 1, top, -top + 2), {}}}},
        {"one empty operand", {{box(0, 0, 3, 3), {}}}, {}},
    };
    for (const Case& c : cases) {
        expect_same_boundary(c.a, c.b, c.name);
        if (HasFatalFailure()) return;
    }
}

TEST(BoundarySweep, NoPiecesGiveNoEdges) {
    for (int32_t op = boolean_union; op <= boolean_symmetric_difference; ++op)
        EXPECT_TRUE(boundary_edges({}, op, 3).empty()) << op;
}

// Large enough for the default choice to cut the sweep into as many strips as there are threads:
// the whole result, polygon order and starting vertices included, is the library scanline's.
TEST(BoundarySweep, WholeBooleansAreIdenticalOnEveryThreadCount) {
    kernel_test::ConfigGuard guard(1, 1);
    const auto [a, b] = crossing_gratings(160, 40, 60);
    const EngineFrame frame = joint_box(a, b).centre();
    ASSERT_GT(arbitrary_boolean_pieces(rings_refs(a), rings_refs(b), frame).size(), std::size_t(8 * 4096));
    for (int32_t op = boolean_union; op <= boolean_symmetric_difference; ++op) {
        const Polygons expected =
            arbitrary_boolean_with_library_scanline(rings_refs(a), rings_refs(b), op, frame, 1).polygons;
        ASSERT_FALSE(expected.empty());
        for (int threads : {1, 2, 3, 8}) {
            test_support::KernelThreadsGuard threads_guard(threads);
            const EngineResult result = arbitrary_boolean(rings_refs(a), rings_refs(b), op, frame, 1);
            expect_identical(result.polygons, expected,
                             "operation " + std::to_string(op) + ", " + std::to_string(threads) + " threads");
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace tessel::boolean_test
