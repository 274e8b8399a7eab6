// Booleans split into clusters of operands give exactly what one engine run over both whole
// operands gives, on every thread count; clusters of operands too wide for one frame are moved
// each on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../support/threads_guard.hpp"
#include "boolean_test_support.hpp"
#include "geometry/boolean_engines.hpp"
#include "geometry/geometry_utils.hpp"
#include "geometry/polygon_boolean.hpp"
#include "kernel_test_support.hpp"

namespace tessel::boolean_test::test_boolean_clusters {
namespace {

using kernel_test::box;
using kernel_test::ConfigGuard;
using test_support::KernelThreadsGuard;

constexpr int32_t operations[] = {boolean_union, boolean_intersection, boolean_difference,
                                  boolean_symmetric_difference};

Polygons run(const Polygons& a, const Polygons& b, int32_t operation) {
    return boolean_rings(rings_refs(a), rings_refs(b), operation, grid_settings());
}

Polygons moved(Polygons polygons, int64_t dx, int64_t dy) {
    auto move = [&](Ring& ring) {
        for (Vector2i& p : ring) p = {{p[0] + dx, p[1] + dy}};
    };
    for (PolygonRings& p : polygons) {
        move(p.vertices);
        for (Ring& hole : p.holes) move(hole);
    }
    return polygons;
}

bool lexicographically_less(const Vector2i& p, const Vector2i& q) {
    return std::pair(p[0], p[1]) < std::pair(q[0], q[1]);
}

Polygons joined(Polygons first, const Polygons& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Every operation on 1 and on 4 threads against the one-run reference.
void expect_one_run_results(const Polygons& a, const Polygons& b, const std::string& label) {
    for (const int32_t op : operations) {
        const Polygons expected = one_run_boolean(a, b, op);
        for (const int threads : {1, 4}) {
            const KernelThreadsGuard guard(threads);
            expect_identical(run(a, b, op), expected,
                             label + " operation " + std::to_string(op) + " threads " + std::to_string(threads));
        }
    }
}

TEST(BooleanClusters, SeparatedScenesMatchOneRun) {
    const ConfigGuard guard(1, 1);
    // Gap 0 makes neighbouring boxes touch, which joins the scenes into one cluster.
    for (const int64_t gap : {0, 1, 2})
        for (const bool manhattan_only : {false, true})
            for (uint64_t seed = 1; seed <= 3; ++seed) {
                const auto [a, b] = separated_scenes(seed * 31 + uint64_t(gap), 40, gap, manhattan_only);
                expect_one_run_results(a, b,
                                       "gap " + std::to_string(gap) + (manhattan_only ? " manhattan" : " mixed") +
                                           " seed " + std::to_string(seed));
            }
}

// Small scenes beside one big cluster (overlapping rectangles and crossing gratings), so that the
// big cluster's polygons interleave with the small ones in the result.
TEST(BooleanClusters, ScenesBesideAGiantClusterMatchOneRun) {
    const ConfigGuard guard(1, 1);
    for (uint64_t seed = 1; seed <= 2; ++seed) {
        const auto [scene_a, scene_b] = separated_scenes(seed, 30, 1, false);
        Box2i scenes = points_bounds(scene_a[0].vertices);
        for (const Polygons* operand : {&scene_a, &scene_b})
            for (const PolygonRings& p : *operand) {
                const Box2i pb = points_bounds(p.vertices);
                scenes.max = {{std::max(scenes.max[0], pb.max[0]), std::max(scenes.max[1], pb.max[1])}};
                for (const Ring& hole : p.holes) {
                    const Box2i hb = points_bounds(hole);
                    scenes.max = {{std::max(scenes.max[0], hb.max[0]), std::max(scenes.max[1], hb.max[1])}};
                }
            }
        // The rectangles start above the scenes and reach across their whole width; the gratings sit
        // to the right, level with them.
        const int64_t width = scenes.max[0];
        const Polygons rectangles_a = moved(random_rectangles(seed + 10, 60, width, 20, 120), 0, scenes.max[1] + 2);
        const Polygons rectangles_b = moved(random_rectangles(seed + 20, 60, width, 20, 120), 0, scenes.max[1] + 2);
        const auto [grating_a, grating_b] = crossing_gratings(20, 4, 40);
        const Polygons a = joined(joined(scene_a, rectangles_a), moved(grating_a, width + 3000, 0));
        const Polygons b = joined(joined(scene_b, rectangles_b), moved(grating_b, width + 3000, 0));
        expect_one_run_results(a, b, "seed " + std::to_string(seed));
    }
}

// Two crossing gratings large enough to run on their own with all threads (on 3 threads and more
// each holds over a thread's share of the vertices; on 1 and 2 they go to the tasks like the rest),
// among small clusters: scenes to the left, a lone strip under the first grating as the benchmark's
// gratings have one, lone rectangles above it whose closing vertices fall between its polygons', and
// an axis-parallel chain below the second.
TEST(BooleanClusters, LargeSlantedClustersAmongSmallOnesMatchOneRunOnAnyThreadCount) {
    const ConfigGuard guard(1, 1);
    const auto [grating_a, grating_b] = crossing_gratings(1200, 2, 40);
    const auto [far_grating_a, far_grating_b] = crossing_gratings(1050, 1, 40);
    const JointBox near = joint_box(grating_a, grating_b);
    const int64_t near_right = int64_t(near.hi_x), near_top = int64_t(near.hi_y);
    const int64_t far_x = near_right + 5000;
    Polygons a = joined(grating_a, moved(far_grating_a, far_x, 0));
    Polygons b = joined(grating_b, moved(far_grating_b, far_x, 0));

    const auto [scene_a, scene_b] = separated_scenes(7, 40, 1, false);
    const JointBox scenes = joint_box(scene_a, scene_b);
    const int64_t scenes_dx = int64_t(near.lo_x - scenes.hi_x) - 100, scenes_dy = -int64_t(scenes.lo_y);
    a = joined(a, moved(scene_a, scenes_dx, scenes_dy));
    b = joined(b, moved(scene_b, scenes_dx, scenes_dy));
    a.push_back({box(0, int64_t(near.lo_y) - 30, near_right / 2, int64_t(near.lo_y) - 10), {}});
    for (int64_t i = 0; i < 60; ++i) {
        const int64_t x = i * (near_right / 60);
        (i % 3 ? a : b).push_back({box(x, near_top + 50, x + 300, near_top + 80 + i), {}});
    }
    for (int64_t i = 0; i < 300; ++i)
        (i % 2 ? b : a).push_back({box(far_x + 100 * i, -500, far_x + 100 * i + 150, -300 + i % 7), {}});

    for (const int32_t op : operations) {
        const Polygons expected = one_run_boolean(a, b, op);
        for (const int threads : {1, 2, 3, 8}) {
            const KernelThreadsGuard threads_guard(threads);
            expect_identical(run(a, b, op), expected,
                             "operation " + std::to_string(op) + " threads " + std::to_string(threads));
        }
    }
}

// The families spread thinly, so that they fall apart into many clusters of varied sizes.
TEST(BooleanClusters, SparseRandomFamiliesMatchOneRun) {
    const ConfigGuard guard(1, 1);
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        const std::vector<std::pair<std::string, std::pair<Polygons, Polygons>>> families = {
            {"rectangles",
             {random_rectangles(seed, 150, 20000, 10, 900), random_rectangles(seed + 100, 150, 20000, 10, 900)}},
            {"stars",
             {random_star_polygons(seed, 60, 20000, 12, 50, 900),
              random_star_polygons(seed + 100, 60, 20000, 12, 50, 900)}},
            {"holed", {random_holed_polygons(seed, 40, 6000), random_holed_polygons(seed + 100, 40, 6000)}},
            {"lattice", {lattice_manhattan(seed, 60, 2000, 10), lattice_manhattan(seed + 100, 60, 2000, 10)}},
        };
        for (const auto& [name, operands] : families)
            expect_one_run_results(operands.first, operands.second, name + " seed " + std::to_string(seed));
    }
}

// Axis-parallel layouts of many small clusters: rows (in order, reversed, shuffled), columns and
// arrays of separate, touching and overlapping rectangles, split between the operands in several
// ways. They fall apart into far more clusters than one engine run takes, in every order.
struct AxisParallelLayout {
    std::string name;
    Polygons a;
    Polygons b;
};

std::vector<AxisParallelLayout> axis_parallel_layouts(uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto rectangle = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        Ring ring = box(x0, y0, x1, y1);
        if (rng() % 4 == 0) ring = kernel_test::reversed(ring);
        return PolygonRings{std::move(ring), {}};
    };
    std::vector<AxisParallelLayout> layouts;
    // A row as the benchmarks lay it out: every second rectangle in the second operand.
    auto alternate = [&](std::string name, const Polygons& all) {
        AxisParallelLayout layout{std::move(name), {}, {}};
        for (std::size_t i = 0; i < all.size(); ++i) (i % 2 ? layout.b : layout.a).push_back(all[i]);
        layouts.push_back(std::move(layout));
    };
    // Separate rectangles one pitch apart, with gaps of 0 (shared edges) and corners meeting.
    Polygons separate, touching, cornered, column;
    for (int64_t i = 0; i < 700; ++i) {
        separate.push_back(rectangle(10 * i, 0, 10 * i + 3, 20));
        const int64_t width = 5 + int64_t(rng() % 3) * 5;
        touching.push_back(rectangle(10 * i, 0, 10 * i + width, 20 + int64_t(rng() % 3)));
        cornered.push_back(rectangle(10 * i, (i % 2) * 20, 10 * i + 10, (i % 2) * 20 + 20));
        column.push_back(rectangle(int64_t(rng() % 4), 10 * i, 6 + int64_t(rng() % 4), 10 * i + 3 + (i % 5 == 0) * 7));
    }
    alternate("separate row", separate);
    alternate("separate row reversed", Polygons(separate.rbegin(), separate.rend()));
    Polygons shuffled_row = separate;
    std::shuffle(shuffled_row.begin(), shuffled_row.end(), rng);
    alternate("separate row shuffled", shuffled_row);
    alternate("touching row", touching);
    alternate("corners meeting", cornered);
    alternate("column", column);
    // Overlapping pairs, one rectangle of each operand, as the wide benchmarks lay them out.
    AxisParallelLayout pairs{"overlapping pairs", {}, {}};
    for (int64_t i = 0; i < 500; ++i) {
        pairs.a.push_back(rectangle(13 * i, 0, 13 * i + 4, 20));
        pairs.b.push_back(rectangle(13 * i + 2, 5, 13 * i + 6, 25));
    }
    layouts.push_back(std::move(pairs));
    // An array of clusters of a few random overlapping rectangles, some holed, in random order.
    AxisParallelLayout array{"array of clusters", {}, {}};
    for (int64_t i = 0; i < 20; ++i)
        for (int64_t j = 0; j < 20; ++j) {
            const int64_t x = 100 * i, y = 100 * j;
            for (int k = int(rng() % 5); k >= 0; --k) {
                const int64_t x0 = x + int64_t(rng() % 40), y0 = y + int64_t(rng() % 40);
                PolygonRings polygon = rectangle(x0, y0, x0 + 10 + int64_t(rng() % 40), y0 + 10 + int64_t(rng() % 40));
                if (rng() % 6 == 0) polygon.holes.push_back(kernel_test::reversed(box(x0 + 2, y0 + 2, x0 + 6, y0 + 6)));
                (rng() % 2 ? array.b : array.a).push_back(std::move(polygon));
            }
        }
    std::shuffle(array.a.begin(), array.a.end(), rng);
    layouts.push_back(std::move(array));
    return layouts;
}

TEST(BooleanClusters, AxisParallelLayoutsMatchOneRunOnAnyThreadCount) {
    const ConfigGuard guard(1, 1);
    for (uint64_t seed = 1; seed <= 2; ++seed)
        for (const AxisParallelLayout& layout : axis_parallel_layouts(seed))
            for (const int32_t op : operations) {
                const Polygons expected = one_run_boolean(layout.a, layout.b, op);
                for (const int threads : {1, 2, 3, 8}) {
                    const KernelThreadsGuard threads_guard(threads);
                    expect_identical(run(layout.a, layout.b, op), expected,
                                     layout.name + " seed " + std::to_string(seed) + " operation " +
                                         std::to_string(op) + " threads " + std::to_string(threads));
                }
            }
}

// The same layouts stretched beyond the exact engines' extent (each cluster then has its own
// frame) against one run of the 90-degree engine over both whole operands, which is exact at any
// width.
TEST(BooleanClusters, WideAxisParallelLayoutsMatchOneRunOnAnyThreadCount) {
    const ConfigGuard guard(1, 1);
    const int64_t stretch = boolean_max_extent / 1000;
    auto stretched = [&](Polygons polygons) {
        for (PolygonRings& polygon : polygons) {
            // Along x only, by a whole multiple, so that separate, touching and overlapping stay so.
            for (Vector2i& p : polygon.vertices) p[0] *= stretch;
            for (Ring& hole : polygon.holes)
                for (Vector2i& p : hole) p[0] *= stretch;
        }
        return polygons;
    };
    for (const AxisParallelLayout& layout : axis_parallel_layouts(3)) {
        if (layout.name == "column") continue;  // nothing to stretch along x
        const Polygons a = stretched(layout.a), b = stretched(layout.b);
        ASSERT_GT(joint_box(a, b).hi_x - joint_box(a, b).lo_x, int128(boolean_max_extent)) << layout.name;
        for (const int32_t op : operations) {
            const JointBox all = joint_box(a, b);
            const Polygons expected = manhattan_boolean(rings_refs(a), rings_refs(b), op, all.centre(), 1).polygons;
            for (const int threads : {1, 2, 3, 8}) {
                const KernelThreadsGuard threads_guard(threads);
                expect_identical(run(a, b, op), expected,
                                 layout.name + " wide, operation " + std::to_string(op) + " threads " +
                                     std::to_string(threads));
            }
        }
    }
}

// Operands with nothing on one side: what one run gives (nothing for an intersection, the other
// operand's union for a difference or symmetric difference).
TEST(BooleanClusters, OneSidedOperandsMatchOneRun) {
    const ConfigGuard guard(1, 1);
    const auto [a, b] = separated_scenes(5, 20, 1, false);
    expect_one_run_results(a, {}, "first operand only");
    expect_one_run_results({}, b, "second operand only");
    // Null entries and polygons without vertices take no part.
    const PolygonRings empty{};
    RingsRefs with_nulls = rings_refs(a);
    with_nulls.insert(with_nulls.begin() + 3, nullptr);
    with_nulls.push_back(&empty);
    for (const int32_t op : operations)
        expect_identical(boolean_rings(with_nulls, rings_refs(b), op, grid_settings()), one_run_boolean(a, b, op),
                         "null entries, operation " + std::to_string(op));
    // One vector passed as both operands is still two operands.
    const RingsRefs both = rings_refs(a);
    for (const int32_t op : operations)
        expect_identical(boolean_rings(both, both, op, grid_settings()), one_run_boolean(a, a, op),
                         "same operand twice, operation " + std::to_string(op));
}

// Copies of one scene spread over far more than the exact engines' extent: each copy's result is
// the scene's own result moved, and the copies come in the order of their places.
TEST(BooleanClusters, FarApartCopiesGiveTheSceneResultMoved) {
    const ConfigGuard guard(1, 1);
    const int64_t far = int64_t(1) << 62;
    const std::vector<std::pair<int64_t, int64_t>> places = {
        {-far, 5}, {-(int64_t(1) << 40), far}, {0, 0}, {3 * (boolean_max_extent / 2), -7}, {far, -far}};
    const auto gratings = crossing_gratings(20, 4, 50);
    const std::vector<std::pair<std::string, std::pair<Polygons, Polygons>>> scenes = {
        {"gratings", gratings},
        {"stars", {random_star_polygons(3, 12, 300, 12, 60, 150), random_star_polygons(4, 12, 300, 12, 60, 150)}},
        {"rectangles", {random_rectangles(5, 30, 400, 50, 200), random_rectangles(6, 30, 400, 50, 200)}},
        {"lattice", {lattice_manhattan(7, 40, 200, 10), lattice_manhattan(8, 40, 200, 10)}},
    };
    for (const auto& [name, scene] : scenes) {
        Polygons a, b;
        for (const auto& [x, y] : places) {
            a = joined(a, moved(scene.first, x, y));
            b = joined(b, moved(scene.second, x, y));
        }
        for (const int32_t op : operations) {
            const Polygons narrow = one_run_boolean(scene.first, scene.second, op);
            ASSERT_FALSE(narrow.empty()) << name;
            Polygons expected;
            for (const auto& [x, y] : places) expected = joined(expected, moved(narrow, x, y));
            for (const int threads : {1, 4}) {
                const KernelThreadsGuard threads_guard(threads);
                expect_identical(run(a, b, op), expected,
                                 name + " operation " + std::to_string(op) + " threads " + std::to_string(threads));
            }
        }
    }
}

// One slanted cluster wider than the exact engines' extent goes through the 128-bit engine, beside
// a narrow cluster through the exact one; the results merge in the order of their greatest vertices.
TEST(BooleanClusters, WideSlantedClusterBesideNarrowOnes) {
    const ConfigGuard guard(1, 1);
    const int64_t l = int64_t(1) << 34;
    ASSERT_GT(l, boolean_max_extent);
    // The square pokes out of the triangle's hypotenuse, which crosses its sides at whole points.
    const Polygons triangle = {{Ring{{{0, 0}}, {{l, 0}}, {{0, l}}}, {}}};
    const Polygons square = {{box(l / 4, l / 4, 3 * l / 4, 3 * l / 4), {}}};
    const auto [near_a, near_b] = separated_scenes(9, 6, 1, false);
    const int64_t near_x = -(int64_t(1) << 20);
    const Polygons a = joined(moved(near_a, near_x, 0), triangle);
    const Polygons b = joined(moved(near_b, near_x, 0), square);

    const int128 l2 = int128(l) * l;
    struct Case {
        int32_t operation;
        int128 twice_wide_area;
    };
    const Case cases[] = {{boolean_union, l2 + l2 / 4},  // triangle plus the poking corner
                          {boolean_intersection, l2 / 4},
                          {boolean_difference, l2 - l2 / 4},
                          {boolean_symmetric_difference, l2 - l2 / 4 + l2 / 4}};
    for (const Case& c : cases) {
        const Polygons result = run(a, b, c.operation);
        // The narrow scene's polygons first (their greatest vertices lie left of the wide ones), as
        // one run over the narrow scene alone gives them.
        const Polygons near = one_run_boolean(moved(near_a, near_x, 0), moved(near_b, near_x, 0), c.operation);
        ASSERT_GT(result.size(), near.size()) << c.operation;
        expect_identical(Polygons(result.begin(), result.begin() + std::ptrdiff_t(near.size())), near,
                         "narrow part, operation " + std::to_string(c.operation));
        const Polygons wide(result.begin() + std::ptrdiff_t(near.size()), result.end());
        EXPECT_EQ(kernel_test::twice_covered_area(wide), c.twice_wide_area) << c.operation;
        kernel_test::expect_clean_result(wide, 1);
        for (std::size_t i = 1; i < wide.size(); ++i) {
            auto greatest = [](const Ring& ring) {
                return *std::max_element(ring.begin(), ring.end(), lexicographically_less);
            };
            EXPECT_FALSE(lexicographically_less(greatest(wide[i].vertices), greatest(wide[i - 1].vertices)))
                << c.operation;
        }
    }
    // The intersection is the square's corner below the hypotenuse.
    const Polygons intersection = run(triangle, square, boolean_intersection);
    ASSERT_EQ(intersection.size(), 1u);
    Ring corner = intersection[0].vertices;
    std::sort(corner.begin(), corner.end(), lexicographically_less);
    EXPECT_EQ(corner, (Ring{{{l / 4, l / 4}}, {{l / 4, 3 * l / 4}}, {{3 * l / 4, l / 4}}}));
}

// An axis-parallel cluster far wider than the exact engines' extent: a frame with a hole and a bar
// crossing it, with results computed by hand.
TEST(BooleanClusters, WideAxisParallelCluster) {
    const ConfigGuard guard(1, 1);
    for (const int64_t l : {int64_t(1) << 33, int64_t(1) << 45, int64_t(1) << 58}) {
        const Polygons frame = {{box(0, 0, 4 * l, 4 * l), {kernel_test::reversed(box(l, l, 3 * l, 3 * l))}}};
        const Polygons bar = {{box(2 * l, -l, 2 * l + 8, 5 * l), {}}};
        const int128 l2 = int128(l) * l, bar_area = int128(8) * 6 * l, bar_inside = int128(8) * 2 * l;
        struct Case {
            int32_t operation;
            std::size_t polygons;
            int128 twice_area;
        };
        const Case cases[] = {
            {boolean_union, 1, 2 * (12 * l2 + bar_area - bar_inside)},
            {boolean_intersection, 2, 2 * bar_inside},
            {boolean_difference, 2, 2 * (12 * l2 - bar_inside)},
            {boolean_symmetric_difference, 5, 2 * (12 * l2 - bar_inside) + 2 * (bar_area - bar_inside)},
        };
        for (const Case& c : cases) {
            const Polygons result = run(frame, bar, c.operation);
            EXPECT_EQ(result.size(), c.polygons) << c.operation << " at " << l;
            EXPECT_EQ(kernel_test::twice_covered_area(result), c.twice_area) << c.operation << " at " << l;
            kernel_test::expect_clean_result(result, 1);
        }
    }
}

// A cluster spanning nearly the whole coordinate range fits no engine; the result is then empty as
// a whole rather than missing that cluster only.
TEST(BooleanClusters, ClusterBeyondEveryEngineGivesNothing) {
    const ConfigGuard guard(1, 1);
    const int64_t edge = std::numeric_limits<int64_t>::max() - 10;
    const Polygons huge = {{Ring{{{-edge, -edge}}, {{edge, -edge}}, {{0, edge}}}, {}}};
    const Polygons small = {{box(0, 0, 10, 10), {}}};
    const Polygons far_small = moved(small, -edge, edge - 20);
    EXPECT_FALSE(run(joined(small, far_small), small, boolean_union).empty());
    EXPECT_TRUE(run(joined(huge, far_small), small, boolean_union).empty());
    // A lone rectangle as wide, as much as one a quarter of that width, which every engine takes.
    const int64_t quarter = edge / 4;
    for (const int32_t op : {boolean_union, boolean_difference, boolean_symmetric_difference}) {
        EXPECT_TRUE(run({{box(-edge, -edge, edge, edge), {}}}, {}, op).empty()) << op;
        const Polygons kept = run({{box(-quarter, -quarter, quarter, quarter), {}}}, {}, op);
        ASSERT_EQ(kept.size(), 1u) << op;
        EXPECT_EQ(kept[0].vertices, (Ring{{{-quarter, quarter}}, {{-quarter, -quarter}}, {{quarter, -quarter}}, {{quarter, quarter}}}))
            << op;
    }
}

}  // namespace
}  // namespace tessel::boolean_test::test_boolean_clusters
