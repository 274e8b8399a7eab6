// Writes the query packet's payloads from the query and overlay states, each sized before it is written.
#include "viewport/packets/query_sections.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "core/bounded_byte_writer.hpp"
#include "core/byte_appender.hpp"
#include "core/byte_order.hpp"
#include "core/error_handler.hpp"
#include "core/finite_values.hpp"
#include "core/saturating.hpp"
#include "viewport/packets/direct_field_image.hpp"
#include "viewport/packets/overlay_bounds.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// Counts stay u64 until they have been compared with this limit, so the later casts to uint32_t
// drop no high bits.
constexpr uint64_t u32_limit = std::numeric_limits<uint32_t>::max();
constexpr uint64_t inline_layer_limit = uint64_t(1) << 31;
// The largest density payload is therefore 48 + 4 * 256 * 256 = 262192 bytes.
constexpr uint32_t density_max_side = 256;

// Each size below is the sum of the fields its writer emits, here four u32 and two f64. For the
// appending writers they set the reservation, but the inline section is allocated from them and
// filled through a bounded writer, so a field added there needs its constant changed too.
constexpr uint64_t query_result_header = 32;
constexpr uint64_t slot_entry_size = 8;
constexpr uint64_t instance_entry_size = 24;
constexpr uint64_t proxy_box_entry_size = 40;
constexpr uint64_t inline_header = 32;
constexpr uint64_t inline_vertex_size = 20;  // position 8, colour 12
// Six u32 fields and four f32 box coordinates: 24 + 16.
constexpr uint64_t inline_run_size = 40;
constexpr uint64_t overlay_header = 32;
constexpr uint64_t overlay_cell_entry_size = 12;
constexpr uint64_t overlay_transform_size = 24;
// The atlas sizes are u32 because the two entry sizes are themselves written into the section's
// header.
constexpr uint32_t atlas_header = 40;
constexpr uint32_t atlas_proxy_entry_size = 40;
constexpr uint32_t atlas_block_entry_size = 64;
constexpr uint64_t density_header = 48;

// Keeps an error that is already recorded, so the first cause survives when a caller fails again
// on the way out. It returns false so that a check can report and leave in one statement.
bool fail(ErrorHandler& errors, const char* message) {
    if (!errors.has_error()) errors.error(message);
    return false;
}

// Sizes from counts that were each checked against u32, so that only a hostile count near 2^64
// could overflow; saturating keeps such a size from wrapping into a small reservation.
uint64_t sized(uint64_t base, std::initializer_list<std::pair<uint64_t, uint64_t>> terms) {
    uint64_t size = base;
    // For example, 2 listed slots, 3 instances and 1 proxy box in the query result give 32 + 2 * 8
    // + 3 * 24 + 1 * 40 = 160 bytes.
    for (const auto& [count, bytes] : terms) size = saturating_add_u64(size, saturating_multiply_u64(count, bytes));
    return size;
}

// The linear part in column order (m00, m10, m01, m11), as a canvas transform takes it.
void linear_columns(const Affine2& t, float* out) {
    // A point maps to (a * x + b * y + tx, c * x + d * y + ty), so the first column is a, c and
    // not a, b. `out` needs room for four floats; the atlas writer passes longer arrays and fills
    // the rest itself.
    out[0] = float(t.a);
    out[1] = float(t.c);
    out[2] = float(t.b);
    out[3] = float(t.d);
}

// The origin is subtracted in double and only the difference is narrowed. Near 1000000
// neighbouring floats are 0.0625 apart, so narrowing the world position first would lose detail
// that the small difference can still hold.
void transform_f32(ByteAppender& w, const Affine2& t, double ox, double oy) {
    float linear[4];
    linear_columns(t, linear);
    for (const float value : linear) w.f32(value);
    w.f32(float(t.tx - ox));
    w.f32(float(t.ty - oy));
}

// Channel k of a colour whose first channel is in the lowest byte, as a fraction of full.
float channel(uint32_t colour, unsigned k) { return float(uint8_t(colour >> (8 * k))) / 255.0f; }

}  // namespace

