// The working tables and steps of a circuit kernel's analysis, shared by the files that implement
// `analyse`; nothing outside the analysis includes this.
#pragma once

#include <cstddef>
#include <vector>

#include "circuit/time_domain/circuit_kernel.hpp"

namespace tessel {

struct ErrorHandler;

// An instance output port feeding an input; both fields `kernel_none` when nothing feeds it.
struct PortSource {
    size_t instance = kernel_none;
    size_t port = kernel_none;

    bool none() const { return instance == kernel_none; }
};

// Built by the schedule steps of `analyse` and dropped when it ends. Indexed by instance, then port,
// unless said otherwise.
struct CircuitAnalysis {
    std::vector<std::vector<PortSource>> zero_delay_source;  // per input
    // (input, output, declared delay + port delay lengths), paths into silent outputs left out.
    std::vector<std::vector<KernelPath>> effective_paths;
    std::vector<std::vector<std::vector<size_t>>> zero_delay_inputs;  // per output, ascending, unique
    std::vector<std::vector<size_t>> producer_unit;                   // per output, or kernel_none
    std::vector<std::vector<size_t>> unit_graph;  // per unit: consumer units, ascending, repeats kept
    std::vector<size_t> unit_entry;               // per unit: its schedule entry
    std::vector<size_t> last_unit;                // per instance: last in schedule order, or kernel_none
};

// Delay lengths of a port; 0 for an instance without delay lines. Construction has bounded every
// length to `DelayLineSet::max_delay_steps`, so they are never negative.
inline size_t input_delay(const KernelInstance& instance, size_t port) {
    return instance.input_lines.delays.empty() ? 0 : static_cast<size_t>(instance.input_lines.delays[port]);
}
inline size_t output_delay(const KernelInstance& instance, size_t port) {
    return instance.output_lines.delays.empty() ? 0 : static_cast<size_t>(instance.output_lines.delays[port]);
}

// The factor a port's waves are scaled by between port and body: the product of every mode factor
// row of the port (the body sees its input multiplied by each of them), 1 without one.
inline KernelComplex port_factor(const KernelInstance& instance, size_t port) {
    KernelComplex factor(1, 0);
    for (const KernelModeFactor& f : instance.mode_factors)
        if (f.port == port) factor *= f.factor;
    return factor;
}

// Delays in samples add without wrapping: a sum past the largest count stops one short of
// `kernel_none`, which means "unreached" to the path-delay search.
inline size_t add_delays(size_t a, size_t b) {
    constexpr size_t largest = kernel_none - 1;
    return b > largest || a > largest - b ? largest : a + b;
}

// Element (row, column) of a (2n) x (2n) row-major direct matrix.
inline double& direct_at(std::vector<double>& m, size_t n, size_t row, size_t column) {
    return m[row * 2 * n + column];
}
inline double direct_at(const std::vector<double>& m, size_t n, size_t row, size_t column) {
    return m[row * 2 * n + column];
}

// Rewrites every `direct` for the loop solvers (mode factors on zero-delay
// pairs, other pairs dropped) and keeps a stateless instance's own term in `body_direct`. False
// after reporting a nonzero term on a pair without a declared zero-delay path.
bool prepare_direct_terms(CircuitKernel& kernel, const CircuitAnalysis& analysis, ErrorHandler& errors);
// The edges, members and affinity of every loop entry, factorizing affine ones
// (nothing with max_iterations 1). False after reporting a loop of unit gain.
bool prepare_loops(CircuitKernel& kernel, const CircuitAnalysis& analysis, ErrorHandler& errors);
// `path_delays`: the minimum delay from each external input to each output it reaches.
void compute_path_delays(CircuitKernel& kernel, const CircuitAnalysis& analysis);
// Delay-line tables, line copies, fused members and `plain`.
void build_stepping_tables(CircuitKernel& kernel);

}  // namespace tessel
