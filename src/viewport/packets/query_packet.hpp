// The query packet: what the viewer draws of one window of the scene, and how it draws each part.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/layer.hpp"
#include "core/vector.hpp"

namespace tessel {

struct ErrorHandler;
class ViewportScene;
struct ViewportQueryState;
struct VisibilityFilters;

// Header flag bits of a query packet.
inline constexpr uint8_t query_flag_proxy_boxes = 0x01;        // section 2 lists a proxy box
inline constexpr uint8_t query_flag_represented_clamped = 0x02;  // section 2's represented count saturated
inline constexpr uint8_t query_flag_overlay_budget = 0x04;     // the overlay walk stopped at the budget
inline constexpr uint8_t query_flag_direct_image = 0x08;       // section 9 holds an image
inline constexpr uint8_t query_flag_aborted = 0x10;            // proxy boxes overflowed under filters

// The packet (kind 2, `generation` echoed) of the window with corners (x0, y0) and (x1, y1) in any
// order, micrometres: sections 2, 3, 5, 7, 8 and 9 in this order (query_sections.hpp). When the
// walk wants the direct field's image and it does not fit, the field's part of the window is sent
// as one proxy box of the top cell instead. An empty vector after the first error: the visibility
// filters' own messages, "Viewport query bounds must be finite.", "Viewport dimensions and minimum
// cell pixels must be finite and non-negative.", "Viewport query instance budget exceeds the packet
// limit." (`max_instances` past 2^32 - 1), "Viewport query cell count exceeds the packet limit.",
// a section's limit message, or the sidecar's "Viewport scene sidecar validation failed: <check>
// ...". Every state it makes belongs to the call and the scene is only read (but for a mapped
// scene's failure flag), so any number of threads may query one scene at once; may throw
// std::bad_alloc.
std::vector<uint8_t> write_query_packet(const ViewportScene& scene, uint64_t generation, uint64_t max_instances,
                                        uint64_t max_depth, const std::vector<Layer>& hidden_layers, double x0,
                                        double y0, double x1, double y1, double viewport_width,
                                        double viewport_height, double min_cell_pixels,
                                        const VisibilityFilters& filters, ErrorHandler& errors);

// The same packet in pieces: its head (header and section table), the payloads it frames, and the
// walk's state, from which the inline geometry (section 3, nearly all of a large packet) is laid
// out in place when the packet is, instead of being built apart and copied. Refers to the scene
// it was built from, which must outlive it.
struct QueryPacketParts {
    QueryPacketParts();
    QueryPacketParts(QueryPacketParts&&) noexcept;
    QueryPacketParts& operator=(QueryPacketParts&&) noexcept;
    ~QueryPacketParts();

    std::vector<uint8_t> head;
    std::array<std::vector<uint8_t>, 6> payloads;  // in packet order; section 3's stays empty
    std::unique_ptr<ViewportQueryState> state;     // the walk's output, for section 3
    Box2d window{};
    uint64_t inline_size = 0;

    // Bytes of the whole packet; 0 before a packet was built.
    uint64_t size() const;
    // Lays the packet out in `out`, which holds exactly `size()` bytes.
    void copy_to(std::span<uint8_t> out) const;
};

// `write_query_packet` up to the last copy: true with `out` filled, false after the same errors.
bool build_query_packet(const ViewportScene& scene, uint64_t generation, uint64_t max_instances, uint64_t max_depth,
                        const std::vector<Layer>& hidden_layers, double x0, double y0, double x1, double y1,
                        double viewport_width, double viewport_height, double min_cell_pixels,
                        const VisibilityFilters& filters, QueryPacketParts& out, ErrorHandler& errors);

}  // namespace tessel
