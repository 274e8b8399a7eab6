// Standard cells: the cross and taper rings, grid snapping of cell polygons, MMI port placement and
// shapes, ruler marker classes, Vernier pitches, and refusal of coordinates beyond the int64 range
// or of more elements than a cell may have.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/cell_coordinates.hpp"
#include "layout/rectangle.hpp"
#include "layout/standard_cells.hpp"
#include "cell_test_support.hpp"
#include "polygon_test_support.hpp"

namespace tessel::test_standard_cells {
namespace {

using namespace cell_testing;
using namespace polygon_testing;

Box2i bounds_of(const Structure& s) {
    ErrorHandler errors;
    Box2i box = s.bounds(errors);
    EXPECT_EQ(errors.level, 0) << errors.message;
    return box;
}

int64_t height_of(const Structure& s) {
    Box2i box = bounds_of(s);
    return box.max[1] - box.min[1];
}

int64_t center_x(const Structure& s) {
    Box2i box = bounds_of(s);
    return (box.min[0] + box.max[0]) / 2;
}

// --- cross and linear taper ---------------------------------------------------------------------

TEST(StandardCells, CrossHasTwelveVerticesAndTheCrossArea) {
    ConfigGuard guard;
    global_config.grid = 100;
    auto cross_polygon = cross(1000, 200);
    ASSERT_TRUE(cross_polygon);
    const Ring expected{v(-1000, -100), v(-100, -100), v(-100, -1000), v(100, -1000), v(100, -100), v(1000, -100),
                        v(1000, 100),   v(100, 100),   v(100, 1000),   v(-100, 1000), v(-100, 100), v(-1000, 100)};
    EXPECT_EQ(cross_polygon->vertices, expected);
    EXPECT_TRUE(cross_polygon->holes.empty());
    // Two bars of 2a × 2w overlapping in a square of side 2w, counter-clockwise.
    EXPECT_EQ(cross_polygon->area(), Area::from_int64(2 * 2000 * 200 - 200 * 200));
}

TEST(StandardCells, CrossNeedsArmsLongerThanHalfTheirWidth) {
    struct Case {
        int64_t arm_length, arm_width;
        bool made;
    } cases[] = {{1000, 200, true}, {100, 200, false}, {101, 200, true}, {1000, 1, false}, {1000, 2, true},
                 {0, 2, false},     {-1000, 200, false}, {1000, -200, false}};
    for (const Case& c : cases)
        EXPECT_EQ(cross(c.arm_length, c.arm_width) != nullptr, c.made) << c.arm_length << " " << c.arm_width;
}

TEST(StandardCells, CellPolygonsSnapToTheGridWithHalvesUpward) {
    ConfigGuard guard;
    global_config.grid = 100;
    // Half widths 150 and 151: 150 → 200, −150 → −100, 151 → 200, −151 → −200.
    auto even = cross(1000, 300);
    ASSERT_TRUE(even);
    EXPECT_EQ(even->vertices[0], v(-1000, -100));
    EXPECT_EQ(even->vertices[6], v(1000, 200));
    auto odd = cross(1000, 302);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->vertices[0], v(-1000, -200));
    EXPECT_EQ(odd->vertices[6], v(1000, 200));
    // Arms thinner than half the grid collapse to lines: repeated vertices go, the closing one too.
    auto thin = cross(1000, 60);
    ASSERT_TRUE(thin);
    EXPECT_EQ(thin->vertices, (Ring{v(-1000, 0), v(0, 0), v(0, -1000), v(0, 0), v(1000, 0), v(0, 0), v(0, 1000),
                                    v(0, 0)}));
    // A cross smaller than the grid becomes one point.
    auto tiny = cross(40, 20);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->vertices, (Ring{v(0, 0)}));
}

