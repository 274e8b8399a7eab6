// Reading OASIS PROPERTY and LAST_PROPERTY records: value types, modal name and values, bounds,
// where properties attach, and merging Properties objects.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "layout_io/oas_reader_state.hpp"
#include "oas_read_fixture.hpp"

namespace tessel::layout::test_oas_properties_read {
namespace {

using test_support::at;
using test_support::OasBytes;
using test_support::oas_body_offset;
using test_support::oas_cell;
using test_support::oas_property;
using test_support::oas_rectangle;
using test_support::OasRead;
using test_support::properties_text;

// PROPERTY with a literal name and the given info bits above C.
OasBytes property_header(const std::string& name, uint8_t info) {
    OasBytes bytes;
    // Bit 0x04 (C) says that the record names its property. Bits 0x02 (N) and 0x01 (S) stay clear
    // as long as `info` leaves them so, and with N clear the name is a literal string, not a table
    // reference. Info 0x10 thus becomes 0x14: UUUU = 1 in the high four bits, then the name, then
    // one value that the caller must append.
    bytes.u(28).raw({static_cast<uint8_t>(info | 0x04)}).str(name);
    return bytes;
}

// A cell with one rectangle followed by these records; the rectangle's properties are the result.
struct Attached {
    OasRead read;
    bool ok = false;
    std::size_t record = 0;  // file offset of the first record after the rectangle
    // The constructor does the whole read, so a test only looks at the members afterwards. It
    // never asserts, because the failure tests use it as well; `ok` and `read.error` carry the
    // outcome.
    explicit Attached(const OasBytes& after) {
        OasBytes body = oas_cell("TOP");
        body.append(oas_rectangle());
        // Taken before `after` is appended, so it is the offset of the record's ID byte, which is
        // the position the reader puts in its messages.
        record = oas_body_offset() + body.size();
        body.append(after);
        ok = read.run_body(body);
    }
    std::string text() const {
        // A failed read can leave no polygon at all. The placeholder text then makes the
        // comparison fail with a readable message where indexing an empty vector would be
        // undefined behaviour.
        return read.sink.polygons.empty() ? "(no polygon)" : properties_text(read.sink.polygons[0].properties);
    }
};

TEST(OasPropertiesRead, ValueTypes) {
    struct Case {
        std::string name;
        OasBytes values;  // after "info byte with UUUU = 1" and the name
        std::string text;
    };
    // Runs a builder on an empty buffer and returns the bytes, so that each table row below can
    // stay a single expression.
    const auto values = [](auto build) {
        OasBytes bytes;
        build(bytes);
        return bytes;
    };
    // Types 0 to 7 are the encodings of an OASIS real: 2 with 4 is 1/4 = 0.25, and 4 with 3 and 2
    // is 3/2 = 1.5. Types 8 and 9 are integers, and their rows use the largest and the smallest
    // int64, the ends of what a property integer can hold. Types 10 to 12 are strings. All three
    // kinds come back as byte strings, so the text shows no difference between "ab" as an n-string
    // and as any other kind.
    const std::vector<Case> cases = {
        {"integer real", values([](OasBytes& b) { b.u(0).u(5); }), "P=5"},
        {"negative integer real", values([](OasBytes& b) { b.u(1).u(5); }), "P=-5"},
        {"reciprocal", values([](OasBytes& b) { b.u(2).u(4); }), "P=0.25"},
        {"negative reciprocal", values([](OasBytes& b) { b.u(3).u(4); }), "P=-0.25"},
        {"ratio", values([](OasBytes& b) { b.u(4).u(3).u(2); }), "P=1.5"},
        {"negative ratio", values([](OasBytes& b) { b.u(5).u(3).u(2); }), "P=-1.5"},
        {"float", values([](OasBytes& b) { b.u(6).le32(0x40200000); }), "P=2.5"},
        {"double", values([](OasBytes& b) { b.real_double(-0.125); }), "P=-0.125"},
        {"unsigned", values([](OasBytes& b) { b.u(8).u(uint64_t(std::numeric_limits<int64_t>::max())); }),
         "P=9223372036854775807"},
        {"signed", values([](OasBytes& b) { b.u(9).s(std::numeric_limits<int64_t>::min()); }),
         "P=-9223372036854775808"},
        {"a-string", values([](OasBytes& b) { b.u(10).str("a b"); }), "P=b\"a b\""},
        {"b-string", values([](OasBytes& b) { b.u(11).str(std::string("\x01z", 2)); }), "P=b\"\\x01z\""},
        {"n-string", values([](OasBytes& b) { b.u(12).str("ab"); }), "P=b\"ab\""},
    };
    for (const Case& c : cases) {
        // Info 0x10 is UUUU = 1, so exactly one value has to follow the name; each row supplies
        // its type and its data.
        OasBytes records = property_header("P", 0x10);
        records.append(c.values);
        Attached attached(records);
        EXPECT_TRUE(attached.ok) << c.name << ": " << attached.read.error.message;
        EXPECT_EQ(attached.text(), c.text) << c.name;
    }
    // A third is the double nearest to one third.
    OasBytes third = property_header("P", 0x10);
    // Type 4 is a ratio, here numerator 1 and denominator 3. Unlike 3/2 above, the quotient has no
    // exact double, so the result depends on rounding.
    third.u(4).u(1).u(3);
    Attached attached(third);
    ASSERT_TRUE(attached.ok);
    // Compares the stored double itself and not its printed text, so an error in the last bit
    // fails too. `std::get` throws if the value was stored as another type.
    EXPECT_EQ(std::get<double>(attached.read.sink.polygons[0].properties->entries.find("P")->at(0)), 1.0 / 3.0);
}

TEST(OasPropertiesRead, ValueFailuresNameTheRecord) {
    struct Case {
        std::string name;
        OasBytes values;
        std::string detail;  // with {} standing for the value's position
    };
    const auto values = [](auto build) {
        OasBytes bytes;
        build(bytes);
        return bytes;
    };
    // The header takes 4 bytes: the ID 28, the info byte, the name length 1 and the letter P. The
    // value's type byte therefore lies at record + 4 and its data at record + 5.
    const std::size_t value_at = property_header("P", 0x10).size();
    // Each row breaks one rule of the value itself, behind a valid header. 2^63 is the first
    // unsigned number that int64 cannot hold, one above the largest value accepted in the test
    // before. An n-string must have at least one character and no blank, while an a-string may
    // contain blanks.
    const std::vector<Case> cases = {
        {"zero reciprocal", values([](OasBytes& b) { b.u(2).u(0); }), "OASIS property reciprocal has a zero denominator"},
        {"zero ratio", values([](OasBytes& b) { b.u(5).u(1).u(0); }), "OASIS property ratio has a zero denominator"},
        {"unsigned 2^63", values([](OasBytes& b) { b.u(8).u(uint64_t(1) << 63); }),
         "unsigned property value exceeds INT64_MAX"},
        {"type 16", values([](OasBytes& b) { b.u(16); }), "property value type exceeds 15"},
        {"infinite double", values([](OasBytes& b) { b.real_double(std::numeric_limits<double>::infinity()); }),
         "OASIS real at byte {}: nonfinite IEEE value"},
        {"NaN float", values([](OasBytes& b) { b.u(6).le32(0x7FC00001); }), "OASIS real at byte {}: nonfinite IEEE value"},
        {"empty n-string", values([](OasBytes& b) { b.u(12).str(""); }), "OASIS property string is an empty n-string"},
        {"blank in an n-string", values([](OasBytes& b) { b.u(12).str("a b"); }),
         "OASIS property string contains an invalid character"},
    };
    for (const Case& c : cases) {
        OasBytes records = property_header("P", 0x10);
        records.append(c.values);
        Attached attached(records);
        EXPECT_FALSE(attached.ok) << c.name;
        std::string detail = c.detail;
        const std::size_t hole = detail.find("{}");
        // The reader reports where the IEEE bytes begin, not where the type byte is, hence the + 1
        // on top of the header size.
        if (hole != std::string::npos) detail.replace(hole, 2, std::to_string(attached.record + value_at + 1));
        EXPECT_EQ(attached.read.error.message, "f.oas: PROPERTY record 28" + at(attached.record) + ": " + detail)
            << c.name;
        // The rectangle was decoded without fault, but it is held back while its properties are
        // read. A bad property therefore keeps the whole element from the receiver.
        EXPECT_TRUE(attached.read.sink.polygons.empty()) << c.name;
    }
}

TEST(OasPropertiesRead, ValueCountsGiveScalarsOrArrays) {
    struct Case {
        std::string name;
        OasBytes records;
        std::string text;
    };
    OasBytes none = property_header("P", 0x00);
    // UUUU = 2 gives the count directly, followed by two pairs of type and value: (8, 1) and (9,
    // -2).
    OasBytes two = property_header("P", 0x20);
    two.u(8).u(1).u(9).s(-2);
    // UUUU = 15 does not mean 15 values. It says that the count follows as a number of its own,
    // here 2, so a small count may also be written this way.
    OasBytes fifteen = property_header("P", 0xF0);
    fifteen.u(2).u(8).u(3).u(10).str("x");
    // Two records with the same name stay two entries under it. They are not joined into one
    // array, which would print as P=[1, 2].
    OasBytes same_name = oas_property("P", 1);
    same_name.append(oas_property("P", 2));
    // Exactly one value is stored as a plain scalar. No value or several values are stored as an
    // array, so an empty record still leaves a visible entry, P=[].
    const std::vector<Case> cases = {
        {"no value", none, "P=[]"},
        {"two values", two, "P=[1, -2]"},
        {"count after UUUU 15", fifteen, "P=[3, b\"x\"]"},
        {"one name twice", same_name, "P=1; P=2"},
    };
    for (const Case& c : cases) {
        Attached attached(c.records);
        EXPECT_TRUE(attached.ok) << c.name << ": " << attached.read.error.message;
        EXPECT_EQ(attached.text(), c.text) << c.name;
    }
}

TEST(OasPropertiesRead, ModalNameAndValueList) {
    // C = 0 takes the previous name; V = 1 the previous values, also across elements of one cell.
    OasBytes records = oas_property("P", 1);
    // Info 0x10 has C clear, so the type byte comes straight after it. The value 2 also becomes
    // the stored value list that the next records reuse.
    records.u(28).raw({0x10}).u(8).u(2);  // no name: P again
    // Info 0x0C is V (0x08) plus C (0x04) with UUUU = 0: the name Q is given and no values follow.
    // The new rectangle also ends the property list of the first one.
    records.append(oas_rectangle()).u(28).raw({0x0C}).str("Q");  // V = 1: values [2]
    // Record 29 has no body. It takes both name and values from the modal state, so the second
    // rectangle gets Q = 2 twice.
    records.u(29);                                                   // LAST_PROPERTY: Q = 2
    Attached attached(records);
    ASSERT_TRUE(attached.ok) << attached.read.error.message;
    ASSERT_EQ(attached.read.sink.polygons.size(), 2u);
    EXPECT_EQ(properties_text(attached.read.sink.polygons[0].properties), "P=1; P=2");
    EXPECT_EQ(properties_text(attached.read.sink.polygons[1].properties), "Q=2; Q=2");
}

TEST(OasPropertiesRead, ModalFailures) {
    struct Case {
        std::string name;
        OasBytes records;  // after a cell and a rectangle
        std::string detail;
        std::size_t failing_record = 0;  // index in bytes from the first record after the rectangle
    };
    const auto records = [](auto build) {
        OasBytes bytes;
        build(bytes);
        return bytes;
    };
    // Each row asks for a modal value that nothing in the file has set. In the third row the name
    // is literal, so the record passes the name check and fails only at the value list. Info 0x1C
    // combines V with UUUU = 1, which contradict each other: a record that reuses the old values
    // must not announce new ones.
    const std::vector<Case> cases = {
        {"LAST_PROPERTY first", records([](OasBytes& b) { b.u(29); }),
         "undefined OASIS modal variable last-property-name"},
        {"no name first", records([](OasBytes& b) { b.u(28).raw({0x10}).u(8).u(1); }),
         "undefined OASIS modal variable last-property-name"},
        {"reused values first", records([](OasBytes& b) { b.u(28).raw({0x0C}).str("P"); }),
         "undefined OASIS modal variable last-value-list"},
        {"reuse with UUUU 1", records([](OasBytes& b) { b.u(28).raw({0x1C}).str("P"); }),
         "PROPERTY value reuse has a nonzero UUUU field"},
    };
    for (const Case& c : cases) {
        Attached attached(c.records);
        EXPECT_FALSE(attached.ok) << c.name;
        // The first byte of the case is its record ID, so it decides which record name the message
        // has to begin with.
        EXPECT_EQ(attached.read.error.message, "f.oas: " + std::string(c.records.bytes[0] == 29 ? "LAST_PROPERTY record 29"
                                                                                                : "PROPERTY record 28") +
                                                   at(attached.record) + ": " + c.detail)
            << c.name;
    }
    // A CELL record makes the list undefined again.
    OasBytes body = oas_cell("A");
    // The property after cell A sets both the modal name and the modal value list. Without it the
    // failure below would show only that nothing had been set yet.
    body.append(oas_property("P", 1)).append(oas_cell("B"));
    const std::size_t second = oas_body_offset() + body.size();
    // The name is given literally, so the reset of the value list is the one thing that can stop
    // this record.
    body.u(28).raw({0x0C}).str("P");
    OasRead read;
    EXPECT_FALSE(read.run_body(body));
    EXPECT_EQ(read.error.message,
              "f.oas: PROPERTY record 28" + at(second) + ": undefined OASIS modal variable last-value-list");
}

TEST(OasPropertiesRead, PropertiesNeedARecordToAttachTo) {
    OasBytes body = oas_cell("TOP");
    // Record 15 switches the XY mode and cannot carry properties. The property must not fall
    // through to the CELL record before it, which could have taken one.
    body.u(15);
    const std::size_t property = oas_body_offset() + body.size();
    body.append(oas_property("P", 1));
    OasRead read;
    EXPECT_FALSE(read.run_body(body));
    EXPECT_EQ(read.error.message,
              "f.oas: PROPERTY record 28" + at(property) + ": PROPERTY has no associable preceding record");
}

TEST(OasPropertiesRead, ValueAndRecordBounds) {
    OasBytes declared = property_header("P", 0xF0);
    // Only the count is written, no value follows it. The message therefore shows that the
    // declared count is checked before the reader tries to read that many values.
    declared.u(oas::max_property_values + 1);
    Attached attached(declared);
    EXPECT_FALSE(attached.ok);
    EXPECT_EQ(attached.read.error.message,
              "f.oas: PROPERTY record 28" + at(attached.record) + ": property values exceed the configured bound");

    // The running totals of one file, met at their limits.
    struct Case {
        // These two are the totals already counted before the record under test, which itself adds
        // one record and one value.
        uint64_t records;
        uint64_t values;
        bool ok;
        std::string detail;
    };
    // A total may reach its bound but not pass it: one below plus one is accepted, and the bound
    // plus one is refused. In each failing row the other counter is 0, so the message can come
    // from only one of the two checks.
    const std::vector<Case> cases = {
        {oas::max_property_records - 1, oas::max_property_values - 1, true, ""},
        {oas::max_property_records, 0, false, "property count exceeds the configured bound"},
        {0, oas::max_property_values, false, "property values exceed the configured bound"},
    };
    for (const Case& c : cases) {
        // The reader needs an input to be constructed, but `parse_property` reads from the one
        // passed to it, so this one stays empty.
        test_support::BytesInput empty({});
        ErrorHandler error;
        PropertiesPtr library;
        test_support::RecordingSink sink;
        oas::OasReader reader(empty, "f.oas", library, sink, error);
        // Makes the reader act as if an element had just been read. Without a target the record
        // would fail for having nothing to attach to, before the totals matter.
        reader.property_target.active = true;
        // The counters are set directly because reaching the limits with real records would take a
        // very large file.
        reader.property_records = c.records;
        reader.property_values = c.values;
        OasBytes record = property_header("P", 0x10);
        record.u(8).u(1);
        // Drops the ID byte. The record loop has consumed it by the time it calls
        // `parse_property`, which gets the ID through the context.
        test_support::BytesInput input(std::vector<uint8_t>(record.bytes.begin() + 1, record.bytes.end()));
        OasRecordContext context;
        context.record_id = 28;
        EXPECT_EQ(reader.parse_property(input, context), c.ok);
        if (!c.ok) {
            // The context leaves its offset at the default, so the message says byte 0.
            EXPECT_EQ(error.message, "f.oas: PROPERTY record 28 at byte 0: " + c.detail);
        }
    }
}

TEST(OasPropertiesRead, PropertiesOfNameRecordsNeverReachTheReceiver) {
    OasBytes body;
    // Record 5 enters a text string in a name table. The property after it belongs to that entry,
    // and the CELL record that follows must not inherit it.
    body.u(5).str("text").append(oas_property("P", 1)).append(oas_cell("TOP"));
    OasRead read;
    ASSERT_TRUE(read.run_body(body)) << read.error.message;
    // Neither the cell nor the library may end up with the property, and the read still succeeds.
    // The warning is the only trace that something was dropped.
    EXPECT_EQ(read.sink.cell_properties.at(0).second, nullptr);
    EXPECT_EQ(read.library, nullptr);
    EXPECT_EQ(read.sink.warnings, std::vector<std::string>{"unsupported name-table property metadata was ignored"});
}

TEST(OasPropertiesRead, EveryElementKindCarriesItsProperties) {
    // Each element gets a different number for K, so a property that landed on a neighbour would
    // show up as a wrong number. No info byte sets its repetition bit, so each record makes one
    // element.
    OasBytes body = oas_cell("TOP");
    body.u(27).raw({0x3B}).u(1).u(0).u(5).s(0).s(0).append(oas_property("K", 1));              // CIRCLE
    body.u(22).raw({0xFB}).u(1).u(0).u(2).u(5).u(0).u(1).s(10).s(0).s(0).append(oas_property("K", 2));  // PATH
    body.u(19).raw({0x5B}).str("t").u(2).u(0).s(0).s(0).append(oas_property("K", 3));          // TEXT
    // The placement names SUB, which this body does not define. The read succeeds all the same.
    body.u(17).raw({0xB0}).str("SUB").s(0).s(0).append(oas_property("K", 4));                  // PLACEMENT
    body.u(21).raw({0x3B}).u(1).u(0).u(0).u(2).s(4).s(4).s(0).s(0).append(oas_property("K", 5));  // POLYGON
    body.u(26).raw({0xFB}).u(1).u(0).u(24).u(3).u(2).s(0).s(0).append(oas_property("K", 6));        // CTRAPEZOID
    body.u(23).raw({0x7B}).u(1).u(0).u(10).u(4).s(0).s(0).s(0).s(0).append(oas_property("K", 7));  // TRAPEZOID
    OasRead read;
    ASSERT_TRUE(read.run_body(body)) << read.error.message;
    EXPECT_EQ(properties_text(read.sink.circles.at(0).properties), "K=1");
    EXPECT_EQ(properties_text(read.sink.paths.at(0).properties), "K=2");
    EXPECT_EQ(properties_text(read.sink.labels.at(0).properties), "K=3");
    EXPECT_EQ(properties_text(read.sink.references.at(0).properties), "K=4");
    // CTRAPEZOID and TRAPEZOID reach the receiver as polygons too, in file order after the POLYGON
    // record, hence three entries with 5, 6 and 7.
    ASSERT_EQ(read.sink.polygons.size(), 3u);
    EXPECT_EQ(properties_text(read.sink.polygons[0].properties), "K=5");
    EXPECT_EQ(properties_text(read.sink.polygons[1].properties), "K=6");
    EXPECT_EQ(properties_text(read.sink.polygons[2].properties), "K=7");
}

TEST(OasPropertiesRead, AppendPropertiesKeepsOrder) {
    PropertiesPtr destination;
    // A null source adds nothing and must not create an empty object, so "no properties" stays a
    // null pointer.
    append_properties(destination, nullptr);
    EXPECT_EQ(destination, nullptr);
    auto first = std::make_shared<Properties>();
    // The index chooses the variant alternative explicitly: 0 is the integer, 1 the double and 2
    // the string. The literal's own type then plays no part in the choice.
    first->entries.get_or_create("A").emplace_back(std::in_place_index<0>, 1);
    first->entries.get_or_create("B").emplace_back(std::in_place_index<2>, "b");
    auto second = std::make_shared<Properties>();
    second->entries.get_or_create("A").emplace_back(std::in_place_index<1>, 2.5);
    append_properties(destination, first);
    append_properties(destination, second);
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(properties_text(destination), "A=1; A=2.5; B=b\"b\"");
    // The destination was null when `first` was appended. Had it merely taken over that pointer,
    // the second call would have added 2.5 to `first` as well; this check proves that it received
    // a copy.
    EXPECT_EQ(properties_text(first), "A=1; B=b\"b\"");
}

}  // namespace
}  // namespace tessel::layout::test_oas_properties_read
