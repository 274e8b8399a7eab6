// The query's picture of a heavy flat top cell: its direct field inside the window, composited and resampled.
#pragma once

#include <cstdint>
#include <vector>

namespace tessel {

struct ViewportQueryState;

// The whole query packet stays within this many bytes when it carries the image.
inline constexpr uint64_t viewport_query_packet_limit = 4194304;
inline constexpr uint64_t viewport_direct_image_header_size = 48;

// Writes the image section into `out` (replacing its contents): the part of the state's direct field
// inside the window, its planes composited in order over transparent black with their layers'
// colours (a plane on a hidden layer left out; a sample v weighs 1 - (1 - alpha)^v), averaged over
// each output pixel and premultiplied, at most 1024 × 768 pixels and never more than the raster
// cells it spans, shrunk until the packet's `packet_bytes` so far plus the section fit the packet
// limit. Layout: f64 x0, y0, x1, y1 of the image (µm), u32 width, height, 1, row bytes, then RGBA8
// rows from the minimum y. False, reporting nothing, when there is no field, no room, no overlap,
// no viewport, or a field whose grid or samples do not fit together; `out` is then unspecified.
bool write_direct_field_image(const ViewportQueryState& state, uint64_t packet_bytes, std::vector<uint8_t>& out);

}  // namespace tessel
