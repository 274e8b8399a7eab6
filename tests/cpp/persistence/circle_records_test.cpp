// Circle records: exact vxf payloads and flag bits, JSON objects with all nine members, round trips
// through a real VxfStream and Store and through the structure dispatch, sorting of stored sectors,
// JSON reading rules, and damaged vxf data that either loads or reports an error.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../layout/polygon_test_support.hpp"
#include "../support/points.hpp"
#include "layout/circle.hpp"
#include "core/properties.hpp"
#include "layout/structure_equality.hpp"
#include "geometry/geometry_utils.hpp"
#include "json_reading_cases.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_circle_records {
namespace {

using namespace record_helpers;

std::shared_ptr<Circle> circle(Vector2i radius, Vector2i inner = {}, Vector2i center = {}, double start = 0,
                               double end = 0, double rotation = 0, uint32_t min_evals = 0) {
    return std::make_shared<Circle>(radius, inner, center, start, end, rotation, min_evals);
}

uint64_t bits(double value) { return std::bit_cast<uint64_t>(value); }

// Every stored field, bit for bit, and the properties.
void expect_same(const Circle& read, const Circle& original) {
    EXPECT_TRUE(structures_equal(read, original));
    EXPECT_EQ(bits(read.sector_start()), bits(original.sector_start()));
    EXPECT_EQ(bits(read.sector_end()), bits(original.sector_end()));
    EXPECT_EQ(bits(read.rotation()), bits(original.rotation()));
    EXPECT_EQ(read.min_evals(), original.min_evals());
    expect_same_properties(read, original);
}

TEST(CircleRecords, ExactPayloads) {
    ErrorHandler errors;
    // The full circle of radius 1,000,000: flags, centre, then radius (2,000,000 as C0 20 F2).
    EXPECT_EQ(exact_body(circle(v(1000000, 1000000)), errors), std::string("\x00\x00\x00\xC0\x20\xF2\xC0\x20\xF2", 9));
    const std::string head = signed_varint(5) + signed_varint(-6) + signed_varint(1000) + signed_varint(900);
    struct Case {
        const char* name;
        std::shared_ptr<Circle> circle;
        std::string payload;
    } cases[] = {
        {"inner radius", circle(v(1000, 900), v(0, 3), v(5, -6)), byte(1) + head + signed_varint(0) + signed_varint(3)},
        // Only (0, 0) leaves the sector out: a full shape stored as (30, 30) keeps its angles.
        {"full shape at 30", circle(v(1000, 900), {}, v(5, -6), 30, 30), byte(2) + head + doubles({30, 30})},
        {"sector", circle(v(1000, 900), {}, v(5, -6), 90, -10), byte(2) + head + doubles({-10, 90})},
        {"rotation", circle(v(1000, 900), {}, v(5, -6), 0, 0, -0.5), byte(4) + head + doubles({-0.5})},
        {"min_evals", circle(v(1000, 900), {}, v(5, -6), 0, 0, 0, 300), byte(8) + head + varint(300)},
        {"everything", circle(v(1000, 900), v(1, 2), v(5, -6), 1, 2, 3, 4),
         byte(15) + head + signed_varint(1) + signed_varint(2) + doubles({1, 2, 3}) + varint(4)},
        // -0.0 compares equal to 0.0 and is left out like it.
        {"negative zeros", circle(v(1000, 900), {}, v(5, -6), -0.0, -0.0, -0.0), byte(0) + head},
    };
    for (const Case& c : cases) EXPECT_EQ(exact_body(c.circle, errors), c.payload) << c.name;
    EXPECT_EQ(errors.level, 0);
    // A NaN rotation is reported (no reader takes it back), and the record stays complete.
    ErrorHandler refused;
    EXPECT_EQ(exact_body(circle(v(1000, 900), {}, v(5, -6), 0, 0, std::nan("")), refused),
              byte(4) + head + doubles({std::nan("")}));
    EXPECT_EQ(refused.message, "Unable to store 'Circle': a circle's sector or rotation is not finite.");
}

TEST(CircleRecords, HandMadeRecords) {
    const std::string head = signed_varint(0) + signed_varint(0) + signed_varint(1000) + signed_varint(1000);
    struct Case {
        const char* name;
        std::string body;
        double start, end;
        uint32_t min_evals;
    } cases[] = {
        {"flag bits 4 to 7 are ignored", byte(0xF0) + head, 0, 0, 0},
        {"an unsorted sector is sorted", byte(2) + head + doubles({90, 10}), 10, 90, 0},
        {"the largest min_evals", byte(8) + head + varint(4294967295u), 0, 0, 4294967295u},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        auto read = raw_round_trip<Circle>(StoreType::Circle, 0, c.body, "Circle", errors);
        ASSERT_TRUE(read) << c.name << ": " << errors.message;
        EXPECT_EQ(read->radius(), v(1000, 1000)) << c.name;
        EXPECT_EQ(read->inner_radius(), v(0, 0)) << c.name;
        EXPECT_EQ(read->sector_start(), c.start) << c.name;
        EXPECT_EQ(read->sector_end(), c.end) << c.name;
        EXPECT_EQ(read->min_evals(), c.min_evals) << c.name;
    }
    ErrorHandler refused;
    EXPECT_EQ(raw_round_trip<Circle>(StoreType::Rectangle, 0, "", "Circle", refused), nullptr);
    EXPECT_EQ(refused.message, "Expected type 'Circle <= 0' , found 'Rectangle == 0'.");
}

// Fields no constructor or setter gives a circle are refused by both writers (so that no record is
// left that cannot be read back) and by both readers: a negative radius, a hole reaching beyond the
// shape (the constructor refuses one; a hole as large as the shape, which scaling can make, is
// kept), angles that are not finite and a sector of more than one turn.
TEST(CircleRecords, FieldsNoCircleHoldsAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::shared_ptr<Circle> circle;
        const char* what;  // null: the circle loads
    } cases[] = {
        {"a hole as large as the shape", circle(v(1000, 900), v(1000, 900)), nullptr},
        {"a sector of one turn", circle(v(1000, 1000), {}, {}, -180, 180), nullptr},
        {"a negative inner radius", circle(v(1000, 1000), v(-5, -5)), "a circle's radius is negative"},
        {"a negative radius with a smaller hole", circle(v(-10, -10), v(-20, -20)), "a circle's radius is negative"},
        {"a negative radius without a hole", circle(v(-10, 10)), "a circle's radius is negative"},
        {"a hole larger along x", circle(v(1000, 1000), v(1001, 10)), "a circle's inner radius exceeds its radius"},
        {"a hole larger along y", circle(v(1000, 1000), v(10, 1001)), "a circle's inner radius exceeds its radius"},
        {"a NaN rotation", circle(v(1000, 1000), {}, {}, 0, 0, nan), "a circle's sector or rotation is not finite"},
        {"an infinite sector", circle(v(1000, 1000), {}, {}, 0, inf), "a circle's sector or rotation is not finite"},
        {"a NaN sector start", circle(v(1000, 1000), {}, {}, nan, 10), "a circle's sector or rotation is not finite"},
        {"a sector of two turns", circle(v(1000, 1000), {}, {}, 0, 720),
         "a circle's sector spans more than one turn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorHandler vxf_errors;
        const std::string bytes = write_stream<Circle>({c.circle}, vxf_errors);
        ErrorHandler json_errors;
        Store store(json_errors);
        const nlohmann::json object = Record<Circle>::to_json(store, c.circle, json_errors);
        if (!c.what) {
            ErrorHandler read_errors;
            auto from_vxf = read_stream<Circle>(bytes, "Circle", read_errors);
            ASSERT_TRUE(from_vxf.size() == 1 && from_vxf[0]) << vxf_errors.message << read_errors.message;
            expect_same(*from_vxf[0], *c.circle);
            auto from_json = Record<Circle>::from_json(object, store, read_errors);
            ASSERT_TRUE(from_json) << json_errors.message << read_errors.message;
            expect_same(*from_json, *c.circle);
            continue;
        }
        EXPECT_EQ(vxf_errors.message, "Unable to store 'Circle': " + std::string(c.what) + ".");
        EXPECT_EQ(json_errors.message, "Unable to store 'Circle': " + std::string(c.what) + ".");
        // The complete records that the writers leave are refused by the readers.
        ErrorHandler read_errors;
        auto from_vxf = read_stream<Circle>(bytes, "Circle", read_errors);
        EXPECT_TRUE(from_vxf.empty() || !from_vxf[0]);
        try {
            EXPECT_FALSE(Record<Circle>::from_json(object, store, read_errors));
            ADD_FAILURE() << "no exception";
        } catch (const JsonDataError& e) {
            EXPECT_EQ(std::string(e.what()), c.what);
        }
    }
    // Hand-made records are refused with the readers' message.
    const std::string negative = signed_varint(0) + signed_varint(0) + signed_varint(-1000) + signed_varint(1000);
    ErrorHandler negative_errors;
    EXPECT_FALSE(raw_round_trip<Circle>(StoreType::Circle, 0, byte(0) + negative, "Circle", negative_errors));
    EXPECT_EQ(negative_errors.message, "Invalid or corrupted vxf data: a circle's radius is negative.");
    // A min_evals beyond 32 bits is no count of this field: refused, not cut to its low bits.
    const std::string head = signed_varint(0) + signed_varint(0) + signed_varint(1000) + signed_varint(1000);
    ErrorHandler errors;
    EXPECT_FALSE(raw_round_trip<Circle>(StoreType::Circle, 0, byte(8) + head + varint((uint64_t(1) << 32) + 5),
                                        "Circle", errors));
    EXPECT_EQ(errors.message, "Invalid or corrupted vxf data: a circle's min_evals exceeds 32 bits.");
}

TEST(CircleRecords, RoundTripsThroughBothForms) {
    auto with_properties = circle(v(1000000, 600000), v(300000, 200000), v(-5, 5), -30, 120, 17.5, 64);
    BaseType::add_gds_property(with_properties->properties, 9, "nine");
    const std::shared_ptr<Circle> circles[] = {
        circle(v(1000000, 1000000)),
        with_properties,
        circle(v(int64_max, 0), v(0, 0), v(int64_min, int64_max), 30, 30, -1e300, std::numeric_limits<uint32_t>::max()),
    };
    for (const auto& original : circles)
        expect_round_trips<Circle>(original, "Circle", original->to_string(true), expect_same);
}

TEST(CircleRecords, StructureDispatch) {
    const auto original = circle(v(1000, 800), v(100, 100), v(1, 2), 10, 20, 30, 5);
    ErrorHandler errors;
    const auto read = read_stream<Structure>(write_stream<Circle>({original}, errors), "Structure", errors);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(read[0]) << errors.message;
    ASSERT_EQ(read[0]->structure_kind(), StructureKind::Circle);
    expect_same(static_cast<const Circle&>(*read[0]), *original);
    Store store(errors);
    nlohmann::json value = Record<Structure>::to_json(store, original, errors);
    EXPECT_EQ(value, Record<Circle>::to_json(store, original, errors));
    // A floating "type" is truncated to its store type.
    value["type"] = 13.0;
    const auto back = Record<Structure>::from_json(value, store, errors);
    ASSERT_TRUE(back);
    expect_same(static_cast<const Circle&>(*back), *original);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(CircleRecords, JsonObject) {
    ErrorHandler errors;
    Store store(errors);
    EXPECT_EQ(json_compact(Record<Circle>::to_json(store, circle(v(1000, 900), {}, v(5, -6)), errors)),
              R"({"center":[5,-6],"inner_radius":[0,0],"min_evals":0,"properties":null,"radius":[1000,900],)"
              R"("rotation":0.0,"sector":[0.0,0.0],"type":13,"type_version":"0.0"})");
    EXPECT_EQ(errors.level, 0);
}

TEST(CircleRecords, JsonReading) {
    ErrorHandler unused;
    Store store(unused);
    const nlohmann::json base =
        Record<Circle>::to_json(store, circle(v(1000, 900), v(10, 20), v(5, -6), 10, 30, 45, 7), unused);
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    json_reading::expect_cases<Circle>(base, {
        {{}, loads, "", [](const Circle& c) { EXPECT_EQ(c.min_evals(), 7u); }},
        {{{"min_evals", "3.9"}}, loads, "", [](const Circle& c) { EXPECT_EQ(c.min_evals(), 3u); }},
        {{{"min_evals", "true"}}, loads, "", [](const Circle& c) { EXPECT_EQ(c.min_evals(), 1u); }},
        {{{"min_evals", "4294967295"}}, loads, "",
         [](const Circle& c) { EXPECT_EQ(c.min_evals(), 4294967295u); }},
        {{{"radius", "[100.7, 20.9]"}}, loads, "", [](const Circle& c) { EXPECT_EQ(c.radius(), v(100, 20)); }},
        {{{"rotation", "\"-Infinity\""}}, throws, "a circle's sector or rotation is not finite", nullptr},
        {{{"min_evals", "4294967296"}}, throws, "member 'min_evals': Number out of the 32-bit unsigned range.",
         nullptr},
        {{{"min_evals", "-7"}}, throws, "member 'min_evals': Number out of the 32-bit unsigned range.", nullptr},
        {{{"sector", "[90, 10.5, 7]"}}, loads, "",
         [](const Circle& c) {
             EXPECT_EQ(c.sector_start(), 10.5);
             EXPECT_EQ(c.sector_end(), 90);
         }},
        {{{"type_version", ""}}, loads, "", nullptr},
        {{{"type", "14"}}, reported, "Expected type 'Circle', found 'Polygon'.", nullptr},
        {{{"properties", R"({"type": 13})"}}, reported, "Expected type 'Properties', found 'Circle'.", nullptr},
        {{{"type", "\"13\""}}, throws, "", nullptr},
        {{{"sector", "[1]"}}, throws, "member 'sector': [json.exception.out_of_range.401] array index 1 is out of range", nullptr},
        {{{"inner_radius", ""}}, throws, "member 'inner_radius' is missing", nullptr},
        {{{"rotation", "null"}}, throws, "", nullptr},
        {{{"center", "[1e19, 0]"}}, throws, "member 'center': Number out of the 64-bit integer range.", nullptr},
        {{{"min_evals", "\"7\""}}, throws, "", nullptr},
    });
}

TEST(CircleRecords, DamagedDataFailsCleanly) {
    auto original = circle(v(1000000, 600000), v(300000, 200000), v(-5, 5), -30, 120, 17.5, 64);
    BaseType::add_gds_property(original->properties, 9, "nine");
    // Damaged radii, angles and counts ask for outlines of up to `max_ellipse_points` points. A
    // coarse tolerance keeps huge radii cheap; outlines made long by min_evals or by sectors of many
    // turns are left out, to keep the sweep quick (the cap itself is tested with the sampling).
    polygon_testing::ConfigGuard guard;
    global_config.tolerance = int64_t(1) << 61;
    expect_damage_fails_cleanly<Circle>(original, "Circle", StoreType::Circle, [](const Circle& read) {
        EXPECT_FALSE(read.sector_start() > read.sector_end());
        (void)read.to_string(true);
        if (read.min_evals() > 4096 || std::fabs(read.sector_end() - read.sector_start()) > 720) return;
        // Whatever loaded is usable: every query answers or reports, none misbehaves.
        ErrorHandler use;
        read.area(use);
        read.perimeter(use);
        read.bounds(use);
        read.line_intervals(1, 0, use);
        const Polygon polygon = read.to_polygon(use);
        EXPECT_LE(polygon.vertices.size(), 2 * max_ellipse_points);
    });
}

}  // namespace
}  // namespace tessel::test_circle_records
