// Hole normalisation on inputs whose owner search inside the offset library would not end, and the
// nesting of union rings used for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boolean_test_support.hpp"
#include "geometry/even_odd_nesting.hpp"
#include "geometry/polygon_boolean.hpp"
#include "geometry/polygon_offset.hpp"
#include "kernel_test_support.hpp"

namespace tessel::test_even_odd_nesting {
namespace {

using kernel_test::box;
using kernel_test::ConfigGuard;
using kernel_test::reversed;
using kernel_test::twice_covered_area;

// The even-odd region of every ring of every polygon, as exclusive-or of the rings one by one.
std::vector<PolygonRings> exclusive_or_of_rings(const std::vector<PolygonRings>& polygons) {
    std::vector<PolygonRings> region;
    for (const PolygonRings& polygon : polygons) {
        std::vector<Ring> rings{polygon.vertices};
        rings.insert(rings.end(), polygon.holes.begin(), polygon.holes.end());
        for (const Ring& ring : rings) {
            const PolygonRings piece{ring, {}};
            region =
                boolean_rings(rings_refs(region), RingsRefs{&piece}, boolean_symmetric_difference, grid_settings());
        }
    }
    return region;
}

TEST(EvenOddNesting, OverlappingLatticeScenesGiveTheEvenOddRegion) {
    ConfigGuard config(1, 1);
    // Seeds whose overlapping frames, L shapes and rectangles once sent the library's owner search
    // into endless recursion, beside seeds that never did.
    for (const uint64_t seed : {92 * 104729 + 7, 131 * 104729 + 7, 5 * 104729 + 7, 17 * 104729 + 7}) {
        const auto input = boolean_test::lattice_manhattan(seed, 80, 4000, 200);
        const auto result = normalize_ring_holes(rings_refs(input), grid_settings());
        const std::string label = "seed " + std::to_string(seed);
        ASSERT_FALSE(result.empty()) << label;
        EXPECT_EQ(twice_covered_area(result), twice_covered_area(exclusive_or_of_rings(input))) << label;
        kernel_test::expect_clean_result(result, 1);
    }
}

TEST(EvenOddNesting, RingsNestByContainmentInPostOrder) {
    ConfigGuard config(1, 1);
    // A frame with an island in its hole, a separate square touching the frame at a corner, and a
    // second hole; given holes first and in mixed order.
    const Ring frame = box(0, 0, 100, 100);
    const Ring hole = reversed(box(10, 10, 60, 90));
    const Ring island = box(20, 20, 40, 40);
    const Ring other_hole = reversed(box(70, 10, 90, 30));
    const Ring corner = box(100, 100, 120, 120);
    const auto result = nest_even_odd_rings({hole, island, corner, other_hole, frame}, global_config.grid);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0].vertices, corner);
    EXPECT_TRUE(result[0].holes.empty());
    EXPECT_EQ(result[1].vertices, island);
    EXPECT_EQ(result[2].vertices, frame);
    EXPECT_EQ(result[2].holes, (std::vector<Ring>{hole, other_hole}));
    EXPECT_TRUE(nest_even_odd_rings({}, global_config.grid).empty());
}

}  // namespace
}  // namespace tessel::test_even_odd_nesting
