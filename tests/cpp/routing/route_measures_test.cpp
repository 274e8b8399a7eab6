// Route overlaps with obstacles and earlier routes, route lengths over paths grouped by their
// snapped ends, and the layer a route is measured on.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../support/config_guards.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/component.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "routing/route_measures.hpp"

namespace tessel::test_route_measures {
namespace {

// Corners run counterclockwise from the lower left, provided x0 < x1 and y0 < y1.
Polygon box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return Polygon(Ring{{{x0, y0}}, {{x1, y0}}, {{x1, y1}}, {{x0, y1}}});
}

// Sums absolute areas in square database units, so the winding of a polygon does not matter.
// Polygons that overlap each other are counted in full each time.
double total_area(const std::vector<Polygon>& polygons) {
    double area = 0;
    for (const Polygon& p : polygons) area += p.area().abs().to_double();
    return area;
}

TEST(RouteCollisions, OverlapsOfGrownRoutes) {
    const GridSettings settings = grid_settings();
    // Without routes an obstacle has nothing to overlap, and a single route without obstacles
    // forms no pair, so both lists stay empty.
    EXPECT_TRUE(route_collisions({}, {box(0, 0, 100, 100)}, 100, settings).obstacle_overlaps.empty());
    const RouteCollisions alone = route_collisions({{box(0, 0, 1000, 100)}}, {}, 100, settings);
    EXPECT_TRUE(alone.obstacle_overlaps.empty());
    EXPECT_TRUE(alone.route_overlaps.empty());

    // Parallel routes whose edges are 500 apart: a spacing of 500 only touches, 600 leaves a sliver
    // 100 high along the whole earlier route.
    const std::vector<std::vector<Polygon>> routes{{box(0, 0, 10000, 1000)}, {box(0, 1500, 10000, 2500)}};
    EXPECT_TRUE(route_collisions(routes, {}, 500, settings).route_overlaps.empty());
    const RouteCollisions close = route_collisions(routes, {}, 600, settings);
    ASSERT_EQ(close.route_overlaps.size(), 1u);
    // The length of exactly 10000 shows that only one route of the pair is grown, by the full
    // spacing, and cut with the other as drawn. Growing both by half would also give a height of
    // 100, but the sliver would stick out past the ends.
    EXPECT_DOUBLE_EQ(total_area(close.route_overlaps), 10000.0 * 100);

    // An obstacle touching the first route counts only once the route is grown.
    const std::vector<Polygon> obstacle{box(0, -1000, 10000, 0)};
    EXPECT_TRUE(route_collisions(routes, obstacle, 0, settings).obstacle_overlaps.empty());
    // Grown by 200, the first route reaches down to y = -200 and covers a strip 200 high of the
    // obstacle, which is not grown itself. The second route only reaches down to y = 1300 and adds
    // nothing.
    EXPECT_DOUBLE_EQ(total_area(route_collisions(routes, obstacle, 200, settings).obstacle_overlaps),
                     10000.0 * 200);
}

TEST(RouteCollisions, EachPairOnceAndNeverAgainstItself) {
    // Three identical routes: pairs (0, 1), (0, 2), (1, 2).
    const std::vector<std::vector<Polygon>> routes(3, std::vector<Polygon>{box(0, 0, 1000, 1000)});
    const RouteCollisions result = route_collisions(routes, {}, 0, grid_settings());
    // The overlaps of the pairs cover the same square but are not merged, so the count equals the
    // number of pairs.
    EXPECT_EQ(result.route_overlaps.size(), 3u);
}

std::shared_ptr<Path> straight_path(Vector2i from, Vector2i to, int64_t width = 500) {
    auto path = std::make_shared<Path>(from, width, 0);
    ErrorHandler errors;
    path->segment({to}, false, false, -1, 0, 300, nullptr, nullptr, errors);
    // A failed segment is reported here, but the path is still returned and the calling test goes
    // on.
    EXPECT_EQ(errors.level, 0) << errors.message;
    return path;
}

// A path of length 3 from (-300000, 0) whose recorded end is moved to (x, 0), so that the grouping
// sees end points that a path itself would have snapped already.
std::shared_ptr<Structure> ending_at(int64_t x) {
    auto path = straight_path({{-300000, 0}}, {{0, 0}});
    // Only the recorded end moves. The drawn path still stops at (0, 0), so its length stays 3
    // whatever x is.
    path->end_position = Vector2i{{x, 0}};
    return path;
}

TEST(LayerRouteLength, PathsBetweenTheSameSnappedEndsCountOnce) {
    test_support::GridGuard guard(100, 500);
    struct Case {
        const char* what;
        std::vector<std::shared_ptr<Structure>> structures;
        double length;  // user units
    };
    // Ends are snapped to the step of 100 before paths are compared, and a pair of ends counts
    // once in either direction. Ends 20 and 40 both snap to 0, giving 3, while 49 goes to 0 and 51
    // to 100, giving two sections and 6. Halves round upwards, so -50 becomes 0 and not -100.
    const std::vector<Case> cases = {
        {"nothing", {}, 0.0},
        {"one path", {straight_path({{0, 0}}, {{300000, 0}})}, 3.0},
        {"the same section both ways", {straight_path({{0, 0}}, {{300000, 0}}), straight_path({{300000, 0}}, {{0, 0}})},
         3.0},
        {"ends within half a grid step", {ending_at(20), ending_at(40)}, 3.0},
        {"ends either side of a half step", {ending_at(49), ending_at(51)}, 6.0},
        {"negative ends either side of a half step", {ending_at(-49), ending_at(-51)}, 6.0},
        {"a negative half step goes up", {ending_at(-50), ending_at(0)}, 3.0},
        {"consecutive sections add up", {straight_path({{0, 0}}, {{300000, 0}}), straight_path({{300000, 0}}, {{300000, 100000}})},
         4.0},
        {"polygons are not paths", {std::make_shared<Polygon>(box(0, 0, 100000, 100000))}, 0.0},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        // The 100 is the grid step used for snapping. The tolerance leaves room for rounding when
        // lengths are converted and summed.
        EXPECT_NEAR(layer_route_length(c.structures, 100, errors), c.length, 1e-12) << c.what;
        EXPECT_EQ(errors.level, 0) << c.what;
    }
}

TEST(RouteLength, OneLayerOrTheLongestLayer) {
    test_support::GridGuard guard(100, 500);
    Component c("route", nullptr);
    // Layer (1, 0) holds one path of 2.0, and layer (2, 0) holds two that follow each other, 1.0 +
    // 1.5 = 2.5. The layer with the longest single path is therefore not the longest layer.
    c.structures[Layer{1, 0}].push_back(straight_path({{0, 0}}, {{200000, 0}}));
    c.structures[Layer{2, 0}].push_back(straight_path({{0, 0}}, {{100000, 0}}));
    c.structures[Layer{2, 0}].push_back(straight_path({{100000, 0}}, {{250000, 0}}));
    ErrorHandler errors;
    EXPECT_DOUBLE_EQ(route_length(c, true, Layer{1, 0}, 100, errors), 2.0);
    // A layer without any structures measures 0 and is not an error.
    EXPECT_DOUBLE_EQ(route_length(c, true, Layer{3, 0}, 100, errors), 0.0);
    // With false the layer argument plays no part, and the result is the largest layer total, 2.5,
    // not the sum of 4.5 over both layers.
    EXPECT_DOUBLE_EQ(route_length(c, false, Layer{}, 100, errors), 2.5);
    // Paths reached through a reference count too, placed by it.
    Component top("top", nullptr);
    auto ref = std::make_shared<Reference>(std::make_shared<Component>(c));
    // The origin is deliberately no multiple of the grid step. Both paths move by the same amount,
    // so their ends still differ after snapping and the total is unchanged.
    ref->origin = Vector2i{{12345, 678}};
    top.references.push_back(ref);
    EXPECT_DOUBLE_EQ(route_length(top, true, Layer{2, 0}, 100, errors), 2.5);
    EXPECT_DOUBLE_EQ(route_length(Component("empty", nullptr), false, Layer{}, 100, errors), 0.0);
    EXPECT_EQ(errors.level, 0);
}

std::shared_ptr<PortSpec> spec_with(bool electrical, ProfileMap profiles = {}) {
    auto spec = std::make_shared<PortSpec>("s", 1000, std::array<int64_t, 2>{-1000, 1000}, 0, 1, 0,
                                           Polarization::none, 1.0, std::move(profiles));
    // The presence of an electrical spec is what makes a port electrical in these tests; the other
    // values are the same for both kinds.
    if (electrical) spec->electrical_spec = std::make_shared<ElectricalSpec>();
    return spec;
}

TEST(RoutePortSpec, TwoOpticalPortsFirstThenTwoElectrical) {
    const auto optical = spec_with(false), electrical = spec_with(true);
    auto component = [](int optical_count, int electrical_count, const std::shared_ptr<PortSpec>& o,
                        const std::shared_ptr<PortSpec>& e) {
        Component c("c", nullptr);
        for (int i = 0; i < optical_count; ++i)
            c.ports["P" + std::to_string(i)] = std::make_shared<Port>(Vector2i{{0, 0}}, 0, 0, o, true, false);
        for (int i = 0; i < electrical_count; ++i)
            c.ports["E" + std::to_string(i)] = std::make_shared<Port>(Vector2i{{0, 0}}, 0, 0, e, true, false);
        return c;
    };
    // The specs are compared as pointers, so the function has to hand back the ports' own spec
    // object.
    EXPECT_EQ(route_port_spec(component(2, 2, optical, electrical)), optical);
    // The optical ports count only when there are exactly two. Three of them are passed over and
    // the two electrical ports decide. When neither kind has two, as with a single optical port,
    // the result is null.
    EXPECT_EQ(route_port_spec(component(3, 2, optical, electrical)), electrical);
    EXPECT_EQ(route_port_spec(component(1, 0, optical, electrical)), nullptr);
}

TEST(RouteLayer, NearestProfileWins) {
    struct Case {
        ProfileMap profiles;
        Layer layer;
    };
    // Profiles are ranked by distance from the centre, then by width with the narrower first, then
    // by layer. Offset 0 beats -200, so the sign is ignored, and width 200 beats 300 although its
    // layer is higher. On a full tie (2, 5) comes before (3, 0) and (2, 7), and the last two cases
    // swap the names to show that their order has no influence.
    const std::vector<Case> cases = {
        {{{"a", {300, -200, Layer{1, 0}}}, {"b", {300, 0, Layer{2, 0}}}}, Layer{2, 0}},
        {{{"a", {300, 0, Layer{1, 0}}}, {"b", {200, 0, Layer{2, 0}}}}, Layer{2, 0}},
        {{{"a", {300, 0, Layer{3, 0}}}, {"b", {300, 0, Layer{2, 5}}}}, Layer{2, 5}},
        {{{"a", {300, 0, Layer{2, 7}}}, {"b", {300, 0, Layer{2, 5}}}}, Layer{2, 5}},
        {{{"a", {300, 0, Layer{2, 5}}}, {"b", {300, 0, Layer{2, 7}}}}, Layer{2, 5}},
    };
    for (const Case& c : cases) {
        // A layer that no case uses, so a result that was never written would show up.
        Layer layer{99, 99};
        EXPECT_TRUE(route_layer(spec_with(false, c.profiles), layer));
        EXPECT_EQ(layer, c.layer);
    }
    Layer untouched{99, 99};
    // A null spec and a spec without profiles both return false and leave the caller's layer as it
    // was, so a caller must check the return value before using the layer.
    EXPECT_FALSE(route_layer(nullptr, untouched));
    EXPECT_FALSE(route_layer(spec_with(false), untouched));
    EXPECT_EQ(untouched, (Layer{99, 99}));
}

}  // namespace
}  // namespace tessel::test_route_measures
