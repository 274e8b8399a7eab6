// Ports, 3D ports and terminals of a component as a reference places them, one per lattice element,
// and connecting a reference's port to another port.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/port_spec.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout/terminal.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_reference_ports {
namespace {

using port_fixtures::profile;
using port_fixtures::spec_with;

// The single profile sits at offset 0, so mirroring leaves it as it is. Each call builds a new
// spec; a test that needs the same object on two ports has to keep the pointer.
std::shared_ptr<PortSpec> strip() { return spec_with(50000, {profile(50000, 0, 1)}); }
// The offset of 10000 puts the profile to one side of the port, so mirroring gives a different
// cross-section.
std::shared_ptr<PortSpec> asymmetric() { return spec_with(50000, {profile(20000, 10000, 1)}); }
std::shared_ptr<PortSpec> electrical() {
    // The electrical part is added to a fresh strip, so specs from other calls stay optical and
    // the profiles still equal those of strip().
    auto spec = strip();
    spec->electrical_spec = std::make_shared<ElectricalSpec>(std::vector<Vector2i>{{{0, 0}}, {{0, 100}}},
                                                             std::vector<Vector2i>{}, nullptr);
    return spec;
}

// The default spec is built anew for each call that leaves it out, so two such ports have equal
// specs but do not share one. The ports are always extended.
std::shared_ptr<Port> make_port(Vector2i center, double direction, std::shared_ptr<PortSpec> spec = strip(),
                                bool inverted = false, int64_t bend_radius = 0) {
    return std::make_shared<Port>(center, direction, bend_radius, std::move(spec), true, inverted);
}

Repetition lattice(uint32_t columns, uint32_t rows, Vector2i spacing) {
    // Fields not set here keep the defaults of Repetition.
    Repetition repetition;
    repetition.columns = columns;
    repetition.rows = rows;
    repetition.spacing = spacing;
    return repetition;
}

// A component with a port "in" at (0, 0) facing 0 degrees, a 3D port "fiber" and a terminal "pad",
// placed by a reference at (300000, 100000).
struct Placed {
    // Must stay declared before the reference: members are initialized in declaration order, and
    // the reference is built from this pointer.
    std::shared_ptr<Component> component = std::make_shared<Component>("cell", nullptr);
    std::shared_ptr<Reference> reference = std::make_shared<Reference>(component);

    Placed() {
        // At the component's origin the port does not move when the reference turns, mirrors or
        // scales. Its placed centre is then the reference's origin plus the lattice offset, which
        // is why the connection tests can expect the origin to equal the target's centre.
        component->ports["in"] = make_port({{0, 0}}, 0.0);
        component->ports3d["fiber"] = std::make_shared<Port3D>(Vector3i{{1000, 0, 500}}, Vector3d{{1, 0, 0}},
                                                               std::make_shared<GaussianMode>(520000, 0, 0, 0.001));
        // The sides differ, 1000 by 2000, so that a quarter turn shows in the bounds.
        component->terminals["pad"] =
            std::make_shared<Terminal>(Layer{2, 0}, std::make_shared<Rectangle>(Box2i{{{0, 0}}, {{1000, 2000}}}));
        reference->origin = {{300000, 100000}};
    }
};

TEST(ReferencePorts, OnePortPerElementInElementOrder) {
    Placed placed;
    placed.reference->repetition = lattice(2, 3, {{1000000, 2000000}});
    const std::vector<Port> ports = placed.reference->get_port("in");
    // The expected order is taken from offsets() itself, so the test ties ports to elements
    // without fixing whether rows or columns run first.
    const std::vector<Vector2i> offsets = placed.reference->repetition.offsets();
    ASSERT_EQ(ports.size(), 6u);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(ports[i].center, placed.reference->origin + offsets[i]);
        EXPECT_EQ(ports[i].input_direction, 0.0);
        EXPECT_EQ(ports[i].spec, placed.component->ports["in"]->spec);  // shared, not copied
    }
    // The component's own port stays where it was.
    EXPECT_EQ(placed.component->ports["in"]->center, (Vector2i{{0, 0}}));

    const auto all = placed.reference->get_ports();
    // Only planar ports are collected: "fiber" and "pad" belong to the other two collections and
    // do not appear here.
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all.at("in").size(), 6u);
    EXPECT_EQ(all.at("in")[5].center, ports[5].center);
}

