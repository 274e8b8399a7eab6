// The GDSII reader: library grammar, units and the grid check, element records, events, deferred
// warnings, trailing data and the messages of every refusal.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../support/config_guards.hpp"
#include "../support/gds_bytes.hpp"
#include "../support/gds_properties.hpp"
#include "../support/layout_files.hpp"
#include "core/properties.hpp"
#include "layout_io/gds_reader.hpp"
#include "layout_io/gds_records.hpp"
#include "layout_io/rational.hpp"
#include "recording_sink.hpp"

namespace tessel::layout::test_gds_reader {
namespace {

using test_support::BytesInput;
using test_support::GdsBytes;
using test_support::gds_properties;
using test_support::GridGuard;
using test_support::RecordingSink;

// The bytes come from memory, so this name serves as the path that starts the reader's messages.
// The expected texts here are built from the same constant.
const std::string file = "chip.gds";

// The result of one read, filled in place by read_into. The order of the members matters: they are
// initialised as declared, and sink is built with the address of error, so error has to come
// first. The sink and the reader thus report into one ErrorHandler. A copy of a Read would carry a
// sink that was built with the first object's error, so pass it by reference.
struct Read {
    bool ok = false;
    ErrorHandler error;
    RecordingSink sink{&error};
    PropertiesPtr library_properties;
};

// Reads the bytes (delivered 5 at a time, so that records straddle reads) into a recording sink.
void read_into(const std::vector<uint8_t>& bytes, Read& read) {
    // The input refers to the caller's bytes for the length of this call. A GDSII record header
    // has 4 bytes, so reads of 5 bytes end inside headers and payloads at shifting places.
    BytesInput input(bytes, 5);
    // The grid is looked up at the moment of the call, so a test that needs another grid must have
    // its GridGuard in place before it calls read_into. The sink's refusals, set on read.sink
    // beforehand, also take effect here.
    read.ok = read_gds_library(input, file, read.library_properties, read.sink, grid_settings().grid, read.error);
}

// A library with one structure "TOP" holding what `body` adds.
std::vector<uint8_t> library_with(const std::function<void(GdsBytes&)>& body) {
    // The body must add whole elements, since ENDSTR and ENDLIB follow directly after it. Offsets
    // taken from the builder inside the body are stream positions, because the preamble is already
    // in the same buffer.
    GdsBytes b;
    b.library().structure("TOP");
    body(b);
    b.end_structure().end_library();
    return b.bytes;
}

// The message of a record at a byte position.
std::string at(const std::string& record, std::size_t offset, const std::string& context, const std::string& detail) {
    // For example, at("BGNLIB", 0, "library", "expected HEADER") gives "chip.gds: BGNLIB record at
    // byte 0 in library: expected HEADER". The offset is that of the first header byte of the
    // record, counted from the start of the stream.
    return file + ": " + record + " record at byte " + std::to_string(offset) + " in " + context + ": " + detail;
}

// Takes 64-bit pairs, so that a test can write coordinates at both ends of the 32-bit range
// without a literal that overflows.
PointList points(const std::vector<std::pair<int64_t, int64_t>>& list) {
    PointList out;
    for (const auto& [x, y] : list) out.push_back(Vector2i{{x, y}});
    return out;
}

// The base case: two cells, a polygon in the first and a reference in the second. It pins the
// order of events, the fields that each event gets when the element leaves its optional records
// out, and the byte position at which each element starts.
TEST(GdsReader, SmallLibraryGivesEventsInFileOrder) {
    GdsBytes b;
    b.library().structure("A");
    // Taken before the BOUNDARY record is added, so it is the position of the element's first
    // byte. The event must report this one, not the position of its XY or ENDEL.
    const std::size_t boundary_at = b.size();
    b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {2}).xy({{0, 0}, {10, 0}, {10, 10}, {0, 0}}).empty(0x11);
    b.end_structure().structure("B");
    const std::size_t sref_at = b.size();
    b.empty(0x0A).ascii(0x12, "A").xy({{5, 6}}).empty(0x11);
    b.end_structure().end_library();
    Read read;
    read_into(b.bytes, read);
    ASSERT_TRUE(read.ok) << read.error.message;
    // Each cell event comes before the elements of that cell, and the units come before any cell,
    // so a receiver can scale coordinates from the first element on.
    EXPECT_EQ(read.sink.calls, (std::vector<std::string>{"units", "cell A", "polygon", "cell B", "reference"}));
    // A library without properties gives an empty set and not a null pointer, unlike the polygon
    // below, whose missing properties are null.
    ASSERT_NE(read.library_properties, nullptr);
    EXPECT_TRUE(read.library_properties->entries.empty());
    // One database unit of 1 nm is 100 system units, within the GDSII real nearest to 1e-9 m.
    Rational metre;
    ErrorHandler error;
    ASSERT_TRUE(gds_real_to_rational(test_support::gds_real_1e_9, metre, error));
    Rational expected;
    // The expected value is derived from the real itself and not from an exact 10^-9, which has no
    // finite binary form. Multiplying the metre value by 10^11 gives system units: 10^-9 m times
    // 10^11 is 100. An expected value of exactly 100 would differ from what the reader computes.
    ASSERT_TRUE(make_rational(metre.numerator * 100000000000LL, metre.denominator, expected, error, "x"));
    EXPECT_EQ(read.sink.units.at(0), expected);

    const auto& polygon = read.sink.polygons.at(0);
    EXPECT_EQ(polygon.cell, 0u);
    EXPECT_FALSE(polygon.rectangle);
    EXPECT_EQ(polygon.layer, (Layer{1, 2}));
    // The XY record has four points, and the last repeats the first. The reader uses the repeat to
    // check that the outline is closed and then drops it, so three points arrive.
    EXPECT_EQ(polygon.points, points({{0, 0}, {10, 0}, {10, 10}}));
    EXPECT_EQ(polygon.repetition.kind, LayoutRepetition::none);
    EXPECT_EQ(polygon.properties, nullptr);
    EXPECT_EQ(polygon.source_offset, boundary_at);

