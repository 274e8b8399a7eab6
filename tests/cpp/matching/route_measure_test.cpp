// Route measurement: targets resolved from lengths and offsets, routed nets walked port by port
// with their legs and sections weighted by axis, turned copies made once per component, and every
// refusal of the walk with its message.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "matching/route_measure.hpp"
#include "matching_fixtures.hpp"

namespace tessel::test_route_measure {
namespace {

using matching_fixtures::logged_context;
using matching_fixtures::MeasureLog;
using matching_fixtures::port_distance;
using matching_fixtures::routed_net;
namespace rf = route_fixtures;

// Port positions are whole database units while the measured values are in um, so the expected
// values below divide by this: a run of 3000 units at index 1 is 0.03. It is a double so that
// those divisions keep their fraction.
constexpr double um = 100000.0;

// --- target resolution ----------------------------------------------------------------------------

TEST(ResolveTargets, TargetsAndOffsetsGiveOneTargetPerNet) {
    struct Case {
        const char* what;
        std::vector<double> lengths, targets, offsets, expected;
    };
    // An offset is length credited to a net: it is added before the longest is picked and taken
    // off again from that net's target. With lengths 3, 5, 4 and credits 3, 0, 0 the sums are 6,
    // 5, 4, so the common value is 6 and the targets are 6 - 3 = 3, 6 and 6. Given targets skip
    // the search for the longest and only lose the credit: 10 with credits 1 and 2 gives 9 and 8.
    const Case cases[] = {
        {"longest route", {3, 5, 4}, {}, {}, {5, 5, 5}},
        {"longest with credit", {3, 5, 4}, {}, {1, 0, 0}, {4, 5, 5}},
        {"credit makes another the longest", {3, 5, 4}, {}, {3, 0, 0}, {3, 6, 6}},
        {"one absolute target", {1, 2}, {10}, {1, 2}, {9, 8}},
        {"one target per net", {1, 2}, {10, 20}, {1, 2}, {9, 18}},
        {"one net, one target", {7}, {10}, {}, {10}},
        {"no nets", {}, {10}, {}, {}},
        {"no nets, no targets", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        EXPECT_EQ(resolve_targets(c.lengths, c.targets, c.offsets, errors), c.expected) << c.what;
        EXPECT_EQ(errors.level, ErrorHandler::none) << c.what;
    }
}

// An empty result alone does not tell a refusal from a group without nets, which also resolves to
// an empty list but with no error. Callers have to read the handler to know which one they got.
TEST(ResolveTargets, BadCountsAreErrors) {
    struct Case {
        std::vector<double> lengths, targets, offsets;
        const char* message;
    };
    const char* const targets_message = "Matching targets must be a single value or one value per net.";
    const char* const offsets_message = "Matching offsets must have one value per net.";
    // A single target is spread over all nets, a single offset is not: one offset for two nets is
    // refused. With no nets, one target still passes as the single value, but two targets or one
    // offset are count errors.
    const Case cases[] = {
        {{1, 2}, {1, 2, 3}, {}, targets_message},
        {{}, {1, 2}, {}, targets_message},
        {{1, 2}, {}, {1}, offsets_message},
        {{}, {}, {1}, offsets_message},
        // Offsets are checked first.
        {{1, 2}, {1, 2, 3}, {1, 2, 3}, offsets_message},
    };
    for (const Case& c : cases) {
        // A handler per case keeps the message of one refusal from standing in for the next one.
        ErrorHandler errors;
        EXPECT_TRUE(resolve_targets(c.lengths, c.targets, c.offsets, errors).empty());
        EXPECT_TRUE(errors.has_error());
        EXPECT_EQ(errors.message, c.message);
    }
}

// --- turned copies ----------------------------------------------------------------------------------

TEST(MeasureComponent, TurnedCopyIsMadeOnceAndOnlyForUnequalIndices) {
    auto log = std::make_shared<MeasureLog>();
    MeasureContext equal = logged_context(log);
    const auto bend = rf::bend90();
    // With equal indices the direction of a component makes no difference, so the request for a
    // turned measure is ignored: the bend itself is measured and the cache stays empty.
    EXPECT_DOUBLE_EQ(measure_component(equal, bend, true), port_distance(*bend));
    EXPECT_TRUE(equal.turned.empty());
    EXPECT_EQ(log->asked.back(), bend);
    // A null component counts as zero length and must not reach the measure callback; the log
    // still holds only the one earlier request.
    EXPECT_EQ(measure_component(equal, nullptr, true), 0.0);
    EXPECT_EQ(log->asked.size(), 1u);

    MeasureContext unequal = logged_context(log, 1.0, 2.0);
    measure_component(unequal, bend, false);
    EXPECT_EQ(log->asked.back(), bend);
    // Two turned requests for one component: the second finds the copy made by the first. Only the
    // copy is cached, not its length, so the callback is asked both times and the last two log
    // entries are the same object.
    measure_component(unequal, bend, true);
    measure_component(unequal, bend, true);
    ASSERT_EQ(unequal.turned.size(), 1u);
    // The cache is keyed by the address of the original component. The copy's reference holds that
    // component, so the address cannot pass to another component while the entry exists.
    const std::shared_ptr<Component> turned = unequal.turned.at(bend.get());
    EXPECT_EQ(log->asked.back(), turned);
    EXPECT_EQ(log->asked[log->asked.size() - 2], turned);
    EXPECT_EQ(turned->name, "bend_TURNED");
    EXPECT_EQ(turned->technology, bend->technology);
    ASSERT_EQ(turned->references.size(), 1u);
    const Reference& r = *turned->references[0];
    EXPECT_EQ(r.component, bend);
    EXPECT_EQ(r.origin, (Vector2i{{0, 0}}));
    EXPECT_EQ(r.rotation, 90.0);
    EXPECT_EQ(r.scaling, 1.0);
    EXPECT_FALSE(r.x_reflection);
    // The copy has no ports of its own. A measure that needs port positions has to reach them
    // through the single rotated reference.
    EXPECT_TRUE(turned->ports.empty());

    // A NaN index never equals the other one.
    MeasureContext nan = logged_context(log, NAN, NAN);
    measure_component(nan, bend, true);
    EXPECT_EQ(nan.turned.size(), 1u);
}

// --- connections ------------------------------------------------------------------------------------

TEST(MeasureConnection, StraightsTakeTheIndexOfTheirAxis) {
    auto log = std::make_shared<MeasureLog>();
    MeasureContext context = logged_context(log, 1.0, 2.0);
    struct Case {
        Vector2i a;
        double da;
        Vector2i b;
        double db;
        double expected;
    };
    // Both port directions point out of the connection: travel along +x starts at a port facing
    // 180 and ends at one facing 0. The second and third cases show that only the axis picks the
    // index, not the sense: 3000 units along +y or -y at index 2 give 0.06. The diagonal is 1414.2
    // units long, rounded to 1414, which gives 0.01414.
    const Case cases[] = {
        {{{0, 0}}, 180, {{3000, 0}}, 0, 0.03},         // along +x
        {{{0, 0}}, 270, {{0, 3000}}, 90, 0.06},        // along +y counts twice
        {{{0, 3000}}, 90, {{0, 0}}, 270, 0.06},        // along -y
        {{{500, 500}}, 180, {{500, 500}}, 0, 0.0},     // no length at all
        // Diagonal: the x index, the run rounded to whole database units.
        {{{0, 0}}, 225, {{1000, 1000}}, 45, std::round(1000 * std::sqrt(2.0)) / um},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        // Starts at a value no connection can have, so the zero-length case passes only if the
        // call really writes its 0.
        double value = -1;
        ASSERT_TRUE(measure_connection(*rf::exact_port(c.a, c.da), *rf::exact_port(c.b, c.db), context, {}, value,
                                       errors))
            << errors.message;
        EXPECT_NEAR(value, c.expected, 1e-12);
    }
    // Straights are computed from their length and index alone; the component measure is not
    // involved.
    EXPECT_TRUE(log->asked.empty());
}

// The factory gets the connection in the frame of travel: length along the start port's heading
// and signed offset across it, positive to the left. It therefore builds the same kind of section
// whatever way the route runs, and the measuring step accounts for the axis.
TEST(MeasureConnection, OffsetsAskTheSBendFactoryAndMeasureItTurnedAlongY) {
    auto log = std::make_shared<MeasureLog>();
    MeasureContext context = logged_context(log, 1.0, 2.0);
    struct Call {
        int64_t length, offset;
        std::shared_ptr<PortSpec> spec;
    };
    std::vector<Call> calls;
    const SBendFactory factory = [&](int64_t length, int64_t offset, const std::shared_ptr<PortSpec>& spec,
                                     ErrorHandler&) {
        calls.push_back({length, offset, spec});
        return rf::s_bend_section(length, offset);
    };
    ErrorHandler errors;
    double value = 0;
    const auto a = rf::exact_port({{0, 0}}, 180);
    ASSERT_TRUE(measure_connection(*a, *rf::exact_port({{4000, 300}}, 0), context, factory, value, errors));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].length, 4000);
    EXPECT_EQ(calls[0].offset, 300);  // to the left of travel
    // The section is built with the start port's own spec object, passed on rather than copied.
    EXPECT_EQ(calls[0].spec, a->spec);
    // The fixture's measure is the distance between the ports: a section of 4000 by 300 gives
    // sqrt(4000² + 300²) = 4011.2 units, or about 0.0401 um.
    EXPECT_DOUBLE_EQ(value, std::hypot(4000.0, 300.0) / um);
    EXPECT_EQ(log->asked.back()->name, "router_s_bend");

