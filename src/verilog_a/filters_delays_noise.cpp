// The dynamic elements of an emitted stepper: low-pass states, time delays and noise sources.
#include <cmath>
#include <string>

#include "core/circle_constants.hpp"
#include "core/error_handler.hpp"
#include "verilog_a/verilog_a_builder.hpp"

namespace tessel {

std::string VerilogABuilder::low_pass(std::string_view input, std::string_view name,
                                      double coefficient, double time_step, ErrorHandler& errors) {
    if (!(coefficient >= 0.0 && coefficient <= 1.0)) {
        errors.error("Low-pass coefficient must be finite and between zero and one.");
        return {};
    }
    if (coefficient == 0.0) return std::string(input);
    std::string zero = verilog_a_number(0.0, errors);
    if (coefficient == 1.0) return zero;
    // Any other time step gives a rate the state equation cannot use: negative (a state growing
    // without bound), infinite, zero (a state that never follows) or not a number. Refused before
    // anything is declared.
    if (!(time_step > 0.0 && std::isfinite(time_step))) {
        errors.error("Argument 'time_step' must be a finite, positive number.");
        return {};
    }

    const std::string n = node(name);
    const double rate = -std::log(coefficient) / time_step;
    // Zero in a transient analysis, so the state starts from rest; the input elsewhere, so DC and
    // AC analyses see the settled filter.
    std::string initial_name(name);
    initial_name += "_initial";
    const std::string start = select(transient_test, zero, input, initial_name);
    std::string statement = "V(" + n + ") <+ idt((" + verilog_a_number(rate, errors) + ")*((";
    statement.append(input).append(") - V(").append(n).append(")), ").append(start).append(")");
    equation(statement);
    return "V(" + n + ")";
}

VerilogASignal VerilogABuilder::delay_signal(const VerilogASignal& signal, std::string_view name,
                                             std::optional<std::string_view> carrier, double delay,
                                             ErrorHandler& errors) {
    if (!(delay >= 0.0 && std::isfinite(delay))) {
        errors.error("Delay must be finite and non-negative.");
        return signal;
    }
    if (delay == 0.0) return signal;

    VerilogASignal shifted = signal;
    if (carrier) {
        // Appended piece by piece: GCC 12 reports a false overlap for "(" + temporary here.
        std::string phase = "(";
        phase.append(verilog_a_number(two_pi * delay, errors));
        phase.append(")*(").append(*carrier).append(")");
        shifted = multiply_dynamic(polar("1.0", phase), signal);
    }
    const std::string d = verilog_a_number(delay, errors);
    // The guard keeps the output at zero until a transient analysis has run for the delay time,
    // instead of whatever absdelay reports before it has any history.
    const std::string guard_condition = std::string(transient_test) + " && $abstime < (" + d + ")";
    const auto delay_component = [&](const std::string& expression, std::string_view suffix) {
        std::string base(name);
        base.append("_").append(suffix);
        const std::string v = variable(base);
        equation(v + " = absdelay(" + expression + ", " + d + ", " + d + ")");
        return select(guard_condition, "0.0", v, base + "_initialized");
    };
    VerilogASignal result;
    result.real = delay_component(shifted.real, "re");
    if (shifted.is_complex()) result.imag = delay_component(shifted.imag, "im");
    return result;
}

std::string VerilogABuilder::white_noise(std::string_view power, std::string_view name) {
    // The noise name is a sanitised identifier, so it cannot close the string literal early.
    std::string out = "white_noise(";
    out.append(power).append(", \"").append(unique(name)).append("\")");
    return out;
}

}  // namespace tessel
