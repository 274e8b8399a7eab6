// Router results copy member-wise: ports as new values, events sharing their placed references.
#include <gtest/gtest.h>

#include <memory>

#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "routing/router_result.hpp"

namespace tessel::test_router_result {
namespace {

TEST(RouterResult, DefaultIsAnEmptyFailure) {
    OpticalRouterResult r;
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.source_port.has_value());
    EXPECT_FALSE(r.target_port.has_value());
    EXPECT_TRUE(r.events.empty() && r.states.empty() && r.failure_message.empty());
    for (std::size_t k = 0; k < move_kind_count; ++k) EXPECT_EQ(r.candidate_counts[k] + r.accepted_counts[k], 0);
    // The two enums number their kinds separately: an S bend is 5 as a move and 4 as a path event,
    // so a value of one must not be cast to the other.
    EXPECT_EQ(static_cast<int>(MoveKind::s_bend), 5);
    EXPECT_EQ(static_cast<int>(PathEventKind::s_bend), 4);
    // The key tables are indexed by MoveKind, so their order has to follow the enum; a kind added
    // in the middle of the enum alone would shift the labels of later counts.
    EXPECT_STREQ(candidate_count_keys[static_cast<int>(MoveKind::long_straight)], "candidate_long_straight");
    EXPECT_STREQ(accepted_count_keys[static_cast<int>(MoveKind::bend45)], "accepted_bend45");
    // The division by 1000 truncates toward zero, so -1999 gives -1, where rounding down would
    // give -2.
    EXPECT_EQ(duration_us(1999), 1);
    EXPECT_EQ(duration_us(-1999), -1);
}

TEST(RouterResult, CopiesShareReferencesAndCopyPorts) {
    auto spec = std::make_shared<PortSpec>("Strip", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1);
    // Held by pointer so that the test can destroy the original midway and see what the copy keeps
    // alive.
    auto original = std::make_unique<OpticalRouterResult>();
    original->success = true;
    original->net_key = 7;
    original->source_port.emplace(Vector2i{{0, 0}}, 0.0, 0, spec, true, false);
    original->target_port.emplace(Vector2i{{1000, 0}}, 180.0, 0, spec, true, true);
    auto bend = std::make_shared<Reference>();
    original->events = {{std::make_shared<Reference>(), PathEventKind::endpoint, 0},
                        {bend, PathEventKind::bend90, -1},
                        {std::make_shared<Reference>(), PathEventKind::endpoint, 0}};
    original->states = {{{{0, 0}}, 0}, {{{1, 0}}, 90}};
    original->violating_nets = {3, 9};
    original->accepted_counts[2] = 4;
    original->failure_message = "";

    OpticalRouterResult copy(*original);
    ASSERT_EQ(copy.events.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(copy.events[i].reference.get(), original->events[i].reference.get());
    ASSERT_TRUE(copy.source_port && copy.target_port);
    EXPECT_NE(&*copy.source_port, &*original->source_port);
    EXPECT_EQ(*copy.target_port, *original->target_port);
    // The port is a new value but its spec is still the same shared object, so a change to the
    // spec shows in both.
    EXPECT_EQ(copy.target_port->spec.get(), spec.get());
    EXPECT_EQ(copy.states, original->states);
    EXPECT_EQ(copy.violating_nets, original->violating_nets);
    EXPECT_EQ(copy.accepted_counts[2], 4);

    // Takes the holders of bend from three to two, as the event of the original goes away.
    original.reset();
    EXPECT_EQ(bend.use_count(), 2);  // this test and the copy's event
    EXPECT_EQ(copy.events[1].reference.get(), bend.get());

    OpticalRouterResult no_ports;
    OpticalRouterResult assigned = copy;
    // Making the second copy raised the count to three; overwriting it with an empty result
    // releases that event and clears the ports.
    assigned = no_ports;
    EXPECT_FALSE(assigned.source_port.has_value());
    EXPECT_TRUE(assigned.events.empty());
    EXPECT_EQ(bend.use_count(), 2);
}

}  // namespace
}  // namespace tessel::test_router_result
