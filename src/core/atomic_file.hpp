// Replacing a file atomically: everything is written to a new file beside the target, which is
// renamed over the target only when the whole write succeeded.
#pragma once

#include <fstream>
#include <memory>
#include <string>

namespace tessel {

class AtomicFile {
public:
    // Creates a uniquely named file (exclusively) in the target's directory and opens it for
    // reading and writing. `ok()` is false when that fails, and for an empty target or one that is
    // a directory, which no file can replace.
    explicit AtomicFile(std::string target);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~AtomicFile();

    bool ok() const { return stream_ != nullptr; }
    // The stream over the temporary file; shared so that writers can hold it.
    const std::shared_ptr<std::fstream>& stream() const { return stream_; }
    const std::string& target() const { return target_; }

    // Flushes, syncs and renames the temporary file over the target. False (the temporary file
    // removed, the target untouched) when the stream failed or any step does.
    bool commit();
    // Drops the temporary file; the target stays as it was.
    void abort();

private:
    std::string target_;
    std::string temporary_;
    std::shared_ptr<std::fstream> stream_;
    bool done_ = false;
};

}  // namespace tessel
