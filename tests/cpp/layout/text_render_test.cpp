// Text rendered from the built-in typefaces: pen advances, control bytes, warnings for bytes
// without glyphs, exact quarter turns, reflection, magnification and refused transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "layout/text_render.hpp"
#include "layout/typeface.hpp"
#include "polygon_test_support.hpp"

namespace tessel::test_text_render {
namespace {

using namespace polygon_testing;

// Compared as the complete list of warnings, so the wording and the number of warnings are both
// checked.
constexpr const char* ascii_warning =
    "Text must be ASCII encoded and contain only printable characters in ranges 9-13 and 33-126.";

const Typeface& face(int t) { return builtin_typefaces()[t]; }
// The character must not lie below first_glyph_code, because a negative difference would turn into
// a huge index when cast. The reference points into the shared table, so callers must not modify
// it.
const Polygon& table_polygon(int t, char c, std::size_t i = 0) {
    return face(t).glyphs[static_cast<std::size_t>(c - first_glyph_code)][i];
}

// A table ring placed by an exact integer map.
template <typename Map>
Ring mapped(const Ring& ring, Map map) {
    Ring out;
    for (const Vector2i& p : ring) out.push_back(map(p));
    return out;
}

// The scale applies to the ring and not to the offset, so callers pass offsets already multiplied
// by the text size.
Ring shifted(const Ring& ring, int64_t dx, int64_t dy, int64_t scale = 1) {
    return mapped(ring, [&](const Vector2i& p) { return v(p[0] * scale + dx, p[1] * scale + dy); });
}

// Also fails the test on a warning, so texts expected to produce one call render_text directly.
// The defaults leave glyphs exactly as they are in the table.
std::vector<std::shared_ptr<Polygon>> render(const std::string& text, double size = 1, double rotation = 0,
                                             bool x_reflection = false, Vector2i origin = v(0, 0), int t = 0) {
    ErrorHandler errors;
    auto result = render_text(face(t), text, origin, x_reflection, rotation, size, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
    return result;
}

TEST(TextRender, NothingToDraw) {
    EXPECT_TRUE(render("").empty());
    // Whitespace draws nothing and, as render() checks, raises no warning either.
    EXPECT_TRUE(render(" \t\n\r\v\f  ").empty());
}

TEST(TextRender, GlyphAdvances) {
    auto result = render("AB");
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0]->vertices, table_polygon(0, 'A').vertices);
    // At size 1 the pen moves 59000 after A, and at size 10 it moves 590000.
    EXPECT_EQ(result[1]->vertices, shifted(table_polygon(0, 'B').vertices, 59000, 0));
    // Every advance: the glyph's width plus the letter spacing, in table units.
    result = render("AB", 10);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0]->vertices, shifted(table_polygon(0, 'A').vertices, 0, 0, 10));
    EXPECT_EQ(result[1]->vertices, shifted(table_polygon(0, 'B').vertices, 590000, 0, 10));
    // A glyph of several polygons advances by its widest one, and its polygons keep table order.
    result = render("%!", 1, 0, false, v(1000, -2000));
    // Three polygons for the percent sign and two for the exclamation mark. The second glyph
    // starts 54000 after the first, and the origin (1000, -2000) is added unscaled.
    ASSERT_EQ(result.size(), 5u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(result[i]->vertices, shifted(table_polygon(0, '%', i).vertices, 1000, -2000));
    EXPECT_EQ(result[3]->vertices, shifted(table_polygon(0, '!', 0).vertices, 1000 + 54000, -2000));
    EXPECT_EQ(result[4]->vertices, shifted(table_polygon(0, '!', 1).vertices, 1000 + 54000, -2000));
}

// The offsets are for size 2, so a line step of 110000 becomes 220000 and a space of 56000 becomes
// 112000. Four lines make 880000 and four spaces 448000.
TEST(TextRender, ControlBytesMoveThePen) {
    const Ring& b = table_polygon(0, 'B').vertices;
    struct Case {
        std::string text;
        int64_t dx, dy;  // where B starts, size 2
    } cases[] = {
        {"A\nB", 0, -220000},      // next line, back to its start
        {"A\rB", 0, 0},            // start of the same line: drawn over A
        {"A\vB", 0, -880000},      // four lines down
        {"A\fB", 0, -880000},
        {"A\n\rB", 0, -220000},
        {"\tB", 448000, 0},        // four spaces
        {" B", 112000, 0},
        {"A\n\tB", 448000, -220000},
    };
    for (const Case& c : cases) {
        auto result = render(c.text, 2, 0, false, v(500, 700));
        ASSERT_FALSE(result.empty());
        // B is drawn last and consists of one polygon, so back() is B whatever came before it. For
        // the last case it starts at (500 + 448000, 700 - 220000) = (448500, -219300).
        EXPECT_EQ(result.back()->vertices, shifted(b, 500 + c.dx, 700 + c.dy, 2)) << c.text;
    }
}

TEST(TextRender, BytesWithoutGlyphsWarnOnceAndTakeNoRoom) {
    ErrorHandler errors;
    // The literal is split before B because a hex escape takes all hex digits that follow, and B
    // is one. Six bytes have no glyph, yet one warning is expected and B still starts right after
    // A at 59000.
    auto result = render_text(face(0), "A\xC3\xA9" "B\x01\x7F\xC3\xA9", v(0, 0), false, 0, 1, errors);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[1]->vertices, shifted(table_polygon(0, 'B').vertices, 59000, 0));
    EXPECT_EQ(errors.level, ErrorHandler::warning_level);
    EXPECT_EQ(errors.warnings, std::vector<std::string>{ascii_warning});
}

