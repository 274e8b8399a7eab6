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

using ElementKey = std::pair<std::string, std::string>;

// The model checked against the channels and taken into the scaled variable: what the state and
// output phases read.
struct ScaledModel {
    std::map<std::string, std::size_t> key_index;  // channel index of each key
    std::vector<std::complex<double>> poles;
    // Per element, the residues times the scale, then the feed-through as it is.
    std::map<ElementKey, std::vector<std::complex<double>>> elements;
    std::set<std::size_t> driven;  // input channels whose residues are not all zero
};

// The channel lists run parallel and the keys are unique; fills the key index.
bool check_channels(const std::vector<VerilogASignal>& inputs, const std::vector<std::string>& keys,
                    const std::vector<bool>& output_kinds, ScaledModel& model, ErrorHandler& errors) {
    if (inputs.size() != keys.size() || output_kinds.size() != keys.size()) {
        errors.error("Pole-residue signal metadata does not match its keys.");
        return false;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) model.key_index.emplace(keys[i], i);
    if (model.key_index.size() < keys.size()) {
        errors.error("Pole-residue keys must be unique.");
        return false;
    }
    return true;
}

// The poles and residues in the scaled variable, each checked finite (and the poles stable); `c`
// is 2 pi over the matrix's frequency scaling.
bool scale_model(const PoleResidueMatrix& matrix, double c, ScaledModel& model, ErrorHandler& errors) {
    const std::size_t pole_count = matrix.poles.size();
    model.poles.reserve(pole_count);
    for (const std::complex<double> p : matrix.poles) {
        const std::complex<double> scaled(p.real() * c, p.imag() * c);
        // NaN fails the comparison too.
        if (!(is_finite(scaled) && scaled.real() < 0.0)) {
            errors.error("Pole-residue poles must be finite and strictly stable.");
            return false;
        }
        model.poles.push_back(scaled);
    }
    for (const auto& [key, values] : matrix.residues) {
        if (values.size() != pole_count + 1) {
            errors.error("Pole-residue element " + key_pair_text(key) + " has the wrong number of residues.");
            return false;
        }
        std::vector<std::complex<double>> scaled(values);
        for (std::size_t j = 0; j < pole_count; ++j) scaled[j] = {values[j].real() * c, values[j].imag() * c};
        for (const std::complex<double> v : scaled) {
            if (!is_finite(v)) {
                errors.error("Pole-residue element " + key_pair_text(key) + " contains non-finite values.");
                return false;
            }
        }
        model.elements.emplace(key, std::move(scaled));
    }
    return true;
}

// Every delay belongs to an element and is finite and not negative.
bool check_delays(const PoleResidueMatrix& matrix, ErrorHandler& errors) {
    std::vector<std::string> unmatched;
    for (const auto& [key, delay] : matrix.delays) {
        if (!matrix.residues.contains(key)) unmatched.push_back(key_pair_text(key));
    }
    if (!unmatched.empty()) {
        errors.error("Pole-residue delays have no matching elements: [" + join(unmatched, ", ") + "].");
        return false;
    }
    for (const auto& [key, delay] : matrix.delays) {
        if (!(std::isfinite(delay) && delay >= 0.0)) {
            errors.error("Pole-residue delay for " + key_pair_text(key) + " must be finite and non-negative.");
            return false;
        }
    }
    return true;
}

// Every element names two channels; the input channels with a non-zero residue are driven.
bool find_driven_inputs(ScaledModel& model, ErrorHandler& errors) {
    const std::size_t pole_count = model.poles.size();
    std::set<std::string> missing;
    for (const auto& [key, scaled] : model.elements) {
        const auto in = model.key_index.find(key.first);
        if (in == model.key_index.end()) missing.insert(key.first);
        if (!model.key_index.contains(key.second)) missing.insert(key.second);
        if (in == model.key_index.end()) continue;
        for (std::size_t j = 0; j < pole_count; ++j) {
            if (scaled[j] != 0.0) {
                model.driven.insert(in->second);
                break;
            }
        }
    }
    if (!missing.empty()) {
        std::vector<std::string> names;
        for (const std::string& name : missing) names.push_back(quote(name));
        errors.error("Pole-residue channels are not present in time-stepper keys: [" + join(names, ", ") + "].");
        return false;
    }
    return true;
}

// The derivative and the steady state of state x driven by u through pole p; with a carrier the
// pole's imaginary part is shifted by 2 pi times it, a run-time expression, so the texts are
// written out rather than computed.
void state_terms(const VerilogASignal& x, const VerilogASignal& u, std::complex<double> p,
                 std::optional<std::string_view> carrier, VerilogASignal& derivative, VerilogASignal& steady,
                 ErrorHandler& errors) {
    if (!carrier) {
        derivative = VerilogABuilder::sum_signals({VerilogABuilder::multiply_signal(x, p, errors), u});
        steady = VerilogABuilder::multiply_signal(u, negative_reciprocal(p), errors);
        return;
    }
    const std::string a = verilog_a_number(p.real(), errors);
    const std::string b = verilog_a_number(p.imag(), errors);
    const std::string t = verilog_a_number(two_pi, errors);
    const std::string w = "(" + b + ") + (" + t + ")*(" + std::string(*carrier) + ")";
    derivative.real = "(" + a + ")*(" + x.real + ") - (" + w + ")*(" + x.imag + ") + (" + u.real + ")";
    derivative.imag = "(" + w + ")*(" + x.real + ") + (" + a + ")*(" + x.imag + ") + (" + u.imag + ")";
    const std::string q = "(" + a + ")*(" + a + ") + (" + w + ")*(" + w + ")";
    steady.real = "(-(" + a + ")*(" + u.real + ") - (" + w + ")*(" + u.imag + "))/(" + q + ")";
    steady.imag = "(-(" + a + ")*(" + u.imag + ") + (" + w + ")*(" + u.real + "))/(" + q + ")";
}

