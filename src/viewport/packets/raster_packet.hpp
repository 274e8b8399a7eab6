// The raster packet: one content rectangle of the viewer's viewport drawn from a scene into RGBA pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace tessel {

struct ErrorHandler;
struct RasterRequest;
class ViewportScene;

// Draws the request's content rectangle of `content.width` × `content.height` pixels (1..512 each)
// from viewport pixel (`viewport_pixel_x`, `viewport_pixel_y`) of a `viewport.width` ×
// `viewport.height` viewport (1..16384 each) that shows `window` (its corners in either order;
// equal coordinates are refused), plus a one-pixel border, and returns them as a raster packet.
// `display_mode` is 0 outline, 1 filled, 2 hatched; `max_depth` counts the hierarchy levels drawn
// (0: all, below 2^31); at most 1024 `hidden_layers`. The work is bounded by counts and a 128 MiB
// budget: reaching a limit still gives a packet, its descriptor carrying the limit's flag and no
// image. A bad argument, unusable filters or a damaged sidecar give an empty vector and a
// message in `errors` (first error wins). Reads the scene and the request only and keeps nothing
// between calls, so any number of threads may raster one scene at once.
std::vector<uint8_t> write_raster_packet(const ViewportScene& scene, const RasterRequest& request,
                                         ErrorHandler& errors);

}  // namespace tessel
