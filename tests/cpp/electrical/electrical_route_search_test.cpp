// The single-route search on hand-laid track graphs and on a built mesh: drawn polylines and vias,
// turn, via and congestion costs, reservations, bundle corridors, joinable conductors, the failure
// texts, and the clearance of found routes checked against the obstacles with polygon booleans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/grid.hpp"
#include "electrical/electrical_messages.hpp"
#include "electrical/electrical_predicates.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical_fixtures.hpp"
#include "geometry/boolean_operation.hpp"
#include "geometry/polygon_boolean.hpp"
#include "geometry/rings.hpp"

namespace tessel::test_electrical_route_search {
namespace {

using test_support::add_box_obstacle;
using test_support::box;
using test_support::box_polygon;
using test_support::hand_mesh;

using Path = std::vector<Vector2i>;

Vector2i pt(int64_t x, int64_t y) { return {{x, y}}; }

// Lays tracks and crossings by hand; half is the wire's half width.
struct Graph {
    ElectricalRouter& router;
    int64_t half = 5;

    uint64_t track(uint64_t orientation, int64_t offset, int64_t lo, int64_t hi, uint64_t rule = 0) {
        ElectricalTrack t;
        t.orientation = orientation;
        t.offset = offset;
        t.rule = rule;
        if (orientation == 0) t.x_min = lo, t.x_max = hi, t.y_min = offset - half, t.y_max = offset + half;
        if (orientation == 1) t.y_min = lo, t.y_max = hi, t.x_min = offset - half, t.x_max = offset + half;
        if (orientation == 2) t.x_min = lo, t.x_max = hi, t.y_min = lo - offset, t.y_max = hi - offset;
        router.tracks.push_back(t);
        router.crossing_tracks.emplace_back();
        router.crossing_vias.emplace_back();
        router.crossing_points.emplace_back();
        return router.tracks.size() - 1;
    }
    void cross(uint64_t a, uint64_t b, const Vector2i& p, int64_t via = -1) {
        for (auto [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
            router.crossing_tracks[from].push_back(to);
            router.crossing_vias[from].push_back(via);
            router.crossing_points[from].push_back(p);
        }
    }
};

ElectricalNet net(const Vector2i& start, const Vector2i& end, int64_t start_rule = 0, int64_t end_rule = 0) {
    ElectricalNet n;
    n.start = start;
    n.end = end;
    n.start_rule = start_rule;
    n.end_rule = end_rule;
    return n;
}

struct Found {
    ElectricalRoute route;
    std::vector<uint64_t> tracks;
    ErrorHandler errors;
};

Found route_of(const ElectricalRouter& router, const ElectricalNet& n) {
    Found f;
    f.tracks = {99};  // replaced in every case
    f.route.paths = {{pt(1, 1)}};
    router.find_route(f.route, n, f.tracks, f.errors);
    return f;
}

void expect_failed(const Found& f, const std::string& message) {
    EXPECT_EQ(f.errors.level, ErrorHandler::error_level);
    EXPECT_EQ(f.errors.message, message);
    EXPECT_TRUE(f.route.paths.empty());
    EXPECT_TRUE(f.route.path_rules.empty());
    EXPECT_TRUE(f.route.vias.empty());
    EXPECT_TRUE(f.tracks.empty());
}

// Two rules of width 10, spacing 10, over a 200 x 200 area.
class RouteSearchTest : public ::testing::Test {
protected:
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 10}, ElectricalRule{Layer{2, 0}, 10, 10}},
                                    box(0, 0, 200, 200), {box(0, 0, 200, 200)});
    ErrorHandler errors;
    std::vector<ElectricalVia> vias{ElectricalVia{0b11, 0b11, 5, 5}};
};

