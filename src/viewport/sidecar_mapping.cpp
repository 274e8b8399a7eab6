// Mapping viewport cache files read-only with the POSIX calls.
#include "viewport/sidecar_mapping.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace tessel {

ViewportSidecarMapping::~ViewportSidecarMapping() {
    munmap(const_cast<uint8_t*>(base_), std::size_t(length_));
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

namespace {

// Closes the descriptor on every path; the mapping stays valid without it.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
};

bool same_file_state(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_ino == b.st_ino && a.st_dev == b.st_dev &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

std::shared_ptr<ViewportSidecarMapping> map_viewport_sidecar(const std::string& path) {
    // O_NONBLOCK keeps a FIFO put in the file's place from blocking the open; it is refused below.
    const FileDescriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return {};
    struct stat before;
    if (fstat(file.fd, &before) != 0 || !S_ISREG(before.st_mode) || before.st_size < 1) return {};
    if (uint64_t(before.st_size) > uint64_t(SIZE_MAX)) return {};
    const auto length = std::size_t(before.st_size);
    void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, file.fd, 0);
    if (base == MAP_FAILED) return {};
    // A file that a writer was still filling or truncating would leave pages past its end that
    // fault when read; its size must be the one that was mapped.
    struct stat after;
    if (fstat(file.fd, &after) != 0 || !same_file_state(before, after)) {
        munmap(base, length);
        return {};
    }
    return std::make_shared<ViewportSidecarMapping>(ViewportSidecarMapping::Key(), static_cast<const uint8_t*>(base), uint64_t(length));
}

}  // namespace tessel
