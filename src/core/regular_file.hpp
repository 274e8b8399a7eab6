// Opening a file by path to read it whole, refusing what is not a regular file without waiting on it.
#pragma once

#include <string>
#include <string_view>

namespace tessel {

// The failure text of a path that names a directory, FIFO, device or socket.
inline constexpr std::string_view not_a_regular_file = "not a regular file";

// A read-only, close-on-exec descriptor of the regular file at `path` (links followed), or -1 with
// `failure` set: the system's text of what went wrong, or `not_a_regular_file`. A FIFO without a
// writer would hold a plain open until one came, and a device or a pipe may have no end; such a path
// is refused before it is opened, and once more after a non-blocking open in case it was swapped in
// between. The descriptor reads blocking, as any other; the caller closes it.
int open_regular_file(const std::string& path, std::string& failure);

}  // namespace tessel
