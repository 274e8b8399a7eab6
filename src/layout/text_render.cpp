// Lays out text with the glyph polygons of a typeface: a pen moved by glyph advances and control
// bytes, each glyph polygon copied, transformed and placed at the pen.
#include "layout/text_render.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "layout/polygon.hpp"
#include "core/saturating.hpp"
#include "layout/typeface.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel {

namespace {

// Turns a byte string into placed polygons by walking a pen across it. The space and line advances
// are mapped through reflection, rotation and size once, up front; control bytes then move the pen
// by them, and a printable byte draws its glyph at the pen before stepping past it. Pen arithmetic
// saturates instead of overflowing, and a failed transform ends the walk with the polygons drawn
// so far.
constexpr const char* non_printable_warning =
    "Text must be ASCII encoded and contain only printable characters in ranges 9-13 and 33-126.";

Vector2i add(const Vector2i& a, const Vector2i& b) {
    return Vector2i{{saturating_add(a[0], b[0]), saturating_add(a[1], b[1])}};
}

// origin − lines·advance, saturating.
Vector2i line_start(const Vector2i& origin, int64_t lines, const Vector2i& advance) {
    // The 128-bit product of two 64-bit values cannot overflow, so clamping happens just once, on
    // the final sum.
    return Vector2i{{saturate_to_int64(__int128(origin[0]) - __int128(lines) * advance[0]),
                     saturate_to_int64(__int128(origin[1]) - __int128(lines) * advance[1])}};
}

}  // namespace

std::vector<std::shared_ptr<Polygon>> render_text(const Typeface& typeface, const std::string& text,
                                                  const Vector2i& origin, bool x_reflection, double rotation,
                                                  double size, ErrorHandler& errors) {
    std::vector<std::shared_ptr<Polygon>> result;
    // Advances in the text frame, rounded to grid units one by one.
    auto advance = [&](int64_t x, int64_t y) -> std::optional<Vector2i> {
        // With a zero translation the result is a pure displacement that can be added to any pen
        // position.
        auto mapped = transform_point(Vector2i{{x, y}}, 0, 0, x_reflection, rotation, size);
        if (!mapped) {
            if (!std::isfinite(rotation) || !std::isfinite(size))
                errors.error("Polygon transformation requires finite rotation and scaling.");
            else
                errors.error("Polygon transformation moves coordinates beyond the integer range.");
        }
        return mapped;
    };
    const auto space = advance(4 * typeface.letter_spacing, 0);
    if (!space) return result;
    const auto line = advance(0, typeface.line_spacing);
    if (!line) return result;
    // Built from the rounded space, so a tab equals exactly four spaces. With letter spacing 10
    // and size 0.13 a space is 5.2, rounded to 5, and a tab 20, where mapping 160 directly would
    // give 21.
    const Vector2i tab{{saturate_to_int64(__int128(4) * (*space)[0]), saturate_to_int64(__int128(4) * (*space)[1])}};

    Vector2i pen = origin;
    int64_t lines = 0;
    for (const char byte : text) {
        const unsigned char c = static_cast<unsigned char>(byte);
        switch (c) {
            case '\t': pen = add(pen, tab); continue;
            case '\n':
                lines = saturating_add(lines, 1);
                // Counted from the origin rather than the pen, which also undoes the travel along
                // the line, whatever the rotation.
                pen = line_start(origin, lines, *line);
                continue;
            case '\v':
            case '\f':
                lines = saturating_add(lines, 4);
                pen = line_start(origin, lines, *line);
                continue;
            // The line count is unchanged, so the pen returns to the start of the current line and
            // later glyphs overprint it.
            case '\r': pen = line_start(origin, lines, *line); continue;
            case ' ': pen = add(pen, *space); continue;
            default: break;
        }
        if (c < first_glyph_code || c > last_glyph_code) {
            errors.warning(non_printable_warning);
            // A skipped byte leaves the pen in place; a two-byte UTF-8 character is skipped as two
            // separate bytes.
            continue;
        }
        int64_t width = 0;
        for (const Polygon& glyph_polygon : typeface.glyphs[c - first_glyph_code]) {
            auto polygon = std::static_pointer_cast<Polygon>(glyph_polygon.copy());
            // Measured before the transform, while the copy is still in table units, because the
            // step below maps the width itself. The right edge is taken from x = 0, not from the
            // glyph's left edge.
            width = std::max(width, polygon->bounds().max[0]);
            polygon->transform(pen, rotation, size, x_reflection, errors);
            // Checked before the push, so a polygon whose transform failed is not returned.
            if (errors.has_error()) return result;
            result.push_back(std::move(polygon));
        }
        // Width and gap are summed before mapping, so they are rounded together once per glyph.
        const auto step = advance(width + typeface.letter_spacing, 0);
        if (!step) return result;
        pen = add(pen, *step);
    }
    return result;
}

}  // namespace tessel
