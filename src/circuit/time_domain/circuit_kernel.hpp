// The compiled stepping loop of a circuit of time-stepper instances: the kernel record, its
// analysis, the per-sample stepping and the zero-delay loop solvers.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/complex_division.hpp"
#include "core/run_mark.hpp"
#include "network/delay_lines.hpp"
#include "network/kernels/native_kernels.hpp"
#include "network/native_step.hpp"

namespace tessel {

struct CircuitKernel;
struct ErrorHandler;
class TimeDomainModel;

// Indices are zero-based; "none" is the all-ones value in size_t tables and -1 in signed fields.
// Complex values are two float64 (real, imaginary), laid out as NumPy complex128. A slot is the
// address of one complex element of the kernel's buffer; every slot table is resolved once at
// construction, and the record is never resized afterwards, so the addresses stay valid for the
// record's lifetime (instances and their delay-line sets included).
using KernelComplex = std::complex<double>;
inline constexpr size_t kernel_none = static_cast<size_t>(-1);

// Sizes a kernel is built for, checked before anything grows with them: the ports of all
// instances together (each holds several buffer slots and table entries), and the pairs an
// instance without declared paths implies (every input reaches every output, n^2 pairs that the
// analysis walks one by one). Beyond them a netlist declares its paths or is split.
inline constexpr size_t kernel_max_ports = size_t{1} << 24;
inline constexpr size_t kernel_max_implied_paths = size_t{1} << 22;

// The kernel's finite test: magnitude at most the largest double, so NaN and infinities fail.
inline bool kernel_finite(double x) { return std::fabs(x) <= 1.7976931348623157e308; }

// The compiled step of an instance, as raw pointers usable without the interpreter lock. Whoever
// fills it (the binding) keeps the function's context and state arrays alive as long as the record,
// and says what the function is when it is the extension's own: a library kernel is prepared
// (its state copied and checked) by `begin_kernel_run`, and a model or kernel it steps is marked
// as being stepped for the run. The stepping calls `run_step` with `run_context`.
struct KernelNative {
    NativeStepFunction step = nullptr;
    void* context = nullptr;
    double* state = nullptr;
    KernelComplex* cstate = nullptr;
    const NativeKernel* library = nullptr;  // the library kernel `step` is, or null
    NativeKernelArrays arrays;              // a library kernel's key count, array sizes and context
    TimeDomainModel* model = nullptr;       // the model the step reads, or null
    CircuitKernel* circuit = nullptr;       // the circuit kernel the step is, or null
    NativeStepFunction run_step = nullptr;  // `step` once analysed, prepared by `begin_kernel_run`
    void* run_context = nullptr;
    PreparedKernel prepared;
};

// Calls the body of an instance without a native step (a Python step callable in the binding).
// The body reads the instance's body-side inputs and writes its body-side outputs, which the core
// has zeroed. False on failure, recorded on the caller's side (a pending Python exception); the
// sample then ends at once.
class InstanceBodyCaller {
public:
    virtual bool call(size_t instance, bool update_state, bool shutdown) = 0;

protected:
    ~InstanceBodyCaller() = default;
};

struct KernelPath {
    size_t input = 0;
    size_t output = 0;
    size_t delay = 0;  // in samples
};

struct KernelModeFactor {
    size_t port = 0;
    KernelComplex factor;
};

// An outgoing connection of an instance or unit.
struct KernelConnection {
    size_t from_port = 0;
    size_t to_instance = 0;
    size_t to_port = 0;
};

// A connection between two instance ports: `line_propagate` entries and zero-delay loop edges
// (source instance and port, destination instance and port).
struct KernelLink {
    size_t from_instance = 0;
    size_t from_port = 0;
    size_t to_instance = 0;
    size_t to_port = 0;
};

struct KernelExternal {
    size_t key = 0;
    size_t instance = 0;
    size_t port = 0;
};

struct KernelMonitor {
    size_t key = 0;
    size_t instance = 0;
    size_t port = 0;
    bool outgoing = false;  // the port's output wave; else its input wave
};

struct KernelPathDelay {
    size_t input_key = 0;
    size_t output_key = 0;
    size_t delay = 0;
};

struct SlotCopy {
    KernelComplex* source = nullptr;
    KernelComplex* destination = nullptr;
};

// An output port with an output delay: at the start of a sample its port slot is refilled from the
// line, divided by the port's mode factor when it has one.
struct DelayedOutput {
    DelayLineSet* lines = nullptr;  // the instance's `output_lines`
    size_t port = 0;
    KernelComplex* destination = nullptr;
    double factor_re = 1;
    double factor_im = 0;
    bool has_factor = false;
};

// A port with a nonzero delay length: at committing samples the source slot is pushed into it.
struct DelayFeed {
    DelayLineSet* lines = nullptr;
    size_t port = 0;
    KernelComplex* source = nullptr;
};

// A fused member's read of the oldest value of an input line into its body input.
struct LineRead {
    DelayLineSet* lines = nullptr;
    size_t port = 0;
    KernelComplex* destination = nullptr;
};

// One element of a zero-delay loop's Jacobian without its identity part.
struct JacobianEntry {
    int32_t row = 0;
    int32_t column = 0;
    double value = 0;
};

// One 2 x 2 block of a stateless member applied in place: output.re += a * input.re + b * input.im,
// output.im += c * input.re + d * input.im.
struct AffineTerm {
    size_t input = 0;
    size_t output = 0;
    double a = 0;
    double b = 0;
    double c = 0;
    double d = 0;
};

// One circuit instance. n, its number of ports, is the size of `committed_inputs`. The Python
// parts of the instance (its step callable, the input and output arrays handed to that callable,
// and the references that keep `native`'s context and state arrays alive) are held by the binding
// beside the record, in instance order.
struct KernelInstance {
    KernelNative native;  // all null when the instance has no native step
    // n slots each in the kernel's buffer: the port waves where connections, externals and loop
    // solvers write (`inputs`) and where connections, externals and monitors read (`outputs`).
    KernelComplex* inputs = nullptr;
    KernelComplex* outputs = nullptr;
    std::vector<KernelComplex> committed_inputs;  // n values, as of the last committing sample
    std::vector<KernelModeFactor> mode_factors;   // in row order; several per port all kept
    std::vector<KernelConnection> connections;    // outgoing, in row order
    // Both empty unless a `delays` row names the instance; then n entries each.
    DelayLineSet input_lines;
    DelayLineSet output_lines;
    // Only with delay lines: the n-slot buffers the body reads and writes.
    KernelComplex* body_inputs = nullptr;
    KernelComplex* body_outputs = nullptr;
    std::vector<KernelPath> paths;  // declared signal paths
    bool all_paths = true;          // paths given as None: every input reaches every output
    bool commit_pass = false;       // committed by an extra call after the schedule
    std::vector<std::vector<size_t>> activation_inputs;  // n lists, per output port
    std::vector<bool> activated;                         // n bits: an activation row exists
    std::vector<bool> silent;                            // n bits: the output is always zero
    // Empty or (2n)^2 values, row-major, [output coordinate][input coordinate], coordinates
    // interleaved (real part of port p at 2p, imaginary part at 2p + 1); NaN marks a pair that is
    // not affine. Rewritten by the analysis.
    std::vector<double> direct;
    bool stateless = false;
    std::vector<double> body_direct;  // empty or (2n)^2: a stateless instance's own direct term

