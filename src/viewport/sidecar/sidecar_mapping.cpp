// Mapping viewport sidecars and direct-field files read-only with the POSIX calls.
#include "viewport/sidecar/sidecar_mapping.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tessel {

ViewportSidecarMapping::~ViewportSidecarMapping() {
    munmap(const_cast<uint8_t*>(base_), std::size_t(length_));
    close(descriptor_);
}

void ViewportSidecarMapping::release_pages() const {
    madvise(const_cast<uint8_t*>(base_), std::size_t(length_), MADV_DONTNEED);
}

void ViewportSidecarMapping::release_pages(const uint8_t* begin, const uint8_t* end) const {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t low = std::max(uintptr_t(begin), uintptr_t(base_));
    const uintptr_t high = std::min(uintptr_t(end), uintptr_t(base_) + uintptr_t(length_));
    const uintptr_t first = (low + page - 1) / page * page;
    const uintptr_t last = high / page * page;
    if (first < last) madvise(reinterpret_cast<void*>(first), std::size_t(last - first), MADV_DONTNEED);
}

bool ViewportSidecarMapping::unchanged() const {
    struct stat now;
    if (fstat(descriptor_, &now) != 0) return false;
    const MappedFileState& then = state_;
    if (uint64_t(now.st_size) != then.size || now.st_mtim.tv_sec != then.modified_seconds ||
        now.st_mtim.tv_nsec != then.modified_nanoseconds)
        return false;
    return now.st_nlink == 0 ||
           (now.st_ctim.tv_sec == then.changed_seconds && now.st_ctim.tv_nsec == then.changed_nanoseconds);
}

bool ViewportSidecarMapping::unlink_if_named(const std::string& path) const noexcept {
    struct stat named;
    if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || uint64_t(named.st_dev) != state_.device ||
        uint64_t(named.st_ino) != state_.inode)
        return false;
    return unlink(path.c_str()) == 0;
}

namespace {

// Closes the descriptor unless it was handed on to a mapping.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

MappedFileState state_of(const struct stat& status) {
    return {uint64_t(status.st_dev),  uint64_t(status.st_ino),  uint64_t(status.st_size), status.st_mtim.tv_sec,
            status.st_mtim.tv_nsec, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
}

}  // namespace

std::shared_ptr<ViewportSidecarMapping> map_viewport_sidecar(const std::string& path) {
    // O_NONBLOCK keeps a FIFO put in the file's place from blocking the open; it is refused below.
    FileDescriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return {};
    struct stat before;
    if (fstat(file.fd, &before) != 0 || !S_ISREG(before.st_mode) || before.st_size < 1) return {};
    if (uint64_t(before.st_size) > uint64_t(SIZE_MAX)) return {};
    const auto length = std::size_t(before.st_size);
    void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, file.fd, 0);
    if (base == MAP_FAILED) return {};
    // A file that a writer was still filling or truncating would leave pages past its end that
    // fault when read; it must be the file that was mapped, as it was.
    struct stat after;
    const MappedFileState state = state_of(before);
    if (fstat(file.fd, &after) != 0 || !(state == state_of(after))) {
        munmap(base, length);
        return {};
    }
    std::shared_ptr<ViewportSidecarMapping> mapping;
    try {
        mapping = std::make_shared<ViewportSidecarMapping>(ViewportSidecarMapping::Key(),
                                                           static_cast<const uint8_t*>(base), uint64_t(length),
                                                           file.fd, state);
    } catch (...) {
        munmap(base, length);
        throw;
    }
    file.release();
    return mapping;
}

}  // namespace tessel
