// The start and end of circuit kernel runs: library members prepared from a checked copy of their
// state, kernels marked as being stepped, and nothing left marked when a start fails.
#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <new>
#include <vector>

#include "circuit/time_domain/circuit_kernel.hpp"
#include "core/error_handler.hpp"
#include "kernel_fixtures.hpp"
#include "network/kernels/native_kernels.hpp"
#include "network/pole_residue_matrix.hpp"
#include "network/time_domain_model.hpp"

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

// A library row whose state check runs out of memory: the preparation of its member throws.
bool exhausted_check(KernelStateCheck&, const NativeKernelArrays&) { throw std::bad_alloc(); }
int64_t unused_step(const C*, C*, int64_t, int64_t, int64_t, void*, double*, C*) { return 0; }
constexpr NativeKernel exhausted_row{"exhausted", unused_step, unused_step, exhausted_check, KernelContext::none,
                                     KernelLayout::fixed};

// A start that fails after marks were raised (a member kernel, a model a member reads, the kernel
// itself) lowers every one of them, whether the failure is a busy model, a fault or an exception.
TEST(CircuitKernelRuns, AStartThatFailsLeavesNothingMarked) {
    ErrorHandler model_errors;
    auto matrix = std::make_shared<PoleResidueMatrix>();
    TimeDomainModel model(matrix, 1.0, model_errors);
    ASSERT_FALSE(model_errors.has_error()) << model_errors.message;
    FilterCircuit inner(true);
    std::vector<double> state;

    enum class Last { busy_model, fault, exception };
    for (const Last last : {Last::busy_model, Last::fault, Last::exception}) {
        KernelNetlist outer(2);
        const size_t kernel_member = outer.add(2);
        KernelNative& circuit = outer.kernel.instances[kernel_member].native;
        circuit.step = native_step_callback;
        circuit.context = &inner.net.kernel;
        circuit.circuit = &inner.net.kernel;
        const size_t model_member = outer.add(2);
        outer.kernel.instances[model_member].native.model = &model;
        const size_t last_member = outer.add(2);
        KernelNative& native = outer.kernel.instances[last_member].native;
        if (last == Last::busy_model) {
            native.model = &model;  // a second member stepping the same model
        } else {
            native.library = last == Last::fault ? find_native_kernel("filter") : &exhausted_row;
            native.step = native.library->step;
            state.assign({1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1.0});
            if (last == Last::fault) state[7] = 100000;
            native.state = state.data();
            native.arrays = {2, state.data(), static_cast<int64_t>(state.size()), 0, nullptr, nullptr};
        }
        outer.external(0, kernel_member, 0).external(1, last_member, 1);
        ASSERT_TRUE(outer.plan()) << outer.errors.message;

        ErrorHandler errors;
        switch (last) {
            case Last::busy_model:
                EXPECT_EQ(begin_kernel_run(outer.kernel, errors), KernelRunStart::model_busy);
                break;
            case Last::fault:
                EXPECT_EQ(begin_kernel_run(outer.kernel, errors), KernelRunStart::fault);
                break;
            case Last::exception:
                EXPECT_THROW(begin_kernel_run(outer.kernel, errors), std::bad_alloc);
                break;
        }
        EXPECT_FALSE(outer.kernel.stepping);
        EXPECT_FALSE(inner.net.kernel.stepping);
        EXPECT_FALSE(model.stepping);
    }
}

}  // namespace tessel::test_circuit_kernel_runs
