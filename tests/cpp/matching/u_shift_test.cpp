// The U-shift of a parametric route (which straight it moves, which way, what keeps it back and how
// a failed solve is undone) and the box tests the insert strategies share.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "geometry_fixtures.hpp"
#include "layout/reference.hpp"
#include "matching/splice_records.hpp"
#include "matching/u_shift.hpp"

namespace tessel::test_u_shift {
namespace {

using namespace geometry_fixtures;

Box2d box(double x0, double y0, double x1, double y1) { return Box2d{{{x0, y0}}, {{x1, y1}}}; }

TEST(BoxTests, StrictOverlapAndTouchingSegments) {
    const Box2d unit = box(0, 0, 1, 1);
    struct HitCase {
        Box2d other;
        bool hits;
    };
    for (const HitCase& c : {HitCase{box(1, 0, 2, 1), false}, HitCase{box(0, 1, 1, 2), false},
                             HitCase{box(1, 1, 2, 2), false}, HitCase{box(0.5, 0.5, 2, 2), true},
                             HitCase{box(-1, -1, 3, 3), true}, HitCase{box(0.2, 2, 0.8, 3), false}}) {
        SCOPED_TRACE(testing::Message() << c.other.min[0] << "," << c.other.min[1]);
        EXPECT_EQ(box_hits_boxes(unit, {c.other}), c.hits);
        EXPECT_EQ(box_hits_boxes(unit, {box(5, 5, 6, 6), c.other}), c.hits);
    }
    EXPECT_FALSE(box_hits_boxes(unit, {}));

    struct TouchCase {
        Vector2d p, q;
        bool touches;
    };
    for (const TouchCase& c : {TouchCase{{{-2, 0.5}}, {{0, 0.5}}, true},    // ends on the left edge
                               TouchCase{{{-2, 0.5}}, {{-0.1, 0.5}}, false},  // stops short
                               TouchCase{{{-2, 3}}, {{3, 3}}, false},         // passes above
                               TouchCase{{{0.5, 3}}, {{0.5, 1}}, true},       // ends on the top edge
                               TouchCase{{{-2, -2}}, {{3, 3}}, true},         // crosses
                               TouchCase{{{-1, 1.5}}, {{1.5, -1}}, true}}) {  // misses, but its box does not
        EXPECT_EQ(segment_touches_box(c.p, c.q, unit), c.touches) << c.p[0] << "," << c.p[1];
        EXPECT_EQ(segment_touches_box(c.q, c.p, unit), c.touches) << c.p[0] << "," << c.p[1];
    }
    EXPECT_TRUE(polyline_touches_box({{{-3, 5}}, {{-3, 0.5}}, {{0, 0.5}}}, unit));
    EXPECT_FALSE(polyline_touches_box({{{-3, 5}}, {{-3, 0.5}}}, unit));
    EXPECT_FALSE(polyline_touches_box({{{0.5, 0.5}}}, unit));
}

// A parametric route made of straights between its corners, regenerated through waypoints as a
// Manhattan path from "P0" to "P1" that starts along x, and measured by its sections' lengths.
struct ManhattanRoute {
    std::shared_ptr<Component> route;
    std::vector<std::shared_ptr<Reference>> original;
    int reshapes = 0, measures = 0;
    std::vector<std::size_t> restored;

    explicit ManhattanRoute(const std::vector<Vector2d>& corners) {
        route = geometry_fixtures::route(at(corners.front()[0], corners.front()[1]),
                                         at(corners.back()[0], corners.back()[1]), "parametric");
        lay(corners);
        original = route->references;
    }

    void lay(const std::vector<Vector2d>& corners) {
        route->references.clear();
        for (std::size_t k = 1; k < corners.size(); ++k) {
            const Vector2d d = corners[k] - corners[k - 1];
            const double angle = std::atan2(d[1], d[0]) * 180.0 / std::numbers::pi;
            route->references.push_back(
                place(straight(std::hypot(d[0], d[1])), at(corners[k - 1][0], corners[k - 1][1]), angle));
        }
    }

