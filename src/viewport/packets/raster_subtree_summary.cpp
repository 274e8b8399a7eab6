// What a cell occurrence's subtree can draw in a raster request, memoised for the request.
#include "viewport/packets/raster_subtree_summary.hpp"

#include <algorithm>
#include <new>

#include "viewport/packets/raster_request.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// Finds what an occurrence's subtree can draw by a depth-first walk on an explicit stack, with
// answers kept in an open-addressed hash table. A request is looked up first; on a miss its item
// is pushed, expanded to its own layers and placement range, and then steps through its
// placements, pushing children the table cannot answer. A finished item is stored, popped and
// folded into its parent, so a child shared by many placements is walked once per key. The key is
// cell, trie node and remaining depth, because each of these can change the answer.
struct Key {
    uint64_t cell;
    int64_t node;
    uint64_t depth;
};

// Slot of `key`, or of the empty slot where it would go; every probe is a traversal step.
bool memo_probe(RasterContext& context, std::vector<ViewportMemoEntry>& table, const Key& key, uint64_t& slot) {
    // The table must not be empty, or this subtraction wraps. It also needs a free slot for a new
    // key, which memo_store ensures by keeping it at most half full.
    const uint64_t last = table.size() - 1;
    slot = memo_start_slot(key.cell, uint64_t(key.node), key.depth, table.size());
    while (true) {
        if (!raster_count_step(context)) return false;
        const ViewportMemoEntry& candidate = table[slot];
        // An empty slot proves the key absent, because entries are overwritten or moved to a
        // larger table but not removed singly.
        if (candidate.key1 == viewport_memo_empty_key ||
            (candidate.key1 == key.cell && candidate.key2 == uint64_t(key.node) && candidate.key3 == key.depth)) {
            return true;
        }
        // Linear probing with wrap-around: from slot 14 of 16 the order is 14, 15, 0, 1.
        slot = slot == last ? 0 : slot + 1;
    }
}

// Doubles the table (16 slots when empty), charging the new table before it exists and giving the
// old one's bytes back after the move.
bool memo_grow(RasterContext& context) {
    std::vector<ViewportMemoEntry>& table = context.coverage.memo;
    const uint64_t old_capacity = table.size();
    const uint64_t capacity = old_capacity == 0 ? 16 : old_capacity * 2;
    if (capacity > viewport_byte_limit / raster_memo_slot_bytes) return raster_fail(context, viewport_flag_invalid);
    const uint64_t charge = capacity * raster_memo_slot_bytes;
    // Both tables are charged while both exist. Going from 16 to 32 slots adds 1280 bytes on top
    // of the 640 already held, and the 640 are refunded after the swap.
    if (!raster_charge(context, charge)) return false;
    std::vector<ViewportMemoEntry> grown;
    try {
        grown.resize(capacity);
    } catch (const std::bad_alloc&) {
        refund_bytes(context.coverage.budget, charge);
        return raster_fail(context, viewport_flag_invalid);
    }
    for (const ViewportMemoEntry& entry : table) {
        if (entry.key1 == viewport_memo_empty_key) continue;
        // A start slot depends on the table size, so entries are probed afresh instead of copied
        // across by index. These probes use up traversal steps too.
        uint64_t slot = 0;
        // A failed probe leaves the old table in place and the new one's charge given back.
        if (!memo_probe(context, grown, {entry.key1, int64_t(entry.key2), entry.key3}, slot)) {
            refund_bytes(context.coverage.budget, charge);
            return false;
        }
        grown[slot] = entry;
    }
    table.swap(grown);
    refund_bytes(context.coverage.budget, old_capacity * raster_memo_slot_bytes);
    return true;
}

// A false return means the lookup failed; a missing key is a true return with `found` null.
// Callers copy the fields out at once, because a later memo_store may replace the table.
bool memo_lookup(RasterContext& context, const Key& key, const ViewportMemoEntry*& found) {
    return memo_find(context.coverage, key.cell, uint64_t(key.node), key.depth, found);
}

bool memo_store(RasterContext& context, const Key& key, int64_t largest_layer, bool hidden_content) {
    std::vector<ViewportMemoEntry>& table = context.coverage.memo;
    uint64_t slot = 0;
    // Probing before the growth test lets an existing key be updated without enlarging the table.
    if (!table.empty()) {
        if (!memo_probe(context, table, key, slot)) return false;
        if (table[slot].key1 != viewport_memo_empty_key) {
            table[slot].value = uint64_t(largest_layer);
            table[slot].flag = hidden_content ? 1 : 0;
            return true;
        }
    }
    // Keeps the table at most half full: with 16 slots the ninth entry makes 9 > 8 and doubles it.
    // An empty table gives 1 > 0 and gets its first 16 slots here.
    if (context.memo_entries + 1 > table.size() / 2) {
        if (!memo_grow(context)) return false;
    }
    // The earlier slot cannot be reused, since growth may have moved everything. A largest_layer
    // of -1 is stored as its unsigned image and turns back into -1 when read.
    if (!memo_probe(context, context.coverage.memo, key, slot)) return false;
    ViewportMemoEntry& entry = context.coverage.memo[slot];
    entry = {key.cell, uint64_t(key.node), key.depth, uint64_t(largest_layer), uint8_t(hidden_content ? 1 : 0)};
    ++context.memo_entries;
    return true;
}

bool push_item(RasterContext& context, const Key& key) {
    std::vector<RasterSummaryItem>& stack = context.summary_stack;
    // Growth may move the stack, so references to its items are dead after this call.
    if (!raster_grow_charged(context, stack, stack.size() + 1)) return false;
    RasterSummaryItem item;
    item.cell = key.cell;
    item.node = key.node;
    item.depth = key.depth;
    stack.push_back(item);
    return true;
}

