// Connection warnings of a netlist: which ports a net joins, the unconnected-port sentence with
// its port descriptions, and the dangling-terminal sentence.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../layout/component_member_fixtures.hpp"
#include "../circuit_fixtures.hpp"
#include "circuit/netlist/netlist_warnings.hpp"
#include "core/error_handler.hpp"
#include "layout/reference.hpp"

namespace tessel::test_netlist_warnings {
namespace {

using circuit_fixtures::component;

// Stands in the instance field of a terminal that belongs to the component itself, where the
// placed instances use their index, 0 to 2.
constexpr uint64_t boundary = component_boundary_index;

// The empty port name goes with a false last field, which marks a terminal that belongs to no
// port.
InstanceTerminal plain(uint64_t instance, std::string terminal) {
    return InstanceTerminal{instance, std::move(terminal), std::string(), false};
}

// The port comes before the terminal here, but the struct is filled terminal first. Both are
// strings, so swapping them would still compile.
InstanceTerminal of_port(uint64_t instance, std::string port, std::string terminal) {
    return InstanceTerminal{instance, std::move(terminal), std::move(port), true};
}

// A netlist whose instances place "Wg" (planar port "A" at (1.5, -2), 3D port "F" at (2.5, 0, -1))
// at the origin and 10 units to the right, and "Pad" (no ports) at the origin.
Netlist placed_instances() {
    // Coordinates are in grid units, 100000 to one user unit, so 150000 is written as 1.5 in the
    // warnings.
    auto wg = component("Wg");
    wg->ports["A"] = component_fixtures::optical_port(150000, -200000);
    wg->ports3d["F"] = component_fixtures::port3d(250000, 0, -100000);
    auto pad = component("Pad");
    Netlist netlist;
    netlist.instances.emplace_back(wg);
    // Both instances share one component and differ only in origin. The tests refer to instances
    // by index, so the order of these insertions matters: 0 and 1 are "Wg", 2 is "Pad".
    netlist.instances.emplace_back(wg);
    // Must run before "Pad" is added, while back() is still the second "Wg". It moves that
    // instance's "A" from 1.5 to 11.5.
    netlist.instances.back().origin = {{1000000, 0}};
    netlist.instances.emplace_back(pad);
    return netlist;
}

TEST(MarkNetConnectedPorts, APortIsJoinedByAnyTerminalButItsOwnInstancesPortTerminals) {
    struct Case {
        const char* label;
        std::vector<InstanceTerminal> net;
        InstancePortNames joined;
    };
    // Two port terminals of instance 2 do not join each other, while those of instances 0 and 1
    // do. A boundary port can join "A" but gets no entry of its own in the result.
    const Case cases[] = {
        {"plain terminal of another instance", {of_port(0, "A", "t"), plain(1, "t")}, {{0, "A"}}},
        {"plain terminal of the same instance", {of_port(0, "A", "t"), plain(0, "u")}, {{0, "A"}}},
        {"port terminals of two instances", {of_port(0, "A", "t"), of_port(1, "B", "t")}, {{0, "A"}, {1, "B"}}},
        {"ports of one instance only", {of_port(2, "A", "t"), of_port(2, "B", "t")}, {}},
        {"a port terminal of the boundary", {of_port(0, "A", "t"), of_port(boundary, "P", "t")}, {{0, "A"}}},
        {"a boundary terminal", {plain(boundary, "T"), of_port(3, "A", "t")}, {{3, "A"}}},
        {"alone", {of_port(0, "A", "t")}, {}},
        {"plain terminals only", {plain(0, "t"), plain(1, "t")}, {}},
    };
    for (const Case& c : cases) {
        // Starts empty for each case because the function adds to the set it is given.
        InstancePortNames joined;
        mark_net_connected_ports(c.net, joined);
        EXPECT_EQ(joined, c.joined) << c.label;
    }
}

TEST(MarkNetConnectedPorts, AddsToWhatIsThere) {
    // Instance 5 is not in the net, so its entry survives only if the call leaves existing entries
    // alone.
    InstancePortNames joined{{5, "Z"}};
    mark_net_connected_ports({of_port(0, "A", "t"), plain(1, "t")}, joined);
    EXPECT_EQ(joined, (InstancePortNames{{0, "A"}, {5, "Z"}}));
}

TEST(InstancePortDescription, PlacedPlanarOr3DPortOrNameOnly) {
    const Netlist netlist = placed_instances();
    struct Case {
        InstancePort port;
        const char* text;
    };
    // The origin is added to the port's own position: "F" of instance 1 is at 2.5 + 10 = 12.5,
    // with y and z unchanged. "Pad" has no port "A", so that row falls back to the bare name.
    const Case cases[] = {
        {{0, "A", 1}, "'A' at (1.5, -2) from reference to 'Wg'"},
        {{1, "A", 1}, "'A' at (11.5, -2) from reference to 'Wg'"},
        {{1, "F", 1}, "'F' at (12.5, 0, -1) from reference to 'Wg'"},
        {{2, "A", 1}, "'A' from reference to 'Pad'"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        write_instance_port_description(out, netlist, c.port);
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(UnconnectedPortWarning, OnePortIsOneSentence) {
    const Netlist netlist = placed_instances();
    ErrorHandler errors;
    report_unconnected_ports({{1, "A", 1}}, {}, netlist, errors);
    EXPECT_EQ(errors.level, ErrorHandler::warning_level);
    EXPECT_EQ(errors.warnings,
              std::vector<std::string>{"Port 'A' at (11.5, -2) from reference to 'Wg' is not connected and will be "
                                       "ignored."});
}

TEST(UnconnectedPortWarning, SeveralPortsAreListedInOrderLeavingOutPortsJoinedByNets) {
    const Netlist netlist = placed_instances();
    ErrorHandler errors;
    // Joined ports are matched by instance and name together, so {0, "F"} removes one entry of
    // four. The three left call for the plural sentence, and "X", which "Pad" does not have, is
    // listed without a position.
    report_unconnected_ports({{0, "A", 1}, {0, "F", 1}, {1, "A", 1}, {2, "X", 2}}, {{0, "F"}}, netlist, errors);
    EXPECT_EQ(errors.warnings,
              std::vector<std::string>{"These ports are not connected and will be ignored: 'A' at (1.5, -2) from "
                                       "reference to 'Wg', 'A' at (11.5, -2) from reference to 'Wg', 'X' from "
                                       "reference to 'Pad'."});
}

TEST(UnconnectedPortWarning, NothingWhenAllAreJoinedOrAnErrorIsHeld) {
    const Netlist netlist = placed_instances();
    ErrorHandler quiet;
    report_unconnected_ports({{0, "A", 1}}, {{0, "A"}}, netlist, quiet);
    EXPECT_EQ(quiet.level, ErrorHandler::none);

    // An error already held suppresses the warning even though port "A" is unconnected here, and
    // the earlier message stays as it was.
    ErrorHandler failed;
    failed.error("earlier");
    report_unconnected_ports({{0, "A", 1}}, {}, netlist, failed);
    EXPECT_TRUE(failed.warnings.empty());
    EXPECT_EQ(failed.message, "earlier");
}

TEST(DanglingTerminals, ABoundaryTerminalAloneIsOneSentence) {
    Netlist netlist = placed_instances();
    // The second net has two terminals, so neither of them dangles and only "VDD" is left for the
    // singular sentence.
    netlist.nets = {{plain(boundary, "VDD")}, {plain(0, "a"), plain(1, "a")}};
    ErrorHandler errors;
    report_dangling_terminals(netlist, errors);
    EXPECT_EQ(errors.warnings,
              std::vector<std::string>{"Terminal 'VDD' from the component boundary is dangling: it forms a net with "
                                       "no other terminal."});
}

TEST(DanglingTerminals, SeveralAreListedPlainByInstanceWithTheBoundaryLast) {
    Netlist netlist = placed_instances();
    // The nets are deliberately out of order, boundary first and then instances 2 and 0, so the
    // expected text shows the sorting and not the input order.
    netlist.nets = {{plain(boundary, "B")}, {plain(2, "z")}, {plain(0, "y")}, {of_port(1, "A", "t")}};
    // A declared net with a single terminal gives no protection, so "x" is reported along with the
    // terminals from `nets`.
    netlist.virtual_nets = {{plain(0, "x")}};
    ErrorHandler errors;
    report_dangling_terminals(netlist, errors);
    // Port terminals are never dangling.
    EXPECT_EQ(errors.warnings,
              std::vector<std::string>{"These terminals are dangling, each forming a net with no other terminal: "
                                       "'x' from reference to 'Wg', 'y' from reference to 'Wg', 'z' from "
                                       "reference to 'Pad', 'B' from the component boundary."});
}

TEST(DanglingTerminals, ADeclaredNetOrANamedTerminalKeepsATerminalFromDangling) {
    struct Case {
        const char* label;
        std::vector<std::vector<InstanceTerminal>> virtual_nets;
        std::map<InstanceTerminal, std::string, InstanceTerminalLess> terminals;
    };
    const Case cases[] = {
        {"declared net of two", {{plain(0, "a"), plain(boundary, "T")}}, {}},
        // The instance terminal stands for "T", and "T" is named through it.
        {"named", {}, {{plain(0, "a"), "T"}}},
    };
    for (const Case& c : cases) {
        Netlist netlist = placed_instances();
        // Each terminal is alone in its net, so both would be reported if the declared net or the
        // name did not lift them.
        netlist.nets = {{plain(0, "a")}, {plain(boundary, "T")}};
        netlist.virtual_nets = c.virtual_nets;
        netlist.terminals = c.terminals;
        ErrorHandler errors;
        report_dangling_terminals(netlist, errors);
        EXPECT_EQ(errors.level, ErrorHandler::none) << c.label;
    }
}

TEST(DanglingTerminals, ANamedTerminalAloneInADeclaredNetOfOneStaysQuiet) {
    // A net of one in the declared nets counts one; the name in `terminals` still lifts it.
    Netlist netlist = placed_instances();
    netlist.virtual_nets = {{plain(2, "p")}};
    netlist.terminals = {{plain(2, "p"), "Q"}};
    ErrorHandler errors;
    report_dangling_terminals(netlist, errors);
    EXPECT_TRUE(errors.warnings.empty());
    // Without the name it dangles.
    netlist.terminals.clear();
    // The handler is reused. It was still empty after the first call, so the one warning comes
    // from this call.
    report_dangling_terminals(netlist, errors);
    EXPECT_EQ(errors.warnings, std::vector<std::string>{"Terminal 'p' from reference to 'Pad' is dangling: it forms "
                                                        "a net with no other terminal."});
}

}  // namespace
}  // namespace tessel::test_netlist_warnings
