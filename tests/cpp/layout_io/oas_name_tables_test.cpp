// OASIS name tables: numbering, uniqueness and bounds, placeholders for names used before their
// record, their resolution after END, and CELLNAME properties merged into cells.
#include <gtest/gtest.h>

#include "layout_io/oas_reader_state.hpp"
#include "oas_read_fixture.hpp"

namespace tessel::layout::test_oas_name_tables {
namespace {

using test_support::at;
using test_support::OasBytes;
using test_support::oas_body_offset;
using test_support::oas_cell;
using test_support::oas_cell_ref;
using test_support::oas_file;
using test_support::oas_property;
using test_support::oas_start;
using test_support::OasRead;
using test_support::properties_text;

// Placeholder names start with these bytes, followed by the table name, a running index and the
// reference number. The same text without them is an ordinary name.
const std::string marker = "\xC2\xA4";

// A negative reference leaves the number out, while 0 is a valid number and is written. The caller
// must pick the matching id: 3, 5, 7 and 9 number implicitly, 4, 6, 8 and 10 carry their number.
// Nothing here checks the pair.
OasBytes name_record(uint64_t id, const std::string& text, int64_t reference = -1) {
    OasBytes bytes;
    bytes.u(id).str(text);
    if (reference >= 0) bytes.u(static_cast<uint64_t>(reference));
    return bytes;
}

// PLACEMENT of the cell with this CELLNAME reference at (x, y).
OasBytes placement_ref(uint64_t reference, int64_t x = 0, int64_t y = 0) {
    // 0xF0 says that the cell is named explicitly, by number, and that x and y follow.
    OasBytes bytes;
    bytes.u(17).raw({0xF0}).u(reference).s(x).s(y);
    return bytes;
}

// TEXT on 5/0 whose text is the TEXTSTRING with this reference.
OasBytes text_ref(uint64_t reference) {
    // 0x7B sets the bits for an explicit text given by number, for x and y, and for text type and
    // text layer. The fields must then follow in the order reference, layer, type, x, y.
    OasBytes bytes;
    bytes.u(19).raw({0x7B}).u(reference).u(5).u(0).s(0).s(0);
    return bytes;
}

// PROPERTY whose name is the PROPNAME with this reference, with one PROPSTRING-reference value.
OasBytes property_refs(uint64_t name_reference, uint64_t value_type, uint64_t string_reference) {
    // 0x16 means one value and an explicit name given by number. The value type says how the
    // string is to be read: 13 refers to an a-string, 14 to a b-string and 15 to an n-string.
    OasBytes bytes;
    bytes.u(28).raw({0x16}).u(name_reference).u(value_type).u(string_reference);
    return bytes;
}

// END comes directly after the body, so this is the position expected in errors that are found
// only once all records have been read.
std::size_t end_offset(const OasBytes& body) { return oas_body_offset() + body.size(); }

// Each rejected case puts the offending record last, because the expected message is built from
// the id and offset of the last record.
TEST(OasNameTables, TableRulesNameTheNameRecord) {
    struct Case {
        std::string name;
        std::vector<OasBytes> records;
        std::string message;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"implicit then explicit",
         {name_record(3, "A"), name_record(3, "B"), name_record(3, "C"), name_record(4, "D", 3)},
         "CELLNAME table mixes implicit and explicit records"},
        {"explicit then implicit", {name_record(6, "A", 0), name_record(5, "B")},
         "TEXTSTRING table mixes implicit and explicit records"},
        {"one value, two PROPSTRING numbers", {name_record(10, "same", 1), name_record(10, "same", 2)}, ""},
        {"one value, two CELLNAME numbers", {name_record(4, "same", 1), name_record(4, "same", 2)},
         "CELLNAME table assigns one value to multiple references"},
        {"one value, two PROPNAME numbers", {name_record(8, "same", 1), name_record(8, "same", 2)},
         "PROPNAME table assigns one value to multiple references"},
        {"repeated reference", {name_record(6, "a", 3), name_record(6, "b", 3)}, "TEXTSTRING table repeats reference 3"},
        {"empty CELLNAME", {name_record(3, "")}, "OASIS CELLNAME string is an empty n-string"},
        {"blank in a PROPNAME", {name_record(7, "a b")}, "OASIS PROPNAME string contains an invalid character"},
    };
    for (const Case& c : cases) {
        OasBytes body;
        std::size_t last = 0;
        for (const OasBytes& record : c.records) {
            // Taken before appending, so it ends up as the start of the last record. For the first
            // case that is 9, after three records of 3 bytes each: id, length and one letter.
            last = body.size();
            body.append(record);
        }
        OasRead read;
        const bool ok = read.run_body(body);
        EXPECT_EQ(ok, c.message.empty()) << c.name << ": " << read.error.message;
        if (!c.message.empty()) {
            // The first byte is the whole id, since OASIS stores unsigned integers below 128 in a
            // single byte.
            const uint64_t id = c.records.back().bytes[0];
            EXPECT_EQ(read.error.message, "f.oas: " + std::string(oas_record_name(id)) + " record " +
                                              std::to_string(id) + at(oas_body_offset() + last) + ": " + c.message)
                << c.name;
        }
    }
}

TEST(OasNameTables, ImplicitNumbersRunInFileOrder) {
    OasBytes body = name_record(3, "A");
    body.append(name_record(3, "B")).append(name_record(3, "C"));
    // Implicit numbers start at 0, so A, B and C are 0, 1 and 2. Placing 2 before 0 shows that the
    // targets follow the numbers and not the order of use.
    body.append(oas_cell("TOP")).append(placement_ref(2)).append(placement_ref(0));
    OasRead read;
    ASSERT_TRUE(read.run_body(body)) << read.error.message;
    ASSERT_EQ(read.sink.references.size(), 2u);
    EXPECT_EQ(read.sink.references[0].target, "C");
    EXPECT_EQ(read.sink.references[1].target, "A");
    // Both names were known before the placements used them, so no placeholder had to be handed
    // out.
    EXPECT_TRUE(read.sink.renames.empty());
}

TEST(OasNameTables, EntryBoundOfOneTable) {
    std::vector<oas::Placeholder> registry;
    ErrorHandler error;
    oas::OasNameTable table("PROPSTRING", false);
    // Setting the count directly reaches the limit without inserting that many entries. The first
    // insert fills the last free place and the second is refused, so the bound itself is still
    // allowed.
    table.count = oas::max_table_records - 1;
    EXPECT_TRUE(table.insert(true, 0, "last", registry, error));
    EXPECT_FALSE(table.insert(true, 1, "one more", registry, error));
    EXPECT_EQ(error.message, "PROPSTRING table exceeds the configured entry bound");
}

TEST(OasNameTables, CellKnownByNumberIsResolvedAfterEnd) {
    // The cell is opened by number 5 before any record names it. The number is then used from the
    // same cell, from another cell and again after its CELLNAME record.
    OasBytes body = oas_cell_ref(5);
    body.append(placement_ref(5));
    body.append(oas_cell("OTHER")).append(placement_ref(5));
    body.append(name_record(4, "TOP", 5));
    body.append(oas_cell("LAST")).append(placement_ref(5));
    OasRead read;
    ASSERT_TRUE(read.run_body(body)) << read.error.message;
    const std::string placeholder = marker + "VELTRIX_OAS_CELLNAME_0_5";
    ASSERT_EQ(read.sink.cells.size(), 3u);
    EXPECT_EQ(read.sink.cells[0], placeholder);
    // Every use of the number, also after its record, carries the first placeholder.
    ASSERT_EQ(read.sink.references.size(), 3u);
    for (const ReferenceEvent& reference : read.sink.references) EXPECT_EQ(reference.target, placeholder);
    // One entry is enough because every use shares the same placeholder. A second placeholder for
    // number 5 would need an entry of its own.
    EXPECT_EQ(read.sink.renames, (std::unordered_map<std::string, std::string>{{placeholder, "TOP"}}));
    EXPECT_EQ(read.sink.final_name(0), "TOP");
    // Only the last five calls are compared. The properties of each cell are handed over first, in
    // cell order, then names are resolved, and the cycle test comes last, when the placeholders
    // have given way to final names.
    const std::vector<std::string> tail(read.sink.calls.end() - 5, read.sink.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"cell properties 0", "cell properties 1", "cell properties 2",
                                              "resolve names", "cycle test"}));
}