    // Midpoints alternate between straights along x and along y: each corner takes its along
    // coordinate from one and its across coordinate from the next.
    bool reshape(const std::vector<Vector2d>& waypoints) {
        ++reshapes;
        auto user = [](const Vector2i& p) { return Vector2d{{double(p[0]) * 1e-5, double(p[1]) * 1e-5}}; };
        std::vector<Vector2d> corners{user(route->ports.at("P0")->center)};
        for (std::size_t i = 0; i + 1 < waypoints.size(); ++i)
            corners.push_back(i % 2 == 0 ? Vector2d{{waypoints[i + 1][0], waypoints[i][1]}}
                                         : Vector2d{{waypoints[i][0], waypoints[i + 1][1]}});
        corners.push_back(user(route->ports.at("P1")->center));
        lay(corners);
        return true;
    }

    double length() const {
        double total = 0.0;
        for (const auto& reference : route->references) {
            const auto& ports = reference->component->ports;
            const Vector2i d = ports.at("B")->center - ports.at("A")->center;
            total += std::hypot(double(d[0]), double(d[1])) * 1e-5;
        }
        return total;
    }

    SpliceContext context(bool responsive = true) {
        SpliceContext c;
        c.routes = {route};
        c.measure = [this](const std::shared_ptr<Component>&) {
            ++measures;
            return length();
        };
        c.reshape = [this, responsive](const std::shared_ptr<Component>&, const std::vector<Vector2d>& p) {
            if (responsive) return reshape(p);
            ++reshapes;
            return false;
        };
        c.restore = [this](std::size_t index) {
            restored.push_back(index);
            route->references = original;
            return true;
        };
        return c;
    }

    SpliceEntry entry(const std::vector<Vector2d>& corners, double target) const {
        SpliceEntry e;
        e.route_index = 4;
        e.route = route;
        e.polyline = corners;
        e.target = target;
        e.parametric = true;
        return e;
    }
};

// A U of legs 40 high between two 30 um approaches: 170 um long.
std::vector<Vector2d> u_up() { return {{{0, 0}}, {{30, 0}}, {{30, 40}}, {{60, 40}}, {{60, 0}}, {{90, 0}}}; }

void expect_points(const std::vector<Vector2d>& got, const std::vector<Vector2d>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i][0], want[i][0], 1e-9) << "point " << i;
        EXPECT_NEAR(got[i][1], want[i][1], 1e-9) << "point " << i;
    }
}

TEST(UShift, PushesTheBaseAlongItsIncomingLeg) {
    // +1: the U opens downward and its base moves up; -1: mirrored.
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        std::vector<Vector2d> corners = u_up();
        for (Vector2d& p : corners) p[1] *= sign;
        ManhattanRoute r(corners);
        ASSERT_NEAR(r.length(), 170.0, 1e-9);
        const SpliceContext context = r.context();
        SpliceEntry entry = r.entry(corners, 180.0);
        ASSERT_TRUE(u_shift(entry, {}, {}, context));
        corners[2][1] = corners[3][1] = 45.0 * sign;
        expect_points(entry.polyline, corners);
        EXPECT_NEAR(r.length(), 180.0, 1e-9);
        EXPECT_EQ(r.reshapes, 1);
        EXPECT_TRUE(r.restored.empty());
    }
}

