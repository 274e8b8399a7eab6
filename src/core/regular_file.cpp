// Opening regular files by path without blocking on FIFOs.
#include "core/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessel {

int open_regular_file(const std::string& path, std::string& failure) {
    struct stat status {};
    // A path that cannot be looked up is left to the open, which tells why.
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        failure = not_a_regular_file;
        return -1;
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        failure = std::strerror(errno);
        return -1;
    }
    if (::fstat(descriptor, &status) != 0) {
        failure = std::strerror(errno);
        ::close(descriptor);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        failure = not_a_regular_file;
        ::close(descriptor);
        return -1;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        failure = std::strerror(errno);
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

}  // namespace tessel
