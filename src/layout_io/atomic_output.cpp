// Layout file output through a temporary file that is renamed over the target on success.
#include "layout_io/atomic_output.hpp"

#include <cerrno>
#include <fstream>

#include "core/atomic_file.hpp"

namespace tessel::layout {

namespace {

// Adapts an atomic file to the output stream interface, turning each failure into a stream report
// labelled with the target path. A null `file_` is the one closed state: a failed open and any
// commit lead to it, and write, flush and commit all test it first. Each operation clears `errno`
// before its system work, so that the failure text cannot pick up a stale code.
std::string file_label(const std::string& path) { return "layout file " + path; }

// The system's text when the failing call set errno, else `fallback`.
std::string failure_text(const char* fallback) { return errno != 0 ? system_error_text() : std::string(fallback); }

}  // namespace

AtomicFileOutputStream::AtomicFileOutputStream(const std::string& target, ErrorHandler& error) : path(target) {
    errno = 0;
    file_ = std::make_unique<AtomicFile>(path);
    if (!file_->ok()) {
        report_stream_error(error, 0, file_label(path), failure_text("unable to create a file beside the target"));
        file_.reset();
    }
}

// Defined here because the header only forward-declares `AtomicFile`, and destroying the owning
// pointer needs the complete type.
AtomicFileOutputStream::~AtomicFileOutputStream() = default;

bool AtomicFileOutputStream::is_open() const { return file_ != nullptr; }

bool AtomicFileOutputStream::write(const uint8_t* data, std::size_t size, ErrorHandler& error) {
    if (!file_) {
        report_stream_error(error, written, file_label(path), "file is not open");
        return false;
    }
    errno = 0;
    std::fstream& out = *file_->stream();
    // The stream may buffer these bytes, so success here does not prove they reached the disk; a
    // late failure can surface in `flush` or `commit`.
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        report_stream_error(error, written, file_label(path), failure_text("write failed"));
        return false;
    }
    return true;
}

bool AtomicFileOutputStream::flush(ErrorHandler& error) {
    if (!file_) {
        report_stream_error(error, written, file_label(path), "file is not open");
        return false;
    }
    errno = 0;
    std::fstream& out = *file_->stream();
    out.flush();
    if (!out) {
        report_stream_error(error, written, file_label(path), failure_text("flush failed"));
        return false;
    }
    return true;
}

bool AtomicFileOutputStream::commit(ErrorHandler& error) {
    if (!file_) {
        report_stream_error(error, written, file_label(path), "file is not open");
        return false;
    }
    errno = 0;
    const bool committed = file_->commit();
    if (!committed) report_stream_error(error, written, file_label(path), failure_text("unable to replace the file"));
    // Released only after the report, since cleanup could change `errno`. A second commit then
    // fails as not open.
    file_.reset();
    return committed;
}

}  // namespace tessel::layout
