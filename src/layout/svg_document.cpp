// SVG document wrapper, view box, number format and outline colours.
#include "layout/svg_document.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "core/units.hpp"

namespace tessel {

// Turns coordinates, rotations and finished element text into the SVG markup of a drawing.
// Computed values go through svg_number, so the file has one number format. Grid coordinates are
// scaled to user units by svg_area and write_svg_point; svg_document then takes an area in those
// units, sizes strokes and symbols from its view box, and wraps the body. The functions keep no
// state between calls.
void write_svg_number(std::ostream& out, double value) { out << svg_number(value); }

std::string svg_number(double value) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.6f", value);
    // snprintf returns the length the whole text needs, without the terminator, so a result equal
    // to the buffer size already means a cut text and the comparison has to be strict.
    if (n > 0 && std::size_t(n) < sizeof buffer) return std::string(buffer, std::size_t(n));
    // Magnitudes beyond 1e57 need the long form.
    std::string text(std::size_t(n > 0 ? n : 0) + 1, '\0');
    // The string has one character more than the text because snprintf also writes a terminator,
    // which pop_back removes. For 1e60, n is 68 (61 digits, the point, six decimals) and the
    // string shrinks from 69 to 68. A negative n ends as an empty text.
    std::snprintf(text.data(), text.size(), "%.6f", value);
    text.pop_back();
    return text;
}

void write_svg_point(std::ostream& out, const Vector2i& point) {
    write_svg_number(out, double(point[0]) * user_length_per_unit);
    out << ',';
    write_svg_number(out, double(point[1]) * user_length_per_unit);
}

Box2d svg_area(const Box2i& bounds) {
    return Box2d{{{double(bounds.min[0]) * user_length_per_unit, double(bounds.min[1]) * user_length_per_unit}},
                 {{double(bounds.max[0]) * user_length_per_unit, double(bounds.max[1]) * user_length_per_unit}}};
}

void write_svg_rotation(std::ostream& out, double cx, double cy, double rotation) {
    // SVG applies a transform list from right to left: the last translate brings the centre to the
    // origin, the rotation turns about it, and the first translate moves it back.
    out << " transform=\"translate(" << svg_number(cx) << ' ' << svg_number(cy) << ") rotate(" << svg_number(rotation)
        << ") translate(" << svg_number(-cx) << ' ' << svg_number(-cy) << ")\"";
}

Box2d svg_view_box(const Box2d& area) {
    const double w = area.max[0] - area.min[0];
    const double h = area.max[1] - area.min[1];
    const double m = 0.05 * std::max(w, h);
    // The second corner holds a width and height, not a position. For an area from (0, 0) to (10,
    // 4) the margin is 0.5 and the result is (-0.5, -4.5) with size 11 by 5.
    return Box2d{{{area.min[0] - m, -area.max[1] - m}}, {{w + 2 * m, h + 2 * m}}};
}

std::string svg_document(std::string_view body, const Box2d& area, std::string_view style, std::string_view defs,
                         double scale) {
    const Box2d box = svg_view_box(area);
    // One hundredth of the view box height at scale 1. As the image is 10 × scale rem high, u
    // shows as 0.1 rem at full height whatever the area or scale, which keeps line widths and
    // symbols visually constant.
    const double u = 0.01 * box.max[1] / scale;
    std::ostringstream out;
    auto num = [&](double value) { write_svg_number(out, value); };
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" height=\"";
    num(10 * scale);
    out << "rem\" viewBox=\"";
    num(box.min[0]);
    out << ' ';
    num(box.min[1]);
    out << ' ';
    num(box.max[0]);
    out << ' ';
    num(box.max[1]);
    out << "\"><style>path{fill:#535e59;fill-opacity:0.094;stroke:#535e59;stroke-width:";
    num(u);
    out << ";}rect{fill:#535e59;fill-opacity:0.094;stroke:#535e59;stroke-width:";
    num(u);
    out << ";}circle{fill:#535e59;fill-opacity:0.094;stroke:#535e59;stroke-width:";
    num(u);
    out << ";}ellipse{fill:#535e59;fill-opacity:0.094;stroke:#535e59;stroke-width:";
    num(u);
    out << ";}.reference{fill:none;stroke:#221f20;stroke-width:";
    num(0.7 * u);
    // The label rule mirrors y a second time, cancelling the flip of the body group; without it
    // the text would appear upside down.
    out << ";}.label{transform:scale(1,-1);fill:#221f20;font-weight:bold;font-size:";
    num(8 * u);
    out << "px;}.terminal{fill:none;stroke:#805080;stroke-width:";
    num(u);
    out << ";}.dashed{stroke-dasharray:";
    num(5 * u);
    out << ',';
    num(3 * u);
    out << ";}.port{fill:none;stroke:#805080;stroke-width:";
    num(2 * u);
    out << ";}.virtual-connection{fill:none;stroke:#907090;stroke-width:";
    num(1.5 * u);
    // Caller rules come last so that they win over built-in rules of equal specificity.
    out << ";}" << style;
    out << "</style><defs><path id=\"port-symbol\" class=\"port\" d=\"M 0,";
    num(-4 * u);
    out << " L ";
    num(6 * u);
    out << ",0 0,";
    num(4 * u);
    out << "\" /><path id=\"ref-port-symbol\" class=\"port\" style=\"stroke-opacity:0.33;\" d=\"M 0,";
    num(-3 * u);
    out << " C ";
    num(4 * u);
    out << ',';
    num(-3 * u);
    out << ' ';
    num(4 * u);
    out << ',';
    num(3 * u);
    out << " 0,";
    num(3 * u);
    out << "\" /><circle id=\"port-bend-symbol\" style=\"stroke-width:0;stroke:none;fill:#805080;fill-opacity:1;\" "
           "cx=\"0\" cy=\"0\" r=\"";
    num(1.8 * u);
    out << "\" /><circle id=\"connection-symbol\" style=\"stroke-width:0;stroke:none;fill:#907090;fill-opacity:1;\" "
           "cx=\"0\" cy=\"0\" r=\"";
    num(2.1 * u);
    out << "\" />" << defs;
    out << "</defs><g transform=\"scale(1 -1)\">" << body << "</g></svg>";
    return out.str();
}

Color darken_color(const Color& color) {
    const double r = color[0] / 255.0;
    const double g = color[1] / 255.0;
    const double b = color[2] / 255.0;
    // Maps luminance 0.5 to 0 and 0.9 to 1. White gives 1.25, so the factor is 0.45 and each
    // channel becomes 115.
    const double d = (0.299 * r + 0.587 * g + 0.114 * b - 0.5) / 0.4;
    double f = 1.0;
    if (d >= 1.0) {
        f = 1.0 - 0.55;
    } else if (d > 0.0) {
        // The cubic runs from 0 to 1 with zero slope at both ends, so the factor joins 1 and 0.45
        // without a step.
        f = 1.0 - 0.55 * d * d * (3.0 - 2.0 * d);
    }
    auto channel = [f](double c) { return static_cast<uint8_t>(static_cast<int64_t>(std::round(c * f * 255.0)) & 0xFF); };
    return Color{channel(r), channel(g), channel(b), color[3]};
}

}  // namespace tessel