// Goes over the slots three times: to count, to write the slot table and to write the transforms.
// Each pass skips empty lists and keeps slot order, which is what ties the k-th table entry to the
// k-th group of transforms. The limits are settled in the first pass, before `out` is cleared.
bool write_query_result_section(const ViewportQueryState& state, const Box2d& window, std::vector<uint8_t>& out,
                                ErrorHandler& errors) {
    static constexpr const char* limit = "Viewport query result exceeds the packet limit.";
    const uint64_t slot_count = state.resident_instances.size();
    uint64_t listed_slots = 0;
    uint64_t instances = 0;
    for (uint64_t slot = 0; slot < slot_count; ++slot) {
        const uint64_t count = state.resident_instances[slot].size();
        if (count == 0) continue;
        // The slot number and its count are u32 fields; the anchor must exist to place the instances.
        if (slot > u32_limit || count > u32_limit || slot >= state.slot_anchors.size()) return fail(errors, limit);
        ++listed_slots;
        // The instance total is not a field of its own: a reader gets it by adding up the counts
        // in the slot table.
        instances = saturating_add_u64(instances, count);
    }
    const uint64_t proxies = state.proxy_boxes.size();
    if (listed_slots > u32_limit || proxies > u32_limit) return fail(errors, limit);

    const double ox = window.min[0];
    const double oy = window.min[1];
    out.clear();
    out.reserve(sized(query_result_header, {{listed_slots, slot_entry_size},
                                            {instances, instance_entry_size},
                                            {proxies, proxy_box_entry_size}}));
    ByteAppender w(out);
    w.u32(0);
    w.u32(uint32_t(listed_slots));
    w.u32(uint32_t(proxies));
    // This count can pass the u32 range where the others may not. It is clamped instead of refused
    // because no entry in the section is laid out from it.
    w.u32(uint32_t(std::min(state.represented_instance_count, u32_limit)));
    w.f64(ox);
    w.f64(oy);
    for (uint64_t slot = 0; slot < slot_count; ++slot) {
        const uint64_t count = state.resident_instances[slot].size();
        if (count == 0) continue;
        w.u32(uint32_t(slot));
        w.u32(uint32_t(count));
    }
    // A slot's geometry is shipped around its cell's centre, so each instance carries where that
    // centre lands in the world.
    for (uint64_t slot = 0; slot < slot_count; ++slot) {
        const std::vector<Affine2>& list = state.resident_instances[slot];
        if (list.empty()) continue;
        // The counting pass has already refused a non-empty slot without an anchor, so this index
        // is in range.
        const double ax = state.slot_anchors[slot][0];
        const double ay = state.slot_anchors[slot][1];
        for (const Affine2& t : list) {
            float linear[4];
            linear_columns(t, linear);
            for (const float value : linear) w.f32(value);
            // The anchor goes through the whole transform before the origin is taken off. With
            // anchor (5, 0), a quarter turn (a 0, b -1, c 1, d 0), translation (100, 200) and
            // origin (90, 190), the values written are 10 and 15.
            w.f32(float(((t.a * ax + t.b * ay) + t.tx) - ox));
            w.f32(float(((t.c * ax + t.d * ay) + t.ty) - oy));
        }
    }
    for (const ViewportProxyBox& proxy : state.proxy_boxes) {
        w.u32(proxy.cell);
        w.u32(proxy.kind);
        w.f32(float(proxy.box.min[0] - ox));
        w.f32(float(proxy.box.min[1] - oy));
        // A proxy box is written as its corner and its width and height, while an inline run's box
        // is written as two corners. The extents are taken from the double coordinates, so the
        // narrowing of the corner does not affect them.
        w.f32(float(proxy.box.max[0] - proxy.box.min[0]));
        w.f32(float(proxy.box.max[1] - proxy.box.min[1]));
        // Red comes first and alpha last: 0xFF0000FF gives 1, 0, 0, 1.
        for (unsigned k = 0; k < 4; ++k) w.f32(channel(proxy.colour, k));
    }
    return true;
}

