// Route building from hand-made results: route components and their names, ports and references,
// direct connections and their messages, and a target left as it was when a build fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../support/model_double.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "route_fixtures.hpp"
#include "routing/route_builder.hpp"
#include "routing/router_result.hpp"

namespace tessel::test_route_building {
namespace {

using namespace route_fixtures;

// Right along +x from (0, 0), a left turn at (10000, 0), then up to (10000, 8000).
OpticalRouterResult l_route(uint64_t key = 7) {
    // The source port's input direction is 180 while the first event runs along 0: a port at the
    // start looks against the travel. At the far end both the port and the event say 90.
    return route(key, {{0, 0}}, 180, {{10000, 8000}}, 90,
                 {endpoint({{0, 0}}, 0), bend_at({{10000, 0}}, 0), endpoint({{10000, 8000}}, 90)});
}

// The raw pointers stay usable only while the component keeps its ports. They come in the order of
// the component's own port container, so a caller that needs another order has to sort them.
std::vector<const Port*> ports_of(const Component& c) {
    std::vector<const Port*> result;
    for (const auto& [_, p] : c.ports) result.push_back(p.get());
    return result;
}

// Both -1 and 0 give the bare name, so a route in one piece and the first piece of a cut route are
// named alike. The largest key guards the full unsigned 64-bit range, which a signed conversion
// would print as a negative number.
TEST(RouteComponentName, SegmentsAfterTheFirstAddTheirNumber) {
    EXPECT_EQ(route_component_name(7, -1), "route_auto_7");
    EXPECT_EQ(route_component_name(7, 0), "route_auto_7");
    EXPECT_EQ(route_component_name(7, 1), "route_auto_7_1");
    EXPECT_EQ(route_component_name(7, 12), "route_auto_7_12");
    EXPECT_EQ(route_component_name(UINT64_MAX, 2), "route_auto_18446744073709551615_2");
}

TEST(BuildRoute, RouteWithoutCrossingsMakesOneComponentOfItsSections) {
    auto log = std::make_shared<FactoryLog>();
    const RouteBuilder b = builder(log);
    Component target("top", std::make_shared<Technology>());
    const OpticalRouterResult result = l_route();
    ErrorHandler errors;
    ASSERT_TRUE(b.build_route(target, result, port_names(), errors)) << errors.message;
    EXPECT_EQ(errors.level, 0);

    // This has to be an ASSERT, because the next line indexes the vector and would read past its
    // end if the build had added nothing.
    ASSERT_EQ(target.references.size(), 1u);
    const Reference& identity = *target.references[0];
    // The route component is placed with no shift, turn or repetition, so its own coordinates are
    // also the target's. The loop further down relies on this when it holds both sets of ports to
    // the same centres.
    EXPECT_EQ(identity.origin, (Vector2i{{0, 0}}));
    EXPECT_EQ(identity.rotation, 0.0);
    EXPECT_EQ(identity.repetition.size(), 1u);
    const Component& s = *identity.component;
    EXPECT_EQ(s.name, "route_auto_7");
    EXPECT_EQ(s.technology, target.technology);
    // No inner model was set on the builder, so none may appear here.
    // EveryRouteComponentGetsTheInnerModel covers the other case.
    EXPECT_TRUE(s.models.empty());

    // The bend first, then the straight leading into it, then the straight to the end.
    ASSERT_EQ(s.references.size(), 3u);
    // Pointers are compared: the route component must hold the very reference that the bend event
    // carries, not a rebuilt bend.
    EXPECT_EQ(s.references[0], result.events[1].reference);
    EXPECT_EQ(s.references[1]->component->name, "straight");
    EXPECT_EQ(s.references[2]->component->name, "straight");
    ASSERT_EQ(log->displacements.size(), 2u);
    // The bend takes bend_radius off both legs of the corner at (10000, 0). The first straight
    // stops that far before it in x, and the second covers what remains of the 8000 in y. The bend
    // was ready made, so the factory log holds two entries for three references.
    EXPECT_EQ(log->displacements[0], (Vector2i{{10000 - bend_radius, 0}}));
    EXPECT_EQ(log->displacements[1], (Vector2i{{0, 8000 - bend_radius}}));

    // Reversed copies of the net's end ports, facing into the route, in the route and the target.
    for (const Component* c : {&s, static_cast<const Component*>(&target)}) {
        std::vector<const Port*> ports = ports_of(*c);
        ASSERT_EQ(ports.size(), 2u) << c->name;
        EXPECT_EQ(ports[0]->center, result.source_port->center);
        // Reversing adds 180 without wrapping: 180 becomes 360 rather than 0, and the target's 90
        // becomes 270. The comparison is exact, so folding the angle into 0..360 would break it.
        EXPECT_EQ(ports[0]->input_direction, 360.0);
        EXPECT_EQ(ports[0]->inverted, !result.source_port->inverted);
        EXPECT_EQ(ports[1]->center, result.target_port->center);
        EXPECT_EQ(ports[1]->input_direction, 270.0);
    }
}

TEST(BuildRoute, TwoCrossingsCutTheRouteIntoThreeComponents) {
    const RouteBuilder b = builder();
    Component target("top", nullptr);
    auto first = placed(crossing(), {{5000, 0}});
    auto second = placed(crossing(), {{12000, 0}});
    const OpticalRouterResult result =
        horizontal(3, 0, 20000, 0, {crossing_at(first, 9), crossing_at(second, 10)});
    ErrorHandler errors;
    ASSERT_TRUE(b.build_route(target, result, port_names(), errors)) << errors.message;

    // Two crossings leave three stretches, and the loop below indexes the references up to 2, so
    // the count must hold before it runs.
    ASSERT_EQ(target.references.size(), 3u);
    const char* names[] = {"route_auto_3", "route_auto_3_1", "route_auto_3_2"};
    // Each stretch ends at a reversed crossing port or net port: (x, direction) of its two ports.
    const std::vector<std::pair<int64_t, double>> ends[] = {
        {{0, 360.0}, {5000 - crossing_arm, 180.0}},
        {{5000 + crossing_arm, 360.0}, {12000 - crossing_arm, 180.0}},
        {{12000 + crossing_arm, 360.0}, {20000, 180.0}},
    };
    for (int k = 0; k < 3; ++k) {
        const Component& s = *target.references[k]->component;
        EXPECT_EQ(s.name, names[k]);
        // Crossings belong to the target's builder entry, never to a route component.
        ASSERT_EQ(s.references.size(), 1u);
        EXPECT_EQ(s.references[0]->component->name, "straight");
        std::vector<const Port*> ports = ports_of(s);
        ASSERT_EQ(ports.size(), 2u);
        // The order of the ports inside a component need not follow the travel, so the pairs are
        // sorted by x before the comparison. The expected pairs are therefore written with the
        // smaller x first.
        std::vector<std::pair<int64_t, double>> seen;
        for (const Port* p : ports) seen.emplace_back(p->center[0], p->input_direction);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, ends[k]) << s.name;
    }
    // The three components have six ports between them, but the four at the crossings stay inside.
    // The target gets just the two ends of the net.
    EXPECT_EQ(target.ports.size(), 2u);
}

// Copies and comparisons are all the test double lacks.
class RouteModel : public test_support::ModelDouble {
public:
    // A copy is a new object and equality means identity, so a builder that copied the model
    // instead of sharing it would be caught by the pointer comparison in the next test.
    std::shared_ptr<Model> copy(bool, CopyMemo&) const override { return std::make_shared<RouteModel>(); }
    bool equals(const std::shared_ptr<Model>& other, ErrorHandler&) const override { return other.get() == this; }
};

// One crossing gives two route components, and both must point to the same model object. The
// model's name is read back from the map instead of being spelled out, so the test demands only
// that the active optical name matches the stored entry. The electrical name must stay empty.
TEST(BuildRoute, EveryRouteComponentGetsTheInnerModel) {
    RouteBuilder b = builder();
    b.inner_model = std::make_shared<RouteModel>();
    Component target("top", nullptr);
    auto x = placed(crossing(), {{5000, 0}});
    ErrorHandler errors;
    ASSERT_TRUE(b.build_route(target, horizontal(3, 0, 20000, 0, {crossing_at(x, 9)}), port_names(), errors))
        << errors.message;
    ASSERT_EQ(target.references.size(), 2u);
    for (const auto& reference : target.references) {
        const Component& s = *reference->component;
        ASSERT_EQ(s.models.size(), 1u) << s.name;
        EXPECT_EQ(s.models.begin()->second, b.inner_model);
        EXPECT_EQ(s.active_optical_model_name, s.models.begin()->first);
        EXPECT_TRUE(s.active_electrical_model_name.empty());
    }
}

// A build is all or nothing for its target. The cases stop it at different points: in the checks
// on events and ports, at a crossing, and in the section factories. Each case gets a new target
// and error handler, so no message or geometry carries over.
TEST(BuildRoute, FailedBuildLeavesTheTargetAsItWas) {
    struct Case {
        const char* what;
        OpticalRouterResult result;
        int fail_from;
        std::string message;  // empty: the factory failed and said nothing
    };
    OpticalRouterResult one_event = l_route();
    // Cutting the list to one event leaves just the starting endpoint, with nothing to lead to.
    one_event.events.resize(1);
    OpticalRouterResult bend_first = l_route();
    // There are still three events here, so the count alone is fine. The same message appears
    // because the route must also begin with an endpoint.
    bend_first.events.front() = bend_at({{10000, 0}}, 0);
    OpticalRouterResult no_target = l_route();
    no_target.target_port.reset();
    auto x = placed(crossing(), {{5000, 5000}});
    // Arrives at the crossing along a diagonal.
    OpticalRouterResult diagonal = route(4, {{0, 0}}, 225, {{9000, 9000}}, 45,
                                         {endpoint({{0, 0}}, 45), crossing_at(x, 2), endpoint({{9000, 9000}}, 45)});
    std::vector<Case> cases;
    cases.push_back({"one event", one_event, -1, "Invalid route: must have at least 2 sections."});
    cases.push_back({"first event not an endpoint", bend_first, -1, "Invalid route: must have at least 2 sections."});
    cases.push_back({"missing target port", no_target, -1, "Invalid route: missing endpoint ports."});
    cases.push_back({"diagonal crossing", diagonal, -1, "Invalid connection to crossing."});
    // The L route asks the factory for two straights. With fail_from at 1 the first is made and
    // the second fails, so a builder that wrote into the target as it went would leave a piece
    // behind. At 0 the very first request fails, and -1 lets every request through.
    cases.push_back({"second section fails", l_route(), 1, ""});
    cases.push_back({"first section fails", l_route(), 0, ""});
    for (const Case& c : cases) {
        auto log = std::make_shared<FactoryLog>();
        log->fail_from = c.fail_from;
        const RouteBuilder b = builder(log);
        Component target("top", nullptr);
        ErrorHandler errors;
        EXPECT_FALSE(b.build_route(target, c.result, port_names(), errors)) << c.what;
        // A factory that fails silently leaves the message empty although the build returns false.
        // The return value is what tells failure here, not the text.
        EXPECT_EQ(errors.message, c.message) << c.what;
        EXPECT_TRUE(target.ports.empty()) << c.what;
        EXPECT_TRUE(target.references.empty()) << c.what;
    }
}

// The build fails for its own reason, the missing source port, yet the message already in the
// handler survives. A handler shared by several calls thus reports the first cause.
TEST(BuildRoute, FirstErrorStays) {
    const RouteBuilder b = builder();
    Component target("top", nullptr);
    OpticalRouterResult no_source = l_route();
    no_source.source_port.reset();
    ErrorHandler errors;
    errors.error("earlier");
    EXPECT_FALSE(b.build_route(target, no_source, port_names(), errors));
    EXPECT_EQ(errors.message, "earlier");
}

// One row of the table below. The starting port is fixed at (0, 0), so to_center is also the
// displacement between the two ports.
struct ConnectCase {
    const char* what;
    Vector2i to_center;
    double from_direction, to_direction;
    int straights, s_bends;  // sections the factories are asked for
    std::string message;     // empty: connected
};

// The two directions must be opposite, such as 180 and 0 for travel along +x. The offset is then
// split into along and across: (0, 0) needs no section, (3000, 0) a straight, (3000, 400) an S
// bend, and (-3000, 400) fails because it lies behind. On a diagonal (3000, 3000) takes a
// straight, but (3000, 2000) is refused, as no S bend is tried there. The messages print 100000
// units as 1, so 500 reads 0.005.
TEST(ConnectPorts, DirectConnectionsAndTheirMessages) {
    const std::vector<ConnectCase> cases = {
        {"same centre", {{0, 0}}, 180, 0, 0, 0, ""},
        {"sideways, along 0", {{0, 500}}, 180, 0, 0, 0, "Ports at (0, 0) and (0, 0.005) are not connected."},
        {"in line", {{3000, 0}}, 180, 0, 1, 0, ""},
        {"sideways ahead", {{3000, 400}}, 180, 0, 0, 1, ""},
        {"sideways behind", {{-3000, 400}}, 180, 0, 0, 0,
         "Ports at (0, 0)(180°) and (-0.03, 0.004)(0°) cannot be connected."},
        {"on the diagonal", {{3000, 3000}}, 225, 45, 1, 0, ""},
        {"off the diagonal", {{3000, 2000}}, 225, 45, 0, 0,
         "Ports at (0, 0)(225°) and (0.03, 0.02)(45°) have non-supported input directions for direct connection."},
        {"not facing", {{3000, 0}}, 180, 90, 0, 0,
         "Ports at (0, 0)(180°) and (0.03, 0)(90°) have non-supported input directions for direct connection."},
    };
    for (const ConnectCase& c : cases) {
        auto log = std::make_shared<FactoryLog>();
        const RouteBuilder b = builder(log);
        Component s("route", nullptr);
        const auto from = exact_port({{0, 0}}, c.from_direction);
        const auto to = exact_port(c.to_center, c.to_direction);
        ErrorHandler errors;
        EXPECT_EQ(b.connect_ports(s, *from, *to, errors), c.message.empty()) << c.what;
        EXPECT_EQ(errors.message, c.message) << c.what;
        EXPECT_EQ(log->straights, c.straights) << c.what;
        EXPECT_EQ(log->s_bends, c.s_bends) << c.what;
        // A refused connection must add no reference, while a connected one adds exactly the
        // sections that the factories were asked for, which is none when the centres coincide.
        EXPECT_EQ(s.references.size(), c.message.empty() ? std::size_t(c.straights + c.s_bends) : 0u) << c.what;
        if (c.straights == 1 && c.message.empty()) {
            // The factory receives the displacement as a vector in the route's coordinates: (3000,
            // 3000) for the diagonal, not a length along the travel.
            EXPECT_EQ(log->displacements[0], c.to_center) << c.what;
        }
    }
}

TEST(ConnectPorts, SBendTakesAlongAndAcross) {
    RouteBuilder b = builder();
    int64_t seen_length = 0, seen_offset = 0;
    // The original factory is copied out before it is replaced. The new one forwards to that copy,
    // so the section is still built while its arguments are recorded.
    auto inner = b.s_bend_factory;
    b.s_bend_factory = [&](int64_t length, int64_t offset, const std::shared_ptr<PortSpec>& spec, ErrorHandler& e) {
        seen_length = length, seen_offset = offset;
        return inner(length, offset, spec, e);
    };
    // Travelling +y from (0, 0) to (-400, 3000): 400 to the left.
    Component s("route", nullptr);
    ErrorHandler errors;
    ASSERT_TRUE(b.connect_ports(s, *exact_port({{0, 0}}, 270), *exact_port({{-400, 3000}}, 90), errors))
        << errors.message;
    EXPECT_EQ(seen_length, 3000);
    // Left of the travel counts as positive. Going +y, left is -x, so the x difference of -400
    // arrives as an offset of +400.
    EXPECT_EQ(seen_offset, 400);
    ASSERT_EQ(s.references.size(), 1u);
    // Length and offset say nothing about the heading, so the placed section must also be turned
    // to reach this point. Checking its far port shows that the placement was right, not just the
    // arguments.
    EXPECT_EQ(s.references[0]->element_port("P1", 0)->center, (Vector2i{{-400, 3000}}));
}

TEST(ConnectPorts, SectionsNeedExactlyTwoPorts) {
    for (int count : {1, 3}) {
        RouteBuilder b = builder();
        // The factory returns a component and reports no error, so the builder itself has to
        // notice the wrong count. One and three ports try both sides of two.
        b.straight_factory = [count](const Vector2i&, const std::shared_ptr<PortSpec>&, ErrorHandler&) {
            auto c = std::make_shared<Component>("odd", nullptr);
            for (int i = 0; i < count; ++i) c->ports["P" + std::to_string(i)] = exact_port({{0, 0}}, 0);
            return c;
        };
        Component s("route", nullptr);
        ErrorHandler errors;
        EXPECT_FALSE(b.connect_ports(s, *exact_port({{0, 0}}, 180), *exact_port({{3000, 0}}, 0), errors));
        EXPECT_EQ(errors.message, "Straight and S bends must have 2 ports for routing. Component 'odd' has " +
                                      std::to_string(count) + ".");
        EXPECT_TRUE(s.references.empty());
    }
}

// The builder compares the far port of the placed section with the port it was meant to reach.
// Here the section ends at 2900 instead of 3000, which the message prints as 0.029 and 0.03, and
// the section must not stay in the component.
TEST(ConnectPorts, SectionWhoseFarEndMissesIsDropped) {
    RouteBuilder b = builder();
    // A straight 100 short of what was asked.
    auto inner = b.straight_factory;
    b.straight_factory = [inner](const Vector2i& d, const std::shared_ptr<PortSpec>& spec, ErrorHandler& e) {
        return inner(Vector2i{{d[0] - 100, d[1]}}, spec, e);
    };
    Component s("route", nullptr);
    ErrorHandler errors;
    EXPECT_FALSE(b.connect_ports(s, *exact_port({{0, 0}}, 180), *exact_port({{3000, 0}}, 0), errors));
    EXPECT_EQ(errors.message, "Ports at (0.029, 0) and (0.03, 0) are not connected.");
    EXPECT_TRUE(s.references.empty());
}

// The strip connects under both flag settings tried. The asymmetric ports connect when exactly one
// is inverted, which undoes the mirroring caused by facing each other. Two inverted ports fail
// just like two plain ones, so it is the difference between the flags that counts.
TEST(CheckPortsConnected, ProfilesOfInvertedAndAsymmetricPorts) {
    auto asymmetric = std::make_shared<PortSpec>(
        "Rib", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1, 0, Polarization::none, 1.0,
        ProfileMap{{"core", PathProfile{20000, 0, core_layer}}, {"side", PathProfile{10000, 20000, Layer{2, 0}}}});
    struct Case {
        std::shared_ptr<PortSpec> spec;
        bool p_inverted, q_inverted;
        bool connected;
    };
    const std::vector<Case> cases = {
        {strip_spec(), false, false, true},
        {strip_spec(), false, true, true},
        // Facing each other, equal flags see the other's profiles mirrored.
        {asymmetric, false, false, false},
        {asymmetric, true, true, false},
        {asymmetric, false, true, true},
    };
    for (const Case& c : cases) {
        // Same centre and opposite directions, so position and angle already fit and the profiles
        // alone decide the result.
        auto p = exact_port({{0, 0}}, 180, c.spec);
        auto q = exact_port({{0, 0}}, 0, c.spec);
        p->inverted = c.p_inverted;
        q->inverted = c.q_inverted;
        ErrorHandler errors;
        EXPECT_EQ(check_ports_connected(*p, *q, errors), c.connected) << c.p_inverted << c.q_inverted;
        EXPECT_EQ(errors.level, c.connected ? 0 : 2);
    }
}

}  // namespace
}  // namespace tessel::test_route_building