// Own layers of the occurrence on top, and where its placements start and end.
bool expand(RasterContext& context, RasterSummaryItem& item) {
    const ViewportScene& scene = *context.scene;
    const ResolvedVisibility& visibility = *context.visibility;
    item.expanded = true;
    // An occurrence still on a hidden path may have a hidden reference further down, so it counts
    // as hidden content before its children are looked at.
    item.hidden_content = visibility.has_filters && item.node != hidden_path_none;
    if (item.cell >= scene.cells.size()) return raster_fail(context, viewport_flag_invalid);
    // A hidden cell gets no layer and an empty placement range, so the main loop stores it on the
    // same pass without descending.
    if (request_bit(visibility.hidden_cells, item.cell)) {
        item.largest_layer = -1;
        item.hidden_content = visibility.has_filters;
        item.next_placement = item.placement_end = 0;
        return true;
    }
    if (scene.cell_layers.size() != scene.cells.size()) return raster_fail(context, viewport_flag_invalid);
    item.largest_layer = -1;
    // Keeps the highest visible index: for layers 2, 5 and 7 with 7 hidden, the result is 5.
    for (const uint64_t layer : scene.cell_layers[item.cell]) {
        if (layer >= scene.layers.size()) return raster_fail(context, viewport_flag_invalid);
        if (!raster_layer_hidden(context, scene.layers[layer].layer))
            item.largest_layer = std::max(item.largest_layer, int64_t(layer));
    }
    const ViewportRange range = scene.cells[item.cell].placement_range;
    item.next_placement = range.first;
    // A depth of 1 means this is the last level drawn, so the placement range is left empty; 0
    // means no limit and opens the full range.
    item.placement_end = item.depth == 1 ? range.first : range.first + range.count;
    return true;
}

}  // namespace

bool raster_subtree_summary(RasterContext& context, uint64_t cell, int64_t node, uint64_t remaining_depth,
                            int64_t& largest_layer, bool& hidden_content) {
    const ViewportScene& scene = *context.scene;
    const ResolvedVisibility& visibility = *context.visibility;
    const Key requested{cell, node, remaining_depth};
    const ViewportMemoEntry* found = nullptr;
    if (!context.coverage.memo.empty()) {
        if (!memo_lookup(context, requested, found)) return false;
        if (found != nullptr) {
            largest_layer = int64_t(found->value);
            hidden_content = found->flag != 0;
            return true;
        }
    }

    std::vector<RasterSummaryItem>& stack = context.summary_stack;
    // Drops items left by an earlier call that failed. The capacity stays, and so does its charge,
    // so the next walk reuses the room without paying again.
    stack.clear();
    if (!push_item(context, requested)) return false;
    while (true) {
        RasterSummaryItem& top = stack.back();
        if (!top.expanded && !expand(context, top)) return false;
        if (top.next_placement >= top.placement_end) {
            // Copied because pop_back destroys the item while its values are still needed for the
            // parent or the caller.
            const RasterSummaryItem done = top;
            if (!memo_store(context, {done.cell, done.node, done.depth}, done.largest_layer, done.hidden_content))
                return false;
            stack.pop_back();
            if (stack.empty()) {
                largest_layer = done.largest_layer;
                hidden_content = done.hidden_content;
                return true;
            }
            RasterSummaryItem& parent = stack.back();
            parent.largest_layer = std::max(parent.largest_layer, done.largest_layer);
            parent.hidden_content = parent.hidden_content || done.hidden_content;
            continue;
        }

        // Advanced before anything can skip or push, so that the item goes on with the following
        // placement when it is on top again.
        const uint64_t index = top.next_placement++;
        if (!raster_count_step(context)) return false;
        const ViewportPlacementRecord placement = scene.placement_record(index);
        if (!scene.sidecar_valid()) return false;
        if (placement.child_cell >= scene.cells.size()) return raster_fail(context, viewport_flag_invalid);
        // Such a placement draws nothing, so it is passed over before its transform and repetition
        // are validated.
        if (viewport_instance_count(placement) == 0 || !scene.cells[placement.child_cell].bounds_valid) continue;
        // Once an occurrence is off the hidden paths, so are its descendants, and the trie is not
        // asked again.
        const int64_t child_node = top.node == hidden_path_none ? hidden_path_none
                                                                  : hidden_path_child(visibility, top.node, index);
        if (hidden_path_hides(visibility, child_node)) {
            top.hidden_content = true;
            continue;
        }
        if (!is_valid_affine(placement_linear_transform(placement)) ||
            (placement.repetition_kind != viewport_repetition_points && !placement_has_valid_repetition(placement))) {
            return raster_fail(context, viewport_flag_invalid);
        }
        // The depth counts down as 3, 2, 1. An item at 1 has no placements to step through, so a
        // limited depth cannot reach 0 here and be taken for unlimited.
        const Key child{placement.child_cell, child_node, top.depth > 0 ? top.depth - 1 : 0};
        if (!context.coverage.memo.empty()) {
            if (!memo_lookup(context, child, found)) return false;
            if (found != nullptr) {
                top.largest_layer = std::max(top.largest_layer, int64_t(found->value));
                top.hidden_content = top.hidden_content || found->flag != 0;
                continue;
            }
        }
        // `top` may dangle after this push; the next round takes a fresh reference.
        if (!push_item(context, child)) return false;
    }
}

}  // namespace tessel
