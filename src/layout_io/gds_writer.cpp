// The GDSII writer: components as structures, their structures, labels and references as elements.
#include "layout_io/gds_writer.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <span>
#include <variant>
#include <vector>

#include "core/byte_order.hpp"
#include "core/global_config.hpp"
#include "core/properties.hpp"
#include "core/units.hpp"
#include "geometry/triangulation.hpp"
#include "layout/component.hpp"
#include "layout/hierarchy_walk.hpp"
#include "layout/label.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/polygon_hole_removal.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout_io/array_members.hpp"
#include "layout_io/atomic_output.hpp"
#include "layout_io/gds_records.hpp"
#include "layout_io/placement_turn.hpp"
#include "layout_io/rational.hpp"
#include "layout_io/rectangle_outline.hpp"
#include "layout_io/shape_export_notes.hpp"

namespace tessel::layout {

namespace {

using Point32 = std::array<int32_t, 2>;

// System length units (1e-5 µm) per metre.
constexpr int64_t units_per_metre = 100000000000;

// Keeps the first failure. The text is stored only while no error is pending, so a caller that
// fails as a consequence of an earlier error does not replace the message naming the cause.
void store_error(ErrorHandler& error, std::string_view text) {
    if (!error.has_error()) error.error(text);
}

// LAYER comes first and the type record directly after it, the order a GDSII element requires.
// `type_record` is DATATYPE for boundaries and paths and TEXTTYPE for labels. Each value picks its
// own integer width, so one may take 2 bytes and the other 4.
bool write_layer_records(GdsWriter& w, const Layer& layer, uint8_t type_record) {
    return w.write_gds_tag_record(gds::layer, layer.layer) && w.write_gds_tag_record(type_record, layer.datatype);
}

// One BOUNDARY of a ring without its closing vertex.
bool write_boundary(GdsWriter& w, std::span<const Vector2i> ring, const Layer& layer,
                    const std::shared_ptr<Properties>& properties) {
    // The && chain fixes the record order and stops at the first record that fails. Properties
    // have to stand between XY and ENDEL, and `true` makes the XY writer repeat the first vertex,
    // so `ring` must come in open.
    return w.write_gds_empty_record(gds::boundary) && write_layer_records(w, layer, gds::datatype) &&
           w.write_gds_xy(ring, true) && write_gds_properties(w, properties) && w.write_gds_empty_record(gds::endel);
}

// A polygon without holes: fractured over the limit, one BOUNDARY from three vertices, else nothing.
bool write_hole_free_polygon(GdsWriter& w, const Polygon& polygon, const Layer& layer,
                             const std::shared_ptr<Properties>& properties) {
    const uint64_t n = polygon.vertices.size();
    // Limits from 0 to 4 switch fracturing off. With a limit of 200, a polygon of 200 vertices is
    // written whole and one of 201 becomes triangles.
    if (w.fracture_limit > 4 && n > w.fracture_limit) return write_gds_fractured_polygon(w, polygon, layer, properties);
    // Too few vertices for an area is no failure: the export goes on, and `write_component`
    // notices the raised counter and charges the loss to the layer.
    if (n < 3) {
        ++w.left_out.dropped;
        return true;
    }
    return write_boundary(w, polygon.vertices, layer, properties);
}

// A rectangle at a quarter turn as the BOUNDARY that its polygon would give, without building the
// polygon: the corners snapped and oriented as the polygon has them, each coordinate divided by the
// grid as every XY coordinate is. `handled` stays false, with nothing written, whenever the polygon
// could differ or fail (see `snap_quarter_turn_rectangle`) or a coordinate leaves the 32-bit
// range; the caller then takes the polygon, which reports as before.
bool write_quarter_turn_rectangle(GdsWriter& w, const Rectangle& rectangle, const Layer& layer, bool& handled) {
    handled = false;
    // A grid that is not positive is reported by the polygon's XY record.
    if (global_config.grid <= 0) return true;
    const std::optional<SnappedRectangle> corners = snap_quarter_turn_rectangle(rectangle, w.snap_rounder());
    if (!corners) return true;
    // The dereference relies on the grid check above, since the divider is null only for a grid
    // that is not positive.
    const NearestDivider& divider = *w.coordinate_divider();
    int64_t gx[2];
    int64_t gy[2];
    // Both corners are divided and range-checked as 64-bit values before a byte is written.
    // Returning from here with `handled` false therefore leaves nothing in the buffer, and the
    // polygon route cannot produce a second copy of the element.
    for (int k = 0; k < 2; ++k) {
        gx[k] = divider(corners->x[k]);
        gy[k] = divider(corners->y[k]);
        if (gx[k] < INT32_MIN || gx[k] > INT32_MAX || gy[k] < INT32_MIN || gy[k] > INT32_MAX) return true;
    }
    // BOUNDARY, LAYER and DATATYPE (16-bit values; larger ones take the record writers), XY and,
    // without properties, ENDEL: one element staged whole and appended once.
    const bool short_tags = layer.layer <= 65535 && layer.datatype <= 65535;
    // The 64 bytes are BOUNDARY (4), LAYER (6), DATATYPE (6), the XY header (4), five points of 8
    // bytes (40) and ENDEL (4). Record lengths are big-endian and count their own header, hence 0,
    // 4 and 0, 6. The two tag values land at offsets 8 and 14, the XY record at 16.
    uint8_t element[4 + 6 + 6 + 4 + 8 * 5 + 4] = {0, 4, gds::boundary, gds::no_data, 0, 6, gds::layer, gds::int16_data,
                                                   0, 0, 0, 6, gds::datatype, gds::int16_data};
    // A tag above 65535 is cut to 16 bits here, which does no harm: `short_tags` is then false and
    // only the part from `record` on is used.
    store_be(element + 8, static_cast<uint16_t>(layer.layer));
    store_be(element + 14, static_cast<uint16_t>(layer.datatype));
    uint8_t* record = element + 16;
    const uint8_t xy_head[4] = {0, 4 + 8 * 5, gds::xy, gds::int32_data};
    std::memcpy(record, xy_head, 4);
    // Index pairs into `gx` and `gy` that walk round the rectangle, changing one coordinate at a
    // time.
    static constexpr int order[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 5; ++k) {
        const int step = k % 4;  // the fifth point closes the ring
        // Clockwise corners are walked backwards: k = 0 to 4 gives corners 3, 2, 1, 0, 3, that is
        // (0,1), (1,1), (1,0), (0,0), (0,1). Otherwise it is 0, 1, 2, 3, 0. The starting corner
        // matters as well as the direction, because the bytes must equal those of the polygon
        // route.
        const int corner = corners->clockwise ? 3 - step : step;
        // The range check above makes the narrowing to 32 bits lossless, and the unsigned cast
        // keeps the two's complement bits of negative coordinates. The last point, k = 4, fills
        // bytes 36 to 43 of the record, so ENDEL starts at 44.
        store_be(record + 4 + 8 * k, uint32_t(int32_t(gx[order[corner][0]])));
        store_be(record + 8 + 8 * k, uint32_t(int32_t(gy[order[corner][1]])));
    }
    const uint8_t endel[4] = {0, 4, gds::endel, gds::no_data};
    std::memcpy(record + 44, endel, 4);
    // Set before the first write: from here on a failure is a real output failure and must reach
    // the caller, not lead to a second attempt as a polygon after bytes may have gone out.
    handled = true;
    const bool plain = short_tags && !rectangle.properties;
    if (plain) return w.write_gds_bytes(element, sizeof(element), "GDSII BOUNDARY element");
    // Large tags need 4-byte records and properties go in front of ENDEL, so neither fits the
    // staged layout. Only the 44 bytes of the XY record are reused; the rest goes through the
    // record writers.
    return w.write_gds_empty_record(gds::boundary) && write_layer_records(w, layer, gds::datatype) &&
           w.write_gds_bytes(record, 44, "GDSII coordinates") && write_gds_properties(w, rectangle.properties) &&
           w.write_gds_empty_record(gds::endel);
}

// Path element ends: 1 round, 2 extended by half the width, 0 flush, 4 explicit extensions.
int path_type_of(const Path& path) {
    // Round caps are tested first and win over any extensions. Extensions are fractions of the
    // full width, so 0.5 at both ends is the half-width form. The comparisons are exact: 0.5 with
    // 0.25, or 0.5 with 0, falls through to type 4 and is spelled out in BGNEXTN and ENDEXTN.
    if (path.round_caps[0] && path.round_caps[1]) return 1;
    if (path.cap_extensions[0] == 0.5 && path.cap_extensions[1] == 0.5) return 2;
    if (path.cap_extensions[0] == 0.0 && path.cap_extensions[1] == 0.0) return 0;
    return 4;
}

// Takes the centre line already computed by `write_structure`, which also makes sure that both
// caps are of the same kind; a path with one round cap would otherwise pass for type 0, 2 or 4
// here.
bool write_path_element(GdsWriter& w, const Path& path, std::span<const Vector2i> centre, const Layer& layer) {
    const int path_type = path_type_of(path);
    // The absolute value is taken in `cpp_int`, where negating the most negative integer cannot
    // overflow. The sign has to go because GDSII uses it as a flag, set below from
    // `scale_profile`.
    const cpp_int magnitude = abs(cpp_int(path.end_width));
    int32_t width = 0;
    if (!to_gds_coordinate(magnitude, width, w.error)) return false;
    // A negative GDSII width keeps its size under magnification.
    if (!path.scale_profile) width = -width;
    if (!w.write_gds_empty_record(gds::path) || !write_layer_records(w, layer, gds::datatype) ||
        !w.write_gds_int16_record(gds::pathtype, int16_t(path_type), gds::int16_data) ||
        !w.write_gds_int32_record(gds::width, width))
        return false;
    // BGNEXTN and ENDEXTN belong to type 4 alone and stand before XY. Each is the fraction times
    // the full width, then divided by the grid: 0.25 of a width of 2000 is 500, which at a grid of
    // 100 is written as 5.
    if (path_type == 4) {
        const double full_width = std::fabs(static_cast<double>(path.end_width));
        int32_t begin = 0;
        int32_t end = 0;
        if (!to_gds_length(w, begin, "GDSII path beginning extension", path.cap_extensions[0] * full_width) ||
            !to_gds_length(w, end, "GDSII path ending extension", path.cap_extensions[1] * full_width) ||
            !w.write_gds_int32_record(gds::bgnextn, begin) || !w.write_gds_int32_record(gds::endextn, end))
            return false;
    }
    return w.write_gds_xy(centre, false) && write_gds_properties(w, path.properties) &&
           w.write_gds_empty_record(gds::endel);
}

// Constant-width paths with equal cap kinds, no offset and the joins of a path record become PATH
// elements unless everything is written as polygons; all other structures become BOUNDARY elements.
bool write_structure(GdsWriter& w, const Structure& structure, const Layer& layer) {
    if (!w.paths_to_polygons && structure.structure_kind() == StructureKind::Path) {
        const Path& path = static_cast<const Path&>(structure);
        if (path.round_caps[0] == path.round_caps[1] && path.has_constant_width() && !path.has_offset() &&
            path.has_record_joins()) {
            std::vector<Vector2i> centre;
            path.offset_curve(centre, true, 0.0, 1.0, w.error);
            // The curve is reported through the handler and not by a return value, so this check
            // has to come before `centre` is used; an empty curve without an error counts as a
            // dropped shape.
            if (w.error.has_error()) return false;
            if (centre.empty()) {
                ++w.left_out.dropped;
                return true;
            }
            // A path of one point is written as other tools write it and as the readers take it
            // back: a PATH of that point twice.
            if (centre.size() == 1) centre.push_back(centre.front());
            return write_path_element(w, path, centre, layer);
        }
    }
    if (w.direct_shapes && structure.structure_kind() == StructureKind::Rectangle) {
        // `ok` means something only when `handled` is true. If the shortcut declined, control
        // falls through to the polygon below.
        bool handled = false;
        const bool ok = write_quarter_turn_rectangle(w, static_cast<const Rectangle&>(structure), layer, handled);
        if (handled) return ok;
    }
    // The general route for whatever was not written above, including paths that a PATH record
    // cannot express. Conversion failures show up only in the handler, so it is checked before the
    // polygon is used.
    const Polygon polygon = structure.to_polygon(w.error);
    if (w.error.has_error()) return false;
    return write_gds_polygon(w, polygon, layer);
}

bool write_label(GdsWriter& w, const Label& label, const Layer& layer) {
    // A label has a single XY point, passed on as an open list so that it is not repeated.
    const Vector2i origin[1] = {label.origin};
    // The anchor's numeric value goes into PRESENTATION as it stands, so renumbering the anchors
    // would change the files. STRING follows XY, as the format requires.
    return w.write_gds_empty_record(gds::text) && write_layer_records(w, layer, gds::texttype) &&
           w.write_gds_int16_record(gds::presentation, static_cast<int16_t>(static_cast<uint16_t>(label.anchor)),
                                    gds::bit_array) &&
           w.write_gds_transform(label.x_reflection, placement_turn(label.rotation), label.scaling) &&
           w.write_gds_xy(origin, false) &&
           w.write_gds_string_record(gds::string, label.text) && write_gds_properties(w, label.properties) &&
           w.write_gds_empty_record(gds::endel);
}

// One SREF at a point already in database units, turned by `rotation` (`placement_turn`).
bool write_single_reference(GdsWriter& w, const Reference& reference, double rotation, const std::string& target,
                            const Point32& at) {
    // The point is already divided by the grid, so it goes to `write_gds_xy_units`; `write_gds_xy`
    // would divide it a second time.
    const Point32 points[1] = {at};
    return w.write_gds_empty_record(gds::sref) && w.write_gds_string_record(gds::sname, target) &&
           w.write_gds_transform(reference.x_reflection, rotation, reference.scaling) &&
           w.write_gds_xy_units(points) && write_gds_properties(w, reference.properties) &&
           w.write_gds_empty_record(gds::endel);
}

// Stops at the first coordinate out of range, with the error stored; `out` may then be half filled
// and must not be used.
bool to_gds_point(GdsWriter& w, const cpp_int& x, const cpp_int& y, Point32& out) {
    return to_gds_coordinate(x, out[0], w.error) && to_gds_coordinate(y, out[1], w.error);
}

// Chooses between one SREF, one AREF and a run of SREFs. A single placement is an SREF at any
// rotation, a lattice at a quarter turn is an AREF, and a lattice at another rotation is written
// member by member.
bool write_reference(GdsWriter& w, const Reference& reference) {
    // The map leads from the component referred to, to the one prepared for export. SNAME must
    // carry the latter's name, because that is the name `write_component` puts into STRNAME. A
    // missing target is an error even when the lattice below has no members.
    const auto found = w.target_map->find(reference.component.get());
    if (found == w.target_map->end() || !found->second) {
        store_error(w.error, "GDSII reference target was not prepared for export");
        return false;
    }
    const std::string& target = found->second->name;
    const uint32_t columns = reference.repetition.columns;
    const uint32_t rows = reference.repetition.rows;
    if (columns == 0 || rows == 0) return true;

    // Every member is written at its exact place rounded once (`array_member_place`): an AREF by
    // the exact ends of its rows and columns, from which a reader spreads the members evenly, and
    // the SREFs of any other rotation one by one.
    const int64_t ox = reference.origin[0];
    const int64_t oy = reference.origin[1];
    const int64_t sx = reference.repetition.spacing[0];
    const int64_t sy = reference.repetition.spacing[1];
    // Place of member `k` along one axis, worked out from the origin each time and not by adding
    // steps, so rounding does not build up along a row. The result is widened for the checked
    // conversion in `to_gds_point`.
    auto member = [](int64_t origin, int64_t spacing, uint64_t k) {
        return cpp_int(array_member_place(origin, spacing, k));
    };
    Point32 origin{};
    if (!to_gds_point(w, ox, oy, origin)) return false;
    const double rotation = placement_turn(reference.rotation);
    if (columns == 1 && rows == 1) return write_single_reference(w, reference, rotation, target, origin);

    double turns = 0;
    // At quarter turns the global axes in which the spacing is given coincide with the axes of the
    // turned array, so one AREF describes the lattice.
    if (is_quarter_turn(rotation, turns)) {
        // The lattice vectors are given along the global axes; an odd quarter turn swaps which of
        // them GDSII counts as columns.
        const bool odd = std::fmod(turns, 2.0) != 0.0;
        // For 4 columns and 2 rows turned by 90 degrees, `turns` is 1 and COLROW becomes 2, 4. The
        // points below swap in the same way: the second is the row end (x0, row_end), the third
        // the column end (column_end, y0). Counts and points must swap together, or a reader would
        // divide the wrong distance by the wrong count.
        const uint32_t first = odd ? rows : columns;
        const uint32_t second = odd ? columns : rows;
        // COLROW holds 16-bit counts. The check comes before the AREF record is begun, since a
        // larger count would be cut silently by the casts below.
        if (first >= 65536 || second >= 65536) {
            store_error(w.error, "GDSII array reference exceeds 65535 columns or rows");
            return false;
        }
        // The ends lie one full step past the last member, as GDSII defines them: 3 columns are
        // members 0, 1 and 2, and the end is taken at k = 3. A reader gets the pitch by dividing
        // the distance by the count.
        const cpp_int column_end = member(ox, sx, columns);
        const cpp_int row_end = member(oy, sy, rows);
        const cpp_int x0 = ox;
        const cpp_int y0 = oy;
        Point32 points[3] = {origin, {}, {}};
        if (!to_gds_point(w, odd ? x0 : column_end, odd ? row_end : y0, points[1]) ||
            !to_gds_point(w, odd ? column_end : x0, odd ? y0 : row_end, points[2]))
            return false;
        uint8_t colrow[4];
        store_be(colrow, static_cast<uint16_t>(first));
        store_be(colrow + 2, static_cast<uint16_t>(second));
        // COLROW is one record with a 4-byte payload, so its header is followed by exactly two raw
        // 16-bit words. It stands after the transform and before XY.
        return w.write_gds_empty_record(gds::aref) && w.write_gds_string_record(gds::sname, target) &&
               w.write_gds_transform(reference.x_reflection, rotation, reference.scaling) &&
               w.write_gds_header(gds::colrow, gds::int16_data, 4) && w.write_gds_raw16(colrow, "GDSII 16-bit record") &&
               w.write_gds_raw16(colrow + 2, "GDSII 16-bit record") && w.write_gds_xy_units(points) &&
               write_gds_properties(w, reference.properties) && w.write_gds_empty_record(gds::endel);
    }
    // Any other rotation: one SREF per instance, rows outside, columns inside; none at all for an
    // empty lattice, whose rows are not walked.
    if (reference.repetition.empty()) return true;
    // Each member is an element of its own, with its own copy of the transform and properties, so
    // the file grows by columns times rows elements. The 16-bit limit on counts does not apply
    // here.
    for (uint32_t j = 0; j < rows; ++j) {
        for (uint32_t i = 0; i < columns; ++i) {
            Point32 at{};
            if (!to_gds_point(w, member(ox, sx, i), member(oy, sy, j), at) ||
                !write_single_reference(w, reference, rotation, target, at))
                return false;
        }
    }
    return true;
}

// Writes one structure from BGNSTR to ENDSTR: shapes, then labels, then references. `time_words`
// is the same array that BGNLIB used, so all stamps in a file agree.
bool write_component(GdsWriter& w, const Component& component, const std::array<uint8_t, 24>& time_words) {
    if (!w.write_gds_header(gds::bgnstr, gds::int16_data, 24)) return false;
    // The header above announced 24 bytes; twelve 2-byte words have to follow to keep the record
    // whole.
    for (std::size_t k = 0; k < 24; k += 2)
        if (!w.write_gds_raw16(time_words.data() + k, "GDSII timestamp")) return false;
    if (!w.write_gds_string_record(gds::strname, component.name)) return false;
    for (const auto& [layer, structures] : component.structures) {
        for (std::size_t k = 0; k < structures.size(); ++k) {
            // Empty slots are skipped but still counted, so the index `k` in a message is the
            // position in the component's own list.
            if (!structures[k]) continue;
            // The counter is compared before and after. A shape cut into several pieces may raise
            // it more than once but is counted once for its layer.
            const uint64_t dropped = w.left_out.dropped;
            if (!write_structure(w, *structures[k], layer)) {
                // The writer below knows only the record that failed; cell, layer and index are
                // known here, so the stored error gets its context at this level.
                name_refused_shape(w.error, component.name, layer, k, *structures[k]);
                return false;
            }
            if (w.left_out.dropped != dropped) w.left_out.count(layer);
        }
    }
    // Reported once per component, when its last shape has been tried; labels and references do
    // not add to the count.
    w.left_out.report("GDSII", component.name, w.error);
    for (const auto& [layer, labels] : component.labels)
        for (const auto& label : labels)
            if (label && !write_label(w, *label, layer)) return false;
    // Null references keep their index too, so that a refused placement is named by its position
    // in the component.
    for (std::size_t k = 0; k < component.references.size(); ++k) {
        const auto& reference = component.references[k];
        if (reference && !write_reference(w, *reference)) {
            name_refused_placement(w.error, component.name, k, *reference, *w.target_map);
            return false;
        }
    }
    return w.write_gds_empty_record(gds::endstr);
}

// The twelve BGNLIB/BGNSTR words, big-endian: the local time twice (years since 1900, month from
// 1), or month 1 and zeros when the local time is unavailable.
std::array<uint8_t, 24> time_stamp_words(std::tm& stamp) {
    const std::time_t now = std::time(nullptr);
    stamp = std::tm{};
    // A failed conversion may leave the struct partly filled, so it is cleared again. The words
    // then come out as 0, 1, 0, 0, 0, 0.
    if (now == std::time_t(-1) || localtime_r(&now, &stamp) == nullptr) stamp = std::tm{};
    // `tm_mon` counts from 0 and the format from 1, while `tm_year` is used as it is: a `tm_year`
    // of 124 with a `tm_mon` of 2 gives 124 and 3.
    const int values[6] = {stamp.tm_year, stamp.tm_mon + 1, stamp.tm_mday, stamp.tm_hour, stamp.tm_min, stamp.tm_sec};
    std::array<uint8_t, 24> words{};
    // GDSII has two stamps of six words, modification and access; both get the same time, the
    // second starting 12 bytes in.
    for (int half = 0; half < 2; ++half) {
        for (int k = 0; k < 6; ++k) {
            store_be(words.data() + 12 * half + 2 * k, static_cast<uint16_t>(values[k]));
        }
    }
    return words;
}

bool write_units(GdsWriter& w) {
    const int64_t grid = global_config.grid;
    if (grid <= 0) {
        store_error(w.error, "GDSII export requires a positive grid");
        return false;
    }
    // UNITS gives the size of one database unit, first in user units and then in metres. Because
    // coordinates are divided by the grid, one database unit is one grid step. A grid of 100
    // system units is 100 / 100000000000 = 1e-9 m.
    Rational user_unit;
    Rational metre_unit;
    // Both fractions are formed before the header goes out, and they stay exact until
    // `write_gds_real` rounds each one once. The 16 bytes announced are these two 8-byte reals.
    return make_rational(grid, whole_units_per_user_length, user_unit, w.error, "GDSII user unit") &&
           make_rational(grid, units_per_metre, metre_unit, w.error, "GDSII database unit") &&
           w.write_gds_header(gds::units, gds::real8_data, 16) && w.write_gds_real(user_unit) &&
           w.write_gds_real(metre_unit);
}

}  // namespace

// The counterpart of `to_gds_coordinate` for lengths that come as doubles; `name` opens the range
// message. On failure `out` is left unchanged.
bool to_gds_length(GdsWriter& writer, int32_t& out, const std::string& name, double length) {
    const int64_t grid = global_config.grid;
    if (grid <= 0) {
        store_error(writer.error, "GDSII export requires a positive grid");
        return false;
    }
    // Halves round away from zero, as for coordinates: 250 at a grid of 100 is 2.5 and becomes 3,
    // and -250 becomes -3.
    const long double value = std::round(static_cast<long double>(length) / static_cast<long double>(grid));
    // The limits are tested after rounding and before the cast, which would be undefined for a
    // value out of range. NaN needs `isfinite`, because both comparisons are false for it.
    if (!std::isfinite(value) || value < -2147483648.0L || value > 2147483647.0L) {
        store_error(writer.error, name + " exceeds the 32-bit coordinate range");
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

// Callers place this just before ENDEL. It writes one PROPATTR and PROPVALUE pair for each usable
// entry, and having no properties counts as success.
bool write_gds_properties(GdsWriter& writer, const std::shared_ptr<Properties>& properties) {
    if (!properties) return true;
    const PropertyValues* values = properties->entries.find("S_GDS_PROPERTY");
    if (!values) return true;
    for (const PropertyValue& value : *values) {
        const auto* pair = std::get_if<PropertyArray>(&value);
        // An entry must be an array that starts with an integer and a string. Entries of another
        // form are passed over without a message, and items after the second are ignored.
        if (!pair || pair->size() < 2) continue;
        const auto* attribute = std::get_if<int64_t>(&(*pair)[0]);
        const auto* text = std::get_if<std::string>(&(*pair)[1]);
        if (!attribute || !text) continue;
        // The cast turns a negative attribute into a huge value, so one comparison refuses both
        // ends of the range.
        if (static_cast<uint64_t>(*attribute) > 65535) {
            store_error(writer.error, "GDSII property attribute exceeds the 16-bit unsigned range");
            return false;
        }
        // Even length: a trailing zero byte is dropped, or one is added.
        std::string bytes = *text;
        // "abc" gets a zero byte and becomes 4 bytes long; "ab" followed by a zero byte is cut
        // back to 2. An odd size implies at least one character, so `back()` is valid.
        if (bytes.size() % 2 != 0) {
            if (bytes.back() == '\0') bytes.pop_back();
            else bytes.push_back('\0');
        }
        // Attributes above 32767 keep their 16 bits through the signed parameter: 40000 travels as
        // -25536 and is read back as 40000 by an unsigned reader.
        if (!writer.write_gds_int16_record(gds::propattr, static_cast<int16_t>(static_cast<uint16_t>(*attribute)),
                                           gds::int16_data) ||
            !writer.write_gds_string_record(gds::propvalue, bytes))
            return false;
    }
    return true;
}

bool write_gds_fractured_polygon(GdsWriter& writer, const Polygon& polygon, const Layer& layer,
                                 const std::shared_ptr<Properties>& properties) {
    // Every triangle becomes a BOUNDARY with the layer and properties of the whole polygon, so
    // properties are repeated on each piece.
    const Triangulation triangulation = Triangulation::from_polygon(polygon, global_config.grid);
    if (triangulation.triangles.empty()) {
        store_error(writer.error, "Unable to fracture polygon for GDSII export");
        return false;
    }
    for (const auto& triangle : triangulation.triangles) {
        // A triangle holds indices into the triangulation's own vertex list, which need not match
        // the numbering of `polygon.vertices`.
        const Vector2i corners[3] = {triangulation.vertices[triangle[0]], triangulation.vertices[triangle[1]],
                                     triangulation.vertices[triangle[2]]};
        if (!write_boundary(writer, corners, layer, properties)) return false;
    }
    return true;
}

bool write_gds_polygon(GdsWriter& writer, const Polygon& polygon, const Layer& layer) {
    // A BOUNDARY has one ring and cannot express holes, so a polygon that has them is first split
    // into pieces.
    if (polygon.holes.empty()) return write_hole_free_polygon(writer, polygon, layer, polygon.properties);
    const std::vector<Polygon> pieces = remove_polygon_holes(std::vector<Polygon>{polygon});
    if (pieces.empty()) {
        store_error(writer.error, "Unable to remove polygon holes for GDSII export");
        return false;
    }
    for (const Polygon& piece : pieces) {
        // A piece that still has holes is triangulated whatever the fracture limit. The properties
        // come from the source polygon, not from the piece.
        const bool ok = piece.holes.empty()
                            ? write_hole_free_polygon(writer, piece, layer, polygon.properties)
                            : write_gds_fractured_polygon(writer, piece, layer, polygon.properties);
        if (!ok) return false;
    }
    return true;
}

bool write_gds_library(const std::string& filename, const std::vector<std::shared_ptr<Component>>& export_list,
                       const std::unordered_map<Component*, std::shared_ptr<Component>>& target_map,
                       bool paths_to_polygons, int64_t fracture_limit, const std::string& library_name,
                       ErrorHandler& error, bool direct_shapes) {
    AtomicFileOutputStream output(filename, error);
    if (!output.is_open()) return false;
    // The writer keeps references to the stream and the handler, so `output` is declared first and
    // outlives it.
    GdsWriter w(output, error);
    w.path = filename;
    w.export_list = &export_list;
    w.target_map = &target_map;
    w.paths_to_polygons = paths_to_polygons;
    // A negative limit becomes a huge unsigned value that no vertex count exceeds, which switches
    // fracturing off just as 0 does.
    w.fracture_limit = static_cast<uint64_t>(fracture_limit);
    w.direct_shapes = direct_shapes;
    // The clock is read once per export, so a long run does not give its structures differing
    // stamps.
    const std::array<uint8_t, 24> time_words = time_stamp_words(w.time_stamp);

    if (!w.write_gds_int16_record(gds::header, 600, gds::int16_data) ||
        !w.write_gds_header(gds::bgnlib, gds::int16_data, 24))
        return false;
    for (std::size_t k = 0; k < 24; k += 2)
        if (!w.write_gds_raw16(time_words.data() + k, "GDSII timestamp")) return false;
    if (!w.write_gds_string_record(gds::libname, library_name) || !write_units(w)) return false;
    for (const auto& component : export_list)
        if (component && !write_component(w, *component, time_words)) return false;
    // The order matters: ENDLIB enters the record buffer, the buffer goes to the stream, and the
    // stream is flushed. Each earlier failure returns before `commit`, so an incomplete library is
    // not committed.
    if (!w.write_gds_empty_record(gds::endlib) || !w.flush_buffer("GDSII library") || !output.flush(error))
        return false;
    return output.commit(error);
}

bool write_gds(const std::string& filename, const std::vector<Component*>& components, bool paths_to_polygons,
               int64_t fracture_limit, const std::string& library_name,
               const std::function<bool(const std::shared_ptr<Component>&)>& pre_export_function,
               ErrorHandler& error) {
    // The readers refuse deeper files, so none is written.
    if (!check_nesting_depth(std::vector<const Component*>(components.begin(), components.end()), error)) return false;
    // Both containers are filled by the preparation step and only referred to by the writer, so
    // they have to live until `write_gds_library` returns.
    Component::ExportList export_list;
    Component::ExportMap target_map;
    if (!prepare_export_components(components, export_list, target_map, pre_export_function, error)) return false;
    return write_gds_library(filename, export_list, target_map, paths_to_polygons, fracture_limit, library_name,
                             error);
}

}  // namespace tessel::layout