TEST_F(RouteSearchTest, SingleTrackAndJogOntoIt) {
    ElectricalRouter router(mesh, vias, false, 1, errors);
    Graph g{router};
    g.track(0, 50, 0, 100);
    Found on = route_of(router, net(pt(10, 50), pt(90, 50)));
    EXPECT_FALSE(on.errors.has_error()) << on.errors.message;
    EXPECT_EQ(on.route.paths, (std::vector<Path>{{pt(10, 50), pt(90, 50)}}));
    EXPECT_EQ(on.route.path_rules, (std::vector<int64_t>{0}));
    EXPECT_TRUE(on.route.vias.empty());
    EXPECT_EQ(on.tracks, (std::vector<uint64_t>{0}));
    // Start and end beside the line: a jog onto it at each end.
    Found beside = route_of(router, net(pt(10, 53), pt(90, 47)));
    EXPECT_EQ(beside.route.paths, (std::vector<Path>{{pt(10, 53), pt(10, 50), pt(90, 50), pt(90, 47)}}));
}

TEST_F(RouteSearchTest, TurnAndViaAtTheCrossing) {
    ElectricalRouter router(mesh, vias, false, 1, errors);
    Graph g{router};
    const uint64_t h = g.track(0, 50, 0, 100, 0);
    const uint64_t v = g.track(1, 80, 0, 100, 1);
    g.cross(h, v, pt(80, 50), 0);
    Found f = route_of(router, net(pt(10, 50), pt(80, 90), 0, 1));
    ASSERT_FALSE(f.errors.has_error()) << f.errors.message;
    EXPECT_EQ(f.route.paths, (std::vector<Path>{{pt(10, 50), pt(80, 50)}, {pt(80, 50), pt(80, 90)}}));
    EXPECT_EQ(f.route.path_rules, (std::vector<int64_t>{0, 1}));
    ASSERT_EQ(f.route.vias.size(), 1u);
    EXPECT_EQ(f.route.vias[0].x, 80);
    EXPECT_EQ(f.route.vias[0].y, 50);
    EXPECT_EQ(f.route.vias[0].via, 0);
    EXPECT_EQ(f.tracks, (std::vector<uint64_t>{h, v}));
}

// A staircase: H0 (y = 0) and V1 (x = 100) give one turn; H0, V2 (x = 50), H2 (y = 40), V1 give
// three over the same length 160.
TEST_F(RouteSearchTest, TurnsDecideBetweenEqualLengths) {
    ElectricalRouter router(mesh, vias, false, 1, errors);
    Graph g{router};
    const uint64_t h0 = g.track(0, 0, 0, 100);
    const uint64_t v1 = g.track(1, 100, 0, 100);
    const uint64_t v2 = g.track(1, 50, 0, 100);
    const uint64_t h2 = g.track(0, 40, 0, 100);
    g.cross(h0, v2, pt(50, 0));
    g.cross(h0, v1, pt(100, 0));
    g.cross(v2, h2, pt(50, 40));
    g.cross(h2, v1, pt(100, 40));
    Found f = route_of(router, net(pt(20, 0), pt(100, 80)));
    ASSERT_FALSE(f.errors.has_error()) << f.errors.message;
    EXPECT_EQ(f.route.paths, (std::vector<Path>{{pt(20, 0), pt(100, 0), pt(100, 80)}}));
    EXPECT_EQ(f.tracks, (std::vector<uint64_t>{h0, v1}));
}

// Two ways from H0 (y = 0) to H1 (y = 100) of equal length and turns, over Va (x = 50) or Vb
// (x = 60).
class TwoWays : public RouteSearchTest {
protected:
    ElectricalRouter router{mesh, vias, false, 1, errors};
    Graph g{router};
    uint64_t h0 = g.track(0, 0, 0, 100);
    uint64_t h1 = g.track(0, 100, 0, 100);
    uint64_t va = g.track(1, 50, 0, 100);
    uint64_t vb = g.track(1, 60, 0, 100);
    ElectricalNet n = net(pt(10, 0), pt(100, 100));

