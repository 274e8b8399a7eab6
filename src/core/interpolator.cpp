// Interpolator: real sample matrix with phase unwrapping, linear evaluation, checks, the arrangement
// of given samples, text and copies.
#include "core/interpolator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <type_traits>
#include <utility>

#include "core/circle_constants.hpp"
#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/text_utils.hpp"

namespace tessel {

namespace {

using std::numbers::pi;

// In this table and the two below, a name's position is the numeric value of its enumerator.
// Printing and parsing both rely on that, so an entry may move only together with its enumerator.
constexpr std::array<std::string_view, 6> method_names = {"linear", "barycentric", "cubicspline",
                                                          "pchip",  "akima",       "makima"};
constexpr std::array<std::string_view, 2> coords_names = {"real_imag", "mag_phase"};
constexpr std::array<std::string_view, 2> extrapolation_names = {"extrapolate", "constant"};

// A value outside the table, which a cast from a stored integer can produce, gives an empty view
// instead of a read past the array. The sign is tested before the conversion to an unsigned index.
template <typename Enum, std::size_t N>
std::string_view enum_name(const std::array<std::string_view, N>& names, Enum value) {
    auto index = static_cast<int32_t>(value);
    return index >= 0 && static_cast<std::size_t>(index) < N ? names[index] : std::string_view();
}

// Matches the exact spelling, case included. When no name matches, `out` keeps its former value,
// so a caller can preload a default.
template <typename Enum, std::size_t N>
bool parse_enum(const std::array<std::string_view, N>& names, std::string_view name, Enum& out) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) {
            out = static_cast<Enum>(i);
            return true;
        }
    }
    return false;
}

// A negative count is taken as zero, because converting it directly would wrap to a huge unsigned
// size and defeat the shape checks built on it.
std::size_t sample_count(const Interpolator& interpolator) {
    return interpolator.samples > 0 ? static_cast<std::size_t>(interpolator.samples) : 0;
}

// True when each entry holds exactly one value per sample, and also when there are no entries. The
// loops that index `entry.values[i]` up to the sample count depend on it.
bool entries_fit(const Interpolator& interpolator) {
    std::size_t count = sample_count(interpolator);
    return std::all_of(interpolator.y.begin(), interpolator.y.end(),
                       [count](const Interpolator::Entry& entry) { return entry.values.size() == count; });
}

// One-parameter positions that linear evaluation can divide by: finite and strictly increasing.
bool positions_strictly_increasing(const double* x, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(x[i])) return false;
        // Equal neighbours are refused as well as descending ones: positions 1, 1 would make the
        // interval width, a divisor in `evaluate_linear`, zero.
        if (i > 0 && !(x[i - 1] < x[i])) return false;
    }
    return true;
}

// Phase step from the previous unwrapped phase: brought into (-pi, pi] when it was above pi, into
// [-pi, pi) when it was below -pi, and left alone otherwise.
double unwrap_step(double d) {
    // Beyond two turns the whole turns go in one exact step: a phase ramp accumulated over many
    // samples would otherwise cost one rounded addition per turn and sample.
    if (d > pi) {
        // For example, d = 20 lies nearest to three whole turns (18.85) and becomes about 1.15. An
        // odd multiple of pi can come out as -pi, which this side's interval excludes, so it is
        // turned into +pi.
        if (d > 2.0 * two_pi) {
            d = std::remainder(d, two_pi);
            return d == -pi ? pi : d;
        }
        // At most two passes, since d is no more than 4 pi here. A step of 3.5 becomes about
        // -2.78.
        do d -= two_pi;
        while (d > pi);
    } else if (d < -pi) {
        // Mirror image of the positive case: here -pi belongs to the interval and +pi does not, so
        // the tie is flipped the other way.
        if (d < -2.0 * two_pi) {
            d = std::remainder(d, two_pi);
            return d == pi ? -pi : d;
        }
        while (d < -pi) d += two_pi;
    }
    // A NaN fails both comparisons above and comes back unchanged.
    return d;
}

void append_real_list(std::string& out, const std::vector<std::complex<double>>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += format_number(values[i].real());
    }
    out += ']';
}

void append_entry(std::string& out, const Interpolator::Entry& entry) {
    if (entry.real)
        append_real_list(out, entry.values);
    else
        append_complex_list(out, entry.values);
}

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    out += text;
    out += '"';
}

}  // namespace

