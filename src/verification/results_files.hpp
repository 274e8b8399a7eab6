// Checks of the input files of a check, and the user's copy of the engine's native results database.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace tessel {

struct ErrorHandler;

// True when `path` names a regular file (links followed); otherwise the error
// "<label> '<path>' not found.". Labels in use: "Rules file", "Layout", "Schematic".
bool require_file(const std::filesystem::path& path, std::string_view label, ErrorHandler& errors);

// Run before the engine starts, so that a results path that cannot be written fails early. An empty
// `requested` path wants no copy: true, `resolved` left empty. Otherwise `resolved` is `requested`
// made absolute against the current directory (not normalised); it must lie in an existing
// directory, not be a directory itself, and name none of `inputs` (empty inputs are ignored; a path
// that does not exist names nothing).
bool check_results_file(const std::filesystem::path& requested, const std::vector<std::filesystem::path>& inputs,
                        std::filesystem::path& resolved, ErrorHandler& errors);

// Copies `source` over `destination` atomically (a new file beside it, renamed once complete); an
// empty destination wants no copy.
bool copy_results_file(const std::filesystem::path& source, const std::filesystem::path& destination,
                       ErrorHandler& errors);


// `path` made absolute against the current directory without following links; `path` itself when
// the current directory cannot be read.
std::filesystem::path absolute_path(const std::filesystem::path& path);

}  // namespace tessel
