// The OASIS reader's file structure: START, the record loop, compressed blocks, the END record with
// its validation, the pending property target and the values that use reader state.
#include "layout_io/oas_reader.hpp"

#include <limits>

#include "core/byte_order.hpp"
#include "core/units.hpp"
#include "layout_io/oas_decode.hpp"
#include "layout_io/oas_reader_state.hpp"
#include "layout_io/oas_run_delivery.hpp"

namespace tessel::layout {

namespace oas {

namespace {


// `parse_records` asks this only in its default case, where every other ID from 0 to 34 already
// has a case of its own. An ID that fails the test there is therefore above 34, which is what the
// error says.
bool is_name_record(uint64_t id) { return (id >= 3 && id <= 12) || id == 30 || id == 31; }

}  // namespace

void report_undefined_modal(ErrorHandler& error, std::string_view name) {
    // An error that is already stored is kept, so the first cause is the one reported.
    if (error.has_error()) return;
    std::string text = "undefined OASIS modal variable ";
    text += name;
    error.error(text);
}

OasReader::OasReader(ByteReader& source, std::string path_, PropertiesPtr& library_properties_, detail::EventSink& sink_,
               ErrorHandler& errors_)
    : input(source), path(std::move(path_)), library_properties(library_properties_), sink(&sink_), errors(&errors_) {
    // From here on the bytes taken from `input` also feed `checksums`, which `parse_end` compares
    // with the file's signature. The tap points into this object while `input` belongs to the
    // caller, so the destructor has to remove it.
    input.set_tap(&checksums);
    reset_modal_state(false);
}

OasReader::~OasReader() { input.set_tap(nullptr); }

void OasReader::reset_modal_state(bool in_cell_) {
    modal = ModalState{};
    // Inside a cell the XY mode starts out defined as absolute. Outside one it counts as undefined
    // until a later reset.
    modal.xy_mode_defined = in_cell_;
    modal.xy_absolute = true;
    // The last property name and value list carry over between records like the modal variables
    // but are stored outside `ModalState`, so the assignment above does not clear them.
    last_property_name.reset();
    last_value_list.reset();
}

bool OasReader::fail_record(const OasRecordContext& context) {
    // A message that already names this file and its record (a CBLOCK's damaged compressed stream
    // under the record being decoded from it) is complete: wrapping it would repeat the path.
    if (errors->has_error() && errors->message.starts_with(path + ": ")) return false;
    // The text is copied out before the handler is cleared, because the report with the record's
    // context goes into that same handler. The result is false on every path, so callers can
    // return it directly.
    std::string text = errors->has_error() && !errors->message.empty() ? errors->message : "invalid record";
    errors->level = ErrorHandler::none;
    errors->message.clear();
    report_oas_record_error(*errors, path, context, text);
    return false;
}

bool OasReader::fail(const OasRecordContext& context, std::string_view detail) {
    report_oas_record_error(*errors, path, context, detail);
    return false;
}

bool OasReader::flush_target_event() {
    if (!property_target.active) return true;
    // The target is disarmed and its properties are moved out before anything is sent, so an event
    // goes out at most once even if it is refused.
    property_target.active = false;
    // The context copied here is that of the record that made the event. A refusal is reported
    // against it, not against the later record that triggered the flush.
    const OasRecordContext context = property_target.context;
    const PropertiesPtr properties = std::move(property_target.properties);
    property_target.properties = nullptr;
    bool accepted = false;
    if (property_target.polygon) {
        accepted = send_pending_polygon(properties);
    } else {
        const PropertyCallback callback = std::move(property_target.callback);
        property_target.callback = nullptr;
        accepted = callback(properties);
    }
    if (!accepted) fail_record(context);
    return accepted;
}

// The order matters: flushing the target may add one more polygon to the run, which must be there
// before the run is sent. If the target is refused, the run stays unsent here, and `parse_start`
// deals with it after the failure.
bool OasReader::flush_property_target() { return flush_target_event() && send_polygon_run(); }

bool OasReader::set_property_target(const OasRecordContext& context, PropertyCallback callback) {
    // There is one target slot, so the earlier event has to leave before the new one overwrites
    // its context and callback.
    if (!flush_property_target()) return false;
    arm_property_target(context, std::move(callback));
    return true;
}

void OasReader::arm_property_target(const OasRecordContext& context, PropertyCallback callback) {
    property_target.active = true;
    property_target.context = context;
    property_target.properties = nullptr;
    // An empty callback marks the polygon slot. This is read before the next line moves `callback`
    // away.
    property_target.polygon = !callback;
    property_target.callback = std::move(callback);
}

// ---- values that use reader state ----

bool OasReader::read_uint32(ByteReader& stream, uint32_t& value, std::string_view label) {
    uint64_t wide = 0;
    if (!read_oas_uint(stream, wide, *errors, label)) return false;
    // The number is decoded at 64 bits and then checked, so 4294967296 is refused instead of
    // wrapping to 0. `value` is left untouched on failure.
    if (wide > std::numeric_limits<uint32_t>::max()) {
        errors->error(std::string(label) + " exceeds uint32 range");
        return false;
    }
    value = static_cast<uint32_t>(wide);
    return true;
}

bool OasReader::read_string(ByteReader& stream, char kind, std::string& text, std::string_view label) {
    std::string bytes;
    if (!read_oas_bytes(stream, bytes, oas_max_string_bytes, *errors, label)) return false;
    // Each earlier addition to `string_bytes` passed this test, so the total stays within the
    // bound and the subtraction cannot wrap. The total runs over the whole read, not per string.
    if (oas_max_total_string_bytes - string_bytes < bytes.size()) {
        errors->error("OASIS strings exceed the configured aggregate byte bound");
        return false;
    }
    string_bytes += bytes.size();
    if (kind == 'n' && bytes.empty()) {
        errors->error(std::string(label) + " is an empty n-string");
        return false;
    }
    // A 'b' string may hold any bytes. An 'n' string takes 0x21 to 0x7E, and the remaining kind
    // also accepts the space, 0x20. `text` is assigned only after every byte has passed.
    if (kind != 'b') {
        const unsigned char low = kind == 'n' ? 0x21 : 0x20;
        for (const char c : bytes) {
            const unsigned char byte = static_cast<unsigned char>(c);
            if (byte < low || byte > 0x7E) {
                errors->error(std::string(label) + " contains an invalid character");
                return false;
            }
        }
    }
    text = std::move(bytes);
    return true;
}

bool OasReader::read_layername_interval(ByteReader& stream) {
    uint64_t type = 0;
    if (!read_oas_uint(stream, type, *errors, "OASIS LAYERNAME interval type")) return false;
    if (type > 4) {
        errors->error("OASIS LAYERNAME interval type exceeds 4");
        return false;
    }
    // Type 0 has no bounds, types 1 to 3 have one and type 4 has two. The bounds are read to move
    // the stream past them and to check them; they are not kept.
    const int bounds = type == 0 ? 0 : (type == 4 ? 2 : 1);
    uint64_t values[2] = {};
    for (int i = 0; i < bounds; ++i) {
        if (!read_oas_uint(stream, values[i], *errors, "OASIS LAYERNAME interval bound")) return false;
    }
    // Equal bounds pass: 5 to 5 is accepted, while 7 to 5 is refused.
    if (type == 4 && values[1] < values[0]) {
        errors->error("OASIS LAYERNAME bounded interval is reversed");
        return false;
    }
    return true;
}

bool OasReader::read_table_info(ByteReader& stream) {
    // The six flag and offset pairs come either from START (`offset_flag` 0) or from END
    // (`offset_flag` 1). The offsets can only be compared with the file's length in `parse_end`,
    // once the end is known.
    for (int i = 0; i < 6; ++i) {
        if (!read_oas_uint(stream, table_strict[i], *errors, "OASIS table strict-mode flag")) return false;
        if (!read_oas_uint(stream, table_offsets[i], *errors, "OASIS table offset")) return false;
        if (table_strict[i] > 1) {
            errors->error("OASIS table strict-mode flag must be 0 or 1");
            return false;
        }
    }
    return true;
}

// ---- file structure ----

bool OasReader::parse_start() {
    OasRecordContext start;
    start.record_id = 1;
    start.offset = oas_magic.size();
    // The steps run in a lambda so that each early return still passes the check below it that
    // puts the path in front of the message.
    bool ok = [&] {
        uint8_t magic[oas_magic.size()];
        if (!input.read_exact(magic, oas_magic.size(), *errors, "OASIS magic")) return fail_record(start);
        if (std::string_view(reinterpret_cast<const char*>(magic), oas_magic.size()) != oas_magic) {
            return fail(start, "invalid OASIS magic");
        }
        uint64_t record_id = 0;
        // This failure returns without a record context; its message gets the path after the
        // lambda.
        if (!read_oas_uint(input, record_id, *errors, "OASIS START record ID")) return false;
        if (record_id != 1) {
            OasRecordContext found = start;
            found.record_id = record_id;
            return fail(found, "expected START as the first record");
        }
        std::string version;
        if (!read_string(input, 'a', version, "OASIS version string")) return fail_record(start);
        if (version != "1.0") return fail(start, "unsupported OASIS version");
        Rational unit;
        if (!read_oas_real(input, unit, *errors)) return fail_record(start);
        // The numerator becomes the divisor of the scale below, so zero has to be refused first. A
        // unit of 1000/1 gives a scale of `whole_units_per_user_length` / 1000.
        if (unit.numerator <= 0) return fail(start, "OASIS unit must be positive");
        if (!make_rational(cpp_int(whole_units_per_user_length) * unit.denominator, unit.numerator, scale, *errors,
                           "OASIS source-to-Tessel scale")) {
            return fail_record(start);
        }
        if (!read_oas_uint(input, offset_flag, *errors, "OASIS offset flag")) return fail_record(start);
        if (offset_flag > 1) return fail(start, "offset flag must be 0 or 1");
        if (offset_flag == 0 && !read_table_info(input)) return fail_record(start);
        if (!sink->set_units(scale)) return fail_record(start);
        reset_modal_state(false);
        // START is itself a property target, so PROPERTY records directly after it become the
        // library's properties. The callback runs when the next target is set or at another flush,
        // END at the latest, and passes null if there were none.
        arm_property_target(start, [this](const PropertiesPtr& properties) {
            library_properties = properties;
            return true;
        });
        if (!parse_records(input, false, 0) || !end_seen) {
            send_polygon_run_after_failure();
            return false;
        }
        return finish_file();
    }();
    // Messages built with a record context already contain the path, so it is added only where it
    // is missing.
    if (!ok && errors->has_error() && !path.empty() && errors->message.find(path) == std::string::npos) {
        errors->message = path + ": " + errors->message;
    }
    return ok;
}

// Runs once for the file and once more for each CBLOCK, over its inflated bytes. A nested CBLOCK
// is refused, so the recursion is one level deep. Each parser must consume exactly its own record,
// because the next turn takes whatever follows as a record ID.
bool OasReader::parse_records(ByteReader& stream, bool in_cblock, uint64_t cblock_offset) {
    while (!end_seen) {
        auto context_at = [&](uint64_t record_id, uint64_t position) {
            OasRecordContext context;
            context.record_id = record_id;
            context.in_cblock = in_cblock;
            context.decompressed_offset = position;
            // Within a block, `offset` is where the CBLOCK starts in the file and the record's own
            // place goes into `decompressed_offset`. A record at position 12 of a block that
            // starts at 500 gets 500 and 12; at file level both are the same position.
            context.offset = in_cblock ? cblock_offset : position;
            context.cblock_offset = in_cblock ? cblock_offset : 0;
            return context;
        };
        const uint64_t position = stream.position();
        uint64_t record_id = 0;
        // A one-byte record ID already buffered, the usual case, needs neither the peek nor the
        // integer decoder.
        const std::span<const uint8_t> buffered = stream.buffered();
        // A first byte below 0x80 has no continuation bit, so it is the whole ID: 0x14 is record
        // 20.
        if (in_place_records && !buffered.empty() && buffered[0] < 0x80) {
            record_id = buffered[0];
            stream.skip_buffered(1);
        } else {
            uint8_t next = 0;
            std::size_t count = 0;
            if (!stream.peek(&next, 1, count, *errors)) {
                // An error that already names the file is passed on unchanged; any other gets the
                // position, with an unknown record ID.
                if (errors->has_error() && errors->message.find(path) != std::string::npos) return false;
                return fail_record(context_at(unknown_record_id, position));
            }
            if (count == 0) {
                // Running out of bytes between records is the normal end of a block, but at file
                // level it means END never came.
                if (in_cblock) return true;
                OasRecordContext missing;
                missing.record_id = 2;
                missing.offset = position;
                return fail(missing, "missing END record");
            }
            if (!read_oas_uint(stream, record_id, *errors, "OASIS record ID")) {
                return fail_record(context_at(unknown_record_id, position));
            }
        }
        const OasRecordContext context = context_at(record_id, position);
        bool ok = true;
        switch (record_id) {
        // Record 0 consists of its ID alone, so nothing is left to read, and a pending target
        // stays pending.
        case 0:
            break;
        case 1:
            ok = in_cblock ? fail(context, "START is forbidden inside CBLOCK")
                           : fail(context, "START is not the first record");
            break;
        case 2:
            ok = in_cblock ? fail(context, "END is forbidden inside CBLOCK") : parse_end(stream, context);
            break;
        case 13:
        case 14:
            ok = in_cblock ? fail(context, "CELL is forbidden inside CBLOCK") : parse_cell(stream, context);
            break;
        case 15:
        case 16:
            ok = parse_xy_mode(context);
            break;
        case 17:
        case 18:
            ok = parse_placement(stream, context);
            break;
        case 19:
            ok = parse_text(stream, context);
            break;
        case 20:
            ok = parse_rectangle(stream, context);
            break;
        case 21:
            ok = parse_polygon(stream, context);
            break;
        case 22:
            ok = parse_path(stream, context);
            break;
        case 23:
        case 24:
        case 25:
            ok = parse_trapezoid(stream, context);
            break;
        case 26:
            ok = parse_ctrapezoid(stream, context);
            break;
        case 27:
            ok = parse_circle(stream, context);
            break;
        case 28:
        case 29:
            ok = parse_property(stream, context);
            break;
        case 32:
            ok = fail(context, "XELEMENT is unsupported");
            break;
        case 33:
            ok = fail(context, "XGEOMETRY is unsupported");
            break;
        case 34:
            ok = in_cblock ? fail(context, "nested CBLOCK is forbidden") : parse_cblock(stream, context);
            break;
        default:
            if (is_name_record(record_id)) {
                ok = parse_name(stream, context);
            } else {
                ok = fail(context, "record ID exceeds 34");
            }
            break;
        }
        if (!ok) return false;
    }
    return true;
}

bool OasReader::parse_xy_mode(const OasRecordContext& context) {
    if (!in_cell) return fail(context, "XY mode record appears outside a cell");
    // The pending event goes out here, with the properties gathered so far.
    if (!flush_property_target()) return false;
    modal.xy_mode_defined = true;
    modal.xy_absolute = context.record_id == 15;
    return true;
}

bool OasReader::parse_cblock(ByteReader& stream, const OasRecordContext& context) {
    uint64_t type = 0;
    uint64_t uncompressed = 0;
    uint64_t compressed = 0;
    if (!read_oas_uint(stream, type, *errors, "OASIS CBLOCK compression type") ||
        !read_oas_uint(stream, uncompressed, *errors, "OASIS CBLOCK uncompressed byte count") ||
        !read_oas_uint(stream, compressed, *errors, "OASIS CBLOCK compressed byte count")) {
        return fail_record(context);
    }
    if (type != 0) return fail(context, "unsupported CBLOCK compression type");
    if (uncompressed == 0) return fail(context, "CBLOCK contains no decompressed records");
    // Each size is checked alone first, which keeps their sum within twice the bound.
    // `cblock_work` adds up both sizes over all blocks of the file, so many small blocks can reach
    // the limit too.
    if (uncompressed > oas_max_cblock_bytes || compressed > oas_max_cblock_bytes ||
        uncompressed + compressed > oas_max_cblock_bytes - cblock_work) {
        return fail(context, "CBLOCK exceeds the configured byte/work bound");
    }
    cblock_work += uncompressed + compressed;
    OasCblockInput block(stream, compressed, uncompressed, path, context.offset, *errors);
    if (errors->has_error()) return false;
    if (block.inflate_whole(*errors)) {
        // `inflated` reads from `block`, which is declared first and so outlives it. The modal
        // variables are not reset, so they carry into the block and out again.
        ByteReader inflated(block.whole_block());
        return parse_records(inflated, true, context.offset);
    }
    // Without an error, `inflate_whole` merely did not deliver the block in one piece, and the
    // records are then read from `block` as a stream.
    if (errors->has_error()) return fail_record(context);
    ByteReader inflated(block, ByteReader::Lookahead::as_asked);
    return parse_records(inflated, true, context.offset);
}

bool OasReader::parse_end(ByteReader& stream, const OasRecordContext& context) {
    // Kept for `finish_file`, which reports a reference cycle at this record after the loop has
    // ended.
    end_context = context;
    if (!flush_property_target()) return false;
    in_cell = false;
    if (offset_flag == 1 && !read_table_info(stream)) return fail_record(context);
    std::string padding;
    if (!read_oas_bytes(stream, padding, 255, *errors, "OASIS END padding string")) return fail_record(context);
    uint64_t scheme = 0;
    if (!read_oas_uint(stream, scheme, *errors, "OASIS validation scheme")) return fail_record(context);
    if (scheme > 2) return fail(context, "validation scheme exceeds 2");
    constexpr uint64_t end_record_size = 256;
    if (scheme == 0) {
        // The size counts from the record ID to the last byte read, so an END at offset 1000 must
        // stop at 1256. With a signature the same test comes after its four bytes. END is refused
        // in a CBLOCK, so both positions are file offsets.
        if (stream.position() - context.offset != end_record_size) {
            return fail(context, "END record is not exactly 256 bytes");
        }
    } else {
        // The checksums cover every byte consumed so far: the file up to the signature.
        input.flush_tap();
        // Taken before the signature is read, since the tap would otherwise add those four bytes
        // to the sums as well.
        const uint32_t expected = scheme == 1 ? checksums.crc.value : checksums.byte_sum.value;
        uint8_t raw[4];
        if (!stream.read_exact(raw, 4, *errors, "OASIS validation signature")) return fail_record(context);
        if (stream.position() - context.offset != end_record_size) {
            return fail(context, "END record is not exactly 256 bytes");
        }
        const uint32_t signature = load_le<uint32_t>(raw);
        if (signature != expected) return fail(context, "validation signature mismatch");
    }
    // An offset of 0 is exempt from the check. Any other must lie before the current position,
    // which is the end of the file if the next test passes.
    for (const uint64_t offset : table_offsets) {
        if (offset != 0 && offset >= stream.position()) return fail(context, "table offset lies outside the file");
    }
    uint8_t extra = 0;
    std::size_t count = 0;
    if (!stream.read_some(&extra, 1, count, *errors)) return false;
    if (count != 0) return fail(context, "trailing bytes follow END");
    // Set only after every check has passed; it ends the loop in `parse_records` and lets
    // `parse_start` go on to `finish_file`.
    end_seen = true;
    return true;
}

bool OasReader::finish_file() {
    // Names are resolved before the cycle test, and a failure here skips both the warning and that
    // test.
    if (!resolve_names()) return false;
    if (ignored_name_metadata != 0) sink->add_warning("unsupported name-table property metadata was ignored");
    if (sink->has_dependency_cycle()) return fail(end_context, "reference cycle detected");
    return true;
}

}  // namespace oas

bool read_oasis(ByteReader& input, const std::string& path, detail::EventSink& sink,
                PropertiesPtr& library_properties, ErrorHandler& error, bool polygon_runs, bool in_place_records) {
    // The reader is declared outside the try block so that it still exists in the handler, which
    // needs its state to name the cell. The exception is then passed on to the caller, and the
    // destructor removes the tap on the way out.
    oas::OasReader reader(input, path, library_properties, sink, error);
    reader.polygon_runs = polygon_runs;
    reader.in_place_records = in_place_records;
    try {
        return reader.parse_start();
    } catch (const std::bad_alloc&) {
        reader.note_failed_cell();
        throw;
    }
}

}  // namespace tessel::layout
