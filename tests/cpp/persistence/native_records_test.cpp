// Native value records: the three JSON keys, round trips through a real VxfStream and Store that drop
// the value's properties, the type and version checks, and failures of the held value's own form.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "../support/codec_guard.hpp"
#include "core/error_handler.hpp"
#include "core/native.hpp"
#include "core/properties.hpp"
#include "json_reading_cases.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_native_records {
namespace {

using namespace record_helpers;

// Holds a text.
class TextNative : public Native {
public:
    explicit TextNative(std::string text = {}) : text(std::move(text)) {}

    // Builds a new native from the argument and leaves the receiver as it was, so it serves as a
    // factory for values of the same class.
    std::shared_ptr<Native> from_string(const std::string& value) const override {
        return std::make_shared<TextNative>(value);
    }

    std::string text;
};

// The vxf form of a text native is the text, its JSON form the JSON string. The text "fail" has no
// stored form, and the codec makes no value from a stored "refuse".
class TextNativeCodec : public NativeCodec {
public:
    // The cast to a reference throws std::bad_cast for a native of another class instead of giving
    // null. For the text "fail" the left side of the && ends the expression, so false is returned
    // before a byte reaches the stream.
    bool write_vxf_data(const Native& native, std::ostream& out, VxfStream&, ErrorHandler&) const override {
        const std::string& text = dynamic_cast<const TextNative&>(native).text;
        return text != "fail" && write_vxf_string(out, text);
    }
    std::shared_ptr<Native> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const override {
        std::string value;
        if (!stream.read_text(value, errors)) return nullptr;
        return std::make_shared<TextNative>(value);
    }
    // The output is assigned after the "fail" check, so a refused value leaves it as the caller
    // passed it.
    bool write_json_data(const Native& native, nlohmann::json& out, Store&, ErrorHandler&) const override {
        const std::string& text = dynamic_cast<const TextNative&>(native).text;
        if (text == "fail") return false;
        out = text;
        return true;
    }
    // The comparison holds for a JSON string with exactly that text. A value that is not a string
    // passes it, and get then throws a type error instead of returning null.
    std::shared_ptr<Native> read_json_data(const nlohmann::json& value, Store&, ErrorHandler&) const override {
        if (value == "refuse") return nullptr;
        return std::make_shared<TextNative>(value.get<std::string>());
    }
};

// GoogleTest builds a new fixture for each test, so the text codec is put in place again before
// each body runs.
class NativeRecords : public testing::Test {
protected:
    // Members are constructed before the constructor body, so the guard already exists when the
    // shared codec entry is replaced. Moving the assignment into an earlier initializer would lose
    // that order.
    NativeRecords() { object_codecs.native = std::make_shared<TextNativeCodec>(); }
    test_support::CodecGuard guard;
};

TEST_F(NativeRecords, RoundTripsWithoutProperties) {
    auto value = std::make_shared<TextNative>("held");
    // The property sits on the value itself, so the null properties expected after reading show
    // that the record left it out, not that there was none to write.
    BaseType::add_gds_property(value->properties, 1, "dropped");
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "JSON" : "vxf");
        ErrorHandler errors;
        auto read = json ? store_round_trip<Native>(value, "Native", errors)
                         : vxf_round_trip<Native, Native>(value, "Native", errors);
        ASSERT_TRUE(read) << errors.message;
        EXPECT_EQ(errors.level, 0) << errors.message;
        EXPECT_EQ(dynamic_cast<TextNative&>(*read).text, "held");
        EXPECT_EQ(read->properties, nullptr);
    }
}

// The parsed object is compared whole, so a fourth key, such as one for the property set here,
// would fail the test. Key order plays no part in the comparison.
TEST_F(NativeRecords, JsonHasThreeKeys) {
    ErrorHandler errors;
    Store store(errors);
    auto value = std::make_shared<TextNative>("v");
    BaseType::add_gds_property(value->properties, 1, "not written");
    EXPECT_EQ(Record<Native>::to_json(store, value, errors),
              nlohmann::json::parse(R"({"data": "v", "type": 5, "type_version": "0.0"})"));
    // A codec that returns false turns the whole record into JSON null, not into an object with
    // empty data, and the reason is left in the error handler.
    EXPECT_TRUE(Record<Native>::to_json(store, std::make_shared<TextNative>("fail"), errors).is_null());
    EXPECT_EQ(errors.message, "Error in native object serialization.");
}

TEST_F(NativeRecords, JsonReading) {
    const nlohmann::json base = nlohmann::json::parse(R"({"data": "v", "type": 5, "type_version": "0.0"})");
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    // Each case replaces members of the base with the given JSON text, and an empty text takes the
    // member out. The number 5.0 is accepted as type 5 while the string "5" throws, a missing
    // version loads, and a type number without a name is reported with an empty one.
    json_reading::expect_cases<Native>(base, {
        {{{"type", "5.0"}}, loads, "", [](const Native& n) { EXPECT_EQ(dynamic_cast<const TextNative&>(n).text, "v"); }},
        {{{"type_version", ""}}, loads, "", nullptr},
        {{{"type", "24"}}, reported, "Expected type 'Native', found 'Model'.", nullptr},
        {{{"type", "200"}}, reported, "Expected type 'Native', found ''.", nullptr},
        {{{"data", R"("refuse")"}}, reported, "Error in native object deserialization.", nullptr},
        {{{"data", ""}}, throws, "member 'data' is missing", nullptr},
        {{{"type", R"("5")"}}, throws, "", nullptr},
    });
}

TEST_F(NativeRecords, VxfVersionAboveZeroIsRefused) {
    ErrorHandler errors;
    // The body is a count of 1 and one character, and the header carries version 1. The expected
    // message is about the version, not about the data.
    EXPECT_EQ(raw_round_trip<Native>(StoreType::Native, 1, varint(1) + "v", "Native", errors), nullptr);
    EXPECT_EQ(errors.message, "Expected type 'Native <= 0' , found 'Native == 1'.");
}

}  // namespace
}  // namespace tessel::test_native_records
