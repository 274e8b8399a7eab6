// The description of the nearest blocker around a point: obstacles and other groups' keep-outs
// within reach, their own boxes, and which one wins at equal distance.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_messages.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical_fixtures.hpp"

namespace tessel::test_blocker_description {
namespace {

using test_support::add_box_obstacle;
using test_support::box;
using test_support::box_polygon;
using test_support::fill_buckets;
using test_support::hand_mesh;

// Each pair holds a rule index and a polygon on that rule. The endpoints keep their defaults,
// since these cases only use the net's metal.
ElectricalNet net_with(std::vector<std::pair<int64_t, Polygon>> metal) {
    ElectricalNet net;
    net.own_metal = std::move(metal);
    return net;
}

TEST(ElectricalBlockerDescription, NamesTheNearestShapeWithinReach) {
    // Width 10, spacing 5: the reach is 20. Obstacle 100..200 square; net 1 (group 1) has a pad at
    // 214..314 on rule 0, net 2 (group 2) one at 100..200 on rule 1 right under the obstacle.
    const std::string obstacle = blocker_text(obstacle_name, box(100, 100, 200, 200));
    const std::string pad = blocker_text(group_metal_name(1), box(214, 100, 314, 200));
    struct Case {
        const char* name;
        Vector2i point;
        int64_t rule;
        int64_t current_group;
        // The whole expected description; empty means that no blocker may be reported.
        std::string text;
    };
    // Gaps run from the point to the shape as drawn, not to the box grown by the spacing. From x =
    // 80 the gap to the obstacle is 100 - 80 = 20, just within reach; from 79 it is 21, although
    // the grown edge at 95 lies inside the window 59..99. From 75 the window ends at 95 and only
    // touches. Between the shapes, 207 is 7 from both 200 and 214, while 209 is 9 from the
    // obstacle and 5 from the pad.
    const std::vector<Case> cases = {
        {"inside the obstacle", {{150, 150}}, 0, 0, obstacle},
        {"gap equal to the reach", {{80, 150}}, 0, 0, obstacle},
        {"grown box in the window, gap past the reach", {{79, 150}}, 0, 0, ""},
        {"grown box only touching the window", {{75, 150}}, 0, 0, ""},
        {"equal gaps: the obstacle is offered first", {{207, 150}}, 0, 0, obstacle},
        {"nearer to the other group's pad", {{209, 150}}, 0, 0, pad},
        {"inside the pad", {{250, 150}}, 0, 0, pad},
        {"the pad of the group being routed is no blocker", {{250, 150}}, 0, 1, ""},
        {"rule 1 sees only its own keep-outs", {{150, 150}}, 1, 0, blocker_text(group_metal_name(2), box(100, 100, 200, 200))},
        {"rule out of range", {{150, 150}}, 2, 0, ""},
    };
    // The same table must hold with and without buckets, so an answer cannot depend on how the
    // obstacles are looked up.
    for (const bool buckets : {false, true}) {
        ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 10, 5}, ElectricalRule{Layer{2, 0}, 10, 5}},
                                        box(0, 0, 1000, 1000), {box(0, 0, 1000, 1000)});
        add_box_obstacle(mesh, 0, box(100, 100, 200, 200));
        if (buckets) fill_buckets(mesh, 8);
        ErrorHandler errors;
        ElectricalRouter router(mesh, {}, false, 1, errors);
        // The index is the net, the value its group. Net 0 has no metal, so with group 0 as the
        // current one both pads belong to other groups.
        router.group_of_net = {0, 1, 2};
        router.reserve_own_metal(std::vector<ElectricalNet>{
            net_with({}), net_with({{0, box_polygon(box(214, 100, 314, 200))}}),
            net_with({{1, box_polygon(box(100, 100, 200, 200))}})});
        for (const Case& c : cases) {
            // One router serves all cases, so the group is set before each query; otherwise the
            // previous case's group would carry over.
            router.current_group = c.current_group;
            EXPECT_EQ(router.describe_blocker(c.point[0], c.point[1], c.rule), c.text)
                << c.name << (buckets ? " (buckets)" : "");
        }
    }
}

// Here 100000 internal units read as one user unit, so 1000000 prints as 10. The text gives the
// box as drawn: grown by the spacing of 500, its left edge would be 999500, or 9.995.
TEST(ElectricalBlockerDescription, ReadsInUserUnits) {
    ElectricalMesh mesh = hand_mesh({ElectricalRule{Layer{1, 0}, 1000, 500}}, box(-2000000, -2000000, 2000000, 2000000),
                                    {box(-2000000, -2000000, 2000000, 2000000)});
    add_box_obstacle(mesh, 0, box(1000000, 200000, 1200000, 400000));
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 100, errors);
    EXPECT_EQ(router.describe_blocker(1100000, 300000, 0), "the obstacle at (10, 2) to (12, 4)");
}

}  // namespace
}  // namespace tessel::test_blocker_description
