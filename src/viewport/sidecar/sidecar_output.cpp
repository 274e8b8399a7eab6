// Sidecars and direct-field files written under an exclusive temporary name and renamed over their target.
#include "viewport/sidecar/sidecar_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tessel {

namespace {

// A leftover of the same name is rare (a crashed process whose id came round again); a few tries
// step over it without ever looping on a directory that refuses every name.
constexpr int name_attempts = 8;

}  // namespace

std::string sidecar_temporary_path(const std::string& path, uint64_t pid, uint64_t counter) {
    return path + ".tmp." + std::to_string(pid) + "." + std::to_string(counter);
}

SidecarOutput::SidecarOutput(std::string path, std::atomic<uint64_t>& counter) : path_(std::move(path)) {
    if (path_.empty()) return;
    const uint64_t pid = uint64_t(::getpid());
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        std::string name = sidecar_temporary_path(path_, pid, counter.fetch_add(1));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return;
        }
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            ::close(fd);
            ::unlink(name.c_str());
            return;
        }
        temporary_ = std::move(name);
        return;
    }
}

SidecarOutput::~SidecarOutput() {
    if (file_) std::fclose(file_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool SidecarOutput::publish() {
    if (!file_) return false;
    bool good = std::fflush(file_) == 0 && !std::ferror(file_);
    good = std::fclose(file_) == 0 && good;
    file_ = nullptr;
    if (good && std::rename(temporary_.c_str(), path_.c_str()) == 0) {
        temporary_.clear();
        return true;
    }
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return false;
}

}  // namespace tessel
