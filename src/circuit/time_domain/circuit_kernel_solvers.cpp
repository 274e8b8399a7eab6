// The zero-delay loop solvers of the circuit kernel: Jacobian assembly from direct terms and
// central differences, dense and sparse LU, and the linear and Newton updates.
#include <Eigen/Dense>
#include <Eigen/Sparse>
#include <Eigen/SparseLU>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "circuit/time_domain/circuit_kernel.hpp"
#include "core/finite_values.hpp"

namespace tessel {

// Storage for both kinds of LU; use_sparse of the entry tells which one is current. The sparse
// solver is held by pointer because factorize_loop builds a new one each time and moves it in,
// while the dense one is recomputed in place.
struct LoopFactorization {
    Eigen::FullPivLU<Eigen::MatrixXd> dense_lu;
    std::unique_ptr<Eigen::SparseLU<Eigen::SparseMatrix<double>>> sparse_lu;
};

// These four are defined below LoopFactorization because destroying what the entry's lu owns needs
// the complete type, which this file alone defines.
ScheduleEntry::ScheduleEntry() = default;
ScheduleEntry::ScheduleEntry(ScheduleEntry&&) noexcept = default;
ScheduleEntry& ScheduleEntry::operator=(ScheduleEntry&&) noexcept = default;
ScheduleEntry::~ScheduleEntry() = default;

namespace {

// Element (row, column) of an instance's real direct matrix.
double direct_at(const KernelInstance& instance, size_t row, size_t column) {
    // Row-major with 2 * size() columns; even indices are real parts and odd ones imaginary parts.
    // With 3 ports, element (2, 5) sits at 2 * 6 + 5 = 17 and links the imaginary part of input 2
    // to the real part of output 1.
    return instance.direct[row * 2 * instance.size() + column];
}

// Edge e owns slots 2e (real) and 2e + 1 (imaginary) in guess, residual and update alike. The
// iteration starts from whatever the target inputs hold when the loop is entered.
void load_guess(CircuitKernel& kernel, ScheduleEntry& entry) {
    for (size_t e = 0; e < entry.loop.size(); ++e) {
        const KernelLink& edge = entry.loop[e];
        const KernelComplex value = kernel.instances[edge.to_instance].inputs[edge.to_port];
        entry.guess[2 * e] = value.real();
        entry.guess[2 * e + 1] = value.imag();
    }
}

// Inverse of load_guess: the members see a changed guess only after this has copied it into their
// inputs.
void write_guess(CircuitKernel& kernel, const ScheduleEntry& entry) {
    for (size_t e = 0; e < entry.loop.size(); ++e) {
        const KernelLink& edge = entry.loop[e];
        kernel.instances[edge.to_instance].inputs[edge.to_port] = {entry.guess[2 * e], entry.guess[2 * e + 1]};
    }
}

// F = X - Y over every edge; true when every edge's assumed input is close to its source output.
bool compute_residual(const CircuitKernel& kernel, ScheduleEntry& entry) {
    bool converged = true;
    for (size_t e = 0; e < entry.loop.size(); ++e) {
        const KernelLink& edge = entry.loop[e];
        const KernelComplex assumed(entry.guess[2 * e], entry.guess[2 * e + 1]);
        const KernelComplex produced = kernel.instances[edge.from_instance].outputs[edge.from_port];
        entry.residual[2 * e] = assumed.real() - produced.real();
        entry.residual[2 * e + 1] = assumed.imag() - produced.imag();
        // The flag drops at the first mismatch, but the loop runs on because the solver needs the
        // residual of every edge.
        if (converged && !kernel_close(kernel, assumed, produced)) converged = false;
    }
    return converged;
}

// The largest component magnitude; a NaN counts as infinite, so a residual that turned NaN never
// passes for one that shrank.
double residual_norm(const std::vector<double>& residual) {
    double norm = 0;
    for (double x : residual) {
        // std::max(norm, NaN) would return norm and hide the NaN, hence the explicit test.
        if (std::isnan(x)) return std::numeric_limits<double>::infinity();
        norm = std::max(norm, std::fabs(x));
    }
    return norm;
}

// Passes neither update nor shutdown, so it can run many times within one sample. Outputs are not
// forwarded here: the loop inputs must stay at the guess for compute_residual to compare the two.
bool evaluate_members(CircuitKernel& kernel, const ScheduleEntry& entry, int64_t time_index,
                      InstanceBodyCaller* bodies) {
    for (size_t member : entry.members)
        if (!evaluate_instance(kernel, member, time_index, bodies, false, false)) return false;
    return true;
}

// dx = J^-1 (-F) with the entry's current factorization.
void solve_update(ScheduleEntry& entry) {
    // The maps work directly on the entry's vectors, so the result lands in entry.update without a
    // copy. A factorization matching use_sparse must already exist.
    const Eigen::Index m = static_cast<Eigen::Index>(entry.residual.size());
    const Eigen::Map<const Eigen::VectorXd> residual(entry.residual.data(), m);
    Eigen::Map<Eigen::VectorXd> update(entry.update.data(), m);
    if (entry.use_sparse)
        update = entry.lu->sparse_lu->solve(-residual);
    else
        update = entry.lu->dense_lu.solve(-residual);
}

// Keeps the guess and the member inputs equal. The member outputs still belong to the old inputs
// until the caller evaluates or predicts them.
void apply_update(CircuitKernel& kernel, ScheduleEntry& entry) {
    for (size_t i = 0; i < entry.guess.size(); ++i) entry.guess[i] += entry.update[i];
    write_guess(kernel, entry);
}

// The outputs of a predictable affine member follow the update of its loop inputs through its
// direct term, without calling it.
void predict_outputs(CircuitKernel& kernel, const ScheduleEntry& entry, size_t member) {
    // Adds direct term times update onto the present outputs, so these must still be the ones
    // computed before apply_update, and it may run once per update. A real-to-real term of 0.5 and
    // an update of 0.2 raise the real output by 0.1; several incoming edges add up.
    KernelInstance& instance = kernel.instances[entry.members[member]];
    for (size_t o = 0; o < instance.size(); ++o) {
        KernelComplex& output = instance.outputs[o];
        for (size_t e : entry.incoming_edges[member]) {
            const size_t p = entry.loop[e].to_port;
            const double dre = entry.update[2 * e], dim = entry.update[2 * e + 1];
            output = {output.real() + direct_at(instance, 2 * o, 2 * p) * dre +
                          direct_at(instance, 2 * o, 2 * p + 1) * dim,
                      output.imag() + direct_at(instance, 2 * o + 1, 2 * p) * dre +
                          direct_at(instance, 2 * o + 1, 2 * p + 1) * dim};
        }
    }
}

// Newton iterations until the loop converges or `max_iterations` updates were tried; false on a
// failure (recorded), true otherwise, exhausted iterations included.
bool newton_iterations(CircuitKernel& kernel, ScheduleEntry& entry, int64_t time_index, InstanceBodyCaller* bodies,
                       bool converged) {
    int64_t count = 0;
    while (!converged) {
        // A loop output that is not finite gives an update that is not finite from any Jacobian:
        // the loop has no finite solution for this sample.
        if (!all_finite(entry.residual)) {
            report_loop_failure(kernel, entry, " is not finite.");
            return false;
        }
        // Running out of iterations does not stop the sample: the last guess stands. The members
        // of the first such loop are recorded and kept until reset_kernel clears them.
        if (count >= kernel.max_iterations) {
            if (kernel.unconverged.empty()) kernel.unconverged = entry.members;
            return true;
        }
        // A factorization is reused across iterations, and across samples, until something marks
        // it stale. This flag tells whether the coming update rests on one built at the present
        // guess.
        bool fresh = false;
        if (!entry.factorized) {
            if (!assemble_loop_entries(kernel, entry, time_index, bodies)) return false;
            if (!factorize_loop(kernel, entry)) {
                report_loop_failure(kernel, entry, " has a singular jacobian.");
                return false;
            }
            fresh = true;
        }
        solve_update(entry);
        // With a reused factorization the fault may lie in its age, so it is dropped and the same
        // guess is tried again with a new one. With a fresh one a retry would repeat the same
        // result, so the loop fails. The retry counts as an iteration although no update was
        // applied.
        if (!all_finite(entry.update)) {
            if (fresh) {
                report_loop_failure(kernel, entry, " is not finite.");
                return false;
            }
            entry.factorized = false;
            ++count;
            continue;
        }
        const double old_norm = residual_norm(entry.residual);
        apply_update(kernel, entry);
        if (!evaluate_members(kernel, entry, time_index, bodies)) return false;
        converged = compute_residual(kernel, entry);
        if (converged) return true;
        // The old Jacobian stays as long as each update at least halves the residual: from 1.0
        // down to 0.4 keeps it, down to 0.6 has it rebuilt in the next iteration.
        if (residual_norm(entry.residual) > 0.5 * old_norm) entry.factorized = false;
        ++count;
    }
    return true;
}

}  // namespace

// Solves in three phases: find loop inputs that agree with the outputs, without committing;
// forward the settled outputs; then repeat the call of each member that has to commit or shut
// down. Keeping the commits last means that state advances once per sample, however many
// iterations were needed.
bool solve_loop(CircuitKernel& kernel, ScheduleEntry& entry, int64_t time_index, InstanceBodyCaller* bodies,
                bool update_state, bool shutdown) {
    const size_t m = 2 * entry.loop.size();
    // The vectors are sized on first use and reused for later samples, since the edge count fixes
    // their length.
    if (entry.guess.size() != m) {
        entry.guess.assign(m, 0.0);
        entry.residual.assign(m, 0.0);
        entry.update.assign(m, 0.0);
    }
    load_guess(kernel, entry);
    if (!evaluate_members(kernel, entry, time_index, bodies)) return false;
    const bool converged = compute_residual(kernel, entry);

    // For an affine loop one Newton step from any guess reaches the solution, so the convergence
    // result is not consulted. This branch neither assembles nor factorizes, so the entry must
    // arrive with its factorization in place.
    if (entry.affine) {
        solve_update(entry);
        apply_update(kernel, entry);
        for (size_t k = 0; k < entry.members.size(); ++k) {
            if (entry.predictable[k])
                predict_outputs(kernel, entry, k);
            else if (!evaluate_instance(kernel, entry.members[k], time_index, bodies, false, false))
                return false;
        }
    } else if (!newton_iterations(kernel, entry, time_index, bodies, converged)) {
        return false;
    }

    // Replaces the guessed loop inputs by the outputs actually produced and passes the results on
    // along the units' other connections, before any member commits.
    for (size_t k = 0; k < entry.members.size(); ++k)
        for (size_t unit : entry.member_units[k]) forward_outputs(kernel, kernel.units[unit], nullptr);

    // Without update_state this pass makes a call just for members whose unit is the last one when
    // shutdown is set. With update_state a unit that does not commit is skipped, and shutdown
    // travels with the committing call.
    for (size_t k = 0; k < entry.members.size(); ++k) {
        if (entry.commit_unit[k] < 0) continue;
        const KernelUnit& unit = kernel.units[static_cast<size_t>(entry.commit_unit[k])];
        bool call_update = false;
        bool call_shutdown = false;
        if (update_state) {
            if (!unit.commits) continue;
            call_update = true;
            call_shutdown = shutdown && unit.last;
        } else if (shutdown && unit.last) {
            call_shutdown = true;
        } else {
            continue;
        }
        const size_t instance = entry.members[k];
        if (!evaluate_instance(kernel, instance, time_index, bodies, call_update, call_shutdown)) return false;
        // In a linear loop the committing call must reproduce what the update predicted.
        bool consistent = true;
        // The targets still hold the values forwarded above, so forward_outputs can compare the
        // committing call's outputs with them before overwriting them.
        for (size_t unit_index : entry.member_units[k])
            forward_outputs(kernel, kernel.units[unit_index], entry.affine ? &consistent : nullptr);
        // Keeps the first inconsistent instance; -1 means none so far. The sample still succeeds.
        if (!consistent && kernel.inconsistent == -1) kernel.inconsistent = static_cast<int64_t>(instance);
    }
    return true;
}

// With F = X - Y the Jacobian is the identity minus dY/dX. The entries collected here are the
// -dY/dX part, and factorize_loop adds the identity. Rows belong to edges leaving a member and
// columns to edges entering it, so each member contributes a block that depends on its own ports
// alone.
bool assemble_loop_entries(CircuitKernel& kernel, ScheduleEntry& entry, int64_t time_index,
                           InstanceBodyCaller* bodies) {
    entry.entries.clear();
    auto append = [&entry](size_t row, size_t column, double value) {
        entry.entries.push_back({static_cast<int32_t>(row), static_cast<int32_t>(column), value});
    };
    for (size_t k = 0; k < entry.members.size(); ++k) {
        const size_t index = entry.members[k];
        KernelInstance& instance = kernel.instances[index];
        const std::vector<size_t>& outgoing = entry.outgoing_edges[k];
        const std::vector<size_t>& incoming = entry.incoming_edges[k];
        // Known direct terms save the member calls below. One non-finite value among those tested
        // here sends the whole member to central differences instead.
        bool from_direct = !instance.direct.empty();
        for (size_t g : outgoing)
            for (size_t l : incoming)
                if (from_direct &&
                    !kernel_finite(direct_at(instance, 2 * entry.loop[g].from_port, 2 * entry.loop[l].to_port)))
                    from_direct = false;
        if (from_direct) {
            for (size_t g : outgoing)
                for (size_t l : incoming)
                    for (size_t a = 0; a < 2; ++a)
                        for (size_t b = 0; b < 2; ++b)
                            append(2 * g + a, 2 * l + b,
                                   -direct_at(instance, 2 * entry.loop[g].from_port + a, 2 * entry.loop[l].to_port + b));
            continue;
        }
        // The probes below overwrite the outputs; the ones belonging to the unperturbed guess are
        // put back once the member is done.
        const std::vector<KernelComplex> saved(instance.outputs, instance.outputs + instance.size());
        std::vector<KernelComplex> plus(outgoing.size());
        for (size_t l : incoming) {
            const size_t p = entry.loop[l].to_port;
            const KernelComplex held = instance.inputs[p];
            // The step grows with the input but has a floor: a magnitude of 50 gives 5e-4, while
            // 0.2 or zero gives 1e-5, so the division by 2c below never meets a zero step.
            const double c = 1e-5 * std::max(std::abs(held), 1.0);
            for (size_t d = 0; d < 2; ++d) {
                const KernelComplex delta = d == 0 ? KernelComplex(c, 0) : KernelComplex(0, c);
                instance.inputs[p] = held + delta;
                if (!evaluate_instance(kernel, index, time_index, bodies, false, false)) return false;
                // Copied out at once, because the second probe writes to the same output buffer.
                for (size_t i = 0; i < outgoing.size(); ++i) plus[i] = instance.outputs[entry.loop[outgoing[i]].from_port];
                instance.inputs[p] = held - delta;
                if (!evaluate_instance(kernel, index, time_index, bodies, false, false)) return false;
                // Assigned from the held value rather than by adding delta back, so neither
                // rounding nor the mode factor round trip in evaluate_instance shifts the guess.
                instance.inputs[p] = held;
                for (size_t i = 0; i < outgoing.size(); ++i) {
                    const size_t g = outgoing[i];
                    const KernelComplex minus = instance.outputs[entry.loop[g].from_port];
                    // Probes of 1.00003 and 0.99997 with c = 1e-5 give a slope of 6e-5 / 2e-5 = 3,
                    // stored as -3.
                    append(2 * g, 2 * l + d, -(plus[i].real() - minus.real()) / (2 * c));
                    append(2 * g + 1, 2 * l + d, -(plus[i].imag() - minus.imag()) / (2 * c));
                }
            }
        }
        std::copy(saved.begin(), saved.end(), instance.outputs);
    }
    return true;
}

bool factorize_loop(CircuitKernel&, ScheduleEntry& entry) {
    const Eigen::Index m = static_cast<Eigen::Index>(2 * entry.loop.size());
    // Each edge brings two unknowns, so loops of up to 16 edges are solved dense and those from 17
    // edges on sparse.
    entry.use_sparse = m > 32;
    if (!entry.lu) entry.lu = std::make_unique<LoopFactorization>();
    bool factorized = false;
    if (!entry.use_sparse) {
        Eigen::MatrixXd jacobian = Eigen::MatrixXd::Identity(m, m);
        // Added rather than assigned, because an edge from a member back to itself falls on the
        // diagonal, where the identity already holds 1. A slope of 0.25 there leaves 0.75.
        for (const JacobianEntry& e : entry.entries) jacobian(e.row, e.column) += e.value;
        entry.lu->dense_lu.compute(jacobian);
        // Full pivoting reveals the rank, and anything below m means that the update is not
        // uniquely determined.
        factorized = entry.lu->dense_lu.rank() == m;
    } else {
        std::vector<Eigen::Triplet<double>> triplets;
        triplets.reserve(entry.entries.size() + static_cast<size_t>(m));
        for (const JacobianEntry& e : entry.entries) triplets.emplace_back(e.row, e.column, e.value);
        for (Eigen::Index i = 0; i < m; ++i) triplets.emplace_back(i, i, 1.0);
        Eigen::SparseMatrix<double> jacobian(m, m);
        // setFromTriplets sums triplets at the same position, which gives the diagonal the same
        // treatment as in the dense branch.
        jacobian.setFromTriplets(triplets.begin(), triplets.end());
        auto lu = std::make_unique<Eigen::SparseLU<Eigen::SparseMatrix<double>>>();
        lu->analyzePattern(jacobian);
        lu->factorize(jacobian);
        factorized = lu->info() == Eigen::Success;
        entry.lu->sparse_lu = std::move(lu);
    }
    // A singular factorization is never taken for the current one: the next sample assembles and
    // factorizes again instead of solving with it.
    entry.factorized = factorized;
    return factorized;
}

// Instances 2, 5 and 7 become "2, 5, 7"; an empty list gives an empty text.
std::string instance_list(const std::vector<size_t>& instances) {
    std::string text;
    for (size_t k = 0; k < instances.size(); ++k) {
        if (k > 0) text += ", ";
        text += std::to_string(instances[k]);
    }
    return text;
}

// The failure belongs to the loop as a whole, so no single instance is named. The code must be
// nonzero: native_step_callback then hands on this -1 instead of its general 1.
void report_loop_failure(CircuitKernel& kernel, const ScheduleEntry& entry, const char* suffix) {
    kernel.failure_message =
        "Newton update of the zero-delay loop through instances " + instance_list(entry.members) + suffix;
    kernel.failure_instance = -1;
    kernel.failure_code = -1;
}

}  // namespace tessel
