// Direct terms in the form the loop solvers use, and the setup of zero-delay loops: edges, members,
// committing units, affinity, predictability, factorization and the unit-gain refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "circuit/time_domain/circuit_kernel.hpp"
#include "kernel_fixtures.hpp"

namespace tessel::test_circuit_loop_setup {
namespace {

using namespace kernel_fixtures;
using Texts = std::vector<std::string>;
using Indices = std::vector<size_t>;
using IndexLists = std::vector<std::vector<size_t>>;

const double nan = std::numeric_limits<double>::quiet_NaN();

// The block of (output o, input a) of an instance's rewritten direct term, as the complex factor it
// stands for when it is one ([re, -im; im, re]); NaN when any element is NaN.
C block(const KernelInstance& instance, size_t o, size_t a) {
    const size_t n = instance.size();
    const auto at = [&](size_t r, size_t c) { return instance.direct[r * 2 * n + c]; };
    const double re = at(2 * o, 2 * a), im = at(2 * o + 1, 2 * a);
    EXPECT_DOUBLE_EQ(at(2 * o, 2 * a + 1), -im);
    EXPECT_DOUBLE_EQ(at(2 * o + 1, 2 * a + 1), re);
    return {re, im};
}

// A zero-delay pair's term moves to port waves: the body sees the input times f(input) and its
// output is divided by f(output), f being the product of every factor of the port, as the stepping
// applies them.
TEST(CircuitDirectTerms, ModeFactorsScaleZeroDelayTerms) {
    struct Case {
        std::vector<KernelModeFactor> factors;
        C term;
        C expected;
    };
    const Case cases[] = {
        {{{0, 2}, {1, 4}}, 1, 0.5},
        {{{0, C(1, 1)}, {1, C(0, 2)}}, 3, C(1.5, -1.5)},
        {{}, C(2, 1), C(2, 1)},
        {{{0, 3}, {1, 4}, {0, 2}}, 1, 1.5},
    };
    for (const Case& c : cases) {
        KernelNetlist net;
        net.add(2);
        net.paths(0, {{0, 1, 0}}).direct(0, {0, 0, c.term, 0});
        for (const KernelModeFactor& f : c.factors) net.factor(0, f.port, f.factor);
        ASSERT_TRUE(net.plan()) << net.errors.message;
        const KernelInstance& instance = net.kernel.instances[0];
        const C got = block(instance, 1, 0);
        EXPECT_NEAR(got.real(), c.expected.real(), 1e-15);
        EXPECT_NEAR(got.imag(), c.expected.imag(), 1e-15);
        EXPECT_EQ(block(instance, 0, 0), C());
        EXPECT_EQ(block(instance, 1, 1), C());
    }
}

// Terms on pairs that are not zero-delay are dropped without error when a zero-delay path was
// declared (a port delay line or a silent output lengthens it) or when they are not finite; a NaN
// term on a zero-delay pair stays the mark of a pair that is not affine. A stateless instance keeps
// its own term in `body_direct`.
TEST(CircuitDirectTerms, TermsOffZeroDelayPairsAreDroppedOrKept) {
    KernelNetlist net;
    const size_t input_delayed = net.add(1);
    const size_t silent = net.add(1);
    const size_t marked = net.add(2);
    const size_t output_delayed = net.add(2);
    const size_t stateless = net.add(2);
    net.delay(input_delayed, 0, 1, 0).direct(input_delayed, {5});
    net.activation(silent, 0, {}).direct(silent, {5});
    net.paths(marked, {{0, 0, 0}}).direct(marked, {nan, nan, nan, 0});
    net.paths(output_delayed, {{0, 1, 0}}).delay(output_delayed, 1, 0, 1).direct(output_delayed, {0, 0, 4, 0});
    net.paths(stateless, {{0, 1, 0}}).factor(stateless, 1, 2).stateless(stateless).direct(stateless, {0, 0, 3, 0});
    ASSERT_TRUE(net.plan()) << net.errors.message;

    const std::vector<KernelInstance>& instances = net.kernel.instances;
    EXPECT_EQ(block(instances[input_delayed], 0, 0), C());
    EXPECT_EQ(block(instances[silent], 0, 0), C());
    const size_t n = 2;
    const std::vector<double>& m = instances[marked].direct;
    EXPECT_TRUE(std::isnan(m[0]) && std::isnan(m[1]) && std::isnan(m[2 * n]) && std::isnan(m[2 * n + 1]));
    EXPECT_EQ(block(instances[marked], 0, 1), C());
    EXPECT_EQ(block(instances[marked], 1, 0), C());
    EXPECT_EQ(block(instances[output_delayed], 1, 0), C());
    EXPECT_EQ(block(instances[stateless], 1, 0), C(1.5, 0));
    EXPECT_EQ(instances[stateless].body_direct, real_form(2, {0, 0, 3, 0}));
    for (size_t i : {input_delayed, silent, marked, output_delayed}) EXPECT_TRUE(instances[i].body_direct.empty());
}

// A nonzero finite term needs a declared path of delay 0; the first offending pair, output-major,
// is reported, after the instances before it were rewritten.
TEST(CircuitDirectTerms, UndeclaredTermIsRefused) {
    struct Case {
        std::vector<KernelPath> paths;
        std::vector<C> matrix;  // [output][input]
        std::string message;
    };
    const auto refused = [](int input, int output) {
        return "Instance 1 declares a direct term from input " + std::to_string(input) + " to output " +
               std::to_string(output) + " without a zero-delay path.";
    };
    const Case cases[] = {
        {{{0, 0, 0}}, {1, 2, 3, 0}, refused(1, 0)},
        {{{0, 0, 0}, {0, 1, 1}}, {1, 0, 3, 0}, refused(0, 1)},
        {{}, {0, 0, 0, C(0, 1e-300)}, refused(1, 1)},
        {{{0, 0, 0}}, {1, 0, 0, 0}, ""},
        {{{0, 0, 0}}, {1, nan, C(0, INFINITY), 0}, ""},
    };
    for (const Case& c : cases) {
        KernelNetlist net;
        net.add(2);
        net.add(2);
        net.paths(0, {{0, 1, 0}}).factor(0, 0, 2).direct(0, {0, 0, 3, 0}).paths(1, c.paths).direct(1, c.matrix);
        EXPECT_EQ(net.plan(), c.message.empty());
        EXPECT_EQ(net.errors.message, c.message);
        EXPECT_EQ(block(net.kernel.instances[0], 1, 0), C(6, 0));
    }
}

// Instance 0 (out1 = 0.5 * body in0 + body in1, two factors 2 and 3 on port 0) and instance 1 (gain
// 0.1) close a loop; key 0 drives input 1 of instance 0 and reads its output 1. At port waves
// out1 = 3 * in0 + x and in0 = 0.1 * out1, so out1 = x / 0.7. The linear update reaches it exactly
// and the committing calls agree with the prediction only when the term carries both factors.
TEST(CircuitLoopSetup, LinearLoopThroughAPortWithTwoFactorsIsConsistent) {
    KernelNetlist net(1);
    net.add(2);
    net.add(1);
    net.paths(0, {{0, 1, 0}, {1, 1, 0}}).gains(0, {0, 0, 0.5, 1}).direct(0, {0, 0, 0.5, 1});
    net.factor(0, 0, 2).factor(0, 0, 3).gains(1, {0.1}).direct(1, {0.1});
    net.connect(0, 1, 1, 0).connect(1, 0, 0, 0).external(0, 0, 1);
    ASSERT_TRUE(net.plan()) << net.errors.message;
    ASSERT_EQ(schedule(net.kernel), Texts{"0,1*"});
    ASSERT_EQ(calls(net.kernel), "1,0");
    ASSERT_TRUE(net.kernel.schedule[0].affine);
    std::vector<C> inputs(1), outputs(1);
    for (int64_t s = 0; s < 3; ++s) {
        inputs[0] = C(1.0 + double(s), 0.5);
        ASSERT_TRUE(step_sample(net.kernel, inputs.data(), outputs.data(), s, nullptr, true, false));
        EXPECT_NEAR(std::abs(outputs[0] - inputs[0] / 0.7), 0, 1e-12);
    }
    EXPECT_EQ(net.kernel.inconsistent, -1);
    EXPECT_TRUE(net.kernel.unconverged.empty());
}

// Two instances of gains g1 and g2 in a loop: solved linearly unless g1 * g2 = 1, when the loop
// has no solution; without a direct term on one of them it is a Newton loop; with one iteration
// it is lagged and nothing is factorized.
TEST(CircuitLoopSetup, SolverOfATwoInstanceLoop) {
    struct Case {
        C g2;
        bool direct_on_both;
        int64_t max_iterations;
        bool planned;
        bool affine;
    };
    const Case cases[] = {
        {0.25, true, 10, true, true},
        {0.5, true, 10, false, false},
        {0.5, false, 10, true, false},
        {0.5, true, 1, true, false},
    };
    for (const Case& c : cases) {
        KernelNetlist net(1, c.max_iterations);
        net.add(1);
        net.add(1);
        net.connect(0, 0, 1, 0).connect(1, 0, 0, 0).external(0, 0, 0).direct(0, {2});
        if (c.direct_on_both) net.direct(1, {c.g2});
        ASSERT_EQ(net.plan(), c.planned) << net.errors.message;
        if (!c.planned) {
            EXPECT_EQ(net.errors.message, "Zero-delay loop through instances 0, 1 has unit gain and no solution.");
            continue;
        }
        ASSERT_EQ(schedule(net.kernel), Texts{"0,1*"});
        const ScheduleEntry& entry = net.kernel.schedule[0];
        EXPECT_EQ(entry.affine, c.affine);
        EXPECT_EQ(entry.factorized, c.affine);
        if (c.max_iterations == 1) {
            EXPECT_TRUE(entry.loop.empty() && entry.members.empty() && entry.member_units.empty());
            continue;
        }
        EXPECT_EQ(links(entry.loop), (Texts{"1.0>0.0", "0.0>1.0"}));
        EXPECT_EQ(entry.members, (Indices{0, 1}));
        EXPECT_EQ(entry.member_units, (IndexLists{{0}, {1}}));
        EXPECT_EQ(entry.commit_unit, (std::vector<int64_t>{0, 1}));
        EXPECT_EQ(entry.incoming_edges, (IndexLists{{0}, {1}}));
        EXPECT_EQ(entry.outgoing_edges, (IndexLists{{1}, {0}}));
        EXPECT_EQ(entry.predictable, c.affine ? (std::vector<bool>{true, true}) : std::vector<bool>{});
        EXPECT_EQ(entry.entries.empty(), !c.affine);
    }
}

// Instance 0 reads its input 0 in both of its units, which stay apart (output 0 reaches input 1
// through instance 1) but lie in one loop (output 1 returns to input 0 through instance 2): the
// shared edge is listed once, and the loop instances keep their first-seen order.
TEST(CircuitLoopSetup, EdgesAndMembersFollowTheEntryOrder) {
    KernelNetlist net;
    const size_t x = net.add(2);
    const size_t y = net.add(1);
    const size_t z = net.add(1);
    net.paths(x, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    net.connect(x, 0, y, 0).connect(y, 0, x, 1).connect(x, 1, z, 0).connect(z, 0, x, 0);
    ASSERT_TRUE(net.plan()) << net.errors.message;
    EXPECT_EQ(units(net.kernel), (Texts{"0 o0 i0", "0 o1 i0,1 c l", "1 o0 i0 c l", "2 o0 i0 c l"}));
    ASSERT_EQ(schedule(net.kernel), Texts{"0,2,1,3*"});
    const ScheduleEntry& entry = net.kernel.schedule[0];
    EXPECT_EQ(links(entry.loop), (Texts{"2.0>0.0", "0.0>1.0", "1.0>0.1", "0.1>2.0"}));
    EXPECT_EQ(entry.members, (Indices{0, 1, 2}));
    EXPECT_EQ(entry.member_units, (IndexLists{{0, 1}, {2}, {3}}));
    EXPECT_EQ(entry.commit_unit, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(entry.incoming_edges, (IndexLists{{0, 2}, {1}, {3}}));
    EXPECT_EQ(entry.outgoing_edges, (IndexLists{{1, 3}, {2}, {0}}));
    EXPECT_FALSE(entry.affine);
    EXPECT_TRUE(entry.predictable.empty());
}

// Instance 0's output 1 leaves the loop it shares with instance 1 and is produced by a unit
// scheduled after it, so the loop has no committing unit for instance 0.
TEST(CircuitLoopSetup, LoopInstanceCommittingOutsideTheLoop) {
    KernelNetlist net;
    const size_t x = net.add(2);
    const size_t y = net.add(2);
    net.paths(x, {{0, 0, 0}, {1, 1, 0}}).connect(x, 0, y, 0).connect(y, 0, x, 0).connect(y, 1, x, 1);
    ASSERT_TRUE(net.plan()) << net.errors.message;
    EXPECT_EQ(units(net.kernel), (Texts{"0 o0 i0", "0 o1 i1 c l", "1 o0,1 i0,1 c l"}));
    ASSERT_EQ(schedule(net.kernel), (Texts{"0,2*", "1"}));
    const ScheduleEntry& entry = net.kernel.schedule[0];
    EXPECT_EQ(entry.member_units, (IndexLists{{0}, {2}}));
    EXPECT_EQ(entry.commit_unit, (std::vector<int64_t>{-1, 2}));
    EXPECT_TRUE(net.kernel.commit_pass.empty());
}

// Affinity looks only at the terms between loop edges; predictability at every output of a member
// from its incoming edges. Instance 0's output 1 leaves the loop with no affine term.
TEST(CircuitLoopSetup, AffineLoopWithAnUnpredictableMember) {
    KernelNetlist net;
    net.add(2);
    net.add(1);
    net.connect(0, 0, 1, 0).connect(1, 0, 0, 0).direct(0, {0.5, 0, nan, 0}).direct(1, {0.5});
    ASSERT_TRUE(net.plan()) << net.errors.message;
    const ScheduleEntry& entry = net.kernel.schedule[0];
    EXPECT_TRUE(entry.in_loop);
    EXPECT_TRUE(entry.affine);
    EXPECT_EQ(entry.predictable, (std::vector<bool>{false, true}));
    EXPECT_TRUE(entry.factorized);

    // The same term marked on the loop pair itself makes the loop a Newton loop.
    KernelNetlist newton;
    newton.add(2);
    newton.add(1);
    newton.connect(0, 0, 1, 0).connect(1, 0, 0, 0).direct(0, {nan, 0, 0.5, 0}).direct(1, {0.5});
    ASSERT_TRUE(newton.plan()) << newton.errors.message;
    EXPECT_FALSE(newton.kernel.schedule[0].affine);
    EXPECT_FALSE(newton.kernel.schedule[0].factorized);
}

}  // namespace
}  // namespace tessel::test_circuit_loop_setup
