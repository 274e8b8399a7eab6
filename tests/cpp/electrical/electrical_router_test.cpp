// The router context: via table validation, narrow channels between obstacles (gap limits,
// centre line, merging, bucket grid), rectangle and via clearance, and the track cost.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical_fixtures.hpp"

namespace tessel::test_electrical_router {
namespace {

using test_support::add_box_obstacle;
using test_support::box;
using test_support::fill_buckets;
using test_support::hand_mesh;

// The tests compare these texts for equality, so a change of wording in the router has to be
// repeated here.
const char* const footprint_message = "Via footprint may not be negative.";
const char* const metal_message = "A via's metal layers must include the layers it joins.";

// One rule on an area of 1000 x 1000, without obstacles; a test adds them before it builds a
// router, because the channels are found in the router's constructor.
ElectricalMesh one_rule_mesh(int64_t width, int64_t spacing) {
    return hand_mesh({ElectricalRule{Layer{1, 0}, width, spacing}}, box(0, 0, 1000, 1000), {box(0, 0, 1000, 1000)});
}

// Checks two orders of precedence: within one via a negative footprint is reported before missing
// metal, and across the table the earlier via wins, whichever fault it has.
TEST(ElectricalRouterVias, ValidationReportsTheFirstFault) {
    struct Case {
        const char* name;
        std::vector<ElectricalVia> vias;
        std::string message;  // empty: valid
    };
    // Each via lists the joined mask, the metal mask and the two footprint values; bit k of a mask
    // stands for rule k. 0b101 against 0b011 fails because bit 2 is joined but has no metal, while
    // extra metal as in 0b111 over 0b11 is accepted. The masks may name rules that this mesh of
    // one rule does not have.
    const std::vector<Case> cases = {
        {"zero footprint, joined equal to metal", {{0b11, 0b11, 0, 0}}, ""},
        {"metal beyond the joined layers", {{0b11, 0b111, 5, 5}}, ""},
        {"joins rule 2 without metal there", {{0b101, 0b011, 5, 5}}, metal_message},
        {"negative footprint wins over wrong layers", {{0b101, 0b011, -1, 5}}, footprint_message},
        {"negative footprint y", {{0b11, 0b11, 5, -1}}, footprint_message},
        {"second via faulty", {{0b11, 0b11, 5, 5}, {0b10, 0b01, 5, 5}}, metal_message},
        {"first fault ends the check", {{0b10, 0b01, 5, 5}, {0b11, 0b11, -3, 0}}, metal_message},
    };
    // The two obstacles leave exactly one narrow channel, which makes the channel list a probe: it
    // is filled for a valid via table and stays empty when validation fails.
    ElectricalMesh mesh = one_rule_mesh(10, 5);
    add_box_obstacle(mesh, 0, box(0, 0, 100, 100));
    add_box_obstacle(mesh, 0, box(0, 120, 100, 200));
    for (const Case& c : cases) {
        ErrorHandler errors;
        ElectricalRouter router(mesh, c.vias, false, 1, errors);
        // The table is stored even when it is rejected, so its size says nothing about whether it
        // was valid.
        EXPECT_EQ(router.vias.size(), c.vias.size()) << c.name;
        if (c.message.empty()) {
            EXPECT_EQ(errors.level, ErrorHandler::none) << c.name;
            EXPECT_EQ(router.narrow_channels.size(), 1u) << c.name;  // the gap of 20 = w + 2s
        } else {
            EXPECT_TRUE(errors.has_error()) << c.name;
            EXPECT_EQ(errors.message, c.message) << c.name;
            EXPECT_TRUE(router.narrow_channels.empty()) << c.name;
        }
    }
}

// The negative footprint would be reported on a fresh handler; here the message already present
// must survive.
TEST(ElectricalRouterVias, EarlierErrorIsKept) {
    ElectricalMesh mesh = one_rule_mesh(10, 5);
    ErrorHandler errors;
    errors.error("Earlier.");
    ElectricalRouter router(mesh, {{0b11, 0b11, -1, 0}}, false, 1, errors);
    EXPECT_EQ(errors.message, "Earlier.");
}

TEST(ElectricalRouterDefaults, FreshRouterState) {
    ElectricalMesh mesh = one_rule_mesh(10, 5);
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, true, 100, errors);
    // The router refers to the caller's mesh and makes no copy, so the mesh has to outlive it.
    EXPECT_EQ(&router.mesh, &mesh);
    EXPECT_TRUE(router.diagonal);
    EXPECT_EQ(router.penalty_factor, 8);
    EXPECT_EQ(router.current_group, -1);
    EXPECT_EQ(router.row_axis, -1);
    EXPECT_FALSE(router.bundle_mode);
    EXPECT_EQ(router.route_axis, 0);
    EXPECT_EQ(router.corridor_low, 0);
    EXPECT_EQ(router.corridor_high, 0);
    EXPECT_TRUE(router.tracks.empty());
    EXPECT_TRUE(router.narrow_channels.empty());
}

// Two obstacles stacked in y with a gap between them (w = 10, s = 5: one wire needs w + 2s = 20,
// two need 2w + 3s = 35).
std::vector<NarrowChannel> channels_for_gap(int64_t gap, int64_t grid, bool buckets) {
    // The boxes share only x = 150 to 300, which is the stretch where they face each other; the
    // differing ends show that the channel follows the overlap and not either box.
    ElectricalMesh mesh = one_rule_mesh(10, 5);
    add_box_obstacle(mesh, 0, box(100, 100, 300, 200));
    add_box_obstacle(mesh, 0, box(150, 200 + gap, 400, 300 + gap));
    if (buckets) fill_buckets(mesh, 8);
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, grid, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    // Returned by value, since the mesh and the router end with this function.
    return router.narrow_channels;
}

TEST(ElectricalRouterChannels, GapLimits) {
    struct Case {
        int64_t gap;
        bool channel;
    };
    // The values sit on both sides of each limit: a gap counts from 20 inclusive to 35 exclusive,
    // that is, when one wire fits and two do not.
    for (const Case c : {Case{19, false}, Case{20, true}, Case{34, true}, Case{35, false}}) {
        // The bucket grid only speeds up the search for neighbours, so both passes must give the
        // same channels.
        for (bool buckets : {false, true}) {
            const std::vector<NarrowChannel> channels = channels_for_gap(c.gap, 1, buckets);
            ASSERT_EQ(channels.size(), c.channel ? 1u : 0u) << "gap " << c.gap << " buckets " << buckets;
            if (!c.channel) continue;
            const NarrowChannel& channel = channels[0];
            EXPECT_EQ(channel.rule, 0);
            EXPECT_EQ(channel.axis, 0);  // the wire runs along x between boxes stacked in y
            // Both gaps that form a channel are even, so the halving is exact here: 210 for a gap
            // of 20 and 217 for 34.
            EXPECT_EQ(channel.centre, 200 + c.gap / 2);
            // The box is lengthened by three pitches of width plus spacing, 45 units, at both ends
            // of the shared stretch, giving x = 105 to 345. Across the wire it stays exactly as
            // wide as the gap.
            const int64_t reach = 3 * (10 + 5);
            EXPECT_EQ(channel.box, box(150 - reach, 200, 300 + reach, 200 + c.gap));
        }
    }
}

TEST(ElectricalRouterChannels, CentreLineFloorsToTheGrid) {
    // Centre 200 + 34 / 2 = 217 floors to 210 on a grid of 10.
    const std::vector<NarrowChannel> channels = channels_for_gap(34, 10, false);
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].centre, 210);
}

