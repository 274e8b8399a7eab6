// The one-run reference agrees with the kernel as it stands on every family (a guard for the
// shared test support itself).
#include <gtest/gtest.h>

#include "boolean_test_support.hpp"
#include "geometry/polygon_boolean.hpp"
#include "kernel_test_support.hpp"

namespace tessel::boolean_test::test_boolean_support_smoke {
namespace {

// The operands go through boolean_rings and one_run_boolean in the same form, so a mismatch points
// at the kernel, at the reference or at a generator that both sides share.
TEST(BooleanTestSupport, ReferenceMatchesTheKernelOnEveryFamily) {
    kernel_test::ConfigGuard guard(1, 1);
    const auto gratings = crossing_gratings(40, 4, 100);
    const auto scenes = separated_scenes(7, 30, 1, false);
    // A failure label gives only the index into this list, so 2 means the gratings and 5 the
    // separated scenes.
    const std::vector<std::pair<Polygons, Polygons>> families = {
        {random_rectangles(1, 200, 2000, 5, 200), random_rectangles(2, 200, 2000, 5, 200)},
        {random_star_polygons(3, 60, 2000, 20, 30, 150), random_star_polygons(4, 60, 2000, 20, 30, 150)},
        gratings,
        {random_holed_polygons(5, 40, 1000), random_holed_polygons(6, 40, 1000)},
        {lattice_manhattan(7, 80, 200, 10), lattice_manhattan(8, 80, 200, 10)},
        scenes,
    };
    for (std::size_t f = 0; f < families.size(); ++f)
        for (int32_t op = 0; op < 4; ++op) {
            const auto& [a, b] = families[f];
            // A failed ASSERT inside expect_identical returns from that helper only, so the loops
            // still go on to the remaining operations and families.
            expect_identical(boolean_rings(rings_refs(a), rings_refs(b), op, grid_settings()),
                             one_run_boolean(a, b, op),
                             "family " + std::to_string(f) + " operation " + std::to_string(op));
        }
}

}  // namespace
}  // namespace tessel::boolean_test::test_boolean_support_smoke
