// The shared window: one-loop trombones of side-by-side routes nested at one centre on one side,
// the outermost widest, and every refusal with its note.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matching/shared_window.hpp"
#include "matching_fixtures.hpp"

namespace tessel::test_shared_window {
namespace {

using matching_fixtures::dbu;
using matching_fixtures::host_leg_measure;
using matching_fixtures::plain_bend;

// On a grid of 1/32 um (3125 database units) whole-um heights are planned exactly.
constexpr int64_t binary_grid = 3125;

// A route along x at `y` whose host leg runs from `x0` to `x1` (um).
RouteMeasure x_route(double y, double x0 = 0.0, double x1 = 200.0) {
    return host_leg_measure({{dbu(x0), dbu(y)}}, {{dbu(x1), dbu(y)}});
}

// The target at which a one-loop trombone without bend excess needs `height`.
double target_for(const RouteMeasure& measure, double height) { return measure.total + 2.0 * height; }

struct Group {
    std::vector<RouteMeasure> measures;
    std::vector<double> targets;
    void add(const RouteMeasure& measure, double height) {
        measures.push_back(measure);
        targets.push_back(target_for(measure, height));
    }
    SharedWindow plan(double side, int64_t grid = binary_grid) const {
        return plan_shared_window(measures, targets, plain_bend(), 5.0, side, grid);
    }
};

TEST(SharedWindow, LoopsNestOnTheChosenSide) {
    // R = 5 and spacing 5: loops are 15 wide and nest by 15 on each side.
    Group group;
    group.add(x_route(0), 12.0);
    group.add(x_route(10), 20.0);

    const SharedWindow up = group.plan(+1);
    ASSERT_TRUE(up.ok) << up.note;
    ASSERT_EQ(up.plans.size(), 2u);
    // The route at y = 10 is outermost: its loop spans 45 and encloses the other's 15.
    EXPECT_DOUBLE_EQ(up.plans[0].span, 15.0);
    EXPECT_DOUBLE_EQ(up.plans[1].span, 45.0);
    EXPECT_DOUBLE_EQ(up.plans[0].height, 12.0);
    EXPECT_DOUBLE_EQ(up.plans[1].height, 20.0);
    // Half the outer loop is (2 * 15 + 15) / 2 = 22.5, the margin 7: the window runs from 29.5 to
    // 170.5 on both legs.
    for (const InsertPlan& plan : up.plans) {
        EXPECT_DOUBLE_EQ(plan.center, 100.0);
        EXPECT_TRUE(plan.planned);
        EXPECT_EQ(plan.loops, 1);
    }

    // Downwards the route at y = 0 is outermost; its crossbar at -12 would lie above the other's
    // at 10 - 20.
    EXPECT_EQ(group.plan(-1).note, "window: the group's crossbars would cross");
    Group lower;
    lower.add(x_route(0), 20.0);
    lower.add(x_route(10), 12.0);
    const SharedWindow down = lower.plan(-1);
    ASSERT_TRUE(down.ok) << down.note;
    EXPECT_DOUBLE_EQ(down.plans[0].span, 45.0);
    EXPECT_DOUBLE_EQ(down.plans[1].span, 15.0);
    EXPECT_DOUBLE_EQ(down.plans[0].height, -20.0);
    EXPECT_DOUBLE_EQ(down.plans[1].height, -12.0);
}

TEST(SharedWindow, CentreOfTheLegSpanEveryRouteShares) {
    Group group;
    group.add(x_route(0, 0, 200), 12.0);
    group.add(x_route(10, 20, 150), 20.0);
    const SharedWindow window = group.plan(+1, 100);
    ASSERT_TRUE(window.ok) << window.note;
    // lo = 20 + 22.5 + 7, hi = 150 - 22.5 - 7.
    for (const InsertPlan& plan : window.plans) EXPECT_DOUBLE_EQ(plan.center, (49.5 + 120.5) / 2.0);
    EXPECT_NEAR(window.plans[0].height, 12.0, 1e-9);
    EXPECT_NEAR(window.plans[1].height, 20.0, 1e-9);
}

TEST(SharedWindow, ThreeRoutesNestByTheirAcrossOrderNotTheirInputOrder) {
    Group group;
    group.add(x_route(0), 10.0);
    group.add(x_route(20), 30.0);
    group.add(x_route(10), 20.0);
    const SharedWindow window = group.plan(+1);
    ASSERT_TRUE(window.ok) << window.note;
    EXPECT_DOUBLE_EQ(window.plans[0].span, 15.0);
    EXPECT_DOUBLE_EQ(window.plans[1].span, 75.0);
    EXPECT_DOUBLE_EQ(window.plans[2].span, 45.0);
}

TEST(SharedWindow, CrossbarsMustStayOneSpacingApart) {
    struct Case {
        double inner_height;  // of the route at y = 0; the outer one at y = 10 rises 12
        bool ok;
    };
    // The outer crossbar is at 22: an inner one at 17 is exactly one spacing behind it.
    const Case cases[] = {{17.0, true}, {17.0 + 1.0 / 32.0, false}, {20.0, false}};
    for (const Case& c : cases) {
        Group group;
        group.add(x_route(0), c.inner_height);
        group.add(x_route(10), 12.0);
        const SharedWindow window = group.plan(+1);
        EXPECT_EQ(window.ok, c.ok) << c.inner_height;
        if (!c.ok) {
            EXPECT_EQ(window.note, "window: the group's crossbars would cross");
            EXPECT_TRUE(window.plans.empty());
        }
    }
    // Heights 8 (outer) and 20 (inner) put the crossbars at 18 and 20.
    Group group;
    group.add(x_route(0), 20.0);
    group.add(x_route(10), 8.0);
    EXPECT_EQ(group.plan(+1, 100).note, "window: the group's crossbars would cross");
}

TEST(SharedWindow, Refusals) {
    struct Case {
        const char* what;
        std::vector<RouteMeasure> measures;
        std::vector<double> targets;
        const char* note;
    };
    const RouteMeasure a = x_route(0);
    const RouteMeasure b = x_route(10);
    const RouteMeasure vertical = host_leg_measure({{dbu(50), 0}}, {{dbu(50), dbu(200)}});
    const std::vector<Case> cases = {
        {"one route", {a}, {target_for(a, 12)}, "window: a shared window needs at least two nets"},
        {"no routes", {}, {}, "window: a shared window needs at least two nets"},
        {"targets miscounted", {a, b}, {target_for(a, 12)}, "window: a shared window needs at least two nets"},
        {"target already met", {a, b}, {target_for(a, 12), b.total},
         "window: insert: the route already reaches the target"},
        {"no leg", {a, host_leg_measure({{0, 0}}, {{dbu(20), 0}})}, {target_for(a, 12), 1000.0},
         "window: insert: no leg is long enough to host the insert"},
        {"axes differ", {a, vertical}, {target_for(a, 12), target_for(vertical, 20)},
         "window: the group's legs do not share an axis"},
        // Half the outer loop is (2 * 2 * 15 + 15) / 2 = 37.5: lo = 20 + 37.5 + 7 = 64.5 lies above
        // hi = 60 - 37.5 - 7 = 15.5.
        {"no common span",
         {x_route(0, 0, 60), x_route(10, 20, 200), x_route(20, 0, 200)},
         {target_for(x_route(0, 0, 60), 10), target_for(x_route(10, 20, 200), 20),
          target_for(x_route(20, 0, 200), 30)},
         "window: the group has no leg span wide enough to share"},
    };
    for (const Case& c : cases) {
        const SharedWindow window = plan_shared_window(c.measures, c.targets, plain_bend(), 5.0, +1, 100);
        EXPECT_FALSE(window.ok) << c.what;
        EXPECT_EQ(window.note, c.note) << c.what;
        EXPECT_TRUE(window.plans.empty()) << c.what;
    }
}

}  // namespace
}  // namespace tessel::test_shared_window