std::string_view Interpolator::method_name(Method method) { return enum_name(method_names, method); }
std::string_view Interpolator::coords_name(Coords coords) { return enum_name(coords_names, coords); }
std::string_view Interpolator::extrapolation_name(Extrapolation extrapolation) {
    return enum_name(extrapolation_names, extrapolation);
}

bool Interpolator::parse_method(std::string_view name, Method& out) { return parse_enum(method_names, name, out); }
bool Interpolator::parse_coords(std::string_view name, Coords& out) { return parse_enum(coords_names, name, out); }
bool Interpolator::parse_extrapolation(std::string_view name, Extrapolation& out) {
    return parse_enum(extrapolation_names, name, out);
}

// Width of a row in the matrix of `real_samples`: a real entry takes one column and a complex one
// takes two. Three entries of which one is complex give 4.
std::size_t Interpolator::real_component_count() const {
    std::size_t count = y.size();
    for (const Entry& entry : y)
        if (!entry.real) ++count;
    return count;
}

// Builds the matrix on the first call and returns the kept one afterwards. It is row-major, one
// row per sample, with the columns of the entries side by side in the order of `y`. The reference
// shows later rebuilds too, so don't hold it across changes to the samples.
const std::vector<double>& Interpolator::real_samples() const {
    if (!real_samples_cache.empty() || y.empty()) return real_samples_cache;
    // A malformed object (entries shorter or longer than the sample count) gets no matrix rather
    // than reads past its values; `validate` names the fault.
    if (!entries_fit(*this)) return real_samples_cache;

    const std::size_t rows = sample_count(*this);
    const std::size_t width = real_component_count();
    real_samples_cache.assign(rows * width, 0.0);

    // With one parameter the samples lie along a line and the phase is continued from sample to
    // sample; with several there is no such order and each phase stands alone.
    const bool unwrap = dimensions == 1;
    std::size_t column = 0;
    for (const Entry& entry : y) {
        if (entry.real) {
            for (std::size_t i = 0; i < rows; ++i) real_samples_cache[i * width + column] = entry.values[i].real();
            column += 1;
            continue;
        }
        if (coords == Coords::mag_phase) {
            double previous = 0.0;
            for (std::size_t i = 0; i < rows; ++i) {
                const std::complex<double> value = entry.values[i];
                double phase = std::atan2(value.imag(), value.real());
                // `previous` is the phase already unwrapped, so whole turns add up along the
                // samples. Phases 3.0 and -3.0 differ by -6.0, which becomes about +0.283, and the
                // second is stored as 3.283 instead of jumping back.
                if (unwrap && i > 0) phase = previous + unwrap_step(phase - previous);
                previous = phase;
                real_samples_cache[i * width + column] = std::hypot(value.real(), value.imag());
                real_samples_cache[i * width + column + 1] = phase;
            }
        } else {
            for (std::size_t i = 0; i < rows; ++i) {
                real_samples_cache[i * width + column] = entry.values[i].real();
                real_samples_cache[i * width + column + 1] = entry.values[i].imag();
            }
        }
        column += 2;
    }

    // Decided once with the matrix, so that evaluation need not scan the positions at every call.
    // A change to `x` therefore needs an invalidation just as a change to the values does.
    linear_ready_ = dimensions == 1 && x.size() == rows && positions_strictly_increasing(x.data(), rows);
    return real_samples_cache;
}

// Call this after changing positions, values, `coords` or the dimensions: `real_samples` tests
// only whether the cache is empty and cannot notice such edits itself.
void Interpolator::invalidate_real_samples() {
    real_samples_cache.clear();
    linear_ready_ = false;
}

