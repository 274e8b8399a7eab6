// Declared nets of a component: members checked when a net is added, nets removed by member, by
// detaching a member and by instance, and the texts that describe a terminal in netlist messages.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "component_graph_fixtures.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"

namespace tessel::test_component_virtual_nets {
namespace {

using graph_fixtures::component;
using Net = std::vector<VirtualNetMember>;

// A port whose specification has the named path profiles, one terminal each.
std::shared_ptr<Port> port_with_terminals(std::vector<std::string> names) {
    // Every profile gets its own offset: for names A and B the sum runs to 2000 and then 4000. The
    // names are moved out of the vector, which is safe to empty because the parameter is taken by
    // value.
    ProfileMap profiles;
    int64_t offset = 0;
    for (std::string& name : names) profiles.emplace(std::move(name), PathProfile{1000, offset += 2000, Layer{1, 0}});
    auto spec = std::make_shared<PortSpec>("Pads", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1, 0,
                                           Polarization::none, 1.0, std::move(profiles));
    return std::make_shared<Port>(Vector2i{{0, 0}}, 0.0, 0, spec, true, false);
}

// A null reference is what marks a member as lying on the component's own boundary, and its index
// stays 0. With `port` left out the member is a plain terminal; with it, a terminal of that port
// of the component.
VirtualNetMember boundary(std::string terminal, std::string port = {}) {
    return VirtualNetMember{nullptr, std::move(terminal), 0, std::move(port)};
}

// `index` selects one element of the reference's repetition, counted from 0, so it stays 0 for a
// reference placed once. An empty `port` again means a plain terminal.
VirtualNetMember at(const std::shared_ptr<Reference>& reference, std::string terminal, uint64_t index = 0,
                    std::string port = {}) {
    return VirtualNetMember{reference, std::move(terminal), index, std::move(port)};
}

// "Top" with ports E (terminals A, B) and a plain port; it places "Pad" (port P with terminal T)
// as `single` and as a 2 × 1 `pair`, and a reference without a component as `empty`.
struct Nets {
    std::shared_ptr<Component> top = component("Top");
    std::shared_ptr<Component> pad = component("Pad");
    std::shared_ptr<Reference> single, pair, empty;