TEST(ElectricalRouterChannels, SideBySideChannelsAndNegativeCentre) {
    // Boxes side by side in x with a gap of 25 below the origin: a channel running along y whose
    // centre floors toward minus infinity.
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 5}}, box(-1000, -1000, 1000, 1000),
                                    {box(-1000, -1000, 1000, 1000)});
    // The gap runs from x = -137 to -112 and the boxes share y = -250 to -100.
    add_box_obstacle(mesh, 0, box(-200, -300, -137, -100));
    add_box_obstacle(mesh, 0, box(-112, -250, 0, -50));
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 10, errors);
    ASSERT_EQ(router.narrow_channels.size(), 1u);
    const NarrowChannel& channel = router.narrow_channels[0];
    EXPECT_EQ(channel.axis, 1);
    // Half of 25 is cut to 12, giving -125 before the grid is applied. Rounding toward zero would
    // give -120, so this value tells flooring from plain integer division.
    EXPECT_EQ(channel.centre, -130);  // floor((-137 + 12) / 10) * 10
    EXPECT_EQ(channel.box, box(-137, -250 - 45, -112, -100 + 45));
}

TEST(ElectricalRouterChannels, TouchingStretchesMergeAndDistantOnesStay) {
    // Two lower boxes under one upper box: their stretches meet end to end and fold into one
    // channel; a third lower box far away gives a channel of its own.
    for (bool buckets : {false, true}) {
        ElectricalMesh mesh = one_rule_mesh(10, 5);
        add_box_obstacle(mesh, 0, box(0, 0, 100, 100));
        add_box_obstacle(mesh, 0, box(100, 0, 200, 100));
        add_box_obstacle(mesh, 0, box(0, 125, 900, 200));
        add_box_obstacle(mesh, 0, box(600, 0, 700, 100));
        if (buckets) fill_buckets(mesh, 4);
        ErrorHandler errors;
        ElectricalRouter router(mesh, {}, false, 1, errors);
        // The two lower boxes also touch each other in x (gap 0): no channel between them.
        ASSERT_EQ(router.narrow_channels.size(), 2u) << buckets;
        // The stretches 0 to 100 and 100 to 200 join to 0 to 200 before or after the 45 is added
        // at the ends, with the same result. The box starts at -45 although the mesh area starts
        // at 0, so it is not clipped to the area.
        EXPECT_EQ(router.narrow_channels[0].box, box(-45, 100, 245, 125));
        // The lengthened box starts at 555, well past the 245 where the first one ends, so the two
        // stay apart.
        EXPECT_EQ(router.narrow_channels[1].box, box(555, 100, 745, 125));
        EXPECT_EQ(router.narrow_channels[0].centre, 112);
    }
}

