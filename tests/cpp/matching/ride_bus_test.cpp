// Fan recognition, bus-ride plans and arm corners against hand-worked fans; every planned ride is
// checked to reach the common target through the arm it describes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "matching/insert_formulas.hpp"
#include "matching/ride_bus.hpp"

namespace tessel::test_ride_bus {
namespace {

constexpr double kUnits = 100000.0;

RideBusNet net(double sx, double sy, double gx, double gy) {
    RideBusNet n;
    n.source = {int64_t(std::llround(sx * kUnits)), int64_t(std::llround(sy * kUnits))};
    n.goal = {int64_t(std::llround(gx * kUnits)), int64_t(std::llround(gy * kUnits))};
    return n;
}

InsertGeometry quarter_circle() {
    InsertGeometry g;
    g.radius = 5.0;
    g.bend_length = 5.0 * std::numbers::pi / 2.0;
    return g;
}

RideBusFan fan_of(double source, double goal, std::vector<double> sources, std::vector<double> goals) {
    RideBusFan fan;
    fan.source = source;
    fan.goal = goal;
    fan.source_levels = std::move(sources);
    fan.goal_levels = std::move(goals);
    return fan;
}

// The objective of net k's arm through its ride level: the axial run, both transverse runs and
// four bends in excess of their corners.
double arm_objective(const RideBusFan& fan, const RideBusPlan& plan, const InsertGeometry& g, std::size_t k,
                     double base) {
    const double wa = fan.axis == 0 ? g.index_x : g.index_y;
    const double wt = fan.axis == 0 ? g.index_y : g.index_x;
    const double ride = plan.rides[k];
    return (fan.goal - fan.source) * wa +
           (std::fabs(ride - fan.source_levels[k]) + std::fabs(ride - fan.goal_levels[k])) * wt + base +
           4.0 * bend_excess(g);
}

double worst_snap(const RideBusPlan& plan, double step) {
    double worst = 0.0;
    for (double ride : plan.rides) worst = std::max(worst, std::fabs(std::round(ride / step) * step - ride));
    return worst;
}

TEST(RideBusFan, RecognisesOrderedFansOnly) {
    RideBusFan fan;
    // Two nets never form a fan.
    EXPECT_FALSE(describe_fan({net(0, 0, 100, 0), net(0, 10, 100, 10)}, fan));

    // Sources within 0.001 of each other share a line; the first net's coordinates are kept.
    ASSERT_TRUE(describe_fan({net(0, 0, 100, 1), net(0.0005, 10, 100, 11), net(0, 20, 100, 21)}, fan));
    EXPECT_EQ(fan.axis, 0);
    EXPECT_EQ(fan.source, 0.0);
    EXPECT_EQ(fan.goal, 100.0);
    EXPECT_EQ(fan.source_levels, (std::vector<double>{0, 10, 20}));
    EXPECT_EQ(fan.goal_levels, (std::vector<double>{1, 11, 21}));

    // Net order is kept even when the nets are not given in transverse order.
    ASSERT_TRUE(describe_fan({net(0, 20, 100, 21), net(0, 0, 100, 1), net(0, 10, 100, 11)}, fan));
    EXPECT_EQ(fan.source_levels, (std::vector<double>{20, 0, 10}));

    // Along y: x is the transverse coordinate.
    ASSERT_TRUE(describe_fan({net(3, 10, 5, 50), net(6, 10, 8, 50), net(9, 10, 11, 50)}, fan));
    EXPECT_EQ(fan.axis, 1);
    EXPECT_EQ(fan.source, 10.0);
    EXPECT_EQ(fan.goal, 50.0);
    EXPECT_EQ(fan.source_levels, (std::vector<double>{3, 6, 9}));

    const RideBusFan untouched = fan;
    const std::vector<std::vector<RideBusNet>> refused = {
        // Goals before sources: only the increasing direction is a fan.
        {net(100, 0, 0, 0), net(100, 10, 0, 10), net(100, 20, 0, 20)},
        // Sources (or goals) not on one line.
        {net(0, 0, 100, 0), net(0.002, 10, 100, 10), net(0, 20, 100, 20)},
        {net(0, 0, 100, 0), net(0, 10, 100.002, 10), net(0, 20, 100, 20)},
        // Two equal source levels, and goals that reverse the source order.
        {net(0, 0, 100, 0), net(0, 10, 100, 10), net(0, 10, 100, 20)},
        {net(0, 0, 100, 0), net(0, 10, 100, 20), net(0, 20, 100, 10)},
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(describe_fan(refused[i], fan));
        EXPECT_EQ(fan.source_levels, untouched.source_levels);
        EXPECT_EQ(fan.axis, untouched.axis);
    }
}

TEST(RideBusPlan, RisingFanReachesOneTargetWithHighestRideOutermost) {
    const InsertGeometry g = quarter_circle();
    const std::vector<RideBusNet> nets = {net(0, 0, 500, 5), net(0, 10, 500, 15), net(0, 20, 500, 25)};
    RideBusFan fan;
    ASSERT_TRUE(describe_fan(nets, fan));
    const RideBusPlan plan = plan_ride_bus(fan, nets, g, {}, 0.0, 5.0, 100);
    ASSERT_TRUE(plan.handled);
    EXPECT_EQ(plan.notes, "");
    // The lowest net needs the widest detour: a bus at 25 + 5 + 1 over both its ends.
    const double t0 = 500.0 + (2.0 * 31.0 - 5.0) + 4.0 * bend_excess(g) + 0.05;
    EXPECT_GE(plan.target, t0);
    EXPECT_LE(plan.target, t0 + 15.0 / 8.0 * 0.001 + 1e-12);
    ASSERT_EQ(plan.rides.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(arm_objective(fan, plan, g, k, 0.0), plan.target, 1e-9);
        EXPECT_GT(plan.rides[k], 25.0);
    }
    // The nudge brings the rides no farther from the grid than the unnudged target does.
    RideBusPlan unnudged = plan;
    for (std::size_t k = 0; k < 3; ++k) unnudged.rides[k] -= (plan.target - t0) / 2.0;
    EXPECT_LE(worst_snap(plan, 0.001), worst_snap(unnudged, 0.001) + 1e-12);

    // The highest ride (the top net) takes the outermost risers.
    const double first = 5.0 + 2.0, pitch = 5.0 + 1.5;
    EXPECT_DOUBLE_EQ(plan.source_risers[2], first);
    EXPECT_DOUBLE_EQ(plan.source_risers[1], first + pitch);
    EXPECT_DOUBLE_EQ(plan.source_risers[0], first + 2 * pitch);
    EXPECT_DOUBLE_EQ(plan.goal_risers[2], 500.0 - first);
    EXPECT_DOUBLE_EQ(plan.goal_risers[0], 500.0 - first - 2 * pitch);
}

TEST(RideBusPlan, MixedFanPutsFallingRisersInsideRisingOnes) {
    const InsertGeometry g = quarter_circle();
    // Two nets fall (below the fan), one rises above it.
    const std::vector<RideBusNet> nets = {net(0, 0, 400, -5), net(0, 10, 400, 5), net(0, 20, 400, 25)};
    const std::vector<double> base = {1.0, 2.0, 3.0};
    RideBusFan fan;
    ASSERT_TRUE(describe_fan(nets, fan));
    const RideBusPlan plan = plan_ride_bus(fan, nets, g, base, 0.0, 4.0, 100);
    ASSERT_TRUE(plan.handled);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(arm_objective(fan, plan, g, k, base[k]), plan.target, 1e-9);
    EXPECT_GT(plan.rides[2], 25.0);
    EXPECT_LT(plan.rides[0], -5.0);
    EXPECT_LT(plan.rides[1], -5.0);
    EXPECT_DOUBLE_EQ(plan.source_risers[2], 7.0);
    // The lowest falling ride is outermost among the falling nets.
    EXPECT_LT(plan.rides[0], plan.rides[1]);
    EXPECT_DOUBLE_EQ(plan.source_risers[0], 7.0 + 5.5);
    EXPECT_DOUBLE_EQ(plan.source_risers[1], 7.0 + 2 * 5.5);
}

TEST(RideBusPlan, RequestedTargetGapAndWeights) {
    const InsertGeometry g = quarter_circle();
    const std::vector<RideBusNet> nets = {net(0, 0, 500, 5), net(0, 10, 500, 15), net(0, 20, 500, 25)};
    RideBusFan fan;
    ASSERT_TRUE(describe_fan(nets, fan));

    // A requested target above every minimal detour wins, plus the margin and at most 15/8 grid.
    const RideBusPlan high = plan_ride_bus(fan, nets, g, {}, 900.0, 5.0, 1000);
    ASSERT_TRUE(high.handled);
    EXPECT_GE(high.target, 900.05);
    EXPECT_LE(high.target, 900.05 + 15.0 / 8.0 * 0.01 + 1e-12);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(arm_objective(fan, high, g, k, 0.0), high.target, 1e-9);

    // A gap of zero or below is 5.
    for (double gap : {0.0, -3.0}) {
        const RideBusPlan plan = plan_ride_bus(fan, nets, g, {}, 0.0, gap, 100);
        const RideBusPlan five = plan_ride_bus(fan, nets, g, {}, 0.0, 5.0, 100);
        EXPECT_EQ(plan.target, five.target);
        EXPECT_EQ(plan.source_risers, five.source_risers);
    }

    // A non-positive weight makes both weights 1 for the runs, while the bends' excess keeps the
    // weights as given: (0, 2) has the excess of (1, 1), so the plans agree.
    InsertGeometry odd = g;
    odd.index_x = 0.0;
    odd.index_y = 2.0;
    const RideBusPlan plain = plan_ride_bus(fan, nets, g, {}, 0.0, 5.0, 100);
    const RideBusPlan weighted = plan_ride_bus(fan, nets, odd, {}, 0.0, 5.0, 100);
    EXPECT_EQ(weighted.target, plain.target);
    EXPECT_EQ(weighted.rides, plain.rides);
    odd.index_x = -1.0;
    odd.index_y = 3.0;
    EXPECT_EQ(plan_ride_bus(fan, nets, odd, {}, 0.0, 5.0, 100).rides, plain.rides);

    // Unequal weights: the objective counts the runs with their own weights.
    InsertGeometry skew = g;
    skew.index_x = 1.5;
    skew.index_y = 2.5;
    const RideBusPlan skewed = plan_ride_bus(fan, nets, skew, {}, 0.0, 5.0, 100);
    ASSERT_TRUE(skewed.handled);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(arm_objective(fan, skewed, skew, k, 0.0), skewed.target, 1e-9);
}

TEST(RideBusPlan, Refusals) {
    const InsertGeometry g = quarter_circle();
    const std::vector<RideBusNet> three(3);
    const RideBusFan fan = fan_of(0, 500, {0, 10, 20}, {5, 15, 25});
    const std::string misfit = "ride_bus: fan does not describe this group";
    struct Case {
        RideBusFan fan;
        std::size_t nets;
        std::vector<double> base;
    } misfits[] = {
        {fan, 0, {}},
        {fan, 2, {}},
        {fan_of(0, 500, {0, 10, 20}, {5, 15}), 3, {}},
        {fan, 3, {1.0, 2.0}},
    };
    for (const Case& c : misfits) {
        const RideBusPlan plan = plan_ride_bus(c.fan, std::vector<RideBusNet>(c.nets), g, c.base, 0.0, 5.0, 100);
        EXPECT_FALSE(plan.handled);
        EXPECT_EQ(plan.notes, misfit);
        EXPECT_EQ(plan.target, 0.0);
        EXPECT_TRUE(plan.rides.empty());
    }

    // A rising net below a falling one: their risers would cross.
    RideBusPlan plan = plan_ride_bus(fan_of(0, 500, {0, 10, 20}, {5, 8, 30}), three, g, {}, 0.0, 5.0, 100);
    EXPECT_FALSE(plan.handled);
    EXPECT_EQ(plan.notes, "ride_bus: up/down groups share a transverse band");
    EXPECT_EQ(plan.target, 0.0);

    // Too short a fan for three pairs of risers: the target is still reported.
    plan = plan_ride_bus(fan_of(0, 20, {0, 10, 20}, {5, 15, 25}), three, g, {}, 0.0, 5.0, 100);
    EXPECT_FALSE(plan.handled);
    EXPECT_EQ(plan.notes, "ride_bus: x budget exhausted (riser blocks overlap)");
    EXPECT_GT(plan.target, 0.0);
    EXPECT_TRUE(plan.rides.empty());
    EXPECT_TRUE(plan.source_risers.empty());
    EXPECT_TRUE(plan.goal_risers.empty());
}

TEST(RideBusArm, SixCornersWithOnlyTheRideSnapped) {
    RideBusFan fan = fan_of(0, 100, {1}, {2});
    RideBusPlan plan;
    plan.rides = {12.34567};
    plan.source_risers = {7.5};
    plan.goal_risers = {92.25};
    const std::vector<Vector2i> expected = {{0, 100000},       {750000, 100000},  {750000, 1234600},
                                            {9225000, 1234600}, {9225000, 200000}, {10000000, 200000}};
    EXPECT_EQ(ride_bus_arm_points(fan, plan, 0, 100), expected);
    EXPECT_EQ(ride_bus_arm_points(fan, plan, 0, 1000)[2], (Vector2i{750000, 1235000}));
    EXPECT_TRUE(ride_bus_arm_points(fan, plan, 1, 100).empty());

    // Along y the coordinates are exchanged: (transverse, axial).
    fan = fan_of(10, 50, {3}, {4});
    fan.axis = 1;
    const std::vector<Vector2i> points = ride_bus_arm_points(fan, plan, 0, 100);
    ASSERT_EQ(points.size(), 6u);
    EXPECT_EQ(points[0], (Vector2i{300000, 1000000}));
    EXPECT_EQ(points[5], (Vector2i{400000, 5000000}));

    // A plan shorter than the fan, or a corner beyond the 64-bit range, gives no arm.
    plan.goal_risers.clear();
    EXPECT_TRUE(ride_bus_arm_points(fan, plan, 0, 100).empty());
    plan.goal_risers = {1e300};
    EXPECT_TRUE(ride_bus_arm_points(fan, plan, 0, 100).empty());
}

}  // namespace
}  // namespace tessel::test_ride_bus