    // The order of the three placements matters, since instance numbers follow it: `single` comes
    // first, then the two elements of `pair`. A reference added ahead of them would shift the
    // numbers that the removal by instance relies on.
    Nets() {
        top->set_port(port_with_terminals({"A", "B"}), "E");
        pad->set_port(port_with_terminals({"T"}), "P");
        single = graph_fixtures::place(*top, pad);
        pair = graph_fixtures::place(*top, pad);
        // Two columns give the pair the valid element indices 0 and 1, so index 2 is the first one
        // out of range.
        pair->repetition.columns = 2;
        empty = graph_fixtures::place(*top, nullptr);
    }
};

TEST(ComponentVirtualNets, AddStoresCheckedNetsInOrder) {
    Nets n;
    ErrorHandler errors;
    // One net mixes the four forms of member: a plain boundary terminal, a port terminal on the
    // second element of a repetition, a plain terminal of a reference and a boundary terminal
    // owned by a port of "Top".
    const Net first{boundary("VDD"), at(n.pair, "T", 1, "P"), at(n.single, "T"), boundary("B", "E")};
    // A reference without a component takes any terminal; a member may be in several nets.
    const Net second{at(n.empty, "anything"), at(n.single, "T"), boundary("VDD")};
    ASSERT_TRUE(n.top->add_virtual_net(first, errors));
    ASSERT_TRUE(n.top->add_virtual_net(second, errors));
    EXPECT_EQ(errors.level, ErrorHandler::none);
    // Comparing whole vectors pins both the order of the nets and the order of members within
    // them, so storing them sorted or merging the two nets through their common members would fail
    // here.
    EXPECT_EQ(n.top->virtual_nets, (std::vector<Net>{first, second}));
}

TEST(ComponentVirtualNets, AddRefusesBadMembersWithTheirMessages) {
    // The net is made by a function rather than stored, because its members must point at the
    // references of the `Nets` object built anew for every case. The lambdas capture nothing,
    // which lets them convert to a plain function pointer.
    struct Case {
        const char* message;
        Net (*net)(const Nets&);
    };
    // Apart from the cases about size, each net has two or more members, so the count check cannot
    // hide the message under test. The index case uses elements 1 and 2 of a two-element pair: 1
    // passes and 2 is refused.
    const Case cases[] = {
        {"A net must join at least two terminals.", [](const Nets&) { return Net{boundary("VDD")}; }},
        {"A net must join at least two terminals.", [](const Nets&) { return Net{}; }},
        {"A terminal name may not be empty.",
         [](const Nets& n) { return Net{at(n.single, "T"), at(n.pair, "", 0, "P")}; }},
        {"Each Reference in a net must already be added to this component.",
         [](const Nets& n) { return Net{boundary("VDD"), at(std::make_shared<Reference>(n.pad), "T")}; }},
        {"A net terminal repetition index is out of range.",
         [](const Nets& n) { return Net{at(n.pair, "T", 1), at(n.pair, "T", 2)}; }},
        {"Component 'Pad' has no port 'Q'.",
         [](const Nets& n) { return Net{boundary("VDD"), at(n.single, "T", 0, "Q")}; }},
        {"Port 'P' has no terminal 'X'.",
         [](const Nets& n) { return Net{boundary("VDD"), at(n.single, "X", 0, "P")}; }},
        {"Component 'Top' has no port 'P'.", [](const Nets&) { return Net{boundary("VDD"), boundary("T", "P")}; }},
        {"Port 'E' has no terminal 'T'.", [](const Nets&) { return Net{boundary("VDD"), boundary("T", "E")}; }},
        {"A boundary terminal name may not contain the group separator control character (\\x1d).",
         [](const Nets&) { return Net{boundary("VDD"), boundary("a\x1d" "b")}; }},
        {"A component boundary terminal cannot have a repetition index.",
         [](const Nets&) { return Net{boundary("VDD"), VirtualNetMember{nullptr, "GND", 1, ""}}; }},
        {"A net may not contain duplicate terminals.",
         [](const Nets& n) { return Net{boundary("VDD"), at(n.single, "T"), boundary("VDD")}; }},
        {"A net may not contain duplicate terminals.",
         [](const Nets& n) { return Net{at(n.pair, "T", 1, "P"), at(n.pair, "T", 1, "P")}; }},
        // The members are checked in order: the first failure decides.
        {"Port 'P' has no terminal 'X'.",
         [](const Nets& n) { return Net{at(n.single, "X", 0, "P"), boundary("VDD"), boundary("VDD")}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Nets n;
        const Net kept{boundary("VDD"), boundary("GND")};
        // The list is filled directly, without the checks of `add_virtual_net`, so that the last
        // expectation can show that a refused net leaves the existing ones as they were.
        n.top->virtual_nets = {kept};
        ErrorHandler errors;
        EXPECT_FALSE(n.top->add_virtual_net(c.net(n), errors));
        EXPECT_EQ(errors.level, ErrorHandler::error_level);
        // The level alone would not tell which check refused the net; the exact text does.
        EXPECT_EQ(errors.message, c.message);
        EXPECT_EQ(n.top->virtual_nets, std::vector<Net>{kept});
    }
}

TEST(ComponentVirtualNets, DistinctMembersOfOneTerminalName) {
    // A plain terminal T and the terminal T of port P are different members, as are the elements
    // of a lattice and a boundary terminal of the same name.
    Nets n;
    ErrorHandler errors;
    // Four members named T are accepted together because they differ in port, element or
    // reference. "Pad" declares T only under port P, yet the plain T of the same reference is
    // accepted beside it.
    ASSERT_TRUE(n.top->add_virtual_net(
        {at(n.pair, "T", 0), at(n.pair, "T", 0, "P"), at(n.pair, "T", 1), boundary("T")}, errors));
    const Net plain{at(n.single, "T"), boundary("X")};
    const Net owned{at(n.single, "T", 0, "P"), boundary("Y")};
    // Assigning the list replaces the net added above. The two new nets hold members equal in
    // reference, name and element, so only the port can decide which of them the next removal
    // takes.
    n.top->virtual_nets = {plain, owned};
    EXPECT_TRUE(n.top->remove_virtual_net(at(n.single, "T", 0, "P")));
    EXPECT_EQ(n.top->virtual_nets, std::vector<Net>{plain});
    // A boundary member matches only members without a reference and at element 0.
    EXPECT_FALSE(n.top->remove_virtual_net(VirtualNetMember{nullptr, "X", 1, ""}));
    // This lookup and the one before it each differ from the stored boundary member X in one
    // respect, the element index or the reference. They have to come before the matching removal,
    // which empties the list.
    EXPECT_FALSE(n.top->remove_virtual_net(at(n.single, "X")));
    EXPECT_TRUE(n.top->remove_virtual_net(boundary("X")));
    EXPECT_TRUE(n.top->virtual_nets.empty());
}

TEST(ComponentVirtualNets, RemoveNetTakesEveryNetHoldingTheMember) {
    Nets n;
    const VirtualNetMember shared = at(n.pair, "T", 1);
    const Net other{boundary("A"), boundary("B")};
    // The member sits first in one net and last in another, with an unrelated net between them.
    // Removing it must therefore search whole nets and carry on after the first match.
    n.top->virtual_nets = {{shared, boundary("VDD")}, other, {boundary("GND"), at(n.single, "T"), shared}};
    EXPECT_TRUE(n.top->remove_virtual_net(shared));
    EXPECT_EQ(n.top->virtual_nets, std::vector<Net>{other});
    // With no holder left the call returns false and changes nothing, so the result tells whether
    // a net was removed.
    EXPECT_FALSE(n.top->remove_virtual_net(shared));
    EXPECT_EQ(n.top->virtual_nets, std::vector<Net>{other});
}

TEST(ComponentVirtualNets, RemoveMemberDetachesItAndDropsShortNets) {
    Nets n;
    const VirtualNetMember shared = at(n.pair, "T", 1);
    const Net short_net{boundary("lonely")};  // goes as the walk passes it
    // The first net shrinks to VDD alone and is dropped. The last one holds the member twice,
    // which `add_virtual_net` would refuse, hence the direct assignment; it loses both copies,
    // keeps two members and stays.
    n.top->virtual_nets = {{shared, boundary("VDD")},
                           short_net,
                           {boundary("GND"), shared, at(n.single, "T"), shared}};
    EXPECT_TRUE(n.top->remove_virtual_net_member(shared));
    EXPECT_EQ(n.top->virtual_nets, (std::vector<Net>{{boundary("GND"), at(n.single, "T")}}));
    EXPECT_FALSE(n.top->remove_virtual_net_member(shared));

    // A short net left over is dropped without making the result true.
    n.top->virtual_nets.push_back(short_net);
    // The result reports whether the member was found, not whether the list changed: here nothing
    // matches, yet the list goes from two nets to one.
    EXPECT_FALSE(n.top->remove_virtual_net_member(boundary("absent")));
    EXPECT_EQ(n.top->virtual_nets, (std::vector<Net>{{boundary("GND"), at(n.single, "T")}}));
}

TEST(ComponentVirtualNets, RemoveByInstanceMapsTheInstanceToItsMember) {
    // Instances: single is 0, the pair's elements 1 and 2; the reference without a component has none.
    Nets n;
    const Net first{at(n.pair, "T", 1, "P"), boundary("VDD")};
    const Net second{at(n.pair, "T", 1), boundary("GND")};
    // Both nets name element 1 of the pair and differ in the port, so a removal that ignored the
    // port would take both at once.
    n.top->virtual_nets = {first, second};

    // Instances run from 0 to 2, so 3 is the first number past the end. The reference without a
    // component does not take it up.
    EXPECT_FALSE(n.top->remove_virtual_net_by_instance(3, "T", "P"));
    // The net `first` does hold a boundary terminal VDD, but the largest index does not lead to
    // it.
    EXPECT_FALSE(n.top->remove_virtual_net_by_instance(~uint64_t(0), "VDD", ""));
    EXPECT_FALSE(n.top->remove_virtual_net_by_instance(1, "T", "P"));  // element 0, not 1
    EXPECT_EQ(n.top->virtual_nets, (std::vector<Net>{first, second}));
    // Instance 2 less the one instance taken by `single` leaves element 1 of the pair, the element
    // in `first`.
    EXPECT_TRUE(n.top->remove_virtual_net_by_instance(2, "T", "P"));
    EXPECT_EQ(n.top->virtual_nets, std::vector<Net>{second});
    EXPECT_TRUE(n.top->remove_virtual_net_by_instance(2, "T", ""));
    EXPECT_TRUE(n.top->virtual_nets.empty());
}

TEST(ComponentVirtualNets, TerminalDescriptions) {
    auto top = component("Top");
    // Placement order gives the instance numbers: A is 0, B is 1, the two C are 2 and 3, and the
    // empty reference placed next is 4.
    for (const char* name : {"A", "B", "C", "C"}) graph_fixtures::place(*top, component(name));
    graph_fixtures::place(*top, nullptr);
    struct Case {
        TerminalReference terminal;
        const char* text;
    };
    // Index 4 is a reference without a component and still gets its "from reference to" part, with
    // an empty name. Index 5 is past the end, so that part is left out altogether.
    const Case cases[] = {
        {{3, "T", "P"}, "'T' of port 'P' from reference to 'C'"},
        {{0, "T", ""}, "'T' from reference to 'A'"},
        {{component_boundary_index, "VDD", ""}, "'VDD' from component 'Top'"},
        {{component_boundary_index, "T", "E"}, "'T' of port 'E' from component 'Top'"},
        {{4, "T", ""}, "'T' from reference to ''"},
        {{5, "T", "P"}, "'T' of port 'P'"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        write_terminal_description(out, *top, c.terminal);
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(ComponentVirtualNets, NetMemberDescriptions) {
    // The position in this vector is the instance number, so 0 and 1 are valid and 2 is one past
    // the end.
    std::vector<Reference> instances{Reference(component("A")), Reference(component("B"))};
    struct Case {
        NetTerminalKey terminal;
        const char* text;
    };
    // The last field decides whether the port is written, whatever the port string holds. The
    // function gets the instances but no component, so its boundary text names none, unlike that
    // of `write_terminal_description`.
    const Case cases[] = {
        {{1, "T", "P", true}, "'T' of port 'P' from reference to 'B'"},
        {{0, "T", "", false}, "'T' from reference to 'A'"},
        {{0, "T", "", true}, "'T' of port '' from reference to 'A'"},  // a port name present, though empty
        {{0, "T", "ignored", false}, "'T' from reference to 'A'"},
        {{component_boundary_index, "VDD", "", false}, "'VDD' from the component boundary"},
        {{2, "T", "", false}, "'T'"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        write_net_member_description(out, instances, c.terminal);
        EXPECT_EQ(out.str(), c.text);
    }
}

}  // namespace
}  // namespace tessel::test_component_virtual_nets
