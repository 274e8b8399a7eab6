// Stored forms of TimeSeries: the vxf record (kind 30) and the JSON object.
#include <cmath>
#include <algorithm>
#include <complex>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "core/text_utils.hpp"
#include "network/time_series.hpp"
#include "persistence/json_values.hpp"
#include "persistence/records.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::TimeSeries);
constexpr uint64_t complex_bytes = 16;
constexpr const char* invalid_json = "Invalid TimeSeries data.";

// Rows as stored: one per key, so that a reader taking one key per row stops at the record's end.
// A series without keys (one zero row) stores none.
int64_t stored_rows(const TimeSeries& series) { return int64_t(series.keys.size()); }

std::complex<double> stored_sample(const TimeSeries& series, int64_t row, int64_t column) {
    return row < series.rows() ? series.at(row, column) : std::complex<double>();
}

// Sizes the series for `rows` stored rows; 0 rows make the keyless series' one zero row.
void size_for_stored_rows(TimeSeries& series, uint64_t rows, uint64_t columns) {
    series.resize(rows == 0 ? 1 : int64_t(rows), int64_t(columns));
}

// Keys as every series built from keys holds them: sorted by their bytes, each once. A series with
// a repeated key would answer its views from different rows.
bool keys_in_order(const std::vector<std::string>& keys) {
    return std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<>()) == keys.end();
}

// The writer turns the index into a double, which rounds the largest indices up to 2^63 but keeps
// every index whole: a fraction would be cut to another index.
bool whole_number(double value) { return value == std::trunc(value); }

bool time_index_from_double(double stored, int64_t& index) {
    const double whole = std::trunc(stored);
    if (whole == 9223372036854775808.0) {
        index = INT64_MAX;
        return true;
    }
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return false;
    index = int64_t(whole);
    return true;
}

}  // namespace

void Record<TimeSeries>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<TimeSeries>& series,
                                   ErrorHandler& errors) {
    const TimeSeries& ts = *series;
    stream.write_record_header(out, series, record_version, errors);
    const int64_t rows = stored_rows(ts);
    write_varint(out, uint64_t(rows));
    write_varint(out, uint64_t(ts.length()));
    for (int64_t c = 0; c < ts.length(); ++c)
        for (int64_t r = 0; r < rows; ++r) {
            const std::complex<double> sample = stored_sample(ts, r, c);
            write_double(out, sample.real());
            write_double(out, sample.imag());
        }
    for (const std::string& key : ts.keys) write_cut_vxf_string(out, key);
    write_double(out, ts.time_step);
    write_double(out, double(ts.time_index));
}

std::shared_ptr<TimeSeries> Record<TimeSeries>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    auto result = std::make_shared<TimeSeries>();
    TimeSeries& ts = *result;
    if (!stream.read_record_header(kind, record_version, ts.properties, errors)) return nullptr;
    ByteReader& in = stream.input();

    // Every row has a key of at least its length byte; every column holds one sample per row.
    uint64_t rows = 0, columns = 0;
    if (!stream.read_count(rows, 1, errors)) return nullptr;
    if (!stream.read_count(columns, rows * complex_bytes, errors)) return nullptr;
    if (rows == 0 && columns > keyless_length_limit) {
        errors.error(vxf_messages::corrupted("a time series without keys longer than " +
                                             std::to_string(keyless_length_limit) + " samples"));
        return nullptr;
    }
    size_for_stored_rows(ts, rows, columns);
    if (rows > 0)
        for (auto& sample : ts.values) {
            const double re = read_double(in);
            const double im = read_double(in);
            sample = {re, im};
        }
    if (!stream.check_input(errors)) return nullptr;

    ts.keys.resize(rows);
    for (std::string& key : ts.keys) {
        if (!stream.read_text(key, errors)) return nullptr;
        // Keys become Python texts; one that cannot decode would fail far from this file.
        if (!is_valid_utf8(key)) {
            errors.error(vxf_messages::corrupted("a time series key that is not UTF-8"));
            return nullptr;
        }
    }
    if (!keys_in_order(ts.keys)) {
        errors.error(vxf_messages::corrupted("time series keys repeated or out of order"));
        return nullptr;
    }
    ts.time_step = read_double(in);
    const double index = read_double(in);
    if (!stream.check_input(errors)) return nullptr;
    if (std::isfinite(index) && !whole_number(index)) {
        errors.error(vxf_messages::corrupted("a time series index that is not a whole number"));
        return nullptr;
    }
    if (!time_index_from_double(index, ts.time_index)) {
        errors.error(vxf_messages::corrupted("a time series index out of the 64-bit range"));
        return nullptr;
    }
    return result;
}

