// SVG labels of ports.
#include "layout/port_label_svg.hpp"

#include <cmath>

#include "core/global_config.hpp"
#include "layout/svg_document.hpp"
#include "core/text_utils.hpp"

namespace tessel {

namespace {
constexpr const char* anchors[4] = {
    "text-anchor=\"start\" dominant-baseline=\"text-after-edge\"",
    "text-anchor=\"end\" dominant-baseline=\"text-after-edge\"",
    "text-anchor=\"end\" dominant-baseline=\"text-before-edge\"",
    "text-anchor=\"start\" dominant-baseline=\"text-before-edge\"",
};
}  // namespace

int port_label_quadrant(double angle) {
    if (!std::isfinite(angle)) return 0;
    // The truncated quarter count modulo 4 (sign of the dividend), taken in doubles so that no
    // angle, however large, overflows an integer: both steps are exact.
    const double remainder = std::fmod(std::trunc(angle / 90.0), 4.0);
    return static_cast<int>(remainder) + (angle < 0 ? 3 : 0);
}

void write_port_label_svg(std::ostream& out, std::string_view label, double x, double y, double angle) {
    const double scale = std::fabs(global_config.svg_label_scaling);
    if (scale != 1.0) out << "<g transform=\"scale(" << svg_number(scale) << ")\">";
    out << "<text class=\"label\" " << anchors[port_label_quadrant(angle)] << " x=\"" << svg_number(x) << "\" y=\""
        << svg_number(-y) << "\">";
    write_xml_escaped(label, out);
    out << "</text>";
    if (scale != 1.0) out << "</g>";
}

}  // namespace tessel
