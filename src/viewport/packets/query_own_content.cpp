// A query occurrence's own geometry: a resident instance, inline geometry or a proxy box, and the
// direct pass that sends a flat top cell whole.
#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#include "core/saturating.hpp"
#include "viewport/packets/direct_field.hpp"
#include "viewport/packets/inline_geometry.hpp"
#include "viewport/packets/query_walk.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// The geometry indices offered so far, in an open-addressed table of a power-of-two size: a query
// over a large flat cell offers hundreds of thousands, and a node per index cost more than the
// offers themselves.
class OfferedSet {
public:
    // True when `value` was not in the set yet.
    bool insert(uint64_t value) {
        // The all-ones value marks a vacant slot and so cannot be stored in the table. A flag
        // remembers it instead: the exchange returns the old flag, so the first insert gives true
        // and later ones false.
        if (value == empty) return !std::exchange(holds_empty_, true);
        // Growing before placing keeps the table at most half full, so a probe meets a vacant slot
        // and ends. The first insert makes 64 slots; with 32 values held, 2 * 33 = 66 exceeds 64
        // and the table doubles.
        if (2 * (count_ + 1) > slots_.size()) grow();
        if (!place(value)) return false;
        ++count_;
        return true;
    }

private:
    static constexpr uint64_t empty = ~uint64_t(0);

    // Linear probing from the slot named by the product's top bits, wrapping through the mask,
    // which needs a power-of-two size. It leaves `count_` alone, so `grow` can reuse it for values
    // already counted.
    bool place(uint64_t value) {
        const uint64_t mask = slots_.size() - 1;
        for (uint64_t at = (value * 0x9e3779b97f4a7c15ull) >> shift_;; at = (at + 1) & mask) {
            if (slots_[at] == value) return false;
            if (slots_[at] == empty) {
                slots_[at] = value;
                return true;
            }
        }
    }

    void grow() {
        // The new, vacant table is built under the name `old`; after the swap `slots_` is the
        // larger table and `old` holds the previous values.
        std::vector<uint64_t> old(std::max<std::size_t>(64, 2 * slots_.size()), empty);
        old.swap(slots_);
        // Keeps as many top bits as the size needs: 64 slots give a shift of 58 and homes 0 to 63,
        // 128 slots give 57. Homes change with the size, so the values are placed anew rather than
        // copied.
        shift_ = 64 - uint32_t(std::countr_zero(slots_.size()));
        for (const uint64_t value : old)
            if (value != empty) place(value);
    }

    std::vector<uint64_t> slots_;
    uint64_t count_ = 0;
    // Shifting a 64-bit value by 64 is undefined, so `place` must not run with this start value;
    // `insert` grows the slotless table first.
    uint32_t shift_ = 64;
    bool holds_empty_ = false;
};

// Offers each geometry index of the cell's own geometry once: through the spatial grid the buckets
// that `local_window` meets (the chain held outside the buckets first), otherwise every geometry in
// order. False when a read fails or `offer` refuses.
template <typename Offer>
bool offer_cell_geometries(const ViewportScene& scene, uint64_t cell, const Box2d& local_window, Offer&& offer) {
    const ViewportCellRecord& record = scene.cells[cell];
    const ViewportCellGrid grid = scene.cell_grid(cell);
    if (!scene.sidecar_valid()) return false;
    // Without buckets the window is not consulted here, so the callbacks must test each geometry's
    // box themselves.
    if (grid.bucket_count == 0) {
        for (uint64_t k = 0; k < record.geometry_range.count; ++k) {
            if (!offer(record.geometry_range.first + k)) return false;
        }
        return true;
    }
    const Box2d bounds = box_to_microns(record.bounds);
    // Both ranges are inclusive and stay at 0 to 0 for an axis with a single column or row or with
    // no extent, so `cell_index` is asked only about a positive extent.
    uint32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    if (grid.columns >= 2 && record.bounds.min[0] < record.bounds.max[0]) {
        c0 = cell_index(grid.columns, local_window.min[0], bounds.min[0], bounds.max[0]);
        c1 = cell_index(grid.columns, local_window.max[0], bounds.min[0], bounds.max[0]);
    }
    if (grid.rows >= 2 && record.bounds.min[1] < record.bounds.max[1]) {
        r0 = cell_index(grid.rows, local_window.min[1], bounds.min[1], bounds.max[1]);
        r1 = cell_index(grid.rows, local_window.max[1], bounds.min[1], bounds.max[1]);
    }
    // Shared by all chains of this call, because one geometry may be linked from several buckets.
    OfferedSet offered;
    // A chain is as long as the cell's entries at most; a longer one loops.
    auto follow = [&](int64_t head) {
        // The count restarts for each chain. A negative entry ends the chain; reaching the link
        // limit ends it too, without counting as a failure.
        uint64_t links = 0;
        for (int64_t entry = head; entry >= 0 && links < grid.entry_count; ++links) {
            const ViewportSpatialEntry link = scene.spatial_entry(uint64_t(entry));
            if (!scene.sidecar_valid()) return false;
            if (offered.insert(link.geometry) && !offer(link.geometry)) return false;
            entry = link.next;
        }
        return true;
    };
    if (!follow(grid.overflow_head)) return false;
    for (uint64_t row = r0; row <= r1; ++row) {
        for (uint64_t column = c0; column <= c1; ++column) {
            // Buckets lie row by row: with four columns and first bucket 10, row 2, column 3 is
            // bucket 10 + 8 + 3 = 21.
            const int64_t head = scene.spatial_bucket_head(grid.first_bucket + row * grid.columns + column);
            if (!scene.sidecar_valid() || !follow(head)) return false;
        }
    }
    return true;
}

