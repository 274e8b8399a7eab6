// 3D ports: half-grid snapping, normalisation, store types by mode, copies, planar transforms,
// matching against equality, text forms and the SVG element.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "core/properties.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_port3d {
namespace {

using port_fixtures::ConfigGuard;
using port_fixtures::NamedMedium;
using port_fixtures::square;

// Checks a 3D port as a position, a unit direction and a mode it owns, where the mode's class
// decides the port's stored type and its printed name. Construction snaps the centre to half the
// global grid and normalises the direction; the later tests copy, assign, transform, compare and
// print such ports. Several results depend on global_config at the moment of the call, so tests
// that change it create a guard first.
std::shared_ptr<GaussianMode> gaussian(double tolerance = 0.001) {
    return std::make_shared<GaussianMode>(520000, 0, 0, tolerance);
}

// Gives a new mode on each call, with one structure in its cross section so that the copy tests
// can tell a shared structure from a duplicated one.
std::shared_ptr<FiberMode> fiber() {
    return std::make_shared<FiberMode>(std::vector<FiberMode::Entry>{{square(0, 0, 100), std::make_shared<NamedMedium>("Si")}},
                                       Vector2i{{200000, 100000}}, Vector2i{{-300000, 300000}}, 1.45, 1, 0,
                                       Polarization::none);
}

TEST(Port3D, SnappingToHalfGrid) {
    ConfigGuard guard;
    global_config.grid = 100;
    // A grid of 100 snaps to multiples of 50, and halfway values go up: 25 becomes 50 and -25
    // becomes 0.
    EXPECT_EQ(Port3D({{25, -25, 74}}, {{1, 0, 0}}, gaussian()).center, (Vector3i{{50, 0, 50}}));
    EXPECT_EQ(Port3D({{-75, 75, -76}}, {{1, 0, 0}}, gaussian()).center, (Vector3i{{-50, 100, -100}}));
    struct Case { int64_t value, expected; };
    // The same rule away from the first step: -26 is just past halfway and goes to -50, while -75
    // lies between -100 and -50 and goes up to -50.
    for (const Case& c : {Case{24, 0}, Case{25, 50}, Case{75, 100}, Case{-25, 0}, Case{-26, -50}, Case{-75, -50}}) {
        EXPECT_EQ(Port3D({{c.value, 0, 0}}, {{1, 0, 0}}, gaussian()).center[0], c.expected) << c.value;
    }
    // The step is 3 here. 2 becomes 3 while -2 becomes 0, so negative values do not mirror
    // positive ones.
    global_config.grid = 6;
    EXPECT_EQ(Port3D({{-2, 2, 0}}, {{1, 0, 0}}, gaussian()).center, (Vector3i{{0, 3, 0}}));
    // A half grid below 2 leaves the coordinates (no division by zero, nothing moved by one).
    for (int64_t grid : {3, 1, 0}) {
        // Integer halving turns 3, 1 and 0 into steps of 1, 0 and 0.
        global_config.grid = grid;
        EXPECT_EQ(Port3D({{-7, 5, -1}}, {{1, 0, 0}}, gaussian()).center, (Vector3i{{-7, 5, -1}})) << grid;
    }
}

TEST(Port3D, NormalisationAndStoreType) {
    // The vector (0, 3, 4) has length 5, hence 0.6 and 0.8.
    Port3D p({{0, 0, 0}}, {{0, 3, 4}}, gaussian());
    EXPECT_DOUBLE_EQ(p.input_vector[1], 0.6);
    EXPECT_DOUBLE_EQ(p.input_vector[2], 0.8);
    EXPECT_EQ(p.store_type, StoreType::GaussianPort);
    // A zero vector has no length to divide by and is kept as zeros, not turned into NaN.
    Port3D zero({{0, 0, 0}}, {{0, 0, 0}}, fiber());
    EXPECT_EQ(zero.input_vector, (Vector3d{{0, 0, 0}}));
    EXPECT_EQ(zero.store_type, StoreType::FiberPort);
    EXPECT_EQ(p.to_string(false).rfind("GaussianPort at (", 0), 0u);
    EXPECT_EQ(zero.to_string(false).rfind("FiberPort at (", 0), 0u);
}

TEST(Port3D, CopiesMakeNewModes) {
    ConfigGuard guard;
    // At this grid the step is 50, so 1050 is kept as given.
    global_config.grid = 100;
    Port3D p({{1050, 0, 0}}, {{1, 0, 0}}, fiber());
    BaseType::add_gds_property(p.properties, 1, "p");
    Port3D plain(p);
    EXPECT_NE(plain.mode, p.mode);
    EXPECT_TRUE(plain == p);
    EXPECT_EQ(plain.store_type, StoreType::FiberPort);
    auto& plain_fiber = static_cast<FiberMode&>(*plain.mode);
    // A plain copy makes a new mode but goes no deeper: both cross sections point at the same
    // structure. The memo copy below duplicates the structure too.
    EXPECT_EQ(plain_fiber.cross_section[0].structure, static_cast<FiberMode&>(*p.mode).cross_section[0].structure);
    ASSERT_TRUE(plain.properties);
    EXPECT_NE(plain.properties, p.properties);

    // A memo copy made after the grid was coarsened lands on the new half grid; a plain copy does not.
    global_config.grid = 1000;
    CopyMemo memo;
    // Snapping runs again with the step now 500: 1050 / 500 is 2.1, which rounds to 2 and gives
    // 1000.
    auto deep = p.copy(memo);
    EXPECT_EQ(p.copy(memo), deep);
    EXPECT_EQ(deep->center, (Vector3i{{1000, 0, 0}}));
    EXPECT_EQ(Port3D(p).center, (Vector3i{{1050, 0, 0}}));
    EXPECT_NE(static_cast<FiberMode&>(*deep->mode).cross_section[0].structure,
              static_cast<FiberMode&>(*p.mode).cross_section[0].structure);
    ASSERT_TRUE(deep->properties);
    EXPECT_EQ(*deep->properties, *p.properties);

    // Assignment takes the other's kind and a mode of its own.
    Port3D target({{0, 0, 0}}, {{0, 0, 1}}, gaussian());
    // The target starts as a Gaussian port, so its store type has to change along with the mode.
    target = p;
    EXPECT_EQ(target.store_type, StoreType::FiberPort);
    EXPECT_NE(target.mode, p.mode);
    EXPECT_TRUE(target == p);
}

TEST(Port3D, PlanarTransform) {
    Port3D p({{100, 0, 500}}, {{1, 0, 0}}, gaussian());
    // Scaling comes first, then rotation, then translation: (100, 0) becomes (200, 0), then (0,
    // 200), then (10, 220). The direction is only rotated, so it keeps unit length.
    p.transform({{10, 20}}, false, 90, 2);
    EXPECT_EQ(p.center, (Vector3i{{10, 220, 500}}));
    // The cosine of 90 degrees is not exactly 0 in floating point, so x and y get a tolerance; z
    // is untouched and compared exactly.
    EXPECT_NEAR(p.input_vector[0], 0, 1e-15);
    EXPECT_NEAR(p.input_vector[1], 1, 1e-15);
    EXPECT_EQ(p.input_vector[2], 0);

    Port3D q({{0, 0, 0}}, {{0.6, 0.8, 0}}, gaussian());
    Port3D reflected = q.transformed({{0, 0}}, true, 0, 1);
    EXPECT_DOUBLE_EQ(reflected.input_vector[0], 0.6);
    EXPECT_DOUBLE_EQ(reflected.input_vector[1], -0.8);
    EXPECT_NE(reflected.mode, q.mode);
    EXPECT_DOUBLE_EQ(q.input_vector[1], 0.8);  // the source stays

    // A centre the transform cannot represent stays; the z values never change.
    Port3D r({{100, 0, 50}}, {{0, 0.6, 0.8}}, gaussian());
    // A NaN scale makes both planar coordinates NaN, which no integer can hold.
    r.transform({{0, 0}}, false, 0, std::nan(""));
    EXPECT_EQ(r.center, (Vector3i{{100, 0, 50}}));
}

TEST(Port3D, MatchingAndEquality) {
    Port3D p({{0, 0, 100}}, {{0, 0, 1}}, gaussian(0.001));
    Port3D other_tolerance({{0, 0, 100}}, {{0, 0, 1}}, gaussian(0.01));
    // Matching leaves out the field tolerance, a numerical setting of the mode, while equality
    // includes it.
    EXPECT_TRUE(p.matches(other_tolerance));
    EXPECT_FALSE(p == other_tolerance);
    EXPECT_TRUE(p.matches(Port3D(p)));
    EXPECT_TRUE(p == Port3D(p));
    ErrorHandler errors;
    // The direction and the mode are both reversed, yet a port does not match its own reversal.
    Port3D reversal({{0, 0, 100}}, {{0, 0, -1}}, p.mode->reversed(errors));
    EXPECT_FALSE(p.matches(reversal));
    Port3D moved({{50, 0, 100}}, {{0, 0, 1}}, gaussian());
    EXPECT_FALSE(p.matches(moved));
    EXPECT_FALSE(p == moved);
    // After normalisation z is still 1 and only y differs, by 1e-8, so any slack in the matching
    // has to be smaller than that.
    Port3D tilted({{0, 0, 100}}, {{0, 1e-8, 1}}, gaussian());
    EXPECT_FALSE(p.matches(tilted));
    Port3D fibered({{0, 0, 100}}, {{0, 0, 1}}, fiber());
    EXPECT_FALSE(p.matches(fibered));
    // Properties take no part.
    Port3D with_properties(p);
    BaseType::add_gds_property(with_properties.properties, 3, "x");
    EXPECT_TRUE(with_properties == p);
}

TEST(Port3D, TextForms) {
    // Lengths print divided by 100000, so 150000 reads 1.5 and the waist radius 520000 reads 5.2;
    // the direction has no unit and prints as it is.
    Port3D g({{0, 0, 150000}}, {{0, 0, -1}}, gaussian());
    EXPECT_EQ(g.to_string(true), "GaussianPort((0, 0, 1.5), (0, 0, -1), waist_radius=5.2, waist_position=0, "
                                 "polarization_angle=0, field_tolerance=0.001)");
    Port3D f({{-1000000, 5000000, 100000}}, {{1, 0, 0}}, fiber());
    EXPECT_EQ(f.to_string(false), "FiberPort at (-10, 50, 1)");
    EXPECT_EQ(f.to_string(true), "FiberPort((-10, 50, 1), (1, 0, 0), " + f.mode->to_string() + ")");
}

TEST(Port3D, SvgElement) {
    ConfigGuard guard;
    global_config.svg_label_scaling = 1.0;
    Port3D down({{100000, 200000, 0}}, {{0, -1, 0}}, gaussian());
    // The symbol turns by the direction's planar angle, -90 degrees for -y. The label's y is the
    // negated centre, -2 against 2 for the symbol, and "<" is escaped to keep the markup valid.
    EXPECT_EQ(down.to_svg(true, "a<b", true),
              R"svg(<g transform="translate(1.000000 2.000000) rotate(-90.000000)"><use href="#port-symbol" /></g>)svg"
              R"svg(<text class="label" text-anchor="end" dominant-baseline="text-before-edge" x="1.000000" y="-2.000000">a&lt;b</text>)svg");
    EXPECT_EQ(down.to_svg(true, "", true),
              R"svg(<g transform="translate(1.000000 2.000000) rotate(-90.000000)"><use href="#port-symbol" /></g>)svg");
    // With the last flag false, the reference symbol is used and the label is dropped even though
    // one was given.
    EXPECT_EQ(down.to_svg(true, "label", false),
              R"svg(<g transform="translate(1.000000 2.000000) rotate(-90.000000)"><use href="#ref-port-symbol" /></g>)svg");
    // A scaling of 1 wrote the text without a wrapper above; another factor puts a scale group
    // around it.
    global_config.svg_label_scaling = 3.0;
    EXPECT_NE(down.to_svg(true, "x", true).find(R"svg(<g transform="scale(3.000000)"><text)svg"), std::string::npos);
    // With the first flag false, a whole document comes back. The centre (1, 2) is drawn at y =
    // -2, so one unit around it spans 0 to 2 and -3 to -1, and a margin of 0.1 on each side gives
    // the sizes of 2.2.
    const std::string document = down.to_svg(false, "", true);
    EXPECT_EQ(document.rfind("<?xml", 0), 0u);
    // The view box spans one unit around the centre, with the wrapper's margin.
    EXPECT_NE(document.find(R"svg(viewBox="-0.100000 -3.100000 2.200000 2.200000")svg"), std::string::npos);
}

}  // namespace
}  // namespace tessel::test_port3d
