// Insert planning: the host leg chosen by objective value, heights quantized to the grid's
// fraction, inserts by added bend count, and the shallow dip's offset found by bisection on grid
// steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "layout/component.hpp"
#include "matching/group_match_context.hpp"
#include "matching/insert_planning.hpp"
#include "matching_fixtures.hpp"
#include "routing/optical_router.hpp"

namespace tessel::test_insert_planning {
namespace {

using matching_fixtures::dbu;
using matching_fixtures::host_leg_measure;
using matching_fixtures::leg_measure;
using matching_fixtures::logged_context;
using matching_fixtures::MeasureLog;
using matching_fixtures::plain_bend;
using matching_fixtures::port_distance;
namespace rf = route_fixtures;

// Database units per micrometre, kept as a double so that dividing an integer offset by it does
// not truncate.
constexpr double um = 100000.0;

// A route with one horizontal host leg from x = 0 to x = 200 um at y = 30 um.
RouteMeasure long_x_leg() { return host_leg_measure({{0, dbu(30)}}, {{dbu(200), dbu(30)}}); }

// --- host leg -------------------------------------------------------------------------------------

TEST(PlanInsert, RefusalsCarryTheirNote) {
    const InsertGeometry g = plain_bend();
    struct Case {
        const char* what;
        // A leg here is its start, its end and a separately given objective value, so value and
        // geometry can disagree on purpose.
        RouteMeasure measure;
        double deficit;
        const char* note;
    };
    const Vector2i o{{0, 0}};
    // The first and last legs of a measure are its access legs, so a measure of two legs has no
    // candidate at all, while a third leg changes the refusal to one about length. NaN is refused
    // together with deficits that are zero or negative.
    const Case cases[] = {
        {"no deficit", long_x_leg(), 0.0, "insert: the route already reaches the target"},
        {"negative deficit", long_x_leg(), -3.0, "insert: the route already reaches the target"},
        {"NaN deficit", long_x_leg(), NAN, "insert: the route already reaches the target"},
        {"access legs only", leg_measure({{o, {{dbu(200), 0}}, 200}, {o, o, 0}}), 10.0,
         "insert: the route has no leg outside its access regions"},
        // Long access legs never host; only inner legs do.
        {"short inner leg", leg_measure({{o, {{dbu(500), 0}}, 500}, {o, {{dbu(10), 0}}, 10}, {o, o, 500}}), 10.0,
         "insert: no leg is long enough to host the insert"},
        {"diagonal inner leg", leg_measure({{o, o, 0}, {o, {{dbu(300), dbu(300)}}, 424}, {o, o, 0}}), 10.0,
         "insert: no leg is long enough to host the insert"},
    };
    for (const Case& c : cases) {
        InsertPlan plan;
        plan.planned = true;  // a stale plan is reset
        plan.leg = 7;
        plan_insert(plan, c.measure, InsertKind::trombone, 1, g, c.deficit, 15.0, 5.0, 100);
        EXPECT_FALSE(plan.planned) << c.what;
        EXPECT_EQ(plan.note, c.note) << c.what;
        EXPECT_EQ(plan.leg, 0u) << c.what;
    }
}

TEST(PlanInsert, LegQualifiesByObjectiveValueFromTwiceRPlusFourAndTheSpan) {
    const InsertGeometry g = plain_bend();
    // The need is a margin of R + 2 = 7 um at both ends plus the span of 15, 29 in all.
    const double least = 2.0 * (5.0 + 2.0) + 15.0;
    const Vector2i o{{0, 0}};
    // The leg is geometrically short; only its objective value counts.
    for (double value : {least, std::nextafter(least, 0.0)}) {
        InsertPlan plan;
        plan_insert(plan, leg_measure({{o, o, 0}, {o, {{dbu(1), 0}}, value}, {o, o, 0}}), InsertKind::trombone, 1, g,
                    10.0, 15.0, 5.0, 100);
        EXPECT_EQ(plan.planned, value == least) << value;
    }
}

TEST(PlanInsert, LongestInnerLegHostsAndTheEarlierOfEqualLegsWins) {
    const InsertGeometry g = plain_bend();
    const Vector2i o{{0, 0}};
    // Legs 2 and 3 tie at 60. Replacing the best leg only on a strictly greater value keeps leg 2,
    // and the larger values of legs 0 and 4 do not count.
    const RouteMeasure measure = leg_measure({
        {o, {{dbu(900), 0}}, 900},                        // access leg: never a host
        {{{dbu(10), dbu(4)}}, {{dbu(50), dbu(4)}}, 40},   // along x
        {{{dbu(7), dbu(90)}}, {{dbu(7), dbu(30)}}, 60},   // along y, downwards
        {{{dbu(-5), 0}}, {{dbu(55), 0}}, 60},             // as long: the earlier stays
        {{{0, 0}}, {{dbu(80), dbu(80)}}, 113},            // diagonal: never
        {o, o, 0},
    });
    InsertPlan plan;
    plan_insert(plan, measure, InsertKind::staircase, 1, g, 10.0, 15.0, 5.0, 100);
    ASSERT_TRUE(plan.planned) << plan.note;
    EXPECT_EQ(plan.leg, 2u);
    EXPECT_EQ(plan.axis, 1);
    EXPECT_EQ(plan.kind, InsertKind::staircase);
    EXPECT_DOUBLE_EQ(plan.center, 60.0);
    // The leg runs from y = 90 down to 30, yet minimum and maximum come out ordered, so later code
    // need not know the direction of travel.
    EXPECT_DOUBLE_EQ(plan.leg_min, 30.0);
    EXPECT_DOUBLE_EQ(plan.leg_max, 90.0);
    // This is the fixed coordinate of the leg, its x here because the leg runs along y.
    EXPECT_DOUBLE_EQ(plan.transverse, 7.0);
    EXPECT_DOUBLE_EQ(plan.margin, 7.0);
    EXPECT_DOUBLE_EQ(plan.span, 15.0);
    EXPECT_DOUBLE_EQ(plan.pitch, 15.0);

    // The plan filled above is used again, so leg, axis, loops and centre must all be replaced by
    // the new call.
    plan_insert(plan, long_x_leg(), InsertKind::trombone, 2, g, 10.0, 45.0, 3.0, 100);
    ASSERT_TRUE(plan.planned);
    EXPECT_EQ(plan.leg, 1u);
    EXPECT_EQ(plan.axis, 0);
    EXPECT_EQ(plan.loops, 2);
    EXPECT_DOUBLE_EQ(plan.center, 100.0);
    EXPECT_DOUBLE_EQ(plan.transverse, 30.0);
    // The pitch is 2R plus the spacing, 10 + 3, and does not come from the span passed in. With
    // the spacing of 5 above it was 15.
    EXPECT_DOUBLE_EQ(plan.pitch, 13.0);
}

// --- heights ----------------------------------------------------------------------------------------

TEST(PlanInsert, HeightRoundsToTheNearerGridStepAndTiesGoDown) {
    // A grid of 3125 database units is 1/32 um: every value below is exact in binary. Without bend
    // excess a one-loop trombone adds twice its height.
    const InsertGeometry g = plain_bend();
    const double q = 1.0 / 32.0;
    struct Case {
        double deficit;
        double height;
    };
    // Half the deficit is the ideal height. For 40 + 1.25q it is 20 + 0.625q, past the midpoint,
    // so it goes up; for 40 + 0.75q it is 20 + 0.375q and goes down. A deficit of 1 would ask for
    // 0.5 and is lifted to 10.
    const Case cases[] = {
        {40.0 + q, 20.0},           // halfway between 20 and 20 + q: the lower
        {40.0 + 1.25 * q, 20.0 + q},  // nearer the upper step
        {40.0 + 0.75 * q, 20.0},    // nearer the lower step
        {40.0 + 2.0 * q, 20.0 + q},  // on a step
        {1.0, 10.0},                // never below 2R
    };
    for (const Case& c : cases) {
        InsertPlan plan;
        plan_insert(plan, long_x_leg(), InsertKind::trombone, 1, g, c.deficit, 15.0, 5.0, 3125);
        ASSERT_TRUE(plan.planned);
        // Exact equality is possible because these heights have exact binary values; a tolerance
        // could hide a tie broken the wrong way.
        EXPECT_EQ(plan.height, c.height) << c.deficit;
    }
}

// A height may be finer than the grid as long as the whole rise lands on it. Three loops rise by
// 3h in total, so h moves in thirds of a step; a staircase peaks at 2h, so h moves in halves.
TEST(PlanInsert, HeightStepsAreTheGridOverTheLoopsOrHalfTheGrid) {
    InsertGeometry g = plain_bend();
    // With the true arc length the bends add a negative excess, so the height is no longer simply
    // the deficit divided by the number of rises.
    g.bend_length = 5.0 * M_PI / 2.0;
    struct Case {
        InsertKind kind;
        int32_t loops;
        double quantum;
    };
    const Case cases[] = {
        {InsertKind::trombone, 1, 0.001},
        {InsertKind::trombone, 3, 0.001 / 3.0},
        {InsertKind::staircase, 1, 0.0005},
    };
    for (const Case& c : cases) {
        const bool staircase = c.kind == InsertKind::staircase;
        // All three deficits need heights above 2R for each insert. The smallest case, 57.12 with
        // three loops, gives about 13.8, so the floor does not disturb the search for the nearest
        // step.
        for (double deficit : {57.123456789, 80.0004, 123.45678}) {
            InsertPlan plan;
            plan_insert(plan, long_x_leg(), c.kind, c.loops, g, deficit, 15.0, 5.0, 100);
            ASSERT_TRUE(plan.planned);
            const double steps = plan.height / c.quantum;
            EXPECT_NEAR(steps, std::round(steps), 1e-6) << c.loops << " " << deficit;
            // No neighbouring step comes closer to the deficit.
            InsertGeometry rises = g;
            // The host leg lies along x, so the rises run along y and the added length must be
            // computed for that axis.
            rises.axis = 1;
            const double error = std::fabs(insert_delta(staircase, c.loops, rises, plan.height) - deficit);
            // Both neighbours are tried, which catches rounding in either direction; the small
            // allowance covers floating-point noise at a near tie.
            for (double other : {plan.height - c.quantum, plan.height + c.quantum})
                EXPECT_LE(error, std::fabs(insert_delta(staircase, c.loops, rises, other) - deficit) + 1e-12);
        }
    }
}

// A rise runs across the host leg and so takes the index of the other axis. Using the leg's own
// index would swap the two heights, 20 and 40.
TEST(PlanInsert, RisesUseTheIndexAcrossTheHostLeg) {
    InsertGeometry g = plain_bend();
    g.index_x = 1.0;
    g.index_y = 2.0;
    g.bend_length = 15.0;  // (index_x + index_y) R: no bend excess
    InsertPlan plan;
    // Along x the rises run along y: 2 * 2 * h = 80 needs h = 20.
    plan_insert(plan, long_x_leg(), InsertKind::trombone, 1, g, 80.0, 15.0, 5.0, 100);
    EXPECT_NEAR(plan.height, 20.0, 1e-9);
    // Along y they run along x: 2 * 1 * h = 80 needs h = 40.
    plan_insert(plan, host_leg_measure({{0, 0}}, {{0, dbu(200)}}), InsertKind::trombone, 1, g, 80.0, 15.0, 5.0, 100);
    EXPECT_EQ(plan.axis, 1);
    EXPECT_NEAR(plan.height, 40.0, 1e-9);
}

// The height stays 0 and is not lifted to 2R: for a shallow insert the depth comes from the offset
// search in plan_shallow_insert, which has to fill it in.
TEST(PlanInsert, ShallowPlansOnlyTheHostLeg) {
    InsertPlan plan;
    plan_insert(plan, long_x_leg(), InsertKind::shallow, 1, plain_bend(), 0.5, 25.0, 5.0, 100);
    EXPECT_TRUE(plan.planned);
    EXPECT_EQ(plan.kind, InsertKind::shallow);
    EXPECT_EQ(plan.height, 0.0);
    EXPECT_DOUBLE_EQ(plan.span, 25.0);
}

TEST(PlanTrombone, OneLoopOfTheGroupsPitch) {
    const InsertGeometry g = plain_bend();
    RouteMeasure measure = long_x_leg();
    InsertPlan plan;
    // The argument is the target total, not the deficit. The difference of 40 divided by two rises
    // gives the height of 20.
    plan_trombone(plan, measure, g, measure.total + 40.0, 5.0, 100);
    ASSERT_TRUE(plan.planned);
    EXPECT_EQ(plan.kind, InsertKind::trombone);
    EXPECT_EQ(plan.loops, 1);
    EXPECT_DOUBLE_EQ(plan.span, 15.0);
    EXPECT_DOUBLE_EQ(plan.pitch, 15.0);
    EXPECT_NEAR(plan.height, 20.0, 1e-9);
    // A target equal to the total leaves a deficit of 0, which is refused like one already
    // exceeded.
    plan_trombone(plan, measure, g, measure.total, 5.0, 100);
    EXPECT_EQ(plan.note, "insert: the route already reaches the target");
}

TEST(PlanBendInsert, KindLoopsAndSpanByAddedBends) {
    const InsertGeometry g = plain_bend();
    const RouteMeasure measure = long_x_leg();
    const double target = measure.total + 100.0;
    const double pitch = 2 * 5.0 + 4.0;
    struct Case {
        int32_t bends;
        InsertKind kind;
        int32_t loops;
        double span;
    };
    // A loop takes four bends. With a pitch of 14, n loops and the n - 1 gaps between them span 2n
    // - 1 pitches: 14, 42 and 70 um. Six bends make a staircase, whose span is 4R plus the
    // spacing, 24.
    const Case cases[] = {
        {4, InsertKind::trombone, 1, pitch},
        {8, InsertKind::trombone, 2, 3 * pitch},
        {12, InsertKind::trombone, 3, 5 * pitch},
        {6, InsertKind::staircase, 1, 4 * 5.0 + 4.0},
    };
    for (const Case& c : cases) {
        InsertPlan plan;
        plan_bend_insert(plan, measure, c.bends, g, target, 4.0, 100);
        ASSERT_TRUE(plan.planned) << c.bends;
        EXPECT_EQ(plan.kind, c.kind) << c.bends;
        EXPECT_EQ(plan.loops, c.loops) << c.bends;
        EXPECT_DOUBLE_EQ(plan.span, c.span) << c.bends;
        EXPECT_NEAR(insert_delta(c.kind == InsertKind::staircase, c.loops, g, plan.height), 100.0, 0.01);
    }
    // Zero bends are refused here, although min_insert_length gives them a least length of 0. Ten
    // is even but neither a multiple of four nor six, and -4 is a multiple of four with the wrong
    // sign.
    for (int32_t bends : {0, 2, 3, 5, 10, -4}) {
        InsertPlan plan;
        plan.planned = true;
        plan_bend_insert(plan, measure, bends, g, target, 4.0, 100);
        EXPECT_FALSE(plan.planned);
        EXPECT_EQ(plan.note, "insert: no insert carries " + std::to_string(bends) + " bends");
    }
}

// --- shallow dips -----------------------------------------------------------------------------------

// An S bend of run 1000 database units for each offset asked, logged.
struct DipProvider {
    // Offsets in the order they were requested, which makes the path of the search visible to the
    // tests.
    std::vector<int64_t> asked;
    int64_t run = 1000;
    SBendProvider callable() {
        // The lambda holds the address of this object, so the provider must outlive the router
        // that stores it and must not move in the meantime.
        return [this](int64_t offset) {
            asked.push_back(offset);
            return rf::s_bend_section(run, offset);
        };
    }
};

// What the chord measure makes of a dip of offset `a` (database units) with unit indices.
double chord_dip(int64_t a, int64_t run = 1000) {
    // A dip goes out and back through two S bends, each replacing a straight of length run. For an
    // offset of 300 the chord is about 1044.03 units, so the dip adds 2 x 44.03, about 0.00088 um.
    return 2.0 * (std::hypot(double(run), double(a)) / um - double(run) / um);
}

TEST(MeasureShallowDip, TwoPortsAsFarApartAcrossAsTheOffset) {
    auto log = std::make_shared<MeasureLog>();
    MeasureContext context = logged_context(log);
    const InsertGeometry g = plain_bend();
    struct Case {
        const char* what;
        SBendProvider provider;
        bool ok;
    };
    // These components ignore the offset asked for, so acceptance depends purely on where their
    // ports are.
    auto two_ports = [](Vector2i p, Vector2i q) {
        return [=](int64_t) {
            auto c = std::make_shared<Component>("dip", nullptr);
            c->ports["a"] = rf::exact_port(p, 0);
            c->ports["b"] = rf::exact_port(q, 180);
            return c;
        };
    };
    // A port pair with no run between its ends is refused, and so is one that is a single unit off
    // the offset. Which port comes first by name does not matter, since the distances between them
    // are the same.
    const Case cases[] = {
        {"no provider", {}, false},
        {"provider fails", [](int64_t) { return std::shared_ptr<Component>(); }, false},
        {"three ports",
         [](int64_t offset) {
             auto c = rf::s_bend_section(1000, offset);
             c->ports["extra"] = rf::exact_port({{5, 5}}, 90);
             return c;
         },
         false},
        {"ports one above the other", two_ports({{0, 0}}, {{0, 300}}), false},
        {"offset not the one asked", two_ports({{0, 0}}, {{1000, 299}}), false},
        {"exit first in name order", two_ports({{1000, -300}}, {{0, 0}}), true},
        {"plain", two_ports({{0, 0}}, {{1000, 300}}), true},
    };
    for (const Case& c : cases) {
        OpticalRouter router;
        router.s_bend_provider = c.provider;
        // The offset is negative, yet the accepted dips add as much as one of +300: the sign gives
        // the side and the magnitude the length.
        const ShallowDip dip = measure_shallow_dip(router, context, -300, g, 0);
        EXPECT_EQ(dip.ok, c.ok) << c.what;
        if (!c.ok) continue;
        EXPECT_DOUBLE_EQ(dip.run, 0.01) << c.what;
        EXPECT_DOUBLE_EQ(dip.added, chord_dip(300)) << c.what;
    }
    DipProvider provider;
    OpticalRouter router;
    router.s_bend_provider = provider.callable();
    // The smallest int64 has no positive counterpart, so taking its magnitude would overflow. It
    // has to be refused before the provider is called, as the empty list confirms.
    EXPECT_FALSE(measure_shallow_dip(router, context, std::numeric_limits<int64_t>::min(), g, 0).ok);
    EXPECT_TRUE(provider.asked.empty());
}

TEST(MeasureShallowDip, AlongYTheDipIsMeasuredTurnedAgainstTheYIndex) {
    auto log = std::make_shared<MeasureLog>();
    MeasureContext context = logged_context(log, 1.0, 2.0);
    InsertGeometry g = plain_bend();
    g.index_y = 2.0;
    DipProvider provider;
    OpticalRouter router;
    router.s_bend_provider = provider.callable();
    const ShallowDip dip = measure_shallow_dip(router, context, 300, g, 1);
    ASSERT_TRUE(dip.ok);
    // A single entry shows that the S bend is measured once, in its turned form, and the other
    // half of the dip is obtained by doubling.
    EXPECT_EQ(log->names(), (std::vector<std::string>{"router_s_bend_TURNED"}));
    // The measured chord is 0.01044 and the straight it replaces counts 2 x 0.01 with the y index,
    // so this setup gives a negative result of about -0.0191. Using the x index for the straight
    // would make it positive.
    EXPECT_DOUBLE_EQ(dip.added, 2.0 * (std::hypot(1000.0, 300.0) / um - 2.0 * 0.01));
}

// A group context for shallow planning with bend radius `radius` and the provider's router.
struct ShallowGroup {
    // The router's callable points at this member and the context points at the router, so a
    // copied group would still refer to the original. The tests build each group in place.
    DipProvider provider;
    OpticalRouter router;
    std::shared_ptr<MeasureLog> log = std::make_shared<MeasureLog>();
    GroupMatchContext context;
    explicit ShallowGroup(double radius) {
        router.s_bend_provider = provider.callable();
        context.router = &router;
        context.measure = logged_context(log);
        context.bend = plain_bend();
        context.bend.radius = radius;
        context.spacing = 5.0;
        context.grid = 100;
    }
};

TEST(PlanShallowInsert, BisectionOnGridStepsKeepsTheOffsetThatMissesLeast) {
    // 2R = 0.008 um: the largest offset A is 8 grid steps.
    struct Case {
        const char* what;
        double deficit;
        std::vector<int64_t> asked;  // the last is the chosen offset measured again
    };
    // The largest offset is measured first to see whether the deficit is reachable, then the
    // interval from 0 to 8 steps is halved. In the first case 4 is short, 6 and 5 suffice, and 5
    // is chosen and measured again. Taking 1e-12 off the deficit keeps rounding from making the
    // exact step fall short.
    const Case cases[] = {
        {"five steps suffice", chord_dip(500) - 1e-12, {800, 400, 600, 500, 500}},
        {"three steps suffice", chord_dip(300) - 1e-12, {800, 400, 200, 300, 300}},
        {"only A suffices", chord_dip(800) - 1e-12, {800, 400, 600, 700, 800}},
        // Four steps fall short but miss by less than five steps exceed.
        {"nearest is short", chord_dip(450), {800, 400, 600, 500, 400}},
    };
    for (const Case& c : cases) {
        ShallowGroup group(0.004);
        RouteMeasure measure = long_x_leg();
        InsertPlan plan;
        plan_shallow_insert(plan, measure, group.context, measure.total + c.deficit);
        // In the last case the deficit is about 193.2 units. Four steps add 154.1 and miss by
        // 39.1, five add 236.1 and miss by 42.9, so the shorter dip wins although the bisection
        // ended on five.
        EXPECT_EQ(group.provider.asked, c.asked) << c.what;
        ASSERT_TRUE(plan.planned) << c.what << ": " << plan.note;
        EXPECT_EQ(plan.kind, InsertKind::shallow);
        EXPECT_DOUBLE_EQ(plan.height, double(c.asked.back()) / um) << c.what;
        // The pitch of a shallow insert is the spacing alone, without the 2R that a trombone adds.
        // The span is the spacing plus the runs of both S bends, 5.02 um.
        EXPECT_DOUBLE_EQ(plan.pitch, 5.0);
        EXPECT_DOUBLE_EQ(plan.span, 5.0 + 2.0 * 0.01);
        EXPECT_EQ(plan.leg, 1u);
        EXPECT_DOUBLE_EQ(plan.center, 100.0);
    }
}

TEST(PlanShallowInsert, OneGridStepIsTheOnlyOffsetTried) {
    // 2R is exactly half a grid step: it rounds up to one step, and there is nothing to bisect.
    ShallowGroup group(0.00025);
    RouteMeasure measure = long_x_leg();
    InsertPlan plan;
    // The deficit is half of what one step adds, so leaving the route straight would miss by about
    // as much. The single step is still taken, and an offset of zero is not offered as a result.
    plan_shallow_insert(plan, measure, group.context, measure.total + chord_dip(100) / 2);
    // The first request tests whether the deficit can be reached, the second measures the chosen
    // offset for the plan.
    EXPECT_EQ(group.provider.asked, (std::vector<int64_t>{100, 100}));
    ASSERT_TRUE(plan.planned) << plan.note;
    EXPECT_DOUBLE_EQ(plan.height, 0.001);
}

TEST(PlanShallowInsert, Refusals) {
    const char* const no_s_bend = "insert: the router cannot build the s-bend a shallow insert needs";
    struct Case {
        const char* what;
        double radius;
        double deficit;
        bool provider;
        std::size_t asked;
        const char* note;
    };
    // For the second entry 2R is 40 units, less than half of the 100-unit grid step, so it rounds
    // to no step and the provider is not asked. In the last entry measuring the largest offset
    // alone settles the refusal, hence a single request.
    const Case cases[] = {
        {"target reached", 0.004, 0.0, true, 0, "insert: the route already reaches the target"},
        {"2R below half a grid step", 0.0002, 1e-6, true, 0, no_s_bend},
        {"no S bend", 0.004, 1e-6, false, 0, no_s_bend},
        {"too deep a deficit", 0.004, chord_dip(800) + 1e-9, true, 1, "insert: a shallow dip cannot add that much"},
    };
    for (const Case& c : cases) {
        ShallowGroup group(c.radius);
        if (!c.provider) group.router.s_bend_provider = nullptr;
        RouteMeasure measure = long_x_leg();
        InsertPlan plan;
        // A stale success flag must be cleared on the early refusals too, those that return before
        // any S bend is built.
        plan.planned = true;
        plan_shallow_insert(plan, measure, group.context, measure.total + c.deficit);
        EXPECT_FALSE(plan.planned) << c.what;
        EXPECT_EQ(plan.note, c.note) << c.what;
        EXPECT_EQ(group.provider.asked.size(), c.asked) << c.what;
    }

    // Without a leg to host it the dip is still searched, and the final plan says why it failed.
    ShallowGroup group(0.004);
    // The leg is 5 um long, while the span of 5.02 plus margins of R + 2 at both ends needs about
    // 9.03.
    const RouteMeasure short_leg = host_leg_measure({{0, 0}}, {{dbu(5), 0}});
    InsertPlan plan;
    plan_shallow_insert(plan, short_leg, group.context, short_leg.total + chord_dip(300));
    EXPECT_FALSE(plan.planned);
    EXPECT_EQ(plan.note, "insert: no leg is long enough to host the insert");
    // The count is that of a full search, the largest offset, three halvings and the final
    // measurement, so the leg is judged after the dip is known.
    EXPECT_EQ(group.provider.asked.size(), 5u);

    // A context without a router refuses before anything is measured.
    ShallowGroup unrouted(0.004);
    unrouted.context.router = nullptr;
    RouteMeasure measure = long_x_leg();
    // The deficit is positive, so the refusal comes from the absent router and not from a target
    // already reached.
    plan_shallow_insert(plan, measure, unrouted.context, measure.total + 1e-6);
    EXPECT_EQ(plan.note, no_s_bend);
}

}  // namespace
}  // namespace tessel::test_insert_planning
