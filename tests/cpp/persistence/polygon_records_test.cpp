// Polygon records and the structure dispatch: exact vxf bytes, vxf and JSON round trips through
// VxfStream and Store, JSON reading rules, dispatch errors, and damaged vxf data that either loads
// or reports an error.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/bytes.hpp"
#include "../support/config_guards.hpp"
#include "../support/points.hpp"
#include "core/global_config.hpp"
#include "layout/polygon.hpp"
#include "core/properties.hpp"
#include "layout/structure_equality.hpp"
#include "persistence/json_values.hpp"
#include "persistence/vxf_points.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "embedding_holders.hpp"
#include "record_helpers.hpp"

namespace tessel::test_polygon_records {
namespace {

using nlohmann::json;
using test_support::memory;

// Shared fixture for the round trip and damage tests. All its coordinates are multiples of 100,
// the grid in force by default here, so snapping leaves them alone. The values cover a negative
// coordinate, two holes wound in opposite directions and one property, so a reader that loses a
// sign, a ring, a ring's order or the properties is noticed.
std::shared_ptr<Polygon> sample() {
    auto p = std::make_shared<Polygon>(Ring{v(-100, 6400), v(100000, 0), v(100000, 100000), v(0, 100000)},
                                       std::vector<Ring>{{v(1000, 1000), v(1000, 2000), v(2000, 2000)},
                                                         {v(5000, 5000), v(6000, 5000), v(6000, 6000)}});
    BaseType::add_gds_property(p->properties, 7, "poly");
    return p;
}

using Holder = record_helpers::StructureHolder;

template <typename K>
std::string write_stream(const std::shared_ptr<K>& object) {
    // The handler is local, so a failure while writing never mixes with the errors a test collects
    // from reading.
    ErrorHandler errors;
    auto bytes = memory();
    VxfStream stream(bytes, VxfStream::write_mode, errors);
    stream.write_object(object, true, errors);
    // The stream has to be closed before the buffer is copied out below, so that the returned
    // bytes are a finished stream.
    stream.close(errors);
    // EXPECT rather than ASSERT: a fatal gtest assertion returns without a value, which does not
    // compile in a function that returns a string.
    EXPECT_EQ(errors.level, 0) << errors.message;
    return bytes->str();
}

// Reads every listed object as K, whatever kind the list gives for it. An object that cannot be
// read stays in the result as a null pointer, so callers check the size first and then each
// pointer.
template <typename K>
std::vector<std::shared_ptr<K>> read_stream(const std::string& bytes, ErrorHandler& errors) {
    VxfStream stream(memory_reader(bytes), errors);
    std::vector<std::shared_ptr<K>> result;
    for (const auto& [location, kind] : stream.explicit_list())
        result.push_back(stream.read_object<K>(location, true, "Object", errors));
    return result;
}

TEST(PolygonRecords, ExactVxfBytes) {
    ErrorHandler errors;
    auto p = std::make_shared<Polygon>(Ring{v(0, 0), v(100, 0), v(100, 100)});
    const std::string bytes = to_vxf_bytes(p, false, errors);
    ASSERT_EQ(errors.level, 0);
    // Kind 14, three vertices, then the points: the first is (0, 0) and each later one is stored
    // as the difference from its predecessor, so (100, 0) is 88 01 00 and (100, 100) is 00 88 01.
    // The last zero is the hole count. The explicit length 11 is needed because the literal
    // contains zero bytes, at which a plain C string would end.
    EXPECT_EQ(bytes.substr(VxfStream::header_size),
              std::string("\x0E\x03\x00\x00\x88\x01\x00\x00\x88\x01\x00", 11));
    auto q = std::make_shared<Polygon>();
    // Assigning the member directly bypasses the snapping done by the constructor, which would
    // move -1 and 64 onto the grid.
    q->vertices = {v(-1, 64)};  // off the grid: written as stored
    q->holes = {{v(0, 0)}};
    // -1 takes the single byte 03 and 64 the two bytes 80 00; then come one hole, its one point
    // and that point's two zeros. Rings of one point enclose no area, so this call also records an
    // error in the handler. The bytes are still produced, and only they are compared.
    EXPECT_EQ(to_vxf_bytes(q, false, errors).substr(VxfStream::header_size),
              std::string("\x0E\x01\x03\x80\x00\x01\x01\x00\x00", 9));
}

TEST(PolygonRecords, VxfRoundTrip) {
    const auto original = sample();
    ErrorHandler errors;
    const auto read = read_stream<Polygon>(write_stream(original), errors);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(read[0]) << errors.message;
    EXPECT_TRUE(structures_equal(*read[0], *original));
    ASSERT_TRUE(read[0]->properties);
    EXPECT_EQ(read[0]->properties->entries.size(), original->properties->entries.size());

    // Under another grid the read rings are re-snapped (and not normalised).
    const int64_t grid = global_config.grid;
    // The grid is global state that the reader consults, so it is changed only around this one
    // call.
    global_config.grid = 1000;
    const auto coarse = read_stream<Polygon>(write_stream(original), errors);
    // Restored before the assertions: a failing ASSERT returns from the test at once and would
    // leave the coarse grid to the tests that follow.
    global_config.grid = grid;
    ASSERT_EQ(coarse.size(), 1u);
    ASSERT_TRUE(coarse[0]);
    // Only the first vertex is off the 1000 grid: -100 goes to 0 and 6400 to 6000. The others are
    // multiples of 1000 and stay, and the vertex order is the stored one.
    EXPECT_EQ(coarse[0]->vertices, (Ring{v(0, 6000), v(100000, 0), v(100000, 100000), v(0, 100000)}));
}

TEST(PolygonRecords, StructureDispatchInVxf) {
    auto holder = std::make_shared<Holder>();
    holder->structure = sample();
    ErrorHandler errors;
    const auto read = read_stream<Holder>(write_stream(holder), errors);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(read[0]) << errors.message;
    EXPECT_TRUE(structures_equal(*read[0]->structure, *holder->structure));

    // A label record where a structure is expected: reported by name, nothing consumed.
    auto label = std::make_shared<Holder>();
    // The raw bytes go into the record in place of a structure, which lets a test store content
    // that no writer would produce. Here they are kind 0x13 and a zero byte.
    label->inline_bytes = std::string("\x13\x00", 2);
    ErrorHandler wrong;
    const auto none = read_stream<Holder>(write_stream(label), wrong);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_FALSE(none[0]);
    EXPECT_EQ(wrong.message, "Expected structure type, found 'Label'.");
    EXPECT_EQ(Holder::position_before, Holder::position_after);
}

TEST(PolygonRecords, JsonForm) {
    ErrorHandler errors;
    Store store(errors);
    auto p = std::make_shared<Polygon>(Ring{v(0, 0), v(100, 0), v(100, 100)});
    const json object = Record<Polygon>::to_json(store, p, errors);
    EXPECT_EQ(object, json::parse(R"({"holes": [], "properties": null, "type": 14, "type_version": "0.0",
                                      "vertices": [0, 0, 100, 0, 100, 100]})"));
    // Writing through the base type yields the identical object. The dispatch adds no wrapper,
    // because the "type" member alone is enough to choose the reader.
    EXPECT_EQ(Record<Structure>::to_json(store, p, errors), object);

    auto read = Record<Polygon>::from_json(object, store, errors);
    ASSERT_TRUE(read);
    EXPECT_TRUE(structures_equal(*read, *p));
    EXPECT_FALSE(read->properties);

    const auto with_holes = sample();
    const json holed = Record<Polygon>::to_json(store, with_holes, errors);
    EXPECT_EQ(holed.at("holes").size(), 2u);
    // The cast does not check the type, but it passes a null pointer through, so the ASSERT below
    // still catches a failed read.
    auto back = std::static_pointer_cast<Polygon>(Record<Structure>::from_json(holed, store, errors));
    ASSERT_TRUE(back);
    EXPECT_TRUE(structures_equal(*back, *with_holes));
    ASSERT_TRUE(back->properties);
    // One handler served all the calls above, so this single check covers each of them.
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(PolygonRecords, JsonReadingRules) {
    ErrorHandler errors;
    Store store(errors);
    // Parses the text and reads it with the shared handler, so an error recorded by one call stays
    // visible to the checks after it.
    auto read = [&](const char* text) { return Record<Polygon>::from_json(json::parse(text), store, errors); };
    // A flat list is taken in pairs and the odd trailing 7 is dropped. On the grid of 100, 149
    // goes to 100, 150 to 200 and 251 to 300. Null holes mean none, and a missing "type_version"
    // is accepted.
    const auto flat = read(R"({"type": 14, "vertices": [0, 0, 149, 0, 150, 251, 7], "holes": null, "properties": null})");
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->vertices, (Ring{v(0, 0), v(100, 0), v(200, 300)}));
    EXPECT_TRUE(flat->holes.empty());
    // The same points as nested pairs: a third element such as 9 is ignored, and the type may be
    // the float 14.0. 149.9 has to give 100, so it must not be rounded to 150 first, which would
    // snap to 200. Nested and flat holes may stand side by side.
    const auto pairs = read(R"({"type": 14.0, "vertices": [[0, 0, 9], [149.9, 0], [150, 251]],
                                 "holes": [[[0, 0], [100, 0], [0, 100]], [0, 0, 0, 100, 100, 0]],
                                 "properties": null})");
    ASSERT_TRUE(pairs);
    EXPECT_EQ(pairs->vertices, flat->vertices);
    // The two holes hold the same points in opposite order, and each keeps the order it was
    // written in.
    EXPECT_EQ(pairs->holes, (std::vector<Ring>{{v(0, 0), v(100, 0), v(0, 100)}, {v(0, 0), v(0, 100), v(100, 0)}}));
    // Checked before the first deliberate failure, since the handler is reused below.
    EXPECT_EQ(errors.level, 0);