// What sorting and the per-layer limits need of a geometry, at three entries per triangle and two
// per edge. The record itself is read again when it is sent.
struct DirectCandidate {
    uint64_t layer = 0;
    uint64_t geometry = 0;
    uint64_t triangle_entries = 0;
    uint64_t edge_entries = 0;
};

// `complete`: all of it was appended. `preview`: nothing was appended and the direct image is
// wanted. `fallback`: a read or an append failed once sending had begun.
enum class DirectPass : uint8_t { complete, preview, fallback };

// The flat top cell sent whole, ordered by layer then geometry, but only when all of it fits the
// inline budgets; otherwise nothing of it is sent and the viewer gets the direct field image.
DirectPass direct_pass(ViewportQueryState& state, uint64_t cell, const Affine2& transform, const Box2d& occurrence_box) {
    const ViewportScene& scene = *state.scene;
    const Box2d local_window = inverse_transform_box(transform, state.window);
    std::vector<DirectCandidate> candidates;
    // The totals start from what the state has already inlined, so the budgets hold for the packet
    // and not just for this cell.
    uint64_t entries = state.inline_entry_count;
    uint64_t bytes = state.inline_byte_count;
    // This pass only measures and collects. Nothing is appended until every limit has been
    // checked, so a refusal leaves the inline output untouched.
    const bool collected = offer_cell_geometries(scene, cell, local_window, [&](uint64_t index) {
        const ViewportGeometryRecord geometry = scene.geometry_record(index);
        if (!scene.sidecar_valid() || geometry.layer >= state.hidden_layer_mask.size()) return false;
        if (state.hidden_layer_mask[geometry.layer]) return true;
        if (!boxes_overlap(box_to_microns(geometry.bounds), local_window)) return true;
        // Counted before the budget test, so the geometry that overruns the budget is represented
        // too.
        add_represented_instances(state, 1);
        const InlineCost cost = inline_geometry_cost(geometry);
        const uint64_t next_entries = saturating_add_u64(entries, cost.entries);
        const uint64_t next_bytes = saturating_add_u64(bytes, cost.bytes);
        // A total equal to a budget still fits. Saturating sums keep an overflow from wrapping to
        // a small total that would pass.
        if (next_entries > viewport_inline_max_entries || next_bytes > viewport_inline_max_bytes) return false;
        entries = next_entries;
        bytes = next_bytes;
        candidates.push_back({geometry.layer, index, saturating_multiply_u64(3, geometry.triangle_range.count),
                              saturating_multiply_u64(2, geometry.edge_range.count)});
        return true;
    });
    if (!collected) {
        state.direct_preview_wanted = true;
        return DirectPass::preview;
    }
    // The grid offers geometries in bucket order, so they are sorted here. Each index occurs once,
    // which makes the index a complete tie-break and the order repeatable.
    std::sort(candidates.begin(), candidates.end(), [](const DirectCandidate& a, const DirectCandidate& b) {
        return a.layer != b.layer ? a.layer < b.layer : a.geometry < b.geometry;
    });
    uint64_t run_triangles = 0;
    uint64_t run_edges = 0;
    for (uint64_t k = 0; k < candidates.size(); ++k) {
        // The sort made each layer one contiguous run, so the totals restart where the layer
        // changes. Each run must fit 32 bits; exactly 0xFFFFFFFF passes.
        if (k > 0 && candidates[k].layer != candidates[k - 1].layer) run_triangles = run_edges = 0;
        run_triangles = saturating_add_u64(run_triangles, candidates[k].triangle_entries);
        run_edges = saturating_add_u64(run_edges, candidates[k].edge_entries);
        if (run_triangles > 0xFFFFFFFFull || run_edges > 0xFFFFFFFFull) {
            state.direct_preview_wanted = true;
            return DirectPass::preview;
        }
    }
    for (const DirectCandidate& candidate : candidates) {
        const ViewportGeometryRecord geometry = scene.geometry_record(candidate.geometry);
        if (!scene.sidecar_valid()) return DirectPass::fallback;
        if (!append_inline_geometry(state, candidate.geometry, geometry, transform, occurrence_box))
            return DirectPass::fallback;
    }
    return DirectPass::complete;
}

