// Text forms and SVG element of planar ports.
#include <cmath>
#include <numbers>
#include <sstream>

#include "core/global_config.hpp"
#include "layout/port.hpp"
#include "layout/port_label_svg.hpp"
#include "layout/port_spec.hpp"
#include "layout/svg_document.hpp"
#include "core/units.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel {

// Writes a port as text and as SVG, with lengths converted from grid units to user units. The SVG
// symbols go into a group moved and turned to the port, so they are drawn as if the port sat at
// the origin facing along x. The label is added after that group closes, and a full document gets
// a view box computed from the specification's width.
std::string Port::to_string(bool repr) const {
    std::ostringstream out;
    const double x = double(center[0]) / units_per_user_length;
    const double y = double(center[1]) / units_per_user_length;
    if (!repr) {
        out << "Port at (" << x << ", " << y << ") at " << input_direction << " deg with spec \"" << spec->description
            << '"';
        return std::move(out).str();
    }
    out << "Port(center=(" << x << ", " << y << "), input_direction=" << input_direction
        << ", spec=" << spec->to_string(true) << ", extended=" << (extended ? "True" : "False")
        << ", inverted=" << (inverted ? "True" : "False")
        << ", bend_radius=" << double(bend_radius) / units_per_user_length << ')';
    return std::move(out).str();
}

std::string Port::to_svg(bool fragment, const std::string& label, bool own_port) const {
    const GlobalConfig& config = global_config;
    // The caller's flag picks which of the two display switches applies. When that switch is off
    // the result is empty, even if a whole document was asked for.
    if (own_port ? !config.svg_ports : !config.svg_reference_ports) return {};
    const double x = double(center[0]) / units_per_user_length;
    const double y = double(center[1]) / units_per_user_length;
    std::ostringstream out;
    out << "<g transform=\"translate(" << svg_number(x) << ' ' << svg_number(y) << ") rotate("
        << svg_number(input_direction) << ")\">";
    bool show_label = false;
    if (own_port) {
        const double h = double(spec->width) / units_per_user_length * 0.5;
        out << "<path class=\"port\" d=\"M 0," << svg_number(-h) << " V " << svg_number(h)
            << "\" /><use href=\"#port-symbol\" />";
        // The sign of the radius chooses the end of the port line that carries the bend symbol;
        // zero draws none.
        if (bend_radius != 0)
            out << "<g transform=\"translate(0 " << svg_number(bend_radius > 0 ? h : -h)
                << ")\"><use href=\"#port-bend-symbol\" /></g>";
        out << "</g>";
        show_label = config.svg_port_names;
    } else {
        out << "<use href=\"#ref-port-symbol\" /></g>";
        show_label = config.svg_reference_port_names;
    }
    if (show_label && !label.empty()) write_port_label_svg(out, label, x, y, input_direction);
    if (fragment) return std::move(out).str();

    // The view box spans the port's cross-section line.
    const double d = input_direction / 180.0 * std::numbers::pi;
    const double w = double(spec->width);
    // Half the port line, at right angles to the input direction. With direction 0 and width 2000
    // it is (0, 1000), so the box has no extent in x and spans 1000 either side of the centre in
    // y.
    const double a = double(round_to_int64_saturating(-std::sin(d) * w / 2));
    const double b = double(round_to_int64_saturating(std::cos(d) * w / 2));
    const double cx = double(center[0]);
    const double cy = double(center[1]);
    const Box2d area{{{std::fmin(cx - a, cx + a) / units_per_user_length, std::fmin(cy - b, cy + b) / units_per_user_length}},
                     {{std::fmax(cx - a, cx + a) / units_per_user_length, std::fmax(cy - b, cy + b) / units_per_user_length}}};
    return svg_document(out.str(), area, "", "", 1.0);
}

}  // namespace tessel
