// What a cell occurrence's subtree can draw in a raster request, memoised for the request.
#pragma once

#include <cstdint>

namespace tessel {

struct RasterContext;

// For the occurrence of `cell` reaching trie node `node` (-1 off every hidden path) with
// `remaining_depth` levels still drawn (0: no limit): `largest_layer`, the largest layer-record
// index of a visible layer drawn by it or a visible descendant (-1 for none), and
// `hidden_content`, whether a hidden cell or hidden occurrence lies inside or the occurrence is on
// a hidden reference path. Iterative, so a deep hierarchy cannot exhaust the call stack; answers
// are kept in the context's memo for the rest of the request, and every memo probe counts as a
// traversal step. False with flag 0x08 (steps) or 0x10 (bad data, budget), or without a flag after
// a failed read of a mapped scene.
bool raster_subtree_summary(RasterContext& context, uint64_t cell, int64_t node, uint64_t remaining_depth,
                            int64_t& largest_layer, bool& hidden_content);

// Bytes of one memo slot as the budget charges them.
inline constexpr uint64_t raster_memo_slot_bytes = 40;

}  // namespace tessel
