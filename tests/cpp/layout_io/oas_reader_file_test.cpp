// The OASIS file structure: START, the record loop, compressed blocks, END and its validation.
#include <gtest/gtest.h>

#include "layout_io/rational.hpp"
#include "oas_read_fixture.hpp"

namespace tessel::layout::test_oas_reader_file {
namespace {

using test_support::at;
using test_support::OasBytes;
using test_support::oas_body_offset;
using test_support::oas_cblock;
using test_support::oas_end;
using test_support::oas_file;
using test_support::oas_start;
using test_support::OasRead;
using test_support::properties_text;

OasBytes cell(const std::string& name) { return test_support::oas_cell(name); }
OasBytes rectangle(int64_t x = 0, int64_t y = 0) { return test_support::oas_rectangle(x, y); }
OasBytes property(const std::string& name, uint64_t value) { return test_support::oas_property(name, value); }
OasBytes pads(std::size_t count) { return test_support::oas_pads(count); }

TEST(OasReaderStart, EventsOfAMinimalFileInOrder) {
    // Before the first CELL record a property belongs to the file, so this one has to end up in
    // `read.library` and not on the cell or the rectangle.
    OasBytes body = property("LIB", 1);
    body.append(cell("TOP")).append(rectangle(3, 4)).append(property("P", 2));
    OasRead read;
    ASSERT_TRUE(read.run_body(body)) << read.error.message;
    // The cell's own properties are reported after its elements, once the cell is complete. Name
    // resolution and the cycle test come last because a reference may point to a cell that appears
    // later in the file.
    const std::vector<std::string> expected = {"units",           "cell TOP",      "polygon",
                                               "cell properties 0", "resolve names", "cycle test"};
    EXPECT_EQ(read.sink.calls, expected);
    EXPECT_EQ(read.sink.units.at(0), (Rational{100, 1}));
    const auto& polygon = read.sink.polygons.at(0);
    EXPECT_TRUE(polygon.rectangle);
    EXPECT_EQ(polygon.layer, (Layer{1, 0}));
    // The rectangle is 10 wide and 20 high at (3, 4), so the far corner is (13, 24). The corners
    // run counterclockwise from the lower left.
    EXPECT_EQ(polygon.points, (PointList{{{3, 4}}, {{13, 4}}, {{13, 24}}, {{3, 24}}}));
    // The offset is that of the RECTANGLE record, even though the polygon is delivered only after
    // the PROPERTY record behind it has been read.
    EXPECT_EQ(polygon.source_offset, oas_body_offset() + property("LIB", 1).size() + cell("TOP").size());
    EXPECT_EQ(properties_text(polygon.properties), "P=2");
    EXPECT_EQ(properties_text(read.library), "LIB=1");
    EXPECT_EQ(read.error.level, 0);
}

TEST(OasReaderStart, UnitsGiveTheExactScale) {
    struct Case {
        OasBytes unit;
        std::string scale_or_message;
    };
    const auto real = [](auto build) {
        OasBytes bytes;
        build(bytes);
        return bytes;
    };
    // The scale is 100000 divided by the unit, kept as a reduced fraction: 1000 gives 100/1, and 3
    // gives 100000/3, which no double could hold exactly. One half gives 200000/1 whether it is
    // written as a ratio or as a double. Zero and negative units are refused.
    const std::vector<Case> cases = {
        {real([](OasBytes& b) { b.real_int(1000); }), "100/1"},
        {real([](OasBytes& b) { b.real_int(3); }), "100000/3"},
        {real([](OasBytes& b) { b.real_ratio(1, 2); }), "200000/1"},
        {real([](OasBytes& b) { b.real_double(0.5); }), "200000/1"},
        {real([](OasBytes& b) { b.real_int(0); }), "f.oas: START record 1 at byte 13: OASIS unit must be positive"},
        {real([](OasBytes& b) { b.real_ratio(1, 2, true); }),
         "f.oas: START record 1 at byte 13: OASIS unit must be positive"},
    };
    for (const Case& c : cases) {
        OasBytes file;
        // START is written out by hand here so that its unit can vary. The final 0 is the offset
        // flag, which says that the table offsets follow in START.
        file.text(test_support::oas_magic()).u(1).str("1.0").append(c.unit).u(0);
        // Six pairs of strict flag and offset, all zero: the file declares no tables.
        for (int i = 0; i < 12; ++i) file.u(0);
        // The END record is made from all the bytes before it, so it must come last.
        file.append(oas_end(file));
        OasRead read;
        // One field holds either result. If a unit that should be refused is accepted, its scale
        // is compared with the expected message and the test fails, and the same holds the other
        // way round.
        if (read.run(file.bytes)) {
            const Rational& scale = read.sink.units.at(0);
            EXPECT_EQ(scale.numerator.str() + "/" + scale.denominator.str(), c.scale_or_message);
        } else {
            EXPECT_EQ(read.error.message, c.scale_or_message);
        }
    }
}

TEST(OasReaderStart, StartRecordFailures) {
    // The magic text is 13 bytes long, so the START record begins at byte 13.
    const std::string start = "f.oas: START record 1 at byte 13: ";
    struct Case {
        std::string name;
        OasBytes bytes;
        std::string message;
    };
    const auto file = [](auto build) {
        OasBytes bytes;
        bytes.text(test_support::oas_magic());
        build(bytes);
        return bytes;
    };
    // Each case stops at or just after the faulty field, so the field must be checked as soon as
    // it is read. In the last row the ID is at byte 13, the version string at 14 to 17, the ratio
    // type at 18 and its numerator at 19, so the missing denominator is reported at byte 20.
    const std::vector<Case> cases = {
        {"magic only", file([](OasBytes&) {}), "f.oas: OASIS START record ID at byte 13: truncated input"},
        {"other first record", file([](OasBytes& b) { b.u(2); }),
         "f.oas: END record 2 at byte 13: expected START as the first record"},
        {"trailing blank in version", file([](OasBytes& b) { b.u(1).str("1.0 "); }), start + "unsupported OASIS version"},
        {"version 1.1", file([](OasBytes& b) { b.u(1).str("1.1"); }), start + "unsupported OASIS version"},
        {"offset flag 2", file([](OasBytes& b) { b.u(1).str("1.0").real_int(1000).u(2); }),
         start + "offset flag must be 0 or 1"},
        {"strict flag 2", file([](OasBytes& b) { b.u(1).str("1.0").real_int(1000).u(0).u(2).u(0); }),
         start + "OASIS table strict-mode flag must be 0 or 1"},
        {"cut in the unit", file([](OasBytes& b) { b.u(1).str("1.0").u(4).u(1); }),
         start + "OASIS ratio denominator at byte 20: truncated input"},
    };
    for (const Case& c : cases) {
        OasRead read;
        EXPECT_FALSE(read.run(c.bytes.bytes)) << c.name;
        EXPECT_EQ(read.error.message, c.message) << c.name;
        // The receiver hears of the units only after the whole START record has been accepted.
        EXPECT_TRUE(read.sink.units.empty()) << c.name;
    }
    OasBytes wrong = oas_start();
    // Damages one character of the magic text. The message still names START at byte 13, although
    // the fault lies before it.
    wrong.bytes[3] = 'x';
    OasRead read;
    EXPECT_FALSE(read.run(wrong.bytes));
    EXPECT_EQ(read.error.message, start + "invalid OASIS magic");
}

TEST(OasReaderStart, RefusedUnitsNameTheStartRecord) {
    OasRead read;
    // The receiver turns down the units event. The reader must stop there and put the file and the
    // record in front of the receiver's own message.
    read.sink.refuse = "units";
    EXPECT_FALSE(read.run_body(OasBytes{}));
    EXPECT_EQ(read.error.message, "f.oas: START record 1 at byte 13: refused by the receiver");
}

TEST(OasReaderLoop, RecordFailuresNameTheRecord) {
    const std::size_t body = oas_body_offset();
    struct Case {
        std::string name;
        OasBytes bytes;
        std::string message;
    };
    const auto rec = [](auto build) {
        OasBytes bytes;
        build(bytes);
        return bytes;
    };
    const std::size_t top = cell("TOP").size();
    // A record ID above 34 is reported as UNKNOWN 35, and the same label serves when the ID itself
    // cannot be read. The byte 0x80 announces a further byte, so the number is still incomplete at
    // body + 1. In the last row info 0x01 promises a layer, which would stand two bytes after the
    // record's start.
    const std::vector<Case> cases = {
        {"second START", rec([](OasBytes& b) { b.u(1); }),
         "f.oas: START record 1" + at(body) + ": START is not the first record"},
        {"record 35", rec([](OasBytes& b) { b.u(35); }), "f.oas: UNKNOWN record 35" + at(body) + ": record ID exceeds 34"},
        {"XELEMENT", rec([](OasBytes& b) { b.u(32); }), "f.oas: XELEMENT record 32" + at(body) + ": XELEMENT is unsupported"},
        {"XGEOMETRY", rec([](OasBytes& b) { b.u(33); }),
         "f.oas: XGEOMETRY record 33" + at(body) + ": XGEOMETRY is unsupported"},
        {"XY outside a cell", rec([](OasBytes& b) { b.u(16); }),
         "f.oas: XYRELATIVE record 16" + at(body) + ": XY mode record appears outside a cell"},
        {"bad record ID", rec([](OasBytes& b) { b.raw({0x80}); }),
         "f.oas: UNKNOWN record 35" + at(body) + ": OASIS record ID" + at(body + 1) + ": truncated input"},
        {"element cut short", rec([&](OasBytes& b) { b.append(cell("TOP")).u(20).raw({0x01}); }),
         "f.oas: RECTANGLE record 20" + at(body + top) + ": OASIS geometry layer" + at(body + top + 2) +
             ": truncated input"},
    };
    for (const Case& c : cases) {
        OasBytes file = oas_start();
        file.append(c.bytes);
        // These two cases need the file to stop right there. With END appended, its first bytes
        // would be taken for the missing part of the number and a different error would appear.
        if (c.name != "element cut short" && c.name != "bad record ID") file.append(oas_end(file));
        OasRead read;
        EXPECT_FALSE(read.run(file.bytes)) << c.name;
        EXPECT_EQ(read.error.message, c.message) << c.name;
    }
}

TEST(OasReaderLoop, MissingEndAndTrailingBytes) {
    OasBytes file = oas_start();
    file.append(cell("TOP")).append(rectangle());
    OasRead missing;
    EXPECT_FALSE(missing.run(file.bytes));
    // The message names the record that was expected, at the position where the file ran out.
    EXPECT_EQ(missing.error.message, "f.oas: END record 2" + at(file.size()) + ": missing END record");
    // An element is sent only once the records after it are known; a file without END sends none.
    EXPECT_TRUE(missing.sink.polygons.empty());

    const std::size_t end_offset = file.size();
    // END must be the last record. Even a single zero byte, which elsewhere is a valid PAD record,
    // is refused after it.
    file.append(oas_end(file)).raw({0});
    OasRead trailing;
    EXPECT_FALSE(trailing.run(file.bytes));
    EXPECT_EQ(trailing.error.message, "f.oas: END record 2" + at(end_offset) + ": trailing bytes follow END");
}

TEST(OasReaderLoop, PadRecordsChangeNothing) {
    OasBytes body = pads(2);
    // The three pads between the rectangle and its property must not break the link between them,
    // as the XY mode record does in the property tests.
    body.append(cell("TOP")).append(pads(1)).append(rectangle()).append(pads(3)).append(property("P", 7));
    OasBytes inner = pads(2);
    inner.append(rectangle(1, 1)).append(pads(2));
    // The second rectangle is the last element inside the block, and its property stands outside,
    // after pads on both sides of the block's end. The link has to survive the return from the
    // decompressed bytes to the file.
    body.append(oas_cblock(inner)).append(pads(1)).append(property("Q", 8));
    OasRead read;
    ASSERT_TRUE(read.run_body(body)) << read.error.message;
    ASSERT_EQ(read.sink.polygons.size(), 2u);
    EXPECT_EQ(properties_text(read.sink.polygons[0].properties), "P=7");
    EXPECT_EQ(properties_text(read.sink.polygons[1].properties), "Q=8");
}

TEST(OasReaderEnd, LengthSchemesAndSignatures) {
    OasBytes body = cell("TOP");
    body.append(rectangle()).append(oas_cblock(rectangle(5, 5)));
    // Scheme 0 stores no signature, 1 a CRC and 2 a byte sum. The body contains a compressed
    // block, so the signature must cover bytes that the reader also inflates.
    for (uint64_t scheme : {0u, 1u, 2u}) {
        OasRead read;
        EXPECT_TRUE(read.run(oas_file(body, scheme))) << scheme << ": " << read.error.message;
    }
    OasBytes file = oas_start();
    file.append(body);
    const std::size_t end_offset = file.size();
    const std::string end = "f.oas: END record 2" + at(end_offset) + ": ";
    struct Case {
        uint64_t scheme;
        std::size_t total;
        std::string message;
    };
    // END is fixed at 256 bytes under each scheme, so one byte less or more is refused, with or
    // without a signature.
    const std::vector<Case> cases = {
        {0, 255, end + "END record is not exactly 256 bytes"},
        {0, 257, end + "END record is not exactly 256 bytes"},
        {1, 257, end + "END record is not exactly 256 bytes"},
        {2, 255, end + "END record is not exactly 256 bytes"},
    };
    for (const Case& c : cases) {
        OasBytes whole = file;
        whole.append(oas_end(file, c.scheme, c.total));
        OasRead read;
        EXPECT_FALSE(read.run(whole.bytes));
        EXPECT_EQ(read.error.message, c.message);
    }
    // Changing an earlier byte (a character of the cell name) breaks both signatures; the stored
    // compressed bytes count, not the inflated ones.
    for (uint64_t scheme : {1u, 2u}) {
        std::vector<uint8_t> bytes = oas_file(body, scheme);
        // The CELL record is its ID, the name length and then the name, so offset 2 is the T of
        // TOP. The lengths stay right and the records still decode; the signature is the only
        // thing that can notice the change.
        bytes[oas_body_offset() + 2] = 'X';
        OasRead read;
        EXPECT_FALSE(read.run(bytes));
        EXPECT_EQ(read.error.message, end + "validation signature mismatch");
    }
    OasBytes scheme3 = file;
    // ID 2, an empty padding string, then scheme 3. The record is far shorter than 256 bytes, yet
    // the scheme is what gets reported, so it is checked before the length.
    scheme3.u(2).u(0).u(3);
    OasRead read;
    EXPECT_FALSE(read.run(scheme3.bytes));
    EXPECT_EQ(read.error.message, end + "validation scheme exceeds 2");
}

TEST(OasReaderEnd, ByteSumWrapsModulo32Bits) {
    // 17 MiB of 0xFF bytes sum past 2^32; the signature is the wrapped sum.
    const uint64_t length = (uint64_t(1) << 24) + (uint64_t(1) << 20);
    // The total of the 0xFF bytes is 17825792 × 255 = 4545576960, which is 250609664 past 2^32, so
    // a sum kept in 64 bits without wrapping would not match.
    OasBytes body = cell("TOP");
    body.u(9).u(length);  // PROPSTRING with a long b-string
    // Adds exactly as many bytes as the string length declares. One more or one less would shift
    // the records that follow.
    body.bytes.resize(body.size() + length, 0xFF);
    OasRead read;
    // Reads 64 KiB at a time. With the default pieces of 7 bytes this file would take about 2.5
    // million reads.
    EXPECT_TRUE(read.run(oas_file(body, 2), 1 << 16)) << read.error.message;
}

TEST(OasReaderEnd, TableOffsetsInStartOrEnd) {
    // Offsets in END (offset flag 1) are read there.
    OasBytes in_end = oas_start(1000, true);
    in_end.append(cell("TOP"));
    std::vector<uint8_t> tables;
    OasBytes pairs;
    // The first pair is flag 1 with offset 20, a position inside the file. The other five pairs
    // are zero.
    for (int i = 0; i < 6; ++i) pairs.u(i == 0 ? 1 : 0).u(i == 0 ? 20 : 0);
    in_end.append(oas_end(in_end, 1, 256, pairs.bytes));
    OasRead read;
    EXPECT_TRUE(read.run(in_end.bytes)) << read.error.message;

    // An offset must lie inside the file: its length is refused, one less is accepted.
    for (const int64_t below : {1, 0}) {
        // A first guess. The offset has to be written into the file whose length it depends on,
        // and its own size in bytes varies with its value.
        std::size_t length = 300;
        std::vector<uint8_t> bytes;
        // Builds the file again with the length from the round before until the two agree. Here
        // the length is already 296 after the first round, and the later rounds leave it
        // unchanged, so the offsets tested are 295 and 296.
        for (int round = 0; round < 3; ++round) {
            OasBytes file;
            file.text(test_support::oas_magic()).u(1).str("1.0").real_int(1000).u(0);
            // Flag 0 and the offset of the first table; the ten zeros below fill the other five
            // pairs.
            file.u(0).u(length - below);
            for (int i = 0; i < 10; ++i) file.u(0);
            file.append(cell("TOP"));
            file.append(oas_end(file));
            length = file.size();
            bytes = file.bytes;
        }
        OasRead check;
        const bool ok = check.run(bytes);
        EXPECT_EQ(ok, below == 1) << check.error.message;
        if (!ok) {
            // The offset stands in START, but the fault is reported at END, 256 bytes before the
            // end of the file. Input read in pieces does not reveal its length any earlier.
            EXPECT_EQ(check.error.message,
                      "f.oas: END record 2" + at(bytes.size() - 256) + ": table offset lies outside the file");
        }
    }
}

TEST(OasReaderCblock, ForbiddenRecordsInsideABlock) {
    const std::size_t block = oas_body_offset();
    struct Case {
        uint64_t id;
        std::string message;
    };
    const std::vector<Case> cases = {
        {1, "START is forbidden inside CBLOCK"},
        {2, "END is forbidden inside CBLOCK"},
        {13, "CELL is forbidden inside CBLOCK"},
        {14, "CELL is forbidden inside CBLOCK"},
        {34, "nested CBLOCK is forbidden"},
    };
    for (const Case& c : cases) {
        // Three pads move the forbidden record away from the start of the block, so the
        // decompressed position in the message must be 3 and not 0.
        OasBytes inner = pads(3);
        // The ID alone has to trigger the failure. The string behind it only provides some bytes
        // and is not a proper body for most of these records.
        inner.u(c.id).str("X");
        OasRead read;
        EXPECT_FALSE(read.run_body(oas_cblock(inner)));
        // The block's offset appears twice: as the file position of the record, which has no
        // position of its own in the file, and as the position of the CBLOCK.
        EXPECT_EQ(read.error.message, "f.oas: " + std::string(oas_record_name(c.id)) + " record " +
                                          std::to_string(c.id) + at(block) + " (CBLOCK" + at(block) +
                                          ", decompressed byte 3): " + c.message);
    }
}

TEST(OasReaderCblock, DeclaredCountsAndStreamFaults) {
    const std::size_t block = oas_body_offset();
    const std::string prefix = "f.oas: CBLOCK record 34" + at(block) + ": ";
    const OasBytes inner = pads(40);
    struct Case {
        std::string name;
        OasBytes bytes;
        std::string message;
        bool file_ends = false;  // no END after the block
    };
    OasBytes garbage;
    // The fields are ID 34, compression type 0, 4 bytes uncompressed, 3 bytes compressed, then the
    // payload. Its first byte selects the reserved DEFLATE block type, so the stream is invalid
    // from the start.
    garbage.u(34).u(0).u(4).u(3).raw({0xFF, 0xFF, 0xFF});
    OasBytes truncated = oas_cblock(inner);
    truncated.bytes.resize(truncated.size() - 2);
    // Lowers the declared size along with the payload, so the block still fits the file and the
    // next record starts where it should. Only the DEFLATE stream itself is left incomplete.
    truncated.bytes[3] -= 2;  // declared compressed count (one byte)
    OasBytes short_payload;
    // Declares 10 compressed bytes but supplies 2. ID, type and the two counts take one byte each,
    // so the payload starts at block + 4, the position in the message.
    short_payload.u(34).u(0).u(40).u(10).raw({0x01, 0x02});
    OasBytes type1;
    type1.u(34).u(1).u(1).u(1).raw({0});
    OasBytes empty;
    empty.u(34).u(0).u(0).u(0);
    // The second argument shifts the declared uncompressed size: with 1 the block promises 41
    // bytes and yields 40, with -1 it promises 39 and yields more. Extra bytes after the end of
    // the DEFLATE stream are refused as well. Where the payload is missing, the failure shows
    // while the first record ID is being read from the block, so the message calls the record
    // UNKNOWN.
    const std::vector<Case> cases = {
        {"one byte short", oas_cblock(inner, 1), prefix + "decompressed byte count does not match the declared count"},
        {"one byte more", oas_cblock(inner, -1), prefix + "decompressed byte count exceeds the declared count"},
        {"extra payload", oas_cblock(inner, 0, {0x00, 0x01}), prefix + "raw DEFLATE stream has extra compressed payload"},
        {"garbage", garbage, prefix + "invalid raw DEFLATE stream"},
        {"cut payload", truncated, prefix + "truncated raw DEFLATE stream"},
        {"payload missing from the file", short_payload,
         "f.oas: UNKNOWN record 35" + at(block) + " (CBLOCK" + at(block) +
             ", decompressed byte 0): OASIS CBLOCK compressed payload" + at(block + 4) + ": truncated input",
         true},
        {"compression type", type1, "f.oas: CBLOCK record 34" + at(block) + ": unsupported CBLOCK compression type"},
        {"empty block", empty, "f.oas: CBLOCK record 34" + at(block) + ": CBLOCK contains no decompressed records"},
    };
    for (const Case& c : cases) {
        OasBytes file = oas_start();
        file.append(c.bytes);
        // For the missing payload the file must really end after the block. Otherwise the 256
        // bytes of END would supply the 8 bytes that are lacking.
        if (!c.file_ends) file.append(oas_end(file));
        OasRead read;
        EXPECT_FALSE(read.run(file.bytes)) << c.name;
        EXPECT_EQ(read.error.message, c.message) << c.name;
    }
}

TEST(OasReaderCblock, WorkBoundOfOneBlockAndOfTheFile) {
    const std::size_t block = oas_body_offset();
    const std::string bound = "f.oas: CBLOCK record 34" + at(block) + ": CBLOCK exceeds the configured byte/work bound";
    // 536870912 is 512 × 1024 × 1024. The number is repeated here, so it has to be changed
    // together with the reader's bound.
    constexpr uint64_t limit = 536870912;
    // Declared counts adding up to the bound pass the check (the read then fails on the missing
    // payload); one more byte does not.
    for (const uint64_t extra : {0u, 1u}) {
        OasBytes file = oas_start();
        // The bound applies to uncompressed plus compressed bytes: (limit - 10 + extra) + 10 is
        // exactly the limit for extra 0 and one above it for extra 1.
        file.u(34).u(0).u(limit - 10 + extra).u(10).raw({1, 2});
        OasRead read;
        EXPECT_FALSE(read.run(file.bytes));
        if (extra == 0) {
            // At the limit the block passes the check and fails later, on the payload, which has 2
            // of its 10 bytes. No data of that size is needed to test the bound.
            EXPECT_NE(read.error.message, bound);
            EXPECT_NE(read.error.message.find("truncated input"), std::string::npos) << read.error.message;
        } else {
            EXPECT_EQ(read.error.message, bound);
        }
    }
    OasBytes over;
    over.u(34).u(0).u(limit + 1).u(1);
    OasRead read;
    EXPECT_FALSE(read.run_body(over));
    EXPECT_EQ(read.error.message, bound);

    // Two blocks each within the bound: the second fails once the running total would pass it.
    const OasBytes first = oas_cblock(pads(8));
    // Four bytes of the first block are header: ID, type and two counts of one byte each. The
    // remainder is its compressed payload.
    const uint64_t used = 8 + (first.size() - 4);  // uncompressed + compressed of the first block
    OasBytes body = first;
    // The new block adds (limit - used - 9) + 10 = limit - used + 1, which takes the total one
    // byte past the limit, while the block on its own is below it.
    body.u(34).u(0).u(limit - used - 9).u(10);
    OasRead second;
    EXPECT_FALSE(second.run_body(body));
    EXPECT_EQ(second.error.message,
              "f.oas: CBLOCK record 34" + at(block + first.size()) + ": CBLOCK exceeds the configured byte/work bound");
}

TEST(OasReaderCblock, RecordCutInsideABlockNamesBothPositions) {
    const std::size_t block = oas_body_offset() + cell("TOP").size();
    OasBytes inner = rectangle();
    inner.append(pads(1));
    // The record stops after its layer. Info 0x7B also promises a datatype, which would be the
    // next byte, but the block ends here.
    inner.u(20).raw({0x7B}).u(1);
    OasBytes body = cell("TOP");
    body.append(oas_cblock(inner));
    OasRead read;
    EXPECT_FALSE(read.run_body(body));
    // The first rectangle takes 8 bytes and the pad one, so the cut record starts at decompressed
    // byte 9. The datatype is missing at 9 + 3 = 12, after the ID, info and layer. Both numbers
    // count decompressed bytes; only the block's own position is a file offset.
    const std::size_t inner_offset = rectangle().size() + 1;
    EXPECT_EQ(read.error.message, "f.oas: RECTANGLE record 20" + at(block) + " (CBLOCK" + at(block) +
                                      ", decompressed byte " + std::to_string(inner_offset) +
                                      "): OASIS geometry datatype" + at(inner_offset + 3) + ": truncated input");
}

TEST(OasReaderCblock, BlockFaultUnderARecordNamesTheFileOnce) {
    // The block declares one byte less than its records hold: the fault shows while the last
    // rectangle is decoded, and is the block's own message, not wrapped in the rectangle's.
    const std::size_t block = oas_body_offset() + cell("TOP").size();
    OasBytes inner;
    // Each rectangle takes 8 bytes, so the block holds 24 and declares 23. The byte too many is
    // the last one, the y of the third rectangle.
    for (int i = 0; i < 3; ++i) inner.append(rectangle(i, i));
    OasBytes body = cell("TOP");
    body.append(oas_cblock(inner, -1));
    OasRead read;
    EXPECT_FALSE(read.run_body(body));
    EXPECT_EQ(read.error.message,
              "f.oas: CBLOCK record 34" + at(block) + ": decompressed byte count exceeds the declared count");
}

TEST(OasReaderEvents, RefusedEventsAndCyclesFailTheRead) {
    OasBytes body = cell("TOP");
    const std::size_t rect = oas_body_offset() + body.size();
    body.append(rectangle());
    OasRead refused;
    // The refusal reaches the reader later than the record, since the polygon is sent only once it
    // is known that no more properties follow. The message must still give the rectangle's own
    // position.
    refused.sink.refuse = "polygon";
    EXPECT_FALSE(refused.run_body(body));
    EXPECT_EQ(refused.error.message, "f.oas: RECTANGLE record 20" + at(rect) + ": refused by the receiver");

    OasBytes file = oas_start();
    file.append(body);
    // The same START and body are put together here only to learn where END will begin; the read
    // below uses the complete file.
    const std::size_t end = file.size();
    OasRead cycle;
    // A cycle can be judged only when all cells are known, so the failure is charged to END and
    // not to a cell or a placement.
    cycle.sink.report_cycle = true;
    EXPECT_FALSE(cycle.run(oas_file(body)));
    EXPECT_EQ(cycle.error.message, "f.oas: END record 2" + at(end) + ": reference cycle detected");
}

}  // namespace
}  // namespace tessel::layout::test_oas_reader_file
