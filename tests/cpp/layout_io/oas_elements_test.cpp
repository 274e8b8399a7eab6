// OASIS element records and repetitions: the events they send, the modal variables they share, and
// their range checks and messages.
#include <gtest/gtest.h>

#include <limits>

#include "layout_io/oas_decode.hpp"
#include "oas_read_fixture.hpp"

namespace tessel::layout::test_oas_elements {
namespace {

using test_support::at;
using test_support::CellRead;
using test_support::OasBytes;
using test_support::points_text;
using test_support::oas_body_offset;
using test_support::oas_cell;
using test_support::OasRead;

constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();

// Flattens a repetition into one string, so a whole case is checked by comparing a single literal:
// three columns by two rows stepping (5,0) and (0,7) read as "kind 1 3x2 (5,0)(0,7)". The offsets
// are appended only when there are some, so a list that is filled by mistake changes the text.
std::string repetition_text(const LayoutRepetition& r) {
    std::string text = "kind " + std::to_string(r.kind) + " " + std::to_string(r.columns) + "x" +
                       std::to_string(r.rows) + " " + points_text({r.column_step, r.row_step});
    if (!r.offsets.empty()) text += " offsets " + points_text(r.offsets);
    // The divisors and the quarter-turn flag are not part of the text. They are checked here
    // instead, so each test that formats a repetition also requires unit divisors and a set flag.
    EXPECT_EQ(r.column_divisor, 1u);
    EXPECT_EQ(r.row_divisor, 1u);
    EXPECT_TRUE(r.quarter_turn);
    return text;
}

// A RECTANGLE 1/0 of 2 × 3 at (0, 0) with this repetition.
OasBytes repeated_rectangle(const OasBytes& repetition) {
    OasBytes bytes;
    // 0x7F sets each presence bit except the square bit 0x80, so the fields follow in the fixed
    // order layer, datatype, width, height, x, y. The repetition bit 0x04 is among them, and the
    // repetition must be the last field of the record.
    bytes.u(20).raw({0x7F}).u(1).u(0).u(2).u(3).s(0).s(0).append(repetition);
    return bytes;
}

// Sends each stored repetition type through a RECTANGLE and checks the form it takes in the event:
// regular ones become kind 1 with counts and steps, irregular ones become kind 2 with a list of
// offsets that starts at (0,0).
TEST(OasRepetitions, EveryType) {
    struct Case {
        std::string name;
        OasBytes repetition;
        std::string expected;
    };
    const auto rep = [](auto build) {
        OasBytes bytes;
        build(bytes);
        return bytes;
    };
    // Counts are stored less two: type 1 with 1 and 0 means 3 columns and 2 rows. A type 3 column
    // still arrives as columns by one row, with the vertical step in the column step. Spaces
    // accumulate, so 2 and 5 give offsets 2 and 7, and on a grid of 3 they give 6 and 21. Offsets
    // that coincide are kept, as the zero grid of type 7 shows. In type 8 the second step is
    // direction 5 (north-west) with magnitude 2, hence (-2,2).
    const std::vector<Case> cases = {
        {"1 matrix", rep([](OasBytes& b) { b.u(1).u(1).u(0).u(5).u(7); }), "kind 1 3x2 (5,0)(0,7)"},
        {"2 row", rep([](OasBytes& b) { b.u(2).u(2).u(4); }), "kind 1 4x1 (4,0)(0,0)"},
        {"3 column", rep([](OasBytes& b) { b.u(3).u(0).u(6); }), "kind 1 2x1 (0,6)(0,0)"},
        {"4 x offsets", rep([](OasBytes& b) { b.u(4).u(1).u(2).u(5); }), "kind 2 1x1 (0,0)(0,0) offsets (0,0)(2,0)(7,0)"},
        {"5 x offsets on a grid", rep([](OasBytes& b) { b.u(5).u(1).u(3).u(2).u(5); }),
         "kind 2 1x1 (0,0)(0,0) offsets (0,0)(6,0)(21,0)"},
        {"6 y offsets", rep([](OasBytes& b) { b.u(6).u(0).u(9); }), "kind 2 1x1 (0,0)(0,0) offsets (0,0)(0,9)"},
        {"7 y offsets on a grid", rep([](OasBytes& b) { b.u(7).u(0).u(0).u(9); }),
         "kind 2 1x1 (0,0)(0,0) offsets (0,0)(0,0)"},
        {"8 lattice", rep([](OasBytes& b) { b.u(8).u(0).u(1).g_delta(3, 1).g_delta_direction(5, 2); }),
         "kind 1 2x3 (3,1)(-2,2)"},
        {"9 vector", rep([](OasBytes& b) { b.u(9).u(1).g_delta(-4, 6); }), "kind 1 3x1 (-4,6)(0,0)"},
        {"10 free offsets", rep([](OasBytes& b) { b.u(10).u(1).g_delta(1, 2).g_delta(3, -1); }),
         "kind 2 1x1 (0,0)(0,0) offsets (0,0)(1,2)(4,1)"},
        {"11 free offsets on a grid", rep([](OasBytes& b) { b.u(11).u(0).u(4).g_delta(1, -2); }),
         "kind 2 1x1 (0,0)(0,0) offsets (0,0)(4,-8)"},
    };
    for (const Case& c : cases) {
        CellRead cell(repeated_rectangle(c.repetition));
        // A fatal assertion, because the next line reads the first polygon, which a failed read
        // may not have delivered.
        ASSERT_TRUE(cell.ok) << c.name << ": " << cell.read.error.message;
        EXPECT_EQ(repetition_text(cell.read.sink.polygons.at(0).repetition), c.expected) << c.name;
    }
}

// Type 0 means "the same repetition as before". The stored repetition is one modal variable shared
// by all element kinds, so a RECTANGLE can take over the one that a TEXT has set.
TEST(OasRepetitions, ReuseOfTheLastRepetition) {
    OasBytes records;
    // 0x5F announces an inline string, text layer, text type, x, y and a repetition. The
    // repetition is type 2 with stored count 1 and space 10, which is three positions 10 apart.
    records.u(19).raw({0x5F}).str("t").u(2).u(0).s(0).s(0).u(2).u(1).u(10);  // TEXT, 3 in a row
    records.append(repeated_rectangle(OasBytes{}.u(0)));
    CellRead cell(records);
    ASSERT_TRUE(cell.ok) << cell.read.error.message;
    EXPECT_EQ(repetition_text(cell.read.sink.labels.at(0).repetition), "kind 1 3x1 (10,0)(0,0)");
    EXPECT_EQ(repetition_text(cell.read.sink.polygons.at(0).repetition), "kind 1 3x1 (10,0)(0,0)");

    // Here nothing has set a repetition before type 0 asks for it, so the read must fail instead
    // of falling back to a single copy.
    CellRead undefined(repeated_rectangle(OasBytes{}.u(0)));
    EXPECT_FALSE(undefined.ok);
    EXPECT_EQ(undefined.read.error.message,
              undefined.failure("RECTANGLE record 20", 0, "undefined OASIS modal variable repetition"));
}

// Pairs inputs that just fit with inputs that just do not, for the number of instances, the size
// of one dimension and the reach of the offsets. An empty detail marks the accepted half of a
// pair.
TEST(OasRepetitions, BoundsAndRanges) {
    // Twice this value is 2^63, the first number that no longer fits int64, so one doubling is
    // enough to leave the coordinate range.
    const uint64_t two62 = uint64_t(1) << 62;
    struct Case {
        std::string name;
        OasBytes repetition;
        std::string detail;  // empty: accepted
    };
    const auto rep = [](auto build) {
        OasBytes bytes;
        build(bytes);
        return bytes;
    };
    // 4094 is stored for 4096, and 4096 × 4096 = 2^24 instances is the last accepted product. The
    // range check applies to the farthest instance, not to the step alone: three rows with step
    // 2^62 reach 2 × 2^62 = 2^63 and fail, while two columns with step 2^62 - 1 pass. The largest
    // grid times the largest space is just under 2^128, more than a signed 128-bit product can
    // hold. In the g-delta rows the info value 3 selects two components with a negative x, so
    // -2^63 fits; the info value 1 makes it +2^63, which does not.
    const std::vector<Case> cases = {
        {"4096 x 4096", rep([](OasBytes& b) { b.u(1).u(4094).u(4094).u(1).u(1); }), ""},
        {"4096 x 4097", rep([](OasBytes& b) { b.u(1).u(4094).u(4095).u(1).u(1); }),
         "OASIS repetition expansion exceeds the configured bound"},
        {"lattice 8 at the bound", rep([](OasBytes& b) { b.u(8).u(4094).u(4094).g_delta(1, 0).g_delta(0, 1); }), ""},
        {"lattice 8 past the bound", rep([](OasBytes& b) { b.u(8).u(4095).u(4094).g_delta(1, 0).g_delta(0, 1); }),
         "OASIS repetition expansion exceeds the configured bound"},
        {"largest dimension", rep([](OasBytes& b) { b.u(2).u(oas_max_points - 2).u(1); }), ""},
        {"dimension past the bound", rep([](OasBytes& b) { b.u(2).u(oas_max_points - 1).u(1); }),
         "OASIS repetition dimension exceeds the configured bound"},
        {"type 12", rep([](OasBytes& b) { b.u(12); }), "OASIS repetition type exceeds 11"},
        {"space past int64", rep([](OasBytes& b) { b.u(2).u(0).u(uint64_t(1) << 63); }),
         "OASIS repetition offset exceeds the supported coordinate range"},
        {"matrix extent past int64", rep([](OasBytes& b) { b.u(1).u(0).u(1).u(1).u(two62); }),
         "OASIS repetition y offset exceeds the supported coordinate range"},
        {"row extent within int64", rep([](OasBytes& b) { b.u(1).u(0).u(0).u(two62 - 1).u(1); }), ""},
        {"grid times space past int64", rep([](OasBytes& b) { b.u(5).u(0).u(two62).u(2); }),
         "OASIS repetition offset exceeds the supported coordinate range"},
        {"grid times space past 128 bits",
         rep([](OasBytes& b) { b.u(5).u(0).u(std::numeric_limits<uint64_t>::max()).u(std::numeric_limits<uint64_t>::max()); }),
         "OASIS repetition offset exceeds the supported coordinate range"},
        {"free offsets past int64", rep([](OasBytes& b) { b.u(11).u(0).u(two62).g_delta(0, -3); }),
         "OASIS repetition y offset exceeds the supported coordinate range"},
        {"free offsets back within int64", rep([](OasBytes& b) { b.u(11).u(1).u(two62).g_delta(1, 0).g_delta(-1, 0); }),
         ""},
        {"g-delta at the int64 minimum",
         rep([](OasBytes& b) { b.u(9).u(0).uint_bits(uint64_t(1) << 63, 2, 3).uint_bits(0, 1, 0); }), ""},
        {"g-delta past int64", rep([](OasBytes& b) { b.u(9).u(0).uint_bits(uint64_t(1) << 63, 2, 1).uint_bits(0, 1, 0); }),
         "OASIS repetition x offset exceeds the supported coordinate range"},
    };
    for (const Case& c : cases) {
        CellRead cell(repeated_rectangle(c.repetition));
        // The result is compared with whether a detail is given, so a case that is wrongly
        // accepted and one that is wrongly refused both show up here, with the reader's own
        // message.
        EXPECT_EQ(cell.ok, c.detail.empty()) << c.name << ": " << cell.read.error.message;
        if (!c.detail.empty()) {
            EXPECT_EQ(cell.read.error.message, cell.failure("RECTANGLE record 20", 0, c.detail)) << c.name;
        }
    }
}

// Follows the modal width and height through five records that each leave out more than the one
// before. The order matters: every expected corner depends on what the earlier records left
// behind.
TEST(OasElements, RectangleSquareAndModalSides) {
    OasBytes records;
    records.u(20).raw({0xDB}).u(1).u(0).u(4).s(0).s(0);      // square 4 × 4
    // 0x98 has the square, x and y bits but no width, so the side is the 4 of the first record.
    records.u(20).raw({0x98}).s(10).s(10);                   // square from the modal width
    // The height 9 replaces only the height. Width 4 and position (10, 10) remain, giving the
    // corners (10,10) and (14,19).
    records.u(20).raw({0x20}).u(9);                          // height 9, width and position modal
    // The trapezoid brings only a width of 6 and takes the height 9 from before. Its two zero side
    // deltas make its outline a plain rectangle.
    records.u(23).raw({0x40}).u(6).s(0).s(0);                // a TRAPEZOID width
    records.u(20).raw({0x00});                               // takes it
    CellRead cell(records);
    ASSERT_TRUE(cell.ok) << cell.read.error.message;
    ASSERT_EQ(cell.read.sink.polygons.size(), 5u);
    EXPECT_EQ(points_text(cell.read.sink.polygons[0].points), "(0,0)(4,0)(4,4)(0,4)");
    EXPECT_EQ(points_text(cell.read.sink.polygons[1].points), "(10,10)(14,10)(14,14)(10,14)");
    EXPECT_EQ(points_text(cell.read.sink.polygons[2].points), "(10,10)(14,10)(14,19)(10,19)");
    // Width 6 from the trapezoid and height 9 from the third record end at (16,19), which shows
    // that both record kinds share the same modal sides.
    EXPECT_EQ(points_text(cell.read.sink.polygons[4].points), "(10,10)(16,10)(16,19)(10,19)");
    for (const auto& polygon : cell.read.sink.polygons) EXPECT_EQ(polygon.layer, (Layer{1, 0}));
    EXPECT_TRUE(cell.read.sink.polygons[0].rectangle);
    // The rectangle flag follows the record kind and not the shape: the trapezoid is rectangular
    // here, yet it is not flagged.
    EXPECT_FALSE(cell.read.sink.polygons[3].rectangle);

    OasBytes both;
    // 0xE3 combines the square bit 0x80 with the height bit 0x20. A square takes its height from
    // its width, so the pair is refused even though both values are 4.
    both.u(20).raw({0xE3}).u(1).u(0).u(4).u(4);
    CellRead square_with_height(both);
    EXPECT_FALSE(square_with_height.ok);
    EXPECT_EQ(square_with_height.read.error.message,
              square_with_height.failure("RECTANGLE record 20", 0, "square RECTANGLE explicitly supplies a height"));
}

// Layer and datatype are modal across record kinds: the RECTANGLE without either lands on the 7/2
// that the POLYGON set.
TEST(OasElements, ModalLayerAcrossRecordsAndCells) {
    OasBytes records;
    records.u(21).raw({0x23}).u(7).u(2).u(0).u(2).s(5).s(5);  // POLYGON on 7/2
    records.u(20).raw({0x60}).u(1).u(1);                      // RECTANGLE without L and D
    CellRead cell(records);
    ASSERT_TRUE(cell.ok) << cell.read.error.message;
    EXPECT_EQ(cell.read.sink.polygons.at(1).layer, (Layer{7, 2}));

    // A separate read begins with no layer at all. The layer of the read above must not leak into
    // it, and layer 0 must not be assumed.
    CellRead fresh(OasBytes{}.u(20).raw({0x60}).u(1).u(1));
    EXPECT_FALSE(fresh.ok);
    EXPECT_EQ(fresh.read.error.message,
              fresh.failure("RECTANGLE record 20", 0, "undefined OASIS modal variable layer"));
}

// Each case is a single record in a new cell, so no modal variable for layer, size or points has a
// value yet. The expected text names the first one that the record needs and does not supply.
TEST(OasElements, UndefinedModalVariablesAndReservedBits) {
    struct Case {
        std::string name;
        OasBytes record;
        std::string record_name;
        std::string detail;
    };
    const auto rec = [](auto build) {
        OasBytes bytes;
        build(bytes);
        return bytes;
    };
    const std::string undefined = "undefined OASIS modal variable ";
    // A record carries the fields that are resolved earlier, so that the missing one is reached:
    // 0x43 gives a rectangle its layer, datatype and width, which leaves the height. A square
    // without a width reports the width, since that is its only side. For paths, scheme 4 has a
    // flush start and a modal end, so the end extension is missing; scheme 5 is flush at both
    // ends, and the reader goes on to the point list. The reserved-bit records stop at the info
    // byte, and their message must come ahead of any complaint about an undefined variable.
    const std::vector<Case> cases = {
        {"rectangle datatype", rec([](OasBytes& b) { b.u(20).raw({0x01}).u(1); }), "RECTANGLE record 20", undefined + "datatype"},
        {"rectangle width", rec([](OasBytes& b) { b.u(20).raw({0x03}).u(1).u(0); }), "RECTANGLE record 20",
         undefined + "geometry-w"},
        {"square width", rec([](OasBytes& b) { b.u(20).raw({0x83}).u(1).u(0); }), "RECTANGLE record 20",
         undefined + "geometry-w"},
        {"rectangle height", rec([](OasBytes& b) { b.u(20).raw({0x43}).u(1).u(0).u(1); }), "RECTANGLE record 20",
         undefined + "geometry-h"},
        {"polygon points", rec([](OasBytes& b) { b.u(21).raw({0x03}).u(1).u(0); }), "POLYGON record 21",
         undefined + "polygon-point-list"},
        {"polygon reserved", rec([](OasBytes& b) { b.u(21).raw({0x40}); }), "POLYGON record 21",
         "POLYGON has reserved info bits set"},
        {"path half-width", rec([](OasBytes& b) { b.u(22).raw({0x03}).u(1).u(0); }), "PATH record 22",
         undefined + "path-halfwidth"},
        {"path extensions", rec([](OasBytes& b) { b.u(22).raw({0x43}).u(1).u(0).u(1); }), "PATH record 22",
         undefined + "path-start-extension"},
        {"path modal end extension", rec([](OasBytes& b) { b.u(22).raw({0xC3}).u(1).u(0).u(1).u(4); }),
         "PATH record 22", undefined + "path-end-extension"},
        {"path points", rec([](OasBytes& b) { b.u(22).raw({0xC3}).u(1).u(0).u(1).u(5); }), "PATH record 22",
         undefined + "path-point-list"},
        {"path scheme", rec([](OasBytes& b) { b.u(22).raw({0xC3}).u(1).u(0).u(1).u(16); }), "PATH record 22",
         "PATH extension scheme has reserved bits set"},
        {"circle radius", rec([](OasBytes& b) { b.u(27).raw({0x03}).u(1).u(0); }), "CIRCLE record 27",
         undefined + "circle-radius"},
        {"circle reserved", rec([](OasBytes& b) { b.u(27).raw({0x80}); }), "CIRCLE record 27",
         "CIRCLE has reserved info bits set"},
        {"text string", rec([](OasBytes& b) { b.u(19).raw({0x03}).u(1).u(0); }), "TEXT record 19", undefined + "text-string"},
        {"text layer", rec([](OasBytes& b) { b.u(19).raw({0x42}).str("t").u(0); }), "TEXT record 19", undefined + "textlayer"},
        {"text type", rec([](OasBytes& b) { b.u(19).raw({0x41}).str("t").u(0); }), "TEXT record 19", undefined + "texttype"},
        {"text reserved", rec([](OasBytes& b) { b.u(19).raw({0x80}); }), "TEXT record 19", "TEXT has a reserved info bit set"},
        {"text string check", rec([](OasBytes& b) { b.u(19).raw({0x40}).str("\t"); }), "TEXT record 19",
         "OASIS text string contains an invalid character"},
        {"placement cell", rec([](OasBytes& b) { b.u(17).raw({0x00}); }), "PLACEMENT record 17",
         undefined + "placement-cell"},
        {"layer above uint32", rec([](OasBytes& b) { b.u(20).raw({0x01}).u(uint64_t(1) << 32); }), "RECTANGLE record 20",
         "OASIS geometry layer exceeds uint32 range"},
    };
    for (const Case& c : cases) {
        CellRead cell(c.record);
        EXPECT_FALSE(cell.ok) << c.name;
        EXPECT_EQ(cell.read.error.message, cell.failure(c.record_name, 0, c.detail)) << c.name;
    }
}

// Runs all element records from 17 to 27 before any CELL has been opened. The info byte is 0,
// which inside a cell would lead to undefined modal variables, so the message also shows that the
// check for a cell comes first.
TEST(OasElements, ElementsOutsideACell) {
    for (const uint64_t id : {17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 26u, 27u}) {
        OasBytes body;
        body.u(id).raw({0});
        // The body goes directly into OasRead instead of through CellRead, which is what leaves it
        // without an enclosing cell.
        OasRead read;
        EXPECT_FALSE(read.run_body(body));
        const std::string name(oas_record_name(id));
        EXPECT_EQ(read.error.message, "f.oas: " + name + " record " + std::to_string(id) + at(oas_body_offset()) + ": " +
                                          name + " appears outside a cell");
    }
}

// Geometry, texts and placements each keep their own current position. In relative mode a
// coordinate is added to the position of its own kind, and an omitted coordinate leaves that axis
// where it was.
TEST(OasElements, RelativeModeAndSeparatePositions) {
    OasBytes records;
    records.u(16);                                                         // XYRELATIVE
    records.u(20).raw({0x7B}).u(1).u(0).u(1).u(1).s(5).s(6);               // at (5, 6)
    records.u(20).raw({0x10}).s(10);                                       // at (15, 6)
    // The text lands at (1, 1) because the text position is still the origin. Had it shared the
    // geometry position (15, 6), it would land at (16, 7).
    records.u(19).raw({0x5B}).str("t").u(2).u(0).s(1).s(1);                // text at (1, 1)
    records.u(17).raw({0xB0}).str("SUB").s(-3).s(0);                       // placement at (-3, 0)
    records.u(15);                                                         // XYABSOLUTE
    // Only y is given. The mode is absolute again, so y becomes 100 and not 106, while x stays at
    // the 15 reached in relative mode.
    records.u(20).raw({0x08}).s(100);                                      // at (15, 100)
    CellRead cell(records);
    ASSERT_TRUE(cell.ok) << cell.read.error.message;
    ASSERT_EQ(cell.read.sink.polygons.size(), 3u);
    EXPECT_EQ(cell.read.sink.polygons[0].points[0], (Vector2i{{5, 6}}));
    EXPECT_EQ(cell.read.sink.polygons[1].points[0], (Vector2i{{15, 6}}));
    EXPECT_EQ(cell.read.sink.polygons[2].points[0], (Vector2i{{15, 100}}));
    EXPECT_EQ(cell.read.sink.labels.at(0).positions, (PointList{{{1, 1}}}));
    EXPECT_EQ(cell.read.sink.references.at(0).origin, (Vector2i{{-3, 0}}));
}

// Sizes are stored unsigned and must fit int64 by themselves; after that the far side, position
// plus size, must fit as well. The messages tell the two checks apart.
TEST(OasElements, RectangleRanges) {
    struct Case {
        std::string name;
        OasBytes record;
        std::string detail;
    };
    const auto rec = [](auto build) {
        OasBytes bytes;
        build(bytes);
        return bytes;
    };
    // The top side case misses by one: int64_max - 9 plus a height of 10 is int64_max + 1. In the
    // polygon case the list itself is small, but its vertex at x 10 moved to int64_max - 3 leaves
    // the range.
    const std::vector<Case> cases = {
        {"width", rec([](OasBytes& b) { b.u(20).raw({0x7B}).u(1).u(0).u(uint64_t(1) << 63).u(1).s(0).s(0); }),
         "OASIS rectangle width exceeds the supported coordinate range"},
        {"height", rec([](OasBytes& b) { b.u(20).raw({0x7B}).u(1).u(0).u(1).u(uint64_t(1) << 63).s(0).s(0); }),
         "OASIS rectangle height exceeds the supported coordinate range"},
        {"right side", rec([](OasBytes& b) { b.u(20).raw({0x7B}).u(1).u(0).u(10).u(1).s(int64_max - 5).s(0); }),
         "OASIS rectangle x exceeds the supported coordinate range"},
        {"top side", rec([](OasBytes& b) { b.u(20).raw({0x7B}).u(1).u(0).u(1).u(10).s(0).s(int64_max - 9); }),
         "OASIS rectangle y exceeds the supported coordinate range"},
        {"polygon moved out of range",
         rec([](OasBytes& b) { b.u(21).raw({0x3B}).u(1).u(0).u(0).u(2).s(10).s(1).s(int64_max - 3).s(0); }),
         "OASIS translated x coordinate exceeds the supported coordinate range"},
    };
    for (const Case& c : cases) {
        CellRead cell(c.record);
        EXPECT_FALSE(cell.ok) << c.name;
        // Record ids below 128 take a single byte, so the first byte is the id and selects the
        // record name in the message.
        const std::string record = c.record.bytes[0] == 20 ? "RECTANGLE record 20" : "POLYGON record 21";
        EXPECT_EQ(cell.read.error.message, cell.failure(record, 0, c.detail)) << c.name;
    }
    OasBytes edge;
    // The counterpart that just fits: the right side is int64_max - 10 + 10 = int64_max, and the
    // bottom lies on the int64 minimum. Point 2 is the corner opposite the position, so it holds
    // both far sides.
    edge.u(20).raw({0x7B}).u(1).u(0).u(10).u(1).s(int64_max - 10).s(std::numeric_limits<int64_t>::min());
    CellRead fits(edge);
    ASSERT_TRUE(fits.ok) << fits.read.error.message;
    EXPECT_EQ(fits.read.sink.polygons.at(0).points[2], (Vector2i{{int64_max, std::numeric_limits<int64_t>::min() + 1}}));
}

// Point list type 1 starts vertically and leaves out the last corner: steps 5 and 3 give (0,0),
// (0,5), (3,5), and the reader adds (3,0) to close at right angles. The position (100, 200) is
// then added to each of the four.
TEST(OasElements, PolygonPointsAreMovedToThePosition) {
    OasBytes records;
    records.u(21).raw({0x3B}).u(1).u(0).u(1).u(2).s(5).s(3).s(100).s(200);
    CellRead cell(records);
    ASSERT_TRUE(cell.ok) << cell.read.error.message;
    EXPECT_EQ(points_text(cell.read.sink.polygons.at(0).points), "(100,200)(100,205)(103,205)(103,200)");
    EXPECT_FALSE(cell.read.sink.polygons[0].rectangle);
    // The event records where its record starts in the file, and this record is the first in the
    // cell.
    EXPECT_EQ(cell.read.sink.polygons[0].source_offset, cell.base);
}

// An extension scheme holds two bits for the start above two bits for the end: 1 is flush, 2 is
// the half-width, 3 is a signed value that follows, 0 keeps the modal value.
TEST(OasElements, PathExtensionsAndTypes) {
    struct Case {
        std::string name;
        uint64_t scheme;
        std::vector<int64_t> explicit_extensions;
        uint32_t type;
        int64_t start;
        int64_t end;
    };
    // The path type follows from the resulting lengths, not from the scheme: explicit extensions 3
    // and 3 equal the half-width and give type 2, just like scheme 10. Both zero gives type 0, and
    // other pairs give type 4. Scheme 9 is binary 1001, so the start is the half-width 3 and the
    // end is flush.
    const std::vector<Case> cases = {
        {"half-width both ends", 10, {}, 2, 3, 3},
        {"flush", 5, {}, 0, 0, 0},
        {"explicit", 15, {4, -2}, 4, 4, -2},
        {"explicit equal to the half-width", 15, {3, 3}, 2, 3, 3},
        {"mixed", 9, {}, 4, 3, 0},
    };
    for (const Case& c : cases) {
        OasBytes record;
        record.u(22).raw({0xFB}).u(1).u(0).u(3).u(c.scheme);
        for (int64_t e : c.explicit_extensions) record.s(e);
        // A horizontal-first list with steps 10 and 5. A path gets no closing corner, so three
        // points are expected where a polygon would have four.
        record.u(0).u(2).s(10).s(5).s(0).s(0);
        CellRead cell(record);
        ASSERT_TRUE(cell.ok) << c.name << ": " << cell.read.error.message;
        const auto& path = cell.read.sink.paths.at(0);
        EXPECT_EQ(path.path_type, c.type) << c.name;
        EXPECT_EQ(path.begin_extension, c.start) << c.name;
        EXPECT_EQ(path.end_extension, c.end) << c.name;
        // The record stores half the width: 3 becomes a width of 6.
        EXPECT_EQ(path.width, 6) << c.name;
        EXPECT_TRUE(path.width_scales);
        EXPECT_EQ(points_text(path.points), "(0,0)(10,0)(10,5)") << c.name;
    }
    // A second PATH without E keeps both extensions.
    OasBytes two;
    two.u(22).raw({0xFB}).u(1).u(0).u(3).u(15).s(4).s(-2).u(0).u(1).s(10).s(0).s(0);
    // With no info bit set, everything comes from the record before, including extensions that
    // were given as explicit values.
    two.u(22).raw({0x00});
    CellRead cell(two);
    ASSERT_TRUE(cell.ok) << cell.read.error.message;
    EXPECT_EQ(cell.read.sink.paths.at(1).begin_extension, 4);
    EXPECT_EQ(cell.read.sink.paths.at(1).end_extension, -2);
}

// Doubling the half-width must stay within int64, and the number of path points times the number
// of instances is bounded as a whole, even when both factors are acceptable alone.
TEST(OasElements, PathWidthAndExpansionBounds) {
    const uint64_t two62 = uint64_t(1) << 62;
    struct Case {
        std::string name;
        OasBytes record;
        std::string detail;  // empty: accepted
    };
    // Scheme 5 has flush ends, so only the doubled width can overflow: 2^62 fails and 2^62 - 1
    // gives 2^63 - 2, which fits. Scheme 8 uses the half-width as start extension, so 2^63 is
    // refused under the half-width message before the width is judged.
    const auto path_with = [](uint64_t halfwidth, uint64_t scheme, const OasBytes& tail) {
        OasBytes bytes;
        // The repetition bit 0x04 is set only when there is a tail. A bit without a repetition, or
        // a repetition without the bit, would make the reader take the following bytes for
        // something else.
        bytes.u(22).raw({static_cast<uint8_t>(0xFB | (tail.size() > 0 ? 0x04 : 0))}).u(1).u(0).u(halfwidth).u(scheme);
        bytes.u(4).u(4).g_delta(1, 0).g_delta(1, 0).g_delta(1, 0).g_delta(1, 0).s(0).s(0);  // 5 points
        return bytes.append(tail);
    };
    // floor(2^24 / 5) = 3355443 = 3 × 1118481 instances; 3355444 = 4 × 838861.
    const std::vector<Case> cases = {
        {"half-width 2^62", path_with(two62, 5, {}), "PATH width exceeds the supported range"},
        {"half-width below 2^62", path_with(two62 - 1, 5, {}), ""},
        {"half-width extension past int64", path_with(uint64_t(1) << 63, 8, {}), "PATH half-width exceeds the supported range"},
        {"points times instances at the bound", path_with(1, 5, OasBytes{}.u(1).u(1).u(1118479).u(1).u(1)), ""},
        {"one instance more", path_with(1, 5, OasBytes{}.u(1).u(2).u(838859).u(1).u(1)),
         "expanded PATH point count exceeds the configured bound"},
    };
    for (const Case& c : cases) {
        CellRead cell(c.record);
        EXPECT_EQ(cell.ok, c.detail.empty()) << c.name << ": " << cell.read.error.message;
        if (!c.detail.empty()) {
            EXPECT_EQ(cell.read.error.message, cell.failure("PATH record 22", 0, c.detail)) << c.name;
        } else {
            // An accepted path is sent once with its own five points. The product with the
            // instances is only a limit and does not expand the event.
            EXPECT_EQ(cell.read.sink.paths.at(0).points.size(), 5u);
        }
    }
}

// The radius is stored unsigned but delivered as int64, so the largest accepted one is 2^63 - 1.
// Zero is accepted and kept.
TEST(OasElements, CircleRadiusRange) {
    struct Case {
        uint64_t radius;
        bool ok;
    };
    for (const Case& c : {Case{0, true}, Case{uint64_t(int64_max), true}, Case{uint64_t(1) << 63, false},
                          Case{std::numeric_limits<uint64_t>::max(), false}}) {
        OasBytes record;
        // 0x3F sets all six presence bits: layer, datatype, radius, x, y and a repetition of two
        // instances 3 apart.
        record.u(27).raw({0x3F}).u(2).u(1).u(c.radius).s(-4).s(9).u(2).u(0).u(3);
        CellRead cell(record);
        EXPECT_EQ(cell.ok, c.ok) << c.radius;
        if (c.ok) {
            const auto& circle = cell.read.sink.circles.at(0);
            EXPECT_EQ(circle.radius, static_cast<int64_t>(c.radius));
            EXPECT_EQ(circle.x, -4);
            EXPECT_EQ(circle.y, 9);
            EXPECT_EQ(circle.layer, (Layer{2, 1}));
            EXPECT_EQ(repetition_text(circle.repetition), "kind 1 2x1 (3,0)(0,0)");
        } else {
            EXPECT_EQ(cell.read.error.message, cell.failure("CIRCLE record 27", 0,
                                                            "OASIS circle radius exceeds the supported coordinate range"));
        }
    }
}

// The second TEXT gives only x, so its string, layer, type and y must all come from the first.
TEST(OasElements, TextsUseLeftBottomAndTheModalString) {
    OasBytes records;
    records.u(19).raw({0x5B}).str("hello").u(3).u(4).s(7).s(8);
    records.u(19).raw({0x10}).s(9);  // same text, layer and y
    CellRead cell(records);
    ASSERT_TRUE(cell.ok) << cell.read.error.message;
    ASSERT_EQ(cell.read.sink.labels.size(), 2u);
    for (const auto& label : cell.read.sink.labels) {
        EXPECT_EQ(label.text, "hello");
        EXPECT_EQ(label.layer, (Layer{3, 4}));
        // A TEXT record has no fields for anchor, rotation, magnification or reflection, so both
        // labels must carry the same fixed values.
        EXPECT_EQ(label.anchor, 8);
        EXPECT_EQ(label.rotation, 0.0);
        EXPECT_EQ(label.magnification, 1.0);
        EXPECT_FALSE(label.x_reflection);
    }
    EXPECT_EQ(cell.read.sink.labels[1].positions, (PointList{{{9, 8}}}));
}

// Record 17 holds its angle as a number of quarter turns in two info bits, while record 18 holds
// magnification and angle as reals, each present only if its bit is set.
TEST(OasElements, PlacementTransforms) {
    struct Case {
        std::string name;
        OasBytes record;
        double rotation;
        double magnification;
        bool reflection;
    };
    const auto rec = [](auto build) {
        OasBytes bytes;
        build(bytes);
        return bytes;
    };
    // 0x87 has both angle bits and the flip bit: 3 × 90 = 270 degrees with reflection. In 0x86 the
    // magnification 5/2 comes before the angle -30.5; swapping the two reals would change both
    // results.
    const std::vector<Case> cases = {
        {"quarter turns", rec([](OasBytes& b) { b.u(17).raw({0x87}).str("SUB"); }), 270.0, 1.0, true},
        {"no turn", rec([](OasBytes& b) { b.u(17).raw({0x80}).str("SUB"); }), 0.0, 1.0, false},
        {"angle kept unreduced", rec([](OasBytes& b) { b.u(18).raw({0x82}).str("SUB").real_int(450); }), 450.0, 1.0, false},
        {"magnification", rec([](OasBytes& b) { b.u(18).raw({0x86}).str("SUB").real_ratio(5, 2).real_double(-30.5); }),
         -30.5, 2.5, false},
    };
    for (const Case& c : cases) {
        CellRead cell(c.record);
        ASSERT_TRUE(cell.ok) << c.name << ": " << cell.read.error.message;
        const ReferenceEvent& reference = cell.read.sink.references.at(0);
        EXPECT_EQ(reference.target, "SUB");
        EXPECT_EQ(reference.rotation, c.rotation) << c.name;
        EXPECT_EQ(reference.magnification, c.magnification) << c.name;
        EXPECT_EQ(reference.x_reflection, c.reflection) << c.name;
        EXPECT_EQ(reference.origin_kind, ReferenceEvent::oasis_placement);
        EXPECT_EQ(reference.cell_index, 0u);
        EXPECT_EQ(reference.source_offset, cell.base);
    }
    // Zero and -1/2 are readable reals but no valid magnification. The last record holds a ratio
    // of 1 over 0, which fails while the real is being read, and so its message names a position
    // of its own.
    const std::vector<std::pair<OasBytes, std::string>> failures = {
        {rec([](OasBytes& b) { b.u(18).raw({0x84}).str("SUB").real_int(0); }),
         "placement magnification must be positive and finite"},
        {rec([](OasBytes& b) { b.u(18).raw({0x84}).str("SUB").real_ratio(1, 2, true); }),
         "placement magnification must be positive and finite"},
        {rec([](OasBytes& b) { b.u(18).raw({0x82}).str("SUB").u(4).u(1).u(0); }),
         "OASIS real" + at(0) + ": zero ratio denominator"},
    };
    for (const auto& [record, detail] : failures) {
        CellRead cell(record);
        EXPECT_FALSE(cell.ok);
        std::string expected = detail;
        const std::size_t hole = expected.find(at(0));
        // The table is built before the cell has an offset, so position 0 stands in for the real
        // one. The real follows the id (1 byte), the info byte (1) and the string "SUB" with its
        // length (4), which puts it at base + 6.
        if (hole != std::string::npos) expected.replace(hole, at(0).size(), at(cell.base + 6));
        EXPECT_EQ(cell.read.error.message, cell.failure("PLACEMENT record 18", 0, expected));
    }
}

// The second placement has neither a name nor a y: it keeps "SUB" and y 2, and brings only x 5 and
// its own repetition.
TEST(OasElements, PlacementCellByNameIsModal) {
    OasBytes records;
    records.u(17).raw({0xB0}).str("SUB").s(1).s(2);
    records.u(17).raw({0x28}).s(5).u(2).u(0).u(3);  // same cell, x 5, 2 in a row
    CellRead cell(records);
    ASSERT_TRUE(cell.ok) << cell.read.error.message;
    ASSERT_EQ(cell.read.sink.references.size(), 2u);
    EXPECT_EQ(cell.read.sink.references[1].target, "SUB");
    EXPECT_EQ(cell.read.sink.references[1].origin, (Vector2i{{5, 2}}));
    EXPECT_EQ(repetition_text(cell.read.sink.references[1].repetition), "kind 1 2x1 (3,0)(0,0)");
}

}  // namespace
}  // namespace tessel::layout::test_oas_elements
