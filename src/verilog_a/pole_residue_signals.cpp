// Fitted pole-residue models as Verilog-A state equations, one complex state per pole and input.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/circle_constants.hpp"
#include "core/complex_division.hpp"
#include "core/error_handler.hpp"
#include "core/finite_values.hpp"
#include "network/pole_residue_matrix.hpp"
#include "verilog_a/verilog_a_builder.hpp"

namespace tessel {

namespace {

// -1/p without the overflow of |p|^2 for large poles. The dividend is -1 - 0i: with +0 for its
// imaginary part, a real pole's quotient would get a zero of the other sign, which the text shows.
std::complex<double> negative_reciprocal(std::complex<double> p) { return smith_divide({-1.0, -0.0}, p); }

// The element's impulse response is real when its feed-through is real and its non-negligible
// terms are real poles with real residues or pairs that are each other's conjugates.
bool has_real_impulse_response(const std::vector<std::complex<double>>& scaled_poles,
                               const std::vector<std::complex<double>>& scaled) {
    const std::size_t pole_count = scaled_poles.size();
    if (!is_negligible({scaled[pole_count].imag(), 0.0})) return false;
    std::set<std::size_t> remaining;
    for (std::size_t j = 0; j < pole_count; ++j) {
        if (!is_negligible(scaled[j])) remaining.insert(j);
    }
    const auto close = [](std::complex<double> x, std::complex<double> y) {
        return std::abs(x - y) <= 1e-9 * std::max({std::abs(x), std::abs(y), 1.0});
    };
    while (!remaining.empty()) {
        const std::size_t k = *remaining.begin();
        remaining.erase(remaining.begin());
        const std::complex<double> pk = scaled_poles[k];
        const std::complex<double> rk = scaled[k];
        if (is_negligible({pk.imag(), 0.0})) {
            if (!is_negligible({rk.imag(), 0.0})) return false;
            continue;
        }
        auto partner = remaining.begin();
        while (partner != remaining.end() && !(close(scaled_poles[*partner], std::conj(pk)) &&
                                               close(scaled[*partner], std::conj(rk)))) {
            ++partner;
        }
        if (partner == remaining.end()) return false;
        remaining.erase(partner);
    }
    return true;
}

}  // namespace

std::string key_pair_text(const std::pair<std::string, std::string>& key) {
    std::string text = "(";
    text.append(quote(key.first)).append(", ").append(quote(key.second)).append(")");
    return text;
}

bool VerilogABuilder::pole_residue(const std::vector<VerilogASignal>& inputs,
                                   const std::vector<std::string>& keys,
                                   const PoleResidueMatrix& matrix,
                                   const std::vector<bool>& output_kinds, std::string_view prefix,
                                   std::optional<std::string_view> carrier,
                                   std::vector<VerilogASignal>& outputs, ErrorHandler& errors) {
    // Validation touches nothing, so a refused model leaves the builder as it was.
    if (inputs.size() != keys.size() || output_kinds.size() != keys.size()) {
        errors.error("Pole-residue signal metadata does not match its keys.");
        return false;
    }
    std::map<std::string, std::size_t> key_index;
    for (std::size_t i = 0; i < keys.size(); ++i) key_index.emplace(keys[i], i);
    if (key_index.size() < keys.size()) {
        errors.error("Pole-residue keys must be unique.");
        return false;
    }
    const double scaling = matrix.frequency_scaling;
    if (!(std::isfinite(scaling) && scaling > 0.0)) {
        errors.error("Pole-residue frequency_scaling must be finite and positive.");
        return false;
    }
    const double c = two_pi / scaling;
    const std::size_t pole_count = matrix.poles.size();
    std::vector<std::complex<double>> scaled_poles;
    scaled_poles.reserve(pole_count);
    for (const std::complex<double> p : matrix.poles) {
        const std::complex<double> scaled(p.real() * c, p.imag() * c);
        // NaN fails the comparison too.
        if (!(is_finite(scaled) && scaled.real() < 0.0)) {
            errors.error("Pole-residue poles must be finite and strictly stable.");
            return false;
        }
        scaled_poles.push_back(scaled);
    }
    std::map<std::pair<std::string, std::string>, std::vector<std::complex<double>>>
        scaled_elements;
    for (const auto& [key, values] : matrix.residues) {
        if (values.size() != pole_count + 1) {
            errors.error("Pole-residue element " + key_pair_text(key) +
                         " has the wrong number of residues.");
            return false;
        }
        std::vector<std::complex<double>> scaled(values);
        for (std::size_t j = 0; j < pole_count; ++j)
            scaled[j] = {values[j].real() * c, values[j].imag() * c};
        for (const std::complex<double> v : scaled) {
            if (!is_finite(v)) {
                errors.error("Pole-residue element " + key_pair_text(key) +
                             " contains non-finite values.");
                return false;
            }
        }
        scaled_elements.emplace(key, std::move(scaled));
    }
    std::vector<std::string> unmatched;
    for (const auto& [key, delay] : matrix.delays) {
        if (!matrix.residues.contains(key)) unmatched.push_back(key_pair_text(key));
    }
    if (!unmatched.empty()) {
        errors.error("Pole-residue delays have no matching elements: [" + join(unmatched, ", ") +
                     "].");
        return false;
    }
    for (const auto& [key, delay] : matrix.delays) {
        if (!(std::isfinite(delay) && delay >= 0.0)) {
            errors.error("Pole-residue delay for " + key_pair_text(key) +
                         " must be finite and non-negative.");
            return false;
        }
    }
    std::set<std::string> missing;
    std::set<std::size_t> driven;
    for (const auto& [key, scaled] : scaled_elements) {
        const auto in = key_index.find(key.first);
        if (in == key_index.end()) missing.insert(key.first);
        if (!key_index.contains(key.second)) missing.insert(key.second);
        if (in == key_index.end()) continue;
        for (std::size_t j = 0; j < pole_count; ++j) {
            if (scaled[j] != 0.0) {
                driven.insert(in->second);
                break;
            }
        }
    }
    if (!missing.empty()) {
        std::vector<std::string> names;
        for (const std::string& name : missing) names.push_back(quote(name));
        errors.error("Pole-residue channels are not present in time-stepper keys: [" +
                     join(names, ", ") + "].");
        return false;
    }

    // States: the same hints for every state, so the builder numbers the variables.
    const std::string initial_re = std::string(prefix) + "_initial_re";
    const std::string initial_im = std::string(prefix) + "_initial_im";
    std::map<std::pair<std::size_t, std::size_t>, VerilogASignal> states;
    for (const std::size_t i : driven) {
        VerilogASignal u = inputs[i];
        if (u.imag.empty()) u.imag = "0.0";
        for (std::size_t j = 0; j < pole_count; ++j) {
            const std::complex<double> p = scaled_poles[j];
            const std::string base = std::string(prefix) + "_" + keys[i] + "_" + std::to_string(j);
            const VerilogASignal x{"V(" + node(base + "_re") + ")",
                                   "V(" + node(base + "_im") + ")"};
            VerilogASignal derivative;
            VerilogASignal steady;
            if (!carrier) {
                derivative = sum_signals({multiply_signal(x, p, errors), u});
                steady = multiply_signal(u, negative_reciprocal(p), errors);
            } else {
                // The shifted pole's imaginary part is a run-time expression, so the texts are
                // written out rather than computed.
                const std::string a = verilog_a_number(p.real(), errors);
                const std::string b = verilog_a_number(p.imag(), errors);
                const std::string t = verilog_a_number(two_pi, errors);
                const std::string w = "(" + b + ") + (" + t + ")*(" + std::string(*carrier) + ")";
                derivative.real = "(" + a + ")*(" + x.real + ") - (" + w + ")*(" + x.imag +
                                  ") + (" + u.real + ")";
                derivative.imag = "(" + w + ")*(" + x.real + ") + (" + a + ")*(" + x.imag +
                                  ") + (" + u.imag + ")";
                const std::string q = "(" + a + ")*(" + a + ") + (" + w + ")*(" + w + ")";
                steady.real =
                    "(-(" + a + ")*(" + u.real + ") - (" + w + ")*(" + u.imag + "))/(" + q + ")";
                steady.imag =
                    "(-(" + a + ")*(" + u.imag + ") + (" + w + ")*(" + u.real + "))/(" + q + ")";
            }
            const std::string v_re = select(transient_test, "0.0", steady.real, initial_re);
            const std::string v_im = select(transient_test, "0.0", steady.imag, initial_im);
            equation(x.real + " <+ idt(" + derivative.real + ", " + v_re + ")");
            equation(x.imag + " <+ idt(" + derivative.imag + ", " + v_im + ")");
            states.emplace(std::pair{j, i}, x);
        }
    }

    std::vector<std::vector<VerilogASignal>> output_terms(keys.size());
    for (const auto& [key, scaled] : scaled_elements) {
        const std::size_t i = key_index.at(key.first);
        const std::size_t o = key_index.at(key.second);
        if (!output_kinds[o]) {
            if (inputs[i].is_complex()) {
                for (const std::complex<double> v : scaled) {
                    if (!is_negligible(v)) {
                        errors.error("Electrical output " + quote(key.second) +
                                     " cannot depend on complex input " + quote(key.first) + ".");
                        return false;
                    }
                }
            }
            if (!has_real_impulse_response(scaled_poles, scaled)) {
                errors.error("Pole-residue element " + key_pair_text(key) +
                             " does not have a real impulse response required by an electrical "
                             "output.");
                return false;
            }
        }
        std::vector<VerilogASignal> terms;
        for (std::size_t j = 0; j < pole_count; ++j) {
            if (scaled[j] != 0.0)
                terms.push_back(multiply_signal(states.at({j, i}), scaled[j], errors));
        }
        if (scaled[pole_count] != 0.0)
            terms.push_back(multiply_signal(inputs[i], scaled[pole_count], errors));
        VerilogASignal element = sum_signals(terms);
        const auto delay = matrix.delays.find(key);
        if (delay != matrix.delays.end() && delay->second != 0.0) {
            element = delay_signal(
                element, std::string(prefix) + "_" + key.first + "_" + key.second + "_delay",
                carrier, delay->second, errors);
        }
        output_terms[o].push_back(std::move(element));
    }

    outputs.clear();
    for (std::size_t o = 0; o < keys.size(); ++o) {
        VerilogASignal total = sum_signals(output_terms[o]);
        if (!output_kinds[o]) {
            total.imag.clear();
        } else if (total.imag.empty()) {
            total.imag = "0.0";
        }
        outputs.push_back(std::move(total));
    }
    return !errors.has_error();
}

}  // namespace tessel
