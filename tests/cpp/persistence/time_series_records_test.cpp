// Time-series records: the exact vxf body, round trips through a real VxfStream and Store (samples
// bit for bit, NaN and infinities included, the keyless series), the JSON form and its reading
// rules, and damaged data that loads or reports an error.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "json_reading_cases.hpp"
#include "matrix_record_checks.hpp"
#include "network/time_series.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_time_series_records {
namespace {

using namespace record_helpers;
using namespace matrix_checks;
using test_support::from_hex;
using test_support::to_hex;
using Complex = std::complex<double>;
using SampleMap = std::unordered_map<std::string, std::vector<Complex>>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::shared_ptr<TimeSeries> series(const SampleMap& samples, int64_t time_index = 0, double time_step = 1e-12) {
    return std::make_shared<TimeSeries>(samples, time_index, time_step);
}

void expect_same(const TimeSeries& read, const TimeSeries& original) {
    EXPECT_EQ(read.keys, original.keys);
    EXPECT_EQ(read.rows(), original.rows());
    EXPECT_EQ(read.length(), original.length());
    EXPECT_EQ(read.time_index, original.time_index);
    EXPECT_TRUE(same_bits(read.time_step, original.time_step));
    ASSERT_EQ(read.values.size(), original.values.size());
    for (std::size_t i = 0; i < read.values.size(); ++i) {
        EXPECT_TRUE(same_bits(read.values[i].real(), original.values[i].real())) << "sample " << i;
        EXPECT_TRUE(same_bits(read.values[i].imag(), original.values[i].imag())) << "sample " << i;
    }
    expect_same_properties(read, original);
}

TEST(TimeSeriesRecords, SmallSeriesBodyIsExact) {
    auto ts = series({{"A", {1.0, Complex(0, 2), -1.0}}, {"B", {Complex(0.5, 0), 0.0, 4.0}}}, 5, 2.0);
    ErrorHandler errors;
    const std::string expected = from_hex(
        "02" "03"                                                  // rows, columns
        "000000000000f03f" "0000000000000000"                      // A0 = 1
        "000000000000e03f" "0000000000000000"                      // B0 = 0.5
        "0000000000000000" "0000000000000040"                      // A1 = 2j
        "0000000000000000" "0000000000000000"                      // B1 = 0
        "000000000000f0bf" "0000000000000000"                      // A2 = -1
        "0000000000001040" "0000000000000000"                      // B2 = 4
        "0141" "0142"                                              // keys, no count
        "0000000000000040"                                         // time step 2
        "0000000000001440");                                       // time index 5 as a double
    EXPECT_EQ(to_hex(exact_body(ts, errors)), to_hex(expected));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(TimeSeriesRecords, RoundTrips) {
    auto with_properties = series({{"P0@0", {1.0, 2.0}}, {"P1@0", {Complex(3, -4)}}}, -7, 1e-10);
    with_properties->properties = std::make_shared<Properties>();
    with_properties->properties->entries.assign("note", {PropertyValue(std::string("x"))});
    auto not_finite = series({{"a", {Complex(nan, -0.0), Complex(inf, -inf)}}}, 0, nan);
    auto large_index = series({{"a", {1.0}}}, int64_t(1) << 53, inf);
    auto hollow = series({{"x", {}}, {"y", {}}});
    const struct {
        const char* label;
        std::shared_ptr<TimeSeries> original;
    } cases[] = {
        {"properties", with_properties},
        {"NaN and infinities", not_finite},
        {"index 2^53", large_index},
        {"keys without samples", hollow},
        {"no keys", series({})},
    };
    for (const auto& c : cases)
        expect_round_trips<TimeSeries>(c.original, "TimeSeries", c.label, [](const auto& r, const auto& o) {
            expect_same(r, o);
        });
}

TEST(TimeSeriesRecords, KeylessSeriesStoresNoRowsAndComesBackWithItsLength) {
    ErrorHandler errors;
    auto first = series({});
    auto second = series({}, 1);
    auto joined = TimeSeries::concatenate(*first, *second, errors);
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->rows(), 1);
    ASSERT_EQ(joined->length(), 2);
    // No elements and no keys: the reader takes no key that is not there.
    EXPECT_EQ(to_hex(exact_body(joined, errors)), to_hex(from_hex("00" "02") + doubles({1e-12, 0.0})));
    Store store(errors);
    const nlohmann::json object = Record<TimeSeries>::to_json(store, joined, errors);
    EXPECT_EQ(object.at("shape"), nlohmann::json::parse("[0, 2, 2]"));
    EXPECT_EQ(object.at("values"), nlohmann::json::array());
    expect_round_trips<TimeSeries>(joined, "TimeSeries", "joined", [](const auto& r, const auto& o) {
        expect_same(r, o);
    });

    // A keyless series read from a stream leaves the next record to its own reader.
    auto after = series({{"z", {9.0}}});
    const std::string bytes = write_stream<TimeSeries>({joined, after}, errors);
    auto read = read_stream<TimeSeries>(bytes, "TimeSeries", errors);
    ASSERT_EQ(read.size(), 2u);
    ASSERT_TRUE(read[0] && read[1]) << errors.message;
    expect_same(*read[1], *after);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(TimeSeriesRecords, JsonForm) {
    auto ts = series({{"A", {1.0, Complex(0, 2), nan}}, {"B", {Complex(0.5, 0), 0.0, -inf}}}, 3, 1e-12);
    ErrorHandler errors;
    Store store(errors);
    const nlohmann::json object = Record<TimeSeries>::to_json(store, ts, errors);
    EXPECT_EQ(object, nlohmann::json::parse(R"({
        "type": 30, "type_version": "0.0", "shape": [2, 3, 2],
        "values": [1.0, 0.0, 0.5, 0.0, 0.0, 2.0, 0.0, 0.0, "NaN", 0.0, "-Infinity", 0.0],
        "keys": ["A", "B"], "time_step": 1e-12, "time_index": 3, "properties": null})"));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(TimeSeriesRecords, JsonReading) {
    ErrorHandler unused;
    Store writer(unused);
    const nlohmann::json base =
        Record<TimeSeries>::to_json(writer, series({{"a", {1.0, 2.0, 3.0}}, {"b", {4.0}}}), unused);
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    const char* invalid = "Invalid TimeSeries data.";
    json_reading::expect_cases<TimeSeries>(base, {
        {{{"type", "28"}}, reported, "Expected type 'TimeSeries', found 'PoleResidueMatrix'.", nullptr},
        {{{"type", "99"}}, reported, "Expected type 'TimeSeries', found ''.", nullptr},
        {{{"type_version", ""}}, loads, "", nullptr},
        // The writer writes the index as an integer: a fraction would be cut to another index.
        {{{"time_index", "1.5"}}, throws, "member 'time_index': not a whole number", nullptr},
        {{{"time_index", "-3.9"}}, throws, "member 'time_index': not a whole number", nullptr},
        {{{"time_index", "-3.0"}}, loads, "", [](const TimeSeries& r) { EXPECT_EQ(r.time_index, -3); }},
        {{{"time_index", "1e300"}}, throws, "member 'time_index': Number out of the 64-bit integer range.", nullptr},
        {{{"time_step", "\"NaN\""}}, loads, "", [](const TimeSeries& r) { EXPECT_TRUE(std::isnan(r.time_step)); }},
        {{{"shape", "[2, 3, 3]"}}, throws, invalid, nullptr},
        {{{"values", "[1, 0, 4, 0, 2, 0, 0, 0, 3, 0, 0]"}}, throws, invalid, nullptr},
        {{{"keys", R"(["a"])"}}, throws, invalid, nullptr},
        // 2 x rows x columns wraps to 0 in 64 bits; it must not pass for an empty series.
        {{{"shape", "[9223372036854775808, 2, 2]"}, {"values", "[]"}, {"keys", "[]"}}, throws, invalid, nullptr},
        {{{"shape", "[0, 2000000, 2]"}, {"values", "[]"}, {"keys", "[]"}}, throws, invalid, nullptr},
        {{{"shape", "[0, 4, 2]"}, {"values", "[]"}, {"keys", "[]"}}, loads, "",
         [](const TimeSeries& r) {
             EXPECT_EQ(r.rows(), 1);
             EXPECT_EQ(r.length(), 4);
             EXPECT_EQ(r.values, std::vector<Complex>(4));
         }},
        {{{"shape", "[2, 0, 2]"}, {"values", "[]"}}, loads, "",
         [](const TimeSeries& r) {
             EXPECT_EQ(r.keys, (std::vector<std::string>{"a", "b"}));
             EXPECT_EQ(r.rows(), 2);
             EXPECT_EQ(r.length(), 0);
         }},
        {{{"shape", "[2, 3]"}}, throws, "", nullptr},
        {{{"values", "[1, 0, 4, 0, 2, 0, 0, 0, 3, 0, 0, null]"}}, throws, "", nullptr},
        {{{"keys", "[1, 2]"}}, throws, "", nullptr},
        {{{"properties", ""}}, throws, "member 'properties' is missing", nullptr},
        {{{"properties", "null"}}, loads, "", [](const TimeSeries& r) { EXPECT_EQ(r.properties, nullptr); }},
    });
}

TEST(TimeSeriesRecords, HeaderOfAnotherVersionIsRefused) {
    ErrorHandler errors;
    EXPECT_EQ(raw_round_trip<TimeSeries>(StoreType::TimeSeries, 1, std::string(18, '\0'), "TimeSeries", errors),
              nullptr);
    EXPECT_EQ(errors.message, "Expected type 'TimeSeries <= 0' , found 'TimeSeries == 1'.");
}

TEST(TimeSeriesRecords, ColumnsWithoutSamplesReadAsKeysAlone) {
    ErrorHandler errors;
    auto read = raw_round_trip<TimeSeries>(StoreType::TimeSeries, 0,
                                           varint(2) + varint(0) + text("a") + text("b") + doubles({1.0, 4.0}),
                                           "TimeSeries", errors);
    ASSERT_TRUE(read) << errors.message;
    EXPECT_EQ(read->keys, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(read->rows(), 2);
    EXPECT_EQ(read->length(), 0);
    EXPECT_EQ(read->time_index, 4);
}

TEST(TimeSeriesRecords, TimeIndexComesBackThroughADouble) {
    const int64_t top = std::numeric_limits<int64_t>::max();
    const struct {
        int64_t written, read;
    } cases[] = {{(int64_t(1) << 53) + 1, int64_t(1) << 53}, {top, top}, {INT64_MIN, INT64_MIN}};
    for (const auto& c : cases) {
        ErrorHandler errors;
        auto read = vxf_round_trip<TimeSeries>(series({{"a", {1.0}}}, c.written), "TimeSeries", errors);
        ASSERT_TRUE(read) << errors.message;
        EXPECT_EQ(read->time_index, c.read);
    }
    for (double stored : {1.5, -0.25, -1e15 - 0.5}) {
        ErrorHandler errors;
        EXPECT_FALSE(raw_round_trip<TimeSeries>(StoreType::TimeSeries, 0,
                                                varint(1) + varint(0) + text("a") + doubles({1.0, stored}),
                                                "TimeSeries", errors));
        EXPECT_EQ(errors.message, "Invalid or corrupted vxf data: a time series index that is not a whole number.");
    }
    for (double stored : {nan, 1e19, -1e300}) {
        ErrorHandler errors;
        EXPECT_FALSE(raw_round_trip<TimeSeries>(StoreType::TimeSeries, 0,
                                                varint(1) + varint(0) + text("a") + doubles({1.0, stored}),
                                                "TimeSeries", errors));
        EXPECT_EQ(errors.message, "Invalid or corrupted vxf data: a time series index out of the 64-bit range.");
    }
}

TEST(TimeSeriesRecords, CountsBeyondTheDataAreRefused) {
    const std::string tail = doubles({1.0, 0.0});
    const struct {
        const char* label;
        std::string body;
        const char* message;
    } cases[] = {
        {"rows", varint(uint64_t(1) << 40) + varint(1) + tail, vxf_messages::count_too_large},
        // Each column holds 16 bytes per row.
        {"columns", varint(1) + varint(100) + std::string(200, '\0') + text("a") + tail,
         vxf_messages::count_too_large},
        {"rows times columns", varint(3) + varint(uint64_t(1) << 62) + tail, vxf_messages::count_too_large},
        {"keyless length", varint(0) + varint(uint64_t(1) << 40) + tail,
         "Invalid or corrupted vxf data: a time series without keys longer than 1048576 samples."},
        {"key length", varint(1) + varint(1) + doubles({1.0, 2.0}) + varint(100000) + "ab" + tail, nullptr},
        {"key not UTF-8", varint(1) + varint(0) + text("\xff") + tail,
         "Invalid or corrupted vxf data: a time series key that is not UTF-8."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ErrorHandler errors;
        EXPECT_EQ(raw_round_trip<TimeSeries>(StoreType::TimeSeries, 0, c.body, "TimeSeries", errors), nullptr);
        if (c.message) {
            EXPECT_EQ(errors.message, c.message);
        } else {
            EXPECT_NE(errors.message.find("nvalid or corrupted"), std::string::npos) << errors.message;
        }
    }
}

TEST(TimeSeriesRecords, DamagedDataFailsCleanly) {
    auto ts = series({{"P0@0", {1.0, Complex(2, 3)}}, {"P1@0", {nan}}}, 9, 1e-12);
    const auto check = [](const TimeSeries& read) {
        EXPECT_EQ(int64_t(read.values.size()), read.rows() * read.length());
        EXPECT_TRUE(read.rows() == int64_t(read.keys.size()) || (read.keys.empty() && read.rows() == 1));
    };
    expect_damage_fails_cleanly<TimeSeries>(ts, "TimeSeries", StoreType::TimeSeries, check);
}

}  // namespace
}  // namespace tessel::test_time_series_records
