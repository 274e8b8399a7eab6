// The bundle router on built meshes: parallel member wires at whole pitches, checked against an
// independent clearance test, the row axis and corridor of the middle search, group ids, and every
// refusal that a row of pads can provoke.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/grid.hpp"
#include "electrical/bundle_routing.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical_fixtures.hpp"
#include "geometry/boolean_operation.hpp"
#include "layout/polygon_sets.hpp"

namespace tessel::test_bundle_routing {
namespace {

using test_support::box;
using test_support::box_polygon;

using Path = std::vector<Vector2i>;

Vector2i pt(int64_t x, int64_t y) { return {{x, y}}; }

// Width 1000 and spacing 1000: the pitch is 2000.
constexpr int64_t width = 1000;
constexpr int64_t spacing = 1000;
constexpr int64_t pitch = width + spacing;

ElectricalNet net(const Vector2i& start, const Vector2i& end, int64_t start_rule = 0, int64_t end_rule = 0) {
    ElectricalNet n;
    n.start = start;
    n.end = end;
    n.start_rule = start_rule;
    n.end_rule = end_rule;
    return n;
}

// One routing problem: a mesh over 0..40000 (one cell unless refined to `depth`) with every endpoint as a target, the
// given obstacles per rule, and the router over it.
struct Bundle {
    std::vector<ElectricalRule> rules{{Layer{1, 0}, width, spacing}};
    std::vector<std::vector<Box2i>> obstacles;  // per rule, as drawn
    std::vector<ElectricalVia> vias;
    std::vector<ElectricalNet> nets;
    bool diagonal = false;
    uint32_t depth = 0;

    std::vector<ElectricalRoute> routes;
    ErrorHandler errors;
    int32_t row_axis_after = 0;
    bool bundle_mode_after = true;
    bool mask_empty_after = false;
    std::vector<int64_t> groups;

