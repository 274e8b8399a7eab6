// Routes entering and leaving the occupancy grid: the cells and slot of each step, marking and
// withdrawing a route, history along it, and the endpoint connections that go with it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/reference.hpp"
#include "routing/optical_router.hpp"
#include "routing/router_result.hpp"
#include "routing_fixtures.hpp"

namespace tessel::test_route_occupancy {
namespace {

using test_support::s_bend_section;

constexpr uint64_t net = 7;
// Lateral offset for which the provider gives nothing.
constexpr int64_t refused_offset = 700;

// A router of grid 100 with a right-angle bend of radius 500, the 45-degree bend and S bends of
// length 1000 for every offset but `refused_offset`.
OpticalRouter make_router() {
    ErrorHandler errors;
    SBendProvider provider = [](int64_t offset) {
        return offset == refused_offset ? nullptr : s_bend_section(1000, offset);
    };
    OpticalRouter r(test_support::right_angle_bend(), test_support::diagonal_bend(), nullptr, provider, 0, 1.0, 4.0,
                    3.0, 6.0, 0.0, 0.0, 100, 10000, {}, 0, -1, true, errors, GridSettings{100, 500});
    EXPECT_EQ(errors.level, 0) << errors.message;
    return r;
}

// The S-bend factory of the endpoint connections: an S bend of exactly the asked length and offset.
SBendFactory connection_factory() {
    return [](int64_t length, int64_t offset, const std::shared_ptr<PortSpec>&, ErrorHandler&) {
        return s_bend_section(length, offset);
    };
}

RoutingState state(int32_t x, int32_t y, int32_t orientation) { return RoutingState{Cell{{x, y}}, orientation}; }

std::vector<Cell> placed(const CellPattern& pattern, const Cell& at) {
    std::vector<Cell> cells;
    translate_pattern(pattern, at, cells);
    return cells;
}

// Every (cell, slot) the net uses in the grid, with its use count, over the box around the origin
// that the routes of these tests stay in.
std::map<std::pair<std::pair<int32_t, int32_t>, int>, uint64_t> uses(const OccupancyGrid& grid) {
    std::map<std::pair<std::pair<int32_t, int32_t>, int>, uint64_t> found;
    for (int32_t x = -40; x <= 40; ++x)
        for (int32_t y = -40; y <= 40; ++y)
            for (int s = 0; s < slot_count; ++s)
                if (uint64_t n = grid.owner_count(Cell{{x, y}}, OccupancySlot(s), net)) found[{{x, y}, s}] = n;
    return found;
}

std::map<std::pair<std::pair<int32_t, int32_t>, int>, uint64_t> expected_uses(const std::vector<Cell>& cells,
                                                                               OccupancySlot slot) {
    std::map<std::pair<std::pair<int32_t, int32_t>, int>, uint64_t> counts;
    for (const Cell& c : cells) ++counts[{{c[0], c[1]}, int(slot)}];
    return counts;
}

TEST(RouteOccupancy, StraightRunsUseTheSlotOfTheirAxis) {
    struct Case {
        int32_t orientation;
        OccupancySlot slot;
    };
    const Case cases[] = {{0, OccupancySlot::horizontal},   {45, OccupancySlot::rising},
                          {90, OccupancySlot::vertical},    {135, OccupancySlot::falling},
                          {180, OccupancySlot::horizontal}, {225, OccupancySlot::rising},
                          {270, OccupancySlot::vertical},   {315, OccupancySlot::falling}};
    for (const Case& k : cases) {
        OpticalRouter r = make_router();
        const Cell step = orientation_step(k.orientation);
        const RoutingState a = state(3, -2, k.orientation);
        const RoutingState b{a.cell + Cell{{5 * step[0], 5 * step[1]}}, k.orientation};
        std::vector<Cell> five;
        for (int32_t i = 1; i <= 5; ++i) five.push_back(a.cell + Cell{{i * step[0], i * step[1]}});

        std::vector<Cell> cells{{{99, 99}}};
        OccupancySlot slot = OccupancySlot::general;
        r.step_cells(a, b, cells, slot);
        EXPECT_EQ(cells, five) << k.orientation;
        EXPECT_EQ(slot, k.slot) << k.orientation;

        EXPECT_EQ(r.mark_route(r.grid, {a, b}, true, net), 5) << k.orientation;
        EXPECT_EQ(uses(r.grid), expected_uses(five, k.slot)) << k.orientation;
        EXPECT_EQ(r.grid.cell_state(a.cell), CellState{}) << "the start cell belongs to the step before";
    }
}

TEST(RouteOccupancy, TurnsMarkTheBendStampAtTheirStartCell) {
    OpticalRouter r = make_router();
    struct Case {
        int32_t from, to;
        const ComponentStamp<2>* stamp;
        int turn;
    };
    // Turns are reduced to [-179, 180] degrees: 315 -> 45 is a left quarter turn, 0 -> 270 a right
    // one, and a reversal (no search move) counts as a left turn on the 45-degree bend's cells.
    const Case cases[] = {{0, 90, &r.bend90_stamp, 1},   {0, 270, &r.bend90_stamp, 0}, {315, 45, &r.bend90_stamp, 1},
                          {90, 0, &r.bend90_stamp, 0},   {0, 45, &r.bend45_stamp, 1},  {0, 315, &r.bend45_stamp, 0},
                          {135, 90, &r.bend45_stamp, 0}, {270, 225, &r.bend45_stamp, 0}, {180, 0, &r.bend45_stamp, 1},
                          {0, 180, &r.bend45_stamp, 1},  {90, 225, &r.bend45_stamp, 1}};
    const Cell start{{4, -3}};
    for (const Case& k : cases) {
        const CellPattern& pattern = k.stamp->patterns[std::size_t(k.from / 45)][std::size_t(k.turn)];
        ASSERT_FALSE(pattern.cells.empty()) << k.from << " -> " << k.to;
        const RoutingState a{start, k.from};
        const RoutingState b{start + pattern.exit, k.to};
        std::vector<Cell> cells;
        OccupancySlot slot = OccupancySlot::horizontal;
        r.step_cells(a, b, cells, slot);
        EXPECT_EQ(cells, placed(pattern, start)) << k.from << " -> " << k.to;
        EXPECT_EQ(slot, OccupancySlot::general) << k.from << " -> " << k.to;
    }

    // The left turn from 0 in the grid: every cell of bend90 pattern [0][1] at the turn's start.
    const CellPattern& left = r.bend90_stamp.patterns[0][1];
    EXPECT_EQ(r.mark_route(r.grid, {state(4, -3, 0), RoutingState{start + left.exit, 90}}, true, net),
              int64_t(left.cells.size()));
    EXPECT_EQ(uses(r.grid), expected_uses(placed(left, start), OccupancySlot::general));
}

TEST(RouteOccupancy, SBendsMarkTheStampOfTheirLateralOffset) {
    OpticalRouter r = make_router();
    struct Case {
        RoutingState a, b;
        int64_t offset;  // database units, to the left of the travel
    };
    const Case cases[] = {{state(0, 0, 0), state(10, 3, 0), 300},    {state(0, 0, 0), state(10, -3, 0), -300},
                          {state(5, 5, 90), state(2, 15, 90), 300},   {state(5, 5, 180), state(-5, 7, 180), -200},
                          {state(5, 5, 270), state(9, -5, 270), 400}};
    for (const Case& k : cases) {
        const ComponentStamp<2>* stamp = r.s_bend_stamp(k.offset);
        ASSERT_NE(stamp, nullptr) << k.offset;
        const CellPattern& pattern = stamp->patterns[std::size_t(k.a.orientation / 45)][k.offset > 0 ? 1 : 0];
        std::vector<Cell> cells;
        OccupancySlot slot = OccupancySlot::horizontal;
        r.step_cells(k.a, k.b, cells, slot);
        EXPECT_FALSE(cells.empty());
        EXPECT_EQ(cells, placed(pattern, k.a.cell)) << k.a.orientation << " " << k.offset;
        EXPECT_EQ(slot, OccupancySlot::general);
    }
}

TEST(RouteOccupancy, StepsWithoutCellsMarkNothingAndTheRouteGoesOn) {
    OpticalRouter r = make_router();
    const std::vector<RoutingState> cases[] = {
        {state(0, 0, 0), state(10, 7, 0)},         // S bend the provider refuses
        {state(0, 0, 45), state(3, 1, 45)},        // sideways along a diagonal
        {state(0, 0, 0), state(-4, 0, 0)},         // backwards
        {state(0, 0, 0), state(0, 0, 0)},          // standing still
        {state(0, 0, 30), state(4, 0, 30)},        // no orientation of the grid
        {state(0, 0, 360), state(4, 0, 360)},      // 360 is written 0
        {state(0, 0, -90), state(0, -4, -90)},     // nor -90 270
        {state(0, 0, 0), state(1 << 29, 0, 0)},    // beyond the packed-key range
        {state(0, 0, 0), state(1 << 25, 0, 0)},    // a run far longer than any raster
    };
    for (const std::vector<RoutingState>& states : cases) {
        std::vector<Cell> cells{{{1, 1}}};
        OccupancySlot slot = OccupancySlot::rising;
        r.step_cells(states[0], states[1], cells, slot);
        EXPECT_TRUE(cells.empty()) << states[1].cell[0] << "," << states[1].cell[1] << " " << states[1].orientation;
        EXPECT_EQ(r.mark_route(r.grid, states, true, net), 0);
    }
    EXPECT_TRUE(r.failed_s_bend_offsets.contains(uint64_t(refused_offset)));
    EXPECT_EQ(r.grid.tile_count(), 0u);

    // A refused S bend in the middle of a route: the straight run after it is still marked.
    EXPECT_EQ(r.mark_route(r.grid, {state(0, 0, 0), state(10, 7, 0), state(12, 7, 0)}, true, net), 2);
    EXPECT_EQ(uses(r.grid), expected_uses({{{11, 7}}, {{12, 7}}}, OccupancySlot::horizontal));
    EXPECT_EQ(r.mark_route(r.grid, {state(3, 3, 0)}, true, net), 0);
    EXPECT_EQ(r.mark_route(r.grid, {}, true, net), 0);
}

// Straight, a left turn, an S bend to the right, a 45-degree turn and a diagonal run: every kind
// of step the search makes.
std::vector<RoutingState> mixed_route(const OpticalRouter& r) {
    std::vector<RoutingState> states{state(-20, -10, 0), state(-17, -10, 0)};
    states.push_back(RoutingState{states.back().cell + r.bend90_stamp.patterns[0][1].exit, 90});
    states.push_back(RoutingState{states.back().cell + Cell{{2, 10}}, 90});
    states.push_back(RoutingState{states.back().cell + Cell{{0, 2}}, 90});
    states.push_back(RoutingState{states.back().cell + r.bend45_stamp.patterns[2][0].exit, 45});
    states.push_back(RoutingState{states.back().cell + Cell{{4, 4}}, 45});
    return states;
}

TEST(RouteOccupancy, WithdrawingARouteRestoresTheGrid) {
    OpticalRouter r = make_router();
    const std::vector<RoutingState> route = mixed_route(r);
    // Another net's route crossing it stays as it was.
    const uint64_t other = 11;
    ASSERT_EQ(r.mark_route(r.grid, {state(-30, -5, 0), state(10, -5, 0)}, true, other), 40);
    std::vector<std::vector<uint64_t>> before;
    const auto snapshot = [&r, other] {
        std::vector<std::vector<uint64_t>> counts;
        for (int32_t x = -40; x <= 40; ++x)
            for (int32_t y = -40; y <= 40; ++y)
                for (int s = 0; s < slot_count; ++s)
                    counts.push_back({r.grid.owner_count(Cell{{x, y}}, OccupancySlot(s), other),
                                      r.grid.owner_count(Cell{{x, y}}, OccupancySlot(s), net),
                                      r.grid.cell_state(Cell{{x, y}}).slot_mask});
        return counts;
    };
    before = snapshot();

    const int64_t marked = r.mark_route(r.grid, route, true, net);
    EXPECT_GT(marked, 20);
    uint64_t total = 0;
    for (const auto& [where, n] : uses(r.grid)) total += n;
    EXPECT_EQ(int64_t(total), marked);
    // Twice entered, twice withdrawn.
    EXPECT_EQ(r.mark_route(r.grid, route, true, net), marked);
    EXPECT_EQ(r.mark_route(r.grid, route, false, net), marked);
    EXPECT_EQ(r.mark_route(r.grid, route, false, net), marked);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(uses(r.grid).empty());

    ASSERT_EQ(r.mark_route(r.grid, {state(-30, -5, 0), state(10, -5, 0)}, false, other), 40);
    EXPECT_EQ(r.grid.tile_count(), 0u);
}

TEST(RouteOccupancy, HistoryCountsBendsUnderTheOrientationTheyLeaveWith) {
    OpticalRouter r = make_router();
    OpticalRouterResult result;
    result.states = mixed_route(r);

    // Expected counts per (cell, orientation), from the steps' patterns.
    std::map<std::pair<std::pair<int32_t, int32_t>, int32_t>, uint32_t> expected;
    const auto add = [&expected](const std::vector<Cell>& cells, int32_t orientation, uint32_t amount) {
        for (const Cell& c : cells) expected[{{c[0], c[1]}, orientation}] += amount;
    };
    const std::vector<RoutingState>& s = result.states;
    add({{{-19, -10}}, {{-18, -10}}, {{-17, -10}}}, 0, 3);
    add(placed(r.bend90_stamp.patterns[0][1], s[1].cell), 90, 3);
    add(placed(r.s_bend_stamp(-200)->patterns[2][0], s[2].cell), 90, 3);
    add({s[3].cell + Cell{{0, 1}}, s[3].cell + Cell{{0, 2}}}, 90, 3);
    add(placed(r.bend45_stamp.patterns[2][0], s[4].cell), 45, 3);
    add({s[5].cell + Cell{{1, 1}}, s[5].cell + Cell{{2, 2}}, s[5].cell + Cell{{3, 3}}, s[5].cell + Cell{{4, 4}}}, 45,
        3);

    r.add_route_history(result, 0);
    EXPECT_EQ(r.grid.tile_count(), 0u);
    r.add_route_history(result, 3);
    for (int32_t x = -40; x <= 40; ++x)
        for (int32_t y = -40; y <= 40; ++y)
            for (int32_t o = 0; o < 360; o += 45) {
                auto it = expected.find({{x, y}, o});
                const double want = it == expected.end() ? 0.0 : double(it->second);
                ASSERT_EQ(r.grid.weighted_history(Cell{{x, y}}, o, 1.0), want) << x << "," << y << " " << o;
            }
    // History is no route use.
    EXPECT_TRUE(uses(r.grid).empty());
}

std::shared_ptr<PortSpec> spec() { return test_support::right_angle_bend()->ports.begin()->second->spec; }

Port exact_port(Vector2i center, double direction, bool inverted = false) {
    Port p(Vector2i{{0, 0}}, direction, 0, spec(), true, inverted);
    p.center = center;
    return p;
}

TEST(RouteOccupancy, ConnectionsAreOccupiedAndReservedTogether) {
    struct Case {
        Port from, to;
        std::vector<Cell> cells;  // empty: the S bend's cells, whatever they are
        OccupancySlot slot;
    };
    const Case cases[] = {
        {exact_port({{0, 0}}, 180), exact_port({{1000, 0}}, 0),
         {{{0, 0}}, {{1, 0}}, {{2, 0}}, {{3, 0}}, {{4, 0}}, {{5, 0}}, {{6, 0}}, {{7, 0}}, {{8, 0}}, {{9, 0}}, {{10, 0}}},
         OccupancySlot::horizontal},
        {exact_port({{300, 500}}, 90), exact_port({{300, 200}}, 270), {{{3, 5}}, {{3, 4}}, {{3, 3}}, {{3, 2}}},
         OccupancySlot::vertical},
        {exact_port({{0, 0}}, 180), exact_port({{500, 200}}, 0), {}, OccupancySlot::general},
    };
    for (const Case& k : cases) {
        OpticalRouter r = make_router();
        const int64_t n = r.mark_connection(k.from, k.to, true, net, connection_factory());
        std::vector<Cell> cells;
        ASSERT_EQ(n, r.connection_cells(k.from, k.to, connection_factory(), cells));
        ASSERT_GT(n, 0);
        if (!k.cells.empty()) {
            EXPECT_EQ(cells, k.cells);
        }
        EXPECT_EQ(uses(r.grid), expected_uses(cells, k.slot));
        for (const Cell& c : cells) EXPECT_GE(r.grid.reserved_count(c, k.slot, net), 1u);

        EXPECT_EQ(r.mark_connection(k.from, k.to, false, net, connection_factory()), n);
        EXPECT_TRUE(uses(r.grid).empty());
        for (const Cell& c : cells) EXPECT_EQ(r.grid.reserved_count(c, k.slot, net), 0u);
        EXPECT_EQ(r.grid.tile_count(), 0u);
    }

    // Ports that do not face each other have no connection.
    OpticalRouter r = make_router();
    EXPECT_EQ(r.mark_connection(exact_port({{0, 0}}, 180), exact_port({{1000, 0}}, 90), true, net,
                                connection_factory()),
              0);
    EXPECT_EQ(r.grid.tile_count(), 0u);
}

std::shared_ptr<Reference> pose(Vector2i origin, double rotation) {
    auto reference = std::make_shared<Reference>();
    reference->origin = origin;
    reference->rotation = rotation;
    return reference;
}

// A net from a port at (0, 0) leaving along +x to a port at (2500, 200) entered along +x, its
// route on the grid from cell (5, 0) to cell (20, 0): a straight access at the source, an S bend
// at the target.
OpticalRouterResult routed_net() {
    OpticalRouterResult result;
    result.success = true;
    result.net_key = net;
    result.source_port = exact_port({{0, 0}}, 180, true);
    result.target_port = exact_port({{2500, 200}}, 0);
    result.states = {state(5, 0, 0), state(20, 0, 0)};
    result.events = {PathEvent{pose({{500, 0}}, 0.0), PathEventKind::endpoint, 0},
                     PathEvent{pose({{2000, 0}}, 0.0), PathEventKind::endpoint, 0}};
    return result;
}

TEST(RouteOccupancy, PortExtensionsJoinTheRouteToItsPorts) {
    OpticalRouter r = make_router();
    const OpticalRouterResult result = routed_net();

    // The same connections made by hand: the poses as ports facing the net's ports.
    std::vector<Cell> leaving;
    std::vector<Cell> entering;
    r.connection_cells(*result.source_port, exact_port({{500, 0}}, 0.0, false), connection_factory(), leaving);
    r.connection_cells(exact_port({{2000, 0}}, 180.0, true), *result.target_port, connection_factory(), entering);
    ASSERT_EQ(leaving.size(), 6u);
    ASSERT_FALSE(entering.empty());

    EXPECT_EQ(r.mark_port_extensions(result, true, connection_factory()), int64_t(leaving.size() + entering.size()));
    auto want = expected_uses(leaving, OccupancySlot::horizontal);
    for (const auto& [where, n] : expected_uses(entering, OccupancySlot::general)) want[where] += n;
    EXPECT_EQ(uses(r.grid), want);
    for (const Cell& c : leaving) EXPECT_EQ(r.grid.reserved_count(c, OccupancySlot::horizontal, net), 1u);

    // With the route, and out again with it.
    const int64_t route = r.mark_route(r.grid, result.states, true, net);
    EXPECT_EQ(route, 15);
    EXPECT_EQ(r.mark_port_extensions(result, false, connection_factory()), int64_t(leaving.size() + entering.size()));
    EXPECT_EQ(r.mark_route(r.grid, result.states, false, net), route);
    EXPECT_TRUE(uses(r.grid).empty());
    EXPECT_EQ(r.grid.tile_count(), 0u);
}

TEST(RouteOccupancy, PortExtensionsNeedBothPortsAndEndpointEvents) {
    using Change = void (*)(OpticalRouterResult&);
    const Change changes[] = {
        [](OpticalRouterResult& x) { x.events.pop_back(); },
        [](OpticalRouterResult& x) { x.events.clear(); },
        [](OpticalRouterResult& x) { x.events.front().kind = PathEventKind::bend90; },
        [](OpticalRouterResult& x) { x.events.back().kind = PathEventKind::s_bend; },
        [](OpticalRouterResult& x) { x.events.front().reference = nullptr; },
        [](OpticalRouterResult& x) { x.events.back().reference = nullptr; },
        [](OpticalRouterResult& x) { x.source_port.reset(); },
        [](OpticalRouterResult& x) { x.target_port.reset(); },
        [](OpticalRouterResult& x) { x.target_port->spec = nullptr; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        OpticalRouter r = make_router();
        OpticalRouterResult result = routed_net();
        changes[i](result);
        EXPECT_EQ(r.mark_port_extensions(result, true, connection_factory()), 0) << i;
        EXPECT_EQ(r.grid.tile_count(), 0u) << i;
    }
}

}  // namespace
}  // namespace tessel::test_route_occupancy
