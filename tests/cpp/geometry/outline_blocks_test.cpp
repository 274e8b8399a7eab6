// Outlines made in vector blocks: the placed ellipses and arcs equal the library's sine and cosine
// rounded, placed and snapped point by point, on any thread count; the block sine and cosine stay
// within their stated bound; rounding owns up to the values it cannot vouch for; grid snapping in
// doubles equals the integer one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../support/points.hpp"
#include "../support/threads_guard.hpp"
#include "core/grid.hpp"
#include "core/units.hpp"
#include "geometry/geometry_utils.hpp"
#include "geometry/outline_blocks.hpp"

namespace tessel::test_outline_blocks {
namespace {

constexpr double pi = 3.141592653589793;

struct OutlineCase {
    int64_t rx, ry;
    bool full;
    bool clockwise;
    double start, end;  // polar angles in radians, for arcs
    uint32_t min_points;
    int64_t tolerance;
    int64_t tx, ty;
    bool reflect;
    double rotation;
    int64_t grid;

    std::string describe() const {
        return "r=(" + std::to_string(rx) + ", " + std::to_string(ry) + ") " + (full ? "full" : "arc") +
               (clockwise ? " cw" : "") + " from " + std::to_string(start) + " to " + std::to_string(end) +
               " min " + std::to_string(min_points) + " tol " + std::to_string(tolerance) + " at (" +
               std::to_string(tx) + ", " + std::to_string(ty) + ")" + (reflect ? " reflected" : "") + " turned " +
               std::to_string(rotation) + " grid " + std::to_string(grid);
    }
};

// The old arithmetic: every point from the library's sine and cosine, mapped by the general
// transform, snapped by the integer rule, up to the first point that cannot be mapped.
std::vector<Vector2i> expected_outline(const OutlineCase& c, bool& complete) {
    const std::vector<Vector2i> unplaced =
        c.full ? ellipse_points(c.rx, c.ry, c.min_points, c.clockwise, c.tolerance)
               : ellipse_arc_points(c.min_points, double(c.rx), double(c.ry), c.start, c.end, c.tolerance);
    std::vector<Vector2i> points{v(7, -7)};  // a point already there stays first
    for (const Vector2i& p : unplaced) {
        const auto q = transform_point(p, c.tx, c.ty, c.reflect, c.rotation, 1.0);
        if (!q) break;
        points.push_back(v(round_to_grid((*q)[0], c.grid), round_to_grid((*q)[1], c.grid)));
    }
    complete = points.size() == unplaced.size() + 1;
    return points;
}

int64_t pick(std::mt19937_64& random, std::initializer_list<int64_t> values) {
    return *(values.begin() + std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random));
}

// A radius spread over every scale up to 2^53: small ones, the 10^8 of a millimetre circle, the
// large ones whose roundings fall near a half often enough to leave the vector path, and those
// beyond the limit of the blocks.
int64_t random_radius(std::mt19937_64& random) {
    const double exponent = std::uniform_real_distribution<double>(0.0, 53.0)(random);
    return int64_t(std::exp2(exponent));
}

int64_t random_offset(std::mt19937_64& random) {
    const int64_t limit = int64_t(outline_block_limit);
    switch (std::uniform_int_distribution<int>(0, 5)(random)) {
        case 0: return 0;
        case 1: return std::uniform_int_distribution<int64_t>(-1000000000, 1000000000)(random);
        case 2: return pick(random, {limit, -limit, limit + 1, -limit - 1});
        case 3: return pick(random, {int64_max, int64_min, int64_max - 1000, int64_min + 1000});
        default: return std::uniform_int_distribution<int64_t>(-limit, limit)(random);
    }
}

OutlineCase random_case(std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    OutlineCase c{};
    c.rx = random_radius(random);
    c.ry = unit(random) < 0.4 ? c.rx : random_radius(random);
    if (unit(random) < 0.05) c.rx = 0;
    c.full = unit(random) < 0.6;
    c.clockwise = unit(random) < 0.3;
    c.start = std::uniform_real_distribution<double>(-10.0, 10.0)(random);
    c.end = c.start + std::uniform_real_distribution<double>(-2 * pi, 2 * pi)(random);
    if (unit(random) < 0.1) {
        // Angles beyond the range of the block sine and cosine, and across its edge.
        c.start = pick(random, {1 << 20, -(1 << 20), 3 << 20}) + std::uniform_real_distribution<double>(-3, 3)(random);
        c.end = c.start + 4.0;
    }
    c.min_points = unit(random) < 0.2 ? uint32_t(std::uniform_int_distribution<int>(0, 3000)(random)) : 0;
    // Up to about 10^5 points: the chord count grows as the root of radius over tolerance.
    const int64_t largest = std::max<int64_t>(std::max(c.rx, c.ry), 1);
    c.tolerance = std::max<int64_t>(1, int64_t(double(largest) * std::exp2(-std::uniform_real_distribution<double>(0.0, 31.0)(random))));
    c.tx = random_offset(random);
    c.ty = random_offset(random);
    c.reflect = unit(random) < 0.1;
    const double r = unit(random);
    c.rotation = r < 0.6 ? 0.0 : r < 0.8 ? double(pick(random, {90, 180, -90, 270, 720})) : std::uniform_real_distribution<double>(-360, 360)(random);
    c.grid = pick(random, {0, 1, 2, 3, 5, 100, 100, 100, 1000, 999983, int64_t(outline_block_limit),
                           int64_t(outline_block_limit) + 1, int64_t(1) << 60});
    return c;
}

TEST(OutlineBlocks, PlacedOutlinesEqualTheLibraryArithmeticOnAnyThreads) {
    std::mt19937_64 random(20261217);
    int cases = 0;
    int threaded = 0;  // outlines long enough for the kernel's threads
    while (cases < 1000) {
        const OutlineCase c = random_case(random);
        bool complete = false;
        const std::vector<Vector2i> expected = expected_outline(c, complete);
        if (expected.size() > 4 * threaded_outline_points) continue;
        if (expected.size() > threaded_outline_points && ++threaded > 20) continue;
        ++cases;
        for (int threads : {1, 2, 3, 8}) {
            test_support::KernelThreadsGuard guard(threads);
            const PointTransform transform(c.tx, c.ty, c.reflect, c.rotation, 1.0);
            const GridRounder grid(c.grid);
            std::vector<Vector2i> out{v(7, -7)};
            const bool placed =
                c.full ? placed_ellipse_points(c.rx, c.ry, c.min_points, c.clockwise, c.tolerance, transform, grid, out)
                       : placed_ellipse_arc_points(c.min_points, double(c.rx), double(c.ry), c.start, c.end,
                                                   c.tolerance, transform, grid, out);
            EXPECT_EQ(placed, complete) << c.describe() << ", " << threads << " threads";
            ASSERT_EQ(out, expected) << c.describe() << ", " << threads << " threads";
        }
    }
}

// Outlines whose coordinates land exactly on halves (radius 1 and 3 at the angles of sixths of a
// turn, where the library's cosine is 1/2 within a unit) and millimetre circles of the benchmark.
TEST(OutlineBlocks, HalvesAndCommonCirclesEqualTheLibraryArithmetic) {
    const OutlineCase cases[] = {
        {1, 1, true, false, 0, 0, 6, 1, 0, 0, false, 0, 0},
        {3, 5, true, true, 0, 0, 12, 1, 0, 0, false, 0, 1},
        {100000000, 100000000, true, false, 0, 0, 0, 500, 0, 0, false, 0, 100},
        {100000000, 50000000, true, false, 0, 0, 0, 500, -123456789, 987654321, false, 0, 100},
        {1000000000, 1000000000, false, false, 0, 3 * pi / 4, 0, 500, 5, 5, false, 0, 100},
        {100000000, 100000000, true, false, 0, 0, 0, 500, 50, -50, false, 30, 100},
    };
    for (const OutlineCase& c : cases) {
        bool complete = false;
        const std::vector<Vector2i> expected = expected_outline(c, complete);
        ASSERT_TRUE(complete) << c.describe();
        for (int threads : {1, 8}) {
            test_support::KernelThreadsGuard guard(threads);
            std::vector<Vector2i> out{v(7, -7)};
            const PointTransform transform(c.tx, c.ty, c.reflect, c.rotation, 1.0);
            const bool placed =
                c.full ? placed_ellipse_points(c.rx, c.ry, c.min_points, c.clockwise, c.tolerance, transform,
                                               GridRounder(c.grid), out)
                       : placed_ellipse_arc_points(c.min_points, double(c.rx), double(c.ry), c.start, c.end,
                                                   c.tolerance, transform, GridRounder(c.grid), out);
            EXPECT_TRUE(placed) << c.describe();
            EXPECT_EQ(out, expected) << c.describe() << ", " << threads << " threads";
        }
    }
}

TEST(OutlineBlocks, SineAndCosineStayWithinTheirBound) {
    std::mt19937_64 random(7);
    std::vector<double> angles;
    for (int i = 0; i < 200000; ++i) angles.push_back(std::uniform_real_distribution<double>(-7.0, 7.0)(random));
    for (int i = 0; i < 200000; ++i)
        angles.push_back(std::uniform_real_distribution<double>(-0x1p20, 0x1p20)(random));
    // Next to multiples of π/2, where the reduction leaves the least.
    for (int k = -4000; k <= 4000; ++k) {
        const double a = k * (pi / 2);
        angles.insert(angles.end(), {a, std::nextafter(a, 10.0 * k + 1.0), std::nextafter(a, -10.0 * k - 1.0),
                                     a + 1e-9, a - 1e-9});
    }
    angles.insert(angles.end(), {0.0, -0.0, pi / 4, -pi / 4, 0x1p20, -0x1p20});
    std::vector<double> sine(angles.size());
    std::vector<double> cosine(angles.size());
    sine_cosine_block(angles.data(), sine.data(), cosine.data(), angles.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < angles.size(); ++i) {
        worst = std::max({worst, std::fabs(sine[i] - std::sin(angles[i])), std::fabs(cosine[i] - std::cos(angles[i]))});
    }
    // The rounding margin assumes 2^-50; the difference stays well inside it.
    EXPECT_LE(worst, 0x1p-52);

    const double beyond[] = {std::nextafter(0x1p20, 1e300), -0x1p21, 1e300, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    double s[std::size(beyond)];
    double c[std::size(beyond)];
    sine_cosine_block(beyond, s, c, std::size(beyond));
    for (std::size_t i = 0; i < std::size(beyond); ++i) {
        EXPECT_TRUE(std::isnan(s[i])) << beyond[i];
        EXPECT_TRUE(std::isnan(c[i])) << beyond[i];
    }
}

TEST(OutlineBlocks, RoundingVouchesOnlyForClearCases) {
    struct Case {
        double cosine, sine, rx, ry;
        bool sure_x, sure_y;
        double x, y;  // when sure
    } cases[] = {
        {0.5, -0.5, 3, 5, false, false, 0, 0},                             // 1.5 and -2.5: halves
        {0.25, -0.75, 3, 5, true, true, 1, -4},                            // 0.75 and -3.75
        {1.0, 0.0, 1e8, 1e8, true, true, 1e8, 0},                          // exact integers
        {0.123456789, 0.987654321, 1e8, 1e8, true, true, 12345679, 98765432},
        {std::nextafter(0.5, 1.0), 0.5, 0x1p49, 1, false, false, 0, 0},    // within the margin at 2^49
        {std::numeric_limits<double>::quiet_NaN(), 0.5, 1, 4, false, true, 0, 2},
    };
    for (const Case& c : cases) {
        double xy[2];
        double sure[2];
        rounded_radius_block(&c.cosine, &c.sine, c.rx, c.ry, xy, sure, 1);
        EXPECT_EQ(sure[0] > 0, c.sure_x) << c.cosine << " × " << c.rx;
        EXPECT_EQ(sure[1] > 0, c.sure_y) << c.sine << " × " << c.ry;
        if (c.sure_x) {
            EXPECT_EQ(xy[0], c.x);
        }
        if (c.sure_y) {
            EXPECT_EQ(xy[1], c.y);
        }
    }
    // Wherever it vouches, the rounding is the library's, for random products at every scale.
    std::mt19937_64 random(11);
    for (int i = 0; i < 100000; ++i) {
        const double radius = std::floor(std::exp2(std::uniform_real_distribution<double>(0.0, 49.0)(random)));
        const double angle = std::uniform_real_distribution<double>(-7.0, 7.0)(random);
        const double cosine = std::cos(angle);
        const double sine = std::sin(angle);
        double xy[2];
        double sure[2];
        rounded_radius_block(&cosine, &sine, radius, radius, xy, sure, 1);
        int64_t x = 0;
        int64_t y = 0;
        ASSERT_EQ(round_to_int64(radius * cosine, x), Rounding::ok);
        ASSERT_EQ(round_to_int64(sine * radius, y), Rounding::ok);
        if (sure[0] > 0) {
            ASSERT_EQ(xy[0], double(x)) << radius << " " << angle;
        }
        if (sure[1] > 0) {
            ASSERT_EQ(xy[1], double(y)) << radius << " " << angle;
        }
    }
}

TEST(OutlineBlocks, GridSnappingInDoublesEqualsTheIntegerRule) {
    const int64_t limit = int64_t(outline_block_limit);
    std::mt19937_64 random(3);
    for (int64_t step : {int64_t(0), int64_t(1), int64_t(2), int64_t(3), int64_t(5), int64_t(100), int64_t(101),
                         int64_t(999983), limit / 3, limit}) {
        const GridRounder grid(step);
        std::vector<double> xy;
        std::vector<std::pair<int64_t, int64_t>> offsets;
        auto add = [&](int64_t value, int64_t offset) {
            if (value < -limit || value > limit) return;
            xy.push_back(double(value));
            xy.push_back(double(-value));
            offsets.push_back({offset, offset});
        };
        // Around zero, around multiples of the step and their halves, at the ends of the range.
        for (int64_t d = -3; d <= 3; ++d) {
            for (int64_t k : {int64_t(0), int64_t(1), int64_t(-1), int64_t(7), int64_t(-12345)}) {
                add(k * std::max<int64_t>(step, 1) + d, 0);
                add(k * std::max<int64_t>(step, 1) + std::max<int64_t>(step, 1) / 2 + d, 0);
            }
            add(limit - (d + 3), limit);
            add(limit - (d + 3), -limit);
            add(d, limit);
        }
        for (int i = 0; i < 20000; ++i)
            add(std::uniform_int_distribution<int64_t>(-limit, limit)(random),
                std::uniform_int_distribution<int64_t>(-limit, limit)(random));
        // Each pair is translated by one offset for x and the same for y.
        for (std::size_t j = 0; j < offsets.size(); ++j) {
            Vector2i out;
            translated_grid_block(&xy[2 * j], offsets[j].first, offsets[j].second, grid, &out, 1);
            const Vector2i expected = v(grid(int64_t(xy[2 * j]) + offsets[j].first),
                                        grid(int64_t(xy[2 * j + 1]) + offsets[j].second));
            ASSERT_EQ(out, expected) << "step " << step << ", " << xy[2 * j] << ", " << xy[2 * j + 1] << " + "
                                     << offsets[j].first;
        }
    }
}

}  // namespace
}  // namespace tessel::test_outline_blocks