    size_t size() const { return committed_inputs.size(); }
    bool has_delay_lines() const { return !input_lines.delays.empty(); }
    bool has_native() const { return native.step != nullptr; }
    // The buffers the body reads and writes.
    KernelComplex* body_in() const { return has_delay_lines() ? body_inputs : inputs; }
    KernelComplex* body_out() const { return has_delay_lines() ? body_outputs : outputs; }
};

// One planned call of one instance (plan key "units").
struct KernelUnit {
    size_t instance = 0;
    std::vector<size_t> outputs;  // output ports the call computes, ascending
    std::vector<size_t> inputs;   // zero-delay inputs it reads, ascending
    std::vector<KernelConnection> connections;  // forwarded after the call
    bool commits = false;  // the call commits the instance's state
    bool last = false;     // the instance's last unit in schedule order
};

// The factorizations of a loop's Jacobian (Eigen); defined where the solvers are.
struct LoopFactorization;

// One strongly connected component of the unit graph, in flow order (plan key "schedule").
struct ScheduleEntry {
    ScheduleEntry();
    ScheduleEntry(ScheduleEntry&&) noexcept;
    ScheduleEntry& operator=(ScheduleEntry&&) noexcept;
    ~ScheduleEntry();

    std::vector<size_t> units;  // unit indices, in call order
    bool in_loop = false;
    // Loop solver data, for loop entries when max_iterations > 1.
    std::vector<KernelLink> loop;  // the loop edges
    std::vector<size_t> members;   // the loop instances
    std::vector<std::vector<size_t>> member_units;
    std::vector<int64_t> commit_unit;  // per loop instance: its committing unit, or -1
    std::vector<std::vector<size_t>> incoming_edges;
    std::vector<std::vector<size_t>> outgoing_edges;
    bool affine = false;
    std::vector<bool> predictable;
    // Numeric solver state.
    bool factorized = false;  // the factorization belongs to the current `entries`
    std::vector<JacobianEntry> entries;
    bool use_sparse = false;
    // `dense_lu` (full-pivoting) and `sparse_lu`; null until the first factorization.
    std::unique_ptr<LoopFactorization> lu;
    std::vector<double> guess;     // 2 x (number of loop edges)
    std::vector<double> residual;  // same size
    std::vector<double> update;    // same size
    int64_t fused_member = -1;     // index into `members` of the kernel, or -1
};

// A schedule entry of one native instance called once per sample, with its data movement
// precomputed (plan key "members").
struct FusedMember {
    size_t instance = 0;
    size_t size = 0;
    NativeStepFunction step = nullptr;
    void* context = nullptr;
    double* state = nullptr;
    KernelComplex* cstate = nullptr;
    KernelComplex* inputs = nullptr;   // the buffers the body reads and writes
    KernelComplex* outputs = nullptr;
    std::vector<SlotCopy> pre_copies;
    std::vector<LineRead> line_reads;
    std::vector<SlotCopy> post_copies;
    bool applied = false;  // applied in place from `terms` instead of called
    std::vector<AffineTerm> terms;
};

// The circuit kernel record. The binding owns the complex128 array behind `buffer` and every
// Python reference; everything else is owned here.
struct CircuitKernel {
    // All port and body buffers of all instances, one block: per instance `inputs`, `outputs`
    // and, with delay lines, `body_inputs`, `body_outputs`, n slots each.
    std::span<KernelComplex> buffer;
    std::vector<KernelInstance> instances;
    std::vector<KernelUnit> units;
    std::vector<ScheduleEntry> schedule;
    std::vector<size_t> commit_pass;  // ascending
    bool fuse = true;
    std::vector<FusedMember> members;
    std::vector<size_t> plain;  // instances that are not fused members, ascending
    std::vector<DelayedOutput> delayed_outputs;
    std::vector<SlotCopy> line_copies;
    std::vector<DelayFeed> delay_feeds;
    std::vector<KernelPathDelay> path_delays;
    std::vector<KernelLink> line_propagate;
    std::vector<KernelExternal> externals;
    std::vector<KernelMonitor> monitors;
    size_t num_keys = 0;
    double abs_tolerance = 0;
    double rel_tolerance = 0;
    int64_t max_iterations = 1;  // at least 1
    bool all_native = true;
    std::vector<size_t> unconverged;  // first non-converging loop since the last reset
    int64_t inconsistent = -1;
    int64_t failure_instance = -1;
    int64_t failure_code = 0;  // -1: solver failure
    std::string failure_message;
    uint64_t evaluations = 0;
    // Raised from `begin_kernel_run` to `end_kernel_run`: the record is in use, and neither rebuilt,
    // reset nor prepared again.
    RunMark stepping;
    // The marks the run begun on this record raised: its own, its member kernels' and the models
    // its members read.
    RunMarks run_marks;
};

// --- buffers ------------------------------------------------------------------------------------

// The slots of all port and body buffers: 2n per instance, 4n for one with delay lines.
size_t kernel_buffer_size(const CircuitKernel& kernel);
// Sets `buffer` (kernel_buffer_size slots, owned by the caller) and points every instance's
// `inputs`, `outputs` and, with delay lines, `body_inputs` and `body_outputs` into it, n slots
// each in that order, instance after instance.
void lay_out_kernel_buffers(CircuitKernel& kernel, std::span<KernelComplex> buffer);

// --- analysis -----------------------------------------------------------------------------------

// Plans a fully parsed record: units, schedule, commits, direct terms, loop setup, path delays,
// fused members and stepping tables. False with the reason in `errors` (raised as ValueError by the
// binding); the record must not be stepped then.
bool analyse(CircuitKernel& kernel, ErrorHandler& errors);

// One bit per output port of every instance: the output is always zero. With `externals_zero`
// external inputs count as zero (for the outputs' activating inputs), else as active.
std::vector<std::vector<bool>> compute_silence(const CircuitKernel& kernel, bool externals_zero);

// --- stepping -----------------------------------------------------------------------------------

// One sample: `inputs` and `outputs` hold `num_keys` values each (outputs written completely on
// success, untouched on failure). `bodies` calls the instances without a native step; it may be
// null only when every instance is native. False when a native step failed (failure fields set),
// a body call failed (recorded by `bodies`) or a loop solver failed (failure fields and message).
bool step_sample(CircuitKernel& kernel, const KernelComplex* inputs, KernelComplex* outputs, int64_t time_index,
                 InstanceBodyCaller* bodies, bool update_state, bool shutdown);

// Makes the record ready for one run (a stepping run, one `step()` or `reset()`): every library
// kernel member prepared, every model a member reads and every circuit kernel member marked as
// being stepped, the kernel itself marked. `busy` when this record or a member kernel is being
// stepped already, `model_busy` when a model a member reads is (by another run, or by another
// member of this one); `fault` with the first member fault in `errors`. Nothing stays marked unless
// the result is `ready`, also when a preparation throws; then `end_kernel_run` must follow.
enum class KernelRunStart { ready, busy, model_busy, fault };
KernelRunStart begin_kernel_run(CircuitKernel& kernel, ErrorHandler& errors);
// Lowers every mark the run raised; nothing for a record whose run began elsewhere (as a member).
void end_kernel_run(CircuitKernel& kernel);

// The kernel as a native step function; `context` is the address of the record, which the caller
// began with `begin_kernel_run`. Returns 0, or the failure code (1 when a failure left none).
int64_t native_step_callback(const KernelComplex* inputs, KernelComplex* outputs, int64_t time_index,
                             int64_t update_state, int64_t shutdown, void* context, double* state,
                             KernelComplex* cstate);

// One evaluation of one instance: mode factors, body buffers and delay lines around the body call.
bool evaluate_instance(CircuitKernel& kernel, size_t instance, int64_t time_index, InstanceBodyCaller* bodies,
                       bool update_state, bool shutdown);

// The closeness of two values under the kernel's tolerances: |x - y| within the absolute
// tolerance, or within the relative tolerance of the larger modulus; a NaN or infinite difference
// is never close.
bool kernel_close(const CircuitKernel& kernel, KernelComplex x, KernelComplex y);

// Copies a unit's outputs along its connections. With `converged`, while it is still true, also
// tests each pair for closeness and clears it at the first pair that is not close.
void forward_outputs(CircuitKernel& kernel, const KernelUnit& unit, bool* converged);

// Clears the failure and bookkeeping fields, zeroes committed inputs, port inputs and delay lines,
// and makes non-affine loops refactorize at their next use.
void reset_kernel(CircuitKernel& kernel);

// --- zero-delay loop solvers ----------------------------------------------------------------------

// Solves one loop entry for the current sample, forwards its outputs and makes its committing calls.
bool solve_loop(CircuitKernel& kernel, ScheduleEntry& entry, int64_t time_index, InstanceBodyCaller* bodies,
                bool update_state, bool shutdown);
// Rebuilds `entries` for the current inputs, from direct terms where declared and central
// differences elsewhere; false when an instance evaluation failed.
bool assemble_loop_entries(CircuitKernel& kernel, ScheduleEntry& entry, int64_t time_index,
                           InstanceBodyCaller* bodies);
// Factorizes I + entries; sets `factorized` and `use_sparse`; false when the Jacobian is singular.
bool factorize_loop(CircuitKernel& kernel, ScheduleEntry& entry);
// Records a solver failure: the loop's instances and `suffix` in `failure_message`.
void report_loop_failure(CircuitKernel& kernel, const ScheduleEntry& entry, const char* suffix);
// The instances joined by ", ", as the loop messages name them.
std::string instance_list(const std::vector<size_t>& instances);

}  // namespace tessel
