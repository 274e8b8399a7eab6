// A pole-residue matrix discretised at one time step: per-key recursive filters, per-element delay lines.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base_type.hpp"
#include "core/run_mark.hpp"
#include "network/s_matrix.hpp"  // PortModeKey, ComplexSequence

namespace tessel {

class PoleResidueMatrix;
struct ErrorHandler;

// Store type 29. Poles and residues are read in the scaled time tau = 2 pi t / F (F the matrix's
// frequency scaling), so one step spans 2 pi time_step / F pole units. Each key's input drives P
// first-order filters x' = p x + u, integrated exactly for inputs linear between samples; each
// element with a non-zero residue vector is a path: its residues applied to its input key's filter
// states plus the constant term times the input, then delayed by whole steps through a ring buffer
// and by the remaining fraction of a step through 2-tap linear (under one step) or 4-tap cubic
// Lagrange interpolation.
//
// The matrix is shared, never copied; a path keeps its own copy of its residue vector so that a
// later change of the matrix cannot leave it dangling. A change of the matrix in place reaches the
// step tables through `follow_matrix` before the next run or call (`begin_run` and the binding's
// entry points call it), and is refused while a run steps a model over the matrix. No locks: one thread steps a model at a
// time, also with update_state false (the scratch copies are shared).
class TimeDomainModel : public BaseType {
public:
    // Longest delay line of one path, in samples; a delay that needs more is refused rather than
    // allocated (2^24 samples are 256 MiB of complex values).
    static constexpr uint64_t max_line_length = uint64_t(1) << 24;
    // Bound on all lines together, in samples (1 GiB of complex values).
    static constexpr uint64_t max_line_buffer = uint64_t(1) << 26;
    // Message of stepping without a time step, shared by the core and the native step.
    static constexpr const char* no_time_step_message = "Time-stepping requires setting 'time_step' non zero.";

    // Whether a model may hold the time step `h`: finite and not negative, 0 meaning "not set" (the
    // model then refuses to step). A negative or NaN step would leave it unable to step without
    // saying why, an infinite one make every output NaN. The scripting layer's constructor and
    // setter and the readers refuse any other value; the constructor refuses 0 as well.
    static bool storable_time_step(double h);

    struct Path {
        uint64_t input_index = 0;
        uint64_t output_index = 0;
        ComplexSequence residues;  // P residues then the constant term (a copy of the element's vector)
        uint64_t delay_steps = 0;
        double delay_fraction = 0.0;  // 0 <= f < 1
        std::string input_key;
        std::string output_key;
        std::array<double, 4> weights{1.0, 0.0, 0.0, 0.0};

        // f = 0: W (0 means no line); f > 0: W + 2 when W > 0, else 1.
        uint64_t line_length() const;
        // 0 without fraction, 4 with a whole part, 2 under one step.
        uint32_t taps() const;
    };

    // Compact copy of a path for the step loop.
    struct PathStep {
        uint32_t input = 0;
        uint32_t output = 0;
        uint32_t line_length = 0;
        uint32_t residue_offset = 0;  // path position * (P + 1)
        uint32_t taps = 0;
        std::array<double, 4> weights{1.0, 0.0, 0.0, 0.0};
    };

    using StateMap = std::map<std::string, ComplexSequence>;
    using OutputMap = std::map<PortModeKey, std::deque<std::complex<double>>>;

    // Paths from the matrix (not null), then the time step. A time step whose delay lines would
    // exceed the bounds above is reported to `errors` and leaves the model with time step 0.
    TimeDomainModel(std::shared_ptr<PoleResidueMatrix> matrix, double time_step, ErrorHandler& errors);
    // As above, then `load_state` with the two maps (as `state_map` and `output_map` make them).
    TimeDomainModel(std::shared_ptr<PoleResidueMatrix> matrix, const StateMap& states, const OutputMap& outputs,
                    double time_step, ErrorHandler& errors);
    ~TimeDomainModel() override;

    // repr: TimeDomainModel(pole_residue_matrix=..., state={...}, output={...}, time_step=...);
    // str: "Time-domain model with P poles and M ports".
    std::string to_string(bool repr) const override;

    // Rebuilds keys, state shapes, paths and lines from the matrix (splits from the current time step).
    void build_paths();
    // Nothing when `time_step` equals the current value (NaN always differs). Otherwise recomputes
    // coefficients, delay splits and weights, and resamples the delay lines onto the new grid; pole
    // states stay. False, with the error reported and the model unchanged, when a line would
    // exceed the bounds.
    bool set_time_step(double time_step, ErrorHandler& errors);
    void update_step_tables();
    // Rebuilds the model from its matrix when a change in place of the matrix ended since the tables
    // were built (during a change it keeps them): paths and coefficients at the same time step, then
    // the state and lines it had, as the model written and read back would be. False, with the error reported, when the time step no
    // longer fits the bounds (the model is then left without a time step). Not while a run holds it.
    bool follow_matrix(ErrorHandler& errors);
    enum class RunStart { ready, busy, fault };
    // Starts a run over the model: its mark raised into `marks` (busy when another run holds it),
    // the tables brought up to the matrix (fault, reported to `errors`, when they cannot be), and
    // the run counted on the matrix so that it does not change until the run ends.
    RunStart begin_run(RunMarks& marks, ErrorHandler& errors);

