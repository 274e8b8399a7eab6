// Instance numbering of a component and its virtual connections: adding, removing and listing them
// by instance, and resolving them to instance ports with the warnings that say why one is ignored.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "component_graph_fixtures.hpp"
#include "component_member_fixtures.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"

namespace tessel::test_component_instances {
namespace {

using graph_fixtures::component;

// A planar port whose specification carries `modes` modes.
std::shared_ptr<Port> port_with_modes(uint32_t modes) {
    // Only the mode count varies between ports made here. Resolving a connection compares the
    // counts of its two ends, so ports with different `modes` are enough to provoke a mismatch.
    auto spec = std::make_shared<PortSpec>("Strip", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, modes);
    return std::make_shared<Port>(Vector2i{{0, 0}}, 0.0, 0, spec, true, false);
}

// Appends a reference to `child` with a columns × rows lattice to `parent`.
std::shared_ptr<Reference> place(Component& parent, std::shared_ptr<Component> child, uint32_t columns = 1,
                                 uint32_t rows = 1) {
    // The namespace is needed: an unqualified call would select this very function, whose lattice
    // arguments have defaults, and recurse without end.
    auto reference = graph_fixtures::place(parent, std::move(child));
    reference->repetition.columns = columns;
    reference->repetition.rows = rows;
    // Spacing gives the elements distinct places, but the assertions here look only at element
    // indices, never at positions.
    reference->repetition.spacing = Vector2i{{1000, 1000}};
    return reference;
}

// Builds one end of a virtual connection. The default index 0 names the first lattice element,
// which is the only one of a 1 × 1 reference.
ReferencePort end(const std::shared_ptr<Reference>& reference, std::string port, uint64_t index = 0) {
    return ReferencePort{reference, std::move(port), index};
}

// R0 (1 × 1), R1 (2 × 3), R2 without a component, R3 (1 × 1): instances 0, 1-6 and 7.
struct Numbered {
    // Element i of `r1` is instance 1 + i, and there are 8 instances in all. Most expected numbers
    // in the tests below are derived from this layout, so adding or reordering references here
    // changes them.
    std::shared_ptr<Component> top = component("Top");
    std::shared_ptr<Component> child = component("Child");
    std::shared_ptr<Reference> r0, r1, r2, r3;