TEST(ReferencePorts, PlacementTurnsMirrorsAndScales) {
    Placed placed;
    placed.component->ports["side"] = make_port({{1000, 0}}, 0.0, strip(), false, 500);
    placed.reference->rotation = 90.0;
    placed.reference->scaling = 2.0;
    placed.reference->x_reflection = true;
    const std::vector<Port> ports = placed.reference->get_port("side");
    ASSERT_EQ(ports.size(), 1u);
    // Reflection leaves (1000, 0) in place, scaling by 2 gives (2000, 0), the quarter turn (0,
    // 2000), and the origin is added last.
    EXPECT_EQ(ports[0].center, (Vector2i{{300000, 102000}}));
    EXPECT_EQ(ports[0].input_direction, 90.0);
    // The length scales, 500 * 2 = 1000, and the reflection flips the sign because a left bend
    // becomes a right one. For the same reason the inverted flag changes below, while extended is
    // kept.
    EXPECT_EQ(ports[0].bend_radius, -1000);
    EXPECT_TRUE(ports[0].inverted);
    EXPECT_TRUE(ports[0].extended);
    EXPECT_EQ(ports[0].properties, nullptr);

    const std::vector<Port3D> ports3d = placed.reference->get_port3d("fiber");
    ASSERT_EQ(ports3d.size(), 1u);
    // The placement acts in the plane only: x and y go the way of the planar port, and the height
    // of 500 is neither scaled nor turned.
    EXPECT_EQ(ports3d[0].center, (Vector3i{{300000, 102000, 500}}));
    // The direction passes through a sine and a cosine, and the cosine of 90 degrees in doubles is
    // not exactly zero, hence the tolerance.
    EXPECT_NEAR(ports3d[0].input_vector[0], 0.0, 1e-15);
    EXPECT_NEAR(ports3d[0].input_vector[1], 1.0, 1e-15);
}

TEST(ReferencePorts, TerminalsPerElementAndOfOneInstance) {
    Placed placed;
    placed.reference->rotation = 90.0;
    placed.reference->repetition = lattice(2, 1, {{1000000, 0}});
    ErrorHandler errors;
    const std::vector<Terminal> terminals = placed.reference->get_terminal("pad", errors);
    ASSERT_EQ(terminals.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(terminals[i].routing_layer, (Layer{2, 0}));
        ASSERT_NE(terminals[i].structure, nullptr);
        // Each placed terminal has a structure of its own, unlike ports, which share their spec.
        // Moving the component's structure itself would shift the terminal for all its users.
        EXPECT_NE(terminals[i].structure, placed.component->terminals["pad"]->structure);
        // The spacing is added unturned: with the reference at 90 degrees the second element still
        // lies 1000000 further along x. The rectangle does turn, so its x range 0 to 1000 becomes
        // the y range and its y range 0 to 2000 becomes x from -2000 to 0.
        const int64_t x = 300000 + int64_t(i) * 1000000;
        EXPECT_EQ(terminals[i].structure->bounds(errors), (Box2i{{{x - 2000, 100000}}, {{x, 101000}}}));
    }
    EXPECT_EQ(errors.level, ErrorHandler::none);
    // The component's terminal keeps its own rectangle.
    EXPECT_EQ(placed.component->terminals["pad"]->structure->bounds(errors), (Box2i{{{0, 0}}, {{1000, 2000}}}));

    const auto all = placed.reference->get_terminals(errors);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.at("pad"), terminals);

    // The index counts elements in the order of get_terminal, from 0, so 2 is already past the end
    // of this lattice.
    const auto one = placed.reference->instance_terminal("pad", 1, errors);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(*one, terminals[1]);
    EXPECT_FALSE(placed.reference->instance_terminal("pad", 2, errors).has_value());
    EXPECT_FALSE(placed.reference->instance_terminal("in", 0, errors).has_value());
    // An index past the end and an unknown name are answered by an empty result alone. connect, in
    // contrast, reports both as errors.
    EXPECT_EQ(errors.level, ErrorHandler::none);
    // An error already held gives nothing.
    errors.error("earlier");
    EXPECT_FALSE(placed.reference->instance_terminal("pad", 0, errors).has_value());
    EXPECT_EQ(errors.message, "earlier");
}

