// Opening a viewport scene from a layout file. Temporary: the file build, the cache writer and the
// loader are not in this build yet, so every open fails with a message saying so.
#include "viewport/scene_opening.hpp"

#include "core/error_handler.hpp"

namespace tessel {

std::shared_ptr<ViewportScene> open_viewport_scene(const std::string&, const std::shared_ptr<const Technology>&,
                                                   const std::optional<std::string>&, const std::optional<std::string>&,
                                                   ErrorHandler& errors) {
    errors.error("Viewport scenes cannot be opened from files in this build yet.");
    return nullptr;
}

}  // namespace tessel
