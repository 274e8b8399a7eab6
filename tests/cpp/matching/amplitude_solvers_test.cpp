// The amplitude searches (their evaluation order and bounds), the trial shapes and the common
// reshape-and-measure step of the evaluations.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "geometry_fixtures.hpp"
#include "matching/amplitude_solvers.hpp"
#include "matching/ride_bus.hpp"
#include "matching/splice_records.hpp"

namespace tessel::test_amplitude_solvers {
namespace {

// An evaluation that logs every amplitude it is asked for.
struct Logged {
    std::vector<double> asked;
    std::function<double(double)> value;
    AmplitudeEvaluation f() {
        return [this](double x) {
            asked.push_back(x);
            return value(x);
        };
    }
};

void expect_points(const std::vector<Vector2d>& got, const std::vector<Vector2d>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i][0], want[i][0], 1e-9) << "point " << i;
        EXPECT_NEAR(got[i][1], want[i][1], 1e-9) << "point " << i;
    }
}

TEST(FixedSlope, StartWithinToleranceTakesOneEvaluation) {
    Logged log{{}, [](double x) { return 100.0 + 2.0 * x; }};
    double achieved = -1.0;
    EXPECT_DOUBLE_EQ(solve_fixed_slope(log.f(), achieved, 110.0005, 5.0, 0.001, 2.0), 5.0);
    EXPECT_EQ(log.asked, std::vector<double>{5.0});
    EXPECT_DOUBLE_EQ(achieved, 110.0);
}

TEST(FixedSlope, NewtonStepsWithTheGivenSlope) {
    // The true slope is 4, the given one 2: each step goes twice too far, then back.
    Logged log{{}, [](double x) { return 100.0 + 4.0 * x; }};
    double achieved = 0.0;
    const double x = solve_fixed_slope(log.f(), achieved, 120.0, 0.0, 1e-9, 4.0);
    EXPECT_DOUBLE_EQ(x, 5.0);
    EXPECT_EQ(log.asked, (std::vector<double>{0.0, 5.0}));
    EXPECT_DOUBLE_EQ(achieved, 120.0);
}

TEST(FixedSlope, GivesUpAfterTenWithTheLastUpdateUnevaluated) {
    // A route that never lengthens: every step adds the same amount.
    Logged log{{}, [](double) { return 100.0; }};
    double achieved = 0.0;
    const double x = solve_fixed_slope(log.f(), achieved, 110.0, 1.0, 0.001, 2.0);
    ASSERT_EQ(log.asked.size(), 10u);
    EXPECT_DOUBLE_EQ(log.asked.back(), 1.0 + 9 * 5.0);
    EXPECT_DOUBLE_EQ(x, 1.0 + 10 * 5.0);
    EXPECT_DOUBLE_EQ(achieved, 100.0);
}

TEST(Secant, StartWithinToleranceTakesOneEvaluation) {
    Logged log{{}, [](double x) { return x * x; }};
    double achieved = 0.0;
    EXPECT_DOUBLE_EQ(solve_secant(log.f(), achieved, 4.0, 2.0, 3.0, 0.001, 0.5), 2.0);
    EXPECT_EQ(log.asked, std::vector<double>{2.0});
    EXPECT_DOUBLE_EQ(achieved, 4.0);
}

TEST(Secant, LinearFunctionLandsOnTheRootInOneStep) {
    Logged log{{}, [](double x) { return 10.0 + 3.0 * x; }};
    double achieved = 0.0;
    const double x = solve_secant(log.f(), achieved, 31.0, 1.0, 2.0, 1e-9, 0.5);
    EXPECT_NEAR(x, 7.0, 1e-12);
    ASSERT_EQ(log.asked.size(), 3u);
    EXPECT_EQ(log.asked[0], 1.0);
    EXPECT_EQ(log.asked[1], 2.0);
    EXPECT_NEAR(achieved, 31.0, 1e-9);
}

TEST(Secant, NextAmplitudeIsAbsoluteAndClamped) {
    struct Case {
        double offset;  // f(x) = x + offset
        double target;
        double third;   // the amplitude of the first secant step
    };
    // Roots at -5 (taken as 5), at 5000 (kept to 1000) and at 0.01 (raised to 0.1).
    for (const Case& c : {Case{10.0, 5.0, 5.0}, Case{0.0, 5000.0, 1000.0}, Case{0.0, 0.01, 0.1}}) {
        SCOPED_TRACE(c.target);
        Logged log{{}, [&c](double x) { return x + c.offset; }};
        double achieved = 0.0;
        solve_secant(log.f(), achieved, c.target, 1.0, 2.0, 1e-9, 0.5);
        ASSERT_GE(log.asked.size(), 3u);
        EXPECT_DOUBLE_EQ(log.asked[2], c.third);
    }
}

