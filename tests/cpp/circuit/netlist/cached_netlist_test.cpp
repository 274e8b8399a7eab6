// Netlists through the netlist result cache: a hit shares the netlist and raises its warnings
// again; an edit, a clear, the warning switch or declared links each give a netlist of their own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../circuit_fixtures.hpp"
#include "circuit/netlist/cached_netlist.hpp"
#include "circuit/netlist/netlist_caches.hpp"
#include "core/error_handler.hpp"
#include "layout/reference.hpp"

namespace tessel::test_cached_netlist {
namespace {

using namespace circuit_fixtures;

const Layer metal{1, 0};

using CachedNetlistTest = circuit_fixtures::NetlistCacheTest;

// Two wires placed apart, each with terminals on its ends; the top has a terminal over nothing.
std::shared_ptr<Component> placed_wires() {
    auto top = circuit_fixtures::placed_wires(metal);
    add_terminal(*top, "lone", metal, box(5000, 5000, 5100, 5100));
    return top;
}

struct Call {
    std::shared_ptr<const CachedNetlist> netlist;
    ErrorHandler errors;
    bool shared = false;
};

Call call(const Component& top, bool report_warnings = true, bool include_virtual = true) {
    Call c;
    bool key_failed = false;
    c.netlist = cached_netlist(top, c.errors, report_warnings, include_virtual, ConnectivityOptions{}, &key_failed,
                               &c.shared);
    EXPECT_FALSE(key_failed);
    return c;
}

// What `get_netlist` itself gives for the same arguments.
Netlist built(const Component& top, ErrorHandler& errors, bool report_warnings = true) {
    Netlist netlist;
    get_netlist(netlist, top, errors, report_warnings, true, ConnectivityOptions{}, nullptr);
    return netlist;
}

void expect_same_netlist(const Netlist& a, const Netlist& b) {
    EXPECT_EQ(a.nets, b.nets);
    EXPECT_EQ(a.terminals, b.terminals);
    EXPECT_EQ(a.ports, b.ports);
    EXPECT_EQ(a.connections, b.connections);
    EXPECT_EQ(a.virtual_nets, b.virtual_nets);
    ASSERT_EQ(a.instances.size(), b.instances.size());
    for (std::size_t i = 0; i < a.instances.size(); ++i) EXPECT_EQ(a.instances[i], b.instances[i]);
}

TEST_F(CachedNetlistTest, HitSharesTheNetlistAndRaisesItsWarningsAgain) {
    auto top = placed_wires();
    const Call first = call(*top);
    ASSERT_TRUE(first.netlist);
    ErrorHandler direct;
    expect_same_netlist(first.netlist->netlist, built(*top, direct));
    EXPECT_EQ(first.errors.warnings, direct.warnings);
    ASSERT_FALSE(first.errors.warnings.empty());
    EXPECT_EQ(first.netlist->warnings, first.errors.warnings);

    const Call second = call(*top);
    EXPECT_EQ(second.netlist, first.netlist);
    EXPECT_EQ(second.errors.warnings, first.errors.warnings);
    // The derived cache takes no part in the sizes.
    EXPECT_EQ(netlist_cache_sizes(), (std::pair<uint64_t, uint64_t>{1, 1}));

    clear_netlist_caches();
    const Call cleared = call(*top);
    EXPECT_NE(cleared.netlist, first.netlist);
    expect_same_netlist(cleared.netlist->netlist, first.netlist->netlist);
}

TEST_F(CachedNetlistTest, EditsAndSwitchesGiveNetlistsOfTheirOwn) {
    auto top = placed_wires();
    const Call first = call(*top);
    const Call quiet = call(*top, false);
    EXPECT_NE(quiet.netlist, first.netlist);
    EXPECT_TRUE(quiet.errors.warnings.empty());
    EXPECT_EQ(call(*top, false).netlist, quiet.netlist);

    // A strap joining the two wires: one net of four terminals.
    add_rectangle(*top, metal, box(900, 0, 2100, 100));
    const Call joined = call(*top);
    EXPECT_NE(joined.netlist, first.netlist);
    ErrorHandler direct;
    expect_same_netlist(joined.netlist->netlist, built(*top, direct));
    EXPECT_EQ(joined.netlist->netlist.nets.size() + 1, first.netlist->netlist.nets.size());

    // A wire moved in place keeps its identity but not its placement.
    top->references[1]->origin = Vector2i{{5000, 0}};
    const Call moved = call(*top);
    EXPECT_NE(moved.netlist, joined.netlist);
    ErrorHandler again;
    expect_same_netlist(moved.netlist->netlist, built(*top, again));
}

TEST_F(CachedNetlistTest, DeclaredLinksAreReadOnEveryCallThatIncludesThem) {
    auto top = placed_wires();
    top->virtual_nets.push_back({VirtualNetMember{top->references[0], "a", 0, ""},
                                 VirtualNetMember{top->references[1], "b", 0, ""}});
    const Call first = call(*top);
    const Call second = call(*top);
    EXPECT_NE(second.netlist, first.netlist);
    ASSERT_EQ(second.netlist->netlist.virtual_nets.size(), 1u);
    top->virtual_nets.clear();
    EXPECT_TRUE(call(*top).netlist->netlist.virtual_nets.empty());

    // Without declared links taking part the netlist is shared all the same.
    top->virtual_nets.push_back({VirtualNetMember{top->references[0], "a", 0, ""}});
    const Call without = call(*top, true, false);
    EXPECT_EQ(call(*top, true, false).netlist, without.netlist);
    EXPECT_TRUE(without.netlist->netlist.virtual_nets.empty());
}

// Callers keep what they derive from a netlist only when the cache holds it, so the flag must
// follow the cache: set for a build it stored and for a hit, never for a netlist built afresh.
TEST_F(CachedNetlistTest, SharedOnlyWhenTheCacheHoldsTheNetlist) {
    auto top = placed_wires();
    const Call stored = call(*top);
    EXPECT_TRUE(stored.shared);
    const Call hit = call(*top);
    EXPECT_TRUE(hit.shared);
    EXPECT_EQ(hit.netlist, stored.netlist);

    top->virtual_nets.push_back({VirtualNetMember{top->references[0], "a", 0, ""}});
    const Call linked = call(*top);
    ASSERT_TRUE(linked.netlist);
    EXPECT_FALSE(linked.shared);
    EXPECT_NE(linked.netlist, stored.netlist);
    EXPECT_TRUE(call(*top, true, false).shared);
}

}  // namespace
}  // namespace tessel::test_cached_netlist