TEST(ReferencePorts, NothingToPlace) {
    Placed placed;
    // Zero rows leave no elements, whatever the number of columns.
    placed.reference->repetition.rows = 0;
    ErrorHandler errors;
    EXPECT_TRUE(placed.reference->get_port("in").empty());
    EXPECT_TRUE(placed.reference->get_port3d("fiber").empty());
    EXPECT_TRUE(placed.reference->get_terminal("pad", errors).empty());
    // With no elements the names are left out as well; a caller must not expect an entry "in"
    // holding an empty list.
    EXPECT_TRUE(placed.reference->get_ports().empty());
    EXPECT_TRUE(placed.reference->get_ports3d().empty());
    EXPECT_TRUE(placed.reference->get_terminals(errors).empty());
    EXPECT_FALSE(placed.reference->instance_terminal("pad", 0, errors).has_value());
    EXPECT_EQ(errors.level, ErrorHandler::none);

    // Names of the other kinds are not found; a reference without a component finds nothing.
    Placed other;
    EXPECT_TRUE(other.reference->get_port("fiber").empty());
    EXPECT_TRUE(other.reference->get_port3d("in").empty());
    EXPECT_TRUE(other.reference->get_terminal("in", errors).empty());
    // A default reference has no component, and the queries must cope with that without reporting
    // an error.
    Reference bare;
    EXPECT_TRUE(bare.get_port("in").empty());
    EXPECT_TRUE(bare.get_ports().empty());
    EXPECT_TRUE(bare.get_ports3d().empty());
    EXPECT_TRUE(bare.get_terminals(errors).empty());
    EXPECT_FALSE(bare.instance_terminal("pad", 0, errors).has_value());
    // A component without ports of a kind gives an empty collection.
    Reference hollow(std::make_shared<Component>("hollow", nullptr));
    EXPECT_TRUE(hollow.get_ports().empty());
    EXPECT_TRUE(hollow.get_ports3d().empty());
    EXPECT_TRUE(hollow.get_terminals(errors).empty());
}