TEST(UShift, ClearanceIsTestedFiveBeyondTheEstimatedBase) {
    // The estimate puts the base at 45, so the swept region reaches 50 across and 25 to 65 along.
    struct Case {
        std::vector<Box2d> boxes;
        std::vector<std::vector<Vector2d>> lines;
        bool shifted;
    };
    const std::vector<Case> cases{
        {{box(40, 49, 50, 60)}, {}, false},            // 4 beyond the estimate
        {{box(40, 50, 50, 60)}, {}, true},             // only touches
        {{box(66, 0, 80, 60)}, {}, true},              // beside the region along the axis
        {{box(64, 41, 80, 42)}, {}, false},            // inside the 5 um margin along the axis
        {{}, {{{{0, 50}}, {{90, 50}}}}, false},        // a neighbour on the region's edge
        {{}, {{{{0, 50.5}}, {{90, 50.5}}}}, true},     // a neighbour just beyond it
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        ManhattanRoute r(u_up());
        SpliceEntry entry = r.entry(u_up(), 180.0);
        EXPECT_EQ(u_shift(entry, cases[i].boxes, cases[i].lines, r.context()), cases[i].shifted);
        if (!cases[i].shifted) {
            EXPECT_EQ(r.reshapes, 0);
            expect_points(entry.polyline, u_up());
            EXPECT_EQ(r.route->references, r.original);
        }
    }
}

TEST(UShift, NoUNoShift) {
    const std::vector<std::vector<Vector2d>> shapes{
        {{{0, 0}}, {{30, 0}}, {{30, 40}}},                                      // three points
        {{{0, 0}}, {{30, 0}}, {{30, 10}}, {{60, 10}}, {{60, 5}}, {{90, 5}}},    // up 10, down 5
        {{{0, 0}}, {{30, 0}}, {{30, 10}}, {{60, 10}}, {{60, 20}}, {{90, 20}}},  // a staircase
    };
    for (const auto& shape : shapes) {
        ManhattanRoute r(shape);
        SpliceEntry entry = r.entry(shape, 500.0);
        EXPECT_FALSE(u_shift(entry, {}, {}, r.context()));
        EXPECT_EQ(r.measures, 0);
        EXPECT_EQ(r.reshapes, 0);
    }
}

TEST(UShift, UnsolvedShiftIsRestoredAndTheNextUIsTried) {
    // The route ignores its waypoints: ten evaluations, then the route is put back.
    {
        ManhattanRoute r(u_up());
        SpliceEntry entry = r.entry(u_up(), 180.0);
        EXPECT_FALSE(u_shift(entry, {}, {}, r.context(false)));
        EXPECT_EQ(r.reshapes, 10);
        EXPECT_EQ(r.restored, std::vector<std::size_t>{4});
        expect_points(entry.polyline, u_up());
    }
    // A base along x is weighed with the y index: 2 halves the estimate (the base at 42.5, the
    // region to 47.5 clears the box from 48) and doubles the slope, so the shift never settles.
    {
        ManhattanRoute r(u_up());
        SpliceContext context = r.context();
        context.straight_index = {1.0, 2.0};
        SpliceEntry entry = r.entry(u_up(), 180.0);
        EXPECT_FALSE(u_shift(entry, {box(40, 48, 50, 60)}, {}, context));
        EXPECT_EQ(r.reshapes, 10);
        EXPECT_EQ(r.restored, std::vector<std::size_t>{4});
        EXPECT_EQ(r.route->references, r.original);
    }
    // Two hills with a valley between them: the first hill is blocked, so the valley (a U opening
    // upward) moves down instead.
    {
        const std::vector<Vector2d> two{{{0, 0}},   {{30, 0}},  {{30, 40}}, {{60, 40}}, {{60, 0}},
                                        {{90, 0}},  {{90, 40}}, {{120, 40}}, {{120, 0}}, {{150, 0}}};
        ManhattanRoute r(two);
        SpliceEntry entry = r.entry(two, r.length() + 10.0);
        ASSERT_TRUE(u_shift(entry, {box(40, 49, 50, 60)}, {}, r.context()));
        std::vector<Vector2d> want = two;
        want[4][1] = want[5][1] = -5.0;
        expect_points(entry.polyline, want);
        EXPECT_EQ(r.reshapes, 1);
    }
}

}  // namespace
}  // namespace tessel::test_u_shift