    void SetUp() override {
        g.cross(h0, va, pt(50, 0));
        g.cross(h0, vb, pt(60, 0));
        g.cross(h1, va, pt(50, 100));
        g.cross(h1, vb, pt(60, 100));
    }
    uint64_t middle() {
        Found f = route_of(router, n);
        EXPECT_FALSE(f.errors.has_error()) << f.errors.message;
        return f.tracks.size() == 3 ? f.tracks[1] : 99;
    }
};

TEST_F(TwoWays, CongestionSteersTheRoute) {
    router.present_use.assign(router.tracks.size(), 0);
    router.present_use[va] = 1;
    EXPECT_EQ(middle(), vb);
    router.present_use[va] = 0;
    router.present_use[vb] = 1;
    EXPECT_EQ(middle(), va);
    // History and blocking by other groups price a track as well.
    router.present_use[vb] = 0;
    router.use_history.assign(router.tracks.size(), 0);
    router.use_history[va] = 1;
    EXPECT_EQ(middle(), vb);
    router.use_history[va] = 0;
    router.current_group = 1;
    router.blocking = {{}, {}, {}, {4}};
    EXPECT_EQ(middle(), va);
}

TEST_F(TwoWays, ViaCostAgainstALongerWay) {
    // Va on rule 1 through vias; Vb stays on rule 0. Vb is priced up by 20 (width 10 x 2 history);
    // two vias cost 2 x via_cost.
    router.tracks[va].rule = 1;
    router.crossing_vias = {{0, -1}, {0, -1}, {0, 0}, {-1, -1}};
    router.use_history = {0, 0, 0, 1};
    n.via_cost = 0;
    EXPECT_EQ(middle(), va);
    n.via_cost = 11;  // 22 > 20
    EXPECT_EQ(middle(), vb);
    n.via_cost = 9;
    EXPECT_EQ(middle(), va);
    Found f = route_of(router, n);
    EXPECT_EQ(f.route.path_rules, (std::vector<int64_t>{0, 1, 0}));
    EXPECT_EQ(f.route.paths,
              (std::vector<Path>{{pt(10, 0), pt(50, 0)}, {pt(50, 0), pt(50, 100)}, {pt(50, 100), pt(100, 100)}}));
    ASSERT_EQ(f.route.vias.size(), 2u);
    EXPECT_EQ(f.route.vias[1].y, 100);
}

TEST_F(TwoWays, ReservedCrossingsAndClosedTracks) {
    // Crossing 0 of Va and of H0 is (50, 0); reserve the Vb crossings for group 7.
    router.crossing_reservations = {{-1, 7}, {-1, 7}, {-1, -1}, {7, 7}};
    router.current_group = 3;
    EXPECT_EQ(middle(), va);
    router.current_group = 7;
    router.present_use = {0, 0, 1, 0};
    EXPECT_EQ(middle(), vb) << "its own group passes";
    // With Va closed the reserved way is the only one: no route for group 3.
    router.current_group = 3;
    router.track_reservations = {{}, {}, {7}, {}};
    expect_failed(route_of(router, n), "No electrical route found between the given endpoints.");
    // -2: no group passes, not even one of those it names.
    router.current_group = 7;
    router.track_reservations = {{}, {}, {3}, {}};
    EXPECT_EQ(middle(), vb);
    router.crossing_reservations = {{-1, -2}, {-1, -2}, {-1, -1}, {-2, -2}};
    expect_failed(route_of(router, n), "No electrical route found between the given endpoints.");
}

TEST_F(TwoWays, BundleCorridorLimitsTurns) {
    router.present_use = {0, 0, 0, 1};  // Vb priced up
    router.bundle_mode = true;
    router.route_axis = 0;
    router.corridor_low = 55;
    router.corridor_high = 60;  // inclusive
    EXPECT_EQ(middle(), vb);
    router.corridor_low = 50;
    EXPECT_EQ(middle(), va);
    router.corridor_low = 61;
    router.corridor_high = 200;
    expect_failed(route_of(router, n), "No electrical route found between the given endpoints.");
}