    Numbered() {
        // One child serves every case: "P1" and "P2" differ in mode count, and "F" exists only
        // among the 3D ports.
        child->set_port(port_with_modes(1), "P1");
        child->set_port(port_with_modes(2), "P2");
        child->set_port3d(component_fixtures::port3d(), "F");
        r0 = place(*top, child);
        r1 = place(*top, child, 2, 3);
        // A reference with a null component takes up a place in the list but no instance number,
        // which is why `r3` comes straight after the last element of `r1`.
        r2 = place(*top, nullptr);
        r3 = place(*top, child);
    }
};

TEST(ComponentInstances, NumberingFollowsReferencesThenElements) {
    Numbered n;
    // Both outputs start with leftover entries that match nothing in the component, to show that
    // building replaces their contents instead of adding to them.
    InstanceMap map{{{nullptr, 99}, 99}};
    std::vector<Instance> list{{n.r2, 5}};
    n.top->build_instance_maps(map, list);

    std::vector<Instance> expected{{n.r0, 0}};
    for (uint64_t i = 0; i < 6; ++i) expected.emplace_back(n.r1, i);
    expected.emplace_back(n.r3, 0);
    EXPECT_EQ(list, expected);
    // Equal sizes together with the lookups below make the map the exact inverse of the list, and
    // also prove that the leftover entry is gone.
    ASSERT_EQ(map.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(map.at({expected[i].first.get(), expected[i].second}), i);
    EXPECT_FALSE(map.contains({n.r2.get(), 0}));
}

TEST(ComponentInstances, ReferenceListedTwiceKeepsItsFirstIndicesInTheMap) {
    auto top = component("Top");
    auto child = component("Child");
    // The two elements of `twice` are instances 0 and 1 and `other` is 2. Listing `twice` again
    // adds instances 3 and 4 for the same two elements.
    auto twice = place(*top, child, 2);
    auto other = place(*top, child);
    top->references.push_back(twice);
    top->references.push_back(nullptr);  // a null entry has no instances

    InstanceMap map;
    std::vector<Instance> list;
    top->build_instance_maps(map, list);
    EXPECT_EQ(list, (std::vector<Instance>{{twice, 0}, {twice, 1}, {other, 0}, {twice, 0}, {twice, 1}}));
    // Five list entries share three keys, because a key is a reference and an element index, and
    // the second occurrence repeats both.
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at({twice.get(), 1}), 1u);
    EXPECT_EQ(map.at({other.get(), 0}), 2u);

    // By-instance operations address the second occurrence through the list order as well.
    ErrorHandler errors;
    // Instance 4 is element 1 of the second occurrence. The stored end holds just the reference
    // and the element, so the occurrence is lost and listing it later answers with instance 1.
    ASSERT_TRUE(top->add_virtual_connection_by_instance({4, "A"}, {2, "B"}, errors));
    EXPECT_EQ(top->virtual_connections.back().end0, end(twice, "A", 1));
    // Listing maps the reference back to its first indices.
    EXPECT_EQ(top->virtual_connections_by_instance(),
              (std::vector<std::pair<InstanceEnd, InstanceEnd>>{{{1, "A"}, {2, "B"}}}));
}

TEST(ComponentInstances, RemoveVirtualConnectionTakesEveryConnectionAtThePort) {
    Numbered n;
    // A port is matched by reference, name and element index together. Each kept connection comes
    // close to `port` but differs from it in one of these at the `r1` end.
    const ReferencePort port = end(n.r1, "P1", 2);
    const VirtualConnection kept0{end(n.r0, "P1"), end(n.r1, "P1", 3)};
    const VirtualConnection kept1{end(n.r1, "P2", 2), end(n.r3, "P1")};  // same element, other port
    // The port appears as first end, as second end and in a repeated connection, so three of the
    // five must go while the two kept ones stay in order.
    n.top->virtual_connections = {{port, end(n.r0, "P1")}, kept0, {end(n.r3, "P1"), port}, kept1,
                                  {port, end(n.r0, "P1")}};
    EXPECT_TRUE(n.top->remove_virtual_connection(port));
    ASSERT_EQ(n.top->virtual_connections.size(), 2u);
    EXPECT_EQ(n.top->virtual_connections[0].end1, kept0.end1);
    EXPECT_EQ(n.top->virtual_connections[1].end0, kept1.end0);
    // Nothing at the port is left, so a repeated call answers false and leaves the list as it was.
    EXPECT_FALSE(n.top->remove_virtual_connection(port));
    EXPECT_EQ(n.top->virtual_connections.size(), 2u);
}

TEST(ComponentInstances, AddByInstanceStoresTheInstancesEnds) {
    Numbered n;
    ErrorHandler errors;
    // Port names are not looked at when adding.
    ASSERT_TRUE(n.top->add_virtual_connection_by_instance({7, "P1"}, {4, "nowhere"}, errors));
    EXPECT_EQ(errors.level, ErrorHandler::none);
    ASSERT_EQ(n.top->virtual_connections.size(), 1u);
    const VirtualConnection& added = n.top->virtual_connections[0];
    EXPECT_EQ(added.end0, end(n.r3, "P1", 0));
    // `r1` starts at instance 1, so instance 4 is its element 4 - 1 = 3.
    EXPECT_EQ(added.end1, end(n.r1, "nowhere", 3));
    // Removal matches the stored name as well, without asking whether the child has such a port.
    EXPECT_TRUE(n.top->remove_virtual_connection_by_instance(4, "nowhere"));
    EXPECT_TRUE(n.top->virtual_connections.empty());
}

TEST(ComponentInstances, AddByInstanceOutOfRangeWarnsAndAddsNothing) {
    struct Case {
        uint64_t first;
        uint64_t second;
        const char* warning;
    };
    // With 8 instances the valid numbers are 0 to 7, so 8 is the first one outside. It is tried at
    // either end, and the largest 64-bit value checks that the range test does not wrap around.
    const Case cases[] = {
        {8, 0, "Virtual connection between instances 8 and 0 is invalid for component with 8 valid instances."},
        {0, 8, "Virtual connection between instances 0 and 8 is invalid for component with 8 valid instances."},
        {18446744073709551615u, 3,
         "Virtual connection between instances 18446744073709551615 and 3 is invalid for component with 8 valid "
         "instances."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        // A fresh component and handler for each case let the warning list be compared as a whole.
        Numbered n;
        ErrorHandler errors;
        EXPECT_FALSE(n.top->add_virtual_connection_by_instance({c.first, "P1"}, {c.second, "P1"}, errors));
        EXPECT_EQ(errors.level, ErrorHandler::warning_level);
        EXPECT_EQ(errors.warnings, std::vector<std::string>{c.warning});
        EXPECT_TRUE(n.top->virtual_connections.empty());
    }

    Numbered n;
    // A handler that already holds an error gets no warning added and keeps its message, yet the
    // call still fails.
    ErrorHandler holding;
    holding.error("earlier");
    EXPECT_FALSE(n.top->add_virtual_connection_by_instance({0, "P1"}, {8, "P1"}, holding));
    EXPECT_TRUE(holding.warnings.empty());
    EXPECT_EQ(holding.message, "earlier");
}

TEST(ComponentInstances, RemoveByInstancePastTheInstancesChangesNothing) {
    Numbered n;
    // The connection joins instances 7 and 0. The two failing calls use a number past the last
    // instance and an existing instance with another port name. The last call then removes it
    // through its first end.
    n.top->virtual_connections = {{end(n.r3, "P1"), end(n.r0, "P1")}};
    EXPECT_FALSE(n.top->remove_virtual_connection_by_instance(8, "P1"));
    EXPECT_FALSE(n.top->remove_virtual_connection_by_instance(0, "P2"));
    EXPECT_EQ(n.top->virtual_connections.size(), 1u);
    EXPECT_TRUE(n.top->remove_virtual_connection_by_instance(7, "P1"));
}

TEST(ComponentInstances, ListingByInstanceNeedsBothEndsToBeInstances) {
    Numbered n;
    // This reference shares the child but is not in the list of `top`, so it shows that ends are
    // recognised by the reference object and not by the component it places.
    auto outside = std::make_shared<Reference>(n.child);
    // Four of the six connections have a first end that is no instance. They are left out of the
    // listing without an error, and the others keep their stored order.
    n.top->virtual_connections = {
        {end(n.r1, "missing", 5), end(n.r0, "P1")},  // port names are not looked up
        {end(outside, "P1"), end(n.r0, "P1")},       // not a reference of the component
        {end(n.r2, "P1"), end(n.r0, "P1")},          // no component, no instances
        {end(n.r1, "P1", 6), end(n.r0, "P1")},       // element past the lattice
        {end(nullptr, "P1"), end(n.r0, "P1")},       // no reference
        {end(n.r3, "P2"), end(n.r1, "P1", 2)},
    };
    // Element 5 of `r1` is instance 1 + 5 = 6, and element 2 is 1 + 2 = 3. `r3` is instance 7.
    EXPECT_EQ(n.top->virtual_connections_by_instance(),
              (std::vector<std::pair<InstanceEnd, InstanceEnd>>{{{6, "missing"}, {0, "P1"}}, {{7, "P2"}, {3, "P1"}}}));
}

TEST(ComponentInstances, ResolvingGivesInstancePortsWithTheirModes) {
    Numbered n;
    InstanceMap map;
    std::vector<Instance> list;
    // Resolving needs only the map. The list is filled because the two are built together.
    n.top->build_instance_maps(map, list);
    struct Case {
        VirtualConnection connection;
        InstancePort first;
        InstancePort second;
    };
    // In each case both ends have equal mode counts, which resolving requires. In the first,
    // element 4 of `r1` gives instance 1 + 4 = 5.
    const Case cases[] = {
        {{end(n.r1, "P2", 4), end(n.r3, "P2")}, {5, "P2", 2}, {7, "P2", 2}},
        // A name held only by a 3D port resolves through the 3D ports (a Gaussian mode: one mode).
        {{end(n.r0, "F"), end(n.r1, "P1", 5)}, {0, "F", 1}, {6, "P1", 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.port_name);
        InstancePort first;
        InstancePort second;
        ErrorHandler errors;
        EXPECT_TRUE(Component::resolve_virtual_connection(c.connection, map, first, second, true, errors));
        EXPECT_EQ(errors.level, ErrorHandler::none);
        EXPECT_EQ(std::tie(first.instance, first.port_name, first.num_modes),
                  std::tie(c.first.instance, c.first.port_name, c.first.num_modes));
        EXPECT_EQ(std::tie(second.instance, second.port_name, second.num_modes),
                  std::tie(c.second.instance, c.second.port_name, c.second.num_modes));
    }
}

TEST(ComponentInstances, UnresolvableConnectionsAreReportedAndExplained) {
    Numbered n;
    // Placed after `r3`, so the numbers of the earlier references do not move. The 2 × 1 lattice
    // has elements 0 and 1 only, which makes index 5 invalid below.
    auto pair = place(*n.top, n.child, 2, 1);  // instances 8 and 9
    auto outside = std::make_shared<Reference>(n.child);
    struct Case {
        VirtualConnection connection;
        const char* warning;
    };
    // The cases cover the three reasons for refusal: an end that is no instance, a port name the
    // child lacks, and ports whose mode counts differ. Messages give the element number for `pair`
    // and omit it for the single references. A null reference and one without a component both
    // show an empty name.
    const Case cases[] = {
        {{end(outside, "P1"), end(n.r0, "P1")},
         "Virtual connection to reference to 'Child' ignored (invalid reference)."},
        {{end(n.r0, "P1"), end(pair, "P1", 5)},
         "Virtual connection to reference #5 to 'Child' ignored (invalid reference)."},
        {{end(n.r2, "P1"), end(n.r0, "P1")}, "Virtual connection to reference to '' ignored (invalid reference)."},
        {{end(nullptr, "P1"), end(n.r0, "P1")}, "Virtual connection to reference to '' ignored (invalid reference)."},
        {{end(pair, "Q", 1), end(n.r0, "P1")},
         "Virtual connection to reference #1 to 'Child' at port 'Q' ignored (port not found)."},
        {{end(n.r0, "P1"), end(n.r3, "Q")},
         "Virtual connection to reference to 'Child' at port 'Q' ignored (port not found)."},
        {{end(pair, "P1", 1), end(n.r3, "P2")},
         "Virtual connection between reference #1 to 'Child' at port 'P1' and reference to 'Child' at port 'P2' "
         "ignored (ports with different numbers of modes)."},
    };
    InstanceMap map;
    std::vector<Instance> list;
    n.top->build_instance_maps(map, list);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        InstancePort first;
        InstancePort second;
        // With warnings switched off the answer is still false, but the handler must stay
        // untouched.
        ErrorHandler quiet;
        EXPECT_FALSE(Component::resolve_virtual_connection(c.connection, map, first, second, false, quiet));
        EXPECT_EQ(quiet.level, ErrorHandler::none);
        ErrorHandler errors;
        EXPECT_FALSE(Component::resolve_virtual_connection(c.connection, map, first, second, true, errors));
        EXPECT_EQ(errors.warnings, std::vector<std::string>{c.warning});
    }

    // The report lists exactly the unresolvable connections, in stored order.
    const VirtualConnection good{end(pair, "P2", 1), end(n.r1, "P2", 5)};
    // A valid connection stands before and after the bad ones, so a report that stops early or
    // includes too much would be noticed. Both of its ends are "P2" ports with two modes.
    n.top->virtual_connections = {good};
    for (const Case& c : cases) n.top->virtual_connections.push_back(c.connection);
    n.top->virtual_connections.push_back(good);
    const std::vector<VirtualConnection> invalid = n.top->invalid_virtual_connections();
    ASSERT_EQ(invalid.size(), std::size(cases));
    for (std::size_t i = 0; i < invalid.size(); ++i) {
        EXPECT_EQ(invalid[i].end0, cases[i].connection.end0);
        EXPECT_EQ(invalid[i].end1, cases[i].connection.end1);
    }
}

TEST(ComponentInstances, ResolvingAnEndStopsAtItsFirstFailure) {
    Numbered n;
    InstanceMap map;
    std::vector<Instance> list;
    n.top->build_instance_maps(map, list);
    InstancePort out;
    ErrorHandler errors;
    // Element 1 of `r1` is instance 1 + 1 = 2. Success adds no warning, so the same handler can be
    // used for the failing call below.
    EXPECT_TRUE(resolve_virtual_connection_end(end(n.r1, "F", 1), map, out, true, errors));
    EXPECT_EQ(out.instance, 2u);
    // The second end is not looked at once the first fails.
    InstancePort first;
    InstancePort second;
    // Both port names are unknown, so a second warning, about 'R', would appear if the other end
    // were still examined.
    EXPECT_FALSE(Component::resolve_virtual_connection({end(n.r0, "Q"), end(n.r0, "R")}, map, first, second, true,
                                                       errors));
    EXPECT_EQ(errors.warnings, std::vector<std::string>{
                                   "Virtual connection to reference to 'Child' at port 'Q' ignored (port not found)."});
}

// Lattices far too large to list: the by-instance operations count through them instead.
TEST(ComponentInstances, HugeLatticesAreAddressedWithoutListingThem) {
    auto top = component("Top");
    auto child = component("Child");
    child->set_port(port_with_modes(1), "P");
    const uint32_t most = std::numeric_limits<uint32_t>::max();
    auto first = place(*top, child, most, most);
    auto second = place(*top, child, most, most);
    // The cast must come before the product: in 32 bits it would wrap to 1. The true value, 2^64 -
    // 2^33 + 1, still fits in 64 bits, but the sum for two references does not.
    const uint64_t per_reference = uint64_t(most) * most;
    // With the count held at 2^64 - 1, the highest number that can be addressed is one less, 2^64
    // - 2.
    const uint64_t last = std::numeric_limits<uint64_t>::max() - 1;  // the count saturates at 2^64 - 1

    ErrorHandler errors;
    // The first end is the very last element of `first`, and the second end lies inside `second`,
    // so the count has to cross from one reference to the next.
    ASSERT_TRUE(top->add_virtual_connection_by_instance({per_reference - 1, "P"}, {last, "P"}, errors));
    EXPECT_EQ(top->virtual_connections[0].end0, end(first, "P", per_reference - 1));
    // The index is (2^64 - 2) - (2^64 - 2^33 + 1) = 2^33 - 3, well inside the lattice of `second`.
    EXPECT_EQ(top->virtual_connections[0].end1, end(second, "P", last - per_reference));
    EXPECT_EQ(top->virtual_connections_by_instance(),
              (std::vector<std::pair<InstanceEnd, InstanceEnd>>{{{per_reference - 1, "P"}, {last, "P"}}}));
    // Checking for invalid connections also has to work without building the instance list, which
    // could not be held in memory here.
    EXPECT_TRUE(top->invalid_virtual_connections().empty());
    EXPECT_TRUE(top->remove_virtual_connection_by_instance(last, "P"));
    // `last + 1` equals the saturated count and is therefore the first number out of range, so the
    // warning shows the same value as instance and as count.
    EXPECT_FALSE(top->add_virtual_connection_by_instance({last + 1, "P"}, {0, "P"}, errors));
    EXPECT_EQ(errors.warnings, std::vector<std::string>{"Virtual connection between instances 18446744073709551615 "
                                                        "and 0 is invalid for component with 18446744073709551615 "
                                                        "valid instances."});
}

}  // namespace
}  // namespace tessel::test_component_instances
