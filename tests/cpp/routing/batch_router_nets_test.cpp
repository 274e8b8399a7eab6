// Acceptance of nets by the batch router: duplicate ends, resolution of reference ports, the
// axis-aligned port test, key numbering and the key index.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "routing/batch_router.hpp"
#include "routing/optical_router.hpp"
#include "routing_fixtures.hpp"

namespace tessel::test_batch_router_nets {
namespace {

using test_support::end;
using test_support::place;

// Expected texts, compared whole with the handler's message, so a rewording in the router must be
// repeated here. When several faults meet in one net, the tests below fix which text wins:
// duplicate first, then the source's resolution failure before the target's, and the source's axis
// before the target's.
const char* const duplicate_message = "Reference port may only appear in one routed net.";
const char* const null_message = "Reference port must reference a valid device instance.";
const char* const range_message = "Reference port repetition index is out of range.";
const char* const source_axis_message = "Optical routing currently requires axis-aligned source port orientations.";
const char* const target_axis_message = "Optical routing currently requires axis-aligned target port orientations.";

// A device whose port "p<i>" sits at (0, 1000 i) with the i-th direction, exactly as given.
std::shared_ptr<Component> device(const std::vector<double>& directions) {
    auto component = std::make_shared<Component>("device", std::make_shared<Technology>());
    auto spec = std::make_shared<PortSpec>("Strip", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1);
    for (std::size_t i = 0; i < directions.size(); ++i) {
        auto port = std::make_shared<Port>(Vector2i{{0, 0}}, directions[i], 0, spec, true, false);
        // The port is built at the origin and then moved, so ports of one device differ in
        // position as well as name: "p2" lands at (0, 2000).
        port->center = Vector2i{{0, int64_t(i) * 1000}};
        component->ports["p" + std::to_string(i)] = port;
    }
    return component;
}

// The batch router takes the address of the router beside it. Members are initialised in
// declaration order and destroyed in reverse, so `router` has to stay declared first.
struct Fixture {
    OpticalRouter router;
    BatchRouter batch{&router, 0, 0, 0.0, nullptr, nullptr};
};

TEST(BatchRouterNets, ConstructionKeepsTheSettings) {
    OpticalRouter router;
    int calls = 0;
    // The callback adds up the `routed` field and does not count calls, so the single report
    // below, with 3 routed of 4, must leave `calls` at 3.
    BatchRouter batch(&router, -1, 7, 2.5, nullptr, [&](const BatchRouterProgress& p) { calls += p.routed; });
    EXPECT_EQ(batch.router, &router);
    EXPECT_EQ(batch.crossing_limit, -1);
    EXPECT_EQ(batch.max_reroute_rounds, 7);
    EXPECT_EQ(batch.reroute_history_cost, 2.5);
    EXPECT_FALSE(batch.s_bend_factory);
    batch.progress(BatchRouterProgress{1, 3, 4, 1, false});
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(batch.nets.empty());
    EXPECT_TRUE(batch.net_index.empty());
    EXPECT_EQ(batch.next_key, 0u);
    EXPECT_FALSE(batch.ports_adjusted);
}

TEST(BatchRouterNets, AcceptedNetHoldsResolvedPortsAndZeroedBookkeeping) {
    Fixture f;
    // Three elements of one reference, so two ends can share the reference and differ in element
    // index. Elements 0 and 2 are used to show that the index picks the copy.
    auto array = place(device({0, 180}), Vector2i{{500, 0}}, 3);
    ErrorHandler errors;
    f.batch.add_net(end(array, "p0", 0), end(array, "p1", 2), errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    ASSERT_EQ(f.batch.nets.size(), 1u);
    const BatchRouterNet& net = f.batch.nets[0];
    EXPECT_EQ(net.key, 0u);
    EXPECT_EQ(f.batch.next_key, 1u);
    EXPECT_TRUE(net.ends[0] == end(array, "p0", 0));
    EXPECT_TRUE(net.ends[1] == end(array, "p1", 2));
    // The ports are the placed copies of the named element.
    EXPECT_EQ(net.ports[0], array->get_port("p0")[0]);
    EXPECT_EQ(net.ports[1], array->get_port("p1")[2]);
    // Port "p1" is at (0, 1000) in the device, the reference adds 500 in x, and element 2 adds a
    // further 20000, which gives (20500, 1000).
    EXPECT_EQ(net.ports[1].center, (Vector2i{{500 + 20000, 1000}}));
    // Until something adjusts them, the ports used for routing equal the resolved ones.
    EXPECT_EQ(net.route_ports[0], net.ports[0]);
    EXPECT_EQ(net.route_ports[1], net.ports[1]);
    for (int e = 0; e < 2; ++e) {
        EXPECT_EQ(net.instance_boxes[e], (Box<int64_t, 2>{}));
        EXPECT_EQ(net.access_rects[e], (Box<int64_t, 2>{}));
        EXPECT_EQ(net.saved_access_rects[e], (Box<int64_t, 2>{}));
        EXPECT_EQ(net.access_cell_boxes[e], CellBox{});
        EXPECT_EQ(net.saved_access_cell_boxes[e], CellBox{});
        EXPECT_TRUE(net.access_cells[e].empty());
        EXPECT_EQ(net.access_cell_counts[e], 0);
        EXPECT_EQ(net.saved_access_cell_counts[e], 0);
    }
    EXPECT_TRUE(net.message.empty());
}

TEST(BatchRouterNets, DuplicateEndsAreRejectedBeforeResolution) {
    auto component = device({0, 180, 90, 270});
    auto a = place(component);
    auto twin = place(component);  // placed exactly like `a`, another object
    auto array = place(component, Vector2i{}, 2);
    Fixture f;
    // One handler serves all three calls. The size check shows that two nets got in, and the
    // message is left by the third.
    ErrorHandler setup;
    f.batch.add_net(end(a, "p0"), end(a, "p1"), setup);
    // An end is identified by its reference object, port name and element index, not by where it
    // lies: `twin` has the same geometry as `a`, yet its "p0" is still free.
    f.batch.add_net(end(twin, "p0"), end(array, "p0", 0), setup);  // another object, another end
    f.batch.add_net(end(array, "p0", 1), end(nullptr, "p0"), setup);
    ASSERT_EQ(f.batch.nets.size(), 2u);  // the null end was refused
    ASSERT_EQ(setup.message, null_message);
    // Accepting a net would empty the index and clear this flag. Both are set up here so that the
    // checks in the loop can tell a rejection that touches nothing from one that does part of the
    // work.
    f.batch.ports_adjusted = true;
    f.batch.reindex_nets();

    struct Case {
        const char* what;
        ReferencePort source, target;
    };
    // Taken so far are "p0" and "p1" of `a`, "p0" of `twin`, and element 0 of `array`'s "p0". Each
    // case repeats one of these or names the same end twice, even a null one, which would
    // otherwise get the null message.
    const std::vector<Case> cases = {
        {"one end twice", end(a, "p2"), end(a, "p2")},
        {"null end twice", end(nullptr, "p2"), end(nullptr, "p2")},
        {"source reused as source", end(a, "p0"), end(a, "p2")},
        {"source reused as target", end(a, "p1"), end(a, "p2")},
        {"target reused as source", end(a, "p2"), end(twin, "p0")},
        {"target reused as target", end(a, "p2"), end(array, "p0", 0)},
        {"unresolvable duplicate", end(a, "p3"), end(array, "p0", 0)},
    };
    for (const Case& c : cases) {
        // A fresh handler for each case keeps an earlier message from satisfying a later check.
        ErrorHandler errors;
        f.batch.add_net(c.source, c.target, errors);
        EXPECT_EQ(errors.message, duplicate_message) << c.what;
        EXPECT_EQ(f.batch.nets.size(), 2u) << c.what;
        // A refused net uses up no key.
        EXPECT_EQ(f.batch.next_key, 2u) << c.what;
        EXPECT_EQ(f.batch.net_index.size(), 2u) << c.what;
        EXPECT_TRUE(f.batch.ports_adjusted) << c.what;
    }
    // A duplicate whose other end is a null reference is named as a duplicate.
    ErrorHandler errors;
    f.batch.add_net(end(nullptr, "p0"), end(a, "p0"), errors);
    EXPECT_EQ(errors.message, duplicate_message);
}

TEST(BatchRouterNets, UnresolvedEndsReportTheFirstFailure) {
    // Two elements, so the valid indices are 0 and 1, and 2 is the first one out of range.
    auto array = place(device({0, 180}), Vector2i{}, 2);
    struct Case {
        const char* what;
        ReferencePort source, target;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"null source", end(nullptr, "p0"), end(array, "p1"), null_message},
        {"null target", end(array, "p0"), end(nullptr, "p1"), null_message},
        {"index equal to the element count", end(array, "p0", 2), end(array, "p1"), range_message},
        {"huge index", end(array, "p0", std::numeric_limits<uint64_t>::max()), end(array, "p1"), range_message},
        {"unknown port name", end(array, "p0"), end(array, "nope"), range_message},
        {"no component", end(std::make_shared<Reference>(), "p0"), end(array, "p1"), range_message},
        {"neither resolves: the source's message", end(nullptr, "p0"), end(array, "p1", 5), null_message},
        {"neither resolves, other way round", end(array, "p1", 5), end(nullptr, "p0"), range_message},
    };
    for (const Case& c : cases) {
        // The cases share ends such as "p1" of `array`. With one router for all, a net accepted by
        // mistake would make later cases fail as duplicates and hide the real cause.
        Fixture f;
        ErrorHandler errors;
        f.batch.add_net(c.source, c.target, errors);
        EXPECT_EQ(errors.level, 2) << c.what;
        EXPECT_EQ(errors.message, c.message) << c.what;
        EXPECT_TRUE(f.batch.nets.empty()) << c.what;
        EXPECT_EQ(f.batch.next_key, 0u) << c.what;
    }
}

TEST(BatchRouterNets, PortsMustFaceAnAxisExactly) {
    // Any whole multiple of 90 counts, including negative angles and more than a full turn.
    const std::vector<double> accepted = {0, 90, 180, 270, -90, 450, 360, -720};
    // Near misses such as 1e-9 show that the test has no tolerance. NaN compares false with
    // everything, so a check written as "refuse if the remainder is greater than zero" would let
    // it through.
    const std::vector<double> refused = {45, 135, 90.0000001, 1e-9, std::nan("")};
    // The accepted directions come first, so the index alone tells the expected outcome: 0 to 7
    // pass, 8 to 12 are refused.
    std::vector<double> directions = accepted;
    directions.insert(directions.end(), refused.begin(), refused.end());
    auto source_device = place(device(directions));
    auto target_device = place(device(directions), Vector2i{{50000, 0}});
    auto name = [](std::size_t i) { return "p" + std::to_string(i); };

    for (std::size_t i = 0; i < directions.size(); ++i) {
        const bool good = i < accepted.size();
        Fixture s;
        ErrorHandler as_source;
        // The other end is "p0", facing 0, which is valid, so the outcome depends on the port
        // under test alone.
        s.batch.add_net(end(source_device, name(i)), end(target_device, name(0)), as_source);
        EXPECT_EQ(as_source.message, good ? "" : source_axis_message) << directions[i];
        EXPECT_EQ(s.batch.nets.size(), good ? 1u : 0u) << directions[i];
        // A second batch router is needed because both nets use "p0" of the source device, which
        // one router would refuse as a duplicate.
        Fixture t;
        ErrorHandler as_target;
        t.batch.add_net(end(source_device, name(0)), end(target_device, name(i)), as_target);
        EXPECT_EQ(as_target.message, good ? "" : target_axis_message) << directions[i];
        EXPECT_EQ(t.batch.nets.size(), good ? 1u : 0u) << directions[i];
    }
    // A refused source stops the check before the target is looked at.
    Fixture f;
    ErrorHandler errors;
    // Both ends are bad here, facing 45 and 135, so the message shows which was checked first.
    f.batch.add_net(end(source_device, name(accepted.size())), end(target_device, name(accepted.size() + 1)), errors);
    EXPECT_EQ(errors.message, source_axis_message);
}

TEST(BatchRouterNets, KeysCountAcceptedNetsAndTheIndexFollowsTheOrder) {
    auto a = place(device({0, 180, 90, 270, 0, 180}));
    Fixture f;
    ErrorHandler errors;
    f.batch.add_net(end(a, "p0"), end(a, "p1"), errors);
    f.batch.add_net(end(a, "p2"), end(a, "p3"), errors);
    ErrorHandler rejected;
    // "p4" is free and resolves, but its partner does not. The next net uses "p4" again and gets
    // key 2, so a refused net neither holds its ends nor leaves a gap in the keys.
    f.batch.add_net(end(a, "p4"), end(a, "missing"), rejected);
    EXPECT_EQ(rejected.message, range_message);
    f.batch.add_net(end(a, "p4"), end(a, "p5"), errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    ASSERT_EQ(f.batch.nets.size(), 3u);
    EXPECT_EQ(f.batch.nets[2].key, 2u);
    EXPECT_EQ(f.batch.next_key, 3u);
    // Adding nets does not build the index; it stays empty until the nets are reindexed or
    // ordered.
    EXPECT_TRUE(f.batch.net_index.empty());

    // The keys now stand in the order 2, 1, 0. The index maps each key to its position in `nets`,
    // so key 2 must lead to 0 and key 0 to 2.
    std::swap(f.batch.nets[0], f.batch.nets[2]);
    f.batch.reindex_nets();
    EXPECT_EQ(f.batch.net_index, (std::unordered_map<uint64_t, uint64_t>{{2, 0}, {1, 1}, {0, 2}}));
    // Were a key ever repeated, its first position would win.
    f.batch.nets[1].key = 2;
    // With keys 2, 2, 0 the second entry is ignored, and key 1 disappears because the index is
    // rebuilt and not merged with the old one.
    f.batch.reindex_nets();
    EXPECT_EQ(f.batch.net_index, (std::unordered_map<uint64_t, uint64_t>{{2, 0}, {0, 2}}));
    // Keys are made unique again before the nets are ordered, since the index is expected to hold
    // three entries afterwards.
    f.batch.nets[1].key = 1;

    // A net accepted after ordering empties the index and clears the adjustment flag.
    f.batch.order_nets(false);
    f.batch.ports_adjusted = true;
    EXPECT_EQ(f.batch.net_index.size(), 3u);
    // All six ports of `a` are taken, so the next net needs ends on another reference.
    auto b = place(device({0, 180}));
    f.batch.add_net(end(b, "p0"), end(b, "p1"), errors);
    EXPECT_TRUE(f.batch.net_index.empty());
    EXPECT_FALSE(f.batch.ports_adjusted);
    // The new net goes to the back and takes the next count, 3, whatever order the earlier nets
    // are in.
    EXPECT_EQ(f.batch.nets.back().key, 3u);
}

}  // namespace
}  // namespace tessel::test_batch_router_nets
