// Net member order, layer pairs and the rectangle test of conductor pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "circuit/netlist/connectivity.hpp"
#include "core/global_config.hpp"

namespace tessel::test_connectivity {
namespace {

// The list is written in the expected ascending order and pins which field decides. The first
// number comes before all else, so -1 with "z" leads and 10 follows 3. The third field outranks
// the name, so "\x80" with 0 precedes "a" with 1. Bytes compare unsigned, which puts "\x80" after
// "abc".
TEST(NetMember, OrderTakesOwnTerminalsFirstThenFieldByField) {
    const std::vector<NetMember> ordered = {
        {-1, "z", 0, ""},   {0, "a", 0, ""},    {0, "ab", 0, ""}, {0, "abc", 0, ""},
        {0, "abc", 0, "p"}, {0, "\x80", 0, ""}, {0, "a", 1, ""},  {3, "a", 0, ""},
        {10, "a", 0, ""},
    };
    // Checks all 81 index pairs, equal indices included, so no member may precede itself;
    // std::sort needs that strictness.
    for (std::size_t i = 0; i < ordered.size(); ++i)
        for (std::size_t j = 0; j < ordered.size(); ++j)
            EXPECT_EQ(ordered[i] < ordered[j], i < j) << i << " " << j;
    std::vector<NetMember> shuffled(ordered.rbegin(), ordered.rend());
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, ordered);
}

TEST(NetMember, NetsOrderByTheirFirstMember) {
    // The second member of own, with 5, would sort after placed, and so would its name "t"; only
    // the -1 in front can decide.
    const Net own = {{-1, "t", 0, ""}, {5, "t", 0, ""}};
    const Net placed = {{0, "a", 0, ""}};
    EXPECT_TRUE(net_precedes(own, placed));
    EXPECT_FALSE(net_precedes(placed, own));
    EXPECT_FALSE(net_precedes(own, own));
}

TEST(LayerPair, NormalisedWithTheSmallerLayerFirst) {
    // The layers are swapped because 1 < 2, although 5 > 0: the second number counts only between
    // equal first numbers.
    const auto pair = make_layer_pair({2, 0}, {1, 5});
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->first, (Layer{1, 5}));
    EXPECT_EQ(pair->second, (Layer{2, 0}));
    EXPECT_EQ(make_layer_pair({1, 5}, {2, 0}), pair);
    // A layer paired with itself yields no pair, while a difference in the second number alone is
    // enough for one.
    EXPECT_FALSE(make_layer_pair({3, 1}, {3, 1}));
    EXPECT_TRUE(make_layer_pair({3, 1}, {3, 2}));
}

TEST(PolygonIsRectangle, OnlyTheFourCornersOfItsBox) {
    struct Case {
        const char* what;
        Ring ring;
        std::vector<Ring> holes;
        bool rectangle;
    };
    const Ring square = {{0, 0}, {400, 0}, {400, 200}, {0, 200}};
    // Covering the box is not sufficient, as the collinear vertex shows, nor are four vertices on
    // corners: the last case visits (400, 0) twice and misses (0, 200).
    const std::vector<Case> cases = {
        {"counter-clockwise", square, {}, true},
        {"clockwise from another corner", {{400, 200}, {400, 0}, {0, 0}, {0, 200}}, {}, true},
        {"fifth collinear vertex", {{0, 0}, {200, 0}, {400, 0}, {400, 200}, {0, 200}}, {}, false},
        {"square turned by 45 degrees", {{200, 0}, {400, 200}, {200, 400}, {0, 200}}, {}, false},
        {"with a hole", square, {{{100, 100}, {100, 150}, {150, 150}, {150, 100}}}, false},
        {"a corner repeated", {{0, 0}, {400, 0}, {400, 200}, {400, 0}}, {}, false},
    };
    for (const Case& c : cases) {
        Polygon polygon;
        polygon.vertices = c.ring;
        polygon.holes = c.holes;
        // Vertices and holes are assigned directly, so caches are cleared before bounds() is
        // asked.
        polygon.clear_caches();
        EXPECT_EQ(polygon_is_rectangle(polygon, polygon.bounds()), c.rectangle) << c.what;
    }
}

TEST(PolygonIsRectangle, ZeroWidthOrHeightBoxNeverQualifies) {
    Polygon polygon;
    // All four vertices lie on corners of the flat box, so a corner test alone would accept them.
    polygon.vertices = {{0, 0}, {0, 0}, {0, 200}, {0, 200}};
    EXPECT_FALSE(polygon_is_rectangle(polygon, Box2i{{0, 0}, {0, 200}}));
    polygon.vertices = {{0, 0}, {400, 0}, {400, 0}, {0, 0}};
    EXPECT_FALSE(polygon_is_rectangle(polygon, Box2i{{0, 0}, {400, 0}}));
}

}  // namespace
}  // namespace tessel::test_connectivity
