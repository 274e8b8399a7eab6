// Terminal records: the exact vxf payload, round trips through a real VxfStream and Store, the
// JSON reading rules, terminals without a structure, and damaged vxf data that either loads or
// reports an error.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/properties.hpp"
#include "layout/rectangle.hpp"
#include "layout/structure.hpp"
#include "layout/terminal.hpp"
#include "json_reading_cases.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_terminal_records {
namespace {

using namespace record_helpers;

// Builds terminals around a turned rectangle, sends them through a vxf stream or the JSON store,
// and compares what comes back with what went in. terminal() makes a new object with its own
// structure on every call, so a test may change its result without touching another's. Errors
// collect in an ErrorHandler, whose text is attached to the assertions that guard later
// dereferences. Hand-written bodies use the field order that the payload test pins down: layer,
// datatype, structure location.
std::shared_ptr<Terminal> terminal(Layer layer = {3, 7}) {
    return std::make_shared<Terminal>(layer, std::make_shared<Rectangle>(Vector2i{{100, -200}}, Vector2i{{0, 500}}, 90.0));
}

// Structures and properties are compared by content, since a read terminal holds pointers of its
// own. ASSERT_NE leaves this helper alone, so the calling test goes on after a failure. A terminal
// stored without properties has to come back with a null pointer, not with an empty Properties
// object.
void expect_same(const Terminal& read, const Terminal& original) {
    EXPECT_TRUE(read == original);
    ASSERT_NE(read.structure, nullptr);
    EXPECT_EQ(read.structure->to_string(true), original.structure->to_string(true));
    if (original.properties) {
        ASSERT_NE(read.properties, nullptr);
        EXPECT_EQ(*read.properties, *original.properties);
    } else {
        EXPECT_EQ(read.properties, nullptr);
    }
}

TEST(TerminalRecords, PayloadIsLayerDatatypeAndStructureLocation) {
    ErrorHandler errors;
    const std::string body = record_body(terminal({300, 7}), errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    // The structure record is written first, so its location is the first record's: the header.
    const std::string expected = varint(300) + varint(7) + varint(VxfStream::header_size);
    // Compares the leading bytes, so whatever follows the three numbers is left open. Layer 300 is
    // too large for one byte, which makes its varint span more than one.
    EXPECT_EQ(body.substr(0, expected.size()), expected);
}

TEST(TerminalRecords, RoundTrips) {
    // 4294967295 is the largest 32-bit layer, paired with the smallest datatype.
    auto with_properties = terminal({0xFFFFFFFFu, 0});
    with_properties->properties = std::make_shared<Properties>();
    BaseType::add_gds_property(with_properties->properties, 5, "net");
    for (const auto& original : {terminal(), with_properties}) {
        for (bool json : {false, true}) {
            SCOPED_TRACE(json ? "JSON" : "vxf");
            ErrorHandler errors;
            auto read = json ? store_round_trip<Terminal>(original, "Terminal", errors)
                             : vxf_round_trip<Terminal>(original, "Terminal", errors);
            ASSERT_TRUE(read) << errors.message;
            EXPECT_EQ(errors.level, 0) << errors.message;
            expect_same(*read, *original);
        }
    }
}

TEST(TerminalRecords, SharedStructureIsStoredOnce) {
    auto shape = std::make_shared<Rectangle>(Vector2i{{0, 0}}, Vector2i{{10, 10}}, 0.0);
    ErrorHandler errors;
    auto read = read_stream<Terminal>(
        write_stream<Terminal>({std::make_shared<Terminal>(Layer{1, 0}, shape),
                                std::make_shared<Terminal>(Layer{2, 0}, shape)},
                               errors),
        "Terminal", errors);
    ASSERT_EQ(read.size(), 2u);
    ASSERT_TRUE(read[0] && read[1]) << errors.message;
    // Compares the pointers: two equal rectangles read separately would fail here.
    EXPECT_EQ(read[0]->structure, read[1]->structure);
}

TEST(TerminalRecords, WithoutStructure) {
    // Only the JSON form can hold a terminal without a structure.
    ErrorHandler unused;
    Store store(unused);
    nlohmann::json value = Record<Terminal>::to_json(store, terminal(), unused);
    // Blanks one member of a complete object, so the other members are valid when from_json runs.
    value["structure"] = nullptr;
    ErrorHandler errors;
    auto bare = Record<Terminal>::from_json(value, store, errors);
    ASSERT_NE(bare, nullptr) << errors.message;
    EXPECT_EQ(bare->structure, nullptr);
    EXPECT_TRUE(Record<Terminal>::to_json(store, bare, errors)["structure"].is_null());
    // Its vxf record would not read back, so writing it is reported.
    ErrorHandler write_errors;
    write_stream<Terminal>({bare}, write_errors);
    EXPECT_EQ(write_errors.message, "Unable to store 'Terminal': the terminal has no structure.");
    // A record that names no structure is refused.
    ErrorHandler read_errors;
    // The body reads as layer 1, datatype 0, structure location 0. Records start after the header,
    // so 0 can't be the place of one.
    EXPECT_EQ(raw_round_trip<Terminal>(StoreType::Terminal, 0, varint(1) + varint(0) + varint(0), "Terminal",
                                       read_errors),
              nullptr);
    EXPECT_TRUE(read_errors.has_error());
}

TEST(TerminalRecords, VxfLayerNumbersKeepTheirLow32Bits) {
    ErrorHandler errors;
    auto bytes = memory();
    {
        VxfStream stream(bytes, VxfStream::write_mode, errors);
        const std::shared_ptr<Structure> shape = std::make_shared<Rectangle>(Vector2i{{0, 0}}, Vector2i{{10, 10}}, 0.0);
        // The structure goes in with false and the terminal with true, so one listed object is
        // expected on reading. The structure's location has to be known before the terminal's body
        // can be put together.
        const uint64_t location = stream.write_object(shape, false, errors);
        // The layer is 4294967296 + 5 and the datatype 3 * 4294967296 + 7; dropping the bits above
        // the low 32 leaves 5 and 7.
        const std::string body = varint((uint64_t(1) << 32) + 5) + varint((uint64_t(3) << 32) + 7) + varint(location);
        stream.write_object(std::make_shared<RawRecord>(StoreType::Terminal, 0, body), true, errors);
        stream.close(errors);
    }
    auto read = read_stream<Terminal>(bytes->str(), "Terminal", errors);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(read[0]) << errors.message;
    // The cut is silent: no warning may raise the level.
    EXPECT_EQ(errors.level, 0) << errors.message;
    EXPECT_EQ(read[0]->routing_layer, (Layer{5, 7}));
    EXPECT_NE(read[0]->structure, nullptr);
}

TEST(TerminalRecords, JsonReadingRules) {
    using json_reading::Case;
    const nlohmann::json base = [] {
        ErrorHandler e;
        Store store(e);
        return Record<Terminal>::to_json(store, terminal(), e);
    }();
    // Cases swap members of the stored object for other JSON text. 4294967305 is 4294967296 + 9,
    // which the vxf form would cut to 9, while this form refuses it. The type code of another kind
    // goes to the error handler, whereas malformed members throw.
    json_reading::expect_cases<Terminal>(
        base, {
                  Case<Terminal>{{{"routing_layer", "[4294967295, 0]"}}, json_reading::loads, "",
                                 [](const Terminal& t) { EXPECT_EQ(t.routing_layer, (Layer{4294967295u, 0})); }},
                  // layers beyond 32 bits are no layers, not cut to their low half
                  Case<Terminal>{{{"routing_layer", "[4294967305, 2]"}}, json_reading::throws,
                                 "member 'routing_layer': Number out of the 32-bit unsigned range."},
                  Case<Terminal>{{{"routing_layer", "[1, -1]"}}, json_reading::throws,
                                 "member 'routing_layer': Number out of the 32-bit unsigned range."},
                  Case<Terminal>{{{"type", "25"}}, json_reading::reported, "Expected type 'Terminal', found 'Reference'."},
                  Case<Terminal>{{{"structure", ""}}, json_reading::throws, ""},
                  Case<Terminal>{{{"properties", ""}}, json_reading::throws, ""},
                  Case<Terminal>{{{"routing_layer", "[1]"}}, json_reading::throws, ""},
                  Case<Terminal>{{{"routing_layer", "\"1\""}}, json_reading::throws, ""},
              });
}

TEST(TerminalRecords, DamagedDataFailsCleanly) {
    // Damaged bytes that still load must give a terminal with a structure, in line with the
    // refusal of location 0 above.
    expect_damage_fails_cleanly<Terminal>(terminal(), "Terminal", StoreType::Terminal, [](const Terminal& t) {
        EXPECT_NE(t.structure, nullptr);
    });
}

}  // namespace
}  // namespace tessel::test_terminal_records
