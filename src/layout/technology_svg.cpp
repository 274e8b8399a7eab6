// SVG layer styles and hatch patterns of a technology.
#include "layout/technology_svg.hpp"

#include <array>
#include <cmath>
#include <cstdio>

#include "layout/layer_spec.hpp"
#include "layout/svg_document.hpp"
#include "layout/technology.hpp"

namespace tessel {

namespace {

// Produces the per-layer CSS rules and the hatch tiles they point to. A hatched layer's rule fills
// with a url naming a pattern id, and svg_layer_patterns defines that id; both build it from this
// suffix ("_1_0" for layer 1, datatype 0), so the two texts have to come from the same technology.
// They also need the same light_page value for outlines and hatch lines to share a colour. Null
// specifications are skipped in both.
std::string layer_suffix(const Layer& layer) {
    std::string suffix = "_";
    suffix += std::to_string(layer.layer);
    suffix += "_";
    suffix += std::to_string(layer.datatype);
    return suffix;
}

std::string fixed3(double value) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.3f", value);
    // A text too long for the buffer falls back to svg_number, which has no length limit but
    // writes six decimals.
    return n > 0 && std::size_t(n) < sizeof buffer ? std::string(buffer, std::size_t(n)) : svg_number(value);
}

std::string stroke_color(const Color& color, bool light_page) {
    return svg_color_text(light_page ? darken_color(color) : color);
}

// A point of a tile, in tiles; a zero coordinate is written as the single character 0.
struct TilePoint {
    double x;
    double y;
};

struct TileLine {
    TilePoint from;
    TilePoint to;
};

// The first line is the diagonal; the other two run parallel through the opposite corners (1, 1)
// and (0, 0). A tile is clipped at its edges, so without them the stroke would have notches where
// tiles meet. The slope reads as a backslash because the drawing's y axis points up.
constexpr std::array<TileLine, 3> backslash_lines = {{{{1, 0}, {0, 1}}, {{1.5, 0.5}, {0.5, 1.5}}, {{0.5, -0.5}, {-0.5, 0.5}}}};
// Mirror image of the set above: here the extra lines pass through the corners (0, 1) and (1, 0).
constexpr std::array<TileLine, 3> slash_lines = {{{{0, 0}, {1, 1}}, {{-0.5, 0.5}, {0.5, 1.5}}, {{0.5, -0.5}, {1.5, 0.5}}}};
// Runs from edge to edge, so neighbouring tiles join into an unbroken line. It lies mid-tile,
// where its stroke is not clipped, and needs no extra lines.
constexpr TileLine vertical_line = {{0.5, 0}, {0.5, 1}};
constexpr TileLine horizontal_line = {{0, 0.5}, {1, 0.5}};

// The exact comparison with zero is sound because the inputs are literal tile fractions, not
// computed values.
std::string coordinate(double tiles, double size) { return tiles == 0 ? std::string("0") : svg_number(tiles * size); }

void write_line(std::string& out, const TileLine& line, double size, const std::string& style) {
    out += "<line x1=\"" + coordinate(line.from.x, size) + "\" y1=\"" + coordinate(line.from.y, size) + "\" x2=\"" +
           coordinate(line.to.x, size) + "\" y2=\"" + coordinate(line.to.y, size) + "\" style=\"" + style + "\" />";
}

// The lines (or the dot) of one pattern in a tile of `size`.
void write_tile(std::string& out, LayerPattern pattern, double size, double width, const std::string& color) {
    const std::string style = "stroke:" + color + ";stroke-width:" + svg_number(width);
    switch (pattern) {
        // The double variants draw the same lines as the plain ones; their higher density comes
        // solely from the smaller size passed in.
        case LayerPattern::backslash:
        case LayerPattern::double_backslash:
            for (const TileLine& line : backslash_lines) write_line(out, line, size, style);
            break;
        case LayerPattern::slash:
        case LayerPattern::double_slash:
            for (const TileLine& line : slash_lines) write_line(out, line, size, style);
            break;
        case LayerPattern::vertical:
        case LayerPattern::double_vertical: write_line(out, vertical_line, size, style); break;
        case LayerPattern::horizontal:
        case LayerPattern::double_horizontal: write_line(out, horizontal_line, size, style); break;
        case LayerPattern::cross:
        case LayerPattern::double_cross:
            for (const TileLine& line : slash_lines) write_line(out, line, size, style);
            for (const TileLine& line : backslash_lines) write_line(out, line, size, style);
            break;
        case LayerPattern::plus:
        case LayerPattern::double_plus:
            write_line(out, vertical_line, size, style);
            write_line(out, horizontal_line, size, style);
            break;
        case LayerPattern::dots:
        case LayerPattern::dense_dots:
            // Here width serves as the radius, so a dot is twice as wide as a hatch line.
            out += "<circle cx=\"" + coordinate(0.5, size) + "\" cy=\"" + coordinate(0.5, size) + "\" r=\"" +
                   svg_number(width) + "\" style=\"stroke:none;fill:" + color + ";fill-opacity:1.0\" />";
            break;
        default: break;
    }
}

bool hatched(LayerPattern pattern) {
    const auto value = static_cast<uint32_t>(pattern);
    // Pattern values 0 and 1 get no tile, nor do values past the known count. A pattern that
    // svg_layer_styles fills through a url has to pass this test, or its url would point at
    // nothing.
    return value >= 2 && value < layer_pattern_count;
}

}  // namespace

