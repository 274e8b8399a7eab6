// Time series: construction from named samples, concatenation, equality and the text forms.
#include "network/time_series.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/allocation_failure.hpp"
#include "core/error_handler.hpp"
#include "core/text_utils.hpp"

namespace tessel {

namespace {

// First row holding `key`, or -1.
int64_t row_of(const TimeSeries& series, const std::string& key) {
    for (std::size_t i = 0; i < series.keys.size(); ++i)
        if (series.keys[i] == key) return int64_t(i);
    return -1;
}

// Decimal text of a 128-bit sum, so that an end index past the 64-bit range is still told right.
std::string wide_decimal(__int128 value) {
    if (value >= INT64_MIN && value <= INT64_MAX) return std::to_string(int64_t(value));
    const bool negative = value < 0;
    unsigned __int128 magnitude = negative ? -(unsigned __int128)value : (unsigned __int128)value;
    std::string digits;
    while (magnitude) {
        digits.push_back(char('0' + int(magnitude % 10)));
        magnitude /= 10;
    }
    if (negative) digits.push_back('-');
    return {digits.rbegin(), digits.rend()};
}

// Squared 1e-16 as the double product gives it: samples this close compare equal.
constexpr double sample_tolerance_squared = 1e-16 * 1e-16;

}  // namespace

TimeSeries::TimeSeries(const std::unordered_map<std::string, std::vector<std::complex<double>>>& samples,
                       int64_t time_index_, double time_step_)
    : BaseType(StoreType::TimeSeries), time_step(time_step_), time_index(time_index_) {
    keys.reserve(samples.size());
    std::size_t longest = 0;
    for (const auto& [key, sequence] : samples) {
        keys.push_back(key);
        longest = std::max(longest, sequence.size());
    }
    // std::string compares through char_traits<char>::compare, which is memcmp: unsigned bytes.
    std::sort(keys.begin(), keys.end());
    resize(std::max<int64_t>(int64_t(keys.size()), 1), std::max<int64_t>(int64_t(longest), 1));
    for (const auto& [key, sequence] : samples) {
        if (sequence.empty()) continue;
        const int64_t row = row_of(*this, key);
        for (std::size_t c = 0; c < sequence.size(); ++c) at(row, int64_t(c)) = sequence[c];
    }
}

TimeSeries::~TimeSeries() = default;

void TimeSeries::resize(int64_t rows, int64_t columns) {
    const std::size_t count = std::size_t(rows) * std::size_t(columns);
    try {
        values.assign(count, std::complex<double>());
    } catch (const std::bad_alloc&) {
        throw AllocationFailure(byte_count(count, sizeof(std::complex<double>)),
                                "a time series of " + std::to_string(rows) + (rows == 1 ? " row x " : " rows x ") +
                                    std::to_string(columns) + " samples");
    }
    row_count = rows;
    column_count = columns;
}

std::string TimeSeries::to_string(bool repr) const {
    if (!repr)
        return "Time series with " + std::to_string(keys.size()) + " values of length " +
               std::to_string(column_count);
    std::string out = "TimeSeries(values={";
    // A stored series may list more keys than rows; only rows that exist have samples to print.
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (k) out += ", ";
        out += '"';
        out += keys[k];
        out += "\": [";
        if (int64_t(k) < row_count)
            for (int64_t c = 0; c < column_count; ++c) {
                if (c) out += ", ";
                out += format_complex(at(int64_t(k), c));
            }
        out += ']';
    }
    out += "}, time_step=" + format_number(time_step) + ", time_index=" + std::to_string(time_index) + ")";
    return out;
}

std::shared_ptr<TimeSeries> TimeSeries::concatenate(const TimeSeries& first, const TimeSeries& second,
                                                    ErrorHandler& errors) {
    if (!(first.time_step == second.time_step)) {
        errors.error("Operation can only be performed between TimeSeries with equal 'time_step'.");
        return nullptr;
    }
    const __int128 end_index = __int128(first.time_index) + first.column_count;
    if (__int128(second.time_index) != end_index)
        errors.warning("'time_index' of second operand (" + std::to_string(second.time_index) +
                       ") does not match the end index of the first (" + wide_decimal(end_index) + ").");

    std::unordered_set<std::string> union_keys(first.keys.begin(), first.keys.end());
    union_keys.insert(second.keys.begin(), second.keys.end());
    // Every key gets both spans, so a key of one operand pads the other's length with zeros.
    if (!fits(std::max<uint64_t>(union_keys.size(), 1), uint64_t(first.column_count) + uint64_t(second.column_count))) {
        errors.error("The concatenated time series would hold more than " + std::to_string(max_samples) +
                     " samples.");
        return nullptr;
    }
    auto result = std::make_shared<TimeSeries>();
    result->keys.assign(union_keys.begin(), union_keys.end());
    std::sort(result->keys.begin(), result->keys.end());
    result->time_step = first.time_step;
    result->time_index = first.time_index;
    result->resize(std::max<int64_t>(int64_t(result->keys.size()), 1), first.column_count + second.column_count);

    // Rows are looked up by key; a stored series listing a key past its rows has no samples for it.
    auto copy_row = [&](const TimeSeries& from, int64_t from_row, int64_t to_row, int64_t offset) {
        if (from_row < 0 || from_row >= from.row_count) return;
        for (int64_t c = 0; c < from.column_count; ++c) result->at(to_row, offset + c) = from.at(from_row, c);
    };
    for (std::size_t i = 0; i < result->keys.size(); ++i) {
        copy_row(first, row_of(first, result->keys[i]), int64_t(i), 0);
        copy_row(second, row_of(second, result->keys[i]), int64_t(i), first.column_count);
    }
    return result;
}

bool TimeSeries::equal(const TimeSeries& a, const TimeSeries& b) {
    if (&a == &b) return true;
    if (a.time_index != b.time_index || a.row_count != b.row_count || a.column_count != b.column_count) return false;
    if (!(std::fabs(a.time_step - b.time_step) <= 1e-16)) return false;
    if (a.keys != b.keys) return false;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        const std::complex<double> d = a.values[i] - b.values[i];
        if (!(d.real() * d.real() + d.imag() * d.imag() <= sample_tolerance_squared)) return false;
    }
    return true;
}

}  // namespace tessel
