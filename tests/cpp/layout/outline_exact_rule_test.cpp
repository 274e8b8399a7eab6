// Outlines of round shapes and paths snap their points through a rounder that multiplies where the
// grid rule divides; these tests hold every outline to the rule computed point by point with the
// division: circles, ellipses, rings and sectors against their sampled curves snapped one
// coordinate at a time, curve points of every section kind against `grid_point_at`, and path
// outlines with axis-parallel, near-parallel and tapered joins against the general evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/global_config.hpp"
#include "core/grid.hpp"
#include "geometry/geometry_utils.hpp"
#include "geometry/rings.hpp"
#include "layout/circle.hpp"
#include "path_test_support.hpp"

namespace tessel::test_outline_exact_rule {
namespace {

using namespace path_testing;

// The outline of a circle by its documented construction, snapped with `round_to_grid` itself.
Polygon reference_circle(const Circle& c) {
    const int64_t tolerance = global_config.tolerance;
    const int64_t grid = global_config.grid;
    std::vector<Vector2i> outer;
    std::vector<std::vector<Vector2i>> holes;
    const bool hole = c.inner_radius()[0] >= 1 && c.inner_radius()[1] >= 1;
    if (c.is_full()) {
        outer = ellipse_points(c.radius()[0], c.radius()[1], c.min_evals(), false, tolerance);
        if (hole) holes.push_back(ellipse_points(c.inner_radius()[0], c.inner_radius()[1], c.min_evals(), true, tolerance));
    } else {
        const double from = c.sector_start() / 180.0 * pi;
        const double to = c.sector_end() / 180.0 * pi;
        outer = ellipse_arc_points(c.min_evals(), double(c.radius()[0]), double(c.radius()[1]), from, to, tolerance);
        if (hole) {
            const auto inner = ellipse_arc_points(c.min_evals(), double(c.inner_radius()[0]),
                                                  double(c.inner_radius()[1]), to, from, tolerance);
            outer.insert(outer.end(), inner.begin(), inner.end());
        } else {
            outer.push_back(Vector2i{});
        }
    }
    auto place = [&](const std::vector<Vector2i>& ring) {
        auto placed = transform_points(ring, c.center()[0], c.center()[1], false, c.rotation(), 1.0);
        EXPECT_TRUE(placed.has_value());
        std::vector<Vector2i> snapped = placed.value_or(std::vector<Vector2i>{});
        for (Vector2i& p : snapped) p = Vector2i{{round_to_grid(p[0], grid), round_to_grid(p[1], grid)}};
        remove_repeated_points(snapped);
        return snapped;
    };
    Polygon result;
    result.vertices = place(outer);
    for (const auto& h : holes) result.holes.push_back(place(h));
    return result;
}

TEST(OutlineExactRule, CirclesEllipsesAndRings) {
    std::mt19937_64 rng(11);
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    for (int trial = 0; trial < 400; ++trial) {
        ConfigGuard guard;
        const int64_t grids[] = {100, 1, 2, 7, 1000};
        global_config.grid = grids[trial % 5];
        if (trial % 4 == 3) global_config.tolerance = 37;
        // Radii from a few grid steps to far beyond, round and elongated, some with holes.
        const int64_t rx = pick(1, 10) * int64_t(std::pow(10.0, double(pick(2, 9)))) + pick(-99, 99);
        const int64_t ry = trial % 3 == 0 ? rx : std::max<int64_t>(1, rx / pick(1, 5) + pick(-50, 50));
        Vector2i inner{};
        if (trial % 2 == 1) inner = Vector2i{{rx * pick(1, 9) / 10, ry * pick(1, 9) / 10}};
        double start = 0, end = 0;
        if (trial % 5 >= 3) {
            start = double(pick(-360, 360)) + 0.25 * double(pick(0, 3));
            end = start + double(pick(1, 360));
        }
        const double rotations[] = {0, 90, -270, 30, 1e-3, double(pick(-720, 720)) / 7};
        const Circle c(Vector2i{{rx, ry}}, inner, Vector2i{{pick(-1000000, 1000000) * 37, pick(-1000000, 1000000)}},
                       start, end, rotations[trial % 6], uint32_t(pick(0, 1) * pick(0, 50)));
        ErrorHandler errors;
        const Polygon ours = c.to_polygon(errors);
        const Polygon reference = reference_circle(c);
        ASSERT_EQ(errors.level, 0) << errors.message;
        ASSERT_EQ(ours.vertices, reference.vertices) << c.to_string(true) << " grid " << global_config.grid;
        ASSERT_EQ(ours.holes, reference.holes) << c.to_string(true) << " grid " << global_config.grid;
    }
}

// Random sections of every kind, with tapering and shifting profiles.
std::shared_ptr<Path> random_curved_path(std::mt19937_64& rng) {
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    auto path = std::make_shared<Path>(Vector2i{{pick(-5, 5) * 100000 + pick(-99, 99), pick(-5, 5) * 100000}},
                                       100 * pick(1, 1000), 100 * pick(-300, 300));
    ErrorHandler errors;
    for (int k = int(pick(1, 5)); k > 0; --k) {
        auto width = pick(0, 1) == 0 ? linear(double(path->end_width), 100.0 * double(pick(10, 900))) : nullptr;
        auto offset = pick(0, 2) == 0 ? linear(double(path->end_offset), double(pick(-20000, 20000))) : nullptr;
        switch (pick(0, 3)) {
            case 0: {
                const Vector2i at = path->end_position;
                path->segment({Vector2i{{at[0] + pick(-10, 10) * 100037, at[1] + pick(-10, 10) * 99991}}}, false,
                              false, -1, 0, 10000, width, offset, errors);
                break;
            }
            case 1:
                path->turn(pick(5, 50) * 10000 + pick(0, 99), double(pick(-180, 180)) + 0.5, pick(0, 1) * 0.5, 0,
                           10000, width, offset, errors);
                break;
            default: {
                const double initial = double(pick(-90, 90));
                path->arc(pick(5, 50) * 10000, pick(5, 50) * 10000, initial, initial + double(pick(1, 90)), 0, 0,
                          10000, width, offset, errors);
                break;
            }
        }
    }
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return path;
}

TEST(OutlineExactRule, CurvePointsSnapAsGridPointAt) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> fraction(-0.25, 1.25);
    int compared = 0;
    for (int trial = 0; trial < 200; ++trial) {
        ConfigGuard guard;
        const int64_t grids[] = {100, 1, 2, 3, 1000};
        global_config.grid = grids[trial % 5];
        const std::shared_ptr<Path> path = random_curved_path(rng);
        for (const auto& section : path->path_sections) {
            for (const double fw : {0.0, 0.5, -0.5}) {
                const GridRounder grid = curve_rounder(fw);
                for (int i = 0; i < 50; ++i) {
                    const double u = fraction(rng) * section->size();
                    ErrorHandler e1, e2;
                    CurvePoint reference, ours;
                    ASSERT_TRUE(section->grid_point_at(u, fw, 1, false, reference, e1));
                    ASSERT_TRUE(section->at(u, fw, 1, false, ours, e2));
                    ASSERT_TRUE(snap_curve_position(ours.position, grid, ours.grid, e2));
                    ASSERT_EQ(ours.grid, reference.grid) << section->to_string() << " at " << u << ", fw " << fw;
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 10000);
}

// Meanders along the axes, runs that bend by a unit or two off the axis or off the previous
// direction (near-parallel joins), reversals, odd and huge lengths, and tapers and arcs between runs.
std::shared_ptr<Path> random_axis_path(std::mt19937_64& rng) {
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    auto path = std::make_shared<Path>(Vector2i{{pick(-5, 5) * 100000, pick(-5, 5) * 100000 + pick(0, 1) * 50}},
                                       pick(0, 2000) * 50 + pick(0, 1), pick(-3, 3) * 1000 * pick(0, 1));
    ErrorHandler errors;
    for (int k = int(pick(1, 4)); k > 0; --k) {
        if (pick(0, 3) == 0) {
            const double angles[] = {-180, -90, 90, 180};
            path->turn(pick(5, 50) * 10000, angles[pick(0, 3)] + double(pick(0, 1)) * 0.001, 0, 0, 10000,
                       pick(0, 1) == 0 ? linear(double(path->end_width), 100.0 * double(pick(10, 900))) : nullptr,
                       nullptr, errors);
            continue;
        }
        std::vector<Vector2i> points;
        Vector2i at = path->end_position;
        Vector2i previous{{0, 0}};
        for (int64_t n = pick(1, 30); n > 0; --n) {
            const int64_t scale = pick(0, 9) == 0 ? (int64_t(1) << pick(26, 36)) : pick(1, 3000) * 100 + pick(0, 1);
            Vector2i step{{0, 0}};
            switch (pick(0, 5)) {
                case 0: step = Vector2i{{scale, 0}}; break;
                case 1: step = Vector2i{{-scale, 0}}; break;
                case 2: step = Vector2i{{0, scale}}; break;
                case 3: step = Vector2i{{0, -scale}}; break;
                case 4: step = Vector2i{{scale, pick(-2, 2)}}; break;  // almost along an axis
                default: step = Vector2i{{previous[0] + pick(-2, 2), previous[1] + pick(-2, 2)}}; break;  // almost straight on
            }
            if (step == Vector2i{{0, 0}}) continue;
            at = Vector2i{{at[0] + step[0], at[1] + step[1]}};
            points.push_back(at);
            previous = step;
        }
        if (points.empty()) continue;
        const double limits[] = {-1, -1, 0, 0.25, 2};
        path->segment(points, false, pick(0, 7) == 0, limits[pick(0, 4)], 0, 10000,
                      pick(0, 2) == 0 ? constant(double(pick(1, 2000) * 50 + pick(0, 1))) : nullptr,
                      pick(0, 2) == 0 ? constant(double(pick(-20000, 20000))) : nullptr, errors);
    }
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return path;
}

TEST(OutlineExactRule, AxisAndNearParallelJoinsMatchTheGeneralEvaluation) {
    std::mt19937_64 rng(29);
    for (int trial = 0; trial < 400; ++trial) {
        ConfigGuard guard;
        if (trial % 3 == 1) global_config.grid = 1000;
        if (trial % 5 == 2) global_config.grid = 1;
        const std::shared_ptr<Path> path = random_axis_path(rng);
        path->cap_extensions = {double(trial % 4) * 0.25, double(trial % 3) * 0.5};
        path->round_caps = {trial % 5 == 0, trial % 7 == 0};
        const std::shared_ptr<Path> twin = through_general_evaluation(*path);
        Polygon fast;
        ASSERT_NO_FATAL_FAILURE(check_same_outline(*path, *twin, trial, fast));
        // The area of the outline, by the exact ring sum, agrees with the same ring moved far out,
        // where the sum takes its widest arithmetic.
        Polygon moved = fast;
        for (Vector2i& p : moved.vertices) p = Vector2i{{p[0] + (int64_t(1) << 50), p[1] - (int64_t(1) << 50)}};
        moved.clear_caches();
        EXPECT_EQ(exact_polygon_area(fast.vertices), exact_polygon_area(moved.vertices)) << "trial " << trial;
    }
}

// Waveguides of every curved kind with constant profiles (which sample without evaluating them) and
// tapers between them: circular and elliptical arcs, Euler turns whose mirrored half turns by a
// quarter turn or by an odd angle, S bends, Bézier curves, offsets to either side.
std::shared_ptr<Path> random_waveguide(std::mt19937_64& rng) {
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    auto path = std::make_shared<Path>(Vector2i{{pick(-5, 5) * 100000 + pick(-99, 99), pick(-5, 5) * 100000}},
                                       50 * pick(1, 2000) + pick(0, 1), 100 * pick(-300, 300) * pick(0, 1));
    ErrorHandler errors;
    for (int k = int(pick(2, 8)); k > 0; --k) {
        const bool taper = pick(0, 4) == 0;
        auto width = taper ? linear(double(path->end_width), 100.0 * double(pick(10, 900))) : nullptr;
        auto offset = pick(0, 5) == 0 ? constant(double(pick(-20000, 20000))) : nullptr;
        const uint32_t min_evals = uint32_t(pick(0, 1) * pick(0, 40));
        const int64_t radius = pick(2, 60) * 10000 + pick(0, 1) * pick(0, 99);
        switch (pick(0, 5)) {
            case 0: {
                const Vector2i at = path->end_position;
                path->segment({Vector2i{{at[0] + pick(1, 10) * 100037, at[1] + pick(-2, 2) * 99991}}}, false, false,
                              -1, 0, 10000, width, offset, errors);
                break;
            }
            case 1: {
                const double angles[] = {90, -90, 180, 45, double(pick(-179, 179)) + 0.5};
                path->turn(radius, angles[pick(0, 4)], pick(0, 2) * 0.25, min_evals, 10000, width, offset, errors);
                break;
            }
            case 2: {
                const double initial = double(pick(-180, 180));
                path->arc(radius, pick(0, 1) == 0 ? radius : radius / pick(2, 3), initial,
                          initial + double(pick(-135, 135)) + 0.5, double(pick(0, 1) * pick(-90, 90)), min_evals,
                          10000, width, offset, errors);
                break;
            }
            case 3: {
                // The offset is taken in the plane; one that lies behind the current direction is
                // refused and adds nothing.
                ErrorHandler refused;
                path->s_bend(Vector2i{{pick(10, 40) * 10000, pick(-8, 8) * 10000 + pick(0, 99)}}, true, std::nullopt,
                             pick(0, 1) * 0.5, min_evals, 10000, width, offset, refused);
                break;
            }
            default: {
                std::vector<Vector2i> controls;
                for (int64_t n = pick(2, 4); n > 0; --n)
                    controls.push_back(Vector2i{{pick(1, 30) * 10000 + pick(0, 99), pick(-20, 20) * 10000}});
                path->bezier(controls, true, min_evals, 10000, width, offset, errors);
                break;
            }
        }
    }
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return path;
}

TEST(OutlineExactRule, CurvedSectionsWithConstantProfilesMatchTheGeneralEvaluation) {
    std::mt19937_64 rng(47);
    int outlined = 0;
    for (int trial = 0; trial < 300; ++trial) {
        ConfigGuard guard;
        const int64_t grids[] = {100, 1, 2, 7, 1000};
        global_config.grid = grids[trial % 5];
        if (trial % 4 == 3) global_config.tolerance = 37;
        const std::shared_ptr<Path> path = random_waveguide(rng);
        path->round_caps = {trial % 5 == 0, false};
        const std::shared_ptr<Path> twin = through_general_evaluation(*path);
        Polygon fast;
        ASSERT_NO_FATAL_FAILURE(check_same_outline(*path, *twin, trial, fast));
        outlined += fast.vertices.size() > 8;
        // The spine and the centre line sample with the end-direction rules, which the edges skip.
        for (const double fo : {0.0, 1.0}) {
            std::vector<Vector2i> fast_line, general_line;
            ErrorHandler e1, e2;
            // Random curves may fail to meet; both routes then fail alike.
            EXPECT_EQ(path->offset_curve(fast_line, true, 0, fo, e1), twin->offset_curve(general_line, true, 0, fo, e2));
            ASSERT_EQ(fast_line, general_line) << "trial " << trial << ", fo " << fo;
            EXPECT_EQ(e1.message, e2.message) << "trial " << trial << ", fo " << fo;
        }
    }
    // Random curves often cross themselves (no valid outline); enough of them must not.
    EXPECT_GT(outlined, 120);
}

}  // namespace
}  // namespace tessel::test_outline_exact_rule
