// Writes the query packet: resolves the request, walks the scene and the overlays, and frames the
// sections the walks filled.
#include "viewport/packets/query_packet.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/error_handler.hpp"
#include "viewport/packets/atlas_recipe_plan.hpp"
#include "viewport/packets/direct_field.hpp"
#include "viewport/packets/overlay_bounds.hpp"
#include "viewport/packets/packet_frame.hpp"
#include "viewport/packets/query_sections.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/packets/query_walk.hpp"
#include "viewport/packets/scene_geometry.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/packets/visible_cell_bounds.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

constexpr uint64_t u32_limit = std::numeric_limits<uint32_t>::max();
constexpr int64_t trie_root = 0;

bool fail(ErrorHandler& errors, const char* message) {
    errors.error(message);
    return false;
}

// The finite test is there for infinity, which would pass the comparison; NaN fails both.
bool finite_and_non_negative(double value) { return std::isfinite(value) && value >= 0.0; }

// The first failed check reports and ends the call, so one message is given. The corners are not
// compared with each other, since they may come in any order, and sizes of zero are accepted.
bool check_request(const ViewportScene& scene, uint64_t max_instances, double x0, double y0, double x1, double y1,
                   double viewport_width, double viewport_height, double min_cell_pixels, ErrorHandler& errors) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return fail(errors, "Viewport query bounds must be finite.");
    if (!finite_and_non_negative(viewport_width) || !finite_and_non_negative(viewport_height) ||
        !finite_and_non_negative(min_cell_pixels))
        return fail(errors, "Viewport dimensions and minimum cell pixels must be finite and non-negative.");
    // A budget of exactly 2^32 - 1 passes.
    if (max_instances > u32_limit) return fail(errors, "Viewport query instance budget exceeds the packet limit.");
    if (scene.cells.size() > u32_limit) return fail(errors, "Viewport query cell count exceeds the packet limit.");
    return true;
}

// The direct field's image did not fit the packet: its part of the window goes out as one proxy box
// of the top cell in the colour of the cell's first visible own layer, and section 2 is rewritten.
bool stand_in_for_direct_image(ViewportQueryState& state, const Box2d& window, QuerySectionPayloads& out,
                               ErrorHandler& errors) {
    const ViewportScene& scene = *state.scene;
    state.direct_preview_wanted = false;
    // Payload 5 is the last in packet order, section 9. It is emptied together with the image flag
    // so that sizes and header flags agree.
    out.payloads[5].clear();
    out.direct_image = false;
    if (state.direct_field != nullptr) {
        const VisibleBounds top = visible_cell_bounds(state, scene.top_cell, trie_root, 0);
        add_proxy_box(state, scene.top_cell, top.own_layer, viewport_proxy_own_geometry,
                      box_to_microns(state.direct_field->bounds));
    }
    // Section 2 was written before the box was added, so it is written again, even when there is
    // no direct field and hence no new box.
    return write_query_result_section(state, window, out.query_result(), errors);
}

uint8_t query_flags(const ViewportQueryState& state, const OverlayQueryState& overlay,
                    const QuerySectionPayloads& out) {
    uint8_t flags = 0;
    if (!state.proxy_boxes.empty()) flags |= query_flag_proxy_boxes;
    if (state.represented_instance_count > u32_limit) flags |= query_flag_represented_clamped;
    if (overlay.budget_reached) flags |= query_flag_overlay_budget;
    if (out.direct_image) flags |= query_flag_direct_image;
    if (state.aborted) flags |= query_flag_aborted;
    return flags;
}

}  // namespace

