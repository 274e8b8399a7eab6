// The Manhattan leg builder and route: which sections each case lays, that legs close, the
// `extended` flags of the route's ports, the bounded recursion, and staging apart from the component.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/vector_text.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "routing/manhattan_route.hpp"

namespace tessel::test_manhattan_leg {
namespace {

constexpr int64_t R = 1000000;  // 10 µm
constexpr int64_t grid = 100;

std::shared_ptr<PortSpec> strip() { return std::make_shared<PortSpec>("strip", 50000, std::array<int64_t, 2>{-4, 0}); }

// A source whose sections have exactly the planned sizes, recording each request as text.
class PlannedSections : public RouteSectionSource {
public:
    explicit PlannedSections(int64_t radius) : radius_(radius) {}
    std::shared_ptr<Component> straight(int64_t length) override {
        calls.push_back("straight " + std::to_string(length));
        return section({{length, 0}}, 180.0);
    }
    std::shared_ptr<Component> bend(double angle) override {
        std::ostringstream text;
        text << "bend " << angle;
        calls.push_back(text.str());
        double t = angle * M_PI / 180.0;
        Vector2i end{{std::llround(radius_ * std::sin(std::fabs(t))),
                      std::llround((angle < 0 ? -1.0 : 1.0) * radius_ * (1.0 - std::cos(t)))}};
        return section(end, angle + 180.0);
    }
    std::shared_ptr<Component> s_bend(int64_t length, int64_t offset) override {
        calls.push_back("s_bend " + std::to_string(length) + " " + std::to_string(offset));
        return section({{length, offset}}, 180.0);
    }
    std::vector<std::string> calls;
    std::vector<std::string> placed;  // requests that were not turn sections

private:
    std::shared_ptr<Component> section(Vector2i end, double direction) {
        auto c = std::make_shared<Component>("section", nullptr);
        c->ports["a"] = std::make_shared<Port>(Vector2i{{0, 0}}, 0.0, 0, spec, false, false);
        c->ports["b"] = std::make_shared<Port>(end, direction, 0, spec, false, false);
        return c;
    }
    int64_t radius_;

public:
    std::shared_ptr<PortSpec> spec = strip();
};

// One leg between `start` and `end` (directions as the leg builder takes them), with turn sections
// made up front and not counted among the calls.
struct Leg {
    PlannedSections source{R};
    RouteStage stage;
    ManhattanLegContext context;
    ErrorHandler errors;
    Port d1{Vector2i{{0, 0}}, 0.0, 0, strip(), false, false};
    Port d2{Vector2i{{0, 0}}, 0.0, 0, strip(), false, false};
    std::vector<std::string> calls;

