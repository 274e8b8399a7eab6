// The module writer of a Verilog-A export: port layout, emission, contributions and the module text.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_handler.hpp"
#include "verilog_a/verilog_a_builder.hpp"
#include "verilog_a/verilog_a_export.hpp"
#include "verilog_a/verilog_a_ports.hpp"

namespace tessel {
namespace {

constexpr double speed_of_light = 299792458.0;  // m/s
// Verilog-A text, not a value: the simulator evaluates it, so changing the module's wavelength
// parameter moves the small-signal frequency without a new export. Its digits repeat
// speed_of_light and must stay equal to it, or the default wavelength no longer gives back the
// carrier frequency.
constexpr std::string_view small_signal_frequency = "299792458.0/wavelength";

// These lines explain to a reader of the module the index arithmetic that the per-channel port
// code writes, so a change of the entry order has to be made in both places. With N=2 channels,
// outgoing TM of carrier 1 has q=2*1+1=3, b_re=2*(3+4)=14 and b_im=15, the last of the 8*2=16
// entries.
constexpr std::string_view channel_comment_lines[] = {
    "GF transient carrier channels: Spectre $cds_get_ch_freq_size()",
    "GF transient frequencies: Spectre $cds_get_ch_freq()",
    "GF packed entries per physical optical port: 8*channels",
    "GF channel order: carrier-major incident TE/TM real/imag, then carrier-major outgoing TE/TM "
    "real/imag",
    "GF indices: q=2*carrier+mode; a_re=2*q, a_im=2*q+1, b_re=2*(q+2*N), b_im=2*(q+2*N)+1",
};

// What one port convention leaves for the module text besides the builder itself.
struct ModuleParts {
    // Null until one of the write_ functions below creates it. module_text dereferences it without
    // a check, so it may run only after one of them has succeeded.
    std::shared_ptr<VerilogABuilder> builder;
    VerilogAPortLayout layout;
    // Printed at the end of the metadata block; only the per-channel form adds lines.
    std::vector<std::string> extra_comments;
};

// Status 0, 1 (the emitter cannot use the carrier text) or 2 (failed) as the emitter gives it;
// an output count that does not match the ports is a failure of the emission code.
int32_t emit(const VerilogAEmitter& emitter, const std::shared_ptr<VerilogABuilder>& builder,
             const VerilogAPortLayout& layout, const std::string* carrier, size_t port_count,
             std::vector<VerilogASignal>& outputs, ErrorHandler& errors) {
    outputs.clear();
    const int32_t status = emitter(builder, layout.inputs, carrier, outputs);
    // Status 1 has to pass through unchanged, because the fallback in write_module depends on
    // telling it from 2.
    if (status != 0) return status;
    if (outputs.size() != port_count) {
        errors.error("Time-stepper port metadata does not match its emitted outputs.");
        return 2;
    }
    return 0;
}

// This convention has no second form to try, so any nonzero emitter status, 1 included, ends the
// export. The same z0 goes to the layout and to the contributions, so that incoming and outgoing
// waves share one normalisation.
bool write_travelling_wave(const VerilogAOptions& options, const std::vector<VerilogAPort>& ports,
                           const VerilogAEmitter& emitter, ModuleParts& parts,
                           ErrorHandler& errors) {
    parts.builder = std::make_shared<VerilogABuilder>();
    if (!layout_travelling_wave_ports(options.z0, ports, *parts.builder, parts.layout, errors)) {
        return false;
    }
    std::vector<VerilogASignal> outputs;
    if (emit(emitter, parts.builder, parts.layout, nullptr, ports.size(), outputs, errors) != 0) {
        return false;
    }
    return contribute_travelling_wave_outputs(options.z0, ports, outputs, *parts.builder, errors);
}

// Runs either as the first choice, when there is no usable carrier frequency, or after
// write_channels has given up part-way, so it must not rely on anything already in `parts`. Status
// 1 counts as a failure here because no further form is left.
bool write_single_carrier(double field_impedance, const std::vector<VerilogAPort>& ports,
                          const VerilogAEmitter& emitter, ModuleParts& parts,
                          ErrorHandler& errors) {
    parts.builder = std::make_shared<VerilogABuilder>();
    // write_channels may have laid out the ports before its emitter returned 1. layout_gf_ports
    // appends to the terminals, declarations and inputs, so without a fresh layout the ports would
    // be listed twice and the per-channel inputs would come first.
    parts.layout = VerilogAPortLayout{};
    parts.extra_comments.clear();
    if (!layout_gf_ports(field_impedance, ports, *parts.builder, parts.layout, errors)) {
        return false;
    }
    std::vector<VerilogASignal> outputs;
    if (emit(emitter, parts.builder, parts.layout, nullptr, ports.size(), outputs, errors) != 0) {
        return false;
    }
    return contribute_gf_outputs(field_impedance, ports, outputs, *parts.builder,
                                 parts.layout.physical_ports, errors);
}

// The range every fitted model of the module covers, with the check of each channel against it.
// An empty common range would make every channel fail at simulation time, so it fails the export.
bool write_fitted_range(VerilogABuilder& builder, std::vector<std::string>& extra_comments,
                        ErrorHandler& errors) {
    // front() needs at least one range, which write_channels checks before the call. The loop
    // narrows the bounds to the intersection, the largest minimum and the smallest maximum:
    // [1.8e14, 2.0e14] and [1.9e14, 2.1e14] give 1.9e14 to 2.0e14.
    double lower = builder.fitted_ranges.front().first;
    double upper = builder.fitted_ranges.front().second;
    for (const auto& [minimum, maximum] : builder.fitted_ranges) {
        // Written so that a not-a-number bound is kept and then fails its number text.
        if (!(minimum <= lower)) lower = std::isnan(lower) ? lower : minimum;
        if (!(maximum >= upper)) upper = std::isnan(upper) ? upper : maximum;
    }
    const std::string lower_text = verilog_a_number(lower, errors);
    const std::string upper_text = verilog_a_number(upper, errors);
    // Has to come before the comparison: with a not-a-number bound `lower > upper` is false, so
    // the empty-range test alone would let it through. Equal bounds pass and leave a range of one
    // frequency.
    if (errors.has_error()) return false;
    if (lower > upper) {
        errors.error("Fitted frequency ranges have no common frequency: lower bound " +
                     lower_text + " Hz exceeds upper bound " + upper_text + " Hz.");
        return false;
    }
    builder.declare("localparam real fitted_frequency_min=" + lower_text);
    builder.declare("localparam real fitted_frequency_max=" + upper_text);
    builder.declare("integer check_channel");
    // Initial statements are written outside the loop over the channels, so this check needs an
    // index of its own. $strobe prints a message and does not stop the simulation; a frequency
    // equal to a bound is accepted.
    builder.initial(
        "if (analysis(\"tran\")) for (check_channel=0; check_channel<channels; "
        "check_channel=check_channel+1) if (ch_freq[check_channel] < fitted_frequency_min || "
        "ch_freq[check_channel] > fitted_frequency_max) $strobe(\"ERROR: veltrix %m channel %0d "
        "frequency %e Hz is outside fitted range [%e, %e] Hz.\", check_channel, "
        "ch_freq[check_channel], fitted_frequency_min, fitted_frequency_max)");
    // Outside a transient analysis the carrier comes from wavelength and not from ch_freq, so this
    // one frequency is all there is to test.
    builder.initial(
        "if (!analysis(\"tran\") && ((299792458.0/wavelength) < fitted_frequency_min || "
        "(299792458.0/wavelength) > fitted_frequency_max)) $strobe(\"ERROR: veltrix %m frequency "
        "%e Hz is outside fitted range [%e, %e] Hz.\", 299792458.0/wavelength, "
        "fitted_frequency_min, fitted_frequency_max)");
    // Appended after write_channels has assigned the channel comment lines; in the opposite order
    // the assignment would erase this line.
    extra_comments.push_back("GF fitted frequency range: " + lower_text + " to " + upper_text +
                             " Hz");
    return true;
}

// Status 0: written; 1: the per-channel form does not apply (the caller falls back to the single
// carrier); 2: failed.
int32_t write_channels(double field_impedance, double carrier_frequency,
                       const std::vector<VerilogAPort>& ports, const VerilogAEmitter& emitter,
                       ModuleParts& parts, ErrorHandler& errors) {
    // The two names are those of the loop around the analog statements. `channels` is the
    // parameter that layout_gf_channel_ports declares, and "ch_freq[channel]" and the entry
    // indices of the ports spell both names out, so a rename has to reach all of these texts.
    parts.builder = std::make_shared<VerilogABuilder>("channel", "channels");
    VerilogABuilder& builder = *parts.builder;
    builder.reserve("wavelength");
    // The default is the wavelength of the given carrier: 2e14 Hz gives 299792458/2e14 =
    // 1.49896229e-6 m. The range excludes 0, since the module divides by this parameter.
    builder.declare("parameter real wavelength=" +
                    verilog_a_number(speed_of_light / carrier_frequency, errors) + " from (0:inf)");
    const std::string carrier =
        builder.select("analysis(\"tran\")", "ch_freq[channel]", small_signal_frequency,
                       "carrier_frequency");
    // The emitter is handed the distance from carrier_frequency, not the absolute frequency. For a
    // carrier of 2e14 Hz, a transient channel at 2.001e14 Hz gives 1e11 Hz, while the default
    // wavelength outside a transient gives 0 up to rounding.
    const std::string offset = builder.variable("carrier_frequency_offset");
    builder.equation(offset + " = " + carrier + " - (" +
                     verilog_a_number(carrier_frequency, errors) + ")");

    const int32_t layout_status =
        layout_gf_channel_ports(field_impedance, ports, builder, parts.layout, errors);
    if (layout_status != 0) return layout_status;
    std::vector<VerilogASignal> outputs;
    const int32_t status =
        emit(emitter, parts.builder, parts.layout, &offset, ports.size(), outputs, errors);
    if (status != 0) return status;
    if (!contribute_gf_channel_outputs(field_impedance, ports, outputs, builder, parts.layout,
                                       errors)) {
        return 2;
    }
    parts.extra_comments.assign(std::begin(channel_comment_lines),
                                std::end(channel_comment_lines));
    // Without a fitted model there is no range to keep, so the module gets neither the bounds nor
    // the two checks.
    if (!builder.fitted_ranges.empty() &&
        !write_fitted_range(builder, parts.extra_comments, errors)) {
        return 2;
    }
    return 0;
}

// A comment line safe to print: each non-ASCII character (its continuation bytes dropped) and
// each control byte becomes one blank, so user texts can neither break the comment nor the
// ASCII rule.
std::string ascii_comment(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of the form 10xxxxxx continue a UTF-8 character whose lead byte has already become
        // the blank. The bytes C2 B5 6D therefore come out as one blank and "m", not two blanks.
        if ((byte & 0xC0U) == 0x80U) continue;
        out.push_back(byte >= 0x20U && byte <= 0x7EU ? c : ' ');
    }
    return out;
}

// Needs the finished layout, since the terminals are read from it. Keys and terminals need not
// match one to one: a packed port with TE and TM has two keys but one terminal. A number that
// cannot be written is reported in `errors` only, which write_module checks afterwards.
std::vector<std::string> metadata_lines(const VerilogAOptions& options,
                                        const std::vector<VerilogAPort>& ports,
                                        std::string_view type_name, double carrier_frequency,
                                        const ModuleParts& parts, ErrorHandler& errors) {
    std::vector<std::string> keys;
    keys.reserve(ports.size());
    for (const VerilogAPort& port : ports) keys.push_back(port.key);
    std::vector<std::string> lines;
    lines.push_back("Time stepper: " + std::string(type_name));
    lines.push_back("Keys: " + join(keys, ", "));
    lines.push_back("Terminals: " + join(parts.layout.terminals, ", "));
    lines.push_back("Carrier frequency: " + verilog_a_number(carrier_frequency, errors) + " Hz");
    lines.push_back("Optical z0: " + verilog_a_number(options.z0, errors) + " ohm");
    for (const VerilogAPort& port : ports) {
        if (port.impedance) {
            lines.push_back("Electrical " + port.key +
                            " z0: " + verilog_a_number(*port.impedance, errors) + " ohm");
        }
    }
    // Only a given value is listed; when it is absent, the packed ports are scaled with the
    // default from write_module and no line says so.
    if (options.field_impedance) {
        lines.push_back("Field impedance: " + verilog_a_number(*options.field_impedance, errors) +
                        " ohm");
    }
    lines.insert(lines.end(), parts.extra_comments.begin(), parts.extra_comments.end());
    return lines;
}

void append_line(std::string& text, std::string_view line) {
    text.append(line);
    text.push_back('\n');
}

// One statement or declaration: indentation, the text, its semicolon.
void append_statement(std::string& text, std::string_view indent, std::string_view statement) {
    text.append(indent).append(statement).append(";\n");
}

// Roughly the statements' share of the module text, so it is built in about one buffer.
size_t statements_size(const VerilogABuilder& builder) {
    // A statement adds at most eight blanks, a semicolon and a line feed to its own text, which 16
    // covers. Too low an estimate, as for a function of many lines, costs only a reallocation.
    size_t size = 0;
    for (const auto* list : {&builder.declarations, &builder.initial_statements,
                             &builder.analog_statements, &builder.functions}) {
        for (const std::string& text : *list) size += text.size() + 16;
    }
    return size;
}

std::string module_text(const VerilogAOptions& options, bool packed,
                        const std::vector<std::string>& metadata, const ModuleParts& parts) {
    const VerilogABuilder& builder = *parts.builder;
    std::string text;
    text.reserve(statements_size(builder) + 4096);
    append_line(text, "`include \"disciplines.vams\"");
    append_line(text, "`include \"constants.vams\"");
    append_line(text, "");
    // The packed ports are declared `optical`, so these lines have to stand before the module that
    // uses the discipline.
    if (packed) {
        for (const std::string_view line : optical_discipline_lines) append_line(text, line);
        append_line(text, "");
    }
    append_line(text, "// Generated by veltrix from a configured TimeStepper.");
    append_line(text, "// Backend: " + options.backend);
    append_line(text, "// Port convention: " + options.port_convention);
    for (const std::string& line : metadata) append_line(text, "// " + ascii_comment(line));
    const std::string name = options.module_name.value_or(sanitize_identifier(options.stem));
    append_line(text, "module " + name + "(" + join(parts.layout.terminals, ", ") + ");");
    for (const std::string& declaration : parts.layout.declarations) {
        append_statement(text, "    ", declaration);
    }
    for (const std::string& declaration : builder.declarations) {
        append_statement(text, "    ", declaration);
    }
    if (!builder.functions.empty()) {
        append_line(text, "");
        for (const std::string& function : builder.functions) {
            // A text ending in a line feed gives a final empty line, as a reader of it expects.
            for (size_t position = 0; position <= function.size();) {
                // For "a\nb" the first pass takes "a" and moves to 2; the second finds no line
                // feed, takes "b" and moves to 4, past the size of 3, which ends the loop.
                // Stepping over the line feed is what guarantees progress on empty lines.
                size_t end = function.find('\n', position);
                if (end == std::string::npos) end = function.size();
                const std::string_view line(function.data() + position, end - position);
                if (!line.empty()) text.append("    ");
                append_line(text, line);
                position = end + 1;
            }
        }
    }
    if (!builder.initial_statements.empty()) {
        append_line(text, "");
        append_line(text, "    analog initial begin");
        for (const std::string& statement : builder.initial_statements) {
            append_statement(text, "        ", statement);
        }
        append_line(text, "    end");
    }
    append_line(text, "");
    // An empty loop variable means one plain analog block. With "channel" and "channels" the
    // header becomes "analog for (channel=0; channel<channels; channel=channel+1) begin", so every
    // analog statement is repeated for each channel.
    if (builder.loop_variable.empty()) {
        append_line(text, "    analog begin");
    } else {
        const std::string& v = builder.loop_variable;
        append_line(text, "    analog for (" + v + "=0; " + v + "<" + builder.loop_count + "; " +
                              v + "=" + v + "+1) begin");
    }
    for (const std::string& statement : builder.analog_statements) {
        append_statement(text, "        ", statement);
    }
    append_line(text, "    end");
    append_line(text, "endmodule");
    return text;
}

}  // namespace