nlohmann::json Record<TimeSeries>::to_json(Store& store, const std::shared_ptr<TimeSeries>& series,
                                           ErrorHandler& errors) {
    const TimeSeries& ts = *series;
    const int64_t rows = stored_rows(ts);
    nlohmann::json values = nlohmann::json::array();
    for (int64_t c = 0; c < ts.length(); ++c)
        for (int64_t r = 0; r < rows; ++r) {
            const std::complex<double> sample = stored_sample(ts, r, c);
            values.push_back(double_to_json(sample.real()));
            values.push_back(double_to_json(sample.imag()));
        }
    return {{"keys", ts.keys},
            {"properties",
             ts.properties ? Record<Properties>::to_json(store, ts.properties, errors) : nlohmann::json(nullptr)},
            {"shape", nlohmann::json::array({rows, ts.length(), 2})},
            {"time_index", ts.time_index},
            {"time_step", double_to_json(ts.time_step)},
            {"type", uint8_t(ts.store_type)},
            {"type_version", "0.0"},
            {"values", std::move(values)}};
}

std::shared_ptr<TimeSeries> Record<TimeSeries>::from_json(const nlohmann::json& value, Store& store,
                                                          ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    auto result = std::make_shared<TimeSeries>();
    TimeSeries& ts = *result;
    ts.keys = read_json_member(value, "keys", [](const nlohmann::json& items) {
        if (!items.is_array()) throw JsonDataError("not an array");
        std::vector<std::string> keys;
        keys.reserve(items.size());
        for (const nlohmann::json& item : items) keys.push_back(json_to_string(item));
        if (!keys_in_order(keys)) throw JsonDataError("a key repeated or out of order");
        return keys;
    });
    ts.time_step = read_json_member(value, "time_step", json_to_double);
    ts.time_index = read_json_member(value, "time_index", [](const nlohmann::json& item) {
        if (item.is_number_float() && !whole_number(item.get<double>())) throw JsonDataError("not a whole number");
        return json_to_int64(item);
    });
    const std::vector<double> numbers = read_json_member(value, "values", [](const nlohmann::json& items) {
        if (!items.is_array()) throw JsonDataError("not an array");
        std::vector<double> out;
        out.reserve(items.size());
        for (const nlohmann::json& item : items) out.push_back(json_to_double(item));
        return out;
    });
    struct Shape {
        uint64_t rows, columns, parts;
        bool whole;  // no element is a number with a fraction, which no writer makes
    };
    const Shape shape = read_json_member(value, "shape", [](const nlohmann::json& items) {
        bool whole = true;
        for (std::size_t k = 0; k < 3; ++k)
            if (const nlohmann::json& item = items.at(k); item.is_number_float())
                whole = whole && item.get<double>() == std::trunc(item.get<double>());
        return Shape{json_to_uint64(items.at(0)), json_to_uint64(items.at(1)), json_to_uint64(items.at(2)), whole};
    });
    // 2 x rows x columns must equal the count of numbers held in memory; a product that overflows
    // cannot.
    uint64_t expected = 0;
    if (!shape.whole || __builtin_mul_overflow(shape.rows, shape.columns, &expected) ||
        __builtin_mul_overflow(expected, uint64_t(2), &expected) || expected != numbers.size() ||
        shape.rows != ts.keys.size() || shape.parts != 2)
        throw std::runtime_error(invalid_json);
    if (shape.rows == 0 && shape.columns > keyless_length_limit) throw std::runtime_error(invalid_json);
    size_for_stored_rows(ts, shape.rows, shape.columns);
    if (shape.rows > 0)
        for (std::size_t k = 0; k < ts.values.size(); ++k) ts.values[k] = {numbers[2 * k], numbers[2 * k + 1]};
    // Properties that fail to load leave their error and the series without them.
    read_json_properties(value, store, ts.properties, errors);
    return result;
}

}  // namespace tessel
