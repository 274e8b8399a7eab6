// The bounded byte reader: its look-ahead window, both failure channels, seeking, and the sources
// over memory and files.
#include "core/byte_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/regular_file.hpp"

namespace tessel {

// Serves bytes from a window between `next_` and `end_`, which lies either directly over memory or
// over a buffer that `refill` loads from a `ByteSource`. Reads drain the window first; large ones
// then go past it through `fetch_direct`. Failures set the sticky `failed_`, after which reads and
// seeks refuse, and where the caller passed an `ErrorHandler` the reason is reported there too. An
// optional tap receives the consumed bytes, so pending ones must be delivered before the window
// moves. The sources over a string and a file descriptor follow at the end.
void report_stream_error(ErrorHandler& error, uint64_t position, std::string_view label, std::string_view detail) {
    // The first error stands; failures that follow from it do not replace it.
    if (error.has_error()) return;
    std::string text(label);
    text += " at byte ";
    text += std::to_string(position);
    text += ": ";
    text += detail;
    error.error(text);
}

// A source that does not override this can only be read forwards; the reader can then still seek
// inside its window.
bool ByteSource::seek(uint64_t) { return false; }

// --- construction ---------------------------------------------------------------------------------

ByteReader::ByteReader(std::span<const uint8_t> bytes) : size_(bytes.size()) {
    begin_ = next_ = tap_mark_ = bytes.data();
    end_ = bytes.data() + bytes.size();
}

ByteReader::ByteReader(ByteSource& source, Lookahead lookahead) : source_(&source), lookahead_(lookahead) { attach(); }

ByteReader::ByteReader(std::unique_ptr<ByteSource> source, Lookahead lookahead)
    : owned_(std::move(source)), source_(owned_.get()), lookahead_(lookahead) {
    attach();
}

ByteReader::~ByteReader() = default;

// When the source holds its bytes in memory, the window covers them all and `source_` becomes
// null, which turns off every later fetch. An owned source stays alive in `owned_`, since the
// window points into its bytes.
void ByteReader::attach() {
    size_ = source_->size();
    const std::span<const uint8_t> memory = source_->in_memory();
    if (memory.data() != nullptr) {
        source_ = nullptr;
        size_ = memory.size();
        begin_ = next_ = tap_mark_ = memory.data();
        end_ = memory.data() + memory.size();
    }
}

// --- the window -----------------------------------------------------------------------------------

void ByteReader::start_window(uint64_t offset) {
    // Leaves an empty window at the start of the buffer whose first byte will be the one at
    // `offset`; the next read has to fetch.
    begin_ = next_ = end_ = tap_mark_ = buffer_.get();
    window_offset_ = offset;
}

// Hands the tap what was consumed since `tap_mark_`. It must run before `next_` jumps or the
// buffer is overwritten, or those bytes would be lost to the tap.
void ByteReader::tap_consumed() {
    if (tap_ && next_ > tap_mark_) tap_->take(tap_mark_, static_cast<std::size_t>(next_ - tap_mark_));
    tap_mark_ = next_;
}

void ByteReader::set_tap(ByteTap* tap) {
    // Bytes consumed so far belong to the old tap; the new one starts at the current position.
    tap_consumed();
    tap_ = tap;
}

void ByteReader::flush_tap() { tap_consumed(); }

// Tries to have `wanted` unread bytes in the window. True does not promise them: at the end of the
// data fewer remain, so callers compare `next_` and `end_` afterwards. False means that the source
// failed.
bool ByteReader::refill(std::size_t wanted, ErrorHandler& error, std::size_t block) {
    if (!source_) return true;
    std::size_t kept = static_cast<std::size_t>(end_ - next_);
    if (kept >= wanted) return true;
    tap_consumed();
    const bool as_asked = lookahead_ == Lookahead::as_asked;
    // With `as_asked` nothing beyond `wanted` is requested from the source. Otherwise the fetch
    // may run ahead: with 10 bytes kept, 30 wanted, a `fetch_size_` of 100 and no larger `block`,
    // up to 90 are requested, but the loop stops once 30 are there.
    const std::size_t target = as_asked ? wanted : std::max({wanted, fetch_size_, block});
    const uint64_t offset = position();
    if (capacity_ < target) {
        auto larger = std::make_unique_for_overwrite<uint8_t[]>(target);
        // Copied before `buffer_` is replaced, because `next_` still points into the old buffer.
        if (kept > 0) std::memcpy(larger.get(), next_, kept);
        buffer_ = std::move(larger);
        capacity_ = target;
    } else if (kept > 0 && next_ != buffer_.get()) {
        // The kept bytes move to the front of the same buffer and may overlap their old place,
        // hence memmove.
        std::memmove(buffer_.get(), next_, kept);
    }
    begin_ = next_ = tap_mark_ = buffer_.get();
    end_ = begin_ + kept;
    window_offset_ = offset;
    uint8_t* fill = buffer_.get();
    while (kept < wanted) {
        std::size_t got = 0;
        if (!source_->fetch(fill + kept, target - kept, got, error)) return false;
        if (got == 0) break;
        kept += got;
        // Advanced after each fetch, so bytes that arrived before a later failure still count as
        // part of the window.
        end_ = begin_ + kept;
    }
    // Sequential reading earns larger fetches, doubling up to `block_size`; a seek out of the
    // window starts again small.
    if (!as_asked) fetch_size_ = std::min(fetch_size_ * 2, block_size);
    return true;
}

// A best effort that consumes nothing and never fails the reader: a source error is dropped here.
// The result may be shorter or longer than `size`.
std::span<const uint8_t> ByteReader::look_ahead(std::size_t size) {
    if (failed_ || !source_ || lookahead_ == Lookahead::as_asked) return buffered();
    const std::size_t kept = static_cast<std::size_t>(end_ - next_);
    // The window is never made larger than the bytes the data still holds.
    if (size_) size = static_cast<std::size_t>(std::min<uint64_t>(size, remaining()));
    if (kept >= size) return buffered();
    ErrorHandler ignored;
    // Asks for just one byte more than is held, with room for `size`: the first fetch that brings
    // anything ends the wait, so a slow source is not waited on for the full amount.
    refill(kept + 1, ignored, size);
    return buffered();
}

// Fetches straight into the caller's buffer. The window must be drained first, since
// `start_window` discards whatever it holds. True with a `count` of 0 means the end of the data.
bool ByteReader::fetch_direct(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) {
    count = 0;
    if (!source_) return true;
    tap_consumed();
    const uint64_t offset = position();
    if (!source_->fetch(buffer, size, count, error)) {
        count = 0;
        return false;
    }
    // These bytes never pass through the window, so the tap gets them here.
    if (tap_ && count > 0) tap_->take(buffer, count);
    start_window(offset + count);
    return true;
}

// --- reads that only set the state ----------------------------------------------------------------

int ByteReader::get_slow() {
    if (failed_) return -1;
    // Running out of data fails the reader here, whereas `peek_slow` returns -1 at the end and
    // leaves the state good.
    if (!refill(1, unreported_) || next_ == end_) {
        failed_ = true;
        return -1;
    }
    return *next_++;
}

int ByteReader::peek_slow() {
    if (failed_) return -1;
    if (!refill(1, unreported_)) {
        failed_ = true;
        return -1;
    }
    return next_ == end_ ? -1 : *next_;
}

bool ByteReader::read_slow(uint8_t* buffer, std::size_t size, ErrorHandler* error, std::string_view label) {
    if (failed_) return false;
    // A truncation is reported at the byte where the read began, not where the data ran out.
    const uint64_t start = position();
    ErrorHandler& report = error ? *error : unreported_;
    std::size_t done = 0;
    while (done < size) {
        const std::size_t available = static_cast<std::size_t>(end_ - next_);
        if (available > 0) {
            const std::size_t take = std::min(available, size - done);
            std::memcpy(buffer + done, next_, take);
            next_ += take;
            done += take;
            continue;
        }
        const std::size_t wanted = size - done;
        std::size_t got = 0;
        bool fetched = false;
        // With 10 bytes in the window and a `fetch_size_` of 100, a read of 50 copies 10 and
        // refills the window for the other 40; a read of 500 fetches its remaining 490 directly,
        // sparing a second copy.
        if (lookahead_ == Lookahead::as_asked || wanted >= fetch_size_) {
            fetched = fetch_direct(buffer + done, wanted, got, report);
            done += got;
        } else {
            fetched = refill(1, report);
            got = static_cast<std::size_t>(end_ - next_);
        }
        if (!fetched) {
            failed_ = true;
            return false;
        }
        // Neither path brought a byte, so the data ended early. What was copied before stays
        // consumed and in `buffer`.
        if (got == 0) {
            failed_ = true;
            if (error) report_stream_error(*error, start, label, "truncated input");
            return false;
        }
    }
    return true;
}

bool ByteReader::read_bytes(std::string& out, uint64_t length) {
    out.clear();
    if (failed_) return false;
    // The length may come from the data itself, so it is checked before memory is reserved for it;
    // on refusal nothing is consumed.
    if (size_ && length > remaining()) {
        failed_ = true;
        return false;
    }
    // With the size known the bytes are there; otherwise the text grows as they arrive.
    if (size_) out.reserve(static_cast<std::size_t>(length));
    while (out.size() < length) {
        if (next_ == end_ && (!refill(1, unreported_) || next_ == end_)) {
            failed_ = true;
            out.clear();
            return false;
        }
        const auto take = static_cast<std::size_t>(
            std::min<uint64_t>(length - out.size(), static_cast<uint64_t>(end_ - next_)));
        out.append(reinterpret_cast<const char*>(next_), take);
        next_ += take;
    }
    return true;
}

// --- reads that report ----------------------------------------------------------------------------

bool ByteReader::read_some(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) {
    count = 0;
    if (failed_) return false;
    if (size == 0) return true;
    const bool as_asked = lookahead_ == Lookahead::as_asked;
    // An `as_asked` reader skips this and fetches below, so that its window is not filled beyond
    // the request.
    if (next_ == end_ && !as_asked) {
        if (size >= fetch_size_) {
            if (fetch_direct(buffer, size, count, error)) return true;
            failed_ = true;
            return false;
        }
        if (!refill(1, error)) {
            failed_ = true;
            return false;
        }
    }
    // A short count is a normal result: without `as_asked` only what the window holds is given,
    // and 0 for a nonzero `size` means the end of the data.
    const std::size_t take = std::min(size, static_cast<std::size_t>(end_ - next_));
    if (take > 0) std::memcpy(buffer, next_, take);
    next_ += take;
    count = take;
    if (count == size || !as_asked) return true;
    // What the peeked bytes do not cover comes from the source in one fetch of what is missing.
    std::size_t got = 0;
    if (!fetch_direct(buffer + count, size - count, got, error)) {
        failed_ = true;
        return false;
    }
    count += got;
    return true;
}

// Copies without consuming. Fewer bytes than asked for is still success at the end of the data, so
// callers check `count`.
bool ByteReader::peek(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) {
    count = 0;
    if (failed_) return false;
    if (static_cast<std::size_t>(end_ - next_) < size && !refill(size, error)) {
        failed_ = true;
        return false;
    }
    count = std::min(size, static_cast<std::size_t>(end_ - next_));
    if (count > 0) std::memcpy(buffer, next_, count);
    return true;
}

// --- position and size ----------------------------------------------------------------------------

bool ByteReader::seek(uint64_t offset) {
    if (failed_) return false;
    // An offset equal to the size is allowed and places the reader at the end.
    if (size_ && offset > *size_) {
        failed_ = true;
        return false;
    }
    const uint64_t window_end = window_offset_ + static_cast<uint64_t>(end_ - begin_);
    // Moves within the window, backwards too, need no source: a window at offset 1000 holding 200
    // bytes serves 1000 to 1200, the last being its end.
    if (offset >= window_offset_ && offset <= window_end) {
        tap_consumed();
        // The mark moves along, so skipped bytes do not reach the tap, while bytes read again
        // after a step back reach it again.
        next_ = tap_mark_ = begin_ + (offset - window_offset_);
        return true;
    }
    if (!source_ || !source_->seek(offset)) {
        failed_ = true;
        return false;
    }
    // The window still holds the old bytes at this point; `start_window` would reset the mark and
    // drop those not yet delivered.
    tap_consumed();
    start_window(offset);
    fetch_size_ = first_block_size;
    return true;
}

uint64_t ByteReader::remaining() const {
    // Zero also stands for an unknown size or a failed reader, so it does not prove the end of the
    // data.
    if (failed_ || !size_) return 0;
    const uint64_t at = position();
    // The position can pass the size taken at the start, for instance when a file grows; the test
    // keeps the subtraction from wrapping.
    return at >= *size_ ? 0 : *size_ - at;
}

// --- sources --------------------------------------------------------------------------------------

bool MemorySource::fetch(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler&) {
    // Readers take the bytes in place (`in_memory`); this serves anything else that fetches.
    count = std::min(size, bytes_.size() - std::min(cursor_, bytes_.size()));
    if (count > 0) std::memcpy(buffer, bytes_.data() + cursor_, count);
    cursor_ += count;
    return true;
}

bool MemorySource::seek(uint64_t offset) {
    if (offset > bytes_.size()) return false;
    cursor_ = static_cast<std::size_t>(offset);
    return true;
}

std::span<const uint8_t> MemorySource::in_memory() const {
    return {reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size()};
}

std::unique_ptr<ByteReader> memory_reader(std::string bytes) {
    // The reader owns the source and the source owns the string, so the bytes read in place live
    // as long as the reader.
    return std::make_unique<ByteReader>(std::make_unique<MemorySource>(std::move(bytes)));
}

FileSource::FileSource(const std::string& path, std::string label) : label_(std::move(label)) {
    // A failed open does not throw: the descriptor stays negative and each later `fetch` reports
    // that the file is not open.
    descriptor_ = open_regular_file(path, open_failure_);
    if (descriptor_ < 0) return;
    const off_t end = ::lseek(descriptor_, 0, SEEK_END);
    if (end >= 0) size_ = static_cast<uint64_t>(end);
    // The size was measured by seeking to the end; if the descriptor cannot be rewound, the size
    // is treated as unknown.
    if (::lseek(descriptor_, 0, SEEK_SET) != 0) size_.reset();
}

FileSource::~FileSource() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool FileSource::fetch(uint8_t* buffer, std::size_t size, std::size_t& count, ErrorHandler& error) {
    count = 0;
    if (descriptor_ < 0) {
        report_stream_error(error, offset_, label_, "file is not open");
        return false;
    }
    while (true) {
        // One successful read per call, which may be short; 0 marks the end of the file. Only an
        // interruption by a signal is retried.
        const ssize_t got = ::read(descriptor_, buffer, size);
        if (got >= 0) {
            count = static_cast<std::size_t>(got);
            offset_ += count;
            return true;
        }
        if (errno != EINTR) {
            report_stream_error(error, offset_, label_, std::strerror(errno));
            return false;
        }
    }
}

bool FileSource::seek(uint64_t offset) {
    // An offset beyond the range of `off_t` turns negative in the cast and lseek refuses it.
    // `offset_` changes only after success, so error messages keep naming the true position.
    if (descriptor_ < 0 || ::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    offset_ = offset;
    return true;
}

}  // namespace tessel