// A name record may come anywhere before END, so a missing one cannot be reported where the number
// is used. The error therefore carries the END record and its offset.
TEST(OasNameTables, ReferenceWithoutRecordFailsAtEnd) {
    struct Case {
        OasBytes body;
        std::string message;
    };
    const auto body_of = [](std::initializer_list<OasBytes> records) {
        OasBytes body;
        for (const OasBytes& r : records) body.append(r);
        return body;
    };
    // The two PROPERTY cases each define one of the two numbers they use, so that only the other
    // can be the missing one.
    const std::vector<Case> cases = {
        {body_of({oas_cell_ref(5)}), "CELLNAME reference 5 has no name-table entry"},
        {body_of({oas_cell("TOP"), text_ref(9)}), "TEXTSTRING reference 9 has no name-table entry"},
        {body_of({oas_cell("TOP"), property_refs(2, 14, 0), name_record(10, "v", 0)}),
         "PROPNAME reference 2 has no name-table entry"},
        {body_of({oas_cell("TOP"), property_refs(2, 14, 7), name_record(8, "P", 2)}),
         "PROPSTRING reference 7 has no name-table entry"},
        // Several missing: the first one handed out is named.
        {body_of({oas_cell_ref(9), oas_cell_ref(4), oas_cell_ref(6)}), "CELLNAME reference 9 has no name-table entry"},
    };
    for (const Case& c : cases) {
        OasRead read;
        EXPECT_FALSE(read.run_body(c.body));
        EXPECT_EQ(read.error.message, "f.oas: END record 2" + at(end_offset(c.body)) + ": " + c.message);
    }
}