    // Running along y the S bend is measured as its turned copy.
    ASSERT_TRUE(measure_connection(*rf::exact_port({{0, 0}}, 270), *rf::exact_port({{300, 4000}}, 90), context,
                                   factory, value, errors));
    EXPECT_EQ(calls.back().length, 4000);
    // Travel is along +y here, so left is -x. The goal lies 300 towards +x, to the right, hence
    // the minus sign.
    EXPECT_EQ(calls.back().offset, -300);
    EXPECT_EQ(log->asked.back()->name, "router_s_bend_TURNED");
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST(MeasureConnection, Refusals) {
    auto log = std::make_shared<MeasureLog>();
    MeasureContext context = logged_context(log);
    // Fails the usual way: an error and no component. The factory's own message must come through,
    // not a general one put over it.
    const SBendFactory failing = [](int64_t, int64_t, const std::shared_ptr<PortSpec>&, ErrorHandler& errors) {
        errors.error("No S bend here.");
        return std::shared_ptr<Component>();
    };
    // Returns a usable component together with an error. The error decides, so having a component
    // in hand is not enough to go on.
    const SBendFactory reporting = [](int64_t length, int64_t offset, const std::shared_ptr<PortSpec>&,
                                      ErrorHandler& errors) {
        errors.error("Built, but not well.");
        return rf::s_bend_section(length, offset);
    };
    struct Case {
        const char* what;
        Vector2i b;
        double db;
        SBendFactory factory;
        const char* message;
    };
    // The start port faces 180, so travel runs along +x and a goal must lie ahead and face 0. The
    // first three cases break one of these conditions each. The last three have a valid goal 200
    // to the side and differ only in the factory, where empty braces mean that there is none.
    const Case cases[] = {
        {"behind", {{-1000, 0}}, 0, {}, "Cannot measure a route: unconnectable path events."},
        {"not facing", {{1000, 0}}, 90, {}, "Cannot measure a route: unconnectable path events."},
        {"same direction", {{1000, 0}}, 180, {}, "Cannot measure a route: unconnectable path events."},
        {"offset, no factory", {{1000, 200}}, 0, {}, "Cannot measure a route: offset connection without an s-bend."},
        {"factory fails", {{1000, 200}}, 0, failing, "No S bend here."},
        {"factory reports", {{1000, 200}}, 0, reporting, "Built, but not well."},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        double value = 0;
        EXPECT_FALSE(measure_connection(*rf::exact_port({{0, 0}}, 180), *rf::exact_port(c.b, c.db), context,
                                        c.factory, value, errors))
            << c.what;
        EXPECT_EQ(errors.message, c.message) << c.what;
    }
    // No refusal gets as far as measuring, not even the case where the factory did return a
    // section.
    EXPECT_TRUE(log->asked.empty());
}

// --- routes -----------------------------------------------------------------------------------------

TEST(MeasureRoute, RoutedBendGivesFourLegsAndSixPorts) {
    test_support::RouterSettings settings;
    settings.bend90_cost = 30.0;  // one bend beats three
    OpticalRouter router = settings.make();
    // With a bend in the path there are three events: start endpoint, bend, goal endpoint. The
    // counts below follow from that. A path with n sections between its endpoints has n + 3 legs,
    // as the access regions add one at each end, and 2n + 4 ports: two per section, two path ends
    // and two net ports.
    const OpticalRouterResult route = routed_net(router, {{0, 0}}, 0, {{3000, 2000}}, 90);
    ASSERT_EQ(route.events.size(), 3u);
    ASSERT_EQ(route.events[1].kind, PathEventKind::bend90);

    auto log = std::make_shared<MeasureLog>();
    MeasureContext context = logged_context(log, 1.0, 2.0);
    RouteMeasure measure;
    ErrorHandler errors;
    ASSERT_TRUE(measure_route(route, router.port_names, context, {}, 100, measure, errors)) << errors.message;
    EXPECT_EQ(measure.bends, 1);
    ASSERT_EQ(measure.ports.size(), 6u);
    ASSERT_EQ(measure.legs.size(), 4u);
    // Legs join ports 0-1, 1-2, 3-4 and 4-5. Port pair 2-3 is left out because it spans the bend,
    // which is measured as a component and not as a leg.
    const std::size_t from[] = {0, 1, 3, 4};
    // A leg carries the index of the event it runs up to. The last one runs to the net's end port,
    // which is no event, so it holds the number of events, here 3.
    const std::size_t events[] = {0, 1, 2, 3};
    for (std::size_t l = 0; l < 4; ++l) {
        EXPECT_EQ(measure.legs[l].from, from[l]) << l;
        EXPECT_EQ(measure.legs[l].event, events[l]) << l;
    }
    // The bend's corner is (3000, 0), its ports 500 away: x run 2500, y run 1500 counted twice.
    EXPECT_NEAR(measure.legs[0].value, 0.0, 1e-15);
    EXPECT_NEAR(measure.legs[1].value, 2500 / um, 1e-15);
    EXPECT_NEAR(measure.legs[2].value, 2 * 1500 / um, 1e-15);
    EXPECT_NEAR(measure.legs[3].value, 0.0, 1e-15);
    // The bend runs as far along x as along y: measured as it is.
    ASSERT_EQ(log->asked.size(), 1u);
    EXPECT_EQ(log->asked[0], route.events[1].reference->component);
    // Legs and bend add up to the total: 0.055 for the straights, with the y run already doubled,
    // plus about 0.0071 for a bend whose ports are 500 apart along both axes.
    EXPECT_NEAR(measure.total, (2500 + 3000) / um + port_distance(*log->asked[0]), 1e-15);
    EXPECT_TRUE(context.turned.empty());
    // Each leg joins the two ports after its `from`.
    EXPECT_EQ(measure.ports[0].center, route.source_port->center);
    EXPECT_EQ(measure.ports[2].center, (Vector2i{{2500, 0}}));
    EXPECT_EQ(measure.ports[3].center, (Vector2i{{3000, 500}}));
    EXPECT_EQ(measure.ports[5].center, route.target_port->center);
}

TEST(MeasureRoute, StraightRouteOfTheRouterAlongY) {
    OpticalRouter router = test_support::RouterSettings{}.make();
    // With no section between the endpoints, the walk is two access legs of zero length around one
    // straight: 4000 units at index 2.5 give 0.1.
    const OpticalRouterResult route = routed_net(router, {{0, 0}}, 90, {{0, 4000}}, 90);
    auto log = std::make_shared<MeasureLog>();
    MeasureContext context = logged_context(log, 1.0, 2.5);
    RouteMeasure measure;
    ErrorHandler errors;
    ASSERT_TRUE(measure_route(route, router.port_names, context, {}, 100, measure, errors)) << errors.message;
    EXPECT_EQ(measure.bends, 0);
    EXPECT_EQ(measure.legs.size(), 3u);
    EXPECT_EQ(measure.ports.size(), 4u);
    EXPECT_NEAR(measure.total, 2.5 * 4000 / um, 1e-15);
}

// Two S bends of one component running along y, then a crossing along y.
OpticalRouterResult s_bend_column(const std::shared_ptr<Component>& s_bend) {
    // Turned by 90 degrees, each S bend climbs 2000 and shifts 500 towards -x: from (0, 1000) to
    // (-500, 3000), then on to (-1000, 5000). The crossing's ports lie 1000 either side of its
    // centre, at y = 6000 and 8000, so every piece lines up and the legs between them stay
    // straight.
    auto crossing = rf::placed(rf::crossing(), {{-1000, 7000}});
    return rf::route(0, {{0, 0}}, 270, {{-1000, 9000}}, 90,
                     {rf::endpoint({{0, 0}}, 90), PathEvent{rf::placed(s_bend, {{0, 1000}}, 90), PathEventKind::s_bend, -1},
                      PathEvent{rf::placed(s_bend, {{-500, 3000}}, 90), PathEventKind::s_bend, -1},
                      rf::crossing_at(crossing, 7), rf::endpoint({{-1000, 9000}}, 90)});
}

TEST(MeasureRoute, SBendsAlongYShareOneTurnedCopyAndCrossingsCountAsStraights) {
    const auto s_bend = rf::s_bend_section(2000, 500);
    const OpticalRouterResult route = s_bend_column(s_bend);
    auto log = std::make_shared<MeasureLog>();
    MeasureContext context = logged_context(log, 1.0, 2.0);
    RouteMeasure measure;
    ErrorHandler errors;
    ASSERT_TRUE(measure_route(route, rf::port_names(), context, {}, 100, measure, errors)) << errors.message;
    // Only 90 degree bends are counted; S bends and crossings leave the number at 0.
    EXPECT_EQ(measure.bends, 0);
    ASSERT_EQ(measure.legs.size(), 6u);
    EXPECT_EQ(measure.ports.size(), 10u);
    // The cache key is the component, not its placement, so two references to one S bend need one
    // copy.
    ASSERT_EQ(context.turned.size(), 1u);
    const auto turned = context.turned.at(s_bend.get());
    // Just two requests: the crossing does not reach the component measure.
    EXPECT_EQ(log->names(), (std::vector<std::string>{"router_s_bend_TURNED", "router_s_bend_TURNED"}));
    EXPECT_EQ(log->asked[0], turned);
    EXPECT_EQ(log->asked[1], turned);
    // Straights: 1000 before the first S bend, 0 between them, 1000 to the crossing, 1000 after it,
    // all along y; the crossing's 2000 straight through along y.
    const double straights = 2.0 * (1000 + 0 + 1000 + 1000) / um;
    const double crossing = 2.0 * 2000 / um;
    // In numbers: 0.06 for the straights, 0.04 for the crossing and 2 * 0.0206 for the S bends,
    // about 0.1412 in all. The S bends carry no factor here because the fixture's measure ignores
    // the indices.
    EXPECT_NEAR(measure.total, straights + crossing + 2 * port_distance(*s_bend), 1e-12);
}

TEST(MeasureRoute, EndpointPortsSnapToTheGivenGrid) {
    // The path ends 40 past the net's end ports: on a grid of 100 they snap back onto them, on a
    // grid of 1000 to 1000 beyond the start, on the far side of a straight of 3000.
    OpticalRouterResult route = rf::route(0, {{0, 0}}, 180, {{3000, 0}}, 0,
                                          {rf::endpoint({{40, 0}}, 0), rf::endpoint({{3040, 0}}, 0)});
    auto log = std::make_shared<MeasureLog>();
    MeasureContext context = logged_context(log);
    RouteMeasure measure;
    ErrorHandler errors;
    ASSERT_TRUE(measure_route(route, rf::port_names(), context, {}, 100, measure, errors)) << errors.message;
    EXPECT_EQ(measure.ports[1].center, (Vector2i{{0, 0}}));
    EXPECT_NEAR(measure.total, 3000 / um, 1e-15);

    // 500 is exactly half of the grid of 1000 and rounds to 1000, while 3499 is just below the
    // next half and rounds down to 3000.
    route.events[0].reference->origin = {{500, 0}};  // a tie goes up
    route.events[1].reference->origin = {{3499, 0}};
    // The same measure object is filled again. The call has to replace its contents: if it
    // appended, ports[1] would still be the (0, 0) of the first walk.
    ASSERT_TRUE(measure_route(route, rf::port_names(), context, {}, 1000, measure, errors)) << errors.message;
    EXPECT_EQ(measure.ports[1].center, (Vector2i{{1000, 0}}));
    EXPECT_EQ(measure.ports[2].center, (Vector2i{{3000, 0}}));
    EXPECT_NEAR(measure.legs[0].value, 1000 / um, 1e-15);
    EXPECT_NEAR(measure.legs[1].value, 2000 / um, 1e-15);
    EXPECT_NEAR(measure.legs[2].value, 0.0, 1e-15);
}

TEST(MeasureRoute, AccessRegionWithAnOffsetUsesTheSBendFactory) {
    // The net's start port sits 300 beside the path's first point.
    const OpticalRouterResult route = rf::route(0, {{-2000, 300}}, 180, {{3000, 0}}, 0,
                                                {rf::endpoint({{0, 0}}, 0), rf::endpoint({{3000, 0}}, 0)});
    auto log = std::make_shared<MeasureLog>();
    MeasureContext context = logged_context(log);
    RouteMeasure measure;
    ErrorHandler errors;
    // The access leg is a connection like the others: an offset in it needs a factory even when
    // the path itself is straight.
    EXPECT_FALSE(measure_route(route, rf::port_names(), context, {}, 100, measure, errors));
    EXPECT_EQ(errors.message, "Cannot measure a route: offset connection without an s-bend.");

    std::vector<std::pair<int64_t, int64_t>> calls;
    const SBendFactory factory = [&](int64_t length, int64_t offset, const std::shared_ptr<PortSpec>&,
                                     ErrorHandler&) {
        calls.push_back({length, offset});
        return rf::s_bend_section(length, offset);
    };
    // The handler keeps its error, so the second attempt needs a new one.
    errors = ErrorHandler{};
    ASSERT_TRUE(measure_route(route, rf::port_names(), context, factory, 100, measure, errors)) << errors.message;
    // From (-2000, 300) to (0, 0) the route runs 2000 along +x and moves 300 to the right, hence
    // -300. The other two legs have no offset and do not call the factory.
    EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{2000, -300}}));
    EXPECT_NEAR(measure.legs[0].value, std::hypot(2000.0, 300.0) / um, 1e-15);
    EXPECT_NEAR(measure.total, measure.legs[0].value + 3000 / um, 1e-15);
}

