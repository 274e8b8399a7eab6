// A sidecar or direct-field file written under a temporary name beside its target and published by one rename.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tessel {

// `path` + ".tmp." + `pid` + "." + `counter`, in decimal.
std::string sidecar_temporary_path(const std::string& path, uint64_t pid, uint64_t counter);

// Readers map these files whole, so a file must never be seen under its final name half written:
// it is written to a new temporary file beside the target (same directory, so the rename stays on
// one file system) and renamed over the target once complete. The temporary name holds the process
// id and a value taken from `counter` (one counter per kind of file, shared by the process),
// and the file is created exclusively, mode 0600, never through an existing file or link of that
// name; a name still taken (a leftover of an earlier process with the same id) moves on to the
// counter's next value, a few times at most. Without a successful `publish` the temporary file is
// removed when the object goes, and the target stays as it was.
class SidecarOutput {
public:
    SidecarOutput(std::string path, std::atomic<uint64_t>& counter);
    ~SidecarOutput();
    SidecarOutput(const SidecarOutput&) = delete;
    SidecarOutput& operator=(const SidecarOutput&) = delete;

    // Null when the temporary file could not be created.
    std::FILE* file() const { return file_; }
    const std::string& temporary_path() const { return temporary_; }

    // Flushes and closes the file and renames it over the target. False, the temporary file
    // removed and the target untouched, when the stream failed or any step does.
    bool publish();

private:
    std::string path_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
};

}  // namespace tessel
