// Rectangle records: exact vxf payloads and JSON objects, round trips through a real VxfStream and
// Store and through the structure dispatch, JSON reading rules, and damaged vxf data that either
// loads or reports an error.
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
#include "layout/circle.hpp"
#include "core/properties.hpp"
#include "layout/rectangle.hpp"
#include "layout/structure_equality.hpp"
#include "json_reading_cases.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_rectangle_records {
namespace {

using namespace record_helpers;

// Checks that a Rectangle survives writing and reading in the vxf and JSON forms, directly and
// where any Structure is accepted. The helper below builds the samples, and expect_same compares a
// loaded rectangle with its source down to the bits of the rotation. Further tests pin the exact
// bytes and JSON text, then feed edited objects, foreign or newer records and damaged streams to
// the readers. Errors travel through an ErrorHandler, and a fresh one is used where an earlier
// failure would blur the next check.
std::shared_ptr<Rectangle> rectangle(Vector2i center, Vector2i size, double rotation) {
    return std::make_shared<Rectangle>(center, size, rotation);
}

// Since the rotation is compared bit by bit, -0.0 and 0.0 count as different here. The writer
// stores both as "no rotation", so a sample with -0.0 would fail this check after a round trip.
void expect_same(const Rectangle& read, const Rectangle& original) {
    EXPECT_TRUE(structures_equal(read, original));
    // The rotation is stored, not merely equal modulo 180.
    EXPECT_EQ(std::bit_cast<uint64_t>(read.rotation()), std::bit_cast<uint64_t>(original.rotation()));
    expect_same_properties(read, original);
}

TEST(RectangleRecords, ExactPayloads) {
    // The fixed part of the body: centre x and y, then the two sizes, each a signed varint. What
    // follows is one flag byte and, if it is not 0, the rotation as a double.
    const std::string fields = signed_varint(100) + signed_varint(-50) + signed_varint(300) + signed_varint(7);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double rotation;
        std::string payload;
    } cases[] = {
        {0.0, fields + byte(0)},
        {-0.0, fields + byte(0)},  // compares equal to 0.0
        {45.0, fields + byte(1) + doubles({45.0})},
        {nan, fields + byte(1) + doubles({nan})},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        // NaN differs from 0.0 in a comparison, so it takes the path with flag 1 and its double is
        // stored. The comparison is between byte strings, which is why a NaN can match itself
        // here.
        EXPECT_EQ(exact_body(rectangle(v(100, -50), v(300, 7), c.rotation), errors), c.payload) << c.rotation;
        EXPECT_EQ(errors.level, 0);
    }
}

// A rotation that is not finite is written (the writers take what they are given), but neither
// reader builds such a rectangle: the constructor refuses one.
TEST(RectangleRecords, RotationsThatAreNotFiniteAreRefused) {
    for (const double rotation : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(rotation);
        const auto original = rectangle(v(0, 0), v(100, 100), rotation);
        ErrorHandler vxf_errors;
        EXPECT_FALSE(vxf_round_trip<Rectangle>(original, "Rectangle", vxf_errors));
        EXPECT_EQ(vxf_errors.message, "Invalid or corrupted vxf data: a rectangle rotation is not finite.");
        // A separate handler keeps the vxf failure above from being taken for the result of the
        // Store.
        ErrorHandler store_errors;
        EXPECT_FALSE(store_round_trip<Rectangle>(original, "Rectangle", store_errors));
        EXPECT_EQ(store_errors.message,
                  "Invalid or corrupted JSON data in 'Rectangle': member 'rotation': not a finite number");
    }
}

TEST(RectangleRecords, RoundTripsThroughBothForms) {
    auto with_properties = rectangle(v(-1500, 2500), v(3000, 1000), 33.3);
    BaseType::add_gds_property(with_properties->properties, 7, "seven");
    // The samples sit at the edges: a size of zero, coordinates at the ends of the integer range,
    // and a rotation of -1e-300 that is tiny but not zero and so must be stored. The 270 must not
    // come back as 90, although the two are equal modulo 180.
    const std::shared_ptr<Rectangle> rectangles[] = {
        rectangle(v(0, 0), v(0, 0), 0),
        with_properties,
        rectangle(v(int64_min, int64_max), v(int64_max, 0), -1e-300),
        rectangle(v(7, -7), v(1, 3), 270),
    };
    for (const auto& original : rectangles)
        expect_round_trips<Rectangle>(original, "Rectangle", original->to_string(true), expect_same);
}

