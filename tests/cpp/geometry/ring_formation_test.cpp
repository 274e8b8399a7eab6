// Our polygon formation gives exactly what Boost.Polygon's formation gives from the same boundary:
// same polygons in the same order, same starting vertices, same holes in the same order, on every
// operand family, every operation and any number of threads, without falling back to the library.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../support/grid_point_printing.hpp"
#include "boolean_test_support.hpp"
#include "core/worker_pool.hpp"
#include "geometry/arbitrary_boolean_steps.hpp"
#include "geometry/boolean_engines.hpp"
#include "geometry/boolean_operation.hpp"
#include "geometry/ring_formation.hpp"
#include "kernel_test_support.hpp"

namespace tessel::boolean_test::test_ring_formation {
namespace {

// Restores the kernel's thread count when a test ends.
struct ThreadsGuard {
    int saved = kernel_threads();
    ~ThreadsGuard() { set_kernel_threads(saved); }
};

void expect_formation_matches(const Polygons& a, const Polygons& b, const std::string& label) {
    const EngineFrame frame = joint_box(a, b).centre();
    for (int32_t op = boolean_union; op <= boolean_symmetric_difference; ++op) {
        const std::string where = label + ", operation " + std::to_string(op);
        const std::vector<OperandPiece> pieces = arbitrary_boolean_pieces(rings_refs(a), rings_refs(b), frame);
        if (!pieces.empty()) {
            EXPECT_TRUE(form_rings(boundary_edges(pieces, op)).has_value()) << where << ": fell back to the library";
        }
        const EngineResult ours = arbitrary_boolean(rings_refs(a), rings_refs(b), op, frame, global_config.grid);
        const EngineResult library =
            arbitrary_boolean_with_library_formation(rings_refs(a), rings_refs(b), op, frame, global_config.grid);
        expect_identical(ours.polygons, library.polygons, where);
        EXPECT_EQ(ours.closing, library.closing) << where;
        if (testing::Test::HasFailure()) return;
    }
}

TEST(RingFormation, MatchesLibraryOnEveryFamilyAndThreadCount) {
    kernel_test::ConfigGuard guard(1, 1);
    ThreadsGuard threads;
    for (int n : {1, 2, 3, 8}) {
        set_kernel_threads(n);
        const std::string t = ", " + std::to_string(n) + " threads";
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            for (const NamedOperands& c : random_families(seed)) expect_formation_matches(c.a, c.b, c.name + t);
            if (HasFailure()) return;
        }
        for (const GratingCase& g : grating_cases()) {
            const auto [a, b] = crossing_gratings(g.count, g.crossings, g.period);
            expect_formation_matches(a, b, g.name() + t);
            if (HasFailure()) return;
        }
        for (const NamedOperands& c : degenerate_contacts()) {
            expect_formation_matches(c.a, c.b, c.name + t);
            if (HasFailure()) return;
        }
    }
}

// A grating large enough that the vertices are cut into several tasks, with one polygon holding
// many holes in union: the same result as the library on any thread count.
TEST(RingFormation, MatchesLibraryOnLargeGratingAcrossTasks) {
    kernel_test::ConfigGuard guard(1, 1);
    ThreadsGuard threads;
    const auto [a, b] = crossing_gratings(300, 8, 7);
    for (int n : {1, 3, 8}) {
        set_kernel_threads(n);
        expect_formation_matches(a, b, "grating of 300 strips, " + std::to_string(n) + " threads");
        if (HasFailure()) return;
    }
}

// Columns of vertices holding more edge ends than one pairing task takes: a ladder of thin boxes
// along a bar with holes, so that vertical edges run on through thousands of vertices of one x (the
// bar's sides and the rungs' left ends) and the tasks must be cut past them.
TEST(RingFormation, MatchesLibraryWhereOneColumnOutgrowsATask) {
    kernel_test::ConfigGuard guard(1, 1);
    ThreadsGuard threads;
    using kernel_test::box;
    Polygons rungs, bar{{box(-50, 5, 50, 15000 - 5), {}}};
    for (int64_t k = 0; k < 1500; ++k) {
        rungs.push_back({box(0, 10 * k, 100, 10 * k + 6), {}});
        if (k % 3 == 0) bar[0].holes.push_back(box(-40, 10 * k + 1, -30, 10 * k + 8));
    }
    for (int n : {1, 2, 3, 8}) {
        set_kernel_threads(n);
        expect_formation_matches(rungs, bar, "ladder along a bar, " + std::to_string(n) + " threads");
        if (HasFailure()) return;
    }
}

// Rings meeting at their greatest vertex: where the scan closes them decides which comes first
// and where a ring passing twice through that vertex starts.
TEST(RingFormation, MatchesLibraryWhereRingsMeetAtTheirGreatestVertex) {
    kernel_test::ConfigGuard guard(1, 1);
    using kernel_test::box;
    const Ring lower{{{0, 0}}, {{10, 5}}, {{0, 4}}};
    const Ring upper{{{0, 6}}, {{0, 10}}, {{10, 5}}};
    const Ring far_lower{{{2, 1}}, {{10, 5}}, {{2, 3}}};
    const std::vector<NamedOperands> cases = {
        {"two triangles meeting at their right corner", {{lower, {}}, {upper, {}}}, {}},
        {"the same closed on the left into a slit", {{lower, {}}, {upper, {}}}, {{box(-5, 0, 0, 10), {}}}},
        {"a notch ending at the outer ring's corner",
         {{{{{-5, 0}}, {{10, 5}}, {{-5, 10}}}, {}}},
         {{{{{0, 4}}, {{10, 5}}, {{0, 6}}}, {}}}},
        {"nested triangles sharing the right corner", {{lower, {}}}, {{far_lower, {}}}},
        {"two holes meeting at their right corners",
         {{box(-10, -10, 20, 20), {}}},
         {{lower, {}}, {upper, {}}}},
    };
    for (const NamedOperands& c : cases) {
        expect_formation_matches(c.a, c.b, c.name);
        if (HasFailure()) return;
    }
}

// Boundaries too wide to pack their points into one sort key take the comparison sort: a boundary
// beside a far copy of itself gives its own polygons, then the copy's.
TEST(RingFormation, FarCopiesGiveTheirPolygonsInTurn) {
    kernel_test::ConfigGuard guard(1, 1);
    ThreadsGuard threads;
    constexpr int64_t far = int64_t(1) << 40;
    const auto moved = [](GridPoint p) { return GridPoint{p.x + far, p.y + far}; };
    const auto moved_ring = [&](const std::vector<GridPoint>& ring) {
        std::vector<GridPoint> out;
        for (const GridPoint& p : ring) out.push_back(moved(p));
        return out;
    };
    for (int n : {1, 8}) {
        set_kernel_threads(n);
        for (const NamedOperands& c : random_families(3)) {
            const EngineFrame frame = joint_box(c.a, c.b).centre();
            const std::vector<OperandPiece> pieces = arbitrary_boolean_pieces(rings_refs(c.a), rings_refs(c.b), frame);
            for (int32_t op = boolean_union; op <= boolean_symmetric_difference; ++op) {
                const std::string where = c.name + ", operation " + std::to_string(op) + ", " + std::to_string(n) + " threads";
                std::vector<BoundaryEdge> boundary = boundary_edges(pieces, op);
                const auto near = form_rings(boundary);
                ASSERT_TRUE(near.has_value()) << where;
                const std::size_t count = boundary.size();
                for (std::size_t k = 0; k < count; ++k)
                    boundary.push_back({{moved(boundary[k].segment.first), moved(boundary[k].segment.second)}, boundary[k].count});
                const auto both = form_rings(boundary);
                ASSERT_TRUE(both.has_value()) << where;
                ASSERT_EQ(both->size(), 2 * near->size()) << where;
                for (std::size_t k = 0; k < both->size(); ++k) {
                    const FormedPolygon& got = (*both)[k];
                    const FormedPolygon& own = (*near)[k % near->size()];
                    const bool copy = k >= near->size();
                    ASSERT_EQ(got.outer, copy ? moved_ring(own.outer) : own.outer) << where << ", polygon " << k;
                    ASSERT_EQ(got.holes.size(), own.holes.size()) << where << ", polygon " << k;
                    for (std::size_t h = 0; h < own.holes.size(); ++h)
                        ASSERT_EQ(got.holes[h], copy ? moved_ring(own.holes[h]) : own.holes[h])
                            << where << ", polygon " << k << ", hole " << h;
                }
            }
        }
    }
}

// Edges that do not close into rings are left to the library rather than guessed at.
TEST(RingFormation, GivesNothingForOpenBoundary) {
    const std::vector<BoundaryEdge> open{{{{0, 0}, {10, 0}}, -1}, {{{10, 0}, {10, 10}}, -1}};
    EXPECT_FALSE(form_rings(open).has_value());
    EXPECT_TRUE(form_rings({})->empty());
}

}  // namespace
}  // namespace tessel::boolean_test::test_ring_formation