// For width 0 the limits would be 10 and 15, so the gap of 10 on rule 0 would pass as a channel if
// such rules were not skipped. On rule 1 the same gap is below the 20 needed.
TEST(ElectricalRouterChannels, WidthZeroRulesAreSkippedAndOrderIsByRule) {
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 0, 5}, ElectricalRule{Layer{2, 0}, 10, 5}},
                                    box(0, 0, 1000, 1000), {box(0, 0, 1000, 1000)});
    for (size_t r : {0u, 1u}) {
        add_box_obstacle(mesh, r, box(0, 0, 100, 100));
        add_box_obstacle(mesh, r, box(0, 110, 100, 200));  // gap 10 = w + 2s only when w is 0
    }
    // This pair leaves a gap of 25 on rule 1, the only one that qualifies; the 100 units between y
    // = 200 and 300 have room for more than one wire. The centre is 400 + 12 = 412.
    add_box_obstacle(mesh, 1, box(0, 300, 100, 400));
    add_box_obstacle(mesh, 1, box(0, 425, 100, 500));
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    ASSERT_EQ(router.narrow_channels.size(), 1u);
    EXPECT_EQ(router.narrow_channels[0].rule, 1);
    EXPECT_EQ(router.narrow_channels[0].centre, 412);
}

TEST(ElectricalRouterClearance, RectanglesAndVias) {
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 5}, ElectricalRule{Layer{2, 0}, 10, 5}},
                                    box(0, 0, 1000, 1000), {box(0, 0, 1000, 1000)});
    // Obstacles are stored already grown by the spacing, so the checks below pass bare metal;
    // growing the rectangle as well would count the spacing twice.
    add_box_obstacle(mesh, 1, box(100, 100, 200, 200));  // stored as (95, 95) .. (205, 205)
    for (bool buckets : {false, true}) {
        if (buckets) fill_buckets(mesh, 4);
        ErrorHandler errors;
        ElectricalRouter router(mesh, {}, false, 1, errors);
        EXPECT_TRUE(router.rect_clear(box(0, 0, 95, 95), 1)) << "touching the grown box";
        // One unit further than the case above overlaps the grown box by 1 x 1 and is enough to
        // fail.
        EXPECT_FALSE(router.rect_clear(box(0, 0, 96, 96), 1));
        EXPECT_TRUE(router.rect_clear(box(0, 0, 96, 96), 0)) << "other rule";
        EXPECT_TRUE(router.rect_clear(box(300, 300, 900, 900), 1));
        EXPECT_TRUE(router.rect_clear(box(100, 100, 200, 200), 7)) << "no such rule";
        // The footprint values reach from the centre to each side, so this via covers 20 x 20.
        const ElectricalVia on_both{0b11, 0b11, 10, 10};
        const ElectricalVia on_first{0b01, 0b01, 10, 10};
        // The footprint runs to 100 in x and y, past the grown box's edge at 95. At x = 85 below
        // it ends exactly at 95, and touching is allowed.
        EXPECT_FALSE(router.via_fits(90, 90, on_both));
        EXPECT_TRUE(router.via_fits(85, 150, on_both)) << "footprint keeps the spacing to x = 100";
        // The centre lies in the middle of the obstacle, but the obstacle is on rule 1 and this
        // via has only rule 0 in its masks.
        EXPECT_TRUE(router.via_fits(150, 150, on_first));
    }
}