TEST(OasNameTables, PropertyNamesAndStringsByNumber) {
    OasBytes body = oas_cell("TOP");
    body.append(test_support::oas_rectangle());
    body.append(property_refs(2, 14, 7));  // both numbers still undefined here, defined below
    body.append(name_record(8, "NAME", 2)).append(name_record(10, "late text", 7));
    // The second use comes after both name records and refers to the string as type 13 instead of
    // 14. Numbers resolved late and numbers already known must give the same property.
    body.append(oas_cell("SECOND")).append(test_support::oas_rectangle()).append(property_refs(2, 13, 7));
    OasRead read;
    ASSERT_TRUE(read.run_body(body)) << read.error.message;
    ASSERT_EQ(read.sink.polygons.size(), 2u);
    EXPECT_EQ(properties_text(read.sink.polygons[0].properties), "NAME=b\"late text\"");
    EXPECT_EQ(properties_text(read.sink.polygons[1].properties), "NAME=b\"late text\"");
    // Property placeholders never reach the receiver's name map.
    EXPECT_TRUE(read.sink.renames.empty());
}

TEST(OasNameTables, TextsThatLookLikePlaceholdersStayAsTheyAre) {
    // The placeholder text for the cell above it, but without the marker. Used as a real cell
    // name, it must survive when the actual placeholder is renamed to TOP.
    const std::string plain = "VELTRIX_OAS_CELLNAME_0_5";
    OasBytes body = oas_cell_ref(5);  // placeholder 0 of CELLNAME reference 5
    body.append(oas_cell(plain));
    OasBytes label;
    // 0x5B is the byte used by text_ref without the by-number bit, so the text itself stands in
    // the record.
    label.u(19).raw({0x5B}).str("VELTRIX_OAS_TEXTSTRING_1_1").u(5).u(0).s(0).s(0);
    body.append(label).append(text_ref(1));
    // A b-string property equal to the placeholder text itself, marker included.
    OasBytes literal;
    // 0x14 announces an inline name, and value type 11 is an inline b-string. This is file
    // content, so it must come back unchanged even though it equals a placeholder in use.
    literal.u(28).raw({0x14}).str("P").u(11).str(marker + "VELTRIX_OAS_CELLNAME_0_5");
    // Must follow text_ref directly: a property belongs to the record before it, and the checks
    // below look for it on the second label.
    body.append(literal);
    body.append(name_record(4, "TOP", 5)).append(name_record(6, "hello", 1));
    OasRead read;
    ASSERT_TRUE(read.run_body(body)) << read.error.message;
    EXPECT_EQ(read.sink.final_name(0), "TOP");
    EXPECT_EQ(read.sink.final_name(1), plain);
    ASSERT_EQ(read.sink.labels.size(), 2u);
    EXPECT_EQ(read.sink.labels[0].text, "VELTRIX_OAS_TEXTSTRING_1_1");
    // The first label was read as plain text and must have no entry in the map, while the second
    // label has one that leads to hello.
    EXPECT_EQ(read.sink.renames.count(read.sink.labels[0].text), 0u);
    EXPECT_EQ(read.sink.renames.at(read.sink.labels[1].text), "hello");
    const PropertyValues* value = read.sink.labels[1].properties->entries.find("P");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::get<std::string>(value->at(0)), marker + "VELTRIX_OAS_CELLNAME_0_5");
}

