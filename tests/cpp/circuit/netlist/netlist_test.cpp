// Netlists of components: instances, exposed ports, port-to-port links, physical nets from the
// extraction, boundary terminals named by net and by shape, declared links and nets, and the
// warnings and errors along the way.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../layout/component_member_fixtures.hpp"
#include "../../layout/port_fixtures.hpp"
#include "circuit/netlist/netlist.hpp"
#include "circuit/netlist/hierarchy_key.hpp"
#include "circuit/netlist/netlist_caches.hpp"
#include "../circuit_fixtures.hpp"
#include "../metal_hierarchy_fixtures.hpp"
#include "core/error_handler.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_spec.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout/terminal.hpp"

namespace tessel::test_netlist {
namespace {

using circuit_fixtures::add_rectangle;
using circuit_fixtures::add_reference;
using circuit_fixtures::add_terminal;
using circuit_fixtures::box;
using circuit_fixtures::Placing;

using metal_hierarchy::component;
using metal_hierarchy::metal;
using metal_hierarchy::optical;
using metal_hierarchy::pad;
using metal_hierarchy::TwoLevels;
using metal_hierarchy::um;
using metal_hierarchy::waveguide;

// Takes the place of an instance number for terminals that belong to the component itself and not
// to one of its placed instances.
constexpr uint64_t boundary = component_boundary_index;

using TerminalMap = std::map<InstanceTerminal, std::string, InstanceTerminalLess>;
using Nets = std::vector<std::vector<InstanceTerminal>>;

// A terminal that belongs to no port: the port name stays empty and the closing flag is false.
InstanceTerminal plain(uint64_t instance, std::string terminal) {
    return InstanceTerminal{instance, std::move(terminal), std::string(), false};
}

// The arguments run port then terminal, but the struct stores the terminal before the port.
// Swapping them would still compile, as both are strings.
InstanceTerminal of_port(uint64_t instance, std::string port, std::string terminal) {
    return InstanceTerminal{instance, std::move(terminal), std::move(port), true};
}

InstancePort ip(uint64_t instance, std::string port, uint32_t modes = 1) {
    return InstancePort{instance, std::move(port), modes};
}

// An electrical port whose single profile "sig" crosses it on the metal layer, 0.2 wide.
std::shared_ptr<Port> electrical(int64_t x, int64_t y, double direction) {
    // Each call builds its own spec, so a top port that is matched with an instance's port has an
    // equal spec and not the same object.
    auto spec = std::make_shared<PortSpec>("Probe", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1, 0,
                                           Polarization::none, 1.0,
                                           ProfileMap{{"sig", port_fixtures::profile(20000, 0, metal.layer)}},
                                           std::make_shared<ElectricalSpec>());
    return std::make_shared<Port>(Vector2i{{x, y}}, direction, 0, spec, true, false);
}

std::vector<std::string> component_names(const Netlist& netlist) {
    std::vector<std::string> names;
    for (const Reference& instance : netlist.instances) names.push_back(instance.component_name());
    return names;
}

// The collector below belongs to one test, since a new fixture object is made for each. Within a
// test it gathers messages over all calls of netlist_of, so tests that compare variants pass a
// handler of their own to get_netlist.
class NetlistTest : public circuit_fixtures::NetlistCacheTest {
protected:
    // Runs get_netlist with warnings and virtual links on unless told otherwise. The closing null
    // means that the caller does not ask whether the cache key failed.
    Netlist netlist_of(const Component& top, bool report_warnings = true, bool include_virtual = true,
                       const ConnectivityOptions& options = {}) {
        Netlist netlist;
        get_netlist(netlist, top, errors, report_warnings, include_virtual, options, nullptr);
        return netlist;
    }