TEST(TextRender, TypefacesDifferInCounters) {
    auto open = render("O", 1, 0, false, v(0, 0), 0);
    auto closed = render("O", 1, 0, false, v(0, 0), 1);
    ASSERT_EQ(open.size(), 1u);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_TRUE(open[0]->holes.empty());
    EXPECT_EQ(closed[0]->holes.size(), 1u);
    EXPECT_EQ(render("i", 1, 0, false, v(0, 0), 0).size(), 2u);
    EXPECT_EQ(render("i", 1, 0, false, v(0, 0), 1).size(), 2u);
}

// Vertices are compared without tolerance, so quarter turns must not pick up rounding errors from
// sines and cosines.
TEST(TextRender, QuarterTurnsAreExact) {
    const Ring& a = table_polygon(0, 'A').vertices;
    const Ring& b = table_polygon(0, 'B').vertices;
    // Counter-clockwise quarter turns of (x, y).
    auto turn = [](int k, const Vector2i& p) {
        switch (k) {
            case 1: return v(-p[1], p[0]);
            case 2: return v(-p[0], -p[1]);
            case 3: return v(p[1], -p[0]);
            default: return p;
        }
    };
    for (int k = 0; k < 4; ++k) {
        auto result = render("A\nB", 1, 90.0 * k, false, v(100, 200));
        ASSERT_EQ(result.size(), 2u);
        auto place = [&](const Vector2i& pen) {
            // The pen is captured by value so the returned map does not depend on the parameter
            // after place has returned.
            return [&, pen](const Vector2i& p) {
                const Vector2i q = turn(k, p);
                return v(q[0] + pen[0], q[1] + pen[1]);
            };
        };
        EXPECT_EQ(result[0]->vertices, mapped(a, place(v(100, 200)))) << k;
        // The line step turns with the text. For k = 1, (0, -110000) becomes (110000, 0), so the
        // second line starts at (110100, 200).
        const Vector2i down = turn(k, v(0, -110000));
        EXPECT_EQ(result[1]->vertices, mapped(b, place(v(100 + down[0], 200 + down[1])))) << k;
        // The pen runs along the turned x axis.
        auto pair = render("AB", 1, 90.0 * k);
        const Vector2i step = turn(k, v(59000, 0));
        EXPECT_EQ(pair[1]->vertices, mapped(b, place(step))) << k;
    }
}

TEST(TextRender, ReflectionMirrorsGlyphsAndLines) {
    auto result = render("A\nB", 1, 0, true);
    ASSERT_EQ(result.size(), 2u);
    // Mirrored rings are reversed to keep their orientation.
    Ring a = mapped(table_polygon(0, 'A').vertices, [](const Vector2i& p) { return v(p[0], -p[1]); });
    // Mirroring reverses the direction in which a ring runs, and the comparison depends on vertex
    // order, so the expected ring has to be reversed as well.
    std::reverse(a.begin(), a.end());
    EXPECT_EQ(result[0]->vertices, a);
    // The second line starts above the first: its glyphs hang down from y = 110000.
    Ring b = mapped(table_polygon(0, 'B').vertices, [](const Vector2i& p) { return v(p[0], 110000 - p[1]); });
    std::reverse(b.begin(), b.end());
    EXPECT_EQ(result[1]->vertices, b);
}

// A size of -1 maps (x, y) to (-x, -y). B starts at 59000 and extends to the right, so after the
// turn its right edge is at -59000. Its lowest table y of 20000 becomes the top at -20000.
TEST(TextRender, NegativeSizeTurnsHalfway) {
    auto result = render("AB", -1);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[1]->bounds().max[0], -59000);
    EXPECT_EQ(result[1]->bounds().max[1], -20000);
}

TEST(TextRender, ResultsAreCopies) {
    auto result = render("A");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_NE(result[0].get(), &table_polygon(0, 'A'));
    // Clearing the result must not reach the typeface table, which the other tests read too.
    result[0]->vertices.clear();
    EXPECT_FALSE(table_polygon(0, 'A').vertices.empty());
}

// At size 1e15 a table coordinate of 10000 would already become 1e19, past the 64-bit limit of
// about 9.2e18. In all three cases nothing is returned, not even a first glyph.
TEST(TextRender, RefusedTransformsReportErrors) {
    struct Case {
        double size, rotation;
        const char* message;
    } cases[] = {
        {std::nan(""), 0, "Polygon transformation requires finite rotation and scaling."},
        {1, std::numeric_limits<double>::infinity(), "Polygon transformation requires finite rotation and scaling."},
        {1e15, 0, "Polygon transformation moves coordinates beyond the integer range."},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        auto result = render_text(face(1), "AB", v(0, 0), false, c.rotation, c.size, errors);
        EXPECT_TRUE(result.empty());
        EXPECT_EQ(errors.level, ErrorHandler::error_level);
        EXPECT_EQ(errors.message, c.message);
    }
    // A pen that walks off the coordinate range stops the text with an error, without overflow.
    ErrorHandler errors;
    // The origin leaves 1000000 units before the limit, enough for some of the forty glyphs but
    // not all. Unlike the refused transforms above, the glyphs placed before the error are kept.
    auto result = render_text(face(0), std::string(40, 'W'), v(std::numeric_limits<int64_t>::max() - 1000000, 0),
                              false, 0, 1, errors);
    EXPECT_EQ(errors.message, "Polygon transformation moves coordinates beyond the integer range.");
    EXPECT_FALSE(result.empty());
    EXPECT_LT(result.size(), 40u);
}

}  // namespace
}  // namespace tessel::test_text_render
