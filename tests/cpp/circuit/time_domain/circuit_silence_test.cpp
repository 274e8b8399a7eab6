// Which outputs of a circuit kernel are always zero, with external inputs active or counted as
// zero, and the minimum delays from external inputs to external outputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../../support/address_space_limit.hpp"
#include "circuit/time_domain/circuit_kernel.hpp"
#include "kernel_fixtures.hpp"

namespace tessel::test_circuit_silence {
namespace {

using namespace kernel_fixtures;
using Bits = std::vector<std::vector<bool>>;

std::vector<std::string> delays(const CircuitKernel& kernel) {
    std::vector<std::string> text;
    for (const KernelPathDelay& d : kernel.path_delays)
        text.push_back(std::to_string(d.input_key) + ">" + std::to_string(d.output_key) + ":" +
                       std::to_string(d.delay));
    return text;
}

// 0: row without inputs; 1: row listing an input fed by 0; 2: no row, fed by 1; 3: row listing an
// unconnected input; 4: row listing an input driven by external 0; 5: row listing an input fed by 4.
TEST(CircuitSilence, ActivationRowsPropagateThroughConnections) {
    KernelNetlist net(1);
    for (int k = 0; k < 6; ++k) net.add(1);
    net.activation(0, 0, {}).activation(1, 0, {0}).activation(3, 0, {0}).activation(4, 0, {0}).activation(5, 0, {0});
    net.connect(0, 0, 1, 0).connect(1, 0, 2, 0).connect(4, 0, 5, 0).external(0, 4, 0);
    ASSERT_TRUE(net.plan());
    const Bits active = {{true}, {true}, {false}, {true}, {false}, {false}};
    const Bits quiet = {{true}, {true}, {false}, {true}, {true}, {true}};
    EXPECT_EQ(compute_silence(net.kernel, false), active);
    EXPECT_EQ(compute_silence(net.kernel, true), quiet);
    for (size_t i = 0; i < active.size(); ++i) EXPECT_EQ(net.kernel.instances[i].silent, active[i]);
}

// A ring whose rows list each other's outputs stays active; one output of the ring silent on its
// own silences the rest, one pass at a time against the index order.
TEST(CircuitSilence, RingIsSilentOnlyFromAnAlreadySilentOutput) {
    for (const bool opened : {false, true}) {
        KernelNetlist net;
        for (int k = 0; k < 4; ++k) net.add(1);
        net.connect(3, 0, 2, 0).connect(2, 0, 1, 0).connect(1, 0, 0, 0).connect(0, 0, 3, 0);
        for (size_t i = 0; i < 3; ++i) net.activation(i, 0, {0});
        net.activation(3, 0, opened ? std::vector<size_t>{} : std::vector<size_t>{0});
        ASSERT_TRUE(net.plan());
        EXPECT_EQ(compute_silence(net.kernel, false), Bits(4, {opened}));
    }
}

// A silent output has no unit, feeds nothing within the sample and reaches no external output.
TEST(CircuitSilence, SilentOutputsLeaveThePlan) {
    KernelNetlist net(2);
    const size_t x = net.add(2);
    const size_t y = net.add(1);
    net.activation(x, 1, {}).connect(x, 1, y, 0).external(0, x, 0).external(1, y, 0);
    ASSERT_TRUE(net.plan());
    EXPECT_EQ(units(net.kernel), (std::vector<std::string>{"0 o0 i0,1 c l", "1 o0 i0 c l"}));
    EXPECT_EQ(delays(net.kernel), (std::vector<std::string>{"0>0:0", "1>1:0"}));
}

// Key 0 enters instance 0, whose paths reach its output 1 in 7 or 1 samples; that output feeds
// instance 1 (path delay 4), which key 1 also drives and reads; key 2 monitors instance 1's input.
// Key 3 is unused and instance 0's output 0 unreached.
TEST(CircuitPathDelays, MinimumOverPathsConnectionsExternalsAndMonitors) {
    KernelNetlist net(4);
    const size_t a = net.add(2);
    const size_t b = net.add(1);
    net.paths(a, {{0, 1, 7}, {0, 1, 1}}).paths(b, {{0, 0, 4}}).connect(a, 1, b, 0);
    net.external(0, a, 0).external(1, b, 0).monitor(1, b, 0, true).monitor(2, b, 0, false);
    ASSERT_TRUE(net.plan());
    EXPECT_EQ(delays(net.kernel), (std::vector<std::string>{"0>1:5", "0>2:1", "1>1:4", "1>2:0"}));
}

// Port delay lines add to the declared delays; a delayed output's connection adds nothing more.
TEST(CircuitPathDelays, DelayLinesAddToDeclaredDelays) {
    KernelNetlist net(2);
    const size_t x = net.add(1);
    const size_t y = net.add(1);
    net.paths(x, {{0, 0, 3}}).delay(x, 0, 2, 0).external(0, x, 0);
    net.delay(y, 0, 0, 6).connect(x, 0, y, 0).external(1, y, 0);
    ASSERT_TRUE(net.plan());
    EXPECT_EQ(delays(net.kernel), (std::vector<std::string>{"0>0:5", "0>1:11", "1>1:6"}));
}

// Declared delays near the largest count add up without wrapping round to small delays.
TEST(CircuitPathDelays, HugeDelaysSaturate) {
    constexpr size_t half = size_t{1} << 63;
    KernelNetlist net(2);
    for (int k = 0; k < 3; ++k) net.add(1);
    for (size_t i = 0; i < 3; ++i) net.paths(i, {{0, 0, half - 1}});
    net.connect(0, 0, 1, 0).connect(1, 0, 2, 0).external(0, 0, 0).monitor(1, 2, 0, true);
    ASSERT_TRUE(net.plan());
    ASSERT_EQ(net.kernel.path_delays.size(), 2u);
    EXPECT_EQ(net.kernel.path_delays[0].delay, half - 1);  // instance 0's own output
    EXPECT_EQ(net.kernel.path_delays.back().delay, kernel_none - 1);
}

// The search covers the keys that externals and monitors name, not the whole key range: a huge
// key count with one external plans at once. Were it sized by the key count, the capped child
// would fail to allocate.
TEST(CircuitPathDelays, CostDoesNotGrowWithTheKeyCount) {
    const auto run = [] {
        test_support::limit_address_space();
        KernelNetlist net(size_t{1} << 40);
        net.add(1);
        net.external(size_t{1} << 39, 0, 0);
        const bool planned = net.plan();
        const std::vector<KernelPathDelay>& found = net.kernel.path_delays;
        const size_t key = size_t{1} << 39;
        const bool right = found.size() == 1 && found[0].input_key == key && found[0].output_key == key &&
                           found[0].delay == 0;
        std::exit(planned && right ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessel::test_circuit_silence
