// Byte streams of the layout writers, the layout file as a byte source, and the message forms of
// reader and writer failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_reader.hpp"
#include "core/error_handler.hpp"

namespace tessel::layout {

// A sink of layout bytes; `written` counts what went through `write_item`.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual bool write(const uint8_t* data, std::size_t size, ErrorHandler& error) = 0;
    virtual bool flush(ErrorHandler& error) = 0;

    // The one call through which writers emit bytes. A failure is reported under `label` followed
    // by `suffix`, joined only then, so callers on hot paths build no label text.
    bool write_item(const void* data, std::size_t size, ErrorHandler& error, std::string_view label,
                    std::string_view suffix = {});

    uint64_t written = 0;
};

class FileOutputStream : public OutputStream {
public:
    FileOutputStream(const std::string& path, ErrorHandler& error);
    ~FileOutputStream() override;
    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;
    bool write(const uint8_t* data, std::size_t size, ErrorHandler& error) override;
    bool flush(ErrorHandler& error) override;
    bool is_open() const { return file != nullptr; }
    // Closes the file, reporting a failed close (data that never reached the disk). False after
    // a report. Further writes fail with "file is not open".
    bool close(ErrorHandler& error);

    std::FILE* file = nullptr;
    std::string path;
};

class MemoryOutputStream : public OutputStream {
public:
    bool write(const uint8_t* data, std::size_t size, ErrorHandler& error) override;
    bool flush(ErrorHandler& error) override { return true; }

    std::vector<uint8_t> bytes;
};

// Where an OASIS record sits, for its messages.
struct OasRecordContext {
    uint64_t record_id = 0;
    uint64_t offset = 0;
    bool in_cblock = false;
    uint64_t decompressed_offset = 0;
    uint64_t cblock_offset = 0;
};

// Name of a GDSII record type: the table entry for 0x00-0x3B, else "0x" and lower-case hex.
std::string gds_record_name(uint8_t record_type);
std::string format_gds_record_error(std::string_view path, uint8_t record_type, uint64_t position,
                                    std::string_view context, std::string_view detail);
void report_gds_record_error(ErrorHandler& error, std::string_view path, uint8_t record_type, uint64_t position,
                             std::string_view context, std::string_view detail);

// Name of an OASIS record ID; "UNKNOWN" above 34.
std::string_view oas_record_name(uint64_t record_id);
std::string format_oas_record_error(std::string_view path, const OasRecordContext& context, std::string_view detail);
void report_oas_record_error(ErrorHandler& error, std::string_view path, const OasRecordContext& context,
                             std::string_view detail);

// The C library's text for the current errno.
std::string system_error_text();

// "layout file <path>", the label of the file's own failures.
std::string layout_file_label(const std::string& path);

// The layout file at `path` as a byte source; when it cannot be opened, reports
// "layout file <path> at byte 0: <the system's text>" and gives null.
std::unique_ptr<FileSource> open_layout_file(const std::string& path, ErrorHandler& error);

}  // namespace tessel::layout
