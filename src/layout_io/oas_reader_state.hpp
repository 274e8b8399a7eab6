// The state of one OASIS read: the record parsers, the modal variables, the name tables with their
// placeholders, the pending property target and the end-of-file resolution. Private to the reader's
// source files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "layout_io/layout_streams.hpp"
#include "layout_io/oas_inputs.hpp"
#include "layout_io/rational.hpp"
#include "layout_io/reader_events.hpp"

namespace tessel::layout {

// Merges `source` into `destination` (made when null): each name's values are appended in order.
void append_properties(PropertiesPtr& destination, const PropertiesPtr& source);

namespace oas {

class OasRunDelivery;

constexpr uint64_t max_table_records = 16777216;
constexpr uint64_t max_property_records = 16777216;
constexpr uint64_t max_property_values = 16777216;

// The corners of the box from `low` to `high` in a RECTANGLE record's order: lower left, lower
// right, upper right, upper left.
inline void assign_box_corners(PointList& points, const Vector2i& low, const Vector2i& high) {
    points.assign({low, Vector2i{{high[0], low[1]}}, high, Vector2i{{low[0], high[1]}}});
}
constexpr uint64_t unknown_record_id = 35;

// A text that stands in for a name or a property text until the end of the file. Its `text` holds
// a byte that no n-string or a-string may contain, so it can never equal a cell name, a label text
// or a property name read from the file; it is resolved by identity (its index), never by text.
struct Placeholder {
    std::string text;
    std::string resolved;
    bool is_resolved = false;
};

// A text as the reader keeps it until the end of the file: a literal, or the placeholder with that
// index.
struct LoggedText {
    bool placeholder = false;
    uint64_t index = 0;
    std::string literal;
};

// One name kind (CELLNAME, TEXTSTRING, PROPNAME, PROPSTRING, XNAME).
struct OasNameTable {
    std::string name;
    bool unique_values = false;
    int32_t numbering = 0;  // 0 no record yet, 1 implicit, 2 explicit
    uint64_t count = 0;
    std::unordered_map<uint64_t, std::string> entries;
    std::unordered_map<std::string, uint64_t> references_by_value;
    std::unordered_map<uint64_t, uint64_t> placeholders;  // reference -> placeholder index

    OasNameTable(std::string name_, bool unique) : name(std::move(name_)), unique_values(unique) {}