// Windows at the ends of the coordinate range still find their buckets: the offsets from the grid
// origin do not fit in 64 bits.
TEST(ElectricalRouterClearance, WindowsAtTheEndsOfTheRange) {
    // A quarter of the range keeps the area's own width, 2 x big, within 64 bits, while the
    // distance from its low corner to the highest coordinate, about 5 x big, is not.
    const int64_t big = std::numeric_limits<int64_t>::max() / 4;
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 5}}, box(-big, -big, big, big),
                                    {box(-big, -big, big, big)});
    add_box_obstacle(mesh, 0, box(big - 100, big - 100, big - 10, big - 10));
    add_box_obstacle(mesh, 0, box(-big + 10, -big + 10, -big + 100, -big + 100));
    fill_buckets(mesh, 4);
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    const int64_t highest = std::numeric_limits<int64_t>::max();
    EXPECT_FALSE(router.rect_clear(box(big - 50, big - 50, highest, highest), 0));
    EXPECT_FALSE(router.rect_clear(box(lowest, lowest, -big + 50, -big + 50), 0));
    // The window ends at -big - 10, left of the whole area and 15 short of the grown box at -big +
    // 5, so it must not be taken for a hit in the outermost buckets.
    EXPECT_TRUE(router.rect_clear(box(lowest, 0, -big - 10, highest), 0));
}

TEST(ElectricalRouterTrackCost, CountersAndBlocking) {
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 5}, ElectricalRule{Layer{2, 0}, 0, 5}},
                                    box(0, 0, 1000, 1000), {box(0, 0, 1000, 1000)});
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 1, errors);
    router.tracks.resize(2);
    router.tracks[1].rule = 1;
    // The counter lists are still empty although there are two tracks; a missing counter counts as
    // zero.
    EXPECT_EQ(router.track_cost(0), 0) << "no counters yet";
    router.present_use = {1, 9};
    router.neighbour_present_use = {2, 9};
    router.use_history = {3, 9};
    router.neighbour_history = {4, 9};
    router.blocking = {{5, 6, 6, 7}, {1}};
    router.current_group = 6;
    router.penalty_factor = 8;
    // Group 6 does not pay for its own two entries, so 5 and 7 remain: 4 x 2. Present use 1 + 2 is
    // weighted by the penalty factor, history 3 + 4 by 2, and the sum of 46 is multiplied by the
    // width to 460.
    EXPECT_EQ(router.track_cost(0), 10 * (4 * 2 + 8 * 3 + 2 * 7));
    // With no current group all four entries count, the repeated 6 twice, and the cost rises to
    // 540.
    router.current_group = -1;
    EXPECT_EQ(router.track_cost(0), 10 * (4 * 4 + 8 * 3 + 2 * 7));
    EXPECT_EQ(router.track_cost(1), 0) << "width 0";
}

// The sum before the width is about 2.8e11, already too large for 32 bits. Widths 1 and 1000 must
// still come out exact; the huge width must stop at the largest 64-bit value.
TEST(ElectricalRouterTrackCost, LargeCountersDoNotWrap) {
    constexpr int32_t big = std::numeric_limits<int32_t>::max();
    struct Case {
        int64_t width;
        int32_t penalty;
    };
    for (const Case c : {Case{1, 64}, Case{1000, 64}, Case{std::numeric_limits<int64_t>::max() / 4, 64}}) {
        ElectricalMesh mesh = one_rule_mesh(c.width, 5);
        ErrorHandler errors;
        ElectricalRouter router(mesh, {}, false, 1, errors);
        router.tracks.resize(1);
        router.present_use = {big};
        router.neighbour_present_use = {big};
        router.use_history = {big};
        router.neighbour_history = {big};
        router.penalty_factor = c.penalty;
        // The expected cost is worked out in 128 bits so that the test itself cannot overflow; the
        // blocking list is empty and adds no term.
        const __int128 units = static_cast<__int128>(c.penalty) * 2 * big + 2 * (2 * static_cast<__int128>(big));
        const __int128 exact = units * c.width;
        const __int128 limit = std::numeric_limits<int64_t>::max();
        const int64_t expected = static_cast<int64_t>(exact > limit ? limit : exact);
        EXPECT_EQ(router.track_cost(0), expected) << c.width;
        EXPECT_GT(router.track_cost(0), 0);
    }
}

}  // namespace
}  // namespace tessel::test_electrical_router