    // A wrong but known type is reported through the handler with a null result, whereas the
    // malformed input further down throws.
    EXPECT_FALSE(read(R"({"type": 12, "vertices": [], "holes": [], "properties": null})"));
    EXPECT_EQ(errors.message, "Expected type 'Polygon', found 'Rectangle'.");

    // Values no coordinate can hold, missing keys and wrong value types raise.
    EXPECT_ANY_THROW(read(R"({"type": 14, "vertices": [1e300, 0], "holes": [], "properties": null})"));
    EXPECT_ANY_THROW(read(R"({"type": 14, "vertices": ["a", 0], "holes": [], "properties": null})"));
    EXPECT_ANY_THROW(read(R"({"type": 14, "vertices": [], "properties": null})"));
    EXPECT_ANY_THROW(read(R"({"type": 14, "vertices": [], "holes": 3, "properties": null})"));
    EXPECT_ANY_THROW(read(R"([14])"));

    ErrorHandler dispatch;
    // 200 belongs to no known type, so the name in the message is empty. A missing "type" key,
    // tested next, throws instead of being reported.
    EXPECT_FALSE(Record<Structure>::from_json(json::parse(R"({"type": 200})"), store, dispatch));
    EXPECT_EQ(dispatch.message, "Expected structure type, found ''.");
    EXPECT_ANY_THROW(Record<Structure>::from_json(json::parse(R"({"kind": 14})"), store, dispatch));
}

TEST(PolygonRecords, StoreRoundTripReportsBadValues) {
    const auto original = sample();
    ErrorHandler errors;
    auto out = memory();
    {
        Store store(out, Store::write_mode, errors);
        store.write_object(original, true, errors);
        store.close(errors);
    }
    ASSERT_EQ(errors.level, 0) << errors.message;
    {
        Store store(memory(out->str()), Store::read_mode, errors);
        auto read = store.read_object<Polygon>(original->id(), true, "Polygon", errors);
        ASSERT_TRUE(read) << errors.message;
        EXPECT_TRUE(structures_equal(*read, *original));
    }
    // A coordinate beyond the int64 range becomes the read's error, not a wrapped value.
    json document = json::parse(out->str());
    std::string text = out->str();
    // The search text has no spaces, so it relies on the store writing compact JSON. The ASSERT
    // below stops the test if that layout changes.
    const std::string needle = "\"vertices\":[";
    const auto at = text.find(needle);
    ASSERT_NE(at, std::string::npos);
    // A whole x, y pair is inserted, so the coordinates after it still pair up as before and 1e30
    // is the only bad value.
    text.insert(at + needle.size(), "1e30,0,");
    ErrorHandler bad;
    Store store(memory(text), Store::read_mode, bad);
    // Here the store turns the failure into a null result and an error, while
    // Record<Polygon>::from_json, called directly, lets the exception out.
    EXPECT_FALSE(store.read_object<Polygon>(original->id(), true, "Polygon", bad));
    EXPECT_TRUE(bad.has_error());
}

// Rings that enclose no area once snapped (the Python constructor refuses them) are reported by both
// writers (no record is left that cannot be read back) and refused by both readers; a value that is
// not an array reads as no points, so it is refused the same way.
TEST(PolygonRecords, RingsWithoutAreaAreRefused) {
    const Ring triangle{v(0, 0), v(1000, 0), v(0, 1000)};
    // One row per way to lose the area. The binary checks use the two ring members, the JSON check
    // uses the text, and both expect the same reason, which each path wraps in its own message.
    struct Case {
        const char* name;
        Ring outer;
        std::vector<Ring> holes;
        const char* json_holes;  // the holes as stored JSON text, for the forms only JSON has
        const char* what;
    } cases[] = {
        {"no vertices", {}, {}, "[]", "a polygon's outer ring encloses no area"},
        {"one vertex", {v(100, 100)}, {}, "[]", "a polygon's outer ring encloses no area"},
        {"two vertices", {v(0, 0), v(1000, 0)}, {}, "[]", "a polygon's outer ring encloses no area"},
        {"collinear vertices", {v(0, 0), v(1000, 0), v(2000, 0)}, {}, "[]", "a polygon's outer ring encloses no area"},
        {"vertices that snap together", {v(0, 0), v(10, 0), v(0, 10)}, {}, "[]",
         "a polygon's outer ring encloses no area"},
        {"an empty hole", triangle, {{}}, "[[]]", "a polygon's hole encloses no area"},
        {"a hole of two vertices", triangle, {{v(100, 100), v(200, 100)}}, "[[100, 100, 200, 100]]",
         "a polygon's hole encloses no area"},
        {"a hole that is no array", triangle, {}, "[5]", "a polygon's hole encloses no area"},
    };
    for (const Case& c : cases) {
        // Adds the row's name to any failure message, since all rows share the same assertions.
        SCOPED_TRACE(c.name);
        // The C++ constructor accepts rings without area, so the refusal has to come from the
        // writers and readers exercised below.
        auto polygon = std::make_shared<Polygon>(c.outer, c.holes);
        const std::string refused = "Unable to store 'Polygon': " + std::string(c.what) + ".";
        // "[5]" exists only as JSON. Its polygon has a valid outer ring and no holes, so there is
        // nothing for the binary writer or reader to refuse.
        if (std::string(c.json_holes) != "[5]") {
            ErrorHandler write_errors;
            to_vxf_bytes(polygon, false, write_errors);
            EXPECT_EQ(write_errors.message, refused);
            // The same rings as a record body are refused by the reader.
            std::ostringstream body;
            // The body is assembled by hand in record order: outer ring, hole count, then each
            // hole. The rings come from the table unsnapped, so for (0, 0), (10, 0), (0, 10) it is
            // the reader that must snap them together and notice the lost area.
            write_vxf_points(body, c.outer);
            write_varint(body, c.holes.size());
            for (const Ring& hole : c.holes) write_vxf_points(body, hole);
            ErrorHandler read_errors;
            EXPECT_FALSE(record_helpers::raw_round_trip<Polygon>(StoreType::Polygon, 0, body.str(), "Polygon",
                                                                 read_errors));
            EXPECT_EQ(read_errors.message, "Invalid or corrupted vxf data: " + std::string(c.what) + ".");
        }
        ErrorHandler errors;
        Store store(errors);
        // The writer reports the error yet still returns an object, which serves as the template
        // for the reading half.
        json stored = Record<Polygon>::to_json(store, polygon, errors);
        if (std::string(c.json_holes) != "[5]") {
            EXPECT_EQ(errors.message, refused);
        }
        // Puts in the holes exactly as the table spells them. In "[5]" the 5 reads as a hole
        // without points; that differs from "holes" itself being a number, which throws as a wrong
        // value type.
        stored["holes"] = json::parse(c.json_holes);
        // Caught by hand because the text matters: the exception carries the bare reason, without
        // the prefix and final full stop that the handler messages have.
        try {
            Record<Polygon>::from_json(stored, store, errors);
            ADD_FAILURE() << "no exception";
        } catch (const JsonDataError& e) {
            EXPECT_EQ(std::string(e.what()), c.what);
        }
    }
}

// Every single-byte change of a valid stream, and every cut of a record body, either loads a
// polygon or reports an error; it never reads past the data or allocates what the data cannot hold.
TEST(PolygonRecords, DamagedDataFailsCleanly) {
    auto holder = std::make_shared<Holder>();
    holder->structure = sample();
    const std::string good = write_stream(holder);
    auto check = [](const std::string& bytes, const std::string& label) {
        ErrorHandler damaged;
        for (const auto& read : read_stream<Holder>(bytes, damaged)) {
            // A null result is acceptable only together with a recorded error; a silent failure is
            // what this catches.
            if (!read) {
                EXPECT_TRUE(damaged.has_error()) << label;
                continue;
            }
            auto polygon = std::dynamic_pointer_cast<Polygon>(read->structure);
            // Inside the lambda a failing ASSERT leaves only this call, so the loops go on with
            // the next damaged input.
            ASSERT_TRUE(polygon) << label;
            // Whatever was read is a usable polygon.
            ErrorHandler use;
            // The results are ignored, since damaged coordinates may give any shape; the calls
            // only have to complete. Their errors go to a separate handler so that they cannot
            // pass for read errors.
            polygon->area(use);
            polygon->perimeter(use);
            polygon->normalize();
            polygon->line_intervals(1, 500, use);
        }
    };
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xC0, 0xFE, 0xFF}) {
            // A fresh copy for each value, so exactly one position is touched. Where the value
            // equals the original byte the stream is simply intact, which the check also accepts.
            std::string bytes = good;
            bytes[i] = static_cast<char>(value);
            check(bytes, "byte " + std::to_string(i) + " = " + std::to_string(value));
        }
    }
    ErrorHandler errors;
    // Strips the stream header and the kind byte. What remains is rings only, because this form
    // has no properties location; the loop below puts both leading bytes back.
    const std::string body = to_vxf_bytes(std::static_pointer_cast<Polygon>(holder->structure), false, errors)
                                 .substr(VxfStream::header_size + 1);
    // Stops one short of the full body, so every input is a real cut, starting with an empty body.
    for (std::size_t length = 0; length < body.size(); ++length) {
        auto cut = std::make_shared<Holder>();
        // The polygon record's kind byte and an empty properties location, then the cut body.
        cut->inline_bytes = std::string("\x0E\x00", 2) + body.substr(0, length);
        check(write_stream(cut), "cut at " + std::to_string(length));
    }
    // A hole count far beyond the data is refused before anything is allocated.
    auto huge = std::make_shared<Holder>();
    std::ostringstream payload;
    // Kind, empty properties location and an outer ring of zero points, so that the next value
    // read is the hole count. 2^60 holes could not fit in these few bytes even at one byte each.
    payload << std::string("\x0E\x00\x00", 3);
    write_varint(payload, uint64_t(1) << 60);
    huge->inline_bytes = payload.str();
    ErrorHandler refused;
    const auto read = read_stream<Holder>(write_stream(huge), refused);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_FALSE(read[0]);
    EXPECT_NE(refused.message.find("Invalid or corrupted"), std::string::npos) << refused.message;
}

// A record written on a fine grid whose rings lose their area on the grid in force when it is read
// is refused with the reader's message.
TEST(PolygonRecords, RingsThatSnapTogetherWhenReadAreRefused) {
    // Has to be constructed before the grid is changed below, as nothing else in this test puts
    // the old value back.
    const test_support::GridGuard guard(global_config.grid, global_config.tolerance);
    auto polygon = std::make_shared<Polygon>(Ring{v(0, 0), v(200, 0), v(0, 200)});
    // Built and written while the fine grid is in force, where 200 is a grid point and the
    // triangle keeps its area. On the grid of 1000 set next, 200 goes to 0 and all three vertices
    // coincide.
    const std::string bytes = write_stream(polygon);
    global_config.grid = 1000;
    ErrorHandler errors;
    const auto read = read_stream<Polygon>(bytes, errors);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_FALSE(read[0]);
    EXPECT_EQ(errors.message, "Invalid or corrupted vxf data: a polygon's outer ring encloses no area.");
}

}  // namespace
}  // namespace tessel::test_polygon_records
