// Bends and S bends placed between route poses, and the cells of direct port-to-port connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "../support/config_guards.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "routing/component_stamp.hpp"
#include "routing/optical_router.hpp"
#include "routing/router_result.hpp"
#include "routing_fixtures.hpp"

namespace tessel::test_section_placement {
namespace {

using test_support::PortPlan;
using test_support::section;

// The static makes every call return the same object, so the S-bend test can check by pointer that
// the factory was handed the spec of the first port.
std::shared_ptr<PortSpec> strip() {
    static auto spec = std::make_shared<PortSpec>("Strip", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1);
    return spec;
}

// `direction` points into the component that owns the port, so a route leaves the port along
// `direction` + 180: a port at the origin with direction 180 is left along +x.
std::shared_ptr<Port> port(const Vector2i& center, double direction) {
    return std::make_shared<Port>(center, direction, 0, strip(), true, false);
}

// A router with a 90-degree bend of radius 500 and a 45-degree bend with arms of 400 (straight)
// and 300 × 300 (diagonal), both validated as the router's construction does.
OpticalRouter router() {
    // With `grid_size` 100 a cell spans 100 database units, so the point (1000, 300) is cell (10,
    // 3) in the tests below.
    OpticalRouter r;
    r.grid_size = 100;
    r.geometry_settings = grid_settings();
    std::string names[2];
    ErrorHandler errors;
    // Drawn with the corner at the origin: travelling along 0 the wave enters at (-500, 0), turns
    // left and leaves upwards at (0, 500). The exit's direction is 270 because port directions
    // point inwards, against the leaving wave.
    r.bend90_stamp.reference.component = section({{"P0", {{-500, 0}}, 0}, {"P1", {{0, 500}}, 270}});
    r.bend45_stamp.reference.component = section({{"P0", {{-400, 0}}, 0}, {"P1", {{300, 300}}, 225}});
    EXPECT_TRUE(r.validate_bend(r.bend90_stamp, names, true, errors));
    EXPECT_TRUE(r.validate_bend(r.bend45_stamp, names, false, errors));
    return r;
}

// Steps are -1, 0 or 1 on each axis, so a diagonal step moves `k` on both: 300 times the step of
// 45 degrees is (300, 300).
Vector2i operator*(int64_t k, const Cell& step) { return Vector2i{{k * step[0], k * step[1]}}; }

// Compares modulo 360. The difference is brought into the range from 0 to 360, and the second test
// catches tiny negative differences that land just below 360. So 495 equals 135, and 0 equals
// 359.9999999999.
bool same_direction(double a, double b) {
    const double d = std::fmod(std::fmod(a - b, 360.0) + 360.0, 360.0);
    return d < 1e-9 || d > 360.0 - 1e-9;
}

// The placed section's ports, by centre: one must sit on `entry` entered along `a`, the other on
// `exit` entered against `b` (the wave leaves there travelling `b`).
void expect_ports_on_poses(const Reference& placed, const Vector2i& entry, int32_t a, const Vector2i& exit, int32_t b) {
    // Ports come out ordered by name, which says nothing about the side the wave enters from: a
    // bend placed backwards is entered through P1. The swap below puts the entry first, and if
    // neither port sits on `entry` the centre check fails.
    std::vector<Port> ports;
    for (const auto& [name, copies] : placed.get_ports()) ports.push_back(copies.front());
    ASSERT_EQ(ports.size(), 2u);
    if (ports[0].center != entry) std::swap(ports[0], ports[1]);
    EXPECT_EQ(ports[0].center, entry);
    EXPECT_EQ(ports[1].center, exit);
    EXPECT_TRUE(same_direction(ports[0].input_direction, a)) << ports[0].input_direction << " vs " << a;
    EXPECT_TRUE(same_direction(ports[1].input_direction, b + 180)) << ports[1].input_direction << " vs " << b;
}

// The expected origins are where the bend's corner lands, since both stamps are drawn with the
// corner at their own origin.
TEST(BendPlacement, WorkedCorners) {
    const OpticalRouter r = router();
    auto left = r.make_bend90_reference(0, 90, Vector2i{{0, 0}}, Vector2i{{500, 500}});
    EXPECT_EQ(left->origin, (Vector2i{{500, 0}}));
    EXPECT_EQ(left->rotation, 0.0);
    EXPECT_FALSE(left->x_reflection);
    expect_ports_on_poses(*left, {{0, 0}}, 0, {{500, 500}}, 90);

    // A right turn is the left turn mirrored in the x axis: the exit arm (0, 500) becomes (0,
    // -500), and from the corner (500, 0) it ends at (500, -500).
    auto right = r.make_bend90_reference(0, 270, Vector2i{{0, 0}}, Vector2i{{500, -500}});
    EXPECT_EQ(right->origin, (Vector2i{{500, 0}}));
    EXPECT_TRUE(right->x_reflection);
    expect_ports_on_poses(*right, {{0, 0}}, 0, {{500, -500}}, 270);

    // The stamp reference itself stays where validation put it, and the component is shared.
    EXPECT_EQ(r.bend90_stamp.reference.origin, (Vector2i{{0, 0}}));
    EXPECT_EQ(left->component, r.bend90_stamp.reference.component);

    // The 45-degree bend's corner lies back from the exit line by the diagonal run.
    auto diagonal = r.make_bend_reference(r.bend45_stamp.reference, 0, 45, Vector2i{{0, 0}}, Vector2i{{700, 300}}, false);
    // The exit at (700, 300) is 300 above the entry line, so its diagonal meets that line at x =
    // 700 - 300 = 400. The stamp's own origin is added because validation may have moved it.
    const Reference& stamp45 = r.bend45_stamp.reference;
    EXPECT_EQ(diagonal->origin, (Vector2i{{400 + stamp45.origin[0], stamp45.origin[1]}}));
    expect_ports_on_poses(*diagonal, {{0, 0}}, 0, {{700, 300}}, 45);

    // Entered diagonally: placed from the second pose backwards, turned by 180 degrees.
    auto backwards =
        r.make_bend_reference(r.bend45_stamp.reference, 45, 0, Vector2i{{0, 0}}, Vector2i{{700, 300}}, false);
    // With an unturned stamp, 180 degrees about a corner at (300, 300) puts P0 on (700, 300) and
    // P1 on (0, 0), so the wave enters through P1. Either sign of the stamp's rotation is
    // accepted, as mirroring reverses it.
    EXPECT_TRUE(same_direction(backwards->rotation, 180.0 + stamp45.rotation) ||
                same_direction(backwards->rotation, 180.0 - stamp45.rotation));
    expect_ports_on_poses(*backwards, {{0, 0}}, 45, {{700, 300}}, 0);
}

// Runs through 8 right-angle corners and 16 half-right ones from a start off the origin, so that
// an error in translation, rotation or mirroring cannot cancel out.
TEST(BendPlacement, EveryEntryAndTurnLandsOnBothPoses) {
    const OpticalRouter r = router();
    const Vector2i start{{1200, -3400}};
    for (int32_t a = 0; a < 360; a += 90) {
        for (int32_t turn : {90, -90}) {
            // `%` keeps the sign of its left operand in C++, so 360 is added before the second
            // remainder: 0 - 90 gives 270.
            const int32_t b = ((a + turn) % 360 + 360) % 360;
            const Vector2i end = start + 500 * orientation_step(a) + 500 * orientation_step(b);
            auto placed = r.make_bend90_reference(a, b, start, end);
            SCOPED_TRACE(std::to_string(a) + " -> " + std::to_string(b));
            expect_ports_on_poses(*placed, start, a, end, b);
        }
    }
    for (int32_t a = 0; a < 360; a += 45) {
        for (int32_t turn : {45, -45}) {
            const int32_t b = ((a + turn) % 360 + 360) % 360;
            // The straight arm is 400 long, the diagonal arm 300 cells' worth on each axis.
            const bool axis_entry = is_axis_aligned(a);
            // For entry 45 and exit 90 the diagonal arm comes first: (1200, -3400) + (300, 300) +
            // (0, 400) = (1500, -2700).
            const Vector2i end = start + (axis_entry ? 400 : 300) * orientation_step(a) +
                                 (axis_entry ? 300 : 400) * orientation_step(b);
            auto placed = r.make_bend_reference(r.bend45_stamp.reference, a, b, start, end, false);
            SCOPED_TRACE(std::to_string(a) + " -> " + std::to_string(b));
            expect_ports_on_poses(*placed, start, a, end, b);
        }
    }
}

// A 45-degree bend needs one axis-aligned and one diagonal direction. Both pairs here are diagonal
// at each end, and the copy must come back with the stamp's pose.
TEST(BendPlacement, UnexpectedDirectionsLeaveTheCopyUnplaced) {
    const OpticalRouter r = router();
    const Reference& stamp = r.bend45_stamp.reference;
    for (auto [a, b] : {std::pair{45, 135}, std::pair{45, 45}}) {
        auto placed = r.make_bend_reference(stamp, a, b, Vector2i{{0, 0}}, Vector2i{{700, 300}}, false);
        EXPECT_EQ(placed->origin, stamp.origin);
        EXPECT_EQ(placed->rotation, stamp.rotation);
        EXPECT_EQ(placed->x_reflection, stamp.x_reflection);
    }
    // A corner beyond the coordinate range is not wrapped around.
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    // The corner would lie at `lowest` - 100, below the int64 range.
    auto placed = r.make_bend_reference(stamp, 0, 45, Vector2i{{0, 0}}, Vector2i{{lowest, 100}}, false);
    EXPECT_EQ(placed->origin, stamp.origin);
}

// The section enters and leaves along the same direction with its exit 300 to the left, so an exit
// to the right can only be reached by mirroring.
TEST(SectionPlacement, EntryOnThePoseExitLeftUnlessMirrored) {
    OpticalRouter r = router();
    ComponentStamp<2> stamp;
    stamp.reference.component = section({{"in", {{0, 0}}, 0}, {"out", {{1000, 300}}, 180}});
    const Vector2i start{{-700, 900}};
    for (int32_t d = 0; d < 360; d += 90) {
        for (int64_t side : {300, -300}) {
            // Left of the travel direction d is the direction d + 90.
            const Vector2i end = start + 1000 * orientation_step(d) + side * orientation_step((d + 90) % 360);
            // For direction 90 and side 300 the end is (-700, 900) + (0, 1000) + (-300, 0) =
            // (-1000, 1900).
            auto placed = r.make_section_reference(stamp.reference, d, start, end);
            SCOPED_TRACE(std::to_string(d) + " side " + std::to_string(side));
            EXPECT_EQ(placed->x_reflection, side < 0);
            expect_ports_on_poses(*placed, start, d, end, d);
        }
    }
    // Sections are placed along the axes only; a diagonal direction returns the stamp's pose.
    auto diagonal = r.make_section_reference(stamp.reference, 45, start, start);
    EXPECT_EQ(diagonal->origin, stamp.reference.origin);
    EXPECT_EQ(diagonal->rotation, stamp.reference.rotation);
}

// An S-bend factory that records its calls and draws a two-port S bend, its exit `miss` database
// units off the requested lateral offset.
struct RecordingFactory {
    // Must stay the first member, because `RecordingFactory off{miss}` fills it by position.
    int64_t miss = 0;
    int calls = 0;
    int64_t length = 0;
    int64_t offset = 0;
    std::shared_ptr<PortSpec> spec = nullptr;