TEST_F(RouteSearchTest, JoinableConductorsAtBothEnds) {
    ElectricalRouter router(mesh, vias, false, 1, errors);
    Graph g{router};
    g.track(0, 50, 0, 150);
    g.track(0, 120, 0, 150);  // touches no conductor
    ElectricalNet n = net(pt(0, 0), pt(190, 190));
    n.start_joinable = {box_polygon(box(10, 30, 20, 70))};
    // Two pieces on the track: (70 .. 90) and (130 .. 140); the nearer to the drawn point wins.
    n.end_joinable = {box_polygon(box(130, 40, 140, 60)), box_polygon(box(70, 40, 90, 60))};
    Found f = route_of(router, n);
    ASSERT_FALSE(f.errors.has_error()) << f.errors.message;
    EXPECT_EQ(f.route.paths, (std::vector<Path>{{pt(15, 50), pt(80, 50)}}));
    EXPECT_EQ(f.tracks, (std::vector<uint64_t>{0}));

    n.end_joinable = {box_polygon(box(170, 170, 180, 180))};
    expect_failed(route_of(router, n), "No track reaches the conductor this route was to join.");
    n.start_joinable = {box_polygon(box(170, 170, 180, 180))};
    expect_failed(route_of(router, n), "No track reaches the conductor this route was to join.");
}

TEST_F(RouteSearchTest, DiagonalTracksRunToTheEnd) {
    ElectricalRouter router(mesh, vias, true, 1, errors);
    Graph g{router};
    const uint64_t h = g.track(0, 0, 0, 100);
    const uint64_t d = g.track(2, 30, 30, 100);  // x - y = 30 from (30, 0)
    g.cross(h, d, pt(30, 0));
    Found f = route_of(router, net(pt(10, 0), pt(80, 50)));
    ASSERT_FALSE(f.errors.has_error()) << f.errors.message;
    EXPECT_EQ(f.route.paths, (std::vector<Path>{{pt(10, 0), pt(30, 0), pt(80, 50)}}));
    EXPECT_EQ(f.tracks, (std::vector<uint64_t>{h, d}));
}

TEST_F(RouteSearchTest, RuleIndexOutOfRange) {
    ElectricalRouter router(mesh, vias, false, 1, errors);
    Graph g{router};
    g.track(0, 50, 0, 100);
    for (auto [s, e] : {std::pair<int64_t, int64_t>{2, 0}, {0, 2}, {-1, 0}, {0, -5}}) {
        Found f = route_of(router, net(pt(10, 50), pt(90, 50), s, e));
        expect_failed(f, "Routing layer index is out of range.");
    }
}

TEST_F(RouteSearchTest, UnreachableEndpointsNameTheirBlocker) {
    ElectricalMesh blocked = mesh;
    add_box_obstacle(blocked, 0, box(100000, 0, 100020, 100000));  // grown box x 99990 .. 100030
    ElectricalRouter router(blocked, vias, false, 1, errors);
    Graph g{router};
    g.track(0, 200000, 0, 300000);
    // Nothing at all near (1e5 - 5, 5e4): the obstacle is 5 units away, within 10 + 2 x 10.
    Found f = route_of(router, net(pt(99995, 50000), pt(10, 200000)));
    expect_failed(f, "Routing endpoint (0.99995, 0.5) cannot be reached: no track leaves it clear of the obstacle "
                     "at (1, 0) to (1.0002, 1).");
    // The end side, with nothing within reach.
    f = route_of(router, net(pt(10, 200000), pt(250000, 150000)));
    expect_failed(f, "Routing endpoint (2.5, 1.5) cannot be reached: no track runs through it.");
    // Another group's keep-out (its box grown by the spacing) names that group; the own one does not.
    router.current_group = 1;
    router.keepouts = {OwnMetalKeepout{4, 0, 249990, 149990, 250030, 150030, {}}};
    f = route_of(router, net(pt(10, 200000), pt(250000, 150000)));
    expect_failed(f, "Routing endpoint (2.5, 1.5) cannot be reached: no track leaves it clear of net 4's metal "
                     "at (2.5, 1.5) to (2.5002, 1.5002).");
    router.current_group = 4;
    f = route_of(router, net(pt(10, 200000), pt(250000, 150000)));
    expect_failed(f, "Routing endpoint (2.5, 1.5) cannot be reached: no track runs through it.");
    // A start failure comes first and an earlier error is kept.
    Found both;
    both.errors.error("earlier");
    router.find_route(both.route, net(pt(0, 0), pt(1, 1)), both.tracks, both.errors);
    EXPECT_EQ(both.errors.message, "earlier");
    EXPECT_TRUE(both.route.paths.empty());
}

