// The GDSII reader: the record grammar of a library, its structures and their elements, turned
// into layout reader events.
#include "layout_io/gds_reader.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/byte_order.hpp"
#include "core/properties.hpp"
#include "core/text_utils.hpp"
#include "layout_io/gds_element.hpp"
#include "layout_io/gds_records.hpp"
#include "layout_io/layout_streams.hpp"
#include "layout_io/rational.hpp"

namespace tessel::layout {

namespace {

// Most points one element may hold, however many XY records carry them.
constexpr std::size_t max_element_points = 16777216;
constexpr std::size_t trailing_block = 4096;

// Message contexts.
constexpr std::string_view in_library = "library";
constexpr std::string_view in_library_units = "library UNITS";
constexpr std::string_view in_library_or_cell = "library/cell";
constexpr std::string_view in_structure = "structure";
constexpr std::string_view in_current_element = "current element";
constexpr std::string_view in_element = "element";
constexpr std::string_view in_area_element = "area element";
constexpr std::string_view in_path = "PATH";
constexpr std::string_view in_reference = "reference";
constexpr std::string_view in_aref = "AREF";
constexpr std::string_view in_transform = "transform";
constexpr std::string_view in_box = "BOX";
constexpr std::string_view in_text = "TEXT";
constexpr std::string_view in_element_conversion = "element conversion";
// Our writer stores names and texts as UTF-8; anything else would fail only once it reaches Python.
constexpr std::string_view not_utf8_name = "name is not valid UTF-8";

constexpr std::string_view grid_warning =
    "current config.grid does not exactly support the GDSII database unit; polygon vertices are snapped to "
    "config.grid";

// The element kind that a record starts, or none.
int element_kind(uint8_t record_type) {
    switch (record_type) {
        case gds::boundary: return GdsElement::boundary;
        case gds::path: return GdsElement::path;
        case gds::sref: return GdsElement::sref;
        case gds::aref: return GdsElement::aref;
        case gds::text: return GdsElement::text;
        case gds::node: return GdsElement::node;
        case gds::textnode: return GdsElement::textnode;
        case gds::box: return GdsElement::box;
        default: return GdsElement::none;
    }
}

// Records that carry no geometry: counted wherever they are allowed and otherwise ignored.
bool is_geometry_neutral(uint8_t t) {
    return t == 0x18 || (t >= 0x1D && t <= 0x20) || (t >= 0x22 && t <= 0x29) || t == 0x2F || (t >= 0x32 && t <= 0x3B);
}

// Allowed between BGNLIB and LIBNAME.
bool is_before_libname(uint8_t t) { return t >= 0x39 && t <= 0x3B; }

// Allowed between LIBNAME and UNITS: REFLIBS, FONTS, GENERATIONS, ATTRTABLE, FORMAT, MASK, ENDMASKS.
bool is_before_units(uint8_t t) { return t == 0x1F || t == 0x20 || t == 0x22 || t == 0x23 || (t >= 0x36 && t <= 0x38); }

bool has_no_payload(const GdsRecord& record) { return record.data_type == gds::no_data && record.payload.empty(); }

// The expected type record of an element kind.
uint8_t type_record_of(int kind) {
    switch (kind) {
        case GdsElement::box: return gds::boxtype;
        case GdsElement::text: return gds::texttype;
        case GdsElement::node:
        case GdsElement::textnode: return gds::nodetype;
        default: return gds::datatype;
    }
}

// The look-ahead over which plain boundaries are gathered into one run: an eighth of the file
// within these bounds (the widest where the size is not known), so that a small file faults in no
// more buffer than it needs and a large one comes in runs long enough to keep every thread busy.
// It is widened again once its fill drops below an eighth of it. Set by the size of the bytes
// alone, so the runs never depend on anything but the bytes.
constexpr std::size_t narrowest_run_window = std::size_t(1) << 20;
constexpr std::size_t widest_run_window = std::size_t(4) << 20;

// The receiver may ask for less.
std::size_t run_window(const ByteReader& input, const detail::EventSink& sink) {
    const std::optional<uint64_t> size = input.size();
    const std::size_t window =
        size ? static_cast<std::size_t>(std::clamp<uint64_t>(*size / 8, narrowest_run_window, widest_run_window))
             : widest_run_window;
    return std::min(window, sink.run_look_ahead(size));
}

// The items of `item_bytes` each that the source could hold past `end`, its size being known.
std::size_t items_to_come(const ByteReader& input, uint64_t end, std::size_t item_bytes) {
    const std::optional<uint64_t> size = input.size();
    if (!size || *size <= end || item_bytes == 0) return 0;
    return static_cast<std::size_t>(std::min<uint64_t>((*size - end) / item_bytes, std::numeric_limits<uint32_t>::max()));
}

enum class PlainScan { plain, other, cut };

struct PlainBoundary {
    uint32_t layer = 0;
    uint32_t type = 0;
    std::size_t end = 0;  // the byte after its ENDEL
};

// Whether the element at data[at] is a BOUNDARY that the record-by-record path would take without
// a word: a LAYER and a DATATYPE (2- or 4-byte, once each), coordinates in adjacent XY records
// closing on their first point, an ENDEL without payload. `cut` when the bytes end inside it.
PlainScan scan_plain_boundary(const uint8_t* data, std::size_t available, std::size_t at, PlainBoundary& out) {
    if (available - at < 4) return PlainScan::cut;
    // The form nearly every writer gives a boundary, tested at fixed offsets: a 2-byte LAYER, then
    // a 2-byte DATATYPE, one XY record and the ENDEL. It is one of the forms the record walk below
    // accepts, read to the same values; anything else takes the walk.
    if (available - at >= 32) {
        const uint8_t* const e = data + at;
        const uint32_t xy_header = load_be<uint32_t>(e + 16);
        const std::size_t xy_length = xy_header >> 16;
        if (load_be<uint32_t>(e) == 0x00040800u && load_be<uint32_t>(e + 4) == 0x00060D02u &&
            load_be<uint32_t>(e + 10) == 0x00060E02u && (xy_header & 0xFFFFu) == 0x1003u && xy_length >= 12 &&
            (xy_length - 4) % 8 == 0 && available - at - 16 >= xy_length + 4 &&
            load_be<uint32_t>(e + 16 + xy_length) == 0x00041100u &&
            load_be<uint64_t>(e + 20) == load_be<uint64_t>(e + 16 + xy_length - 8)) {
            out.layer = load_be<uint16_t>(e + 8);
            out.type = load_be<uint16_t>(e + 14);
            out.end = at + 16 + xy_length + 4;
            return PlainScan::plain;
        }
    }
    // BOUNDARY: length 4, no data.
    if (load_be<uint32_t>(data + at) != 0x00040800u) return PlainScan::other;
    at += 4;
    uint32_t values[2] = {0, 0};
    bool seen[2] = {false, false};
    bool xy_seen = false;
    bool xy_closed = false;
    std::size_t points = 0;
    uint64_t first = 0;
    uint64_t last = 0;
    while (true) {
        if (available - at < 4) return PlainScan::cut;
        const uint16_t length = load_be<uint16_t>(data + at);
        const uint8_t record_type = data[at + 2];
        const uint8_t data_type = data[at + 3];
        if (length < 4 || length % 2 != 0) return PlainScan::other;
        if (available - at < length) return PlainScan::cut;
        const std::size_t size = length - 4u;
        const uint8_t* const payload = data + at + 4;
        at += length;
        if (record_type == gds::endel) {
            if (data_type != gds::no_data || size != 0) return PlainScan::other;
            break;
        }
        if (record_type == gds::xy) {
            const std::size_t count = size / 8;
            if (xy_closed || data_type != gds::int32_data || size == 0 || size % 8 != 0 ||
                points + count > max_element_points)
                return PlainScan::other;
            if (!xy_seen) first = load_be<uint64_t>(payload);
            last = load_be<uint64_t>(payload + size - 8);
            points += count;
            xy_seen = true;
            continue;
        }
        xy_closed = xy_seen;
        if (record_type != gds::layer && record_type != gds::datatype) return PlainScan::other;
        const int which = record_type == gds::layer ? 0 : 1;
        if (seen[which]) return PlainScan::other;
        if (data_type == gds::int16_data && size == 2) {
            values[which] = load_be<uint16_t>(payload);
        } else if (data_type == gds::int32_data && size == 4) {
            values[which] = load_be<uint32_t>(payload);
        } else {
            return PlainScan::other;
        }
        seen[which] = true;
    }
    // The same pair of 32-bit coordinates is the same 8 bytes.
    if (!seen[0] || !seen[1] || !xy_seen || first != last) return PlainScan::other;
    out.layer = values[0];
    out.type = values[1];
    out.end = at;
    return PlainScan::plain;
}

// The outline of a boundary that `scan_plain_boundary` accepted, from the records after its
// BOUNDARY (`size` bytes up to its end): every XY point, the closing one left out as the
// record-by-record path leaves it out.
void plain_outline(const uint8_t* records, std::size_t size, PointList& points) {
    points.clear();
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = load_be<uint16_t>(records + at);
        if (records[at + 2] == gds::xy) {
            const uint8_t* const payload = records + at + 4;
            const std::size_t count = (length - 4) / 8;
            // Geometric growth, so that many short XY records do not copy the list over and over.
            const std::size_t needed = points.size() + count;
            if (points.capacity() < needed) points.reserve(std::max(needed, 2 * points.capacity()));
            for (std::size_t k = 0; k < count; ++k) {
                const int32_t x = static_cast<int32_t>(load_be<uint32_t>(payload + 8 * k));
                const int32_t y = static_cast<int32_t>(load_be<uint32_t>(payload + 8 * k + 4));
                points.push_back(Vector2i{{int64_t(x), int64_t(y)}});
            }
        }
        at += length;
    }
    if (points.size() >= 2) points.pop_back();
}

// The vertices of a boundary that `scan_plain_boundary` accepted, from its `size` bytes (BOUNDARY
// to ENDEL), when they are four given in the form nearly every writer gives a box: 2-byte LAYER and
// DATATYPE, then one XY record of five points. Its first point closes it (the scan saw to that) and
// is left out, as `plain_outline` leaves it out. The scan accepted LAYER and DATATYPE records only
// besides the XY ones, so 64 bytes with such an XY record at byte 16 are that form.
bool plain_four_vertices(const uint8_t* element, std::size_t size, Vector2i (&vertices)[4]) {
    if (size != 64 || load_be<uint32_t>(element + 16) != 0x002C1003u) return false;
    for (std::size_t k = 0; k < 4; ++k) {
        const uint8_t* const point = element + 20 + 8 * k;
        vertices[k] = Vector2i{{int64_t(static_cast<int32_t>(load_be<uint32_t>(point))),
                                int64_t(static_cast<int32_t>(load_be<uint32_t>(point + 4)))}};
    }
    return true;
}

class GdsParser {
public:
    GdsParser(ByteReader& input, const std::string& path, PropertiesPtr& library_properties,
              detail::EventSink& sink, int64_t grid, ErrorHandler& error)
        : input_(input),
          path_(path),
          library_properties_(library_properties),
          sink_(sink),
          grid_(grid),
          error_(error) {}

