// The viewer's raster request as one record, filled by the binding and read down to the transform.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/layer.hpp"
#include "viewport/packets/visibility_filters.hpp"

namespace tessel {

// The world window of the whole viewport, in micrometres: two opposite corners, in either order.
struct RasterWindow {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

// A rectangle's size in viewport pixels.
struct RasterSize {
    uint64_t width = 0;
    uint64_t height = 0;
};

// The request's limits, which the binding checks again with the interpreter lock held (through the
// checks below, with their messages) so that its errors come before the lock is let go.
inline constexpr uint64_t raster_max_content_side = 512;
inline constexpr uint64_t raster_max_viewport_side = 16384;
inline constexpr uint64_t raster_max_depth = 2147483647;
inline constexpr uint64_t raster_max_hidden_layers = 1024;
inline constexpr double raster_max_dpr = 2.0;

// How geometry is drawn: outlines only; outlines and interiors; outlines and interiors in the
// layer's pattern (none for a hollow layer). The values are those the packet's descriptor carries.
enum class RasterDisplayMode : uint32_t { outline = 0, filled = 1, hatched = 2 };

// One raster request, as `_ViewportScene.raster` takes it, carried whole from the binding to the
// transform. Sizes travel in named pairs and callers fill the record with designated initializers,
// so that no two of its many integers can trade places unseen. The values are as the caller gave
// them: `write_raster_packet` checks every one before use.
struct RasterRequest {
    uint64_t generation = 0;  // echoed in the packet header
    RasterSize content;       // the content rectangle: 1..512 pixels each way
    RasterSize viewport;      // the whole viewport: 1..16384 pixels each way
    RasterWindow window;      // what the whole viewport shows
    uint64_t viewport_pixel_x = 0;  // the content rectangle's first (lowest) column
    uint64_t viewport_pixel_y = 0;  // and row of the viewport
    double effective_dpr = 0.0;     // device-pixel ratio, in (0, 2]
    // Any u32 may stand here; the packet writer refuses one that names no mode.
    RasterDisplayMode display_mode = RasterDisplayMode::outline;
    uint64_t max_depth = 0;         // hierarchy levels drawn, 0 for all; below 2^31
    // Braced, like the scalars' defaults, so that designated initializers may leave them out.
    std::vector<Layer> hidden_layers{};  // at most 1024; repeats count but are used once
    VisibilityFilters visibility{};      // `hidden_cells` and `hidden_references`
};

inline constexpr const char* raster_dimensions_message = "Viewport raster dimensions are outside the supported range.";
inline constexpr const char* raster_depth_message = "Viewport raster depth exceeds the supported range.";

// Both sizes in range and the content rectangle inside the viewport, else `raster_dimensions_message`.
inline bool raster_dimensions_fit(const RasterRequest& request) {
    const auto in = [](uint64_t value, uint64_t high) { return value >= 1 && value <= high; };
    const RasterSize& content = request.content;
    const RasterSize& viewport = request.viewport;
    const uint64_t px = request.viewport_pixel_x;
    const uint64_t py = request.viewport_pixel_y;
    return in(content.width, raster_max_content_side) && in(content.height, raster_max_content_side) &&
           in(viewport.width, raster_max_viewport_side) && in(viewport.height, raster_max_viewport_side) &&
           px <= viewport.width && py <= viewport.height && viewport.width - px >= content.width &&
           viewport.height - py >= content.height;
}

// `max_depth` in range, else `raster_depth_message`.
inline bool raster_depth_fits(const RasterRequest& request) { return request.max_depth <= raster_max_depth; }

// The window with its corners in ascending order on each axis, as a query takes two corners.
inline RasterWindow ordered_corners(RasterWindow window) {
    if (window.x1 < window.x0) std::swap(window.x0, window.x1);
    if (window.y1 < window.y0) std::swap(window.y0, window.y1);
    return window;
}

}  // namespace tessel