    // The callable captures `this`, so the factory object must outlive it; copies of the callable
    // all record into that one object.
    SBendFactory callable() {
        return [this](int64_t l, int64_t o, const std::shared_ptr<PortSpec>& s, ErrorHandler&) {
            ++calls, length = l, offset = o, spec = s;
            const int64_t y = o + miss;
            // The ring is a slanted strip 100 high around the line between the ports, which gives
            // the section an area to cover with cells. With length 1000 and offset 300 its right
            // edge runs from y = 250 to 350.
            return section({{"a", {{0, 0}}, 0}, {"b", {{l, y}}, 180}},
                           {Ring{{{0, -50}}, {{l, y - 50}}, {{l, y + 50}}, {{0, 50}}}});
        };
    }
};

TEST(ConnectionCells, AlignedPortsGiveTheLineOfCells) {
    const OpticalRouter r = router();
    // The stale cell shows that the output list is replaced, not appended to.
    std::vector<Cell> cells{{{9, 9}}};
    // 1000 units are 10 steps of 100, and both end cells count, hence 11. Aligned ports need no
    // factory.
    EXPECT_EQ(r.connection_cells(*port({{0, 0}}, 180), *port({{1000, 0}}, 0), nullptr, cells), 11);
    ASSERT_EQ(cells.size(), 11u);
    for (int32_t i = 0; i <= 10; ++i) EXPECT_EQ(cells[i], (Cell{{i, 0}}));

    EXPECT_EQ(r.connection_cells(*port({{0, 200}}, 225), *port({{300, 500}}, 45), nullptr, cells), 4);
    EXPECT_EQ(cells, (std::vector<Cell>{{{0, 2}}, {{1, 3}}, {{2, 4}}, {{3, 5}}}));

    EXPECT_EQ(r.connection_cells(*port({{0, 0}}, 270), *port({{0, 200}}, 90), nullptr, cells), 3);
    EXPECT_EQ(cells, (std::vector<Cell>{{{0, 0}}, {{0, 1}}, {{0, 2}}}));
}

TEST(ConnectionCells, NoDirectConnection) {
    const OpticalRouter r = router();
    RecordingFactory factory;
    struct Case {
        const char* what;
        Vector2i a;
        double da;
        Vector2i b;
        double db;
    };
    // Each row breaks one condition of a straight connection. The last has its ports only two
    // cells apart, so it is the coordinate range that rejects it and not the cell cap.
    const Case cases[] = {
        {"same centre", {{0, 0}}, 180, {{0, 0}}, 0},
        {"behind", {{1000, 0}}, 180, {{0, 0}}, 0},
        {"not facing", {{0, 0}}, 180, {{1000, 0}}, 90},
        {"off the grid's direction", {{0, 0}}, 170, {{1000, 0}}, 350},
        // A line this long on this grid would be a plan for an unbounded list.
        {"beyond the cell cap", {{0, 0}}, 180, {{(max_raster_cells + 5) * 100, 0}}, 0},
        {"beyond the state range", {{(int64_t(max_state_coordinate) - 1) * 100, 0}}, 180,
         {{(int64_t(max_state_coordinate) + 1) * 100, 0}}, 0},
    };
    for (const Case& k : cases) {
        std::vector<Cell> cells{{{9, 9}}};
        EXPECT_EQ(r.connection_cells(*port(k.a, k.da), *port(k.b, k.db), factory.callable(), cells), 0) << k.what;
        EXPECT_TRUE(cells.empty()) << k.what;
    }
    // All the cases above are turned down before a section is requested.
    EXPECT_EQ(factory.calls, 0);

    // With a lateral offset and no factory.
    std::vector<Cell> cells{{{9, 9}}};
    EXPECT_EQ(r.connection_cells(*port({{0, 0}}, 180), *port({{1000, 300}}, 0), nullptr, cells), 0);
    EXPECT_TRUE(cells.empty());
}

TEST(ConnectionCells, SBendFromTheFactory) {
    const OpticalRouter r = router();
    RecordingFactory factory;
    auto a = port({{0, 0}}, 180);
    auto b = port({{1000, 300}}, 0);
    std::vector<Cell> cells;
    const int64_t n = r.connection_cells(*a, *b, factory.callable(), cells);
    EXPECT_EQ(factory.calls, 1);
    // Length is measured along the direction of travel and offset across it, positive to the left.
    EXPECT_EQ(factory.length, 1000);
    EXPECT_EQ(factory.offset, 300);
    EXPECT_EQ(factory.spec, a->spec);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::size_t(n), cells.size());
    // Both port cells close the list (entry, then exit, in port-name order).
    EXPECT_EQ(cells[cells.size() - 2], (Cell{{0, 0}}));
    EXPECT_EQ(cells.back(), (Cell{{10, 3}}));
    for (const Cell& c : cells) {
        // The bounds leave one cell of slack beyond the port cells 0 and 10.
        EXPECT_GE(c[0], -1);
        EXPECT_LE(c[0], 11);
    }