// An n-string must not be empty or contain blanks, an a-string allows blanks and may be empty, and
// a b-string takes any bytes. The table entry alone does not tell which rule applies; the type in
// the PROPERTY record does.
TEST(OasNameTables, PropstringTextMustSuitItsReferenceType) {
    struct Case {
        uint64_t type;
        std::string text;
        std::string message;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {15, "a b", "PROPSTRING contains invalid characters for its reference type"},
        {14, "a b", ""},
        {13, "a b", ""},
        {13, std::string("a\x7F", 2), "PROPSTRING contains invalid characters for its reference type"},
        {15, "", "PROPSTRING used as an n-string is empty"},
        {13, "", ""},
    };
    for (const Case& c : cases) {
        OasBytes body = name_record(8, "P", 0);
        body.append(oas_cell("TOP")).append(test_support::oas_rectangle()).append(property_refs(0, c.type, 4));
        // Defined after its use, so the text can be checked against the reference type only at
        // END, where the error is expected.
        body.append(name_record(10, c.text, 4));
        OasRead read;
        EXPECT_EQ(read.run_body(body), c.message.empty()) << c.type << " " << c.text;
        if (!c.message.empty()) {
            EXPECT_EQ(read.error.message, "f.oas: END record 2" + at(end_offset(body)) + ": " + c.message);
        }
    }
}

TEST(OasNameTables, CellnamePropertiesMergeByRecordOrder) {
    struct Case {
        bool cellname_first;
        std::string expected;
    };
    // Values are grouped by name, and within a name they follow record order. With CELLNAME first,
    // the file gives P=1, Q=3, P=2, and the result is P=1, P=2, Q=3 because the cell's value joins
    // the existing P.
    for (const Case& c : {Case{true, "P=1; P=2; Q=3"}, Case{false, "P=2; P=1; Q=3"}}) {
        OasBytes cellname = name_record(3, "TOP");
        cellname.append(oas_property("P", 1)).append(oas_property("Q", 3));
        OasBytes cell = oas_cell("TOP");
        cell.append(oas_property("P", 2));
        OasBytes body = c.cellname_first ? cellname : cell;
        body.append(c.cellname_first ? cell : cellname);
        OasRead read;
        ASSERT_TRUE(read.run_body(body)) << read.error.message;
        ASSERT_EQ(read.sink.cell_properties.size(), 1u);
        EXPECT_EQ(properties_text(read.sink.cell_properties[0].second), c.expected);
    }
    // A cell without properties of its own takes the CELLNAME record's; one without either has none.
    OasBytes body = name_record(3, "A");
    body.append(oas_property("P", 1)).append(oas_cell("A")).append(oas_cell("B"));
    OasRead read;
    ASSERT_TRUE(read.run_body(body)) << read.error.message;
    EXPECT_EQ(properties_text(read.sink.cell_properties.at(0).second), "P=1");
    // A cell with nothing to merge gets a null pointer rather than an empty set of properties.
    EXPECT_EQ(read.sink.cell_properties.at(1).second, nullptr);
}