    const auto& reference = read.sink.references.at(0);
    // Cells are numbered from 0 in the order of their structures. The polygon above belongs to
    // cell 0 ("A") and this reference, which stands in "B", to cell 1.
    EXPECT_EQ(reference.cell_index, 1u);
    EXPECT_EQ(reference.target, "A");
    EXPECT_EQ(reference.origin, (Vector2i{{5, 6}}));
    EXPECT_EQ(reference.origin_kind, ReferenceEvent::gds_single);
    EXPECT_EQ(reference.repetition.kind, LayoutRepetition::none);
    // Without STRANS, MAG and ANGLE records the transform is the identity: no turn, scale 1 and no
    // reflection.
    EXPECT_EQ(reference.rotation, 0.0);
    EXPECT_EQ(reference.magnification, 1.0);
    EXPECT_FALSE(reference.x_reflection);
    EXPECT_EQ(reference.source_offset, sref_at);
    EXPECT_TRUE(read.sink.warnings.empty());
}

// Several HEADER versions are accepted, and optional records may stand between BGNLIB and UNITS.
// Those that carry no geometry are counted and reported in one line at the end.
TEST(GdsReader, HeaderVersionsAndLibraryPreambleRecords) {
    for (const int version : {3, 5, 600}) {
        GdsBytes b;
        b.int16(0x00, {version}).int16(0x01, {0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0});
        // The numbers in the expected summary are counts of records and not their values: the
        // FORMAT record is written with an empty text and is still reported as 1. The names are
        // sorted, since LIBDIRSIZE is written first here but listed second.
        b.int16(0x39, {1}).ascii(0x02, "L").ascii(0x36, "").real8(0x03, {test_support::gds_real_1e_3,
                                                                          test_support::gds_real_1e_9});
        b.end_library();
        Read read;
        read_into(b.bytes, read);
        EXPECT_TRUE(read.ok) << version << ": " << read.error.message;
        EXPECT_EQ(read.sink.warnings,
                  std::vector<std::string>{"ignored geometry-neutral GDSII records: FORMAT=1 LIBDIRSIZE=1"});
    }
}

// Each case builds a stream whose last record breaks the order or the shape that the library level
// demands. The read must stop at that record and name it, its position and the context in which it
// was met.
TEST(GdsReader, LibraryGrammarRefusals) {
    struct Case {
        std::string name;
        std::function<void(GdsBytes&)> build;
        // The builder is passed in so that the position can be counted back from its end: a bad
        // record without payload starts at size - 4, one with a single 16-bit integer at size - 6,
        // and UNITS with its two 8-byte reals at size - 20.
        std::function<std::string(const GdsBytes&)> message;  // given the bytes up to the bad record
    };
    // Twelve 16-bit integers make a record of 28 bytes. After a HEADER of 6 bytes the next record
    // therefore starts at byte 34, which is the position expected for the bad LIBNAME below.
    const auto bgnlib = [](GdsBytes& b) { b.int16(0x01, {0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0}); };
    const std::vector<Case> cases = {
        {"starts with BGNLIB", [&](GdsBytes& b) { bgnlib(b); },
         [](const GdsBytes&) { return at("BGNLIB", 0, "library", "expected HEADER"); }},
        {"HEADER of 4 bytes", [](GdsBytes& b) { b.int16(0x00, {600, 600}); },
         [](const GdsBytes&) { return at("HEADER", 0, "library", "expected HEADER"); }},
        {"short BGNLIB", [](GdsBytes& b) { b.int16(0x00, {600}).int16(0x01, {1, 2}); },
         [](const GdsBytes&) { return at("BGNLIB", 6, "library", "expected BGNLIB"); }},
        {"LIBNAME as integers",
         [&](GdsBytes& b) {
             // The record type is right and the data type is wrong: LIBNAME must be a string, so
             // the same record number with an integer payload is not taken as a LIBNAME.
             b.int16(0x00, {600});
             bgnlib(b);
             b.int16(0x02, {1});
         },
         [](const GdsBytes&) { return at("LIBNAME", 34, "library", "expected LIBNAME"); }},
        {"structure before UNITS",
         [&](GdsBytes& b) {
             b.int16(0x00, {600});
             bgnlib(b);
             // The one-letter name is padded to an even length, so LIBNAME takes 6 bytes from byte
             // 34 and the BGNSTR that comes too early starts at byte 40.
             b.ascii(0x02, "L").int16(0x05, {0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0});
         },
         [](const GdsBytes&) { return at("BGNSTR", 40, "library", "expected UNITS"); }},
        {"element outside a structure", [](GdsBytes& b) { b.library().empty(0x08); },
         [](const GdsBytes& b) { return at("BOUNDARY", b.size() - 4, "library/cell", "unexpected library record"); }},
        {"short BGNSTR", [](GdsBytes& b) { b.library().int16(0x05, {1}); },
         [](const GdsBytes& b) { return at("BGNSTR", b.size() - 6, "library", "invalid BGNSTR"); }},
        {"ENDLIB with a payload", [](GdsBytes& b) { b.library().int16(0x04, {0}); },
         [](const GdsBytes& b) { return at("ENDLIB", b.size() - 6, "library", "invalid ENDLIB"); }},
        {"missing STRNAME",
         [](GdsBytes& b) { b.library().int16(0x05, {0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0}).empty(0x07); },
         [](const GdsBytes& b) { return at("ENDSTR", b.size() - 4, "structure", "expected STRNAME"); }},
        {"ENDSTR with a payload", [](GdsBytes& b) { b.library().structure("S").int16(0x07, {0}); },
         [](const GdsBytes& b) { return at("ENDSTR", b.size() - 6, "structure", "invalid ENDSTR"); }},
        {"element start with a payload", [](GdsBytes& b) { b.library().structure("S").int16(0x08, {0}); },
         [](const GdsBytes& b) {
             // An element-start record is recognised by its number first and its payload is
             // checked after that, so the message speaks of the payload and not of an unexpected
             // record.
             return at("BOUNDARY", b.size() - 6, "structure", "element-start record must have no payload");
         }},
        {"LAYER outside an element", [](GdsBytes& b) { b.library().structure("S").int16(0x0D, {1}); },
         [](const GdsBytes& b) {
             // LAYER is a known record, but inside a structure and outside an element there is
             // nothing it could apply to. It is refused and not skipped, since it bears on
             // geometry.
             return at("LAYER", b.size() - 6, "library/cell", "unexpected or geometry-bearing record");
         }},
        {"ENDLIB inside a structure", [](GdsBytes& b) { b.library().structure("S").end_library(); },
         [](const GdsBytes& b) {
             // The structure must be closed by ENDSTR first. An ENDLIB in this place does not end
             // the library, so a file that lost its ENDSTR is not taken for a complete one.
             return at("ENDLIB", b.size() - 4, "library/cell", "unexpected or geometry-bearing record");
         }},
        {"user unit 0", [](GdsBytes& b) { b.library(0, test_support::gds_real_1e_9); },
         [](const GdsBytes& b) { return at("UNITS", b.size() - 20, "library UNITS", "units must be positive"); }},
        {"negative metre unit", [](GdsBytes& b) { b.library(test_support::gds_real_1e_3, 0xB944B82FA09B5A53ull); },
         [](const GdsBytes& b) { return at("UNITS", b.size() - 20, "library UNITS", "units must be positive"); }},
        {"undecodable unit", [](GdsBytes& b) { b.library(0x4100000000000001ull, test_support::gds_real_1e_9); },
         [](const GdsBytes& b) {
             // The detail has a position of its own, "byte 0", which belongs to the decoding of
             // the real. The position in the stream is the one in the first part of the message.
             return at("UNITS", b.size() - 20, "library UNITS", "GDSII real at byte 0: unnormalized mantissa");
         }},
        {"zero unit with exponent 64", [](GdsBytes& b) { b.library(0x4000000000000000ull, test_support::gds_real_1e_9); },
         [](const GdsBytes& b) { return at("UNITS", b.size() - 20, "library UNITS", "units must be positive"); }},
    };
    // All cases run even if one fails, as the checks are EXPECT and carry the name of the case.
    for (const Case& c : cases) {
        GdsBytes b;
        c.build(b);
        // The message has to be built before the closing records are added. The positions in it
        // are counted back from the present end of the bytes, and two more records would shift
        // them by 8.
        const std::string expected = c.message(b);
        // Whatever follows the bad record is never read.
        b.end_structure().end_library();
        Read read;
        read_into(b.bytes, read);
        EXPECT_FALSE(read.ok) << c.name;
        EXPECT_EQ(read.error.message, expected) << c.name;
    }
}

// Failures below the level of records, where no record name is known yet, get the path in front of
// the stream's own message. They therefore do not have the form that at() builds.
TEST(GdsReader, StreamFailuresGetThePathAsPrefix) {
    GdsBytes b;
    b.library().structure("S");
    const std::size_t cut = b.size();
    b.empty(0x08);
    Read truncated;
    std::vector<uint8_t> bytes = b.bytes;
    // Keeps two of the four header bytes of the BOUNDARY, so the stream ends in the middle of a
    // header. The position in the message is the start of that header and not the end of the data.
    bytes.resize(cut + 2);
    read_into(bytes, truncated);
    EXPECT_FALSE(truncated.ok);
    EXPECT_EQ(truncated.error.message,
              file + ": GDSII record header at byte " + std::to_string(cut) + ": truncated input");

    // Warnings collected before a failure are not sent.
    GdsBytes late_failure;
    // A TEXT without a STRING is accepted and would leave a deferred warning. The LAYER added
    // after it stands outside any element and makes the read fail.
    late_failure.library().structure("S").empty(0x0C).int16(0x0D, {1}).int16(0x16, {0}).xy({{0, 0}}).empty(0x11);
    late_failure.int16(0x0D, {1}).end_structure().end_library();
    Read failed;
    read_into(late_failure.bytes, failed);
    EXPECT_FALSE(failed.ok);
    // Events go out while the file is read, so the label has already reached the sink when the
    // failure comes. A receiver must be ready to discard what it got. Warnings wait for the end of
    // a successful read and so are missing.
    EXPECT_EQ(failed.sink.labels.size(), 1u);
    EXPECT_TRUE(failed.sink.warnings.empty());

    Read bad_length;
    // The builder still holds the whole BOUNDARY, because the truncation was done on a copy. The
    // header added here therefore starts 4 bytes after cut. It claims a length of 5, which is odd
    // and cannot be a GDSII record.
    b.bytes.insert(b.bytes.end(), {0, 5, 0, 0});
    read_into(b.bytes, bad_length);
    EXPECT_EQ(bad_length.error.message,
              file + ": GDSII record header at byte " + std::to_string(cut + 4) + ": invalid record length");
}

// The database unit is compared with the grid, and a unit that does not fit gives a warning while
// the read still succeeds. With 100 system units to the nanometre, 1 nm gives 100 and 2 nm gives
// 200, both multiples of the grid of 100. A unit of 2.5 nm gives 250 and one of 0.1 nm gives 10,
// and these two warn.
TEST(GdsReader, GridCheckOfTheDatabaseUnit) {
    // Fixes the grid for this test, so that the result does not depend on settings made elsewhere.
    // It must live until the last read below.
    GridGuard grid(100, 1);
    struct Case {
        cpp_int numerator;
        cpp_int denominator;  // metres per database unit
        bool warns;
    };
    const std::vector<Case> cases = {
        {1, cpp_int("1000000000"), false},
        {2, cpp_int("1000000000"), false},
        {25, cpp_int("10000000000"), true},
        {1, cpp_int("10000000000"), true},
    };
    for (const Case& c : cases) {
        ErrorHandler error;
        Rational metre;
        ASSERT_TRUE(make_rational(c.numerator, c.denominator, metre, error, "x"));
        uint64_t bits = 0;
        // Turning the fraction into a GDSII real rounds it, as a power of ten below 1 has no
        // finite binary form. The first two cases expect no warning all the same, so the check has
        // to allow for this rounding. An exact comparison would warn about the ordinary 1 nm unit.
        ASSERT_TRUE(rational_to_gds_real(metre, bits, error));
        GdsBytes b;
        b.library(test_support::gds_real_1e_3, bits).end_library();
        Read read;
        read_into(b.bytes, read);
        ASSERT_TRUE(read.ok) << read.error.message;
        // The warning does not replace the units event: the unit is reported once in every case,
        // whether it fits the grid or not.
        ASSERT_EQ(read.sink.units.size(), 1u);
        const std::vector<std::string> expected =
            c.warns ? std::vector<std::string>{"current config.grid does not exactly support the GDSII database unit; "
                                               "polygon vertices are snapped to config.grid"}
                    : std::vector<std::string>{};
        EXPECT_EQ(read.sink.warnings, expected) << c.numerator << "/" << c.denominator;
    }
}

// A single XY record cannot hold more than 8191 points, so longer sequences are split over records
// that follow each other directly. The reader joins them, but once another record has come
// between, a further XY is refused.
TEST(GdsReader, AdjacentXyRecordsJoinAndLateOnesFail) {
    std::vector<std::pair<int64_t, int64_t>> first;
    // 8191 pairs of 8 bytes and a header of 4 make 65532 bytes. One pair more would not fit the
    // 16-bit record length.
    for (int64_t i = 0; i < 8191; ++i) first.emplace_back(i, -i);
    std::vector<std::pair<int64_t, int64_t>> second;
    // These points start at the two ends of the signed 32-bit range and move inwards, so a decoder
    // that lost the sign or the top bit would show up.
    for (int64_t i = 0; i < 10; ++i) second.emplace_back(-2147483648LL + i, 2147483647LL - i);
    Read read;
    read_into(library_with([&](GdsBytes& b) {
                  b.empty(0x09).int16(0x0D, {1}).int16(0x0E, {0}).xy(first).xy(second).empty(0x11);
              }),
              read);
    ASSERT_TRUE(read.ok) << read.error.message;
    ASSERT_EQ(read.sink.paths.size(), 1u);
    const PointList& p = read.sink.paths[0].points;
    // 8191 points of the first record and 10 of the second. The two checks below look at both
    // sides of the joint: index 8190 is the last point of the first record and 8191 the first
    // point of the second.
    ASSERT_EQ(p.size(), 8201u);
    EXPECT_EQ(p[8190], (Vector2i{{8190, -8190}}));
    EXPECT_EQ(p[8191], (Vector2i{{-2147483648LL, 2147483647LL}}));

    GdsBytes b;
    // The LAYER is valid in itself and may stand after the coordinates. It closes the coordinate
    // sequence, though, and the XY that follows is the record that gets refused.
    b.library().structure("S").empty(0x09).xy({{0, 0}, {1, 1}}).int16(0x0D, {1});
    const std::size_t late = b.size();
    b.xy({{2, 2}}).empty(0x11).end_structure().end_library();
    Read late_read;
    read_into(b.bytes, late_read);
    EXPECT_FALSE(late_read.ok);
    EXPECT_EQ(late_read.error.message,
              at("XY", late, "current element", "late XY record is not adjacent to the coordinate sequence"));
}

// Refusals inside an element come at two moments. A record that is wrong by itself is refused as
// soon as it is read and named with its own position. What can be judged only when the element is
// complete is checked at ENDEL and reported with the start of the element.
TEST(GdsReader, ElementRecordRefusals) {
    struct Case {
        std::string name;
        std::function<void(GdsBytes&)> element;  // the records of one element before the bad one
        std::function<void(GdsBytes&)> bad;      // the bad record, or the element's end
        std::string record;
        std::string context;
        std::string detail;
        // True for the checks at ENDEL. The message then has the name and the position of the
        // element's first record, although the read got as far as the ENDEL.
        bool at_element_start = false;
    };
    // These starts are incomplete on purpose: they have tags or a target but no XY. Each case adds
    // what it needs, and those that test a single record can break off before the coordinates.
    const auto boundary = [](GdsBytes& b) { b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {0}); };
    const auto path = [](GdsBytes& b) { b.empty(0x09).int16(0x0D, {1}).int16(0x0E, {0}); };
    const auto sref = [](GdsBytes& b) { b.empty(0x0A).ascii(0x12, "S"); };
    const auto aref = [](GdsBytes& b) { b.empty(0x0B).ascii(0x12, "S"); };
    const auto text = [](GdsBytes& b) { b.empty(0x0C).int16(0x0D, {1}).int16(0x16, {0}); };
    const std::vector<Case> cases = {
        {"LAYER as a real", [](GdsBytes& b) { b.empty(0x08); }, [](GdsBytes& b) { b.real8(0x0D, {0}); }, "LAYER",
         "current element", "tag record must use a 2-byte or 4-byte integer"},
        {"second LAYER", boundary, [](GdsBytes& b) { b.int16(0x0D, {2}); }, "LAYER", "current element",
         "duplicate LAYER"},
        {"TEXTTYPE in a BOUNDARY", [](GdsBytes& b) { b.empty(0x08); }, [](GdsBytes& b) { b.int16(0x16, {2}); },
         "TEXTTYPE", "current element", "unexpected or duplicate element type record"},
        {"second DATATYPE", boundary, [](GdsBytes& b) { b.int16(0x0E, {2}); }, "DATATYPE", "current element",
         "unexpected or duplicate element type record"},
        {"XY of 16-bit integers", boundary, [](GdsBytes& b) { b.int16(0x10, {0, 0, 0, 0}); }, "XY",
         "current element", "XY must contain 1 to 8191 complete coordinate pairs"},
        {"empty XY", boundary, [](GdsBytes& b) { b.record(0x10, 3, {}); }, "XY", "current element",
         "XY must contain 1 to 8191 complete coordinate pairs"},
        {"half a pair", boundary, [](GdsBytes& b) { b.int32(0x10, {1, 2, 3}); }, "XY", "current element",
         "XY must contain 1 to 8191 complete coordinate pairs"},
        {"ENDSTR inside an element", boundary, [](GdsBytes& b) { b.empty(0x07); }, "ENDSTR", "current element",
         "unknown or invalid geometry-bearing record"},
        {"element start inside an element", boundary, [](GdsBytes& b) { b.empty(0x08); }, "BOUNDARY",
         "current element", "unknown or invalid geometry-bearing record"},
        {"ENDEL with a payload", boundary, [](GdsBytes& b) { b.int16(0x11, {0}); }, "ENDEL", "current element",
         "invalid ENDEL"},
        {"WIDTH as a 16-bit integer", path, [](GdsBytes& b) { b.int16(0x0F, {5}); }, "WIDTH", "PATH",
         "invalid WIDTH"},
        {"second WIDTH", [&](GdsBytes& b) { path(b); b.int32(0x0F, {5}); }, [](GdsBytes& b) { b.int32(0x0F, {5}); },
         "WIDTH", "PATH", "invalid WIDTH"},
        {"PATHTYPE 3", path, [](GdsBytes& b) { b.int16(0x21, {3}); }, "PATHTYPE", "PATH", "unsupported PATHTYPE"},
        {"PATHTYPE as a 32-bit integer", path, [](GdsBytes& b) { b.int32(0x21, {0}); }, "PATHTYPE", "PATH",
         "invalid PATHTYPE"},
        {"BGNEXTN in a BOUNDARY", boundary, [](GdsBytes& b) { b.int32(0x30, {0}); }, "BGNEXTN", "PATH",
         "invalid path extension"},
        {"second ENDEXTN", [&](GdsBytes& b) { path(b); b.int32(0x31, {0}); }, [](GdsBytes& b) { b.int32(0x31, {0}); },
         "ENDEXTN", "PATH", "invalid path extension"},
        {"SNAME in a BOUNDARY", boundary, [](GdsBytes& b) { b.ascii(0x12, "S"); }, "SNAME", "reference",
         "invalid SNAME"},
        {"second SNAME", sref, [](GdsBytes& b) { b.ascii(0x12, "T"); }, "SNAME", "reference", "invalid SNAME"},
        {"COLROW in an SREF", sref, [](GdsBytes& b) { b.int16(0x13, {1, 1}); }, "COLROW", "AREF", "invalid COLROW"},
        {"COLROW with 0 rows", aref, [](GdsBytes& b) { b.int16(0x13, {2, 0}); }, "COLROW", "AREF",
         "columns and rows must be positive"},
        {"STRANS as an integer in an SREF", sref, [](GdsBytes& b) { b.int16(0x1A, {0}); }, "STRANS", "transform",
         "invalid STRANS"},
        {"second STRANS in an SREF", [&](GdsBytes& b) { sref(b); b.int16(0x1A, {0}, 1); },
         [](GdsBytes& b) { b.int16(0x1A, {0}, 1); }, "STRANS", "transform", "invalid STRANS"},
        {"MAG as integers in an SREF", sref, [](GdsBytes& b) { b.int32(0x1B, {0, 0}); }, "MAG", "transform",
         "invalid real transform"},
        {"MAG 0 in an SREF", sref, [](GdsBytes& b) { b.real8(0x1B, {0}); }, "MAG", "transform",
         "magnification must be positive"},
        {"negative MAG in an SREF", sref, [](GdsBytes& b) { b.real8(0x1B, {0xC110000000000000ull}); }, "MAG",
         "transform", "magnification must be positive"},
        {"undecodable ANGLE in an AREF", aref, [](GdsBytes& b) { b.real8(0x1C, {0x4100000000000001ull}); }, "ANGLE",
         "transform", "GDSII real at byte 0: unnormalized mantissa"},
        {"unknown record", boundary, [](GdsBytes& b) { b.empty(0x3C); }, "0x3c", "current element",
         "unknown or invalid geometry-bearing record"},
        // Checks at ENDEL name the element's start record.
        {"BOUNDARY without LAYER", [](GdsBytes& b) { b.empty(0x08).int16(0x0E, {0}).xy({{0, 0}}); },
         [](GdsBytes& b) { b.empty(0x11); }, "BOUNDARY", "element", "missing required element field", true},
        {"PATH without XY", path, [](GdsBytes& b) { b.empty(0x11); }, "PATH", "element",
         "missing required element field", true},
        {"SREF without SNAME", [](GdsBytes& b) { b.empty(0x0A).xy({{0, 0}}); }, [](GdsBytes& b) { b.empty(0x11); },
         "SREF", "element", "missing required element field", true},
        {"AREF without COLROW", [&](GdsBytes& b) { aref(b); b.xy({{0, 0}, {1, 0}, {0, 1}}); },
         [](GdsBytes& b) { b.empty(0x11); }, "AREF", "element", "missing required element field", true},
        {"AREF with 2 points", [&](GdsBytes& b) { aref(b); b.int16(0x13, {1, 1}).xy({{0, 0}, {1, 0}}); },
         [](GdsBytes& b) { b.empty(0x11); }, "AREF", "AREF", "AREF must contain exactly 3 control points", true},
        {"SREF with 2 points", [&](GdsBytes& b) { sref(b); b.xy({{0, 0}, {1, 0}}); },
         [](GdsBytes& b) { b.empty(0x11); }, "SREF", "element", "element must contain exactly 1 point", true},
        {"open BOUNDARY", [&](GdsBytes& b) { boundary(b); b.xy({{0, 0}, {1, 0}, {1, 1}}); },
         [](GdsBytes& b) { b.empty(0x11); }, "BOUNDARY", "area element", "polygon is not closed", true},
        {"BOX of 4 points",
         [](GdsBytes& b) { b.empty(0x2D).int16(0x0D, {1}).int16(0x2E, {0}).xy({{0, 0}, {1, 0}, {1, 1}, {0, 0}}); },
         [](GdsBytes& b) { b.empty(0x11); }, "BOX", "BOX", "BOX must contain 5 points", true},
        {"PATHTYPE 4 with BGNEXTN only",
         [&](GdsBytes& b) { path(b); b.int16(0x21, {4}).int32(0x30, {5}).xy({{0, 0}, {1, 0}}); },
         [](GdsBytes& b) { b.empty(0x11); }, "PATH", "PATH", "PATHTYPE 4 requires BGNEXTN and ENDEXTN", true},
        {"PATHTYPE 2 with BGNEXTN",
         [&](GdsBytes& b) { path(b); b.int16(0x21, {2}).int32(0x30, {5}).xy({{0, 0}, {1, 0}}); },
         [](GdsBytes& b) { b.empty(0x11); }, "PATH", "PATH", "path extensions require PATHTYPE 4", true},
        {"TEXT with a DATATYPE", [](GdsBytes& b) { b.empty(0x0C); }, [](GdsBytes& b) { b.int16(0x0E, {0}); },
         "DATATYPE", "current element", "unexpected or duplicate element type record"},
        {"second TEXTTYPE", text, [](GdsBytes& b) { b.int16(0x16, {0}); }, "TEXTTYPE", "current element",
         "unexpected or duplicate element type record"},
    };
    // Each case has a library of its own, since the first refusal ends the read and nothing after
    // it would be tested.
    for (const Case& c : cases) {
        GdsBytes b;
        b.library().structure("TOP");
        // Both positions are kept, because the expected message needs one or the other: start is
        // the element's first record, bad the one that the case adds last.
        const std::size_t start = b.size();
        c.element(b);
        const std::size_t bad = b.size();
        c.bad(b);
        // Completes the stream so that its end cannot be the cause of the failure. In the cases
        // checked at ENDEL the element is already closed by c.bad, and this second ENDEL is not
        // reached.
        b.empty(0x11).end_structure().end_library();
        Read read;
        read_into(b.bytes, read);
        EXPECT_FALSE(read.ok) << c.name;
        // The text is compared and not just the failure. Many of these elements lack their XY and
        // would fail at ENDEL anyway, so only the message shows that the intended check has
        // spoken.
        EXPECT_EQ(read.error.message, at(c.record, c.at_element_start ? start : bad, c.context, c.detail)) << c.name;
        EXPECT_EQ(read.error.level, ErrorHandler::error_level);
    }
}