TEST(Secant, FlatFunctionGoesToTheProbesAndBackToTheBest) {
    Logged log{{}, [](double) { return 3.0; }};
    double achieved = 0.0;
    const double x = solve_secant(log.f(), achieved, 10.0, 1.0, 2.0, 0.001, 0.1);
    // x1 is no better than x0, so the probes go round x0; the best is evaluated once more.
    EXPECT_DOUBLE_EQ(x, 1.0);
    const std::vector<double> want{1.0, 2.0, 0.8, 0.9, 1.1, 1.2, 1.0};
    ASSERT_EQ(log.asked.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(log.asked[i], want[i], 1e-12) << i;
    EXPECT_DOUBLE_EQ(achieved, 3.0);
}

TEST(Secant, ProbesAtOrBelowZeroAreSkipped) {
    Logged log{{}, [](double) { return 3.0; }};
    double achieved = 0.0;
    solve_secant(log.f(), achieved, 10.0, 0.15, 0.5, 0.001, 0.1);
    const std::vector<double> want{0.15, 0.5, 0.05, 0.25, 0.35, 0.15};
    ASSERT_EQ(log.asked.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(log.asked[i], want[i], 1e-12) << i;
}

TEST(Secant, ProbeWithinToleranceWins) {
    // Flat except near 1.1, where the route reaches its target.
    Logged log{{}, [](double x) { return std::fabs(x - 1.1) < 1e-9 ? 10.0 : 3.0; }};
    double achieved = 0.0;
    EXPECT_NEAR(solve_secant(log.f(), achieved, 10.0, 1.0, 2.0, 0.001, 0.1), 1.1, 1e-12);
    EXPECT_EQ(log.asked.size(), 5u);
    EXPECT_DOUBLE_EQ(achieved, 10.0);
}

TEST(Secant, NeverMoreThanThirtySixEvaluations) {
    // Every answer a little worse than the one before, never flat and never within tolerance: the
    // start stays the best and is evaluated last.
    int calls = 0;
    Logged log{{}, [&calls](double) { return 11.0 + 1e-3 * ++calls; }};
    double achieved = 0.0;
    const double x = solve_secant(log.f(), achieved, 10.0, 5.0, 6.0, 1e-6, 1.0);
    EXPECT_EQ(log.asked.size(), 36u);
    EXPECT_DOUBLE_EQ(x, 5.0);
    EXPECT_DOUBLE_EQ(log.asked.back(), 5.0);
    EXPECT_DOUBLE_EQ(achieved, 11.0 + 1e-3 * 36);
}

TEST(TrialShapes, BumpRampsAndPlateau) {
    // Span 40: ramp half-width 32, plateau raised from -2 to 5. Span 100: ramp 62, plateau 28.
    expect_points(bump_polyline({{0, 0}}, {{200, 0}}, 0, 100, 40, 3),
                  {{{34, 0}}, {{68, 0}}, {{95, 3}}, {{105, 3}}, {{132, 0}}, {{166, 0}}});
    expect_points(bump_polyline({{0, 0}}, {{200, 0}}, 0, 100, 100, 3),
                  {{{19, 0}}, {{38, 0}}, {{72, 3}}, {{128, 3}}, {{162, 0}}, {{181, 0}}});
    // Along y from top to bottom on a sloped base line (x rises 1 per 10 down): the ramps turn round.
    expect_points(bump_polyline({{0, 200}}, {{-20, 0}}, 1, 100, 40, -2),
                  {{{-3.4, 166}}, {{-6.8, 132}}, {{-11.5, 105}}, {{-12.5, 95}}, {{-13.2, 68}}, {{-16.6, 34}}});
    // A and B at one along coordinate: the base is A's across coordinate and the ramps turn round.
    expect_points(bump_polyline({{50, 7}}, {{50, 9}}, 0, 100, 40, 1),
                  {{{91, 7}}, {{132, 7}}, {{105, 8}}, {{95, 8}}, {{68, 7}}, {{59, 7}}});
}

TEST(TrialShapes, StaircaseAndTromboneInUserUnits) {
    expect_points(staircase_polyline({{0, 0}}, {{100, 0}}, 0, 50, 40, 10, 100),
                  {{{0, 0}}, {{30, 0}}, {{30, 10}}, {{50, 10}}, {{50, 20}}, {{70, 20}}, {{70, 0}}, {{100, 0}}});
    const auto trombone = trombone_polyline({{0, 0}}, {{0, 100}}, 1, 2, 50, 30, 7.5, 10, 100);
    ASSERT_EQ(trombone.size(), 10u);
    expect_points({trombone.front(), trombone.back()}, {{{0, 0}}, {{0, 100}}});
    // Two loops of (30 - 10) / 2 = 10 each, from y = 35 to 45 and 55 to 65, rising 7.5 each.
    expect_points({trombone[1], trombone[2], trombone[3], trombone[4]},
                  {{{0, 35}}, {{7.5, 35}}, {{7.5, 45}}, {{0, 45}}});
    // End points rounded to database units on the way in.
    EXPECT_NEAR(staircase_polyline({{0.000004, 0}}, {{100, 0}}, 0, 50, 40, 10, 100).front()[0], 0.0, 1e-12);
    EXPECT_TRUE(staircase_polyline({{NAN, 0}}, {{100, 0}}, 0, 50, 40, 10, 100).empty());
    EXPECT_TRUE(trombone_polyline({{0, 0}}, {{1e20, 0}}, 0, 1, 50, 40, 10, 1, 100).empty());
}

TEST(TrialShapes, RideBusCornersOfOneNet) {
    RideBusFan fan;
    fan.source = 0;
    fan.goal = 100;
    fan.source_levels = {0, 10};
    fan.goal_levels = {50, 60};
    RideBusPlan plan;
    plan.source_risers = {20, 15};
    plan.goal_risers = {80, 85};
    expect_points(ride_bus_polyline(fan, plan, 1, -30),
                  {{{0, 10}}, {{15, 10}}, {{15, -30}}, {{85, -30}}, {{85, 60}}, {{100, 60}}});
    fan.axis = 1;
    expect_points(ride_bus_polyline(fan, plan, 0, -30),
                  {{{0, 0}}, {{0, 20}}, {{-30, 20}}, {{-30, 80}}, {{50, 80}}, {{50, 100}}});
    EXPECT_TRUE(ride_bus_polyline(fan, plan, 2, -30).empty());
    plan.goal_risers.pop_back();
    EXPECT_TRUE(ride_bus_polyline(fan, plan, 1, -30).empty());
}

TEST(TrialShapes, ReshapeGetsWaypointsOrSnappedPointsThenTheRouteIsMeasured) {
    auto route = geometry_fixtures::route(geometry_fixtures::at(0, 0), geometry_fixtures::at(100, 0));
    auto stub = geometry_fixtures::route(geometry_fixtures::at(10, 0), geometry_fixtures::at(90, 0), "stub");
    std::vector<std::shared_ptr<Component>> reshaped;
    std::vector<std::vector<Vector2d>> points;
    SpliceContext context;
    context.grid = 100;
    context.reshape = [&](const std::shared_ptr<Component>& c, const std::vector<Vector2d>& p) {
        reshaped.push_back(c);
        points.push_back(p);
        return true;
    };
    context.measure = [&](const std::shared_ptr<Component>& c) { return c == route ? 42.0 : -1.0; };

    const std::vector<Vector2d> trial{{{0, 0}}, {{10, 0}}, {{10, 20.0004}}, {{30, 20.0004}}, {{30, 0}}, {{31, 0}}};
    EXPECT_DOUBLE_EQ(reshape_and_measure(context, stub, route, trial, 20.0), 42.0);
    EXPECT_DOUBLE_EQ(reshape_and_measure(context, stub, route, trial, std::nullopt), 42.0);
    EXPECT_EQ(reshaped, (std::vector<std::shared_ptr<Component>>{stub, stub}));
    ASSERT_EQ(points.size(), 2u);
    expect_points(points[0], {{{10, 10}}, {{20, 20}}, {{30, 10}}});
    expect_points(points[1], {{{0, 0}}, {{10, 0}}, {{10, 20}}, {{30, 20}}, {{30, 0}}, {{31, 0}}});

    context.reshape = nullptr;
    context.measure = nullptr;
    EXPECT_DOUBLE_EQ(reshape_and_measure(context, stub, route, trial, 20.0), 0.0);
}

}  // namespace
}  // namespace tessel::test_amplitude_solvers