TEST(StandardCells, LinearTaperRings) {
    ConfigGuard guard;
    global_config.grid = 100;
    auto triangle = linear_taper(1000, 0, 200);
    ASSERT_TRUE(triangle);
    EXPECT_EQ(triangle->vertices, (Ring{v(0, 0), v(1000, -100), v(1000, 100)}));
    auto reversed_triangle = linear_taper(1000, 200, 0);
    ASSERT_TRUE(reversed_triangle);
    EXPECT_EQ(reversed_triangle->vertices, (Ring{v(0, -100), v(1000, 0), v(0, 100)}));
    auto trapezoid = linear_taper(1000, 200, 600);
    ASSERT_TRUE(trapezoid);
    EXPECT_EQ(trapezoid->vertices, (Ring{v(0, -100), v(1000, -300), v(1000, 300), v(0, 100)}));
    EXPECT_EQ(trapezoid->area(), Area::from_int64(1000 * (200 + 600) / 2));

    struct Refused {
        int64_t length, w0, w1;
    } refused[] = {{1000, 0, 0}, {0, 100, 100}, {-1000, 100, 100}, {1000, -200, 200}, {1000, 200, -200}};
    for (const Refused& r : refused) EXPECT_FALSE(linear_taper(r.length, r.w0, r.w1)) << r.length;
}

// --- MMI ----------------------------------------------------------------------------------------

std::vector<int64_t> port_centers_y(const StructureList& parts, std::size_t first, std::size_t count) {
    std::vector<int64_t> result;
    for (std::size_t i = first; i < first + count; ++i) result.push_back(as_rectangle(parts[i]).center()[1]);
    return result;
}

TEST(StandardCells, MmiPortSeparationDefaultsToWidthOverPortCount) {
    ErrorHandler errors;
    // 2 × 2 with width 1000: separation 500, ports at ±250, side 0 then side 1, each from the bottom.
    StructureList two = mmi(10000, 1000, {2, 2}, {2000, 2000}, {200, 200}, {200, 200}, {0, 0}, errors);
    ASSERT_EQ(two.size(), 5u);
    EXPECT_EQ(as_rectangle(two[0]).center(), v(0, 0));
    EXPECT_EQ(as_rectangle(two[0]).size(), v(10000, 1000));
    EXPECT_EQ(port_centers_y(two, 1, 2), (std::vector<int64_t>{-250, 250}));
    EXPECT_EQ(port_centers_y(two, 3, 2), (std::vector<int64_t>{-250, 250}));
    for (std::size_t i = 1; i < 5; ++i) {
        const Rectangle& port = as_rectangle(two[i]);
        EXPECT_EQ(port.size(), v(2000, 200));
        EXPECT_EQ(port.center()[0], i < 3 ? -6000 : 6000);
        EXPECT_EQ(port.rotation(), 0.0);
    }
    // Three ports: llround(1000 / 3) = 333.
    StructureList three = mmi(10000, 1000, {3, 1}, {2000, 2000}, {200, 200}, {200, 200}, {0, 0}, errors);
    ASSERT_EQ(three.size(), 5u);
    EXPECT_EQ(port_centers_y(three, 1, 3), (std::vector<int64_t>{-333, 0, 333}));
    EXPECT_EQ(port_centers_y(three, 4, 1), (std::vector<int64_t>{0}));
    // An explicit separation wins.
    StructureList spaced = mmi(10000, 1000, {2, 2}, {2000, 2000}, {200, 200}, {200, 200}, {800, 300}, errors);
    EXPECT_EQ(port_centers_y(spaced, 1, 2), (std::vector<int64_t>{-400, 400}));
    EXPECT_EQ(port_centers_y(spaced, 3, 2), (std::vector<int64_t>{-150, 150}));
    EXPECT_EQ(errors.level, 0);
}