// Cell names, reference targets and label texts must be valid UTF-8, and one that is not ends the
// read. This is stricter than the handling of other faults in a TEXT, which leave a warning.
TEST(GdsReader, NamesAndTextsMustBeUtf8) {
    // The bytes 0xFF and 0xFE occur in no UTF-8 sequence, so the text is invalid wherever a
    // decoder starts.
    const std::string bad = "CELL\xff\xfe";  // Latin-1 or damage: no UTF-8 decoder takes it
    struct Case {
        std::string name;
        std::function<void(GdsBytes&)> before;  // up to the record that holds the text
        std::function<void(GdsBytes&)> text;
        std::string record;
        std::string context;
        std::string detail;
    };
    // Stops after BGNSTR, so that the next record is the STRNAME under test. The builder's
    // structure() cannot be used for this, as it would write a valid name itself.
    const auto bgnstr = [](GdsBytes& b) { b.library().int16(0x05, {124, 1, 2, 3, 4, 5, 124, 1, 2, 3, 4, 5}); };
    const auto in_top = [](GdsBytes& b) { b.library().structure("TOP"); };
    const std::vector<Case> cases = {
        {"STRNAME", bgnstr, [&](GdsBytes& b) { b.ascii(0x06, bad); }, "STRNAME", "structure",
         "name is not valid UTF-8"},
        {"SNAME", [&](GdsBytes& b) { in_top(b); b.empty(0x0A); }, [&](GdsBytes& b) { b.ascii(0x12, bad); }, "SNAME",
         "reference", "name is not valid UTF-8"},
        {"STRING", [&](GdsBytes& b) { in_top(b); b.empty(0x0C).int16(0x0D, {1}).int16(0x16, {0}); },
         [&](GdsBytes& b) { b.ascii(0x19, bad); }, "STRING", "TEXT", "text is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        GdsBytes b;
        c.before(b);
        // The position of the record that holds the text. It has to be taken between the two
        // builder steps, as the expected message names this record and not the element or
        // structure around it.
        const std::size_t offset = b.size();
        c.text(b);
        b.xy({{0, 0}}).empty(0x11).end_structure().end_library();
        Read read;
        read_into(b.bytes, read);
        EXPECT_FALSE(read.ok) << c.name;
        EXPECT_EQ(read.error.message, at(c.record, offset, c.context, c.detail)) << c.name;
    }

    // Names and texts outside ASCII that are UTF-8 are read as they are.
    const std::string micro = "\xc2\xb5m \xe2\x86\x92";
    Read read;
    read_into(library_with([&](GdsBytes& b) {
                  b.empty(0x0C).int16(0x0D, {1}).int16(0x16, {0}).ascii(0x19, micro).xy({{0, 0}}).empty(0x11);
              }),
              read);
    ASSERT_TRUE(read.ok) << read.error.message;
    ASSERT_EQ(read.sink.labels.size(), 1u);
    // The text has 7 bytes and is padded to 8 in the record. The comparison shows that the padding
    // byte is removed again and that the bytes of the characters are not converted.
    EXPECT_EQ(read.sink.labels[0].text, micro);
}

// Checks how the fields of BOX and PATH are understood: the closing point of a box, tags of both
// integer sizes, the sign of a width and the extensions of path type 4.
TEST(GdsReader, BoxesPathsAndTheirFields) {
    Read read;
    read_into(library_with([](GdsBytes& b) {
                  b.empty(0x2D).int16(0x0D, {3}).int16(0x2E, {4});
                  b.xy({{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}).empty(0x11);
                  // The layer 70000 does not fit in 16 bits and is given as a 4-byte integer. The
                  // reader accepts either size for a tag and keeps the full value.
                  b.empty(0x09).int32(0x0D, {70000}).int16(0x0E, {2}).int32(0x0F, {-100});
                  b.xy({{0, 0}, {50, 0}}).empty(0x11);
                  // Both extensions are given, as path type 4 requires. They are signed: the
                  // negative one shortens the path at its start.
                  b.empty(0x09).int16(0x0D, {1}).int16(0x0E, {0}).int16(0x21, {4}).int32(0x0F, {20});
                  b.int32(0x30, {-3}).int32(0x31, {7}).xy({{0, 0}, {0, 50}}).empty(0x11);
                  // The layer is written with all 16 bits set and must be read as 65535 and not as
                  // -1. The width is the smallest 32-bit integer.
                  b.empty(0x09).int16(0x0D, {65535}).int16(0x0E, {0}).int32(0x0F, {-2147483648LL});
                  b.xy({{0, 0}, {1, 0}}).empty(0x11);
              }),
              read);
    ASSERT_TRUE(read.ok) << read.error.message;
    ASSERT_EQ(read.sink.polygons.size(), 1u);
    EXPECT_TRUE(read.sink.polygons[0].rectangle);
    EXPECT_EQ(read.sink.polygons[0].layer, (Layer{3, 4}));
    // Five points were written and four arrive, since the box loses its closing point just as a
    // boundary does. The rectangle flag tells a BOX from a BOUNDARY of the same shape.
    EXPECT_EQ(read.sink.polygons[0].points, points({{0, 0}, {10, 0}, {10, 5}, {0, 5}}));
    ASSERT_EQ(read.sink.paths.size(), 3u);
    const auto& negative = read.sink.paths[0];
    EXPECT_EQ(negative.layer, (Layer{70000, 2}));
    // The sign of a width is not part of its size. A negative width is absolute: -100 gives width
    // 100 with width_scales false, so a reference that magnifies the cell leaves this path's width
    // alone. The positive width of the next path scales.
    EXPECT_EQ(negative.width, 100);
    EXPECT_FALSE(negative.width_scales);
    // The element has no PATHTYPE record, and type 0 is the default.
    EXPECT_EQ(negative.path_type, 0u);
    const auto& extended = read.sink.paths[1];
    EXPECT_EQ(extended.width, 20);
    EXPECT_TRUE(extended.width_scales);
    EXPECT_EQ(extended.path_type, 4u);
    EXPECT_EQ(extended.begin_extension, -3);
    EXPECT_EQ(extended.end_extension, 7);
    // The most negative width has a magnitude of 2^31.
    EXPECT_EQ(read.sink.paths[2].width, 2147483648LL);
    EXPECT_EQ(read.sink.paths[2].layer, (Layer{65535, 0}));
    EXPECT_FALSE(read.sink.paths[2].width_scales);
}

// Covers TEXT and NODE elements that are incomplete or out of range but still readable. Each kind
// of fault gives one warning with a count, held back until the end of the read.
TEST(GdsReader, LabelsAndTheirDeferredWarnings) {
    GdsBytes b;
    b.library().structure("TOP");
    const std::size_t first_text = b.size();
    // Each of these five elements has two faults at once, three points and no STRING. That gives
    // two different warnings, each counted five times and each naming the first element.
    for (int i = 0; i < 5; ++i) b.empty(0x0C).int16(0x0D, {1}).int16(0x16, {2}).xy({{0, 0}, {1, 1}, {2, 2}}).empty(0x11);
    const std::size_t no_layer = b.size();
    // The LAYER is missing and the element gives no event. Such a fault is refused in a BOUNDARY
    // but only skipped in a TEXT. It has one point and a STRING, so it does not add to the two
    // counts above.
    b.empty(0x0C).int16(0x16, {2}).xy({{0, 0}}).ascii(0x19, "lost").empty(0x11);
    b.empty(0x0C).int16(0x0D, {1}).int16(0x16, {2});
    const std::size_t presentation = b.size();
    // The anchor is made of two fields of two bits each, and 0x000F puts both at 3, which is out
    // of range. They are set to 0, so the anchor of this label is 0. In the next element 0x0006
    // holds the valid fields 1 and 2 and is kept as 6.
    b.int16(0x17, {0x000F}, 1).xy({{7, 8}}).ascii(0x19, "a").empty(0x11);
    b.empty(0x0C).int16(0x0D, {1}).int16(0x16, {2}).int16(0x17, {0x0006}, 1).xy({{7, 8}}).ascii(0x19, "b");
    // The first bit of STRANS is the reflection. The reals have a base-16 exponent offset by 64:
    // 0x4120... is 16 times 0x20/256, which is 2, and 0x425A... is 256 times 0x5A/256, which is
    // 90.
    b.int16(0x1A, {0x8000}, 1).real8(0x1B, {0x4120000000000000ull}).real8(0x1C, {0x425A000000000000ull});
    b.empty(0x11);
    const std::size_t node = b.size();
    // A NODE arrives as a label with an empty text. Its two points and its missing STRING are
    // normal for a node, so the counts in the warnings stay at five.
    b.empty(0x15).int16(0x0D, {4}).int16(0x2A, {5}).xy({{1, 1}, {2, 2}}).empty(0x11);
    b.end_structure().end_library();
    Read read;
    read_into(b.bytes, read);
    ASSERT_TRUE(read.ok) << read.error.message;
    // Five plain texts, "a", "b" and the node. The element without a layer is missing here, which
    // is why "a" has index 5.
    ASSERT_EQ(read.sink.labels.size(), 8u);
    const auto& plain = read.sink.labels[0];
    EXPECT_EQ(plain.positions, points({{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(plain.text, "");
    EXPECT_EQ(plain.layer, (Layer{1, 2}));
    const auto& clamped = read.sink.labels[5];
    EXPECT_EQ(clamped.anchor, 0);
    EXPECT_EQ(clamped.text, "a");
    const auto& placed = read.sink.labels[6];
    EXPECT_EQ(placed.anchor, 6);
    EXPECT_TRUE(placed.x_reflection);
    EXPECT_EQ(placed.magnification, 2.0);
    EXPECT_EQ(placed.rotation, 90.0);
    const auto& node_label = read.sink.labels[7];
    EXPECT_EQ(node_label.text, "");
    EXPECT_EQ(node_label.anchor, 0);
    EXPECT_EQ(node_label.layer, (Layer{4, 5}));
    EXPECT_EQ(node_label.positions, points({{1, 1}, {2, 2}}));
    EXPECT_EQ(node_label.source_offset, node);
    // Deferred warnings: one each, in the order of their texts, the first occurrence named.
    EXPECT_EQ(read.sink.warnings,
              (std::vector<std::string>{
                  at("TEXT", first_text, "TEXT", "element with several points became one label per point") +
                      " (5 occurrences)",
                  at("TEXT", first_text, "TEXT", "element without a STRING was kept empty") + " (5 occurrences)",
                  at("TEXT", no_layer, "element", "label without a layer, type, or position was skipped"),
                  at("PRESENTATION", presentation, "TEXT", "out-of-range presentation anchor subfield was clamped"),
              }));
}

// In a TEXT, faults in the transform, the presentation, the string or the properties do not end
// the read. The record is either used in spite of its data type or ignored, and one warning tells
// which. The same MAG of 0 ends the read when it stands in an SREF.
TEST(GdsReader, LenientTextRecordsAreDeferred) {
    struct Case {
        std::string name;
        bool with_string;  // the TEXT has a STRING "one" before the records of the case
        std::function<void(GdsBytes&)> records;
        // Some cases need a valid record first. The second MAG comes after one of 12 bytes (header
        // and an 8-byte real), the unusable PROPVALUE after a PROPATTR of 6 bytes.
        std::size_t skip;  // bytes of the case's records before the one that is warned about
        std::string record;
        std::string context;
        std::string warning;
        std::function<void(const RecordingSink::Label&)> check;
    };
    // For cases in which the faulty record is dropped: the label must have the identity transform,
    // as if the record had not been there.
    const auto unchanged = [](const RecordingSink::Label& label) {
        EXPECT_EQ(label.magnification, 1.0);
        EXPECT_EQ(label.rotation, 0.0);
        EXPECT_FALSE(label.x_reflection);
    };
    const std::vector<Case> cases = {
        {"MAG 0", true, [](GdsBytes& b) { b.real8(0x1B, {0}); }, 0, "MAG", "TEXT",
         "nonpositive magnification was ignored", unchanged},
        {"undecodable ANGLE", true, [](GdsBytes& b) { b.real8(0x1C, {0x4100000000000001ull}); }, 0, "ANGLE", "TEXT",
         "undecodable transform record was ignored", unchanged},
        {"MAG of integers", true, [](GdsBytes& b) { b.int32(0x1B, {1, 1}); }, 0, "MAG", "TEXT",
         "unusable transform record was ignored", unchanged},
        {"second MAG", true, [](GdsBytes& b) { b.real8(0x1B, {0x4120000000000000ull}).real8(0x1B, {0x4130000000000000ull}); },
         12, "MAG", "TEXT", "unusable transform record was ignored",
         [](const RecordingSink::Label& label) { EXPECT_EQ(label.magnification, 2.0); }},
        {"STRANS of integers", true, [](GdsBytes& b) { b.int16(0x1A, {0x8000}); }, 0, "STRANS", "TEXT",
         "STRANS record is not a bit array",
         [](const RecordingSink::Label& label) { EXPECT_TRUE(label.x_reflection); }},
        {"STRANS of 4 bytes", true, [](GdsBytes& b) { b.int16(0x1A, {0x8000, 0}); }, 0, "STRANS", "TEXT",
         "unusable STRANS record was ignored", unchanged},
        {"PRESENTATION of integers", true, [](GdsBytes& b) { b.int16(0x17, {0x0009}); }, 0, "PRESENTATION", "TEXT",
         "PRESENTATION record is not a bit array",
         [](const RecordingSink::Label& label) { EXPECT_EQ(label.anchor, 9); }},
        {"PRESENTATION of 4 bytes", true, [](GdsBytes& b) { b.int16(0x17, {1, 1}); }, 0, "PRESENTATION", "TEXT",
         "unusable PRESENTATION record was ignored",
         [](const RecordingSink::Label& label) { EXPECT_EQ(label.anchor, 0); }},
        {"STRING of integers", false, [](GdsBytes& b) { b.int16(0x19, {0x6869}); }, 0, "STRING", "TEXT",
         "STRING record is not an ASCII string",
         [](const RecordingSink::Label& label) { EXPECT_EQ(label.text, "hi"); }},
        {"second STRING", true, [](GdsBytes& b) { b.ascii(0x19, "two"); }, 0, "STRING", "TEXT",
         "duplicate STRING record was ignored",
         [](const RecordingSink::Label& label) { EXPECT_EQ(label.text, "one"); }},
        {"PROPATTR of 4 bytes", true, [](GdsBytes& b) { b.int32(0x2B, {1}); }, 0, "PROPATTR", "current element",
         "unusable PROPATTR record was ignored",
         [](const RecordingSink::Label& label) { EXPECT_EQ(label.properties, nullptr); }},
        {"PROPVALUE alone", true, [](GdsBytes& b) { b.ascii(0x2C, "v"); }, 0, "PROPVALUE", "current element",
         "unusable PROPVALUE record was ignored",
         [](const RecordingSink::Label& label) { EXPECT_EQ(label.properties, nullptr); }},
        {"PROPVALUE of integers", true, [](GdsBytes& b) { b.int16(0x2B, {1}).int16(0x2C, {1}); }, 6, "PROPVALUE",
         "current element", "unusable PROPVALUE record was ignored",
         [](const RecordingSink::Label& label) { EXPECT_EQ(label.properties, nullptr); }},
    };
    // Where the payload has the expected size, a wrong data type alone does not make it useless. A
    // STRANS or PRESENTATION of one 16-bit integer is read as bits, and the integer 0x6869 in a
    // STRING is read as its two bytes, "hi". With 4 bytes in place of 2 the record is ignored. Of
    // two MAG or STRING records the first one counts.
    for (const Case& c : cases) {
        GdsBytes b;
        b.library().structure("TOP").empty(0x0C).int16(0x0D, {1}).int16(0x16, {2}).xy({{0, 0}});
        // Without this STRING the label would also get the warning about a missing text, and the
        // check for exactly one warning would fail. The case that tests the STRING itself leaves
        // it out, since its own record would otherwise be a duplicate.
        if (c.with_string) b.ascii(0x19, "one");
        const std::size_t record_at = b.size() + c.skip;
        c.records(b);
        b.empty(0x11).end_structure().end_library();
        Read read;
        read_into(b.bytes, read);
        ASSERT_TRUE(read.ok) << c.name << ": " << read.error.message;
        ASSERT_EQ(read.sink.labels.size(), 1u) << c.name;
        c.check(read.sink.labels[0]);
        // Compares the whole list, so a fault must not be reported twice. The unusable PROPVALUE,
        // for instance, must not also leave a warning that its PROPATTR had no value.
        EXPECT_EQ(read.sink.warnings, std::vector<std::string>{at(c.record, record_at, c.context, c.warning)})
            << c.name;
    }
}

// Well-formed records that belong to another kind of element are ignored with a warning, and the
// element is kept. This holds for path, text and transform records in a BOUNDARY, while an SNAME
// or BGNEXTN there ends the read.
TEST(GdsReader, RecordsOutsideTheirElementsAreDeferred) {
    GdsBytes b;
    b.library().structure("TOP").empty(0x08).int16(0x0D, {1}).int16(0x0E, {0});
    const std::size_t width = b.size();
    b.int32(0x0F, {5});
    const std::size_t pathtype = b.size();
    b.int16(0x21, {1});
    const std::size_t string = b.size();
    b.ascii(0x19, "s");
    const std::size_t strans = b.size();
    b.int16(0x1A, {0}, 1);
    const std::size_t mag = b.size();
    b.real8(0x1B, {0x4110000000000000ull});
    b.xy({{0, 0}, {1, 0}, {1, 1}, {0, 0}}).empty(0x11);
    // WIDTH and PATHTYPE in a TEXT are ignored silently.
    b.empty(0x0C).int16(0x0D, {1}).int16(0x16, {0}).int32(0x0F, {5}).int16(0x21, {1}).xy({{0, 0}}).ascii(0x19, "t");
    b.empty(0x11).end_structure().end_library();
    Read read;
    read_into(b.bytes, read);
    ASSERT_TRUE(read.ok) << read.error.message;
    EXPECT_EQ(read.sink.polygons.size(), 1u);
    EXPECT_EQ(read.sink.labels.size(), 1u);
    // The order is that of the warning texts after the context and not that of the file. WIDTH
    // comes first in the file but fourth here, and the transform text is last because small
    // letters sort after capitals.
    EXPECT_EQ(read.sink.warnings,
              (std::vector<std::string>{
                  at("PATHTYPE", pathtype, "element", "PATHTYPE record outside PATH was ignored"),
                  at("STRANS", strans, "element", "STRANS record outside a reference or TEXT was ignored"),
                  at("STRING", string, "element", "STRING record outside TEXT was ignored"),
                  at("WIDTH", width, "element", "WIDTH record outside PATH was ignored"),
                  at("MAG", mag, "element", "transform record outside a reference or TEXT was ignored"),
              }));
}

// Transforms of single references, and the lattice that an AREF describes by its origin and two
// control points.
TEST(GdsReader, ReferenceTransformsAndArrays) {
    GdsBytes b;
    b.library().structure("TOP");
    // 0x8006 sets the reflection bit and the two flags for absolute magnification and angle. The
    // flags are ignored with one warning, and the magnification of 3 and the angle still apply as
    // usual.
    b.empty(0x0A).ascii(0x12, "CELL").int16(0x1A, {0x8006}, 1).real8(0x1B, {0x4130000000000000ull});
    // The exponent 0x43 stands for 16^3, and the mantissa 0x10E0... times that gives 0x10E, which
    // is 270.
    b.real8(0x1C, {0x4310E00000000000ull}).xy({{1, 2}}).empty(0x11);
    // The control points lie at the far ends of the lattice, three columns and two rows away from
    // the origin, and not at the first neighbours.
    b.empty(0x0B).ascii(0x12, "CELL").int16(0x13, {3, 2}).xy({{0, 0}, {300, 0}, {0, 200}}).empty(0x11);
    b.empty(0x0B).ascii(0x12, "CELL").int16(0x13, {65535, 1}).real8(0x1C, {0x42B4000000000000ull});
    // Relative to the origin (10, 10) the control points are at (0, 65535) and (-100, 0), so the
    // columns run upwards and the rows to the left, as fits the turn of 180 degrees only in part.
    // The steps come from the points alone and the angle is not applied to them.
    b.xy({{10, 10}, {10, 65545}, {-90, 10}}).empty(0x11);
    // The mantissa differs from that of 180 by 0x100, which adds 2^-40 degrees. A double near 180
    // can still hold this difference, so it must not be lost on the way.
    b.empty(0x0B).ascii(0x12, "CELL").int16(0x13, {2, 2}).real8(0x1C, {0x42B4000000000100ull});
    b.xy({{0, 0}, {4, 0}, {0, 4}}).empty(0x11);
    b.end_structure().end_library();
    Read read;
    read_into(b.bytes, read);
    ASSERT_TRUE(read.ok) << read.error.message;
    ASSERT_EQ(read.sink.references.size(), 4u);
    const auto& single = read.sink.references[0];
    EXPECT_TRUE(single.x_reflection);
    EXPECT_EQ(single.magnification, 3.0);
    EXPECT_EQ(single.rotation, 270.0);
    EXPECT_EQ(single.origin, (Vector2i{{1, 2}}));
    EXPECT_EQ(read.sink.warnings, std::vector<std::string>{"absolute GDSII magnification/rotation flags were ignored"});

    const auto& array = read.sink.references[1];
    EXPECT_EQ(array.origin_kind, ReferenceEvent::gds_array);
    EXPECT_EQ(array.repetition.kind, LayoutRepetition::lattice);
    EXPECT_EQ(array.repetition.columns, 3u);
    EXPECT_EQ(array.repetition.rows, 2u);
    // The step is the whole displacement and the divisor says into how many parts it is split: 300
    // over 3 columns is a spacing of 100, and 200 over 2 rows likewise. Kept as a fraction, a
    // displacement that does not divide evenly loses nothing before the positions are computed.
    EXPECT_EQ(array.repetition.column_step, (Vector2i{{300, 0}}));
    EXPECT_EQ(array.repetition.row_step, (Vector2i{{0, 200}}));
    EXPECT_EQ(array.repetition.column_divisor, 3u);
    EXPECT_EQ(array.repetition.row_divisor, 2u);
    // This array has no ANGLE, and a rotation of 0 counts as a quarter turn.
    EXPECT_TRUE(array.repetition.quarter_turn);
    EXPECT_TRUE(array.repetition.offsets.empty());

    // A turned array keeps its lattice as written: the steps are the displacements to the column
    // and row control points.
    const auto& turned = read.sink.references[2];
    EXPECT_EQ(turned.rotation, 180.0);
    EXPECT_EQ(turned.repetition.columns, 65535u);
    EXPECT_EQ(turned.repetition.column_step, (Vector2i{{0, 65535}}));
    EXPECT_EQ(turned.repetition.row_step, (Vector2i{{-100, 0}}));
    EXPECT_TRUE(turned.repetition.quarter_turn);
    // A rotation a hair off 180 degrees is no quarter turn.
    EXPECT_FALSE(read.sink.references[3].repetition.quarter_turn);
}

// Properties are pairs of a PROPATTR and the PROPVALUE directly after it. A repeated attribute
// replaces the earlier value, and an attribute without a value is dropped with a warning.
TEST(GdsReader, PropertiesLastAttributeWins) {
    GdsBytes b;
    b.library().structure("TOP").empty(0x08).int16(0x0D, {1}).int16(0x0E, {0});
    // Attribute 1 is given twice with another one between, so the test shows both which value
    // stays and which place in the order it gets.
    b.int16(0x2B, {1}).ascii(0x2C, "ab").int16(0x2B, {2}).ascii(0x2C, "b").int16(0x2B, {1}).ascii(0x2C, "c");
    // One value that already ends in a zero byte and one that is empty. They show that the end of
    // a value comes out the same however it was written.
    b.int16(0x2B, {7}).record(0x2C, 6, {'a', 'b', 'c', 0}).int16(0x2B, {8}).record(0x2C, 6, {});
    b.int16(0x2B, {65535}).ascii(0x2C, "z");
    b.xy({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    const std::size_t dropped = b.size();
    // This attribute is still open when the element ends. The fault is noticed at the ENDEL, 6
    // bytes later, and the warning names that record and not the PROPATTR.
    b.int16(0x2B, {9}).empty(0x11);
    b.empty(0x0A).ascii(0x12, "TOP").xy({{0, 0}}).int16(0x2B, {3});
    const std::size_t not_followed = b.size();
    // A second PROPATTR directly after the first one drops attribute 3, and the warning names the
    // second record, where the fault shows. Attribute 4 is complete and is kept.
    b.int16(0x2B, {4}).ascii(0x2C, "four").empty(0x11);
    b.end_structure().end_library();
    Read read;
    read_into(b.bytes, read);
    ASSERT_TRUE(read.ok) << read.error.message;
    using Pairs = std::vector<std::pair<int64_t, std::string>>;
    // The attribute written last comes first. Attribute 1 stands before 2 because its second value
    // moved it to the front again. Each value ends in a single zero byte: "c" has one added, "abc"
    // with its own zero does not get a second, and the empty value is just that byte. The
    // attribute 65535 is read without a sign.
    EXPECT_EQ(gds_properties(read.sink.polygons.at(0).properties),
              (Pairs{{65535, std::string("z\0", 2)},
                     {8, std::string("\0", 1)},
                     {7, std::string("abc\0", 4)},
                     {1, std::string("c\0", 2)},
                     {2, std::string("b\0", 2)}}));
    EXPECT_EQ(gds_properties(read.sink.references.at(0).properties), (Pairs{{4, std::string("four\0", 5)}}));
    EXPECT_EQ(read.sink.warnings,
              (std::vector<std::string>{
                  at("PROPATTR", not_followed, "current element", "PROPATTR not followed by PROPVALUE was dropped"),
                  at("ENDEL", dropped + 6, "current element", "PROPATTR without a PROPVALUE was dropped"),
              }));
}

// The bytes after ENDLIB are looked at but do not decide the result. Zeros are padding, and
// anything else gives a warning with the position of the first such byte.
TEST(GdsReader, TrailingDataAndIgnoredRecordSummary) {
    // 2048 zero bytes of tape padding pass silently.
    GdsBytes padded;
    padded.library().end_library();
    padded.bytes.resize(padded.size() + 2048, 0);
    Read quiet;
    read_into(padded.bytes, quiet);
    ASSERT_TRUE(quiet.ok) << quiet.error.message;
    EXPECT_TRUE(quiet.sink.warnings.empty());

    // A non-zero byte at stream position 5000 is named; the read still succeeds.
    GdsBytes b;
    b.int16(0x00, {600}).int16(0x01, {0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0}).ascii(0x02, "L").ascii(0x36, "");
    b.real8(0x03, {test_support::gds_real_1e_3, test_support::gds_real_1e_9});
    b.structure("S").empty(0x08).int16(0x0D, {1}).int16(0x0E, {0}).int16(0x26, {0}, 1);
    b.xy({{0, 0}, {1, 0}, {1, 1}, {0, 0}}).empty(0x11).end_structure().end_library();
    // Fills up with zeros to a length of 5000, so the byte pushed next has the position 5000
    // counted from the start of the stream and not from the end of the library.
    b.bytes.resize(5000, 0);
    b.bytes.push_back(0x01);
    // More non-zero bytes follow, and the warning must still name the first one and appear once.
    b.bytes.resize(9000, 0xFF);
    Read read;
    read_into(b.bytes, read);
    ASSERT_TRUE(read.ok) << read.error.message;
    // The summary of ignored records comes after the other warnings. ELFLAGS was written with the
    // value 0 and is listed as 1, as the summary counts records.
    EXPECT_EQ(read.sink.warnings,
              (std::vector<std::string>{
                  file + ": nonzero trailing tape data at byte 5000 was ignored; only the first library was read",
                  "ignored geometry-neutral GDSII records: ELFLAGS=1 FORMAT=1",
              }));
}

// When the receiver refuses an event, its message says nothing about the place in the file. The
// reader puts the element's start in front of it. A refusal of the units has no element to name
// and its message stays as it is.
TEST(GdsReader, RefusedEventsAreRestatedForTheElement) {
    GdsBytes b;
    b.library().structure("TOP").empty(0x08).int16(0x0D, {1}).int16(0x0E, {0});
    b.xy({{0, 0}, {1, 0}, {1, 1}, {0, 0}}).empty(0x11);
    const std::size_t second = b.size();
    // The path also has a PROPATTR without a value, which would give a deferred warning at the end
    // of a successful read.
    b.empty(0x09).int16(0x0D, {1}).int16(0x0E, {0}).int16(0x2B, {1}).xy({{0, 0}, {1, 0}}).empty(0x11);
    b.end_structure().end_library();
    Read read;
    // Stored before the read. Restating the error must replace the message and leave warnings that
    // are already in the same handler.
    read.error.warning("kept");
    // Event 0 is the units, 1 the polygon, 2 the path.
    read.sink.refuse_event(2, "layout path is too wide");
    read_into(b.bytes, read);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error.message, at("PATH", second, "element conversion", "layout path is too wide"));
    EXPECT_EQ(read.error.warnings, std::vector<std::string>{"kept"});

    Read units;
    units.sink.refuse_event(0, "units refused");
    read_into(b.bytes, units);
    EXPECT_FALSE(units.ok);
    EXPECT_EQ(units.error.message, "units refused");
    // A read refused at the units ends before the library's properties are handed over, so the
    // caller's pointer is still null.
    EXPECT_EQ(units.library_properties, nullptr);
}

// A receiver may return false without storing a message. The reader then supplies one, so that a
// failed read does not come with an empty error.
TEST(GdsReader, EventFailureWithoutAMessage) {
    // An element event that fails without storing anything still ends the read with a message.
    class Refusing : public RecordingSink {
    public:
        // Overrides one event and stores nothing in the error handler. The other events keep the
        // behaviour of the recording sink, so the units and the cell pass and the read reaches the
        // BOUNDARY.
        bool add_polygon(std::size_t, bool, Layer, const PointList&, const LayoutRepetition&, const PropertiesPtr&,
                         uint64_t) override {
            return false;
        }
    };
    GdsBytes b;
    b.library().structure("TOP");
    const std::size_t boundary = b.size();
    // One point is enough here: it is its own first and last point, so the outline counts as
    // closed and the element gets as far as the event.
    b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {0}).xy({{0, 0}}).empty(0x11).end_structure().end_library();
    Refusing sink;
    ErrorHandler error;
    PropertiesPtr properties;
    BytesInput input(b.bytes);
    EXPECT_FALSE(read_gds_library(input, file, properties, sink, grid_settings().grid, error));
    EXPECT_EQ(error.message, at("BOUNDARY", boundary, "element conversion", "layout event failed"));
}

// A library with one element of every kind, properties and transforms.
std::vector<uint8_t> varied_library() {
    // The starting material for the truncation and damage tests. It has to be valid as a whole:
    // the path of type 4 has both extensions, the areas are closed, and the array has three
    // control points.
    GdsBytes b;
    b.library().structure("A");
    b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {2}).int16(0x2B, {1}).ascii(0x2C, "p");
    b.xy({{0, 0}, {10, 0}, {10, 10}, {0, 0}}).empty(0x11);
    b.empty(0x09).int16(0x0D, {1}).int16(0x0E, {0}).int16(0x21, {4}).int32(0x0F, {-4}).int32(0x30, {1});
    b.int32(0x31, {2}).xy({{0, 0}, {5, 5}}).empty(0x11);
    b.empty(0x0C).int16(0x0D, {1}).int16(0x16, {0}).int16(0x17, {5}, 1).int16(0x1A, {0x8000}, 1);
    b.real8(0x1B, {0x4120000000000000ull}).xy({{1, 1}}).ascii(0x19, "text").empty(0x11);
    b.empty(0x2D).int16(0x0D, {1}).int16(0x2E, {0}).xy({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}).empty(0x11);
    b.end_structure().structure("B");
    b.empty(0x0B).ascii(0x12, "A").int16(0x13, {2, 3}).real8(0x1C, {0x425A000000000000ull});
    b.xy({{0, 0}, {0, 20}, {-30, 0}}).empty(0x11);
    b.empty(0x0A).ascii(0x12, "A").xy({{7, 7}}).empty(0x11);
    b.end_structure().end_library();
    return b.bytes;
}

// Any shorter part of a valid library must fail, including a cut exactly between two records.
// There the bytes so far are all well formed, and the missing ENDLIB is the only sign that data
// was lost.
TEST(GdsReader, EveryTruncationIsAnErrorNamingTheFile) {
    const std::vector<uint8_t> bytes = varied_library();
    Read whole;
    read_into(bytes, whole);
    // Without this check a fault in the library itself would make every cut fail and the loop
    // would prove nothing.
    ASSERT_TRUE(whole.ok) << whole.error.message;
    // Cut anywhere before the end of ENDLIB, the read fails with a message that names the file.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        Read read;
        read_into(std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(size)), read);
        ASSERT_FALSE(read.ok) << size;
        // Searching backwards from position 0 can find the prefix at the very start or not at all,
        // so this tests that the message begins with the path.
        EXPECT_EQ(read.error.message.rfind(file + ": ", 0), 0u) << size << ": " << read.error.message;
    }
}

TEST(GdsReader, DamagedBytesNeverCrash) {
    // Deterministic mutations of a valid library: every read ends, with success or a stored error.
    const std::vector<uint8_t> original = varied_library();
    // The standard fixes the sequence of this generator for a given seed, so a round number in a
    // failure message leads to the same bytes on any platform. The remainder is used in place of a
    // distribution, whose results may differ between libraries.
    std::mt19937 random(12345);
    std::size_t failures = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = original;
        const int changes = 1 + int(random() % 4);
        // Positions may repeat and a new byte may equal the old one, so a round can leave the
        // library readable. That is why success is accepted as a result.
        for (int k = 0; k < changes; ++k) bytes[random() % bytes.size()] = uint8_t(random());
        Read read;
        read_into(bytes, read);
        if (!read.ok) {
            ++failures;
            EXPECT_TRUE(read.error.has_error()) << round;
            EXPECT_FALSE(read.error.message.empty()) << round;
        }
    }
    // Guards the test itself: if no round were refused, the checks inside the loop would not have
    // run.
    EXPECT_GT(failures, 0u);
}

// Everything a read gives, as one text: result, message, events with all their fields, warnings.
std::string read_dump(const std::vector<uint8_t>& bytes, std::size_t chunk) {
    // Built from fresh objects on each call, so that two dumps can differ only through the bytes
    // and the size of the reads.
    ErrorHandler error;
    RecordingSink sink(&error);
    PropertiesPtr library_properties;
    BytesInput input(bytes, chunk);
    const bool ok = read_gds_library(input, file, library_properties, sink, grid_settings().grid, error);
    // The message is part of the text, so two reads that fail must agree in the record, position
    // and reason as well.
    std::string text = (ok ? "ok " : "failed ") + error.message + "\n";
    // The calls keep the order of events across kinds. The lists below are grouped by kind and
    // could not show that a path and a polygon had changed places.
    for (const std::string& call : sink.calls) text += call + "\n";
    for (const auto& p : sink.polygons) {
        text += "polygon " + std::to_string(p.cell) + (p.rectangle ? " box " : " ") + std::to_string(p.layer.layer) +
                "/" + std::to_string(p.layer.datatype) + " " + test_support::points_text(p.points) + " at " +
                std::to_string(p.source_offset) + " " + test_support::properties_text(p.properties) + "\n";
    }
    for (const auto& p : sink.paths)
        text += "path " + test_support::points_text(p.points) + " at " + std::to_string(p.source_offset) + "\n";
    for (const auto& l : sink.labels)
        text += "label " + l.text + " at " + std::to_string(l.source_offset) + "\n";
    for (const auto& r : sink.references)
        text += "reference " + r.target + " at " + std::to_string(r.source_offset) + "\n";
    for (const std::string& warning : sink.warnings) text += "warning " + warning + "\n";
    return text;
}

// Boundaries plain and irregular, many of them, so that some straddle the end of the look-ahead.
std::vector<uint8_t> boundary_library() {
    GdsBytes b;
    b.library().structure("A");
    // Each of these elements has 64 bytes: 4 for the start, 6 for each tag, 44 for five points and
    // 4 for the end. Reads of 61 or 97 bytes therefore end at a different place in one element
    // after another.
    for (int k = 0; k < 40; ++k) {
        b.empty(0x08).int16(0x0D, {k % 3}).int16(0x0E, {k % 2});
        b.xy({{k, 0}, {k + 10, 0}, {k + 10, 10}, {k, 10}, {k, 0}}).empty(0x11);
    }
    // 4-byte tags, tags after the coordinates, coordinates in two records.
    b.empty(0x08).int32(0x0D, {70000}).int32(0x0E, {5}).xy({{0, 0}, {1, 0}, {1, 1}, {0, 0}}).empty(0x11);
    // The tags may follow the coordinates. A decoder that expects the usual order of LAYER,
    // DATATYPE and XY has to leave such an element to the general way of reading.
    b.empty(0x08).xy({{0, 0}, {2, 0}, {2, 2}, {0, 0}}).int16(0x0D, {4}).int16(0x0E, {1}).empty(0x11);
    b.empty(0x08).int16(0x0D, {4}).int16(0x0E, {1}).xy({{0, 0}, {3, 0}}).xy({{3, 3}, {0, 0}}).empty(0x11);
    // Properties, an ignored record, a box, a degenerate outline the receiver sees as it is.
    b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {0}).xy({{0, 0}, {4, 0}, {4, 4}, {0, 0}});
    b.int16(0x2B, {3}).ascii(0x2C, "v").empty(0x11);
    // An ignored record stands between the two tags. It breaks the usual sequence and must also be
    // counted in the summary, whichever way the element is read.
    b.empty(0x08).int16(0x0D, {1}).int16(0x26, {0}).int16(0x0E, {0}).xy({{0, 0}, {5, 0}, {5, 5}, {0, 0}});
    b.empty(0x11);
    b.empty(0x2D).int16(0x0D, {1}).int16(0x2E, {0}).xy({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}).empty(0x11);
    b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {0}).xy({{6, 6}}).empty(0x11);
    // After the irregular elements come plain ones again, so reading in place has to resume. These
    // have negative coordinates and four points, hence 56 bytes each.
    for (int k = 0; k < 40; ++k) {
        b.empty(0x08).int16(0x0D, {2}).int16(0x0E, {2});
        b.xy({{0, k}, {-5, k}, {-5, k - 5}, {0, k}}).empty(0x11);
    }
    b.end_structure().end_library();
    return b.bytes;
}

