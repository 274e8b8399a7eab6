// The assets packet's overlay definitions: the names and the label, port and connection records of
// every cell, over one deduplicated string table.
#pragma once

#include <cstdint>
#include <vector>

namespace tessel {

struct ErrorHandler;
class ViewportScene;

// Layout, all little-endian, no padding:
//   header (48 bytes): u32 cell count C, label count L, port count P, connection count K; the
//     record sizes 32, 64, 80, 96; u32 string count N, u32 string bytes B; 8 zero bytes
//   C cell records (32 bytes): u32 name (string), u32 first and count of the label, port and
//     connection ranges, u32 geometry slot (0xFFFFFFFF when not resident)
//   L label records (64 bytes): u32 cell, layer (record index), text (string), x_reflection (0/1);
//     f64 origin x, y (µm), rotation (degrees), scaling; u32 anchor, u32 0; u64 tag
//   P port records (80 bytes): u32 cell, name (string), kind, flags (1 electrical, 2 extended,
//     4 inverted); f64 center x, y, z (µm), input vector x, y, z, width (µm), bend radius (µm)
//   K connection records (96 bytes): u32 cell, definition ID, endpoint A name, endpoint B name,
//     coincident (1 when both centres are exactly equal), 12 zero bytes; then per endpoint f64
//     centre x, y (µm), normal x, y
//   N string entries (8 bytes): u32 offset into the string bytes, u32 length
//   B string bytes, back to back without terminators
// Strings are interned cell names first, then label texts, port names and connection endpoint
// names (A before B), so indices follow first use in that order.
inline constexpr uint32_t overlay_cell_record_size = 32;
inline constexpr uint32_t overlay_label_record_size = 64;
inline constexpr uint32_t overlay_port_record_size = 80;
inline constexpr uint32_t overlay_connection_record_size = 96;
inline constexpr uint64_t overlay_header_size = 48;

// The section of `scene`, in one allocation of its exact size. Empty after one error (first error
// wins): "Viewport overlay definition count exceeds the packet limit.", the string table's
// messages (overlay_string_table.hpp), "Viewport overlay cell range exceeds the packet limit." or
// "Viewport connection definition ID exceeds the packet limit.". Reads only the scene's in-memory
// tables; may throw std::bad_alloc.
std::vector<uint8_t> write_overlay_definitions(const ViewportScene& scene, ErrorHandler& errors);

}  // namespace tessel