// Whether `a` and `b` overlap with positive area, through the polygon booleans.
bool overlap_with_area(const Polygon& a, const Polygon& b) {
    for (const PolygonRings& piece : boolean_rings(RingsRefs{&a}, RingsRefs{&b}, boolean_intersection, GridSettings{1}))
        if (!exact_polygon_area(piece.vertices).is_zero()) return true;
    return false;
}

TEST(RouteSearchOnMesh, RoutesAroundObstaclesKeepTheirClearance) {
    // A wall across the middle with one gap; the route has to pass through it.
    ErrorHandler errors;
    const int64_t w = 1000, s = 1000;
    ElectricalMesh mesh({ElectricalRule{Layer{1, 0}, w, s}}, box(0, 0, 40000, 40000), 6, errors);
    const std::vector<Polygon> walls{box_polygon(box(19000, 0, 21000, 25000)),
                                     box_polygon(box(19000, 30000, 21000, 40000))};
    mesh.add_obstacles(Layer{1, 0}, walls, errors);
    const Vector2i start = pt(5000, 5000), end = pt(35000, 5000);
    mesh.add_target(start[0], start[1], errors);
    mesh.add_target(end[0], end[1], errors);
    mesh.build(errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    ElectricalRouter router(mesh, {}, false, 100, errors);
    router.build_tracks({start[0], end[0]}, {start[1], end[1]}, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    Found f = route_of(router, net(start, end));
    ASSERT_FALSE(f.errors.has_error()) << f.errors.message;
    ASSERT_EQ(f.route.paths.size(), 1u);
    const Path& path = f.route.paths[0];
    EXPECT_EQ(path.front(), start);
    EXPECT_EQ(path.back(), end);
    bool through_gap = false;
    for (size_t k = 0; k + 1 < path.size(); ++k) {
        const Vector2i& p = path[k];
        const Vector2i& q = path[k + 1];
        EXPECT_TRUE(p[0] == q[0] || p[1] == q[1]) << "Manhattan segments only";
        // The wire grown by the spacing overlaps no wall with positive area.
        const Ring foot = segment_footprint(p, q, w / 2 + s);
        const Polygon grown(PolygonRings{foot, {}}, 1);
        for (const Polygon& wall : walls) EXPECT_FALSE(overlap_with_area(grown, wall)) << k;
        if (std::min(p[0], q[0]) < 19000 && std::max(p[0], q[0]) > 21000)
            through_gap = p[1] == q[1] && p[1] > 25000 && p[1] < 30000;
    }
    EXPECT_TRUE(through_gap);
    // Every consecutive pair of tracks in the chain is linked by a crossing.
    for (size_t k = 0; k + 1 < f.tracks.size(); ++k) {
        const auto& others = router.crossing_tracks[f.tracks[k]];
        EXPECT_NE(std::find(others.begin(), others.end(), f.tracks[k + 1]), others.end()) << k;
    }
}

}  // namespace
}  // namespace tessel::test_electrical_route_search
