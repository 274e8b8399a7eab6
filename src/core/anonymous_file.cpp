// Unnamed scratch files: O_TMPFILE where the file system has it, else a private name unlinked at once.
#include "core/anonymous_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace tessel {

namespace {

// An open descriptor as a stream; the descriptor is closed when the stream cannot be made.
std::FILE* stream_of(int descriptor) {
    if (descriptor < 0) return nullptr;
    std::FILE* file = ::fdopen(descriptor, "w+b");
    if (file == nullptr) {
        const int saved = errno;
        ::close(descriptor);
        errno = saved;
    }
    return file;
}

}  // namespace

std::FILE* open_anonymous_temporary_file() {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    if (error) {
        errno = error.value() != 0 ? error.value() : ENOENT;
        return nullptr;
    }
    const int descriptor = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0) return stream_of(descriptor);
    // File systems without unnamed files refuse O_TMPFILE with one of these; anything else (a
    // missing or unwritable directory) would fail the named file as well.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return nullptr;
    std::string name = (directory / "veltrix-XXXXXX").string();
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) return nullptr;
    ::unlink(name.c_str());
    return stream_of(named);
}

}  // namespace tessel
