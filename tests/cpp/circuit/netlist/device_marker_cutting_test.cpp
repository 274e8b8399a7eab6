// Device-marker cutting: markers split the conductors beneath them, terminal shapes keep the
// conductor under them, and the pieces keep the order of their conductors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "../circuit_fixtures.hpp"
#include "circuit/netlist/conductor_islands.hpp"
#include "circuit/netlist/device_marker_cutting.hpp"
#include "core/error_handler.hpp"

namespace tessel::test_device_marker_cutting {
namespace {

using circuit_fixtures::box;
using circuit_fixtures::box_piece;
using circuit_fixtures::box_probe;
using circuit_fixtures::piece;

// A polygon acts as a marker because it is passed in the marker list; resistor and heater merely
// give two markers different layers.
const Layer metal{1, 0};
const Layer via{2, 0};
const Layer resistor{10, 0};
const Layer heater{11, 0};

const Box2i wire = box(0, 0, 3000, 200);

// The conductors are taken by value because cut_device_markers replaces the contents of the
// vector; the caller's list stays usable for later comparisons. Any level above none fails the
// test, and EXPECT is used because the ASSERT macros need a function returning void.
std::vector<ConductorPolygon> cut(std::vector<ConductorPolygon> conductors,
                                  const std::vector<ConductorPolygon>& markers,
                                  const std::vector<TerminalProbe>& probes = {}) {
    ErrorHandler errors;
    cut_device_markers(conductors, markers, probes, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
    return conductors;
}

int64_t box_area(const Box2i& b) { return (b.max[0] - b.min[0]) * (b.max[1] - b.min[1]); }

// The pieces' boxes in ascending order; every piece must be a rectangle filling its box.
std::vector<Box2i> rectangle_boxes(const std::vector<ConductorPolygon>& pieces) {
    std::vector<Box2i> boxes;
    // Comparing the area with that of the box catches a piece whose flag claims a rectangle while
    // a corner or a hole is missing.
    for (const ConductorPolygon& p : pieces) {
        EXPECT_TRUE(p.is_rectangle);
        EXPECT_EQ(p.bounds, p.polygon.bounds());
        EXPECT_EQ(p.polygon.area(), Area::from_int64(box_area(p.bounds)));
        boxes.push_back(p.bounds);
    }
    // Sorting by the lower-left corner, x before y, frees the callers from the order of the
    // pieces. Tests that care about that order must index the pieces themselves.
    std::sort(boxes.begin(), boxes.end(), [](const Box2i& a, const Box2i& b) {
        return std::pair(a.min[0], a.min[1]) < std::pair(b.min[0], b.min[1]);
    });
    return boxes;
}

TEST(DeviceMarkerCutting, MarkerAcrossAWireSplitsItsIslands) {
    // The marker overhangs the wire by 100 above and below, so x from 1400 to 1600 vanishes over
    // the full height and two pieces of 1400 by 200 remain.
    const std::vector<ConductorPolygon> pieces =
        cut({box_piece(metal, wire)}, {box_piece(resistor, box(1400, -100, 1600, 300))});
    ASSERT_EQ(rectangle_boxes(pieces), (std::vector<Box2i>{box(0, 0, 1400, 200), box(1600, 0, 3000, 200)}));
    for (const ConductorPolygon& p : pieces) EXPECT_EQ(p.layer, metal);

    // A terminal at each end now lands on a different island.
    ConductorIslands islands(pieces);
    ErrorHandler errors;
    islands.join({}, true, errors);
    const std::vector<uint64_t> left = islands.query(box(0, 0, 200, 200));
    const std::vector<uint64_t> right = islands.query(box(2800, 0, 3000, 200));
    // Each end box must meet exactly one piece. The hits are resolved through find() before they
    // are compared, because two different pieces could still belong to one island.
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_NE(islands.find(left[0]), islands.find(right[0]));
}

TEST(DeviceMarkerCutting, MarkerBoxTouchingTheConductorRemovesNothing) {
    // The stale rectangle flag shows that the conductor went through the difference.
    ConductorPolygon conductor = box_piece(metal, wire);
    conductor.is_rectangle = false;
    // The first marker shares the edge x = 3000 with the wire, the second, a triangle, only the
    // corner (3000, 200). Neither overlaps any area, so the whole wire must come back, with its
    // flag set to true again.
    const std::vector<ConductorPolygon> markers = {
        box_piece(resistor, box(3000, 0, 3400, 200)),
        piece(resistor, {{{3000, 200}}, {{3400, 200}}, {{3400, 600}}}),
    };
    for (const ConductorPolygon& marker : markers) {
        const std::vector<ConductorPolygon> pieces = cut({conductor}, {marker});
        EXPECT_EQ(rectangle_boxes(pieces), std::vector<Box2i>{wire});
    }
}

TEST(DeviceMarkerCutting, TerminalShapesOnTheConductorsLayerKeepTheConductor) {
    const ConductorPolygon marker = box_piece(resistor, box(1000, -100, 2000, 300));
    // What the marker leaves when no terminal protects anything: x from 1000 to 2000 is gone.
    const std::vector<Box2i> split = {box(0, 0, 1000, 200), box(2000, 0, 3000, 200)};

    // A terminal inside the marked area keeps the conductor under it, and only there.
    EXPECT_EQ(rectangle_boxes(cut({box_piece(metal, wire)}, {marker}, {box_probe(metal, box(1400, 0, 1600, 200))})),
              (std::vector<Box2i>{split[0], box(1400, 0, 1600, 200), split[1]}));
    // A terminal reaching past the conductor keeps only conductor.
    EXPECT_EQ(rectangle_boxes(cut({box_piece(metal, wire)}, {marker}, {box_probe(metal, box(1400, -500, 1600, 900))})),
              (std::vector<Box2i>{split[0], box(1400, 0, 1600, 200), split[1]}));

    struct Case {
        const char* what;
        TerminalProbe probe;
    };
    // Each probe misses one condition for keeping metal: the right layer, a height above zero (y
    // runs from 100 to 100), or overlap with the wire, which ends at y = 200 while the probe
    // starts at 400.
    const std::vector<Case> keeping_nothing = {
        {"terminal on another layer", box_probe(via, box(1400, 0, 1600, 200))},
        {"terminal without area", box_probe(metal, box(1400, 100, 1600, 100))},
        {"terminal apart from the conductor", box_probe(metal, box(1400, 400, 1600, 600))},
    };
    for (const Case& c : keeping_nothing)
        EXPECT_EQ(rectangle_boxes(cut({box_piece(metal, wire)}, {marker}, {c.probe})), split) << c.what;
}

TEST(DeviceMarkerCutting, PiecesKeepTheOrderOfTheirConductors) {
    // Markers of any device layer cut conductors of every layer; a conductor inside a marker
    // disappears (the second); conductors no marker box meets are passed on unchanged.
    ConductorPolygon untouched = box_piece(via, box(0, 1000, 400, 1400));
    // The shape is a true rectangle, so a recomputed flag would turn true; finding it still false
    // at the end proves that the polygon was passed through.
    untouched.is_rectangle = false;
    const std::vector<ConductorPolygon> conductors = {
        box_piece(metal, wire),
        box_piece(via, box(5000, 0, 5400, 400)),
        untouched,
        box_piece(via, box(1400, -1000, 1600, 2000)),
    };
    // The expected count of 5 is made up of 2 pieces of the wire, 0 of the covered via, 1
    // untouched, and 2 of the tall via, which the resistor marker cuts between y = -100 and 300.
    const std::vector<ConductorPolygon> markers = {
        box_piece(resistor, box(1000, -100, 2000, 300)),
        box_piece(heater, box(4900, -100, 5500, 500)),
    };
    const std::vector<ConductorPolygon> pieces = cut(conductors, markers);
    ASSERT_EQ(pieces.size(), 5u);
    // The helper sorts the two boxes, so the test fixes which conductor each group of pieces comes
    // from, but not the order within a group.
    EXPECT_EQ(rectangle_boxes({pieces[0], pieces[1]}),
              (std::vector<Box2i>{box(0, 0, 1000, 200), box(2000, 0, 3000, 200)}));
    EXPECT_EQ(pieces[2].layer, via);
    EXPECT_EQ(pieces[2].bounds, untouched.bounds);
    EXPECT_FALSE(pieces[2].is_rectangle);
    EXPECT_EQ(rectangle_boxes({pieces[3], pieces[4]}),
              (std::vector<Box2i>{box(1400, -1000, 1600, -100), box(1400, 300, 1600, 2000)}));
    EXPECT_EQ(pieces[3].layer, via);
    EXPECT_EQ(pieces[4].layer, via);
}

TEST(DeviceMarkerCutting, MarkerInsideAConductorLeavesAHole) {
    const Box2i pad = box(0, 0, 1000, 1000);
    const Box2i marked = box(400, 400, 600, 600);
    const std::vector<ConductorPolygon> pieces = cut({box_piece(metal, pad)}, {box_piece(resistor, marked)});
    // The outline is still the pad, so the bounds do not change; the loss shows in the hole, the
    // cleared flag and the area: 1000000 - 40000 = 960000.
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].bounds, pad);
    EXPECT_FALSE(pieces[0].is_rectangle);
    EXPECT_EQ(pieces[0].polygon.holes.size(), 1u);
    EXPECT_EQ(pieces[0].polygon.area(), Area::from_int64(box_area(pad) - box_area(marked)));
}

TEST(DeviceMarkerCutting, WithoutMarkersTheConductorsStayAsTheyAre) {
    // The vertex (1000, 0) is collinear. Comparing the vertex lists shows that the outline comes
    // back point for point, and the extra vertex keeps the flag false although the shape fills its
    // box.
    ConductorPolygon conductor = piece(metal, {{{0, 0}}, {{1000, 0}}, {{2000, 0}}, {{2000, 200}}, {{0, 200}}});
    const std::vector<ConductorPolygon> pieces = cut({conductor}, {});
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].polygon.vertices, conductor.polygon.vertices);
    EXPECT_EQ(pieces[0].bounds, conductor.bounds);
    EXPECT_FALSE(pieces[0].is_rectangle);
}

}  // namespace
}  // namespace tessel::test_device_marker_cutting
