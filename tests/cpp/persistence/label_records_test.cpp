// Label records: exact vxf payloads and flag bits, texts of any bytes, anchors that are no anchors,
// JSON objects and reading rules, round trips through a real VxfStream and Store, and damaged vxf
// data that either loads or reports an error.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/points.hpp"
#include "layout/label.hpp"
#include "core/properties.hpp"
#include "json_reading_cases.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_label_records {
namespace {

using namespace record_helpers;

// With these defaults the origin, rotation, scaling and reflection are all left out of a vxf
// payload, so a test names just what it wants written.
std::shared_ptr<Label> label(std::string text, Vector2i origin = {}, double rotation = 0, double scaling = 1,
                             LabelAnchor anchor = LabelAnchor::NW, bool reflected = false) {
    return std::make_shared<Label>(std::move(text), origin, rotation, scaling, anchor, reflected);
}

// Rotation is compared by bits as well, which tells -0.0 from 0.0 where == does not.
void expect_same(const Label& read, const Label& original) {
    EXPECT_TRUE(read == original);
    EXPECT_EQ(std::bit_cast<uint64_t>(read.rotation), std::bit_cast<uint64_t>(original.rotation));
    EXPECT_EQ(read.text, original.text);
    expect_same_properties(read, original);
}

// A payload is the flag byte, the text's length and bytes, the optional numbers and the anchor
// byte. Bit 0 adds the origin, bit 1 the rotation and bit 2 the scaling, in that order; bit 3 is
// the reflection and adds no bytes. With everything set the flags are 1 + 2 + 4 + 8 = 15.
TEST(LabelRecords, ExactPayloads) {
    // NaN equals neither 0 nor 1, so neither number counts as a default and both are written:
    // flags 2 + 4 = 6.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::shared_ptr<Label> label;
        std::string payload;
    } cases[] = {
        {"defaults", label("A"), byte(0) + varint(1) + "A" + byte(0)},
        {"origin", label("", v(-1, 64), 0, 1, LabelAnchor::SE), byte(1) + varint(0) + signed_varint(-1) +
                                                                     signed_varint(64) + byte(10)},
        {"rotation", label("ab", {}, 90), byte(2) + varint(2) + "ab" + doubles({90}) + byte(0)},
        {"scaling", label("ab", {}, 0, 0.5, LabelAnchor::O), byte(4) + varint(2) + "ab" + doubles({0.5}) + byte(5)},
        {"reflection", label("ab", {}, 0, 1, LabelAnchor::S, true), byte(8) + varint(2) + "ab" + byte(9)},
        {"everything", label("x", v(3, 0), -0.5, 2, LabelAnchor::W, true),
         byte(15) + varint(1) + "x" + signed_varint(3) + signed_varint(0) + doubles({-0.5, 2}) + byte(4)},
        {"NaN rotation and scaling", label("", {}, nan, nan), byte(6) + varint(0) + doubles({nan, nan}) + byte(0)},
        {"anchor beyond one byte", label("", {}, 0, 1, LabelAnchor(0x107)), byte(0) + varint(0) + byte(7)},
    };
    for (const Case& c : cases) {
        // A new handler for each case keeps an error in one from failing the cases after it.
        ErrorHandler errors;
        EXPECT_EQ(exact_body(c.label, errors), c.payload) << c.name;
        EXPECT_EQ(errors.level, 0) << c.name;
    }
}

TEST(LabelRecords, HandMadeRecords) {
    // Flag bits 4 to 7 are ignored; a byte that is no anchor reads as NW, as in JSON.
    ErrorHandler errors;
    // 0xF8 is 11111000 in binary: of the low four bits only the reflection is set. The data
    // therefore holds no origin, rotation or scaling, and the reader has to fill in (0, 0), 0 and
    // 1.
    auto read = raw_round_trip<Label>(StoreType::Label, 0, byte(0xF8) + varint(1) + "q" + byte(7), "Label", errors);
    ASSERT_TRUE(read) << errors.message;
    EXPECT_TRUE(read->x_reflection);
    EXPECT_EQ(read->origin, v(0, 0));
    EXPECT_EQ(read->rotation, 0);
    EXPECT_EQ(read->scaling, 1);
    EXPECT_EQ(read->anchor, LabelAnchor::NW);
    EXPECT_EQ(read->text, "q");
    ErrorHandler south;
    // Byte 9 is a real anchor, which shows that the NW above came from the value 7 and not from
    // the anchor byte being ignored.
    read = raw_round_trip<Label>(StoreType::Label, 0, byte(0) + varint(0) + byte(9), "Label", south);
    ASSERT_TRUE(read) << south.message;
    EXPECT_EQ(read->anchor, LabelAnchor::S);
    // A text length beyond the data is refused before anything is allocated.
    ErrorHandler refused;
    // The length claims 4294967040 bytes where a single one follows.
    EXPECT_EQ(raw_round_trip<Label>(StoreType::Label, 0, byte(0) + varint(0xFFFFFF00u) + "q", "Label", refused),
              nullptr);
    EXPECT_NE(refused.message.find("Invalid or corrupted"), std::string::npos) << refused.message;
    ErrorHandler wrong;
    // The body is empty, yet the error speaks of the type: the type is checked before the body is
    // read.
    EXPECT_EQ(raw_round_trip<Label>(StoreType::Polygon, 0, "", "Label", wrong), nullptr);
    EXPECT_EQ(wrong.message, "Expected type 'Label <= 0' , found 'Polygon == 0'.");
}

