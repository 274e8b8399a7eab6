// Rewrites a file in place as a copy that keeps times would (`cp -p` over it): the same path and
// inode, the access and modification times set back, so that only the change time tells.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "layout_files.hpp"

namespace tessel::test_support {

// The change time moves in clock ticks, so the rewrite is repeated until it shows (a rewrite within
// the tick of the last change cannot be told apart).
inline void rewrite_keeping_times(const std::string& path, const std::vector<uint8_t>& bytes) {
    struct stat before {};
    ::stat(path.c_str(), &before);
    struct stat after = before;
    while (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec) {
        write_file(path, bytes);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        ::stat(path.c_str(), &after);
    }
}

}  // namespace tessel::test_support