TEST(GdsReader, ReadsInPlaceAndRecordByRecordAgree) {
    // Chunks of 5 bytes keep every element out of the look-ahead; larger ones let runs of plain
    // boundaries be decoded in place and cut others at the end of the window.
    const std::vector<std::size_t> chunks{5, 61, 97, 1000, SIZE_MAX};
    // The reader has two ways to decode a boundary, and the result must not depend on which one is
    // taken. The dump made with reads of 5 bytes is the reference for all the others.
    const std::vector<uint8_t> valid = boundary_library();
    const std::string expected = read_dump(valid, 5);
    // Makes sure that the agreement checked next is between successful reads and not between equal
    // failures.
    ASSERT_EQ(expected.rfind("ok ", 0), 0u) << expected;
    for (const std::size_t chunk : chunks) EXPECT_EQ(read_dump(valid, chunk), expected) << chunk;

    // Irregular boundaries: each reads alike whether the look-ahead holds it or not.
    const std::vector<std::pair<std::string, std::function<void(GdsBytes&)>>> cases{
        {"duplicate LAYER", [](GdsBytes& b) { b.empty(0x08).int16(0x0D, {1}).int16(0x0D, {1}).int16(0x0E, {0}); }},
        {"no DATATYPE", [](GdsBytes& b) { b.empty(0x08).int16(0x0D, {1}); }},
        {"BOXTYPE in a boundary", [](GdsBytes& b) { b.empty(0x08).int16(0x0D, {1}).int16(0x2E, {0}); }},
        {"tag of 3 bytes", [](GdsBytes& b) { b.empty(0x08).record(0x0D, 2, {0, 1, 0, 0}).int16(0x0E, {0}); }},
        {"payload on BOUNDARY", [](GdsBytes& b) { b.int16(0x08, {0}).int16(0x0D, {1}).int16(0x0E, {0}); }},
        {"late XY", [](GdsBytes& b) {
             b.empty(0x08).xy({{0, 0}, {1, 0}}).int16(0x0D, {1}).int16(0x0E, {0}).xy({{1, 1}, {0, 0}});
         }},
    };
    for (const auto& [name, start] : cases) {
        const std::vector<uint8_t> bytes = library_with([&](GdsBytes& b) {
            // A plain boundary comes first, so the irregular one is met in the middle of a run,
            // when reading in place may already be under way.
            b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {0}).xy({{0, 0}, {1, 0}, {1, 1}, {0, 0}}).empty(0x11);
            start(b);
            // Completes the element that start() has begun. In the case of the late XY this record
            // adds to coordinates that were refused before it.
            b.xy({{0, 0}, {9, 0}, {9, 9}, {0, 0}}).empty(0x11);
        });
        const std::string record_by_record = read_dump(bytes, 5);
        EXPECT_EQ(read_dump(bytes, SIZE_MAX), record_by_record) << name;
    }
    for (const char* name : {"unclosed", "payload on ENDEL", "closed"}) {
        const std::string which = name;
        const std::vector<uint8_t> bytes = library_with([&](GdsBytes& b) {
            // The comparison gives 1 or 0 for the last y. The outline thus ends at (0, 1) in the
            // unclosed case and returns to (0, 0) in the others.
            b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {0}).xy({{0, 0}, {1, 0}, {1, 1}, {0, which == "unclosed"}});
            if (which == "payload on ENDEL") b.int16(0x11, {0});
            else b.empty(0x11);
        });
        const std::string record_by_record = read_dump(bytes, 5);
        // The closed case is the control: it must succeed, so the failures of the other two come
        // from the one thing in which they differ.
        EXPECT_EQ(record_by_record.rfind("failed ", 0), which == "closed" ? std::string::npos : 0u) << record_by_record;
        EXPECT_EQ(read_dump(bytes, SIZE_MAX), record_by_record) << name;
    }
    // Coordinates that are no whole pairs, or not 4-byte integers, though their first and last 8
    // bytes agree as a closed outline's do: refused alike.
    const std::vector<uint8_t> words{0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0, 7};
    for (const uint8_t data_type : {uint8_t(3), uint8_t(2)}) {
        const std::vector<uint8_t> bytes = library_with([&](GdsBytes& b) {
            b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {0}).record(0x10, data_type, words).empty(0x11);
        });
        const std::string record_by_record = read_dump(bytes, 5);
        EXPECT_EQ(record_by_record.rfind("failed ", 0), 0u) << record_by_record;
        EXPECT_EQ(read_dump(bytes, SIZE_MAX), record_by_record) << int(data_type);
    }

    // Damaged copies of the valid library read alike in every way they are delivered.
    std::mt19937 random(2024);
    for (int round = 0; round < 1500; ++round) {
        // Damage is done to a new copy in each round, so the changes do not pile up and each round
        // stands for itself.
        std::vector<uint8_t> bytes = valid;
        const int changes = 1 + int(random() % 3);
        for (int k = 0; k < changes; ++k) bytes[random() % bytes.size()] = uint8_t(random());
        const std::string record_by_record = read_dump(bytes, 5);
        // The result may be a success or a failure, as long as it is the same text. Stopping at
        // the first difference keeps the output short, since one dump lists every element.
        ASSERT_EQ(read_dump(bytes, 97), record_by_record) << round;
        ASSERT_EQ(read_dump(bytes, SIZE_MAX), record_by_record) << round;
    }
}

