// Obstacle boxes of a component and of what a host places besides the routes, placed by each
// reference and each element of its lattice.
#include <gtest/gtest.h>

#include <vector>

#include "core/error_handler.hpp"
#include "geometry_fixtures.hpp"
#include "matching/obstacle_boxes.hpp"
#include "matching/splice_records.hpp"

namespace tessel::test_obstacle_boxes {
namespace {

using namespace geometry_fixtures;

Box2d box(double x0, double y0, double x1, double y1) { return Box2d{{{x0, y0}}, {{x1, y1}}}; }

void expect_boxes(const std::vector<Box2d>& got, const std::vector<Box2d>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_NEAR(got[i].min[k], want[i].min[k], 1e-9) << "box " << i;
            EXPECT_NEAR(got[i].max[k], want[i].max[k], 1e-9) << "box " << i;
        }
}

// Two rectangles on two layers, the later layer listed first.
std::shared_ptr<Component> block() {
    auto c = std::make_shared<Component>("block", nullptr);
    c->structures[Layer{2, 0}].push_back(outline(at(0, 0), at(1, 2)));
    c->structures[Layer{1, 0}].push_back(outline(at(-1, -1), at(3, 1)));
    return c;
}

TEST(ObstacleBoxes, OwnStructuresByLayerElseTheWholeBox) {
    ErrorHandler errors;
    expect_boxes(component_obstacle_boxes(*block(), errors), {box(-1, -1, 3, 1), box(0, 0, 1, 2)});
    // Only a reference: one box around what it places.
    auto holder = std::make_shared<Component>("holder", nullptr);
    holder->references.push_back(place(block(), at(10, 0)));
    expect_boxes(component_obstacle_boxes(*holder, errors), {box(9, -1, 13, 2)});
    // Nothing to bound is no obstacle at all.
    EXPECT_TRUE(component_obstacle_boxes(Component("empty", nullptr), errors).empty());
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST(ObstacleBoxes, HostReferencesArePlacedForEveryElement) {
    auto r = l_route();
    auto holder = std::make_shared<Component>("holder", nullptr);  // reaches the route
    holder->references.push_back(place(r, at(0, 0)));
    auto nested = std::make_shared<Component>("nested", nullptr);  // nothing of its own
    nested->references.push_back(place(block(), at(0, 0)));

    Component host("host", nullptr);
    host.references.push_back(place(r, at(0, 0)));
    host.references.push_back(place(holder, at(0, 0)));
    auto turned = place(block(), at(100, 0), 90.0);
    turned->repetition = Repetition{1, 2, at(0, 50)};
    host.references.push_back(turned);
    host.references.push_back(std::make_shared<Reference>(nullptr));
    auto lattice = place(nested, at(0, 100));
    lattice->repetition = Repetition{1, 2, at(0, 10)};
    host.references.push_back(lattice);

    SpliceContext context;
    context.routes = {r};
    ErrorHandler errors;
    // The turned block: (x, y) -> (100 - y, x) per element, items first, then elements. The
    // lattice of a component without structures: its whole box per element.
    expect_boxes(host_obstacle_boxes(host, context, errors),
                 {box(99, -1, 101, 3), box(99, 49, 101, 53), box(98, 0, 100, 1), box(98, 50, 100, 51),
                  box(-1, 99, 3, 102), box(-1, 109, 3, 112)});
    EXPECT_EQ(errors.level, ErrorHandler::none);

    // Without the route in the context the holder's content counts: the route's sections.
    context.routes.clear();
    EXPECT_GT(host_obstacle_boxes(host, context, errors).size(), 6u);
}

TEST(ObstacleBoxes, AnUnplaceableLatticeStopsTheCollection) {
    Component host("host", nullptr);
    auto huge = place(block(), at(0, 0));
    huge->repetition = Repetition{1u << 16, 1u << 16, at(5, 5)};
    host.references.push_back(huge);
    host.references.push_back(place(block(), at(0, 0)));
    SpliceContext context;
    ErrorHandler errors;
    EXPECT_TRUE(host_obstacle_boxes(host, context, errors).empty());
    EXPECT_TRUE(errors.has_error());
}

}  // namespace
}  // namespace tessel::test_obstacle_boxes