TEST(RectangleRecords, StructureDispatch) {
    const auto original = rectangle(v(100, 200), v(300, 400), 12);
    ErrorHandler errors;
    // vxf: a record read where any structure may stand.
    const auto read = read_stream<Structure>(write_stream<Rectangle>({original}, errors), "Structure", errors);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(read[0]) << errors.message;
    // This has to stop the test on a wrong kind, because the static_cast that follows does not
    // check what it is given.
    ASSERT_EQ(read[0]->structure_kind(), StructureKind::Rectangle);
    expect_same(static_cast<const Rectangle&>(*read[0]), *original);
    // JSON: the writer by structure kind, the reader by "type".
    Store store(errors);
    // Writing through Structure must give the same object as writing through Rectangle, "type"
    // included, since that member is what leads the reader back to the right kind.
    const nlohmann::json value = Record<Structure>::to_json(store, original, errors);
    EXPECT_EQ(value, Record<Rectangle>::to_json(store, original, errors));
    const auto back = Record<Structure>::from_json(value, store, errors);
    ASSERT_TRUE(back);
    expect_same(static_cast<const Rectangle&>(*back), *original);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(RectangleRecords, JsonObject) {
    ErrorHandler errors;
    Store store(errors);
    // The rotation stays a floating-point number, 45.0, while centre and size are integers.
    // Comparing the whole text also pins the member names.
    EXPECT_EQ(json_compact(Record<Rectangle>::to_json(store, rectangle(v(100, -50), v(300, 7), 45), errors)),
              R"({"center":[100,-50],"properties":null,"rotation":45.0,"size":[300,7],"type":12,"type_version":"0.0"})");
    EXPECT_EQ(errors.level, 0);
}

TEST(RectangleRecords, JsonReading) {
    ErrorHandler unused;
    Store store(unused);
    // The base object comes from the writer itself, so the case that replaces nothing also shows
    // that the reader accepts the writer's own output.
    const nlohmann::json base = Record<Rectangle>::to_json(store, rectangle(v(100, -50), v(300, 7), 45), unused);
    using json_reading::Case;
    json_reading::expect_cases<Rectangle>(base, {
        {{}, json_reading::loads, "", [](const Rectangle& r) { EXPECT_EQ(r.rotation(), 45); }},
        {{{"type", "12.0"}, {"type_version", ""}}, json_reading::loads, "", nullptr},
        {{{"type", "12.9"}}, json_reading::throws, "member 'type': store type 12.9 is not a whole number from 0 to 255",
         nullptr},
        {{{"size", "[-300, 7.9, 5]"}, {"center", "[1.5e3, -2.7]"}}, json_reading::loads, "",
         [](const Rectangle& r) {
             // From [-300, 7.9, 5] the reader takes the magnitude of -300, cuts 7.9 to 7 and
             // ignores the third number.
             EXPECT_EQ(r.size(), v(300, 7));
             // 1.5e3 is a whole number despite its notation, and -2.7 is cut towards zero to -2,
             // not rounded down to -3. The centre keeps its sign, unlike the size.
             EXPECT_EQ(r.center(), v(1500, -2));
         }},
        {{{"type", "14"}}, json_reading::reported, "Expected type 'Rectangle', found 'Polygon'.", nullptr},
        {{{"type", "200"}}, json_reading::reported, "Expected type 'Rectangle', found ''.", nullptr},
        {{{"properties", R"({"type": 12})"}}, json_reading::reported, "Expected type 'Properties', found 'Rectangle'.",
         nullptr},
        {{{"center", "[1]"}}, json_reading::throws,
         "member 'center': [json.exception.out_of_range.401] array index 1 is out of range", nullptr},
        {{{"size", "[1e30, 0]"}}, json_reading::throws, "member 'size': Number out of the 64-bit integer range.",
         nullptr},
        {{{"rotation", "\"45\""}}, json_reading::throws, "", nullptr},
        {{{"center", "{}"}}, json_reading::throws, "", nullptr},
        {{{"properties", ""}}, json_reading::throws, "member 'properties' is missing", nullptr},
        {{{"rotation", "\"NaN\""}}, json_reading::throws, "member 'rotation': not a finite number", nullptr},
        {{{"type", "\"12\""}}, json_reading::throws, "", nullptr},
    });
}

TEST(RectangleRecords, RefusedRecords) {
    ErrorHandler errors;
    // The empty body shows that the kind is compared before any field is read: the message speaks
    // of the type, not of data that ends too soon.
    EXPECT_EQ(raw_round_trip<Rectangle>(StoreType::Circle, 0, "", "Rectangle", errors), nullptr);
    EXPECT_EQ(errors.message, "Expected type 'Rectangle <= 0' , found 'Circle == 0'.");
    ErrorHandler newer;
    // Five zero bytes are a complete version 0 body, four zero fields and flag 0, so only the
    // version can be the reason for refusing it.
    EXPECT_EQ(raw_round_trip<Rectangle>(StoreType::Rectangle, 1, std::string(5, '\0'), "Rectangle", newer), nullptr);
    EXPECT_TRUE(newer.has_error());
    // Any flag byte other than 0 announces a rotation.
    ErrorHandler flagged;
    // The byte 0x80 has its lowest bit clear, so a reader that tested that bit alone would miss
    // the rotation of -12.5.
    auto read = raw_round_trip<Rectangle>(StoreType::Rectangle, 0,
                                          std::string(4, '\0') + byte(0x80) + doubles({-12.5}), "Rectangle", flagged);
    ASSERT_TRUE(read) << flagged.message;
    EXPECT_EQ(read->rotation(), -12.5);
}

TEST(RectangleRecords, DamagedDataFailsCleanly) {
    auto original = rectangle(v(-1500, 2500), v(3000, 1000), 33.3);
    // With a property and a rotation that is not zero, the sweep also reaches the properties
    // record and the optional double.
    BaseType::add_gds_property(original->properties, 7, "seven");
    expect_damage_fails_cleanly<Rectangle>(original, "Rectangle", StoreType::Rectangle, [](const Rectangle& read) {
        // A changed byte may flip the sign of a stored size, yet a rectangle that loads must still
        // have sizes of 0 or more.
        EXPECT_GE(read.size()[0], 0);
        EXPECT_GE(read.size()[1], 0);
        // Whatever loaded is usable: every query answers or reports, none misbehaves.
        ErrorHandler use;
        // Damaged coordinates can be huge, so these calls may report an error. `use` takes the
        // reports and is not examined: the point is that each call returns.
        read.area(use);
        read.perimeter(use);
        read.bounds(use);
        read.line_intervals(0, 0, use);
        read.to_svg("", false, use);
        (void)read.to_string(true);
    });
}

}  // namespace
}  // namespace tessel::test_rectangle_records
