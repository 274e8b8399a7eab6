// Writing S matrices as Touchstone 2.0 files: real and imaginary parts, frequencies in Hz.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <fstream>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "network/s_matrix.hpp"

namespace tessel {

namespace {

// printf's "%.16g", independent of the locale, or "%.17g" when 16 digits would not read back as the
// same double: every finite number of the file is the one written.
char* exact_number(double value, char* first, char* last) {
    char* end = std::to_chars(first, last, value, std::chars_format::general, 16).ptr;
    double back = 0;
    std::from_chars(first, end, back);
    if (back == value || !std::isfinite(value)) return end;
    return std::to_chars(first, last, value, std::chars_format::general, 17).ptr;
}

// The file text, handed to the stream in blocks; false once a write failed.
class TextOutput {
public:
    explicit TextOutput(std::fstream& stream) : stream_(stream) { buffer_.reserve(block + 64); }

    void text(std::string_view value) {
        buffer_.append(value);
        if (buffer_.size() >= block) flush();
    }
    // " " and the number as exact_number writes it.
    void number(double value) {
        char digits[40];
        digits[0] = ' ';
        char* end = exact_number(value, digits + 1, digits + sizeof digits);
        text(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    bool flush() {
        if (!buffer_.empty() && stream_) stream_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
        return static_cast<bool>(stream_);
    }

private:
    static constexpr std::size_t block = 1 << 20;
    std::fstream& stream_;
    std::string buffer_;
};

// a * b, or false when it does not fit.
bool multiply(std::size_t a, std::size_t b, std::size_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// A number as the file has it, without the separator.
std::string text_of(double value) {
    char digits[40];
    return std::string(digits, exact_number(value, digits, digits + sizeof digits));
}

// The reference impedance of every port-mode of `names` from the matrix's property, or none when it
// has no such property. A property that does not give every port-mode one positive finite value
// refuses the write: the values would be written for a reference they do not have.
bool reference_impedances(const SMatrix& matrix, const std::vector<std::string>& names, const std::string& filename,
                          std::vector<double>& out, ErrorHandler& errors) {
    const PropertyValues* kept =
        matrix.properties ? matrix.properties->entries.find(touchstone_reference_property) : nullptr;
    if (!kept) return true;
    std::map<std::string, double, std::less<>> by_name;
    auto refuse = [&](const std::string& why) {
        errors.error("Unable to write '" + filename + "': property '" + touchstone_reference_property + "' " + why);
        return false;
    };
    for (const PropertyValue& value : *kept) {
        const auto* pair = std::get_if<PropertyArray>(&value);
        if (!pair || pair->size() != 2 || !std::holds_alternative<std::string>((*pair)[0]))
            return refuse("must hold [port-mode name, ohm] pairs.");
        const PropertyScalar& ohm = (*pair)[1];
        const double r = std::holds_alternative<double>(ohm)    ? std::get<double>(ohm)
                         : std::holds_alternative<int64_t>(ohm) ? static_cast<double>(std::get<int64_t>(ohm))
                                                                : -1.0;
        if (!(std::isfinite(r) && r > 0)) return refuse("must give positive finite impedances.");
        by_name.insert_or_assign(std::get<std::string>((*pair)[0]), r);
    }
    out.reserve(names.size());
    for (const std::string& port_mode : names) {
        auto it = by_name.find(port_mode);
        if (it == by_name.end()) return refuse("gives no impedance for port-mode '" + port_mode + "'.");
        out.push_back(it->second);
    }
    return true;
}

}  // namespace

void write_touchstone(const char* filename, const std::vector<std::complex<double>>& values,
                      const std::vector<double>& frequencies, std::size_t num_ports, ErrorHandler& errors,
                      const std::vector<double>& reference) {
    const std::string name(filename);
    const std::size_t f_count = frequencies.size();
    std::size_t record = 0, expected = 0;
    if (!multiply(num_ports, num_ports, record) || !multiply(f_count, record, expected) || values.size() != expected) {
        errors.error("S matrix size (" + std::to_string(values.size()) + ") does not match expected size (" +
                     std::to_string(f_count) + " * " + std::to_string(num_ports) + " * " + std::to_string(num_ports) +
                     ").");
        return;
    }
    if (!reference.empty() &&
        (reference.size() != num_ports ||
         !std::all_of(reference.begin(), reference.end(), [](double r) { return std::isfinite(r) && r > 0; }))) {
        errors.error("Invalid reference impedances for '" + name + "': expected " + std::to_string(num_ports) +
                     " positive values.");
        return;
    }

    // Records by increasing frequency; a frequency that is not a number goes last, so that the order
    // stays a strict weak one.
    std::vector<std::size_t> order(f_count);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double x = frequencies[a], y = frequencies[b];
        if (std::isnan(x)) return false;
        return std::isnan(y) || x < y;
    });