// Holds only for the top cell, when the direct field was made for it, it has no placements, and
// the pixel threshold and viewport sizes are positive.
bool direct_pass_applies(const ViewportQueryState& state, uint64_t cell) {
    const ViewportScene& scene = *state.scene;
    return state.direct_field != nullptr && state.direct_field->cell == cell && cell == scene.top_cell &&
           scene.cells[cell].placement_range.count == 0 && state.min_cell_pixels > 0.0 && state.viewport_width > 0.0 &&
           state.viewport_height > 0.0;
}

}  // namespace

// Appends while it walks, unlike the direct pass, so a false result can leave some of the cell's
// geometries already appended. Hidden or out-of-window geometries are skipped without ending the
// walk.
bool append_cell_inline_geometry(ViewportQueryState& state, uint64_t cell, const Affine2& transform,
                                 const Box2d& local_window, const Box2d& occurrence_box) {
    const ViewportScene& scene = *state.scene;
    if (!scene.sidecar_valid() || cell >= scene.cells.size()) return false;
    if (scene.cells[cell].geometry_range.count == 0) return true;
    return offer_cell_geometries(scene, cell, local_window, [&](uint64_t index) {
        const ViewportGeometryRecord geometry = scene.geometry_record(index);
        if (!scene.sidecar_valid() || geometry.layer >= state.hidden_layer_mask.size()) return false;
        if (state.hidden_layer_mask[geometry.layer]) return true;
        if (!boxes_overlap(box_to_microns(geometry.bounds), local_window)) return true;
        add_represented_instances(state, 1);
        return append_inline_geometry(state, index, geometry, transform, occurrence_box);
    });
}

// Picks one way to show the cell's own geometry. False means the direct pass settled the cell, one
// box was added for the whole occurrence, or the sidecar was found invalid; true covers the rest,
// including a cell with nothing of its own.
bool handle_query_own_content(ViewportQueryState& state, uint64_t cell, const Affine2& transform,
                              const VisibleBounds& bounds, const Box2d& occurrence_box) {
    const ViewportScene& scene = *state.scene;
    const ViewportCellRecord& record = scene.cells[cell];
    if (direct_pass_applies(state, cell)) {
        const DirectPass pass = direct_pass(state, cell, transform, occurrence_box);
        // Only a fallback with no preview wanted goes on to the ordinary paths below.
        if (pass != DirectPass::fallback || state.direct_preview_wanted) return false;
    }
    const int64_t slot = record.geometry_slot;
    // A slot beyond the state's lists is a damaged record: its cell is sent like one without a slot.
    if (slot >= 0 && uint64_t(slot) < state.resident_instances.size()) {
        // Counted ahead of the budget test, so an instance that finds no room is still
        // represented.
        add_represented_instances(state, 1);
        if (query_used_instances(state) < state.instance_budget) {
            state.resident_instances[uint64_t(slot)].push_back(transform);
            state.resident_instance_count += 1;
            return true;
        }
        // With partial bounds the box stands for the own geometry alone, and none is added when no
        // own box is valid.
        if (bounds.partial) {
            if (bounds.own_valid) {
                add_proxy_box(state, cell, bounds.own_layer, viewport_proxy_own_geometry,
                              transform_box(bounds.own_box, transform));
            }
            return true;
        }
        // One was counted above, so an occurrence of 5 instances adds 4 here. The test keeps a
        // count of 0 from wrapping.
        if (bounds.instance_count > 0) add_represented_instances(state, bounds.instance_count - 1);
        add_proxy_box(state, cell, bounds.representative_layer, viewport_proxy_occurrence, occurrence_box);
        return false;
    }
    if (record.geometry_range.count == 0) return true;
    const Box2d local_window = inverse_transform_box(transform, state.window);
    if (!state.inline_full) {
        const bool sent = append_cell_inline_geometry(state, cell, transform, local_window, occurrence_box);
        // A false `sent` can mean a failed read or a refused append. Only the failed read ends the
        // call; a refusal goes on to the proxy box.
        if (!scene.sidecar_valid()) return false;
        // An append can succeed and still leave the inline section marked full, and then the box
        // is added as well.
        if (sent && !state.inline_full) return true;
    }
    add_proxy_box(state, cell, bounds.own_layer, viewport_proxy_own_geometry,
                  bounds.own_valid ? transform_box(bounds.own_box, transform) : occurrence_box);
    return true;
}

}  // namespace tessel