TEST(StandardCells, MmiSidesAndBodyAreMadeIndependently) {
    ErrorHandler errors;
    // No body without a length; the ports still come.
    StructureList no_body = mmi(0, 1000, {1, 1}, {2000, 2000}, {200, 200}, {200, 200}, {0, 0}, errors);
    ASSERT_EQ(no_body.size(), 2u);
    EXPECT_EQ(as_rectangle(no_body[0]).center(), v(-1000, 0));
    EXPECT_EQ(as_rectangle(no_body[1]).center(), v(1000, 0));
    // A side needs ports, a port length and a positive width.
    struct Case {
        SidePair counts, lengths, widths, tapered;
        std::size_t parts;
    } cases[] = {{{0, 2}, {2000, 2000}, {200, 200}, {200, 200}, 3},
                 {{2, 2}, {0, 2000}, {200, 200}, {200, 200}, 3},
                 {{2, 2}, {2000, 2000}, {0, 200}, {0, 200}, 3},
                 {{2, 2}, {2000, 2000}, {0, 200}, {300, 200}, 5},
                 {{-1, -1}, {2000, 2000}, {200, 200}, {200, 200}, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(mmi(10000, 1000, c.counts, c.lengths, c.widths, c.tapered, {0, 0}, errors).size(), c.parts);
    EXPECT_EQ(errors.level, 0);
}

TEST(StandardCells, TaperedMmiPortsAreTrapezoidsWideAtTheBodyEdge) {
    ConfigGuard guard;
    global_config.grid = 100;
    ErrorHandler errors;
    StructureList parts = mmi(10000, 2000, {1, 1}, {2000, 2000}, {400, 400}, {1000, 1000}, {0, 0}, errors);
    ASSERT_EQ(parts.size(), 3u);
    const Polygon& left = as_polygon(parts[1]);
    const Polygon& right = as_polygon(parts[2]);
    EXPECT_EQ(left.vertices, (Ring{v(-7000, -200), v(-5000, -500), v(-5000, 500), v(-7000, 200)}));
    EXPECT_EQ(right.vertices, (Ring{v(7000, 200), v(5000, 500), v(5000, -500), v(7000, -200)}));
    // Both counter-clockwise, with the trapezoid's area.
    for (const Polygon* port : {&left, &right}) EXPECT_EQ(port->area(), Area::from_int64(2000 * (400 + 1000) / 2));
}

TEST(StandardCells, MmiRefusesPortsBeyondTheCoordinateRange) {
    ErrorHandler errors;
    // The outer end of a tapered port lies at −(length / 2 + port_length).
    StructureList parts =
        mmi(int64_max, 1000, {1, 1}, {int64_max, int64_max}, {200, 200}, {300, 300}, {0, 0}, errors);
    EXPECT_TRUE(parts.empty());
    EXPECT_EQ(errors.message, range_message);
    ErrorHandler spread;
    // Four ports spaced by the largest separation span three times the range.
    EXPECT_TRUE(mmi(1000, 1000, {4, 4}, {100, 100}, {20, 20}, {20, 20}, {int64_max, 1}, spread).empty());
    EXPECT_EQ(spread.message, range_message);
}

// --- ruler and Vernier scale ------------------------------------------------------------------------

TEST(StandardCells, RulerChoosesMarkerClassesByStep) {
    ErrorHandler errors;
    // Minor 1000, medium 1500 every 5, major 2000 every 10.
    StructureList marks = ruler(10000, 11, 10, 5, 2000, 1500, 1000, 200, false, errors);
    ASSERT_EQ(marks.size(), 11u);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const Rectangle& mark = as_rectangle(marks[i]);
        const int64_t expected = i % 10 == 0 ? 2000 : i % 5 == 0 ? 1500 : 1000;
        EXPECT_EQ(mark.size(), v(200, expected)) << i;
        // Standing on the scale line at x = i × unit.
        EXPECT_EQ(mark.center(), v(int64_t(i) * 10000, expected / 2)) << i;
    }
    // Without medium steps every non-major marker is minor.
    StructureList no_medium = ruler(10000, 11, 10, 0, 2000, 1500, 1000, 200, false, errors);
    ASSERT_EQ(no_medium.size(), 11u);
    EXPECT_EQ(height_of(*no_medium[5]), 1000);
    EXPECT_EQ(errors.level, 0);
}

TEST(StandardCells, RulerLeavesMissingClassesEmpty) {
    ErrorHandler errors;
    // Negative major steps: no major template, and nothing at the multiples of 3 (0, 3, 6, 9).
    StructureList marks = ruler(1000, 11, -3, 0, 2000, 0, 1000, 200, false, errors);
    std::vector<int64_t> positions;
    for (const auto& mark : marks) positions.push_back(center_x(*mark));
    EXPECT_EQ(positions, (std::vector<int64_t>{1000, 2000, 4000, 5000, 7000, 8000, 10000}));
    // No minor length: only the major and medium markers.
    EXPECT_EQ(ruler(1000, 11, 10, 5, 2000, 1500, 0, 200, false, errors).size(), 3u);
    // Odd widths lose a unit; a width of 1 or no markers give nothing.
    StructureList narrow = ruler(1000, 2, 10, 5, 2000, 1500, 1000, 3, false, errors);
    ASSERT_EQ(narrow.size(), 2u);
    EXPECT_EQ(as_rectangle(narrow[1]).size(), v(2, 1000));
    EXPECT_TRUE(ruler(1000, 11, 10, 5, 2000, 1500, 1000, 1, false, errors).empty());
    EXPECT_TRUE(ruler(1000, 0, 10, 5, 2000, 1500, 1000, 200, false, errors).empty());
    EXPECT_EQ(errors.level, 0);
}

TEST(StandardCells, TriangularRulerMarkersPointAtTheScaleLine) {
    ConfigGuard guard;
    global_config.grid = 100;
    ErrorHandler errors;
    StructureList marks = ruler(1000, 3, 10, 5, 2000, 1500, 1000, 400, true, errors);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(as_polygon(marks[0]).vertices, (Ring{v(0, 0), v(200, 2000), v(-200, 2000)}));
    EXPECT_EQ(as_polygon(marks[2]).vertices, (Ring{v(2000, 0), v(2200, 1000), v(1800, 1000)}));
    EXPECT_EQ(as_polygon(marks[1]).area(), Area::from_int64(400 * 1000 / 2));
}

TEST(StandardCells, VernierSecondaryPitchIsShorterByOneDivision) {
    ErrorHandler errors;
    auto [main_scale, secondary] = vernier_scale(1000, 10, 5000, 200, 400, false, errors);
    ASSERT_EQ(main_scale.size(), 11u);
    ASSERT_EQ(secondary.size(), 11u);
    for (std::size_t i = 0; i <= 10; ++i) {
        const Rectangle& upper = as_rectangle(main_scale[i]);
        const Rectangle& lower = as_rectangle(secondary[i]);
        EXPECT_EQ(upper.center(), v(int64_t(i) * 1000, 2500 + 200)) << i;
        EXPECT_EQ(lower.center(), v(int64_t(i) * 900, -200 - 2500)) << i;
        EXPECT_EQ(upper.size(), v(200, 5000));
        EXPECT_EQ(lower.size(), v(200, 5000));
    }
    // Pitches that do not divide evenly are rounded per marker: 1000 × 2 / 3 = 666.67 per step.
    auto [unused, thirds] = vernier_scale(1000, 3, 5000, 200, 0, false, errors);
    ASSERT_EQ(thirds.size(), 4u);
    EXPECT_EQ(center_x(*thirds[1]), 667);
    EXPECT_EQ(center_x(*thirds[2]), 1333);
    EXPECT_EQ(center_x(*thirds[3]), 2000);
    EXPECT_EQ(errors.level, 0);
}

TEST(StandardCells, TriangularVernierMarkersPointAtTheGap) {
    ConfigGuard guard;
    global_config.grid = 100;
    ErrorHandler errors;
    auto [main_scale, secondary] = vernier_scale(1000, 2, 2000, 400, 1000, true, errors);
    ASSERT_EQ(main_scale.size(), 3u);
    EXPECT_EQ(as_polygon(main_scale[0]).vertices, (Ring{v(0, 500), v(200, 2500), v(-200, 2500)}));
    EXPECT_EQ(as_polygon(secondary[0]).vertices, (Ring{v(0, -500), v(-200, -2500), v(200, -2500)}));
    EXPECT_EQ(as_polygon(secondary[2]).vertices, (Ring{v(1000, -500), v(800, -2500), v(1200, -2500)}));
    // Both triangles are counter-clockwise.
    EXPECT_GT(as_polygon(main_scale[1]).area().sign(), 0);
    EXPECT_GT(as_polygon(secondary[1]).area().sign(), 0);
}

TEST(StandardCells, VernierRefusals) {
    struct Case {
        int64_t unit;
        int32_t divider;
        int64_t length, width;
    } cases[] = {{0, 10, 5000, 200}, {1000, 1, 5000, 200}, {1000, 10, 0, 200}, {1000, 10, 5000, 1}};
    for (const Case& c : cases) {
        ErrorHandler errors;
        auto [main_scale, secondary] = vernier_scale(c.unit, c.divider, c.length, c.width, 0, false, errors);
        EXPECT_TRUE(main_scale.empty());
        EXPECT_TRUE(secondary.empty());
        EXPECT_EQ(errors.level, 0);
    }
}

TEST(StandardCells, MarkersBeyondTheCoordinateRangeAreReported) {
    ErrorHandler ruler_errors;
    EXPECT_TRUE(ruler(int64_max / 5, 11, 10, 5, 2000, 1500, 1000, 200, false, ruler_errors).empty());
    EXPECT_EQ(ruler_errors.message, range_message);
    ErrorHandler vernier_errors;
    auto scales = vernier_scale(int64_max / 5, 10, 5000, 200, 0, false, vernier_errors);
    EXPECT_TRUE(scales.first.empty());
    EXPECT_EQ(vernier_errors.message, range_message);
    ErrorHandler gap_errors;
    auto gapped = vernier_scale(1000, 10, int64_max, 200, int64_max, true, gap_errors);
    EXPECT_TRUE(gapped.second.empty());
    EXPECT_EQ(gap_errors.message, range_message);
    // A triangle moved to the end of the range leaves it by its half width: the move reports.
    ErrorHandler move_errors;
    EXPECT_TRUE(ruler(int64_max / 2, 3, 10, 5, 2000, 1500, 1000, 400, true, move_errors).empty());
    EXPECT_EQ(move_errors.level, ErrorHandler::error_level);
}

// Port and marker counts are checked, after the range of the last port or marker, before anything
// is made. Rulers without marker classes make nothing, so their accepted cases cost no memory.
TEST(StandardCells, CountsAreCheckedBeforeAnythingIsMade) {
    const int64_t cap = int64_t(max_cell_elements);
    const int64_t huge = int64_t(1) << 62;
    struct MmiCase {
        SidePair num_ports, separation;
        std::string message;
    } mmi_cases[] = {
        // Ports closer than one unit all stand at y = 0: in range, but far too many.
        {{huge, huge}, {0, 0}, count_message},
        {{cap / 2, cap / 2 + 1}, {1, 1}, count_message},
        // The range of the last port is reported before the count.
        {{cap, 4}, {1, int64_max}, range_message},
    };
    for (const MmiCase& c : mmi_cases) {
        ErrorHandler errors;
        EXPECT_TRUE(mmi(1000000, 400000, c.num_ports, {200000, 200000}, {50000, 50000}, {50000, 50000}, c.separation,
                        errors)
                        .empty());
        EXPECT_EQ(errors.message, c.message) << c.num_ports[0];
    }

    const int64_t seventh = int64_max / 7;  // 2^63 − 1 is a multiple of 7
    struct RulerCase {
        int64_t unit;
        int32_t num_markers;
        std::string message;  // empty: accepted (and empty, without marker classes)
    } ruler_cases[] = {
        {100000, std::numeric_limits<int32_t>::max(), count_message},
        {1000, int32_t(cap), ""},
        {1000, int32_t(cap + 1), count_message},
        {seventh, 8, ""},  // the last marker at 7 × unit, the end of the range
        {seventh, 9, range_message},
        {-seventh, 9, range_message},
    };
    for (const RulerCase& c : ruler_cases) {
        ErrorHandler errors;
        EXPECT_TRUE(ruler(c.unit, c.num_markers, 10, 5, 0, 0, 0, 200, false, errors).empty());
        EXPECT_EQ(errors.message, c.message) << c.unit << " × " << c.num_markers;
    }

    for (int32_t divider : {std::numeric_limits<int32_t>::max(), int32_t(cap / 2)}) {
        ErrorHandler errors;
        auto [main_scale, secondary] = vernier_scale(100000, divider, 100000, 20000, 0, false, errors);
        EXPECT_TRUE(main_scale.empty() && secondary.empty());
        EXPECT_EQ(errors.message, count_message) << divider;
    }
    // Each scale has divider + 1 markers, so a divider of cap / 2 passes the bound by two; the range
    // of the last main marker is reported first.
    ErrorHandler range_first;
    EXPECT_TRUE(vernier_scale(seventh, int32_t(cap / 2), 5000, 200, 0, false, range_first).first.empty());
    EXPECT_EQ(range_first.message, range_message);
}

}  // namespace
}  // namespace tessel::test_standard_cells