    explicit Leg(int64_t radius = R, int64_t grid_step = grid) : source(radius) {
        context.name0 = "a";
        context.name1 = "b";
        context.radius = radius;
        context.grid = grid_step;
        context.source = &source;
        context.stage = &stage;
        context.left_turn = source.bend(90);
        context.right_turn = source.bend(-90);
        source.calls.clear();
    }
    // Heading h1 at `from`, arriving at `to` with heading h2.
    bool run(Vector2i from, double h1, Vector2i to, double h2) {
        Port start(from, h1 - 180.0, 0, source.spec, false, false);
        Port end(to, h2, 0, source.spec, false, true);
        bool ok = build_manhattan_leg(context, start, end, false, d1, d2, errors);
        calls = source.calls;
        return ok;
    }
};

TEST(ManhattanLeg, StraightThroughOnTheLineIsOneStraightOrNothing) {
    Leg leg;
    ASSERT_TRUE(leg.run({{0, 0}}, 0, {{5 * R, 0}}, 0));
    EXPECT_EQ(leg.calls, (std::vector<std::string>{"straight 5000000"}));
    EXPECT_TRUE(leg.d1.is_connected_to(leg.d2));

    Leg same;
    ASSERT_TRUE(same.run({{0, 0}}, 0, {{0, 0}}, 0));
    EXPECT_TRUE(same.calls.empty());
    EXPECT_TRUE(same.stage.references.empty());
    EXPECT_TRUE(same.d1.is_connected_to(same.d2));
}

TEST(ManhattanLeg, StraightThroughSmallOffsetTakesAnSBend) {
    const int64_t l = R / 2;
    const int64_t s = int64_t(std::ceil(std::sqrt(double(4 * R - l) * double(l)) / grid) * grid);
    struct Case {
        int64_t a;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {s, {"s_bend " + std::to_string(s) + " " + std::to_string(l)}},
        {s + 2 * grid, {"s_bend " + std::to_string(s + 2 * grid) + " " + std::to_string(l)}},
        {s + 5000, {"s_bend " + std::to_string(s) + " " + std::to_string(l), "straight 5000"}},
    };
    for (const Case& c : cases) {
        Leg leg;
        ASSERT_TRUE(leg.run({{0, 0}}, 0, {{c.a, l}}, 0));
        EXPECT_EQ(leg.calls, c.calls) << c.a;
        EXPECT_TRUE(leg.d1.is_connected_to(leg.d2)) << c.a;
    }
}

TEST(ManhattanLeg, StraightThroughLargeOffsetIsAZ) {
    Leg leg;
    ASSERT_TRUE(leg.run({{0, 0}}, 0, {{5 * R, 3 * R}}, 0));
    EXPECT_EQ(leg.stage.references.size(), 4u);
    EXPECT_EQ(leg.calls, (std::vector<std::string>{"straight 1000000", "straight 3000000"}));
    EXPECT_EQ(leg.stage.references[0]->component, leg.context.left_turn);
    EXPECT_EQ(leg.stage.references[2]->component, leg.context.right_turn);
    EXPECT_TRUE(leg.d1.is_connected_to(leg.d2));
}

TEST(ManhattanLeg, PerpendicularIsAnL) {
    // Heading +x, arriving heading +y: a1 = 3R, a2 = 2R.
    Leg leg;
    ASSERT_TRUE(leg.run({{0, 0}}, 0, {{3 * R, 2 * R}}, 90));
    EXPECT_EQ(leg.calls, (std::vector<std::string>{"straight 2000000", "straight 1000000"}));
    ASSERT_EQ(leg.stage.references.size(), 3u);
    EXPECT_EQ(leg.stage.references[1]->component, leg.context.left_turn);
    EXPECT_TRUE(leg.d1.is_connected_to(leg.d2));
}

TEST(ManhattanLeg, ReversalWithWideOffsetTurnsAtTheEndFirst) {
    // Heading +x, arriving heading -x, l = 3R, a = R: T (left) at the end, entered heading +y at
    // (2R, 2R), then an L inside.
    Leg leg;
    ASSERT_TRUE(leg.run({{0, 0}}, 0, {{R, 3 * R}}, 180));
    ASSERT_GE(leg.stage.references.size(), 2u);
    EXPECT_EQ(leg.stage.references[0]->component, leg.context.left_turn);
    EXPECT_EQ(leg.stage.references[0]->origin, (Vector2i{{2 * R, 2 * R}}));
    EXPECT_TRUE(leg.d1.is_connected_to(leg.d2));
}

TEST(ManhattanLeg, NonManhattanDirectionFailsBeforePlacing) {
    for (double h1 : {90.5, 0.0}) {
        Leg leg;
        EXPECT_FALSE(leg.run({{0, 0}}, h1, {{5 * R, 0}}, h1 == 0.0 ? 90.5 : 0.0));
        EXPECT_EQ(leg.errors.message, non_manhattan_direction_message);
        EXPECT_TRUE(leg.stage.references.empty());
    }
}

TEST(ManhattanLeg, CoincidentEndsStopAtTheDepthBound) {
    // Reversal and perpendicular legs whose ends share a centre come back to the same case at every
    // level; the bound ends them with an error instead of exhausting the stack.
    for (double h2 : {180.0, 90.0}) {
        Leg leg;
        EXPECT_FALSE(leg.run({{0, 0}}, 0, {{0, 0}}, h2));
        EXPECT_NE(leg.errors.message.find("no progress after 32 steps"), std::string::npos) << leg.errors.message;
    }
}

TEST(ManhattanLeg, CoarseGridNeverTakesTheRootOfANegativeNumber) {
    // Reversal with 0 < |l| < 2R and a grid so coarse that t = 1000 > 4R = 40: no S-bend is asked
    // for, whatever becomes of the leg.
    Leg leg(10, 1000);
    leg.run({{0, 0}}, 0, {{0, 5}}, 180);
    for (const std::string& call : leg.calls) EXPECT_NE(call.rfind("s_bend", 0), 0u) << call;
}

// A two-port route component: "a" at `p0` (direction d0), "b" at `p1` (direction d1).
std::shared_ptr<Component> route_component(Vector2i p0, double d0, Vector2i p1, double d1, bool extended) {
    auto spec = strip();
    auto c = std::make_shared<Component>("route", nullptr);
    c->ports["b"] = std::make_shared<Port>(p1, d1, 0, spec, extended, false);
    c->ports["a"] = std::make_shared<Port>(p0, d0, 0, spec, extended, false);
    return c;
}

// A report that keeps the texts of the gaps in order and lets the route go on.
DisconnectionReport collect(std::vector<std::string>& gaps) {
    return [&gaps](const std::string& text) {
        gaps.push_back(text);
        return true;
    };
}

TEST(ManhattanRoute, StagesEverythingUntilCommitted) {
    auto route = route_component({{0, 0}}, 0, {{5 * R, 3 * R}}, 180, true);
    PlannedSections source(R);
    RouteStage stage;
    std::vector<std::string> gaps;
    ErrorHandler errors;
    ASSERT_TRUE(build_manhattan_route(*route, R, {}, grid, source, stage, collect(gaps), errors)) << errors.message;
    EXPECT_TRUE(gaps.empty());
    EXPECT_TRUE(route->references.empty());
    EXPECT_EQ(source.calls[0], "bend 90");
    EXPECT_EQ(source.calls[1], "bend -90");
    const size_t staged = stage.references.size();
    ASSERT_GT(staged, 0u);
    commit_route_stage(*route, std::move(stage));
    EXPECT_EQ(route->references.size(), staged);
}

TEST(ManhattanRoute, ReversalOnTheLineClearsOnlyTheFarEnd) {
    // Port "a" faces +x at the origin; "b" at 5R faces +x too, so the route arrives heading -x.
    auto route = route_component({{0, 0}}, 0, {{5 * R, 0}}, 0, true);
    PlannedSections source(R);
    RouteStage stage;
    std::vector<std::string> gaps;
    ErrorHandler errors;
    ASSERT_TRUE(build_manhattan_route(*route, R, {}, grid, source, stage, collect(gaps), errors)) << errors.message;
    EXPECT_FALSE(stage.extended[0].has_value());
    ASSERT_TRUE(stage.extended[1].has_value());
    EXPECT_FALSE(*stage.extended[1]);
    commit_route_stage(*route, std::move(stage));
    EXPECT_TRUE(route->ports["a"]->extended);
    EXPECT_FALSE(route->ports["b"]->extended);
}

TEST(ManhattanRoute, PerpendicularBehindTheStartSetsFlagsByTheFlagRule) {
    // Heading +x from the origin, arriving heading +y at (-2R, R): a1 = -2R < -R, a2 = R >= 0.
    auto route = route_component({{0, 0}}, 0, {{-2 * R, R}}, 270, true);
    PlannedSections source(R);
    RouteStage stage;
    std::vector<std::string> gaps;
    ErrorHandler errors;
    ASSERT_TRUE(build_manhattan_route(*route, R, {}, grid, source, stage, collect(gaps), errors)) << errors.message;
    ASSERT_TRUE(stage.extended[0].has_value() && stage.extended[1].has_value());
    EXPECT_FALSE(*stage.extended[0]);
    EXPECT_TRUE(*stage.extended[1]);
}

TEST(ManhattanRoute, CorrectiveBendsBringPortsOntoQuarterTurns) {
    struct Case {
        double direction;
        std::string bend;
    };
    for (const Case& c : std::vector<Case>{{30, "bend -30"}, {60, "bend 30"}, {45, "bend -45"}, {-45, "bend -45"}}) {
        auto route = route_component({{0, 0}}, c.direction, {{50 * R, 0}}, 0, true);
        PlannedSections source(R);
        RouteStage stage;
        std::vector<std::string> gaps;
        ErrorHandler errors;
        build_manhattan_route(*route, R, {}, grid, source, stage, collect(gaps), errors);
        ASSERT_FALSE(source.calls.empty());
        EXPECT_EQ(source.calls[0], c.bend) << c.direction;
    }
}

TEST(ManhattanRoute, GapsAreReportedInPointTextForm) {
    // Sections twice as long as planned leave the leg open.
    struct Long : PlannedSections {
        Long() : PlannedSections(R) {}
        std::shared_ptr<Component> straight(int64_t length) override { return PlannedSections::straight(2 * length); }
    } source;
    auto route = route_component({{0, 0}}, 0, {{5 * R, 0}}, 180, true);
    RouteStage stage;
    std::vector<std::string> gaps;
    ErrorHandler errors;
    ASSERT_TRUE(build_manhattan_route(*route, R, {}, grid, source, stage, collect(gaps), errors));
    EXPECT_EQ(gaps, (std::vector<std::string>{"Routing unable to connect the required ports. Disconnection "
                                              "between ports at (100, 0) and (50, 0)."}));
}

// Straights twice as long as planned: the leg to the waypoint at (2R, 0) ends at (4R, 0). The
// straight of the second leg fails when `fail_second` is set.
struct LongStraights : PlannedSections {
    explicit LongStraights(bool fail_second) : PlannedSections(R), fail_second(fail_second) {}
    std::shared_ptr<Component> straight(int64_t length) override {
        if (fail_second && ++straights == 2) return nullptr;
        return PlannedSections::straight(2 * length);
    }
    bool fail_second;
    int straights = 0;
};

TEST(ManhattanRoute, AGapIsReportedBeforeTheNextLegAndSurvivesItsFailure) {
    auto route = route_component({{0, 0}}, 0, {{6 * R, 0}}, 180, true);
    const std::vector<RouteWaypoint> waypoints{{{{2 * R, 0}}, 0.0}};
    const std::string first_gap =
        "Routing unable to connect the required ports. Disconnection between ports at (40, 0) and (20, 0).";

    LongStraights failing(true);
    RouteStage stage;
    std::vector<std::string> gaps;
    ErrorHandler errors;
    EXPECT_FALSE(build_manhattan_route(*route, R, waypoints, grid, failing, stage, collect(gaps), errors));
    EXPECT_EQ(gaps, std::vector<std::string>{first_gap});
    EXPECT_FALSE(errors.has_error());  // the source holds the failure

    // A report that refuses stops the route before the next leg asks for a section.
    LongStraights working(false);
    RouteStage stopped;
    std::vector<std::string> heard;
    const size_t calls_before_gap = 3;  // the turn sections and the first straight
    EXPECT_FALSE(build_manhattan_route(*route, R, waypoints, grid, working, stopped,
                                       [&](const std::string& text) {
                                           heard.push_back(text);
                                           return false;
                                       },
                                       errors));
    EXPECT_EQ(heard, std::vector<std::string>{first_gap});
    EXPECT_EQ(working.calls.size(), calls_before_gap);
    EXPECT_FALSE(errors.has_error());
}

TEST(ManhattanRoute, AutomaticWaypointDirection) {
    struct Case {
        double heading;
        Vector2i waypoint, next;
        double expected;
    };
    const std::vector<Case> cases = {
        {0, {{5 * R, 0}}, {{10 * R, 0}}, 0},          // straight ahead keeps the heading
        {0, {{-5 * R, 0}}, {{10 * R, 0}}, 180},       // straight behind reverses it
        {0, {{5 * R, 5 * R}}, {{5 * R, 10 * R}}, 90}, // far to the left and going on left: turn
        {0, {{5 * R, R / 2}}, {{10 * R, R / 2}}, 0},  // a small offset an S-bend takes
        {90, {{0, 5 * R}}, {{0, 10 * R}}, 90},        // the base direction is the heading's quarter
    };
    for (const Case& c : cases) {
        Port start(Vector2i{{0, 0}}, c.heading - 180.0, 0, strip(), false, false);
        ErrorHandler errors;
        auto direction = automatic_waypoint_direction(start, c.waypoint, c.next, R, grid, errors);
        ASSERT_TRUE(direction.has_value()) << errors.message;
        EXPECT_EQ(*direction, c.expected) << c.waypoint[0] << " " << c.waypoint[1];
    }
    ErrorHandler errors;
    Port skewed(Vector2i{{0, 0}}, 10.0, 0, strip(), false, false);
    EXPECT_FALSE(automatic_waypoint_direction(skewed, {{R, 0}}, {{2 * R, 0}}, R, grid, errors).has_value());
    EXPECT_EQ(errors.message, non_manhattan_direction_message);
}

TEST(PointText, WritesPointsInTheStreamFormat) {
    struct Case {
        Vector2d point;
        bool fixed3;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{{{1.5, -2}}, false, "(1.5, -2)"},
                                           {{{1234567, 0.0001}}, false, "(1.23457e+06, 0.0001)"},
                                           {{{1.5, 0}}, true, "(1.500, 0.000)"}}) {
        std::ostringstream out;
        if (c.fixed3) out << std::fixed << std::setprecision(3);
        out << c.point;
        EXPECT_EQ(out.str(), c.text);
    }
}

}  // namespace
}  // namespace tessel::test_manhattan_leg
