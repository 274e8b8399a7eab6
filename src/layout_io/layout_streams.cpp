// Byte streams of the layout readers and writers, and the message forms of their failures.
#include "layout_io/layout_streams.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "core/text_utils.hpp"

namespace tessel::layout {

namespace {

constexpr std::array<std::string_view, 60> gds_record_names = {
    "HEADER",   "BGNLIB",     "LIBNAME",   "UNITS",      "ENDLIB",    "BGNSTR",     "STRNAME",  "ENDSTR",
    "BOUNDARY", "PATH",       "SREF",      "AREF",       "TEXT",      "LAYER",      "DATATYPE", "WIDTH",
    "XY",       "ENDEL",      "SNAME",     "COLROW",     "TEXTNODE",  "NODE",       "TEXTTYPE", "PRESENTATION",
    "SPACING",  "STRING",     "STRANS",    "MAG",        "ANGLE",     "UINTEGER",   "USTRING",  "REFLIBS",
    "FONTS",    "PATHTYPE",   "GENERATIONS", "ATTRTABLE", "STYPTABLE", "STRTYPE",   "ELFLAGS",  "ELKEY",
    "LINKTYPE", "LINKKEYS",   "NODETYPE",  "PROPATTR",   "PROPVALUE", "BOX",        "BOXTYPE",  "PLEX",
    "BGNEXTN",  "ENDEXTN",    "TAPENUM",   "TAPECODE",   "STRCLASS",  "RESERVED",   "FORMAT",   "MASK",
    "ENDMASKS", "LIBDIRSIZE", "SRFNAME",   "LIBSECUR"};

constexpr std::array<std::string_view, 35> oas_record_names = {
    "PAD",        "START",      "END",        "CELLNAME",   "CELLNAME",  "TEXTSTRING", "TEXTSTRING",
    "PROPNAME",   "PROPNAME",   "PROPSTRING", "PROPSTRING", "LAYERNAME", "LAYERNAME",  "CELL",
    "CELL",       "XYABSOLUTE", "XYRELATIVE", "PLACEMENT",  "PLACEMENT", "TEXT",       "RECTANGLE",
    "POLYGON",    "PATH",       "TRAPEZOID",  "TRAPEZOID",  "TRAPEZOID", "CTRAPEZOID", "CIRCLE",
    "PROPERTY",   "LAST_PROPERTY", "XNAME",   "XNAME",      "XELEMENT",  "XGEOMETRY",  "CBLOCK"};

std::string file_label(const std::string& path) { return "layout file " + path; }

}  // namespace

std::string system_error_text() { return std::strerror(errno); }

void report_stream_error(ErrorHandler& error, uint64_t position, std::string_view label, std::string detail) {
    if (error.has_error()) return;
    std::string text(label);
    text += " at byte ";
    text += std::to_string(position);
    text += ": ";
    text += detail;
    error.error(text);
}

std::string gds_record_name(uint8_t record_type) {
    if (record_type < gds_record_names.size()) return std::string(gds_record_names[record_type]);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text = "0x";
    if (record_type >= 16) text += digits[record_type >> 4];
    text += digits[record_type & 15];
    return text;
}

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
    if (error.has_error()) return;
    error.error(format_gds_record_error(path, record_type, position, context, detail));
}

std::string_view oas_record_name(uint64_t record_id) {
    return record_id < oas_record_names.size() ? oas_record_names[record_id] : std::string_view("UNKNOWN");
}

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

bool InputStream::read_some(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) {
    count = 0;
    const uint64_t available = lookahead.size() - lookahead_offset;
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(size, available));
    if (n > 0) {
        std::memcpy(buffer, lookahead.data() + lookahead_offset, n);
        lookahead_offset += n;
        count = n;
        position += n;
    }
    if (lookahead_offset == lookahead.size()) {
        lookahead.clear();
        lookahead_offset = 0;
    }
    if (count == size) return true;
    std::size_t got = 0;
    if (!read(buffer + count, size - count, got, error)) return false;
    count += got;
    position += got;
    return true;
}

bool InputStream::peek(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) {
    uint64_t available = lookahead.size() - lookahead_offset;
    uint8_t scratch[4096];
    while (available < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(size - available, sizeof(scratch)));
        std::size_t got = 0;
        if (!read(scratch, want, got, error)) return false;
        if (got == 0) break;
        lookahead.insert(lookahead.end(), scratch, scratch + got);
        available += got;
    }
    count = static_cast<std::size_t>(std::min<uint64_t>(size, available));
    if (count > 0) std::memcpy(buffer, lookahead.data() + lookahead_offset, count);
    return true;
}

bool InputStream::read_exact(uint8_t* buffer, std::size_t size, ErrorHandler& error, std::string_view label) {
    const uint64_t start = position;
    std::size_t done = 0;
    while (done < size) {
        std::size_t got = 0;
        if (!read_some(buffer + done, size - done, got, error)) return false;
        if (got == 0) {
            report_stream_error(error, start, label, "truncated input");
            return false;
        }
        done += got;
    }
    return true;
}

FileInputStream::FileInputStream(const std::string& path_, ErrorHandler& error) : path(path_) {
    file = open_file(path, "rb").release();
    if (!file) report_stream_error(error, 0, file_label(path), system_error_text());
}

FileInputStream::~FileInputStream() {
    if (file) std::fclose(file);
}

bool FileInputStream::fetch(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) {
    count = std::fread(buffer, 1, size, file);
    if (count < size && std::ferror(file)) {
        report_stream_error(error, position, file_label(path), system_error_text());
        return false;
    }
    return true;
}

bool FileInputStream::read(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) {
    count = 0;
    if (!file) {
        report_stream_error(error, position, file_label(path), "file is not open");
        return false;
    }
    if (size == 0) return true;
    if (block_next_ == block_end_) {
        if (size >= block_size) return fetch(buffer, size, count, error);
        block_.resize(block_size);
        block_next_ = block_end_ = 0;
        std::size_t got = 0;
        if (!fetch(block_.data(), block_size, got, error)) return false;
        block_end_ = got;
        if (got == 0) return true;
    }
    count = std::min(size, block_end_ - block_next_);
    std::memcpy(buffer, block_.data() + block_next_, count);
    block_next_ += count;
    return true;
}

// ---- output ----

bool OutputStream::write_item(const void* data, std::size_t size, ErrorHandler& error, std::string_view label) {
    const uint64_t before = written;
    if (!write(static_cast<const uint8_t*>(data), size, error)) {
        if (!error.has_error()) report_stream_error(error, before, label, "write failed");
        return false;
    }
    written += size;
    return true;
}

FileOutputStream::FileOutputStream(const std::string& path_, ErrorHandler& error) : path(path_) {
    file = open_file(path, "wb").release();
    if (!file) report_stream_error(error, 0, file_label(path), system_error_text());
}

FileOutputStream::~FileOutputStream() {
    if (file) std::fclose(file);
}

bool FileOutputStream::write(const uint8_t* data, std::size_t size, ErrorHandler& error) {
    if (!file) {
        report_stream_error(error, written, file_label(path), "file is not open");
        return false;
    }
    if (size == 0) return true;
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
    file = nullptr;
    if (result != 0) {
        report_stream_error(error, written, file_label(path), system_error_text());
        return false;
    }
    return true;
}

bool MemoryOutputStream::write(const uint8_t* data, std::size_t size, ErrorHandler&) {
    if (size > 0) bytes.insert(bytes.end(), data, data + size);
    return true;
}

}  // namespace tessel::layout