// Writes `count` rows of `real_component_count()` numbers to `out`, which the caller must have
// sized. Returns false, with nothing written, when the data has no usable line of samples. The
// `method` setting is not consulted, so choosing the linear method is up to the caller.
bool Interpolator::evaluate_linear(const double* queries, std::size_t count, double* out) const {
    if (samples < 1 || y.empty()) return false;
    // This call must come before `linear_ready_` is read, because building the matrix is what sets
    // the flag.
    const std::vector<double>& rows = real_samples();
    const std::size_t n = sample_count(*this);
    const std::size_t width = real_component_count();
    // The size test also refuses a cache left over from entries changed without invalidation.
    if (!linear_ready_ || rows.size() != n * width) return false;

    // A single sample has no interval to interpolate in, so every query gets its row.
    if (n < 2) {
        for (std::size_t k = 0; k < count; ++k) std::copy_n(rows.data(), width, out + k * width);
        return true;
    }

    const double* positions = x.data();
    for (std::size_t k = 0; k < count; ++k) {
        double q = queries[k];
        // Clamping makes queries beyond the ends return the end rows. The argument order matters
        // for a NaN query: both calls then settle on the first position, whereas without clamping
        // the NaN carries through to the result.
        if (extrapolation == Extrapolation::constant) q = std::min(positions[n - 1], std::max(positions[0], q));
        // The interval below the first position above q, kept inside [0, n - 2] so that queries
        // beyond either end continue the end intervals.
        std::size_t upper = static_cast<std::size_t>(std::upper_bound(positions, positions + n, q) - positions);
        // With positions 0, 1, 3: q = 2 gives upper = 2, c = 1, t = 0.5; q = 5 gives upper = 3, c
        // held at 1, t = 2; q = -1 gives c = 0, t = -1.
        std::size_t c = upper == 0 ? 0 : std::min(upper - 1, n - 2);
        double t = (q - positions[c]) / (positions[c + 1] - positions[c]);
        const double* row0 = rows.data() + c * width;
        const double* row1 = row0 + width;
        double* result = out + k * width;
        // Columns are interpolated independently, so in `mag_phase` coordinates the magnitude and
        // the unwrapped phase each vary linearly, and the output stays in that form.
        for (std::size_t j = 0; j < width; ++j) result[j] = (row1[j] - row0[j]) * t + row0[j];
    }
    return true;
}

// Stops at the first fault, so one message is reported at most. The order matters: later checks
// divide by the dimension count and index by the sample count that earlier ones have established.
bool Interpolator::validate(ErrorHandler& errors) const {
    if (samples < 1) {
        errors.error("Interpolator must have at least one sample.");
        return false;
    }
    if (dimensions < 1) {
        errors.error("Interpolator must have at least one dimension.");
        return false;
    }
    const auto dims = static_cast<std::size_t>(dimensions);
    const std::size_t rows = sample_count(*this);
    // Remainder and quotient are used instead of `dims * rows`, a product that could overflow for
    // absurd stored counts. Two dimensions and three samples need exactly 6 coordinates.
    if (x.size() % dims != 0 || x.size() / dims != rows) {
        errors.error("Interpolator sample positions must hold one coordinate per dimension and sample.");
        return false;
    }
    if (!entries_fit(*this)) {
        errors.error("Every interpolator value list must have one value per sample.");
        return false;
    }
    if (!parameter_names.empty() && parameter_names.size() != dims) {
        errors.error("Interpolator parameter names must be empty or one per dimension.");
        return false;
    }
    if (!std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); })) {
        errors.error("Interpolator sample positions must be finite.");
        return false;
    }
    // Only one-parameter samples have an order to check. Finiteness was tested just before, so a
    // failure here can only mean positions that are equal or descending.
    if (dims == 1 && !positions_strictly_increasing(x.data(), rows)) {
        errors.error("Interpolator sample positions must be strictly increasing.");
        return false;
    }
    return true;
}

void Interpolator::spread_single_sample() {
    if (samples != 1 || dimensions < 1 || x.size() != static_cast<std::size_t>(dimensions)) return;
    const auto d = static_cast<std::size_t>(dimensions);
    std::vector<double> spread(3 * d);
    for (std::size_t j = 0; j < d; ++j) {
        const double v = x[j];
        // Scaling a position at or near zero would give three coinciding ones, so fixed positions
        // 0, 0.5 and 1 are used. Otherwise 10 becomes 8, 10, 12. A negative position comes out
        // descending, -10 as -8, -10, -12, which `validate` refuses in one dimension until
        // `sort_samples` has run.
        if (std::fabs(v) < 1e-16) {
            spread[j] = 0.0;
            spread[d + j] = 0.5;
            spread[2 * d + j] = 1.0;
        } else {
            spread[j] = 0.8 * v;
            spread[d + j] = v;
            spread[2 * d + j] = 1.2 * v;
        }
    }
    x = std::move(spread);
    samples = 3;
    for (Entry& entry : y)
        if (!entry.values.empty()) entry.values.assign(3, entry.values.front());
    invalidate_real_samples();
}

