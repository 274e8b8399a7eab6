// Reading built routes as chains of sections: order, polyline, bends, radius, group bend and the
// insert cell, and how each step fails on a route that does not chain.
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "geometry_fixtures.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "matching/route_sections.hpp"

namespace tessel::test_route_sections {
namespace {

using namespace geometry_fixtures;

Vector2d user(const std::optional<Port>& port) {
    return Vector2d{{double(port->center[0]) * 1e-5, double(port->center[1]) * 1e-5}};
}

void expect_points(const std::vector<Vector2d>& got, const std::vector<Vector2d>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i][0], want[i][0], 1e-9) << "point " << i;
        EXPECT_NEAR(got[i][1], want[i][1], 1e-9) << "point " << i;
    }
}

// 10 along x, an S-bend 40 long and 2.5 across, 10 more along x.
std::shared_ptr<Component> s_route() {
    auto r = route(at(0, 0), at(60, 2.5), "s_route");
    r->references.push_back(place(straight(10), at(0, 0)));
    r->references.push_back(place(s_bend(40, 2.5), at(10, 0)));
    r->references.push_back(place(straight(10), at(50, 2.5)));
    return r;
}

std::shared_ptr<Component> parametric(std::shared_ptr<Component> component, const std::string& function) {
    component->parametric_data = std::make_shared<NamedParametricData>(function);
    return component;
}

TEST(RouteSections, ChainsSectionsListedOutOfOrderAndTurnsABackwardSection) {
    auto r = route(at(0, 0), at(25, 45));
    // The last straight is placed from its far end, so its first port lies at P1.
    r->references.push_back(place(straight(40), at(25, 45), 270.0));
    r->references.push_back(place(bend90(5), at(20, 0)));
    r->references.push_back(place(straight(20), at(0, 0)));
    std::vector<RouteSection> sections;
    ASSERT_TRUE(chain_route_sections(*r, sections));
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].reference, r->references[2]);
    EXPECT_EQ(sections[1].reference, r->references[1]);
    EXPECT_EQ(sections[2].reference, r->references[0]);
    const std::vector<Vector2d> a{{{0, 0}}, {{20, 0}}, {{25, 5}}}, b{{{20, 0}}, {{25, 5}}, {{25, 45}}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(user(sections[i].port_a)[0], a[i][0], 1e-9);
        EXPECT_NEAR(user(sections[i].port_a)[1], a[i][1], 1e-9);
        EXPECT_NEAR(user(sections[i].port_b)[0], b[i][0], 1e-9);
        EXPECT_NEAR(user(sections[i].port_b)[1], b[i][1], 1e-9);
    }
    // A route without sections chains when its ends meet.
    EXPECT_TRUE(chain_route_sections(*route(at(3, 4), at(3, 4)), sections));
    EXPECT_TRUE(sections.empty());
}

TEST(RouteSections, JointToleranceGrowsWithTheCoordinate) {
    // 500 database units (0.005 um) off at x = 1000 is within 1000e-5 + 1e-6; one grid step of
    // 100 units off at 0 is not.
    auto far = route(at(1000, 0), Vector2i{{dbu(1020) + 500, 0}});
    far->references.push_back(place(straight(20), Vector2i{{dbu(1000) + 500, 0}}));
    auto near = route(at(0, 0), Vector2i{{dbu(20) + 100, 0}});
    near->references.push_back(place(straight(20), Vector2i{{100, 0}}));
    std::vector<RouteSection> sections;
    EXPECT_TRUE(chain_route_sections(*far, sections));
    EXPECT_FALSE(chain_route_sections(*near, sections));
}

