// Dilations and hole normalisation split into independently swept runs give, vertex for vertex and
// in the same order, what one Clipper2 run over all operands gives; erosions, heals and inputs that
// cannot be split keep giving exactly the one-run result (offsets in canonical order).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../support/threads_guard.hpp"
#include "boolean_test_support.hpp"
#include "core/worker_pool.hpp"
#include "geometry/offset_runs.hpp"
#include "geometry/polygon_offset.hpp"
#include "kernel_test_support.hpp"
#include "offset_test_support.hpp"

namespace tessel::test_offset_groups {
namespace {

using boolean_test::expect_identical;
using kernel_test::ConfigGuard;
using offset_test::moved;
using offset_test::Polygons;
using test_support::KernelThreadsGuard;

Polygons joined(std::pair<Polygons, Polygons> parts) {
    Polygons all = std::move(parts.first);
    all.insert(all.end(), parts.second.begin(), parts.second.end());
    return all;
}

Polygons scaled(Polygons polygons, int64_t factor) {
    for (PolygonRings& p : polygons) {
        for (Vector2i& q : p.vertices) q = {{q[0] * factor, q[1] * factor}};
        for (Ring& hole : p.holes)
            for (Vector2i& q : hole) q = {{q[0] * factor, q[1] * factor}};
    }
    return polygons;
}

// A row of disjoint rectangles of random heights and vertical offsets, so that every scanbeam
// holds many of them; some run clockwise.
Polygons rectangle_row(uint64_t seed, int count, int64_t pitch) {
    std::mt19937_64 rng(seed);
    Polygons row;
    for (int i = 0; i < count; ++i) {
        const int64_t x = i * pitch, y = int64_t(rng() % 40) * 5;
        const int64_t w = pitch / 3 + int64_t(rng() % 20), h = 100 + int64_t(rng() % 60) * 5;
        Ring ring = kernel_test::box(x, y, x + w, y + h);
        if (rng() % 4 == 0) ring = kernel_test::reversed(ring);
        row.push_back({std::move(ring), {}});
    }
    return row;
}

// Disjoint axis-parallel shapes in a row (L, U, T and staircases of random sizes, some clockwise),
// every scanbeam holding many of them. With `mouth`, every U has a mouth of exactly that width.
Polygons manhattan_row(uint64_t seed, int count, int64_t pitch, int64_t mouth = 0) {
    std::mt19937_64 rng(seed);
    Polygons row;
    for (int i = 0; i < count; ++i) {
        const int64_t x = i * pitch, y = int64_t(rng() % 40) * 5;
        const int64_t w = pitch / 2 + int64_t(rng() % 50), h = pitch / 2 + int64_t(rng() % 200), t = 60 + int64_t(rng() % 40);
        Ring ring;
        switch (mouth > 0 ? 1 : rng() % 4) {
            case 0: ring = {{{x, y}}, {{x + w, y}}, {{x + w, y + t}}, {{x + t, y + t}}, {{x + t, y + h}}, {{x, y + h}}}; break;
            case 1: {
                const int64_t gap = mouth > 0 ? mouth : w - 2 * t;
                const int64_t right = x + 2 * t + gap;
                ring = {{{x, y}}, {{right, y}}, {{right, y + h}}, {{right - t, y + h}}, {{right - t, y + t}},
                        {{x + t, y + t}}, {{x + t, y + h}}, {{x, y + h}}};
                break;
            }
            case 2:
                ring = {{{x + w / 2 - t / 2, y}}, {{x + w / 2 + t / 2, y}}, {{x + w / 2 + t / 2, y + h - t}}, {{x + w, y + h - t}},
                        {{x + w, y + h}}, {{x, y + h}}, {{x, y + h - t}}, {{x + w / 2 - t / 2, y + h - t}}};
                break;
            default: {
                ring = offset_test::staircase_ring(x, y, w, h, 2 + int(rng() % 5));
                break;
            }
        }
        // Now and then a straight or a repeated vertex.
        if (rng() % 3 == 0) ring.insert(ring.begin() + 1, {{(ring[0][0] + ring[1][0]) / 2, (ring[0][1] + ring[1][1]) / 2}});
        if (rng() % 5 == 0) ring.insert(ring.begin() + 2, ring[2]);
        if (rng() % 4 == 0) ring = kernel_test::reversed(ring);
        row.push_back({std::move(ring), {}});
    }
    return row;
}

// Disjoint convex polygons (triangles to octagons, tilted, some clockwise, some with a repeated or
// collinear vertex) on a jittered lattice whose rows share scanbeams, in shuffled order.
Polygons convex_lattice(uint64_t seed, int count, int64_t pitch) {
    std::mt19937_64 rng(seed);
    const int per_row = 12;
    Polygons result;
    for (int i = 0; i < count; ++i) {
        const double cx = double((i % per_row) * pitch + int64_t(rng() % 40));
        const double cy = double((i / per_row) * pitch + int64_t(rng() % 40)) + ((i % per_row) % 2) * double(pitch) / 2;
        const int sides = 3 + int(rng() % 6);
        const double radius = double(pitch) / 5 + double(rng() % 30), turn = double(rng() % 360) * M_PI / 180;
        Ring ring;
        for (int k = 0; k < sides; ++k) {
            const double angle = turn + 2 * M_PI * k / sides;
            ring.push_back({{std::llround(cx + radius * std::cos(angle)), std::llround(cy + radius * std::sin(angle))}});
        }
        if (rng() % 5 == 0) ring.push_back(ring.back());
        const Vector2i sum{{ring[0][0] + ring[1][0], ring[0][1] + ring[1][1]}};
        if (rng() % 5 == 0 && sum[0] % 2 == 0 && sum[1] % 2 == 0) ring.insert(ring.begin() + 1, {{sum[0] / 2, sum[1] / 2}});
        if (rng() % 3 == 0) ring = kernel_test::reversed(ring);
        result.push_back({std::move(ring), {}});
    }
    std::shuffle(result.begin(), result.end(), rng);
    return result;
}

constexpr int64_t dilation = 64;

struct Family {
    std::string name;
    std::function<Polygons(uint64_t)> make;
    // Whether a dilation by `dilation` with mitred and with round joins, and the hole normalisation,
    // split into lone rings.
    bool miter, round, normalisation;
};

const std::vector<Family>& families() {
    static const std::vector<Family> list = {
        {"rectangle row", [](uint64_t s) { return rectangle_row(s, 150, 1000); }, true, true, true},
        {"convex lattice", [](uint64_t s) { return convex_lattice(s, 150, 1200); }, true, true, true},
        {"far convex lattice",
         [](uint64_t s) { return moved(convex_lattice(s, 60, 1200), (int64_t(1) << 50) - 20000, -(int64_t(1) << 49)); },
         true, true, true},
        {"manhattan row", [](uint64_t s) { return manhattan_row(s, 120, 1000); }, true, false, true},
        // Dilated arms of each U touch (mouth 2 × dilation) or just miss each other (one unit more).
        {"touching U row", [](uint64_t s) { return manhattan_row(s, 60, 1000, 2 * dilation); }, false, false, true},
        {"near U row", [](uint64_t s) { return manhattan_row(s, 60, 1000, 2 * dilation + 1); }, true, false, true},
        {"random rectangles", [](uint64_t s) { return boolean_test::random_rectangles(s, 150, 30000, 20, 600); }, false, false, false},
        {"random stars", [](uint64_t s) { return boolean_test::random_star_polygons(s, 120, 30000, 12, 40, 400); }, false, false, false},
        {"holed polygons", [](uint64_t s) { return scaled(boolean_test::random_holed_polygons(s, 80, 3000), 10); }, false, false, false},
        {"separated scenes", [](uint64_t s) { return scaled(joined(boolean_test::separated_scenes(s, 30, 30, false)), 10); }, false, false, false},
        {"manhattan scenes", [](uint64_t s) { return scaled(joined(boolean_test::separated_scenes(s, 30, 12, true)), 10); }, false, false, false},
    };
    return list;
}

// Compares the offset kernel (in canonical order), and the split route itself where it applies (in
// the one run's order), with one run.
void expect_one_run(const std::optional<Polygons>& split, const Polygons& kernel, const Polygons& reference,
                    const std::string& label) {
    expect_identical(kernel, offset_test::canonical(reference), label);
    if (split) expect_identical(*split, reference, label + " (split)");
}

TEST(OffsetGroups, EveryKernelMatchesOneRun) {
    ConfigGuard config(1, 3);
    KernelThreadsGuard threads(4);
    for (const Family& family : families()) {
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            const Polygons input = family.make(seed * 7919 + family.name.size());
            const RingsRefs refs = rings_refs(input);
            const std::string label = family.name + " seed " + std::to_string(seed);
            for (const bool round : {false, true}) {
                // Runs of one ring each put the merge to the hardest test; the kernel's own runs
                // hold several.
                const auto split = dilate_in_runs(refs, dilation, round, grid_settings(), 1);
                EXPECT_EQ(split.has_value(), round ? family.round : family.miter) << label;
                expect_one_run(split, offset_rings(refs, dilation, round, grid_settings()),
                               offset_test::one_run_offset(input, dilation, round),
                               label + (round ? " round" : " miter") + " dilation");
            }
            expect_identical(offset_rings(refs, -15, false, grid_settings()),
                             offset_test::canonical(offset_test::one_run_offset(input, -15, false)), label + " erosion");
            for (const int64_t f : {int64_t(24), int64_t(-24)})
                expect_identical(heal_rings(refs, f, grid_settings()), offset_test::one_run_heal(input, f),
                                 label + " heal " + std::to_string(f));
            const auto normalised = normalize_in_runs(refs, grid_settings(), 1);
            EXPECT_EQ(normalised.has_value(), family.normalisation) << label;
            const Polygons normalised_reference = offset_test::one_run_normalize(input);
            expect_identical(normalize_ring_holes(refs, grid_settings()), normalised_reference, label + " normalisation");
            if (normalised) expect_identical(*normalised, normalised_reference, label + " normalisation (split)");
        }
    }
}

// The split route over many more seeds, one ring per run, against one run.
TEST(OffsetGroups, SplitDilationsOverManySeeds) {
    ConfigGuard config(1, 3);
    KernelThreadsGuard threads(4);
    for (const Family& family : families()) {
        if (!family.miter && !family.round) continue;
        for (uint64_t seed = 100; seed < 116; ++seed) {
            const Polygons input = family.make(seed);
            for (const bool round : {false, true}) {
                if (!(round ? family.round : family.miter)) continue;
                const std::string label = family.name + " seed " + std::to_string(seed) + (round ? " round" : " miter");
                const auto split = dilate_in_runs(rings_refs(input), dilation, round, grid_settings(), 1);
                ASSERT_TRUE(split.has_value()) << label;
                expect_identical(*split, offset_test::one_run_offset(input, dilation, round), label);
            }
        }
    }
}

TEST(OffsetGroups, ThreadCountsGiveTheSameResult) {
    ConfigGuard config(1, 3);
    KernelThreadsGuard threads(1);
    for (const Family& family : families()) {
        const Polygons input = family.make(99);
        const RingsRefs refs = rings_refs(input);
        set_kernel_threads(1);
        const Polygons dilated = offset_rings(refs, dilation, true, grid_settings()),
                       normalised = normalize_ring_holes(refs, grid_settings());
        const auto split = dilate_in_runs(refs, dilation, false, grid_settings(), 3);
        set_kernel_threads(4);
        expect_identical(offset_rings(refs, dilation, true, grid_settings()), dilated, family.name + " dilation");
        expect_identical(normalize_ring_holes(refs, grid_settings()), normalised, family.name + " normalisation");
        const auto split_again = dilate_in_runs(refs, dilation, false, grid_settings(), 3);
        ASSERT_EQ(split_again.has_value(), split.has_value());
        if (split) expect_identical(*split_again, *split, family.name + " split dilation");
    }
}

// Two operands whose grown boxes are `apart` units apart (0: touching, negative: overlapping),
// side by side and one above the other: convex shapes split only when their boxes do not meet, a
// notched shape never.
TEST(OffsetGroups, OperandsAroundTheReach) {
    ConfigGuard config(1, 3);
    const int64_t distance = dilation;
    const PolygonRings square{kernel_test::box(0, 0, 500, 300), {}};
    const PolygonRings triangle{{{{0, 0}}, {{500, 40}}, {{90, 300}}}, {}};
    const PolygonRings notch{{{{0, 0}}, {{500, 0}}, {{500, 300}}, {{250, 120}}, {{0, 300}}}, {}};
    for (const PolygonRings* shape : {&square, &triangle, &notch}) {
        const bool convex = shape != &notch;
        const int64_t reach = offset_reach(*shape, distance);
        for (const int64_t apart : {-1, 0, 1, 2}) {
            const int64_t gap = 2 * reach + apart;
            for (const bool vertical : {false, true}) {
                PolygonRings other = *shape;
                for (Vector2i& p : other.vertices)
                    p = vertical ? Vector2i{{p[0] + 100, p[1] + 300 + gap}} : Vector2i{{p[0] + 500 + gap, p[1] + 50}};
                for (const bool swapped : {false, true}) {
                    const Polygons input = swapped ? Polygons{other, *shape} : Polygons{*shape, other};
                    const std::string label = std::to_string(shape->vertices.size()) + " vertices, " +
                                              (vertical ? "above, " : "beside, ") + std::to_string(apart) +
                                              (swapped ? ", swapped" : "");
                    for (const bool round : {false, true}) {
                        const auto split = dilate_in_runs(rings_refs(input), distance, round, grid_settings(), 1);
                        EXPECT_EQ(split.has_value(), convex && apart > 0) << label;
                        expect_one_run(split, offset_rings(rings_refs(input), distance, round, grid_settings()),
                                       offset_test::one_run_offset(input, distance, round), label);
                    }
                }
            }
        }
    }
}

// A right-angled corner of an axis-parallel ring is mitred one distance out along x and along y, so
// rectangles a little more than two distances apart already run apart (the case of rows of narrow
// rectangles); a diamond's mitres reach 1.41 distances along an axis, so its copies at the same gap
// stay in one run. Either way the result is the one run's.
TEST(OffsetGroups, RightAngledCornersReachOneDistanceAlongEachAxis) {
    ConfigGuard config(1, 3);
    const int64_t distance = 1000;
    const PolygonRings rectangle{kernel_test::box(0, 0, 300, 2000), {}};
    const PolygonRings diamond{{{{0, 1000}}, {{1000, 0}}, {{2000, 1000}}, {{1000, 2000}}}, {}};
    for (const PolygonRings* shape : {&rectangle, &diamond}) {
        const int64_t width = points_bounds(shape->vertices).max[0];
        for (const int64_t gap : {2 * distance - 1, 2 * distance, 2 * distance + 1, 2 * distance + 40, 2 * distance + 400}) {
            Polygons input;
            for (int k = 0; k < 3; ++k) {
                PolygonRings copy = *shape;
                for (Vector2i& p : copy.vertices) p = {{p[0] + k * (width + gap), p[1]}};
                input.push_back(std::move(copy));
            }
            const std::string label = std::to_string(shape->vertices.size()) + " vertices, gap " + std::to_string(gap);
            for (const bool round : {false, true}) {
                const auto split = dilate_in_runs(rings_refs(input), distance, round, grid_settings(), 1);
                if (gap >= 2 * distance + 40) {
                    EXPECT_EQ(split.has_value(), shape == &rectangle) << label;
                }
                expect_one_run(split, offset_rings(rings_refs(input), distance, round, grid_settings()),
                               offset_test::one_run_offset(input, distance, round), label);
            }
        }
    }
}

// Where the rounding of offset points could fold a short edge back, dilations stay in one run;
// axis-parallel polygons with mitres have exact offset points and split at any distance.
TEST(OffsetGroups, ShortEdgesSmallDistancesAndFarCoordinatesKeepOneRun) {
    ConfigGuard config(1, 3);
    const int64_t far = int64_t(1) << 50;
    struct Case {
        const char* name;
        Polygons input;
        int64_t distance;
        bool miter, round;  // whether each splits
    };
    const PolygonRings a{{{{0, 0}}, {{400, 30}}, {{100, 300}}}, {}}, b{{{{1000, 0}}, {{1400, 0}}, {{1300, 300}}}, {}};
    const PolygonRings short_edge{{{{1000, 0}}, {{1400, 0}}, {{1400, 300}}, {{1010, 300}}, {{1000, 290}}}, {}};
    const PolygonRings ra{kernel_test::box(0, 0, 400, 300), {}}, rb{kernel_test::box(1000, 0, 1400, 300), {}};
    // The largest shift that keeps b's grown box within 2^50.
    int64_t within = far - 2000;
    auto grown_right = [&](int64_t shift) {
        const PolygonRings moved_b = moved({b}, shift, 0)[0];
        return grown_bounds(moved_b, offset_reach(moved_b, dilation)).max[0];
    };
    while (grown_right(within + 1) <= far) ++within;
    const Case cases[] = {
        {"triangles apart", {a, b}, dilation, true, true},
        {"small distance", {a, b}, dilation - 1, false, false},
        {"short edge", {a, short_edge}, dilation, false, false},
        {"beyond 2^50 once grown", moved({a, b}, within + 1, 0), dilation, false, false},
        {"within 2^50 once grown", moved({a, b}, within, 0), dilation, true, true},
        {"rectangles, small distance", {ra, rb}, 1, true, false},
        {"rectangles beyond 2^50", moved({ra, rb}, far - 1000, 0), dilation, false, false},
    };
    for (const Case& c : cases) {
        for (const bool round : {false, true}) {
            const auto split = dilate_in_runs(rings_refs(c.input), c.distance, round, grid_settings(), 1);
            EXPECT_EQ(split.has_value(), round ? c.round : c.miter) << c.name << (round ? " round" : " miter");
            expect_one_run(split, offset_rings(rings_refs(c.input), c.distance, round, grid_settings()),
                           offset_test::one_run_offset(c.input, c.distance, round), c.name);
        }
        // Uniting rings involves no rounding: the same rings always split.
        EXPECT_TRUE(normalize_in_runs(rings_refs(c.input), grid_settings(), 1).has_value()) << c.name;
    }
}

// Axis-parallel polygons split when their mitred offset cannot join with itself.
TEST(OffsetGroups, LoneAxisParallelPolygonsAreRecognised) {
    struct Case {
        const char* name;
        PolygonRings polygon;
        int64_t distance;
        bool lone;
    };
    auto u_shape = [](int64_t mouth) {
        const int64_t right = 200 + mouth;
        return PolygonRings{{{{0, 0}}, {{right, 0}}, {{right, 300}}, {{right - 100, 300}}, {{right - 100, 100}},
                             {{100, 100}}, {{100, 300}}, {{0, 300}}},
                            {}};
    };
    Ring stairs{{{0, 0}}};
    for (int k = 1; k <= 33; ++k) {
        stairs.push_back({{k * 10, (k - 1) * 10}});
        stairs.push_back({{k * 10, k * 10}});
    }
    stairs.push_back({{0, 330}});
    Ring small_stairs(stairs.begin(), stairs.begin() + 19);
    small_stairs.push_back({{0, 90}});
    const Case cases[] = {
        {"square", {kernel_test::box(0, 0, 100, 100), {}}, 40, true},
        {"clockwise L", {kernel_test::reversed({{{0, 0}}, {{300, 0}}, {{300, 100}}, {{100, 100}}, {{100, 300}}, {{0, 300}}}), {}}, 40, true},
        {"U, wide mouth", u_shape(200), 40, true},
        {"U, mouth of twice the distance", u_shape(80), 40, false},
        {"U, one unit wider", u_shape(81), 40, true},
        {"U united as it is", u_shape(1), 0, true},
        {"straight vertex", {{{{0, 0}}, {{50, 0}}, {{100, 0}}, {{100, 100}}, {{0, 100}}}, {}}, 40, true},
        {"spike", {{{{0, 0}}, {{100, 0}}, {{150, 0}}, {{100, 0}}, {{100, 100}}, {{0, 100}}}, {}}, 40, false},
        {"touching itself", {{{{0, 0}}, {{300, 0}}, {{300, 300}}, {{200, 300}}, {{200, 100}}, {{100, 100}}, {{100, 300}}, {{200, 300}}, {{200, 400}}, {{0, 400}}}, {}}, 0, false},
        {"slanted edge", {{{{0, 0}}, {{100, 0}}, {{100, 100}}, {{0, 90}}}, {}}, 40, false},
        {"with a hole", {kernel_test::box(0, 0, 300, 300), {kernel_test::reversed(kernel_test::box(100, 100, 200, 200))}}, 40, false},
        {"68 corners", {stairs, {}}, 4, false},
        {"20 corners", {small_stairs, {}}, 4, true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_lone_manhattan_polygon(c.polygon, c.distance), c.lone) << c.name;
}

// Only lone convex rings may be split; anything a sweep could open late must stay in one run.
TEST(OffsetGroups, ConvexRingsAreRecognised) {
    struct Case {
        const char* name;
        PolygonRings polygon;
        bool convex;
    };
    const Ring square = kernel_test::box(0, 0, 10, 10);
    const Case cases[] = {
        {"square", {square, {}}, true},
        {"clockwise square", {kernel_test::reversed(square), {}}, true},
        {"triangle", {{{{0, 0}}, {{10, 1}}, {{3, 9}}}, {}}, true},
        {"collinear vertex", {{{{0, 0}}, {{5, 0}}, {{10, 0}}, {{10, 10}}, {{0, 10}}}, {}}, true},
        {"repeated vertex", {{{{0, 0}}, {{10, 0}}, {{10, 0}}, {{10, 10}}, {{0, 10}}, {{0, 0}}}, {}}, true},
        {"notch", {{{{0, 0}}, {{10, 0}}, {{10, 10}}, {{5, 4}}, {{0, 10}}}, {}}, false},
        {"spike", {{{{0, 0}}, {{10, 0}}, {{20, 0}}, {{10, 0}}, {{10, 10}}, {{0, 10}}}, {}}, false},
        {"pentagram", {{{{0, 10}}, {{6, -8}}, {{-9, 3}}, {{9, 3}}, {{-6, -8}}}, {}}, false},
        {"with a hole", {square, {kernel_test::reversed(kernel_test::box(2, 2, 4, 4))}}, false},
        {"segment", {{{{0, 0}}, {{10, 0}}, {{5, 0}}}, {}}, false},
        {"two points", {{{{0, 0}}, {{10, 0}}}, {}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_convex_polygon(c.polygon), c.convex) << c.name;
}

}  // namespace
}  // namespace tessel::test_offset_groups
