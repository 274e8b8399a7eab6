// Direct terms of circuit instances in the form the loop solvers use, and the setup of every
// zero-delay loop: edges, members, affinity and the factorization of affine loops.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "circuit/time_domain/circuit_analysis.hpp"
#include "circuit/time_domain/circuit_kernel.hpp"
#include "core/error_handler.hpp"

namespace tessel {
namespace {

using Block = std::array<double, 4>;  // row-major 2 x 2: [re<-re, re<-im, im<-re, im<-im]

// The block of multiplication by z.
Block multiplication(KernelComplex z) { return {z.real(), -z.imag(), z.imag(), z.real()}; }

// The block of applying y first and then x, so the order of the arguments matters in general. For
// two multiplications by i, each {0, -1, 1, 0}, the result is {-1, 0, 0, -1}, the block of -1.
Block product(const Block& x, const Block& y) {
    return {x[0] * y[0] + x[1] * y[2], x[0] * y[1] + x[1] * y[3], x[2] * y[0] + x[3] * y[2],
            x[2] * y[1] + x[3] * y[3]};
}

// Handles each output/input pair as one 2 x 2 block: a finite zero-delay pair is rescaled to port
// waves, a zero-delay pair with a non-finite element is left as it is, and every other pair is
// zeroed or reported. The lists in `zero_delay` must be ascending for the binary search. After a
// false return `direct` may be partly rewritten.
bool rewrite_direct_term(KernelInstance& instance, size_t index, const std::vector<std::vector<size_t>>& zero_delay,
                         ErrorHandler& errors) {
    const size_t n = instance.size();
    std::vector<double>& m = instance.direct;
    // Copied before the loop below overwrites `m`: the copy stays in body terms, free of mode
    // factors and with no pair dropped, which is what applying the body in place needs.
    if (instance.stateless) instance.body_direct = m;

    std::vector<KernelComplex> factor(n);
    for (size_t p = 0; p < n; ++p) factor[p] = port_factor(instance, p);
    // Only the path's own delay counts here, not the delay lines of its ports. With n = 2, a
    // zero-delay path from input 1 to output 0 sets element 0 * 2 + 1 = 1.
    std::vector<bool> declared(n * n, instance.all_paths);  // [output * n + input]
    for (const KernelPath& path : instance.paths)
        if (path.delay == 0) declared[path.output * n + path.input] = true;

    for (size_t o = 0; o < n; ++o) {
        for (size_t a = 0; a < n; ++a) {
            double* rows[2] = {&direct_at(m, n, 2 * o, 2 * a), &direct_at(m, n, 2 * o + 1, 2 * a)};
            // A copy of the four values, since the results are written back through `rows` to the
            // same elements.
            const Block block = {rows[0][0], rows[0][1], rows[1][0], rows[1][1]};
            const bool finite = std::all_of(block.begin(), block.end(), kernel_finite);
            const bool nonzero = std::any_of(block.begin(), block.end(), [](double x) { return x != 0; });
            // Stays zero for a pair that is not in `zero_delay`, so the write at the end of the
            // loop body drops its term, a NaN mark included.
            Block result{};
            // With f(a) = 2, f(o) = 4 and a body gain of 3, the port-wave gain becomes 3 * 2 / 4 =
            // 1.5, stored as {1.5, 0, 0, 1.5}.
            if (std::binary_search(zero_delay[o].begin(), zero_delay[o].end(), a)) {
                if (!finite) continue;  // the pair stays marked as not affine
                // The solvers work on port waves; the body sees inputs times f(a) and its outputs
                // are divided by f(o).
                result = product(product(multiplication(smith_divide(1.0, factor[o])), block),
                                 multiplication(factor[a]));
            } else if (finite && nonzero && !declared[o * n + a]) {
                // Only a finite nonzero term is an error. Zeros and non-finite marks on an
                // undeclared pair pass and are overwritten with zeros.
                errors.error("Instance " + std::to_string(index) + " declares a direct term from input " +
                             std::to_string(a) + " to output " + std::to_string(o) + " without a zero-delay path.");
                return false;
            }
            rows[0][0] = result[0];
            rows[0][1] = result[1];
            rows[1][0] = result[2];
            rows[1][1] = result[3];
        }
    }
    return true;
}

// Collects the edges first, because the per-member lists below hold positions in `entry.loop`. The
// lists of members, units, commits and edges are parallel, all indexed by k.
void find_loop_structure(const CircuitKernel& kernel, const CircuitAnalysis& analysis, size_t e, ScheduleEntry& entry) {
    entry.loop.clear();
    for (size_t u : entry.units) {
        const KernelUnit& unit = kernel.units[u];
        for (size_t p : unit.inputs) {
            // An input without a source has to be skipped before the lookup, as its fields are
            // `kernel_none` and would index out of range. A source computed by another schedule
            // entry is no loop edge either.
            const PortSource source = analysis.zero_delay_source[unit.instance][p];
            if (source.none() || analysis.unit_entry[analysis.producer_unit[source.instance][source.port]] != e)
                continue;
            const KernelLink edge{source.instance, source.port, unit.instance, p};
            const auto same = [&](const KernelLink& l) {
                return l.from_instance == edge.from_instance && l.from_port == edge.from_port &&
                       l.to_instance == edge.to_instance && l.to_port == edge.to_port;
            };
            // Two units of one instance may both read the same input, which would yield the same
            // edge twice. Keeping the first one gives each edge a single position in the solver's
            // vectors.
            if (std::none_of(entry.loop.begin(), entry.loop.end(), same)) entry.loop.push_back(edge);
        }
    }

    entry.members.clear();
    for (size_t u : entry.units) {
        const size_t instance = kernel.units[u].instance;
        if (std::find(entry.members.begin(), entry.members.end(), instance) == entry.members.end())
            entry.members.push_back(instance);
    }
    const size_t m = entry.members.size();
    entry.member_units.assign(m, {});
    // Remains -1 for a member whose last unit lies in another schedule entry.
    entry.commit_unit.assign(m, -1);
    entry.incoming_edges.assign(m, {});
    entry.outgoing_edges.assign(m, {});
    for (size_t k = 0; k < m; ++k) {
        for (size_t u : entry.units) {
            if (kernel.units[u].instance != entry.members[k]) continue;
            entry.member_units[k].push_back(u);
            if (kernel.units[u].last) entry.commit_unit[k] = static_cast<int64_t>(u);
        }
        // For edge 0 from instance 2 to 5 and edge 1 from 5 back to 2, instance 2 gets outgoing
        // {0} and incoming {1}. An edge from an instance to itself lands in both lists of that
        // member.
        for (size_t g = 0; g < entry.loop.size(); ++g) {
            if (entry.loop[g].to_instance == entry.members[k]) entry.incoming_edges[k].push_back(g);
            if (entry.loop[g].from_instance == entry.members[k]) entry.outgoing_edges[k].push_back(g);
        }
    }
}

// Affine: every member declares a finite term from each incoming edge's port to each outgoing
// edge's port. Only the element (2o, 2a) of a block carries the mark of a pair that is not affine.
bool loop_is_affine(const CircuitKernel& kernel, const ScheduleEntry& entry) {
    for (size_t k = 0; k < entry.members.size(); ++k) {
        const KernelInstance& instance = kernel.instances[entry.members[k]];
        // Without a declared term nothing is known about the member. Returning here also
        // guarantees that `find_predictable`, which runs for affine loops alone, never indexes an
        // empty `direct`.
        if (instance.direct.empty()) return false;
        // Pairs off the loop are not tested, so a mark on them does not stop the loop from being
        // affine.
        for (size_t g : entry.outgoing_edges[k])
            for (size_t l : entry.incoming_edges[k])
                if (!kernel_finite(direct_at(instance.direct, instance.size(), 2 * entry.loop[g].from_port,
                                             2 * entry.loop[l].to_port)))
                    return false;
    }
    return true;
}

// A predictable member's outputs follow from its direct term without calling it again.
std::vector<bool> find_predictable(const CircuitKernel& kernel, const ScheduleEntry& entry) {
    // Stricter than the affine test, as it covers all n outputs and not just those feeding loop
    // edges. If a member closes the loop through output 0 but has a NaN mark from its loop input
    // to output 1, the loop stays affine while the member is not predictable.
    std::vector<bool> predictable(entry.members.size(), true);
    for (size_t k = 0; k < entry.members.size(); ++k) {
        const KernelInstance& instance = kernel.instances[entry.members[k]];
        const size_t n = instance.size();
        for (size_t o = 0; o < n; ++o)
            for (size_t l : entry.incoming_edges[k])
                if (!kernel_finite(direct_at(instance.direct, n, 2 * o, 2 * entry.loop[l].to_port)))
                    predictable[k] = false;
    }
    return predictable;
}

}  // namespace

// Has to run before `prepare_loops`, whose finite tests and loop entries read the rewritten terms.
// Stops at the first instance that is reported.
bool prepare_direct_terms(CircuitKernel& kernel, const CircuitAnalysis& analysis, ErrorHandler& errors) {
    for (size_t i = 0; i < kernel.instances.size(); ++i) {
        KernelInstance& instance = kernel.instances[i];
        // Left empty, which `loop_is_affine` takes as not affine.
        if (instance.direct.empty()) continue;
        if (!rewrite_direct_term(instance, i, analysis.zero_delay_inputs[i], errors)) return false;
    }
    return true;
}

bool prepare_loops(CircuitKernel& kernel, const CircuitAnalysis& analysis, ErrorHandler& errors) {
    if (kernel.max_iterations == 1) return true;  // lagged loops need no solver data
    for (size_t e = 0; e < kernel.schedule.size(); ++e) {
        ScheduleEntry& entry = kernel.schedule[e];
        if (!entry.in_loop) continue;
        find_loop_structure(kernel, analysis, e, entry);
        entry.affine = loop_is_affine(kernel, entry);
        // Such a loop keeps its edges and members but gets no factorization here, because its
        // entries also need instance evaluations.
        if (!entry.affine) continue;
        entry.predictable = find_predictable(kernel, entry);
        // An affine loop's entries all come from direct terms, so no instance is called here.
        if (!assemble_loop_entries(kernel, entry, 0, nullptr)) {
            errors.error(kernel.failure_message.empty() ? "Zero-delay loop through instances " +
                                                              instance_list(entry.members) +
                                                              " could not be assembled."
                                                        : kernel.failure_message);
            return false;
        }
        // Fails when I + entries is singular. For a loop of one edge, entries of -1 on both
        // diagonal elements cancel the identity and leave a zero matrix.
        if (!factorize_loop(kernel, entry)) {
            errors.error("Zero-delay loop through instances " + instance_list(entry.members) +
                         " has unit gain and no solution.");
            return false;
        }
    }
    return true;
}

}  // namespace tessel
