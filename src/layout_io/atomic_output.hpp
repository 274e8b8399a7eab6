// An output stream for a layout file that replaces its target only once the whole file is written.
#pragma once

#include <memory>
#include <string>

#include "layout_io/layout_streams.hpp"

namespace tessel {
class AtomicFile;
}

namespace tessel::layout {

// Writes to a new, exclusively created file beside the target; `commit` renames it over the target.
// Without a successful commit the temporary file is removed when the stream goes and the target
// stays as it was. Failures are stream messages with label "layout file " + the target path.
class AtomicFileOutputStream : public OutputStream {
public:
    AtomicFileOutputStream(const std::string& path, ErrorHandler& error);
    ~AtomicFileOutputStream() override;
    AtomicFileOutputStream(const AtomicFileOutputStream&) = delete;
    AtomicFileOutputStream& operator=(const AtomicFileOutputStream&) = delete;

    bool is_open() const;
    bool write(const uint8_t* data, std::size_t size, ErrorHandler& error) override;
    bool flush(ErrorHandler& error) override;
    // Flushes, syncs and renames the file over the target. False after a report; the temporary
    // file is gone either way and further writes fail with "file is not open".
    bool commit(ErrorHandler& error);

    std::string path;

private:
    std::unique_ptr<AtomicFile> file_;
};

}  // namespace tessel::layout
