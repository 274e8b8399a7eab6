// Port congestion avoidance: lane spreading, the move out past the device, access rectangles and
// connection cells, the congestion message, the run-once flag, and errors from coordinates the
// routing grid cannot hold.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "routing/batch_router.hpp"
#include "routing/optical_router.hpp"
#include "routing/s_bend_provider.hpp"
#include "routing/section_factories.hpp"
#include "routing_fixtures.hpp"

namespace tessel::test_port_congestion {
namespace {

using test_support::end;
using test_support::place;

const char* const range_message = "Layout coordinates lie beyond the routing grid range.";
const char* const access_size_message = "Port access region is too large for the routing grid.";
const char* const message_tail =
    " requires an offset larger than 2 * radius, which leads to access collisions. Please separate neighboring "
    "ports manually, decrease the collision offset, or increase the routing radius.";

struct PortAt {
    std::string name;
    int64_t x = 0;
    int64_t y = 0;
    double direction = 180.0;  // input direction; 180 faces +x
};

// A device with the given ports placed exactly (no snapping) and, when `body` is set, a rectangle
// on layer (1, 0) that widens the instance box.
std::shared_ptr<Component> device(const std::vector<PortAt>& ports, std::optional<Box2i> body = std::nullopt) {
    auto component = std::make_shared<Component>("device", std::make_shared<Technology>());
    auto spec = std::make_shared<PortSpec>("Strip", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1);
    for (const PortAt& p : ports) {
        auto port = std::make_shared<Port>(Vector2i{{0, 0}}, p.direction, 0, spec, true, false);
        port->center = Vector2i{{p.x, p.y}};
        component->ports[p.name] = port;
    }
    if (body) component->structures[Layer{1, 0}].push_back(std::make_shared<Rectangle>(*body));
    return component;
}

// g = 100; S = (150 + 99) div 100 + 1 = 3 cells; B = 3 cells = 300; A = 5 cells = 500.
struct Fixture {
    OpticalRouter router;
    BatchRouter batch{&router, 0, 0, 0.0, nullptr, nullptr};
    ErrorHandler errors;

    Fixture() {
        router.grid_size = 100;
        router.collision_offset = 150;
        router.bend_extent = 100;
        router.bend90_stamp.size = Cell{{3, 2}};
        router.crossing_stamp.size = Cell{{5, 5}};
        router.geometry_settings.grid = 100;
    }

