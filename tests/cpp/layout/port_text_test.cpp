// Text forms and SVG elements of planar ports: long and short texts, visibility by configuration,
// bend marks, label anchors, scaling, escaping and the whole document.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/global_config.hpp"
#include "layout/port.hpp"
#include "layout/port_label_svg.hpp"
#include "layout/port_spec.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_port_text {
namespace {

using port_fixtures::ConfigGuard;
using port_fixtures::profile;
using port_fixtures::spec_with;

// The index is the row number that port_label_quadrant gives, so the order must follow it: row 1,
// for 90 up to but not including 180 degrees, is "end" with "text-after-edge". Each attribute
// value occurs in two rows and only the pair tells them apart, so a search has to use the whole
// string.
const char* const anchor_rows[4] = {
    R"svg(text-anchor="start" dominant-baseline="text-after-edge")svg",
    R"svg(text-anchor="end" dominant-baseline="text-after-edge")svg",
    R"svg(text-anchor="end" dominant-baseline="text-before-edge")svg",
    R"svg(text-anchor="start" dominant-baseline="text-before-edge")svg",
};

TEST(PortText, LongAndShortForms) {
    auto spec = spec_with(50000, {profile(50000, 0, 2)}, "Strip");
    Port p({{150000, 0}}, 90, 0, spec, false, false);
    // Lengths are written in units of 100000 coordinate steps, so 150000 becomes 1.5, while the
    // angle is printed as given.
    EXPECT_EQ(p.to_string(false), "Port at (1.5, 0) at 90 deg with spec \"Strip\"");
    EXPECT_EQ(p.to_string(true), "Port(center=(1.5, 0), input_direction=90, spec=" + spec->to_string(true) +
                                     ", extended=False, inverted=False, bend_radius=0)");
    // Numbers keep six significant digits: 123456700 / 100000 = 1234.567 is printed as 1234.57.
    // The negative angle is not brought into the range from 0 to 360.
    Port q({{-25000, 123456700}}, -0.25, 250000, spec_with(1, {}, ""), true, true);
    EXPECT_EQ(q.to_string(false), "Port at (-0.25, 1234.57) at -0.25 deg with spec \"\"");
    const std::string repr = q.to_string(true);
    // Cut at the last ", extended", so the text of the spec in front of it takes no part in the
    // comparison.
    EXPECT_EQ(repr.substr(repr.rfind(", extended")), ", extended=True, inverted=True, bend_radius=2.5)");
}

TEST(PortText, LabelQuadrants) {
    struct Case { double angle; int row; };
    // From 0 upward the row is the count of whole quarter turns modulo 4. Negative angles count
    // down from 3 by the quotient truncated toward zero: -89 gives 3 - 0 = 3, -90 gives 3 - 1 = 2.
    // Exact negative multiples of 90 therefore land one row below the equal positive angle, as 270
    // gives 3. Rounding the quotient down instead would change the rows of -90, -180 and -270. NaN
    // and huge angles must still give a valid row.
    const Case cases[] = {
        {0, 0},    {89.9, 0},  {90, 1},    {179, 1},   {180, 2},  {269, 2},   {270, 3},   {359, 3},
        {360, 0},  {450, 1},   {-0.5, 3},  {-89, 3},   {-90, 2},  {-179, 2},  {-180, 1},  {-270, 0},
        {-359, 0}, {1e300, 0}, {std::nan(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(port_label_quadrant(c.angle), c.row);
    }
    // 1e11 degrees: 1111111111 quarters, beyond any 32-bit count but exact in doubles.
    EXPECT_EQ(port_label_quadrant(1e11), int(1111111111 % 4));
}

TEST(PortText, SvgElement) {
    // to_svg reads global_config, which the tests of one process share, so the guard stands before
    // the first write to it.
    ConfigGuard guard;
    global_config.svg_ports = true;
    global_config.svg_port_names = true;
    global_config.svg_label_scaling = 1.0;
    auto spec = spec_with(50000, {});
    Port p({{1000000, 500000}}, 90, 0, spec, true, false);
    // The group moves and turns the symbol, and the width of 50000 becomes a line from -0.25 to
    // 0.25. The label follows the closed group, so it is not turned with the port, and its y is
    // the negated centre: 500000 becomes -5.
    EXPECT_EQ(p.to_svg(true, "P0", true),
              R"svg(<g transform="translate(10.000000 5.000000) rotate(90.000000)">)svg"
              R"svg(<path class="port" d="M 0,-0.250000 V 0.250000" /><use href="#port-symbol" /></g>)svg"
              R"svg(<text class="label" text-anchor="end" dominant-baseline="text-after-edge" x="10.000000" y="-5.000000">P0</text>)svg");

    // Bend marks on the side of the turn.
    const std::string bend_left = R"svg(<g transform="translate(0 0.250000)"><use href="#port-bend-symbol" /></g>)svg";
    const std::string bend_right = R"svg(<g transform="translate(0 -0.250000)"><use href="#port-bend-symbol" /></g>)svg";
    // Only the sign of the radius moves the mark: 9 and -1 both put it half the port width, 0.25,
    // from the centre, on opposite sides.
    EXPECT_NE(Port({{0, 0}}, 0, 9, spec, true, false).to_svg(true, "", true).find(bend_left), std::string::npos);
    EXPECT_NE(Port({{0, 0}}, 0, -1, spec, true, false).to_svg(true, "", true).find(bend_right), std::string::npos);
    EXPECT_EQ(Port({{0, 0}}, 0, 0, spec, true, false).to_svg(true, "", true).find("port-bend-symbol"),
              std::string::npos);

    // An empty label draws no text.
    EXPECT_EQ(p.to_svg(true, "", true).find("<text"), std::string::npos);

    // Label scaling: its magnitude, and no group for 1 or -1.
    global_config.svg_label_scaling = -2.0;
    // The configuration is read on each call, so the port built earlier follows the new factor.
    const std::string scaled = p.to_svg(true, "P", true);
    EXPECT_NE(scaled.find(R"svg(<g transform="scale(2.000000)"><text class="label")svg"), std::string::npos);
    EXPECT_NE(scaled.find(R"svg(x="10.000000" y="-5.000000">P</text></g>)svg"), std::string::npos);
    global_config.svg_label_scaling = -1.0;
    EXPECT_EQ(p.to_svg(true, "P", true).find("scale("), std::string::npos);

    // Escaping: entities for markup characters, tab/line feed/carriage return kept, other controls dropped.
    const std::string escaped = p.to_svg(true, "a&<>\"'\t\n\r\x01z", true);
    // The z directly after the carriage return shows that the control character leaves no
    // replacement behind. In the input, the escape \x01 ends before z because z is not a
    // hexadecimal digit; a letter from a to f there would be read as part of it.
    EXPECT_NE(escaped.find(">a&amp;&lt;&gt;&quot;&apos;\t\n\rz</text>"), std::string::npos);

    // Directions 450 and 90 pick the same anchor; -90 and 270 do not.
    auto anchor_of = [&](double direction) {
        const std::string svg = Port({{0, 0}}, direction, 0, spec, true, false).to_svg(true, "L", true);
        for (int row = 0; row < 4; ++row)
            if (svg.find(anchor_rows[row]) != std::string::npos) return row;
        // Without a label no row matches, and -1 differs from both rows expected by number below.
        return -1;
    };
    EXPECT_EQ(anchor_of(450), anchor_of(90));
    EXPECT_EQ(anchor_of(-90), 2);
    EXPECT_EQ(anchor_of(270), 3);
}

TEST(PortText, VisibilityByConfiguration) {
    ConfigGuard guard;
    auto spec = spec_with(50000, {});
    Port p({{0, 0}}, 0, 0, spec, true, false);
    struct Case { bool ports, names, reference_ports, reference_names; bool own_shown, own_label, ref_shown, ref_label; };
    // Own ports and reference ports each have their own pair of switches. A name needs its port:
    // with names on and ports off, as in the second row for own ports and the fourth for reference
    // ports, nothing is drawn.
    const Case cases[] = {
        {true, true, false, false, true, true, false, false},
        {false, true, true, false, false, false, true, false},
        {true, false, true, true, true, false, true, true},
        {false, false, false, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        global_config.svg_ports = c.ports;
        global_config.svg_port_names = c.names;
        global_config.svg_reference_ports = c.reference_ports;
        global_config.svg_reference_port_names = c.reference_names;
        const std::string own = p.to_svg(true, "N", true);
        const std::string ref = p.to_svg(true, "N", false);
        EXPECT_EQ(!own.empty(), c.own_shown);
        EXPECT_EQ(own.find("<text") != std::string::npos, c.own_label);
        EXPECT_EQ(!ref.empty(), c.ref_shown);
        EXPECT_EQ(ref.find("<text") != std::string::npos, c.ref_label);
        if (c.ref_shown) {
            // The cut after the first closing tag, four characters long, removes the label that
            // the third case adds, so one expected text serves both cases. Unlike an own port, a
            // reference port has no cross-section line in its group.
            EXPECT_EQ(ref.substr(0, ref.find("</g>") + 4),
                      R"svg(<g transform="translate(0.000000 0.000000) rotate(0.000000)"><use href="#ref-port-symbol" /></g>)svg");
        }
    }
}

TEST(PortText, WholeDocument) {
    ConfigGuard guard;
    global_config.svg_ports = true;
    // The width of 200000 is 2 in the drawing. Turned by 90 degrees the line lies along x, from 10
    // - 1 to 10 + 1; a margin of 0.1 on each side gives the start 8.9 and the width 2.2, and turns
    // the zero height into 0.2.
    auto spec = spec_with(200000, {});
    Port p({{1000000, 0}}, 90, 0, spec, true, false);
    const std::string document = p.to_svg(false, "", true);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(document.rfind("<?xml", 0), 0u);
    EXPECT_NE(document.find(p.to_svg(true, "", true)), std::string::npos);
    // The view box spans the cross-section line from (9, 0) to (11, 0), with the wrapper's margin.
    EXPECT_NE(document.find(R"svg(viewBox="8.900000 -0.100000 2.200000 0.200000")svg"), std::string::npos);
    // Hidden ports give no document either.
    global_config.svg_ports = false;
    EXPECT_EQ(p.to_svg(false, "", true), "");
}

}  // namespace
}  // namespace tessel::test_port_text
