// The travelling-wave port convention: every port as electrical terminals against gnd carrying power waves.
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "verilog_a/verilog_a_builder.hpp"
#include "verilog_a/verilog_a_ports.hpp"

namespace tessel {

namespace {

// Both the layout and the output contributions take their impedance from here, so a port's
// incoming and outgoing waves share one normalisation; `z0` applies to a port without an impedance
// of its own.
double reference_impedance(const VerilogAPort& port, double z0) {
    return port.impedance ? *port.impedance : z0;
}

}  // namespace

std::string incident_power_wave(std::string_view terminal, std::string_view impedance,
                                std::string_view twice_root) {
    std::string text = "(V(";
    text.append(terminal).append(", gnd) + (").append(impedance).append(")*I(");
    text.append(terminal).append(", gnd))/(").append(twice_root).append(")");
    return text;
}

// The wave relation b = (V - Z*I)/(2*sqrt(Z)) solved for I, so the terminal is driven through a
// current contribution. With a zero wave the port is just a resistance Z to gnd.
std::string outgoing_power_wave(std::string_view terminal, std::string_view root,
                                std::string_view impedance, std::string_view wave) {
    std::string text = "I(";
    text.append(terminal).append(", gnd) <+ (V(").append(terminal).append(", gnd) - 2.0*(");
    text.append(root).append(")*(").append(wave).append("))/(").append(impedance).append(")");
    return text;
}

// Must run before the builder hands out generated names, because reserving a name does not detect
// that it is already in use. After a collision the builder and `layout.inputs` still hold the
// ports handled before it.
bool layout_travelling_wave_ports(double z0, const std::vector<VerilogAPort>& ports,
                                  VerilogABuilder& builder, VerilogAPortLayout& layout,
                                  ErrorHandler& errors) {
    std::vector<std::string> terminals;
    // Terminal names, not identifiers, are compared: an optical port's "_re" and "_im" terminals
    // must stay apart from every other port's terminals too.
    std::unordered_set<std::string> used;
    for (const VerilogAPort& port : ports) {
        const std::string identifier = verilog_a_port_identifier(port);
        std::vector<std::string> names;
        if (port.optical) {
            names = {identifier + "_re", identifier + "_im"};
        } else {
            names = {identifier};
        }
        // Both names of an optical port are tested before either is recorded, so a port that
        // collides reserves nothing itself.
        for (const std::string& name : names) {
            if (used.count(name) != 0) {
                errors.error("Time-stepper keys collide after Verilog-A sanitization.");
                return false;
            }
        }
        const double z = reference_impedance(port, z0);
        const std::string impedance = verilog_a_number(z, errors);
        const std::string twice_root = verilog_a_number(2.0 * std::sqrt(z), errors);
        // An electrical port fills only the real part; the empty imaginary part is what marks the
        // signal as real.
        VerilogASignal wave;
        for (size_t i = 0; i < names.size(); ++i) {
            used.insert(names[i]);
            builder.reserve(names[i]);
            terminals.push_back(names[i]);
            (i == 0 ? wave.real : wave.imag) = incident_power_wave(names[i], impedance, twice_root);
        }
        // The conjugation here is matched by the one applied to the outputs in
        // contribute_travelling_wave_outputs; changing one alone would flip the sign of the
        // imaginary part between ports and model.
        layout.inputs.push_back(conjugate(wave));
    }
    terminals.push_back("gnd");
    builder.reserve("gnd");
    // The list is joined before `terminals` is moved from. An optical port p followed by an
    // electrical port q gives "p_re, p_im, q, gnd".
    const std::string list = join(terminals, ", ");
    layout.terminals = std::move(terminals);
    layout.declarations = {"inout " + list, "electrical " + list};
    return !errors.has_error();
}

// Names and impedances are derived again instead of being read from the layout, so `ports` and
// `z0` must be the ones given to layout_travelling_wave_ports.
bool contribute_travelling_wave_outputs(double z0, const std::vector<VerilogAPort>& ports,
                                        const std::vector<VerilogASignal>& outputs,
                                        VerilogABuilder& builder, ErrorHandler& errors) {
    // Output i belongs to port i; a count that differs would pair waves with the wrong ports.
    if (outputs.size() != ports.size()) {
        errors.error("Time-stepper port metadata does not match its emitted outputs.");
        return false;
    }
    for (size_t i = 0; i < ports.size(); ++i) {
        const VerilogAPort& port = ports[i];
        const VerilogASignal wave = conjugate(outputs[i]);
        const std::string identifier = verilog_a_port_identifier(port);
        const double z = reference_impedance(port, z0);
        const std::string root = verilog_a_number(std::sqrt(z), errors);
        const std::string impedance = verilog_a_number(z, errors);
        const std::string first = port.optical ? identifier + "_re" : identifier;
        builder.equation(outgoing_power_wave(first, root, impedance, wave.real));
        // The real part's equation is already in the builder when the kind is checked, so a false
        // return can leave statements behind.
        if (!port.optical) {
            if (wave.is_complex()) {
                errors.error("Electrical output " + quote(port.key) + " must be real.");
                return false;
            }
            continue;
        }
        if (!wave.is_complex()) {
            errors.error("Optical output " + quote(port.key) + " must be complex.");
            return false;
        }
        builder.equation(outgoing_power_wave(identifier + "_im", root, impedance, wave.imag));
    }
    return !errors.has_error();
}

}  // namespace tessel
