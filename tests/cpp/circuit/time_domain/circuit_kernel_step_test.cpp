// Stepping hand-planned circuit kernels: externals and monitors, mode factors, delay lines, fused
// members, failures, and the lagged, linear and Newton solvers of zero-delay loops.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "circuit/time_domain/circuit_kernel.hpp"
#include "core/error_handler.hpp"

namespace tessel::test_circuit_kernel_step {
namespace {

using C = std::complex<double>;

// A native body out = matrix * in + offset (matrix n x n row-major [output][input]) plus an
// optional cubic term on every output, failing with `code` at time index `fail_at`.
struct Body {
    size_t n = 1;
    std::vector<C> matrix;
    std::vector<C> offset;
    C cubic = 0;
    int64_t fail_at = -1;
    int64_t code = 0;
    int calls = 0;
    std::vector<C> last_inputs;
};

int64_t body_step(const C* in, C* out, int64_t t, int64_t, int64_t, void* context, double*, C*) {
    Body& body = *static_cast<Body*>(context);
    ++body.calls;
    if (t == body.fail_at) return body.code;
    body.last_inputs.assign(in, in + body.n);
    for (size_t o = 0; o < body.n; ++o) {
        C value = body.offset.empty() ? C() : body.offset[o];
        for (size_t a = 0; a < body.n; ++a) value += body.matrix[o * body.n + a] * in[a];
        out[o] = value + body.cubic * in[o] * in[o] * in[o];
    }
    return 0;
}

// A record planned by hand, as the analysis would plan it for the small netlists below.
struct Rig {
    CircuitKernel kernel;
    std::vector<std::unique_ptr<Body>> bodies;
    std::vector<C> buffer;

