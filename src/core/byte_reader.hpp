// The one bounded reader of bytes behind every reader of stored and layout data, its sources in
// memory and in files, and the message form of its failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error_handler.hpp"

namespace tessel {

// "<label> at byte <position>: <detail>", stored unless an error is stored already.
void report_stream_error(ErrorHandler& error, uint64_t position, std::string_view label, std::string_view detail);

// Where a reader's bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Copies at most `size` (> 0) bytes into `buffer`; `count` is 0 only at the end of the data.
    // False only after a failure, which the source has reported into `error`.
    virtual bool fetch(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) = 0;
    // All of the source's bytes, when they stay in memory for as long as the source lives: the
    // reader then reads them in place and never fetches. Empty otherwise.
    virtual std::span<const uint8_t> in_memory() const { return {}; }
    // Moves the next fetch to `offset`; false (nothing moved) where the source cannot seek.
    virtual bool seek(uint64_t offset);
    // The number of bytes the source holds, where it is known before reading them.
    virtual std::optional<uint64_t> size() const { return std::nullopt; }
};

// Sees every byte a reader consumes, once and in order (the running checksums of a file). Bytes
// that were only peeked at are not consumed.
class ByteTap {
public:
    virtual ~ByteTap() = default;
    virtual void take(const uint8_t* bytes, std::size_t count) = 0;
};

// A source of bytes with a position. Reads never go past the end of the data, and memory is never
// reserved for more than the bytes that have arrived, so no count or length read from damaged data
// can make the reader allocate or overrun.
//
// Failures are carried by one state: a read that cannot deliver what it was asked for (the data
// ends, or the source fails) leaves the reader failed, and every read after that delivers nothing
// until `clear`. Readers that test the state after a run of reads use the first group of
// functions below; readers that report each failure where it happens use the second group, which
// also stores "<label> at byte <position>: truncated input" (or the source's own message) into the
// handler given. A read of the second group on a reader already failed reports nothing new.
//
// Bytes are fetched ahead in blocks (16 KiB after the start or a seek, growing to 256 KiB while the
// reading goes on in order), so that small reads cost no call into the source; reads larger than a
// block go straight from the source into the caller's buffer. A source whose failures must surface
// exactly at the byte that a read asks for (an inflater meets damage only as far as it is driven)
// is read with `Lookahead::as_asked`: each fetch then asks for what the read still lacks, and peeks
// for what they look at. Not for concurrent use.
class ByteReader {
public:
    static constexpr std::size_t first_block_size = std::size_t(1) << 14;
    static constexpr std::size_t block_size = std::size_t(1) << 18;
    enum class Lookahead { blocks, as_asked };

    // Over bytes in memory that outlive the reader.
    explicit ByteReader(std::span<const uint8_t> bytes);
    // Over a source that outlives the reader.
    explicit ByteReader(ByteSource& source, Lookahead lookahead = Lookahead::blocks);
    // Over a source the reader owns.
    explicit ByteReader(std::unique_ptr<ByteSource> source, Lookahead lookahead = Lookahead::blocks);
    ~ByteReader();
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    // Offset of the next byte from the start of the data.
    uint64_t position() const { return window_offset_ + static_cast<uint64_t>(next_ - begin_); }
    bool failed() const { return failed_; }
    explicit operator bool() const { return !failed_; }
    // Marks the reader failed (a reader of the data found it malformed).
    void fail() { failed_ = true; }
    // Takes the reader out of the failed state; the position is where the failure left it.
    void clear() { failed_ = false; }

    // --- reads that only set the state ------------------------------------------------------------
    // The next byte (0 to 255); -1 at the end of the data or after a failure, the reader failed.
    int get() {
        if (!failed_ && next_ != end_) return *next_++;
        return get_slow();
    }
    // The next byte without consuming it; -1 at the end of the data (which does not fail the reader)
    // or after a failure.
    int peek() {
        if (!failed_ && next_ != end_) return *next_;
        return peek_slow();
    }
    // Exactly `size` bytes, or false with the reader failed and the bytes that were there copied.
    bool read(uint8_t* buffer, std::size_t size) {
        if (!failed_ && size <= static_cast<std::size_t>(end_ - next_)) {
            if (size != 0) std::memcpy(buffer, next_, size);
            next_ += size;
            return true;
        }
        return read_slow(buffer, size, nullptr, {});
    }
    // Exactly `length` bytes into `out`, which grows only with bytes that have arrived (and not at
    // all when the size of the data shows the length to be too large). False with the reader
    // failed and `out` empty when the data ends first.
    bool read_bytes(std::string& out, uint64_t length);

