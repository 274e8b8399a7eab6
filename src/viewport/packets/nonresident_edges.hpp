// The outline edges of cells that are not shipped as resident assets, as the assets packet carries them.
#pragma once

#include <cstdint>
#include <vector>

namespace tessel {

struct ErrorHandler;
class ViewportScene;

// Payload layout, all little-endian, no padding:
//   header (32 bytes): u32 cell count, run count, edge count, then the constants 40, 24, 16,
//     65,536 and 8,388,608 (record sizes, edges per cell, payload bytes)
//   cells (40 bytes each, ascending cell ID): u32 cell, u32 1, u32 first run, u32 run count,
//     u32 first edge, u32 edge count, f64 origin x, f64 origin y (µm; the centre of the cell's
//     bounds, (0, 0) without bounds)
//   runs (24 bytes each): u32 layer, u32 datatype, u32 first edge, u32 edge count, u32 colour
//     (red, green, blue, 0), u32 0; one per stretch of consecutive edged geometry on one layer
//   edges (16 bytes each): f32 x0, y0, x1, y1 in µm relative to the cell's origin, in geometry
//     order and, within a geometry, edge order
inline constexpr uint32_t nonresident_cell_record_size = 40;
inline constexpr uint32_t nonresident_run_record_size = 24;
inline constexpr uint32_t nonresident_edge_record_size = 16;
inline constexpr uint32_t nonresident_max_cell_edges = 65536;
inline constexpr uint32_t nonresident_max_section_bytes = 8388608;
inline constexpr uint64_t nonresident_max_cell_geometries = 65536;
inline constexpr uint64_t nonresident_max_scanned_geometries = 1048576;

// The edges of every nonresident cell that fits. Cells are scanned in ID order until their
// geometries would pass 1,048,576 in all; a cell without edges, with more than 65,536 geometries or
// edges, with a coordinate outside the single-precision range, or that would take the payload past
// 8 MiB is left out without a message, and later cells may still be written. Empty after one error
// (first error wins): "Viewport nonresident edge layer index exceeds the packet limit." (a
// geometry's layer is not a layer record), "Viewport nonresident edge layer exceeds the packet
// limit." (a layer or datatype number of 2^31 or more), or the scene's failed-read message. Only
// reads the scene; may throw std::bad_alloc.
std::vector<uint8_t> write_nonresident_edge_layers(const ViewportScene& scene, ErrorHandler& errors);

}  // namespace tessel
