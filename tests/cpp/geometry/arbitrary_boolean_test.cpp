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

namespace tessel::boolean_test::test_arbitrary_boolean {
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
        for (const NamedOperands& c : random_families(seed)) expect_engine_matches(c.a, c.b, c.name);
        if (HasFatalFailure()) return;
    }
}

TEST(ArbitraryBoolean, MatchesOneRunOnCrossingGratings) {
    kernel_test::ConfigGuard guard(1, 1);
    for (const GratingCase& g : grating_cases()) {
        const auto [a, b] = crossing_gratings(g.count, g.crossings, g.period);
        expect_engine_matches(a, b, g.name());
        if (HasFatalFailure()) return;
    }
}

// Enough edges for the cutting to fill its pieces in several ranges on the threads.
TEST(ArbitraryBoolean, MatchesOneRunOnALargeGrating) {
    kernel_test::ConfigGuard guard(1, 1);
    const auto [a, b] = crossing_gratings(700, 8, 40);
    expect_engine_matches(a, b, "700 strips crossing 8");
}

TEST(ArbitraryBoolean, MatchesOneRunOnDegenerateContacts) {
    kernel_test::ConfigGuard guard(1, 1);
    for (const NamedOperands& c : degenerate_contacts()) {
        expect_engine_matches(c.a, c.b, c.name);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace tessel::boolean_test::test_arbitrary_boolean
