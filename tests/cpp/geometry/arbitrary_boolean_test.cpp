// The arbitrary-angle engine run step by step gives exactly what one run of Boost.Polygon's set
// operators gives: same polygons, order, starting vertices and holes, on every operand family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "boolean_test_support.hpp"
#include "geometry/boolean_engines.hpp"
#include "geometry/boolean_operation.hpp"
#include "kernel_test_support.hpp"

namespace tessel::boolean_test {
namespace {

using kernel_test::box;

// Every operation on the operands against the one-run reference; each closing vertex is the
// greatest vertex of its outer ring (grid 1: nothing moves in snapping).
void expect_engine_matches(const Polygons& a, const Polygons& b, const std::string& label) {
    const EngineFrame frame = joint_box(a, b).centre();
    for (int32_t op = boolean_union; op <= boolean_symmetric_difference; ++op) {
        const std::string where = label + ", operation " + std::to_string(op);
        const EngineResult result = arbitrary_boolean(rings_refs(a), rings_refs(b), op, frame, global_config.grid);
        expect_identical(result.polygons, one_run_boolean(a, b, op), where);
        if (testing::Test::HasFatalFailure()) return;
        ASSERT_EQ(result.closing.size(), result.polygons.size()) << where;
        for (std::size_t i = 0; i < result.polygons.size(); ++i) {
            const Ring& outer = result.polygons[i].vertices;
            ClosingVertex greatest{outer[0][0], outer[0][1]};
            for (const Vector2i& p : outer) greatest = std::max(greatest, ClosingVertex{p[0], p[1]});
            EXPECT_EQ(result.closing[i], greatest) << where << ": polygon " << i;
        }
    }
}

TEST(ArbitraryBoolean, MatchesOneRunOnEveryFamily) {
    kernel_test::ConfigGuard guard(1, 1);
    for (uint64_t seed = 1; seed <= 5; ++seed) {
        const std::string s = " seed " + std::to_string(seed);
        expect_engine_matches(random_rectangles(seed, 150, 1500, 5, 200), random_rectangles(seed + 100, 150, 1500, 5, 200),
                              "rectangles" + s);
        expect_engine_matches(random_rectangles(seed, 150, 300, 10, 60, 10),
                              random_rectangles(seed + 100, 150, 300, 10, 60, 10), "rectangles on a coarse grid" + s);
        expect_engine_matches(random_star_polygons(seed, 40, 1500, 20, 30, 150),
                              random_star_polygons(seed + 100, 40, 1500, 20, 30, 150), "star polygons" + s);
        expect_engine_matches(random_star_polygons(seed, 20, 60, 12, 5, 20),
                              random_star_polygons(seed + 100, 20, 60, 12, 5, 20), "small crowded star polygons" + s);
        expect_engine_matches(random_holed_polygons(seed, 30, 800), random_holed_polygons(seed + 100, 30, 800),
                              "holed polygons" + s);
        expect_engine_matches(lattice_manhattan(seed, 80, 200, 10), lattice_manhattan(seed + 100, 80, 200, 10),
                              "lattice Manhattan" + s);
        const auto [sa, sb] = separated_scenes(seed, 20, 1 + int64_t(seed % 2) * 9, false);
        expect_engine_matches(sa, sb, "separated scenes" + s);
        if (HasFatalFailure()) return;
    }
}

TEST(ArbitraryBoolean, MatchesOneRunOnCrossingGratings) {
    kernel_test::ConfigGuard guard(1, 1);
    struct Grating {
        int count;
        int crossings;
        int64_t period;
    };
    // Small periods put crossings a unit or two apart; few crossings make the tilt nearly parallel.
    const Grating gratings[] = {{40, 4, 100}, {60, 8, 7}, {50, 1, 4}, {30, 0, 20}, {40, 2, 3}, {25, 12, 1000}};
    for (const Grating& g : gratings) {
        const auto [a, b] = crossing_gratings(g.count, g.crossings, g.period);
        expect_engine_matches(a, b,
                              "grating " + std::to_string(g.count) + "/" + std::to_string(g.crossings) + "/" +
                                  std::to_string(g.period));
        if (HasFatalFailure()) return;
    }
}

// Hand-made degeneracies, each small enough to read.
TEST(ArbitraryBoolean, MatchesOneRunOnDegenerateContacts) {
    kernel_test::ConfigGuard guard(1, 1);
    const int64_t top = (int64_t(1) << 31) - 1;
    struct Case {
        const char* name;
        Polygons a;
        Polygons b;
    };
    const Case cases[] = {
        {"collinear overlapping edges", {{box(0, 0, 10, 10), {}}, {box(10, 2, 20, 8), {}}}, {{box(5, 0, 15, 10), {}}}},
        {"edge through a vertex", {{{{{0, 0}}, {{10, 0}}, {{5, 5}}}, {}}}, {{{{{5, 5}}, {{10, 10}}, {{0, 10}}}, {}}}},
        {"T junction", {{box(0, 0, 10, 4), {}}}, {{box(4, 4, 6, 9), {}}, {box(6, 0, 8, 4), {}}}},
        {"crossings rounded onto other edges",
         {{{{{0, 0}}, {{7, 1}}, {{7, 2}}, {{0, 1}}}, {}}, {{{{0, 3}}, {{7, 2}}, {{7, 3}}}, {}}},
         {{{{{1, -1}}, {{2, 4}}, {{3, 4}}}, {}}, {{{{4, 0}}, {{5, 4}}, {{4, 4}}}, {}}}},
        {"identical operands", {{box(0, 0, 5, 5), {box(1, 1, 2, 2)}}}, {{box(0, 0, 5, 5), {box(1, 1, 2, 2)}}}},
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
        expect_engine_matches(c.a, c.b, c.name);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace tessel::boolean_test
