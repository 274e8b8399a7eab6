// The order of the batch router's nets: input order by key, or grouped by the target device side
// with the group holding the shortest net first and each group's nets nearest the mean source first.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "routing/batch_router.hpp"
#include "routing/optical_router.hpp"

namespace tessel::test_net_ordering {
namespace {

Port port_at(int64_t x, int64_t y, double direction) {
    static const auto spec = std::make_shared<PortSpec>("Strip", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1);
    Port port(Vector2i{{0, 0}}, direction, 0, spec, true, false);
    port.center = Vector2i{{x, y}};
    return port;
}

struct Target {
    std::shared_ptr<Reference> reference;
    uint64_t repetition_index = 0;
    double direction = 180.0;  // input direction: the route arrives travelling along -x
};

// A net from `source` to `target_at` on the target device; only the fields ordering reads.
BatchRouterNet make_net(uint64_t key, Vector2i source, Vector2i target_at, const Target& target) {
    const Port s = port_at(source[0], source[1], 0.0);
    const Port t = port_at(target_at[0], target_at[1], target.direction);
    return BatchRouterNet{
        .key = key,
        .ends = {ReferencePort{nullptr, "in" + std::to_string(key), 0},
                 ReferencePort{target.reference, "out" + std::to_string(key), target.repetition_index}},
        .ports = {s, t},
        .route_ports = {s, t},
    };
}

std::vector<uint64_t> keys(const std::vector<BatchRouterNet>& nets) {
    std::vector<uint64_t> out;
    for (const BatchRouterNet& net : nets) out.push_back(net.key);
    return out;
}

TEST(NetOrdering, GroupsAreOneSideOfOneDeviceElement) {
    auto device = std::make_shared<Reference>();
    const Target side{device, 0, 180.0};
    // Nets 0 and 2 end on one side of the device; net 1 elsewhere. Net 2 is the shortest net
    // (10 long), net 1 is 100 long and net 0 is 1000 long.
    struct Case {
        const char* what;
        Target net0_target;
        std::vector<uint64_t> order;
    };
    const std::vector<Case> cases = {
        // One group: it holds the shortest net, so both its nets go first, by key as their
        // targets are equally far (555) from the mean source point (505, 50).
        {"same side", side, {0, 2, 1}},
        // Otherwise net 0 is a group of its own, and the longest.
        {"identical placement, other object", Target{std::make_shared<Reference>(), 0, 180.0}, {2, 1, 0}},
        {"other repetition element", Target{device, 1, 180.0}, {2, 1, 0}},
        {"other side", Target{device, 0, 90.0}, {2, 1, 0}},
        // 180 + 1e-9 still snaps to the same outward side.
        {"same side, direction not exact", Target{device, 0, 180.0 + 1e-9}, {0, 2, 1}},
    };
    for (const Case& c : cases) {
        std::vector<BatchRouterNet> nets;
        nets.push_back(make_net(0, Vector2i{{1000, 0}}, Vector2i{{0, 0}}, c.net0_target));
        nets.push_back(make_net(1, Vector2i{{-5000, 100}}, Vector2i{{-5000, 0}}, Target{std::make_shared<Reference>()}));
        nets.push_back(make_net(2, Vector2i{{10, 100}}, Vector2i{{0, 100}}, side));
        sort_nets_by_target_group(nets);
        EXPECT_EQ(keys(nets), c.order) << c.what;
    }
}

TEST(NetOrdering, GroupsTieOnLengthByTheirSmallestKey) {
    const Target x{std::make_shared<Reference>()};
    const Target y{std::make_shared<Reference>()};
    const Target z{std::make_shared<Reference>()};
    std::vector<BatchRouterNet> nets;
    nets.push_back(make_net(0, Vector2i{{100, 0}}, Vector2i{{0, 0}}, z));      // alone, 100 long
    nets.push_back(make_net(1, Vector2i{{1000, 0}}, Vector2i{{0, 0}}, x));     // group x, 1000 long
    nets.push_back(make_net(2, Vector2i{{10, 500}}, Vector2i{{0, 500}}, x));   // group x, 10 long
    nets.push_back(make_net(3, Vector2i{{0, 10}}, Vector2i{{0, 0}}, y));       // alone, 10 long
    sort_nets_by_target_group(nets);
    // x and y both reach 10; x holds key 1 < 3. Inside x the mean source is (505, 250): net 1's
    // target is 755 away, net 2's 755 as well, so key order decides.
    EXPECT_EQ(keys(nets), (std::vector<uint64_t>{1, 2, 3, 0}));
}

TEST(NetOrdering, InsideAGroupTheTargetNearestTheMeanSourceGoesFirst) {
    const Target side{std::make_shared<Reference>()};
    std::vector<BatchRouterNet> nets;
    // Sources (1000, 0), (1000, 300), (1000, 600): mean (1000, 300). Distances of the targets
    // (0, 600), (0, 300), (0, 0): 1300, 1000, 1300.
    nets.push_back(make_net(0, Vector2i{{1000, 0}}, Vector2i{{0, 600}}, side));
    nets.push_back(make_net(1, Vector2i{{1000, 300}}, Vector2i{{0, 300}}, side));
    nets.push_back(make_net(2, Vector2i{{1000, 600}}, Vector2i{{0, 0}}, side));
    sort_nets_by_target_group(nets);
    EXPECT_EQ(keys(nets), (std::vector<uint64_t>{1, 0, 2}));
}

TEST(NetOrdering, MeanSourcePointTruncatesTowardZero) {
    // Two nets of one group, sources at x = s and s + sign; targets placed so that the truncated
    // mean makes their distances equal (key order), while a floored or rounded mean would put
    // net 1 first.
    struct Case {
        int64_t s0, s1, t0, t1;
    };
    for (const Case& c : {Case{1, 2, 0, 2}, Case{-1, -2, 0, -2}}) {
        const Target side{std::make_shared<Reference>()};
        std::vector<BatchRouterNet> nets;
        nets.push_back(make_net(0, Vector2i{{c.s0, 5}}, Vector2i{{c.t0, 0}}, side));
        nets.push_back(make_net(1, Vector2i{{c.s1, -5}}, Vector2i{{c.t1, 0}}, side));
        sort_nets_by_target_group(nets);
        EXPECT_EQ(keys(nets), (std::vector<uint64_t>{0, 1})) << c.s0 << ", " << c.s1;
    }
}

TEST(NetOrdering, ExtremeCoordinatesDoNotOverflow) {
    const Target side{std::make_shared<Reference>()};
    const int64_t big = std::numeric_limits<int64_t>::max() - 10;
    std::vector<BatchRouterNet> nets;
    nets.push_back(make_net(0, Vector2i{{big, big}}, Vector2i{{-big, -big}}, side));
    nets.push_back(make_net(1, Vector2i{{big, big}}, Vector2i{{big - 100, big}}, side));
    sort_nets_by_target_group(nets);
    // Mean source (big, big): net 1's target is 100 away, net 0's about 2^65.
    EXPECT_EQ(keys(nets), (std::vector<uint64_t>{1, 0}));
}

TEST(NetOrdering, InputOrderIsKeyOrderAndTheIndexIsRebuilt) {
    OpticalRouter router;
    BatchRouter batch(&router, 0, 0, 0.0, nullptr, nullptr);
    const Target side{std::make_shared<Reference>()};
    batch.nets.push_back(make_net(0, Vector2i{{1000, 0}}, Vector2i{{0, 0}}, Target{std::make_shared<Reference>()}));
    batch.nets.push_back(make_net(1, Vector2i{{10, 0}}, Vector2i{{0, 500}}, Target{std::make_shared<Reference>()}));
    batch.nets.push_back(make_net(2, Vector2i{{100, 0}}, Vector2i{{0, 900}}, Target{std::make_shared<Reference>()}));
    sort_nets_by_target_group(batch.nets);
    ASSERT_EQ(keys(batch.nets), (std::vector<uint64_t>{1, 2, 0}));  // lengths about 500, 905, 1000
    batch.order_nets(false);
    EXPECT_EQ(keys(batch.nets), (std::vector<uint64_t>{0, 1, 2}));
    EXPECT_EQ(batch.net_index, (std::unordered_map<uint64_t, uint64_t>{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_FALSE(batch.ports_adjusted);
    // The moved nets keep their ports.
    EXPECT_EQ(batch.nets[1].route_ports[0].center, (Vector2i{{10, 0}}));

    for (bool reorder : {false, true}) {
        BatchRouter empty(&router, 0, 0, 0.0, nullptr, nullptr);
        empty.order_nets(reorder);
        EXPECT_TRUE(empty.nets.empty());
        EXPECT_TRUE(empty.net_index.empty());
    }
}

}  // namespace
}  // namespace tessel::test_net_ordering
