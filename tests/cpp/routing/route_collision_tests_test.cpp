// Route footprints and the collision tests over changed routes: obstacles, unchanged routes,
// crossings, failed candidates and pairs of routes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "route_fixtures.hpp"
#include "routing/route_builder.hpp"
#include "routing/router_result.hpp"

namespace tessel::test_route_collision_tests {
namespace {

using namespace route_fixtures;

// The corners run counterclockwise from (x0, y0) as long as x0 < x1 and y0 < y1.
Polygon box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return Polygon(Ring{{{x0, y0}}, {{x1, y0}}, {{x1, y1}}, {{x0, y1}}});
}

// The collision question for one changed route against the builder's obstacles.
bool replacing_collides(const RouteBuilder& b, const OpticalRouterResult& current,
                        const OpticalRouterResult& candidate, ErrorHandler& errors,
                        std::vector<RouteFootprint>* out = nullptr) {
    // All three lists hold one entry, so position 0 means the same route in each of them.
    const std::vector<OpticalRouterResult> now{current}, then{candidate};
    // Building the current footprint gets its own handler. An error there would otherwise land in
    // the caller's handler and be mistaken for one from the collision test.
    ErrorHandler scratch;
    const std::vector<std::vector<Polygon>> footprints{b.route_footprint(current, port_names(), scratch)};
    return b.routes_collide(now, then, {0}, {}, {}, port_names(), footprints, errors, out);
}

TEST(RouteFootprint, HoldsTheBuiltSectionsButNoCrossing) {
    const RouteBuilder b = builder();
    auto x = placed(crossing(), {{5000, 0}});
    ErrorHandler errors;
    // Straights 0..4000 and 6000..10000, each the waveguide width wide; the crossing is left out.
    const std::vector<Polygon> footprint =
        b.route_footprint(horizontal(1, 0, 10000, 0, {crossing_at(x, 2)}), port_names(), errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    ASSERT_EQ(footprint.size(), 2u);
    double area = 0;
    // The sign of a polygon's area depends on the direction of its ring, so absolute values are
    // summed. Otherwise pieces with opposite winding could cancel out.
    for (const Polygon& p : footprint) area += p.area().abs().to_double();
    // Two straights of 4000 by 50000 give 400000000. Had the crossing been included, or the gap of
    // 2000 been bridged, the sum would be larger.
    EXPECT_DOUBLE_EQ(area, 2.0 * 4000 * 2 * half_width);

    OpticalRouterResult broken = horizontal(1, 0, 10000, 0);
    broken.events.resize(1);
    // A route that cannot be built yields no polygons and leaves the reason in the handler. The
    // handler can be reused because the first call was checked to have left no error in it.
    EXPECT_TRUE(b.route_footprint(broken, port_names(), errors).empty());
    EXPECT_EQ(errors.message, "Invalid route: must have at least 2 sections.");
}

// A route at y 0 reaches up to 25000, where the first obstacle begins: a shared edge is no
// collision, but a clearance of 100 makes it one. If the current route lay there too, the same
// overlap is not new. Moving from y 0 to 1000 raises the top edge to 26000 and adds the strip from
// 25000 to 26000 inside the second obstacle, which counts.
TEST(RoutesCollide, CandidateAgainstObstacles) {
    struct Case {
        const char* what;
        int64_t current_y, candidate_y;
        Polygon obstacle;
        int64_t offset;
        bool collides;
    };
    const std::vector<Case> cases = {
        {"touches along an edge", -5000, 0, box(0, half_width, 10000, half_width + 5000), 0, false},
        {"touches, with clearance", -5000, 0, box(0, half_width, 10000, half_width + 5000), 100, true},
        {"touches, as the current route did", 0, 0, box(0, half_width, 10000, half_width + 5000), 100, false},
        {"overlaps where the current route did", 0, 0, box(2000, 20000, 4000, 30000), 0, false},
        {"overlaps beyond the current route", 0, 1000, box(2000, 20000, 4000, 30000), 0, true},
        {"far away", 0, 1000, box(2000, 90000, 4000, 95000), 1000, false},
    };
    for (const Case& c : cases) {
        RouteBuilder b = builder();
        b.obstacles = {c.obstacle};
        b.collision_offset = c.offset;
        ErrorHandler errors;
        std::vector<RouteFootprint> out;
        EXPECT_EQ(replacing_collides(b, horizontal(1, 0, 10000, c.current_y), horizontal(1, 0, 10000, c.candidate_y), errors,
                                     &out),
                  c.collides)
            << c.what;
        EXPECT_EQ(errors.level, 0) << c.what;
        // The footprint of the changed route is handed back whether or not it collides. Its index
        // is the route's position in the result lists, not its key.
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_EQ(out[0].index, 0u);
        EXPECT_FALSE(out[0].polygons.empty());
    }
}

// The obstacle covers the whole route, so testing it as new would collide. With no changed
// position and no crossing removed or added, the answer must come without asking the factories for
// a single section.
TEST(RoutesCollide, NothingChangedBuildsNothing) {
    auto log = std::make_shared<FactoryLog>();
    RouteBuilder b = builder(log);
    b.obstacles = {box(-100000, -100000, 100000, 100000)};
    const std::vector<OpticalRouterResult> results{horizontal(1, 0, 10000, 0)};
    ErrorHandler errors;
    EXPECT_FALSE(b.routes_collide(results, results, {}, {}, {}, port_names(), {{}}, errors, nullptr));
    EXPECT_EQ(log->straights + log->s_bends, 0);
}

TEST(RoutesCollide, UnchangedRoutesAndCrossingsAreObstacles) {
    RouteBuilder b = builder();
    // Bands of the waveguide width: net 1 spans y 75000..125000, net 2 -25000..25000.
    const OpticalRouterResult fixed = horizontal(1, 0, 10000, 100000);
    const OpticalRouterResult moving = horizontal(2, 0, 10000, 0);
    ErrorHandler errors;
    const std::vector<std::vector<Polygon>> footprints{b.route_footprint(fixed, port_names(), errors),
                                                       b.route_footprint(moving, port_names(), errors)};
    ASSERT_EQ(errors.level, 0);
    // Moving net 2 up by 20000 brings its band within 30000 of net 1's.
    const std::vector<OpticalRouterResult> now{fixed, moving};
    // The moved band spans -5000 to 45000 and net 1 begins at 75000, which leaves the gap of
    // 30000. An offset of 30000 only closes it, while 30100 overlaps by 100. The clearance is thus
    // applied once per pair; growing both routes would already collide at 30000.
    const std::vector<OpticalRouterResult> then{fixed, horizontal(2, 0, 10000, 20000)};
    EXPECT_FALSE(b.routes_collide(now, then, {1}, {}, {}, port_names(), footprints, errors, nullptr));
    b.collision_offset = 30000;
    EXPECT_FALSE(b.routes_collide(now, then, {1}, {}, {}, port_names(), footprints, errors, nullptr));
    b.collision_offset = 30100;
    EXPECT_TRUE(b.routes_collide(now, then, {1}, {}, {}, port_names(), footprints, errors, nullptr));
    EXPECT_EQ(errors.level, 0);

    // A crossing of net 1 lying where the candidate goes; listed as removed it is no obstacle.
    // Net 1's own footprint is left out so that only the crossing stands in the way.
    b.collision_offset = 0;
    // The centre at y 40000 lies inside the candidate's band, which ends at 45000, but above the
    // old band, which ends at 25000. The overlap is therefore new.
    auto x = placed(crossing(), {{5000, 40000}});
    OpticalRouterResult crossed = horizontal(1, 0, 10000, 40000, {crossing_at(x, 7)});
    const std::vector<OpticalRouterResult> with_crossing{crossed, moving};
    const std::vector<OpticalRouterResult> candidate{crossed, horizontal(2, 0, 10000, 20000)};
    // Footprints are matched to routes by position, so net 1 keeps an empty entry. Dropping the
    // entry would shift net 2's footprint to position 0.
    const std::vector<std::vector<Polygon>> crossed_footprints{{}, footprints[1]};
    EXPECT_TRUE(b.routes_collide(with_crossing, candidate, {1}, {}, {}, port_names(), crossed_footprints, errors,
                                 nullptr));
    EXPECT_FALSE(b.routes_collide(with_crossing, candidate, {1}, {x}, {}, port_names(), crossed_footprints, errors,
                                  nullptr));
    // Adding a crossing over the unchanged route is a collision of the added reference.
    auto added = placed(crossing(), {{5000, 100000}});
    // No route is changed, yet the call may not stop early: the added crossing still has to be
    // tested against the footprints of the routes that stay.
    EXPECT_TRUE(b.routes_collide(now, now, {}, {}, {added}, port_names(), footprints, errors, nullptr));
    EXPECT_EQ(errors.level, 0);
}

TEST(RoutesCollide, FailedResultsAndFailedBuilds) {
    RouteBuilder b = builder();
    b.obstacles = {box(-100000, -100000, 100000, 100000)};
    const OpticalRouterResult current = horizontal(1, 0, 10000, 0);
    OpticalRouterResult failed = current;
    // Only the flag changes. The events and ports remain complete, so the route could still be
    // built, and it is the flag alone that keeps it out of the test.
    failed.success = false;
    ErrorHandler errors;
    std::vector<RouteFootprint> out;
    // A failed candidate is dropped: nothing new, nothing to collide.
    EXPECT_FALSE(replacing_collides(b, current, failed, errors, &out));
    EXPECT_TRUE(out.empty());
    // A failed current result is not tested at all.
    EXPECT_FALSE(replacing_collides(b, failed, current, errors, &out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(errors.level, 0);
    // A candidate that cannot be built answers true with the error.
    OpticalRouterResult broken = current;
    broken.target_port.reset();
    // True can mean a collision or a failed build, so a caller that needs to know which must look
    // at the handler. Its level was checked to be 0 just before, so the message belongs to this
    // call.
    EXPECT_TRUE(replacing_collides(b, current, broken, errors, &out));
    EXPECT_EQ(errors.message, "Invalid route: missing endpoint ports.");
}

// The bands end at 25000 and begin at 25100. Growing one of them by 100 makes them touch, and 200
// makes them overlap by 100, in either order of the positions. A pair without a changed member is
// skipped even at 1000, and a single position forms no pair with itself. The third route begins at
// 375000, out of reach.
TEST(RoutePairsCollide, EarlierRouteGrownAgainstTheLater) {
    // Bands 100 apart: the first spans y ±25000 around 0, the second around 50100.
    const std::vector<OpticalRouterResult> results{horizontal(1, 0, 10000, 0), horizontal(2, 0, 10000, 50100),
                                                   horizontal(3, 0, 10000, 400000)};
    struct Case {
        std::vector<std::size_t> indices, changed;
        int64_t offset;
        bool collides;
    };
    const std::vector<Case> cases = {
        {{0, 1}, {1}, 100, false},   // grown edge only touches
        {{0, 1}, {1}, 200, true},
        {{1, 0}, {0}, 200, true},
        {{0, 1}, {}, 1000, false},   // no changed member
        {{0}, {0}, 1000, false},     // one position
        {{0, 2}, {0, 2}, 1000, false},
    };
    for (const Case& c : cases) {
        RouteBuilder b = builder();
        b.collision_offset = c.offset;
        ErrorHandler errors;
        EXPECT_EQ(b.route_pairs_collide(results, c.indices, c.changed, port_names(), errors), c.collides)
            << c.offset << " " << c.indices.size();
        EXPECT_EQ(errors.level, 0);
    }
    OpticalRouterResult broken = results[0];
    broken.events.resize(1);
    ErrorHandler errors;
    // The broken route is the unchanged one of the pair. It still has to be built for the
    // comparison, so its failure gives true together with an error.
    EXPECT_TRUE(builder().route_pairs_collide({broken, results[1]}, {0, 1}, {1}, port_names(), errors));
    EXPECT_EQ(errors.level, 2);
}

// The arguments are the old polygons, the new ones, the obstacles and the clearance. The new box
// overlaps the obstacle from 500 to 1000 on both axes. An old box starting at 400 covers all of
// that, so nothing is new; one starting at 600 leaves the strips from 500 to 600 uncovered, and
// they count. An empty candidate or obstacle list never collides here.
TEST(IntroducesCollision, OnlyNewOverlapCounts) {
    const std::vector<Polygon> obstacle{box(0, 0, 1000, 1000)};
    const GridSettings settings = grid_settings();
    EXPECT_FALSE(introduces_collision({}, {}, obstacle, 0, settings));
    EXPECT_FALSE(introduces_collision({}, {box(0, 0, 500, 500)}, {}, 0, settings));
    EXPECT_TRUE(introduces_collision({}, {box(500, 500, 1500, 1500)}, obstacle, 0, settings));
    EXPECT_FALSE(introduces_collision({box(400, 400, 1600, 1600)}, {box(500, 500, 1500, 1500)}, obstacle, 0, settings));
    EXPECT_TRUE(introduces_collision({box(600, 600, 1600, 1600)}, {box(500, 500, 1500, 1500)}, obstacle, 0, settings));
    EXPECT_FALSE(introduces_collision({}, {box(1000, 0, 2000, 1000)}, obstacle, 0, settings));
    EXPECT_TRUE(introduces_collision({}, {box(1000, 0, 2000, 1000)}, obstacle, 100, settings));
}

}  // namespace
}  // namespace tessel::test_route_collision_tests
