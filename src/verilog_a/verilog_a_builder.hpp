// The Verilog-A module under construction: identifiers, declarations, statements and signal texts.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tessel {

class Expression;
class Interpolator;
class PoleResidueMatrix;
class VerilogABuilder;
struct ErrorHandler;
struct VerilogAOptions;
struct VerilogAPort;

// A complex quantity carried through the module as two real Verilog-A expressions. A non-empty
// `imag` makes the signal complex even when it reads "0.0": operations keep that distinction, so
// the emitted module never silently drops an imaginary part that a caller asked for.
struct VerilogASignal {
    std::string real;
    std::string imag;  // empty for a real signal

    bool is_complex() const { return !imag.empty(); }
    bool operator==(const VerilogASignal&) const = default;
};

// The fixed tables of the unit. They are constant-initialised, so they are safe to read from any
// other static initialiser and from any thread.

// Reserved words, each with one space before and after it, so a whole-word test is a search for
// " word ".
extern const std::string_view verilog_a_reserved_words;

// The functions the expression translator accepts with their argument counts, sorted by name.
struct VerilogAFunctionArity {
    std::string_view name;
    int32_t arity;
};
extern const std::array<VerilogAFunctionArity, 24> expression_functions;

// Argument count of an expression function; 0 when the name is not one of `expression_functions`.
int32_t expression_function_arity(std::string_view name);

// The lines that define the optical nature and discipline, in printing order (no line feeds).
extern const std::array<std::string_view, 17> optical_discipline_lines;

// The condition that holds in a transient analysis; states start from zero there and from their
// steady state in every other analysis.
inline constexpr std::string_view transient_test = "analysis(\"tran\")";

// True when `word` is exactly one of the reserved words (case-sensitive).
bool is_verilog_a_reserved_word(std::string_view word);

// Text rules that every emitted piece of the module obeys.

// Any text to an identifier a simulator accepts: letters and digits kept, every other ASCII byte
// and every non-ASCII character one underscore, outer underscores dropped, "model" for nothing
// left, "m_" before a leading digit or a reserved word. The result is ASCII only, so a user's name
// can never carry Verilog-A syntax into the module.
std::string sanitize_identifier(std::string_view text);

// The literal "%.17e" of the C locale for any finite value. A non-finite value is reported and
// gives "0.0", so the text being built stays well-formed.
std::string verilog_a_number(double value, ErrorHandler& errors);

// A text for messages, written as a Python string literal: quote characters, backslashes and
// control bytes escaped, so a user's text can never end the message early.
std::string quote(std::string_view text);

// An element key (input key, output key) for messages: "('in', 'out')", each key quoted.
std::string key_pair_text(const std::pair<std::string, std::string>& key);

// The texts in order, the separator before an element only once the text built so far is
// non-empty (leading empty elements give no separators).
std::string join(const std::vector<std::string>& texts, std::string_view separator);

// Complex conjugate as text; a real signal is its own conjugate.
VerilogASignal conjugate(const VerilogASignal& signal);

// Non-empty and ASCII digits only.
bool is_decimal_digits(std::string_view text);

// Modulus at most 1e-9 times max(modulus, 1); a NaN modulus is not negligible.
bool is_negligible(std::complex<double> z);

// The terms summed as "(t1) + (t2) + ...", skipping terms that are exactly "0.0"; "0.0" when
// nothing is left.
std::string sum_terms(const std::vector<std::string_view>& terms);

// The stepper's equations, filled into `builder` by the caller's emission code: arguments the
// builder, the input signals (one per port), the carrier-offset text (null unless emitting per
// carrier channel) and the output vector to fill with one signal per input. Returns 0 when the
// outputs were produced, 1 when the stepper cannot be exported with the given carrier text, 2 on
// failure (the caller's own error, e.g. a pending Python exception, carries the reason).
using VerilogAEmitter =
    std::function<int32_t(const std::shared_ptr<VerilogABuilder>& builder,
                          const std::vector<VerilogASignal>& inputs, const std::string* carrier,
                          std::vector<VerilogASignal>& outputs)>;

// One Verilog-A module under construction. It only appends: the order of the calls is the order
// of the generated module. It never checks that a text handed to it is valid Verilog-A; callers
// get identifiers from `unique` (or the declaring operations) and numbers from
// `verilog_a_number`. Operations that can fail report into the caller's ErrorHandler (first error
// wins) and go on with a fallback text; none throws except std::bad_alloc.
//
// Lives in a std::shared_ptr shared by the module writer and its Python wrapper. Not thread-safe:
// one emission fills it from one thread.
class VerilogABuilder {
public:
    std::vector<std::string> declarations;        // without closing semicolons
    std::vector<std::string> initial_statements;  // analog initial block, without semicolons
    std::vector<std::string> analog_statements;   // analog block, without semicolons
    std::vector<std::string> functions;           // complete analog functions, maybe multi-line
    std::vector<std::pair<double, double>> fitted_ranges;  // (minimum, maximum) in Hz, unchecked
    std::string loop_variable;  // empty for a scalar builder; else the genvar the writer loops over
    std::string loop_count;     // array length expression; used only with a loop variable
    std::unordered_set<std::string> used_names;  // every identifier handed out or reserved
    // Per sanitised base name, the suffix `unique` tries next (all below it are taken).
    std::unordered_map<std::string, uint64_t> next_suffix;