    bool run();

private:
    enum State { expect_header, expect_bgnlib, expect_libname, expect_units, in_lib, expect_strname, in_str };

    struct DeferredWarning {
        uint8_t record_type = 0;
        uint64_t offset = 0;
        std::string_view context;
        uint64_t count = 0;
    };

    bool library_record(bool& done);
    bool plain_boundaries();
    bool element_record();
    // The records inside an element, by the fields they set; each returns false after failing.
    bool tag_record();        // LAYER and the element's type record
    bool path_record();       // WIDTH, PATHTYPE, BGNEXTN and ENDEXTN
    bool xy_record();         // XY: appends to the element's points
    bool reference_record();  // SNAME and COLROW
    bool text_record();       // PRESENTATION and STRING
    bool strans_record();     // STRANS
    bool real_transform_record();  // MAG and ANGLE
    bool property_record();   // PROPATTR and PROPVALUE
    bool end_element();
    bool send_element_event();
    bool read_units();
    bool end_library();

    std::span<const uint8_t> payload() const { return record_.payload; }

    bool fail(std::string_view context, std::string_view detail) {
        report_gds_record_error(error_, path_, record_.record_type, record_.offset, context, detail);
        return false;
    }
    bool fail_at_start(std::string_view context, std::string_view detail) {
        report_gds_record_error(error_, path_, element_.start_type, element_.start_offset, context, detail);
        return false;
    }
    void defer(uint8_t record_type, uint64_t offset, std::string_view context, std::string_view message) {
        auto [it, inserted] = deferred_.try_emplace(std::string(message));
        if (inserted) it->second = DeferredWarning{record_type, offset, context, 0};
        ++it->second.count;
    }
    void defer(std::string_view context, std::string_view message) {
        defer(record_.record_type, record_.offset, context, message);
    }
    void defer_at_start(std::string_view context, std::string_view message) {
        defer(element_.start_type, element_.start_offset, context, message);
    }
    void count_ignored() { ++ignored_[record_.record_type]; }
    // An unsigned LAYER or type value from a 2-byte or 4-byte integer record.
    bool tag_value(uint32_t& value) const;

