// Routing grid arithmetic: cell conversions with their range check, orientations, packed state
// keys, the heuristic, facing-port offsets and pattern placement.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "routing/optical_router.hpp"
#include "routing/routing_grid.hpp"

namespace tessel::test_routing_grid {
namespace {

// Sets only the grid size; every other router field keeps its default, so the conversions tested
// here may depend on nothing else.
OpticalRouter router_with_grid(int64_t grid_size) {
    OpticalRouter router;
    router.grid_size = grid_size;
    return router;
}

TEST(RoutingGridCells, NearestCellWithHalvesUp) {
    OpticalRouter router = router_with_grid(100);
    // Ties go toward plus infinity, not away from zero: 50 becomes cell 1 but -50 becomes 0, and
    // -150 becomes -1 while -151 is already -2.
    const std::vector<std::pair<int64_t, int32_t>> cases = {{49, 0},  {50, 1},   {149, 1},   {150, 2},
                                                            {-50, 0}, {-51, -1}, {-150, -1}, {-151, -2}};
    for (auto [value, cell] : cases) EXPECT_EQ(router.to_cell(value), cell) << value;
    EXPECT_EQ(router.to_coordinate(-3), -300);
    EXPECT_EQ(router.to_coordinates(Cell{{2, -7}}), (Vector<int64_t, 2>{{200, -700}}));
    // Each corner coordinate converts on its own by the same rule: -151 to -2, 49 to 0, 150 to 2
    // and 250, a tie, up to 3.
    EXPECT_EQ(router.to_cell_box(Box<int64_t, 2>{{{-151, 49}}, {{150, 250}}}), (CellBox{{{-2, 0}}, {{2, 3}}}));
}

TEST(RoutingGridCells, ExtremeCoordinatesSaturateAndAreRefusedByTheCheck) {
    OpticalRouter router = router_with_grid(100);
    // The plain conversion stays defined at the ends of the int64 range.
    EXPECT_EQ(router.to_cell(std::numeric_limits<int64_t>::max()), std::numeric_limits<int32_t>::max());
    // The quotient by 100 is about 9.2e16 in magnitude, far outside int32, so the result has to be
    // clamped; a plain narrowing cast would give an unrelated cell.
    EXPECT_EQ(router.to_cell(std::numeric_limits<int64_t>::min()), std::numeric_limits<int32_t>::min());

    // These coordinates fall exactly on the outermost cells a state may hold. The limits are
    // widened to int64 before the multiplication so that the product is not computed in int32.
    const int64_t last = int64_t(max_state_coordinate) * 100;
    const int64_t first = int64_t(min_state_coordinate) * 100;
    CellBox out{{{7, 7}}, {{7, 7}}};
    ErrorHandler ok;
    EXPECT_TRUE(router.checked_cell_box(Box<int64_t, 2>{{{first, first}}, {{last, last}}}, out, ok));
    EXPECT_EQ(out, (CellBox{{{min_state_coordinate, min_state_coordinate}}, {{max_state_coordinate, max_state_coordinate}}}));
    EXPECT_EQ(ok.level, 0);

    // Each box has a single coordinate out of range: upper x, lower y, then upper y. One grid step
    // too far is enough, and the INT64_MAX corner must be refused even though the plain conversion
    // would saturate it.
    for (auto box : {Box<int64_t, 2>{{{0, 0}}, {{last + 100, 0}}}, Box<int64_t, 2>{{{0, first - 100}}, {{0, 0}}},
                     Box<int64_t, 2>{{{0, 0}}, {{0, std::numeric_limits<int64_t>::max()}}}}) {
        ErrorHandler errors;
        // The sevens are a marker: a refused box must leave the output as it was, not half
        // written.
        CellBox kept{{{7, 7}}, {{7, 7}}};
        EXPECT_FALSE(router.checked_cell_box(box, kept, errors));
        EXPECT_EQ(errors.message, "Layout coordinates lie beyond the routing grid range.");
        EXPECT_EQ(kept, (CellBox{{{7, 7}}, {{7, 7}}}));
    }
}

TEST(RoutingGridOrientations, StepsNormalisationAndSnapping) {
    // The three tables run in parallel, entry i belonging to orientation 45 * i. The axis class is
    // i modulo 4, so opposite directions share one, for example 45 and 225 both have class 1.
    const int32_t orientations[] = {0, 45, 90, 135, 180, 225, 270, 315};
    const Cell steps[] = {{{1, 0}}, {{1, 1}}, {{0, 1}}, {{-1, 1}}, {{-1, 0}}, {{-1, -1}}, {{0, -1}}, {{1, -1}}};
    const int32_t classes[] = {0, 1, 2, 3, 0, 1, 2, 3};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(orientation_step(orientations[i]), steps[i]);
        EXPECT_EQ(axis_class(orientations[i]), classes[i]);
        EXPECT_EQ(is_axis_aligned(orientations[i]), i % 2 == 0);
        EXPECT_EQ(is_diagonal(orientations[i]), i % 2 == 1);
        // Three steps ahead still counts as pointing along the orientation, so the length is free,
        // but the sign is not: one step backwards is refused.
        EXPECT_TRUE(points_along(orientations[i], Cell{{3 * steps[i][0], 3 * steps[i][1]}}));
        EXPECT_FALSE(points_along(orientations[i], Cell{{-steps[i][0], -steps[i][1]}}));
    }
    // An angle that is not a multiple of 45 has no step; it yields the zero cell, and no vector
    // points along it.
    EXPECT_EQ(orientation_step(10), Cell{});
    EXPECT_FALSE(points_along(10, Cell{{1, 0}}));

