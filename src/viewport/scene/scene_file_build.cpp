// Streaming a layout file through the reader into the scene builder and building its scene.
#include "viewport/scene/scene_file_build.hpp"

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/properties.hpp"
#include "layout_io/layout_files.hpp"
#include "viewport/scene/layout_geometry.hpp"
#include "viewport/scene/scene_builder.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

// Runs a layout file through the reader into a builder and turns the collected cells into a scene.
// The order is fixed: grid settings for the thread, geometry conversion, reading, scene build,
// then warnings. A failed read or build returns early with a null scene and a message in `errors`.
// The special members are defined here because destroying the held builder needs its complete
// type.
StreamedViewportScene::StreamedViewportScene() = default;
StreamedViewportScene::StreamedViewportScene(StreamedViewportScene&&) noexcept = default;
StreamedViewportScene::~StreamedViewportScene() = default;

StreamedViewportScene stream_viewport_scene(const std::string& path, std::shared_ptr<Technology> technology,
                                            std::optional<std::string> top_cell, bool in_memory,
                                            GridSettings settings, ErrorHandler& errors) {
    StreamedViewportScene result;
    const ScopedGridSettings outline_settings(settings);
    auto builder = std::make_unique<ViewportSceneBuilder>(std::move(technology), std::move(top_cell), settings,
                                                          errors);
    // Set before reading starts, since the builder rejects polygon, circle and path events without
    // it.
    builder->geometry_events = std::make_unique<LayoutGeometryConversion>();
    std::shared_ptr<Properties> library_properties;
    if (!layout::read_layout_file(path, *builder, library_properties, settings, errors)) {
        if (!errors.has_error()) errors.error("Viewport layout file could not be read.");
        return result;
    }

    result.scene = builder->build_scene(in_memory);
    if (!result.scene) {
        if (!errors.has_error()) {
            // The requested name is read back from the builder because the parameter was moved
            // into it.
            if (!builder->cells.empty())
                errors.error("Unable to read staged viewport geometry.");
            else if (builder->top_cell)
                errors.error("Viewport top cell '" + *builder->top_cell + "' was not found in the layout.");
            else
                errors.error("Viewport layout contains no cells.");
        }
        return result;
    }
    builder->emit_warnings(errors);
    // Handed over last, as the warnings are still taken from it. A kept builder points to
    // `errors`, which therefore has to outlive the result.
    if (!in_memory) result.builder = std::move(builder);
    return result;
}

}  // namespace tessel
