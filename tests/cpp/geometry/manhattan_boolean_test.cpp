// The 90-degree route gives exactly what one arbitrary-angle engine run gives on axis-parallel
// operands, and stays exact far beyond that engine's extent.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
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

// Axis-parallel rings of any shape on a small lattice: self-crossing, doubling back on themselves,
// with repeated and collinear vertices, two-point and one-point rings, holes anywhere.
Ring random_manhattan_ring(std::mt19937_64& rng, int64_t cells, int64_t step) {
    auto at = [&] { return int64_t(rng() % uint64_t(cells + 1)) * step; };
    const int corners = 1 + int(rng() % 5);
    std::vector<int64_t> xs, ys;
    for (int i = 0; i < corners; ++i) {
        xs.push_back(at());
        ys.push_back(at());
    }
    Ring ring;
    for (int i = 0; i < corners; ++i) {
        ring.push_back({{xs[i], ys[i]}});
        if (rng() % 6 == 0) ring.push_back({{xs[i], ys[i]}});                      // repeated
        if (rng() % 6 == 0) ring.push_back({{(xs[i] + xs[(i + 1) % corners]) / 2, ys[i]}});  // collinear
        ring.push_back({{xs[(i + 1) % corners], ys[i]}});
    }
    if (corners == 1 && rng() % 2 == 0) ring.resize(rng() % 3);  // two, one or no points
    return ring;
}

Polygons random_manhattan_polygons(uint64_t seed, int count, int64_t cells, int64_t step) {
    std::mt19937_64 rng(seed);
    Polygons result;
    for (int i = 0; i < count; ++i) {
        PolygonRings polygon{random_manhattan_ring(rng, cells, step), {}};
        for (int h = int(rng() % 3); h > 0; --h) polygon.holes.push_back(random_manhattan_ring(rng, cells, step));
        result.push_back(std::move(polygon));
    }
    return result;
}

TEST(ManhattanBoolean, DegenerateRingsMatchOneRun) {
    kernel_test::ConfigGuard guard(1, 1);
    for (uint64_t seed = 1; seed <= 300; ++seed)
        expect_same_as_one_run(random_manhattan_polygons(seed, 1 + seed % 4, 4 + seed % 3, 10),
                               random_manhattan_polygons(seed + 5000, 1 + seed % 3, 4 + seed % 3, 10),
                               "degenerate seed " + std::to_string(seed));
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