// Sets `size` only when every check has passed, and writes no payload bytes. The layout step
// relies on these checks and does not repeat them.
bool size_inline_geometry_section(const ViewportQueryState& state, uint64_t& size, ErrorHandler& errors) {
    static constexpr const char* limit = "Viewport inline geometry exceeds the packet limit.";
    static constexpr const char* layer_limit = "Viewport inline layer exceeds the packet limit.";
    // Two floats make one vertex. An odd trailing float disappears in this division, which is why
    // the remainder is tested separately below.
    const uint64_t triangle_entries = state.triangle_vertices.size() / 2;
    const uint64_t edge_entries = state.edge_vertices.size() / 2;
    const uint64_t runs = state.inline_runs.size();
    if (triangle_entries > u32_limit || edge_entries > u32_limit || runs > u32_limit) return fail(errors, limit);
    // The colour lists are written per run, so runs that do not cover the vertex lists exactly
    // would shift every later section of the packet.
    uint64_t run_triangles = 0;
    // Both sums are u64 over at most 2^32 - 1 runs of u32 counts, so they cannot wrap round to a
    // total that happens to match.
    uint64_t run_edges = 0;
    for (const ViewportInlineRun& run : state.inline_runs) {
        run_triangles += run.triangle_entries;
        run_edges += run.edge_entries;
    }
    // For 12 triangle floats, that is 6 vertices, runs of 3 and 3 pass while runs of 3 and 2 are
    // refused.
    if (run_triangles != triangle_entries || run_edges != edge_entries || state.triangle_vertices.size() % 2 != 0 ||
        state.edge_vertices.size() % 2 != 0) {
        // A scene that reports a failure of its own ends the query here, so the limit message is
        // used only when the scene check passes.
        if (!state.scene->check_sidecar(errors)) return false;
        return fail(errors, limit);
    }
    // A run's layer index is checked before the layer table is read, and its numbers must fit the
    // 31 bits the viewer reads.
    const std::vector<ViewportLayerRecord>& layers = state.scene->layers;
    for (const ViewportInlineRun& run : state.inline_runs) {
        if (run.layer >= layers.size()) return fail(errors, layer_limit);
        const Layer layer = layers[run.layer].layer;
        if (layer.layer >= inline_layer_limit || layer.datatype >= inline_layer_limit) return fail(errors, layer_limit);
    }
    // With 6 triangle vertices, 4 edge vertices and 2 runs this is 32 + 10 * 20 + 2 * 40 = 312
    // bytes.
    size = sized(inline_header, {{triangle_entries + edge_entries, inline_vertex_size}, {runs, inline_run_size}});
    return true;
}

// Order: header, triangle positions, triangle colours, edge positions, edge colours, run table.
// For 6 triangle vertices, 4 edge vertices and 2 runs these start at bytes 0, 32, 80, 152, 184 and
// 232, and end at 312. Layer indices are used unchecked here, so the state must have passed
// `size_inline_geometry_section` unchanged.
void lay_out_inline_geometry_section(const ViewportQueryState& state, const Box2d& window, std::span<uint8_t> out) {
    const std::vector<ViewportLayerRecord>& layers = state.scene->layers;
    const double ox = window.min[0];
    const double oy = window.min[1];
    // The section was sized from this very state, so no write is refused; the writer still keeps
    // every byte inside `out`.
    BoundedByteWriter w(out.data(), out.size());
    w.u32(uint32_t(state.triangle_vertices.size() / 2));
    w.u32(uint32_t(state.edge_vertices.size() / 2));
    w.u32(uint32_t(state.inline_runs.size()));
    w.u32(0);
    w.f64(ox);
    w.f64(oy);

    // One list's positions then its colours, run by run. On a little-endian host the positions'
    // bytes are their encoding, and the megabytes of a full list go out in one copy.
    auto write_list = [&](const std::vector<float>& vertices, uint32_t ViewportInlineRun::*entries) {
        if constexpr (std::endian::native == std::endian::little) {
            w.bytes(std::as_bytes(std::span(vertices)));
        } else {
            // On other hosts each float has to be encoded by itself, because its bytes in memory
            // are not in packet order.
            for (const float value : vertices) w.f32(value);
        }
        // Runs are taken in the order in which they follow each other in the vertex lists, so the
        // n-th colour belongs to the n-th position. A run with no entries in this list adds
        // nothing.
        for (const ViewportInlineRun& run : state.inline_runs) {
            const std::array<uint8_t, 4>& rgba = layers[run.layer].color;
            uint8_t colour[12];
            // Only three channels are stored and alpha is left out. The twelve bytes are encoded
            // once per run and then repeated for each of its vertices.
            for (unsigned k = 0; k < 3; ++k) store_le_f32(colour + 4 * k, float(rgba[k]) / 255.0f);
            for (uint32_t k = 0; k < run.*entries; ++k) w.bytes(colour);
        }
    };
    // The member pointer chooses which of a run's two counts the colour loop uses. It must match
    // the vertex list passed with it.
    write_list(state.triangle_vertices, &ViewportInlineRun::triangle_entries);
    write_list(state.edge_vertices, &ViewportInlineRun::edge_entries);

    for (const ViewportInlineRun& run : state.inline_runs) {
        const Layer layer = layers[run.layer].layer;
        w.u32(run.cell);
        w.u32(layer.layer);
        w.u32(layer.datatype);
        w.u32(run.triangle_entries);
        w.u32(run.edge_entries);
        w.u32(0);
        w.f32(float(run.box.min[0] - ox));
        w.f32(float(run.box.min[1] - oy));
        w.f32(float(run.box.max[0] - ox));
        w.f32(float(run.box.max[1] - oy));
    }
}

