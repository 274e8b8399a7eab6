// The raster packet: one content rectangle of the viewer's viewport drawn from a scene into RGBA pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/layer.hpp"

namespace tessel {

struct ErrorHandler;
class ViewportScene;
struct VisibilityFilters;

// Draws the `content_width` × `content_height` pixels (1..512 each) from viewport pixel (px, py) of a
// `viewport_width` × `viewport_height` viewport (1..16384 each) that shows the world window
// spanned by the corners (x0, y0) and (x1, y1), in either order (micrometres; equal coordinates
// are refused), plus a one-pixel border, and returns them as a raster packet.
// `display_mode` is 0 outline, 1 filled, 2 hatched; `max_depth` counts the hierarchy levels drawn
// (0: all, below 2^31); at most 1024 `hidden_layers`. The work is bounded by counts and a 128 MiB
// budget: reaching a limit still gives a packet, its descriptor carrying the limit's flag and no
// image. A bad argument, unusable filters or a damaged sidecar give an empty vector and a
// message in `errors` (first error wins). Reads the scene only and keeps nothing between calls, so
// any number of threads may raster one scene at once.
std::vector<uint8_t> write_raster_packet(const ViewportScene& scene, uint64_t generation, uint64_t content_width,
                                         uint64_t content_height, uint64_t viewport_width, double x0, double y0,
                                         double x1, double y1, double effective_dpr, uint64_t viewport_height,
                                         uint64_t viewport_pixel_x, uint64_t viewport_pixel_y, uint32_t display_mode,
                                         uint64_t max_depth, std::span<const Layer> hidden_layers,
                                         const VisibilityFilters& visibility, ErrorHandler& errors);

}  // namespace tessel
