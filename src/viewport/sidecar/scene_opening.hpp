// Opening a viewport scene from a GDSII or OASIS file, reusing or writing its sidecar.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/grid.hpp"

namespace tessel {

struct ErrorHandler;
class Technology;
class ViewportScene;
struct ViewportSourceStat;

// The scene of the layout file at `path` (the file-system bytes the caller was given), whose layer
// records come from `technology` (may be null). `top_cell` names the top cell; unset picks it from
// the layout. `cache_dir` unset uses the default cache location, empty disables the sidecar,
// any other text is the directory. `settings` are the grid and tolerance of the build, read by the
// caller under the interpreter lock.
//
// With a cache directory, a sidecar that still describes the same file (canonical path, size,
// write time), top-cell request and technology layer table is mapped and served (`cache_hit`); a
// source rewritten with the same size and write time (`cp -p`, a restore from a backup) is
// therefore served from its old sidecar. Otherwise the file is streamed, the sidecar is
// written beside its final name and renamed into place, and the scene is served from the published
// file (`file_backed`); an exception while that file is reopened gives "Unable to reopen the
// published viewport sidecar.". Without a cache directory, the scene is built in memory. A cache
// directory that cannot be made or used, or a source whose identity cannot be read, means an open
// without a sidecar; once a sidecar was to be written, failing to publish it fails the open.
// A sidecar that fails any check, at the open or when a scene first reads a part of it, is taken
// out of the cache (only while its name still leads to that file), so the next open rebuilds it.
// The builder's warnings reach `errors` as one warning.
//
// Null after reporting into `errors`. Runs without the interpreter lock and calls no Python code;
// std::bad_alloc and other exceptions may propagate.
std::shared_ptr<ViewportScene> open_viewport_scene(const std::string& path,
                                                   const std::shared_ptr<const Technology>& technology,
                                                   const std::optional<std::string>& top_cell,
                                                   const std::optional<std::string>& cache_dir, GridSettings settings,
                                                   ErrorHandler& errors);

// The identity of the layout file at `path`: its canonical path, size and modification time (in
// nanoseconds). False when any of them cannot be read or the path is not a regular file.
bool stat_viewport_source(const std::string& path, ViewportSourceStat& out);

}  // namespace tessel
