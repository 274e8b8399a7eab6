// OASIS TRAPEZOID and CTRAPEZOID records: corner construction, validity, derived dimensions and ranges.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

#include "oas_read_fixture.hpp"

namespace tessel::layout::test_oas_trapezoids {
namespace {

using test_support::at;
using test_support::CellRead;
using test_support::OasBytes;
using test_support::oas_body_offset;
using test_support::oas_cell;
using test_support::OasRead;

// Largest coordinate. The range cases place a shape 5 below it so that adding a dimension of 10
// passes the limit.
constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();

// TRAPEZOID on 1/0 with every dimension and the position given; `vertical` sets O.
OasBytes trapezoid(uint64_t id, bool vertical, uint64_t w, uint64_t h, int64_t a, int64_t b, int64_t x = 0,
                   int64_t y = 0) {
    OasBytes bytes;
    // Info 0x7B announces width, height, x, y, datatype and layer, which are then written as layer
    // 1, datatype 0, w, h, the deltas, x and y. Bit 0x80 makes the shape vertical.
    bytes.u(id).raw({static_cast<uint8_t>(0x7B | (vertical ? 0x80 : 0))}).u(1).u(0).u(w).u(h);
    // Record 23 carries both deltas, 24 only a and 25 only b. The argument for the delta that is
    // left out has no effect on the bytes.
    if (id != 25) bytes.s(a);
    if (id != 24) bytes.s(b);
    return bytes.s(x).s(y);
}

// CTRAPEZOID on 1/0 of type t at (x, y); width and height are written only when given.
OasBytes ctrapezoid(uint64_t t, std::optional<uint64_t> w, std::optional<uint64_t> h, int64_t x = 0, int64_t y = 0) {
    OasBytes bytes;
    // Starts as 0x9B: type, x, y, datatype and layer are present. A width adds 0x40 and a height
    // 0x20, so giving both makes 0xFB. The bits must agree with the fields written below, or the
    // reader would take one field for another.
    uint8_t info = 0x80 | 0x10 | 0x08 | 0x02 | 0x01;
    if (w) info |= 0x40;
    if (h) info |= 0x20;
    bytes.u(26).raw({info}).u(1).u(0).u(t);
    if (w) bytes.u(*w);
    if (h) bytes.u(*h);
    return bytes.s(x).s(y);
}

// Takes pairs so that the expected corners can be written as nested braces. Order matters, because
// the tests compare whole lists.
PointList points(std::initializer_list<std::pair<int64_t, int64_t>> list) {
    PointList out;
    for (const auto& [x, y] : list) out.push_back(Vector2i{{x, y}});
    return out;
}

TEST(OasTrapezoids, CornersOfTheThreeRecordForms) {
    struct Case {
        std::string name;
        OasBytes record;
        PointList expected;
    };
    // The sign of a delta picks the corner that moves inward. In a 10 by 4 box a = 3 puts the top
    // left corner at x = 3, while a = -3 moves the bottom left corner there instead. Likewise b =
    // -2 puts the top right corner at 8 and b = 2 the bottom right one. Vertical shapes do the
    // same along y: in a 4 by 10 box a = 2 and b = 3 start the left side at 2 and end the right
    // side at 7.
    const std::vector<Case> cases = {
        {"delta-a only, zero", trapezoid(24, false, 10, 4, 0, 0, 5, 6), points({{5, 6}, {15, 6}, {15, 10}, {5, 10}})},
        {"both deltas", trapezoid(23, false, 10, 4, 3, -2), points({{0, 0}, {10, 0}, {8, 4}, {3, 4}})},
        {"negative a, positive b", trapezoid(23, false, 10, 4, -3, 2), points({{3, 0}, {8, 0}, {10, 4}, {0, 4}})},
        {"triangle", trapezoid(23, false, 10, 4, 5, -5), points({{0, 0}, {10, 0}, {5, 4}, {5, 4}})},
        {"delta-b only", trapezoid(25, false, 10, 4, 0, 4), points({{0, 0}, {6, 0}, {10, 4}, {0, 4}})},
        {"vertical", trapezoid(24, true, 4, 10, -3, 0, 1, 1), points({{1, 1}, {5, 4}, {5, 11}, {1, 11}})},
        {"vertical both", trapezoid(23, true, 4, 10, 2, 3), points({{0, 2}, {4, 0}, {4, 7}, {0, 10}})},
    };
    for (const Case& c : cases) {
        CellRead cell(c.record);
        // Fatal, because the lines below need a polygon to look at.
        ASSERT_TRUE(cell.ok) << c.name << ": " << cell.read.error.message;
        EXPECT_EQ(cell.read.sink.polygons.at(0).points, c.expected) << c.name;
        // No trapezoid is flagged as a rectangle, not even the first case, whose zero delta makes
        // it a plain box.
        EXPECT_FALSE(cell.read.sink.polygons[0].rectangle);
    }
}

TEST(OasTrapezoids, DeltasMustFitTheBox) {
    // In the first record the top edge would run from 6 to 10 - 5 = 5, so its ends cross; the
    // fourth has the same fault in its left side. The other two have a delta of size 11 in a box
    // 10 wide. The deltas 5 and -5 of the triangle case above are the limit that is still
    // accepted.
    for (const auto& record : {trapezoid(23, false, 10, 4, 6, -5), trapezoid(24, false, 10, 4, 11, 0),
                               trapezoid(25, false, 10, 4, 0, -11), trapezoid(23, true, 4, 10, 6, -5)}) {
        CellRead cell(record);
        EXPECT_FALSE(cell.ok);
        // The first byte of the record is its ID, as an ID below 128 takes a single byte.
        EXPECT_EQ(cell.read.error.message,
                  cell.failure("TRAPEZOID record " + std::to_string(record.bytes[0]),
                               "TRAPEZOID deltas do not fit within its bounding box"));
    }
}

TEST(OasTrapezoids, TrapezoidRangesAndModalDimensions) {
    struct Case {
        std::string name;
        OasBytes record;
        std::string detail;
    };
    // 2^63 is one more than the largest int64_t. The corner and top cases have valid dimensions
    // and positions, but their sum is too large. Info 0x43 of the last case gives layer, datatype
    // and width only, and no earlier record has set a height.
    const std::vector<Case> cases = {
        {"width", trapezoid(24, false, uint64_t(1) << 63, 1, 0, 0), "OASIS trapezoid width exceeds the supported coordinate range"},
        {"height", trapezoid(24, false, 1, uint64_t(1) << 63, 0, 0),
         "OASIS trapezoid height exceeds the supported coordinate range"},
        {"corner", trapezoid(24, false, 10, 1, 0, 0, int64_max - 5), "OASIS trapezoid x exceeds the supported coordinate range"},
        {"top", trapezoid(24, false, 10, 10, 0, 0, 0, int64_max - 5), "OASIS trapezoid y exceeds the supported coordinate range"},
        {"no height", OasBytes{}.u(23).raw({0x43}).u(1).u(0).u(4).s(0).s(0), "undefined OASIS modal variable geometry-h"},
    };
    for (const Case& c : cases) {
        CellRead cell(c.record);
        EXPECT_FALSE(cell.ok) << c.name;
        EXPECT_EQ(cell.read.error.message, cell.failure("TRAPEZOID record " + std::to_string(c.record.bytes[0]), c.detail))
            << c.name;
    }
}

TEST(OasTrapezoids, EveryCompactType) {
    // Nonzero and different from y, so a corner that misses the offset or swaps the axes does not
    // match.
    const int64_t x = 100;
    const int64_t y = 200;
    struct Case {
        uint64_t type;
        // -1 in either dimension means that it is not written and the reader has to derive it.
        int64_t w;
        int64_t h;
        // Computes the expected corners from the dimensions of the same row, so a row can change
        // its size without new coordinates.
        std::function<PointList(int64_t, int64_t)> corners;
    };
    using P = std::pair<int64_t, int64_t>;
    const auto box = [&](int64_t w, int64_t h) { return points({P{x, y}, P{x + w, y}, P{x + w, y + h}, P{x, y + h}}); };
    // Types 0 to 7 are wider than high and slant by h along x; types 8 to 15 are higher than wide
    // and slant by w along y. Type 0 at 10 by 4 ends its top edge at x + 6. Types 16 to 23 are
    // triangles given by one dimension, with the long side of 20 to 23 twice that dimension. Type
    // 24 is a box and 25 a square.
    const std::vector<Case> cases = {
        {0, 10, 4, [&](int64_t w, int64_t h) { return points({{x, y}, {x + w, y}, {x + w - h, y + h}, {x, y + h}}); }},
        {1, 10, 4, [&](int64_t w, int64_t h) { return points({{x, y}, {x + w - h, y}, {x + w, y + h}, {x, y + h}}); }},
        {2, 10, 4, [&](int64_t w, int64_t h) { return points({{x, y}, {x + w, y}, {x + w, y + h}, {x + h, y + h}}); }},
        {3, 10, 4, [&](int64_t w, int64_t h) { return points({{x + h, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}); }},
        {4, 10, 4, [&](int64_t w, int64_t h) { return points({{x, y}, {x + w, y}, {x + w - h, y + h}, {x + h, y + h}}); }},
        {5, 10, 4, [&](int64_t w, int64_t h) { return points({{x + h, y}, {x + w - h, y}, {x + w, y + h}, {x, y + h}}); }},
        {6, 10, 4, [&](int64_t w, int64_t h) { return points({{x, y}, {x + w - h, y}, {x + w, y + h}, {x + h, y + h}}); }},
        {7, 10, 4, [&](int64_t w, int64_t h) { return points({{x + h, y}, {x + w, y}, {x + w - h, y + h}, {x, y + h}}); }},
        {8, 4, 10, [&](int64_t w, int64_t h) { return points({{x, y}, {x + w, y}, {x + w, y + h - w}, {x, y + h}}); }},
        {9, 4, 10, [&](int64_t w, int64_t h) { return points({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h - w}}); }},
        {10, 4, 10, [&](int64_t w, int64_t h) { return points({{x, y}, {x + w, y + w}, {x + w, y + h}, {x, y + h}}); }},
        {11, 4, 10, [&](int64_t w, int64_t h) { return points({{x, y + w}, {x + w, y}, {x + w, y + h}, {x, y + h}}); }},
        {12, 4, 10, [&](int64_t w, int64_t h) { return points({{x, y}, {x + w, y + w}, {x + w, y + h - w}, {x, y + h}}); }},
        {13, 4, 10, [&](int64_t w, int64_t h) { return points({{x, y + w}, {x + w, y}, {x + w, y + h}, {x, y + h - w}}); }},
        {14, 4, 10, [&](int64_t w, int64_t h) { return points({{x, y}, {x + w, y + w}, {x + w, y + h}, {x, y + h - w}}); }},
        {15, 4, 10, [&](int64_t w, int64_t h) { return points({{x, y + w}, {x + w, y}, {x + w, y + h - w}, {x, y + h}}); }},
        {16, 4, -1, [&](int64_t w, int64_t) { return points({{x, y}, {x + w, y}, {x, y + w}}); }},
        {17, 4, -1, [&](int64_t w, int64_t) { return points({{x, y}, {x + w, y + w}, {x, y + w}}); }},
        {18, 4, -1, [&](int64_t w, int64_t) { return points({{x, y}, {x + w, y}, {x + w, y + w}}); }},
        {19, 4, -1, [&](int64_t w, int64_t) { return points({{x + w, y}, {x + w, y + w}, {x, y + w}}); }},
        {20, -1, 3, [&](int64_t, int64_t h) { return points({{x, y}, {x + 2 * h, y}, {x + h, y + h}}); }},
        {21, -1, 3, [&](int64_t, int64_t h) { return points({{x + h, y}, {x + 2 * h, y + h}, {x, y + h}}); }},
        {22, 4, -1, [&](int64_t w, int64_t) { return points({{x, y}, {x + w, y + w}, {x, y + 2 * w}}); }},
        {23, 4, -1, [&](int64_t w, int64_t) { return points({{x + w, y}, {x + w, y + 2 * w}, {x, y + w}}); }},
        {24, 10, 4, [&](int64_t w, int64_t h) { return box(w, h); }},
        {25, 7, -1, [&](int64_t w, int64_t) { return box(w, w); }},
    };
    for (const Case& c : cases) {
        // The sign is tested before the conversion, since -1 as uint64_t would become a huge
        // width.
        const std::optional<uint64_t> w = c.w < 0 ? std::nullopt : std::optional<uint64_t>(c.w);
        const std::optional<uint64_t> h = c.h < 0 ? std::nullopt : std::optional<uint64_t>(c.h);
        CellRead cell(ctrapezoid(c.type, w, h, x, y));
        ASSERT_TRUE(cell.ok) << c.type << ": " << cell.read.error.message;
        const auto& polygon = cell.read.sink.polygons.at(0);
        // A dimension of -1 is passed on here too, but the functions of those rows leave that
        // parameter unnamed and cannot use it.
        EXPECT_EQ(polygon.points, c.corners(c.w, c.h)) << c.type;
        // Only the box and the square, types 24 and 25, are reported as rectangles.
        EXPECT_EQ(polygon.rectangle, c.type >= 24) << c.type;
        EXPECT_EQ(polygon.layer, (Layer{1, 0}));
    }
}

TEST(OasTrapezoids, CompactWorkedExamplesAndModalType) {
    // Type 20 with height 4 leaves width 8 for the next record.
    OasBytes records = ctrapezoid(20, std::nullopt, 4);
    // The width 8 of the expected rectangle can only come from the derived width of the record
    // before, as this one does not write any.
    records.u(20).raw({0x20}).u(1);  // RECTANGLE with only a height
    // Info 0 has no fields behind it, so the type, height and position all come from earlier
    // records.
    records.u(26).raw({0x00});      // CTRAPEZOID of the modal type 20 again
    CellRead cell(records);
    ASSERT_TRUE(cell.ok) << cell.read.error.message;
    // Fatal, so that the three lookups by index below stay in range.
    ASSERT_EQ(cell.read.sink.polygons.size(), 3u);
    EXPECT_EQ(cell.read.sink.polygons[0].points, points({{0, 0}, {8, 0}, {4, 4}}));
    EXPECT_EQ(cell.read.sink.polygons[1].points, points({{0, 0}, {8, 0}, {8, 1}, {0, 1}}));
    // The RECTANGLE's height 1 is now the modal height: type 20 derives width 2.
    EXPECT_EQ(cell.read.sink.polygons[2].points, points({{0, 0}, {2, 0}, {1, 1}}));

    // Width 10 is exactly twice the height 5, the smallest that type 4 accepts. The top edge
    // shrinks to one point, yet all four corners are kept, with (5, 5) twice.
    CellRead flat(ctrapezoid(4, 10, 5));
    ASSERT_TRUE(flat.ok) << flat.read.error.message;
    EXPECT_EQ(flat.read.sink.polygons.at(0).points, points({{0, 0}, {10, 0}, {5, 5}, {5, 5}}));

    // A box of type 24 may have zero width, zero height or both; the test asks only that it is
    // read without an error.
    for (const auto& [w, h] : {std::pair<uint64_t, uint64_t>{0, 0}, {0, 9}, {9, 0}}) {
        CellRead any(ctrapezoid(24, w, h));
        EXPECT_TRUE(any.ok) << w << " " << h;
    }
}

TEST(OasTrapezoids, CompactFailures) {
    // The first value beyond int64_t. Doubled in 64 bits it wraps to 0, which the overflow cases
    // below rely on.
    const uint64_t two63 = uint64_t(1) << 63;
    struct Case {
        std::string name;
        OasBytes record;
        std::string detail;
    };
    // The size cases sit one below their limit: 3 against 4, 9 against 2 * 5, 4 against 5. In the
    // two huge cases the doubled value would wrap to 0 and a plain comparison would pass, so they
    // require a check that does not wrap. The square with side 2^63 is reported by its width, the
    // dimension it was given.
    const std::vector<Case> cases = {
        {"type 26", ctrapezoid(26, 1, 1), "CTRAPEZOID type exceeds 25"},
        {"height with type 25", ctrapezoid(25, 7, 7), "CTRAPEZOID type forbids an explicit height"},
        {"height with type 16", ctrapezoid(16, std::nullopt, 7), "CTRAPEZOID type forbids an explicit height"},
        {"width with type 21", ctrapezoid(21, 7, std::nullopt), "CTRAPEZOID type forbids an explicit width"},
        {"derived width", ctrapezoid(20, std::nullopt, two63), "CTRAPEZOID derived width overflows"},
        {"derived height", ctrapezoid(22, two63, std::nullopt), "CTRAPEZOID derived height overflows"},
        {"width below height", ctrapezoid(0, 3, 4), "CTRAPEZOID width is smaller than its height"},
        {"width below twice the height", ctrapezoid(4, 9, 5), "CTRAPEZOID width is smaller than twice its height"},
        {"huge height for type 5", ctrapezoid(5, std::numeric_limits<uint64_t>::max(), two63),
         "CTRAPEZOID width is smaller than twice its height"},
        {"height below width", ctrapezoid(8, 5, 4), "CTRAPEZOID height is smaller than its width"},
        {"height below twice the width", ctrapezoid(13, 5, 9), "CTRAPEZOID height is smaller than twice its width"},
        {"huge width for type 12", ctrapezoid(12, two63, std::numeric_limits<uint64_t>::max()),
         "CTRAPEZOID height is smaller than twice its width"},
        {"width beyond int64", ctrapezoid(24, two63, 1), "OASIS CTRAPEZOID width exceeds the supported coordinate range"},
        {"derived height beyond int64", ctrapezoid(25, two63, std::nullopt),
         "OASIS CTRAPEZOID width exceeds the supported coordinate range"},
        {"corner beyond int64", ctrapezoid(16, 10, std::nullopt, 0, int64_max - 5),
         "OASIS CTRAPEZOID y exceeds the supported coordinate range"},
        {"type 16 without a width", OasBytes{}.u(26).raw({0x83}).u(1).u(0).u(16), "undefined OASIS modal variable geometry-w"},
        {"type 21 without a height", OasBytes{}.u(26).raw({0x83}).u(1).u(0).u(21),
         "undefined OASIS modal variable geometry-h"},
        {"no type yet", OasBytes{}.u(26).raw({0x43}).u(1).u(0).u(4), "undefined OASIS modal variable ctrapezoid-type"},
    };
    // Each case is read through its own CellRead, and the last three expect an undefined modal
    // variable, so they must not see values left by an earlier case.
    for (const Case& c : cases) {
        CellRead cell(c.record);
        EXPECT_FALSE(cell.ok) << c.name;
        // The record number is fixed in the text because each case here is a record 26.
        EXPECT_EQ(cell.read.error.message, cell.failure("CTRAPEZOID record 26", c.detail)) << c.name;
    }
}

}  // namespace
}  // namespace tessel::layout::test_oas_trapezoids
