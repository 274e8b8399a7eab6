// The name label that the SVG elements of planar and 3D ports carry.
#pragma once

#include <ostream>
#include <string_view>

namespace tessel {

// The text anchor row of a port facing `angle` degrees: 0 for [0, 90), 1 for [90, 180), 2 for
// [180, 270), 3 for [270, 360), repeating every 360; negative angles take the truncated quarter
// plus 3, so (-90, 0) gives 3 and -90 gives 2. Angles that are not finite give 0.
int port_label_quadrant(double angle);

// `<text class="label" ANCHOR x="X" y="-Y">label</text>` at (x, y) in user units, the label
// XML-escaped, wrapped in a scale group of |config.svg_label_scaling| unless that is exactly 1.
void write_port_label_svg(std::ostream& out, std::string_view label, double x, double y, double angle);

}  // namespace tessel