    // --- reads that report ----------------------------------------------------------------------
    // Exactly `size` bytes; a shortfall reports "<label> at byte <start>: truncated input".
    bool read_exact(uint8_t* buffer, std::size_t size, ErrorHandler& error, std::string_view label) {
        if (!failed_ && size <= static_cast<std::size_t>(end_ - next_)) {
            if (size != 0) std::memcpy(buffer, next_, size);
            next_ += size;
            return true;
        }
        return read_slow(buffer, size, &error, label);
    }
    // Between 1 and `size` bytes, `count` 0 only at the end of the data (not a failure).
    bool read_some(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error);
    // Up to `size` (at most `block_size`) next bytes without consuming them; `count` is smaller
    // only where the data ends.
    bool peek(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error);

    // --- reads in place -------------------------------------------------------------------------
    // The bytes after the position that the look-ahead already holds (over memory: all the rest),
    // valid until the next call that reads or moves; none once failed. Fetches nothing, so a
    // parser that finds too few here falls back to the reads above, which refill the window.
    std::span<const uint8_t> buffered() const {
        if (failed_ || next_ == end_) return {};
        return {next_, static_cast<std::size_t>(end_ - next_)};
    }
    // Consumes the first `size` bytes of `buffered()` (no more than it holds).
    void skip_buffered(std::size_t size) { next_ += size; }
    // Widens the look-ahead towards `size` bytes after the position (never more than the data holds
    // where its size is known) with one fetch from the source, and returns `buffered()`: a parser
    // that works on large runs in place asks for them here. A source that delivers less, or fails,
    // leaves it at what arrived; the failure is met again, and reported, by the read that needs
    // those bytes. Over memory, and with `Lookahead::as_asked`, nothing is fetched.
    std::span<const uint8_t> look_ahead(std::size_t size);

    // --- position and size ----------------------------------------------------------------------
    // Moves to `offset` (at most the size of the data). False, the reader failed, when the reader
    // has failed already, the source cannot seek or the offset lies beyond the end.
    bool seek(uint64_t offset);
    // The size of the data, where the source knows it.
    std::optional<uint64_t> size() const { return size_; }
    // Bytes between the position and the end where the size is known, else 0; 0 once failed.
    uint64_t remaining() const;

    // Hands every byte consumed from now on to `tap` (null: none). Bytes still in the look-ahead
    // reach the tap as they are consumed; `flush_tap` hands over those consumed so far.
    void set_tap(ByteTap* tap);
    void flush_tap();

private:
    int get_slow();
    int peek_slow();
    bool read_slow(uint8_t* buffer, std::size_t size, ErrorHandler* error, std::string_view label);
    // Fetches more bytes behind the unconsumed ones until at least `wanted` are available or the data
    // ends, asking for a window of `block` bytes when that is more than the usual one. False after a
    // source failure (reported into `error`).
    bool refill(std::size_t wanted, ErrorHandler& error, std::size_t block = 0);
    // Fetches into the caller's buffer, bypassing the look-ahead (which is empty).
    bool fetch_direct(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error);
    void start_window(uint64_t offset);
    void tap_consumed();
    void attach();

    std::unique_ptr<ByteSource> owned_;
    ByteSource* source_ = nullptr;  // null when the whole data lies in memory
    Lookahead lookahead_ = Lookahead::blocks;
    std::unique_ptr<uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t fetch_size_ = first_block_size;
    // The look-ahead: [begin_, end_) holds the bytes from `window_offset_` on; `next_` is the
    // position. In memory the window is the whole data.
    const uint8_t* begin_ = nullptr;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint64_t window_offset_ = 0;
    std::optional<uint64_t> size_;
    bool failed_ = false;
    // Where source failures met by the reads that only set the state go; nobody reads it.
    ErrorHandler unreported_;
    ByteTap* tap_ = nullptr;
    const uint8_t* tap_mark_ = nullptr;  // consumed bytes before it have reached the tap
};

// Bytes held by the source itself: a byte string read in place.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    bool fetch(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) override;
    std::span<const uint8_t> in_memory() const override;
    bool seek(uint64_t offset) override;
    std::optional<uint64_t> size() const override { return bytes_.size(); }

private:
    std::string bytes_;
    std::size_t cursor_ = 0;
};

// A reader over its own copy of `bytes`.
std::unique_ptr<ByteReader> memory_reader(std::string bytes);

// A regular file opened for reading (`open_regular_file`: a directory, FIFO, device or socket is
// refused without waiting on it). Failures of reads are reported as "<label> at byte <offset>: <the
// system's text>". The size is what seeking to the end reports when the file is opened (none where
// the file cannot seek).
class FileSource : public ByteSource {
public:
    FileSource(const std::string& path, std::string label);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool is_open() const { return descriptor_ >= 0; }
    // The system's text for the failure to open, or `not_a_regular_file`; empty when the file is open.
    const std::string& open_failure() const { return open_failure_; }

    // Reports "<label> at byte <offset>: file is not open" when the file is not open.
    bool fetch(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) override;
    bool seek(uint64_t offset) override;
    std::optional<uint64_t> size() const override { return size_; }

private:
    int descriptor_ = -1;
    uint64_t offset_ = 0;
    std::optional<uint64_t> size_;
    std::string label_;
    std::string open_failure_;
};

}  // namespace tessel
