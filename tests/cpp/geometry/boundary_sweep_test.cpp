// The boundary sweep gives the very edges Boost.Polygon's boolean scanline gives, in any number of
// strips, and whole booleans stay identical on every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../support/grid_point_printing.hpp"
#include "../support/threads_guard.hpp"
#include "boolean_test_support.hpp"
#include "geometry/arbitrary_boolean_steps.hpp"
#include "geometry/boolean_operation.hpp"
#include "geometry/boundary_sweep.hpp"
#include "geometry/polygon_boolean.hpp"
#include "kernel_test_support.hpp"

namespace tessel::boolean_test::test_boundary_sweep {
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

// Every operation, in 1, 2, 3 and 8 strips with the pieces merged in blocks from one piece up, the
// pieces sorted (by their packed starts) on one thread and on several: the same multiset of edges
// as the library's scanline.
void expect_same_boundary(const Polygons& a, const Polygons& b, const std::string& label) {
    const EngineFrame frame = joint_box(a, b).centre();
    const std::vector<OperandPiece> pieces = arbitrary_boolean_pieces(rings_refs(a), rings_refs(b), frame);
    struct Cut {
        std::size_t strips, block;
        int threads;
    };
    for (int32_t op = boolean_union; op <= boolean_symmetric_difference; ++op) {
        const std::vector<BoundaryEdge> expected = sorted(library_boundary_edges(pieces, op));
        for (const Cut& cut : {Cut{1, 4096, 1}, Cut{2, 1, 2}, Cut{3, 7, 1}, Cut{8, 64, 8}}) {
            const auto [strips, block, threads] = cut;
            test_support::KernelThreadsGuard threads_guard(threads);
            const std::string where = label + ", operation " + std::to_string(op) + ", " + std::to_string(strips) +
                                      " strips, blocks of " + std::to_string(block) + ", " +
                                      std::to_string(threads) + " threads";
            const std::vector<BoundaryEdge> got = sorted(boundary_edges(pieces, op, strips, block));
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
    for (const GratingCase& g : grating_cases()) {
        const auto [a, b] = crossing_gratings(g.count, g.crossings, g.period);
        expect_same_boundary(a, b, g.name());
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

TEST(BoundarySweep, MatchesTheLibraryOnDegenerateContacts) {
    for (const NamedOperands& c : degenerate_contacts()) {
        expect_same_boundary(c.a, c.b, c.name);
        if (HasFatalFailure()) return;
    }
}

// Long strips crossed by a slightly tilted copy put every crossing in a few narrow bands of x, so
// thousands of pieces share the top bits of their sort keys; and dozens of edges meeting at one
// point give runs of equal keys longer than the sort's smallest buckets, both at starts and at ends.
TEST(BoundarySweep, MatchesTheLibraryOnCrowdedSortKeys) {
    const auto [straight, tilted] = crossing_gratings(1500, 2, 40);
    expect_same_boundary(straight, tilted, "crossings in narrow bands");
    if (HasFatalFailure()) return;
    // Triangles fanning out of the origin to both sides, the second operand's between the first's.
    const auto fan = [](int64_t offset) {
        Polygons fan;
        for (int64_t k = -15; k < 15; ++k)
            for (const int64_t side : {-100, 100})
                fan.push_back({{{{0, 0}}, {{side, 3 * k + offset}}, {{side, 3 * k + offset + 2}}}, {}});
        return fan;
    };
    expect_same_boundary(fan(0), fan(1), "fans of edges through one point");
}

// Starts too far apart to pack into one sort key take the comparison sort, and slope products past
// 64 bits the wide arithmetic: the same edges, scaled, as for the pieces at their own scale. At the
// smaller scale short pieces still compare in 64 bits and long ones do not, often in one comparison.
TEST(BoundarySweep, WideCoordinatesGiveTheScaledEdges) {
    for (const int64_t scale : {int64_t(1) << 25, int64_t(1) << 40}) {
        const auto scaled = [scale](GridPoint p) { return GridPoint{p.x * scale, p.y * scale}; };
        for (const NamedOperands& c : random_families(2)) {
            const EngineFrame frame = joint_box(c.a, c.b).centre();
            const std::vector<OperandPiece> pieces = arbitrary_boolean_pieces(rings_refs(c.a), rings_refs(c.b), frame);
            std::vector<OperandPiece> wide_pieces = pieces;
            for (OperandPiece& p : wide_pieces) p.segment = {scaled(p.segment.first), scaled(p.segment.second)};
            for (int32_t op = boolean_union; op <= boolean_symmetric_difference; ++op) {
                for (const auto& [strips, block] : {std::pair<std::size_t, std::size_t>{1, 4096}, {3, 7}}) {
                    const std::string where = c.name + ", scale " + std::to_string(scale) + ", operation " +
                                              std::to_string(op) + ", " + std::to_string(strips) + " strips";
                    std::vector<BoundaryEdge> expected = boundary_edges(pieces, op, strips, block);
                    for (BoundaryEdge& e : expected) e.segment = {scaled(e.segment.first), scaled(e.segment.second)};
                    const std::vector<BoundaryEdge> got = boundary_edges(wide_pieces, op, strips, block);
                    ASSERT_EQ(got.size(), expected.size()) << where;
                    for (std::size_t i = 0; i < got.size(); ++i)
                        ASSERT_EQ(edge_key(got[i]), edge_key(expected[i])) << where << ": edge " << i;
                }
            }
        }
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
}  // namespace tessel::boolean_test::test_boundary_sweep
