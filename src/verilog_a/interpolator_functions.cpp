// One-dimensional interpolators as Verilog-A analog functions: interval trees and polynomials.
#include "verilog_a/interpolator_functions.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_handler.hpp"
#include "core/interpolator.hpp"
#include "verilog_a/verilog_a_builder.hpp"

namespace tessel {

namespace {

// What one call of `interpolate` reads of the interpolator, shared by its one or two functions.
struct InterpolationData {
    // Sample coordinates, strictly increasing: interpolate() checks the order while it fills them,
    // and the divisions by coordinate differences rely on it.
    std::vector<double> x;
    bool polynomial = false;  // the one polynomial through all samples instead of line segments
    bool clamp = false;       // constant extrapolation: the argument is held to the sample range
};

// The coefficients c_0 ... c_{n-1} of the polynomial through (t_i, values_i) in powers of t, with
// t_i the coordinates normalised to [0, 1]: Newton's divided differences, then power form.
std::vector<double> power_coefficients(const std::vector<double>& x, const std::vector<double>& values) {
    // Needs at least two samples, since a single one would make the span zero. The caller uses a
    // constant for that case.
    std::size_t n = x.size();
    std::vector<double> t(n);
    double span = x[n - 1] - x[0];
    for (std::size_t i = 0; i < n; ++i) t[i] = (x[i] - x[0]) / span;
    // Worked case: x = 0, 1, 2 with values 0, 1, 4 gives t = 0, 0.5, 1. The divided differences
    // turn c into 0, 2, 4, and the power form into 0, 0, 4, which is 4*t^2, or x^2.
    std::vector<double> c = values;
    // The inner loop runs downwards because c[j] needs c[j - 1] from the previous order; going
    // upwards would read a value already replaced.
    for (std::size_t k = 0; k + 1 < n; ++k)
        for (std::size_t j = n - 1; j > k; --j) c[j] = (c[j] - c[j - 1]) / (t[j] - t[j - k - 1]);
    // Ascending m reads c[m + 1] before this pass changes it.
    for (std::size_t i = n - 1; i-- > 0;)
        for (std::size_t m = i; m + 1 < n; ++m) c[m] -= t[i] * c[m + 1];
    return c;
}

// "c0 + u*(c1 + u*(... + u*(c_{n-1})))", built front to back so that its cost is linear in n.
std::string horner_text(const std::vector<double>& c, ErrorHandler& errors) {
    // Needs at least one coefficient, because of back() and size() - 1. Three give "c0 + u*(c1 +
    // u*(c2))", and one gives the bare number.
    std::string out;
    for (std::size_t k = 0; k + 1 < c.size(); ++k) {
        out += verilog_a_number(c[k], errors);
        out += " + u*(";
    }
    out += verilog_a_number(c.back(), errors);
    out.append(c.size() - 1, ')');
    return out;
}

// Emits the analog function of one real component and returns the call on `argument`.
std::string interpolator_function(VerilogABuilder& builder, const InterpolationData& data,
                                  const std::vector<double>& values, std::string_view suffix,
                                  std::string_view name, std::string_view argument, ErrorHandler& errors) {
    // The same unique name is used for the declaration, the assignments to the result and the
    // returned call, so it is formed once.
    std::string function_name = builder.unique(std::string(name) + "_" + std::string(suffix));
    const std::vector<double>& x = data.x;
    std::size_t n = x.size();
    bool polynomial = data.polynomial && n >= 2;
    std::vector<std::string> lines;
    lines.push_back("analog function real " + function_name + ";");
    lines.push_back("    input value;");
    lines.push_back("    real value;");
    if (polynomial) lines.push_back("    real u;");
    lines.push_back("    begin");
    // One sample has no segment and no span, so the function is constant whatever the method or
    // extrapolation. This branch must come first: the n - 2 below would wrap around for n = 1.
    if (n == 1) {
        lines.push_back("        " + function_name + " = " + verilog_a_number(values[0], errors) + ";");
    } else if (polynomial) {
        std::string low = verilog_a_number(x[0], errors);
        std::string coordinate = "value";
        if (data.clamp)
            coordinate = "min(max(value, " + low + "), " + verilog_a_number(x[n - 1], errors) + ")";
        std::string span = verilog_a_number(x[n - 1] - x[0], errors);
        // The same normalisation as t in power_coefficients(), which the coefficients depend on.
        // With clamping the argument is limited first, so u stays between 0 and 1; without it the
        // polynomial continues outside the samples.
        lines.push_back("        u = (" + coordinate + " - " + low + ")/" + span + ";");
        std::string horner = horner_text(power_coefficients(x, values), errors);
        lines.push_back("        " + function_name + " = " + horner + ";");
    } else if (!data.clamp) {
        // Segment i joins samples i and i + 1, so n samples have segments 0 to n - 2. Without
        // clamping, the first and last segments also serve arguments beyond the ends.
        linear_segments(function_name, x, values, 0, n - 2, std::string(8, ' '), lines, errors);
    } else {
        // The end tests return the end samples themselves, which leaves the tree for arguments
        // strictly between them.
        lines.push_back("        if (value <= " + verilog_a_number(x[0], errors) + ")");
        lines.push_back(std::string(12, ' ') + function_name + " = " + verilog_a_number(values[0], errors) + ";");
        lines.push_back("        else if (value >= " + verilog_a_number(x[n - 1], errors) + ")");
        lines.push_back(std::string(12, ' ') + function_name + " = " + verilog_a_number(values[n - 1], errors) +
                        ";");
        lines.push_back("        else begin");
        linear_segments(function_name, x, values, 0, n - 2, std::string(12, ' '), lines, errors);
        lines.push_back("        end");
    }
    lines.push_back("    end");
    lines.push_back("endfunction");
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    builder.function(text);
    return function_name + "(" + std::string(argument) + ")";
}

}  // namespace

// Appends nested if/else statements that select one of the segments first to last, both included.
// Halving the range at each level means an evaluation makes about log2 of the segment count
// comparisons instead of testing the segments in turn. Requires first <= last and last + 1 to be a
// valid sample index.
void linear_segments(std::string_view function_name, const std::vector<double>& x,
                     const std::vector<double>& values, std::size_t first, std::size_t last,
                     const std::string& indent, std::vector<std::string>& lines, ErrorHandler& errors) {
    if (first == last) {
        std::size_t i = first;
        // The line is anchored at its left sample, so value = x[i] gives values[i] with no slope
        // contribution.
        double slope = (values[i + 1] - values[i]) / (x[i + 1] - x[i]);
        std::string line = indent;
        line += function_name;
        line += " = ";
        line += verilog_a_number(values[i], errors);
        line += " + (";
        line += verilog_a_number(slope, errors);
        line += ")*(value - ";
        line += verilog_a_number(x[i], errors);
        line += ");";
        lines.push_back(std::move(line));
        return;
    }
    // Rounds up so that first < mid <= last and both halves hold a segment. For 0 to 3 mid is 2,
    // giving 0..1 and 2..3; for 0 to 1 it is 1. Rounding down would give 0 there, and mid - 1
    // would wrap around.
    std::size_t mid = (first + last + 1) / 2;
    std::string child = indent + "    ";
    // Sample mid is the left end of segment mid, so an argument equal to it belongs to the else
    // half.
    lines.push_back(indent + "if (value < " + verilog_a_number(x[mid], errors) + ") begin");
    linear_segments(function_name, x, values, first, mid - 1, child, lines, errors);
    lines.push_back(indent + "end else begin");
    linear_segments(function_name, x, values, mid, last, child, lines, errors);
    lines.push_back(indent + "end");
}

// Returns 0 on success, 1 for a kind of interpolator that is not supported, and 2 for unusable
// data or an error reported while writing. `output` keeps its old value on the early returns but
// is assigned before the last check, so it counts only when 0 is returned.
int32_t VerilogABuilder::interpolate(const Interpolator& interpolator, std::string_view argument,
                                     std::string_view name, VerilogASignal& output, ErrorHandler& errors) {
    using Method = Interpolator::Method;
    bool real_imag = interpolator.coords == Interpolator::Coords::real_imag;
    int64_t n = interpolator.samples;
    // A cubic spline is accepted up to three samples because it is then written as the single
    // polynomial through them, like the barycentric method. A count of zero or less passes here
    // and is caught by the length check.
    bool exportable = real_imag && (interpolator.method == Method::linear || interpolator.method == Method::barycentric ||
                                    (interpolator.method == Method::cubicspline && n <= 3));
    if (!exportable) {
        errors.error(
            "Verilog-A export supports only linear real_imag interpolators, barycentric ones, or cubic splines "
            "through at most three samples.");
        return 1;
    }
    if (interpolator.dimensions != 1 || !interpolator.scalar_value || interpolator.y.empty()) {
        errors.error("Verilog-A export supports only one-dimensional interpolators.");
        return 1;
    }
    const Interpolator::Entry& entry = interpolator.y.front();
    // The coordinate list is checked too: a sample count is never trusted over the data it counts.
    if (n <= 0 || static_cast<uint64_t>(n) != entry.values.size() || static_cast<uint64_t>(n) != interpolator.x.size()) {
        errors.error("Interpolator coordinates and values must have equal non-zero length.");
        return 2;
    }
    InterpolationData data;
    data.polynomial = interpolator.method != Method::linear;
    data.clamp = interpolator.extrapolation == Interpolator::Extrapolation::constant;
    // Reserving comes after the length check, so the cast count is positive and equals the real
    // number of values.
    data.x.reserve(static_cast<std::size_t>(n));
    std::vector<double> real_parts, imaginary_parts;
    real_parts.reserve(static_cast<std::size_t>(n));
    imaginary_parts.reserve(static_cast<std::size_t>(n));
    bool complex = false;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        double xi = interpolator.x[i];
        // A NaN coordinate passes this test; it is reported when it is written.
        if (i > 0 && data.x.back() >= xi) {
            errors.error("Interpolator coordinates must be strictly increasing.");
            return 2;
        }
        data.x.push_back(xi);
        real_parts.push_back(entry.values[i].real());
        // The imaginary part is ignored for an entry marked as real.
        double imaginary = entry.real ? 0.0 : entry.values[i].imag();
        imaginary_parts.push_back(imaginary);
        if (imaginary != 0.0) complex = true;
    }
    VerilogASignal result;
    result.real = interpolator_function(*this, data, real_parts, "re", name, argument, errors);
    // A second function is emitted only if some imaginary part is nonzero; otherwise `imag` stays
    // empty. Both functions share the coordinates and the argument text and differ in values and
    // name suffix.
    if (complex) result.imag = interpolator_function(*this, data, imaginary_parts, "im", name, argument, errors);
    output = std::move(result);
    return errors.has_error() ? 2 : 0;
}

}  // namespace tessel
