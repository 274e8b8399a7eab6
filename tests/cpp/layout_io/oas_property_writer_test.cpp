// PROPERTY records of the OASIS writer: info bytes, value types, table references and record splitting.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/properties.hpp"
#include "layout_io/oas_writer.hpp"
#include "oas_test_decoding.hpp"

namespace tessel::layout::test_oas_property_writer {
namespace {

using Bytes = std::vector<uint8_t>;
using test_support::oas::Record;

struct WriterFixture {
    OasWriter::ExportList list;
    OasWriter::TargetMap map;
    ErrorHandler error;
    // Members are initialised in the order of their declaration, so `list`, `map` and `error` must
    // stand above the writer that is built from them.
    OasWriter writer{list, map, false, 0, nullptr, error};
    MemoryOutputStream out;

    // The tests call the writer's record methods directly, so `out` holds bare PROPERTY records
    // with no magic bytes or START record in front.
    std::vector<Record> records() const {
        std::vector<Record> found;
        test_support::oas::split_records(out.bytes, 0, false, found);
        return found;
    }
};

TEST(OasPropertyRecord, GdsPropertyWithTwoValues) {
    WriterFixture f;
    // The tables are filled by hand in place of the pass that would collect names and strings. The
    // numbers 3 and 5 differ from each other and from the value 1, so a mixed-up reference shows
    // in the bytes.
    f.writer.property_names = {{"S_GDS_PROPERTY", 3}};
    f.writer.property_strings = {{"t", 5}};
    ASSERT_TRUE(f.writer.write_property_record(f.out, "S_GDS_PROPERTY", {int64_t(1), std::string("t")}));
    // ID 28, info 0x27 (UUUU 2, C, N, S), PROPNAME 3, type 8 value 1, type 14 PROPSTRING 5.
    EXPECT_EQ(f.out.bytes, Bytes({28, 0x27, 3, 8, 1, 14, 5}));
}

TEST(OasPropertyRecord, ValueCountsAndTypes) {
    WriterFixture f;
    f.writer.property_names = {{"p", 0}};
    // Fourteen is the largest count that fits in UUUU itself, because 15 is the mark for a
    // separate count field. The two arrays sit on either side of that limit.
    PropertyArray fourteen(14, PropertyScalar(int64_t(2)));
    ASSERT_TRUE(f.writer.write_property_record(f.out, "p", fourteen));
    PropertyArray fifteen(15, PropertyScalar(int64_t(2)));
    ASSERT_TRUE(f.writer.write_property_record(f.out, "p", fifteen));
    ASSERT_TRUE(f.writer.write_property_record(f.out, "p", {int64_t(-5), 2.5}));
    ASSERT_TRUE(f.writer.write_property_record(f.out, "p", {}));
    const std::vector<Record> records = f.records();
    ASSERT_EQ(records.size(), 4u);
    // The low half 0x6 is C and N. S (0x01) is clear because "p" is not a standard name, unlike
    // S_GDS_PROPERTY above, whose info byte ends in 7.
    EXPECT_EQ(records[0].info, 0xE6);  // UUUU 14, no count field
    // The decoder puts the number of values in field 1 wherever it was stored, so this holds
    // although the record has no count field.
    EXPECT_EQ(records[0].fields[1], 14);
    EXPECT_EQ(records[1].info, 0xF6);  // UUUU 15 and the count 15
    EXPECT_EQ(records[1].fields[1], 15);
    // One byte each for the ID, info, name reference and count, then 15 pairs of a type byte and a
    // value byte: 34 in total.
    EXPECT_EQ(records[1].size, 1u + 1 + 1 + 1 + 15 * 2);
    // Name reference 0, two values, type 9 with -5, then type 7. The double itself is not among
    // the fields; the decoder collects it in `reals`.
    EXPECT_EQ(records[2].fields, (std::vector<int64_t>{0, 2, 9, -5, 7}));
    EXPECT_EQ(records[2].reals, std::vector<double>{2.5});
    EXPECT_EQ(records[3].info, 0x06);
    EXPECT_EQ(records[3].fields, (std::vector<int64_t>{0, 0}));
    // Every property names itself by reference and never reuses the modal value list.
    for (const Record& r : records) EXPECT_EQ(r.info & 0x0E, 0x06);
}

TEST(OasPropertyRecord, MissingTableEntriesAndNonFiniteReals) {
    struct Case {
        std::string name;
        PropertyArray values;
        std::string message;
        // The name is looked up before the first byte goes out, so an unknown name leaves the
        // stream untouched. A bad value is found only after the record has been started, so a
        // false result can leave part of a record behind and the caller must not go on using that
        // output.
        bool nothing_written;
    };
    const std::vector<Case> cases = {
        {"unknown", {int64_t(1)}, "OASIS property name is missing from its table", true},
        {"p", {std::string("absent")}, "OASIS property string is missing from its table", false},
        {"p", {std::numeric_limits<double>::infinity()}, "OASIS property real must be finite", false},
    };
    for (const Case& c : cases) {
        // A new fixture for each case keeps the bytes and the message of an earlier failure out of
        // the checks.
        WriterFixture f;
        f.writer.property_names = {{"p", 0}};
        EXPECT_FALSE(f.writer.write_property_record(f.out, c.name, c.values));
        EXPECT_EQ(f.error.message, c.message);
        EXPECT_EQ(f.out.bytes.empty(), c.nothing_written);
    }
}

TEST(OasPropertyRecord, PropertiesSplitIntoRecordsInByteOrder) {
    WriterFixture f;
    // Byte order puts capitals before small letters: B is 0x42 and a is 0x61. The names are
    // entered below as l, a, e, B, x, yet the records must come out as B, a, e, l, x.
    f.writer.property_names = {{"B", 0}, {"a", 1}, {"e", 2}, {"l", 3}, {"x", 4}};
    f.writer.property_strings = {{"x", 0}};
    auto properties = std::make_shared<Properties>();
    // The entries in a name's list are separate properties, so 7 and 8 become two records with one
    // value each.
    properties->entries.assign("l", {int64_t(7), int64_t(8)});
    // An array nested in the list is one property with several values, so it stays together in a
    // single record. This is what separates "a" from "x", which holds similar values without the
    // nesting.
    properties->entries.assign("a", {PropertyArray{int64_t(7), std::string("x")}});
    properties->entries.assign("e", {});
    properties->entries.assign("B", {int64_t(7)});
    properties->entries.assign("x", {int64_t(1), std::string("x")});
    ASSERT_TRUE(f.writer.write_properties(f.out, properties, OasPropertyScope::element));
    const std::vector<Record> records = f.records();
    // Name reference, value count, then (type, value) pairs.
    const std::vector<std::vector<int64_t>> expected = {
        {0, 1, 8, 7},           // "B": [7]
        {1, 2, 8, 7, 14, 0},    // "a": [[7, "x"]] one record, two values
        {2, 0},                 // "e": [] one record, no values
        {3, 1, 8, 7},           // "l": [7, 8] two records
        {3, 1, 8, 8},           //
        {4, 1, 8, 1},           // "x": [1, "x"] two records
        {4, 1, 14, 0},
    };
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(records[i].id, 28u);
        EXPECT_EQ(records[i].fields, expected[i]) << i;
    }
    // A null pointer means no properties: the call succeeds and writes nothing, so callers need
    // not test for it.
    MemoryOutputStream none;
    ASSERT_TRUE(f.writer.write_properties(none, nullptr, OasPropertyScope::element));
    EXPECT_TRUE(none.bytes.empty());
}

TEST(OasPropertyRecord, StandardNamesAreLeftOutByScope) {
    WriterFixture f;
    // The references 0, 1 and 2 follow the order in which the properties are entered, so the lists
    // below show directly which name is absent.
    f.writer.property_names = {{"S_BOUNDING_BOX", 0}, {"S_TOP_CELL", 1}, {"user", 2}};
    auto properties = std::make_shared<Properties>();
    properties->entries.assign("S_BOUNDING_BOX", {int64_t(1)});
    properties->entries.assign("S_TOP_CELL", {int64_t(1)});
    properties->entries.assign("user", {int64_t(1)});
    struct Case {
        OasPropertyScope scope;
        std::vector<int64_t> names;
    };
    // File scope leaves out S_TOP_CELL, cell scope leaves out S_BOUNDING_BOX, and element scope
    // writes both like ordinary names. The user property passes in each scope.
    const std::vector<Case> cases = {{OasPropertyScope::file, {0, 2}},
                                     {OasPropertyScope::cell, {1, 2}},
                                     {OasPropertyScope::element, {0, 1, 2}}};
    for (const Case& c : cases) {
        WriterFixture g;
        g.writer.property_names = f.writer.property_names;
        ASSERT_TRUE(g.writer.write_properties(g.out, properties, c.scope));
        std::vector<int64_t> names;
        // Field 0 is the name reference, which is enough to tell the records apart.
        for (const Record& r : g.records()) names.push_back(r.fields[0]);
        EXPECT_EQ(names, c.names);
    }
}

}  // namespace
}  // namespace tessel::layout::test_oas_property_writer
