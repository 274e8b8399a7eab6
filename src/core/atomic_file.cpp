// Atomic replacement of files through a temporary file beside the target.
#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// The kernel's own bound on links followed in one lookup (Linux's MAXSYMLINKS).
constexpr int max_link_hops = 40;

// The file that a write to `path` is meant to change: `path` itself, or the end of the chain of
// symbolic links that starts there, whether or not that file exists yet. A rename over the link
// would replace the link and leave the file it names untouched. Only the last component is
// followed; links among the directories resolve in the kernel, so a relative link is joined to its
// own directory as written and never normalised. Empty (errno ELOOP) for a chain too long to end.
std::string resolved_link_chain(std::string path) {
    for (int hop = 0; hop <= max_link_hops; ++hop) {
        struct stat entry;
        if (::lstat(path.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return path;
        if (hop == max_link_hops) break;
        // The size a link reports may be 0 (proc-like file systems) or stale: grow until it fits.
        std::vector<char> text(entry.st_size > 0 ? static_cast<std::size_t>(entry.st_size) + 1 : 256);
        ssize_t length;
        while ((length = ::readlink(path.c_str(), text.data(), text.size())) >= static_cast<ssize_t>(text.size()))
            text.resize(text.size() * 2);
        if (length < 0) return path;
        std::string link(text.data(), static_cast<std::size_t>(length));
        if (link.empty() || link.front() == '/') {
            path = std::move(link);
        } else {
            const std::size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
    }
    errno = ELOOP;
    return {};
}

}  // namespace

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
    if (target_.empty()) return;
    replaced_ = resolved_link_chain(target_);
    // A file could never be renamed over these; refused before anything is written beside them.
    struct stat existing;
    if (replaced_.empty() || (::stat(replaced_.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))) return;
    // Beside the file that is replaced, so that the rename stays within one file system.
    std::string pattern = replaced_ + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return;
    temporary_.assign(name.data());
    // Keep the mode an ordinary new file would have, not mkstemp's private one.
    mode_t mode = ::stat(replaced_.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : default_file_mode();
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
    if (good) good = std::rename(temporary_.c_str(), replaced_.c_str()) == 0;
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
