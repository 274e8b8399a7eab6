// The flat tables a circuit kernel's sample walks: delay-line feeds and reads, copies along delayed
// connections, and the fused native members with their precomputed data movement.
#include <algorithm>
#include <vector>

#include "circuit/time_domain/circuit_analysis.hpp"
#include "circuit/time_domain/circuit_kernel.hpp"

namespace tessel {
namespace {

// Resolves ports to raw pointers into the instances' line sets and the kernel's buffer, so the
// buffers must be laid out before this and `kernel.instances` must not be resized after it.
// Clearing first keeps a repeated build from doubling entries.
void build_delay_tables(CircuitKernel& kernel) {
    kernel.delayed_outputs.clear();
    kernel.line_copies.clear();
    kernel.delay_feeds.clear();
    for (KernelInstance& instance : kernel.instances) {
        // The input and output lengths are either both empty or both n long, so this one test
        // covers both, and the body buffers exist past this point.
        if (instance.input_lines.delays.empty()) continue;
        for (size_t p = 0; p < instance.size(); ++p) {
            // An input line is fed from the port slot, while an output line further down is fed
            // from the body's output. A port with delays on both sides therefore gets two feeds.
            if (input_delay(instance, p) != 0)
                kernel.delay_feeds.push_back({&instance.input_lines, p, instance.inputs + p});
            if (output_delay(instance, p) == 0) continue;
            kernel.delay_feeds.push_back({&instance.output_lines, p, instance.body_outputs + p});
            DelayedOutput delayed{&instance.output_lines, p, instance.outputs + p};
            // The line holds the body's value, which every factor of the port has scaled: an
            // undelayed output is divided by all of them, so the delayed one is too.
            const KernelComplex factor = port_factor(instance, p);
            delayed.factor_re = factor.real();
            delayed.factor_im = factor.imag();
            // Tests for the presence of a factor and not for its value: factors 2 and 0.5 on one
            // port multiply to 1 and still set the flag.
            delayed.has_factor = std::any_of(instance.mode_factors.begin(), instance.mode_factors.end(),
                                             [p](const KernelModeFactor& f) { return f.port == p; });
            kernel.delayed_outputs.push_back(delayed);
        }
    }
    for (const KernelLink& link : kernel.line_propagate)
        kernel.line_copies.push_back({kernel.instances[link.from_instance].outputs + link.from_port,
                                      kernel.instances[link.to_instance].inputs + link.to_port});
}

// A member is applied in place when its body is its direct term alone and every path has no delay.
bool is_applied(const KernelInstance& instance) {
    // The emptiness test is needed because `all_of` over an empty `body_direct` would be true. An
    // empty `paths` list does count as undelayed.
    if (!instance.stateless || instance.body_direct.empty()) return false;
    const bool undelayed = std::all_of(instance.paths.begin(), instance.paths.end(),
                                       [](const KernelPath& path) { return path.delay == 0; });
    return undelayed && std::all_of(instance.body_direct.begin(), instance.body_direct.end(), kernel_finite);
}

// Precomputes the data movement around one body call. Ports are split between copies and line
// reads on each side, and the connection copies are appended last.
FusedMember fuse_instance(const CircuitKernel& kernel, KernelInstance& instance, size_t index, const KernelUnit& unit) {
    const size_t n = instance.size();
    FusedMember member;
    member.instance = index;
    member.size = n;
    member.step = instance.native.step;
    member.context = instance.native.context;
    member.state = instance.native.state;
    member.cstate = instance.native.cstate;

    bool delayed_inputs = false, delayed_outputs = false;
    for (size_t p = 0; p < n; ++p) {
        delayed_inputs = delayed_inputs || input_delay(instance, p) != 0;
        delayed_outputs = delayed_outputs || output_delay(instance, p) != 0;
    }
    // Chosen for each side separately, so a side whose lengths are all zero works on the port
    // slots without copies. With input delays {0, 3} and output delays {0, 0}, port 0 gets a
    // pre-copy, port 1 a line read, and the body writes straight to `instance.outputs`.
    member.inputs = delayed_inputs ? instance.body_inputs : instance.inputs;
    member.outputs = delayed_outputs ? instance.body_outputs : instance.outputs;
    if (delayed_inputs) {
        for (size_t p = 0; p < n; ++p) {
            if (input_delay(instance, p) == 0)
                member.pre_copies.push_back({instance.inputs + p, instance.body_inputs + p});
            else
                member.line_reads.push_back({&instance.input_lines, p, instance.body_inputs + p});
        }
    }
    // Delayed ports get no copy here: their port slots are refilled from the line through
    // `delayed_outputs`, and a copy would replace the delayed value with the current one.
    if (delayed_outputs) {
        for (size_t p = 0; p < n; ++p)
            if (output_delay(instance, p) == 0)
                member.post_copies.push_back({instance.body_outputs + p, instance.outputs + p});
    }
    // These read the port slots that the copies above fill, so they must stay behind them in the
    // list.
    for (const KernelConnection& c : unit.connections)
        member.post_copies.push_back(
            {instance.outputs + c.from_port, kernel.instances[c.to_instance].inputs + c.to_port});

    member.applied = is_applied(instance);
    if (member.applied) {
        // Uses the body's own term, since `direct` has been rewritten for the loop solvers and
        // lacks the dropped pairs.
        const std::vector<double>& m = instance.body_direct;
        for (size_t a = 0; a < n; ++a) {
            for (size_t o = 0; o < n; ++o) {
                const AffineTerm term{a,
                                      o,
                                      direct_at(m, n, 2 * o, 2 * a),
                                      direct_at(m, n, 2 * o, 2 * a + 1),
                                      direct_at(m, n, 2 * o + 1, 2 * a),
                                      direct_at(m, n, 2 * o + 1, 2 * a + 1)};
                // All-zero blocks add nothing and are left out, so an output may end up with no
                // term at all. A body that multiplies by i yields a = 0, b = -1, c = 1, d = 0.
                if (term.a != 0 || term.b != 0 || term.c != 0 || term.d != 0) member.terms.push_back(term);
            }
        }
    }
    return member;
}

}  // namespace

// Sorts the instances into fused members, which are stepped from their own tables, and `plain`
// ones. It needs the finished schedule, the units' `commits` and `last` flags and, for members
// applied in place, `body_direct`.
void build_stepping_tables(CircuitKernel& kernel) {
    build_delay_tables(kernel);

    kernel.members.clear();
    std::vector<size_t> unit_count(kernel.instances.size(), 0);
    for (const KernelUnit& unit : kernel.units) ++unit_count[unit.instance];
    std::vector<bool> fused(kernel.instances.size(), false);
    for (ScheduleEntry& entry : kernel.schedule) {
        // Reset before any `continue`, so an entry that does not qualify never keeps an index from
        // an earlier build.
        entry.fused_member = -1;
        if (!kernel.fuse || entry.in_loop || entry.units.size() != 1) continue;
        const KernelUnit& unit = kernel.units[entry.units.front()];
        KernelInstance& instance = kernel.instances[unit.instance];
        // A fused member is called once per sample, so its single unit must also be the committing
        // one. Mode factors rule fusing out because a member's copies and line reads move values
        // unscaled.
        if (!unit.commits || !unit.last || unit_count[unit.instance] != 1 || !instance.has_native() ||
            !instance.mode_factors.empty())
            continue;
        // Taken before the push, when the size is the index the new member will get.
        entry.fused_member = static_cast<int64_t>(kernel.members.size());
        kernel.members.push_back(fuse_instance(kernel, instance, unit.instance, unit));
        fused[unit.instance] = true;
    }

    kernel.plain.clear();
    for (size_t i = 0; i < kernel.instances.size(); ++i)
        if (!fused[i]) kernel.plain.push_back(i);
}

}  // namespace tessel