TEST(OasNameTables, DuplicateOffsetOrBoxPropertiesOnACellname) {
    for (const char* name : {"S_CELL_OFFSET", "S_BOUNDING_BOX"}) {
        OasBytes body = name_record(3, "TOP");
        // The two values differ, so it is the repeated name that is refused. The clash is reported
        // at END and not at the second PROPERTY record.
        body.append(oas_property(name, 1)).append(oas_property(name, 2));
        OasRead read;
        EXPECT_FALSE(read.run_body(body));
        EXPECT_EQ(read.error.message, "f.oas: END record 2" + at(end_offset(body)) +
                                          ": CELLNAME has duplicate S_CELL_OFFSET or S_BOUNDING_BOX properties");
    }
}

TEST(OasNameTables, NameRecordMetadataIsDroppedWithOneWarning) {
    OasBytes body = name_record(5, "t");
    body.append(oas_property("A", 1)).append(name_record(5, "u")).append(oas_property("B", 2));
    body.u(11).str("METAL").u(4).u(1).u(2).u(0);  // LAYERNAME with two intervals
    body.u(30).u(7).str("x");                     // XNAME, implicit
    body.append(oas_property("C", 3));
    OasRead read;
    ASSERT_TRUE(read.run_body(body)) << read.error.message;
    // The properties A, B and C follow three different name records but share one warning, which
    // comes after those for LAYERNAME and XNAME.
    EXPECT_EQ(read.sink.warnings,
              (std::vector<std::string>{"LAYERNAME metadata was ignored", "XNAME metadata was ignored",
                                        "unsupported name-table property metadata was ignored"}));
    EXPECT_TRUE(read.sink.polygons.empty());
    // Properties on name records must not end up as properties of the library.
    EXPECT_EQ(read.library, nullptr);

    OasBytes reversed;
    // The same record with its bounds swapped to 2 and 1. LAYERNAME content is ignored but still
    // checked, so a malformed interval makes the read fail.
    reversed.u(11).str("METAL").u(4).u(2).u(1).u(0);
    OasRead bad;
    EXPECT_FALSE(bad.run_body(reversed));
    EXPECT_EQ(bad.error.message, "f.oas: LAYERNAME record 11" + at(oas_body_offset()) +
                                     ": OASIS LAYERNAME bounded interval is reversed");
}

TEST(OasNameTables, NameRecordsInsideABlockAndAfterTheCells) {
    OasBytes names = name_record(3, "A");
    names.append(name_record(3, "B"));
    // The cell and its placement use numbers 1 and 0 before the block at the end defines them.
    // Records inside a CBLOCK count in the same implicit numbering, so A is 0 and B is 1.
    OasBytes body = oas_cell_ref(1);
    body.append(placement_ref(0)).append(test_support::oas_cblock(names));
    OasRead read;
    ASSERT_TRUE(read.run_body(body)) << read.error.message;
    EXPECT_EQ(read.sink.final_name(0), "B");
    EXPECT_EQ(read.sink.renames.at(read.sink.references.at(0).target), "A");
}

TEST(OasNameTables, NameRecordsLeaveTheCell) {
    OasBytes body = oas_cell("TOP");
    // A name record ends the open cell, so the rectangle after it belongs to none, although no
    // other cell was started.
    body.append(name_record(3, "A")).append(test_support::oas_rectangle());
    OasRead read;
    EXPECT_FALSE(read.run_body(body));
    // The 3 is the size of the CELLNAME record: id, length and one letter. The error must point at
    // the rectangle and not at the name record that closed the cell.
    EXPECT_EQ(read.error.message, "f.oas: RECTANGLE record 20" + at(oas_body_offset() + oas_cell("TOP").size() + 3) +
                                      ": RECTANGLE appears outside a cell");
}

}  // namespace
}  // namespace tessel::layout::test_oas_name_tables
