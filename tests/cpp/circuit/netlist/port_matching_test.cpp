// Reference-port matching: which instance ports expose the component's ports, which meet as
// connections or butt couplings and which stay open, the placed terminals of the instances, and
// how errors and warnings of the placing travel.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../../layout/component_member_fixtures.hpp"
#include "../../layout/port_fixtures.hpp"
#include "../circuit_fixtures.hpp"
#include "circuit/netlist/port_summary.hpp"
#include "core/error_handler.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/terminal.hpp"

namespace tessel::test_port_matching {
namespace {

using circuit_fixtures::add_reference;
using circuit_fixtures::add_terminal;
using circuit_fixtures::box;
using circuit_fixtures::component;
using circuit_fixtures::Placing;
using port_fixtures::profile;
using port_fixtures::spec_with;

// Waveguide specifications: a symmetric one, an asymmetric one and its mirror image.
std::shared_ptr<PortSpec> symmetric_spec() { return spec_with(50000, {profile(40000, 0, 1)}); }
// The second profile argument is the lateral offset, and its sign is the only thing that differs
// between this specification and its mirror. An offset of zero would read the same either way, so
// only these two can reveal a wrong inversion rule.
std::shared_ptr<PortSpec> asymmetric_spec() { return spec_with(50000, {profile(10000, 10000, 1)}); }
std::shared_ptr<PortSpec> mirrored_spec() { return spec_with(50000, {profile(10000, -10000, 1)}); }

// The default center is the origin, so ports of references added without a Placing all coincide
// and only direction, profiles and the inverted flag decide the outcome. A test that needs ports
// apart must pass a center or move the reference.
std::shared_ptr<Port> port(std::shared_ptr<PortSpec> spec, double direction, bool inverted = false,
                           Vector2i center = {{0, 0}}) {
    return std::make_shared<Port>(center, direction, 0, std::move(spec), true, inverted);
}

// A component holding one port "A".
std::shared_ptr<Component> single_port(const std::shared_ptr<Port>& p, std::string name = "Cell") {
    auto c = component(std::move(name));
    c->ports["A"] = p;
    return c;
}

// The errors travel with the summary because a test has to tell an empty result caused by a
// failure from one where nothing matched.
struct Matched {
    std::vector<Reference> instances;
    PortConnectivitySummary summary;
    ErrorHandler errors;
};

// Expansion runs first because the matching works on placed instances, not on the references of
// the component. The instance numbers in the summary are positions in that vector, so without
// repetitions they follow the order of the add_reference calls. The map filled by the expansion is
// not needed here.
Matched match(const Component& top) {
    Matched m;
    InstanceMap map;
    m.instances = top.expand_instances(map);
    match_reference_ports(m.summary, top, m.instances, m.errors);
    return m;
}

// Every expectation in these tests leaves the mode count at 1, for the 3D ports as well as the
// planar ones.
InstancePort ip(uint64_t instance, std::string port_name, uint32_t modes = 1) {
    return InstancePort{instance, std::move(port_name), modes};
}

// Instances 0 and 1 both put "A" at the origin with direction 0, and instance 2 puts it there with
// direction 180. "P" also has direction 0, so 0 and 1 are candidates and the lower index wins.
// Instance 1 is then free to pair with instance 2.
TEST(PortMatching, ComponentPortOverStackedInstancePortsTakesTheFirst) {
    auto cell = single_port(port(symmetric_spec(), 0));
    auto top = component("Top");
    add_reference(*top, cell);
    add_reference(*top, cell);
    // Turned half a turn the port stays at the origin and faces the other two.
    add_reference(*top, cell, Placing{.rotation = 180});
    // A component port exposes an instance port that has its own direction. Two instance ports, in
    // contrast, must have opposite directions to meet.
    top->ports["P"] = port(symmetric_spec(), 0);

    const Matched m = match(*top);
    ASSERT_FALSE(m.errors.has_error());
    EXPECT_EQ(m.summary.ports, (std::map<InstancePort, std::string>{{ip(0, "A"), "P"}}));
    // The second stacked port is left to instance-to-instance matching.
    EXPECT_EQ(m.summary.connections, (std::vector<InstancePortPair>{{ip(1, "A"), ip(2, "A")}}));
    // A port taken by the component counts as connected although it appears in no pair, so
    // instance 0 belongs in this set too.
    EXPECT_EQ(m.summary.connected_ports, (std::set<InstancePort>{ip(0, "A"), ip(1, "A"), ip(2, "A")}));
    EXPECT_TRUE(m.summary.unconnected_ports.empty());
    EXPECT_TRUE(m.summary.warnings.empty());
}

// Angles are equal when they differ by a multiple of 360: -90 + 360 gives 270, and 720 - 2 * 360
// gives 0. A comparison of the raw values would leave "P" unmatched in the first three cases.
TEST(PortMatching, ComponentPortDirectionsCompareModuloAFullTurn) {
    struct Case {
        double own;
        double instance;
        bool exposed;
    };
    // The last pair, 180 over 0, would face each other as two instance ports. It must not count as
    // a match here, because exposing needs equal directions.
    for (const Case c : {Case{360, 0, true}, Case{-90, 270, true}, Case{720, 0, true}, Case{90, 0, false},
                         Case{180, 0, false}}) {
        auto top = component("Top");
        add_reference(*top, single_port(port(symmetric_spec(), c.instance)));
        top->ports["P"] = port(symmetric_spec(), c.own);
        const Matched m = match(*top);
        EXPECT_EQ(m.summary.ports.size(), c.exposed ? 1u : 0u) << c.own << " over " << c.instance;
        // Failing to expose anything costs one warning for "P" and is not an error, so the rest of
        // the matching still goes on.
        EXPECT_EQ(m.summary.warnings.size(), c.exposed ? 0u : 1u) << c.own << " over " << c.instance;
        // An instance port not taken by the component stays open.
        EXPECT_EQ(m.summary.unconnected_ports.size(), c.exposed ? 0u : 1u) << c.own << " over " << c.instance;
    }
}

// Inverting a port flips the sign of its profile offsets. An own offset of 10000 with the flag set
// acts as -10000, which equals the mirrored specification without the flag. Equal flags therefore
// need equal profiles and different flags need mirrored ones, the reverse of the rule for two
// facing instance ports.
TEST(PortMatching, ComponentPortProfilesAgreeTheSameWay) {
    struct Case {
        const char* label;
        std::shared_ptr<PortSpec> own;
        bool own_inverted;
        std::shared_ptr<PortSpec> instance;
        bool instance_inverted;
        bool exposed;
    };
    // Each asymmetric pairing appears with equal and with different flags, so a rule that ignored
    // the flags would fail two of the cases. The symmetric case holds with any flags, since
    // negating an offset of 0 changes nothing.
    const Case cases[] = {
        {"equal flags, same profiles", asymmetric_spec(), false, asymmetric_spec(), false, true},
        {"equal flags, mirrored profiles", asymmetric_spec(), false, mirrored_spec(), false, false},
        {"flags differ, mirrored profiles", asymmetric_spec(), true, mirrored_spec(), false, true},
        {"flags differ, same asymmetric profiles", asymmetric_spec(), true, asymmetric_spec(), false, false},
        {"flags differ, symmetric", symmetric_spec(), true, symmetric_spec(), false, true},
    };
    for (const Case& c : cases) {
        auto top = component("Top");
        add_reference(*top, single_port(port(c.instance, 0, c.instance_inverted)));
        top->ports["P"] = port(c.own, 0, c.own_inverted);
        EXPECT_EQ(match(*top).summary.ports.size(), c.exposed ? 1u : 0u) << c.label;
    }
}

// Ports that face each other see the lateral axis from opposite sides. An offset of 10000 at
// direction 0 and one of 10000 at direction 180 lie on different sides of the axis, so with equal
// flags they only butt couple. Offsets of 10000 and -10000 coincide and connect.
TEST(PortMatching, FacingPortsConnectOrButtCoupleByProfile) {
    struct Case {
        const char* label;
        std::shared_ptr<PortSpec> first;
        std::shared_ptr<PortSpec> second;
        bool second_inverted;
        bool connected;
    };
    const Case cases[] = {
        // Equal flags: the first port's profiles must match the second's inverted ones.
        {"equal flags, asymmetric, same profiles", asymmetric_spec(), asymmetric_spec(), false, false},
        {"equal flags, asymmetric, mirrored profiles", asymmetric_spec(), mirrored_spec(), false, true},
        {"equal flags, symmetric", symmetric_spec(), symmetric_spec(), false, true},
        // Different flags: the profiles must match as they are.
        {"flags differ, same profiles", asymmetric_spec(), asymmetric_spec(), true, true},
        {"flags differ, mirrored profiles", asymmetric_spec(), mirrored_spec(), true, false},
        // Different widths of the only profile never match.
        {"mismatched profiles", symmetric_spec(), spec_with(50000, {profile(20000, 0, 1)}), false, false},
    };
    for (const Case& c : cases) {
        auto top = component("Top");
        add_reference(*top, single_port(port(c.first, 0), "First"));
        // Direction 180 at the same center makes this port face the first in every case, which
        // leaves the profiles and flags to choose between a connection and a butt coupling.
        add_reference(*top, single_port(port(c.second, 180, c.second_inverted), "Second"));
        const Matched m = match(*top);
        // The pair names the lower instance index first, and the same pair is expected in exactly
        // one of the two lists. Checking both lists catches a pair that is recorded twice as well
        // as one that is lost.
        const std::vector<InstancePortPair> pair{{ip(0, "A"), ip(1, "A")}};
        EXPECT_EQ(m.summary.connections, c.connected ? pair : std::vector<InstancePortPair>{}) << c.label;
        EXPECT_EQ(m.summary.butt_couplings, c.connected ? std::vector<InstancePortPair>{} : pair) << c.label;
        // Either way both ports are in use.
        EXPECT_EQ(m.summary.connected_ports, (std::set<InstancePort>{ip(0, "A"), ip(1, "A")})) << c.label;
        EXPECT_TRUE(m.summary.unconnected_ports.empty()) << c.label;
    }
}

// A butt coupling is the fallback for facing ports whose profiles disagree, not for ports that
// merely share a place. These pairs fail an earlier condition, kind or direction, so they must
// appear in neither list and both ports stay open.
TEST(PortMatching, PortsThatDoNotFaceOrDifferInKindStayOpen) {
    struct Case {
        const char* label;
        std::shared_ptr<Port> first;
        std::shared_ptr<Port> second;
    };
    const Case cases[] = {
        {"electrical facing optical", component_fixtures::electrical_port(), port(symmetric_spec(), 180)},
        {"same direction", port(symmetric_spec(), 0), port(symmetric_spec(), 0)},
        {"at a right angle", port(symmetric_spec(), 0), port(symmetric_spec(), 90)},
    };
    for (const Case& c : cases) {
        auto top = component("Top");
        add_reference(*top, single_port(c.first, "First"));
        add_reference(*top, single_port(c.second, "Second"));
        const Matched m = match(*top);
        EXPECT_TRUE(m.summary.connections.empty()) << c.label;
        EXPECT_TRUE(m.summary.butt_couplings.empty()) << c.label;
        EXPECT_TRUE(m.summary.connected_ports.empty()) << c.label;
        EXPECT_EQ(m.summary.unconnected_ports, (std::set<InstancePort>{ip(0, "A"), ip(1, "A")})) << c.label;
    }
}

// Instances 1 and 2 both face instance 0, and a port can be used only once. The pair with the
// lower index is taken, and the leftover port is not recorded as a butt coupling. Instances 1 and
// 2 cannot pair with each other because they have the same direction.
TEST(PortMatching, ThirdPortAtAConnectionStaysOpen) {
    auto top = component("Top");
    add_reference(*top, single_port(port(symmetric_spec(), 0), "A0"));
    add_reference(*top, single_port(port(symmetric_spec(), 180), "B180"));
    add_reference(*top, single_port(port(symmetric_spec(), 180), "C180"));
    const Matched m = match(*top);
    EXPECT_EQ(m.summary.connections, (std::vector<InstancePortPair>{{ip(0, "A"), ip(1, "A")}}));
    EXPECT_TRUE(m.summary.butt_couplings.empty());
    EXPECT_EQ(m.summary.unconnected_ports, (std::set<InstancePort>{ip(2, "A")}));
}

TEST(PortMatching, PlacementOfInstancesDecidesWherePortsMeet) {
    // Two copies of a straight piece with ports at both ends, the second mirrored and shifted so
    // that its "A" lands on the first one's "B" facing it, the third shifted one spacing too far.
    auto piece = component("Piece");
    // The two ports point at each other along the piece, with "A" at 0 facing 0 and "B" at 10000
    // facing 180. A copy shifted by 10000 therefore brings its "A" onto this "B" with the opposite
    // direction.
    piece->ports["A"] = port(asymmetric_spec(), 0, false, Vector2i{{0, 0}});
    piece->ports["B"] = port(asymmetric_spec(), 180, false, Vector2i{{10000, 0}});
    auto top = component("Top");
    add_reference(*top, piece);
    // Reflection about the x axis keeps direction 0 and the center on the axis, so "A" lands at
    // (10000, 0) and "B" at (20000, 0). Without the reflection the flags would be equal and the
    // identical asymmetric profiles would give a butt coupling instead of a connection.
    add_reference(*top, piece, Placing{.origin = {{10000, 0}}, .x_reflection = true});
    // This puts "A" at (30000, 0), while the nearest port of the second piece is its "B" at
    // (20000, 0). An origin of 20000 would have made them meet.
    add_reference(*top, piece, Placing{.origin = {{30000, 0}}});
    const Matched m = match(*top);
    // Mirroring inverts the placed port, so its profiles meet the first piece's as they are.
    EXPECT_EQ(m.summary.connections, (std::vector<InstancePortPair>{{ip(0, "B"), ip(1, "A")}}));
    EXPECT_EQ(m.summary.unconnected_ports,
              (std::set<InstancePort>{ip(0, "A"), ip(1, "B"), ip(2, "A"), ip(2, "B")}));
}

// The summary lists the planar port's warning before the 3D one, and the texts give coordinates
// divided by 100000, so 150000 reads as 1.5. The instance port at the origin plays no part in
// either warning.
TEST(PortMatching, UnmatchedComponentPortsWarnSuppressibly) {
    auto top = component("Top");
    add_reference(*top, single_port(port(symmetric_spec(), 0)));
    top->ports["P"] = port(symmetric_spec(), 0, false, Vector2i{{150000, -250000}});
    // The instance has no 3D port at all, so "Q" has nothing to match, whatever its position.
    top->ports3d["Q"] = component_fixtures::port3d(100000, 200000, 300000);
    const Matched m = match(*top);
    ASSERT_FALSE(m.errors.has_error());
    EXPECT_TRUE(m.summary.ports.empty());
    ASSERT_EQ(m.summary.warnings.size(), 2u);
    EXPECT_EQ(m.summary.warnings[0].text,
              "Port 'P' at (1.5, -2.5) from component 'Top' does not match any reference ports and will be "
              "ignored.");
    EXPECT_EQ(m.summary.warnings[1].text,
              "Port3D 'Q' at (1, 2, 3) from component 'Top' does not match any reference ports and will be "
              "ignored.");
    EXPECT_TRUE(m.summary.warnings[0].suppressible);
    EXPECT_TRUE(m.summary.warnings[1].suppressible);
    // The collector of the call is left alone: the netlist decides what to report.
    EXPECT_EQ(m.errors.level, ErrorHandler::none);
}

// All beams share one center before placing, so the tests vary only direction and waist position.
// Each call builds a new port, which lets a caller change the result without touching another
// component's port.
std::shared_ptr<Port3D> beam(Vector3d direction, double waist_position) {
    return std::make_shared<Port3D>(Vector3i{{0, 0, 5000}}, direction,
                                    std::make_shared<GaussianMode>(520000, waist_position, 0, 0.001));
}

// The mirror of a 3D port reverses its direction and negates its waist position: direction (1, 0,
// 0) with waist 2000 becomes (-1, 0, 0) with waist -2000. Both parts must agree, which is why an
// equal waist of 2000 on opposite beams leaves the ports open.
TEST(PortMatching, Ports3DMeetWhenOneIsTheOthersMirror) {
    struct Case {
        const char* label;
        std::shared_ptr<Port3D> first;
        std::shared_ptr<Port3D> second;
        bool connected;
    };
    const Case cases[] = {
        {"opposite beams, mirrored waists", beam({{1, 0, 0}}, 2000), beam({{-1, 0, 0}}, -2000), true},
        // The mirror's vector is scaled back to unit length.
        {"opposite beams of other lengths", beam({{0, 0, 3}}, 0), beam({{0, 0, -0.5}}, 0), true},
        {"opposite beams, same waist", beam({{1, 0, 0}}, 2000), beam({{-1, 0, 0}}, 2000), false},
        {"parallel beams", beam({{1, 0, 0}}, 0), beam({{1, 0, 0}}, 0), false},
    };
    // The ports carry different names, "F" and "S", so the expected pair also shows that each name
    // stays with its own instance.
    for (const Case& c : cases) {
        auto first = component("First");
        first->ports3d["F"] = c.first;
        auto second = component("Second");
        second->ports3d["S"] = c.second;
        auto top = component("Top");
        add_reference(*top, first);
        add_reference(*top, second);
        const Matched m = match(*top);
        ASSERT_FALSE(m.errors.has_error()) << c.label;
        if (c.connected) {
            EXPECT_EQ(m.summary.connections, (std::vector<InstancePortPair>{{ip(0, "F"), ip(1, "S")}})) << c.label;
            EXPECT_EQ(m.summary.connected_ports, (std::set<InstancePort>{ip(0, "F"), ip(1, "S")})) << c.label;
            EXPECT_TRUE(m.summary.unconnected_ports.empty()) << c.label;
        } else {
            EXPECT_TRUE(m.summary.connections.empty()) << c.label;
            EXPECT_EQ(m.summary.unconnected_ports, (std::set<InstancePort>{ip(0, "F"), ip(1, "S")})) << c.label;
        }
    }
}

// Placing does not snap 3D ports, so two that meet off the half grid must still pair.
TEST(PortMatching, Ports3DMeetOffTheHalfGrid) {
    auto first = component("First");
    first->ports3d["F"] = beam({{1, 0, 0}}, 2000);
    auto second = component("Second");
    second->ports3d["S"] = beam({{-1, 0, 0}}, -2000);
    auto top = component("Top");
    // Both references use the same origin, so the placed centers agree exactly at (30, 0, 5000). A
    // comparison that rounded only one of the two sides would miss the pair.
    add_reference(*top, first, Placing{.origin = {{30, 0}}});
    add_reference(*top, second, Placing{.origin = {{30, 0}}});
    const Matched m = match(*top);
    ASSERT_FALSE(m.errors.has_error());
    EXPECT_EQ(m.summary.connections, (std::vector<InstancePortPair>{{ip(0, "F"), ip(1, "S")}}));
    EXPECT_TRUE(m.summary.unconnected_ports.empty());
}

// Exposing a 3D port needs an equal port, with the same direction and waist, and not the mirror
// that two instance ports need to connect.
TEST(PortMatching, ComponentPort3DExposesAnEqualInstancePort) {
    auto cell = component("Cell");
    cell->ports3d["F"] = beam({{0, 0, -1}}, 0);
    auto top = component("Top");
    add_reference(*top, cell, Placing{.origin = {{20000, -10000}}});
    auto own = beam({{0, 0, -1}}, 0);
    // The reference's origin is planar: it shifts the cell's center (0, 0, 5000) by 20000 and
    // -10000 and leaves the height at 5000. Changing the center here is harmless to the cell,
    // whose port is a separate object.
    own->center = Vector3i{{20000, -10000, 5000}};
    top->ports3d["Q"] = own;
    const Matched m = match(*top);
    EXPECT_EQ(m.summary.ports, (std::map<InstancePort, std::string>{{ip(0, "F"), "Q"}}));
    EXPECT_TRUE(m.summary.unconnected_ports.empty());
    EXPECT_TRUE(m.summary.warnings.empty());
}

// The instance list is built by hand, since the case needs a reference without a component and one
// whose repetition has a zero count. Both contribute nothing, yet they still occupy indices 0 and
// 1. Renumbering after a skip would make the summary point at the wrong entries of the caller's
// vector.
TEST(PortMatching, SkippedInstancesKeepTheirIndices) {
    auto cell = single_port(port(symmetric_spec(), 0));
    add_terminal(*cell, "T", Layer{2, 0}, box(0, 0, 1000, 1000));
    Reference empty_lattice(cell);
    empty_lattice.repetition = Repetition{0, 1, {}};
    const std::vector<Reference> instances{Reference(nullptr), empty_lattice, Reference(cell)};
    auto top = component("Top");
    PortConnectivitySummary summary;
    ErrorHandler errors;
    match_reference_ports(summary, *top, instances, errors);
    EXPECT_EQ(summary.unconnected_ports, (std::set<InstancePort>{ip(2, "A")}));
    // One entry means that the empty lattice placed no terminal, although it holds the same cell
    // as the last instance.
    ASSERT_EQ(summary.reference_terminals.size(), 1u);
    EXPECT_EQ(summary.reference_terminals[0].terminal.instance, 2u);
}

// The summary lists the terminals of an instance's ports before the component's own. The port has
// two profiles and yields two terminals, so with "T" three shapes are expected.
TEST(PortMatching, PlacedTerminalsNameTheirPorts) {
    auto spec = std::make_shared<PortSpec>("Named", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1, 0,
                                           Polarization::none, 1.0,
                                           ProfileMap{{"core", profile(40000, 0, 1)}, {"slab", profile(50000, 0, 3)}});
    auto cell = component("Cell");
    cell->ports["A"] = port(spec, 0);
    add_terminal(*cell, "T", Layer{2, 0}, box(0, 0, 1000, 1000));
    auto top = component("Top");
    const Placing placing{.origin = {{7000, 3000}}, .rotation = 90};
    add_reference(*top, cell, placing);
    const Matched m = match(*top);
    ASSERT_FALSE(m.errors.has_error());

    // What the placed port yields for its own terminals.
    ErrorHandler scratch;
    // The port is placed here with the same origin and rotation as the reference, so the expected
    // names, layers and bounds come from the port itself and need no fixed numbers.
    const auto placed_port = cell->ports["A"]->transformed(placing.origin, false, placing.rotation, 1.0);
    const auto port_terminals = placed_port->terminals(scratch);
    ASSERT_EQ(port_terminals.size(), 2u);

    ASSERT_EQ(m.summary.reference_terminals.size(), 3u);
    std::size_t k = 0;
    // The index advances along with the iteration, so this also requires the summary to keep the
    // order in which the port returns its terminals.
    for (const auto& [name, terminal] : port_terminals) {
        const ReferenceTerminalShape& shape = m.summary.reference_terminals[k++];
        EXPECT_EQ(shape.terminal, (InstanceTerminal{0, name, "A", true})) << name;
        // The port name is checked on its own as well, so the test does not depend on whether
        // equality of terminals covers it.
        EXPECT_EQ(shape.terminal.port_name, "A") << name;
        EXPECT_EQ(shape.layer, terminal->routing_layer) << name;
        EXPECT_EQ(shape.bounds, terminal->structure->bounds(scratch)) << name;
    }
    // The plain terminal comes after the port's, with no port name; turned a quarter about the
    // origin, then moved.
    const ReferenceTerminalShape& plain = m.summary.reference_terminals[2];
    EXPECT_EQ(plain.terminal, (InstanceTerminal{0, "T", "", false}));
    EXPECT_TRUE(plain.terminal.port_name.empty());
    EXPECT_EQ(plain.layer, (Layer{2, 0}));
    // A quarter turn maps (x, y) to (-y, x), so the box from (0, 0) to (1000, 1000) spans -1000 to
    // 0 in x and 0 to 1000 in y. Adding (7000, 3000) gives 6000 to 7000 and 3000 to 4000. Moving
    // before turning would put it elsewhere.
    EXPECT_EQ(plain.bounds, box(6000, 3000, 7000, 4000));
    EXPECT_EQ(plain.polygon.bounds(scratch), plain.bounds);
    EXPECT_FALSE(scratch.has_error());
}

// The return value tells the caller whether to go on: true when the local collector holds at most
// warnings, false once it holds an error.
TEST(ForwardTo, ErrorStopsAndWarningsJoinTheSummary) {
    {
        ErrorHandler local;
        local.warning("first");
        local.warning("second");
        PortConnectivitySummary summary;
        ErrorHandler outer;
        EXPECT_TRUE(forward_to(local, summary, outer));
        ASSERT_EQ(summary.warnings.size(), 2u);
        EXPECT_EQ(summary.warnings[0].text, "first");
        EXPECT_EQ(summary.warnings[1].text, "second");
        // Warnings forwarded from placing are not suppressible, unlike those for component ports
        // that match nothing.
        EXPECT_FALSE(summary.warnings[0].suppressible);
        EXPECT_FALSE(summary.warnings[1].suppressible);
        // Warnings stay with the summary, not with the outer collector.
        EXPECT_EQ(outer.level, ErrorHandler::none);
    }
    struct Case {
        bool outer_has_error;
        const char* expected_message;
    };
    // The outer collector keeps the first error it received. A local failure is copied only when
    // there was none before, but the result is false in both cases.
    for (const Case c : {Case{false, "local failure"}, Case{true, "earlier failure"}}) {
        ErrorHandler local;
        local.warning("seen before the error");
        local.error("local failure");
        PortConnectivitySummary summary;
        ErrorHandler outer;
        if (c.outer_has_error) outer.error("earlier failure");
        EXPECT_FALSE(forward_to(local, summary, outer));
        EXPECT_TRUE(outer.has_error());
        EXPECT_EQ(outer.message, c.expected_message);
        // On an error the local warnings are dropped as well, even one raised before the failure.
        EXPECT_TRUE(summary.warnings.empty());
    }
}

TEST(PortMatching, PlacingErrorStopsTheMatching) {
    auto bad = component("Bad");
    add_terminal(*bad, "T", Layer{2, 0}, box(0, 0, 1000, 1000));
    auto good = single_port(port(symmetric_spec(), 0));
    auto top = component("Top");
    const double infinite = std::numeric_limits<double>::infinity();
    // The failing reference comes first, as instance 0, so that a valid one follows it and any
    // further matching would be visible.
    add_reference(*top, bad, Placing{.scaling = infinite});
    add_reference(*top, good);

    // The error that placing the terminal reports on its own.
    ErrorHandler expected;
    // The same transformation is run directly, with the infinite scaling and otherwise neutral
    // placing, to obtain the message. The test then checks that the error arrives unchanged
    // without fixing its wording.
    bad->terminals["T"]->transformed(Vector2i{{0, 0}}, 0.0, infinite, false, expected);
    ASSERT_TRUE(expected.has_error());

    const Matched m = match(*top);
    ASSERT_TRUE(m.errors.has_error());
    EXPECT_EQ(m.errors.message, expected.message);
    // Nothing after the failing instance was placed or paired.
    EXPECT_TRUE(m.summary.unconnected_ports.empty());
    // Shapes of the failing instance itself are tolerated but not required. What must not appear
    // is anything from instance 1, whose port would also have been listed as open if the matching
    // had continued.
    for (const ReferenceTerminalShape& shape : m.summary.reference_terminals) EXPECT_EQ(shape.terminal.instance, 0u);
}

}  // namespace
}  // namespace tessel::test_port_matching
