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
    // reading and writing. A target that is a symbolic link (or a chain of them) stands for the
    // file it names: that file is replaced, or created when it does not exist yet, and the link
    // stays. `ok()` is false when that fails, for an empty target or one that is a directory,
    // which no file can replace, and (errno ELOOP) for a chain of links that does not end.
    explicit AtomicFile(std::string target);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~AtomicFile();

    bool ok() const { return stream_ != nullptr; }
    // The stream over the temporary file; shared so that writers can hold it.
    const std::shared_ptr<std::fstream>& stream() const { return stream_; }
    const std::string& target() const { return target_; }

    // Flushes, syncs and renames the temporary file over the target (the file its links name). False (the temporary file
    // removed, the target untouched) when the stream failed or any step does.
    bool commit();
    // Drops the temporary file; the target stays as it was.
    void abort();

private:
    std::string target_;
    std::string replaced_;  // the target with its symbolic links followed
    std::string temporary_;
    std::shared_ptr<std::fstream> stream_;
    bool done_ = false;
};

}  // namespace tessel
