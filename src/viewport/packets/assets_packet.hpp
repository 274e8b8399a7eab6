// The assets packet: what the viewer loads once per scene before it asks for any query.
#pragma once

#include <cstdint>
#include <vector>

namespace tessel {

struct ErrorHandler;
class ViewportScene;

// Section 1 may not pass 24 MiB; the resident-slot choice of scene finishing budgets the same bytes.
inline constexpr uint64_t resident_assets_max_bytes = 25165824;

// Resident assets payload (16 + 68 S + 20 (T + E) + 16 R bytes), all little-endian, no padding:
//   u32 slot count S, triangle-vertex count T, edge-vertex count E
//   per slot: u32 first triangle vertex, count; then per slot: u32 first edge vertex, count
//   S slot records (48 bytes): f64 centre x, y (µm; the cell's bounds centre, (0, 0) without
//     bounds), f32 bounds min x, min y, max x, max y relative to the centre, f32 0.5, f32 red,
//     green, blue (0..1) of the slot's first layer run
//   T positions (f32 x, y, µm relative to the slot centre), T colours (f32 r, g, b), then E edge
//     positions and E edge colours; slots in order, geometries in order, three vertices per
//     triangle and two per edge
//   u32 run count R, per slot u32 its run count, then R runs (16 bytes): u32 layer, datatype,
//     triangle-vertex count, edge-vertex count. A run is a stretch of consecutive geometries of a
//     slot on one layer record.
//
// The packet (kind 1, flags 0, `generation` echoed) carries resident assets, overlay definitions
// (overlay_definitions.hpp), atlas recipes (atlas_recipe_section.hpp) and nonresident edges
// (nonresident_edges.hpp) in this order. Empty after the first error of any section, or
// "Viewport asset slot count exceeds the packet limit.", "Viewport asset geometry exceeds the
// packet limit." (T or E past a u32), "Viewport asset layer run exceeds the packet limit." (a run
// past 2^31 - 1 vertices), "Viewport asset layer run count exceeds the packet limit.", "Viewport
// asset packet is too large." (section 1 past 24 MiB), "Viewport layer exceeds the packet limit."
// (a resident run's layer or datatype of 2^31 or more), or "Viewport scene sidecar validation
// failed.". A geometry whose layer is no layer record fails a mapped scene with that last message
// and gives an empty packet without a message in memory, where it cannot arise from a build.
// Reads the scene only (but for the failure flag of a mapped one), so any number of threads may
// call it on one scene; may throw std::bad_alloc.
std::vector<uint8_t> write_assets_packet(const ViewportScene& scene, uint64_t generation, ErrorHandler& errors);

}  // namespace tessel