using StateMap = std::map<std::pair<std::size_t, std::size_t>, VerilogASignal>;

// One complex state per pole and driven input, integrated from zero in a transient analysis and
// from its steady state otherwise; keyed by (pole, input channel). The hints are the same for
// every state, so the builder numbers the variables.
StateMap declare_states(VerilogABuilder& builder, const std::vector<VerilogASignal>& inputs,
                        const std::vector<std::string>& keys, const ScaledModel& model, std::string_view prefix,
                        std::optional<std::string_view> carrier, ErrorHandler& errors) {
    const std::string initial_re = std::string(prefix) + "_initial_re";
    const std::string initial_im = std::string(prefix) + "_initial_im";
    StateMap states;
    for (const std::size_t i : model.driven) {
        VerilogASignal u = inputs[i];
        if (u.imag.empty()) u.imag = "0.0";
        for (std::size_t j = 0; j < model.poles.size(); ++j) {
            const std::string base = std::string(prefix) + "_" + keys[i] + "_" + std::to_string(j);
            const VerilogASignal x{"V(" + builder.node(base + "_re") + ")", "V(" + builder.node(base + "_im") + ")"};
            VerilogASignal derivative;
            VerilogASignal steady;
            state_terms(x, u, model.poles[j], carrier, derivative, steady, errors);
            const std::string v_re = builder.select(transient_test, "0.0", steady.real, initial_re);
            const std::string v_im = builder.select(transient_test, "0.0", steady.imag, initial_im);
            builder.equation(x.real + " <+ idt(" + derivative.real + ", " + v_re + ")");
            builder.equation(x.imag + " <+ idt(" + derivative.imag + ", " + v_im + ")");
            states.emplace(std::pair{j, i}, x);
        }
    }
    return states;
}

// An element that feeds an electrical output must give a real result: no complex input behind a
// non-negligible value, and a real impulse response.
bool check_electrical_element(const ElementKey& key, const std::vector<std::complex<double>>& scaled,
                              const VerilogASignal& input, const ScaledModel& model, ErrorHandler& errors) {
    if (input.is_complex()) {
        for (const std::complex<double> v : scaled) {
            if (!is_negligible(v)) {
                errors.error("Electrical output " + quote(key.second) + " cannot depend on complex input " +
                             quote(key.first) + ".");
                return false;
            }
        }
    }
    if (!has_real_impulse_response(model.poles, scaled)) {
        errors.error("Pole-residue element " + key_pair_text(key) +
                     " does not have a real impulse response required by an electrical output.");
        return false;
    }
    return true;
}

// Each element's signal (its weighted states and feed-through, delayed when it has a delay)
// gathered under its output channel; false when an electrical output would not be real.
bool gather_output_terms(VerilogABuilder& builder, const std::vector<VerilogASignal>& inputs,
                         const PoleResidueMatrix& matrix, const std::vector<bool>& output_kinds,
                         const ScaledModel& model, const StateMap& states, std::string_view prefix,
                         std::optional<std::string_view> carrier,
                         std::vector<std::vector<VerilogASignal>>& output_terms, ErrorHandler& errors) {
    const std::size_t pole_count = model.poles.size();
    for (const auto& [key, scaled] : model.elements) {
        const std::size_t i = model.key_index.at(key.first);
        const std::size_t o = model.key_index.at(key.second);
        if (!output_kinds[o] && !check_electrical_element(key, scaled, inputs[i], model, errors)) return false;
        std::vector<VerilogASignal> terms;
        for (std::size_t j = 0; j < pole_count; ++j) {
            if (scaled[j] != 0.0)
                terms.push_back(VerilogABuilder::multiply_signal(states.at({j, i}), scaled[j], errors));
        }
        if (scaled[pole_count] != 0.0)
            terms.push_back(VerilogABuilder::multiply_signal(inputs[i], scaled[pole_count], errors));
        VerilogASignal element = VerilogABuilder::sum_signals(terms);
        const auto delay = matrix.delays.find(key);
        if (delay != matrix.delays.end() && delay->second != 0.0) {
            element = builder.delay_signal(element, std::string(prefix) + "_" + key.first + "_" + key.second + "_delay",
                                           carrier, delay->second, errors);
        }
        output_terms[o].push_back(std::move(element));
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
    ScaledModel model;
    if (!check_channels(inputs, keys, output_kinds, model, errors)) return false;
    const double scaling = matrix.frequency_scaling;
    if (!(std::isfinite(scaling) && scaling > 0.0)) {
        errors.error("Pole-residue frequency_scaling must be finite and positive.");
        return false;
    }
    if (!scale_model(matrix, two_pi / scaling, model, errors) || !check_delays(matrix, errors) ||
        !find_driven_inputs(model, errors))
        return false;

    const StateMap states = declare_states(*this, inputs, keys, model, prefix, carrier, errors);
    std::vector<std::vector<VerilogASignal>> output_terms(keys.size());
    if (!gather_output_terms(*this, inputs, matrix, output_kinds, model, states, prefix, carrier, output_terms,
                             errors))
        return false;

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
