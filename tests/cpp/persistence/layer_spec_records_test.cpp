// Layer specification records: exact vxf bytes, the older record versions, round trips through a
// real VxfStream and Store, the JSON object and its reader's cases, and damaged data.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "layout/layer_spec.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "json_reading_cases.hpp"
#include "record_helpers.hpp"

namespace tessel::test_layer_spec_records {
namespace {

using namespace record_helpers;

constexpr uint8_t current_version = 2;

std::shared_ptr<LayerSpec> metal() {
    auto spec = std::make_shared<LayerSpec>(Layer{5, 1}, "Metal \xC3\xA9 \"top\"", Color{184, 161, 139, 24},
                                            LayerPattern::backslash, true, false, 200000, 100000);
    BaseType::add_gds_property(spec->properties, 7, "seven");
    return spec;
}

void expect_same(const LayerSpec& read, const LayerSpec& original) {
    EXPECT_TRUE(read == original) << read.to_string(true) << " vs " << original.to_string(true);
    expect_same_properties(read, original);
}

TEST(LayerSpecRecords, ExactBody) {
    ErrorHandler errors;
    const auto spec = std::make_shared<LayerSpec>(Layer{300, 2}, "ab", Color{1, 2, 3, 4}, LayerPattern::slash, true,
                                                  true, 150000, 0);
    EXPECT_EQ(exact_body(spec, errors), byte(0x07) + varint(300) + varint(2) + varint(2) + "ab" + "\x01\x02\x03\x04" +
                                            byte(4) + signed_varint(150000));
    // Minimum dimensions of 0 or less are not written.
    const auto plain = std::make_shared<LayerSpec>(Layer{1, 0}, "", Color{}, LayerPattern::dense_dots, false, false,
                                                   -5, 0);
    EXPECT_EQ(exact_body(plain, errors), byte(0) + varint(1) + varint(0) + varint(0) + std::string(4, '\0') + byte(15));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(LayerSpecRecords, RoundTrips) {
    auto negative = std::make_shared<LayerSpec>(Layer{4294967295u, 4294967295u}, "", Color{255, 0, 255, 0},
                                                LayerPattern::hollow, false, true, -3, -4);
    auto marker = std::make_shared<LayerSpec>(Layer{0, 0}, "marker", Color{1, 1, 1, 1}, LayerPattern::dense_dots, false,
                                              true, 0, 5);
    for (const auto& spec : {metal(), marker}) expect_round_trips<LayerSpec>(spec, "LayerSpec", spec->description, expect_same);
    // Negative minimum dimensions, which no constructor makes, are written to vxf as absent and
    // read back as 0 from either form.
    expect_round_trips<LayerSpec>(negative, "LayerSpec", "negative", [](const LayerSpec& read, const LayerSpec&) {
        EXPECT_EQ(read.layer, (Layer{4294967295u, 4294967295u}));
        EXPECT_TRUE(read.device_marker);
        EXPECT_EQ(read.min_width, 0);
        EXPECT_EQ(read.min_spacing, 0);
    });
    // A negative length in a vxf record (signed -3 and -4) reads as none as well.
    ErrorHandler errors;
    const std::string body = byte(0x0C) + varint(1) + varint(0) + varint(0) + std::string(4, '\0') + byte(0) +
                             varint(7) + varint(9);
    auto read = raw_round_trip<LayerSpec>(StoreType::LayerSpec, current_version, body, "LayerSpec", errors);
    ASSERT_TRUE(read) << errors.message;
    EXPECT_EQ(read->min_width, 0);
    EXPECT_EQ(read->min_spacing, 0);
}

TEST(LayerSpecRecords, OlderRecordVersions) {
    const std::string fields = varint(3) + varint(1) + varint(4) + "slab" + "\x0A\x14\x1E\x28" + byte(15);
    struct Case {
        uint8_t version;
        std::string body;
        bool conductive;
        bool device_marker;
    };
    // Version 0 has no flags byte; version 1 has the two flags and never lengths (bits 2 and 3 are
    // ignored).
    const Case cases[] = {
        {0, fields, false, false},
        {1, byte(0x0F) + fields, true, true},
        {1, byte(0x02) + fields, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.version));
        ErrorHandler errors;
        auto read = raw_round_trip<LayerSpec>(StoreType::LayerSpec, c.version, c.body, "LayerSpec", errors);
        ASSERT_TRUE(read) << errors.message;
        EXPECT_TRUE(*read == LayerSpec({3, 1}, "slab", {10, 20, 30, 40}, LayerPattern::dense_dots, c.conductive,
                                       c.device_marker));
        // Written again, the record has the current version.
        auto bytes = memory();
        {
            VxfStream stream(bytes, VxfStream::write_mode, errors);
            stream.write_object(read, true, errors);
            stream.close(errors);
        }
        VxfStream stream(memory_reader(bytes->str()), errors);
        EXPECT_EQ(stream.stored_version(uint8_t(StoreType::LayerSpec)), current_version);
    }
    // A newer version is refused by the header check.
    ErrorHandler errors;
    EXPECT_EQ(raw_round_trip<LayerSpec>(StoreType::LayerSpec, 3, byte(0) + fields, "LayerSpec", errors), nullptr);
    EXPECT_EQ(errors.message, "Expected type 'LayerSpec <= 2' , found 'LayerSpec == 3'.");
}

TEST(LayerSpecRecords, PatternBeyondTheTable) {
    ErrorHandler errors;
    const std::string body = byte(0) + varint(1) + varint(0) + varint(0) + std::string(4, '\0') + byte(40);
    auto read = raw_round_trip<LayerSpec>(StoreType::LayerSpec, current_version, body, "LayerSpec", errors);
    ASSERT_TRUE(read) << errors.message;
    // Solid, as the JSON form reads any pattern it does not know.
    EXPECT_EQ(read->pattern, LayerPattern::solid);
    Store store(errors);
    EXPECT_EQ(Record<LayerSpec>::to_json(store, read, errors)["pattern"], "solid");
}

TEST(LayerSpecRecords, JsonObject) {
    ErrorHandler errors;
    Store store(errors);
    auto spec = metal();
    spec->properties.reset();
    EXPECT_EQ(json_compact(Record<LayerSpec>::to_json(store, spec, errors)),
              R"({"color":[184,161,139,24],"conductive":1,"description":"Metal é \"top\"","device_marker":0,)"
              R"("layer":[5,1],"min_spacing":100000,"min_width":200000,"pattern":"\\","properties":null,)"
              R"("type":7,"type_version":"0.0"})");
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(LayerSpecRecords, JsonReading) {
    const nlohmann::json base = nlohmann::json::parse(
        R"({"type":7,"type_version":"0.0","layer":[2,0],"description":"Core","color":[109,181,221,24],)"
        R"("pattern":"/","conductive":0,"device_marker":1,"min_width":5,"min_spacing":6,"properties":null})");
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    json_reading::expect_cases<LayerSpec>(base, {
        {{}, loads, "", [](const LayerSpec& s) {
             EXPECT_TRUE(s == LayerSpec({2, 0}, "Core", {109, 181, 221, 24}, LayerPattern::slash, false, true, 5, 6));
         }},
        // Optional members.
        {{{"conductive", ""}, {"device_marker", ""}, {"min_width", ""}, {"min_spacing", ""}}, loads, "",
         [](const LayerSpec& s) {
             EXPECT_FALSE(s.device_marker);
             EXPECT_EQ(s.min_width, 0);
             EXPECT_EQ(s.min_spacing, 0);
         }},
        {{{"conductive", "true"}}, throws, "Expected integer 0 or 1.", nullptr},
        {{{"device_marker", "2"}}, throws, "Expected integer 0 or 1.", nullptr},
        // Unknown patterns are solid, numbers included.
        {{{"pattern", R"("dots")"}}, loads, "", [](const LayerSpec& s) { EXPECT_EQ(s.pattern, LayerPattern::solid); }},
        {{{"pattern", "14"}}, loads, "", [](const LayerSpec& s) { EXPECT_EQ(s.pattern, LayerPattern::solid); }},
        {{{"pattern", R"(":")"}}, loads, "", [](const LayerSpec& s) { EXPECT_EQ(s.pattern, LayerPattern::dense_dots); }},
        // Numbers and booleans make layers and colour bytes; fractions are truncated; colour bytes keep
        // their low 8 bits, layer numbers outside 32 bits are refused.
        {{{"layer", "[true, 2.9]"}, {"color", "[1.9, -1, 256, false]"}}, loads, "", [](const LayerSpec& s) {
             EXPECT_EQ(s.layer, (Layer{1, 2}));
             EXPECT_EQ(s.color, (Color{1, 255, 0, 0}));
         }},
        {{{"layer", "[4294967296, 0]"}}, throws, "Number out of the 32-bit unsigned range.", nullptr},
        {{{"layer", "[1, -1]"}}, throws, "Number out of the 32-bit unsigned range.", nullptr},
        // A negative minimum is none, as the vxf writer stores one.
        {{{"min_width", "-2.5"}}, loads, "", [](const LayerSpec& s) { EXPECT_EQ(s.min_width, 0); }},
        {{{"min_spacing", "-7"}}, loads, "", [](const LayerSpec& s) { EXPECT_EQ(s.min_spacing, 0); }},
        {{{"min_width", R"("5")"}}, throws, "Expected a number, found string.", nullptr},
        {{{"min_spacing", "false"}}, throws, "Expected a number, found boolean.", nullptr},
        {{{"description", "3"}}, throws, "[json.exception.type_error.302] type must be string, but is number", nullptr},
        {{{"color", "[1, 2, 3]"}}, throws, "[json.exception.out_of_range.401] array index 3 is out of range", nullptr},
        {{{"layer", R"(["1", 0])"}}, throws, "[json.exception.type_error.302] type must be number, but is string", nullptr},
        {{{"layer", ""}}, throws, "[json.exception.out_of_range.403] key 'layer' not found", nullptr},
        {{{"pattern", ""}}, throws, "[json.exception.out_of_range.403] key 'pattern' not found", nullptr},
        {{{"properties", ""}}, throws, "member 'properties' is missing", nullptr},
        {{{"type", "8"}}, reported, "Expected type 'LayerSpec', found 'MaskSpec'.", nullptr},
        // A number that is no store type is refused rather than cut to another kind's.
        {{{"type", "263.5"}}, throws, "member 'type': store type 263.5 is not a whole number from 0 to 255", nullptr},
        {{{"type", "263"}}, throws, "member 'type': store type 263 is not a whole number from 0 to 255", nullptr},
        {{{"type", "-249"}}, throws, "member 'type': store type -249 is not a whole number from 0 to 255", nullptr},
        {{{"type", R"("7")"}}, throws, "", nullptr},
    });
    ErrorHandler errors;
    Store store(errors);
    EXPECT_THROW(Record<LayerSpec>::from_json(nlohmann::json::array({7}), store, errors), JsonDataError);
}

TEST(LayerSpecRecords, DamagedData) {
    // Whatever loads has a description taken from the stream's bytes, which are few.
    expect_damage_fails_cleanly<LayerSpec>(metal(), "LayerSpec", StoreType::LayerSpec, [](const LayerSpec& s) {
        EXPECT_LT(s.description.size(), 256u);
    }, current_version);
    // A description length far beyond the data is refused before anything is allocated.
    ErrorHandler errors;
    const std::string body = byte(0) + varint(1) + varint(0) + varint(0xFFFFFFF0ull) + "xy";
    EXPECT_EQ(raw_round_trip<LayerSpec>(StoreType::LayerSpec, current_version, body, "LayerSpec", errors), nullptr);
    EXPECT_EQ(errors.message, vxf_messages::count_too_large);
}

}  // namespace
}  // namespace tessel::test_layer_spec_records