    AtomicFile file(name);
    if (!file.ok()) {
        errors.error("Unable to open file '" + name + "' for writing.");
        return;
    }
    TextOutput out(*file.stream());
    out.text("[Version] 2.0\n# Hz S RI");
    const bool one_reference =
        !reference.empty() && std::all_of(reference.begin(), reference.end(), [&](double r) { return r == reference[0]; });
    if (one_reference) {
        out.text(" R");
        out.number(reference[0]);
    }
    out.text("\n[Number of Ports] " + std::to_string(num_ports));
    if (num_ports == 2) out.text("\n[Two-Port Data Order] 12_21");
    out.text("\n[Number of Frequencies] " + std::to_string(f_count));
    if (!reference.empty() && !one_reference) {
        out.text("\n[Reference]");
        for (double r : reference) out.number(r);
    }
    out.text("\n[Network Data]");
    for (std::size_t f : order) {
        out.text("\n");
        // The frequency opens its line without the separator.
        out.text(text_of(frequencies[f]));
        const std::complex<double>* values_of_record = values.data() + f * record;
        for (std::size_t i = 0; i < record; ++i) {
            out.number(values_of_record[i].real());
            out.number(values_of_record[i].imag());
        }
    }
    out.text("\n[End]\n");
    if (!out.flush()) {
        errors.error("Error writing '" + name + "'.");
        return;  // the temporary file goes; the target stays as it was
    }
    if (!file.commit()) errors.error("Error closing '" + name + "'.");
}

void write_touchstone_body(const SMatrix& matrix, const char* filename, ErrorHandler& errors) {
    const std::vector<std::string> names = matrix.port_mode_names();
    const std::size_t n = names.size();
    const std::size_t f_count = matrix.frequencies.size();
    const std::string name(filename);
    if (n == 0) {
        errors.error("Unable to write '" + name + "': an S matrix without port-modes has no Touchstone form.");
        return;
    }
    if (f_count == 0 && n > touchstone_ports_without_records) {
        errors.error("Unable to write '" + name + "': an S matrix of more than " +
                     std::to_string(touchstone_ports_without_records) + " port-modes needs frequencies.");
        return;
    }
    // The reader refuses a frequency that is not finite and ends the data at one that does not grow.
    std::vector<double> sorted(matrix.frequencies);
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t f = 0; f < f_count; ++f) {
        if (!std::isfinite(sorted[f])) {
            errors.error("Unable to write '" + name + "': frequency " + text_of(sorted[f]) + " is not finite.");
            return;
        }
        if (f > 0 && sorted[f] == sorted[f - 1]) {
            errors.error("Unable to write '" + name + "': frequency " + text_of(sorted[f]) +
                         " Hz is given more than once.");
            return;
        }
    }
    std::vector<double> reference;
    if (!reference_impedances(matrix, names, name, reference, errors)) return;
    std::size_t record = 0, size = 0;
    if (!multiply(n, n, record) || !multiply(f_count, record, size)) {
        errors.error("S matrix too large to write to '" + std::string(filename) + "'.");
        return;
    }
    std::vector<std::complex<double>> values(size);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            auto it = matrix.elements.find(PortModeKey(names[j], names[i]));
            if (it == matrix.elements.end()) continue;
            if (it->second.size() != f_count) {
                errors.error("Number of frequencies does not match the number of elements in ('" + names[j] + "', '" +
                             names[i] + "').");
                return;
            }
            for (std::size_t f = 0; f < f_count; ++f) values[f * record + i * n + j] = it->second[f];
        }
    }
    write_touchstone(filename, values, matrix.frequencies, n, errors, reference);
}

}  // namespace tessel