    ErrorHandler errors;
};

// Checks each field of one netlist against a design with an arm, two waveguides and two pads. The
// tests after it reuse the design and vary only the flags or the starting state.
TEST_F(NetlistTest, TwoLevelsOfWaveguidesAndMetalFieldByField) {
    const TwoLevels design;
    const Netlist netlist = netlist_of(*design.top);
    ASSERT_FALSE(errors.has_error()) << errors.message;

    // The positions in this list are the instance numbers used below: 0 is the arm, 1 and 4 are
    // the waveguides, 2 and 3 are the pads.
    EXPECT_EQ(component_names(netlist), (std::vector<std::string>{"Arm", "Wg", "Pad", "Pad", "Wg"}));
    EXPECT_EQ(netlist.instances[3].origin, (Vector2i{{10 * um, 5 * um}}));
    EXPECT_EQ(netlist.ports, (std::map<InstancePort, std::string>{{ip(0, "in"), "in"}}));
    // Only ports that meet in the layout are listed here. The link from B of instance 1 to A of
    // instance 4 spans a gap and is declared, so it goes to the virtual connections.
    EXPECT_EQ(netlist.connections, (std::vector<InstancePortPair>{{ip(0, "out"), ip(1, "A")}}));
    EXPECT_TRUE(netlist.butt_couplings.empty());
    EXPECT_EQ(netlist.virtual_connections, (std::vector<InstancePortPair>{{ip(1, "B"), ip(4, "A")}}));
    // The boundary's net comes first; the heater two levels down joins the arm's terminals.
    EXPECT_EQ(netlist.nets, (Nets{{plain(boundary, "VDD"), plain(2, "pad"), plain(3, "pad")},
                                  {plain(0, "h1"), plain(0, "h2")}}));
    // "VDD" has the shape of the second pad's terminal, not the first candidate's.
    EXPECT_EQ(netlist.terminals, (TerminalMap{{plain(3, "pad"), "VDD"}}));
    // A declared net is reported beside the physical ones and does not merge them: "h2" and "VDD"
    // still sit in two separate nets above.
    EXPECT_EQ(netlist.virtual_nets, (Nets{{plain(0, "h2"), plain(boundary, "VDD")}}));
    // Only the far waveguide's outer end is open.
    EXPECT_EQ(errors.warnings,
              std::vector<std::string>{"Port 'B' at (60, 0) from reference to 'Wg' is not connected and will be "
                                       "ignored."});
}

TEST_F(NetlistTest, WithoutVirtualLinksTheirPortsAreOpenAndTheirNetsAbsent) {
    const TwoLevels design;
    const Netlist netlist = netlist_of(*design.top, true, false);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    EXPECT_TRUE(netlist.virtual_connections.empty());
    EXPECT_TRUE(netlist.virtual_nets.empty());
    EXPECT_EQ(netlist.connections.size(), 1u);
    // The two ends of the declared link, at 30 and 50, now count as open along with the outer end
    // at 60. Several open ports share one warning, while a single one gets the singular wording.
    EXPECT_EQ(errors.warnings,
              std::vector<std::string>{"These ports are not connected and will be ignored: 'B' at (30, 0) from "
                                       "reference to 'Wg', 'A' at (50, 0) from reference to 'Wg', 'B' at (60, 0) "
                                       "from reference to 'Wg'."});
}

TEST_F(NetlistTest, WarningsOffLeavesTheCollectorEmptyAndTheNetlistTheSame) {
    const TwoLevels design;
    const Netlist reported = netlist_of(*design.top);
    // A separate collector is needed because the fixture's one already holds the open-port warning
    // from the first call. The design is the same, so the silence here comes from the flag alone.
    ErrorHandler quiet;
    Netlist netlist;
    get_netlist(netlist, *design.top, quiet, false, true, {}, nullptr);
    EXPECT_EQ(quiet.level, ErrorHandler::none);
    EXPECT_EQ(netlist.nets, reported.nets);
    EXPECT_EQ(netlist.terminals, reported.terminals);
    EXPECT_EQ(netlist.virtual_connections, reported.virtual_connections);
    EXPECT_EQ(netlist.virtual_nets, reported.virtual_nets);
}

TEST_F(NetlistTest, TheNetlistIsResetBeforeFilling) {
    const TwoLevels design;
    Netlist netlist;
    // Seeds one net and one port that the design does not have. If they survived, the counts below
    // would be 3 and 2 instead of 2 and 1.
    netlist.nets = {{plain(7, "stale")}};
    netlist.ports[ip(9, "stale")] = "x";
    get_netlist(netlist, *design.top, errors, false, true, {}, nullptr);
    EXPECT_EQ(netlist.nets.size(), 2u);
    EXPECT_EQ(netlist.ports.size(), 1u);
}

TEST_F(NetlistTest, AComponentWithoutReferencesNetsItsOwnTerminals) {
    auto top = component("Top");
    add_rectangle(*top, metal, box(0, 0, 10 * um, um));
    add_terminal(*top, "a", metal, box(0, 0, um, um));
    add_terminal(*top, "b", metal, box(9 * um, 0, 10 * um, um));
    const Netlist netlist = netlist_of(*top);
    EXPECT_TRUE(netlist.instances.empty());
    EXPECT_TRUE(netlist.ports.empty());
    EXPECT_TRUE(netlist.connections.empty());
    // Both terminals lie on one wire, so they share a net and neither dangles. The terminals map
    // stays empty because there is no instance terminal to give a name to.
    EXPECT_EQ(netlist.nets, (Nets{{plain(boundary, "a"), plain(boundary, "b")}}));
    EXPECT_TRUE(netlist.terminals.empty());
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST_F(NetlistTest, InstancesFollowReferencesAndLatticeElementsColumnsFastest) {
    auto top = component("Top");
    // A null reference yields no instance and uses up no number: the first pad below is instance
    // 0.
    add_reference(*top, nullptr);
    add_reference(*top, pad(), Placing{.columns = 2, .rows = 3, .spacing = {{10 * um, 20 * um}}});
    const Netlist netlist = netlist_of(*top, false);
    ASSERT_EQ(netlist.instances.size(), 6u);
    for (uint64_t i = 0; i < 6; ++i) {
        // The remainder gives the column and the quotient the row. Instance 3, for example, is
        // column 1 of row 1 and lies at (10, 20) um.
        EXPECT_EQ(netlist.instances[i].origin, (Vector2i{{int64_t(i % 2) * 10 * um, int64_t(i / 2) * 20 * um}}))
            << i;
        // The array is expanded into single placements, so no instance carries a lattice of its
        // own.
        EXPECT_EQ(netlist.instances[i].repetition.size(), 1u) << i;
    }
    // Each pad is a net of its own, named by instance.
    ASSERT_EQ(netlist.nets.size(), 6u);
    for (uint64_t i = 0; i < 6; ++i) EXPECT_EQ(netlist.nets[i], (std::vector{plain(i, "pad")})) << i;
}

// A probe cell whose electrical ports "E" (at the origin, facing +x) and "F" (1 further, facing
// back) have their "sig" terminals on one metal wire.
std::shared_ptr<Component> probe() {
    auto p = component("Probe");
    // The wire runs from -0.5 to 1.5 along x and 0.1 to either side of the axis, so it covers both
    // ports and the full 0.2 width of their terminals.
    add_rectangle(*p, metal, box(-50000, -10000, um + 50000, 10000));
    p->ports["E"] = electrical(0, 0, 0);
    p->ports["F"] = electrical(um, 0, 180);
    return p;
}

TEST_F(NetlistTest, APortJoinedByLayoutLeavesItsNetButStillNamesTheBoundaryTerminal) {
    auto top = component("Top");
    add_reference(*top, probe());
    // These two ports coincide with those of the placed probe in position and direction, so both
    // of the probe's ports are exposed and not open.
    top->ports["E"] = electrical(0, 0, 0);
    top->ports["F"] = electrical(um, 0, 180);
    // The top terminal has the shape of the placed "sig" terminal of "F": a cut across the port.
    top->terminals["T"] =
        std::make_shared<Terminal>(metal, std::make_shared<Rectangle>(Vector2i{{um, 0}}, Vector2i{{0, 20000}}, 0.0));
    const Netlist netlist = netlist_of(*top);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    EXPECT_EQ(netlist.ports, (std::map<InstancePort, std::string>{{ip(0, "E"), "E"}, {ip(0, "F"), "F"}}));
    // The "sig" terminals of E and F lie on the same wire as "T", but they leave the net because
    // their ports are already joined by layout. That leaves "T" as its only member.
    EXPECT_EQ(netlist.nets, (Nets{{plain(boundary, "T")}}));
    // Naming still sees the terminals that left the net. "T" takes the one of F, whose shape it
    // has, and not the one of E.
    EXPECT_EQ(netlist.terminals, (TerminalMap{{of_port(0, "F", "sig"), "T"}}));
    // "T" is named, so not dangling; both ports are exposed, so not open.
    EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
}

TEST_F(NetlistTest, APortIsConnectedThroughANetOnlyByAnotherInstancesTerminal) {
    struct Case {
        const char* label;
        bool pad_on_the_wire;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"a pad's terminal on the wire", true, {}},
        {"only the ports of the same instance",
         false,
         {"These ports are not connected and will be ignored: 'E' at (0, 0) from reference to 'Probe', 'F' at (1, "
          "0) from reference to 'Probe'."}},
    };
    for (const Case& c : cases) {
        ErrorHandler own;
        auto top = component("Top");
        add_reference(*top, probe());
        // The shift down by 1 um lays the pad across the wire at y = 0, so its terminal joins the
        // net of the two "sig" terminals.
        if (c.pad_on_the_wire) add_reference(*top, pad(), Placing{.origin = {{0, -um}}});
        Netlist netlist;
        get_netlist(netlist, *top, own, true, true, {}, nullptr);
        ASSERT_EQ(netlist.nets.size(), 1u) << c.label;
        // The net has two members even without the pad, yet both ports are then reported as open:
        // a shared net counts as a connection only if another instance takes part in it.
        EXPECT_EQ(netlist.nets[0].size(), c.pad_on_the_wire ? 3u : 2u) << c.label;
        EXPECT_EQ(own.warnings, c.warnings) << c.label;
    }
}

TEST_F(NetlistTest, ABoundaryTerminalAloneIsNamedByShapeAndNotDangling) {
    // The pad carries no metal of its own, so its terminal and the top's touch no conductor.
    auto bare = component("Bare");
    add_terminal(*bare, "pad", metal, box(0, 0, um, um));
    auto top = component("Top");
    // The offset puts the instance's terminal exactly on the box of "P", from 5 to 6 um, so the
    // two can be matched by shape without any metal between them.
    add_reference(*top, bare, Placing{.origin = {{5 * um, 0}}});
    add_terminal(*top, "P", metal, box(5 * um, 0, 6 * um, um));
    add_terminal(*top, "Q", metal, box(0, 0, um, um));
    const Netlist netlist = netlist_of(*top);
    // With no conductor to join them, the three terminals form three nets of one member. "P"
    // escapes the dangling warning only because it gives its name to the pad's terminal.
    EXPECT_EQ(netlist.nets, (Nets{{plain(boundary, "P")}, {plain(boundary, "Q")}, {plain(0, "pad")}}));
    EXPECT_EQ(netlist.terminals, (TerminalMap{{plain(0, "pad"), "P"}}));
    // "Q" matches nothing but sits in a net, so it is not warned about as unmatched; it dangles.
    EXPECT_EQ(errors.warnings, std::vector<std::string>{"Terminal 'Q' from the component boundary is dangling: it "
                                                        "forms a net with no other terminal."});
}

TEST_F(NetlistTest, TwoBoundaryTerminalsInOneNetTakeTwoCandidates) {
    auto top = component("Top");
    const auto pads = pad();
    add_reference(*top, pads);
    add_reference(*top, pads, Placing{.origin = {{10 * um, 0}}});
    // Bridges the two pads, so both pad terminals and both boundary terminals end up in one net.
    add_rectangle(*top, metal, box(um, 0, 11 * um, um));
    // Shapes that match no pad terminal: each takes the first candidate not yet taken.
    add_terminal(*top, "A", metal, box(5 * um, 0, 6 * um, um));
    add_terminal(*top, "B", metal, box(6 * um, 0, 7 * um, um));
    const Netlist netlist = netlist_of(*top);
    // "A" takes the pad of instance 0. For "B" that candidate is already taken, so it moves on to
    // instance 1. Without this rule, both would claim the same terminal and one name would be
    // lost.
    EXPECT_EQ(netlist.terminals, (TerminalMap{{plain(0, "pad"), "A"}, {plain(1, "pad"), "B"}}));
    EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
}

TEST_F(NetlistTest, ConductiveLayersDecideShapeMatching) {
    // A technology without conductive layers: nothing is extracted, every terminal is matched by
    // shape and an unmatched one is warned about unless the layers are given (even as none).
    struct Case {
        const char* label;
        ConnectivityOptions options;
        TerminalMap terminals;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"layers absent",
         {},
         {{plain(0, "pad"), "P"}},
         {"Terminal 'Q' at (0.5, 1.5) from component 'Top' does not match any reference terminals and will be "
          "ignored."}},
        {"layers given as none", circuit_fixtures::options_with_layers({}), {}, {}},
    };
    for (const Case& c : cases) {
        // Metal is listed but not flagged as conductive, so default options find no conductive
        // layer either. The two cases differ only in whether the options say so explicitly.
        auto top = component("Top", circuit_fixtures::technology({{metal, false, false}}));
        add_reference(*top, pad(), Placing{.origin = {{5 * um, 0}}});
        add_terminal(*top, "P", metal, box(5 * um, 0, 7 * um, 2 * um));
        // The warning gives the centre of this box: x from 0 to 1 and y from 1 to 2 make (0.5,
        // 1.5).
        add_terminal(*top, "Q", metal, box(0, um, um, 2 * um));
        ErrorHandler own;
        Netlist netlist;
        get_netlist(netlist, *top, own, true, true, c.options, nullptr);
        EXPECT_TRUE(netlist.nets.empty()) << c.label;
        // With layers absent, matching is not limited by layer and "P" finds the pad. With an
        // empty set given, no layer qualifies, so "P" stays unmatched despite its equal shape and
        // "Q" is passed over in silence.
        EXPECT_EQ(netlist.terminals, c.terminals) << c.label;
        EXPECT_EQ(own.warnings, c.warnings) << c.label;
    }
}

TEST_F(NetlistTest, ATerminalOffTheConductiveLayersIsNotMatchedByShape) {
    const Layer other{20, 0};
    auto top = component("Top");
    auto cell = component("Cell");
    add_terminal(*cell, "t", other, box(0, 0, um, um));
    add_reference(*top, cell);
    // Both terminals have the same layer and the same box, so a comparison by shape alone would
    // match them. The layer is what keeps them apart, and no warning is given for it.
    add_terminal(*top, "T", other, box(0, 0, um, um));
    const Netlist netlist = netlist_of(*top);
    EXPECT_TRUE(netlist.terminals.empty());
    EXPECT_TRUE(netlist.nets.empty());
    EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
}

TEST_F(NetlistTest, VirtualConnectionsTakeOnlyFreePortsWithEqualModes) {
    const std::string modes_warning =
        "Virtual connection between reference to 'Wg' at port 'B' and reference to 'Wide' at port 'A' ignored "
        "(ports with different numbers of modes).";
    const std::string open_warning =
        "These ports are not connected and will be ignored: 'A' at (0, 0) from reference to 'Wg', 'B' at (20, 0) "
        "from reference to 'Wg', 'B' at (40, 0) from reference to 'Wg', 'A' at (50, 0) from reference to 'Wide', "
        "'B' at (80, 0) from reference to 'Wg'.";
    // The connections must come out the same with and without reporting; only the open-port
    // warning may differ. Each round builds a new component and a new collector, so nothing
    // carries over.
    for (const bool report : {true, false}) {
        auto top = component("Top");
        const auto wg = waveguide();
        auto first = add_reference(*top, wg);
        add_reference(*top, wg, Placing{.origin = {{10 * um, 0}}});
        auto third = add_reference(*top, wg, Placing{.origin = {{30 * um, 0}}});
        auto wide = component("Wide");
        // This port has two modes, against one on the waveguides, which is what makes the second
        // declared link invalid.
        wide->ports["A"] = optical(0, 0, 0, 2);
        auto fourth = add_reference(*top, wide, Placing{.origin = {{50 * um, 0}}});
        auto fifth = add_reference(*top, wg, Placing{.origin = {{70 * um, 0}}});
        // Joined by layout already (the first B meets the second A): dropped without a word.
        top->virtual_connections.push_back(VirtualConnection{{first, "B", 0}, {third, "A", 0}});
        // One mode against two: dropped with the resolver's warning, whatever the caller reports.
        top->virtual_connections.push_back(VirtualConnection{{third, "B", 0}, {fourth, "A", 0}});
        // Both ends are still free here, so this is the one link that is kept. It also takes port
        // A of the last waveguide, which blocks the link declared next.
        top->virtual_connections.push_back(VirtualConnection{{third, "A", 0}, {fifth, "A", 0}});
        // Its first end is taken by the connection before.
        top->virtual_connections.push_back(VirtualConnection{{fifth, "A", 0}, {third, "B", 0}});
        ErrorHandler own;
        Netlist netlist;
        get_netlist(netlist, *top, own, report, true, {}, nullptr);
        // The order of declaration decides: the last two links compete for A of instance 4 and the
        // earlier one wins. B of instance 2 then has no partner, which is why the open list names
        // it at (40, 0).
        EXPECT_EQ(netlist.virtual_connections, (std::vector<InstancePortPair>{{ip(2, "A"), ip(4, "A")}})) << report;
        const std::vector<std::string> expected =
            report ? std::vector<std::string>{modes_warning, open_warning} : std::vector<std::string>{modes_warning};
        EXPECT_EQ(own.warnings, expected) << report;
    }
}

TEST_F(NetlistTest, DeclaredNetsConvertOrFailOneByOne) {
    auto top = component("Top");
    auto placed = add_reference(*top, pad());
    // This reference is never added to the component, so it has no instance number that a net
    // could use.
    auto stranger = std::make_shared<Reference>(pad());
    // The first net fails on the unknown reference and the third on its repetition index. The
    // second is empty and is kept as an empty net. In the fourth, a null reference stands for the
    // boundary, and a non-empty port name makes the member a terminal of that port.
    top->virtual_nets = {
        {VirtualNetMember{placed, "pad", 0, ""}, VirtualNetMember{stranger, "pad", 0, ""}},
        {},
        {VirtualNetMember{nullptr, "T", 1, ""}},
        {VirtualNetMember{placed, "pad", 0, ""}, VirtualNetMember{nullptr, "T", 0, "P"}},
    };
    const Netlist netlist = netlist_of(*top, false);
    // The first error wins; the faulty nets are left out, the others kept in order.
    EXPECT_EQ(errors.message, "A net references a Reference that is not present in component 'Top'.");
    EXPECT_EQ(netlist.virtual_nets, (Nets{{}, {plain(0, "pad"), of_port(boundary, "P", "T")}}));
}

TEST_F(NetlistTest, ABoundaryMemberWithARepetitionIndexIsAnError) {
    auto top = component("Top");
    // The second member has no repetition index and would convert alone, but one faulty member
    // drops the whole net.
    top->virtual_nets = {{VirtualNetMember{nullptr, "T", 2, ""}, VirtualNetMember{nullptr, "U", 0, ""}}};
    const Netlist netlist = netlist_of(*top, false);
    EXPECT_EQ(errors.message, "A component boundary terminal cannot have a repetition index.");
    EXPECT_TRUE(netlist.virtual_nets.empty());
}

TEST_F(NetlistTest, AnUnmatchedComponentPortIsReplayedOnlyWithWarnings) {
    for (const bool report : {true, false}) {
        auto top = component("Top");
        // The warning prints this position in um, so the port at (um, 2 * um) reads as (1, 2).
        top->ports["X"] = optical(um, 2 * um, 0);
        ErrorHandler own;
        Netlist netlist;
        get_netlist(netlist, *top, own, report, true, {}, nullptr);
        const std::vector<std::string> expected =
            report ? std::vector<std::string>{"Port 'X' at (1, 2) from component 'Top' does not match any reference "
                                              "ports and will be ignored."}
                   : std::vector<std::string>{};
        EXPECT_EQ(own.warnings, expected) << report;
    }
}

// The connectivity cache key of a component under default options: its hierarchy key with
// structures, then the options (three absent optional sets, two empty sets, abutment on, two empty
// component sets).
std::string default_extraction_key(const Component& top) {
    std::string key;
    // This has to be an EXPECT: the fatal ASSERT macros return without a value and do not compile
    // in a function that returns a string.
    EXPECT_TRUE(hierarchy_cache_key(top, key, true));
    // The order and width of what is appended must follow the extraction's own key exactly. An
    // option added there has to be added here as well, or the lookup in the next test finds
    // nothing.
    key.append(3, '\0');
    append_key_u64(key, 0);
    append_key_u64(key, 0);
    key.push_back(1);
    append_key_u64(key, 0);
    append_key_u64(key, 0);
    return key;
}

TEST_F(NetlistTest, ACachedMemberPastTheReferencesStopsTheNetlistWhereItIs) {
    auto top = component("Top");
    auto placed = add_reference(*top, pad());
    add_terminal(*top, "VDD", metal, box(0, 0, 2 * um, 2 * um));
    top->virtual_nets = {{VirtualNetMember{placed, "pad", 0, ""}, VirtualNetMember{nullptr, "VDD", 0, ""}}};
    // This run is made for its side effect: it stores the extraction in the cache. The lookup that
    // follows proves that the key built by hand is the one the netlist uses.
    netlist_of(*top, false);
    const std::string key = default_extraction_key(*top);
    ASSERT_NE(connectivity_cache.find(key), nullptr) << "the key no longer matches the cached extraction's";

    // A stale result naming a second reference the component does not have.
    clear_netlist_caches();
    auto stale = std::make_shared<ExtractionResult>();
    // The component has a single reference, with ordinal 0. The first net is valid, the second
    // names ordinal 1 and stops the work, and the third is valid by ordinal but is not reached.
    stale->nets = {{{-1, "VDD", 0, ""}, {0, "pad", 0, ""}}, {{1, "pad", 0, ""}}, {{0, "other", 0, ""}}};
    // The caches were cleared first because an insert keeps a value that is already stored. The
    // current generation is passed so that the planted entry is accepted.
    connectivity_cache.insert(key, stale, connectivity_cache.current_generation());

    const Netlist netlist = netlist_of(*top);
    EXPECT_EQ(errors.message, "Cached connectivity contains an invalid root reference ordinal.");
    // Warnings are requested in this call, yet none are collected, because the error ends the work
    // before anything is reported.
    EXPECT_TRUE(errors.warnings.empty());
    // What came before stays: the instances and the first net with its named terminal.
    EXPECT_EQ(netlist.instances.size(), 1u);
    EXPECT_EQ(netlist.nets, (Nets{{plain(boundary, "VDD"), plain(0, "pad")}}));
    EXPECT_EQ(netlist.terminals, (TerminalMap{{plain(0, "pad"), "VDD"}}));
    // The component declares a net whose members are both valid. Its absence shows that declared
    // nets are converted after the physical ones.
    EXPECT_TRUE(netlist.virtual_nets.empty());
}

TEST_F(NetlistTest, AReferenceCycleLeavesOnlyTheInstances) {
    auto top = component("Top");
    auto inner = component("Inner");
    add_reference(*top, inner);
    // Closes the loop: the top holds the inner component and the inner one holds the top, so no
    // finite hierarchy key exists.
    add_reference(*inner, top);
    bool key_failed = false;
    Netlist netlist;
    // The last argument receives whether building the cache key failed, which lets a caller tell
    // this apart from other errors.
    get_netlist(netlist, *top, errors, true, true, {}, &key_failed);
    top->references.clear();  // break the cycle so both can be freed
    EXPECT_TRUE(errors.has_error());
    EXPECT_TRUE(key_failed);
    // The instances come from the top's own references and are listed before the hierarchy is
    // walked, so they survive the failure. Ports and nets come later and stay empty.
    EXPECT_EQ(netlist.instances.size(), 1u);
    EXPECT_TRUE(netlist.nets.empty());
    EXPECT_TRUE(netlist.ports.empty());
}

}  // namespace
}  // namespace tessel::test_netlist