// An element decoded in place must still report its own start when the receiver refuses it, and
// not the start of the run or of the window that it was read from.
TEST(GdsReader, ReceiverRefusalOfAnInPlaceBoundaryNamesItsStart) {
    GdsBytes b;
    b.library().structure("A");
    std::vector<std::size_t> starts;
    for (int k = 0; k < 3; ++k) {
        starts.push_back(b.size());
        b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {0}).xy({{0, 0}, {k + 1, 0}, {k + 1, 1}, {0, 0}}).empty(0x11);
    }
    b.end_structure().end_library();
    for (const std::size_t chunk : {std::size_t(5), SIZE_MAX}) {
        Read read;
        // Event 0 is the units and 1 the first polygon, so number 2 is the second polygon. This is
        // why starts[1] is expected below.
        read.sink.refuse_event(2, "no room");  // units, then the polygons
        // Does not use read_into, because the size of the reads is what varies here: 5 bytes for
        // reading record by record, SIZE_MAX for the whole input at once.
        BytesInput input(b.bytes, chunk);
        read.ok = read_gds_library(input, file, read.library_properties, read.sink, grid_settings().grid, read.error);
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.error.message, at("BOUNDARY", starts[1], "element conversion", "no room")) << chunk;
        // The sink records the refused polygon too, which makes two. The third must not arrive: a
        // refusal ends the read even if more boundaries are already in the look-ahead.
        EXPECT_EQ(read.sink.polygons.size(), 2u) << chunk;
    }
}

}  // namespace
}  // namespace tessel::layout::test_gds_reader
