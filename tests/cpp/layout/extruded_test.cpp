// Extruded solids: bounds on every axis with dilations, text forms, copies through a memo, the
// axis kept in range, and the solids of the regions of a ring-nesting tree.
#include "layout/extruded.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/copy_memo.hpp"
#include "geometry/ring_tree.hpp"
#include "layout/polygon.hpp"
#include "layout/structure_equality.hpp"
#include "../geometry/kernel_test_support.hpp"
#include "../support/points.hpp"
#include "solid_test_support.hpp"

namespace tessel::test_extruded {
namespace {

using namespace solid_test;
using kernel_test::box;
using kernel_test::reversed;
using kernel_test::twice_covered_area;

// The rectangle has one corner at the origin and lies on the positive side of both axes, so any
// growth shows up as negative coordinates.
std::shared_ptr<Polygon> rectangle(int64_t w, int64_t h) { return std::make_shared<Polygon>(box(0, 0, w, h)); }

struct BoundsCase {
    const char* name;
    Vector2i limits;
    Vector2i dilations;
    int32_t axis;
    Box3i expected;
};

TEST(Extruded, Bounds) {
    // Face x in [0, 200000], y in [0, 100000].
    const BoundsCase cases[] = {
        {"axis z", {{-5, 5}}, {{0, 0}}, 2, {p3(0, 0, -5), p3(200000, 100000, 5)}},
        {"axis x", {{-5, 5}}, {{0, 0}}, 0, {p3(-5, 0, 0), p3(5, 200000, 100000)}},
        {"axis y", {{-5, 5}}, {{0, 0}}, 1, {p3(0, -5, 0), p3(100000, 5, 200000)}},
        {"limits reversed", {{5, -5}}, {{0, 0}}, 2, {p3(0, 0, -5), p3(200000, 100000, 5)}},
        {"larger dilation zero", {{0, 10}}, {{-500, 0}}, 2, {p3(0, 0, 0), p3(200000, 100000, 10)}},
        {"both shrink", {{0, 10}}, {{-300, -500}}, 2, {p3(300, 300, 0), p3(199700, 99700, 10)}},
        {"grown, mitred corners", {{0, 10}}, {{0, 1000}}, 2, {p3(-1000, -1000, 0), p3(201000, 101000, 10)}},
        {"eroded away", {{0, 10}}, {{-60000, -70000}}, 2,
         {p3(int64_max, int64_max, 0), p3(int64_min, int64_min, 10)}},
        {"eroded away, axis x", {{0, 10}}, {{-60000, -70000}}, 0,
         {p3(0, int64_max, int64_max), p3(10, int64_min, int64_min)}},
    };
    for (const BoundsCase& c : cases) {
        Extruded e(medium(), rectangle(200000, 100000), c.limits, c.dilations, c.axis);
        ErrorHandler errors;
        EXPECT_EQ(e.bounds(errors), c.expected) << c.name;
        EXPECT_EQ(errors.level, 0) << c.name;
    }
    ErrorHandler errors;
    // Without a face the bounds look like those of an eroded one: inverted on x and z, with the
    // limits still given on y.
    Extruded faceless(medium(), nullptr, {{1, 2}}, {{0, 0}}, 1);
    EXPECT_EQ(faceless.bounds(errors), (Box3i{p3(int64_max, 1, int64_max), p3(int64_min, 2, int64_min)}));
}

TEST(Extruded, TextForms) {
    auto face = rectangle(200000, 100000);
    // Lengths are written as 100000 units to one: 150000 becomes 1.5 and -300 becomes -0.003.
    Extruded e(medium("SiN"), face, {{0, 150000}}, {{-300, 0}}, 1);
    EXPECT_EQ(e.to_string(true), "Extruded(face=" + face->to_string(true) +
                                     ", limits=(0, 1.5), dilations=(-0.003, 0), axis=y, medium=NamedMedium('SiN'))");
    EXPECT_EQ(e.to_string(false), "Extruded " + face->to_string(false) + ", with y between 0 and 1.5");
    // 1234567 units are 12.34567, which the text rounds to six significant digits as 12.3457.
    Extruded faceless(medium(), nullptr, {{-100000, 1234567}}, {{0, 0}}, 0);
    EXPECT_EQ(faceless.to_string(false), "Extruded None, with x between -1 and 12.3457");
}

TEST(Extruded, CopiesThroughAMemo) {
    auto face = rectangle(200000, 100000);
    auto e = std::make_shared<Extruded>(medium(), face, Vector2i{{0, 10}}, Vector2i{{0, 0}}, 2);
    // The sibling shares the face object itself, not an equal one, so that the deep copies can
    // show whether the memo keeps that sharing.
    auto sibling = std::make_shared<Extruded>(medium(), face, Vector2i{{20, 30}}, Vector2i{{0, 0}}, 2);
    BaseType::add_gds_property(e->properties, 1, "one");

    CopyMemo shallow_memo;
    auto shallow = std::static_pointer_cast<Extruded>(e->copy(false, shallow_memo));
    EXPECT_EQ(shallow->face, face);
    EXPECT_EQ(shallow->medium, e->medium);
    EXPECT_EQ(e->copy(true, shallow_memo), shallow);  // already recorded

    CopyMemo deep_memo;
    auto deep = std::static_pointer_cast<Extruded>(e->copy(true, deep_memo));
    // Passing the same memo is what links the two copies; with a new one the sibling would get a
    // face of its own.
    auto deep_sibling = std::static_pointer_cast<Extruded>(sibling->copy(true, deep_memo));
    ASSERT_TRUE(deep->face);
    EXPECT_NE(deep->face, face);
    EXPECT_TRUE(structures_equal(*deep->face, *face));
    EXPECT_EQ(deep_sibling->face, deep->face);  // one face, copied once per memo
    // Even a deep copy keeps the medium shared, whereas the face and the properties are new
    // objects.
    EXPECT_EQ(deep->medium, e->medium);
    EXPECT_EQ(deep->limits, e->limits);
    EXPECT_EQ(deep->dilations, e->dilations);
    EXPECT_EQ(deep->axis(), e->axis());
    ASSERT_TRUE(deep->properties);
    EXPECT_NE(deep->properties, e->properties);
    EXPECT_NE(deep->id(), e->id());
}

TEST(Extruded, AxisStaysInRange) {
    // -1 and 3 lie just outside the valid range 0 to 2.
    for (int32_t axis : {-1, 3, 120})
        EXPECT_THROW(Extruded(medium(), nullptr, {}, {}, axis), std::invalid_argument) << axis;
    Extruded e(medium(), nullptr, {}, {}, 2);
    ErrorHandler errors;
    EXPECT_FALSE(e.set_axis(3, errors));
    EXPECT_TRUE(errors.has_error());
    // A refused axis leaves the earlier one in place.
    EXPECT_EQ(e.axis(), 2);
    ErrorHandler fine;
    EXPECT_TRUE(e.set_axis(0, fine));
    EXPECT_EQ(e.axis_name(), 'x');
}

// One solid per filled region of the tree, the islands inside a region's holes before the region,
// each with a face of the region's rings.
TEST(Extruded, RingTreeRegions) {
    // In these units the first region is a square of side 1,000,000 with a square hole of side
    // 600,000, and the island is a square of side 200,000 inside that hole.
    constexpr int64_t um = 100000;
    const std::vector<PolygonRings> nested = {
        snapped_rings(box(-5 * um, -5 * um, 5 * um, 5 * um), {reversed(box(-3 * um, -3 * um, 3 * um, 3 * um))},
                      global_config.grid),
        snapped_rings(box(-um, -um, um, um), {}, global_config.grid)};
    std::vector<std::shared_ptr<Structure3D>> extruded;
    // The numbers are, in order, the two limits, the two dilations and the axis, as the
    // expectations on `region` confirm. The solids are delivered through the last argument.
    ring_tree_extrusions(build_ring_tree(nested), -100, 200, 0, -50, 1, medium(), extruded);
    // The size has to be asserted before the elements are read, since a failed expectation alone
    // would let the test run on past the end of the vector.
    ASSERT_EQ(extruded.size(), 2u);
    const auto& island = static_cast<const Extruded&>(*extruded[0]);  // islands come first
    const auto& region = static_cast<const Extruded&>(*extruded[1]);
    const auto& region_face = static_cast<const Polygon&>(*region.face);
    EXPECT_EQ(static_cast<const Polygon&>(*island.face).vertices.size(), 4u);
    EXPECT_EQ(region_face.holes.size(), 1u);
    EXPECT_EQ(region.limits, (Vector2i{{-100, 200}}));
    EXPECT_EQ(region.dilations, (Vector2i{{0, -50}}));
    EXPECT_EQ(region.axis(), 1);
    EXPECT_EQ(region.medium->to_string(false), "Si");
    // The helper returns twice the area, hence the division. The area is net of the hole:
    // 1,000,000² - 600,000² = 640,000,000,000 square units, and the island does not count towards
    // it.
    EXPECT_EQ(region_face.area().magnitude, uint128(twice_covered_area({nested[0]}) / 2));
}

}  // namespace
}  // namespace tessel::test_extruded
