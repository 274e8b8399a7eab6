// Box, transform and lattice arithmetic of the viewport walks: worked values, exactness at the int64 ends, brute-force oracles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "viewport/packets/scene_geometry.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_scene_geometry {
namespace {

// Checks the box, transform, repetition and grid arithmetic that the viewport code shares.
// Hand-worked cases pin exact results, including behaviour on NaN, infinity and the ends of int64.
// Random trials with fixed seeds then compare the functions with slower, more direct calculations
// such as brute_force_range and exact_cells. The tests share no state; box and grid only shorten
// the building of inputs.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();
constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();

// Stores the corners as given without sorting them, which lets the validity test build boxes whose
// min exceeds their max.
Box2d box(double x0, double y0, double x1, double y1) { return {{{x0, y0}}, {{x1, y1}}}; }

TEST(ViewportSceneGeometry, MicronConversionMultipliesAndCentresWithoutOverflow) {
    const Box2d microns = box_to_microns({{{100000, -50000}}, {{150000, 250000}}});
    // 150000 ÷ 100000 would be exactly 1.5. The extra last digit comes from multiplying by the
    // rounded double 1e-5, so this value tells the two methods apart.
    EXPECT_EQ(microns, box(1, -0.5, 1.5000000000000002, 2.5));

    // 2^62 + 2^62 is 2^63, one more than int64 can hold, so the centre cannot be found by adding
    // the ends as int64. The divisor 200000 halves the sum and converts it to micrometres in one
    // step.
    const int64_t big = int64_t(1) << 62;
    const Vector2d centre = box_center_microns({{{big, 0}}, {{big, 0}}});
    EXPECT_EQ(centre[0], double((long double)9223372036854775808.0L / 200000.0L));
    EXPECT_EQ(centre[1], 0.0);
    // Both ends at the bottom of the range: the sum -2^64 is still exact.
    const Vector2d low = box_center_microns({{{int64_min, int64_min}}, {{int64_min, int64_max}}});
    EXPECT_EQ(low[0], double(-18446744073709551616.0L / 200000.0L));
    // The ends add up to exactly -1. Summed as doubles they would give 0, because int64_max rounds
    // up to 2^63.
    EXPECT_EQ(low[1], double(-1.0L / 200000.0L));
}

TEST(ViewportSceneGeometry, TransformAndInverseAreBoundingBoxesOfCorners) {
    // A quarter turn, scaled by 2, moved by (10, 20).
    const Affine2 turn{0, -2, 2, 0, 10, 20};
    const Box2d local = box(1, 2, 3, 5);
    const Box2d world = transform_box(local, turn);
    // x' = -2y + 10 takes y from 2..5 to 6..0, and y' = 2x + 20 takes x from 1..3 to 22..26.
    EXPECT_EQ(world, box(0, 22, 6, 26));
    // Exact equality is fair here: the determinant is 4 and every value is a small integer, so
    // undoing the transform rounds nothing.
    EXPECT_EQ(inverse_transform_box(turn, world), local);
    Box2d checked{};
    ASSERT_TRUE(inverse_transform_box_checked(turn, world, checked));
    EXPECT_EQ(checked, local);

    // Reflection swaps the corners' order; the box is still min ≤ max.
    EXPECT_EQ(transform_box(local, {-1, 0, 0, 1, 0, 0}), box(-3, 2, -1, 5));
}

TEST(ViewportSceneGeometry, SingularInverseGivesEverythingOrRefuses) {
    ViewportPlacementRecord flat;
    // Zero scaling turns all four linear terms into zero, so the determinant is 0 and no inverse
    // exists.
    flat.scaling = 0;
    const Affine2 singular = placement_linear_transform(flat);
    const double l = viewport_everything_half_width;
    EXPECT_EQ(inverse_transform_box(singular, box(0, 0, 1, 1)), box(-l, -l, l, l));
    // The half width is a quarter of the largest double, so the full width of the box of
    // everything is still finite.
    EXPECT_DOUBLE_EQ(l * 4, std::numeric_limits<double>::max());

    // A refused inverse must leave its output alone. The same out goes through each refusal below,
    // and one comparison at the end covers them all.
    const Box2d untouched = box(7, 7, 7, 7);
    Box2d out = untouched;
    EXPECT_FALSE(inverse_transform_box_checked(singular, box(0, 0, 1, 1), out));
    // A determinant just above the threshold inverts, but overflows to infinity: refused as well.
    EXPECT_FALSE(inverse_transform_box_checked({1e-7, 0, 0, 1e-7, 0, 0}, box(0, 0, 1e305, 1), out));
    EXPECT_FALSE(inverse_transform_box_checked({1, 0, 0, 1, 0, 0}, box(0, 0, nan, 1), out));
    EXPECT_FALSE(inverse_transform_box_checked({nan, 0, 0, 1, 0, 0}, box(0, 0, 1, 1), out));
    EXPECT_EQ(out, untouched);
    // The unchecked form lets a NaN transform through as NaN, not as the box of everything.
    EXPECT_TRUE(std::isnan(inverse_transform_box({nan, 0, 0, 1, 0, 0}, box(0, 0, 1, 1)).min[0]));
}

TEST(ViewportSceneGeometry, ComposeAppliesInnerAtOffsetThenOuter) {
    const Affine2 outer{0, -1, 1, 0, 100, 200};  // quarter turn, then (100, 200)
    const Affine2 inner{2, 0, 0, 3, 555, 555};  // its translation must not count
    // The offset (5, 7) takes the place of the inner translation. Point (1, 0) becomes (7, 7)
    // inside, and the outer quarter turn and shift then give (93, 207).
    const Affine2 both = compose_affine(outer, inner, 5, 7);
    for (const Vector2d p : {Vector2d{{0, 0}}, Vector2d{{1, 0}}, Vector2d{{-2, 4}}}) {
        const double ix = 2 * p[0] + 5;
        const double iy = 3 * p[1] + 7;
        // A box of zero size carries a single point through transform_box.
        const Box2d expected = transform_box(box(ix, iy, ix, iy), outer);
        EXPECT_EQ(transform_box(box(p[0], p[1], p[0], p[1]), both), expected);
    }
}

TEST(ViewportSceneGeometry, PlacementLinearTransformReflectsScalesThenRotates) {
    ViewportPlacementRecord placement;
    placement.rotation = 90;
    placement.scaling = 2;
    placement.x_reflection = true;
    const Affine2 t = placement_linear_transform(placement);
    // (1, 1): reflected (1, -1), scaled (2, -2), turned (2, 2).
    const Box2d image = transform_box(box(1, 1, 1, 1), t);
    // The cosine of 90 degrees is not exactly zero in doubles, so the corners are compared with a
    // small tolerance.
    EXPECT_NEAR(image.min[0], 2, 1e-15);
    EXPECT_NEAR(image.min[1], 2, 1e-15);
    // The placement's position is left out of this transform; compose_affine takes an offset as
    // separate arguments.
    EXPECT_EQ(t.tx, 0);
    EXPECT_EQ(t.ty, 0);
    EXPECT_DOUBLE_EQ(t.a * t.d - t.b * t.c, -4);  // a reflection flips the determinant's sign
}

TEST(ViewportSceneGeometry, ValidityOfBoxesAndTransforms) {
    // A box reduced to a point still counts as valid; only reversed or non-finite corners are
    // refused.
    EXPECT_TRUE(is_valid_box(box(0, 0, 0, 0)));
    EXPECT_FALSE(is_valid_box(box(1, 0, 0, 1)));
    EXPECT_FALSE(is_valid_box(box(0, 1, 1, 0)));
    EXPECT_FALSE(is_valid_box(box(0, 0, inf, 1)));
    EXPECT_FALSE(is_valid_box(box(nan, 0, 1, 1)));

    EXPECT_TRUE(is_valid_affine({1, 0, 0, 1, 0, 0}));
    EXPECT_FALSE(is_valid_affine({1, 2, 2, 4, 0, 0}));  // determinant 0
    EXPECT_FALSE(is_valid_affine({1, 0, 0, 1, nan, 0}));
    // Each entry is finite, yet 1e200 · 1e200 exceeds the largest double, so checking the entries
    // alone would not catch this.
    EXPECT_FALSE(is_valid_affine({1e200, 0, 0, 1e200, 0, 0}));  // determinant overflows
}

// Sets only the counts and steps; the repetition kind, base, rotation and scaling keep the
// record's defaults.
ViewportPlacementRecord grid(uint32_t columns, uint32_t rows, Vector2d column_step, Vector2d row_step) {
    ViewportPlacementRecord placement;
    placement.columns = columns;
    placement.rows = rows;
    placement.column_step = column_step;
    placement.row_step = row_step;
    return placement;
}

TEST(ViewportSceneGeometry, ValidRepetitionNeedsAnInstanceAndTheStepsItUses) {
    struct Case {
        std::string what;
        ViewportPlacementRecord placement;
        bool valid;
    };
    // The counts are a valid 1 × 1, so only the point-list kind can cause the refusal.
    ViewportPlacementRecord points = grid(1, 1, {}, {});
    points.repetition_kind = viewport_repetition_points;
    // A step is examined only when its own count is above 1, which is why NaN in an unused step
    // passes. Zero and parallel steps are accepted too, even though instances then coincide.
    std::vector<Case> cases = {
        {"1 x 1 with no steps", grid(1, 1, {}, {}), true},
        {"1 x 1 with NaN steps", grid(1, 1, {{nan, nan}}, {{nan, nan}}), true},
        {"point list", points, false},
        {"no columns", grid(0, 3, {{1, 0}}, {{0, 1}}), false},
        {"no rows", grid(3, 0, {{1, 0}}, {{0, 1}}), false},
        {"3 x 1 with zero column step", grid(3, 1, {}, {{0, 1}}), true},
        {"3 x 1 with a column step", grid(3, 1, {{0, -1e-3}}, {}), true},
        {"3 x 1 with a tiny step", grid(3, 1, {{0, 1e-17}}, {}), true},
        {"1 x 3 with a row step, unused NaN column step", grid(1, 3, {{nan, 0}}, {{5, 0}}), true},
        {"1 x 3 with an infinite row step", grid(1, 3, {}, {{inf, 0}}), false},
        {"3 x 1 with a NaN column step", grid(3, 1, {{0, nan}}, {}), false},
        {"2 x 2 parallel", grid(2, 2, {{1, 0}}, {{2, 0}}), true},
        {"2 x 2 orthogonal", grid(2, 2, {{1, 0}}, {{0, 1}}), true},
        {"2 x 2 both steps zero", grid(2, 2, {}, {}), true},
        {"2 x 2 nearly parallel", grid(2, 2, {{1, 0}}, {{1, 1e-17}}), true},
        {"2 x 2 with NaN", grid(2, 2, {{1, 0}}, {{0, nan}}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(placement_has_valid_repetition(c.placement), c.valid) << c.what;
}

TEST(ViewportSceneGeometry, IntegerLatticeNeedsAxisAlignedWholeSteps) {
    ViewportPlacementRecord lattice = grid(4, 4, {{10, 0}}, {{0, -3}});
    lattice.base = {{-7, 12}};
    EXPECT_TRUE(placement_is_integer_lattice(lattice));
    // Edits a fresh copy each time, so every refusal below comes from exactly one changed field.
    const auto changed = [&](auto edit) {
        ViewportPlacementRecord copy = lattice;
        edit(copy);
        return placement_is_integer_lattice(copy);
    };
    EXPECT_FALSE(changed([](auto& p) { p.base[0] = 0.5; }));
    EXPECT_FALSE(changed([](auto& p) { p.row_step[1] = 2.25; }));
    // The off-axis parts must be exactly zero; no tolerance absorbs even 1e-300.
    EXPECT_FALSE(changed([](auto& p) { p.column_step[1] = 1e-300; }));
    // -1 is a whole number, so this refusal comes from the axis rule alone.
    EXPECT_FALSE(changed([](auto& p) { p.row_step[0] = -1; }));
    EXPECT_FALSE(changed([](auto& p) { p.base[1] = nan; }));
    EXPECT_FALSE(changed([](auto& p) { p.column_step[0] = inf; }));
    EXPECT_FALSE(changed([](auto& p) { p.repetition_kind = viewport_repetition_points; }));
}

// Every instance tested one by one.
IndexRange brute_force_range(uint32_t n, double lo, double hi, double origin, double e0, double e1, double step) {
    // Relies on a default IndexRange being empty, since empty() is how the loop recognises the
    // first hit.
    IndexRange out;
    for (uint32_t k = 0; k < n; ++k) {
        const double position = origin + k * step;
        // Both comparisons include equality, so an instance that only touches the interval is
        // counted. With NaN every comparison is false and nothing matches.
        if (position + e1 >= lo && position + e0 <= hi) {
            if (out.empty()) out.first = k;
            // Keeping only the first and last hit is enough: positions move in one direction as k
            // grows, so the hits have no gaps.
            out.last = k;
        }
    }
    return out;
}

TEST(ViewportSceneGeometry, RepetitionIndexRange) {
    // Instances cover 0..2, 10..12, 20..22, 30..32 and 40..42; the interval 15..31 meets the third
    // and fourth, indices 2 and 3.
    EXPECT_EQ(repetition_index_range(5, 15, 31, 0, 0, 2, 10), (IndexRange{2, 3}));
    // With a negative step the index rises as the coordinate falls, yet the result must still have
    // first ≤ last.
    EXPECT_EQ(repetition_index_range(5, -31, -15, 0, 0, 2, -10), (IndexRange{2, 3}));
    EXPECT_TRUE(repetition_index_range(5, 100, 200, 0, 0, 2, 10).empty());
    EXPECT_TRUE(repetition_index_range(0, -inf, inf, 0, 0, 2, 10).empty());
    EXPECT_EQ(repetition_index_range(7, 0, 1, 0, 0, 1, 0), (IndexRange{0, 6}));  // all instances coincide
    EXPECT_EQ(repetition_index_range(4, 2, 2, 0, 0, 2, 2), (IndexRange{0, 1}));  // touching counts
    // The highest index is one below the count, so even the largest 32-bit count gives a last
    // index that fits.
    EXPECT_EQ(repetition_index_range(4294967295u, -inf, inf, 0, 0, 1, 1), (IndexRange{0, 4294967294}));
    EXPECT_TRUE(repetition_index_range(5, nan, 10, 0, 0, 1, 1).empty());
    EXPECT_TRUE(repetition_index_range(5, 0, 10, 0, 0, 1, nan).empty());

    std::mt19937_64 random(20261216);
    std::uniform_int_distribution<int> small(-40, 40);
    for (int trial = 0; trial < 4000; ++trial) {
        // Counts run from 0 to 8, so the empty repetition is drawn as well.
        const uint32_t n = uint32_t(random() % 9);
        // Steps, origins and extents are multiples of 1/4, 1/2 and 1/8, which doubles hold
        // exactly. The oracle therefore makes no rounding errors, and intervals that just touch
        // turn up often.
        const double step = small(random) / 4.0;
        const double origin = small(random) / 2.0;
        const double e0 = small(random) / 8.0;
        const double e1 = e0 + (random() % 20) / 8.0;
        double lo = small(random) / 2.0;
        double hi = small(random) / 2.0;
        if (lo > hi) std::swap(lo, hi);
        EXPECT_EQ(repetition_index_range(n, lo, hi, origin, e0, e1, step),
                  brute_force_range(n, lo, hi, origin, e0, e1, step))
            << n << " " << lo << " " << hi << " " << origin << " " << e0 << " " << e1 << " " << step;
    }
}

TEST(ViewportSceneGeometry, ClampedSeriesSum) {
    // The terms are 10, 6, 2 and -2; the last is clamped to 0, leaving 18.
    EXPECT_EQ(clamped_series_sum(4, 10, 0, 4), 18.0L);
    EXPECT_EQ(clamped_series_sum(4, -3, 0, 0), 0.0L);
    // With a zero step each of the four terms is 5 - 2 = 3.
    EXPECT_EQ(clamped_series_sum(4, 5, 2, 0), 12.0L);
    EXPECT_EQ(clamped_series_sum(0, 10, 0, 1), 0.0L);
    EXPECT_TRUE(std::isnan(clamped_series_sum(3, nan, 0, 1)));
    // A term count far beyond what a loop could add.
    EXPECT_EQ(clamped_series_sum(UINT64_MAX, 1e6, 0, 1), 1e6L * 1e6L - 1e6L * (1e6L - 1) / 2);

    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> small(-30, 30);
    for (int trial = 0; trial < 2000; ++trial) {
        const uint64_t n = random() % 12;
        const double v = small(random);
        const double o = small(random) / 2.0;
        const double s = small(random) / 4.0;
        long double expected = 0;
        // Each term is clamped on its own before it is added; clamping the total instead would let
        // negative terms cancel positive ones.
        for (uint64_t k = 0; k < n; ++k) expected += std::max(0.0L, (long double)v - o - (long double)s * k);
        EXPECT_NEAR(double(clamped_series_sum(n, v, o, s)), double(expected), 1e-9) << n << " " << v << " " << o
                                                                                      << " " << s;
    }
}

TEST(ViewportSceneGeometry, CellIndexClampsAndFloors) {
    struct Case {
        uint32_t n;
        double value, lo, hi;
        uint32_t expected;
    };
    // 25 of 100 in 10 cells is 2.5, floored to 2. The upper end itself would give 10 and is
    // clamped to 9, while NaN and a count of zero both give 0.
    const std::vector<Case> cases = {
        {10, 0, 0, 100, 0},   {10, -5, 0, 100, 0},  {10, 25, 0, 100, 2},  {10, 99.999, 0, 100, 9},
        {10, 100, 0, 100, 9}, {10, 1e9, 0, 100, 9}, {10, nan, 0, 100, 0}, {0, 50, 0, 100, 0},
        {1, 50, 0, 100, 0},   {4, 5, 10, 0, 2},  // reversed interval: t = 0.5
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cell_index(c.n, c.value, c.lo, c.hi), c.expected) << c.value;
    }
    // Integers: differences across the whole int64 range, where a double subtraction would round.
    EXPECT_EQ(cell_index(2, int64_t(0), int64_min, int64_max), 1u);
    // The offset from the bottom is 2^63 - 2, just under half of the span 2^64 - 1, so the first
    // cell is right. In doubles both would round to powers of two and give cell 1.
    EXPECT_EQ(cell_index(2, int64_t(-2), int64_min, int64_max), 0u);
    EXPECT_EQ(cell_index(4, int64_t(30), int64_t(0), int64_t(100)), 1u);
    EXPECT_EQ(cell_index(4, int64_max, int64_t(0), int64_t(100)), 3u);
}

// ⌊n·(v - lo) ÷ (hi - lo)⌋ and its ceiling in 128 bits.
void exact_cells(int64_t a, int64_t b, int64_t lo, int64_t hi, uint32_t n, uint32_t& first, uint32_t& end) {
    // The span can reach 2^64 - 1, too large for int64, so the subtraction is done in 128 bits.
    // Multiplying by a 32-bit count then stays below 2^96.
    const unsigned __int128 span = (unsigned __int128)(__int128(hi) - lo);
    const unsigned __int128 da = (unsigned __int128)(__int128(a) - lo) * n;
    const unsigned __int128 db = (unsigned __int128)(__int128(b) - lo) * n;
    const uint64_t qa = uint64_t(da / span);
    // Adding span - 1 before dividing rounds the quotient up, which makes end exclusive.
    const uint64_t qb = uint64_t((db + span - 1) / span);
    // A value equal to hi gives quotient n, which is no cell, so first is held at n - 1.
    first = uint32_t(std::min<uint64_t>(qa, n - 1));
    end = uint32_t(std::min<uint64_t>(qb, n));
    if (a < b && first >= end) end = first + 1;
}

TEST(ViewportSceneGeometry, GridCellRangeWorkedValues) {
    struct Case {
        int64_t a, b;
        uint32_t first, end;
    };
    // Cells are 10 wide. 25..25 lies inside cell 2 and gives 2..3, while 10..10 sits on a boundary
    // and gives the empty range 1..1. 100..100 belongs to the last cell because first is clamped.
    const std::vector<Case> cases = {
        {0, 100, 0, 10}, {25, 25, 2, 3}, {99, 100, 9, 10}, {100, 100, 9, 10}, {10, 10, 1, 1}, {10, 11, 1, 2},
    };
    for (const Case& c : cases) {
        // Neither output is expected to be 99, so a result that was not written shows up as a
        // failure.
        uint32_t first = 99;
        uint32_t end = 99;
        grid_cell_range(c.a, c.b, 0, 100, 10, first, end);
        EXPECT_EQ(first, c.first) << c.a << " " << c.b;
        EXPECT_EQ(end, c.end) << c.a << " " << c.b;
    }
}

TEST(ViewportSceneGeometry, GridCellRangeIsExactOverTheWholeInt64Range) {
    std::mt19937_64 random(42);
    const auto any = [&] { return int64_t(random()); };
    const auto near_end = [&](int64_t end) { return end + (end < 0 ? 1 : -1) * int64_t(random() % 1000); };
    for (int trial = 0; trial < 20000; ++trial) {
        // Every third trial puts lo near the bottom of int64 and every fifth puts hi near the top,
        // so every fifteenth has a span close to 2^64.
        int64_t lo = trial % 3 == 0 ? near_end(int64_min) : any();
        int64_t hi = trial % 5 == 0 ? near_end(int64_max) : any();
        if (lo > hi) std::swap(lo, hi);
        // An empty interval would make the oracle divide by zero.
        if (lo == hi) continue;
        const unsigned __int128 span = (unsigned __int128)(__int128(hi) - lo);
        // Odd trials use counts from the whole 32-bit range, with the low bit set so that zero
        // cannot occur; even trials use 1 to 64.
        const uint32_t n = trial % 2 ? uint32_t(random()) | 1u : uint32_t(random() % 64 + 1);
        // Offsets next to a cell boundary k·span ÷ n, where rounding would show, or anywhere.
        const auto offset = [&]() -> unsigned __int128 {
            // span + 1 is formed in 128 bits, so it cannot wrap to zero, and the upper end itself
            // can be drawn.
            if (random() % 2) return (unsigned __int128)random() % (span + 1);
            const unsigned __int128 boundary = (unsigned __int128)(random() % (uint64_t(n) + 1)) * span / n;
            // Moves the boundary by -1, 0 or +1. At boundary 0 the -1 wraps to a huge unsigned
            // value.
            const unsigned __int128 nudged = boundary + (random() % 3) - 1;
            // Brings that wrapped value back to 0, and a step past the upper end back to span.
            return nudged > span ? (boundary == 0 ? 0 : span) : nudged;
        };
        // An offset may exceed the int64 maximum, so it is added to lo in 128 bits; only the sum
        // is certain to fit int64.
        int64_t a = int64_t(__int128(lo) + __int128(offset()));
        int64_t b = int64_t(__int128(lo) + __int128(offset()));
        if (a > b) std::swap(a, b);
        uint32_t first = 0, end = 0, expected_first = 0, expected_end = 0;
        grid_cell_range(a, b, lo, hi, n, first, end);
        exact_cells(a, b, lo, hi, n, expected_first, expected_end);
        ASSERT_EQ(first, expected_first) << a << " " << b << " " << lo << " " << hi << " " << n;
        ASSERT_EQ(end, expected_end) << a << " " << b << " " << lo << " " << hi << " " << n;
    }
    uint32_t first = 0, end = 0;
    // The largest span with the largest count: end is exclusive, so it equals n and still fits in
    // 32 bits.
    grid_cell_range(int64_min, int64_max, int64_min, int64_max, UINT32_MAX, first, end);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(end, UINT32_MAX);
}

TEST(ViewportSceneGeometry, GridCellRangeRefusesBrokenPreconditionsQuietly) {
    // Equal starting values mean the two checks below require only an empty range, wherever it
    // lies.
    uint32_t first = 5, end = 5;
    grid_cell_range(0, 10, 0, 100, 0, first, end);
    EXPECT_EQ(first, end);
    grid_cell_range(0, 10, 50, 50, 4, first, end);
    EXPECT_EQ(first, end);
    grid_cell_range(-500, 500, 0, 100, 10, first, end);  // clamped to the whole interval
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(end, 10u);
}

TEST(ViewportSceneGeometry, SegmentSideIsOppositeForOppositeDirections) {
    const Vector2d p{{0, 1}};
    const Vector2d a{{0, 0}};
    const Vector2d b{{10, 0}};
    // The cross product is 10 · 1 - 0 · 0 = 10, so a point to the left of the direction a to b has
    // side 1.
    EXPECT_EQ(segment_side(p, a, b).side, 1);
    EXPECT_EQ(segment_side(p, b, a).side, -1);
    EXPECT_EQ(segment_side(Vector2d{{5, 0}}, a, b).side, 0);

    // Rounding of the cross product depends on the point it starts from; both directions start
    // from the same endpoint, so near-collinear points never land on the same side of both.
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> coordinate(-1e3, 1e3);
    for (int trial = 0; trial < 5000; ++trial) {
        // t lies between -1 and 1, so q falls near the segment or near its extension beyond e1;
        // rounding usually moves it slightly off the line.
        const Vector2d e1{{coordinate(random), coordinate(random)}};
        const Vector2d e2{{coordinate(random), coordinate(random)}};
        const double t = coordinate(random) / 1e3;
        const Vector2d q{{e1[0] + t * (e2[0] - e1[0]), e1[1] + t * (e2[1] - e1[1])}};
        const SegmentSide forward = segment_side(q, e1, e2);
        const SegmentSide backward = segment_side(q, e2, e1);
        ASSERT_EQ(forward.side, -backward.side);
        // The cross value is the same for both directions, not negated: only side changes with the
        // direction, so cross must not be read as carrying its sign.
        ASSERT_EQ(forward.cross, backward.cross);
    }
}

TEST(ViewportSceneGeometry, OverlayPointsAndRingPoints) {
    // seen starts out false, which makes the first point become the box instead of being merged
    // with the default one.
    OverlayPointBox state;
    overlay_point_step(state, Vector2d{{3, -1}});
    EXPECT_TRUE(state.seen);
    EXPECT_EQ(state.box, box(3, -1, 3, -1));
    overlay_point_step(state, Vector2d{{-2, 4}});
    overlay_point_step(state, Vector2d{{0, 0}});
    EXPECT_EQ(state.box, box(-2, -1, 3, 4));

    // Starting with one point and one ring end shows that appending keeps earlier content and
    // counts ends from the start of the whole list.
    std::vector<Vector2d> points{Vector2d{{9, 9}}};
    std::vector<uint64_t> ends{1};
    append_ring_points({Vector2i{{int64_max, -5}}, Vector2i{{0, 7}}}, points, ends);
    // An empty ring adds no points but still records an end, which is why 3 appears twice.
    append_ring_points({}, points, ends);
    ASSERT_EQ(points.size(), 3u);
    // The conversion to double rounds int64_max up to 2^63, and the expected value is rounded the
    // same way.
    EXPECT_EQ(points[1][0], double(int64_max));
    EXPECT_EQ(points[2][1], 7.0);
    EXPECT_EQ(ends, (std::vector<uint64_t>{1, 3, 3}));
}

TEST(ViewportSceneGeometry, AtlasPlanEntryStepOpensOrRejects) {
    ViewportScene scene;
    scene.cells.resize(3);
    scene.cells[0].placement_range = {0, 4};
    scene.cells[1].placement_range = {4, 9};
    AtlasPlanWalk walk;
    walk.scene = &scene;
    walk.placements_left = 8;
    walk.visits_left = 100;
    // The walk needs one state per cell, all unvisited at the start.
    walk.states.assign(3, atlas_cell_unvisited);

    // A true result means the cell was dealt with, not that it was opened: cell 1 also returns
    // true but ends up rejected.
    ASSERT_TRUE(atlas_plan_enter_cell(walk, 0));
    ASSERT_TRUE(atlas_plan_enter_cell(walk, 1));  // 9 placements, 8 left
    walk.visits_left = 0;
    ASSERT_TRUE(atlas_plan_enter_cell(walk, 2));  // no placements: fits any budget
    EXPECT_EQ(walk.states, (std::vector<uint8_t>{atlas_cell_open, atlas_cell_rejected, atlas_cell_open}));
    // Only opened cells get a frame, so the rejected cell 1 is absent from the stack.
    EXPECT_EQ(walk.stack, (std::vector<AtlasPlanFrame>{{0, 0, -1}, {2, 0, -1}}));

    EXPECT_FALSE(atlas_plan_enter_cell(walk, 3));
    EXPECT_FALSE(atlas_plan_enter_cell(walk, 0));  // open already
    EXPECT_FALSE(atlas_plan_enter_cell(walk, 1));  // rejected already
    // Cell 2 still exists in the scene but no longer has a state, and that alone must be enough to
    // refuse it.
    walk.states.resize(2);
    EXPECT_FALSE(atlas_plan_enter_cell(walk, 2));
    // The refused calls must not have pushed any frame.
    EXPECT_EQ(walk.stack.size(), 2u);
}

}  // namespace
}  // namespace tessel::test_scene_geometry