    bool insert(bool implicit, uint64_t reference, std::string text, std::vector<Placeholder>& registry,
                ErrorHandler& error);
    // The text to use now for `reference`: its placeholder once one was handed out, else its entry,
    // else a new placeholder. False (with a plain error) when the table would need more placeholders
    // than it can ever hold records.
    bool name_for(uint64_t reference, std::vector<Placeholder>& registry, LoggedText& out, ErrorHandler& error);
    bool check_complete(const std::vector<Placeholder>& registry, ErrorHandler& error) const;
};

struct OasCellRecord {
    std::size_t cell_index = 0;
    LoggedText name;
    PropertiesPtr properties;
    uint64_t sequence = 0;
};

struct OasCellNameProperties {
    std::string name;
    PropertiesPtr properties;
    uint64_t sequence = 0;
};

// Property texts always travel as placeholders, so a value's text is just the placeholder's index;
// this keeps a logged value at 16 bytes.
struct PlaceholderIndex {
    uint64_t index = 0;
};
using LoggedScalar = std::variant<int64_t, double, PlaceholderIndex>;

// One (name, value) pair added to a Properties object; `array` unless exactly one value came.
struct LoggedProperty {
    LoggedText name;
    std::vector<LoggedScalar> values;
    bool array = false;
};

// A Properties object made by PROPERTY records, with everything added to it, in order.
struct PropertyObject {
    PropertiesPtr object;
    std::vector<LoggedProperty> log;
};

using PropertyCallback = std::function<bool(const PropertiesPtr&)>;

struct OasPropertyTarget {
    bool active = false;
    OasRecordContext context;
    PropertiesPtr properties;
    std::size_t object_index = 0;  // into `property_objects`, once `properties` exists
    // The event to send: `callback`'s, or with `polygon` the one in the reader's polygon slot (the
    // most frequent record makes no callback).
    PropertyCallback callback;
    bool polygon = false;
};

// The modal variables of the element records.
struct ModalState {
    bool xy_mode_defined = false;
    bool xy_absolute = true;
    int64_t placement_x = 0, placement_y = 0;
    int64_t text_x = 0, text_y = 0;
    int64_t geometry_x = 0, geometry_y = 0;
    std::optional<std::string> placement_cell;
    std::optional<std::string> text_string;
    std::optional<uint32_t> layer, datatype, textlayer, texttype;
    std::optional<uint64_t> geometry_w, geometry_h;
    std::optional<PointList> polygon_point_list, path_point_list;
    std::optional<uint64_t> path_halfwidth;
    std::optional<int64_t> path_start_extension, path_end_extension;
    std::optional<uint64_t> ctrapezoid_type;
    std::optional<uint64_t> circle_radius;
    std::optional<LayoutRepetition> repetition;
};

// out = value when it fits int64, else "<what> exceeds the supported coordinate range" (plain).
bool narrow_coordinate(ErrorHandler& error, __int128 value, int64_t& out, std::string_view what);

// The double nearest to an exact real, rounded through 80-bit extended precision (may be infinite).
double rational_to_double(const Rational& value);

// "undefined OASIS modal variable <name>", a plain error.
void report_undefined_modal(ErrorHandler& error, std::string_view name);

class OasReader {
public:
    // Tells the sink which cell was being read, as the file names it or by its CELLNAME reference
    // where the name is still to come; for a read that stops on an allocation failure.
    void note_failed_cell() noexcept;
    OasReader(ByteReader& source, std::string path, PropertiesPtr& library_properties, detail::EventSink& sink,
           ErrorHandler& errors);
    ~OasReader();
    OasReader(const OasReader&) = delete;
    OasReader& operator=(const OasReader&) = delete;

    // Reads the whole file; false after an error naming the file.
    bool parse_start();

    // ---- record loop, blocks and END ----
    bool parse_records(ByteReader& stream, bool in_cblock, uint64_t cblock_offset);
    bool parse_cblock(ByteReader& stream, const OasRecordContext& context);
    bool parse_end(ByteReader& stream, const OasRecordContext& context);
    bool parse_xy_mode(const OasRecordContext& context);
    bool finish_file();

    // ---- shared record machinery ----
    // Re-reports the stored message (or "invalid record") as the record message of `context`.
    bool fail_record(const OasRecordContext& context);
    bool fail(const OasRecordContext& context, std::string_view detail);
    // Sends the pending target's event with the properties read for it (a plain polygon's joins
    // the polygon run).
    bool flush_target_event();
    // The same, then the polygon run: what a record does before anything else can reach the sink.
    bool flush_property_target();
    bool set_property_target(const OasRecordContext& context, PropertyCallback callback);
    // Makes `callback` (without one, the polygon slot's event) the pending target; the one before
    // must have been flushed.
    void arm_property_target(const OasRecordContext& context, PropertyCallback callback);
    void reset_modal_state(bool in_cell_);

    // ---- values that use reader state ----
    bool read_uint32(ByteReader& stream, uint32_t& value, std::string_view label);
    bool read_string(ByteReader& stream, char kind, std::string& text, std::string_view label);
    bool read_xy(ByteReader& stream, uint64_t info, uint64_t x_mask, uint64_t y_mask, int64_t& x, int64_t& y);
    bool read_layername_interval(ByteReader& stream);
    bool read_table_info(ByteReader& stream);
    bool translate_points(const PointList& points, int64_t dx, int64_t dy, PointList& out);