    // Offsets to the right come in negative.
    auto below = port({{1000, -300}}, 0);
    EXPECT_GT(r.connection_cells(*a, *below, factory.callable(), cells), 0);
    EXPECT_EQ(factory.offset, -300);

    struct Bad {
        const char* what;
        SBendFactory make;
    };
    const Bad bad[] = {
        {"null component", [](int64_t, int64_t, const std::shared_ptr<PortSpec>&, ErrorHandler&) {
             return std::shared_ptr<Component>();
         }},
        {"three ports", [](int64_t l, int64_t o, const std::shared_ptr<PortSpec>&, ErrorHandler&) {
             return section({{"a", {{0, 0}}, 0}, {"b", {{l, o}}, 180}, {"c", {{l, 0}}, 180}});
         }},
        {"factory error", [&](int64_t l, int64_t o, const std::shared_ptr<PortSpec>& s, ErrorHandler& e) {
             // The component returned here is a good one, so the reported error alone must reject
             // it.
             e.error("no");
             return factory.callable()(l, o, s, e);
         }},
        {"exit facing away", [](int64_t l, int64_t o, const std::shared_ptr<PortSpec>&, ErrorHandler&) {
             return section({{"a", {{0, 0}}, 0}, {"b", {{l, o}}, 0}});
         }},
    };
    for (const Bad& k : bad) {
        std::vector<Cell> out{{{9, 9}}};
        EXPECT_EQ(r.connection_cells(*a, *b, k.make, out), 0) << k.what;
        EXPECT_TRUE(out.empty()) << k.what;
    }
}

// Placed ports snap to the layout grid, so only a grid of one unit keeps a one-unit miss.
TEST(ConnectionCells, ExitOneUnitOffMeetsNothing) {
    const test_support::GridGuard unit(1, 1);
    const OpticalRouter r = router();
    auto a = port({{0, 0}}, 180);
    auto b = port({{1000, 300}}, 0);
    std::vector<Cell> cells;
    // The control: without a miss the same ports connect, so the failures below come from the one
    // unit.
    RecordingFactory exact;
    EXPECT_GT(r.connection_cells(*a, *b, exact.callable(), cells), 0);
    for (int64_t miss : {1, -1}) {
        RecordingFactory off{miss};
        EXPECT_EQ(r.connection_cells(*a, *b, off.callable(), cells), 0) << miss;
        EXPECT_TRUE(cells.empty()) << miss;
        // The factory was called, so the rejection comes from the drawn section, whose exit is at
        // y = 301 or 299 instead of 300.
        EXPECT_EQ(off.calls, 1);
    }
}

}  // namespace
}  // namespace tessel::test_section_placement
