// Text laid out as polygons from a built-in typeface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/vector.hpp"

namespace tessel {

class Polygon;
struct Typeface;

// One new polygon per glyph polygon drawn, in character order and, within a glyph, table order.
// `text` is taken as bytes; `origin` (grid units) is the table point (0, 0) of the first glyph;
// `size` scales table units to grid units. Tabs, line feeds, vertical tabs, form feeds and carriage
// returns move the pen; other bytes outside 33 to 126 and 32 are skipped with one warning.
// A transform that cannot be carried out (rotation or size not finite, coordinates beyond the
// int64 range) reports an error and returns what was drawn before it.
std::vector<std::shared_ptr<Polygon>> render_text(const Typeface& typeface, const std::string& text,
                                                  const Vector2i& origin, bool x_reflection, double rotation,
                                                  double size, ErrorHandler& errors);

}  // namespace tessel
