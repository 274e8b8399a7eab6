// Complex arithmetic on Verilog-A signals, done on their expression texts.
#include "verilog_a/verilog_a_builder.hpp"

#include <cmath>

namespace tessel {

namespace {

std::string parenthesised_product(std::string_view left, std::string_view right) {
    std::string out = "(";
    out.append(left).append(")*(").append(right).append(")");
    return out;
}

}  // namespace

VerilogASignal VerilogABuilder::polar(std::string_view amplitude, std::string_view phase) {
    std::string a = "(";
    a.append(amplitude).append(")*");
    std::string real = a + "cos(";
    real.append(phase).append(")");
    std::string imag = a + "sin(";
    imag.append(phase).append(")");
    return {std::move(real), std::move(imag)};
}

VerilogASignal VerilogABuilder::multiply_dynamic(const VerilogASignal& a, const VerilogASignal& b) {
    // Real operands still give a complex result: callers rely on the product of a carrier phase
    // and any signal being complex.
    const std::string_view ai = a.is_complex() ? std::string_view(a.imag) : "0.0";
    const std::string_view bi = b.is_complex() ? std::string_view(b.imag) : "0.0";
    return {parenthesised_product(a.real, b.real) + " - " + parenthesised_product(ai, bi),
            parenthesised_product(a.real, bi) + " + " + parenthesised_product(ai, b.real)};
}

VerilogASignal VerilogABuilder::multiply_signal(const VerilogASignal& signal,
                                                std::complex<double> factor,
                                                ErrorHandler& errors) {
    const double kr = factor.real();
    const double ki = factor.imag();
    // NaN compares unequal to zero, so a NaN part is written (and reported) rather than dropped.
    const bool has_real = kr != 0.0;
    const bool has_imag = ki != 0.0;
    std::vector<std::string> real_terms;
    std::vector<std::string> imag_terms;
    if (has_real) {
        const std::string r = verilog_a_number(kr, errors);
        real_terms.push_back(parenthesised_product(r, signal.real));
        if (signal.is_complex()) imag_terms.push_back(parenthesised_product(r, signal.imag));
    }
    if (has_imag) {
        if (!std::isfinite(ki)) {
            if (signal.is_complex()) {
                real_terms.push_back(
                    parenthesised_product(verilog_a_number(-ki, errors), signal.imag));
            }
            imag_terms.push_back(parenthesised_product(verilog_a_number(ki, errors), signal.real));
        } else {
            // The text of -k is the text of k with its sign turned; one conversion serves both.
            const std::string i = verilog_a_number(ki, errors);
            if (signal.is_complex()) {
                const std::string negative = i.front() == '-' ? i.substr(1) : "-" + i;
                real_terms.push_back(parenthesised_product(negative, signal.imag));
            }
            imag_terms.push_back(parenthesised_product(i, signal.real));
        }
    }
    VerilogASignal result{sum_terms({real_terms.begin(), real_terms.end()}), {}};
    if (signal.is_complex() || has_imag) {
        result.imag = sum_terms({imag_terms.begin(), imag_terms.end()});
    }
    return result;
}

VerilogASignal VerilogABuilder::sum_signals(const std::vector<VerilogASignal>& signals) {
    std::vector<std::string_view> real_terms;
    std::vector<std::string_view> imag_terms;
    real_terms.reserve(signals.size());
    for (const VerilogASignal& signal : signals) {
        real_terms.emplace_back(signal.real);
        if (signal.is_complex()) imag_terms.emplace_back(signal.imag);
    }
    return {sum_terms(real_terms), imag_terms.empty() ? std::string{} : sum_terms(imag_terms)};
}

}  // namespace tessel
