// Planar ports: grid snapping by direction, the two transforms, reversal, connection and matching
// over symmetric and asymmetric specifications, equality, the axis-aligned plane and deep copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/copy_memo.hpp"
#include "core/global_config.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "core/properties.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_port {
namespace {

using port_fixtures::ConfigGuard;
using port_fixtures::profile;
using port_fixtures::spec_with;

// Its one profile is centred, so this specification is its own mirror image and inverting a port
// that uses it makes no difference to matching.
std::shared_ptr<PortSpec> strip() { return spec_with(50000, {profile(50000, 0, 1)}); }
// The profile covers 0 to 20000 on one side of the centre, with nothing opposite, so inversion
// matters for ports that use it.
std::shared_ptr<PortSpec> asymmetric() { return spec_with(50000, {profile(20000, 10000, 1)}); }

// The default specification is built anew on each call, so two ports made without one are equal in
// content but do not share a pointer. Tests that check sharing pass a specification explicitly.
Port port(Vector2i center, double direction, std::shared_ptr<PortSpec> spec = strip(), int64_t radius = 0,
          bool inverted = false) {
    return Port(center, direction, radius, std::move(spec), true, inverted);
}

// The coordinate along an axis-aligned direction goes to the full grid and the one across it to
// half the grid. With grid 100 and direction 0, x = 1050 goes to 1100 and y = 1025 to 1050. Ties
// go towards the larger value, so -1050 becomes -1000 and not -1100. Any oblique direction uses
// the half grid for both, as (130, -130) to (150, -150) shows.
TEST(Port, SnappingByDirection) {
    ConfigGuard guard;
    global_config.grid = 100;
    struct Case { Vector2i center; double direction; Vector2i expected; };
    const Case cases[] = {
        {{{1050, 1025}}, 0, {{1100, 1050}}},
        {{{-1025, -1050}}, 90, {{-1000, -1000}}},
        {{{130, -130}}, 45, {{150, -150}}},
        // Horizontal directions.
        {{{1050, 1025}}, 180, {{1100, 1050}}},
        {{{1050, 1025}}, -180, {{1100, 1050}}},
        {{{1050, 1025}}, -360, {{1100, 1050}}},
        // Vertical directions.
        {{{1025, 1050}}, 270, {{1050, 1100}}},
        {{{1025, 1050}}, -90, {{1050, 1100}}},
        // More than 1e-16 away from every multiple of 90: the half grid in both coordinates.
        {{{1020, 1020}}, 90.00000000000001, {{1000, 1000}}},
        {{{1030, 1080}}, 360.0000001, {{1050, 1100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction);
        // The constructor already snaps, so the centre is checked before snap_center() is called
        // explicitly.
        Port p = port(c.center, c.direction);
        EXPECT_EQ(p.center, c.expected);
        EXPECT_EQ(p.input_direction, c.direction);  // never reduced
        p.snap_center();
        EXPECT_EQ(p.center, c.expected);  // snapping again changes nothing
    }
}

// A grid below 2 must not divide by zero: coordinates stay on a step of 1, and snapping is still
// idempotent.
TEST(Port, TinyGridsDoNotDivideByZero) {
    ConfigGuard guard;
    // Integer halving turns a grid of 0 or 1 into a half grid of 0, which is the divisor to watch.
    // The negative grid is included to show that snapping still settles after one step.
    for (int64_t grid : {0, 1, 2, 3, -8}) {
        SCOPED_TRACE(grid);
        global_config.grid = grid;
        for (double direction : {0.0, 90.0, 30.0}) {
            Port p = port({{-7, 9}}, direction);
            p.snap_center();
            Port again = p;
            again.snap_center();
            EXPECT_EQ(again.center, p.center);
        }
    }
    global_config.grid = 1;
    // With a step of 1 each integer coordinate is already on the grid, even for an oblique
    // direction.
    EXPECT_EQ(port({{-7, 9}}, 30).center, (Vector2i{{-7, 9}}));
}

TEST(Port, TransformInPlace) {
    Port p = port({{0, 0}}, 30, strip(), 5000);
    // The arguments are translation, reflection, rotation in degrees and magnification. Reflection
    // negates the direction before the rotation is added, so 30 becomes 90 - 30 = 60. It also
    // toggles the inverted flag and changes the sign of the bend radius, because a mirrored bend
    // turns the other way.
    p.transform({{1000, 0}}, true, 90, 1);
    EXPECT_DOUBLE_EQ(p.input_direction, 60);
    EXPECT_TRUE(p.inverted);
    EXPECT_EQ(p.bend_radius, -5000);
    EXPECT_EQ(p.center, (Vector2i{{1000, 0}}));
    // A second reflection undoes both the flag and the sign, which shows that they are toggled and
    // not simply set.
    p.transform({{0, 0}}, true, 90, 1);
    EXPECT_FALSE(p.inverted);
    EXPECT_EQ(p.bend_radius, 5000);

    // Magnification moves the centre but leaves the bend radius.
    Port q = port({{100, 0}}, 0, strip(), 5000);
    BaseType::add_gds_property(q.properties, 1, "kept");
    auto spec = q.spec;
    q.transform({{0, 0}}, false, 0, 2);
    EXPECT_EQ(q.center, (Vector2i{{200, 0}}));
    EXPECT_EQ(q.bend_radius, 5000);
    // The specification is still the same object: transforming a port leaves the shared
    // specification alone.
    EXPECT_EQ(q.spec, spec);
    EXPECT_TRUE(q.properties);

    // Rotation by 90 turns exactly and snaps with the new direction.
    Port r = port({{1000, 50}}, 0);
    r.transform({{0, 0}}, false, 90, 1);
    EXPECT_EQ(r.center, (Vector2i{{-50, 1000}}));
    EXPECT_EQ(r.input_direction, 90);

    // A centre the transform cannot represent stays where it was.
    Port s = port({{1000, 0}}, 0);
    // A NaN magnification gives a NaN coordinate, which has no integer value to store.
    s.transform({{0, 0}}, false, 0, std::nan(""));
    EXPECT_EQ(s.center, (Vector2i{{1000, 0}}));
    // Here the arithmetic is finite, but adding 1000 to the largest int64 value leaves the range,
    // so the centre is again kept.
    s.transform({{std::numeric_limits<int64_t>::max(), 0}}, false, 0, 1);
    EXPECT_EQ(s.center, (Vector2i{{1000, 0}}));
}

// The copying form differs from transform() in two ways that callers must know: magnification also
// scales the bend radius, and the properties are left behind. The specification is shared with the
// source and not copied.
TEST(Port, TransformedCopy) {
    Port source = port({{100, 0}}, 30, strip(), 5000);
    BaseType::add_gds_property(source.properties, 1, "dropped");
    auto doubled = source.transformed({{0, 0}}, false, 0, 2);
    EXPECT_EQ(doubled->bend_radius, 10000);
    EXPECT_EQ(doubled->properties, nullptr);
    EXPECT_EQ(doubled->spec, source.spec);
    EXPECT_EQ(doubled->center, (Vector2i{{200, 0}}));
    EXPECT_FALSE(doubled->has_id());

    // The point (100, 0) lies on the mirror axis and stays put under reflection. Rotation by 90
    // takes it to (0, 100), and the translation is added last, giving (0, 1100).
    auto reflected = source.transformed({{0, 1000}}, true, 90, 1);
    EXPECT_EQ(reflected->input_direction, 60);  // rotation minus the direction
    EXPECT_EQ(reflected->bend_radius, -5000);
    EXPECT_TRUE(reflected->inverted);
    EXPECT_EQ(reflected->center, (Vector2i{{0, 1100}}));

    // 1.5 × 3 = 4.5 rounds away from zero.
    EXPECT_EQ(port({{0, 0}}, 0, strip(), 3).transformed({{0, 0}}, false, 0, 1.5)->bend_radius, 5);
    // The negative radius mirrors the positive one: -4.5 becomes -5, so the size of a bend does
    // not depend on the way it turns.
    EXPECT_EQ(port({{0, 0}}, 0, strip(), -3).transformed({{0, 0}}, false, 0, 1.5)->bend_radius, -5);
    // A magnification that is not a number reaches no integer conversion.
    auto odd = port({{0, 0}}, 0, strip(), 3).transformed({{0, 0}}, false, 0, std::nan(""));
    // The product is NaN and the radius falls back to 0, while the centre below keeps its old
    // value.
    EXPECT_EQ(odd->bend_radius, 0);
    EXPECT_EQ(odd->center, (Vector2i{{0, 0}}));
}

// Reversal adds 180 to the direction without reducing it, so 270 becomes 450, and toggles the
// inverted flag. The centre and the bend radius, including its sign, are kept. Properties are
// duplicated into a separate object, whereas the specification stays shared.
TEST(Port, Reversed) {
    Port p = port({{100, 50}}, 270, strip(), 7);
    BaseType::add_gds_property(p.properties, 4, "kept");
    auto r = p.reversed();
    EXPECT_EQ(r->input_direction, 450);
    EXPECT_TRUE(r->inverted);
    EXPECT_EQ(r->center, p.center);
    EXPECT_EQ(r->bend_radius, 7);
    EXPECT_EQ(r->spec, p.spec);
    ASSERT_TRUE(r->properties);
    EXPECT_NE(r->properties, p.properties);
    EXPECT_EQ(*r->properties, *p.properties);
    // 450 counts like 90.
    EXPECT_TRUE(r->is_connected_to(port({{100, 50}}, 270, p.spec, 0, false)));
}

// Two ports connect when they share a centre, face opposite ways and their profiles meet; they
// match when centre and direction agree and the profiles coincide. The two results are therefore
// never both true in this table. Directions are compared modulo a full turn, so -180 counts as 180
// and 360 as 0.
TEST(Port, ConnectionAndMatching) {
    auto sym = strip();
    auto asym = asymmetric();
    auto electrical = strip();
    // An empty electrical part is enough to make the specification electrical, and that alone
    // rules out a connection or match with an optical port.
    electrical->electrical_spec = std::make_shared<ElectricalSpec>();
    struct Case {
        const char* label;
        Port a;
        Port b;
        bool connected;
        bool matches;
    };
    const Case cases[] = {
        {"facing, symmetric", port({{0, 0}}, 0, sym), port({{0, 0}}, 180, sym), true, false},
        {"facing at -180", port({{0, 0}}, 0, sym), port({{0, 0}}, -180, sym), true, false},
        {"same direction", port({{0, 0}}, 0, sym), port({{0, 0}}, 360, sym), false, true},
        {"other centre", port({{0, 0}}, 0, sym), port({{100, 0}}, 180, sym), false, false},
        {"electrical and optical", port({{0, 0}}, 0, sym), port({{0, 0}}, 180, electrical), false, false},
        {"same direction, electrical and optical", port({{0, 0}}, 0, sym), port({{0, 0}}, 0, electrical), false, false},
        // An asymmetric profile set faces itself mirrored: only one inverted port makes them meet.
        {"asymmetric, facing, neither inverted", port({{0, 0}}, 0, asym), port({{0, 0}}, 180, asym), false, false},
        {"asymmetric, facing, one inverted", port({{0, 0}}, 0, asym), port({{0, 0}}, 180, asym, 0, true), true, false},
        {"asymmetric, same direction, neither inverted", port({{0, 0}}, 0, asym), port({{0, 0}}, 0, asym), false, true},
        {"asymmetric, same direction, one inverted", port({{0, 0}}, 0, asym), port({{0, 0}}, 0, asym, 0, true), false, false},
        {"symmetric, same direction, one inverted", port({{0, 0}}, 0, sym), port({{0, 0}}, 0, sym, 0, true), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.a.is_connected_to(c.b), c.connected);
        // Connection is tested from both ports, because neither side has a special role.
        EXPECT_EQ(c.b.is_connected_to(c.a), c.connected);
        EXPECT_EQ(c.a.matches(c.b), c.matches);
    }
    // A specification that matches its own mirror image connects without inversion.
    auto mirrored_pair = spec_with(50000, {profile(20000, 10000, 1), profile(20000, -10000, 1)});
    // Each profile alone is one-sided, covering 0 to 20000 or -20000 to 0, but together they are
    // their own mirror image.
    EXPECT_TRUE(port({{0, 0}}, 0, mirrored_pair).is_connected_to(port({{0, 0}}, 180, mirrored_pair)));
}

// The two ports differ in three ways that must not count: direction 360 against 0, separately
// built specifications with equal content, and a property on one of them. Each later case changes
// a single field that must count.
TEST(Port, Equality) {
    Port a = port({{100, 0}}, 0, strip(), 50);
    Port b = port({{100, 0}}, 360, strip(), 50);
    BaseType::add_gds_property(b.properties, 1, "x");
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == a);
    struct Case { const char* label; Port other; };
    const Case cases[] = {
        {"centre", port({{200, 0}}, 0, strip(), 50)},
        {"direction", port({{100, 0}}, 180, strip(), 50)},
        {"bend radius", port({{100, 0}}, 0, strip(), 51)},
        {"inverted", port({{100, 0}}, 0, strip(), 50, true)},
        {"specification", port({{100, 0}}, 0, asymmetric(), 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(a == c.other);
    }
    // The constructor is called directly because the helper always passes true for the flag that
    // is under test here.
    Port not_extended(a.center, 0, 50, strip(), false, false);
    EXPECT_FALSE(a == not_extended);
}

// The port's plane is described by the nearest axis, a sign along it and the remaining tilt. The
// diagonals 45 and 135 both go to the x axis, with signs plus and minus and a tilt of 45.
// Directions are reduced first, so -315 gives the same result as 45 and 720 the same as 0.
TEST(Port, AxisAlignedProperties) {
    struct Case { double direction; int64_t axis; char sign; double theta; double phi; };
    const Case cases[] = {
        {0, 0, '+', 0, 0},    {45, 0, '+', 45, 0},   {135, 0, '-', 45, 180}, {90, 1, '+', 0, 180},
        {180, 0, '-', 0, 0},  {270, 1, '-', 0, 180}, {-90, 1, '-', 0, 180},  {720, 0, '+', 0, 0},
        {-315, 0, '+', 45, 0},
    };
    auto spec = spec_with(50000, {});
    // The limits are changed on the shared specification, so the ports built in the loop see them
    // through their pointer.
    spec->limits = {-4, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        const AxisAlignedProperties props = port({{100, 200}}, c.direction, spec).axis_aligned_properties();
        EXPECT_EQ(props.axis, c.axis);
        EXPECT_EQ(props.direction, c.sign);
        EXPECT_NEAR(props.angle_theta, c.theta, 1e-9);
        EXPECT_EQ(props.angle_phi, c.phi);
        // With limits -4 and 0 this is (-4 + 0 + 1) / 2 = -3 / 2, and integer division drops the
        // fraction towards zero.
        EXPECT_EQ(props.center[2], -1);  // (l0 + l1 + 1) / 2, truncated
        EXPECT_EQ(props.size[2], 4);
        // The plane has no thickness along its own axis.
        EXPECT_EQ(props.size[c.axis], 0);
    }
    const AxisAlignedProperties tilted = port({{0, 0}}, 45, spec).axis_aligned_properties();
    // An axis-aligned plane has to be wider to span a tilted port: 50000 / cos 45° is about 70711.
    EXPECT_EQ(tilted.size[1], std::llround(50000 * std::sqrt(2.0)));
    spec->limits = {0, 3};
    // The same formula with limits 0 and 3 gives (0 + 3 + 1) / 2 = 2.
    EXPECT_EQ(port({{0, 0}}, 0, spec).axis_aligned_properties().center[2], 2);
    // A huge direction is reduced in one step rather than by subtracting 360 for ever.
    const AxisAlignedProperties huge = port({{0, 0}}, 1e300, spec).axis_aligned_properties();
    // Only the range is checked, since the remainder of so large a double is not a meaningful
    // angle to state.
    EXPECT_GE(huge.angle_theta, 0.0);
    EXPECT_LE(huge.angle_theta, 180.0);
    // Directions that are not numbers still give an answer, with no integer conversion of NaN.
    const AxisAlignedProperties nan = port({{0, 0}}, std::nan(""), spec).axis_aligned_properties();
    EXPECT_EQ(nan.size[0] + nan.size[1], 0);
}

TEST(Port, DeepCopy) {
    ConfigGuard guard;
    global_config.grid = 100;
    auto spec = strip();
    Port a = port({{1100, 1050}}, 0, spec);
    BaseType::add_gds_property(a.properties, 1, "p");
    Port b = port({{0, 0}}, 90, spec);
    // The ports were built on a grid of 100, where (1100, 1050) is already in place. Raising the
    // grid afterwards separates operations that snap from those that do not: at direction 0, x
    // goes to a multiple of 1000 and y to a multiple of 500, giving (1000, 1000).
    global_config.grid = 1000;
    CopyMemo memo;
    auto ca = a.copy(memo);
    auto cb = b.copy(memo);
    // Asking again with the same memo returns the copy already made.
    EXPECT_EQ(a.copy(memo), ca);
    // Copies are snapped with the grid in force and share one copied specification.
    EXPECT_EQ(ca->center, (Vector2i{{1000, 1000}}));
    EXPECT_NE(ca->spec, spec);
    EXPECT_TRUE(*ca->spec == *spec);
    // Both ports used one specification, and because both copies went through the same memo they
    // again share one.
    EXPECT_EQ(ca->spec, cb->spec);
    ASSERT_TRUE(ca->properties);
    EXPECT_EQ(*ca->properties, *a.properties);
    EXPECT_EQ(cb->properties, nullptr);
    // A plain copy keeps the centre and shares the specification.
    Port plain = a;
    // The copy constructor does not snap, so the centre stays off the new grid.
    EXPECT_EQ(plain.center, (Vector2i{{1100, 1050}}));
    EXPECT_EQ(plain.spec, spec);
}

}  // namespace
}  // namespace tessel::test_port
