// The plan of circuit kernels: units, their merging, flow order by Tarjan's components, zero-delay
// loops, commits and the connections copied from delayed outputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "circuit/time_domain/circuit_kernel.hpp"
#include "kernel_fixtures.hpp"

namespace tessel::test_circuit_schedule {
namespace {

using namespace kernel_fixtures;
using Texts = std::vector<std::string>;

TEST(CircuitSchedule, EmptyCircuitPlansNothing) {
    KernelNetlist net(3);
    ASSERT_TRUE(net.plan()) << net.errors.message;
    EXPECT_TRUE(net.kernel.units.empty());
    EXPECT_TRUE(net.kernel.schedule.empty());
    EXPECT_TRUE(net.kernel.commit_pass.empty());
    EXPECT_TRUE(net.kernel.line_propagate.empty());
    EXPECT_TRUE(net.kernel.members.empty());
    EXPECT_TRUE(net.kernel.plain.empty());
    EXPECT_TRUE(net.kernel.path_delays.empty());
}

TEST(CircuitSchedule, InstanceWithoutPortsGetsOneCommittingUnit) {
    KernelNetlist net;
    net.add(0);
    ASSERT_TRUE(net.plan());
    EXPECT_EQ(units(net.kernel), Texts{"0 o i c l"});
    EXPECT_EQ(schedule(net.kernel), Texts{"0"});
    EXPECT_TRUE(net.kernel.commit_pass.empty());
}

// Output 0 is silent and output 1 delayed: the one unit reads the undelayed input 0 only, and runs
// after the instance feeding it although that instance comes later in index order.
TEST(CircuitSchedule, InstanceWithOnlySilentAndDelayedOutputsReadsItsUndelayedInputs) {
    KernelNetlist net(1);
    const size_t sink = net.add(2);
    const size_t source = net.add(1);
    net.activation(sink, 0, {}).delay(sink, 1, 1, 2).connect(source, 0, sink, 0).external(0, source, 0);
    ASSERT_TRUE(net.plan());
    EXPECT_EQ(units(net.kernel), (Texts{"0 o i0 c l", "1 o0 i0 c l"}));
    EXPECT_EQ(schedule(net.kernel), (Texts{"1", "0"}));
    EXPECT_TRUE(net.kernel.commit_pass.empty());
}

// Instance 0 has declared paths 0->0 and 1->1; its output 0 comes back to input 1 through
// instance 1. Its two units are then called around instance 1 and form no loop; with every path
// (paths None) the same netlist is a loop.
TEST(CircuitSchedule, DeclaredPathsSplitAnInstanceIntoUnits) {
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared);
        KernelNetlist net;
        const size_t x = net.add(2);
        const size_t y = net.add(1);
        if (declared) net.paths(x, {{0, 0, 0}, {1, 1, 0}});
        net.connect(x, 0, y, 0).connect(y, 0, x, 1);
        ASSERT_TRUE(net.plan());
        if (declared) {
            EXPECT_EQ(units(net.kernel), (Texts{"0 o0 i0", "0 o1 i1 c l", "1 o0 i0 c l"}));
            EXPECT_EQ(schedule(net.kernel), (Texts{"0", "2", "1"}));
            EXPECT_EQ(calls(net.kernel), "0|1|0");
        } else {
            EXPECT_EQ(units(net.kernel), (Texts{"0 o0,1 i0,1 c l", "1 o0 i0 c l"}));
            EXPECT_EQ(schedule(net.kernel), Texts{"0,1*"});
        }
        EXPECT_TRUE(net.kernel.commit_pass.empty());
    }
}

TEST(CircuitSchedule, OutputsWithTheSameZeroDelayInputsShareAUnit) {
    KernelNetlist net;
    const size_t x = net.add(3);
    const size_t y = net.add(1);
    net.paths(x, {{0, 0, 0}, {1, 1, 0}, {0, 2, 0}}).connect(x, 0, y, 0).connect(y, 0, x, 1);
    ASSERT_TRUE(net.plan());
    EXPECT_EQ(units(net.kernel), (Texts{"0 o0,2 i0", "0 o1 i1 c l", "1 o0 i0 c l"}));
    EXPECT_EQ(schedule(net.kernel), (Texts{"0", "2", "1"}));
}

