// Text forms and SVG element of 3D ports.
#include <cmath>
#include <numbers>
#include <sstream>

#include "layout/port3d.hpp"
#include "layout/port_label_svg.hpp"
#include "layout/port_mode.hpp"
#include "layout/svg_document.hpp"
#include "core/units.hpp"
#include "core/vector_text.hpp"

namespace tessel {

// Builds the readable text and the SVG drawing of a 3D port. Both methods start from the grid-unit
// centre and convert it to user units, the text in three dimensions and the drawing in x and y
// alone. A null mode drops the type name and leaves the last repr field empty.
std::string Port3D::to_string(bool repr) const {
    std::ostringstream out;
    if (mode && mode->kind() == PortModeKind::Gaussian) out << "GaussianPort";
    if (mode && mode->kind() == PortModeKind::Fiber) out << "FiberPort";
    const Vector3d position{{double(center[0]) * user_length_per_unit, double(center[1]) * user_length_per_unit,
                             double(center[2]) * user_length_per_unit}};
    if (!repr) {
        out << " at ";
        print_vector3(out, position);
        return std::move(out).str();
    }
    out << '(';
    print_vector3(out, position);
    out << ", ";
    print_vector3(out, input_vector);
    out << ", " << (mode ? mode->to_string() : std::string()) << ')';
    return std::move(out).str();
}

std::string Port3D::to_svg(bool fragment, const std::string& label, bool port) const {
    const double x = double(center[0]) / units_per_user_length;
    const double y = double(center[1]) / units_per_user_length;
    // An input vector along z has no planar part, so atan2(0, 0) gives angle 0.
    const double angle = std::atan2(input_vector[1], input_vector[0]) * 180.0 / std::numbers::pi;
    std::ostringstream out;
    out << "<g transform=\"translate(" << svg_number(x) << ' ' << svg_number(y) << ") rotate(" << svg_number(angle)
        << ")\">";
    if (!port) {
        out << "<use href=\"#ref-port-symbol\" /></g>";
    } else {
        out << "<use href=\"#port-symbol\" /></g>";
        // Written after the group closes, so the label gets absolute coordinates and stays
        // unrotated; the angle only picks its anchor. Input (0, -1) gives -90, hence anchor row 2.
        if (!label.empty()) write_port_label_svg(out, label, x, y, angle);
    }
    if (fragment) return std::move(out).str();
    return svg_document(out.str(), Box2d{{{x - 1, y - 1}}, {{x + 1, y + 1}}}, "", "", 1.0);
}

}  // namespace tessel
