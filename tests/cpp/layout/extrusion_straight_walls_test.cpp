// Straight-walled extrusion: where the side offsets at the two limits differ by less than the
// grid, every polygon with holes of the input offset at the middle height becomes one extruded
// solid over the specification's limits, whatever the tolerance.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/global_config.hpp"
#include "extrusion_test_support.hpp"

namespace tessel::test_extrusion_straight_walls {
namespace {

using namespace extrusion_test;

// Runs straight-walled extrusions and compares each solid with a polygon of the cross-section at
// the middle height. A case gives the input polygons and the specification; side_offset and
// section derive the expected faces independently of extrude, and extruded picks the solids out of
// the result. Solids and expected polygons are matched by index, so their order counts as well as
// their shape.
struct StraightCase {
    const char* name;
    std::vector<Polygon> polygons;
    std::array<int64_t, 2> limits;
    double angle;
    int64_t reference;
    std::size_t solids;  // how many polygons the middle cross-section has
};

// The overlapping rectangles merge into one polygon, hence one solid from two inputs. For the tiny
// angle, tan(0.01°) × 30000000 is about 5236 at z = 0 and 5232 at z = 25000. Equal limits make the
// difference exactly 0 even at 30°, where the offset itself is -2887.
std::vector<StraightCase> straight_cases() {
    const Polygon with_hole = rect(0, 0, 4 * um, 4 * um, {square_hole(2 * um, 2 * um, um)});
    return {
        {"angle 0, overlapping rectangles", {rect(0, 0, 2 * um, um), rect(um, 0, 3 * um, um)}, {-10000, 22000}, 0.0, 0, 1},
        {"angle 0, a polygon with a hole beside a rectangle", {with_hole, rect(5 * um, 0, 6 * um, um)}, {0, 25000}, 0.0,
         25000, 2},
        // The offsets at the two limits differ by about 4 units, but the middle one is thousands.
        {"tiny angle, reference far above", {with_hole}, {0, 25000}, 0.01, 300 * um, 1},
        {"tiny negative angle, reference far above", {with_hole, rect(5 * um, 0, 6 * um, um)}, {0, 25000}, -0.01,
         300 * um, 2},
        {"equal limits", {with_hole}, {5000, 5000}, 30.0, 0, 1},
    };
}

TEST(ExtrusionStraightWalls, OneExtrudedSolidPerPolygonOfTheMiddleSection) {
    for (const StraightCase& c : straight_cases()) {
        const ExtrusionSpec s = spec(c.limits, c.angle, c.reference);
        const int64_t bottom = side_offset(s, c.limits[0]);
        const int64_t top = side_offset(s, c.limits[1]);
        // A precondition of the case, not a result: were the offsets a grid step or more apart,
        // the walls would no longer count as straight and the expectations below would not apply.
        ASSERT_LT(std::llabs(bottom - top), global_config.grid) << c.name;
        const int64_t middle = side_offset(s, c.limits[0] + (c.limits[1] - c.limits[0]) / 2);
        // With an offset above 1000 units, a face taken from the input without offsetting could
        // not pass the vertex comparison.
        if (c.angle != 0.0) {
            EXPECT_GT(std::llabs(middle), 1000) << c.name << ": the middle offset shows";
        }
        const std::vector<Polygon> expected = section(c.polygons, middle);
        ASSERT_EQ(expected.size(), c.solids) << c.name;

        // The largest tolerance is 10 µm, wider than the shapes themselves, yet the vertices must
        // still match exactly.
        for (int64_t tolerance : {int64_t(0), int64_t(7), int64_t(1000000)}) {
            const std::string what = std::string(c.name) + ", tolerance " + std::to_string(tolerance);
            ErrorHandler errors;
            const Solids result = s.extrude(c.polygons, tolerance, 0, errors);
            EXPECT_EQ(errors.level, ErrorHandler::none) << what;
            const auto solids = extruded(result);
            // extruded() drops solids of other kinds, so equal counts show that none were dropped.
            ASSERT_EQ(solids.size(), result.size()) << what << ": only extruded solids";
            ASSERT_EQ(solids.size(), expected.size()) << what;
            for (std::size_t i = 0; i < solids.size(); ++i) {
                const Extruded& e = *solids[i];
                EXPECT_EQ(e.medium, s.media.optical) << what;
                EXPECT_EQ(e.limits, (Vector2i{{c.limits[0], c.limits[1]}})) << what;
                EXPECT_EQ(e.dilations, (Vector2i{{0, 0}})) << what;
                EXPECT_EQ(e.axis(), 2) << what;
                const auto face = std::dynamic_pointer_cast<Polygon>(e.face);
                ASSERT_TRUE(face) << what;
                // Compares the rings element by element, so the starting vertex and the direction
                // matter too.
                EXPECT_EQ(face->vertices, expected[i].vertices) << what << ", solid " << i;
                EXPECT_EQ(face->holes, expected[i].holes) << what << ", solid " << i;
            }
        }
    }
}

TEST(ExtrusionStraightWalls, EachPolygonKeepsItsHoles) {
    const std::vector<Polygon> polygons = {rect(0, 0, 4 * um, 4 * um, {square_hole(2 * um, 2 * um, um)}),
                                           rect(5 * um, 0, 6 * um, um)};
    ErrorHandler errors;
    // At angle 0 the offset is 0 at any height, so the faces keep the input's areas and the sum
    // below can be worked out by hand.
    const auto solids = extruded(spec({0, 25000}, 0.0, 0).extrude(polygons, 0, 0, errors));
    ASSERT_EQ(solids.size(), 2u);
    std::size_t holes = 0;
    WideSum area;
    for (const auto& e : solids) {
        const auto& face = dynamic_cast<const Polygon&>(*e->face);
        holes += face.holes.size();
        area.add(face.area());
    }
    EXPECT_EQ(holes, 1u);
    // 16 µm² less the 4 µm² hole, plus 1 µm².
    EXPECT_EQ(area.to_area(), Area::from_int64(13 * um * um));
}

}  // namespace
}  // namespace tessel::test_extrusion_straight_walls
