// The 90-degree route gives exactly what one arbitrary-angle engine run gives on axis-parallel
// operands, and stays exact far beyond that engine's extent.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "boolean_test_support.hpp"
#include "geometry/boolean_engines.hpp"
#include "kernel_test_support.hpp"

namespace tessel::boolean_test {
namespace {

using kernel_test::box;
using kernel_test::reversed;

// The frame that `boolean_rings` and the reference use: the centre of the joint box (floor).
EngineFrame centre_frame(const Polygons& a, const Polygons& b) {
    int128 lo_x = std::numeric_limits<int64_t>::max(), lo_y = lo_x;
    int128 hi_x = std::numeric_limits<int64_t>::min(), hi_y = hi_x;
    for (const Polygons* operand : {&a, &b})
        for (const PolygonRings& polygon : *operand) {
            auto take = [&](const Ring& ring) {
                for (const Vector2i& p : ring) {
                    lo_x = std::min<int128>(lo_x, p[0]);
                    hi_x = std::max<int128>(hi_x, p[0]);
                    lo_y = std::min<int128>(lo_y, p[1]);
                    hi_y = std::max<int128>(hi_y, p[1]);
                }
            };
            take(polygon.vertices);
            for (const Ring& hole : polygon.holes) take(hole);
        }
    if (lo_x > hi_x) return {};
    return {int64_t((lo_x + hi_x) >> 1), int64_t((lo_y + hi_y) >> 1)};
}

EngineResult manhattan(const Polygons& a, const Polygons& b, int32_t operation) {
    return manhattan_boolean(rings_refs(a), rings_refs(b), operation, centre_frame(a, b));
}

// The closing vertex of each polygon is the greatest vertex of its outer ring before snapping;
// with the unit grid nothing moves, so it is the greatest vertex of the stored outer ring.
void expect_closing_vertices(const EngineResult& result, const std::string& label) {
    ASSERT_EQ(result.closing.size(), result.polygons.size()) << label;
    for (std::size_t i = 0; i < result.polygons.size(); ++i) {
        const Ring& outer = result.polygons[i].vertices;
        ASSERT_FALSE(outer.empty()) << label;
        const Vector2i top = *std::max_element(outer.begin(), outer.end(), [](const Vector2i& p, const Vector2i& q) {
            return p[0] != q[0] ? p[0] < q[0] : p[1] < q[1];
        });
        EXPECT_EQ(result.closing[i], (ClosingVertex{top[0], top[1]})) << label << ": polygon " << i;
        EXPECT_EQ(outer.back(), top) << label << ": the stored ring ends at the closing vertex";
        if (i > 0) {
            EXPECT_LT(result.closing[i - 1], result.closing[i]) << label << ": polygon order";
        }
    }
}

void expect_same_as_one_run(const Polygons& a, const Polygons& b, const std::string& label) {
    for (int32_t op = 0; op < 4; ++op) {
        const std::string name = label + ", operation " + std::to_string(op);
        const EngineResult result = manhattan(a, b, op);
        expect_identical(result.polygons, one_run_boolean(a, b, op), name);
        expect_closing_vertices(result, name);
    }
}

TEST(ManhattanBoolean, RandomRectanglesMatchOneRun) {
    kernel_test::ConfigGuard guard(1, 1);
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        // Dense (each rectangle overlaps many) and sparse (mostly apart, some touching).
        expect_same_as_one_run(random_rectangles(seed, 150, 1000, 20, 300), random_rectangles(seed + 100, 150, 1000, 20, 300),
                               "dense seed " + std::to_string(seed));
        expect_same_as_one_run(random_rectangles(seed, 150, 4000, 5, 60, 5), random_rectangles(seed + 100, 150, 4000, 5, 60, 5),
                               "sparse seed " + std::to_string(seed));
    }
}

TEST(ManhattanBoolean, LatticeScenesMatchOneRun) {
    kernel_test::ConfigGuard guard(1, 1);
    for (uint64_t seed = 1; seed <= 60; ++seed)
        expect_same_as_one_run(lattice_manhattan(seed, 12, 60, 10), lattice_manhattan(seed + 1000, 12, 60, 10),
                               "lattice seed " + std::to_string(seed));
}

TEST(ManhattanBoolean, SeparatedScenesMatchOneRun) {
    kernel_test::ConfigGuard guard(1, 1);
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        const auto [a, b] = separated_scenes(seed, 25, seed % 2 == 0 ? 1 : 0, true);
        expect_same_as_one_run(a, b, "scenes seed " + std::to_string(seed));
    }
}

}  // namespace
}  // namespace tessel::boolean_test
