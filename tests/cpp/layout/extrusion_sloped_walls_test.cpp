// Sloped-wall extrusion of a constant nesting: closed polyhedra whose faces at the limits are the
// input offset by the side offset there, with the exact frustum volume; the reference height, named
// or not, keeps the mask's size; walls that stray from the slope are split and joined again.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/global_config.hpp"
#include "extrusion_test_support.hpp"

namespace tessel::test_extrusion_sloped_walls {
namespace {

using namespace extrusion_test;

TEST(ExtrusionSlopedWalls, EightDegreesBelowATopReference) {
    const ExtrusionSpec s = spec({0, 25000}, 8.0, 25000);
    EXPECT_EQ(s.reference_kind(), ExtrusionReference::top);
    EXPECT_EQ(side_offset(s, 0), 3514);
    EXPECT_EQ(side_offset(s, 25000), 0);
    const std::vector<Polygon> input = {rect(0, 0, 2 * um, um)};
    ErrorHandler errors;
    const Solids result = s.extrude(input, 0, 0, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    const auto solids = polyhedra(result);
    ASSERT_EQ(result.size(), 1u);
    ASSERT_EQ(solids.size(), 1u);
    const Polyhedron& p = *solids[0];
    expect_sound_polyhedra(solids, s.media.optical, "8 degrees");
    EXPECT_EQ(p.vertices().size(), 8u);
    // The bottom face is the rectangle grown by 3514 units (then snapped), the top face the rectangle.
    const Box2i bottom = section_box(section(input, 3514));
    const Box2i top = section_box(input);
    EXPECT_EQ(face_box(p, 0), bottom);
    EXPECT_EQ(face_box(p, 25000), top);
    EXPECT_EQ(text(six_times_volume(p)), text(six_times_box_frustum(bottom, top, 25000)));
}

struct ReferenceCase {
    const char* name;
    std::array<int64_t, 2> limits;
    double angle;
    int64_t reference;
    ExtrusionReference kind;
};

TEST(ExtrusionSlopedWalls, TheReferenceHeightKeepsTheMasksSize) {
    const ReferenceCase cases[] = {
        {"bottom", {0, 50000}, 20.0, 0, ExtrusionReference::bottom},
        {"top", {0, 50000}, 20.0, 50000, ExtrusionReference::top},
        {"middle", {-30000, 50000}, 20.0, 10000, ExtrusionReference::middle},
        {"coordinate below the bottom", {0, 50000}, 20.0, -20000, ExtrusionReference::coordinate},
        {"coordinate above the top", {0, 50000}, 20.0, 80000, ExtrusionReference::coordinate},
        {"coordinate inside", {0, 50000}, 20.0, 30000, ExtrusionReference::coordinate},
        {"negative angle, top", {0, 50000}, -20.0, 50000, ExtrusionReference::top},
        {"negative angle, bottom", {0, 50000}, -35.0, 0, ExtrusionReference::bottom},
    };
    const std::vector<Polygon> input = {rect(-2 * um, -um, 2 * um, um)};
    for (const ReferenceCase& c : cases) {
        const ExtrusionSpec s = spec(c.limits, c.angle, c.reference);
        EXPECT_EQ(s.reference_kind(), c.kind) << c.name;
        const int64_t bottom_offset = side_offset(s, c.limits[0]);
        const int64_t top_offset = side_offset(s, c.limits[1]);
        // Growing below a positive angle's reference, shrinking above it.
        EXPECT_EQ(bottom_offset > top_offset, c.angle > 0) << c.name;
        ErrorHandler errors;
        const Solids result = s.extrude(input, 0, 0, errors);
        EXPECT_EQ(errors.level, ErrorHandler::none) << c.name;
        const auto solids = polyhedra(result);
        ASSERT_EQ(result.size(), 1u) << c.name;
        ASSERT_EQ(solids.size(), 1u) << c.name;
        expect_sound_polyhedra(solids, s.media.optical, c.name);
        const Polyhedron& p = *solids[0];
        const Box2i bottom = section_box(section(input, bottom_offset));
        const Box2i top = section_box(section(input, top_offset));
        EXPECT_EQ(min_z(p), c.limits[0]) << c.name;
        EXPECT_EQ(max_z(p), c.limits[1]) << c.name;
        EXPECT_EQ(face_box(p, c.limits[0]), bottom) << c.name;
        EXPECT_EQ(face_box(p, c.limits[1]), top) << c.name;
        // A reference inside the range: the solid has the mask's own box there.
        if (c.reference >= c.limits[0] && c.reference <= c.limits[1]) {
            EXPECT_EQ(side_offset(s, c.reference), 0) << c.name;
        }
        EXPECT_EQ(text(six_times_volume(p)), text(six_times_box_frustum(bottom, top, c.limits[1] - c.limits[0])))
            << c.name;
    }
}

// A long bar with small chamfered corners, shrinking upward: the chamfers vanish part of the way up,
// and a wall meshed straight across that height would lean wrongly, so the slab is split there.
TEST(ExtrusionSlopedWalls, WallsThatStrayFromTheSlopeAreSplitAndJoinedAgain) {
    const int64_t c = 2000;  // chamfer leg
    const std::vector<Polygon> input = {Polygon(Ring{{{c, 0}},
                                                     {{10 * um - c, 0}},
                                                     {{10 * um, c}},
                                                     {{10 * um, um - c}},
                                                     {{10 * um - c, um}},
                                                     {{c, um}},
                                                     {{0, um - c}},
                                                     {{0, c}}})};
    const ExtrusionSpec s = spec({0, um}, 30.0, 0);
    ErrorHandler errors;
    const Solids result = s.extrude(input, 0, 0, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    const auto solids = polyhedra(result);
    ASSERT_EQ(result.size(), 1u);
    ASSERT_EQ(solids.size(), 1u);
    expect_sound_polyhedra(solids, s.media.optical, "chamfered bar");
    const Polyhedron& p = *solids[0];
    // One solid over more than two levels: slabs were split and their pieces joined.
    std::set<int64_t> heights;
    for (const Vector3i& v : p.vertices()) heights.insert(v[2]);
    EXPECT_GT(heights.size(), 2u);
    // Each level's vertices appear once: the joined solid shares the caps between slabs.
    std::size_t expected_vertices = 0;
    for (int64_t z : heights) {
        std::set<std::array<int64_t, 2>> at;
        for (const Vector3i& v : p.vertices())
            if (v[2] == z) at.insert({v[0], v[1]});
        expected_vertices += at.size();
    }
    EXPECT_EQ(p.vertices().size(), expected_vertices);
    // The bar, 1 µm wide, is eroded away where the offset reaches half its width.
    const double t = std::tan(30.0 / 180.0 * 3.141592653589793);
    const int64_t vanishes = std::llround(double(um / 2) / t);
    EXPECT_EQ(min_z(p), 0);
    EXPECT_LE(std::llabs(max_z(p) - vanishes), global_config.tolerance);
    EXPECT_EQ(face_box(p, 0), section_box(input));
}

}  // namespace
}  // namespace tessel::test_extrusion_sloped_walls
