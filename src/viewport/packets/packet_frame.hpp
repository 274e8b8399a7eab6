// The frame every viewport packet shares: a 32-byte header, 24-byte section entries, payloads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tessel {

struct ErrorHandler;
struct ViewportBudget;

// Layout, all little-endian, no padding or alignment anywhere:
//   header  0 "VELV", 4 u32 version (1), 8 u16 kind, 10 u16 flags (high byte always 0),
//           12 u32 section count n, 16 u64 generation (copied unchanged), 24 u64 total size
//   entry i at 32 + 24 i: 0 u32 id, 4 u32 0, 8 u64 payload offset, 16 u64 payload size
//   payloads from 32 + 24 n, in table order, back to back (an empty one shares the next's offset)
// The viewer reads sections by position, so a writer's section order is part of the format.
inline constexpr uint32_t packet_version = 1;
inline constexpr uint64_t packet_header_size = 32;
inline constexpr uint64_t packet_entry_size = 24;

enum class PacketKind : uint8_t { assets = 1, query = 2, raster = 3 };

// Section ids, listed in the order their packets carry them: assets 1, 4, 6, 10; query 2, 3, 5,
// 7, 8, 9; raster 11.
inline constexpr uint32_t packet_section_resident_assets = 1;
inline constexpr uint32_t packet_section_query_result = 2;
inline constexpr uint32_t packet_section_inline_geometry = 3;
inline constexpr uint32_t packet_section_overlay_definitions = 4;
inline constexpr uint32_t packet_section_overlay_query_result = 5;
inline constexpr uint32_t packet_section_atlas_recipes = 6;
inline constexpr uint32_t packet_section_atlas_proxies = 7;
inline constexpr uint32_t packet_section_density_image = 8;
inline constexpr uint32_t packet_section_direct_field_image = 9;
inline constexpr uint32_t packet_section_nonresident_edges = 10;
inline constexpr uint32_t packet_section_raster = 11;

// One section to frame. The caller owns the payload and keeps it alive during the call; the writer
// neither checks ids for duplicates nor looks into payloads.
struct PacketSection {
    uint32_t id = 0;
    std::span<const uint8_t> payload;
};

// Frames `sections` in the given order, in one allocation of exactly the packet's size. Applies no
// byte budget: the packet writers bound their payloads before they frame. An empty vector after
// "Viewport packet section count exceeds the packet limit." (more sections than a u32 counts) or
// "Viewport packet size exceeds the packet limit." (the size passes 2^64 - 1), first error wins; an
// allocation failure throws. Reads only its arguments, so any number of threads may call it.
std::vector<uint8_t> write_packet(PacketKind kind, uint8_t flags, uint64_t generation,
                                  std::span<const PacketSection> sections, ErrorHandler& errors);

// A section known by its size alone, for a payload its writer lays out in place later.
struct PacketSectionSize {
    uint32_t id = 0;
    uint64_t size = 0;
};

// The header and section table of the packet that frames sections of these sizes, for a caller
// that lays the payloads behind them in a buffer of its own (`packet_head_total_size` bytes in
// all), so that a large packet is written once. Same failures and messages as `write_packet`.
std::vector<uint8_t> write_packet_head(PacketKind kind, uint8_t flags, uint64_t generation,
                                       std::span<const PacketSectionSize> sections, ErrorHandler& errors);
// The total size a packet head records (bytes 24..31); 0 for an empty head.
uint64_t packet_head_total_size(std::span<const uint8_t> head);

// Bytes that a raster packet adds to its one section: header and one entry.
inline constexpr uint64_t raster_packet_frame_size = packet_header_size + packet_entry_size;

// Frames one raster section (id 11, flags 0) into `out`, reserving exactly section size + 56 bytes
// through the raster request's budget, of which the first 136 bytes of capacity (this frame plus
// the section's own 80-byte header) are free. False, with `out` empty and the budget's flag 0x10
// set, when the budget refuses; reports no message, the caller decides what a refusal means.
bool write_raster_packet_frame(ViewportBudget& budget, std::span<const uint8_t> section, uint64_t generation,
                               std::vector<uint8_t>& out);

}  // namespace tessel
