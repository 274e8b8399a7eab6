// Legacy vxf streams: header checks, grid and tolerance, the component and technology tables, the
// stream's own properties, closing, text forms and the choice of reader by stored version.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "../../support/bytes.hpp"
#include "../../support/layout_files.hpp"
#include "core/properties.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "vxf6_bytes.hpp"

namespace tessel::test_vxf6_stream {
namespace {

using test::Vxf6Bytes;
using test::Vxf6File;
using test_support::memory;
using test_support::TempDirectory;

// Returns a stream even if the header is refused, so callers must look at errors to learn whether
// opening succeeded.
std::unique_ptr<Vxf6Stream> open_bytes(const std::string& bytes, ErrorHandler& errors) {
    return std::make_unique<Vxf6Stream>(memory_reader(bytes), errors);
}

std::string error_of_opening(const std::string& bytes) {
    ErrorHandler errors;
    open_bytes(bytes, errors);
    return errors.message;
}

// Overwrites two bytes in place, low byte first: 300 is 0x012C and is stored as 0x2C, 0x01. The
// string must already reach at + 2.
void put_u16(std::string& bytes, std::size_t at, uint16_t v) {
    bytes[at] = static_cast<char>(v);
    bytes[at + 1] = static_cast<char>(v >> 8);
}

// Overwrites eight bytes in place, low byte first. The tests use it for the size field at 10 and
// the table offset at 18.
void put_u64(std::string& bytes, std::size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// A header alone: identifier, version and a size field matching `size`.
std::string header(uint16_t version, uint64_t size) {
    // The explicit length keeps the final zero byte of the identifier, which the constructor
    // taking only a pointer would drop.
    std::string bytes("QUORVXF\0", 8);
    // The 26 bytes are 8 of identifier, 2 of version, 8 of size and 8 of table offset. Resizing
    // fills with zeros, so the table offset is 0 until a test sets it.
    bytes.resize(26);
    put_u16(bytes, 8, version);
    // The size is the caller's word for the finished data, not the 26 bytes here. A test that
    // appends one byte passes 27, so that the size check passes and a later one is reached.
    put_u64(bytes, 10, size);
    return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
    // Binary mode keeps bytes equal to a newline from being translated on platforms that do so.
    // Opening also truncates, so a path can be written again with shorter contents.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

TEST(Vxf6Stream, HeaderChecksInOrder) {
    // A valid stream, from which each of the damaged copies below differs in a single header
    // field.
    const std::string good = Vxf6File(6).bytes();
    std::string wrong_identifier = good;
    wrong_identifier[3] = 'X';
    std::string beta = good;
    put_u16(beta, 8, 0);
    std::string current = good;
    put_u16(current, 8, 7);
    std::string later = good;
    put_u16(later, 8, 300);
    std::string wrong_size = good;
    // One byte more than there is, so the size must match exactly rather than roughly.
    put_u64(wrong_size, 10, good.size() + 1);
    struct Case {
        const char* what;
        std::string bytes;
        // The exact text tells which check stopped the reader. A header of 26 bytes passes the
        // size checks and fails only at the grid. Appending 0x80 starts a grid that needs more
        // bytes, while 0x08 is a whole grid and leaves the tolerance missing.
        std::string message;
    };
    const Case cases[] = {
        {"empty", "", "Invalid header size for vxf stream."},
        {"25 bytes", header(6, 25).substr(0, 25), "Invalid header size for vxf stream."},
        {"26 bytes, no grid", header(6, 26), "Unable to read header from vxf stream."},
        {"identifier", wrong_identifier, "Invalid identifier in vxf stream header."},
        {"beta", beta, "This vxf file was created with a beta version of veltrix and it is not supported by this release."},
        {"version 7", current, "This vxf file is not supported by this deprecated function."},
        {"version 300", later, "This vxf file is not supported by this deprecated function."},
        {"size field", wrong_size, "Invalid vxf stream size."},
        {"grid cut short", header(6, 27) + "\x80", "Unable to read header from vxf stream."},
        {"no tolerance", header(6, 27) + "\x08", "Unable to read header from vxf stream."},
        {"good", good, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_of_opening(c.bytes), c.message);
    }
}

TEST(Vxf6Stream, VersionIsKeptBeforeItIsChecked) {
    // 0, 7 and 513 are refused, yet the stream must still report them. 513 is 0x0201, so reading
    // only its low byte would give 1, an accepted version.
    for (uint16_t version : {0, 1, 6, 7, 513}) {
        std::string bytes = Vxf6File(6).bytes();
        put_u16(bytes, 8, version);
        // Not checked afterwards, because three of the five versions are meant to produce an
        // error.
        ErrorHandler errors;
        auto stream = open_bytes(bytes, errors);
        EXPECT_EQ(stream->version, version);
    }
}

TEST(Vxf6Stream, HeaderErrorLeavesEmptyTables) {
    Vxf6File file(6);
    // The file does list a component, so the empty results below follow from the refused header
    // and not from an empty table.
    file.component(file.add(Vxf6Bytes().byte(13)), true, "kept out");
    std::string bytes = file.bytes();
    put_u64(bytes, 10, 1);
    ErrorHandler errors;
    auto stream = open_bytes(bytes, errors);
    EXPECT_EQ(errors.message, "Invalid vxf stream size.");
    // A handler of its own shows that asking a refused stream for its contents adds no further
    // error.
    ErrorHandler later;
    EXPECT_TRUE(stream->component_names(false, later).empty());
    EXPECT_TRUE(stream->load_components(false, later).empty());
    EXPECT_FALSE(later.has_error());
}

TEST(Vxf6Stream, GridHasAMinimumOfFourAndToleranceIsKept) {
    // Stored grids 0 to 3 are raised to 4, and 4 is the first value kept as it is.
    const std::pair<uint64_t, int64_t> cases[] = {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 5}, {1000, 1000}};
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        ErrorHandler errors;
        auto stream = open_bytes(Vxf6File(6, stored, 77).bytes(), errors);
        EXPECT_FALSE(errors.has_error());
        EXPECT_EQ(stream->grid, expected);
        // The tolerance is not scaled along with the grid: a stored grid of 1 becomes 4 while 77
        // stays 77.
        EXPECT_EQ(stream->tolerance, 77);
    }
}

TEST(Vxf6Stream, StreamPropertiesComeFromItsBasePartInVersion6Only) {
    Vxf6Bytes with_property;
    // Two texts, then one property named "author" with one value; the byte 3 marks that value as
    // text.
    with_property.text("").text("").unsigned_int(1).text("author").unsigned_int(1).byte(3).text("me");
    Vxf6File six(6);
    six.stream_base(with_property);
    ErrorHandler errors;
    auto stream = open_bytes(six.bytes(), errors);
    EXPECT_FALSE(errors.has_error());
    ASSERT_NE(stream->properties, nullptr);
    const PropertyValues* author = stream->properties->entries.find("author");
    ASSERT_NE(author, nullptr);
    EXPECT_EQ(*author, (PropertyValues{std::string("me")}));
    // Opening reads the stream's own base part too, and it is the last thing in the data, so
    // nothing may remain.
    EXPECT_EQ(stream->bytes_left(), 0u);

    // Version 5 ends the base part after its two texts: no properties, and nothing left over.
    auto five = open_bytes(Vxf6File(5).bytes(), errors);
    EXPECT_FALSE(errors.has_error());
    EXPECT_EQ(five->properties, nullptr);
    EXPECT_EQ(five->bytes_left(), 0u);
    // Version 1 has a single text.
    auto one = open_bytes(Vxf6File(1).bytes(), errors);
    EXPECT_FALSE(errors.has_error());
    EXPECT_EQ(one->bytes_left(), 0u);
}

TEST(Vxf6Stream, ComponentNamesCollapseAndFollowTheExplicitFlag) {
    Vxf6File file(6);
    // Listing names needs only the table rows, so a one-byte record is enough to give each row a
    // location of its own.
    const uint64_t a = file.add(Vxf6Bytes().byte(13));
    const uint64_t b = file.add(Vxf6Bytes().byte(13));
    const uint64_t c = file.add(Vxf6Bytes().byte(13));
    // The name "twin" belongs to an explicit and a non-explicit component. The full listing shows
    // it once, and the explicit listing still finds it through the first row.
    file.component(a, true, "twin");
    file.component(b, false, "twin");
    file.component(c, false, "hidden");
    ErrorHandler errors;
    auto stream = open_bytes(file.bytes(), errors);
    EXPECT_EQ(stream->component_names(false, errors), (std::set<std::string>{"hidden", "twin"}));
    EXPECT_EQ(stream->component_names(true, errors), (std::set<std::string>{"twin"}));
    EXPECT_FALSE(errors.has_error());
}

TEST(Vxf6Stream, TechnologyNamesArePairsOfNameAndVersion) {
    Vxf6File file(6);
    const uint64_t a = file.add(Vxf6Bytes().byte(3));
    const uint64_t b = file.add(Vxf6Bytes().byte(3));
    const uint64_t c = file.add(Vxf6Bytes().byte(3));
    file.technology(a, true, "tech", "1.0");
    file.technology(b, true, "tech", "2.0");
    // Repeats the pair of the first row with the flag off. It collapses into that pair in the full
    // listing and is skipped in the explicit one, so both listings are the same.
    file.technology(c, false, "tech", "1.0");
    ErrorHandler errors;
    auto stream = open_bytes(file.bytes(), errors);
    using Names = std::set<std::pair<std::string, std::string>>;
    EXPECT_EQ(stream->technology_names(false, errors), (Names{{"tech", "1.0"}, {"tech", "2.0"}}));
    EXPECT_EQ(stream->technology_names(true, errors), (Names{{"tech", "1.0"}, {"tech", "2.0"}}));
    EXPECT_FALSE(errors.has_error());
}

TEST(Vxf6Stream, FirstTableRowOfALocationGivesItsName) {
    Vxf6File file(6);
    const uint64_t shared = file.add(Vxf6Bytes().byte(13));
    // The order of these three rows matters: the first one makes the entry for the shared
    // location, and the later ones change neither its name nor its flag.
    file.component(shared, false, "first");
    file.component(shared, true, "second");
    file.technology(shared, true, "technology", "1");
    ErrorHandler errors;
    auto stream = open_bytes(file.bytes(), errors);
    // Every row looks up the one entry of its location, which the first row made.
    EXPECT_EQ(stream->component_names(false, errors), (std::set<std::string>{"first"}));
    // The entry keeps the first row's flag, which is false, so the true flag of the second row
    // does not make it explicit.
    EXPECT_TRUE(stream->component_names(true, errors).empty());
    using Names = std::set<std::pair<std::string, std::string>>;
    // The technology row also finds the entry made by the component row. That row had no version,
    // hence the empty second half instead of "1".
    EXPECT_EQ(stream->technology_names(false, errors), (Names{{"first", ""}}));
}

TEST(Vxf6Stream, CutTablesKeepTheRowsReadInFull) {
    Vxf6File file(6);
    const uint64_t a = file.add(Vxf6Bytes().byte(13));
    file.component(a, true, "whole");
    // A location of its own is needed here. With the first row's location, this row would be
    // hidden by the existing entry and the test could not tell whether it had been dropped.
    file.component(a + 1, true, "cut short");
    const std::string bytes = file.bytes();
    // Cut inside the second row's name and fix the size field so that the header passes.
    const std::size_t cut = bytes.find("cut short") + 3;
    // Only "cut" remains of the name, so the second row cannot be completed and must leave no
    // entry behind.
    std::string shorter = bytes.substr(0, cut);
    put_u64(shorter, 10, shorter.size());
    ErrorHandler errors;
    auto stream = open_bytes(shorter, errors);
    // A table that ends early is not an error when opening; the stream stays usable with the rows
    // it has.
    EXPECT_FALSE(errors.has_error());
    EXPECT_EQ(stream->component_names(false, errors), (std::set<std::string>{"whole"}));
    EXPECT_EQ(stream->bytes_left(), 0u);
}

TEST(Vxf6Stream, HugeTableCountsStopAtTheEndOfTheData) {
    // The tables start at the offset field; a count far beyond the data reads what is there.
    std::string bytes = header(6, 0) + Vxf6Bytes().unsigned_int(100).unsigned_int(500).str();
    // The tables begin directly after the grid and tolerance, at the present end of the string.
    const uint64_t tables = bytes.size();
    // The count promises 2^62 rows and one follows: location 40, the explicit flag and the name
    // "x". Reserving memory for the count or looping to its end would never finish.
    bytes += Vxf6Bytes().unsigned_int(uint64_t(1) << 62).location(40).byte(1).text("x").str();
    // Set only after the last append, because the size field has to match the final length; the 0
    // given to header() was a placeholder.
    put_u64(bytes, 10, bytes.size());
    put_u64(bytes, 18, tables);
    ErrorHandler errors;
    auto stream = open_bytes(bytes, errors);
    EXPECT_FALSE(errors.has_error());
    EXPECT_EQ(stream->component_names(false, errors), (std::set<std::string>{"x"}));
}

TEST(Vxf6Stream, TableOffsetOutsideTheDataListsNothing) {
    // Offset 0 points back at the identifier, 2^40 lies far past the end, and the largest value
    // turns negative if taken as a signed 64-bit offset. Each must open without an error and give
    // empty tables.
    for (uint64_t offset : {uint64_t(0), uint64_t(1) << 40, ~uint64_t(0)}) {
        std::string bytes = Vxf6File(6).bytes();
        put_u64(bytes, 18, offset);
        ErrorHandler errors;
        auto stream = open_bytes(bytes, errors);
        EXPECT_FALSE(errors.has_error());
        EXPECT_TRUE(stream->load_components(false, errors).empty());
        EXPECT_TRUE(stream->load_technologies(false, errors).empty());
    }
}

TEST(Vxf6Stream, ClosingReportsAFailedInputOnce) {
    // The stream's own base part runs past the end of the data.
    Vxf6File file(6);
    // The base part announces three properties and none follow, so reading it runs off the end.
    file.stream_base(Vxf6Bytes().text("").text("").unsigned_int(3));
    ErrorHandler errors;
    auto stream = open_bytes(file.bytes(), errors);
    // Opening stays silent about the short base part. The failure remains in the input's state
    // until close() reports it, so a caller that never closes the stream does not hear of it.
    EXPECT_FALSE(errors.has_error());
    stream->close(errors);
    EXPECT_EQ(errors.message, "File I/O error.");
    EXPECT_TRUE(stream->closed);
    // A fresh handler proves that the second close adds nothing, although the input had failed.
    ErrorHandler again;
    stream->close(again);
    EXPECT_FALSE(again.has_error());

    ErrorHandler clean;
    auto good = open_bytes(Vxf6File(6).bytes(), clean);
    good->close(clean);
    good->close(clean);
    EXPECT_FALSE(clean.has_error());
    EXPECT_TRUE(good->closed);
}

TEST(Vxf6Stream, TextFormsNameTheMode) {
    ErrorHandler errors;
    auto reading = open_bytes(Vxf6File(6).bytes(), errors);
    EXPECT_EQ(reading->to_string(true), "VxfStream(..., 'r')");
    EXPECT_EQ(reading->to_string(false), "VxfStream in read mode");
    // Empty data would fail the header check in read mode. In write mode it is not looked at, so
    // errors is still empty at the end of the test.
    Vxf6Stream writing(memory_reader(""), AbstractVxfStream::write_mode, errors);
    EXPECT_EQ(writing.to_string(true), "VxfStream(..., 'w')");
    EXPECT_EQ(writing.to_string(false), "VxfStream in write mode");
    EXPECT_FALSE(errors.has_error());
}

TEST(Vxf6Stream, WriteModeReadsNothingAndRefusesToLoad) {
    ErrorHandler errors;
    // Bytes that would fail every header check: write mode does not look at them.
    Vxf6Stream stream(memory_reader("not a vxf file"), AbstractVxfStream::write_mode, errors);
    EXPECT_FALSE(errors.has_error());
    // The version is a preset and not taken from the bytes: positions 8 and 9 hold "f" and a
    // space, which would read as 0x2066, or 8294.
    EXPECT_EQ(stream.version, 7);
    using Call = std::function<bool(Vxf6Stream&, ErrorHandler&)>;
    // Covers loading all and loading by name, for components and for technologies. Each call must
    // return an empty result and name the kind it was asked for.
    const std::pair<Call, const char*> cases[] = {
        {[](Vxf6Stream& s, ErrorHandler& e) { return s.load_components(false, e).empty(); },
         "VxfStream in write mode: cannot load component from it."},
        {[](Vxf6Stream& s, ErrorHandler& e) { return s.load_component("x", e).empty(); },
         "VxfStream in write mode: cannot load component from it."},
        {[](Vxf6Stream& s, ErrorHandler& e) { return s.load_technologies(true, e).empty(); },
         "VxfStream in write mode: cannot load technology from it."},
        {[](Vxf6Stream& s, ErrorHandler& e) { return s.load_technology("x", "1", e).empty(); },
         "VxfStream in write mode: cannot load technology from it."},
    };
    for (const auto& [call, message] : cases) {
        // A new handler for each call, so that a message left by an earlier one cannot satisfy the
        // check.
        ErrorHandler load_errors;
        EXPECT_TRUE(call(stream, load_errors));
        EXPECT_EQ(load_errors.message, message);
    }
}

TEST(Vxf6Stream, PathConstructorReadsTheFileOrReportsItsPath) {
    TempDirectory dir;
    const std::string path = dir.file("old.vxf");
    // Version 4 with grid 10 and tolerance 20; this grid lies above the minimum of 4 and so comes
    // back unchanged.
    Vxf6File file(4, 10, 20);
    file.component(file.add(Vxf6Bytes().byte(13)), true, "cell");
    write_file(path, file.bytes());
    ErrorHandler errors;
    Vxf6Stream stream(path, AbstractVxfStream::read_mode, errors);
    EXPECT_FALSE(errors.has_error());
    EXPECT_EQ(stream.version, 4);
    EXPECT_EQ(stream.grid, 10);
    EXPECT_EQ(stream.component_names(false, errors), (std::set<std::string>{"cell"}));

    const std::string missing = dir.file("missing.vxf");
    ErrorHandler absent;
    // The constructor reports the path through the handler and still leaves an object whose
    // methods can be called: listings are empty, no bytes are left, and closing marks it closed.
    Vxf6Stream none(missing, AbstractVxfStream::read_mode, absent);
    EXPECT_EQ(absent.message, "Unable to open '" + missing + "'.");
    EXPECT_TRUE(none.component_names(false, absent).empty());
    EXPECT_TRUE(none.load_components(false, absent).empty());
    EXPECT_EQ(none.bytes_left(), 0u);
    none.close(absent);
    EXPECT_TRUE(none.closed);
}

TEST(Vxf6Stream, OpeningAFilePicksTheReaderByVersion) {
    TempDirectory dir;
    struct Case {
        const char* what;
        std::string bytes;
        // Whether open_vxf_stream is expected to return the legacy reader, also where that reader
        // then refuses the file.
        bool legacy;
        std::string message;
    };
    std::string version8 = Vxf6File(6).bytes();
    put_u16(version8, 8, 8);
    std::string beta = Vxf6File(6).bytes();
    put_u16(beta, 8, 0);
    // Version 8 goes to the current reader, which words the refusal its own way, while version 0
    // goes to the legacy one. Data too short to hold a version also goes to the legacy reader: the
    // nine bytes end after the low byte of the version, so their 7 does not count as version 7.
    const Case cases[] = {
        {"version 1", Vxf6File(1).bytes(), true, ""},
        {"version 6", Vxf6File(6).bytes(), true, ""},
        {"beta", beta, true,
         "This vxf file was created with a beta version of veltrix and it is not supported by this release."},
        {"version 8", version8, false,
         "This vxf file was created with a more recent version of veltrix and cannot be loaded in this version."},
        {"empty", "", true, "Invalid header size for vxf stream."},
        {"nine bytes", std::string("QUORVXF\0\x07", 9), true, "Invalid header size for vxf stream."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("file.vxf");
        // The same path is rewritten for each case. The stream of the previous pass was released
        // at the end of that pass, before its file is replaced.
        write_file(path, c.bytes);
        ErrorHandler errors;
        std::shared_ptr<AbstractVxfStream> stream = open_vxf_stream(path, errors);
        // A stream comes back even when opening failed, so a null check cannot replace a look at
        // errors.
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(dynamic_cast<Vxf6Stream*>(stream.get()) != nullptr, c.legacy);
        EXPECT_EQ(errors.message, c.message);
    }
}

TEST(Vxf6Stream, CurrentReaderRefusesALegacyFile) {
    TempDirectory dir;
    const std::string path = dir.file("old.vxf");
    write_file(path, Vxf6File(6).bytes());
    ErrorHandler errors;
    // Constructing the reader directly skips the choice by version that open_vxf_stream makes, so
    // the reader itself has to refuse a version 6 file.
    VxfStream stream(path, AbstractVxfStream::read_mode, errors);
    EXPECT_EQ(errors.message, "This vxf file does not support this function.");
}

TEST(Vxf6Stream, BytesLeftCountsFromTheReadPosition) {
    Vxf6File file(6);
    const uint64_t record = file.add(Vxf6Bytes().byte(12).text("abc"));
    const std::string bytes = file.bytes();
    ErrorHandler errors;
    auto stream = open_bytes(bytes, errors);
    // Opening leaves the read position wherever its last read ended, so the test sets it before
    // measuring.
    stream->input().seek(record);
    EXPECT_EQ(stream->bytes_left(), bytes.size() - record);
    // The position equal to the size is valid and leaves exactly nothing to read.
    stream->input().seek(*stream->input().size());
    EXPECT_EQ(stream->bytes_left(), 0u);
    stream->input().get();  // fails at the end
    // The count is unsigned, so a failed input must give 0 and not a difference that wraps to a
    // huge number.
    EXPECT_EQ(stream->bytes_left(), 0u);
}

}  // namespace
}  // namespace tessel::test_vxf6_stream