TEST(LabelRecords, RoundTripsThroughBothForms) {
    auto with_properties = label("A&B", v(150000, -250000), 45, 2.5, LabelAnchor::SE, true);
    BaseType::add_gds_property(with_properties->properties, 3, "three");
    // The int64_t limits would not survive a detour through double, which holds 53 significant
    // bits, so this pins integer coordinates in both forms. The middle label sets every optional
    // member and carries a property.
    const std::shared_ptr<Label> labels[] = {
        label(""),
        with_properties,
        label("\xE2\x9C\x93 ok", v(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()), -720,
              1e-300, LabelAnchor::N),
    };
    for (const auto& original : labels)
        expect_round_trips<Label>(original, "Label", original->to_string(true), expect_same);
    // vxf keeps any bytes of a text but NUL.
    const auto binary = label(std::string("\xFF\x80 z", 4), v(1, 1), 0, 1, LabelAnchor::SW);
    ErrorHandler errors;
    // The bytes FF 80 are not valid UTF-8, which JSON text requires, so this label makes the vxf
    // trip alone.
    auto read = vxf_round_trip<Label>(binary, "Label", errors);
    ASSERT_TRUE(read) << errors.message;
    expect_same(*read, *binary);
}

// Rotations and scalings that are not finite (the constructor accepts them) come back from both
// forms with the same bits; JSON holds them as the texts "NaN", "Infinity" and "-Infinity".
TEST(LabelRecords, NumbersThatAreNotFiniteRoundTrip) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double rotation, scaling;
        const char* rotation_json;
        const char* scaling_json;
    } cases[] = {
        {nan, 2, R"("NaN")", "2.0"},
        {0, nan, "0.0", R"("NaN")"},
        {inf, -inf, R"("Infinity")", R"("-Infinity")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation_json + std::string(" ") + c.scaling_json);
        const auto original = label("n", v(1, 2), c.rotation, c.scaling);
        // Neither number may be taken for a default here: a NaN or infinity that was skipped on
        // writing would come back as 0 or 1.
        ErrorHandler errors;
        Store writer(errors);
        const nlohmann::json stored = Record<Label>::to_json(writer, original, errors);
        // A whole double keeps its fraction in the text, as in "2.0", so it reads back as a
        // floating-point number and not as an integer.
        EXPECT_EQ(stored.at("rotation").dump(), c.rotation_json);
        EXPECT_EQ(stored.at("scaling").dump(), c.scaling_json);
        // One handler serves the writer and both trips, so the level check after the loop covers
        // all three.
        for (const bool json : {false, true}) {
            auto read = json ? store_round_trip<Label>(original, "Label", errors)
                             : vxf_round_trip<Label>(original, "Label", errors);
            ASSERT_TRUE(read) << errors.message;
            // Bits are compared because a NaN is unequal to itself. This holds for JSON with the
            // positive quiet NaN used here; "NaN" carries no sign, so a negative one would come
            // back changed.
            EXPECT_EQ(std::bit_cast<uint64_t>(read->rotation), std::bit_cast<uint64_t>(original->rotation));
            EXPECT_EQ(std::bit_cast<uint64_t>(read->scaling), std::bit_cast<uint64_t>(original->scaling));
        }
        EXPECT_EQ(errors.level, 0) << errors.message;
    }
}

// A text holding a NUL is refused by the constructor; neither reader builds one.
TEST(LabelRecords, TextsWithNulAreRefused) {
    // The explicit length matters: from the bare literal the text would be "a", and both readers
    // would load it.
    const auto original = label(std::string("a\0b", 3));
    ErrorHandler vxf_errors;
    EXPECT_FALSE(vxf_round_trip<Label>(original, "Label", vxf_errors));
    EXPECT_EQ(vxf_errors.message, "Invalid or corrupted vxf data: embedded null character.");
    ErrorHandler store_errors;
    EXPECT_FALSE(store_round_trip<Label>(original, "Label", store_errors));
    // The JSON message adds the record's name and the member path to the cause; the vxf message
    // has the cause alone.
    EXPECT_EQ(store_errors.message, "Invalid or corrupted JSON data in 'Label': member 'text': embedded null character");
}