// The single path 0->1 gives output 0 a unit without inputs and output 1 a unit reading input 0.
// Output 1 feeds input 1, which no unit reads, so the two units are independent and merge; the
// merged unit cannot commit before its own output has reached input 1.
TEST(CircuitSchedule, IndependentUnitsMergeAndSelfFedInputNeedsCommitPass) {
    KernelNetlist net;
    const size_t x = net.add(2);
    net.paths(x, {{0, 1, 0}}).connect(x, 1, x, 1);
    ASSERT_TRUE(net.plan());
    EXPECT_EQ(units(net.kernel), Texts{"0 o0,1 i0 l"});
    EXPECT_EQ(schedule(net.kernel), Texts{"0"});
    EXPECT_EQ(net.kernel.commit_pass, std::vector<size_t>{0});
    EXPECT_TRUE(net.kernel.instances[0].commit_pass);
}

// Units of instance 0 for outputs 0, 1 and 2: the first reaches the second through instance 1,
// the third depends on neither. First fit puts outputs 0 and 2 together; the merged units move to
// the end of `units`.
TEST(CircuitSchedule, MergingIsGreedyFirstFitAndAppendsTheGroups) {
    KernelNetlist net;
    const size_t x = net.add(3);
    const size_t y = net.add(1);
    net.paths(x, {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}).connect(x, 0, y, 0).connect(y, 0, x, 1);
    ASSERT_TRUE(net.plan());
    EXPECT_EQ(units(net.kernel), (Texts{"1 o0 i0 c l", "0 o0,2 i0,2", "0 o1 i1 c l"}));
    EXPECT_EQ(schedule(net.kernel), (Texts{"1", "0", "2"}));
    EXPECT_EQ(calls(net.kernel), "0|1|0");
}

// Merging tests pairs within one group only: outputs {0, 2} and {1, 3} of instance 0 each merge,
// and the two merged units then depend on each other both ways (0 -> 1 through instance 1, 3 -> 2
// through instance 2), which the schedule reports as a loop.
TEST(CircuitSchedule, MergedGroupsCanFormALoop) {
    KernelNetlist net;
    const size_t x = net.add(4);
    const size_t y = net.add(1);
    const size_t z = net.add(1);
    net.paths(x, {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}});
    net.connect(x, 0, y, 0).connect(y, 0, x, 1).connect(x, 3, z, 0).connect(z, 0, x, 2);
    ASSERT_TRUE(net.plan());
    EXPECT_EQ(units(net.kernel), (Texts{"1 o0 i0 c l", "2 o0 i0 c l", "0 o0,2 i0,2 c l", "0 o1,3 i1,3"}));
    EXPECT_EQ(schedule(net.kernel), Texts{"0,3,1,2*"});
    EXPECT_EQ(calls(net.kernel), "1,0,2,0");
}

TEST(CircuitSchedule, UnitFeedingItselfIsALoop) {
    KernelNetlist net;
    net.add(1);
    net.connect(0, 0, 0, 0);
    ASSERT_TRUE(net.plan());
    EXPECT_EQ(units(net.kernel), Texts{"0 o0 i0 c l"});
    EXPECT_EQ(schedule(net.kernel), Texts{"0*"});
}

