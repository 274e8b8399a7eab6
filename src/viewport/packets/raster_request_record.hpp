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
    uint32_t display_mode = 0;      // 0 outline, 1 filled, 2 hatched
    uint64_t max_depth = 0;         // hierarchy levels drawn, 0 for all; below 2^31
    // Braced, like the scalars' defaults, so that designated initializers may leave them out.
    std::vector<Layer> hidden_layers{};  // at most 1024; repeats count but are used once
    VisibilityFilters visibility{};      // `hidden_cells` and `hidden_references`
};

// The window with its corners in ascending order on each axis, as a query takes two corners.
inline RasterWindow ordered_corners(RasterWindow window) {
    if (window.x1 < window.x0) std::swap(window.x0, window.x1);
    if (window.y1 < window.y0) std::swap(window.y0, window.y1);
    return window;
}

}  // namespace tessel