    // ---- names ----
    bool parse_name(ByteReader& stream, const OasRecordContext& context);
    bool parse_cell(ByteReader& stream, const OasRecordContext& context);
    // The placeholder under which a property text travels during the read; equal texts share one.
    LoggedText property_string_placeholder(const std::string& text);
    // The text handed to the sink now, and the final text after the end of the file.
    const std::string& current_text(const LoggedText& text) const;
    const std::string& resolved_text(const LoggedText& text) const;
    bool resolve_names();

    // ---- properties ----
    bool parse_property(ByteReader& stream, const OasRecordContext& context);
    // One value of a PROPERTY record; false after reporting with the record's context.
    bool read_property_value(ByteReader& stream, const OasRecordContext& context, LoggedScalar& value);

    // ---- elements ----
    bool parse_repetition(ByteReader& stream, LayoutRepetition& out);
    bool begin_element(ByteReader& stream, const OasRecordContext& context, uint8_t& info);
    bool read_layer_datatype(ByteReader& stream, uint8_t info);
    bool require(bool defined, std::string_view name);
    bool read_repetition_if(ByteReader& stream, bool present, LayoutRepetition& repetition);
    bool parse_placement(ByteReader& stream, const OasRecordContext& context);
    bool parse_text(ByteReader& stream, const OasRecordContext& context);
    bool parse_rectangle(ByteReader& stream, const OasRecordContext& context);
    // A RECTANGLE record without repetition read from the buffered bytes after its record ID, its
    // corners in `low` and `high`, the modal variables updated; false, with nothing read or
    // changed, for any record the general reader is to take (one it would refuse among them).
    bool take_rectangle_in_place(ByteReader& stream, Vector2i& low, Vector2i& high);
    // The event of a rectangle from `low` to `high`, handed to the property target.
    bool defer_rectangle(const OasRecordContext& context, const Vector2i& low, const Vector2i& high,
                         LayoutRepetition& repetition);
    // The same for one without repetition, on the modal layer.
    bool defer_plain_rectangle(const OasRecordContext& context, const Vector2i& low, const Vector2i& high);
    bool parse_polygon(ByteReader& stream, const OasRecordContext& context);
    bool parse_path(ByteReader& stream, const OasRecordContext& context);
    bool parse_circle(ByteReader& stream, const OasRecordContext& context);
    bool parse_trapezoid(ByteReader& stream, const OasRecordContext& context);
    bool parse_ctrapezoid(ByteReader& stream, const OasRecordContext& context);
    // Hands a polygon event to the property target; it is sent with the properties that follow.
    // The event keeps the storage of `points` and `repetition`, which get that of the event before.
    bool defer_polygon(const OasRecordContext& context, bool rectangle, PointList& points,
                       LayoutRepetition& repetition);
    // The event of the polygon in `pending_polygon`, with its properties: a plain one (one instance,
    // no properties) joins the polygon run, any other is sent after the run.
    bool send_pending_polygon(const PropertiesPtr& properties);

    // The polygon waiting on the property target. One slot serves every polygon record, so that
    // no record allocates for its points or its event.
    struct PendingPolygon {
        bool rectangle = false;
        Layer layer{0, 0};
        PointList points;
        LayoutRepetition repetition;
        OasRecordContext context;
    };
    PendingPolygon pending_polygon;

