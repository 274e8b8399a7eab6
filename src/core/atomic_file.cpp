// Atomic replacement of files through a temporary file beside the target.
#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace tessel {

namespace {

// The permissions a newly created file gets under the process's umask.
mode_t default_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
    // A file could never be renamed over these; refused before anything is written beside them.
    struct stat existing;
    if (target_.empty() || (::stat(target_.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))) return;
    std::string pattern = target_ + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return;
    temporary_.assign(name.data());
    // Keep the mode an ordinary new file would have, not mkstemp's private one.
    mode_t mode = ::stat(target_.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : default_file_mode();
    fchmod(fd, mode);
    ::close(fd);
    auto stream = std::make_shared<std::fstream>(
        temporary_, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    if (!*stream) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return;
    }
    stream_ = std::move(stream);
}

AtomicFile::~AtomicFile() { abort(); }

bool AtomicFile::commit() {
    if (done_ || !stream_) return false;
    done_ = true;
    stream_->flush();
    bool good = static_cast<bool>(*stream_);
    stream_->close();
    good = good && !stream_->fail();
    if (good) {
        int fd = ::open(temporary_.c_str(), O_RDONLY);
        good = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
    }
    if (good) good = std::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!good) ::unlink(temporary_.c_str());
    return good;
}

void AtomicFile::abort() {
    if (done_) return;
    done_ = true;
    if (stream_) stream_->close();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

}  // namespace tessel
