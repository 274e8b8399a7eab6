// Grouping of nets by touching own metal, against hand-made layouts and a brute-force oracle.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "electrical/electrical_net_groups.hpp"
#include "geometry/polygon_intersection.hpp"
#include "layout/polygon.hpp"

namespace tessel::test_net_grouping {
namespace {

// Corners run counterclockwise and there are no holes. Callers pass x0 < x1 and y0 < y1, so the
// box has a positive area.
Polygon box_polygon(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return Polygon(PolygonRings{Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {}}, 1);
}

// The vertices are taken in the order given; the callers here list them counterclockwise, as
// box_polygon does.
Polygon triangle(Vector2i a, Vector2i b, Vector2i c) { return Polygon(PolygonRings{Ring{a, b, c}, {}}, 1); }

// The first member of each pair is the rule index: metal joins two nets only where these are
// equal. An empty list gives a net without metal, which stays in a group of its own.
ElectricalNet net_with(std::vector<std::pair<int64_t, Polygon>> metal) {
    ElectricalNet net;
    net.own_metal = std::move(metal);
    return net;
}

TEST(NetGrouping, Layouts) {
    using Groups = std::vector<int64_t>;
    struct Case {
        const char* name;
        std::vector<ElectricalNet> nets;
        // Entry i is the expected group id of net i, namely the smallest net index in its group.
        Groups groups;
    };
    // In "boxes only" the facing edges lie on x + y = 10 and x + y = 11, although the bounding
    // boxes share (1, 1) .. (10, 10).
    const std::vector<Case> cases = {
        {"no nets", {}, {}},
        {"edge contact",
         {net_with({{0, box_polygon(0, 0, 10, 10)}}), net_with({{0, box_polygon(10, 0, 20, 10)}})},
         {0, 0}},
        {"corner contact",
         {net_with({{0, box_polygon(0, 0, 10, 10)}}), net_with({{0, box_polygon(10, 10, 20, 20)}})},
         {0, 0}},
        {"other rule",
         {net_with({{0, box_polygon(0, 0, 10, 10)}}), net_with({{1, box_polygon(0, 0, 10, 10)}})},
         {0, 1}},
        {"apart", {net_with({{0, box_polygon(0, 0, 10, 10)}}), net_with({{0, box_polygon(11, 0, 20, 10)}})}, {0, 1}},
        // Boxes overlap, polygons do not: the diagonal gap between two triangles.
        {"boxes only",
         {net_with({{0, triangle({0, 0}, {10, 0}, {0, 10})}}), net_with({{0, triangle({10, 1}, {10, 11}, {1, 10})}})},
         {0, 1}},
        {"transitive",
         {net_with({{0, box_polygon(0, 0, 10, 10)}}), net_with({{0, box_polygon(5, 5, 30, 8)}}),
          net_with({{0, box_polygon(25, 0, 40, 10)}})},
         {0, 0, 0}},
        // The sweep meets net 3's metal first; the id is still the smallest member.
        {"smallest index",
         {net_with({}), net_with({{0, box_polygon(100, 0, 110, 10)}}), net_with({}),
          net_with({{0, box_polygon(0, 0, 100, 10)}})},
         {0, 1, 2, 1}},
        {"second item of a net",
         {net_with({{0, box_polygon(0, 0, 10, 10)}, {1, box_polygon(50, 50, 60, 60)}}),
          net_with({{0, box_polygon(100, 0, 110, 10)}}), net_with({{1, box_polygon(60, 55, 70, 70)}})},
         {0, 1, 0}},
        {"contained",
         {net_with({{2, box_polygon(0, 0, 100, 100)}}), net_with({{2, box_polygon(40, 40, 50, 50)}})},
         {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(group_nets_by_metal(c.nets), c.groups) << c.name;
}

// Returns the root of i and points each entry on the way straight at it. It ends because links
// lead only to smaller indices.
int64_t find(std::vector<int64_t>& parent, int64_t i) {
    return parent[i] == i ? i : parent[i] = find(parent, parent[i]);
}

TEST(NetGrouping, MatchesAllPairsOracle) {
    // The fixed seed repeats the same number sequence on each run, so a failing round can be
    // reproduced.
    std::mt19937_64 random(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<ElectricalNet> nets(30);
        for (ElectricalNet& net : nets) {
            // Zero to two items, so some nets have no metal and must keep their own index.
            const int items = int(random() % 3);
            for (int k = 0; k < items; ++k) {
                const int64_t x = int64_t(random() % 400), y = int64_t(random() % 400);
                // Sizes run from 1 to 40, so no shape is degenerate.
                const int64_t w = 1 + int64_t(random() % 40), h = 1 + int64_t(random() % 40);
                net.own_metal.emplace_back(int64_t(random() % 2),
                                           random() % 2 ? box_polygon(x, y, x + w, y + h)
                                                        : triangle({x, y}, {x + w, y}, {x, y + h}));
            }
        }
        std::vector<int64_t> parent(nets.size());
        std::iota(parent.begin(), parent.end(), 0);
        // Each pair of nets is tested once. Items within one net need no test, since they share
        // its group anyway.
        for (std::size_t a = 0; a < nets.size(); ++a)
            for (std::size_t b = a + 1; b < nets.size(); ++b)
                for (const auto& [ra, pa] : nets[a].own_metal)
                    for (const auto& [rb, pb] : nets[b].own_metal)
                        if (ra == rb && polygons_intersect(pa, pb)) {
                            const int64_t x = find(parent, int64_t(a)), y = find(parent, int64_t(b));
                            // The larger root goes under the smaller, so a root stays the smallest
                            // member: roots 4 and 2 give parent[4] = 2. Equal roots change
                            // nothing.
                            parent[std::max(x, y)] = std::min(x, y);
                        }
        std::vector<int64_t> expected(nets.size());
        // The parent alone may be out of date: after parent[7] = 4 and then parent[4] = 2, only
        // find gives 2 for net 7.
        for (std::size_t i = 0; i < nets.size(); ++i) expected[i] = find(parent, int64_t(i));
        EXPECT_EQ(group_nets_by_metal(nets), expected) << "round " << round;
    }
}

}  // namespace
}  // namespace tessel::test_net_grouping
