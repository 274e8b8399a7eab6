// A raster request's coverage composited into RGBA pixels, and the framed raster packet.
#pragma once

#include <cstdint>
#include <vector>

namespace tessel {

struct ErrorHandler;
struct RasterContext;
struct RasterTransform;

inline constexpr uint64_t raster_descriptor_size = 80;
// Status values of the descriptor besides the context's flags.
inline constexpr uint32_t raster_status_image = 1;
inline constexpr uint32_t raster_status_empty = 3;

// Appends the 80-byte descriptor: grid box (4 doubles), grid width and height, row stride, three
// reserved 1s, content width and height, display mode, status, work units; little-endian.
void write_raster_descriptor(std::vector<uint8_t>& payload, const RasterTransform& transform,
                             uint32_t display_mode, uint32_t status, uint64_t work_units);

// Pattern intensity in [0, 1] of `pattern` at sample (k, j) for layer (layer, datatype): the hatch
// of each layer is shifted by a phase of its own, so that two layers with one pattern stay apart.
double raster_pattern_intensity(uint32_t pattern, uint64_t k, uint64_t j, uint32_t px, uint32_t py, double dpr,
                                uint32_t layer, uint32_t datatype);

// Ends a request that passed its checks: an image when no flag is set and something shows, else a
// descriptor whose status is the flags, or 3 for nothing to show. Memory shortages downgrade to
// the descriptor with flag 0x10. Empty, with a message in `errors` (first error wins), only when
// not even the descriptor can be framed.
std::vector<uint8_t> finish_raster_packet(RasterContext& context, uint64_t generation, ErrorHandler& errors);

}  // namespace tessel