TEST(RouteSections, PolylineHasOneCornerPerBendAndTwoPointsPerSBend) {
    std::vector<Vector2d> polyline;
    ASSERT_TRUE(recover_route_polyline(*l_route(), polyline));
    expect_points(polyline, {{{0, 0}}, {{25, 0}}, {{25, 45}}});
    ASSERT_TRUE(recover_route_polyline(*s_route(), polyline));
    expect_points(polyline, {{{0, 0}}, {{30, 0}}, {{30, 2.5}}, {{60, 2.5}}});
    // The same S-bend running up: the jog sits across x in the middle of its height.
    auto up = route(at(0, 0), at(-2.5, 50));
    up->references.push_back(place(straight(10), at(0, 0), 90.0));
    up->references.push_back(place(s_bend(40, 2.5), at(0, 10), 90.0));
    ASSERT_TRUE(recover_route_polyline(*up, polyline));
    expect_points(polyline, {{{0, 0}}, {{0, 30}}, {{-2.5, 30}}, {{-2.5, 50}}});
}

TEST(RouteSections, BendCountAddsNestedParametricRoutes) {
    EXPECT_EQ(route_bend_count(*l_route()), 1);
    EXPECT_EQ(route_bend_count(*s_route()), 0);
    // A nested route joins its ends as an offset section, so only its own bend counts, once per
    // placement even though both placements share the component.
    auto inner = parametric(l_route(), "route_function");
    auto outer = route(at(0, 0), at(50, 90));
    outer->references.push_back(place(inner, at(0, 0)));
    outer->references.push_back(place(inner, at(25, 45)));
    EXPECT_EQ(route_bend_count(*outer), 2);
    inner->parametric_data = std::make_shared<NamedParametricData>("");
    EXPECT_EQ(route_bend_count(*outer), 0);
}

TEST(RouteSections, ANestedRouteThatPlacesItselfEndsTheCount) {
    // The containers do not refuse a cycle; reading one must still end.
    auto loop = parametric(route(at(0, 0), at(30, 5)), "route_function");
    loop->references.push_back(place(loop, at(0, 0)));
    auto outer = route(at(0, 0), at(35, 10));
    outer->references.push_back(place(loop, at(0, 0)));
    outer->references.push_back(place(bend90(5), at(30, 5)));
    EXPECT_EQ(route_bend_count(*outer), 1);
    loop->references.clear();  // frees the cycle
}

TEST(RouteSections, RadiusIsTheGivenOneOrTheLargestBend) {
    EXPECT_DOUBLE_EQ(route_bend_radius(*l_route(), 3.5), 3.5);
    EXPECT_DOUBLE_EQ(route_bend_radius(*l_route(), 0.0), 5.0);
    auto two = route(at(0, 0), at(-2, 12));
    two->references.push_back(place(bend90(5), at(0, 0)));
    two->references.push_back(place(bend90(7), at(5, 5), 90.0));  // from +y to -x, ending at (-2, 12)
    EXPECT_DOUBLE_EQ(route_bend_radius(*two, -1.0), 7.0);
    EXPECT_EQ(route_bend_count(*two), 2);
    EXPECT_DOUBLE_EQ(route_bend_radius(*s_route(), 0.0), 10.0);
}

TEST(RouteSections, GroupBendMeasuresTheFirstTurningSection) {
    std::vector<std::string> measured;
    auto measure = [&](const std::shared_ptr<Component>& c) {
        measured.push_back(c->name);
        return 7.85;
    };
    const StraightIndex weights{1.5, 2.5};
    InsertGeometry bend = measure_group_bend({nullptr, s_route(), l_route()}, measure, weights, 4.0);
    EXPECT_EQ(measured, std::vector<std::string>{"bend"});
    EXPECT_DOUBLE_EQ(bend.bend_length, 7.85);
    EXPECT_DOUBLE_EQ(bend.radius, 5.0);
    EXPECT_DOUBLE_EQ(bend.index_x, 1.5);
    EXPECT_DOUBLE_EQ(bend.index_y, 2.5);
    EXPECT_EQ(bend.axis, -1);
    // No turning section anywhere: a quarter circle of the given radius at the mean weight.
    bend = measure_group_bend({s_route()}, measure, weights, 4.0);
    EXPECT_DOUBLE_EQ(bend.bend_length, 2.0 * std::numbers::pi / 2.0 * 4.0);
    EXPECT_DOUBLE_EQ(bend.radius, 4.0);
    EXPECT_EQ(measured.size(), 1u);
}

