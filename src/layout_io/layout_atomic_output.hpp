// The output stream of a layout export: bytes go to a new file beside the target, which replaces
// the target only when the whole export succeeded.
#pragma once

#include <memory>
#include <string>

#include "layout_io/layout_streams.hpp"

namespace tessel {
class AtomicFile;
}

namespace tessel::layout {

// Messages use the label "layout file " + the target path, like `FileOutputStream`. Destroying the
// stream without `commit` removes the temporary file and leaves the target as it was.
class AtomicFileOutputStream : public OutputStream {
public:
    // Creates the temporary file; `is_open` is false after a reported failure.
    AtomicFileOutputStream(const std::string& path, ErrorHandler& error);
    ~AtomicFileOutputStream() override;
    AtomicFileOutputStream(const AtomicFileOutputStream&) = delete;
    AtomicFileOutputStream& operator=(const AtomicFileOutputStream&) = delete;

    bool write(const uint8_t* data, std::size_t size, ErrorHandler& error) override;
    bool flush(ErrorHandler& error) override;
    bool is_open() const;
    // Flushes, syncs and renames the file over the target. False after a report; the temporary
    // file is gone either way.
    bool commit(ErrorHandler& error);

    std::string path;

private:
    std::unique_ptr<AtomicFile> file_;
};

}  // namespace tessel::layout