    ByteReader& input_;
    const std::string& path_;
    PropertiesPtr& library_properties_;
    detail::EventSink& sink_;
    const int64_t grid_;  // the grid the sink snaps to, for the check of the units
    ErrorHandler& error_;

    GdsRecord record_;
    State state_ = expect_header;
    std::size_t cell_ = 0;
    GdsElement element_;
    std::map<uint8_t, uint64_t> ignored_;
    std::map<std::string, DeferredWarning> deferred_;
    // The run of plain boundaries being handed over. The boundaries lie back to back in the
    // look-ahead, so each one's bytes are found from its offset and the next one's.
    PolygonRun run_;
    const std::size_t run_window_ = run_window(input_, sink_);
};

bool GdsParser::run() {
    while (true) {
        if (state_ == in_str && element_.kind == GdsElement::none && !plain_boundaries()) return false;
        const bool had_error = error_.has_error();
        if (!read_gds_record(input_, record_, error_)) {
            if (!had_error && error_.has_error() && error_.message.find(path_) == std::string::npos)
                error_.message = path_ + ": " + error_.message;
            return false;
        }
        if (element_.kind != GdsElement::none) {
            if (!element_record()) return false;
            continue;
        }
        bool done = false;
        if (!library_record(done)) return false;
        if (done) return true;
    }
}

// Most elements of a flat file are BOUNDARYs of a LAYER, a DATATYPE and one or more XY records.
// Runs of those that lie whole in a wide look-ahead are found by a scan of the record headers and
// handed to the receiver at once, which may make their shapes on the kernel's threads; their
// coordinates are decoded in place from the look-ahead. The first element with any other record,
// or with anything the record-by-record path would refuse, warn about or count, stays unread and
// goes that way; so does one longer than the look-ahead. False only when the receiver refused an
// element.
bool GdsParser::plain_boundaries() {
    while (true) {
        std::span<const uint8_t> bytes = input_.buffered();
        if (bytes.size() < run_window_ / 8) bytes = input_.look_ahead(run_window_);
        const uint8_t* const data = bytes.data();
        const std::size_t available = std::min(bytes.size(), run_window_);
        const uint64_t base = input_.position();
        run_.items.clear();
        std::size_t at = 0;
        PlainScan scan = PlainScan::other;
        PlainBoundary found;
        while ((scan = scan_plain_boundary(data, available, at, found)) == PlainScan::plain) {
            run_.items.push_back(PolygonRun::Item{Layer{found.layer, found.type}, base + at});
            at = found.end;
        }
        if (run_.items.empty()) return true;
        run_.cell = cell_;
        run_.watched = &error_;
        run_.items_to_come = items_to_come(input_, base + at, at / run_.items.size());
        // Item i's bytes: from its BOUNDARY record up to the next item or the end of the run.
        const auto element = [this, base, run_end = at](std::size_t i) {
            const std::vector<PolygonRun::Item>& items = run_.items;
            const std::size_t begin = static_cast<std::size_t>(items[i].source_offset - base);
            const std::size_t end =
                i + 1 < items.size() ? static_cast<std::size_t>(items[i + 1].source_offset - base) : run_end;
            return std::pair{begin, end};
        };
        // The outline reads the records after the BOUNDARY record's 4 bytes.
        run_.outline = [data, element](std::size_t i, PointList& points) {
            const auto [begin, end] = element(i);
            plain_outline(data + begin + 4, end - begin - 4, points);
        };
        run_.four_vertices = [data, element](std::size_t i, Vector2i (&vertices)[4]) {
            const auto [begin, end] = element(i);
            return plain_four_vertices(data + begin, end - begin, vertices);
        };
        const int32_t level = error_.level;
        const std::size_t taken = sink_.add_polygon_run(run_);
        run_.outline = nullptr;
        run_.four_vertices = nullptr;
        if (taken < run_.items.size()) {
            element_.start_type = gds::boundary;
            element_.start_offset = run_.items[taken].source_offset;
            // The receiver's message is restated for the element that it refused.
            std::string detail = error_.has_error() ? take_stored_error(error_, level) : std::string();
            if (detail.empty()) detail = "layout event failed";
            return fail_at_start(in_element_conversion, detail);
        }
        input_.skip_buffered(at);
        // An element cut by the end of the look-ahead is tried again once the look-ahead is wider.
        if (scan == PlainScan::other) return true;
    }
}

bool GdsParser::library_record(bool& done) {
    const uint8_t type = record_.record_type;
    const uint8_t data_type = record_.data_type;
    const std::size_t size = record_.payload.size();
    switch (state_) {
        case expect_header:
            if (type != gds::header || data_type != gds::int16_data || size != 2) return fail(in_library, "expected HEADER");
            state_ = expect_bgnlib;
            return true;
        case expect_bgnlib:
            if (type != gds::bgnlib || data_type != gds::int16_data || size != 24)
                return fail(in_library, "expected BGNLIB");
            state_ = expect_libname;
            return true;
        case expect_libname:
            if (is_before_libname(type)) {
                count_ignored();
                return true;
            }
            if (type != gds::libname || data_type != gds::ascii_data) return fail(in_library, "expected LIBNAME");
            state_ = expect_units;
            return true;
        case expect_units:
            if (is_before_units(type)) {
                count_ignored();
                return true;
            }
            if (type != gds::units || data_type != gds::real8_data || size != 16) return fail(in_library, "expected UNITS");
            return read_units();
        case in_lib:
            if (type == gds::bgnstr) {
                if (data_type != gds::int16_data || size != 24) return fail(in_library, "invalid BGNSTR");
                state_ = expect_strname;
                return true;
            }
            if (type == gds::endlib) {
                if (!has_no_payload(record_)) return fail(in_library, "invalid ENDLIB");
                done = true;
                return end_library();
            }
            if (is_geometry_neutral(type)) {
                count_ignored();
                return true;
            }
            return fail(in_library_or_cell, "unexpected library record");
        case expect_strname: {
            if (type != gds::strname || data_type != gds::ascii_data) return fail(in_structure, "expected STRNAME");
            const std::string name = gds_string(payload());
            if (!is_valid_utf8(name)) return fail(in_structure, not_utf8_name);
            cell_ = sink_.begin_cell(name);
            state_ = in_str;
            return true;
        }
        case in_str:
            if (type == gds::endstr) {
                if (!has_no_payload(record_)) return fail(in_structure, "invalid ENDSTR");
                state_ = in_lib;
                return true;
            }
            if (const int kind = element_kind(type); kind != GdsElement::none) {
                if (!has_no_payload(record_)) return fail(in_structure, "element-start record must have no payload");
                element_.kind = kind;
                element_.start_type = type;
                element_.start_offset = record_.offset;
                return true;
            }
            if (is_geometry_neutral(type)) {
                count_ignored();
                return true;
            }
            return fail(in_library_or_cell, "unexpected or geometry-bearing record");
    }
    return true;
}

bool GdsParser::read_units() {
    ErrorHandler decoding;
    Rational user_unit;
    Rational metre_unit;
    if (!gds_real_to_rational(load_be<uint64_t>(payload().data()), user_unit, decoding) ||
        !gds_real_to_rational(load_be<uint64_t>(payload().data() + 8), metre_unit, decoding))
        return fail(in_library_units, decoding.message);
    if (user_unit.numerator <= 0 || metre_unit.numerator <= 0) return fail(in_library_units, "units must be positive");

    // One database unit in system length units (1e-5 µm).
    Rational scale;
    if (!make_rational(metre_unit.numerator * cpp_int(100000000000LL), metre_unit.denominator, scale, error_,
                       "GDSII unit scale"))
        return false;

    // The unit passes when it lies within a relative 2^-52 of a positive multiple of the grid.
    bool fits_grid = false;
    if (grid_ > 0) {
        const cpp_int step = cpp_int(grid_) * scale.denominator;
        const cpp_int q = round_divide(scale.numerator, step);
        fits_grid = q > 0 && (abs(scale.numerator - q * step) << 52) <= q * step;
    }
    if (!fits_grid) sink_.add_warning(std::string(grid_warning));

    if (!sink_.set_units(scale)) return false;
    library_properties_ = std::make_shared<Properties>();
    state_ = in_lib;
    return true;
}

bool GdsParser::end_library() {
    uint8_t block[trailing_block];
    while (true) {
        const uint64_t start = input_.position();
        std::size_t count = 0;
        if (!input_.read_some(block, trailing_block, count, error_)) return false;
        if (count == 0) break;
        std::size_t i = 0;
        while (i < count && block[i] == 0) ++i;
        if (i < count) {
            sink_.add_warning(path_ + ": nonzero trailing tape data at byte " + std::to_string(start + i) +
                              " was ignored; only the first library was read");
            break;
        }
    }
    if (!ignored_.empty()) {
        std::string summary = "ignored geometry-neutral GDSII records:";
        for (const auto& [type, count] : ignored_) {
            summary += ' ';
            summary += gds_record_name(type);
            summary += '=';
            summary += std::to_string(count);
        }
        sink_.add_warning(std::move(summary));
    }
    for (const auto& [message, warning] : deferred_) {
        std::string text = format_gds_record_error(path_, warning.record_type, warning.offset, warning.context, message);
        if (warning.count > 1) text += " (" + std::to_string(warning.count) + " occurrences)";
        sink_.add_warning(std::move(text));
    }
    return true;
}

bool GdsParser::tag_value(uint32_t& value) const {
    if (record_.data_type == gds::int16_data && record_.payload.size() == 2) {
        value = load_be<uint16_t>(payload().data());
        return true;
    }
    if (record_.data_type == gds::int32_data && record_.payload.size() == 4) {
        value = load_be<uint32_t>(payload().data());
        return true;
    }
    return false;
}

bool GdsParser::element_record() {
    const uint8_t type = record_.record_type;
    GdsElement& e = element_;

    if (type != gds::xy && e.xy_seen) e.xy_closed = true;
    if (e.attribute_pending && type != gds::propvalue && type != gds::endel) {
        defer(in_current_element, "PROPATTR not followed by PROPVALUE was dropped");
        e.attribute_pending = false;
    }

    switch (type) {
        case gds::layer:
        case gds::datatype:
        case gds::texttype:
        case gds::nodetype:
        case gds::boxtype: return tag_record();
        case gds::width:
        case gds::pathtype:
        case gds::bgnextn:
        case gds::endextn: return path_record();
        case gds::xy: return xy_record();
        case gds::endel: return end_element();
        case gds::sname:
        case gds::colrow: return reference_record();
        case gds::presentation:
        case gds::string: return text_record();
        case gds::strans: return strans_record();
        case gds::mag:
        case gds::angle: return real_transform_record();
        case gds::propattr:
        case gds::propvalue: return property_record();
        default:
            if (is_geometry_neutral(type)) {
                count_ignored();
                return true;
            }
            return fail(in_current_element, "unknown or invalid geometry-bearing record");
    }
}

bool GdsParser::tag_record() {
    GdsElement& e = element_;
    const uint8_t type = record_.record_type;
    uint32_t value = 0;
    if (!tag_value(value)) return fail(in_current_element, "tag record must use a 2-byte or 4-byte integer");
    if (type == gds::layer) {
        if (e.layer_seen) return fail(in_current_element, "duplicate LAYER");
        e.layer = value;
        e.layer_seen = true;
        return true;
    }
    if (type != type_record_of(e.kind) || e.type_seen)
        return fail(in_current_element, "unexpected or duplicate element type record");
    e.type = value;
    e.type_seen = true;
    return true;
}

bool GdsParser::path_record() {
    GdsElement& e = element_;
    const uint8_t type = record_.record_type;
    const uint8_t data_type = record_.data_type;
    const std::size_t size = record_.payload.size();
    const bool is_text = e.kind == GdsElement::text;
    switch (type) {
        case gds::width:
            if (e.kind == GdsElement::path) {
                if (e.width_seen || data_type != gds::int32_data || size != 4) return fail(in_path, "invalid WIDTH");
                const int32_t value = static_cast<int32_t>(load_be<uint32_t>(payload().data()));
                e.width = value < 0 ? -int64_t(value) : int64_t(value);
                e.width_scales = value >= 0;
                e.width_seen = true;
            } else if (!is_text) {
                defer(in_element, "WIDTH record outside PATH was ignored");
            }
            return true;
        case gds::pathtype:
            if (e.kind == GdsElement::path) {
                if (e.path_type_seen || data_type != gds::int16_data || size != 2)
                    return fail(in_path, "invalid PATHTYPE");
                const uint16_t value = load_be<uint16_t>(payload().data());
                if (value != 0 && value != 1 && value != 2 && value != 4) return fail(in_path, "unsupported PATHTYPE");
                e.path_type = value;
                e.path_type_seen = true;
            } else if (!is_text) {
                defer(in_element, "PATHTYPE record outside PATH was ignored");
            }
            return true;
        default: {
            bool& seen = type == gds::bgnextn ? e.begin_extension_seen : e.end_extension_seen;
            if (e.kind != GdsElement::path || seen || data_type != gds::int32_data || size != 4)
                return fail(in_path, "invalid path extension");
            (type == gds::bgnextn ? e.begin_extension : e.end_extension) =
                int64_t(static_cast<int32_t>(load_be<uint32_t>(payload().data())));
            seen = true;
            return true;
        }
    }
}

bool GdsParser::xy_record() {
    GdsElement& e = element_;
    const std::size_t size = record_.payload.size();
    if (e.xy_closed) return fail(in_current_element, "late XY record is not adjacent to the coordinate sequence");
    if (record_.data_type != gds::int32_data || size == 0 || size % 8 != 0 || size > 65535)
        return fail(in_current_element, "XY must contain 1 to 8191 complete coordinate pairs");
    const std::size_t count = size / 8;
    if (e.points.size() + count > max_element_points)
        return fail(in_current_element, "logical XY count exceeds configured bound");
    // Geometric growth, so that many short XY records do not copy the list over and over.
    const std::size_t needed = e.points.size() + count;
    if (e.points.capacity() < needed)
        e.points.reserve(std::min(max_element_points, std::max(needed, 2 * e.points.capacity())));
    for (std::size_t k = 0; k < count; ++k) {
        const int32_t x = static_cast<int32_t>(load_be<uint32_t>(payload().data() + 8 * k));
        const int32_t y = static_cast<int32_t>(load_be<uint32_t>(payload().data() + 8 * k + 4));
        e.points.push_back(Vector2i{{int64_t(x), int64_t(y)}});
    }
    e.xy_seen = true;
    return true;
}

bool GdsParser::reference_record() {
    GdsElement& e = element_;
    const uint8_t data_type = record_.data_type;
    if (record_.record_type == gds::sname) {
        const bool is_reference = e.kind == GdsElement::sref || e.kind == GdsElement::aref;
        if (!is_reference || e.target_seen || data_type != gds::ascii_data) return fail(in_reference, "invalid SNAME");
        e.target = gds_string(payload());
        if (!is_valid_utf8(e.target)) return fail(in_reference, not_utf8_name);
        e.target_seen = true;
        return true;
    }
    if (e.kind != GdsElement::aref || e.colrow_seen || data_type != gds::int16_data || record_.payload.size() != 4)
        return fail(in_aref, "invalid COLROW");
    e.columns = load_be<uint16_t>(payload().data());
    e.rows = load_be<uint16_t>(payload().data() + 2);
    if (e.columns == 0 || e.rows == 0) return fail(in_aref, "columns and rows must be positive");
    e.colrow_seen = true;
    return true;
}

bool GdsParser::text_record() {
    GdsElement& e = element_;
    const uint8_t data_type = record_.data_type;
    const bool is_text = e.kind == GdsElement::text;
    if (record_.record_type == gds::presentation) {
        if (!is_text || e.presentation_seen || record_.payload.size() != 2) {
            defer(in_text, "unusable PRESENTATION record was ignored");
            return true;
        }
        if (data_type != gds::bit_array) defer(in_text, "PRESENTATION record is not a bit array");
        const uint16_t value = load_be<uint16_t>(payload().data());
        int32_t horizontal = value & 3;
        int32_t vertical = (value >> 2) & 3;
        if (horizontal == 3 || vertical == 3) {
            if (horizontal == 3) horizontal = 0;
            if (vertical == 3) vertical = 0;
            defer(in_text, "out-of-range presentation anchor subfield was clamped");
        }
        e.anchor = horizontal + 4 * vertical;
        e.presentation_seen = true;
        return true;
    }
    if (!is_text) {
        defer(in_element, "STRING record outside TEXT was ignored");
    } else if (e.text_seen) {
        defer(in_text, "duplicate STRING record was ignored");
    } else {
        if (data_type != gds::ascii_data) defer(in_text, "STRING record is not an ASCII string");
        e.text_value = gds_string(payload());
        if (!is_valid_utf8(e.text_value)) return fail(in_text, "text is not valid UTF-8");
        e.text_seen = true;
    }
    return true;
}

bool GdsParser::strans_record() {
    GdsElement& e = element_;
    const bool is_reference = e.kind == GdsElement::sref || e.kind == GdsElement::aref;
    const bool is_text = e.kind == GdsElement::text;
    if (!is_reference && !is_text) {
        defer(in_element, "STRANS record outside a reference or TEXT was ignored");
        return true;
    }
    if (e.strans_seen || record_.payload.size() != 2) {
        if (is_reference) return fail(in_transform, "invalid STRANS");
        defer(in_text, "unusable STRANS record was ignored");
        return true;
    }
    if (record_.data_type != gds::bit_array) {
        if (is_reference) return fail(in_transform, "invalid STRANS");
        defer(in_text, "STRANS record is not a bit array");
    }
    const uint16_t value = load_be<uint16_t>(payload().data());
    e.x_reflection = (value & 0x8000) != 0;
    if (value & 0x0006) sink_.add_warning("absolute GDSII magnification/rotation flags were ignored");
    e.strans_seen = true;
    return true;
}

bool GdsParser::real_transform_record() {
    GdsElement& e = element_;
    const uint8_t type = record_.record_type;
    const bool is_reference = e.kind == GdsElement::sref || e.kind == GdsElement::aref;
    const bool is_text = e.kind == GdsElement::text;
    if (!is_reference && !is_text) {
        defer(in_element, "transform record outside a reference or TEXT was ignored");
        return true;
    }
    bool& seen = type == gds::mag ? e.mag_seen : e.angle_seen;
    if (seen || record_.data_type != gds::real8_data || record_.payload.size() != 8) {
        if (is_reference) return fail(in_transform, "invalid real transform");
        defer(in_text, "unusable transform record was ignored");
        return true;
    }
    const uint64_t bits = load_be<uint64_t>(payload().data());
    ErrorHandler decoding;
    Rational value;
    if (!gds_real_to_rational(bits, value, decoding)) {
        if (is_reference) return fail(in_transform, decoding.message);
        defer(in_text, "undecodable transform record was ignored");
        return true;
    }
    if (type == gds::mag && value.numerator <= 0) {
        if (is_reference) return fail(in_transform, "magnification must be positive");
        defer(in_text, "nonpositive magnification was ignored");
        return true;
    }
    (type == gds::mag ? e.magnification : e.rotation) = gds_real_to_double(bits);
    seen = true;
    return true;
}

bool GdsParser::property_record() {
    GdsElement& e = element_;
    const uint8_t data_type = record_.data_type;
    if (record_.record_type == gds::propattr) {
        if (data_type == gds::int16_data && record_.payload.size() == 2) {
            e.pending_attribute = load_be<uint16_t>(payload().data());
            e.attribute_pending = true;
        } else {
            defer(in_current_element, "unusable PROPATTR record was ignored");
        }
        return true;
    }
    if (e.attribute_pending && data_type == gds::ascii_data) {
        std::string value(record_.payload.begin(), record_.payload.end());
        if (value.empty() || value.back() != '\0') value.push_back('\0');
        e.properties.emplace_back(int64_t(e.pending_attribute), std::move(value));
    } else {
        defer(in_current_element, "unusable PROPVALUE record was ignored");
    }
    e.attribute_pending = false;
    return true;
}

bool GdsParser::end_element() {
    GdsElement& e = element_;
    if (!has_no_payload(record_)) return fail(in_current_element, "invalid ENDEL");
    if (e.attribute_pending) {
        defer(in_current_element, "PROPATTR without a PROPVALUE was dropped");
        e.attribute_pending = false;
    }
    const bool is_reference = e.kind == GdsElement::sref || e.kind == GdsElement::aref;
    const bool is_label = e.kind == GdsElement::text || e.kind == GdsElement::node || e.kind == GdsElement::textnode;
    if (is_reference) {
        if (!e.target_seen || !e.xy_seen || (e.kind == GdsElement::aref && !e.colrow_seen))
            return fail_at_start(in_element, "missing required element field");
        if (e.kind == GdsElement::aref && e.points.size() != 3)
            return fail_at_start(in_aref, "AREF must contain exactly 3 control points");
        if (e.kind == GdsElement::sref && e.points.size() != 1)
            return fail_at_start(in_element, "element must contain exactly 1 point");
    } else if (!e.layer_seen || !e.type_seen || !e.xy_seen) {
        if (!is_label) return fail_at_start(in_element, "missing required element field");
        defer_at_start(in_element, "label without a layer, type, or position was skipped");
        e.reset();
        return true;
    }
    switch (e.kind) {
        case GdsElement::boundary:
        case GdsElement::box:
            if (e.points.back() != e.points.front()) return fail_at_start(in_area_element, "polygon is not closed");
            if (e.kind == GdsElement::box && e.points.size() != 5) return fail_at_start(in_box, "BOX must contain 5 points");
            break;
        case GdsElement::path:
            if (e.path_type == 4 && !(e.begin_extension_seen && e.end_extension_seen))
                return fail_at_start(in_path, "PATHTYPE 4 requires BGNEXTN and ENDEXTN");
            if (e.path_type != 4 && (e.begin_extension_seen || e.end_extension_seen))
                return fail_at_start(in_path, "path extensions require PATHTYPE 4");
            break;
        case GdsElement::text:
            if (!e.text_seen) defer_at_start(in_text, "element without a STRING was kept empty");
            if (e.points.size() > 1) defer_at_start(in_text, "element with several points became one label per point");
            break;
        default: break;
    }
    if (!send_element_event()) return false;
    e.reset();
    return true;
}

bool GdsParser::send_element_event() {
    GdsElement& e = element_;
    const PropertiesPtr properties = make_gds_properties(e);
    const LayoutRepetition single;
    const Layer layer{e.layer, e.type};
    const int32_t level = error_.level;
    bool ok = true;
    switch (e.kind) {
        case GdsElement::boundary:
        case GdsElement::box:
            if (e.points.size() >= 2) e.points.pop_back();
            ok = sink_.add_polygon(cell_, e.kind == GdsElement::box, layer, e.points, single, properties,
                                   e.start_offset);
            break;
        case GdsElement::path:
            ok = sink_.add_path(cell_, layer, e.points, e.width, e.width_scales, uint32_t(e.path_type),
                                e.begin_extension, e.end_extension, single, properties, e.start_offset);
            break;
        case GdsElement::text:
            ok = sink_.add_label(cell_, layer, e.points, e.text_value, e.anchor, e.rotation, e.magnification,
                                 e.x_reflection, single, properties, e.start_offset);
            break;
        case GdsElement::node:
        case GdsElement::textnode:
            ok = sink_.add_label(cell_, layer, e.points, std::string(), 0, 0.0, 1.0, false, single, properties,
                                 e.start_offset);
            break;
        case GdsElement::sref:
        case GdsElement::aref: {
            ReferenceEvent reference;
            reference.cell_index = cell_;
            reference.target = std::move(e.target);
            reference.origin = e.points[0];
            reference.rotation = e.rotation;
            reference.magnification = e.magnification;
            reference.x_reflection = e.x_reflection;
            reference.properties = properties;
            reference.source_offset = e.start_offset;
            if (e.kind == GdsElement::aref) {
                // The steps span all columns and all rows; the divisors bring them down to one.
                LayoutRepetition& lattice = reference.repetition;
                lattice.kind = LayoutRepetition::lattice;
                lattice.columns = e.columns;
                lattice.rows = e.rows;
                lattice.column_step = e.points[1] - e.points[0];
                lattice.row_step = e.points[2] - e.points[0];
                lattice.column_divisor = e.columns;
                lattice.row_divisor = e.rows;
                double turns = 0;
                lattice.quarter_turn = is_quarter_turn(e.rotation, turns);
                reference.origin_kind = ReferenceEvent::gds_array;
            } else {
                reference.origin_kind = ReferenceEvent::gds_single;
            }
            ok = sink_.add_reference(reference);
            break;
        }
        default: break;
    }
    if (ok && !error_.has_error()) return true;
    // The receiver's message is restated for the element that it refused.
    std::string detail = error_.has_error() ? take_stored_error(error_, level) : std::string();
    if (detail.empty()) detail = "layout event failed";
    return fail_at_start(in_element_conversion, detail);
}

}  // namespace

bool read_gds_library(ByteReader& input, const std::string& path, PropertiesPtr& library_properties,
                      detail::EventSink& sink, int64_t grid, ErrorHandler& error) {
    GdsParser parser(input, path, library_properties, sink, grid, error);
    return parser.run();
}

}  // namespace tessel::layout
