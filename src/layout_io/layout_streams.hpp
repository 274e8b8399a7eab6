// Byte streams of the layout readers and writers, and the message forms of their failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_handler.hpp"

namespace tessel::layout {

// A source of layout bytes that counts what it hands out. `read` fetches straight from the source;
// `read_some`, `peek` and `read_exact` go through the look-ahead and keep `position`.
class InputStream {
public:
    virtual ~InputStream() = default;
    // Fetches at most `size` bytes from the source; `count` is 0 at end of data. False only after
    // an error was reported.
    virtual bool read(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) = 0;

    bool read_some(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error);
    bool peek(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error);
    bool read_exact(uint8_t* buffer, std::size_t size, ErrorHandler& error, std::string_view label);

    std::vector<uint8_t> lookahead;
    uint64_t lookahead_offset = 0;
    uint64_t position = 0;
};

// Reads the file in blocks of `block_size` bytes, so that the many small reads of record headers
// cost no call into the C library each; larger requests go straight to the file.
class FileInputStream : public InputStream {
public:
    static constexpr std::size_t block_size = 1 << 18;

    FileInputStream(const std::string& path, ErrorHandler& error);
    ~FileInputStream() override;
    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;
    bool read(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) override;
    bool is_open() const { return file != nullptr; }

    std::FILE* file = nullptr;
    std::string path;

private:
    // One stdio read into `buffer`; false after reporting a read error.
    bool fetch(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error);

    std::vector<uint8_t> block_;
    std::size_t block_next_ = 0;
    std::size_t block_end_ = 0;
};

// A sink of layout bytes; `written` counts what went through `write_item`.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual bool write(const uint8_t* data, std::size_t size, ErrorHandler& error) = 0;
    virtual bool flush(ErrorHandler& error) = 0;

    // The one call through which writers emit bytes.
    bool write_item(const void* data, std::size_t size, ErrorHandler& error, std::string_view label);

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

// "<label> at byte <position>: <detail>", stored unless an error is stored already.
void report_stream_error(ErrorHandler& error, uint64_t position, std::string_view label, std::string detail);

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

}  // namespace tessel::layout