bool write_inline_geometry_section(const ViewportQueryState& state, const Box2d& window, std::vector<uint8_t>& out,
                                   ErrorHandler& errors) {
    uint64_t size = 0;
    if (!size_inline_geometry_section(state, size, errors)) return false;
    // The layout step fills a span of fixed length and cannot grow the vector, so the vector gets
    // its full size first.
    out.assign(size, 0);
    lay_out_inline_geometry_section(state, window, out);
    return true;
}

bool write_overlay_query_section(const OverlayQueryState& overlay, const Box2d& window, std::vector<uint8_t>& out,
                                 ErrorHandler& errors) {
    static constexpr const char* limit = "Viewport overlay query result exceeds the packet limit.";
    // The transforms are counted from the lists themselves, so that the header and the cell
    // table's running indices always describe exactly the transforms that follow.
    const uint64_t cell_count = overlay.occurrences.size();
    uint64_t cells = 0;
    uint64_t transforms = 0;
    for (uint64_t cell = 0; cell < cell_count; ++cell) {
        const uint64_t count = overlay.occurrences[cell].size();
        if (count == 0) continue;
        // Only a cell that has occurrences is held to the limit, since the number of an empty cell
        // is never written.
        if (cell > u32_limit) return fail(errors, limit);
        ++cells;
        // A saturated total stays far above the u32 limit, so the check after the loop still
        // refuses it.
        transforms = saturating_add_u64(transforms, count);
    }
    if (cells > u32_limit || transforms > u32_limit) return fail(errors, limit);

    const double ox = window.min[0];
    const double oy = window.min[1];
    out.clear();
    out.reserve(sized(overlay_header, {{cells, overlay_cell_entry_size}, {transforms, overlay_transform_size}}));
    ByteAppender w(out);
    w.f64(ox);
    w.f64(oy);
    w.u32(uint32_t(cells));
    w.u32(uint32_t(transforms));
    w.u32(0);
    w.u32(0);
    // Index of the next cell's first transform. Lists of 2, 0 and 3 transforms in cells 0, 1 and 2
    // give the entries (0, 0, 2) and (2, 2, 3). The total was checked against u32, so the running
    // index fits as well.
    uint64_t first = 0;
    for (uint64_t cell = 0; cell < cell_count; ++cell) {
        const uint64_t count = overlay.occurrences[cell].size();
        if (count == 0) continue;
        w.u32(uint32_t(cell));
        w.u32(uint32_t(first));
        w.u32(uint32_t(count));
        first += count;
    }
    // Empty lists add nothing here, so the transforms fall in the order the cell table has just
    // indexed.
    for (const std::vector<Affine2>& list : overlay.occurrences)
        for (const Affine2& t : list) transform_f32(w, t, ox, oy);
    return true;
}

// The count limits are checked before `out` is cleared, but the range checks run entry by entry. A
// bad entry therefore stops the writer with the header and the earlier entries already in `out`.
bool write_atlas_proxy_section(const ViewportQueryState& state, const Box2d& window, std::vector<uint8_t>& out,
                               ErrorHandler& errors) {
    const uint64_t proxies = state.atlas_proxies.size();
    const uint64_t blocks = state.atlas_blocks.size();
    if (proxies > u32_limit || blocks > u32_limit)
        return fail(errors, "Viewport atlas proxy section exceeds the packet limit.");

    const double ox = window.min[0];
    const double oy = window.min[1];
    out.clear();
    out.reserve(sized(atlas_header, {{proxies, atlas_proxy_entry_size}, {blocks, atlas_block_entry_size}}));
    ByteAppender w(out);
    w.f64(ox);
    w.f64(oy);
    w.u32(uint32_t(proxies));
    w.u32(uint32_t(blocks));
    w.u32(atlas_proxy_entry_size);
    w.u32(atlas_block_entry_size);
    w.u32(0);
    w.u32(0);
    for (const ViewportAtlasProxy& proxy : state.atlas_proxies) {
        float values[6];
        linear_columns(proxy.transform, values);
        values[4] = float(proxy.transform.tx - ox);
        values[5] = float(proxy.transform.ty - oy);
        // A double too large for a float becomes infinite when narrowed, so the test is made on
        // the narrowed values. It comes before the entry's first field is written.
        if (!all_finite(values, 6)) return fail(errors, "Viewport atlas proxy exceeds the float32 range.");
        for (const uint32_t field : {proxy.cell, proxy.size_class, proxy.slot, proxy.resident}) w.u32(field);
        for (const float value : values) w.f32(value);
    }
    for (const ViewportAtlasBlock& block : state.atlas_blocks) {
        float values[10];
        linear_columns(block.transform, values);
        values[4] = float(block.transform.tx - ox);
        values[5] = float(block.transform.ty - oy);
        // The steps are differences between elements and not positions, so the packet origin is
        // not subtracted from them.
        values[6] = float(block.column_step[0]);
        values[7] = float(block.column_step[1]);
        values[8] = float(block.row_step[0]);
        values[9] = float(block.row_step[1]);
        if (!all_finite(values, 10)) return fail(errors, "Viewport atlas block exceeds the float32 range.");
        for (const uint32_t field :
             {block.cell, block.size_class, block.slot, block.resident, block.columns, block.rows})
            w.u32(field);
        for (const float value : values) w.f32(value);
    }
    return true;
}

