// One sample of a circuit kernel: externals in, delay lines, the schedule of units and fused
// members, commits, externals and monitors out.
#include <algorithm>
#include <cmath>

#include "circuit/time_domain/circuit_kernel.hpp"

namespace tessel {

namespace {

// The flags of a unit's call within the schedule: only the committing unit commits, and shutdown
// reaches the instance's last call of the sample.
bool unit_update(const KernelUnit& unit, bool update_state) { return update_state && unit.commits; }
// On a sample that updates state, shutdown goes with the committing call, so a last unit that does
// not commit is not told here. Instances in commit_pass receive the flag there.
bool unit_shutdown(const KernelUnit& unit, bool update_state, bool shutdown) {
    return shutdown && unit.last && (!update_state || unit.commits);
}

// Fused members bypass evaluate_instance and forward_outputs: their slot copies and line reads do
// that work through pointers resolved beforehand. The copies must surround the evaluation, first
// bringing in the inputs and finally handing on the outputs.
bool step_fused_member(CircuitKernel& kernel, const FusedMember& member, int64_t time_index, bool update_state,
                       bool shutdown) {
    for (const SlotCopy& copy : member.pre_copies) *copy.destination = *copy.source;
    for (const LineRead& read : member.line_reads) *read.destination = read.lines->oldest(read.port);
    ++kernel.evaluations;
    if (member.applied) {
        // The terms accumulate, so the outputs have to start at zero. Each term is a real 2x2
        // block acting on (real, imaginary): a = 0, b = -1, c = 1, d = 0 multiplies by i and turns
        // 2 + 3i into -3 + 2i.
        std::fill(member.outputs, member.outputs + member.size, KernelComplex());
        for (const AffineTerm& term : member.terms) {
            const KernelComplex x = member.inputs[term.input];
            KernelComplex& y = member.outputs[term.output];
            y = {y.real() + term.a * x.real() + term.b * x.imag(), y.imag() + term.c * x.real() + term.d * x.imag()};
        }
    } else {
        // Any nonzero return code is a failure; it ends the sample before the post copies, so
        // nothing is passed on.
        const int64_t code = member.step(member.inputs, member.outputs, time_index, update_state ? 1 : 0,
                                         shutdown ? 1 : 0, member.context, member.state, member.cstate);
        if (code != 0) {
            kernel.failure_instance = static_cast<int64_t>(member.instance);
            kernel.failure_code = code;
            return false;
        }
    }
    for (const SlotCopy& copy : member.post_copies) *copy.destination = *copy.source;
    return true;
}

}  // namespace

// Either tolerance is enough, and both limits are inclusive. With a relative tolerance of 1e-5 and
// values near 100, a difference of 5e-4 passes since the limit is about 1e-3. Near zero the
// absolute tolerance decides.
bool kernel_close(const CircuitKernel& kernel, KernelComplex x, KernelComplex y) {
    const double difference = std::abs(x - y);
    // An infinite difference would pass the relative test against an infinite value; NaN fails
    // both tests anyway.
    if (!kernel_finite(difference)) return false;
    if (difference <= kernel.abs_tolerance) return true;
    return difference <= kernel.rel_tolerance * std::max(std::abs(x), std::abs(y));
}

// Runs one instance on its present inputs and leaves the results in its outputs, without
// forwarding them. It reads the delay lines but does not advance them, so it can be repeated
// within a sample and see the same delayed values.
bool evaluate_instance(CircuitKernel& kernel, size_t index, int64_t time_index, InstanceBodyCaller* bodies,
                       bool update_state, bool shutdown) {
    KernelInstance& instance = kernel.instances[index];
    const size_t n = instance.size();
    const bool lines = instance.has_delay_lines();
    ++kernel.evaluations;
    // The body works on scaled values, while the ports hold unscaled ones. With a factor of 2 an
    // input of 3 reaches the body as 6 and a body output of 10 leaves as 5; the division after the
    // call restores the input to 3.
    for (const KernelModeFactor& mode : instance.mode_factors) instance.inputs[mode.port] *= mode.factor;
    if (lines) {
        for (size_t p = 0; p < n; ++p)
            instance.body_inputs[p] =
                instance.input_lines.delays[p] != 0 ? instance.input_lines.oldest(p) : instance.inputs[p];
        // The line holds the undivided port value, so its factor is applied as it leaves the line.
        for (const KernelModeFactor& mode : instance.mode_factors)
            if (instance.input_lines.delays[mode.port] != 0) instance.body_inputs[mode.port] *= mode.factor;
    }
    if (instance.has_native()) {
        const KernelNative& native = instance.native;
        const int64_t code = native.run_step(instance.body_in(), instance.body_out(), time_index,
                                             update_state ? 1 : 0, shutdown ? 1 : 0, native.run_context, native.state,
                                             native.cstate);
        if (code != 0) {
            kernel.failure_instance = static_cast<int64_t>(index);
            kernel.failure_code = code;
            return false;
        }
    } else {
        // Cleared before each call, so an output that the body leaves unset reads as zero and not
        // as the value of an earlier evaluation.
        std::fill(instance.body_out(), instance.body_out() + n, KernelComplex());
        // Without a caller there is nobody to run the body: reported as a failure of the
        // instance rather than skipped, so that no sample pretends to have stepped it.
        if (!bodies) {
            kernel.failure_instance = static_cast<int64_t>(index);
            kernel.failure_code = 1;
            return false;
        }
        if (!bodies->call(index, update_state, shutdown)) return false;
    }
    // Ports with an output delay keep the value that step_sample took from the line at the start
    // of the sample; the body's new result stays in body_outputs.
    if (lines)
        for (size_t p = 0; p < n; ++p)
            if (instance.output_lines.delays[p] == 0) instance.outputs[p] = instance.body_outputs[p];
    for (const KernelModeFactor& mode : instance.mode_factors) {
        instance.inputs[mode.port] = smith_divide(instance.inputs[mode.port], mode.factor);
        // Delayed outputs are left out because step_sample already applied their factor on loading
        // them. Dividing here would apply it again at each evaluation.
        if (!lines || instance.output_lines.delays[mode.port] == 0)
            instance.outputs[mode.port] = smith_divide(instance.outputs[mode.port], mode.factor);
    }
    return true;
}

// When a flag is passed, each value is compared with the input it is about to replace, so the test
// must come before the assignment. The flag is lowered but never raised, which lets a caller
// collect the result over several units.
void forward_outputs(CircuitKernel& kernel, const KernelUnit& unit, bool* converged) {
    const KernelComplex* outputs = kernel.instances[unit.instance].outputs;
    for (const KernelConnection& connection : unit.connections) {
        const KernelComplex value = outputs[connection.from_port];
        KernelComplex& target = kernel.instances[connection.to_instance].inputs[connection.to_port];
        if (converged && *converged && !kernel_close(kernel, value, target)) *converged = false;
        target = value;
    }
}

// Loads inputs, runs the schedule in its stored order, commits if asked and writes the results
// last. On failure it returns early and leaves the caller's outputs unwritten.
bool step_sample(CircuitKernel& kernel, const KernelComplex* inputs, KernelComplex* outputs, int64_t time_index,
                 InstanceBodyCaller* bodies, bool update_state, bool shutdown) {
    kernel.failure_code = 0;
    // An earlier call without update_state may have changed these inputs. Starting from the
    // committed ones makes a repeated sample begin from the same values. The externals follow, so
    // they override what is restored here.
    for (size_t index : kernel.plain) {
        KernelInstance& instance = kernel.instances[index];
        std::copy(instance.committed_inputs.begin(), instance.committed_inputs.end(), instance.inputs);
    }
    for (const KernelExternal& external : kernel.externals)
        kernel.instances[external.instance].inputs[external.port] = inputs[external.key];
    // Delayed outputs depend on past samples alone, so they can be in place before any instance
    // runs.
    for (const DelayedOutput& delayed : kernel.delayed_outputs) {
        const KernelComplex value = delayed.lines->oldest(delayed.port);
        *delayed.destination =
            delayed.has_factor ? smith_divide(value, {delayed.factor_re, delayed.factor_im}) : value;
    }
    for (const SlotCopy& copy : kernel.line_copies) *copy.destination = *copy.source;

    for (ScheduleEntry& entry : kernel.schedule) {
        if (entry.fused_member >= 0) {
            if (!step_fused_member(kernel, kernel.members[static_cast<size_t>(entry.fused_member)], time_index,
                                   update_state, shutdown))
                return false;
            continue;
        }
        // With max_iterations at 1 or below the solver is bypassed and the loop falls through to
        // the lagged treatment.
        if (entry.in_loop && kernel.max_iterations > 1) {
            if (!solve_loop(kernel, entry, time_index, bodies, update_state, shutdown)) return false;
            continue;
        }
        // Plain entries, and loops solved "lagged": a loop edge read before it is written carries
        // the input restored from the last committing sample.
        for (size_t unit_index : entry.units) {
            const KernelUnit& unit = kernel.units[unit_index];
            if (!evaluate_instance(kernel, unit.instance, time_index, bodies, unit_update(unit, update_state),
                                   unit_shutdown(unit, update_state, shutdown)))
                return false;
            forward_outputs(kernel, unit, nullptr);
        }
    }

    // Commits wait for the whole schedule so that these calls see final inputs. Their outputs are
    // not forwarded, but the external and monitor outputs below do read them.
    if (update_state) {
        for (size_t index : kernel.commit_pass)
            if (!evaluate_instance(kernel, index, time_index, bodies, true, shutdown)) return false;
        for (size_t index : kernel.plain) {
            KernelInstance& instance = kernel.instances[index];
            std::copy(instance.inputs, instance.inputs + instance.size(), instance.committed_inputs.begin());
        }
        // Pushing comes last because it moves the lines: done any earlier, the evaluations above
        // would read the next sample's delayed values. Ports without delay have nothing to store.
        for (const DelayFeed& feed : kernel.delay_feeds)
            if (feed.lines->delays[feed.port] != 0) feed.lines->push(feed.port, *feed.source);
    }

    // Keys that no external or monitor writes come out as zero. Monitors are written after
    // externals, so a monitor wins where both use a key.
    std::fill(outputs, outputs + kernel.num_keys, KernelComplex());
    for (const KernelExternal& external : kernel.externals)
        outputs[external.key] = kernel.instances[external.instance].outputs[external.port];
    for (const KernelMonitor& monitor : kernel.monitors) {
        const KernelInstance& instance = kernel.instances[monitor.instance];
        outputs[monitor.key] = monitor.outgoing ? instance.outputs[monitor.port] : instance.inputs[monitor.port];
    }
    return true;
}

// Lets a whole kernel act as the native step of an instance in another kernel, with the inner
// kernel as context. The two state arguments go unused because that kernel holds its own state. No
// body caller is passed, so an inner instance without a native step fails with code 1.
int64_t native_step_callback(const KernelComplex* inputs, KernelComplex* outputs, int64_t time_index,
                             int64_t update_state, int64_t shutdown, void* context, double*, KernelComplex*) {
    auto& kernel = *static_cast<CircuitKernel*>(context);
    if (step_sample(kernel, inputs, outputs, time_index, nullptr, update_state != 0, shutdown != 0)) return 0;
    // A failure without a recorded code must still be nonzero, or the outer kernel would take it
    // for success.
    return kernel.failure_code != 0 ? kernel.failure_code : 1;
}

void reset_kernel(CircuitKernel& kernel) {
    kernel.unconverged.clear();
    kernel.failure_code = 0;
    kernel.failure_message.clear();
    kernel.inconsistent = -1;
    kernel.failure_instance = -1;
    kernel.evaluations = 0;
    // Other loops may have been factorized around the last run's values, so they start anew.
    // Affine ones keep theirs, because solve_loop would use it without rebuilding it.
    for (ScheduleEntry& entry : kernel.schedule)
        if (!entry.affine) entry.factorized = false;
    for (KernelInstance& instance : kernel.instances) {
        // Both copies are cleared: inputs for instances that are not restored from committed
        // values, and committed_inputs because step_sample copies them back for the plain ones.
        std::fill(instance.committed_inputs.begin(), instance.committed_inputs.end(), KernelComplex());
        std::fill(instance.inputs, instance.inputs + instance.size(), KernelComplex());
        instance.input_lines.reset();
        instance.output_lines.reset();
    }
}

}  // namespace tessel
