// The router's bend radius as the matching context takes it, and the cell census of a route.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "apply_fixtures.hpp"
#include "matching/group_match_context.hpp"
#include "routing/router_result.hpp"

namespace tessel::test_group_match_context {
namespace {

TEST(Bend90Size, RadiusOfTheRoutersBend) {
    for (int64_t radius : {500, 12300, 250000}) {
        const OpticalRouter router = apply_fixtures::router(radius);
        EXPECT_DOUBLE_EQ(bend90_size(router, router.port_names), double(radius) / 1e5) << radius;
    }
}

TEST(Bend90Size, NothingToMeasureIsZero) {
    const OpticalRouter router = apply_fixtures::router(250000);
    SectionPortNames names = router.port_names;
    names[0] = "missing";
    EXPECT_EQ(bend90_size(router, names), 0.0);
    // A router that was never given a bend places an empty reference.
    const OpticalRouter bare;
    EXPECT_EQ(bend90_size(bare, router.port_names), 0.0);
}

TEST(RouteCellCensus, CountsSectionsByComponentName) {
    using namespace route_fixtures;
    auto x = placed(crossing(), {{5000, 0}});
    OpticalRouterResult r = route(1, {{0, 0}}, 180, {{9000, 9000}}, 0,
                                  {endpoint({{0, 0}}, 0), bend_at({{3000, 0}}, 0), crossing_at(x, 2),
                                   bend_at({{7000, 0}}, 0), PathEvent{nullptr, PathEventKind::bend90, -1},
                                   endpoint({{9000, 9000}}, 0)});
    EXPECT_EQ(route_cell_census(r), (std::map<std::string, int32_t>{{"bend", 2}, {"crossing", 1}}));
    EXPECT_TRUE(route_cell_census(horizontal(2, 0, 10000, 0)).empty());
}

}  // namespace
}  // namespace tessel::test_group_match_context