bool write_density_image_section(const ViewportQueryState& state, const Box2d& window, std::vector<uint8_t>& out,
                                 ErrorHandler& errors) {
    out.clear();
    const RasterCanvas& canvas = state.density;
    // A canvas that was not drawn gives an empty payload and success; the section keeps its place
    // in the section table with size 0.
    if (!canvas.drawn) return true;
    const uint32_t width = canvas.width;
    const uint32_t height = canvas.height;
    // The pixel buffer must hold exactly four bytes per pixel. Width is widened to u64 before the
    // product is formed.
    if (width < 1 || width > density_max_side || height < 1 || height > density_max_side ||
        canvas.pixels.size() != 4 * uint64_t(width) * height)
        return fail(errors, "Viewport density image exceeds the packet limit.");

    out.reserve(density_header + canvas.pixels.size());
    ByteAppender w(out);
    w.f64(window.min[0]);
    w.f64(window.min[1]);
    w.f64(window.max[0]);
    w.f64(window.max[1]);
    w.u32(width);
    w.u32(height);
    w.u32(1);
    // Bytes per row, without padding: a width of 256 gives 1024.
    w.u32(4 * width);
    w.bytes(canvas.pixels);
    return true;
}

// Goes through `section_sizes` and not the payload vectors, so an inline section that is only
// sized still counts. Every section has a table entry here, even an empty one.
uint64_t QuerySectionPayloads::packet_bytes() const {
    uint64_t total = packet_header_size + packet_entry_size * payloads.size();
    for (const PacketSectionSize& section : section_sizes()) total = saturating_add_u64(total, section.size);
    return total;
}

std::array<PacketSection, 6> QuerySectionPayloads::sections() const {
    std::array<PacketSection, 6> sections;
    for (size_t k = 0; k < sections.size(); ++k) sections[k] = {query_section_ids[k], payloads[k]};
    return sections;
}

std::array<PacketSectionSize, 6> QuerySectionPayloads::section_sizes() const {
    std::array<PacketSectionSize, 6> sizes;
    for (size_t k = 0; k < sizes.size(); ++k) sizes[k] = {query_section_ids[k], payloads[k].size()};
    // Index 1 is the inline geometry section. Its payload vector is empty in this mode, so the
    // size comes from the sizing step.
    if (inline_in_place) sizes[1].size = inline_size;
    return sizes;
}

bool write_query_sections(const ViewportQueryState& state, const OverlayQueryState& overlay, const Box2d& window,
                          QuerySectionPayloads& out, ErrorHandler& errors) {
    // Results of an earlier use of `out` are dropped first. `inline_in_place` is left alone
    // because it is the caller's choice.
    out.direct_image = false;
    for (std::vector<uint8_t>& payload : out.payloads) payload.clear();
    // The `||` chain runs the writers in payload order and skips the rest after the first failure.
    if (!write_query_result_section(state, window, out.payloads[0], errors) ||
        !(out.inline_in_place ? size_inline_geometry_section(state, out.inline_size, errors)
                              : write_inline_geometry_section(state, window, out.payloads[1], errors)) ||
        !write_overlay_query_section(overlay, window, out.payloads[2], errors) ||
        !write_atlas_proxy_section(state, window, out.payloads[3], errors) ||
        !write_density_image_section(state, window, out.payloads[4], errors))
        return false;
    if (state.direct_preview_wanted) {
        // This comes last because `packet_bytes` must see the final sizes of the other five
        // sections; payload 5 is still empty at this point and adds nothing to the total.
        out.direct_image = write_direct_field_image(state, out.packet_bytes(), out.payloads[5]);
        // Clearing keeps bytes of an abandoned image out of the packet. A missing image does not
        // fail the query.
        if (!out.direct_image) out.payloads[5].clear();
    }
    // Checked after everything has been written, so a scene failure met during the work fails the
    // query even if each writer succeeded.
    return state.scene->check_sidecar(errors);
}

}  // namespace tessel