    void run() {
        ElectricalMesh mesh(rules, box(0, 0, 40000, 40000), depth, errors);
        for (size_t r = 0; r < obstacles.size(); ++r) {
            std::vector<Polygon> drawn;
            for (const Box2i& b : obstacles[r]) drawn.push_back(box_polygon(b));
            mesh.add_obstacles(rules[r].layer, drawn, errors);
        }
        for (const ElectricalNet& n : nets) {
            mesh.add_target(n.start[0], n.start[1], errors);
            mesh.add_target(n.end[0], n.end[1], errors);
        }
        mesh.build(errors);
        ASSERT_FALSE(errors.has_error()) << errors.message;
        ElectricalRouter router(mesh, vias, diagonal, 100, errors);
        ASSERT_FALSE(errors.has_error()) << errors.message;
        routes = {ElectricalRoute{{{pt(1, 1), pt(2, 2)}}, {0}, {}}};  // replaced in every case
        route_electrical_bundle(routes, router, nets, errors);
        row_axis_after = router.row_axis;
        bundle_mode_after = router.bundle_mode;
        mask_empty_after = router.bundle_mask.empty();
        groups = router.group_of_net;
    }
};

// A row of three pads spread along x at y = 2000, arriving in the same order at y = 36000 but
// 10000 further right, so that the bundle has to jog sideways inside its corridor.
std::vector<ElectricalNet> row_along_x() {
    return {net(pt(16000, 2000), pt(26000, 36000)), net(pt(18000, 2000), pt(28000, 36000)),
            net(pt(20000, 2000), pt(30000, 36000))};
}

// The same row turned a quarter: spread along y, running along x.
std::vector<ElectricalNet> row_along_y() {
    return {net(pt(2000, 20000), pt(36000, 10000)), net(pt(2000, 22000), pt(36000, 12000)),
            net(pt(2000, 18000), pt(36000, 8000))};
}

// The metal of a path, built here without the router: the box of every segment grown by half the
// width (corners of right-angle turns are covered by both neighbouring boxes).
std::vector<Polygon> wire_boxes(const Path& path, int64_t grow) {
    std::vector<Polygon> boxes;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const Vector2i& p = path[i];
        const Vector2i& q = path[i + 1];
        boxes.push_back(box_polygon(box(std::min(p[0], q[0]) - grow, std::min(p[1], q[1]) - grow,
                                        std::max(p[0], q[0]) + grow, std::max(p[1], q[1]) + grow)));
    }
    return boxes;
}

// Distance between two segments' centre lines, in floating point: zero when they cross, else the
// smallest distance from an end of one to the other.
double segment_distance(const Vector2i& a, const Vector2i& b, const Vector2i& c, const Vector2i& d) {
    auto point_to_segment = [](const Vector2i& p, const Vector2i& q0, const Vector2i& q1) {
        const double dx = double(q1[0] - q0[0]), dy = double(q1[1] - q0[1]);
        const double length2 = dx * dx + dy * dy;
        double t = length2 == 0 ? 0 : ((double(p[0] - q0[0])) * dx + double(p[1] - q0[1]) * dy) / length2;
        t = std::clamp(t, 0.0, 1.0);
        return std::hypot(double(p[0]) - (double(q0[0]) + t * dx), double(p[1]) - (double(q0[1]) + t * dy));
    };
    auto side = [](const Vector2i& p, const Vector2i& q, const Vector2i& r) {
        const double cross = double(q[0] - p[0]) * double(r[1] - p[1]) - double(q[1] - p[1]) * double(r[0] - p[0]);
        return (cross > 0) - (cross < 0);
    };
    if (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0) return 0;
    return std::min({point_to_segment(a, c, d), point_to_segment(b, c, d), point_to_segment(c, a, b),
                     point_to_segment(d, a, b)});
}

// The line constant of an axis-parallel leg across its direction, and whether it runs along x.
struct Leg {
    bool along_x;
    int64_t across;
};
Leg leg_of(const Vector2i& p, const Vector2i& q) {
    EXPECT_TRUE(p[0] == q[0] || p[1] == q[1]) << "a leg of a Manhattan bundle is axis-parallel";
    return p[1] == q[1] ? Leg{true, p[1]} : Leg{false, p[0]};
}

// Every member keeps the middle member's shape, one pitch per position apart on every leg, and
// metal of neighbouring members keeps the spacing.
void expect_parallel(const Bundle& b, const std::vector<size_t>& row_order) {
    ASSERT_EQ(b.routes.size(), b.nets.size());
    for (size_t i = 0; i < b.nets.size(); ++i) {
        SCOPED_TRACE(i);
        const ElectricalRoute& r = b.routes[i];
        ASSERT_EQ(r.paths.size(), 1u);
        EXPECT_TRUE(r.vias.empty());
        EXPECT_EQ(r.path_rules, std::vector<int64_t>{0});
        ASSERT_GE(r.paths[0].size(), 2u);
        EXPECT_EQ(r.paths[0].front(), b.nets[i].start);
        EXPECT_EQ(r.paths[0].back(), b.nets[i].end);
    }
    const size_t legs = b.routes[row_order[0]].paths[0].size() - 1;
    for (size_t k = 0; k + 1 < row_order.size(); ++k) {
        const Path& a = b.routes[row_order[k]].paths[0];
        const Path& c = b.routes[row_order[k + 1]].paths[0];
        ASSERT_EQ(a.size(), c.size());
        ASSERT_EQ(a.size() - 1, legs);
        for (size_t l = 0; l < legs; ++l) {
            const Leg la = leg_of(a[l], a[l + 1]);
            const Leg lc = leg_of(c[l], c[l + 1]);
            EXPECT_EQ(la.along_x, lc.along_x);
            EXPECT_EQ(std::abs(la.across - lc.across), pitch) << "leg " << l;
        }
        // Grown by the spacing, one member's wire may touch its neighbour's but not overlap it.
        const GridSettings settings{100, 500};
        const std::vector<Polygon> overlap = boolean_polygons(wire_boxes(a, width / 2 + spacing),
                                                              wire_boxes(c, width / 2), boolean_intersection, settings);
        EXPECT_TRUE(overlap.empty());
        // With one unit more they would touch somewhere: the wires are exactly one pitch apart.
        const std::vector<Polygon> closer = boolean_polygons(
            wire_boxes(a, width / 2 + spacing + 100), wire_boxes(c, width / 2), boolean_intersection, settings);
        EXPECT_FALSE(closer.empty());
    }
}

TEST(BundleRouting, RowAlongXRunsAsParallelWires) {
    Bundle b;
    b.nets = row_along_x();
    b.run();
    ASSERT_FALSE(b.errors.has_error()) << b.errors.message;
    expect_parallel(b, {0, 1, 2});
    // The middle path jogs 10000 to the right. Its search starts and ends a fan-out (one pitch plus
    // the bundle's half width, 4000) inside the rows and may turn only another half width (2000)
    // further in, so that the outer members still have room for their corners.
    const Path& middle = b.routes[1].paths[0];
    EXPECT_GE(middle.size(), 4u);
    for (size_t i = 1; i + 1 < middle.size(); ++i) {
        EXPECT_GE(middle[i][1], 2000 + 4000 + 2000);
        EXPECT_LE(middle[i][1], 36000 - 4000 - 2000);
    }
    EXPECT_EQ(middle[1][0], 18000);  // leaves straight up, across its row
    EXPECT_EQ(b.groups, (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(b.row_axis_after, -1);
    EXPECT_FALSE(b.bundle_mode_after);
    EXPECT_TRUE(b.mask_empty_after);
}

TEST(BundleRouting, RowAlongYRunsAsParallelWires) {
    Bundle b;
    b.nets = row_along_y();
    b.run();
    ASSERT_FALSE(b.errors.has_error()) << b.errors.message;
    // Sorted along y: net 2 (18000), net 0 (20000), net 1 (22000); net 0 is the middle member.
    expect_parallel(b, {2, 0, 1});
    EXPECT_EQ(b.routes[0].paths[0][1][1], 20000);  // leaves along x, across its row
    EXPECT_EQ(b.groups, (std::vector<int64_t>{0, 1, 2}));
}

TEST(BundleRouting, EvenBundleSearchesTheUpperMiddle) {
    // Four members at -2, -1, 0 and +1 pitches from the one at sorted position 2: K = 2, so the
    // fan-out is one pitch plus two (6000) and the middle path leaves from x = 20000.
    Bundle b;
    b.nets = {net(pt(22000, 2000), pt(22000, 36000)), net(pt(16000, 2000), pt(16000, 36000)),
              net(pt(20000, 2000), pt(20000, 36000)), net(pt(18000, 2000), pt(18000, 36000))};
    b.run();
    ASSERT_FALSE(b.errors.has_error()) << b.errors.message;
    expect_parallel(b, {1, 3, 2, 0});
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(b.routes[i].paths[0].size(), 2u) << "straight across";
}

TEST(BundleRouting, NothingToRouteIsNoError) {
    Bundle b;
    b.run();
    EXPECT_TRUE(b.routes.empty());
    EXPECT_EQ(b.errors.level, ErrorHandler::none);
}

TEST(BundleRouting, RefusesWhatIsNoBundle) {
    struct Case {
        const char* name;
        std::vector<ElectricalNet> nets;
        std::string message;
    };
    std::vector<ElectricalNet> other_layer = row_along_x();
    other_layer[2].end_rule = 1;
    std::vector<ElectricalNet> not_in_row = row_along_x();
    not_in_row[1].start = pt(18000, 2200);
    std::vector<ElectricalNet> reversed = row_along_x();
    std::swap(reversed[0].end, reversed[2].end);
    std::vector<ElectricalNet> wider_at_end = row_along_x();
    wider_at_end[2].end = pt(32000, 36000);
    std::vector<ElectricalNet> half_pitch = {net(pt(17000, 2000), pt(27000, 36000)),
                                            net(pt(18000, 2000), pt(28000, 36000))};
    // Fan-out 4000 at each end needs more than 8000 of run.
    std::vector<ElectricalNet> short_run = {net(pt(16000, 2000), pt(16000, 10000)),
                                            net(pt(18000, 2000), pt(18000, 10000)),
                                            net(pt(20000, 2000), pt(20000, 10000))};
    // Room to fan out, but the middle search's run of 200 is shorter than the bundle's half width.
    std::vector<ElectricalNet> barely_past = short_run;
    for (ElectricalNet& n : barely_past) n.end[1] = 10200;
    std::vector<ElectricalNet> long_enough = short_run;
    for (ElectricalNet& n : long_enough) n.end[1] = 12000;
    const std::vector<Case> cases{
        {"other layer", other_layer, "Every member of a bundle must start and end on the same layers."},
        {"not in a row", not_in_row, "A bundle's members must line up at each end, sharing one coordinate there."},
        {"order reversed", reversed,
         "A bundle's members must be arranged the same way at both ends; these are ordered or spaced differently "
         "where they arrive."},
        {"spaced differently", wider_at_end,
         "A bundle's members must be arranged the same way at both ends; these are ordered or spaced differently "
         "where they arrive."},
        {"half a pitch", half_pitch, "A bundle's members must be spaced a whole number of tracks apart."},
        {"too short", short_run,
         "A bundle is too wide for how far it runs: its members need room to fan out at each end before the route "
         "may turn."},
        {"run shorter than the bundle", barely_past,
         "A bundle turns too soon after leaving its row: a run shorter than the bundle is wide cannot carry every "
         "member around the corner."},
        {"just long enough", long_enough, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bundle b;
        b.rules.push_back({Layer{2, 0}, width, spacing});
        b.nets = c.nets;
        b.run();
        EXPECT_EQ(b.errors.message, c.message);
        EXPECT_EQ(b.routes.empty(), !c.message.empty());
        EXPECT_EQ(b.row_axis_after, -1);
        EXPECT_FALSE(b.bundle_mode_after);
    }
}

TEST(BundleRouting, RefusesAMiddleRouteThroughAVia) {
    // A wall across the whole area on rule 0 between the rows; rule 1 is free, so the middle member
    // could only pass by changing layer, which members offset across cannot follow.
    Bundle b;
    b.rules.push_back({Layer{2, 0}, width, spacing});
    b.obstacles = {{box(0, 18000, 40000, 20000)}, {}};
    b.vias = {ElectricalVia{0b11, 0b11, 500, 500}};
    b.nets = row_along_x();
    b.run();
    EXPECT_EQ(b.errors.message,
              "A bundle cannot change layer yet: offsetting its members around a via would move them along the "
              "bundle rather than across it.");
    EXPECT_TRUE(b.routes.empty());
}

TEST(BundleRouting, MiddleSearchFailureEndsTheRun) {
    // The wall without a second layer: nothing to route around; the search's own message stands.
    Bundle b;
    b.obstacles = {{box(0, 18000, 40000, 20000)}};
    b.nets = row_along_x();
    b.run();
    EXPECT_EQ(b.errors.message, "No electrical route found between the given endpoints.");
    EXPECT_TRUE(b.routes.empty());
    EXPECT_FALSE(b.bundle_mode_after);
    EXPECT_TRUE(b.mask_empty_after);
}

TEST(BundleRouting, RefusesPadsReachingOverAnotherMember) {
    // Net 0's pad stretches sideways over net 1's start: net 1's wire runs through it. Pads are
    // own metal, not obstacles of the mesh, so only the final metal check sees it.
    Bundle b;
    b.nets = row_along_x();
    b.nets[0].own_metal.push_back({0, box_polygon(box(15000, 1000, 18600, 3000))});
    b.run();
    EXPECT_EQ(b.errors.message,
              "A bundle's route runs over one of its own members' pads. The pads are kept out of the mesh so they "
              "do not block the bundle, so a bundle cannot presently pass through the row it starts from.");
    EXPECT_TRUE(b.routes.empty());
}

TEST(BundleRouting, PadsLengthenTheFanOut) {
    // A pad reaching 5000 into the run pushes the fan-out from 4000 to 9000: a run of 17000 then no
    // longer leaves room at both ends, while one of 23000 does and turns only beyond the pad and
    // the bundle's half width.
    for (const auto& [end_y, message] :
         std::vector<std::pair<int64_t, std::string>>{{19000, "A bundle is too wide for how far it runs: its "
                                                               "members need room to fan out at each end before "
                                                               "the route may turn."},
                                                      {25000, ""}}) {
        SCOPED_TRACE(end_y);
        Bundle b;
        b.nets = {net(pt(16000, 2000), pt(18000, end_y)), net(pt(18000, 2000), pt(20000, end_y))};
        b.nets[0].own_metal.push_back({0, box_polygon(box(15500, 1500, 16500, 7000))});
        b.run();
        EXPECT_EQ(b.errors.message, message);
        if (!message.empty()) continue;
        const Path& middle = b.routes[1].paths[0];
        for (size_t i = 1; i + 1 < middle.size(); ++i) EXPECT_GE(middle[i][1], 2000 + 9000 + 2000);
    }
}

TEST(BundleRouting, DiagonalLegsMoveByWholeDiagonalTracks) {
    // Far enough apart for the middle member to cut the corner with a 45-degree leg; the members'
    // diagonal legs then lie one diagonal track step apart (at least a pitch measured across).
    Bundle b;
    b.diagonal = true;
    b.nets = {net(pt(8000, 2000), pt(26000, 36000)), net(pt(10000, 2000), pt(28000, 36000)),
              net(pt(12000, 2000), pt(30000, 36000))};
    b.run();
    ASSERT_FALSE(b.errors.has_error()) << b.errors.message;
    ASSERT_EQ(b.routes.size(), 3u);
    const Path& middle = b.routes[1].paths[0];
    bool diagonal_leg = false;
    for (size_t i = 0; i + 1 < middle.size(); ++i)
        diagonal_leg = diagonal_leg || (middle[i][0] != middle[i + 1][0] && middle[i][1] != middle[i + 1][1]);
    ASSERT_TRUE(diagonal_leg) << "the case is meant to exercise a 45-degree leg";
    for (size_t i = 0; i < 3; ++i) {
        const Path& path = b.routes[i].paths[0];
        ASSERT_EQ(path.size(), middle.size());
        EXPECT_EQ(path.front(), b.nets[i].start);
        EXPECT_EQ(path.back(), b.nets[i].end);
        for (size_t l = 0; l + 1 < path.size(); ++l) {
            // Same direction as the middle member's leg: parallel, and not reversed.
            const int64_t mx = middle[l + 1][0] - middle[l][0], my = middle[l + 1][1] - middle[l][1];
            const int64_t px = path[l + 1][0] - path[l][0], py = path[l + 1][1] - path[l][1];
            EXPECT_EQ(__int128(mx) * py - __int128(my) * px, 0) << "member " << i << " leg " << l;
            EXPECT_GT(__int128(mx) * px + __int128(my) * py, 0) << "member " << i << " leg " << l;
        }
    }
    // Neighbouring members' centre lines keep at least a pitch everywhere, so their metal keeps
    // the spacing; and not much more than that, so the bundle stays tight.
    for (const auto& [a, c] : std::vector<std::pair<size_t, size_t>>{{0, 1}, {1, 2}}) {
        const Path& p = b.routes[a].paths[0];
        const Path& q = b.routes[c].paths[0];
        double nearest = 1e18;
        for (size_t i = 0; i + 1 < p.size(); ++i)
            for (size_t j = 0; j + 1 < q.size(); ++j)
                nearest = std::min(nearest, segment_distance(p[i], p[i + 1], q[j], q[j + 1]));
        EXPECT_GE(nearest, double(pitch) - 1e-6);
        EXPECT_LE(nearest, double(pitch) + 2 * 100);
    }
}

TEST(BundleRouting, RefusesAMemberThatLeavesItsRowIntoAnObstacle) {
    // An obstacle beside net 2's pad, inside the fan-out that the middle search never sees (the
    // refined mesh keeps it in a cell the middle member's search does not enter): only net 2's own
    // wire comes too close to it.
    for (const auto& [obstacle, message] : std::vector<std::pair<Box2i, std::string>>{
             {box(21200, 3000, 22000, 4000),
              "A bundle member runs into an obstacle the centre of the bundle cleared: its corner reaches past "
              "the room the centre was checked for."},
             {box(21600, 3000, 22000, 4000), ""}}) {
        SCOPED_TRACE(obstacle.min[0]);
        Bundle b;
        b.depth = 3;
        b.obstacles = {{obstacle}};
        b.nets = row_along_x();
        b.run();
        EXPECT_EQ(b.errors.message, message);
        EXPECT_EQ(b.routes.empty(), !message.empty());
    }
}

}  // namespace
}  // namespace tessel::test_bundle_routing