    void add(const ReferencePort& source, const ReferencePort& target) {
        batch.add_net(source, target, errors);
        ASSERT_EQ(errors.level, 0) << errors.message;
    }
};

Box<int64_t, 2> rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return {{{x0, y0}}, {{x1, y1}}}; }

// A far-away device whose single port faces -x, the other end of every net below.
std::shared_ptr<Reference> sink() { return place(device({{"in", 0, 0, 0.0}}), Vector2i{{-100000, 0}}); }

TEST(PortCongestion, SinglePortMovesOutToTheBoxEdge) {
    Fixture f;
    // The port sits 200 inside the body's +x edge (x = 0).
    auto dev = place(device({{"out", -200, 0}}, rect(-1000, -500, 0, 500)));
    f.add(end(dev, "out"), end(sink(), "in"));
    ASSERT_TRUE(f.batch.avoid_port_congestion(f.errors)) << f.errors.message;
    EXPECT_TRUE(f.batch.ports_adjusted);
    const BatchRouterNet& net = f.batch.nets[0];

    EXPECT_EQ(net.route_ports[0].center, (Vector2i{{0, 0}}));
    EXPECT_EQ(net.route_ports[0].input_direction, 180.0);
    EXPECT_EQ(net.ports[0].center, (Vector2i{{-200, 0}}));  // the resolved port stays
    EXPECT_EQ(net.instance_boxes[0], rect(-1000, -500, 0, 500));
    // o = 0, L = 0; w = B + g = 400: from X + g + 1 to X + w - 1.
    EXPECT_EQ(net.access_rects[0], rect(101, 0, 399, 0));
    EXPECT_EQ(net.saved_access_rects[0], net.access_rects[0]);
    EXPECT_EQ(net.access_cell_boxes[0], (CellBox{{{1, 0}}, {{4, 0}}}));
    EXPECT_EQ(net.access_cell_counts[0], 4);
    EXPECT_EQ(net.saved_access_cell_boxes[0], net.access_cell_boxes[0]);
    EXPECT_EQ(net.saved_access_cell_counts[0], 4);
    // The straight connection from the resolved port to the moved one.
    EXPECT_EQ(net.access_cells[0], (std::vector<Cell>{{{-2, 0}}, {{-1, 0}}, {{0, 0}}}));

    // The sink end (port at x = -100000 facing -x) moves nowhere: its box is the port itself.
    EXPECT_EQ(net.route_ports[1].center, (Vector2i{{-100000, 0}}));
    EXPECT_EQ(net.access_rects[1], rect(-100000 - 399, 0, -100000 - 101, 0));
    EXPECT_TRUE(net.access_cells[1].empty());  // coincident ends have no connection
    EXPECT_TRUE(net.message.empty());
    EXPECT_EQ(f.batch.net_index.size(), 1u);
}

TEST(PortCongestion, CrowdedRowIsSpreadAndMovedPastTheSpreadPorts) {
    Fixture f;
    // Cells 0, 1 and 3 on the +x side; "b" is no endpoint but takes a lane, and "diag" (outward
    // 45 degrees) is no side port at all.
    auto dev = place(device({{"a", 0, 0}, {"b", 0, 50}, {"c", 0, 300}, {"diag", 0, 100, 225.0}}));
    auto s = sink();
    auto s2 = place(device({{"in", 0, 0, 0.0}}), Vector2i{{-100000, 5000}});
    f.add(end(dev, "a"), end(s, "in"));
    f.add(end(s2, "in"), end(dev, "c"));
    ASSERT_TRUE(f.batch.avoid_port_congestion(f.errors)) << f.errors.message;

    // i = 1: cell 1 < 0 + 3, toggle off, not last: "a" goes back to 1 - 3 = -2. i = 2: 3 < 1 + 3
    // and the toggle is set: "c" goes to 4. Shifts 200, 50, 100; 200 = 2r still counts, so
    // L = 2r = 200 beyond the box edge x = 0.
    const BatchRouterNet& first = f.batch.nets[0];
    const BatchRouterNet& second = f.batch.nets[1];
    EXPECT_EQ(first.route_ports[0].center, (Vector2i{{200, -200}}));
    EXPECT_EQ(second.route_ports[1].center, (Vector2i{{200, 400}}));
    EXPECT_TRUE(first.message.empty());
    EXPECT_TRUE(second.message.empty());
    // The box holds the side ports and their spread positions; the diagonal port adds nothing.
    EXPECT_EQ(first.instance_boxes[0], rect(0, -200, 0, 400));
    EXPECT_EQ(second.instance_boxes[1], first.instance_boxes[0]);
    // Row ends: w = B + g = 400; "b" in the middle would get A more.
    EXPECT_EQ(first.access_rects[0], rect(301, -200, 599, -200));
    EXPECT_EQ(second.access_rects[1], rect(301, 400, 599, 400));
    // An S bend joins the resolved port to its lane; without a factory there are no cells.
    EXPECT_TRUE(first.access_cells[0].empty());
}

TEST(PortCongestion, LanesAreSpreadByTheToggleWalk) {
    // S = 3 cells; the radius is large enough that no shift gives a message. Ports are endpoints
    // named in the order of their coordinates, and their lanes are read back in cells.
    struct Case {
        const char* what;
        std::vector<int64_t> cells;
        std::vector<int64_t> lanes;
    };
    const std::vector<Case> cases = {
        {"apart already", {0, 3, 7}, {0, 3, 7}},
        // i = 1 pushes back (toggle off, not last); i = 2 goes forward (toggle on); i = 3 is the
        // last index and goes forward whatever the toggle.
        {"all in one cell", {0, 0, 0, 0}, {-3, 0, 3, 6}},
        // The push back cascades while the earlier neighbour is too close.
        {"cascade", {0, 3, 4, 10}, {-2, 1, 4, 10}},
        {"last conflicts alone", {0, 5, 6}, {0, 5, 8}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.router.bend_extent = 100000;
        std::vector<PortAt> ports;
        for (std::size_t i = 0; i < c.cells.size(); ++i)
            ports.push_back({"p" + std::to_string(i), 0, c.cells[i] * 100});
        auto dev = place(device(ports));
        for (std::size_t i = 0; i < c.cells.size(); ++i) f.add(end(dev, "p" + std::to_string(i)), end(sink(), "in"));
        ASSERT_TRUE(f.batch.avoid_port_congestion(f.errors)) << c.what;
        std::vector<int64_t> lanes;
        for (const BatchRouterNet& net : f.batch.nets) {
            EXPECT_TRUE(net.message.empty()) << c.what;
            lanes.push_back(net.route_ports[0].center[1] / 100);
        }
        EXPECT_EQ(lanes, c.lanes) << c.what;
    }
}

TEST(PortCongestion, MiddleOfARowGetsLongerAccess) {
    Fixture f;
    auto dev = place(device({{"a", 0, 0}, {"b", 0, 1000}, {"c", 0, 2000}}));
    f.add(end(dev, "b"), end(sink(), "in"));
    ASSERT_TRUE(f.batch.avoid_port_congestion(f.errors)) << f.errors.message;
    // Already apart: no spreading, o = 0; w = 1 × A + B + g = 900.
    EXPECT_EQ(f.batch.nets[0].route_ports[0].center, (Vector2i{{0, 1000}}));
    EXPECT_EQ(f.batch.nets[0].access_rects[0], rect(101, 1000, 899, 1000));
    EXPECT_EQ(f.batch.nets[0].access_cell_counts[0], 9);  // cells 1 (x = 101) .. 9 (x = 899)
}

TEST(PortCongestion, EverySideMovesOutwardByItsOwnRule) {
    struct Case {
        double direction;  // input direction of the single port at the centre of a 1000-wide body
        Vector2i moved;
        Box<int64_t, 2> access;
    };
    const std::vector<Case> cases = {
        {180.0, {{500, 0}}, rect(601, 0, 899, 0)},
        {270.0, {{0, 500}}, rect(0, 601, 0, 899)},
        {0.0, {{-500, 0}}, rect(-899, 0, -601, 0)},
        {90.0, {{0, -500}}, rect(0, -899, 0, -601)},
    };
    for (const Case& c : cases) {
        Fixture f;
        auto dev = place(device({{"p", 0, 0, c.direction}}, rect(-500, -500, 500, 500)));
        auto other = place(device({{"q", 0, 0, 0.0}}), Vector2i{{0, 100000}});
        f.add(end(other, "q"), end(dev, "p"));
        ASSERT_TRUE(f.batch.avoid_port_congestion(f.errors)) << c.direction;
        EXPECT_EQ(f.batch.nets[0].route_ports[1].center, c.moved) << c.direction;
        EXPECT_EQ(f.batch.nets[0].access_rects[1], c.access) << c.direction;
        EXPECT_EQ(f.batch.nets[0].access_cells[1].size(), 6u) << c.direction;  // 5 cells out, both ends
    }
}

TEST(PortCongestion, ShiftBeyondTwiceTheRadiusGivesTheNetAMessage) {
    Fixture f;
    f.router.bend_extent = 99;  // 2r = 198 < 200
    // Element 1 of an array: its ports lie 10000 further along x.
    auto dev = place(device({{"a", 0, 0}, {"b", 0, 50}, {"c", 0, 300}}), Vector2i{{0, 0}}, 2);
    f.add(end(dev, "a", 1), end(sink(), "in"));
    ASSERT_TRUE(f.batch.avoid_port_congestion(f.errors)) << f.errors.message;
    EXPECT_EQ(f.errors.level, 0);  // a message, not an error
    EXPECT_EQ(f.batch.nets[0].message, std::string("Port congestion avoidance for port a[1] at (0.1, 0)") + message_tail);
    // The message's shift does not count: o = 100 (port "c"), L = 100 × ceil(√(296 × 100) / 100).
    const int64_t length = s_bend_length(100, 99, 100).value_or(-1);
    EXPECT_EQ(length, 200);
    EXPECT_EQ(f.batch.nets[0].route_ports[0].center, (Vector2i{{10000 + length, -200}}));
    EXPECT_TRUE(f.batch.ports_adjusted);
}

TEST(PortCongestion, NetKeepsTheMessageOfTheInstanceListedFirst) {
    // Both ends congested; the end on the device that appears first in the nets names the
    // message, wherever the objects lie in memory.
    for (bool swap : {false, true}) {
        Fixture f;
        f.router.bend_extent = 50;
        auto left = place(device({{"l0", 0, 0}, {"l1", 0, 50}, {"l2", 0, 300}}));
        auto right = place(device({{"r0", 0, 0, 0.0}, {"r1", 0, 50, 0.0}, {"r2", 0, 300, 0.0}}),
                           Vector2i{{100000, 0}});
        if (swap)
            f.add(end(right, "r0"), end(left, "l0"));
        else
            f.add(end(left, "l0"), end(right, "r0"));
        ASSERT_TRUE(f.batch.avoid_port_congestion(f.errors));
        const std::string expected = swap ? "r0 at (1, 0)" : "l0 at (0, 0)";
        EXPECT_EQ(f.batch.nets[0].message, "Port congestion avoidance for port " + expected + message_tail);
    }
}

TEST(PortCongestion, RunsOnceUntilTheNextNet) {
    Fixture f;
    ASSERT_TRUE(f.batch.avoid_port_congestion(f.errors));  // no nets: nothing to do
    EXPECT_TRUE(f.batch.ports_adjusted);
    EXPECT_TRUE(f.batch.net_index.empty());

    auto dev = place(device({{"out", -200, 0}}, rect(-1000, -500, 0, 500)));
    f.add(end(dev, "out"), end(sink(), "in"));
    EXPECT_FALSE(f.batch.ports_adjusted);
    ASSERT_TRUE(f.batch.avoid_port_congestion(f.errors));
    EXPECT_EQ(f.batch.nets[0].route_ports[0].center, (Vector2i{{0, 0}}));

    // A second call touches no net and only rebuilds an index that is out of step.
    f.batch.nets[0].route_ports[0].center = Vector2i{{7, 7}};
    f.batch.net_index.clear();
    ASSERT_TRUE(f.batch.avoid_port_congestion(f.errors));
    EXPECT_EQ(f.batch.nets[0].route_ports[0].center, (Vector2i{{7, 7}}));
    EXPECT_EQ(f.batch.net_index.size(), 1u);
}

TEST(PortCongestion, CoordinatesBeyondTheGridAreErrors) {
    struct Case {
        const char* what;
        Vector2i origin;
        std::optional<Box2i> body;
        Cell bend_size;
        const char* message;
    };
    const std::vector<Case> cases = {
        // Port cells past the packed-key range.
        {"device far out", {{int64_t(1) << 40, 0}}, std::nullopt, {{3, 2}}, range_message},
        // A body reaching far beyond the grid puts the target line there; stepping to the next
        // grid line from a saturated cell would otherwise take ~10^16 steps.
        {"target line", {{0, 0}}, rect(-100, -100, int64_t(1) << 62, 100), {{3, 2}}, range_message},
        // An access segment of 2^25 cells that every waiting net would reserve.
        {"access too long", {{0, 0}}, std::nullopt, {{int32_t(1) << 25, 1}}, access_size_message},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.router.bend90_stamp.size = c.bend_size;
        auto dev = place(device({{"a", 0, 0}, {"b", 0, 50}}, c.body), c.origin);
        f.add(end(dev, "a"), end(sink(), "in"));
        EXPECT_FALSE(f.batch.avoid_port_congestion(f.errors)) << c.what;
        EXPECT_EQ(f.errors.message, c.message) << c.what;
        EXPECT_FALSE(f.batch.ports_adjusted) << c.what;
    }
}

TEST(PortCongestion, ReorderingRunsItFirstAndKeepsTheOrderWhenItFails) {
    Fixture f;
    auto dev = place(device({{"out", -200, 0}}, rect(-1000, -500, 0, 500)));
    f.add(end(dev, "out"), end(sink(), "in"));
    f.batch.order_nets(true);
    EXPECT_TRUE(f.batch.ports_adjusted);
    EXPECT_EQ(f.batch.nets[0].route_ports[0].center, (Vector2i{{0, 0}}));
    EXPECT_EQ(f.batch.net_index.size(), 1u);

    Fixture failing;
    auto far_out = place(device({{"a", 0, 0}}), Vector2i{{int64_t(1) << 40, 0}});
    failing.add(end(far_out, "a"), end(sink(), "in"));
    failing.add(end(dev, "out"), end(sink(), "in"));
    failing.batch.order_nets(true);
    EXPECT_FALSE(failing.batch.ports_adjusted);
    EXPECT_TRUE(failing.batch.net_index.empty());  // not rebuilt
    EXPECT_EQ(failing.batch.nets[0].key, 0u);
    EXPECT_EQ(failing.batch.nets[1].key, 1u);

    // Without reordering nothing is moved.
    Fixture plain;
    plain.add(end(dev, "out"), end(sink(), "in"));
    plain.batch.order_nets(false);
    EXPECT_FALSE(plain.batch.ports_adjusted);
    EXPECT_EQ(plain.batch.nets[0].route_ports[0].center, (Vector2i{{-200, 0}}));
}

}  // namespace
}  // namespace tessel::test_port_congestion