TEST(ReferenceConnect, Refusals) {
    struct Case {
        const char* label;
        uint32_t rows;
        std::string port_name;
        uint64_t index;
        const char* message;
    };
    // With one row the only valid index is 0, and with none even 0 is refused. Names of 3D ports
    // and terminals get the same message as a name that does not exist.
    const Case cases[] = {
        {"empty lattice", 0, "in", 0, "Index larger than the number of repetitions in this reference."},
        {"index past the lattice", 1, "in", 1, "Index larger than the number of repetitions in this reference."},
        {"3D port", 1, "fiber", 0, "Port not found in this reference's component (3D ports not included)."},
        {"terminal", 1, "pad", 0, "Port not found in this reference's component (3D ports not included)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Placed placed;
        placed.reference->repetition.rows = c.rows;
        // A rotation other than zero makes a partial change visible: a refused connection must
        // leave both origin and rotation as they were.
        placed.reference->rotation = 10.0;
        ErrorHandler errors;
        EXPECT_FALSE(placed.reference->connect(c.port_name, *make_port({{0, 0}}, 90.0), c.index, errors));
        EXPECT_EQ(errors.message, c.message);
        EXPECT_EQ(placed.reference->origin, (Vector2i{{300000, 100000}}));
        EXPECT_EQ(placed.reference->rotation, 10.0);
    }
    Reference bare;
    ErrorHandler errors;
    // The missing component is reported as a missing port, so callers have one message to expect.
    EXPECT_FALSE(bare.connect("in", *make_port({{0, 0}}, 90.0), 0, errors));
    EXPECT_EQ(errors.message, "Port not found in this reference's component (3D ports not included).");
}

TEST(ReferenceConnect, TurnsOntoTheTarget) {
    struct Case {
        double rotation;  // of the reference before connecting
        Vector2i target_center;
        double target_direction;
        Vector2i expected_origin;
        double expected_rotation;
    };
    // Here d is the target's direction minus the port's, and the turn makes the two face each
    // other. It is added to the reference's rotation without reduction: a target at 90 gives d =
    // 90 and a turn of 270, stored as 270 and not as -90.
    const Case cases[] = {
        // Facing 0 onto 180: d = 180, d + 180 = 360, so the turn is 0 and only the origin moves.
        {0, {{500000, 700000}}, 180, {{500000, 700000}}, 0},
        {0, {{500000, 700000}}, 0, {{500000, 700000}}, 180},
        {0, {{500000, 700000}}, 90, {{500000, 700000}}, 270},
        // The port faces 90: d = -90 and the turn is 90.
        {90, {{-200000, 0}}, 0, {{-200000, 0}}, 180},
        // The port faces -90: d = 360, d + 180 ≥ 360, so the turn is d - 180 = 180.
        {-90, {{0, 0}}, 270, {{0, 0}}, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " target " << c.target_direction);
        Placed placed;
        placed.reference->rotation = c.rotation;
        const auto target = make_port(c.target_center, c.target_direction);
        ErrorHandler errors;
        ASSERT_TRUE(placed.reference->connect("in", *target, 0, errors));
        EXPECT_EQ(errors.level, ErrorHandler::none);
        EXPECT_EQ(placed.reference->origin, c.expected_origin);
        EXPECT_EQ(placed.reference->rotation, c.expected_rotation);
        EXPECT_FALSE(placed.reference->x_reflection);
        const Port moved = placed.reference->get_port("in")[0];
        EXPECT_EQ(moved.center, target->center);
        // Directions are compared modulo 360 because sums are not reduced: in the last case the
        // port ends up facing 90, while the target's 270 + 180 is 450.
        EXPECT_TRUE(differs_by_multiple(moved.input_direction, target->input_direction + 180.0, 360.0));
    }
}

TEST(ReferenceConnect, PortAwayFromTheOriginTurnsAboutItself) {
    Placed placed;
    // The port lies off the component's origin, so the turn alone would carry it away and the
    // origin has to make up for it. Here d = 90 - 180 = -90, which gives a turn of 90.
    placed.component->ports["out"] = make_port({{400000, 100000}}, 180.0);
    const auto target = make_port({{-100000, 200000}}, 90.0);
    ErrorHandler errors;
    ASSERT_TRUE(placed.reference->connect("out", *target, 0, errors));
    const Port moved = placed.reference->get_port("out")[0];
    EXPECT_EQ(moved.center, target->center);
    EXPECT_TRUE(differs_by_multiple(moved.input_direction, 270.0, 360.0));
    EXPECT_EQ(placed.reference->rotation, 90.0);
    // The port at (4, 1) turned by 90 degrees sits at (-1, 4) from the origin.
    EXPECT_EQ(placed.reference->origin, (Vector2i{{0, -200000}}));
}

TEST(ReferenceConnect, MirroringFollowsTheProfiles) {
    // One object serves as both own and target spec in several rows, so those match directly
    // beyond doubt.
    auto shared_asymmetric = asymmetric();
    // Only the sign of the offset differs, which makes this the inverted form of the other spec.
    auto mirrored_asymmetric = spec_with(50000, {profile(20000, -10000, 1)});
    struct Case {
        const char* label;
        std::shared_ptr<PortSpec> own;
        bool own_inverted;
        std::shared_ptr<PortSpec> target;
        bool target_inverted;
        bool mirrors;
        bool warns;
    };
    // Two ports that face each other see left and right exchanged, so equal off-centre profiles
    // meet only after a mirroring. An inverted flag on just one port exchanges the sides once
    // more. A direct match therefore mirrors when the flags agree and an inverted match when they
    // differ. A symmetric target never calls for mirroring, and profiles that match neither way
    // give a warning.
    const Case cases[] = {
        {"symmetric target", strip(), false, strip(), false, false, false},
        {"symmetric target, other profiles", asymmetric(), false, strip(), false, false, true},
        {"direct match, same flags", shared_asymmetric, false, shared_asymmetric, false, true, false},
        {"direct match, both inverted", shared_asymmetric, true, shared_asymmetric, true, true, false},
        {"direct match, flags differ", shared_asymmetric, true, shared_asymmetric, false, false, false},
        {"inverted match, same flags", shared_asymmetric, false, mirrored_asymmetric, false, false, false},
        {"inverted match, flags differ", shared_asymmetric, false, mirrored_asymmetric, true, true, false},
        {"no match", asymmetric(), false, spec_with(50000, {profile(30000, 10000, 1)}), false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Placed placed;
        placed.component->ports["in"] = make_port({{0, 0}}, 0.0, c.own, c.own_inverted);
        // Unmirrored, the port faces 30: d = 180 - 30 = 150 and the turn is 150 + 180 = 330.
        // Mirrored, it faces -30: d = 210, and since 210 + 180 reaches 360 the turn is 210 - 180 =
        // 30. The unmirrored sum stays 360 and is not reduced to 0.
        placed.reference->rotation = 30.0;
        const auto target = make_port({{1000000, 0}}, 180.0, c.target, c.target_inverted);
        ErrorHandler errors;
        // Incompatible specs do not stop the connection: it succeeds and places the reference in
        // every case, and only the handler's level tells them apart.
        ASSERT_TRUE(placed.reference->connect("in", *target, 0, errors));
        EXPECT_EQ(placed.reference->x_reflection, c.mirrors);
        // Mirrored, the rotation is negated before the turn: -30 + 30; otherwise 30 + 330.
        EXPECT_EQ(placed.reference->rotation, c.mirrors ? 0.0 : 360.0);
        EXPECT_EQ(placed.reference->origin, (Vector2i{{1000000, 0}}));
        const Port moved = placed.reference->get_port("in")[0];
        EXPECT_EQ(moved.center, target->center);
        EXPECT_TRUE(differs_by_multiple(moved.input_direction, 0.0, 360.0));
        if (c.warns) {
            EXPECT_EQ(errors.level, ErrorHandler::warning_level);
            EXPECT_EQ(errors.warnings, std::vector<std::string>{"Connecting ports with incompatible specifications."});
        } else {
            EXPECT_EQ(errors.level, ErrorHandler::none);
        }
    }
}

TEST(ReferenceConnect, ChosenElementMeetsTheTarget) {
    Placed placed;
    placed.component->ports["in"] = make_port({{0, 0}}, 0.0, asymmetric());
    placed.reference->repetition = lattice(2, 1, {{1000000, 0}});
    // A second, separately built spec: the match goes by the content of the profiles, not by the
    // identity of the object.
    const auto target = make_port({{0, 0}}, 180.0, asymmetric());
    ErrorHandler errors;
    ASSERT_TRUE(placed.reference->connect("in", *target, 1, errors));
    EXPECT_EQ(errors.level, ErrorHandler::none);
    const std::vector<Port> ports = placed.reference->get_port("in");
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[1].center, target->center);
    // Element 1 lies one spacing to the right of the origin, so the whole lattice moves to
    // -1000000 to bring that element to 0. Element 0 goes along and meets nothing.
    EXPECT_EQ(placed.reference->origin, (Vector2i{{-1000000, 0}}));
    // The profiles match directly with neither port inverted: mirrored.
    EXPECT_TRUE(placed.reference->x_reflection);
}

TEST(ReferenceConnect, MixedKindsWarnOnceAndStillPlace) {
    Placed placed;
    placed.component->ports["in"] = make_port({{0, 0}}, 0.0, electrical());
    const auto target = make_port({{500000, 0}}, 180.0, strip());
    ErrorHandler errors;
    ASSERT_TRUE(placed.reference->connect("in", *target, 0, errors));
    EXPECT_EQ(placed.reference->get_port("in")[0].center, target->center);
    EXPECT_EQ(errors.level, ErrorHandler::warning_level);
    // The message keeps the first warning, while the list holds both in the order they were
    // raised.
    EXPECT_EQ(errors.message, "Incompatible connection between an electrical with an optical port.");
    const std::vector<std::string> expected{"Incompatible connection between an electrical with an optical port.",
                                            "Connecting ports with incompatible specifications."};
    // The second warning appears although the profiles are equal, since one spec has an electrical
    // part and the other has none.
    EXPECT_EQ(errors.warnings, expected);
    // Connecting again stores no text twice.
    ASSERT_TRUE(placed.reference->connect("in", *target, 0, errors));
    EXPECT_EQ(errors.warnings, expected);
    EXPECT_EQ(errors.message, expected[0]);

    // No warning is added while an error is held.
    ErrorHandler held;
    held.error("earlier");
    // A held error does not block connecting, unlike instance_terminal, which then returns
    // nothing. Code that chains calls on one handler must check it itself.
    ASSERT_TRUE(placed.reference->connect("in", *target, 0, held));
    EXPECT_TRUE(held.warnings.empty());
    EXPECT_EQ(held.message, "earlier");
}

}  // namespace
}  // namespace tessel::test_reference_ports