    EXPECT_EQ(normalize_orientation(360), 0);
    EXPECT_EQ(normalize_orientation(-90), 270);
    // Input off the 45 degree raster is accepted too and still gives a valid orientation, here 0,
    // while -315 wraps by a full turn to 45.
    EXPECT_EQ(normalize_orientation(10), 0);
    EXPECT_EQ(normalize_orientation(-315), 45);

    struct Snap {
        double angle;
        int32_t orientation;
        bool exact;
    };
    // Ties round away from zero before wrapping: 22.5 goes to 45, and -22.5 goes to -45, which is
    // 315. 359.9999 rounds to 360 and wraps to 0, but is not exact. 1000000000170 leaves 90 after
    // whole turns. NaN and infinity fall back to 0 and are marked inexact, so a caller has to look
    // at the flag.
    const Snap snaps[] = {{90, 90, true},        {-90, 270, true},       {720, 0, true},
                          {22.5, 45, false},     {-22.5, 315, false},    {359.9999, 0, false},
                          {44.99999, 45, false}, {-0.0, 0, true},        {1000000000170.0, 90, true},
                          {NAN, 0, false},       {INFINITY, 0, false}};
    for (const Snap& s : snaps) {
        SnappedOrientation got = snap_orientation(s.angle);
        EXPECT_EQ(got.orientation, s.orientation) << s.angle;
        EXPECT_EQ(got.exact, s.exact) << s.angle;
    }
}

TEST(RoutingGridOrientations, FrameRotation) {
    const Cell v{{2, 5}};
    EXPECT_EQ(to_orientation_frame(0, v), (Cell{{2, 5}}));
    // The first result component is the part of the vector along the orientation, the second the
    // part to its left. Facing +y, the vector (2, 5) goes 5 forward and 2 to the right, hence (5,
    // -2).
    EXPECT_EQ(to_orientation_frame(90, v), (Cell{{5, -2}}));
    EXPECT_EQ(to_orientation_frame(180, v), (Cell{{-2, -5}}));
    EXPECT_EQ(to_orientation_frame(270, v), (Cell{{-5, 2}}));
    // Only the four axis orientations have a frame; a diagonal one gives the zero cell, which
    // cannot be told from a rotated zero vector.
    EXPECT_EQ(to_orientation_frame(45, v), Cell{});
    // The step of each axis orientation points along +x in its own frame.
    for (int32_t o : {0, 90, 180, 270}) EXPECT_EQ(to_orientation_frame(o, orientation_step(o)), (Cell{{1, 0}}));
}

TEST(RoutingStateKeys, RangeLimitsAndRoundTrip) {
    // The limits are -2^29 and 2^29 - 1, the range of a signed 30-bit number. Two such coordinates
    // and four orientation bits fill the 64-bit key.
    const int32_t lo = -536870912;
    const int32_t hi = 536870911;
    for (int axis = 0; axis < 2; ++axis) {
        for (int32_t v : {lo, hi}) {
            RoutingState s;
            s.cell[axis] = v;
            EXPECT_TRUE(pack_state_key(s).ok) << v;
        }
        // Only one axis is out of range at a time, so each coordinate is shown to be checked by
        // itself. One past either limit still fits int32, so the refusal comes from the key's
        // range and not from overflow.
        for (int32_t v : {lo - 1, hi + 1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
            RoutingState s;
            s.cell[axis] = v;
            PackedStateKey k = pack_state_key(s);
            EXPECT_FALSE(k.ok) << v;
            EXPECT_EQ(k.key, 0u);
        }
    }
    // The low four bits hold the orientation divided by 45, here 315 / 45 = 7.
    EXPECT_EQ(pack_state_key(RoutingState{{{0, 0}}, 315}).key & 15, 7u);
    // The quotients -1 and 8 lie outside 0 to 7, so an orientation has to be normalised before it
    // is packed.
    EXPECT_FALSE(pack_state_key(RoutingState{{{0, 0}}, -45}).ok);
    EXPECT_FALSE(pack_state_key(RoutingState{{{0, 0}}, 360}).ok);
    // Quotients by 45 truncate toward zero.
    EXPECT_TRUE(pack_state_key(RoutingState{{{0, 0}}, -44}).ok);
    EXPECT_EQ(pack_state_key(RoutingState{{{0, 0}}, 359}).key & 15, 7u);

    // The first two corners pair the lowest value of one axis with the highest of the other, which
    // would expose a carry or sign bit spilling into the neighbouring field.
    const RoutingState corners[] = {{{{lo, hi}}, 0}, {{{hi, lo}}, 90}, {{{-1, -1}}, 225}, {{{123, -456}}, 315}};
    for (const RoutingState& c : corners) {
        // Only multiples of 45 can survive the round trip: 359 packs to the same index 7 as 315.
        for (int32_t o = 0; o < 360; o += 45) {
            RoutingState s{c.cell, o};
            PackedStateKey k = pack_state_key(s);
            ASSERT_TRUE(k.ok);
            EXPECT_EQ(unpack_state_key(k.key), s);
        }
    }
    // Keys order by x first, whatever y and orientation.
    EXPECT_LT(pack_state_key(RoutingState{{{-1, hi}}, 315}).key, pack_state_key(RoutingState{{{0, lo}}, 0}).key);
    // With equal x, y decides before orientation: (4, -3) at 315 sorts below (4, -2) at 0.
    // Negative coordinates must therefore be stored so that unsigned comparison keeps their order.
    EXPECT_LT(pack_state_key(RoutingState{{{4, -3}}, 315}).key, pack_state_key(RoutingState{{{4, -2}}, 0}).key);
    // Each coordinate is stored with 2^29 added. For cell (0, 0) that puts x at bit 29 + 34 = 63
    // and y at bit 29 + 4 = 33, and 90 / 45 = 2 fills the low bits.
    EXPECT_EQ(pack_state_key(RoutingState{{{0, 0}}, 90}).key, (uint64_t(1) << 63) | (uint64_t(1) << 33) | 2u);
}

TEST(RoutingHeuristic, ManhattanOctileEuclidean) {
    const Cell a{{0, 0}};
    const Cell b{{3, 4}};
    EXPECT_EQ(routing_heuristic(a, b, false, false), 7.0);
    // With diagonals allowed the estimate is the longer side plus (sqrt(2) - 1) times the shorter.
    // Swapping the cells must not change it.
    EXPECT_EQ(routing_heuristic(b, a, true, false), 4 + 3 * 0.41421356237309515);
    EXPECT_EQ(routing_heuristic(a, b, false, true), 5.0);
    // The Euclidean flag wins over the diagonal flag when both are set.
    EXPECT_EQ(routing_heuristic(a, b, true, true), 5.0);
    // The distance is 2^32 - 1, which does not fit int32, so the difference has to be taken in a
    // wider type.
    const Cell far{{std::numeric_limits<int32_t>::min(), 0}};
    const Cell near{{std::numeric_limits<int32_t>::max(), 0}};
    EXPECT_EQ(routing_heuristic(far, near, false, false), 4294967295.0);
}

// Each port gets its own spec object with equal contents, so the two ports of a pair never share
// one.
Port port_at(int64_t x, int64_t y, double direction) {
    auto spec = std::make_shared<PortSpec>("Strip", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1);
    Port p(Vector2i{{0, 0}}, direction, 0, spec, true, false);
    p.center = Vector2i{{x, y}};  // exactly where the case puts it, whatever the snapping grid
    return p;
}

TEST(RoutingPortOffset, FacingPairs) {
    struct Case {
        Port p, q;
        bool valid;
        int64_t along, across;
        int32_t orientation;
    };
    // The expected offset is p's centre minus q's, turned into p's frame. For p at 90 and q at
    // (200, -1000) the difference (-200, 1000) becomes 1000 along and 200 across. Directions point
    // away from the gap, so p facing +x pairs with a q on its left. Diagonal pairs must lie
    // exactly on the diagonal: (-100, -100) gives 141, (-100, -90) is refused.
    const Case cases[] = {
        {port_at(0, 0, 0), port_at(-1000, 0, 180), true, 1000, 0, 0},
        {port_at(-1000, 0, 180), port_at(0, 0, 0), true, 1000, 0, 180},
        {port_at(0, 0, 0), port_at(-1000, 300, 180), true, 1000, -300, 0},
        {port_at(0, 0, 90), port_at(200, -1000, 270), true, 1000, 200, 90},
        {port_at(0, 0, 270), port_at(200, 1000, 90), true, 1000, -200, 270},
        {port_at(0, 0, 0), port_at(-1000, 0, 0), false, 0, 0, 0},
        {port_at(0, 0, 45), port_at(-100, -100, 225), true, 141, 0, 45},
        {port_at(0, 0, 45), port_at(-100, -90, 225), false, 0, 0, 0},
        {port_at(0, 0, 135), port_at(100, -100, 315), true, 141, 0, 135},
        {port_at(0, 0, 225), port_at(100, 100, 45), true, 141, 0, 225},
        {port_at(0, 0, 315), port_at(-100, 100, 135), true, 141, 0, 315},
        {port_at(0, 0, 10), port_at(-100, 0, 190), false, 0, 0, 0},
        // Centres too far apart for a 64-bit difference cannot face each other.
        {port_at(std::numeric_limits<int64_t>::max(), 0, 0), port_at(-10, 0, 180), false, 0, 0, 0},
        {port_at(std::numeric_limits<int64_t>::max() / 2, std::numeric_limits<int64_t>::max() / 2, 45),
         port_at(-std::numeric_limits<int64_t>::max() / 2, -std::numeric_limits<int64_t>::max() / 2, 225), false, 0,
         0, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        PortOffset got = port_offset(cases[i].p, cases[i].q);
        EXPECT_EQ(got.valid, cases[i].valid) << i;
        // The remaining fields of an invalid result are left unchecked; nothing may be read from
        // them.
        if (!cases[i].valid) continue;
        EXPECT_EQ(got.along, cases[i].along) << i;
        EXPECT_EQ(got.across, cases[i].across) << i;
        EXPECT_EQ(got.orientation, cases[i].orientation) << i;
    }
}

TEST(RoutingPatterns, SortedInsertFitAndTranslation) {
    std::vector<uint64_t> keys;
    EXPECT_TRUE(insert_sorted_unique(keys, 5));
    EXPECT_TRUE(insert_sorted_unique(keys, 1));
    // The comparison is unsigned, so the all-ones key sorts last and not before 1 as -1 would.
    EXPECT_TRUE(insert_sorted_unique(keys, ~uint64_t(0)));
    EXPECT_FALSE(insert_sorted_unique(keys, 5));
    EXPECT_EQ(keys, (std::vector<uint64_t>{1, 5, ~uint64_t(0)}));

    CellPattern empty;
    // A pattern without cells fits even when the anchor is outside and the box is inverted, so
    // emptiness has to be decided before any bounds are compared.
    EXPECT_TRUE(fits_within(empty, Cell{{100, 100}}, CellBox{{{1, 1}}, {{0, 0}}}));

    CellPattern pattern{Cell{{2, 0}}, CellBox{{{0, -1}}, {{2, 1}}}, {{{0, 0}}, {{1, -1}}, {{2, 1}}}};
    const CellBox box{{{0, 0}}, {{10, 10}}};
    // Box edges are inclusive. Anchor (0, 1) moves the bounds to (0, 0)..(2, 2), and (8, 9) moves
    // them to (8, 8)..(10, 10).
    EXPECT_TRUE(fits_within(pattern, Cell{{0, 1}}, box));
    EXPECT_TRUE(fits_within(pattern, Cell{{8, 9}}, box));
    // Each refusal crosses one edge by one cell: y starts at -1, then x ends at 11, then x starts
    // at -1.
    EXPECT_FALSE(fits_within(pattern, Cell{{0, 0}}, box));
    EXPECT_FALSE(fits_within(pattern, Cell{{9, 5}}, box));
    EXPECT_FALSE(fits_within(pattern, Cell{{-1, 5}}, box));

    // The cell already in the vector must be gone afterwards: the translation replaces the
    // contents, so one buffer can serve many calls.
    std::vector<Cell> out{{{9, 9}}};
    translate_pattern(pattern, Cell{{10, 20}}, out);
    EXPECT_EQ(out, (std::vector<Cell>{{{10, 20}}, {{11, 19}}, {{12, 21}}}));
}

}  // namespace
}  // namespace tessel::test_routing_grid
