// The built-in typefaces, walked glyph by glyph: character set, widths, vertical metrics, polygon and
// hole counts, ring orientation, edge lengths, corner turns and coordinates, and the glyphs whose
// outlines are fixed exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <string>

#include "layout/typeface.hpp"
#include "polygon_test_support.hpp"

namespace tessel::test_glyph_tables {
namespace {

using namespace polygon_testing;

// Walks both built-in typefaces and compares their outlines with rules and totals written out
// here. The expected_* helpers turn a character into the width, polygon count, hole count and
// vertical extent its glyph must have, and the tests apply them to the stored polygons and rings.
// Typeface 0 has no holes at all, while typeface 1 has them in exactly the characters of this
// string, so the string also decides which glyphs must differ between the two. Coordinates are
// integer grid units with the left edge of a glyph at x = 0.
const std::string holed_glyphs = "#$&0689ABDOPQRabdegopq";

// Indexes by character code without a range check, so c must lie between first_glyph_code and
// last_glyph_code.
const std::vector<Polygon>& glyph(int typeface, char c) {
    return builtin_typefaces()[typeface].glyphs[static_cast<std::size_t>(c - first_glyph_code)];
}

// Searches the lists for the character, for example 'n' under 35000. A character missing from them
// yields -1, which cannot equal the right edge of a glyph that starts at 0, so the omission shows
// up as a failure.
int64_t expected_width(char c) {
    static const std::map<int64_t, std::string> widths = {
        {10000, "!',.:;`i|"},  {20000, "[]jl"},   {25000, "(){}"},
        {30000, "\"/1I\\ft"},  {35000, "Jnuvy"},  {40000, "%4<>EFLabcdeghkopqrsxz"},
        {42500, "D"},          {45000, "02356789ABCGHKOPRSUVXY"},
        {47500, "?"},          {50000, "$*+-=NQTZ^_mw~"},
        {52500, "&"},          {55000, "@"},       {60000, "MW"},
        {65000, "#"},
    };
    for (const auto& [width, chars] : widths)
        if (chars.find(c) != std::string::npos) return width;
    return -1;
}

// These counts agree with the totals test: 94 glyphs, plus 2 extra pieces for '%', plus 1 for each
// of the 8 two-part characters, make 104. The '0' of typeface 0 comes in two pieces and brings
// that typeface to 105.
std::size_t expected_polygons(int typeface, char c) {
    if (c == '%') return 3;
    if (std::string("!\":;=?ij").find(c) != std::string::npos) return 2;
    if (c == '0' && typeface == 0) return 2;
    return 1;
}

// In typeface 1 the 22 characters of holed_glyphs have one hole each, and four of them a second
// one: 22 + 4 = 26, the total expected below.
std::size_t expected_holes(int typeface, char c) {
    if (typeface == 0 || holed_glyphs.find(c) == std::string::npos) return 0;
    return std::string("$&8B").find(c) != std::string::npos ? 2 : 1;
}

// Lowest point of the glyph, or -1 where only "not below the baseline" is required.
int64_t expected_bottom(char c) {
    if (std::string("gjpq").find(c) != std::string::npos) return 0;
    // Must come before the alphanumeric test, because 'Q' and 'y' are letters that reach below the
    // baseline and would otherwise get 20000.
    if (std::string("$(),/;Q[\\]y{|}").find(c) != std::string::npos) return 10000;
    // The cast matters because std::isalnum is undefined for negative values, which a signed char
    // can hold.
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_') return 20000;
    return -1;
}

// Highest point, or -1 where only "not above the cap height" is required.
int64_t expected_top(char c) {
    if (std::string("$()/[\\]`{|}").find(c) != std::string::npos) return 95000;
    if (c == '"' || c == '\'') return 90000;
    // Lower-case letters outside the list fall through to -1, so they are held just to the upper
    // bound.
    if (std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
        std::string("bdfhkl").find(c) != std::string::npos)
        return 85000;
    return -1;
}

// Takes the angle between edges a→b and b→c from their cross and dot products, so edge lengths
// cancel out. For (0,0), (10,0), (10,10) the cross product is 100 and the dot product 0, which
// gives 90. The absolute value drops the direction of the turn.
double turn_degrees(const Vector2i& a, const Vector2i& b, const Vector2i& c) {
    const double ux = double(b[0] - a[0]), uy = double(b[1] - a[1]);
    const double vx = double(c[0] - b[0]), vy = double(c[1] - b[1]);
    return std::fabs(std::atan2(ux * vy - uy * vx, ux * vx + uy * vy)) * 180.0 / std::numbers::pi;
}

TEST(GlyphTables, RecordsAndTotals) {
    struct Totals {
        std::size_t polygons, holes, vertices;
    } expected[] = {{105, 0, 1389}, {104, 26, 1314}};
    for (int t = 0; t < 2; ++t) {
        const Typeface& typeface = builtin_typefaces()[t];
        EXPECT_EQ(typeface.letter_spacing, 14000);
        EXPECT_EQ(typeface.line_spacing, 110000);
        ASSERT_EQ(typeface.glyphs.size(), 94u);
        Totals totals{0, 0, 0};
        // Starts inside out, so the first box replaces both corners.
        Box2i span{{{INT64_MAX, INT64_MAX}}, {{INT64_MIN, INT64_MIN}}};
        for (const auto& polygons : typeface.glyphs) {
            totals.polygons += polygons.size();
            for (const Polygon& p : polygons) {
                totals.holes += p.holes.size();
                totals.vertices += p.vertices.size();
                // Vertices of holes count towards the total as well as those of the outer ring.
                for (const Ring& h : p.holes) totals.vertices += h.size();
                const Box2i b = p.bounds();
                for (int a = 0; a < 2; ++a) {
                    span.min[a] = std::min(span.min[a], b.min[a]);
                    span.max[a] = std::max(span.max[a], b.max[a]);
                }
            }
        }
        EXPECT_EQ(totals.polygons, expected[t].polygons) << "typeface " << t;
        EXPECT_EQ(totals.holes, expected[t].holes) << "typeface " << t;
        EXPECT_EQ(totals.vertices, expected[t].vertices) << "typeface " << t;
        // The union over the whole typeface: 0 is the depth of 'g', 'j', 'p' and 'q', 65000 the
        // width of '#', and 95000 the height of characters such as the brackets.
        EXPECT_EQ(span.min, v(0, 0));
        EXPECT_EQ(span.max, v(65000, 95000));
    }
}

TEST(GlyphTables, EveryGlyphKeepsTheRules) {
    for (int t = 0; t < 2; ++t) {
        for (int code = first_glyph_code; code <= last_glyph_code; ++code) {
            const char c = static_cast<char>(code);
            SCOPED_TRACE(std::string("typeface ") + std::to_string(t) + ", glyph '" + c + "'");
            const auto& polygons = glyph(t, c);
            ASSERT_EQ(polygons.size(), expected_polygons(t, c));
            std::size_t holes = 0;
            int64_t min_x = INT64_MAX, max_x = INT64_MIN, min_y = INT64_MAX, max_y = INT64_MIN;
            for (const Polygon& p : polygons) {
                holes += p.holes.size();
                // Outer rings run counter-clockwise and enclose some area; holes run the other way
                // and have a negative one.
                EXPECT_FALSE(exact_polygon_area(p.vertices).negative);
                EXPECT_NE(exact_polygon_area(p.vertices), Area());
                for (const Ring& h : p.holes) EXPECT_TRUE(exact_polygon_area(h).negative);
                // A sound polygon: the boolean engine keeps it whole with all its holes.
                Polygon normalised = p;
                // Works on a copy, since normalising may rewrite the rings that are measured
                // below.
                EXPECT_TRUE(normalised.normalize());
                EXPECT_EQ(normalised.holes.size(), p.holes.size());
                std::vector<const Ring*> rings{&p.vertices};
                for (const Ring& h : p.holes) rings.push_back(&h);
                for (const Ring* ring : rings) {
                    const std::size_t n = ring->size();
                    ASSERT_GE(n, 4u);
                    // Rings are stored open: the closing edge is implied, and a repeated first
                    // vertex would add an edge of length 0.
                    EXPECT_NE(ring->front(), ring->back());
                    for (std::size_t i = 0; i < n; ++i) {
                        // Adding n before subtracting keeps the unsigned index from wrapping at i
                        // = 0, where the previous vertex is the last one.
                        const Vector2i& a = (*ring)[(i + n - 1) % n];
                        const Vector2i& b = (*ring)[i];
                        const Vector2i& d = (*ring)[(i + 1) % n];
                        // Stored multiples of 250 snapped to the grid of 100.
                        for (int axis = 0; axis < 2; ++axis) {
                            // A multiple of 250 is either a multiple of 500, with remainder 0, or
                            // halfway between two, like 6250, which snaps to 6300 and leaves 300.
                            const int64_t r = b[axis] % 500;
                            EXPECT_TRUE(r == 0 || r == 300) << b[axis];
                        }
                        EXPECT_GE(std::hypot(double(b[0] - a[0]), double(b[1] - a[1])), 2500.0);
                        // Slightly more than 90 is allowed because snapping tilts diagonal edges.
                        // At (0, 52500) of the caret, the edges (-25000, -25000) and (6300, -6200)
                        // turn by about 90.46 degrees.
                        EXPECT_LE(turn_degrees(a, b, d), 90.9) << "at (" << b[0] << ", " << b[1] << ")";
                    }
                    for (const Vector2i& q : *ring) {
                        min_x = std::min(min_x, q[0]);
                        max_x = std::max(max_x, q[0]);
                        min_y = std::min(min_y, q[1]);
                        max_y = std::max(max_y, q[1]);
                    }
                }
            }
            EXPECT_EQ(holes, expected_holes(t, c));
            EXPECT_EQ(min_x, 0);
            EXPECT_EQ(max_x, expected_width(c));
            if (expected_bottom(c) >= 0) EXPECT_EQ(min_y, expected_bottom(c));
            else EXPECT_GE(min_y, 20000);
            if (expected_top(c) >= 0) EXPECT_EQ(max_y, expected_top(c));
            else EXPECT_LE(max_y, 85000);
        }
    }
}

TEST(GlyphTables, TypefacesDifferOnlyInGlyphsWithCounters) {
    for (int code = first_glyph_code; code <= last_glyph_code; ++code) {
        const char c = static_cast<char>(code);
        const auto& a = glyph(0, c);
        const auto& b = glyph(1, c);
        bool same = a.size() == b.size();
        // Testing same first ends the loop at a mismatch and skips it when the counts differ, so b
        // is never indexed past its end.
        for (std::size_t i = 0; same && i < a.size(); ++i)
            same = a[i].vertices == b[i].vertices && a[i].holes == b[i].holes;
        // Works both ways: glyphs outside the list must be identical, and those in it must really
        // differ.
        EXPECT_EQ(same, holed_glyphs.find(c) == std::string::npos) << c;
    }
}

TEST(GlyphTables, FixedOutlines) {
    const Ring full_stop{v(0, 30000), v(0, 20000), v(10000, 20000), v(10000, 30000)};
    const Ring hyphen{v(0, 55000), v(0, 45000), v(50000, 45000), v(50000, 55000)};
    const Ring capital_i{v(30000, 20000), v(30000, 30000), v(20000, 30000), v(20000, 75000),
                         v(30000, 75000), v(30000, 85000), v(0, 85000),     v(0, 75000),
                         v(10000, 75000), v(10000, 30000), v(0, 30000),     v(0, 20000)};
    const Ring caret{v(6300, 46300), v(25000, 65000), v(43800, 46300), v(50000, 52500), v(25000, 77500), v(0, 52500)};
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(glyph(t, '.')[0].vertices, full_stop);
        EXPECT_EQ(glyph(t, '-')[0].vertices, hyphen);
        EXPECT_EQ(glyph(t, 'I')[0].vertices, capital_i);
        EXPECT_EQ(glyph(t, '^')[0].vertices, caret);
    }
    // One ring of 18 vertices. A slit from x = 17500 to 27500 at the bottom joins the counter to
    // the outside, so the letter needs no hole; typeface 1 closes the slit and stores the counter
    // as a hole.
    const Ring open_o{v(27500, 20000), v(32500, 20000), v(45000, 32500), v(45000, 72500), v(32500, 85000),
                      v(12500, 85000), v(0, 72500),     v(0, 32500),     v(12500, 20000), v(17500, 20000),
                      v(17500, 30000), v(10000, 37500), v(10000, 67500), v(17500, 75000), v(27500, 75000),
                      v(35000, 67500), v(35000, 37500), v(27500, 30000)};
    EXPECT_EQ(glyph(0, 'O')[0].vertices, open_o);
    EXPECT_TRUE(glyph(0, 'O')[0].holes.empty());
    const Ring outer_o{v(32500, 85000), v(12500, 85000), v(0, 72500),     v(0, 32500),
                       v(12500, 20000), v(32500, 20000), v(45000, 32500), v(45000, 72500)};
    const Ring counter_o{v(35000, 37500), v(27500, 30000), v(17500, 30000), v(10000, 37500),
                         v(10000, 67500), v(17500, 75000), v(27500, 75000), v(35000, 67500)};
    EXPECT_EQ(glyph(1, 'O')[0].vertices, outer_o);
    EXPECT_EQ(glyph(1, 'O')[0].holes, std::vector<Ring>{counter_o});
}

// The tables keep the grid of 100 even when another grid is in force at their first use (this
// test may be the first user when run alone).
TEST(GlyphTables, SnappedToTheirOwnGrid) {
    ConfigGuard guard;
    // Snapping 6250 and 46250 to a grid of 1000 would give 6000 and 46000, so the values below
    // tell the two grids apart.
    global_config.grid = 1000;
    EXPECT_EQ(glyph(0, '^')[0].vertices[0], v(6300, 46300));
    EXPECT_EQ(glyph(1, '^')[0].vertices[2], v(43800, 46300));
}

}  // namespace
}  // namespace tessel::test_glyph_tables
