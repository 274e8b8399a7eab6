// The start and end of circuit kernel runs: library members prepared from a checked copy of their
// state, kernels marked as being stepped, and nothing left marked when a start fails.
#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "circuit/time_domain/circuit_kernel.hpp"
#include "core/error_handler.hpp"
#include "kernel_fixtures.hpp"
#include "network/kernels/native_kernels.hpp"

namespace tessel::test_circuit_kernel_runs {

using kernel_fixtures::C;
using kernel_fixtures::KernelNetlist;

// One "filter" member of two ports in mode 1 (one feed-forward tap of 1, gain 1): key 0 feeds its
// input, key 1 receives its output.
struct FilterCircuit {
    std::vector<double> state = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1.0};
    KernelNetlist net{2};

    explicit FilterCircuit(bool fuse) {
        const size_t i = net.add(2);
        KernelNative& native = net.kernel.instances[i].native;
        native.library = find_native_kernel("filter");
        native.step = native.library->step;
        native.context = nullptr;
        native.state = state.data();
        native.arrays = {2, state.data(), static_cast<int64_t>(state.size()), 0, nullptr, nullptr};
        net.external(0, i, 0).external(1, i, 1);
        if (!fuse) net.unfused();
        EXPECT_TRUE(net.plan()) << net.errors.message;
    }

    C step(C in) {
        std::vector<C> inputs{in, C()}, outputs(2);
        EXPECT_TRUE(step_sample(net.kernel, inputs.data(), outputs.data(), 0, nullptr, true, false));
        return outputs[1];
    }
};

TEST(CircuitKernelRuns, MembersIndexThroughTheCopyTheirRunChecked) {
    for (const bool fuse : {true, false}) {
        FilterCircuit circuit(fuse);
        ErrorHandler errors;
        ASSERT_EQ(begin_kernel_run(circuit.net.kernel, errors), KernelRunStart::ready) << errors.message;
        circuit.state[7] = 100000;  // rewritten during the run: no address changes
        EXPECT_EQ(circuit.step(C(3, 0)), C(3, 0)) << fuse;
        circuit.state[10] = 2;  // a value: read in place
        EXPECT_EQ(circuit.step(C(3, 0)), C(6, 0)) << fuse;
        end_kernel_run(circuit.net.kernel);
        // The next run checks the rewrite and refuses to start.
        ErrorHandler again;
        EXPECT_EQ(begin_kernel_run(circuit.net.kernel, again), KernelRunStart::fault);
        EXPECT_EQ(again.message,
                  "Native kernel \"filter\": state array too short: 11 values given, at least 200009 needed.");
        EXPECT_FALSE(circuit.net.kernel.stepping);
    }
}

TEST(CircuitKernelRuns, AKernelBeingSteppedIsBusyWhereverItIsAMember) {
    FilterCircuit inner(true);
    KernelNetlist outer(2);
    const size_t i = outer.add(2);
    KernelNative& native = outer.kernel.instances[i].native;
    native.step = native_step_callback;
    native.context = &inner.net.kernel;
    native.circuit = &inner.net.kernel;
    outer.external(0, i, 0).external(1, i, 1);
    ASSERT_TRUE(outer.plan()) << outer.errors.message;

    ErrorHandler errors;
    ASSERT_EQ(begin_kernel_run(outer.kernel, errors), KernelRunStart::ready) << errors.message;
    EXPECT_TRUE(inner.net.kernel.stepping);
    EXPECT_EQ(begin_kernel_run(inner.net.kernel, errors), KernelRunStart::busy);
    EXPECT_EQ(begin_kernel_run(outer.kernel, errors), KernelRunStart::busy);
    std::vector<C> inputs{C(5, 0), C()}, outputs(2);
    ASSERT_TRUE(step_sample(outer.kernel, inputs.data(), outputs.data(), 0, nullptr, true, false));
    EXPECT_EQ(outputs[1], C(5, 0));
    end_kernel_run(outer.kernel);
    EXPECT_FALSE(inner.net.kernel.stepping);
    EXPECT_FALSE(outer.kernel.stepping);

    // A member kernel busy elsewhere, or one whose own member fails, leaves nothing marked.
    ASSERT_EQ(begin_kernel_run(inner.net.kernel, errors), KernelRunStart::ready);
    EXPECT_EQ(begin_kernel_run(outer.kernel, errors), KernelRunStart::busy);
    EXPECT_FALSE(outer.kernel.stepping);
    end_kernel_run(inner.net.kernel);
    inner.state[7] = 0;
    ErrorHandler fault;
    EXPECT_EQ(begin_kernel_run(outer.kernel, fault), KernelRunStart::fault);
    EXPECT_FALSE(outer.kernel.stepping);
    EXPECT_FALSE(inner.net.kernel.stepping);
}

}  // namespace tessel::test_circuit_kernel_runs
