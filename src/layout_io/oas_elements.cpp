// OASIS element records (PLACEMENT, TEXT, RECTANGLE, POLYGON, PATH, CIRCLE), their repetitions and
// the modal positions they share. Each record's event waits on the property target until the
// PROPERTY records after it have been read.
#include <algorithm>
#include <cmath>
#include <limits>

#include "layout_io/oas_decode.hpp"
#include "layout_io/oas_reader_state.hpp"

namespace tessel::layout {

namespace oas {

namespace {

using int128 = __int128;

// A stored dimension is the count less two, so this bound keeps the count itself within
// oas_max_points and the later addition of two from wrapping.
constexpr uint64_t max_dimension = oas_max_points - 2;
// Caps the space reserved on the strength of a count alone. A longer offset list grows as its
// entries are really read, so a record that ends early does not cost the memory its count
// announced.
constexpr std::size_t offsets_reserve_limit = 65536;

bool fits_int64(int128 value) {
    return value >= std::numeric_limits<int64_t>::min() && value <= std::numeric_limits<int64_t>::max();
}

bool fits_int64(uint64_t value) { return value <= uint64_t(std::numeric_limits<int64_t>::max()); }

}  // namespace

// The gate from 128-bit arithmetic to int64 coordinates. Callers add or multiply in 128 bits
// first, so a sum such as 9223372036854775807 + 1 arrives here intact and is refused; only this
// failing branch needs a big integer.
bool narrow_coordinate(ErrorHandler& error, int128 value, int64_t& out, std::string_view what) {
    if (fits_int64(value)) {
        out = static_cast<int64_t>(value);
        return true;
    }
    // Any value outside the range gives the one message of the coordinate check.
    const cpp_int outside = value > 0 ? cpp_int(std::numeric_limits<int64_t>::max()) + 1
                                      : cpp_int(std::numeric_limits<int64_t>::min()) - 1;
    return to_int64_coordinate(error, outside, out, what);
}

// Both sides are rounded to long double before the division, so the result may differ from the
// exact rational. Placement tests the outcome with isfinite, because a very large real need not
// fit a double.
double rational_to_double(const Rational& value) {
    const long double numerator = value.numerator.convert_to<long double>();
    const long double denominator = value.denominator.convert_to<long double>();
    return static_cast<double>(numerator / denominator);
}

// ---- positions and point lists ----

bool OasReader::read_xy(ByteReader& stream, uint64_t info, uint64_t x_mask, uint64_t y_mask, int64_t& x, int64_t& y) {
    // The mode must be defined even when neither coordinate is present in the record. The callers
    // pass their modal position as x and y, so what is read here also becomes the base for the
    // next element of that kind.
    if (!modal.xy_mode_defined) {
        report_undefined_modal(*errors, "xy-mode");
        return false;
    }
    const auto read_one = [&](uint64_t mask, int64_t& value, std::string_view label) {
        if ((info & mask) == 0) return true;
        int64_t read = 0;
        if (!read_oas_sint(stream, read, *errors, label)) return false;
        if (modal.xy_absolute) {
            value = read;
            return true;
        }
        // Relative mode: with 100 stored and -30 read the coordinate becomes 70. The addition is
        // done in 128 bits, since two int64 values can sum past the range.
        return narrow_coordinate(*errors, int128(value) + read, value, label);
    };
    return read_one(x_mask, x, "OASIS x coordinate") && read_one(y_mask, y, "OASIS y coordinate");
}

// The modal list stays relative to the origin, so later records can reuse it elsewhere; the moved
// copy goes to out. A point (10, 0) placed at (100, 50) becomes (110, 50). On failure out holds
// only the points moved so far.
bool OasReader::translate_points(const PointList& points, int64_t dx, int64_t dy, PointList& out) {
    out.clear();
    out.reserve(points.size());
    for (const Vector2i& point : points) {
        Vector2i moved;
        if (!narrow_coordinate(*errors, int128(point[0]) + dx, moved[0], "OASIS translated x coordinate") ||
            !narrow_coordinate(*errors, int128(point[1]) + dy, moved[1], "OASIS translated y coordinate")) {
            return false;
        }
        out.push_back(moved);
    }
    return true;
}

// ---- repetitions ----

namespace {

// A repetition dimension: the stored count plus two, within the configured bound.
bool read_repetition_dimension(ByteReader& stream, ErrorHandler& errors, uint64_t& count) {
    uint64_t value = 0;
    if (!read_oas_uint(stream, value, errors, "OASIS repetition dimension")) return false;
    // Tested before the addition below. A stored 3 means five elements, and the smallest count is
    // 2, so callers may divide by it and subtract one.
    if (value > max_dimension) {
        errors.error("OASIS repetition dimension exceeds the configured bound");
        return false;
    }
    count = value + 2;
    return true;
}

bool convert_vector(ErrorHandler& errors, int128 x, int128 y, Vector2i& vector, std::string_view x_label,
                    std::string_view y_label) {
    return narrow_coordinate(errors, x, vector[0], x_label) && narrow_coordinate(errors, y, vector[1], y_label);
}

// Types 1 (axis-parallel spaces) and 8 (free column and row vectors): n columns by a second
// dimension of rows, whose product stays within the bound.
bool read_lattice(ByteReader& stream, ErrorHandler& errors, uint64_t type, uint64_t n, LayoutRepetition& out) {
    uint64_t m = 0;
    if (!read_repetition_dimension(stream, errors, m)) return false;
    // Division instead of n * m avoids a product that could wrap. With a bound of 1000 and m = 30
    // the quotient is 33, so 33 columns pass (990 elements) and 34 are refused (1020).
    if (oas_max_points / m < n) {
        errors.error("OASIS repetition expansion exceeds the configured bound");
        return false;
    }
    out.kind = LayoutRepetition::lattice;
    out.columns = static_cast<uint32_t>(n);
    out.rows = static_cast<uint32_t>(m);
    if (type == 8) {
        OasDelta column;
        OasDelta row;
        if (!read_oas_g_delta(stream, column, errors) || !read_oas_g_delta(stream, row, errors)) return false;
        return convert_vector(errors, column.dx, column.dy, out.column_step, "OASIS repetition x offset",
                              "OASIS repetition y offset") &&
               convert_vector(errors, row.dx, row.dy, out.row_step, "OASIS repetition x offset",
                              "OASIS repetition y offset");
    }
    uint64_t x_space = 0;
    uint64_t y_space = 0;
    if (!read_oas_uint(stream, x_space, errors, "OASIS repetition x-space") ||
        !read_oas_uint(stream, y_space, errors, "OASIS repetition y-space")) {
        return false;
    }
    // Receives a value that is not used: the last two checks only make sure that the farthest
    // column and row fit as well. With n = 3 and a space of 6000000000000000000 the step fits
    // int64, but the extent of 12000000000000000000 does not, and the record is refused.
    int64_t extent = 0;
    return narrow_coordinate(errors, int128(x_space), out.column_step[0], "OASIS repetition x offset") &&
           narrow_coordinate(errors, int128(y_space), out.row_step[1], "OASIS repetition y offset") &&
           narrow_coordinate(errors, int128(n - 1) * x_space, extent, "OASIS repetition x offset") &&
           narrow_coordinate(errors, int128(m - 1) * y_space, extent, "OASIS repetition y offset");
}

// Types 2 (along x) and 3 (along y): n elements one space apart.
bool read_uniform_row(ByteReader& stream, ErrorHandler& errors, uint64_t type, uint64_t n, LayoutRepetition& out) {
    uint64_t space = 0;
    if (!read_oas_uint(stream, space, errors, "OASIS repetition space")) return false;
    out.kind = LayoutRepetition::lattice;
    out.columns = static_cast<uint32_t>(n);
    return narrow_coordinate(errors, int128(space), out.column_step[type == 2 ? 0 : 1], "OASIS repetition offset");
}

// Types 4 to 7: n - 1 spaces along x (4, 5) or y (6, 7), on a grid for 5 and 7, as offsets.
bool read_axis_offsets(ByteReader& stream, ErrorHandler& errors, uint64_t type, uint64_t n, LayoutRepetition& out) {
    uint64_t grid = 1;
    if ((type == 5 || type == 7) && !read_oas_uint(stream, grid, errors, "OASIS repetition grid")) return false;
    const std::size_t axis = type <= 5 ? 0 : 1;
    out.kind = LayoutRepetition::explicit_offsets;
    out.offsets.reserve(std::min<std::size_t>(n, offsets_reserve_limit));
    out.offsets.push_back(Vector2i{});
    // Spaces and grids are unsigned, so the running sum only grows: once it leaves the int64 range
    // (or a product overflows 128 bits) the offset fails its conversion.
    int128 sum = 0;
    // An offset is the sum of the spaces so far times the grid. For type 5 with grid 10, n = 3 and
    // spaces 2 and 3, the offsets along x are 0, 20 and 50.
    for (uint64_t i = 1; i < n; ++i) {
        uint64_t space = 0;
        if (!read_oas_uint(stream, space, errors, "OASIS repetition space")) return false;
        int128 step = 0;
        Vector2i offset;
        // Two 64-bit factors can give nearly 2^128, more than a signed 128-bit integer holds.
        // After an overflow the sum has no usable value, so the largest int128 is passed on and
        // brings the ordinary range report.
        if (__builtin_mul_overflow(int128(space), int128(grid), &step) || __builtin_add_overflow(sum, step, &sum)) {
            return narrow_coordinate(errors, std::numeric_limits<int128>::max(), offset[axis],
                                     "OASIS repetition offset");
        }
        if (!narrow_coordinate(errors, sum, offset[axis], "OASIS repetition offset")) return false;
        out.offsets.push_back(offset);
    }
    return true;
}

// Type 9: n elements one free vector apart.
bool read_vector_row(ByteReader& stream, ErrorHandler& errors, uint64_t n, LayoutRepetition& out) {
    OasDelta step;
    if (!read_oas_g_delta(stream, step, errors)) return false;
    out.kind = LayoutRepetition::lattice;
    out.columns = static_cast<uint32_t>(n);
    return convert_vector(errors, step.dx, step.dy, out.column_step, "OASIS repetition x offset",
                          "OASIS repetition y offset");
}

// Types 10 and 11: n - 1 free vectors, on a grid for 11, as offsets.
bool read_free_offsets(ByteReader& stream, ErrorHandler& errors, uint64_t type, uint64_t n, LayoutRepetition& out) {
    uint64_t grid = 1;
    if (type == 11 && !read_oas_uint(stream, grid, errors, "OASIS repetition grid")) return false;
    out.kind = LayoutRepetition::explicit_offsets;
    out.offsets.reserve(std::min<std::size_t>(n, offsets_reserve_limit));
    out.offsets.push_back(Vector2i{});
    // Every running sum is converted, so it fits int64 before each step; a step whose product
    // overflows 128 bits takes it out of range.
    int128 x = 0;
    int128 y = 0;
    // Vectors are signed, so the sums can go back again. For type 11 with grid 5 and vectors (1,
    // 2) and (-3, 0) the offsets are (0, 0), (5, 10) and (-10, 10). An offset outside int64 fails
    // at once, even if a later vector would lead back.
    for (uint64_t i = 1; i < n; ++i) {
        OasDelta step;
        if (!read_oas_g_delta(stream, step, errors)) return false;
        Vector2i offset;
        int128 step_x = 0;
        int128 step_y = 0;
        // The sign of the overflow is that of the delta, since the grid is never negative; it
        // picks which end of the range the report is about.
        if (__builtin_mul_overflow(step.dx, int128(grid), &step_x) || __builtin_add_overflow(x, step_x, &x)) {
            return narrow_coordinate(errors,
                                     step.dx < 0 ? std::numeric_limits<int128>::min()
                                                 : std::numeric_limits<int128>::max(),
                                     offset[0], "OASIS repetition x offset");
        }
        if (!narrow_coordinate(errors, x, offset[0], "OASIS repetition x offset")) return false;
        if (__builtin_mul_overflow(step.dy, int128(grid), &step_y) || __builtin_add_overflow(y, step_y, &y)) {
            return narrow_coordinate(errors,
                                     step.dy < 0 ? std::numeric_limits<int128>::min()
                                                 : std::numeric_limits<int128>::max(),
                                     offset[1], "OASIS repetition y offset");
        }
        if (!narrow_coordinate(errors, y, offset[1], "OASIS repetition y offset")) return false;
        out.offsets.push_back(offset);
    }
    return true;
}

}  // namespace

// Reads one repetition into out and remembers it for later records. modal.repetition changes only
// after a complete read, so a failing record does not disturb the one before.
bool OasReader::parse_repetition(ByteReader& stream, LayoutRepetition& out) {
    uint64_t type = 0;
    if (!read_oas_uint(stream, type, *errors, "OASIS repetition type")) return false;
    if (type > 11) {
        errors->error("OASIS repetition type exceeds 11");
        return false;
    }
    // Type 0 carries no more data: it repeats the last repetition read, whichever kind of element
    // that belonged to.
    if (type == 0) {
        if (!modal.repetition) {
            report_undefined_modal(*errors, "repetition");
            return false;
        }
        out = *modal.repetition;
        return true;
    }
    // The helpers set only the fields their type needs and rely on the rest being at their
    // defaults.
    out = LayoutRepetition{};
    uint64_t n = 0;
    if (!read_repetition_dimension(stream, *errors, n)) return false;
    bool read = false;
    switch (type) {
        case 1:
        case 8: read = read_lattice(stream, *errors, type, n, out); break;
        case 2:
        case 3: read = read_uniform_row(stream, *errors, type, n, out); break;
        case 4:
        case 5:
        case 6:
        case 7: read = read_axis_offsets(stream, *errors, type, n, out); break;
        case 9: read = read_vector_row(stream, *errors, n, out); break;
        default: read = read_free_offsets(stream, *errors, type, n, out); break;
    }
    if (!read) return false;
    modal.repetition = out;
    return true;
}

// ---- common steps ----

bool OasReader::begin_element(ByteReader& stream, const OasRecordContext& context, uint8_t& info) {
    if (!in_cell) return fail(context, std::string(oas_record_name(context.record_id)) + " appears outside a cell");
    if (!stream.read_exact(&info, 1, *errors, "OASIS info byte")) return fail_record(context);
    return true;
}

// A value goes into the modal state as soon as it is read. A clear bit leaves the old value, which
// may still be undefined, so the callers check both with require before using them.
bool OasReader::read_layer_datatype(ByteReader& stream, uint8_t info) {
    uint32_t value = 0;
    if (info & 0x01) {
        if (!read_uint32(stream, value, "OASIS geometry layer")) return false;
        modal.layer = value;
    }
    if (info & 0x02) {
        if (!read_uint32(stream, value, "OASIS geometry datatype")) return false;
        modal.datatype = value;
    }
    return true;
}

// Hands the condition back so that checks can be chained with ||; the first undefined value is
// reported and the rest are skipped, which keeps it to one report.
bool OasReader::require(bool defined, std::string_view name) {
    if (!defined) report_undefined_modal(*errors, name);
    return defined;
}

// An absent repetition yields a fresh value and leaves modal.repetition alone, so a later type 0
// can still refer to it.
bool OasReader::read_repetition_if(ByteReader& stream, bool present, LayoutRepetition& repetition) {
    repetition = LayoutRepetition{};
    return !present || parse_repetition(stream, repetition);
}

// Layer and datatype must be defined before the call, as both are dereferenced without a test.
// points and repetition are taken over, not copied.
bool OasReader::defer_polygon(const OasRecordContext& context, bool rectangle, PointList& points,
                              LayoutRepetition& repetition) {
    const Layer layer{*modal.layer, *modal.datatype};
    // The event before this one is sent first: it may be the one in the slot. A polygon run goes on
    // past it, since nothing but this polygon's event can follow.
    if (!flush_target_event()) return false;
    PendingPolygon& pending = pending_polygon;
    pending.rectangle = rectangle;
    pending.layer = layer;
    // Swapping saves a copy and gives the caller the slot's former buffer, with its old contents.
    // The caller must not rely on points or repetition after the call.
    pending.points.swap(points);
    std::swap(pending.repetition, repetition);
    pending.context = context;
    arm_property_target(context, nullptr);
    return true;
}

bool OasReader::defer_plain_rectangle(const OasRecordContext& context, const Vector2i& low, const Vector2i& high) {
    const Layer layer{*modal.layer, *modal.datatype};
    if (!flush_target_event()) return false;
    // As `defer_polygon` with a single instance, filling the slot in place: the slot's repetition
    // is a fresh one unless the event before had one.
    PendingPolygon& pending = pending_polygon;
    pending.rectangle = true;
    pending.layer = layer;
    assign_box_corners(pending.points, low, high);
    if (pending.repetition.kind != LayoutRepetition::none) pending.repetition = LayoutRepetition{};
    pending.context = context;
    arm_property_target(context, nullptr);
    return true;
}

// ---- records ----

bool OasReader::defer_rectangle(const OasRecordContext& context, const Vector2i& low, const Vector2i& high,
                                LayoutRepetition& repetition) {
    // The member buffer is reused: after the swap in defer_polygon it holds the slot's former
    // points, so two buffers take turns and rectangles can do without a new allocation each time.
    PointList& points = rectangle_points;
    assign_box_corners(points, low, high);
    return defer_polygon(context, true, points, repetition);
}

bool OasReader::parse_rectangle(ByteReader& stream, const OasRecordContext& context) {
    Vector2i low;
    Vector2i high;
    // A short way for rectangles without a repetition. It is tried before the info byte is read,
    // and a false result falls through to the general reading, which expects the stream still to
    // stand at that byte.
    if (in_place_records && take_rectangle_in_place(stream, low, high)) return defer_plain_rectangle(context, low, high);
    uint8_t info = 0;
    if (!begin_element(stream, context, info)) return false;
    // Bit 0x80 marks a square, 0x40 a width, 0x20 a height, 0x10 x, 0x08 y, 0x04 a repetition,
    // 0x02 a datatype and 0x01 a layer. Thus 0x7B is a non-square record with everything but a
    // repetition. The fields follow in the order layer, datatype, width, height, x, y, repetition.
    const bool square = info & 0x80;
    if (square && (info & 0x20)) return fail(context, "square RECTANGLE explicitly supplies a height");
    if (!read_layer_datatype(stream, info)) return fail_record(context);
    uint64_t value = 0;
    if (info & 0x40) {
        if (!read_oas_uint(stream, value, *errors, "OASIS rectangle width")) return fail_record(context);
        modal.geometry_w = value;
    }
    if (square) {
        if (!require(modal.geometry_w.has_value(), "geometry-w")) return fail_record(context);
        // The modal height changes as well. After a square of width 50, a non-square record that
        // gives only width 80 describes 80 by 50.
        modal.geometry_h = modal.geometry_w;
    } else if (info & 0x20) {
        if (!read_oas_uint(stream, value, *errors, "OASIS rectangle height")) return fail_record(context);
        modal.geometry_h = value;
    }
    if (!require(modal.layer.has_value(), "layer") || !require(modal.datatype.has_value(), "datatype") ||
        !require(modal.geometry_w.has_value(), "geometry-w") || !require(modal.geometry_h.has_value(), "geometry-h") ||
        !read_xy(stream, info, 0x10, 0x08, modal.geometry_x, modal.geometry_y)) {
        return fail_record(context);
    }
    int64_t w = 0;
    int64_t h = 0;
    int64_t right = 0;
    int64_t top = 0;
    const int64_t x = modal.geometry_x;
    const int64_t y = modal.geometry_y;
    // Sizes are unsigned 64-bit values, so they must fit int64 before the far corner is formed.
    // With x = -5 and w = 20 the right edge is 15.
    if (!narrow_coordinate(*errors, int128(*modal.geometry_w), w, "OASIS rectangle width") ||
        !narrow_coordinate(*errors, int128(*modal.geometry_h), h, "OASIS rectangle height") ||
        !narrow_coordinate(*errors, int128(x) + w, right, "OASIS rectangle x") ||
        !narrow_coordinate(*errors, int128(y) + h, top, "OASIS rectangle y")) {
        return fail_record(context);
    }
    LayoutRepetition repetition;
    if (!read_repetition_if(stream, info & 0x04, repetition)) return fail_record(context);
    return defer_rectangle(context, Vector2i{{x, y}}, Vector2i{{right, top}}, repetition);
}

bool OasReader::parse_polygon(ByteReader& stream, const OasRecordContext& context) {
    uint8_t info = 0;
    if (!begin_element(stream, context, info)) return false;
    if (info & 0xC0) return fail(context, "POLYGON has reserved info bits set");
    if (!read_layer_datatype(stream, info)) return fail_record(context);
    if (info & 0x20) {
        PointList list;
        // Read from (0, 0) into a local list, so modal.polygon_point_list is replaced only once
        // the whole list has been read, and stays free of any position.
        if (!read_oas_point_list(stream, 0, 0, true, list, *errors, oas_max_points)) return fail_record(context);
        modal.polygon_point_list = std::move(list);
    }
    if (!require(modal.layer.has_value(), "layer") || !require(modal.datatype.has_value(), "datatype") ||
        !require(modal.polygon_point_list.has_value(), "polygon-point-list") ||
        !read_xy(stream, info, 0x10, 0x08, modal.geometry_x, modal.geometry_y)) {
        return fail_record(context);
    }
    PointList points;
    LayoutRepetition repetition;
    if (!translate_points(*modal.polygon_point_list, modal.geometry_x, modal.geometry_y, points) ||
        !read_repetition_if(stream, info & 0x04, repetition)) {
        return fail_record(context);
    }
    return defer_polygon(context, false, points, repetition);
}

bool OasReader::parse_path(ByteReader& stream, const OasRecordContext& context) {
    uint8_t info = 0;
    if (!begin_element(stream, context, info)) return false;
    if (!read_layer_datatype(stream, info)) return fail_record(context);
    if (info & 0x40) {
        uint64_t halfwidth = 0;
        if (!read_oas_uint(stream, halfwidth, *errors, "OASIS path half-width")) return fail_record(context);
        modal.path_halfwidth = halfwidth;
    }
    if (!require(modal.path_halfwidth.has_value(), "path-halfwidth")) return fail_record(context);
    const uint64_t halfwidth = *modal.path_halfwidth;
    if (info & 0x80) {
        uint64_t scheme = 0;
        if (!read_oas_uint(stream, scheme, *errors, "OASIS path extension scheme")) return fail_record(context);
        if (scheme > 15) return fail(context, "PATH extension scheme has reserved bits set");
        // Bits 2 and 3 hold the start code, bits 0 and 1 the end code. A scheme of 11 gives 2 and
        // 3: the start extends by the half-width, and the end reads its own value.
        const uint64_t codes[2] = {scheme >> 2, scheme & 3};
        std::optional<int64_t>* extensions[2] = {&modal.path_start_extension, &modal.path_end_extension};
        static constexpr std::string_view names[2] = {"path-start-extension", "path-end-extension"};
        static constexpr std::string_view labels[2] = {"OASIS path start extension", "OASIS path end extension"};
        // Start comes before end, since a code of 3 reads its value from the stream at this point.
        for (int i = 0; i < 2; ++i) {
            switch (codes[i]) {
            case 0:
                if (!require(extensions[i]->has_value(), names[i])) return fail_record(context);
                break;
            case 1:
                *extensions[i] = 0;
                break;
            // The number is stored, not a link to the half-width. If it is 10 here and a later
            // PATH has half-width 25 with code 0, the extension remains 10.
            case 2:
                if (!fits_int64(halfwidth)) return fail(context, "PATH half-width exceeds the supported range");
                *extensions[i] = static_cast<int64_t>(halfwidth);
                break;
            default: {
                int64_t extension = 0;
                if (!read_oas_sint(stream, extension, *errors, labels[i])) return fail_record(context);
                *extensions[i] = extension;
                break;
            }
            }
        }
    } else if (!require(modal.path_start_extension.has_value(), "path-start-extension") ||
               !require(modal.path_end_extension.has_value(), "path-end-extension")) {
        return fail_record(context);
    }
    if (info & 0x20) {
        PointList list;
        if (!read_oas_point_list(stream, 0, 0, false, list, *errors, oas_max_points)) return fail_record(context);
        modal.path_point_list = std::move(list);
    }
    if (!require(modal.layer.has_value(), "layer") || !require(modal.datatype.has_value(), "datatype") ||
        !require(modal.path_point_list.has_value(), "path-point-list") ||
        !read_xy(stream, info, 0x10, 0x08, modal.geometry_x, modal.geometry_y)) {
        return fail_record(context);
    }
    PointList points;
    LayoutRepetition repetition;
    if (!translate_points(*modal.path_point_list, modal.geometry_x, modal.geometry_y, points) ||
        !read_repetition_if(stream, info & 0x04, repetition)) {
        return fail_record(context);
    }
    const uint64_t instances = repetition.kind == LayoutRepetition::explicit_offsets
                                   ? repetition.offsets.size()
                                   : uint64_t(repetition.columns) * repetition.rows;
    // Bounds points times instances without forming the product. With a bound of 1000 and 4
    // points, 250 instances pass and 251 are refused; the maximum with 1 guards the division
    // against an empty list.
    if (oas_max_points / std::max<uint64_t>(points.size(), 1) < instances) {
        return fail(context, "expanded PATH point count exceeds the configured bound");
    }
    // The full width is twice this value and must fit int64: the largest one accepted, 2^62 - 1,
    // gives 2^63 - 2.
    if (halfwidth >= (uint64_t(1) << 62)) return fail(context, "PATH width exceeds the supported range");
    const int64_t width = static_cast<int64_t>(2 * halfwidth);
    const int64_t start = *modal.path_start_extension;
    const int64_t end = *modal.path_end_extension;
    const int64_t half = static_cast<int64_t>(halfwidth);
    // With a half-width of 5, extensions 0 and 0 give type 0, 5 and 5 give type 2, and 5 and 0
    // give type 4. The test for 0 comes first, so a path of zero width without extensions is type
    // 0.
    const uint32_t path_type = start == 0 && end == 0 ? 0 : (start == half && end == half ? 2 : 4);
    const Layer layer{*modal.layer, *modal.datatype};
    const uint64_t offset = context.offset;
    // The lambda owns its values, because later records may change the modal state before it runs.
    // current_cell is not captured but read through this when the event is sent, so the event must
    // go out before the cell changes.
    return set_property_target(context, [this, layer, points = std::move(points), width, path_type, start, end,
                                         repetition = std::move(repetition), offset](const PropertiesPtr& properties) {
        return sink->add_path(current_cell, layer, points, width, true, path_type, start, end, repetition, properties,
                              offset);
    });
}

bool OasReader::parse_circle(ByteReader& stream, const OasRecordContext& context) {
    uint8_t info = 0;
    if (!begin_element(stream, context, info)) return false;
    if (info > 0x3F) return fail(context, "CIRCLE has reserved info bits set");
    if (!read_layer_datatype(stream, info)) return fail_record(context);
    if (info & 0x20) {
        uint64_t radius = 0;
        if (!read_oas_uint(stream, radius, *errors, "OASIS circle radius")) return fail_record(context);
        modal.circle_radius = radius;
    }
    int64_t radius = 0;
    LayoutRepetition repetition;
    // The receiver takes a signed radius: one of 2^63 or more is refused here rather than wrapped.
    if (!require(modal.layer.has_value(), "layer") || !require(modal.datatype.has_value(), "datatype") ||
        !require(modal.circle_radius.has_value(), "circle-radius") ||
        !read_xy(stream, info, 0x10, 0x08, modal.geometry_x, modal.geometry_y) ||
        !narrow_coordinate(*errors, int128(*modal.circle_radius), radius, "OASIS circle radius") ||
        !read_repetition_if(stream, info & 0x04, repetition)) {
        return fail_record(context);
    }
    const Layer layer{*modal.layer, *modal.datatype};
    const int64_t x = modal.geometry_x;
    const int64_t y = modal.geometry_y;
    const uint64_t offset = context.offset;
    return set_property_target(context, [this, layer, x, y, radius, repetition = std::move(repetition),
                                         offset](const PropertiesPtr& properties) {
        return sink->add_circle(current_cell, layer, x, y, radius, repetition, properties, offset);
    });
}

bool OasReader::parse_text(ByteReader& stream, const OasRecordContext& context) {
    uint8_t info = 0;
    if (!begin_element(stream, context, info)) return false;
    if (info & 0x80) return fail(context, "TEXT has a reserved info bit set");
    // Bit 0x40 says a string is given, and 0x20 then chooses a reference number over a literal.
    // Without 0x40 the text of the last TEXT is repeated.
    if (info & 0x40) {
        LoggedText text;
        if (info & 0x20) {
            uint64_t reference = 0;
            if (!read_oas_uint(stream, reference, *errors, "OASIS TEXTSTRING reference") ||
                !textstrings.name_for(reference, placeholders, text, *errors)) {
                return fail_record(context);
            }
        } else if (!read_string(stream, 'a', text.literal, "OASIS text string")) {
            return fail_record(context);
        }
        modal.text_string = current_text(text);
    } else if (!require(modal.text_string.has_value(), "text-string")) {
        return fail_record(context);
    }
    // Texts keep their own layer, type and position in the modal state, apart from the geometry
    // ones, so a TEXT does not shift a following polygon in relative mode.
    uint32_t value = 0;
    if (info & 0x01) {
        if (!read_uint32(stream, value, "OASIS text layer")) return fail_record(context);
        modal.textlayer = value;
    }
    if (info & 0x02) {
        if (!read_uint32(stream, value, "OASIS text type")) return fail_record(context);
        modal.texttype = value;
    }
    LayoutRepetition repetition;
    if (!require(modal.textlayer.has_value(), "textlayer") || !require(modal.texttype.has_value(), "texttype") ||
        !read_xy(stream, info, 0x10, 0x08, modal.text_x, modal.text_y) ||
        !read_repetition_if(stream, info & 0x04, repetition)) {
        return fail_record(context);
    }
    constexpr int32_t left_bottom = 8;
    const Layer layer{*modal.textlayer, *modal.texttype};
    const Vector2i position{{modal.text_x, modal.text_y}};
    const uint64_t offset = context.offset;
    // The text is copied, since the next TEXT may replace the modal string.
    return set_property_target(context, [this, layer, position, text = *modal.text_string,
                                         repetition = std::move(repetition), offset](const PropertiesPtr& properties) {
        const PointList positions{position};
        return sink->add_label(current_cell, layer, positions, text, left_bottom, 0.0, 1.0, false, repetition,
                               properties, offset);
    });
}

bool OasReader::parse_placement(ByteReader& stream, const OasRecordContext& context) {
    uint8_t info = 0;
    if (!begin_element(stream, context, info)) return false;
    // Here 0x80 says a cell is named and 0x40 that it is by reference number; without 0x80 the
    // cell of the last placement is used again.
    if (info & 0x80) {
        LoggedText name;
        if (info & 0x40) {
            uint64_t reference = 0;
            if (!read_oas_uint(stream, reference, *errors, "OASIS placement cell reference") ||
                !cellnames.name_for(reference, placeholders, name, *errors)) {
                return fail_record(context);
            }
        } else if (!read_string(stream, 'n', name.literal, "OASIS placement cell name")) {
            return fail_record(context);
        }
        modal.placement_cell = current_text(name);
    } else if (!require(modal.placement_cell.has_value(), "placement-cell")) {
        return fail_record(context);
    }
    double rotation = 0.0;
    double magnification = 1.0;
    if (context.record_id == 17) {
        // Record 17 stores quarter turns in bits 1 and 2: an info byte of 0x04 gives 2, that is
        // 180 degrees.
        rotation = ((info >> 1) & 3) * 90.0;
    } else {
        Rational real;
        // In the other form the same bits announce reals, with magnification before angle in the
        // stream. An absent one keeps 1 or 0 and, unlike the position, is not carried over from an
        // earlier placement.
        if (info & 0x04) {
            if (!read_oas_real(stream, real, *errors)) return fail_record(context);
            magnification = rational_to_double(real);
            if (real.numerator <= 0 || !std::isfinite(magnification)) {
                return fail(context, "placement magnification must be positive and finite");
            }
        }
        if (info & 0x02) {
            if (!read_oas_real(stream, real, *errors)) return fail_record(context);
            rotation = rational_to_double(real);
            if (!std::isfinite(rotation)) return fail(context, "placement angle must be finite");
        }
    }
    ReferenceEvent event;
    // The masks sit one bit higher than in the other elements, and the repetition bit moves from
    // 0x04 to 0x08, as the low three bits hold the flip and the rotation or magnification.
    if (!read_xy(stream, info, 0x20, 0x10, modal.placement_x, modal.placement_y) ||
        !read_repetition_if(stream, info & 0x08, event.repetition)) {
        return fail_record(context);
    }
    event.target = *modal.placement_cell;
    event.origin = Vector2i{{modal.placement_x, modal.placement_y}};
    event.rotation = rotation;
    event.magnification = magnification;
    event.x_reflection = (info & 0x01) != 0;
    event.origin_kind = ReferenceEvent::oasis_placement;
    event.source_offset = context.offset;
    // Mutable because the call completes the lambda's own event with the cell and the properties,
    // which are filled in only when it is sent.
    return set_property_target(context, [this, event = std::move(event)](const PropertiesPtr& properties) mutable {
        event.cell_index = current_cell;
        event.properties = properties;
        return sink->add_reference(event);
    });
}

}  // namespace oas

}  // namespace tessel::layout
