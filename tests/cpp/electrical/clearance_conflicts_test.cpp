// Clearance conflicts between the routes of different net groups: both directions of a pair with
// points inside the overlaps, same-group pairs, landings on own metal, unrouted nets, touching
// metal, the per-net metal handed back and a failing route.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/clearance_conflicts.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/route_metal.hpp"
#include "electrical_fixtures.hpp"

namespace tessel::test_clearance_conflicts {
namespace {

using test_support::box;
using test_support::box_polygon;
using test_support::hand_mesh;

// One rule of width 20000 and spacing 10000: a wire along y = c covers c +- 10000.
ElectricalMesh one_rule_mesh() {
    return hand_mesh({ElectricalRule{Layer{1, 0}, 20000, 10000}}, box(-500000, -500000, 500000, 500000),
                     {box(-500000, -500000, 500000, 500000)});
}

ElectricalRoute horizontal(int64_t y, int64_t x0 = 0, int64_t x1 = 100000) {
    ElectricalRoute route;
    route.paths.push_back({{{x0, y}}, {{x1, y}}});
    route.path_rules.push_back(0);
    return route;
}

// Fills the router's own-metal index from the nets, as the run's preparation does.
void index_own_metal(ElectricalRouter& router, const std::vector<ElectricalNet>& nets) {
    const size_t rules = router.mesh.rules.size();
    router.own_metal_polygons.assign(rules, {});
    router.own_metal_boxes.assign(rules, {});
    router.own_metal_groups.assign(rules, {});
    for (size_t i = 0; i < nets.size(); ++i)
        for (const auto& [rule, polygon] : nets[i].own_metal) {
            const size_t k = static_cast<size_t>(rule);
            router.own_metal_polygons[k].push_back(polygon);
            router.own_metal_boxes[k].push_back(polygon.bounds());
            router.own_metal_groups[k].push_back(router.group_of_net[i]);
        }
}

struct CheckResult {
    bool ok = false;
    std::vector<RuleMetal> metal;
    std::vector<ClearanceConflict> conflicts;
};

CheckResult check(const ElectricalMesh& mesh, const std::vector<ElectricalNet>& nets,
                  const std::vector<ElectricalRoute>& routes, const std::vector<int64_t>& groups, bool index = true) {
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 100, errors);
    router.group_of_net = groups;
    if (index) index_own_metal(router, nets);
    CheckResult run;
    run.conflicts = {{9, 9, 9, 9}};  // emptied first
    run.ok = router.clearance_conflicts(nets, errors, routes, run.metal, run.conflicts);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return run;
}

TEST(ElectricalClearanceConflicts, PairsOfDifferentGroups) {
    const ElectricalMesh mesh = one_rule_mesh();
    // Net 0 covers y -10000..10000, grown to 20000; net 1 at 25000 covers 15000..35000, grown down
    // to 5000. Each hits the other, each at its own overlap.
    const ElectricalRoute low = horizontal(0);
    struct Case {
        const char* name;
        int64_t other_y;
        std::vector<int64_t> groups;
        std::vector<ClearanceConflict> conflicts;
    };
    const std::vector<Case> cases = {
        {"both directions", 25000, {0, 1}, {{0, 1, 50000, 17500}, {1, 0, 50000, 7500}}},
        {"same group", 25000, {3, 3}, {}},
        {"metal only touching after growing", 30000, {0, 1}, {}},
        {"one unit inside the spacing", 29900, {0, 1}, {{0, 1, 50000, 19950}, {1, 0, 50000, 9950}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckResult run = check(mesh, {ElectricalNet{}, ElectricalNet{}}, {low, horizontal(c.other_y)}, c.groups);
        EXPECT_TRUE(run.ok);
        EXPECT_EQ(run.conflicts, c.conflicts);
    }
}

TEST(ElectricalClearanceConflicts, UnroutedNetIsHitThroughItsOwnMetal) {
    const ElectricalMesh mesh = one_rule_mesh();
    std::vector<ElectricalNet> nets(3);
    nets[0].own_metal = {{0, box_polygon(box(40000, 15000, 60000, 30000))}};
    // Net 2 is unrouted too and far away: it neither offends nor is hit.
    nets[2].own_metal = {{0, box_polygon(box(300000, 300000, 310000, 310000))}};
    const CheckResult run = check(mesh, nets, {ElectricalRoute{}, horizontal(0), ElectricalRoute{}}, {0, 1, 2});
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.conflicts, (std::vector<ClearanceConflict>{{1, 0, 50000, 17500}}));
    ASSERT_EQ(run.metal.size(), 3u);
    ASSERT_EQ(run.metal[0].size(), 1u);
    ASSERT_EQ(run.metal[0][0].size(), 1u);
    EXPECT_EQ(run.metal[0][0][0].bounds(), box(40000, 15000, 60000, 30000));
    ASSERT_EQ(run.metal[1][0].size(), 1u);
    EXPECT_EQ(run.metal[1][0][0].bounds(), box(0, -10000, 100000, 10000));
}

// Net 0's wire runs onto its pad, which lies 5000 from net 1's pad (closer than the spacing).
TEST(ElectricalClearanceConflicts, LandingOnOwnMetalIsNoConflict) {
    const ElectricalMesh mesh = one_rule_mesh();
    std::vector<ElectricalNet> nets(2);
    nets[0].own_metal = {{0, box_polygon(box(90000, -15000, 120000, 15000))}};
    nets[1].own_metal = {{0, box_polygon(box(125000, -15000, 140000, 15000))}};
    struct Case {
        const char* name;
        int64_t wire_end;
        bool index;
        std::vector<ClearanceConflict> conflicts;
    };
    const std::vector<Case> cases = {
        {"landing on the pad", 120000, true, {}},
        // Without the index the landing counts as bare wire: grown, it reaches x 130000.
        {"own metal not indexed", 120000, false, {{0, 1, 127500, 0}}},
        // Past the pad the wire itself comes within the spacing: only that piece, grown from x 110000
        // to 140000, offends.
        {"running past the pad", 130000, true, {{0, 1, 132500, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckResult run = check(mesh, nets, {horizontal(0, 0, c.wire_end), ElectricalRoute{}}, {0, 1}, c.index);
        EXPECT_TRUE(run.ok);
        EXPECT_EQ(run.conflicts, c.conflicts);
        ASSERT_EQ(run.metal[0][0].size(), 2u);  // the wire, then the pad
    }
}

TEST(ElectricalClearanceConflicts, ViaFootprintsCountAsRouteMetal) {
    const ElectricalMesh mesh = one_rule_mesh();
    ErrorHandler errors;
    ElectricalRouter router(mesh, {ElectricalVia{1, 1, 20000, 20000}}, false, 100, errors);
    router.group_of_net = {0, 1};
    ElectricalRoute with_via = horizontal(0);
    // The via covers x 80000..120000 and y up to 20000, grown 30000; net 1's wire covers x 90000..150000
    // and y 25000..45000, grown down to 15000.
    with_via.vias = {{100000, 0, 0}};
    std::vector<RuleMetal> metal;
    std::vector<ClearanceConflict> conflicts;
    ASSERT_TRUE(router.clearance_conflicts({ElectricalNet{}, ElectricalNet{}}, errors,
                                           {with_via, horizontal(35000, 90000, 150000)}, metal, conflicts));
    EXPECT_EQ(conflicts, (std::vector<ClearanceConflict>{{0, 1, 110000, 27500}, {1, 0, 100000, 17500}}));
}

TEST(ElectricalClearanceConflicts, HeldErrorStopsTheCheck) {
    const ElectricalMesh mesh = one_rule_mesh();
    ErrorHandler clean;
    ElectricalRouter router(mesh, {}, false, 100, clean);
    router.group_of_net = {0, 1};
    ErrorHandler errors;
    errors.error("earlier failure");
    std::vector<RuleMetal> metal;
    std::vector<ClearanceConflict> conflicts = {{1, 2, 3, 4}};
    EXPECT_FALSE(router.clearance_conflicts({ElectricalNet{}, ElectricalNet{}}, errors,
                                            {horizontal(0), horizontal(25000)}, metal, conflicts));
    EXPECT_TRUE(conflicts.empty());
    EXPECT_EQ(errors.message, "earlier failure");
}

TEST(ElectricalClearanceConflicts, AnUndrawableRouteFailsTheCheck) {
    const ElectricalMesh mesh = one_rule_mesh();
    ErrorHandler errors;
    ElectricalRouter router(mesh, {}, false, 100, errors);
    router.group_of_net = {0, 1};
    std::vector<RuleMetal> metal;
    std::vector<ClearanceConflict> conflicts = {{1, 2, 3, 4}};
    EXPECT_FALSE(router.clearance_conflicts({ElectricalNet{}, ElectricalNet{}}, errors,
                                            {horizontal(0), horizontal(0, 0, std::numeric_limits<int64_t>::max() - 5)},
                                            metal, conflicts));
    EXPECT_EQ(errors.message, "Path coordinates are not finite or exceed the integer range.");
    EXPECT_TRUE(conflicts.empty());
}

// A field of short wires in both directions on two rules, with pads at some ends and a few nets
// sharing a group; many pairs near each other, many far apart.
struct WireField {
    ElectricalMesh mesh =
        hand_mesh({ElectricalRule{Layer{1, 0}, 20000, 10000}, ElectricalRule{Layer{2, 0}, 10000, 5000}},
                  box(-500000, -500000, 500000, 500000), {box(-500000, -500000, 500000, 500000)});
    std::vector<ElectricalNet> nets;
    std::vector<ElectricalRoute> routes;
    std::vector<int64_t> groups;

    explicit WireField(uint64_t seed, size_t count = 40) {
        std::mt19937_64 random(seed);
        auto coordinate = [&] { return int64_t(random() % 600000) - 300000; };
        for (size_t i = 0; i < count; ++i) {
            const int64_t x = coordinate(), y = coordinate(), length = 20000 + int64_t(random() % 150000);
            const bool along_x = random() % 2 == 0;
            ElectricalRoute route;
            if (random() % 5 != 0) {  // some nets stay unrouted, present through their pads only
                route.paths.push_back({{{x, y}}, along_x ? Vector2i{{x + length, y}} : Vector2i{{x, y + length}}});
                route.path_rules.push_back(int64_t(random() % 2));
            }
            ElectricalNet net;
            if (random() % 2 == 0)
                net.own_metal.emplace_back(int64_t(random() % 2),
                                           box_polygon(box(x - 15000, y - 15000, x + 15000, y + 15000)));
            nets.push_back(std::move(net));
            routes.push_back(std::move(route));
            groups.push_back(random() % 6 == 0 && i > 0 ? groups[i - 1] : int64_t(i));
        }
    }
};

// Every direction of every pair asked in the full check's order: what the index may not miss.
std::vector<ClearanceConflict> every_pair(const ClearanceCheck& check, size_t n, bool pairs_only) {
    std::vector<ClearanceConflict> out;
    for (size_t a = 0; a < n; ++a)
        for (size_t b = a + 1; b < n; ++b) {
            const auto forward = check.direction(a, b);
            if (forward) out.push_back(*forward);
            if (forward && pairs_only) continue;
            if (const auto backward = check.direction(b, a)) out.push_back(*backward);
        }
    return out;
}

TEST(ElectricalClearanceConflicts, TheIndexedCheckFindsWhatAskingEveryPairFinds) {
    for (uint64_t seed : {1, 2, 3, 4}) {
        SCOPED_TRACE(seed);
        WireField field(seed);
        ErrorHandler errors;
        ElectricalRouter router(field.mesh, {}, false, 100, errors);
        router.group_of_net = field.groups;
        index_own_metal(router, field.nets);
        ClearanceCheck check(router, field.nets);
        ASSERT_TRUE(check.prepare(field.routes, errors)) << errors.message;
        const std::vector<ClearanceConflict> all = check.conflicts();
        EXPECT_GT(all.size(), 4u) << "the field should crowd some nets";
        EXPECT_EQ(all, every_pair(check, field.nets.size(), false));
        EXPECT_EQ(check.conflicts(true), every_pair(check, field.nets.size(), true));
    }
}

// A route taken away changes only the records that involve its net, exactly as a check of the
// routes without it finds them; its metal becomes its own metal alone.
TEST(ElectricalClearanceConflicts, DroppingARouteEqualsCheckingWithoutIt) {
    WireField field(5);
    ErrorHandler errors;
    ElectricalRouter router(field.mesh, {}, false, 100, errors);
    router.group_of_net = field.groups;
    index_own_metal(router, field.nets);
    ClearanceCheck check(router, field.nets);
    ASSERT_TRUE(check.prepare(field.routes, errors));
    std::vector<ElectricalRoute> without = field.routes;
    for (size_t d : {size_t{3}, size_t{0}, size_t{17}}) {
        SCOPED_TRACE(d);
        check.drop_route(d);
        without[d] = ElectricalRoute{};
        ClearanceCheck fresh(router, field.nets);
        ASSERT_TRUE(fresh.prepare(without, errors));
        EXPECT_EQ(check.conflicts(), fresh.conflicts());
        ASSERT_EQ(check.metal()[d].size(), 2u);
        size_t own = 0;
        for (const auto& list : check.metal()[d]) own += list.size();
        EXPECT_EQ(own, field.nets[d].own_metal.size());
    }
}

}  // namespace
}  // namespace tessel::test_clearance_conflicts
