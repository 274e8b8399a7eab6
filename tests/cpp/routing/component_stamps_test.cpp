// Bend and crossing validation with their placement, and the grid stamps built from the placed
// sections: port walks and their cost, cell filters, extra cells, warnings and patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../support/config_guards.hpp"
#include "routing_fixtures.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/technology.hpp"
#include "routing/component_stamp.hpp"
#include "routing/optical_router.hpp"
#include "routing/router_result.hpp"

namespace tessel::test_component_stamps {
namespace {

using test_support::PortPlan;
using test_support::section;

// Cells are 100 layout units wide here, so a port at x = -500 falls in cell -5. step_cost scales
// the charge for walking a port to a cell centre; at the default of 1 the charge is simply the
// distance in cells.
OpticalRouter router(double step_cost = 1.0) {
    OpticalRouter r;
    r.grid_size = 100;
    r.geometry_settings = grid_settings();
    r.step_cost = step_cost;
    return r;
}

// The plan turned by quarter turns and optionally mirrored across the x axis first.
std::vector<PortPlan> moved(std::vector<PortPlan> plan, int quarter_turns, bool mirror) {
    for (PortPlan& p : plan) {
        // Mirroring negates y and the angle. It has to come before the turns, because the two
        // operations do not commute.
        if (mirror) {
            p.center[1] = -p.center[1];
            p.direction = -p.direction;
        }
        // One quarter turn sends (x, y) to (-y, x) and adds 90 to the angle. The angle is left
        // unwrapped: P1 at (0, 500) with 270 mirrors to (0, -500) with -270, and one turn then
        // gives (500, 0) with -180. Validation therefore also meets negative angles and angles of
        // 360 or more.
        for (int k = 0; k < quarter_turns; ++k) {
            p.center = Vector2i{{-p.center[1], p.center[0]}};
            p.direction += 90;
        }
    }
    return plan;
}

// fmod keeps the sign of its first argument, so a single call would leave -90 as it is. Adding 360
// and reducing again gives 270, and brings 720 to 0.
double turned(double direction) { return std::fmod(std::fmod(direction, 360.0) + 360.0, 360.0); }

// Each plan is tried in 16 poses (two bend kinds, four turns, mirrored or not). validate_bend has
// to set the reference's transformation so that the placed ports return to the unmoved plan,
// whatever pose the component was drawn in.
TEST(BendValidation, EveryPoseIsPlacedWithItsCornerAtTheOrigin) {
    const std::vector<PortPlan> right = {{"P0", {{-500, 0}}, 0}, {"P1", {{0, 500}}, 270}};
    const std::vector<PortPlan> diagonal = {{"P0", {{-400, 0}}, 0}, {"P1", {{300, 300}}, 225}};
    for (bool right_angle : {true, false}) {
        for (int turns = 0; turns < 4; ++turns) {
            for (bool mirror : {false, true}) {
                ComponentStamp<2> stamp;
                stamp.reference.component = section(moved(right_angle ? right : diagonal, turns, mirror));
                std::string names[2];
                ErrorHandler errors;
                ASSERT_TRUE(router().validate_bend(stamp, names, right_angle, errors)) << errors.message;
                EXPECT_EQ(names[0], "P0");
                EXPECT_EQ(names[1], "P1");
                // The ports are read back through the reference, so this checks the reflection,
                // rotation and origin acting together rather than each value alone.
                auto placed = stamp.reference.get_ports();
                const Port& q0 = placed.at("P0").front();
                const Port& q1 = placed.at("P1").front();
                // The common pose has the first port on the negative x axis facing +x and the bend
                // turning left: the right-angle plan leaves upwards through (0, 500), the diagonal
                // one through (300, 300).
                EXPECT_EQ(q0.center, (right_angle ? Vector2i{{-500, 0}} : Vector2i{{-400, 0}}));
                EXPECT_EQ(q1.center, (right_angle ? Vector2i{{0, 500}} : Vector2i{{300, 300}}));
                // Angles are compared modulo 360, because a turned or mirrored component may
                // report the same direction as a different multiple.
                EXPECT_NEAR(turned(q0.input_direction), 0.0, 1e-9);
                EXPECT_NEAR(turned(q1.input_direction), right_angle ? 270.0 : 225.0, 1e-9);
            }
        }
    }
}

TEST(BendValidation, ReflectionRotationAndMessages) {
    struct Case {
        double a, c;
        bool right_angle;
        bool reflected;
        double rotation;
    };
    // What decides is the second direction relative to the first. For 0 and 90 it is 90, which
    // must be mirrored to become 270. For 0 and 270 it already fits. For 90 and 0 it is -90, the
    // same as 270, so no mirroring is needed and a rotation of -90 brings the first port to 0.
    for (const Case& k : {Case{0, 90, true, true, 0}, Case{0, 270, true, false, 0}, Case{90, 0, true, false, -90}}) {
        ComponentStamp<2> stamp;
        stamp.reference.component = section({{"A", {{0, 0}}, k.a}, {"B", {{500, 500}}, k.c}});
        std::string names[2];
        ErrorHandler errors;
        ASSERT_TRUE(router().validate_bend(stamp, names, k.right_angle, errors));
        EXPECT_EQ(stamp.reference.x_reflection, k.reflected);
        EXPECT_EQ(stamp.reference.rotation, k.rotation);
    }

    struct Bad {
        std::vector<PortPlan> ports;
        bool right_angle;
        const char* message;
    };
    // Each row passes the checks before the one it is meant to fail. Directions 0 and 45 are
    // multiples of 45 but not both on an axis; 0 and 180 are on the axes but not orthogonal; 0 and
    // 90 would suit a right-angle bend but not a 45° one. The port count rows show that the flag
    // also selects the wording of that message.
    const Bad bad[] = {
        {{{"A", {{0, 0}}, 10}, {"B", {{0, 0}}, 90}}, true, "Bend ports bend must be axis- or 45° aligned."},
        {{{"A", {{0, 0}}, 0}, {"B", {{0, 0}}, 45}}, true, "Ports in 90° bend must be axis-aligned."},
        {{{"A", {{0, 0}}, 0}, {"B", {{0, 0}}, 180}}, true, "Ports in 90° bend must have orthogonal directions."},
        {{{"A", {{0, 0}}, 0}, {"B", {{0, 0}}, 90}}, false,
         "Ports in 45° bend must have relative input directions of 135°."},
        {{{"A", {{0, 0}}, 0}}, true, "90° bend is expected to have 2 waveguide ports."},
        {{{"A", {{0, 0}}, 0}, {"B", {{0, 0}}, 90}, {"C", {{0, 0}}, 0}}, false,
         "45° bend is expected to have 2 waveguide ports."},
    };
    for (const Bad& b : bad) {
        // Stamp and error handler are new for each row, so a message left by one case cannot
        // satisfy the next.
        ComponentStamp<2> stamp;
        stamp.reference.component = section(b.ports);
        std::string names[2];
        ErrorHandler errors;
        EXPECT_FALSE(router().validate_bend(stamp, names, b.right_angle, errors));
        EXPECT_EQ(errors.message, b.message);
    }
    // The reference has no component at all. This must be reported like a wrong port count instead
    // of being dereferenced.
    ComponentStamp<2> empty;
    std::string names[2];
    ErrorHandler errors;
    EXPECT_FALSE(router().validate_bend(empty, names, true, errors));
    EXPECT_EQ(errors.message, "90° bend is expected to have 2 waveguide ports.");
}

TEST(CrossingValidation, NamesCentreAndMessages) {
    // The centre lies away from the origin so that the placement has something to undo.
    const Vector2i at{{1000, 2000}};
    auto shifted = [&](int64_t x, int64_t y) { return Vector2i{{at[0] + x, at[1] + y}}; };
    ComponentStamp<4> stamp;
    stamp.reference.component = section({{"a", shifted(300, 0), 180},
                                         {"b", shifted(0, 300), 270},
                                         {"c", shifted(-300, 0), 0},
                                         {"d", shifted(0, -300), 90}});
    std::string names[4];
    ErrorHandler errors;
    ASSERT_TRUE(router().validate_crossing(stamp, names, errors));
    // Names come back sorted by input direction as 0, 180, 90, 270, not in the order the ports
    // were added: the horizontal pair c, a and then the vertical pair d, b. create_stamp numbers
    // the port cells in this order.
    EXPECT_EQ((std::vector<std::string>(names, names + 4)), (std::vector<std::string>{"c", "a", "d", "b"}));
    // The origin is minus the centre found from the ports, which puts the middle of the crossing
    // on (0, 0).
    EXPECT_EQ(stamp.reference.origin, (Vector2i{{-1000, -2000}}));

    struct Bad {
        std::vector<PortPlan> ports;
        const char* message;
    };
    // The last two rows share a message but fail differently. With b and d at x = 100 the vertical
    // pair does not pass through the middle of the horizontal one; with b and d at y = ±200 the
    // centres agree, but the arms are 200 and 300 long.
    const Bad bad[] = {
        {{{"a", {{300, 0}}, 180}, {"b", {{0, 300}}, 270}, {"c", {{-300, 0}}, 0}}, "Crossing is expected to have 4 waveguide ports."},
        {{{"a", {{300, 0}}, 180}, {"b", {{0, 300}}, 45}, {"c", {{-300, 0}}, 0}, {"d", {{0, -300}}, 90}},
         "Crossing ports must be axis-aligned."},
        {{{"a", {{300, 0}}, 180}, {"b", {{0, 300}}, 0}, {"c", {{-300, 0}}, 0}, {"d", {{0, -300}}, 90}},
         "Crossing must have 2 horizontal and 2 vertical ports."},
        {{{"a", {{300, 0}}, 180}, {"b", {{100, 300}}, 270}, {"c", {{-300, 0}}, 0}, {"d", {{100, -300}}, 90}},
         "Crossing must have symmetrically placed ports around the center."},
        {{{"a", {{300, 0}}, 180}, {"b", {{0, 200}}, 270}, {"c", {{-300, 0}}, 0}, {"d", {{0, -200}}, 90}},
         "Crossing must have symmetrically placed ports around the center."},
    };
    for (const Bad& b : bad) {
        ComponentStamp<4> s;
        s.reference.component = section(b.ports);
        ErrorHandler e;
        EXPECT_FALSE(router().validate_crossing(s, names, e));
        EXPECT_EQ(e.message, b.message);
    }
}

// Outline of a waveguide 100 wide that runs from (-500, 0) to the corner and up to (0, 500), so it
// ends exactly at the ports of a right-angle bend.
const std::vector<Ring> l_shape = {Ring{{{-500, -50}}, {{50, -50}}, {{50, 500}}, {{-50, 500}}, {{-50, 50}}, {{-500, 50}}}};

// Ports off the cell centres need a layout grid finer than the routing grid.
TEST(StampBuilding, PortWalkMovesCellsAndChargesTheDistance) {
    const test_support::GridGuard fine(10, 50);
    struct Case {
        int64_t x;
        int32_t cell;
        double added;
    };
    // The walk goes outwards, against the input direction, and not to the nearest centre. From x =
    // -130 it passes over the closer -100 and ends at -200, which is 70 units or 0.7 cells; from
    // -170 it is 0.3 cells. A port already on a centre stays there and costs nothing.
    for (const Case& k : {Case{-130, -2, 0.7}, Case{-170, -2, 0.3}, Case{-100, -1, 0.0}}) {
        ComponentStamp<2> stamp;
        stamp.reference.component = section({{"P0", {{k.x, 0}}, 0}, {"P1", {{0, 500}}, 270}}, l_shape);
        // A cost set beforehand shows that the walk is added to it and does not replace it.
        stamp.cost = 10;
        const std::string names[2] = {"P0", "P1"};
        ErrorHandler errors;
        ASSERT_TRUE(router(2.0).create_stamp(stamp, names, PathEventKind::bend90, errors));
        EXPECT_EQ(stamp.port_cells[0], (Cell{{k.cell, 0}})) << k.x;
        EXPECT_EQ(stamp.port_cells[1], (Cell{{0, 5}}));
        // For x = -130 this is 10 + 2 * 0.7 = 11.4. The other port sits on the centre of cell (0,
        // 5) and adds nothing.
        EXPECT_NEAR(stamp.cost, 10 + 2.0 * k.added, 1e-12) << k.x;
    }
}

TEST(StampBuilding, CellsFilterAndPatterns) {
    ComponentStamp<2> stamp;
    stamp.reference.component = test_support::right_angle_bend();
    const std::string names[2] = {"P0", "P1"};
    OpticalRouter r = router();
    // An offset of one cell makes the inflated outline wider than the plain one, so the two cell
    // lists can be told apart.
    r.collision_offset = 100;
    ErrorHandler errors;
    ASSERT_TRUE(r.create_stamp(stamp, names, PathEventKind::bend90, errors));
    EXPECT_EQ(errors.level, 0);
    ASSERT_GE(stamp.cells.size(), 2u);
    // The port cells close the list, in port order, after the cells that come from the polygons.
    EXPECT_EQ(stamp.cells[stamp.cells.size() - 2], (Cell{{-5, 0}}));
    EXPECT_EQ(stamp.cells.back(), (Cell{{0, 5}}));
    // The inflated outline reaches past both ports; the filter keeps only the cells between them.
    for (const std::vector<Cell>* list : {&stamp.cells, &stamp.inflated_cells})
        for (const Cell& c : *list) EXPECT_TRUE(c[0] >= -5 && c[1] <= 5) << c[0] << "," << c[1];
    EXPECT_GT(stamp.inflated_cells.size(), stamp.cells.size());
    // Origin and size span x from -6 to 2 and y from -1 to 6. That is one cell past the ports at
    // (-5, 0) and (0, 5), so the box is larger than the filtered cells need.
    EXPECT_EQ(stamp.origin, (Cell{{-6, -1}}));
    EXPECT_EQ(stamp.size, (Cell{{9, 8}}));

    // The first index is the travel direction in steps of 45°, the second is 1 for a left turn and
    // 0 for a right turn.
    const CellPattern& left = stamp.patterns[0][1];
    const CellPattern& right = stamp.patterns[0][0];
    ASSERT_EQ(left.cells.size(), stamp.cells.size());
    // Patterns are relative to the entry port, so that port's cell becomes (0, 0). The right turn
    // is the left one mirrored across the travel axis: stamp cell (0, 5) becomes (5, 5) on the
    // left and (5, -5) on the right.
    for (std::size_t i = 0; i < stamp.cells.size(); ++i) {
        EXPECT_EQ(left.cells[i], (stamp.cells[i] - Cell{{-5, 0}}));
        EXPECT_EQ(right.cells[i], (Cell{{left.cells[i][0], -left.cells[i][1]}}));
    }
    EXPECT_EQ(left.exit, (Cell{{5, 5}}));
    EXPECT_EQ(right.exit, (Cell{{5, -5}}));
    // Travelling +y and turning left leaves along -x, through the same corner distance.
    EXPECT_EQ(stamp.patterns[2][1].exit, (Cell{{-5, 5}}));
    // Travelling along -x, a right turn also leads to +y, so this exit equals the one above
    // although the entry direction differs.
    EXPECT_EQ(stamp.patterns[4][0].exit, (Cell{{-5, 5}}));
    // The bounds of each pattern must contain its cells, since an overlap test that looks at the
    // bounds first would otherwise miss collisions.
    for (const auto& row : stamp.inflated_patterns)
        for (const CellPattern& p : row) {
            ASSERT_FALSE(p.cells.empty());
            for (const Cell& c : p.cells)
                EXPECT_TRUE(p.bounds.min[0] <= c[0] && c[0] <= p.bounds.max[0] && p.bounds.min[1] <= c[1] &&
                            c[1] <= p.bounds.max[1]);
        }
}

TEST(StampBuilding, DiagonalPortWalkAddsExtraCellsFirst) {
    const test_support::GridGuard fine(10, 50);
    ComponentStamp<2> stamp;
    // The second port faces 225°, so its outward walk runs along the diagonal, from (330, 330) to
    // (400, 400).
    stamp.reference.component =
        section({{"P0", {{-400, 0}}, 0}, {"P1", {{330, 330}}, 225}},
                {Ring{{{-400, -50}}, {{0, -50}}, {{365, 295}}, {{295, 365}}, {{-20, 50}}, {{-400, 50}}}});
    const std::string names[2] = {"P0", "P1"};
    ErrorHandler errors;
    ASSERT_TRUE(router().create_stamp(stamp, names, PathEventKind::bend45, errors));
    EXPECT_EQ(stamp.port_cells[1], (Cell{{4, 4}}));
    // The walk covers 0.7 cells on both axes, hence 0.7 times the square root of 2, about 0.99, on
    // top of a starting cost of zero.
    EXPECT_NEAR(stamp.cost, 0.7 * 1.4142135623730951, 1e-12);
    for (const std::vector<Cell>* list : {&stamp.cells, &stamp.inflated_cells}) {
        ASSERT_GE(list->size(), 4u);
        // The two cells beside the diagonal port cell (4, 4) are put at the front of both lists.
        EXPECT_EQ((*list)[0], (Cell{{4, 3}}));
        EXPECT_EQ((*list)[1], (Cell{{3, 4}}));
        // Nothing may lie beyond the line through the port cell at right angles to the diagonal,
        // which is x + y = 4 + 4.
        for (std::size_t i = 2; i < list->size(); ++i) EXPECT_LE((*list)[i][0] + (*list)[i][1], 8);
    }
    // Diagonal orientations enter through the diagonal port.
    const Cell back = stamp.port_cells[0] - stamp.port_cells[1];
    // Here back is (-4, 0) - (4, 4) = (-8, -4), so the exit is (8, 4): four diagonal steps to the
    // corner, then a right turn and four steps along +x.
    EXPECT_EQ(stamp.patterns[1][0].exit, (Cell{{-back[0], -back[1]}}));
}

TEST(StampBuilding, NoPolygonsOnTheCollisionLayersWarnsOncePerName) {
    OpticalRouter r = router();
    r.collision_layers = {Layer{9, 0}};
    ErrorHandler errors;
    const std::string names[2] = {"P0", "P1"};
    // Router and error handler are shared by both rounds, so the second bend meets a warning that
    // has already been recorded.
    for (int i = 0; i < 2; ++i) {
        ComponentStamp<2> stamp;
        stamp.reference.component = test_support::right_angle_bend();
        ASSERT_TRUE(r.create_stamp(stamp, names, PathEventKind::bend90, errors));
        // Without polygons the stamp is still built, from its two port cells alone, and inflation
        // has nothing to grow.
        EXPECT_EQ(stamp.cells, (std::vector<Cell>{{{-5, 0}}, {{0, 5}}}));
        EXPECT_EQ(stamp.inflated_cells, stamp.cells);
    }
    ComponentStamp<2> other;
    other.reference.component = section({{"A", {{0, 0}}, 0}, {"B", {{500, 0}}, 180}}, l_shape);
    const std::string plain[2] = {"A", "B"};
    // The event kind chooses the name that starts the warning. An endpoint is called a route
    // section, which makes this a new text and not a repeat.
    ASSERT_TRUE(r.create_stamp(other, plain, PathEventKind::endpoint, errors));
    // Level 1 is a warning: the calls above still returned true.
    EXPECT_EQ(errors.level, 1);
    EXPECT_EQ(errors.warnings,
              (std::vector<std::string>{"90° bend contains no polygons in the provided 'collision_layers'. Collisions "
                                        "cannot be calculated for this route section.",
                                        "Route section contains no polygons in the provided 'collision_layers'. "
                                        "Collisions cannot be calculated for this route section."}));
}

TEST(StampBuilding, CrossingStampKeepsCellsBetweenItsPorts) {
    ComponentStamp<4> stamp;
    stamp.reference.component = section({{"a", {{300, 0}}, 180}, {"b", {{0, 300}}, 270}, {"c", {{-300, 0}}, 0},
                                         {"d", {{0, -300}}, 90}},
                                        {Ring{{{-300, -50}}, {{300, -50}}, {{300, 50}}, {{-300, 50}}},
                                         Ring{{{-50, -300}}, {{50, -300}}, {{50, 300}}, {{-50, 300}}}});
    OpticalRouter r = router();
    // Two cells of inflation would carry each arm from 300 out to 500, well past the ports, so the
    // limit of 3 below is the work of the filter.
    r.collision_offset = 200;
    std::string names[4];
    ErrorHandler errors;
    // Validation must run first, because it fills in the names that create_stamp uses to look up
    // the ports.
    ASSERT_TRUE(r.validate_crossing(stamp, names, errors));
    ASSERT_TRUE(r.create_stamp(stamp, names, PathEventKind::crossing, errors));
    EXPECT_EQ((std::vector<Cell>(stamp.port_cells.begin(), stamp.port_cells.end())),
              (std::vector<Cell>{{{-3, 0}}, {{3, 0}}, {{0, -3}}, {{0, 3}}}));
    for (const Cell& c : stamp.inflated_cells) EXPECT_TRUE(std::abs(c[0]) <= 3 && std::abs(c[1]) <= 3);
    // A crossing is left straight ahead: from (-3, 0) to (3, 0) is six cells with no sideways
    // step.
    EXPECT_EQ(stamp.patterns[0][1].exit, (Cell{{6, 0}}));
}

}  // namespace
}  // namespace tessel::test_component_stamps