    // ---- polygon runs ----
    // Plain polygons whose events the sink would already have had one by one are held back, in
    // file order, and handed to it as one run, which it may make on the kernel's threads. The run
    // is sent before any other event reaches the sink, when it is full, and, after a read that
    // failed, before the failure is final: a polygon the sink refuses then gives its own message,
    // as it would have one by one. Without `polygon_runs` every event goes on its own.
    bool polygon_runs = true;
    // Whether plain records are decoded in place (`take_rectangle_in_place`); without it every
    // record goes through the general decoders, which read the same.
    bool in_place_records = true;
    // Per item: its first vertex in the run's vertices and what its record's context needs besides
    // the item's offset. An axis-aligned box with its corners in the order of a RECTANGLE record
    // keeps only its first and third corner (`box`); the others follow from them exactly. A run
    // holds fewer than 2^32 vertices: it is sent once it passes `run_vertices_limit`, and one
    // outline adds at most `oas_max_points`.
    struct RunSource {
        uint64_t decompressed_offset = 0;
        uint32_t first = 0;
        uint8_t record_id = 0;
        bool in_cblock = false;
        bool box = false;
    };
    struct RunBuffer {
        PolygonRun run;
        std::vector<RunSource> sources;
        std::vector<Vector2i> vertices;
    };
    // A full run is delivered on a thread of its own (with more than one kernel thread) while the
    // reader fills the other buffer; it is finished before anything else reaches the sink. A run
    // that fills up while the one before is still under way is queued behind it, and the reader
    // waits for the one before only: the delivery goes from run to run without waiting for the
    // reader. While a run is under way the reader reports into `parse_errors`, away from the
    // sink's collector.
    RunBuffer run_buffers[2];
    RunBuffer* filling = &run_buffers[0];
    RunBuffer* delivering = &run_buffers[1];
    ErrorHandler parse_errors;
    ErrorHandler* sink_errors = nullptr;
    std::unique_ptr<OasRunDelivery> delivery;
    // Sends the run being filled, after the one under way; false after the message of the item the
    // sink refused.
    bool send_polygon_run();
    // Hands the full run being filled to the delivery, or sends it here with one kernel thread.
    bool deliver_full_run();
    // The same while a run is under way: the full run is queued behind it, then the one under way
    // is finished; false after the message of the item the sink refused in it.
    bool queue_full_run();
    // Waits for the run under way, if any, and puts the sink's collector back: false after the
    // message of the item the sink refused, which replaces whatever the reader met meanwhile (the
    // records after the run were never read, as far as the load goes); otherwise the collector
    // takes what the reader reported meanwhile.
    bool finish_delivery();
    // After a failed read: the run's events as they would have been sent, whose refusal replaces
    // the failure's message.
    void send_polygon_run_after_failure();
    // Appends the pending polygon, moved by `offset` (file units, every moved vertex within the
    // int64 range), to the run being filled; a run that fills up is delivered.
    bool add_to_run(const PendingPolygon& event, const Vector2i& offset);
    // The instances of the repeated pending polygon, which the sink takes as plain polygons
    // (`repetition_expands_plainly`), appended to the run in the order the sink expands them.
    bool add_instances_to_run(const PendingPolygon& event);
    // The corners of the last RECTANGLE record, their storage reused from record to record.
    PointList rectangle_points;

    ByteReader& input;  // the file, not owned
    OasChecksums checksums;
    std::string path;
    PropertiesPtr& library_properties;
    detail::EventSink* sink;
    ErrorHandler* errors;
    Rational scale;
    ModalState modal;
    OasPropertyTarget property_target;
    OasRecordContext end_context;

    OasNameTable cellnames{"CELLNAME", true};
    OasNameTable textstrings{"TEXTSTRING", true};
    OasNameTable propnames{"PROPNAME", true};
    OasNameTable propstrings{"PROPSTRING", false};
    OasNameTable xnames{"XNAME", false};

    std::vector<Placeholder> placeholders;  // index = the placeholder counter value
    std::unordered_map<std::string, uint64_t> literal_placeholders;
    std::vector<OasCellRecord> cells;
    std::vector<OasCellNameProperties> cellname_properties;
    std::vector<PropertyObject> property_objects;
    std::vector<std::pair<uint64_t, uint8_t>> propstring_uses;
    std::optional<LoggedText> last_property_name;
    std::optional<std::vector<LoggedScalar>> last_value_list;

    uint64_t table_strict[6] = {};
    uint64_t table_offsets[6] = {};

    uint64_t string_bytes = 0;
    uint64_t property_records = 0;
    uint64_t property_values = 0;
    uint64_t cblock_work = 0;
    uint64_t sequence = 0;
    std::size_t current_cell = 0;
    bool in_cell = false;
    uint64_t offset_flag = 0;
    bool end_seen = false;
    uint64_t ignored_name_metadata = 0;
};

}  // namespace oas

}  // namespace tessel::layout
