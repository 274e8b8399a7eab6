// Interpolator records: vxf and JSON round trips, exact bytes and members, older record versions,
// enumeration fallbacks, shape checks of both readers and damaged vxf data.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/interpolator.hpp"
#include "core/properties.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"
#include "json_reading_cases.hpp"
#include "record_helpers.hpp"

namespace tessel::test_interpolator_records {
namespace {

using namespace record_helpers;

using Entry = Interpolator::Entry;
using Method = Interpolator::Method;
using Coords = Interpolator::Coords;
using Extrapolation = Interpolator::Extrapolation;
using Cplx = std::complex<double>;

// A hand-made interpolator record of the given encoding version, for older versions and for data no
// writer produces, read back.
std::shared_ptr<Interpolator> raw_interpolator(uint8_t version, const std::string& body, ErrorHandler& errors) {
    return raw_round_trip<Interpolator>(StoreType::Interpolator, version, body, "Interpolator", errors);
}

Entry real_entry(std::vector<double> values) {
    Entry entry{{}, true};
    for (double v : values) entry.values.emplace_back(v, 0.0);
    return entry;
}

Entry complex_entry(std::vector<Cplx> values) { return Entry{std::move(values), false}; }

// An interpolator over `dimensions` parameters; the sample count follows from `x`.
std::shared_ptr<Interpolator> make(std::vector<double> x, std::vector<Entry> y, int64_t dimensions = 1) {
    auto f = std::make_shared<Interpolator>();
    f->dimensions = dimensions;
    f->samples = static_cast<int64_t>(x.size()) / dimensions;
    f->x = std::move(x);
    f->y = std::move(y);
    return f;
}

// Version 2 body of one sample at x = 0 with one real value 1 and no names, from the dimension
// count on: lets a case change just the counts in front.
std::string v2_tail_after_samples(uint64_t dimensions) {
    return varint(dimensions) + doubles({0.0}) + varint(1) + byte(1) + doubles({1.0}) + varint(0) + byte(0) +
           byte(0) + byte(0) + byte(0);
}

TEST(InterpolatorRecords, RoundTripsThroughBothForms) {
    struct Case { const char* label; std::function<std::shared_ptr<Interpolator>()> make; };
    const Case cases[] = {
        {"one parameter, real", [] { return make({0, 1, 2}, {real_entry({0, 10, 20})}); }},
        {"real and complex entries with everything set", [] {
             auto f = make({-1.5, 0.25, 3}, {real_entry({1, -2, 3}), complex_entry({{3, -3}, {0, 2}, {-1e-300, 1e300}})});
             f->parameter_names = {"frequency"};
             f->method = Method::akima;
             f->coords = Coords::mag_phase;
             f->extrapolation = Extrapolation::constant;
             BaseType::add_gds_property(f->properties, 9, "nine");
             return f;
         }},
        {"two parameters, unordered samples", [] {
             auto f = make({1, 0, 0, 1, 0.5, 0.5}, {complex_entry({{1, 2}, {3, 4}, {5, 6}})}, 2);
             f->parameter_names = {"a", "b"};
             f->method = Method::makima;
             return f;
         }},
        {"one sample, scalar value", [] {
             auto f = make({4}, {real_entry({7})});
             f->scalar_value = true;
             f->method = Method::pchip;
             return f;
         }},
        {"no entries", [] { return make({0, 1}, {}); }},
    };
    // Besides equality: the same text form and properties, and the real sample matrix, which is not
    // stored, is built again on first use.
    const auto expect_same = [](const Interpolator& read, const Interpolator& original) {
        EXPECT_EQ(read, original);
        EXPECT_EQ(read.to_string(true), original.to_string(true));
        expect_same_properties(read, original);
        EXPECT_TRUE(read.real_samples_cache.empty());
        EXPECT_EQ(read.real_samples(), original.real_samples());
    };
    for (const Case& c : cases) expect_round_trips<Interpolator>(c.make(), "Interpolator", c.label, expect_same);
}

TEST(InterpolatorRecords, ExactRecordBytes) {
    auto f = make({0, 1}, {real_entry({1, 2}), complex_entry({{3, 4}, {5, 6}})});
    f->parameter_names = {"t"};
    f->method = Method::pchip;
    f->coords = Coords::mag_phase;
    f->extrapolation = Extrapolation::constant;
    ErrorHandler errors;
    // Content bytes: the stream header, then the record's kind byte and body (no properties
    // location in content streams).
    std::string bytes = to_vxf_bytes(f, false, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    EXPECT_EQ(bytes.at(VxfStream::header_size), char(StoreType::Interpolator));
    const std::string zero(8, '\0');
    const std::string one = std::string(6, '\0') + "\xF0\x3F";
    const std::string two = std::string(7, '\0') + "\x40";
    const std::string expected = std::string("\x02\x01", 2) + zero + one +  // 2 samples, 1 dimension, x
                                 "\x02" + byte(1) + one + two +            // real entry
                                 byte(0) + doubles({3, 4, 5, 6}) +         // complex entry: re, im per sample
                                 std::string("\x01\x01t") + "\x03\x01\x01" + byte(0);  // names; pchip, mag_phase, constant; not scalar
    EXPECT_EQ(bytes.substr(VxfStream::header_size + 1), expected);

    ErrorHandler check;
    auto read = read_stream<Interpolator>(write_stream<Interpolator>({f}, check), "Interpolator", check);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0]) << check.message;
}

// Version 0 has neither dimensions nor names; versions 0 and 1 have no extrapolation byte. The
// enumeration bytes are kept as read.
TEST(InterpolatorRecords, OlderRecordVersions) {
    ErrorHandler errors;
    auto v0 = raw_interpolator(0, varint(2) + doubles({0, 1}) + varint(1) + byte(1) + doubles({5, 6}) +
                                      byte(1) + byte(1) + byte(1),
                               errors);
    ASSERT_TRUE(v0) << errors.message;
    auto expected0 = make({0, 1}, {real_entry({5, 6})});  // one parameter, no names, extrapolate
    expected0->method = Method::barycentric;
    expected0->coords = Coords::mag_phase;
    expected0->scalar_value = true;
    EXPECT_EQ(*v0, *expected0);

    // Had the reader taken an extrapolation byte here, the scalar flag byte would have become the
    // extrapolation (constant) and the scalar flag would have come from the data after the record.
    auto v1 = raw_interpolator(1, varint(2) + varint(2) + doubles({0, 1, 1, 0}) + varint(1) + byte(0) +
                                      doubles({1, 2, 3, 4}) + varint(2) + "\x01p\x01q" + byte(2) + byte(1) + byte(1),
                               errors);
    ASSERT_TRUE(v1) << errors.message;
    auto expected1 = make({0, 1, 1, 0}, {complex_entry({{1, 2}, {3, 4}})}, 2);
    expected1->parameter_names = {"p", "q"};
    expected1->method = Method::cubicspline;
    expected1->coords = Coords::mag_phase;
    expected1->scalar_value = true;
    EXPECT_EQ(*v1, *expected1);

    // Any non-zero flag byte counts as set; enumeration bytes are not range-checked.
    auto v2 = raw_interpolator(2, varint(1) + varint(1) + doubles({0}) + varint(1) + byte(0x80) + doubles({9}) +
                                      varint(0) + byte(9) + byte(7) + byte(5) + byte(0xFF),
                               errors);
    ASSERT_TRUE(v2) << errors.message;
    ASSERT_EQ(v2->y.size(), 1u);
    EXPECT_TRUE(v2->y[0].real);
    EXPECT_EQ(static_cast<int32_t>(v2->method), 9);
    EXPECT_EQ(static_cast<int32_t>(v2->coords), 7);
    EXPECT_EQ(static_cast<int32_t>(v2->extrapolation), 5);
    EXPECT_TRUE(v2->scalar_value);
    EXPECT_EQ(errors.level, 0) << errors.message;

    // A version above 2 is refused by the header check.
    ErrorHandler newer;
    EXPECT_EQ(raw_interpolator(3, v2_tail_after_samples(1), newer), nullptr);
    EXPECT_EQ(newer.message, "Expected type 'Interpolator <= 2' , found 'Interpolator == 3'.");
}

TEST(InterpolatorRecords, BadRecordsAreRefused) {
    const uint64_t largest = std::numeric_limits<uint64_t>::max();
    const std::string one_entry = varint(1) + byte(1) + doubles({1});
    const std::string no_names = varint(0);
    const std::string enums = byte(0) + byte(0) + byte(0) + byte(0);
    struct Case { const char* label; std::string body; const char* message; };
    const Case cases[] = {
        {"sample count", varint(largest) + v2_tail_after_samples(1), vxf_messages::count_too_large},
        {"dimension count", varint(1) + v2_tail_after_samples(largest), vxf_messages::count_too_large},
        {"dimensions times samples overflow", varint(4) + v2_tail_after_samples(uint64_t(1) << 62),
         vxf_messages::count_too_large},
        {"coordinates beyond the data", varint(1) + v2_tail_after_samples(100000), vxf_messages::count_too_large},
        {"entry count", varint(1) + varint(1) + doubles({0}) + varint(largest), vxf_messages::count_too_large},
        {"name count", varint(1) + varint(1) + doubles({0}) + one_entry + varint(largest),
         vxf_messages::count_too_large},
        {"name length", varint(1) + varint(1) + doubles({0}) + one_entry + varint(1) + varint(0xFFFFFFFF),
         vxf_messages::count_too_large},
        {"two names for one dimension", varint(1) + varint(1) + doubles({0}) + one_entry + varint(2) + "\x01" "a\x01" "b" + enums,
         "parameter_names size must match the number of dimensions in x."},
        {"no samples", varint(0) + varint(1) + varint(0) + no_names + enums,
         "Interpolator must have at least one sample."},
        {"no dimensions", varint(1) + varint(0) + varint(0) + no_names + enums,
         "Interpolator must have at least one dimension."},
        {"descending positions", varint(2) + varint(1) + doubles({1, 0}) + varint(0) + no_names + enums,
         "Interpolator sample positions must be strictly increasing."},
        {"position not finite", varint(1) + varint(1) + doubles({std::nan("")}) + varint(0) + no_names + enums,
         "Interpolator sample positions must be finite."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ErrorHandler errors;
        EXPECT_EQ(raw_interpolator(2, c.body, errors), nullptr);
        EXPECT_EQ(errors.message, c.message);
    }
}

TEST(InterpolatorRecords, ExactJsonMembers) {
    ErrorHandler errors;
    Store store(errors);
    EXPECT_EQ(json_compact(Record<Interpolator>::to_json(store, make({0, 1}, {real_entry({1, 2})}), errors)),
              R"({"coords":"real_imag","extrapolation":"extrapolate","method":"linear","parameter_names":[],)"
              R"("properties":null,"scalar_value":0,"type":32,"type_version":"0.0","x":[[0.0],[1.0]],"y":[[1.0,2.0]]})");
    auto f = make({0, 1, 2, 3}, {complex_entry({{1, 2}, {-3, 0.5}})}, 2);
    f->parameter_names = {"u", "v"};
    f->scalar_value = true;
    f->method = Method::barycentric;
    f->coords = Coords::mag_phase;
    f->extrapolation = Extrapolation::constant;
    BaseType::add_gds_property(f->properties, 1, "p");
    nlohmann::json value = Record<Interpolator>::to_json(store, f, errors);
    EXPECT_EQ(value["properties"], Record<Properties>::to_json(store, f->properties, errors));
    value.erase("properties");
    EXPECT_EQ(json_compact(value),
              R"({"coords":"mag_phase","extrapolation":"constant","method":"barycentric","parameter_names":["u","v"],)"
              R"("scalar_value":1,"type":32,"type_version":"0.0","x":[[0.0,1.0],[2.0,3.0]],"y":[[[1.0,2.0],[-3.0,0.5]]]})");
    EXPECT_EQ(errors.level, 0) << errors.message;
}

// Values outside a name table write the first row's name; names outside it, and values that are
// not texts, read as the first row, without a message.
TEST(InterpolatorRecords, EnumerationFallbacks) {
    ErrorHandler errors;
    Store store(errors);
    auto f = make({0, 1}, {real_entry({1, 2})});
    f->method = static_cast<Method>(9);
    f->coords = static_cast<Coords>(-1);
    f->extrapolation = static_cast<Extrapolation>(2);
    nlohmann::json written = Record<Interpolator>::to_json(store, f, errors);
    EXPECT_EQ(written["method"], "linear");
    EXPECT_EQ(written["coords"], "real_imag");
    EXPECT_EQ(written["extrapolation"], "extrapolate");

    // Every name of each table reads back as its own value.
    for (int32_t i = 0; i < 6; ++i) {
        nlohmann::json value = written;
        value["method"] = std::string(Interpolator::method_name(static_cast<Method>(i)));
        EXPECT_EQ(static_cast<int32_t>(Record<Interpolator>::from_json(value, store, errors)->method), i);
    }
    for (int32_t i = 0; i < 2; ++i) {
        nlohmann::json value = written;
        value["coords"] = std::string(Interpolator::coords_name(static_cast<Coords>(i)));
        value["extrapolation"] = std::string(Interpolator::extrapolation_name(static_cast<Extrapolation>(i)));
        auto read = Record<Interpolator>::from_json(value, store, errors);
        EXPECT_EQ(static_cast<int32_t>(read->coords), i);
        EXPECT_EQ(static_cast<int32_t>(read->extrapolation), i);
    }

    for (const char* text : {R"("spline")", R"("Linear")", "3", "null", "true", R"(["pchip"])"}) {
        SCOPED_TRACE(text);
        nlohmann::json value = written;
        value["method"] = nlohmann::json::parse(text);
        value["coords"] = nlohmann::json::parse(text);
        value["extrapolation"] = nlohmann::json::parse(text);
        auto read = Record<Interpolator>::from_json(value, store, errors);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->method, Method::linear);
        EXPECT_EQ(read->coords, Coords::real_imag);
        EXPECT_EQ(read->extrapolation, Extrapolation::extrapolate);
    }
    EXPECT_EQ(errors.level, 0) << errors.message;
}

// Each case replaces members of a sound object with three one-parameter samples (an empty text
// removes the member) and expects the object, a reported error or an exception with a text.
TEST(InterpolatorRecords, JsonShapes) {
    const nlohmann::json base = nlohmann::json::parse(
        R"({"type":32,"type_version":"0.0","scalar_value":0,"method":"linear","coords":"real_imag",)"
        R"("extrapolation":"extrapolate","parameter_names":[],"x":[[0],[1],[2]],"y":[[1,2,3]],"properties":null})");
    std::string wide = "[[0";
    for (int i = 1; i < 1000; ++i) {
        wide += ',';
        wide += std::to_string(i);
    }
    wide += "],1,2]";
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    json_reading::expect_cases<Interpolator>(base, {
        {{{"scalar_value", "1"}}, loads, "", nullptr},
        {{{"scalar_value", "true"}}, throws, "member 'scalar_value': Expected integer 0 or 1.", nullptr},
        {{{"scalar_value", "2"}}, throws, "member 'scalar_value': Expected integer 0 or 1.", nullptr},
        {{{"scalar_value", "1.0"}}, throws, "member 'scalar_value': Expected integer 0 or 1.", nullptr},
        {{{"x", "[0, 1, 2]"}}, loads, "", nullptr},
        {{{"x", R"({"b": [1], "a": [0], "c": 2})"}}, loads, "", nullptr},
        {{{"x", "[[0, 1], [2]]"}}, reported, "All 'Interpolator' samples must have the same dimension.", nullptr},
        {{{"x", "[[0], null, [2]]"}}, reported, "All 'Interpolator' samples must have the same dimension.", nullptr},
        {{{"x", wide}}, reported, "All 'Interpolator' samples must have the same dimension.", nullptr},
        {{{"x", "[[]]"}}, reported, "Invalid 'Interpolator' dimension.", nullptr},
        {{{"x", "[null]"}}, reported, "Invalid 'Interpolator' dimension.", nullptr},
        {{{"x", "[]"}, {"y", "[[], null]"}}, reported, "Interpolator must have at least one sample.", nullptr},
        {{{"x", "[[2], [1], [0]]"}}, reported, "Interpolator sample positions must be strictly increasing.", nullptr},
        {{{"x", R"([["0"], [1], [2]])"}}, throws, "member 'x': type must be number, but is string", nullptr},
        {{{"x", "[[0], [1], [true]]"}}, throws, "member 'x': type must be number, but is boolean", nullptr},
        {{{"y", "[[1, 2]]"}}, reported, "Size of 'Interpolator' values must match the number of samples.", nullptr},
        {{{"y", "[[1, 2, 3], null]"}}, reported, "Size of 'Interpolator' values must match the number of samples.", nullptr},
        {{{"y", "[[1, [3, 4], 2]]"}}, throws, "member 'y': type must be number, but is array", nullptr},
        {{{"y", "[[[1, 2], [3, 4], [5, 6, 7]]]"}}, loads, "", nullptr},
        {{{"y", "[[[1, 2], [3], [5, 6]]]"}}, throws, "member 'y': [json.exception.out_of_range.401] array index 1 is out of range", nullptr},
        {{{"y", "[]"}}, loads, "", nullptr},
        {{{"parameter_names", R"(["t"])"}}, loads, "", nullptr},
        {{{"parameter_names", R"(["a", "b"])"}}, reported, "parameter_names size must match the number of parameters in x.", nullptr},
        {{{"parameter_names", R"("t")"}}, throws, "member 'parameter_names': [json.exception.type_error.302] type must be array, but is string", nullptr},
        {{{"parameter_names", "[1]"}}, throws, "member 'parameter_names': [json.exception.type_error.302] type must be string, but is number", nullptr},
        {{{"properties", ""}}, throws, "member 'properties' is missing", nullptr},
        {{{"y", ""}}, throws, "member 'y' is missing", nullptr},
        {{{"properties", R"({"type": 12, "data": []})"}}, reported, "Expected type 'Properties', found 'Rectangle'.", nullptr},
        {{{"type", "4"}}, reported, "Expected type 'Interpolator', found 'Expression'.", nullptr},
        {{{"type", R"("32")"}}, throws, "member 'type': [json.exception.type_error.302] type must be number, but is string", nullptr},
    });
}

TEST(InterpolatorRecords, JsonSpellingsOfTheSameData) {
    ErrorHandler errors;
    Store store(errors);
    auto read = [&](const char* x, const char* y) {
        return Record<Interpolator>::from_json(
            nlohmann::json::parse(std::string(R"({"type":32,"scalar_value":0,"method":"linear","coords":"real_imag",)"
                                              R"("extrapolation":"extrapolate","parameter_names":[],"properties":null,"x":)") +
                                  x + R"(,"y":)" + y + "}"),
            store, errors);
    };
    // Plain numbers stand for one-coordinate samples.
    auto plain = read("[0, 1.5]", "[[1, 2]]");
    auto nested = read("[[0], [1.5]]", "[[1.0, 2.0]]");
    ASSERT_TRUE(plain && nested) << errors.message;
    EXPECT_EQ(*plain, *nested);
    EXPECT_EQ(*plain, *make({0, 1.5}, {real_entry({1, 2})}));
    // Pairs are complex values; an entry whose first value is a number is real.
    auto complex = read("[0, 1]", "[[[1, 2], [3, 4]], [5, 6]]");
    ASSERT_TRUE(complex) << errors.message;
    EXPECT_EQ(*complex, *make({0, 1}, {complex_entry({{1, 2}, {3, 4}}), real_entry({5, 6})}));
}

// Values that are not finite: the constructor refuses them for the one-parameter methods other than
// barycentric (their interpolation routines refuse them), so both readers do; a barycentric or a
// multi-parameter interpolator keeps them through both forms, JSON holding the texts of
// `double_to_json`.
TEST(InterpolatorRecords, NonFiniteValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto barycentric = make({0, 1}, {complex_entry({{-inf, nan}, {1, inf}})});
    barycentric->method = Interpolator::Method::barycentric;
    auto two_parameters = make({0, 0, 1, 0, 0, 1}, {real_entry({nan, 1, -inf})}, 2);
    for (const auto& kept : {barycentric, two_parameters}) {
        for (const bool json : {false, true}) {
            ErrorHandler errors;
            auto read = json ? store_round_trip<Interpolator>(kept, "Interpolator", errors)
                             : vxf_round_trip<Interpolator>(kept, "Interpolator", errors);
            ASSERT_TRUE(read) << errors.message;
            ASSERT_EQ(read->y.size(), 1u);
            for (std::size_t i = 0; i < kept->y[0].values.size(); ++i) {
                const auto& a = read->y[0].values[i];
                const auto& b = kept->y[0].values[i];
                EXPECT_EQ(std::bit_cast<uint64_t>(a.real()), std::bit_cast<uint64_t>(b.real())) << i;
                EXPECT_EQ(std::bit_cast<uint64_t>(a.imag()), std::bit_cast<uint64_t>(b.imag())) << i;
            }
        }
    }
    ErrorHandler unused;
    Store store(unused);
    EXPECT_EQ(Record<Interpolator>::to_json(store, barycentric, unused).at("y").dump(),
              R"([[["-Infinity","NaN"],[1.0,"Infinity"]]])");

    for (const auto method : {Interpolator::Method::linear, Interpolator::Method::pchip}) {
        auto refused = make({0, 1}, {real_entry({1, nan})});
        refused->method = method;
        ErrorHandler vxf_errors;
        EXPECT_FALSE(vxf_round_trip<Interpolator>(refused, "Interpolator", vxf_errors));
        EXPECT_EQ(vxf_errors.message, "Invalid or corrupted vxf data: interpolator values must be finite.");
        ErrorHandler store_errors;
        EXPECT_FALSE(store_round_trip<Interpolator>(refused, "Interpolator", store_errors));
        EXPECT_EQ(store_errors.message,
                  "Invalid or corrupted JSON data in 'Interpolator': member 'y': interpolator values must be finite");
    }
}

// An object that breaks its own invariants is reported by both writers instead of being stored in
// a form that cannot be read back.
TEST(InterpolatorRecords, MalformedObjectsAreNotWritten) {
    auto short_entry = make({0, 1, 2}, {real_entry({1, 2})});
    auto short_x = make({0, 1}, {real_entry({1, 2})});
    short_x->samples = 3;
    for (const auto& f : {short_entry, short_x}) {
        ErrorHandler validation;
        EXPECT_FALSE(f->validate(validation));
        ErrorHandler errors;
        Store store(errors);
        EXPECT_TRUE(Record<Interpolator>::to_json(store, f, errors).is_null());
        EXPECT_EQ(errors.message, validation.message);
        ErrorHandler vxf_errors;
        write_stream<Interpolator>({f}, vxf_errors);
        EXPECT_EQ(vxf_errors.message, validation.message);
    }
}

// Every single-byte change of a valid stream, and every cut of a valid record body, either loads
// or reports an error; nothing crashes or reads past the data. Whatever loads passes `validate`,
// so its matrix can be built and, with one parameter, evaluated.
TEST(InterpolatorRecords, DamagedDataFailsCleanly) {
    auto original = make({0, 0.5, 2}, {real_entry({1, 2, 3}), complex_entry({{1, 1}, {2, -2}, {0, 3}})});
    original->parameter_names = {"x"};
    original->coords = Coords::mag_phase;
    BaseType::add_gds_property(original->properties, 3, "abc");
    expect_damage_fails_cleanly<Interpolator>(
        original, "Interpolator", StoreType::Interpolator,
        [](const Interpolator& read) {
            ErrorHandler validation;
            EXPECT_TRUE(read.validate(validation)) << validation.message;
            const std::vector<double>& rows = read.real_samples();
            EXPECT_EQ(rows.size(), read.y.empty() ? 0 : read.real_component_count() * std::size_t(read.samples));
            if (read.dimensions == 1 && !read.y.empty()) {
                const double queries[] = {-1.0, 0.25, 5.0};
                std::vector<double> out(std::size(queries) * read.real_component_count());
                EXPECT_TRUE(read.evaluate_linear(queries, std::size(queries), out.data()));
            }
        },
        2);  // the current record version
}

}  // namespace
}  // namespace tessel::test_interpolator_records
