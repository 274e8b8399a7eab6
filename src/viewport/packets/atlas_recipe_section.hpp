// The assets packet's atlas recipe section: every cell's box, dominant layer and coverage, and the
// placements of the cells the viewer may pre-render.
#pragma once

#include <cstdint>
#include <vector>

namespace tessel {

struct ErrorHandler;
class ViewportScene;

// Layout, all little-endian, no padding:
//   header (40 bytes): u32 cell count C, placement count M, point count Q; the record sizes 72,
//     112, 16; the limits 4096, 65536 (placements of one cell, of all cells) and 4096, 65536
//     (points of one placement, of all placements)
//   C cell records (72 bytes, cell order): f64 bounds x0, y0, x1, y1 (µm; zeros without bounds),
//     u32 geometry slot (0xFFFFFFFF nonresident), u32 dominant layer, u32 datatype (0xFFFFFFFF
//     none), u8 flags (1 bounds valid, 2 has geometry, 4 resident, 8 layer from a sample, 16
//     recipe), 3 zero bytes, u32 first placement, u32 placement count, u64 geometry count,
//     f32 coverage, u32 0
//   M placement records (112 bytes, the recipe plan's order): u32 child, u32 repetition kind,
//     u32 mode (2: a point list whose points are left out, else 1), u32 first point, u32 points
//     included, u32 points of a point list (0 for grids), u32 columns, u32 rows, f64 m00, m10,
//     m01, m11 (the placement's linear part, column after column), f64 origin x, y (µm: the rounded
//     origin of a point list, the base of a grid), f64 column step x, y and row step x, y (µm)
//   Q point records (16 bytes): f64 x, y (µm), offsets from their placement's origin
// A point list's points are included when it has at most 4096 and they fit in 65,536 in all, in
// plan order; a later, shorter list can still fit after a longer one did not.
inline constexpr uint32_t atlas_recipe_record_size = 72;
inline constexpr uint32_t atlas_placement_record_size = 112;
inline constexpr uint32_t atlas_point_record_size = 16;
inline constexpr uint64_t atlas_max_placement_points = 4096;
inline constexpr uint64_t atlas_max_points = 65536;

// The section of `scene`, in one allocation of its exact size. Empty after one error (first error
// wins): "Viewport atlas recipe count exceeds the packet limit." (more cells than a u32 counts),
// "Viewport atlas placement exceeds the packet limit." (a planned placement's child or point count
// past a u32), "Viewport atlas cell range exceeds the packet limit." (a geometry slot of 2^32 - 1
// or more), or the scene's failed-read message. A point whose origin leaves the int64 range fails
// the read: a mapped scene reports it, an in-memory one gives an empty section without a message.
// Only reads the scene; may throw std::bad_alloc.
std::vector<uint8_t> write_atlas_recipe_section(const ViewportScene& scene, ErrorHandler& errors);

}  // namespace tessel