TEST(LabelRecords, JsonObject) {
    ErrorHandler errors;
    Store store(errors);
    // The text is compared whole, so a renamed, added or dropped member fails here. Keys come out
    // sorted because nlohmann::json keeps object members in key order. The origin is written as
    // integers, rotation and scaling as doubles, and the reflection as 0 or 1 instead of a
    // boolean.
    EXPECT_EQ(json_compact(Record<Label>::to_json(store, label("A&B", v(1, -2), 45, 2, LabelAnchor::SE, true), errors)),
              R"({"anchor":"SE","origin":[1,-2],"properties":null,"rotation":45.0,"scaling":2.0,"text":"A&B",)"
              R"("type":19,"type_version":"0.0","x_reflection":1})");
    // A code that is no anchor is written as NW.
    EXPECT_EQ(Record<Label>::to_json(store, label("", {}, 0, 1, LabelAnchor(7)), errors).at("anchor"), "NW");
    EXPECT_EQ(Record<Label>::to_json(store, label(""), errors).at("x_reflection"), 0);
    EXPECT_EQ(errors.level, 0);
}

TEST(LabelRecords, JsonReading) {
    ErrorHandler unused;
    Store store(unused);
    // The base uses anchor E so that a fallback to NW shows up as a change.
    const nlohmann::json base = Record<Label>::to_json(store, label("A", v(1, 2), 30, 2, LabelAnchor::E, false), unused);
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    // A record of another type is reported through the handler with a null result, while a
    // malformed member throws. Origin numbers are cut towards zero and extra ones ignored, so
    // [2.9, -2.9, 7] gives (2, -2). The type may be 19.0, but x_reflection must be a JSON integer,
    // so 1.0 is refused. An unknown anchor loads as NW; a missing one throws. Label is named
    // explicitly because K cannot be deduced from a braced list.
    json_reading::expect_cases<Label>(base, {
        {{}, loads, "", [](const Label& l) { EXPECT_EQ(l.anchor, LabelAnchor::E); }},
        {{{"anchor", "\"XX\""}}, loads, "", [](const Label& l) { EXPECT_EQ(l.anchor, LabelAnchor::NW); }},
        {{{"anchor", "5"}}, loads, "", [](const Label& l) { EXPECT_EQ(l.anchor, LabelAnchor::NW); }},
        {{{"anchor", "\"SW\""}}, loads, "", [](const Label& l) { EXPECT_EQ(l.anchor, LabelAnchor::SW); }},
        {{{"x_reflection", "1"}}, loads, "", [](const Label& l) { EXPECT_TRUE(l.x_reflection); }},
        {{{"origin", "[2.9, -2.9, 7]"}}, loads, "", [](const Label& l) { EXPECT_EQ(l.origin, v(2, -2)); }},
        {{{"type", "19.0"}}, loads, "", nullptr},
        {{{"type", "19.5"}}, throws, "member 'type': store type 19.5 is not a whole number from 0 to 255", nullptr},
        {{{"type", "12"}}, reported, "Expected type 'Label', found 'Rectangle'.", nullptr},
        {{{"properties", R"({"type": 19})"}}, reported, "Expected type 'Properties', found 'Label'.", nullptr},
        {{{"x_reflection", "true"}}, throws, "member 'x_reflection': Expected integer 0 or 1.", nullptr},
        {{{"x_reflection", "2"}}, throws, "member 'x_reflection': Expected integer 0 or 1.", nullptr},
        {{{"x_reflection", "1.0"}}, throws, "member 'x_reflection': Expected integer 0 or 1.", nullptr},
        {{{"text", "5"}}, throws, "", nullptr},
        {{{"origin", "[1]"}}, throws, "member 'origin': [json.exception.out_of_range.401] array index 1 is out of range", nullptr},
        {{{"origin", "7"}}, throws, "", nullptr},
        {{{"scaling", "\"2\""}}, throws, "", nullptr},
        {{{"anchor", ""}}, throws, "member 'anchor' is missing", nullptr},
    });
}

TEST(LabelRecords, DamagedDataFailsCleanly) {
    // Every optional member and a property are present, so damage can land in each part of the
    // record.
    auto original = label("A&B", v(150000, -250000), 45, 2.5, LabelAnchor::SE, true);
    BaseType::add_gds_property(original->properties, 3, "three");
    ErrorHandler errors;
    // The undamaged stream's size serves as the upper bound for texts: the text is just one part
    // of the stream, so a loaded one has to be shorter.
    const std::size_t stream_size = write_stream<Label>({original}, errors).size();
    expect_damage_fails_cleanly<Label>(original, "Label", StoreType::Label, [&](const Label& read) {
        // A damaged length never takes more than the data holds.
        EXPECT_LT(read.text.size(), stream_size);
        (void)read.to_string(true);
        (void)read.to_svg(Layer{1, 2}, false);
        // The check receives a const label, so the changing calls work on a copy. Their results
        // are not compared: damaged numbers may be anything, and the calls just have to complete.
        Label moved = read;
        ErrorHandler use;
        moved.transform(v(10, 10), 30, 2, true, use);
        // The two points differ, so they define a line to mirror across.
        moved.mirror(v(1, 1), v(0, 0), use);
    });
}

}  // namespace
}  // namespace tessel::test_label_records