    // One step: K inputs to K outputs in key order; requires time_step != 0. Allocates nothing.
    void advance(const std::complex<double>* inputs, std::complex<double>* outputs, bool update_state);
    // `advance`, or the error of a missing time step (outputs and state untouched).
    void step_single(const std::complex<double>* inputs, std::complex<double>* outputs, bool update_state,
                     ErrorHandler& errors);

    // All pole states, last inputs, active flags, lines and heads zero.
    void reset();
    // Reset, then load: unknown keys and pairs are ignored; a history shorter than a line fills its
    // newest end after zeros, a longer one is cut to its first values.
    void load_state(const StateMap& states, const OutputMap& outputs);
    // Active keys only, each with its P + 1 values.
    StateMap state_map() const;
    // Every path, its line oldest first (empty without a line).
    OutputMap output_map() const;

    // K x K, row-major [output][input]: the derivative of a step's outputs by its inputs; none when
    // the time step is 0 or there are no keys.
    std::optional<std::vector<std::complex<double>>> direct_matrix() const;
    bool is_stateless() const;
    // Smallest whole delay in steps at which an input sample reaches the output.
    std::map<PortModeKey, uint64_t> path_delays() const;
    std::map<PortModeKey, std::pair<uint64_t, double>> delay_splits() const;

    // Same object, or equal matrices (delays not compared), shapes, time steps, coefficients, states
    // and lines within 1e-16; active flags, native error and properties are not compared.
    bool operator==(const TimeDomainModel& other) const;

    std::shared_ptr<PoleResidueMatrix> pole_residue_matrix;
    double time_step = 0.0;
    ComplexSequence coefficients;  // empty, or 3P: alpha block, beta block, gamma block
    std::vector<std::string> keys;  // byte order
    std::unordered_map<std::string, uint64_t> key_index;
    ComplexSequence state;       // per key: P pole states, then the last input
    std::vector<uint8_t> active;  // per key: input nonzero since the last reset
    ComplexSequence scratch_state;
    std::vector<uint8_t> scratch_active;
    std::vector<Path> paths;  // sorted by input key position
    std::string native_error;
    // Raised while a run steps the model (a stepping loop, a call, a circuit kernel step): its state
    // is the run's, so a second run is refused, and nothing the run reads may be freed or resized,
    // so the time step, reset and a rebuild are refused too.
    RunMark stepping;
    // The matrix's `revision` when the paths were last built from it.
    uint64_t matrix_revision = 0;
    uint64_t pole_count = 0;
    ComplexSequence step_coefficients;  // per pole (alpha, beta, gamma)
    std::vector<PathStep> path_steps;
    ComplexSequence residue_table;  // per path P + 1 values
    ComplexSequence line_buffer;    // path j at j * line_stride
    uint64_t line_stride = 1;
    std::vector<uint64_t> line_heads;  // ring position of the oldest sample, written next
    // Working tables of `advance`: the step coefficients and the residue table split into real
    // and imaginary parts (laid out for two poles, or two paths, at a time), the new pole states of
    // one key before they are known finite, and per path its undelayed output of the current step.
    std::vector<double> pole_pairs;
    std::vector<double> residue_parts;
    ComplexSequence pole_scratch;
    ComplexSequence path_sums;

private:
    // The two inner loops of `advance`, for one key. False when a result is not finite: the states
    // are then left untouched, and the caller computes the key again with complex arithmetic.
    bool advance_poles(std::complex<double>* xi, std::complex<double> u, std::complex<double> last);
    bool sum_paths(const std::complex<double>* xi, std::size_t first, std::size_t end);
    // Splits and weights for a delay in seconds at time step h != 0; false when the line would be
    // longer than `max_line_length`.
    static bool split_delay(double delay, double h, Path& path);
};

// Native step entry (the calling convention of compiled step functions); the context is a
// TimeDomainModel. 1 with `native_error` set when the time step is 0, else 0 after `advance`.
// Time index, shutdown and both state pointers are not used. Never throws.
int64_t time_domain_model_native_step(const std::complex<double>* inputs, std::complex<double>* outputs,
                                      int64_t time_index, int64_t update_state, int64_t shutdown, void* context,
                                      double* state, std::complex<double>* cstate) noexcept;

}  // namespace tessel