TEST(MeasureRoute, RefusalsNameTheirCause) {
    // Builds a new valid route on every call, so each case below can change its own events and
    // references without touching another's.
    const auto straight = [] {
        return rf::route(0, {{0, 0}}, 180, {{3000, 0}}, 0, {rf::endpoint({{0, 0}}, 0), rf::endpoint({{3000, 0}}, 0)});
    };
    struct Case {
        const char* what;
        OpticalRouterResult route;
        const char* message;
    };
    std::vector<Case> cases;
    {
        OpticalRouterResult r = straight();
        r.events.pop_back();
        cases.push_back({"one event", r, "Cannot measure a route without both endpoint events."});
    }
    {
        OpticalRouterResult r = straight();
        // Having enough events is not sufficient: the last one must also be of the endpoint kind,
        // even when a bend sits at the right place.
        r.events.back() = rf::bend_at({{3000, 0}}, 0);
        cases.push_back({"last event a bend", r, "Cannot measure a route without both endpoint events."});
    }
    {
        OpticalRouterResult r = straight();
        r.events.front().reference.reset();
        cases.push_back({"endpoint without a reference", r, "Cannot measure a route without both endpoint events."});
    }
    {
        OpticalRouterResult r = straight();
        r.target_port.reset();
        cases.push_back({"no end port", r, "Cannot measure a route with missing endpoint ports."});
    }
    {
        OpticalRouterResult r = straight();
        r.source_port.reset();
        cases.push_back({"no start port", r, "Cannot measure a route with missing endpoint ports."});
    }
    {
        // A section whose component lacks the router's port names.
        OpticalRouterResult r = straight();
        r.events.insert(r.events.begin() + 1,
                        PathEvent{rf::placed(rf::s_bend_section(1000, 0), {{1000, 0}}), PathEventKind::bend90, -1});
        cases.push_back({"unknown ports", r, "Cannot measure a route: unresolved path event ports."});
    }
    {
        OpticalRouterResult r = straight();
        // The component is a proper bend with known port names, so the refusal comes from the kind
        // alone: the kind decides which port names are looked up.
        r.events.insert(r.events.begin() + 1, PathEvent{rf::placed(rf::bend90(), {{1000, 0}}),
                                                        static_cast<PathEventKind>(9), -1});
        cases.push_back({"unknown kind", r, "Cannot measure a route: unresolved path event ports."});
    }
    {
        // The bend lies behind the path's start.
        OpticalRouterResult r = straight();
        r.events.insert(r.events.begin() + 1, rf::bend_at({{-3000, 0}}, 0));
        cases.push_back({"section behind", r, "Cannot measure a route: unconnectable path events."});
    }
    {
        OpticalRouterResult r = straight();
        // The goal keeps its position but no longer faces along the x axis on which the route
        // arrives, so the last straight cannot join it.
        r.events.back().reference->rotation = 90;
        cases.push_back({"goal facing away", r, "Cannot measure a route: unconnectable path events."});
    }
    for (const Case& c : cases) {
        auto log = std::make_shared<MeasureLog>();
        MeasureContext context = logged_context(log);
        RouteMeasure measure;
        ErrorHandler errors;
        EXPECT_FALSE(measure_route(c.route, rf::port_names(), context, {}, 100, measure, errors)) << c.what;
        EXPECT_EQ(errors.message, c.message) << c.what;
    }
}

TEST(MeasureRoute, TheFirstEndpointAfterTheStartEndsTheWalk) {
    // An endpoint in the middle is taken as the goal; what follows it is never walked.
    OpticalRouterResult route = rf::route(0, {{0, 0}}, 180, {{3000, 0}}, 0,
                                          {rf::endpoint({{0, 0}}, 0), rf::endpoint({{3000, 0}}, 0),
                                           rf::bend_at({{9000, 0}}, 0), rf::endpoint({{9000, 9000}}, 90)});
    auto log = std::make_shared<MeasureLog>();
    MeasureContext context = logged_context(log);
    RouteMeasure measure;
    ErrorHandler errors;
    ASSERT_TRUE(measure_route(route, rf::port_names(), context, {}, 100, measure, errors)) << errors.message;
    EXPECT_EQ(measure.legs.size(), 3u);
    // The closing leg is marked with the full event count, 4, although the goal was event 1. Code
    // that reads the legs can thus recognise the last access leg by that value, however early the
    // walk ended.
    EXPECT_EQ(measure.legs.back().event, 4u);
    // The bend behind the goal is not measured, so it adds nothing to the total.
    EXPECT_TRUE(log->asked.empty());
}

}  // namespace
}  // namespace tessel::test_route_measure
