// Corners between pieces along the two axes take an integer route in the sampling of straight
// pieces; these tests hold it to the general evaluation, point for point and sample for sample, on
// random paths that mix such corners with every other kind of corner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/global_config.hpp"
#include "path_test_support.hpp"

namespace tessel::test_path_axis_joins {
namespace {

using namespace path_testing;

struct Rng {
    std::mt19937_64 engine;
    int64_t pick(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(engine); }
    double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(engine); }
};

// Vertices that turn mostly through right angles along the axes, with now and then a slanted piece,
// a reversal, a collinear continuation or (when `repeats`) a piece of zero length. Piece lengths
// are `scale` units and more, down to `unit` units, odd and even multiples of it; `origin` places
// the whole run. With `origin` and `scale` multiples of `unit`, so is every coordinate.
std::vector<Vector2i> corner_run(Rng& rng, int64_t origin, int64_t scale, bool repeats, int64_t unit = 1) {
    std::vector<Vector2i> points{v(origin + rng.pick(-5, 5) * scale, origin + rng.pick(-5, 5) * scale)};
    int axis = int(rng.pick(0, 1));
    for (int64_t n = rng.pick(2, 12); n > 0; --n) {
        const Vector2i at = points.back();
        int64_t length =
            rng.pick(0, 3) == 0 ? rng.pick(1, 9) * unit : rng.pick(1, 20) * scale + rng.pick(-1, 1) * unit;
        if (rng.pick(0, 1) == 0) length = -length;
        Vector2i next = at;
        const int64_t kind = rng.pick(0, 11);
        if (kind == 0) {
            next = v(at[0] + length, at[1] + rng.pick(-20, 20) * scale / 10 + rng.pick(0, 3) * unit);  // slanted
        } else if (kind == 1 && points.size() >= 2) {
            next = v(2 * at[0] - points[points.size() - 2][0], 2 * at[1] - points[points.size() - 2][1]);  // back
        } else if (kind == 2 && repeats) {
            // the same point again: a piece of zero length
        } else {
            if (kind != 3) axis = 1 - axis;  // kind 3 runs on along the same axis
            next[axis] += length;
        }
        points.push_back(next);
    }
    return points;
}

std::shared_ptr<PathInterpolator> constant_or_default(Rng& rng, int64_t lo, int64_t hi) {
    return rng.pick(0, 2) == 0 ? nullptr : constant(double(rng.pick(lo, hi)));
}

// Bevel limits against which a right angle (whose half-angle tangent is 1 − 2^-53) is bevelled or
// not, and mitres without limit.
constexpr double join_limits[] = {-1, 0, 0.25, 0.99999999999999989, 1, 4};

template <typename Sample>
Sampled run(Sample sample, double u0, double u1, double fw, double fo, bool first, bool last) {
    return sample_after(sample, v(-700, 300), u0, u1, fw, fo, false, first, last);
}

// Grids and tolerances: the defaults, odd and tiny grids, and a tolerance coarser than the grid.
void pick_settings(Rng& rng, int trial) {
    const int64_t grids[] = {100, 1, 2, 3, 7, 1000};
    const int64_t tolerances[] = {500, 1, 50, 5000};
    global_config.grid = grids[trial % 6];
    global_config.tolerance = tolerances[rng.pick(0, 3)];
}

// Coordinates and piece lengths: common ones, lengths past 2^26 (whose lengths are square roots),
// and coordinates on either side of 2^48, where the integer route hands over to the general one.
// Every third trial keeps its runs on the grid (`unit`), where widths and offsets that are whole
// multiples of the step take the route without rounding.
void pick_scale(Rng& rng, int trial, int64_t& origin, int64_t& scale, int64_t& unit) {
    origin = 0;
    scale = 100000;
    unit = trial % 3 == 0 ? global_config.grid : 1;
    switch (trial % 8) {
        case 5: scale = int64_t(1) << 27; break;
        case 6: origin = (int64_t(1) << 48) - 30 * (int64_t(1) << 40) * rng.pick(0, 1); scale = int64_t(1) << 40; break;
        case 7: origin = -(int64_t(1) << 47); scale = int64_t(1) << 42; break;
        default: break;
    }
}

// A trial's grid, tolerance and coordinate scale.
struct TrialScale {
    int64_t origin = 0;
    int64_t scale = 0;
    int64_t unit = 1;
};

TrialScale pick_trial(Rng& rng, int trial) {
    pick_settings(rng, trial);
    TrialScale s;
    pick_scale(rng, trial, s.origin, s.scale, s.unit);
    return s;
}

TEST(PathAxisJoins, SamplingMatchesTheGeneralEvaluation) {
    Rng rng{std::mt19937_64(20261216)};
    int compared = 0;
    for (int trial = 0; trial < 600; ++trial) {
        ConfigGuard guard;
        const auto [origin, scale, unit] = pick_trial(rng, trial);
        const std::vector<Vector2i> points = corner_run(rng, origin, scale, true, unit);
        const int64_t width = rng.pick(0, 3) == 0 ? rng.pick(0, 999) : 100 * rng.pick(0, 40);
        const double offset = rng.pick(0, 2) == 0 ? 0.0 : double(rng.pick(-3000, 3000));
        const SegmentPathSection segment(points, join_limits[rng.pick(0, 5)], false, 0, 10000,
                                         constant(double(width)), constant(offset));
        const double size = segment.size();
        const double a = rng.unit() * size;
        const double b = a + rng.unit() * (size - a);
        const std::pair<double, double> ranges[] = {{0, size}, {a, b}, {b, a}, {-0.5, size + 0.25}};
        for (const auto& [u0, u1] : ranges) {
            for (const double fw : {0.5, -0.5, 0.0}) {
                for (const double fo : {1.0, 0.0}) {
                    const bool first = rng.pick(0, 1) == 0;
                    const bool last = rng.pick(0, 1) == 0;
                    const Sampled fast =
                        run([&](auto&... args) { return segment.sample(args...); }, u0, u1, fw, fo, first, last);
                    const Sampled general = run([&](auto&... args) { return segment.sample_general(args...); }, u0,
                                                u1, fw, fo, first, last);
                    const std::string where = "trial " + std::to_string(trial) + ": " + segment.to_string() +
                                              " over [" + std::to_string(u0) + ", " + std::to_string(u1) + "], fw " +
                                              std::to_string(fw) + ", fo " + std::to_string(fo);
                    expect_same_sampling(fast, general, where);
                    if (HasFailure()) return;
                    ++compared;
                }
            }
        }
    }
    EXPECT_EQ(compared, 600 * 4 * 3 * 2);
}

TEST(PathAxisJoins, OutlinesMatchTheGeneralEvaluation) {
    Rng rng{std::mt19937_64(4711)};
    int right_angles = 0;
    for (int trial = 0; trial < 600; ++trial) {
        ConfigGuard guard;
        const auto [origin, scale, unit] = pick_trial(rng, trial);
        const int64_t width = rng.pick(0, 3) == 0 ? rng.pick(1, 999) : 100 * rng.pick(1, 40);
        auto path = std::make_shared<Path>(v(origin, origin), width, 100 * rng.pick(-10, 10));
        ErrorHandler errors;
        // One to three straight sections, each with its own join style and perhaps its own profiles.
        for (int64_t k = rng.pick(1, 3); k > 0; --k) {
            const std::vector<Vector2i> run = corner_run(rng, origin, scale, false, unit);
            path->segment(std::vector<Vector2i>(run.begin() + 1, run.end()), false, rng.pick(0, 7) == 0,
                          join_limits[rng.pick(0, 5)], 0, 10000, constant_or_default(rng, 0, 2000),
                          constant_or_default(rng, -1500, 1500), errors);
        }
        ASSERT_FALSE(errors.has_error()) << errors.message;
        path->cap_extensions = {double(trial % 4) * 0.25, double(trial % 3) * 0.5};
        path->round_caps = {trial % 5 == 0, trial % 7 == 0};
        path->clear_caches();
        for (const auto& section : path->path_sections) {
            const auto& vertices = static_cast<const SegmentPathSection&>(*section).vertices();
            for (std::size_t i = 1; i + 1 < vertices.size(); ++i)
                right_angles += (vertices[i - 1][0] == vertices[i][0]) != (vertices[i][0] == vertices[i + 1][0]) &&
                                (vertices[i - 1][1] == vertices[i][1]) != (vertices[i][1] == vertices[i + 1][1]);
        }
        const std::shared_ptr<Path> twin = through_general_evaluation(*path, true);
        Polygon fast;
        ASSERT_NO_FATAL_FAILURE(check_same_outline(*path, *twin, trial, fast));
        for (const double fo : {0.0, 1.0}) {
            std::vector<Vector2i> fast_line, general_line;
            ErrorHandler e1, e2;
            EXPECT_EQ(path->offset_curve(fast_line, true, 0, fo, e1), twin->offset_curve(general_line, true, 0, fo, e2));
            ASSERT_EQ(fast_line, general_line) << "trial " << trial;
            EXPECT_EQ(path->length(fo == 1, e1), twin->length(fo == 1, e2)) << "trial " << trial;
        }
    }
    // Most corners are the ones the integer route takes.
    EXPECT_GT(right_angles, 2000);
}

// A meander's outline, worked out by hand: mitred right angles on the grid, an odd width whose
// edges round half a unit outwards, and an offset. (Under a coarser tolerance the corners within it
// would be cut instead of mitred.)
TEST(PathAxisJoins, MeanderOutline) {
    ConfigGuard guard;
    global_config.grid = 1;
    global_config.tolerance = 1;
    const auto path = straight_path({v(0, 0), v(1000, 0), v(1000, 1000), v(2000, 1000)}, 201, 50);
    ErrorHandler errors;
    const Polygon outline = path->to_polygon(errors);
    EXPECT_EQ(errors.level, 0) << errors.message;
    // Left edge at +150.5 and right edge at −50.5 from the spine, halves rounded away from zero.
    const std::vector<Vector2i> expected{v(0, -51),     v(1051, -51), v(1051, 950), v(2000, 950),
                                         v(2000, 1151), v(850, 1151), v(850, 151),  v(0, 151)};
    std::vector<Vector2i> sorted_expected = expected;
    std::vector<Vector2i> sorted_outline = outline.vertices;
    auto by_xy = [](const Vector2i& p, const Vector2i& q) { return p[0] != q[0] ? p[0] < q[0] : p[1] < q[1]; };
    std::sort(sorted_expected.begin(), sorted_expected.end(), by_xy);
    std::sort(sorted_outline.begin(), sorted_outline.end(), by_xy);
    EXPECT_EQ(sorted_outline, sorted_expected);
}

}  // namespace
}  // namespace tessel::test_path_axis_joins