// Returns the module text, or an empty string on failure. One of the three write_ functions fills
// `parts` by laying out the ports, running the emitter on the resulting inputs and contributing
// its outputs; the metadata and the text are then made from `parts`. The order is fixed, because
// each step reads what the one before has left there.
std::string VerilogABuilder::write_module(const VerilogAOptions& options,
                                          const std::vector<VerilogAPort>& ports,
                                          std::string_view type_name,
                                          const VerilogAEmitter& emitter, ErrorHandler& errors,
                                          double carrier_frequency) {
    ModuleParts parts;
    const bool packed = options.port_convention != "travelling_wave";
    if (!packed) {
        if (!write_travelling_wave(options, ports, emitter, parts, errors)) return {};
    } else {
        const double field_impedance = options.field_impedance.value_or(1.0);
        // Starting at 1 makes a zero, negative or non-finite carrier take the same path as a
        // per-channel form that does not apply: straight to the single carrier.
        int32_t status = 1;
        if (carrier_frequency > 0.0 && std::isfinite(carrier_frequency)) {
            status = write_channels(field_impedance, carrier_frequency, ports, emitter, parts,
                                    errors);
            if (status == 2) return {};
        }
        if (status == 1 && !write_single_carrier(field_impedance, ports, emitter, parts, errors)) {
            return {};
        }
    }
    const std::vector<std::string> metadata =
        metadata_lines(options, ports, type_name, carrier_frequency, parts, errors);
    // Number texts report a failure through `errors` and not through a return value, so this is
    // where a bad value in the metadata stops the export.
    if (errors.has_error()) return {};
    std::string text = module_text(options, packed, metadata, parts);
    // A byte outside ASCII has its top bit set, and OR keeps that bit once any byte has brought it
    // in. This covers the texts that do not pass through ascii_comment, such as a given module
    // name.
    unsigned char high_bits = 0;  // one pass without early exit, which the compiler vectorises
    for (const char c : text) high_bits |= static_cast<unsigned char>(c);
    if ((high_bits & 0x80U) != 0) {
        errors.error("Generated Verilog-A source must be ASCII.");
        return {};
    }
    return text;
}

}  // namespace tessel