std::string svg_color_text(const Color& color) {
    // Exactly enough for the hash sign, six digits and the terminator. Alpha is left out, since
    // the styles write it separately as fill-opacity.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", color[0], color[1], color[2]);
    return buffer;
}

std::string svg_layer_styles(const Technology& technology, bool light_page) {
    std::string out;
    for (const auto& [name, spec] : technology.layers) {
        if (!spec) continue;
        const std::string suffix = layer_suffix(spec->layer);
        const std::string fill = svg_color_text(spec->color);
        // Only the outline darkens on a light page; the fill keeps the layer's own colour.
        const std::string stroke = light_page ? stroke_color(spec->color, true) : fill;
        const double alpha = spec->color[3] / 255.0;
        out += ".layer" + suffix + "{stroke:" + stroke + ";";
        if (spec->pattern == LayerPattern::hollow) {
            out += "fill:none;";
        } else if (spec->pattern == LayerPattern::solid) {
            out += "fill:" + fill + ";fill-opacity:" + fixed3(alpha) + ";";
        } else {
            // Hatch lines cover little of the area, and the power lifts low opacities to keep them
            // visible: an alpha of 51 (0.2) becomes 0.617, while 0 and 1 stay as they are.
            out += "fill:url(#pat-layer" + suffix + ");fill-opacity:" + fixed3(std::pow(alpha, 0.3)) + ";";
        }
        out += "}.label" + suffix + "{fill:" + stroke + ";}";
    }
    return out;
}

std::string svg_layer_patterns(const Technology& technology, const Box2d& bounds, bool light_page, double scale) {
    const double height = svg_view_box(bounds).max[1];
    // The same unit as in svg_document, provided that bounds and scale match those given there;
    // with other values the hatching would no longer be in proportion to the outlines.
    const double unit = 0.01 * height / scale;
    std::string out;
    for (const auto& [name, spec] : technology.layers) {
        if (!spec || !hatched(spec->pattern)) continue;
        // Density is read from the parity of the enumerator: odd values get a tile of 3 units,
        // even ones 5. Reordering the enumeration would therefore change how patterns look.
        const bool dense = static_cast<uint32_t>(spec->pattern) % 2 == 1;
        const double size = (dense ? 3 : 5) * unit;
        const double width = unit / 2;
        const uint32_t layer = spec->layer.layer;
        const uint32_t datatype = spec->layer.datatype;
        // Shifts the tile by a fraction of its size that depends on the layer, so that overlapping
        // layers with one pattern tend not to hide each other's lines. Layer (1, 0) moves by 7/17
        // in x and 11/19 in y. The remainder keeps the shift below one tile, even if the products
        // wrap around.
        const double tx = double((7 * layer + 13 * datatype) % 17) / 17 * size;  // unsigned 32-bit arithmetic
        const double ty = double((11 * layer + 3 * datatype) % 19) / 19 * size;
        out += "<pattern id=\"pat-layer" + layer_suffix(spec->layer) +
               "\" patternUnits=\"userSpaceOnUse\" width=\"" + svg_number(size) + "\" height=\"" + svg_number(size) +
               "\" patternTransform=\"translate(" + svg_number(tx) + "," + svg_number(ty) + ")\">";
        write_tile(out, spec->pattern, size, width, stroke_color(spec->color, light_page));
        out += "</pattern>";
    }
    return out;
}

}  // namespace tessel
