// Byte streams of the layout writers, the layout file as a byte source, and the message forms of
// reader and writer failures.
#include "layout_io/layout_streams.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include "core/text_utils.hpp"

namespace tessel::layout {

namespace {

// The position in the table is the record type itself, so entries can be neither dropped nor
// reordered: "BOUNDARY" at index 8 names type 0x08 and "XY" at index 16 names type 0x10.
constexpr std::array<std::string_view, 60> gds_record_names = {
    "HEADER",   "BGNLIB",     "LIBNAME",   "UNITS",      "ENDLIB",    "BGNSTR",     "STRNAME",  "ENDSTR",
    "BOUNDARY", "PATH",       "SREF",      "AREF",       "TEXT",      "LAYER",      "DATATYPE", "WIDTH",
    "XY",       "ENDEL",      "SNAME",     "COLROW",     "TEXTNODE",  "NODE",       "TEXTTYPE", "PRESENTATION",
    "SPACING",  "STRING",     "STRANS",    "MAG",        "ANGLE",     "UINTEGER",   "USTRING",  "REFLIBS",
    "FONTS",    "PATHTYPE",   "GENERATIONS", "ATTRTABLE", "STYPTABLE", "STRTYPE",   "ELFLAGS",  "ELKEY",
    "LINKTYPE", "LINKKEYS",   "NODETYPE",  "PROPATTR",   "PROPVALUE", "BOX",        "BOXTYPE",  "PLEX",
    "BGNEXTN",  "ENDEXTN",    "TAPENUM",   "TAPECODE",   "STRCLASS",  "RESERVED",   "FORMAT",   "MASK",
    "ENDMASKS", "LIBDIRSIZE", "SRFNAME",   "LIBSECUR"};

// Indexed by record ID. Names repeat because several IDs share one, such as 3 and 4 for CELLNAME
// or 23 to 25 for TRAPEZOID; removing a repeat would shift the name of each later ID.
constexpr std::array<std::string_view, 35> oas_record_names = {
    "PAD",        "START",      "END",        "CELLNAME",   "CELLNAME",  "TEXTSTRING", "TEXTSTRING",
    "PROPNAME",   "PROPNAME",   "PROPSTRING", "PROPSTRING", "LAYERNAME", "LAYERNAME",  "CELL",
    "CELL",       "XYABSOLUTE", "XYRELATIVE", "PLACEMENT",  "PLACEMENT", "TEXT",       "RECTANGLE",
    "POLYGON",    "PATH",       "TRAPEZOID",  "TRAPEZOID",  "TRAPEZOID", "CTRAPEZOID", "CIRCLE",
    "PROPERTY",   "LAST_PROPERTY", "XNAME",   "XNAME",      "XELEMENT",  "XGEOMETRY",  "CBLOCK"};

std::string file_label(const std::string& path) { return "layout file " + path; }

}  // namespace

// The text is copied into a string at once, since a later strerror call may overwrite the buffer
// it returned.
std::string system_error_text() { return std::strerror(errno); }

std::string gds_record_name(uint8_t record_type) {
    if (record_type < gds_record_names.size()) return std::string(gds_record_names[record_type]);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text = "0x";
    // Types up to 0x3B have left through the table, so what arrives here has two digits: 0x3C
    // splits into 3 and 12 and gives "0x3c".
    if (record_type >= 16) text += digits[record_type >> 4];
    text += digits[record_type & 15];
    return text;
}

// Builds "<path>: XY record at byte 120 in <context>: <detail>"; an empty context drops the " in "
// part along with it.
std::string format_gds_record_error(std::string_view path, uint8_t record_type, uint64_t position,
                                    std::string_view context, std::string_view detail) {
    std::string text(path);
    text += ": ";
    text += gds_record_name(record_type);
    text += " record at byte ";
    text += std::to_string(position);
    if (!context.empty()) {
        text += " in ";
        text += context;
    }
    text += ": ";
    text += detail;
    return text;
}

void report_gds_record_error(ErrorHandler& error, std::string_view path, uint8_t record_type, uint64_t position,
                             std::string_view context, std::string_view detail) {
    // The first error stands: a failure that follows from it neither replaces it nor costs the
    // formatting of a message.
    if (error.has_error()) return;
    error.error(format_gds_record_error(path, record_type, position, context, detail));
}

// The result views the static table or a literal, so it outlives the call. The bound check takes
// the full 64-bit ID, which may come straight from a file.
std::string_view oas_record_name(uint64_t record_id) {
    return record_id < oas_record_names.size() ? oas_record_names[record_id] : std::string_view("UNKNOWN");
}

// The number follows the name because names are shared: "CELL record 14" tells it from ID 13.
// Inside a CBLOCK two more offsets are added, as in "at byte 50 (CBLOCK at byte 40, decompressed
// byte 6)".
std::string format_oas_record_error(std::string_view path, const OasRecordContext& context, std::string_view detail) {
    std::string text(path);
    text += ": ";
    text += oas_record_name(context.record_id);
    text += " record ";
    text += std::to_string(context.record_id);
    text += " at byte ";
    text += std::to_string(context.offset);
    if (context.in_cblock) {
        text += " (CBLOCK at byte ";
        text += std::to_string(context.cblock_offset);
        text += ", decompressed byte ";
        text += std::to_string(context.decompressed_offset);
        text += ")";
    }
    text += ": ";
    text += detail;
    return text;
}

void report_oas_record_error(ErrorHandler& error, std::string_view path, const OasRecordContext& context,
                             std::string_view detail) {
    if (error.has_error()) return;
    error.error(format_oas_record_error(path, context, detail));
}

// ---- input ----

std::string layout_file_label(const std::string& path) { return file_label(path); }

std::unique_ptr<FileSource> open_layout_file(const std::string& path, ErrorHandler& error) {
    // The source is built even when opening fails, because it holds the failure text that is
    // reported below.
    auto file = std::make_unique<FileSource>(path, file_label(path));
    if (file->is_open()) return file;
    report_stream_error(error, 0, file_label(path), file->open_failure());
    return nullptr;
}

// ---- output ----

bool OutputStream::write_item(const void* data, std::size_t size, ErrorHandler& error, std::string_view label,
                              std::string_view suffix) {
    const uint64_t before = written;
    if (!write(static_cast<const uint8_t*>(data), size, error)) {
        // A stream that reported its own failure keeps that message; the general one is only for a
        // stream that returned false silently.
        if (!error.has_error()) {
            if (suffix.empty()) {
                report_stream_error(error, before, label, "write failed");
            } else {
                report_stream_error(error, before, std::string(label).append(suffix), "write failed");
            }
        }
        return false;
    }
    // Advanced only after success, so during `write` and in its error messages the count is still
    // the offset where this item starts.
    written += size;
    return true;
}

FileOutputStream::FileOutputStream(const std::string& path_, ErrorHandler& error) : path(path_) {
    // Ownership passes from the handle to the raw pointer, which `close` or the destructor must
    // then close. A failed open leaves it null and reports without throwing, so callers can test
    // `is_open`.
    file = open_file(path, "wb").release();
    if (!file) report_stream_error(error, 0, file_label(path), system_error_text());
}

FileOutputStream::~FileOutputStream() {
    // The result of this close is dropped; call `close` first when a failure to write out the last
    // data has to be noticed.
    if (file) std::fclose(file);
}

bool FileOutputStream::write(const uint8_t* data, std::size_t size, ErrorHandler& error) {
    if (!file) {
        report_stream_error(error, written, file_label(path), "file is not open");
        return false;
    }
    // Placed after the open check, so even an empty write fails on a closed stream.
    if (size == 0) return true;
    // With an element size of 1 the result counts bytes, and a short count is a failure. Output is
    // buffered, so some failures show only in `flush` or `close`.
    if (std::fwrite(data, 1, size, file) < size) {
        report_stream_error(error, written, file_label(path), system_error_text());
        return false;
    }
    return true;
}

bool FileOutputStream::flush(ErrorHandler& error) {
    if (!file) {
        report_stream_error(error, written, file_label(path), "file is not open");
        return false;
    }
    if (std::fflush(file) != 0) {
        report_stream_error(error, written, file_label(path), system_error_text());
        return false;
    }
    return true;
}

bool FileOutputStream::close(ErrorHandler& error) {
    if (!file) {
        report_stream_error(error, written, file_label(path), "file is not open");
        return false;
    }
    const int result = std::fclose(file);
    // Cleared whatever the result, because the handle is invalid after fclose even when that
    // fails; otherwise the destructor would close it a second time.
    file = nullptr;
    if (result != 0) {
        report_stream_error(error, written, file_label(path), system_error_text());
        return false;
    }
    return true;
}

bool MemoryOutputStream::write(const uint8_t* data, std::size_t size, ErrorHandler&) {
    // Running out of memory here throws from the vector and is not reported through the error
    // handler.
    if (size > 0) bytes.insert(bytes.end(), data, data + size);
    return true;
}

}  // namespace tessel::layout
