// Opening a viewport scene from a GDSII or OASIS file, reusing or writing its cache file.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tessel {

struct ErrorHandler;
class Technology;
class ViewportScene;

// The scene of the layout file at `path` (the file-system bytes the caller was given), whose layer
// records come from `technology` (may be null). `top_cell` names the top cell; unset picks it from
// the layout. `cache_dir` unset uses the default cache location, empty disables the cache file,
// any other text is the directory. Null after reporting into `errors` (level 2). Runs without the
// interpreter lock and calls no Python code; std::bad_alloc and other exceptions may propagate.
std::shared_ptr<ViewportScene> open_viewport_scene(const std::string& path,
                                                   const std::shared_ptr<const Technology>& technology,
                                                   const std::optional<std::string>& top_cell,
                                                   const std::optional<std::string>& cache_dir, ErrorHandler& errors);

}  // namespace tessel
