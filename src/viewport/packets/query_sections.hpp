// The payloads of the query packet, written from a finished query state and its overlay state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/vector.hpp"
#include "viewport/packets/packet_frame.hpp"

namespace tessel {

struct ErrorHandler;
struct OverlayQueryState;
struct ViewportQueryState;

// Every writer takes the normalised query window (its minimum corner is the packet origin that
// the f32 positions are relative to), checks its counts against the u32 fields first, reserves
// `out` at the payload's exact size and appends little-endian fields without padding. On failure
// it reports a message ending in "exceeds the packet limit." (or the float32 and sidecar messages
// named below), first error wins, and returns false; the query then fails as a whole, so a
// partly written `out` is only to be discarded. They read only their arguments and the scene's
// in-memory layer table: any number of queries may call them at once.

// Section 2: the non-empty geometry slots in slot order with their instance counts, the resident
// instances per slot as f32 transforms whose translation is the slot anchor's world position, then
// the proxy boxes in the order they were added. `out` is left as it was when a limit fails.
bool write_query_result_section(const ViewportQueryState& state, const Box2d& window, std::vector<uint8_t>& out,
                                ErrorHandler& errors);

// Section 3: triangle and edge vertices as stored, each list followed by its per-vertex RGB in the
// colour of its run's layer, then the run table. The runs must partition both vertex lists; a run
// whose layer number or datatype does not fit 31 bits, or whose layer index is no layer record,
// fails with "Viewport inline layer exceeds the packet limit.".
bool write_inline_geometry_section(const ViewportQueryState& state, const Box2d& window, std::vector<uint8_t>& out,
                                   ErrorHandler& errors);
// The same section in two steps, for a packet that places it without building it apart first:
// every check of the writer, with its messages, and the section's exact size; then, for a state
// that passed and has not changed since, the section's bytes laid out in `out` (`size` bytes).
bool size_inline_geometry_section(const ViewportQueryState& state, uint64_t& size, ErrorHandler& errors);
void lay_out_inline_geometry_section(const ViewportQueryState& state, const Box2d& window, std::span<uint8_t> out);

// Section 5: cells with overlay occurrences in cell order, each with its first transform's index
// and its count, then the transforms in the same order.
bool write_overlay_query_section(const OverlayQueryState& overlay, const Box2d& window, std::vector<uint8_t>& out,
                                 ErrorHandler& errors);

// Section 7: atlas proxies then atlas blocks, in the order the walk recorded them. An entry with a
// value outside the f32 range fails with "Viewport atlas proxy exceeds the float32 range." or
// "Viewport atlas block exceeds the float32 range.".
bool write_atlas_proxy_section(const ViewportQueryState& state, const Box2d& window, std::vector<uint8_t>& out,
                               ErrorHandler& errors);

// Section 8: the density canvas (1 to 256 pixels a side, RGBA8 rows) behind the window. Empty, and
// true, when the walk painted nothing.
bool write_density_image_section(const ViewportQueryState& state, const Box2d& window, std::vector<uint8_t>& out,
                                 ErrorHandler& errors);

// The six payloads of a query packet, in the order the packet carries them.
inline constexpr std::array<uint32_t, 6> query_section_ids = {
    packet_section_query_result,   packet_section_inline_geometry, packet_section_overlay_query_result,
    packet_section_atlas_proxies, packet_section_density_image,   packet_section_direct_field_image};

struct QuerySectionPayloads {
    std::array<std::vector<uint8_t>, 6> payloads;  // indexed like `query_section_ids`
    bool direct_image = false;  // section 9 holds an image
    // Set by the caller: section 3 is only checked and sized (`inline_size`), its payload left
    // empty, for the caller to lay it out in place (`lay_out_inline_geometry_section`).
    bool inline_in_place = false;
    uint64_t inline_size = 0;

    std::vector<uint8_t>& query_result() { return payloads[0]; }
    // Header, section table and the payloads so far: what the packet holds before section 9.
    uint64_t packet_bytes() const;
    // The sections to frame, viewing `payloads`, which must outlive them; not for section 3 in place.
    std::array<PacketSection, 6> sections() const;
    // Ids and sizes of the sections, section 3 in place included.
    std::array<PacketSectionSize, 6> section_sizes() const;
};

// Writes sections 2, 3, 5, 7 and 8 in that order, stopping at the first failure (false), then
// section 9 when the state wants a direct preview; whether that image could be made is
// `direct_image`; when it could not, section 9 is empty and the packet writer stands a proxy box in
// for it and writes section 2 again. Fails with the sidecar message when the scene failed on the way.
bool write_query_sections(const ViewportQueryState& state, const OverlayQueryState& overlay, const Box2d& window,
                          QuerySectionPayloads& out, ErrorHandler& errors);

}  // namespace tessel
