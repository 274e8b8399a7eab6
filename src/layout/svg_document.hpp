// The SVG document that wraps the elements drawn by structures, labels, ports and components, and
// the number format and colour rule their element writers share.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "core/vector.hpp"
#include "layout/color.hpp"

namespace tessel {

// A number of an SVG text: fixed notation, six decimals ("0.060000").
void write_svg_number(std::ostream& out, double value);
std::string svg_number(double value);
// A point in user units given in grid units: x and y × 1e-5, joined by a comma ("1.000000,0.000000").
void write_svg_point(std::ostream& out, const Vector2i& point);

// The area of a lone structure's document: its integer bounds in user units (× 1e-5).
Box2d svg_area(const Box2i& bounds);
// ` transform="translate(cx cy) rotate(r) translate(-cx -cy)"`: a turn by `rotation` degrees about
// (cx, cy), in user units. A centre coordinate of 0 reads -0.000000 in the second translate.
void write_svg_rotation(std::ostream& out, double cx, double cy, double rotation);

// The view box of an area (user units) as (x, y, width, height) in min and max: a margin of 5 % of
// the larger side on every side, y flipped (the box starts at −max.y).
Box2d svg_view_box(const Box2d& area);

// The whole document around `body` (elements in model coordinates, user units, y up): XML header,
// size (10 × scale rem high) and view box of `area`, the built-in style sheet followed by `style`,
// the port and connection symbols followed by `defs`, and the body inside a group that flips y.
// The texts are inserted as they are. `scale` is 1 for single objects and 2 for components.
std::string svg_document(std::string_view body, const Box2d& area, std::string_view style, std::string_view defs,
                         double scale);

// Outline colour of a fill colour: colours of luminance up to one half stay, brighter ones darken
// smoothly down to 45 %. Alpha is kept.
Color darken_color(const Color& color);

}  // namespace tessel