    // A scalar builder: everything empty.
    VerilogABuilder() = default;
    // A loop builder: every node and variable it declares is an array indexed by `loop_variable`,
    // which is reserved and declared as the first "genvar".
    VerilogABuilder(std::string loop_variable, std::string loop_count);

    // A sanitised identifier that no earlier call produced or reserved: the name itself, else the
    // name with "_2", "_3", ...
    std::string unique(std::string_view name);
    // Marks an identifier as taken, unsanitised (port nodes, "gnd", the loop variable).
    void reserve(std::string identifier);

    // Declarations and statements. `declare`, `initial` and `equation` drop trailing semicolons
    // (the writer adds its own); `function` trims white space at both ends.
    void declare(std::string_view text);
    void initial(std::string_view text);
    void equation(std::string_view text);
    void function(std::string_view text);

    // Declare a unique electrical node or real variable and return the text that refers to it
    // (an element "name[loop_variable]" in a loop builder).
    std::string node(std::string_view name);
    std::string variable(std::string_view name);
    // Declare a unique variable assigned `if_true` when `condition` holds, else `if_false`.
    std::string select(std::string_view condition, std::string_view if_true,
                       std::string_view if_false, std::string_view name);

    // Filters, delays and noise.

    // First-order low-pass state with per-step decay `coefficient` (in [0, 1]) over `time_step`
    // seconds (finite and positive where the coefficient is strictly between 0 and 1); returns the
    // expression of the filtered value, the empty text on a bad coefficient or time step.
    std::string low_pass(std::string_view input, std::string_view name, double coefficient,
                         double time_step, ErrorHandler& errors);
    // `signal` delayed by `delay` seconds (finite, non-negative); with a carrier frequency
    // expression the carrier phase of the delay is applied too, which makes the result complex.
    VerilogASignal delay_signal(const VerilogASignal& signal, std::string_view name,
                                std::optional<std::string_view> carrier, double delay,
                                ErrorHandler& errors);
    // A white-noise source expression with a unique noise name.
    std::string white_noise(std::string_view power, std::string_view name);

    // Signal arithmetic on texts only; they use no builder state.
    static VerilogASignal polar(std::string_view amplitude, std::string_view phase);
    static VerilogASignal multiply_dynamic(const VerilogASignal& a, const VerilogASignal& b);
    static VerilogASignal multiply_signal(const VerilogASignal& signal, std::complex<double> factor,
                                          ErrorHandler& errors);
    static VerilogASignal sum_signals(const std::vector<VerilogASignal>& signals);

    // Translation of models into Verilog-A.

    // Every entry of `expression` after its parameters as one real signal, in entry order; each
    // parameter stands for the `real` text of the input at its position. Conditional functions
    // declare auxiliary variables named after `prefix`. False, with the first error reported, on
    // a count mismatch, a formula outside the supported syntax or a non-finite constant; `outputs`
    // then holds the signals of the entries before the failing one.
    bool expression(const Expression& expression, const std::vector<VerilogASignal>& inputs,
                    std::string_view prefix, std::vector<VerilogASignal>& outputs,
                    ErrorHandler& errors);
    // Analog functions of a one-dimensional interpolator (one per real component) named after
    // `name`, and in `output` the signal that calls them on `argument`. Returns 0 on success, 1
    // when the interpolator's kind cannot be exported (nothing is added), 2 when its data are
    // invalid (nothing is added) or an error was reported while emitting.
    int32_t interpolate(const Interpolator& interpolator, std::string_view argument,
                        std::string_view name, VerilogASignal& output, ErrorHandler& errors);
    // A fitted pole-residue model as idt state equations over the time stepper's channels:
    // `inputs` and `output_kinds` (false: electrical, real result) run parallel to `keys`.
    // One complex state per pole and driven input channel, shared by all its elements; with a
    // `carrier` frequency expression every pole is shifted by 2 pi times it. On success
    // `outputs` holds one signal per key. A model that does not fit the channels is refused
    // before anything is added; an electrical output without a real impulse response is refused
    // after the states were declared (they stay) and `outputs` is left as it was.
    bool pole_residue(const std::vector<VerilogASignal>& inputs,
                      const std::vector<std::string>& keys, const PoleResidueMatrix& matrix,
                      const std::vector<bool>& output_kinds, std::string_view prefix,
                      std::optional<std::string_view> carrier,
                      std::vector<VerilogASignal>& outputs, ErrorHandler& errors);

    // The whole module text of an exported time stepper: ports laid out under the options' port
    // convention, the equations from `emitter`, the output contributions and the metadata
    // comments. `options` must have passed `check_verilog_a_options`. Runs `emitter` on the
    // calling thread. Empty text when an error was reported or the emitter failed.
    static std::string write_module(const VerilogAOptions& options,
                                    const std::vector<VerilogAPort>& ports,
                                    std::string_view type_name, const VerilogAEmitter& emitter,
                                    ErrorHandler& errors, double carrier_frequency);
};

}  // namespace tessel
