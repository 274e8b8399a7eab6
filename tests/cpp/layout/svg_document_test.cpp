// The SVG document around structure elements: view box and margins, line units by scale, inputs
// placed verbatim, and the outline colour rule.
#include <gtest/gtest.h>

#include <string>

#include "layout/svg_document.hpp"

namespace tessel::test_svg_document {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SvgDocument, ViewBoxAndLineUnits) {
    const Box2d area{{{0, 0}}, {{10, 5}}};
    const std::string one = svg_document("<g/>", area, "", "", 1.0);
    EXPECT_TRUE(contains(one, "height=\"10.000000rem\" viewBox=\"-0.500000 -5.500000 11.000000 6.000000\""));
    EXPECT_TRUE(contains(one, "path{fill:#535e59;fill-opacity:0.094;stroke:#535e59;stroke-width:0.060000;}"));
    EXPECT_TRUE(contains(one, "font-size:0.480000px;"));
    EXPECT_TRUE(contains(one, ".dashed{stroke-dasharray:0.300000,0.180000;}"));
    EXPECT_TRUE(contains(one, "d=\"M 0,-0.240000 L 0.360000,0 0,0.240000\""));
    EXPECT_TRUE(contains(one, "<g transform=\"scale(1 -1)\"><g/></g></svg>"));
    // Empty style and defs: the built-in pieces close directly.
    EXPECT_TRUE(contains(one, "stroke-width:0.090000;}</style>"));
    EXPECT_TRUE(contains(one, "r=\"0.126000\" /></defs>"));

    const std::string two = svg_document("", area, ".x{}", "<path id=\"y\"/>", 2.0);
    EXPECT_TRUE(contains(two, "height=\"20.000000rem\" viewBox=\"-0.500000 -5.500000 11.000000 6.000000\""));
    EXPECT_TRUE(contains(two, "stroke-width:0.030000;"));
    EXPECT_TRUE(contains(two, ";}.x{}</style>"));
    EXPECT_TRUE(contains(two, " /><path id=\"y\"/></defs>"));

    const Box2d point{{{1, 1}}, {{1, 1}}};
    const Box2d box = svg_view_box(point);
    EXPECT_EQ(box.min[0], 1);
    EXPECT_EQ(box.min[1], -1);
    EXPECT_EQ(box.max[0], 0);
    EXPECT_EQ(box.max[1], 0);
    EXPECT_TRUE(contains(svg_document("", point, "", "", 1.0), "stroke-width:0.000000;"));
}

TEST(SvgDocument, NumbersKeepSixDecimals) {
    EXPECT_EQ(svg_number(0.06), "0.060000");
    EXPECT_EQ(svg_number(-1.5), "-1.500000");
    // Past the short buffer: the whole number, still with six decimals.
    const std::string huge = svg_number(1e60);
    EXPECT_GT(huge.size(), 64u);
    EXPECT_EQ(huge.substr(huge.size() - 7), ".000000");
    EXPECT_EQ(huge.substr(0, 3), "999");
}

TEST(SvgDocument, DarkenColor) {
    EXPECT_EQ(darken_color({255, 255, 255, 255}), (Color{115, 115, 115, 255}));
    EXPECT_EQ(darken_color({128, 128, 128, 200}), (Color{128, 128, 128, 200}));
    EXPECT_EQ(darken_color({255, 0, 0, 255}), (Color{255, 0, 0, 255}));
    // Brighter colours darken smoothly and never brighten.
    for (int g = 0; g <= 255; g += 15) {
        const Color out = darken_color({uint8_t(g), uint8_t(g), uint8_t(g), 7});
        EXPECT_LE(out[0], g);
        EXPECT_EQ(out[3], 7);
    }
}

}  // namespace
}  // namespace tessel::test_svg_document