// Tarjan's roots go by ascending unit and the components come out reversed: of the two
// independent middle instances, the later one in index order is scheduled first.
TEST(CircuitSchedule, FlowOrderFollowsTarjanRootsAndConsumers) {
    KernelNetlist net;
    const size_t d = net.add(2);
    const size_t b = net.add(1);
    const size_t c = net.add(1);
    const size_t a = net.add(1);
    net.connect(a, 0, b, 0).connect(a, 0, c, 0).connect(b, 0, d, 0).connect(c, 0, d, 1);
    ASSERT_TRUE(net.plan());
    EXPECT_EQ(schedule(net.kernel), (Texts{"3", "2", "1", "0"}));

    // Within a component the units keep their discovery order from the lowest root.
    KernelNetlist ring;
    for (int k = 0; k < 3; ++k) ring.add(1);
    ring.connect(0, 0, 2, 0).connect(2, 0, 1, 0).connect(1, 0, 0, 0);
    ASSERT_TRUE(ring.plan());
    EXPECT_EQ(schedule(ring.kernel), Texts{"0,2,1*"});
}

// Output 0 feeds instance 1 only through its output delay line and output 1 is silent: neither
// connection makes a dependency, only the delayed one is copied between samples.
TEST(CircuitSchedule, DelayedAndSilentOutputsCreateNoDependency) {
    KernelNetlist net;
    const size_t x = net.add(2);
    const size_t y = net.add(2);
    net.delay(x, 0, 0, 1).activation(x, 1, {}).connect(x, 0, y, 0).connect(x, 1, y, 1);
    ASSERT_TRUE(net.plan());
    EXPECT_EQ(links(net.kernel.line_propagate), Texts{"0.0>1.0"});
    EXPECT_EQ(units(net.kernel), (Texts{"0 o i0,1 c l", "1 o0,1 i0,1 c l"}));
    EXPECT_EQ(schedule(net.kernel), (Texts{"1", "0"}));
    EXPECT_EQ(net.kernel.instances[x].silent, (std::vector<bool>{false, true}));
}

// Instance 0 (path 0->0 only) feeds instance 1, whose output comes back to input 1 of instance 0:
// the merged unit of instance 0 runs first, before that input is produced, so an extra call after
// the schedule commits it.
TEST(CircuitSchedule, LastUnitBeforeAnInputIsProducedGoesToCommitPass) {
    KernelNetlist net;
    const size_t x = net.add(2);
    const size_t y = net.add(1);
    net.paths(x, {{0, 0, 0}}).connect(x, 0, y, 0).connect(y, 0, x, 1);
    ASSERT_TRUE(net.plan());
    EXPECT_EQ(units(net.kernel), (Texts{"1 o0 i0 c l", "0 o0,1 i0 l"}));
    EXPECT_EQ(calls(net.kernel), "0|1");
    EXPECT_EQ(net.kernel.commit_pass, std::vector<size_t>{0});
    EXPECT_FALSE(net.kernel.instances[y].commit_pass);

    // An input delay on that port makes it final before the call: no commit pass.
    KernelNetlist delayed;
    delayed.add(2);
    delayed.add(1);
    delayed.paths(0, {{0, 0, 0}}).delay(0, 1, 1, 0).connect(0, 0, 1, 0).connect(1, 0, 0, 1);
    ASSERT_TRUE(delayed.plan());
    EXPECT_TRUE(delayed.kernel.commit_pass.empty());
}

TEST(CircuitSchedule, UnitsForwardTheConnectionsOfTheirOutputs) {
    KernelNetlist net;
    const size_t x = net.add(2);
    const size_t y = net.add(2);
    net.paths(x, {{0, 0, 0}, {1, 1, 0}});
    net.connect(x, 1, y, 0).connect(x, 0, y, 1).connect(x, 1, y, 1).connect(y, 0, x, 0);
    ASSERT_TRUE(net.plan());
    // The unit of output 1 forwards both its connections in row order; that of output 0 its one.
    for (const KernelUnit& unit : net.kernel.units) {
        if (unit.instance != x) continue;
        std::vector<size_t> to_ports;
        for (const KernelConnection& c : unit.connections) {
            EXPECT_EQ(c.from_port, unit.outputs.front());
            to_ports.push_back(c.to_port);
        }
        EXPECT_EQ(to_ports, unit.outputs.front() == 1 ? (std::vector<size_t>{0, 1}) : std::vector<size_t>{1});
    }
}

}  // namespace
}  // namespace tessel::test_circuit_schedule
