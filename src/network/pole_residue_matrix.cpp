// Pole-residue models: evaluation into an S matrix, the RMS error against sampled data, the text
// forms and the dense residue arrays that the passivity code works on.
#include "network/pole_residue_matrix.hpp"

#include <cmath>
#include <numbers>
#include <set>

#include "core/text_utils.hpp"
#include "layout/content_map_equality.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "network/network_elements.hpp"

namespace tessel {

PoleResidueMatrix::~PoleResidueMatrix() = default;

// The finiteness test rejects infinity, which the comparison alone would let through; NaN fails
// both.
bool usable_frequency_scaling(double h) { return std::isfinite(h) && h > 0; }

namespace {

double squared_magnitude(std::complex<double> z) { return z.real() * z.real() + z.imag() * z.imag(); }

}  // namespace

std::string PoleResidueMatrix::to_string(bool repr) const {
    if (!repr)
        return "Pole-residue matrix with " + std::to_string(poles.size()) + " poles and " +
               std::to_string(ports.size() + ports3d.size()) + " ports";
    std::string out = "PoleResidueMatrix(poles=";
    append_complex_list(out, poles);
    out += ", residues=";
    append_element_map(out, residues);
    out += ", frequency_scaling=" + format_number(frequency_scaling) + ", ports={";
    // The planar and 3D ports share one pair of braces, so the flag runs on from the first loop
    // into the second. A model with only 3D ports then gets no leading comma.
    bool first = true;
    for (const auto& [name, port] : ports) {
        if (!first) out += ", ";
        first = false;
        append_named_repr(out, name, port.get());
    }
    for (const auto& [name, port] : ports3d) {
        if (!first) out += ", ";
        first = false;
        append_named_repr(out, name, port.get());
    }
    out += "}, delays={";
    first = true;
    for (const auto& [key, delay] : delays) {
        if (!first) out += ", ";
        first = false;
        out += "('" + key.first + "', '" + key.second + "'): " + format_number(delay);
    }
    out += "})";
    return out;
}

// Each value is the constant plus the sum of r[j] / (s - poles[j]) with s = -i h f, turned by the
// delay last. With h = 1, one pole -2, residue 4 and constant 0.5, f = 2 gives 0.5 + 4 / (2 - 2i)
// = 1.5 + 1i.
std::shared_ptr<SMatrix> PoleResidueMatrix::evaluate(const std::vector<double>& frequencies) const {
    auto result = std::make_shared<SMatrix>();
    result->frequencies = frequencies;
    result->ports = ports;
    result->ports_3d = ports3d;
    const std::size_t count = frequencies.size();
    const std::size_t pole_count = poles.size();
    using std::numbers::pi;
    for (const auto& [key, r] : residues) {
        ComplexSequence& values = result->elements[key];
        values.assign(count, std::complex<double>(0.0, 0.0));
        const auto delay = delays.find(key);
        // The invariant gives r pole_count + 1 values; a shorter vector (never made by our readers
        // or constructors) must not be read past its end.
        const std::size_t terms = std::min(pole_count, r.empty() ? 0 : r.size() - 1);
        // A vector too short to reach the constant's slot counts as having constant 0: with 3
        // poles and 2 values, only r[0] is used.
        const std::complex<double> constant = r.size() > pole_count ? r[pole_count] : 0.0;
        for (std::size_t k = 0; k < count; ++k) {
            std::complex<double> v = constant;
            if (pole_count > 0) {
                const double s_imag = (-frequencies[k]) * frequency_scaling;
                for (std::size_t j = 0; j < terms; ++j)
                    v = v + r[j] / std::complex<double>(0.0 - poles[j].real(), s_imag - poles[j].imag());
            }
            if (delay != delays.end()) {
                // The delay uses the plain frequency, not the scaled one. It undoes the opposite
                // turn that fit gives the samples: for d = 1e-12 and f = 2.5e11, theta is pi / 2
                // and v is multiplied by i.
                const double theta = ((delay->second + delay->second) * pi) * frequencies[k];
                v = v * std::exp(std::complex<double>(0.0, theta));
            }
            values[k] = v;
        }
    }
    return result;
}

// Evaluating at the data's own frequencies lets both sides be compared index by index. The first
// loop covers the data's keys, the second those found only in the model, so no key is counted
// twice.
double PoleResidueMatrix::get_rms_error(const SMatrix& data) const {
    const std::shared_ptr<SMatrix> model = evaluate(data.frequencies);
    const std::size_t count = data.frequencies.size();
    // Data elements shorter than the frequency list count what they hold.
    auto sum_of = [count](const ComplexSequence& values) {
        double sum = 0.0;
        for (std::size_t k = 0; k < count && k < values.size(); ++k) sum += squared_magnitude(values[k]);
        return sum;
    };
    double sum = 0.0;
    std::size_t keys = 0;
    for (const auto& [key, values] : data.elements) {
        ++keys;
        const auto found = model->elements.find(key);
        if (found == model->elements.end()) {
            // An element the model lacks is taken as zero, so the data's whole magnitude is error.
            sum += sum_of(values);
            continue;
        }
        // evaluate gives its elements exactly count values, so only the data's length needs a
        // bound here.
        for (std::size_t k = 0; k < count && k < values.size(); ++k)
            sum += squared_magnitude(values[k] - found->second[k]);
    }
    for (const auto& [key, values] : model->elements) {
        if (data.elements.count(key) != 0) continue;
        ++keys;
        sum += sum_of(values);
    }
    // One key with differences 3 and 4 at two frequencies gives sqrt(25 / 2 / 1), about 3.54.
    return std::sqrt(sum / static_cast<double>(count) / static_cast<double>(keys));
}

bool pole_residue_matrices_equal(const PoleResidueMatrix& a, const PoleResidueMatrix& b) {
    // An object equals itself even when it holds NaN, which the comparisons below would call
    // unequal.
    if (&a == &b) return true;
    return a.frequency_scaling == b.frequency_scaling && a.residues == b.residues && a.poles == b.poles &&
           port_maps_equal(a.ports, b.ports) && port3d_maps_equal(a.ports3d, b.ports3d);
}

void PoleResidueMatrix::dense_residues(std::vector<ComplexSequence>& dense, std::vector<std::string>& in_names,
                                       std::vector<std::string>& out_names) const {
    std::map<std::string, std::size_t> in_index;
    std::map<std::string, std::size_t> out_index;
    for (const auto& [key, values] : residues) {
        // emplace succeeds only for a new name, and the list's size before the push is that name's
        // index.
        if (in_index.emplace(key.first, in_names.size()).second) in_names.push_back(key.first);
        if (out_index.emplace(key.second, out_names.size()).second) out_names.push_back(key.second);
    }
    // The first vector's length stands for all of them, which relies on the invariant of equal
    // lengths.
    const std::size_t length = residues.empty() ? 0 : residues.begin()->second.size();
    const std::size_t n_in = in_names.size();
    dense.assign(n_in * out_names.size(), ComplexSequence(length, std::complex<double>(0.0, 0.0)));
    // Keys (a, b), (a, c), (b, a) give inputs a, b and outputs b, c, a, so (b, a) lands at 1 + 2 *
    // 2 = 5.
    for (const auto& [key, values] : residues)
        dense[in_index[key.first] + n_in * out_index[key.second]] = values;
}

// The lists must be in the order that dense_residues returned with the array. Elements outside the
// lists stay, and combinations the model lacked become explicit zero elements after a round trip.
void PoleResidueMatrix::set_dense_residues(const std::vector<ComplexSequence>& dense,
                                           const std::vector<std::string>& in_names,
                                           const std::vector<std::string>& out_names) {
    const std::size_t n_in = in_names.size();
    for (std::size_t j = 0; j < out_names.size(); ++j)
        for (std::size_t i = 0; i < n_in; ++i)
            if (j * n_in + i < dense.size()) residues[{in_names[i], out_names[j]}] = dense[j * n_in + i];
}

}  // namespace tessel
