// SVG layer styles and hatch patterns of a technology: one CSS rule pair per layer and one pattern
// per hatched layer, for the style sheet and the definitions of SVG documents.
#pragma once

#include <string>

#include "core/vector.hpp"
#include "layout/color.hpp"

namespace tessel {

class Technology;

// "#rrggbb" in lower-case hexadecimal; the alpha byte is not written.
std::string svg_color_text(const Color& color);

// For each layer in name order: ".layer_L_D{stroke:S;fill...;}.label_L_D{fill:S;}" where the fill
// is the colour with its alpha as opacity (solid), none (hollow) or the layer's pattern with
// opacity (alpha/255)^0.3 (hatched). With `light_page`, strokes and label fills are the darkened
// colour. Numbers with three decimals.
std::string svg_layer_styles(const Technology& technology, bool light_page);

// The <pattern> elements of the hatched layers, in name order, sized for a document of `bounds`
// (user units) drawn at `scale`: the tile follows the view box height, 3 % of it (dense patterns)
// or 5 % divided by the scale, and each layer's tiles are offset by a fraction of the tile fixed by
// its numbers, so that neighbouring layers' hatches do not coincide. Numbers with six decimals.
std::string svg_layer_patterns(const Technology& technology, const Box2d& bounds, bool light_page, double scale);

}  // namespace tessel
