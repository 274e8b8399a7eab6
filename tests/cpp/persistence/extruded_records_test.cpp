// Extruded records: the field encodings, vxf and JSON round trips through a real VxfStream and
// Store (a face shared by two solids stays shared), the JSON reading rules, axis codes out of range
// refused, and damaged data that either loads or reports an error.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../geometry/kernel_test_support.hpp"
#include "../layout/solid_test_support.hpp"
#include "layout/polygon.hpp"
#include "core/properties.hpp"
#include "persistence/vxf_primitives.hpp"
#include "layout/constructive_solid.hpp"
#include "layout/extruded.hpp"
#include "layout/polyhedron.hpp"
#include "layout/structure3d_equality.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_extruded_records {
namespace {

using nlohmann::json;
using namespace record_helpers;
using namespace solid_test;
using kernel_test::box;

// Builds a fresh face, medium and solid per call, so a test can edit one sample without touching
// another. Bounds are negative as well as positive, which puts both signs through the encoders,
// and the "slab" property gives the property comparison something to find.
std::shared_ptr<Extruded> sample(int32_t axis = 0) {
    auto face = std::make_shared<Polygon>(box(0, 0, 200000, 100000));
    auto e = std::make_shared<Extruded>(medium("Si3N4"), face, Vector2i{{-500, 1500000}}, Vector2i{{-300, 200}}, axis);
    BaseType::add_gds_property(e->properties, 17, "slab");
    return e;
}

// Properties get their own check next to the structural comparison, so a reader that dropped them
// fails here whatever structures3d_equal covers.
void expect_same(const Extruded& read, const Extruded& original) {
    EXPECT_TRUE(structures3d_equal(read, original));
    expect_same_properties(read, original);
}

// The magnitude is shifted left by one and the sign goes into bit 0: 1 gives 2, -1 gives 3, -63
// gives 2 * 63 + 1 = 127, the last value that fits one byte. For -64 the raw value is 129: the
// first byte holds the low seven bits, 1, plus the continuation bit, and the second byte counts
// from one, so its 0 adds 128.
TEST(ExtrudedRecords, SignedVarintsPutTheSignInBitZero) {
    struct Case {
        int64_t value;
        std::string bytes;
    };
    const Case cases[] = {{0, std::string(1, '\0')},        {1, "\x02"}, {-1, "\x03"}, {63, "\x7E"}, {-63, "\x7F"},
                          {-64, std::string("\x81\x00", 2)}};
    for (const Case& c : cases) EXPECT_EQ(signed_varint(c.value), c.bytes) << c.value;
    // Nine bytes of 0xFF decode to the sign bit plus the magnitude 2^63 - 1, so the result is one
    // above the smallest int64_t.
    test_support::BytesReader nine(std::string(9, '\xFF'));
    EXPECT_EQ(read_signed_varint(nine), -9223372036854775807);
}

// Only the end of the content is compared, because the medium and face data come before these
// fields. After them come the two limits, the two dilations and the axis. The axis is a plain
// byte: axis 1 ends the record with 0x01, where a signed varint would have written 0x02.
TEST(ExtrudedRecords, FieldsInOrder) {
    const MediumPrototype prototype;
    ErrorHandler errors;
    const auto e = sample(1);
    const std::string bytes = to_vxf_bytes(e, false, errors);
    const std::string tail =
        signed_varint(-500) + signed_varint(1500000) + signed_varint(-300) + signed_varint(200) + "\x01";
    // Without this stop, a shorter result would wrap the unsigned subtraction below and make
    // substr throw.
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

TEST(ExtrudedRecords, RoundTrips) {
    const MediumPrototype prototype;
    for (int32_t axis : {0, 1, 2})
        expect_round_trips<Extruded>(sample(axis), "Extruded", "axis " + std::to_string(axis), expect_same);
    // Two solids on one face: vxf keeps one face record, so the face comes back shared.
    const auto first = sample();
    // Same medium and face pointers as the first solid, but other limits, dilations and axis, so
    // the operands remain two distinct solids that have just those two parts in common.
    const auto second = std::make_shared<Extruded>(first->medium, first->face, Vector2i{{0, 1}}, Vector2i{{0, 0}}, 2);
    const auto pair =
        std::make_shared<ConstructiveSolid>(OperandSet{first, second}, OperandSet{}, boolean_union, first->medium);
    ErrorHandler errors;
    auto read = vxf_round_trip<ConstructiveSolid>(pair, "ConstructiveSolid", errors);
    ASSERT_TRUE(read) << errors.message;
    // Must hold before the iterators below are used, since stepping to a second operand needs two
    // of them.
    ASSERT_EQ(read->operand1().size(), 2u);
    // The cast is unchecked and relies on both operands having been written as Extruded. Which of
    // the two comes first does not matter, as the checks below are symmetric.
    const auto a = std::static_pointer_cast<Extruded>(*read->operand1().begin());
    const auto b = std::static_pointer_cast<Extruded>(*std::next(read->operand1().begin()));
    // Comparing shared pointers compares addresses, so two equal but separate copies of the face
    // would fail here.
    EXPECT_EQ(a->face, b->face);
    EXPECT_EQ(a->medium, b->medium);
}

TEST(ExtrudedRecords, JsonReadingRules) {
    const MediumPrototype prototype;
    ErrorHandler errors;
    Store store(errors);
    const auto original = sample(2);
    // Serves as the sound base object: the cases below copy it and change one part, so a failure
    // can be traced to that change.
    const json object = Record<Extruded>::to_json(store, original, errors);
    EXPECT_EQ(object.at("axis"), "z");
    EXPECT_EQ(object.at("limits"), json::parse("[-500, 1500000]"));
    EXPECT_EQ(object.at("dilations"), json::parse("[-300, 200]"));
    EXPECT_EQ(object.at("face").at("type"), 14);
    EXPECT_EQ(object.at("type"), 17);
    auto back = Record<Extruded>::from_json(object, store, errors);
    ASSERT_TRUE(back) << errors.message;
    expect_same(*back, *original);

    // One edit of the base object and the values the reader must produce from it. The axis is held
    // as json so that a case can also give it a type other than text.
    struct Case {
        const char* name;
        json axis;
        json limits;
        json dilations;
        int32_t expected_axis;
        Vector2i expected_limits;
        Vector2i expected_dilations;
    };
    const Case cases[] = {
        {"capital letter", "Y", {1, 2}, {3, 4}, 0, {{1, 2}}, {{3, 4}}},
        {"a number", 2, {1, 2}, {3, 4}, 0, {{1, 2}}, {{3, 4}}},
        {"y with extra elements", "y", {1, 2, 3}, {3, 4, 5}, 1, {{1, 2}}, {{3, 4}}},
        {"fractions truncated", "z", {1.9, -1.9}, {-0.5, 7.99}, 2, {{1, -1}}, {{0, 7}}},
    };
    // An axis other than the lower-case names reads as 0, even the number 2, which is the code for
    // "z". Elements after the second are ignored, and fractions are cut toward zero: -1.9 gives -1
    // and -0.5 gives 0, where rounding down would give -2 and -1.
    for (const Case& c : cases) {
        json value = object;
        value["axis"] = c.axis;
        value["limits"] = c.limits;
        value["dilations"] = c.dilations;
        auto read = Record<Extruded>::from_json(value, store, errors);
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->axis(), c.expected_axis) << c.name;
        EXPECT_EQ(read->limits, c.expected_limits) << c.name;
        EXPECT_EQ(read->dilations, c.expected_dilations) << c.name;
    }
    // The same handler went through the reads above, so level 0 shows that the axis fallback, the
    // ignored elements and the truncation are silent.
    EXPECT_EQ(errors.level, 0) << errors.message;

    // A missing member raises an exception instead of a message in the handler, so callers of
    // from_json have to deal with both kinds of failure.
    for (const char* key : {"limits", "dilations", "face", "medium", "axis", "properties"}) {
        json missing = object;
        missing.erase(key);
        ErrorHandler e;
        EXPECT_ANY_THROW(Record<Extruded>::from_json(missing, store, e)) << key;
    }
    json short_limits = object;
    // The braces make a one-element array, [1], so the upper limit is absent; extra elements are
    // tolerated above, but too few are not.
    short_limits["limits"] = {1};
    EXPECT_ANY_THROW(Record<Extruded>::from_json(short_limits, store, errors));
    json wrong_face = object;
    // Only the type code of the nested face changes. The mismatch is reported through the handler
    // with a null result, not thrown.
    wrong_face["face"]["type"] = 16;
    ErrorHandler face_errors;
    EXPECT_FALSE(Record<Extruded>::from_json(wrong_face, store, face_errors));
    EXPECT_EQ(face_errors.message, "Expected structure type, found 'Polyhedron'.");
    ErrorHandler wrong;
    // The object holds nothing but its type, yet no exception about absent members appears: the
    // type is checked before the members are read.
    EXPECT_FALSE(Record<Extruded>::from_json(json::parse(R"({"type": 18})"), store, wrong));
    EXPECT_EQ(wrong.message, "Expected type 'Extruded', found 'ConstructiveSolid'.");
}

TEST(ExtrudedRecords, AxisCodesOutOfRangeAreRefused) {
    const MediumPrototype prototype;
    // 3 is the first code past the valid 0 to 2, and 0xFF would be -1 if the byte were taken as
    // signed, so a check of the upper bound alone on a signed value would let it through.
    for (uint8_t axis : {3, 0x7F, 0xFF}) {
        ErrorHandler errors;
        auto bytes = memory();
        {
            VxfStream stream(bytes, VxfStream::write_mode, errors);
            // The medium and face are written first because the hand-made body has to contain the
            // locations these calls return.
            const uint64_t m = stream.write_object(medium(), false, errors);
            const uint64_t f = stream.write_object(std::make_shared<Polygon>(box(0, 0, 100, 100)), false, errors);
            // Field order has to match the real record: medium location, face location, two
            // limits, two dilations, axis. Everything before the axis is valid, which leaves the
            // axis as the sole reason for refusal.
            const std::string body = varint(m) + varint(f) + signed_varint(0) + signed_varint(1) + signed_varint(0) +
                                     signed_varint(0) + byte(axis);
            // This call alone passes true, and read_stream later returns one entry although three
            // records were written.
            stream.write_object(std::make_shared<RawRecord>(StoreType::Extruded, 0, body), true, errors);
            stream.close(errors);
        }
        // Shows that writing went well, so a failure after this point comes from the reader.
        ASSERT_EQ(errors.level, 0) << errors.message;
        ErrorHandler refused;
        const auto read = read_stream<Extruded>(bytes->str(), "Extruded", refused);
        // A refused record keeps its place in the result as a null entry.
        ASSERT_EQ(read.size(), 1u);
        EXPECT_FALSE(read[0]) << int(axis);
        EXPECT_NE(refused.message.find("axis"), std::string::npos) << refused.message;
    }
}

// Only transient solids lack a medium or a face; storing one is reported instead of writing what
// no reader could load.
TEST(ExtrudedRecords, MissingPartsAreReportedWhenStored) {
    // Two separate samples are needed because each loses a different part. The polyhedron and the
    // constructive solid are also empty, but the message expected for them names the medium.
    const MediumPrototype prototype;
    auto faceless = sample();
    faceless->face.reset();
    auto bare = sample();
    bare->medium.reset();
    struct Case {
        std::shared_ptr<Structure3D> solid;
        const char* message;
    };
    const Case cases[] = {
        {faceless, "Unable to store 'Extruded': the solid has no face."},
        {bare, "Unable to store 'Extruded': the solid has no medium."},
        {std::make_shared<Polyhedron>(nullptr, std::vector<Vector3i>{}, std::vector<TriangleIndices>{}),
         "Unable to store 'Polyhedron': the solid has no medium."},
        {std::make_shared<ConstructiveSolid>(OperandSet{}, OperandSet{}, boolean_union, nullptr),
         "Unable to store 'ConstructiveSolid': the solid has no medium."},
    };
    // Both writers must give the same message. Separate handlers keep the JSON check from passing
    // on text left by the vxf write.
    for (const Case& c : cases) {
        ErrorHandler vxf_errors;
        write_stream<Structure3D>({c.solid}, vxf_errors);
        EXPECT_EQ(vxf_errors.message, c.message);
        ErrorHandler json_errors;
        EXPECT_FALSE(store_round_trip(c.solid, "Structure3D", json_errors));
        EXPECT_EQ(json_errors.message, c.message);
    }
}

TEST(ExtrudedRecords, DamagedDataFailsCleanly) {
    const MediumPrototype prototype;
    // The callback states what must hold for a damaged record that still loads: an axis from 0 to
    // 2, and a face and medium that are present. It then calls bounds and both text forms, to show
    // that the object can be used and not merely created.
    expect_damage_fails_cleanly<Extruded>(sample(), "Extruded", StoreType::Extruded, [](const Extruded& e) {
        EXPECT_GE(e.axis(), 0);
        EXPECT_LE(e.axis(), 2);
        EXPECT_TRUE(e.face);
        EXPECT_TRUE(e.medium);
        ErrorHandler use;
        e.bounds(use);
        EXPECT_FALSE(e.to_string(true).empty());
        EXPECT_FALSE(e.to_string(false).empty());
    });
}

}  // namespace
}  // namespace tessel::test_extruded_records