TEST(RouteSections, InsertCellRelaxesItsMarginsOnlyWhenNothingFits) {
    auto r = l_route();
    // 30 + 2 * 7 = 44 fits nowhere; 30 + 2 * 2 = 34 fits the straight of 40.
    InsertCell cell = find_insert_cell(*r, 30.0, 7.0);
    ASSERT_TRUE(cell.found);
    EXPECT_EQ(cell.section, 2u);
    EXPECT_EQ(cell.axis, 1);
    EXPECT_DOUBLE_EQ(cell.position, 25.0);
    EXPECT_DOUBLE_EQ(cell.start, 5.0);
    EXPECT_DOUBLE_EQ(cell.end, 45.0);
    EXPECT_DOUBLE_EQ(cell.length, 40.0);
    EXPECT_DOUBLE_EQ(cell.start_offset, 25.0);
    EXPECT_DOUBLE_EQ(cell.end_offset, 25.0);
    EXPECT_EQ(cell.reference, r->references[2]);
    EXPECT_NEAR(user(cell.port_a)[1], 5.0, 1e-9);
    EXPECT_NEAR(user(cell.port_b)[1], 45.0, 1e-9);
    EXPECT_FALSE(find_insert_cell(*r, 37.0, 2.0).found);

    // A gentle S-bend runs along x too; its ends give different offsets.
    cell = find_insert_cell(*s_route(), 30.0, 2.0);
    ASSERT_TRUE(cell.found);
    EXPECT_EQ(cell.section, 1u);
    EXPECT_DOUBLE_EQ(cell.position, 1.25);
    EXPECT_DOUBLE_EQ(cell.start_offset, 0.0);
    EXPECT_DOUBLE_EQ(cell.end_offset, 2.5);

    // Of equally long straights the first in the chain wins.
    auto equal = route(at(0, 0), at(45, 45));
    equal->references.push_back(place(straight(40), at(0, 0)));
    equal->references.push_back(place(bend90(5), at(40, 0)));
    equal->references.push_back(place(straight(40), at(45, 5), 90.0));
    EXPECT_EQ(find_insert_cell(*equal, 10.0, 2.0).section, 0u);
}

TEST(RouteSections, EveryStepReportsARouteThatDoesNotChain) {
    struct Case {
        const char* what;
        std::shared_ptr<Component> route;
    };
    auto three_ports = l_route();
    auto tee = straight(20);
    tee->ports["C"] = exact_port(at(10, 0), 90.0);
    three_ports->references[0] = place(tee, at(0, 0));
    auto no_component = l_route();
    no_component->references[1] = std::make_shared<Reference>(nullptr);
    auto no_end = l_route();
    no_end->ports.erase("P1");
    auto gap = l_route();
    gap->references[1]->origin = at(21, 0);
    auto short_of_end = l_route();
    short_of_end->ports["P1"] = exact_port(at(25, 46), 180.0);
    const Case cases[] = {{"a section with three ports", three_ports},
                          {"a reference without a component", no_component},
                          {"no port P1", no_end},
                          {"a gap between sections", gap},
                          {"a chain that stops short of P1", short_of_end}};
    for (const Case& c : cases) {
        std::vector<RouteSection> sections;
        EXPECT_FALSE(chain_route_sections(*c.route, sections)) << c.what;
        std::vector<Vector2d> polyline{{{7, 7}}};
        EXPECT_FALSE(recover_route_polyline(*c.route, polyline)) << c.what;
        expect_points(polyline, {{{7, 7}}});
        EXPECT_EQ(route_bend_count(*c.route), 0) << c.what;
        EXPECT_DOUBLE_EQ(route_bend_radius(*c.route, 0.0), 10.0) << c.what;
        EXPECT_FALSE(find_insert_cell(*c.route, 1.0, 1.0).found) << c.what;
    }
}

}  // namespace
}  // namespace tessel::test_route_sections
