// OASIS TRAPEZOID and CTRAPEZOID records: exact corner construction inside the record's box.
#include <algorithm>
#include <array>

#include "layout_io/oas_decode.hpp"
#include "layout_io/oas_reader_state.hpp"

namespace tessel::layout::oas {

namespace {

using int128 = __int128;

// Converts exact corners in order, each x then y.
bool convert_corners(ErrorHandler& error, const std::vector<std::array<int128, 2>>& corners, PointList& out,
                     std::string_view x_label, std::string_view y_label) {
    // On failure `out` keeps the corners converted so far, so callers use it only after true.
    out.clear();
    for (const auto& corner : corners) {
        Vector2i point;
        if (!narrow_coordinate(error, corner[0], point[0], x_label) ||
            !narrow_coordinate(error, corner[1], point[1], y_label)) {
            return false;
        }
        out.push_back(point);
    }
    return true;
}

}  // namespace

// Reads the fields in stream order: layer and datatype, width, height, the deltas, the position
// and last the repetition. Values given are stored in the modal variables as they are read, and
// values left out are taken from there.
bool OasReader::parse_trapezoid(ByteReader& stream, const OasRecordContext& context) {
    uint8_t info = 0;
    if (!begin_element(stream, context, info)) return false;
    if (!read_layer_datatype(stream, info)) return fail_record(context);
    uint64_t value = 0;
    if (info & 0x40) {
        if (!read_oas_uint(stream, value, *errors, "OASIS trapezoid width")) return fail_record(context);
        modal.geometry_w = value;
    }
    if (info & 0x20) {
        if (!read_oas_uint(stream, value, *errors, "OASIS trapezoid height")) return fail_record(context);
        modal.geometry_h = value;
    }
    if (!require(modal.layer.has_value(), "layer") || !require(modal.datatype.has_value(), "datatype") ||
        !require(modal.geometry_w.has_value(), "geometry-w") || !require(modal.geometry_h.has_value(), "geometry-h")) {
        return fail_record(context);
    }
    int64_t a = 0;
    int64_t b = 0;
    // Record 25 carries no delta a and record 24 no delta b. A delta left out stays 0, which makes
    // its side of the trapezoid square to the parallel edges.
    if ((context.record_id != 25 && !read_oas_one_delta(stream, a, *errors)) ||
        (context.record_id != 24 && !read_oas_one_delta(stream, b, *errors)) ||
        !read_xy(stream, info, 0x10, 0x08, modal.geometry_x, modal.geometry_y)) {
        return fail_record(context);
    }
    int64_t w = 0;
    int64_t h = 0;
    if (!narrow_coordinate(*errors, int128(*modal.geometry_w), w, "OASIS trapezoid width") ||
        !narrow_coordinate(*errors, int128(*modal.geometry_h), h, "OASIS trapezoid height")) {
        return fail_record(context);
    }
    // The corners are computed in 128 bits, where sums of 64-bit values cannot overflow;
    // `convert_corners` then refuses those that do not fit a coordinate.
    const int128 x = modal.geometry_x;
    const int128 y = modal.geometry_y;
    // Each delta is split by sign, so that one of the two corners on its side stays on the box and
    // the other moves inward. With a = 5 the upper left corner moves right by 5; with a = -5 the
    // lower left one does.
    const int128 min_a = std::min<int64_t>(a, 0), max_a = std::max<int64_t>(a, 0);
    const int128 min_b = std::min<int64_t>(b, 0), max_b = std::max<int64_t>(b, 0);
    std::vector<std::array<int128, 2>> corners;
    bool fits = true;
    if ((info & 0x80) == 0) {
        // Horizontal parallel edges: a slants the left side and b the right. At x = y = 0 with w =
        // 20, h = 10, a = 5 and b = -3, the corners are (0, 0), (20, 0), (17, 10) and (5, 10).
        corners = {{x - min_a, y}, {x + w - max_b, y}, {x + w + min_b, y + h}, {x + max_a, y + h}};
        for (const auto& corner : corners) fits = fits && corner[0] >= x && corner[0] <= x + w;
        // Corners inside the box can still cross over: w = 10, a = 6 and b = -6 would put the top
        // edge from 6 back to 4. Equal ends pass, so a triangle is accepted.
        fits = fits && corners[3][0] <= corners[2][0] && corners[0][0] <= corners[1][0];
    } else {
        // Vertical parallel edges: the same construction turned, with a slanting the bottom side
        // and b the top.
        corners = {{x, y + max_a}, {x + w, y - min_a}, {x + w, y + h - max_b}, {x, y + h + min_b}};
        for (const auto& corner : corners) fits = fits && corner[1] >= y && corner[1] <= y + h;
        fits = fits && corners[0][1] <= corners[3][1] && corners[1][1] <= corners[2][1];
    }
    if (!fits) return fail(context, "TRAPEZOID deltas do not fit within its bounding box");
    PointList points;
    LayoutRepetition repetition;
    if (!convert_corners(*errors, corners, points, "OASIS trapezoid x", "OASIS trapezoid y") ||
        !read_repetition_if(stream, info & 0x04, repetition)) {
        return fail_record(context);
    }
    return defer_polygon(context, false, points, repetition);
}

// Builds the shape from a type number and at most two sizes. The type's rules on sizes are checked
// before any corner is made, so the corner tables below need no checks of their own.
bool OasReader::parse_ctrapezoid(ByteReader& stream, const OasRecordContext& context) {
    uint8_t info = 0;
    if (!begin_element(stream, context, info)) return false;
    if (!read_layer_datatype(stream, info)) return fail_record(context);
    if (info & 0x80) {
        uint64_t type = 0;
        if (!read_oas_uint(stream, type, *errors, "OASIS CTRAPEZOID type")) return fail_record(context);
        if (type > 25) return fail(context, "CTRAPEZOID type exceeds 25");
        // Stored only after the range check, so a later record that leaves the type out does not
        // pick up a refused one.
        modal.ctrapezoid_type = type;
    }
    if (!require(modal.ctrapezoid_type.has_value(), "ctrapezoid-type")) return fail_record(context);
    const uint64_t t = *modal.ctrapezoid_type;
    // For these types one size follows from the other, so the record must not give the derived
    // one.
    const bool width_only = t == 16 || t == 17 || t == 18 || t == 19 || t == 22 || t == 23 || t == 25;
    const bool height_only = t == 20 || t == 21;
    if (width_only && (info & 0x20)) return fail(context, "CTRAPEZOID type forbids an explicit height");
    if (height_only && (info & 0x40)) return fail(context, "CTRAPEZOID type forbids an explicit width");
    uint64_t value = 0;
    if (info & 0x40) {
        if (!read_oas_uint(stream, value, *errors, "OASIS CTRAPEZOID width")) return fail_record(context);
        modal.geometry_w = value;
    }
    if (info & 0x20) {
        if (!read_oas_uint(stream, value, *errors, "OASIS CTRAPEZOID height")) return fail_record(context);
        modal.geometry_h = value;
    }
    if (!require(modal.layer.has_value(), "layer") || !require(modal.datatype.has_value(), "datatype")) {
        return fail_record(context);
    }
    constexpr uint64_t half_range = uint64_t(1) << 63;
    if (height_only) {
        if (!require(modal.geometry_h.has_value(), "geometry-h")) return fail_record(context);
        // Doubling a value of 2^63 or more would wrap in 64 bits.
        if (*modal.geometry_h >= half_range) return fail(context, "CTRAPEZOID derived width overflows");
        // The derived size goes into the modal variable too, so a later record without a width
        // takes it: height 10 leaves width 20.
        modal.geometry_w = 2 * *modal.geometry_h;
    } else if (width_only) {
        if (!require(modal.geometry_w.has_value(), "geometry-w")) return fail_record(context);
        // Types 22 and 23 are twice as high as wide (width 10 gives height 20); the other
        // width-only types are as high as wide.
        const uint64_t factor = (t == 22 || t == 23) ? 2 : 1;
        if (factor == 2 && *modal.geometry_w >= half_range) return fail(context, "CTRAPEZOID derived height overflows");
        modal.geometry_h = factor * *modal.geometry_w;
    } else if (!require(modal.geometry_w.has_value(), "geometry-w") ||
               !require(modal.geometry_h.has_value(), "geometry-h")) {
        return fail_record(context);
    }
    const uint64_t uw = *modal.geometry_w;
    const uint64_t uh = *modal.geometry_h;
    // These types take the height off each horizontal edge at most once, so the width must be at
    // least the height.
    if (t <= 3 || t == 6 || t == 7) {
        if (uw < uh) return fail(context, "CTRAPEZOID width is smaller than its height");
    } else if (t == 4 || t == 5) {
        // Both ends of one edge lose the height here. The first test keeps `2 * uh` from wrapping;
        // a height that large could not fit twice into any 64-bit width anyway.
        if (uh >= half_range || uw < 2 * uh) return fail(context, "CTRAPEZOID width is smaller than twice its height");
    } else if ((t >= 8 && t <= 11) || t == 14 || t == 15) {
        // The same two rules follow for the types slanted along y, with width and height
        // exchanged.
        if (uh < uw) return fail(context, "CTRAPEZOID height is smaller than its width");
    } else if (t == 12 || t == 13) {
        if (uw >= half_range || uh < 2 * uw) return fail(context, "CTRAPEZOID height is smaller than twice its width");
    }
    int64_t w64 = 0;
    int64_t h64 = 0;
    if (!read_xy(stream, info, 0x10, 0x08, modal.geometry_x, modal.geometry_y) ||
        !narrow_coordinate(*errors, int128(uw), w64, "OASIS CTRAPEZOID width") ||
        !narrow_coordinate(*errors, int128(uh), h64, "OASIS CTRAPEZOID height")) {
        return fail_record(context);
    }
    const int128 x = modal.geometry_x;
    const int128 y = modal.geometry_y;
    const int128 w = w64;
    const int128 h = h64;
    std::vector<std::array<int128, 2>> corners;
    if (t <= 15 || t >= 24) {
        // Starts from the full box, counterclockwise from the low corner, and moves corners inward
        // by the other dimension, which gives 45 degree sides. Type 4 with w = 30 and h = 10 at
        // the origin becomes (0, 0), (30, 0), (20, 10), (10, 10).
        corners = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        auto& p = corners;
        switch (t) {
        case 0: p[2][0] -= h; break;
        case 1: p[1][0] -= h; break;
        case 2: p[3][0] += h; break;
        case 3: p[0][0] += h; break;
        case 4: p[2][0] -= h; p[3][0] += h; break;
        case 5: p[0][0] += h; p[1][0] -= h; break;
        case 6: p[1][0] -= h; p[3][0] += h; break;
        case 7: p[0][0] += h; p[2][0] -= h; break;
        case 8: p[2][1] -= w; break;
        case 9: p[3][1] -= w; break;
        case 10: p[1][1] += w; break;
        case 11: p[0][1] += w; break;
        case 12: p[1][1] += w; p[2][1] -= w; break;
        case 13: p[0][1] += w; p[3][1] -= w; break;
        case 14: p[1][1] += w; p[3][1] -= w; break;
        case 15: p[0][1] += w; p[2][1] -= w; break;
        // Types 24 and 25 keep the whole box.
        default: break;
        }
    } else {
        // Triangles, built from the one size their type reads. Type 20 with h = 10 at the origin
        // gives (0, 0), (20, 0), (10, 10).
        switch (t) {
        case 16: corners = {{x, y}, {x + w, y}, {x, y + w}}; break;
        case 17: corners = {{x, y}, {x + w, y + w}, {x, y + w}}; break;
        case 18: corners = {{x, y}, {x + w, y}, {x + w, y + w}}; break;
        case 19: corners = {{x + w, y}, {x + w, y + w}, {x, y + w}}; break;
        case 20: corners = {{x, y}, {x + 2 * h, y}, {x + h, y + h}}; break;
        case 21: corners = {{x + h, y}, {x + 2 * h, y + h}, {x, y + h}}; break;
        case 22: corners = {{x, y}, {x + w, y + w}, {x, y + 2 * w}}; break;
        // Only type 23 is left here.
        default: corners = {{x + w, y}, {x + w, y + 2 * w}, {x, y + w}}; break;
        }
    }
    PointList points;
    LayoutRepetition repetition;
    if (!convert_corners(*errors, corners, points, "OASIS CTRAPEZOID x", "OASIS CTRAPEZOID y") ||
        !read_repetition_if(stream, info & 0x04, repetition)) {
        return fail_record(context);
    }
    return defer_polygon(context, t == 24 || t == 25, points, repetition);
}

}  // namespace tessel::layout::oas