// Leaves the object untouched when there is no single axis to sort along, when the shape is
// malformed, or when the positions are already in order; the cached matrix then stays valid.
void Interpolator::sort_samples() {
    if (dimensions != 1 || !entries_fit(*this) || x.size() != sample_count(*this)) return;
    if (std::is_sorted(x.begin(), x.end())) return;
    // A NaN breaks the strict weak ordering that the sort requires. Such positions are left as
    // given, for `validate` to report.
    if (!std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); })) return;
    std::vector<std::size_t> order(x.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Sorting indices lets one permutation serve the positions and every value list: x = 3, 1, 2
    // gives the order 1, 2, 0. Equal positions keep their given order. The comparison reads `x`,
    // so `x` may be replaced only afterwards.
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    auto permuted = [&order](const auto& source) {
        std::remove_cvref_t<decltype(source)> result;
        result.reserve(source.size());
        for (std::size_t i : order) result.push_back(source[i]);
        return result;
    };
    x = permuted(x);
    for (Entry& entry : y) entry.values = permuted(entry.values);
    invalidate_real_samples();
}

// The short form gives counts only, such as "Interpolator for 2 values with 5 samples"; the `repr`
// form lists the contents and every setting.
std::string Interpolator::to_string(bool repr) const {
    std::string out;
    if (!repr) {
        const std::size_t values = y.size();
        const uint64_t count = sample_count(*this);
        out = "Interpolator for " + std::to_string(values) + (values == 1 ? " value" : " values");
        out += " with " + std::to_string(count) + (count == 1 ? " sample" : " samples");
        if (dimensions > 1) out += " and " + std::to_string(static_cast<uint64_t>(dimensions)) + " parameters";
        return out;
    }

    out = "Interpolator(x=[";
    const std::size_t dims = dimensions > 0 ? static_cast<std::size_t>(dimensions) : 0;
    // Only whole samples are printed, so a malformed shape cannot read past `x`.
    const std::size_t printed = dims == 0 ? 0 : std::min(sample_count(*this), x.size() / dims);
    for (std::size_t i = 0; i < printed; ++i) {
        if (i > 0) out += ", ";
        // One parameter prints as a flat list of numbers, several as one bracketed list per
        // sample.
        if (dims == 1) {
            out += format_number(x[i]);
            continue;
        }
        out += '[';
        for (std::size_t j = 0; j < dims; ++j) {
            if (j > 0) out += ", ";
            out += format_number(x[i * dims + j]);
        }
        out += ']';
    }
    out += "], y=";
    if (scalar_value) {
        // Stored data may carry the flag without an entry; it prints as an empty list.
        if (y.empty())
            out += "[]";
        else
            append_entry(out, y.front());
    } else {
        out += '[';
        for (std::size_t i = 0; i < y.size(); ++i) {
            if (i > 0) out += ", ";
            append_entry(out, y[i]);
        }
        out += ']';
    }
    out += ", method=";
    append_quoted(out, method_name(method));
    out += ", coords=";
    append_quoted(out, coords_name(coords));
    out += ", extrapolation=";
    append_quoted(out, extrapolation_name(extrapolation));
    out += ", parameter_names=(";
    for (std::size_t i = 0; i < parameter_names.size(); ++i) {
        if (i > 0) out += ", ";
        append_quoted(out, parameter_names[i]);
    }
    out += "))";
    return out;
}

// The memo maps each source to its copy, so an interpolator reached twice during one copying pass
// yields one shared copy, as in the original structure.
std::shared_ptr<Interpolator> Interpolator::copy(const Interpolator& source, CopyMemo& memo) {
    if (auto existing = memo.find(&source)) return existing;
    // The copy constructor already gives the copy its own deep copy of the properties.
    auto result = std::make_shared<Interpolator>(source);
    memo.insert(&source, result);
    return result;
}

// The cached matrix takes no part, so evaluating one of two equal objects does not make them
// differ. A NaN among the positions makes an object unequal even to its own copy.
bool operator==(const Interpolator& a, const Interpolator& b) {
    return a.scalar_value == b.scalar_value && a.method == b.method && a.coords == b.coords &&
           a.extrapolation == b.extrapolation && a.dimensions == b.dimensions && a.samples == b.samples &&
           a.x == b.x && a.y == b.y && a.parameter_names == b.parameter_names;
}

}  // namespace tessel