// Resolves the filters, checks the request, walks the scene and then the overlays, writes the
// payloads and last the head that frames them. The head is set only near the end, so after a
// failure `out` has no head and copies nothing.
bool build_query_packet(const ViewportScene& scene, uint64_t generation, uint64_t max_instances, uint64_t max_depth,
                        const std::vector<Layer>& hidden_layers, double x0, double y0, double x1, double y1,
                        double viewport_width, double viewport_height, double min_cell_pixels,
                        const VisibilityFilters& filters, QueryPacketParts& out, ErrorHandler& errors) {
    // A named local, so it lives until the function returns, by an early return as well.
    const ViewportRequestEnd end{scene, errors};
    out = {};
    if (!scene.check_sidecar_file(errors)) return false;
    ResolvedVisibility visibility;
    if (!resolve_visibility(scene, filters, visibility, errors)) return false;
    if (!check_request(scene, max_instances, x0, y0, x1, y1, viewport_width, viewport_height, min_cell_pixels,
                       errors))
        return false;

    const Box2d window = query_window(x0, y0, x1, y1);
    // The plan serves the atlas, whose pre-rendered cells show every layer: with layers hidden the
    // walk may not use it.
    std::optional<AtlasRecipePlan> plan;
    if (min_cell_pixels > 0.0 && hidden_layers.empty()) plan = atlas_recipe_plan(scene);

    // Held on the heap, so the state keeps its address when the parts are moved.
    out.state = std::make_unique<ViewportQueryState>();
    ViewportQueryState& state = *out.state;
    // The state keeps pointers to `visibility` and `plan`, which are locals here; both must
    // outlive the walks and the section writing.
    start_query_state(state, scene, visibility, plan ? &*plan : nullptr,
                      ViewportQueryRequest{.window = window,
                                           .max_instances = max_instances,
                                           .max_depth = max_depth,
                                           .viewport_width = viewport_width,
                                           .viewport_height = viewport_height,
                                           .min_cell_pixels = min_cell_pixels,
                                           .hidden_layers = hidden_layers});
    traverse_query_occurrence(state, scene.top_cell, trie_root, Affine2{}, 0);

    OverlayQueryState overlay;
    // Started even when there is nothing to walk, because the section writer and the flags read
    // the overlay state in either case.
    start_overlay_state(overlay, state);
    if (!scene.labels.empty() || !scene.ports.empty() || !scene.connections.empty())
        overlay.walk(scene.top_cell, trie_root, Affine2{}, 0);
    // The walks report no result here; a failed sidecar read during them is caught at this point,
    // before sections are written from what they gathered.
    if (!scene.check_sidecar(errors)) return false;

    QuerySectionPayloads payloads;
    // Section 3 is only sized now; `copy_to` writes its bytes straight into the packet.
    payloads.inline_in_place = true;
    if (!write_query_sections(state, overlay, window, payloads, errors)) return false;
    if (state.direct_preview_wanted && !payloads.direct_image &&
        !stand_in_for_direct_image(state, window, payloads, errors))
        return false;

    const uint8_t flags = query_flags(state, overlay, payloads);
    if (!scene.check_sidecar_file(errors)) return false;
    const std::array<PacketSectionSize, 6> sections = payloads.section_sizes();
    out.head = write_packet_head(PacketKind::query, flags, generation, sections, errors);
    if (out.head.empty()) return false;
    out.payloads = std::move(payloads.payloads);
    // The visibility and the plan end with this call; laying section 3 out needs neither.
    state.visibility = nullptr;
    state.recipe_plan = nullptr;
    out.window = window;
    out.inline_size = payloads.inline_size;
    return true;
}

// These are defaulted here because the header only declares `ViewportQueryState`, and a
// `unique_ptr` needs the complete type to delete it.
QueryPacketParts::QueryPacketParts() = default;
QueryPacketParts::QueryPacketParts(QueryPacketParts&&) noexcept = default;
QueryPacketParts& QueryPacketParts::operator=(QueryPacketParts&&) noexcept = default;
QueryPacketParts::~QueryPacketParts() = default;

// Read from the head, since the payload vectors do not hold section 3's bytes.
uint64_t QueryPacketParts::size() const { return packet_head_total_size(head); }

void QueryPacketParts::copy_to(std::span<uint8_t> out) const {
    if (head.empty()) return;  // nothing was built: the packet is empty
    uint8_t* at = std::copy(head.begin(), head.end(), out.data());
    for (std::size_t k = 0; k < payloads.size(); ++k) {
        // Index 1 is section 3, whose vector is empty. With a first payload of 40 bytes and an
        // `inline_size` of 1000, it fills the 1000 bytes starting 40 past the head, and the next
        // payload follows directly.
        if (k == 1) {
            lay_out_inline_geometry_section(*state, window, {at, std::size_t(inline_size)});
            at += inline_size;
            continue;
        }
        at = std::copy(payloads[k].begin(), payloads[k].end(), at);
    }
}

std::vector<uint8_t> write_query_packet(const ViewportScene& scene, uint64_t generation, uint64_t max_instances,
                                        uint64_t max_depth, const std::vector<Layer>& hidden_layers, double x0,
                                        double y0, double x1, double y1, double viewport_width,
                                        double viewport_height, double min_cell_pixels,
                                        const VisibilityFilters& filters, ErrorHandler& errors) {
    QueryPacketParts parts;
    if (!build_query_packet(scene, generation, max_instances, max_depth, hidden_layers, x0, y0, x1, y1,
                            viewport_width, viewport_height, min_cell_pixels, filters, parts, errors))
        return {};
    // Allocated once at its full size, which is exactly the length `copy_to` requires.
    std::vector<uint8_t> packet(parts.size());
    parts.copy_to(packet);
    return packet;
}

}  // namespace tessel
