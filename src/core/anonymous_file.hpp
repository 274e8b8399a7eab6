// Unnamed scratch files in the temporary directory the user chose.
#pragma once

#include <cstdio>

namespace tessel {

// A new file with no name, open for reading and writing (binary), in the system's temporary
// directory as `std::filesystem::temp_directory_path` finds it ($TMPDIR first, then /tmp); it is
// private to the process and gone once closed or when the process ends. Unlike `std::tmpfile`,
// which always uses /tmp, large scratch data goes where the user pointed. Null, with `errno` set,
// when no such file can be made (a $TMPDIR that names no directory included): the caller decides
// whether that fails its operation.
std::FILE* open_anonymous_temporary_file();

}  // namespace tessel
