// The OASIS file writer: file layout, cell bodies, circles, placements, texts, CBLOCKs and the END record.
#include <cmath>
#include <limits>

#include "core/global_config.hpp"
#include "core/units.hpp"
#include "layout/circle.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/path.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout_io/array_members.hpp"
#include "layout_io/oas_deflate_stream.hpp"
#include "layout_io/oas_encode.hpp"
#include "layout_io/oas_limits.hpp"
#include "layout_io/oas_writer.hpp"
#include "layout_io/placement_turn.hpp"
#include "layout_io/rational.hpp"
#include "layout_io/shape_export_notes.hpp"

namespace tessel::layout {

namespace {

// Keeps the first error. A failure deeper in the call chain has already set the more precise
// message, which a later general one must not replace.
void report(ErrorHandler& error, const char* text) {
    if (!error.has_error()) error.error(text);
}

}  // namespace

// Writes START and the file properties, then one CELL record with its body per component, then the
// name tables and END. The stream pointer is kept because `write_cblock` and `write_end_record`
// take no file argument; both depend on this assignment and on the stream still being alive.
bool OasWriter::write_file(OutputStream& file_stream) {
    stream = &file_stream;
    OutputStream& file = file_stream;
    if (!file.write_item(oas_magic.data(), oas_magic.size(), error, "OASIS magic")) return false;

    // START: the unit is the number of grid steps per micrometre, 100000 / grid.
    if (!write_oas_uint(file, 1, error, "OASIS START record") || !write_bytes(file, "1.0", "OASIS version"))
        return false;
    Rational unit;
    if (!make_rational(cpp_int(whole_units_per_user_length), cpp_int(global_config.grid), unit, error, "OASIS unit"))
        return false;
    // A grid of 1 gives 100000 with denominator 1 and is written as an integer; a grid of 3 gives
    // 100000/3 and needs the ratio form.
    const unsigned unit_type = unit.denominator == 1 ? oas_real_positive_integer : oas_real_positive_ratio;
    if (!write_oas_real(file, unit, unit_type, error)) return false;
    // A flag of 1 says that the table offsets stand in the END record, not here, since the tables
    // are written after the cells and their positions are not known yet.
    if (!write_oas_uint(file, 1, error, "OASIS offset-table flag")) return false;
    if (!write_properties(file, library_properties, OasPropertyScope::file)) return false;

    for (uint64_t number = 0; number < export_list.size(); ++number) {
        const Component& component = *export_list[number];
        // Record 13 identifies the cell by number; the name follows in the CELLNAME table further
        // down.
        if (!write_oas_uint(file, 13, error, "OASIS CELL record") ||
            !write_oas_uint(file, number, error, "OASIS CELL reference"))
            return false;
        // Records may omit a value that repeats the previous one, but a reader starts each cell
        // with no such values. Without this reset, the first placement or text of a cell could
        // leave out a cell number or layer that was set in the cell before.
        clear_modal_state();
        if (compression_level == 0) {
            MemoryOutputStream body;
            if (!write_cell_body(body, component)) return false;
            // A component without content is just its CELL record, with no body bytes and, in the
            // compressed case below, no CBLOCK either.
            if (body.bytes.empty()) continue;
            if (!file.write_item(body.bytes.data(), body.bytes.size(), error, "OASIS cell body")) return false;
            continue;
        }
        // The body is compressed while it is being written. `written` counts the bytes before
        // compression, which is why it goes to `write_cblock` as the uncompressed size.
        OasDeflateStream body(compression_level, deflate_chunk_bytes);
        if (!write_cell_body(body, component)) return false;
        if (body.written == 0) continue;
        std::vector<uint8_t> compressed;
        if (!body.finish(compressed, error) || !write_cblock(body.written, compressed)) return false;
    }

    if (!export_list.empty()) {
        // Taken before the first CELLNAME record goes out, so that the END record points at the
        // start of the table.
        table_offsets[oas_table_cellname] = file.written;
        for (uint64_t number = 0; number < export_list.size(); ++number) {
            if (!write_oas_uint(file, 4, error, "OASIS CELLNAME record") ||
                !write_bytes(file, export_list[number]->name, "OASIS CELLNAME string") ||
                !write_oas_uint(file, number, error, "OASIS CELLNAME reference"))
                return false;
        }
    }
    // END has to come last: it holds the offsets of the tables, which are known only when the
    // tables have been written.
    return write_name_table(file, text_strings, 6, oas_table_textstring, "OASIS TEXTSTRING") &&
           write_name_table(file, property_names, 8, oas_table_propname, "OASIS PROPNAME") &&
           write_name_table(file, property_strings, 10, oas_table_propstring, "OASIS PROPSTRING") &&
           write_end_record();
}

// The order is part of the format: a property belongs to the record before it, so the cell's own
// properties must precede its first shape. Written after a shape, they would become that shape's
// properties.
bool OasWriter::write_cell_body(OutputStream& body, const Component& component) {
    if (!write_properties(body, component.properties, OasPropertyScope::cell)) return false;
    for (const auto& [key, structures] : component.structures) {
        for (std::size_t k = 0; k < structures.size(); ++k) {
            if (!structures[k]) continue;
            // A shape that collapses on the grid is not a failure: it raises `dropped` and returns
            // true. Comparing the counter before and after tells whether this shape lost anything,
            // and `count` then runs once per shape. A polygon cut into three pieces of which two
            // vanish raises `dropped` by two but is counted once for its layer.
            const uint64_t dropped = left_out.dropped;
            if (!write_structure(body, *structures[k], key)) {
                name_refused_shape(error, component.name, key, k, *structures[k]);
                return false;
            }
            if (left_out.dropped != dropped) left_out.count(key);
        }
    }
    left_out.report("OASIS", component.name, error);
    for (std::size_t k = 0; k < component.references.size(); ++k) {
        const auto& reference = component.references[k];
        if (reference && !write_placement(body, *reference)) {
            name_refused_placement(error, component.name, k, *reference, target_map);
            return false;
        }
    }
    for (const auto& [key, labels] : component.labels)
        for (const auto& label : labels)
            if (label && !write_text(body, *label, key)) return false;
    return true;
}

// Tries the most compact record that can hold the shape exactly and falls through to a polygon
// outline for everything else.
bool OasWriter::write_structure(OutputStream& body, const Structure& structure, const Layer& key) {
    const StructureKind kind = structure.structure_kind();
    if (kind == StructureKind::Path && !paths_to_polygons) {
        const auto& path = static_cast<const Path&>(structure);
        // Passing this test does not settle on a PATH record: equal round caps get through, for
        // example, and `write_path` then writes the outline itself.
        if (path.round_caps[0] == path.round_caps[1] && path.has_constant_width() && !path.has_offset() &&
            path.has_record_joins())
            return write_path(body, path, key);
    }
    if (kind == StructureKind::Circle) {
        const auto& circle = static_cast<const Circle&>(structure);
        // A CIRCLE record holds one radius and a centre. An ellipse with radii 5 and 3, a ring or
        // a sector has no place in it and goes out as a polygon; equal sector angles stand for the
        // full circle.
        if (circle.radius()[0] == circle.radius()[1] && circle.inner_radius() == Vector2i{{0, 0}} &&
            circle.sector_start() == circle.sector_end())
            return write_circle(body, circle, key);
    }
    if (kind == StructureKind::Rectangle && direct_shapes) {
        bool handled = false;
        const bool ok = write_quarter_turn_rectangle(body, static_cast<const Rectangle&>(structure), key, handled);
        // When `handled` is false nothing has been written, so the polygon route below can still
        // take the rectangle. `ok` counts only when `handled` is true.
        if (handled) return ok;
    }
    const Polygon polygon = structure.to_polygon(error);
    if (error.has_error()) return false;
    // Apart from circles, shapes on this route keep their properties only if `to_polygon` puts
    // them on the polygon it returns.
    return write_polygon(body, polygon, key,
                         kind == StructureKind::Circle ? structure.properties : polygon.properties);
}

bool OasWriter::write_circle(OutputStream& body, const Circle& circle, const Layer& key) {
    int64_t x = 0, y = 0, radius = 0;
    if (!to_oas_coordinate(error, circle.center()[0], x) || !to_oas_coordinate(error, circle.center()[1], y) ||
        !to_oas_length(error, radius, "OASIS circle radius", std::fabs(static_cast<double>(circle.radius()[0]))))
        return false;
    // A radius that converts to zero grid steps leaves nothing to draw, so the circle is counted
    // as dropped and the export goes on.
    if (radius == 0) {
        ++left_out.dropped;
        return true;
    }
    // 0x38 marks radius, x and y as present, matching the values written below.
    // `write_layer_datatype` works from the same byte, which keeps the flags and the fields that
    // follow in step.
    const uint8_t info = geometry_info(0x38, key);
    return write_oas_uint(body, 27, error, "OASIS CIRCLE record") &&
           body.write_item(&info, 1, error, "OASIS CIRCLE info") && write_layer_datatype(body, info, key) &&
           write_oas_uint(body, static_cast<uint64_t>(radius), error, "OASIS circle radius") &&
           write_xy(body, x, y, "OASIS circle position") &&
           write_properties(body, circle.properties, OasPropertyScope::element);
}

// The part shared by all records made from one reference; position and repetition are written
// separately because they differ from run to run. `turns` has a meaning only with `quarter_turn`
// set, and then neither `scaling` nor `rotation` is written.
struct OasWriter::PlacementHead {
    uint64_t cell = 0;
    bool quarter_turn = false;
    int64_t turns = 0;
    double scaling = 1.0;
    double rotation = 0.0;
    bool x_reflection = false;
};

// One reference becomes a single placement, one placement with a regular repetition, or, when its
// spacing does not fit the grid, several records or a list of displacements.
bool OasWriter::write_placement(OutputStream& body, const Reference& reference) {
    const Repetition& repetition = reference.repetition;
    if (repetition.columns == 0 || repetition.rows == 0) return true;
    // Two lookups: from the referenced component to the one exported in its place, then from that
    // to its number in the file. Using the reference's own pointer for the second would miss cells
    // that were replaced during preparation.
    const auto target = target_map.find(reference.component.get());
    if (target == target_map.end()) {
        report(error, "OASIS reference target was not prepared for export");
        return false;
    }
    const auto number = cell_numbers.find(target->second.get());
    if (number == cell_numbers.end()) {
        report(error, "OASIS reference target is missing from the cell table");
        return false;
    }
    const double scaling = reference.scaling;
    const double rotation = placement_turn(reference.rotation);
    // Written as a negated comparison so that a NaN magnification is refused along with zero and
    // negative ones.
    if (!(scaling > 0) || !std::isfinite(scaling) || !std::isfinite(rotation)) {
        report(error, "OASIS placement transform must have positive finite magnification and finite rotation");
        return false;
    }
    int64_t x = 0, y = 0;
    if (!to_oas_coordinate(error, reference.origin[0], x) || !to_oas_coordinate(error, reference.origin[1], y))
        return false;
    PlacementHead head;
    head.cell = number->second;
    head.scaling = scaling;
    head.rotation = rotation;
    head.x_reflection = reference.x_reflection;
    // Quarter turns of the turn within a full circle: at most four, so the count converts as it is.
    if (scaling == 1.0) {
        // A rotation of 270 gives q = 3 and becomes three quarter turns; 45 rounds to q = 1, is
        // off by 45 and stays an explicit angle. At 90 and above the tolerance is finer than the
        // spacing of doubles, so only exact multiples match. The scaling must be 1 because the
        // quarter-turn record has no magnification field.
        const double q = std::round(rotation / 90.0);
        if (std::fabs(q * 90.0 - rotation) < 1e-16) {
            head.quarter_turn = true;
            head.turns = static_cast<int64_t>(q);
        }
    }
    const uint64_t count = repetition.size();
    // The repetition records store their counts less two, so a single member cannot be expressed
    // as a repetition and is written as a plain placement.
    if (count < 2) {
        return write_placement_head(body, head, false) && write_xy(body, x, y, "OASIS placement position") &&
               write_properties(body, reference.properties, OasPropertyScope::element);
    }
    // Checked before the array is split, which also bounds the per-axis vectors that the other
    // routes allocate.
    if (count > oas_max_points) {
        report(error, "OASIS repetition exceeds the configured instance bound");
        return false;
    }
    // An axis whose spacing is a whole number of grid steps keeps every member at the origin's
    // rounding; any other is cut into runs that keep each member within a step of its place.
    const int64_t grid = global_config.grid;
    // With one column the x spacing places nothing, so its remainder does not matter. On a grid of
    // 5, spacings of 20 and -20 pass and 7 does not.
    const bool columns_on_grid = repetition.columns == 1 || repetition.spacing[0] % grid == 0;
    const bool rows_on_grid = repetition.rows == 1 || repetition.spacing[1] % grid == 0;
    if (!columns_on_grid || !rows_on_grid) return write_placement_runs(body, head, reference);
    int64_t sx = 0, sy = 0;
    if (!to_oas_coordinate(error, repetition.spacing[0], sx) || !to_oas_coordinate(error, repetition.spacing[1], sy))
        return false;
    return write_placement_head(body, head, true) && write_xy(body, x, y, "OASIS placement position") &&
           write_repetition(body, repetition.columns, repetition.rows, sx, sy) &&
           write_properties(body, reference.properties, OasPropertyScope::element);
}

// Writes the record up to the position. The caller must continue with x and y, then the repetition
// if `repeated` was true, then the properties; any other order misleads a reader, which takes the
// fields in sequence from the info byte.
bool OasWriter::write_placement_head(OutputStream& body, const PlacementHead& head, bool repeated) {
    uint8_t info = 0x30;
    if (repeated) info |= 0x08;
    if (head.x_reflection) info |= 0x01;
    // The cell number is left out when it equals that of the previous placement in this cell.
    // Placements of cells 3, 3 and 5 write a number for the first and third.
    const bool explicit_cell = !placement_cell_set || placement_cell != head.cell;
    if (explicit_cell) {
        info |= 0xC0;
        placement_cell_set = true;
        placement_cell = head.cell;
    }
    if (head.quarter_turn) {
        // The inner sum makes negative turns positive before the shift: -1 becomes 3 and sets
        // 0x06, while 4 becomes 0.
        info |= static_cast<uint8_t>(((head.turns % 4 + 4) % 4) << 1);
        if (!write_oas_uint(body, 17, error, "OASIS PLACEMENT record") ||
            !body.write_item(&info, 1, error, "OASIS PLACEMENT info"))
            return false;
    } else {
        // In this record the bits 0x04 and 0x02 announce a magnification and an angle, whereas
        // record 17 uses the same two bits for the quarter turns. Values of 1 and 0 are what a
        // reader assumes when the fields are absent.
        if (head.scaling != 1.0) info |= 0x04;
        if (head.rotation != 0.0) info |= 0x02;
        if (!write_oas_uint(body, 18, error, "OASIS transformed PLACEMENT record") ||
            !body.write_item(&info, 1, error, "OASIS transformed PLACEMENT info"))
            return false;
    }
    if (explicit_cell && !write_oas_uint(body, head.cell, error, "OASIS placement CELLNAME reference")) return false;
    if (!head.quarter_turn) {
        if ((info & 0x04) != 0 && !write_double_real(body, "OASIS placement magnification", head.scaling))
            return false;
        if ((info & 0x02) != 0 && !write_double_real(body, "OASIS placement angle", head.rotation)) return false;
    }
    return true;
}

namespace {

// A place in grid steps as a file coordinate.
bool file_coordinate(ErrorHandler& error, int128 steps, int64_t& out) {
    // Compared at 128 bits, before the cast; narrowing first would hide the overflow.
    if (steps < std::numeric_limits<int64_t>::min() || steps > std::numeric_limits<int64_t>::max()) {
        report(error, "OASIS repetition endpoint exceeds the coordinate range");
        return false;
    }
    out = static_cast<int64_t>(steps);
    return true;
}

}  // namespace

// Splits each axis into runs of equal step and writes one record for each pair of a row run and a
// column run. The members then no longer share one record, so the head and the properties are
// repeated for each.
bool OasWriter::write_placement_runs(OutputStream& body, const PlacementHead& head, const Reference& reference) {
    const Repetition& repetition = reference.repetition;
    const int64_t grid = global_config.grid;
    const std::vector<ArrayRun> columns =
        array_axis_runs(reference.origin[0], repetition.spacing[0], repetition.columns, grid);
    const std::vector<ArrayRun> rows = array_axis_runs(reference.origin[1], repetition.spacing[1], repetition.rows, grid);
    // A placement record of its own costs about what four displacements do.
    if (uint64_t(columns.size()) * rows.size() * 4 > repetition.size())
        return write_placement_offsets(body, head, reference);
    for (const ArrayRun& row : rows) {
        for (const ArrayRun& column : columns) {
            int64_t x = 0, y = 0, sx = 0, sy = 0;
            if (!file_coordinate(error, column.start, x) || !file_coordinate(error, row.start, y) ||
                !file_coordinate(error, column.step, sx) || !file_coordinate(error, row.step, sy))
                return false;
            // A pair of runs can come down to a single member, which must go out without a
            // repetition and without the repetition bit.
            const bool repeated = uint64_t(column.count) * row.count >= 2;
            if (!write_placement_head(body, head, repeated) || !write_xy(body, x, y, "OASIS placement position") ||
                (repeated && !write_repetition(body, column.count, row.count, sx, sy)) ||
                !write_properties(body, reference.properties, OasPropertyScope::element))
                return false;
        }
    }
    return true;
}

bool OasWriter::write_placement_offsets(OutputStream& body, const PlacementHead& head, const Reference& reference) {
    const Repetition& repetition = reference.repetition;
    const int64_t grid = global_config.grid;
    // Every member at its exact place rounded once: the places along each axis, then the members
    // row by row, each displaced from the one before.
    std::vector<int64_t> xs(repetition.columns);
    std::vector<int64_t> ys(repetition.rows);
    // Rounding each exact place keeps errors from adding up. With origin 0, spacing 7 and grid 5,
    // the places 0, 7, 14, 21 become steps 0, 1, 3, 4; repeating the rounded spacing of 1 would
    // end at 3.
    for (uint32_t i = 0; i < repetition.columns; ++i) {
        const int128 place = array_member_place(reference.origin[0], repetition.spacing[0], i);
        if (!file_coordinate(error, nearest_grid_steps(place, grid), xs[i])) return false;
    }
    for (uint32_t j = 0; j < repetition.rows; ++j) {
        const int128 place = array_member_place(reference.origin[1], repetition.spacing[1], j);
        if (!file_coordinate(error, nearest_grid_steps(place, grid), ys[j])) return false;
    }
    // The caller has already handled arrays of fewer than two members, so the subtraction of two
    // below cannot wrap around.
    if (!write_placement_head(body, head, true) || !write_xy(body, xs[0], ys[0], "OASIS placement position") ||
        !write_oas_uint(body, 10, error, "OASIS arbitrary repetition type") ||
        !write_oas_uint(body, repetition.size() - 2, error, "OASIS repetition dimension"))
        return false;
    int64_t previous_x = xs[0];
    int64_t previous_y = ys[0];
    for (uint32_t j = 0; j < repetition.rows; ++j) {
        // The first member is the placement position itself, so the first row starts at its second
        // column: a 3 by 2 array writes five displacements. Moving to a new row, the displacement
        // also leads back from the last column to the first.
        for (uint32_t i = j == 0 ? 1 : 0; i < repetition.columns; ++i) {
            // The difference of two 64-bit coordinates may need more than 64 bits, hence the wider
            // type.
            if (!write_oas_g_delta(body, int128(xs[i]) - previous_x, int128(ys[j]) - previous_y, error)) return false;
            previous_x = xs[i];
            previous_y = ys[j];
        }
    }
    return write_properties(body, reference.properties, OasPropertyScope::element);
}

// Needs at least two members and neither count zero: the counts are unsigned and are reduced by
// one and two below. The form chosen depends on whether the array has one line or two directions
// and on the signs of the spacings.
bool OasWriter::write_repetition(OutputStream& body, uint32_t columns, uint32_t rows, int64_t sx, int64_t sy) {
    if (uint64_t(columns) * rows > oas_max_points) {
        report(error, "OASIS repetition exceeds the configured instance bound");
        return false;
    }
    // The distance from the first member to the last along each axis, calculated at 128 bits
    // because the product can overflow 64.
    const int128 span_x = int128(columns - 1) * sx;
    const int128 span_y = int128(rows - 1) * sy;
    const int128 low = std::numeric_limits<int64_t>::min();
    const int128 high = std::numeric_limits<int64_t>::max();
    if (span_x < low || span_x > high || span_y < low || span_y > high) {
        report(error, "OASIS repetition endpoint exceeds the coordinate range");
        return false;
    }
    const char* dimension = "OASIS repetition dimension";
    if (columns == 1 || rows == 1) {
        const bool vertical = columns == 1;
        const uint64_t n = (vertical ? rows : columns) - 2;
        const int64_t space = vertical ? sy : sx;
        // Types 2 and 3 store the space as an unsigned number, so a negative one needs the
        // displacement form. One column of 5 rows spaced 20 apart is type 3 with 3 and 20; spaced
        // -20 apart it is type 9 with 3 and the displacement (0, -20).
        if (space >= 0) {
            return write_oas_uint(body, vertical ? 3 : 2, error, "OASIS uniform repetition type") &&
                   write_oas_uint(body, n, error, dimension) &&
                   write_oas_uint(body, static_cast<uint64_t>(space), error, "OASIS repetition space");
        }
        return write_oas_uint(body, 9, error, "OASIS linear repetition type") &&
               write_oas_uint(body, n, error, dimension) &&
               write_oas_g_delta(body, vertical ? 0 : space, vertical ? space : 0, error);
    }
    // The same limit for two directions: type 1 holds unsigned spaces. A 4 by 3 array with
    // spacings 10 and -10 becomes type 8 with 2, 1 and the displacements (10, 0) and (0, -10).
    if (sx >= 0 && sy >= 0) {
        return write_oas_uint(body, 1, error, "OASIS rectangular repetition type") &&
               write_oas_uint(body, columns - 2, error, "OASIS repetition columns") &&
               write_oas_uint(body, rows - 2, error, "OASIS repetition rows") &&
               write_oas_uint(body, static_cast<uint64_t>(sx), error, "OASIS repetition x-space") &&
               write_oas_uint(body, static_cast<uint64_t>(sy), error, "OASIS repetition y-space");
    }
    return write_oas_uint(body, 8, error, "OASIS regular repetition type") &&
           write_oas_uint(body, columns - 2, error, "OASIS repetition columns") &&
           write_oas_uint(body, rows - 2, error, "OASIS repetition rows") && write_oas_g_delta(body, sx, 0, error) &&
           write_oas_g_delta(body, 0, sy, error);
}

bool OasWriter::write_text(OutputStream& body, const Label& label, const Layer& key) {
    // The table is filled from the same labels before writing starts, so a label whose text
    // changed in between is caught here.
    const auto found = text_strings.find(label.text);
    if (found == text_strings.end()) {
        report(error, "OASIS text is missing from its table");
        return false;
    }
    const uint64_t number = found->second;
    int64_t x = 0, y = 0;
    if (!to_oas_coordinate(error, label.origin[0], x) || !to_oas_coordinate(error, label.origin[1], y)) return false;
    // x and y are written for every text; the string number, layer and type only when they differ
    // from the previous text in this cell. A second label with the same three values keeps 0x18
    // and is just a record number, this byte, a position and its properties.
    uint8_t info = 0x18;
    if (!text_string_set || text_string != number) {
        info |= 0x60;
        text_string_set = true;
        text_string = number;
    }
    if (!textlayer_set || textlayer != key.layer) {
        info |= 0x01;
        textlayer_set = true;
        textlayer = key.layer;
    }
    if (!texttype_set || texttype != key.datatype) {
        info |= 0x02;
        texttype_set = true;
        texttype = key.datatype;
    }
    // The conditions read the info byte instead of the stored values, which the code above has
    // already updated and which would now compare equal.
    return write_oas_uint(body, 19, error, "OASIS TEXT record") && body.write_item(&info, 1, error, "OASIS TEXT info") &&
           ((info & 0x60) == 0 || write_oas_uint(body, number, error, "OASIS TEXTSTRING reference")) &&
           ((info & 0x01) == 0 || write_oas_uint(body, key.layer, error, "OASIS text layer")) &&
           ((info & 0x02) == 0 || write_oas_uint(body, key.datatype, error, "OASIS text type")) &&
           write_xy(body, x, y, "OASIS text position") &&
           write_properties(body, label.properties, OasPropertyScope::element);
}

bool OasWriter::compress_cblock(const std::vector<uint8_t>& body, std::vector<uint8_t>& compressed) {
    return deflate_oas_body(body, compression_level, compressed, error);
}

bool OasWriter::write_cblock(uint64_t u, const std::vector<uint8_t>& compressed) {
    const uint64_t c = compressed.size();
    const uint64_t w = cblock_work;
    // The bound covers the compressed and uncompressed bytes of all cells together, not one block.
    // Subtracting from the limit avoids a sum that could wrap around: with a limit of 100 and 60
    // used, u = 30 and c = 10 just fit, and c = 11 is refused.
    if (u > oas_max_cblock_bytes - w || c > oas_max_cblock_bytes - w - u) {
        report(error, "OASIS CBLOCK exceeds the configured work bound");
        return false;
    }
    cblock_work = w + u + c;
    OutputStream& file = *stream;
    // Both sizes precede the data, so the block can be written only once compression has finished.
    // Type 0 is DEFLATE.
    return write_oas_uint(file, 34, error, "OASIS CBLOCK record") &&
           write_oas_uint(file, 0, error, "OASIS compression type") &&
           write_oas_uint(file, u, error, "OASIS uncompressed size") &&
           write_oas_uint(file, c, error, "OASIS compressed size") &&
           file.write_item(compressed.data(), c, error, "OASIS CBLOCK data");
}

// Built in memory first, because the padding depends on how many bytes the table offsets take.
bool OasWriter::write_end_record() {
    MemoryOutputStream record;
    if (!write_oas_uint(record, 2, error, "OASIS END record")) return false;
    for (const uint64_t offset : table_offsets) {
        if (!write_oas_uint(record, 1, error, "OASIS table strict-mode flag") ||
            !write_oas_uint(record, offset, error, "OASIS table offset"))
            return false;
    }
    // The padding length takes one byte below 128 and two from 128 on.
    const uint64_t b = record.bytes.size();
    uint64_t padding = 0;
    // Besides `b` and the padding, the record holds the padding length and one byte for the
    // validation scheme. With b = 130 the padding is 124: 130 + 1 + 124 + 1 = 256. With b = 14 it
    // is 239, whose length takes two bytes: 14 + 2 + 239 + 1 = 256. Testing b against 254 first
    // keeps the unsigned subtraction from wrapping. A value of 126 fits neither form and ends in
    // the error.
    if (b <= 254 && 254 - b <= 127) {
        padding = 254 - b;
    } else if (b <= 253 - 128) {
        padding = 253 - b;
    } else {
        report(error, "Unable to construct the 256-byte OASIS END record");
        return false;
    }
    const std::vector<uint8_t> zeros(padding, 0);
    if (!write_oas_uint(record, padding, error, "OASIS END padding length") ||
        (padding != 0 && !record.write_item(zeros.data(), padding, error, "OASIS END padding")) ||
        !write_oas_uint(record, 0, error, "OASIS validation scheme"))
        return false;
    if (record.bytes.size() != 256) {
        report(error, "OASIS END record is not exactly 256 bytes");
        return false;
    }
    return stream->write_item(record.bytes.data(), record.bytes.size(), error, "OASIS END record");
}

}  // namespace tessel::layout
