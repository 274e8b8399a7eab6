// The stepping tables of circuit kernels: which schedule entries become fused members, their
// copies, line reads and applied terms, the delay-line tables, and a planned circuit stepped
// through them.
#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "circuit/time_domain/circuit_kernel.hpp"
#include "kernel_fixtures.hpp"

namespace tessel::test_circuit_fused_members {
namespace {

using namespace kernel_fixtures;
using Indices = std::vector<size_t>;

Indices member_instances(const CircuitKernel& kernel) {
    Indices instances;
    for (const FusedMember& member : kernel.members) instances.push_back(member.instance);
    return instances;
}

// (source slot, destination slot) per copy, as buffer indices.
std::vector<std::pair<size_t, size_t>> copies(const KernelNetlist& net, const std::vector<SlotCopy>& list) {
    std::vector<std::pair<size_t, size_t>> slots;
    for (const SlotCopy& copy : list) slots.emplace_back(slot(net, copy.source), slot(net, copy.destination));
    return slots;
}
using Copies = std::vector<std::pair<size_t, size_t>>;

TEST(CircuitFusedMembers, FeedForwardNativeChainIsFusedInScheduleOrder) {
    for (const bool fuse : {true, false}) {
        KernelNetlist net(1);
        const size_t b = net.add(1);
        const size_t a = net.add(1);
        net.connect(a, 0, b, 0).external(0, a, 0);
        if (!fuse) net.unfused();
        ASSERT_TRUE(net.plan());
        std::vector<int64_t> fused;
        for (const ScheduleEntry& entry : net.kernel.schedule) fused.push_back(entry.fused_member);
        if (!fuse) {
            EXPECT_TRUE(net.kernel.members.empty());
            EXPECT_EQ(fused, (std::vector<int64_t>{-1, -1}));
            EXPECT_EQ(net.kernel.plain, (Indices{0, 1}));
            continue;
        }
        EXPECT_EQ(member_instances(net.kernel), (Indices{a, b}));
        EXPECT_EQ(fused, (std::vector<int64_t>{0, 1}));
        EXPECT_TRUE(net.kernel.plain.empty());
        const FusedMember& first = net.kernel.members[0];
        // Buffer: instance 0 (b) inputs 0, outputs 1; instance 1 (a) inputs 2, outputs 3.
        EXPECT_EQ(slot(net, first.inputs), 2u);
        EXPECT_EQ(slot(net, first.outputs), 3u);
        EXPECT_EQ(copies(net, first.post_copies), (Copies{{3, 0}}));
        EXPECT_TRUE(net.kernel.members[1].post_copies.empty());
        EXPECT_EQ(first.context, static_cast<void*>(&net.gains_of[a]));
        EXPECT_FALSE(first.applied);
    }
}

// Left on the general path: a native instance in a loop, one with two units, one with a mode
// factor, one committed by an extra pass, and a Python instance.
TEST(CircuitFusedMembers, OnlySingleCommittingNativeUnitsWithoutFactorsAreFused) {
    {
        KernelNetlist net;
        net.add(1);
        net.add(1);
        net.connect(0, 0, 0, 0).connect(0, 0, 1, 0);
        ASSERT_TRUE(net.plan());
        EXPECT_EQ(member_instances(net.kernel), Indices{1});
        EXPECT_EQ(net.kernel.plain, Indices{0});
    }
    {
        KernelNetlist net;
        const size_t x = net.add(2);
        const size_t y = net.add(1);
        net.paths(x, {{0, 0, 0}, {1, 1, 0}}).connect(x, 0, y, 0).connect(y, 0, x, 1);
        ASSERT_TRUE(net.plan());
        EXPECT_EQ(member_instances(net.kernel), Indices{y});
        EXPECT_EQ(net.kernel.plain, Indices{x});
    }
    {
        KernelNetlist net;
        net.add(1);
        net.add(1);
        net.factor(1, 0, 2).connect(0, 0, 1, 0);
        ASSERT_TRUE(net.plan());
        EXPECT_EQ(member_instances(net.kernel), Indices{0});
    }
    {
        KernelNetlist net;
        const size_t x = net.add(2);
        const size_t y = net.add(1);
        net.paths(x, {{0, 0, 0}}).connect(x, 0, y, 0).connect(y, 0, x, 1);
        ASSERT_TRUE(net.plan());
        ASSERT_EQ(net.kernel.commit_pass, Indices{x});
        EXPECT_EQ(member_instances(net.kernel), Indices{y});
    }
    {
        KernelNetlist net;
        net.python(1);
        net.add(1);
        net.connect(0, 0, 1, 0);
        ASSERT_TRUE(net.plan());
        EXPECT_EQ(member_instances(net.kernel), Indices{1});
        EXPECT_EQ(net.kernel.plain, Indices{0});
    }
}

// Instance 0 has an input delay on port 1 and an output delay on port 0, and feeds instance 1
// from both outputs. Buffer: instance 0 inputs 0-1, outputs 2-3, body inputs 4-5, body outputs
// 6-7; instance 1 inputs 8-9, outputs 10-11.
TEST(CircuitFusedMembers, DelayedPortsGetLineReadsCopiesAndFeeds) {
    KernelNetlist net;
    const size_t x = net.add(2);
    const size_t y = net.add(2);
    net.delay(x, 1, 3, 0).delay(x, 0, 0, 2).connect(x, 0, y, 1).connect(x, 1, y, 0);
    ASSERT_TRUE(net.plan());
    ASSERT_EQ(member_instances(net.kernel), (Indices{x, y}));
    const KernelInstance& instance = net.kernel.instances[x];
    const FusedMember& member = net.kernel.members[0];
    EXPECT_EQ(slot(net, member.inputs), 4u);
    EXPECT_EQ(slot(net, member.outputs), 6u);
    EXPECT_EQ(copies(net, member.pre_copies), (Copies{{0, 4}}));
    ASSERT_EQ(member.line_reads.size(), 1u);
    EXPECT_EQ(member.line_reads[0].lines, &instance.input_lines);
    EXPECT_EQ(member.line_reads[0].port, 1u);
    EXPECT_EQ(slot(net, member.line_reads[0].destination), 5u);
    // Undelayed body output 1 to its port, then the unit's one connection (output 1 to y's input 0).
    EXPECT_EQ(copies(net, member.post_copies), (Copies{{7, 3}, {3, 8}}));

    EXPECT_EQ(copies(net, net.kernel.line_copies), (Copies{{2, 9}}));
    ASSERT_EQ(net.kernel.delay_feeds.size(), 2u);
    EXPECT_EQ(net.kernel.delay_feeds[0].lines, &instance.output_lines);
    EXPECT_EQ(net.kernel.delay_feeds[0].port, 0u);
    EXPECT_EQ(slot(net, net.kernel.delay_feeds[0].source), 6u);
    EXPECT_EQ(net.kernel.delay_feeds[1].lines, &instance.input_lines);
    EXPECT_EQ(net.kernel.delay_feeds[1].port, 1u);
    EXPECT_EQ(slot(net, net.kernel.delay_feeds[1].source), 1u);
    ASSERT_EQ(net.kernel.delayed_outputs.size(), 1u);
    EXPECT_EQ(slot(net, net.kernel.delayed_outputs[0].destination), 2u);
    EXPECT_FALSE(net.kernel.delayed_outputs[0].has_factor);
}

// A Python instance between two native ones splits the fused run: its entry stays on the general
// path and the members on either side keep their schedule order.
TEST(CircuitFusedMembers, PythonInstanceBreaksAFusedRun) {
    KernelNetlist net;
    const size_t a = net.add(1);
    const size_t p = net.python(1);
    const size_t b = net.add(1);
    net.connect(a, 0, p, 0).connect(p, 0, b, 0);
    ASSERT_TRUE(net.plan());
    ASSERT_EQ(calls(net.kernel), "0|1|2");
    std::vector<int64_t> fused;
    for (const ScheduleEntry& entry : net.kernel.schedule) fused.push_back(entry.fused_member);
    EXPECT_EQ(fused, (std::vector<int64_t>{0, -1, 1}));
    EXPECT_EQ(member_instances(net.kernel), (Indices{a, b}));
    EXPECT_EQ(net.kernel.plain, Indices{p});
}

// A delays row of zero steps gives body buffers (slots 2-3 after the port buffers 0-1) that a
// fused member does not use: it reads and writes its ports with nothing to copy or feed.
TEST(CircuitFusedMembers, ZeroDelayRowNeedsNoCopies) {
    KernelNetlist net;
    net.add(1);
    net.delay(0, 0, 0, 0);
    ASSERT_TRUE(net.plan());
    ASSERT_EQ(net.buffer.size(), 4u);
    ASSERT_EQ(net.kernel.members.size(), 1u);
    const FusedMember& member = net.kernel.members[0];
    EXPECT_EQ(slot(net, member.inputs), 0u);
    EXPECT_EQ(slot(net, member.outputs), 1u);
    EXPECT_TRUE(member.pre_copies.empty() && member.line_reads.empty() && member.post_copies.empty());
    EXPECT_TRUE(net.kernel.delay_feeds.empty() && net.kernel.delayed_outputs.empty());
}

// The line of a delayed output holds the body's value, scaled by every factor of the port; reading
// it divides by all of them, as an undelayed output is. Instance 0 (factors 2 and 3 on its one
// port, output delay 1) thus returns its input one sample late, instance 1 (the same without
// delay) at once.
TEST(CircuitFusedMembers, DelayedOutputDividesByEveryFactorOfItsPort) {
    KernelNetlist net(2);
    net.add(2);
    net.add(1);
    net.add(1);
    net.delay(0, 1, 0, 1).factor(0, 1, 2).factor(0, 0, 5).factor(0, 1, C(0, 3));
    ASSERT_TRUE(net.plan());
    ASSERT_EQ(net.kernel.delayed_outputs.size(), 1u);
    const DelayedOutput& delayed = net.kernel.delayed_outputs[0];
    EXPECT_EQ(delayed.port, 1u);
    EXPECT_TRUE(delayed.has_factor);
    EXPECT_EQ(C(delayed.factor_re, delayed.factor_im), C(0, 6));

    KernelNetlist stepped(2);
    stepped.add(1);
    stepped.add(1);
    stepped.delay(0, 0, 0, 1);
    for (size_t i : {0, 1}) stepped.factor(i, 0, 2).factor(i, 0, 3).external(i, i, 0);
    ASSERT_TRUE(stepped.plan());
    std::vector<C> inputs(2), outputs(2), previous(2);
    for (int64_t s = 0; s < 4; ++s) {
        inputs = {C(1.0 + double(s), 2), C(-1, double(s))};
        ASSERT_TRUE(step_sample(stepped.kernel, inputs.data(), outputs.data(), s, nullptr, true, false));
        EXPECT_NEAR(std::abs(outputs[0] - previous[0]), 0, 1e-15);
        EXPECT_NEAR(std::abs(outputs[1] - inputs[1]), 0, 1e-15);
        previous = inputs;
    }
}

// A stateless member whose paths have no delay is applied from its own term, every nonzero block
// input-major; a path with a delay, a non-finite term or state keeps the call.
TEST(CircuitFusedMembers, StatelessMembersAreAppliedFromTheirTerms) {
    struct Case {
        std::vector<KernelPath> paths;  // empty: paths None
        std::vector<C> matrix;
        bool stateless;
        bool applied;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{}, {0, C(0, 4), C(1, 2), 0}, true, true},
        {{{0, 1, 0}, {0, 0, 1}}, {0, 0, C(1, 2), 0}, true, false},
        {{}, {0, nan, C(1, 2), 0}, true, false},
        {{}, {0, C(0, 4), C(1, 2), 0}, false, false},
    };
    for (const Case& c : cases) {
        KernelNetlist net;
        net.add(2);
        if (!c.paths.empty()) net.paths(0, c.paths);
        if (c.stateless) net.stateless(0);
        net.direct(0, c.matrix);
        ASSERT_TRUE(net.plan()) << net.errors.message;
        ASSERT_EQ(net.kernel.members.size(), 1u);
        const FusedMember& member = net.kernel.members[0];
        EXPECT_EQ(member.applied, c.applied);
        if (!c.applied) {
            EXPECT_TRUE(member.terms.empty());
            continue;
        }
        ASSERT_EQ(member.terms.size(), 2u);
        const AffineTerm& first = member.terms[0];  // input 0 to output 1: 1 + 2j
        EXPECT_EQ(std::vector<double>({double(first.input), double(first.output), first.a, first.b, first.c, first.d}),
                  (std::vector<double>{0, 1, 1, -2, 2, 1}));
        const AffineTerm& second = member.terms[1];  // input 1 to output 0: 4j
        EXPECT_EQ(std::vector<double>({double(second.input), double(second.output), second.a, second.b, second.c,
                                       second.d}),
                  (std::vector<double>{1, 0, 0, -4, 4, 0}));
    }
}

// A planned chain stepped sample by sample: instance 0 (gain 2) feeds the stateless instance 1
// (identity body, direct term 5, so only its applied term can give the factor 5), which feeds
// instance 2 (gain 3) through an input delay of 2 samples; key 1 monitors instance 2's output.
TEST(CircuitFusedMembers, PlannedChainStepsThroughItsTables) {
    KernelNetlist net(2);
    for (int k = 0; k < 3; ++k) net.add(1);
    net.gains(0, {2}).gains(2, {3}).stateless(1).direct(1, {5}).delay(2, 0, 2, 0);
    net.connect(0, 0, 1, 0).connect(1, 0, 2, 0).external(0, 0, 0).monitor(1, 2, 0, true);
    ASSERT_TRUE(net.plan()) << net.errors.message;
    // Instance 2 reads nothing within the sample, so Tarjan's roots put it first.
    ASSERT_EQ(member_instances(net.kernel), (Indices{2, 0, 1}));
    EXPECT_TRUE(net.kernel.members[2].applied);
    std::vector<C> inputs(2), outputs(2);
    for (int64_t s = 0; s < 6; ++s) {
        inputs[0] = C(double(s + 1), -double(s));
        ASSERT_TRUE(step_sample(net.kernel, inputs.data(), outputs.data(), s, nullptr, true, false));
        EXPECT_EQ(outputs[0], 2.0 * inputs[0]);
        EXPECT_EQ(outputs[1], s < 2 ? C() : 30.0 * C(double(s - 1), -double(s - 2)));
    }
    EXPECT_EQ(net.kernel.evaluations, 18u);
}

}  // namespace
}  // namespace tessel::test_circuit_fused_members
