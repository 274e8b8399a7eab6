// The two built-in typefaces of `render_text`: glyph polygons for the printable ASCII characters.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "layout/polygon.hpp"

namespace tessel {

// Glyph coordinates are table units: 1/100000 of the text size, so a text of size s turns a table
// coordinate v into v·s grid units.
struct Typeface {
    // Entry i: the polygons of character 33 + i ('!' to '~'), in drawing order.
    std::vector<std::vector<Polygon>> glyphs;
    int64_t letter_spacing = 0;  // gap after every glyph; four of them advance a space
    int64_t line_spacing = 0;    // distance from one line to the next
};

inline constexpr int first_glyph_code = 33;
inline constexpr int last_glyph_code = 126;
inline constexpr int glyph_count = last_glyph_code - first_glyph_code + 1;

// Index 0: counters cut open by gaps, no holes; index 1: the same with holes where a glyph
// encloses a counter. Built on first use and read-only afterwards. The rings are snapped to a grid
// of 100 table units whatever `config.grid` is at that moment, outer rings counter-clockwise and
// holes clockwise.
const std::array<Typeface, 2>& builtin_typefaces();

}  // namespace tessel