    Rig(size_t num_keys, int64_t max_iterations = 10) {
        kernel.num_keys = num_keys;
        kernel.abs_tolerance = 1e-12;
        kernel.rel_tolerance = 1e-10;
        kernel.max_iterations = max_iterations;
    }
    Body& add(size_t n, std::vector<C> matrix, std::vector<C> offset = {}) {
        bodies.push_back(std::make_unique<Body>());
        Body& body = *bodies.back();
        body.n = n;
        body.matrix = std::move(matrix);
        body.offset = std::move(offset);
        KernelInstance instance;
        instance.native.step = &body_step;
        instance.native.context = &body;
        instance.committed_inputs.assign(n, C());
        instance.silent.assign(n, false);
        instance.activated.assign(n, false);
        instance.activation_inputs.assign(n, {});
        kernel.instances.push_back(std::move(instance));
        return body;
    }
    void delays(size_t instance, std::vector<int64_t> input, std::vector<int64_t> output) {
        ErrorHandler errors;
        KernelInstance& i = kernel.instances[instance];
        i.input_lines.delays = std::move(input);
        i.output_lines.delays = std::move(output);
        ASSERT_TRUE(i.input_lines.prepare(errors) && i.output_lines.prepare(errors));
    }
    size_t unit(size_t instance, std::vector<size_t> outputs, std::vector<size_t> inputs,
                std::vector<KernelConnection> connections) {
        KernelUnit u;
        u.instance = instance;
        u.outputs = std::move(outputs);
        u.inputs = std::move(inputs);
        u.connections = connections;
        u.commits = u.last = true;
        for (const KernelConnection& c : connections) kernel.instances[instance].connections.push_back(c);
        kernel.units.push_back(std::move(u));
        return kernel.units.size() - 1;
    }
    ScheduleEntry& entry(std::vector<size_t> units, bool in_loop = false) {
        ScheduleEntry& e = kernel.schedule.emplace_back();
        e.units = std::move(units);
        e.in_loop = in_loop;
        return e;
    }
    // A loop entry over the given units with its solver data for one instance per unit.
    ScheduleEntry& loop(std::vector<size_t> units, std::vector<KernelLink> edges) {
        ScheduleEntry& e = entry(units, true);
        e.loop = std::move(edges);
        for (size_t u : e.units) {
            e.members.push_back(kernel.units[u].instance);
            e.member_units.push_back({u});
            e.commit_unit.push_back(static_cast<int64_t>(u));
        }
        e.incoming_edges.resize(e.members.size());
        e.outgoing_edges.resize(e.members.size());
        for (size_t k = 0; k < e.members.size(); ++k)
            for (size_t l = 0; l < e.loop.size(); ++l) {
                if (e.loop[l].to_instance == e.members[k]) e.incoming_edges[k].push_back(l);
                if (e.loop[l].from_instance == e.members[k]) e.outgoing_edges[k].push_back(l);
            }
        return e;
    }
    void finish() {
        for (size_t i = 0; i < kernel.instances.size(); ++i) kernel.plain.push_back(i);
        // As the analysis leaves them for a run to prepare: called as given.
        for (KernelInstance& instance : kernel.instances) {
            instance.native.run_step = instance.native.step;
            instance.native.run_context = instance.native.context;
        }
        buffer.assign(kernel_buffer_size(kernel), C());
        lay_out_kernel_buffers(kernel, buffer);
    }
    bool step(std::vector<C> inputs, std::vector<C>& outputs, int64_t t = 0, bool update = true) {
        outputs.assign(kernel.num_keys, C(-99, -99));
        return step_sample(kernel, inputs.data(), outputs.data(), t, nullptr, update, false);
    }
};

constexpr double tight = 1e-12;

// Two native gains in a chain, key 0 in, key 1 out through a monitor on the second instance.
Rig chain(C g0, C g1) {
    Rig rig(2);
    rig.add(1, {g0});
    rig.add(1, {g1});
    rig.kernel.externals.push_back({0, 0, 0});
    rig.kernel.monitors.push_back({1, 1, 0, true});
    rig.entry({rig.unit(0, {0}, {0}, {{0, 1, 0}})});
    rig.entry({rig.unit(1, {0}, {0}, {})});
    return rig;
}

TEST(CircuitKernelStep, FeedForwardChainWritesExternalsAndMonitors) {
    Rig rig = chain(C(2, 0), C(0, 3));
    rig.finish();
    std::vector<C> out;
    ASSERT_TRUE(rig.step({C(1, 1), C(5, 5)}, out));
    // Key 0 is written by its external (instance 0's output), key 1 by the monitor.
    EXPECT_EQ(out[0], C(2, 2));
    EXPECT_EQ(out[1], C(2, 2) * C(0, 3));
    EXPECT_EQ(rig.kernel.evaluations, 2u);
    // Committed inputs of the plain instances are restored at the start of the next sample.
    EXPECT_EQ(rig.kernel.instances[1].committed_inputs[0], C(2, 2));
}

TEST(CircuitKernelStep, ModeFactorIsAppliedToTheBodyAndRemovedFromThePort) {
    Rig rig(1);
    rig.add(1, {C(1, 0)});
    rig.kernel.instances[0].mode_factors = {{0, C(0, 2)}, {0, C(3, 0)}};
    rig.kernel.externals.push_back({0, 0, 0});
    rig.entry({rig.unit(0, {0}, {0}, {})});
    rig.finish();
    std::vector<C> out;
    ASSERT_TRUE(rig.step({C(1.5, -0.5)}, out));
    EXPECT_NEAR(std::abs(rig.bodies[0]->last_inputs[0] - C(1.5, -0.5) * C(0, 6)), 0, tight);
    EXPECT_NEAR(std::abs(out[0] - C(1.5, -0.5)), 0, tight);
    EXPECT_NEAR(std::abs(rig.kernel.instances[0].inputs[0] - C(1.5, -0.5)), 0, tight);
}

TEST(CircuitKernelStep, InputDelayLineDelaysByCommittingSamples) {
    Rig rig(1);
    rig.add(1, {C(1, 0)});
    rig.delays(0, {2}, {0});
    rig.kernel.externals.push_back({0, 0, 0});
    rig.entry({rig.unit(0, {0}, {}, {})});
    rig.finish();
    KernelInstance& i = rig.kernel.instances[0];
    rig.kernel.delay_feeds.push_back({&i.input_lines, 0, &i.inputs[0]});
    std::vector<C> out;
    std::vector<C> seen;
    for (int s = 1; s <= 4; ++s) {
        ASSERT_TRUE(rig.step({C(s, 0)}, out, s));
        seen.push_back(out[0]);
    }
    // A sample that does not commit neither pushes nor advances the line.
    ASSERT_TRUE(rig.step({C(10, 0)}, out, 5, false));
    EXPECT_EQ(out[0], C(3, 0));
    EXPECT_EQ(seen, (std::vector<C>{0, 0, 1, 2}));
}

TEST(CircuitKernelStep, OutputDelayLineIsDividedByItsRecordedFactor) {
    Rig rig(1);
    rig.add(1, {C(1, 0)});
    rig.delays(0, {0}, {1});
    rig.kernel.instances[0].mode_factors = {{0, C(2, 0)}};
    rig.kernel.externals.push_back({0, 0, 0});
    rig.entry({rig.unit(0, {}, {0}, {})});
    rig.finish();
    KernelInstance& i = rig.kernel.instances[0];
    rig.kernel.delay_feeds.push_back({&i.output_lines, 0, &i.body_outputs[0]});
    rig.kernel.delayed_outputs.push_back({&i.output_lines, 0, &i.outputs[0], 2, 0, true});
    std::vector<C> out;
    ASSERT_TRUE(rig.step({C(3, 0)}, out));
    EXPECT_EQ(out[0], C(0, 0));
    ASSERT_TRUE(rig.step({C(5, 0)}, out));
    // The body saw 3 * 2; the line held 6 and the port gets it back divided by 2.
    EXPECT_NEAR(std::abs(out[0] - C(3, 0)), 0, tight);
}

TEST(CircuitKernelStep, NativeFailureReportsInstanceAndCode) {
    Rig rig = chain(C(1, 0), C(1, 0));
    rig.bodies[1]->fail_at = 7;
    rig.bodies[1]->code = 9;
    rig.finish();
    std::vector<C> out(2, C(4, 4));
    std::vector<C> in{C(1, 0), C(0, 0)};
    EXPECT_EQ(native_step_callback(in.data(), out.data(), 7, 1, 0, &rig.kernel, nullptr, nullptr), 9);
    EXPECT_EQ(rig.kernel.failure_instance, 1);
    EXPECT_EQ(rig.kernel.failure_code, 9);
    EXPECT_EQ(out[0], C(4, 4));  // outputs untouched on failure
    // Nothing of the failed sample was committed; the next sample clears the code.
    EXPECT_EQ(rig.kernel.instances[1].committed_inputs[0], C(0, 0));
    EXPECT_EQ(native_step_callback(in.data(), out.data(), 8, 1, 0, &rig.kernel, nullptr, nullptr), 0);
    EXPECT_EQ(rig.kernel.failure_code, 0);
}

TEST(CircuitKernelStep, FusedMembersAreCalledOrAppliedInPlace) {
    Rig rig = chain(C(2, 0), C(0, 1));
    rig.finish();
    CircuitKernel& k = rig.kernel;
    KernelInstance& a = k.instances[0];
    KernelInstance& b = k.instances[1];
    FusedMember called;
    called.instance = 0;
    called.size = 1;
    called.step = &body_step;
    called.context = rig.bodies[0].get();
    called.inputs = a.inputs;
    called.outputs = a.outputs;
    called.post_copies = {{&a.outputs[0], &b.inputs[0]}};
    FusedMember applied;
    applied.instance = 1;
    applied.size = 1;
    applied.inputs = b.inputs;
    applied.outputs = b.outputs;
    applied.applied = true;
    applied.terms = {{0, 0, 0, -3, 3, 0}};  // multiplication by 3j
    k.members = {called, applied};
    k.schedule[0].fused_member = 0;
    k.schedule[1].fused_member = 1;
    k.plain.clear();
    std::vector<C> out;
    ASSERT_TRUE(rig.step({C(1, 1), C()}, out));
    EXPECT_EQ(out[1], C(2, 2) * C(0, 3));
    EXPECT_EQ(rig.bodies[1]->calls, 0);
    EXPECT_EQ(k.evaluations, 2u);
}

// One instance of two ports: port 0 takes key 0, and output 1 = in0 + g * in1 (+ cubic) feeds its
// own input 1 with zero delay; key 0 reads output 0 = in1.
Rig self_loop(C g, int64_t max_iterations, bool with_direct, C cubic = 0) {
    Rig rig(1, max_iterations);
    Body& body = rig.add(2, {C(0), C(1), C(1), g});
    body.cubic = cubic;
    rig.kernel.externals.push_back({0, 0, 0});
    const size_t u = rig.unit(0, {0, 1}, {0, 1}, {{1, 0, 1}});
    ScheduleEntry& e = rig.loop({u}, {{0, 1, 0, 1}});
    if (with_direct) {
        // Real form: rows and columns (re0, im0, re1, im1); the pair (1 <- 1) carries g.
        std::vector<double>& d = rig.kernel.instances[0].direct;
        d.assign(16, 0.0);
        auto block = [&d](size_t o, size_t a, C z) {
            d[(2 * o) * 4 + 2 * a] = z.real();
            d[(2 * o) * 4 + 2 * a + 1] = -z.imag();
            d[(2 * o + 1) * 4 + 2 * a] = z.imag();
            d[(2 * o + 1) * 4 + 2 * a + 1] = z.real();
        };
        block(0, 1, C(1));
        block(1, 0, C(1));
        block(1, 1, g);
        e.affine = true;
        e.predictable = {true};
    }
    return rig;
}

TEST(CircuitKernelSolvers, LinearLoopReachesTheFixedPointWithOneUpdate) {
    const C g(0.3, 0.4);
    Rig rig = self_loop(g, 10, true);
    rig.finish();
    ScheduleEntry& e = rig.kernel.schedule[0];
    ASSERT_TRUE(assemble_loop_entries(rig.kernel, e, 0, nullptr));
    ASSERT_TRUE(factorize_loop(rig.kernel, e));
    EXPECT_FALSE(e.use_sparse);
    std::vector<C> out;
    for (C u : {C(1, 0), C(0.5, -2)}) {
        ASSERT_TRUE(rig.step({u}, out));
        EXPECT_NEAR(std::abs(out[0] - u / (C(1) - g)), 0, 1e-12);
    }
    EXPECT_EQ(rig.kernel.inconsistent, -1);
    // Per sample: one evaluation, then the committing call; the prediction saved the second one.
    EXPECT_EQ(rig.kernel.evaluations, 4u);
}

TEST(CircuitKernelSolvers, LinearLoopRecordsABodyThatMissesItsDirectTerm) {
    Rig rig = self_loop(C(0.5), 10, true);
    rig.finish();
    ScheduleEntry& e = rig.kernel.schedule[0];
    ASSERT_TRUE(assemble_loop_entries(rig.kernel, e, 0, nullptr));
    ASSERT_TRUE(factorize_loop(rig.kernel, e));
    rig.bodies[0]->matrix[3] = C(0.25);  // the body departs from the declared gain 0.5
    std::vector<C> out;
    ASSERT_TRUE(rig.step({C(1)}, out));
    EXPECT_EQ(rig.kernel.inconsistent, 0);
}

TEST(CircuitKernelSolvers, NewtonLoopConvergesAndRecordsExhaustedIterations) {
    const C g(0.3, 0.4);
    Rig rig = self_loop(g, 10, false);
    rig.finish();
    std::vector<C> out;
    ASSERT_TRUE(rig.step({C(1, 0)}, out));
    EXPECT_NEAR(std::abs(out[0] - C(1) / (C(1) - g)), 0, 1e-8);
    EXPECT_TRUE(rig.kernel.unconverged.empty());
    // Initial evaluation, 4 difference evaluations, one per update, the committing call.
    EXPECT_EQ(rig.kernel.evaluations, 7u);

    Rig cubic = self_loop(C(0.2), 2, false, C(0.3));
    cubic.finish();
    ASSERT_TRUE(cubic.step({C(1, 0)}, out));
    EXPECT_EQ(cubic.kernel.unconverged, std::vector<size_t>{0});
}

TEST(CircuitKernelSolvers, LaggedLoopReadsTheLastCommittedInput) {
    const C g(0.5);
    Rig rig = self_loop(g, 1, false);
    rig.finish();
    std::vector<C> out;
    C expected = 0;
    for (int s = 0; s < 3; ++s) {
        ASSERT_TRUE(rig.step({C(1)}, out, s));
        EXPECT_NEAR(std::abs(out[0] - expected), 0, tight);
        expected = C(1) + g * expected;
    }
}

TEST(CircuitKernelSolvers, SingularNewtonJacobianFailsOnEverySample) {
    // Gain 1 around the loop: I - dY/dX is zero.
    Rig rig = self_loop(C(1), 10, false);
    rig.finish();
    rig.bodies[0]->offset = {C(0), C(1)};
    std::vector<C> out;
    for (int sample = 1; sample <= 2; ++sample) {
        ASSERT_FALSE(rig.step({C(0)}, out, sample));
        EXPECT_EQ(rig.kernel.failure_message,
                  "Newton update of the zero-delay loop through instances 0 has a singular jacobian.");
        EXPECT_EQ(rig.kernel.failure_instance, -1);
        EXPECT_EQ(rig.kernel.failure_code, -1);
        EXPECT_FALSE(rig.kernel.schedule[0].factorized);
        // Each sample evaluates once and assembles afresh (four differenced evaluations): the
        // singular factorization of the sample before is not reused.
        EXPECT_EQ(rig.kernel.evaluations, 5u * sample);
    }
    reset_kernel(rig.kernel);
    EXPECT_TRUE(rig.kernel.failure_message.empty());
    EXPECT_EQ(rig.kernel.failure_code, 0);
    EXPECT_EQ(rig.kernel.evaluations, 0u);
}

TEST(CircuitKernelSolvers, LargeLoopsUseTheSparseFactorization) {
    // A ring of m single-port gains; 16 edges stay dense, 17 go sparse.
    for (size_t m : {16u, 17u}) {
        Rig rig(1);
        std::vector<size_t> units;
        std::vector<KernelLink> edges;
        for (size_t i = 0; i < m; ++i) {
            rig.add(1, {C(0.5)});
            units.push_back(rig.unit(i, {0}, {0}, {{0, (i + 1) % m, 0}}));
            edges.push_back({i, 0, (i + 1) % m, 0});
        }
        rig.kernel.externals.push_back({0, 0, 0});
        ScheduleEntry& e = rig.loop(units, edges);
        rig.finish();
        ASSERT_TRUE(assemble_loop_entries(rig.kernel, e, 0, nullptr));
        ASSERT_TRUE(factorize_loop(rig.kernel, e));
        EXPECT_EQ(e.use_sparse, m > 16);
        EXPECT_EQ(e.entries.size(), 2 * 2 * m);  // two columns per row of each differenced edge
    }
}

TEST(CircuitKernelStep, SmithDivisionAvoidsIntermediateOverflow) {
    const C big(1e300, 1e300);
    EXPECT_NEAR(std::abs(smith_divide(big, big) - C(1)), 0, tight);
    EXPECT_NEAR(std::abs(smith_divide(C(1), C(0, 2)) - C(0, -0.5)), 0, tight);
    EXPECT_TRUE(std::isnan(smith_divide(C(1), C(0)).real()));
}

}  // namespace
}  // namespace tessel::test_circuit_kernel_step
