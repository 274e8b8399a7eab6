// SVG layer styles and hatch patterns of technologies, the basic technology's among them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "layout/basic_technology.hpp"
#include "layout/layer_spec.hpp"
#include "layout/svg_document.hpp"
#include "layout/technology.hpp"
#include "layout/technology_svg.hpp"

namespace tessel::test_technology_svg {
namespace {

// The view box adds a margin of 5% of the longer side all around, 0.5 here, so its height is 11.
// The lengths expected below at scale 1 derive from that 11: a tile is 5% of it (0.55) or 3%
// (0.33), and a line is 0.5% wide (0.055).
const Box2d ten_square{{{0, 0}}, {{10, 10}}};

// Copies each specification into an object of its own, as the elements of an initializer list are
// const. A repeated name would replace the earlier entry, so tests that want one layer twice must
// use two names.
Technology with_layers(std::initializer_list<std::pair<const char*, LayerSpec>> layers) {
    Technology t;
    for (const auto& [name, spec] : layers) t.layers[name] = std::make_shared<LayerSpec>(spec);
    return t;
}

// Leaves the description empty, as the expected SVG text does not contain it.
LayerSpec spec(Layer layer, Color color, LayerPattern pattern) { return LayerSpec(layer, "", color, pattern); }

// Counts overlapping matches, because the search resumes one character after the last hit: "aa"
// occurs twice in "aaa". The tests pass tag openings and identifiers, which cannot overlap
// themselves.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Two lowercase hex digits per channel, padded with a zero: 109 = 6 * 16 + 13 gives 6d and 10
// gives 0a. The fourth channel, alpha, is left out and appears in the styles as fill-opacity.
TEST(TechnologySvg, ColorText) {
    EXPECT_EQ(svg_color_text({109, 181, 221, 24}), "#6db5dd");
    EXPECT_EQ(svg_color_text({0, 10, 255, 0}), "#000aff");
}

// Covers the three forms of fill: solid uses the colour itself, hollow uses none and has no
// opacity, and a hatch refers to its pattern by the identifier pat-layer_ plus layer numbers.
// Alpha 0 and 255 map to 0.000 and 1.000 for hatches, but alpha 24 gives 0.492, well above the 24
// / 255 = 0.094 of a solid fill. The whole text is compared, so rule order and number format count
// as well.
TEST(TechnologySvg, StyleRules) {
    const Technology t = with_layers({{"A", spec({2, 0}, {109, 181, 221, 24}, LayerPattern::slash)},
                                      {"B", spec({7, 3}, {10, 20, 30, 255}, LayerPattern::solid)},
                                      {"C", spec({8, 0}, {1, 2, 3, 0}, LayerPattern::hollow)},
                                      {"D", spec({9, 1}, {4, 5, 6, 0}, LayerPattern::dots)},
                                      {"E", spec({9, 2}, {4, 5, 6, 255}, LayerPattern::plus)}});
    EXPECT_EQ(svg_layer_styles(t, false),
              ".layer_2_0{stroke:#6db5dd;fill:url(#pat-layer_2_0);fill-opacity:0.492;}.label_2_0{fill:#6db5dd;}"
              ".layer_7_3{stroke:#0a141e;fill:#0a141e;fill-opacity:1.000;}.label_7_3{fill:#0a141e;}"
              ".layer_8_0{stroke:#010203;fill:none;}.label_8_0{fill:#010203;}"
              ".layer_9_1{stroke:#040506;fill:url(#pat-layer_9_1);fill-opacity:0.000;}.label_9_1{fill:#040506;}"
              ".layer_9_2{stroke:#040506;fill:url(#pat-layer_9_2);fill-opacity:1.000;}.label_9_2{fill:#040506;}");
    EXPECT_EQ(svg_layer_styles(Technology(), false), "");
}

TEST(TechnologySvg, LightPageDarkensStrokesAndLabels) {
    const Color bright{250, 240, 100, 24};
    const Technology t = with_layers({{"A", spec({1, 0}, bright, LayerPattern::solid)}});
    const std::string dark = svg_color_text(darken_color(bright));
    // Guards the test itself: if darkening left this colour alone, the expectations below could
    // not tell a light page from a dark one. Only strokes and labels change; the fill stays
    // #faf064.
    ASSERT_NE(dark, svg_color_text(bright));
    EXPECT_EQ(svg_layer_styles(t, true), ".layer_1_0{stroke:" + dark + ";fill:#faf064;fill-opacity:0.094;}.label_1_0{fill:" +
                                             dark + ";}");
    // In a hatch the drawn lines carry the colour, so they must follow the same page rule as the
    // outlines.
    const Technology hatched = with_layers({{"A", spec({1, 0}, bright, LayerPattern::vertical)}});
    EXPECT_NE(svg_layer_patterns(hatched, ten_square, true, 1).find("stroke:" + dark + ";"), std::string::npos);
    EXPECT_NE(svg_layer_patterns(hatched, ten_square, false, 1).find("stroke:#faf064;"), std::string::npos);
}

// The tile is shifted by fractions that depend on the layer number, so that hatches of different
// layers do not coincide. For layer 2, (7 * 2) mod 17 = 14 gives 14 / 17 * 0.55 = 0.452941, and
// (11 * 2) mod 19 = 3 gives 3 / 19 * 0.55 = 0.086842. Beside the diagonal, two more lines pass
// through the corners (0, 0.55) and (0.55, 0), so that the stroke keeps its full width where tiles
// meet.
TEST(TechnologySvg, PatternWorkedValues) {
    const Technology t = with_layers({{"A", spec({2, 0}, {109, 181, 221, 24}, LayerPattern::slash)}});
    EXPECT_EQ(svg_layer_patterns(t, ten_square, false, 1),
              "<pattern id=\"pat-layer_2_0\" patternUnits=\"userSpaceOnUse\" width=\"0.550000\" height=\"0.550000\" "
              "patternTransform=\"translate(0.452941,0.086842)\">"
              "<line x1=\"0\" y1=\"0\" x2=\"0.550000\" y2=\"0.550000\" style=\"stroke:#6db5dd;stroke-width:0.055000\" />"
              "<line x1=\"-0.275000\" y1=\"0.275000\" x2=\"0.275000\" y2=\"0.825000\" "
              "style=\"stroke:#6db5dd;stroke-width:0.055000\" />"
              "<line x1=\"0.275000\" y1=\"-0.275000\" x2=\"0.825000\" y2=\"0.275000\" "
              "style=\"stroke:#6db5dd;stroke-width:0.055000\" />"
              "</pattern>");
}

TEST(TechnologySvg, PatternElementsByKind) {
    // Expected number of elements in one tile and the tile's side length, held as text because it
    // is searched for in the output.
    struct Case {
        LayerPattern pattern;
        std::size_t lines;
        std::size_t circles;
        const char* size;  // tile size for a 10 µm square at scale 1: 3 or 5 hundredths of 11 µm
    };
    // A double or dense variant keeps the elements of its plain pattern and only shrinks the tile
    // from 0.55 to 0.33. A cross has the 3 + 3 lines of both diagonals, a plus the 1 + 1 of
    // vertical and horizontal.
    const Case cases[] = {
        {LayerPattern::backslash, 3, 0, "0.550000"},  {LayerPattern::double_backslash, 3, 0, "0.330000"},
        {LayerPattern::slash, 3, 0, "0.550000"},      {LayerPattern::double_slash, 3, 0, "0.330000"},
        {LayerPattern::vertical, 1, 0, "0.550000"},   {LayerPattern::double_vertical, 1, 0, "0.330000"},
        {LayerPattern::horizontal, 1, 0, "0.550000"}, {LayerPattern::double_horizontal, 1, 0, "0.330000"},
        {LayerPattern::cross, 6, 0, "0.550000"},      {LayerPattern::double_cross, 6, 0, "0.330000"},
        {LayerPattern::plus, 2, 0, "0.550000"},       {LayerPattern::double_plus, 2, 0, "0.330000"},
        {LayerPattern::dots, 0, 1, "0.550000"},       {LayerPattern::dense_dots, 0, 1, "0.330000"},
    };
    for (const Case& c : cases) {
        // Adds the pattern's name to failure messages, which would otherwise not tell which row
        // failed.
        SCOPED_TRACE(std::string(layer_pattern_name(c.pattern)));
        const Technology t = with_layers({{"A", spec({0, 0}, {1, 2, 3, 4}, c.pattern)}});
        const std::string text = svg_layer_patterns(t, ten_square, false, 1);
        EXPECT_EQ(count(text, "<line "), c.lines);
        EXPECT_EQ(count(text, "<circle "), c.circles);
        EXPECT_EQ(count(text, "<pattern "), 1u);
        EXPECT_NE(text.find(std::string("width=\"") + c.size + "\" height=\"" + c.size + "\""), std::string::npos);
        // Layer (0, 0) is not offset.
        EXPECT_NE(text.find("translate(0.000000,0.000000)"), std::string::npos);
    }
    // The dot sits at the centre of the tile, 0.55 / 2 = 0.275. It is drawn fully opaque although
    // the layer's alpha is 4, since the style rule of the layer applies the opacity.
    const Technology dots = with_layers({{"A", spec({0, 0}, {1, 2, 3, 4}, LayerPattern::dots)}});
    EXPECT_NE(svg_layer_patterns(dots, ten_square, false, 1)
                  .find("<circle cx=\"0.275000\" cy=\"0.275000\" r=\"0.055000\" "
                        "style=\"stroke:none;fill:#010203;fill-opacity:1.0\" />"),
              std::string::npos);
    // The cross is the slash's lines followed by the backslash's.
    const Technology cross = with_layers({{"A", spec({0, 0}, {1, 2, 3, 4}, LayerPattern::cross)}});
    const Technology slash = with_layers({{"A", spec({0, 0}, {1, 2, 3, 4}, LayerPattern::slash)}});
    const Technology backslash = with_layers({{"A", spec({0, 0}, {1, 2, 3, 4}, LayerPattern::backslash)}});
    // Cuts off the opening tag, up to the first '>', and the closing tag. In "<pattern
    // x>AB</pattern>" the '>' is at 10 and the size is 23, so 23 - 10 - 1 - 10 = 2 characters
    // remain, "AB". The text must hold exactly one pattern; with two, the inner tags would be
    // kept.
    auto elements = [](const std::string& text) {
        return text.substr(text.find('>') + 1, text.size() - text.find('>') - 1 - std::string("</pattern>").size());
    };
    EXPECT_EQ(elements(svg_layer_patterns(cross, ten_square, false, 1)),
              elements(svg_layer_patterns(slash, ten_square, false, 1)) +
                  elements(svg_layer_patterns(backslash, ten_square, false, 1)));
}

TEST(TechnologySvg, PatternSizeAndOffsets) {
    const Technology t = with_layers({{"A", spec({17, 0}, {1, 2, 3, 4}, LayerPattern::vertical)},
                                      {"B", spec({0, 0}, {1, 2, 3, 4}, LayerPattern::solid)},
                                      {"C", spec({0, 1}, {1, 2, 3, 4}, LayerPattern::hollow)}});
    const std::string text = svg_layer_patterns(t, ten_square, false, 1);
    // Only the hatched layer; (7 × 17) mod 17 = 0 and (11 × 17) mod 19 = 16.
    EXPECT_EQ(count(text, "<pattern "), 1u);
    EXPECT_NE(text.find("translate(0.000000," + svg_number(16.0 / 19 * 0.55) + ")"), std::string::npos);
    // Doubling the scale halves every length; the size follows the height of the view box.
    const std::string half = svg_layer_patterns(t, ten_square, false, 2);
    // 0.55 / 2 = 0.275 for the tile and 0.055 / 2 = 0.0275 for the line.
    EXPECT_NE(half.find("width=\"0.275000\""), std::string::npos);
    EXPECT_NE(half.find("stroke-width:0.027500"), std::string::npos);
    const Box2d wide{{{0, 0}}, {{100, 10}}};  // margin 5, view box height 20
    // 5% of the height 20 is 1. Taking the width, 100 + 2 * 5 = 110, would give 5.5 instead.
    EXPECT_NE(svg_layer_patterns(t, wide, false, 1).find("width=\"1.000000\""), std::string::npos);
    // A technology without hatched layers has no patterns; two names for one hatched layer give
    // two patterns with the same identifier.
    EXPECT_EQ(svg_layer_patterns(with_layers({{"B", spec({0, 0}, {}, LayerPattern::solid)}}), ten_square, false, 1), "");
    const Technology twice = with_layers({{"X", spec({3, 0}, {1, 2, 3, 4}, LayerPattern::dots)},
                                          {"Y", spec({3, 0}, {1, 2, 3, 4}, LayerPattern::dots)}});
    EXPECT_EQ(count(svg_layer_patterns(twice, ten_square, false, 1), "id=\"pat-layer_3_0\""), 2u);
    EXPECT_EQ(count(svg_layer_styles(twice, false), ".layer_3_0{"), 2u);
}

// Pins the complete styles for default parameters, in the order in which the technology holds its
// layers: 5, 3, 4, 1, 2. Changing a default colour, pattern or layer number, or that order, breaks
// this test.
TEST(TechnologySvg, BasicTechnology) {
    const auto t = make_basic_technology(BasicTechnologyParameters{});
    EXPECT_EQ(svg_layer_styles(*t, false),
              ".layer_5_0{stroke:#b8a18b;fill:url(#pat-layer_5_0);fill-opacity:0.492;}.label_5_0{fill:#b8a18b;}"
              ".layer_3_0{stroke:#8851ad;fill:url(#pat-layer_3_0);fill-opacity:0.492;}.label_3_0{fill:#8851ad;}"
              ".layer_4_0{stroke:#535e59;fill:url(#pat-layer_4_0);fill-opacity:0.492;}.label_4_0{fill:#535e59;}"
              ".layer_1_0{stroke:#9da6a2;fill:url(#pat-layer_1_0);fill-opacity:0.492;}.label_1_0{fill:#9da6a2;}"
              ".layer_2_0{stroke:#6db5dd;fill:url(#pat-layer_2_0);fill-opacity:0.492;}.label_2_0{fill:#6db5dd;}");
    const std::string style = "style=\"stroke:#b8a18b;stroke-width:0.055000\" />";
    // Layer 5 is shifted by (7 * 5) mod 17 = 1, or 0.55 / 17 = 0.032353, and by (11 * 5) mod 19 =
    // 17, or 17 / 19 * 0.55 = 0.492105.
    const std::string metal =
        "<pattern id=\"pat-layer_5_0\" patternUnits=\"userSpaceOnUse\" width=\"0.550000\" height=\"0.550000\" "
        "patternTransform=\"translate(0.032353,0.492105)\">"
        "<line x1=\"0.550000\" y1=\"0\" x2=\"0\" y2=\"0.550000\" " + style +
        "<line x1=\"0.825000\" y1=\"0.275000\" x2=\"0.275000\" y2=\"0.825000\" " + style +
        "<line x1=\"0.275000\" y1=\"-0.275000\" x2=\"-0.275000\" y2=\"0.275000\" " + style + "</pattern>";
    // The offsets scale with the smaller tile: 4 / 17 * 0.33 = 0.077647 and 14 / 19 * 0.33 =
    // 0.243158. The dot's radius does not; it is 0.055 as in the larger tile, which makes this
    // pattern denser.
    const std::string slab =
        "<pattern id=\"pat-layer_3_0\" patternUnits=\"userSpaceOnUse\" width=\"0.330000\" height=\"0.330000\" "
        "patternTransform=\"translate(0.077647,0.243158)\">"
        "<circle cx=\"0.165000\" cy=\"0.165000\" r=\"0.055000\" style=\"stroke:none;fill:#8851ad;fill-opacity:1.0\" />"
        "</pattern>";
    const std::string patterns = svg_layer_patterns(*t, ten_square, false, 1);
    EXPECT_EQ(patterns.find(metal), 0u);
    // The second pattern must start exactly where the first ends, so nothing, not even a line
    // break, may separate them.
    EXPECT_EQ(patterns.find(slab), metal.size());
    EXPECT_EQ(count(patterns, "<pattern "), 5u);
    EXPECT_EQ(count(patterns, "<line "), 3u + 2u + 3u);  // metal, trench (+), core (/)
    EXPECT_EQ(count(patterns, "<circle "), 2u);          // slab and clad dots
}

}  // namespace
}  // namespace tessel::test_technology_svg
