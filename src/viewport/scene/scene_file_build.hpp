// A GDSII or OASIS file streamed into a viewport scene: the reader, the builder with its geometry
// conversion, and the scene build, as the scene opener runs them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/grid.hpp"

namespace tessel {

struct ErrorHandler;
class Technology;
class ViewportScene;
class ViewportSceneBuilder;

struct StreamedViewportScene {
    std::shared_ptr<ViewportScene> scene;  // null on failure
    // Without `in_memory`, the builder after a successful build: it holds the staged geometry, the
    // scene's cell order and layer indices that a sidecar writer needs, and refers to the caller's
    // error collector. Null otherwise: an in-memory scene needs nothing more of it, and its
    // staging files are closed at once.
    std::unique_ptr<ViewportSceneBuilder> builder;
    StreamedViewportScene();
    StreamedViewportScene(StreamedViewportScene&&) noexcept;
    ~StreamedViewportScene();
};

// Streams the file at `path` (GDSII or OASIS, told apart by content) into a builder that stages
// its geometry, then builds the scene of `top_cell` (or of the chosen top cell) with
// `ViewportSceneBuilder::build_scene(in_memory)`; the library properties are dropped. `settings`
// are the grid and tolerance of the whole build, taken by the caller under the interpreter lock.
// Nothing here touches Python. Circle and path outlines, sampled by the layout types, work with
// `settings` too: they are put in place for this thread for the length of the call.
//
// Errors go into `errors` (the first one wins): the reader's; for a scene that was not built and
// left no error, "Viewport layout file could not be read." for a reader that stopped without
// one; "Viewport top cell '<name>' was not found in the layout." when a top cell was
// requested from a file without cells, "Viewport layout contains no cells.", or "Unable to read
// staged viewport geometry.". The builder's warnings (missing placement targets, the reader's) are
// reported as one warning, joined with "; ", only when the scene was built. std::bad_alloc
// propagates.
StreamedViewportScene stream_viewport_scene(const std::string& path, std::shared_ptr<Technology> technology,
                                            std::optional<std::string> top_cell, bool in_memory,
                                            GridSettings settings, ErrorHandler& errors);

}  // namespace tessel
