// The route search's move generators: straight steps, bends, crossings and S bends from one state,
// checked against the search box, the route so far and the occupancy grid, and priced.
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <optional>

#include "routing/optical_router.hpp"
#include "routing/router_result.hpp"
#include "routing/search_records.hpp"

namespace tessel {

namespace {

// The first three placement checks shared by every move: the pattern fits the search box, the new
// state has a key, and the pattern does not run over the route so far. The key when all pass.
std::optional<uint64_t> placeable(const OpticalRouter& router, const CellPattern& checked, const Cell& anchor,
                                  const RoutingState& state, const Cell& lo, const Cell& hi,
                                  const MoveContext& context) {
    if (!fits_within(checked, anchor, CellBox{lo, hi})) return std::nullopt;
    const PackedStateKey packed = pack_state_key(state);
    if (!packed.ok) return std::nullopt;
    if (router.overlaps_route(context, checked, anchor, packed.key)) return std::nullopt;
    return packed.key;
}

bool boxes_meet(const CellBox& a, const CellBox& b) {
    return a.min[0] <= b.max[0] && b.min[0] <= a.max[0] && a.min[1] <= b.max[1] && b.min[1] <= a.max[1];
}

struct Move {
    RoutingState state;
    uint64_t key = 0;
    const CellPattern* recorded = nullptr;
    double cost = 0.0;  // before the cost terms
    MoveKind kind = MoveKind::straight;
    int32_t crossings = 0;
    int64_t crossed_net = -1;
};

// Adds the cost terms at the new state and writes the candidate.
void append_move(const OpticalRouter& router, MoveCandidates& out, const Cell& anchor, const Move& move,
                 const OwnerSet& owners) {
    MoveCandidate* slot = out.append();
    if (!slot) return;
    double cost = move.cost;
    cost += router.proximity_cost(move.state.cell, move.state.orientation);
    cost += router.crossing_proximity_cost(move.state.cell, move.state.orientation);
    cost += router.history_cost(move.state.cell, move.state.orientation);
    slot->state = move.state;
    slot->pattern = move.recorded;
    slot->anchor = anchor;
    slot->cost = cost;
    slot->kind = move.kind;
    slot->crossings = move.crossings;
    slot->crossed_net = move.crossed_net;
    slot->touched_nets.assign(owners.begin(), owners.end());
    slot->key = move.key;
}

// Every step but the crossing's: the checked pattern's cells must be empty (soft mode lets other
// nets' routes through and remembers them).
void place_plain_move(OpticalRouter& router, MoveCandidates& out, const RoutingState& from, const CellPattern& checked,
                      Move move, const Cell& lo, const Cell& hi, bool strict, OwnerSet& blocking,
                      const MoveContext& context) {
    if (out.size() >= MoveCandidates::capacity) return;
    move.state.cell = from.cell + checked.exit;
    const std::optional<uint64_t> key = placeable(router, checked, from.cell, move.state, lo, hi, context);
    if (!key) return;
    move.key = *key;
    OwnerSet owners;
    TileCache own_cache;
    TileCache& cache = context.tiles ? *context.tiles : own_cache;
    for (const Cell& c : checked.cells)
        if (!router.grid.check_cell(from.cell + c, 0, strict, blocking, owners, cache)) return;
    append_move(router, out, from.cell, move, owners);
}

}  // namespace

double OpticalRouter::proximity_cost(const Cell& cell, int32_t orientation) const {
    if (proximity_weight == 0.0 || proximity_radius <= 0) return 0.0;
    return proximity_weight * double(grid.proximity_count(cell, axis_class(orientation)));
}

double OpticalRouter::crossing_proximity_cost(const Cell& cell, int32_t orientation) const {
    if (crossing_proximity_weight == 0.0 || !is_axis_aligned(orientation)) return 0.0;
    return crossing_proximity_weight * double(grid.crossing_proximity_count(cell, axis_class(orientation)));
}

double OpticalRouter::history_cost(const Cell& cell, int32_t orientation) const {
    if (history_weight == 0.0) return 0.0;
    return grid.weighted_history(cell, orientation, history_weight);
}

bool OpticalRouter::overlaps_route(const MoveContext& context, const CellPattern& pattern, const Cell& anchor,
                                   uint64_t new_key) const {
    if (pattern.cells.empty()) return false;
    const CellBox box{pattern.bounds.min + anchor, pattern.bounds.max + anchor};
    if (context.current_key != context.source_key && context.source_access &&
        context.source_access->overlaps(pattern, anchor, box))
        return true;
    if (new_key != context.target_key && context.target_access &&
        context.target_access->overlaps(pattern, anchor, box))
        return true;
    const SearchNode* record = context.current;
    if (!record && context.closed) record = find_node(*context.closed, context.current_key);
    if (!record) return false;
    // The move continues from where the current record's move ended, so that one is not tested.
    // A parent chain longer than the closed map has gone round in a loop (records overwritten
    // under costs that are not positive); such a route is refused rather than walked for ever.
    // A valid skip whose bounds miss the box passes its records as the step-by-step walk would:
    // none of them overlaps, and none is the source or its own parent.
    std::size_t walked = 0;
    for (const SearchNode* n = record->parent; n;) {
        if (n == context.source) return false;
        if (n->skip && n->skip_length > 1 && n->skip_epoch == context.epoch &&
            (!n->skip_has_cells || !boxes_meet(n->skip_bounds, box))) {
            walked += static_cast<std::size_t>(n->skip_length);
            if (context.closed && walked > context.closed->size()) return true;
            n = n->skip;
            continue;
        }
        if (footprint_overlaps(*n, pattern, anchor, box)) return true;
        if (n->parent == n) return false;
        if (context.closed && ++walked > context.closed->size()) return true;
        n = n->parent;
    }
    return false;
}

void OpticalRouter::straight_move(MoveCandidates& out, const RoutingState& from, const Cell& lo, const Cell& hi,
                                  bool strict, OwnerSet& blocking, const MoveContext& context) {
    const int32_t h = from.orientation / 45;
    if (from.orientation < 0 || h > 7) return;
    Move move;
    move.state.orientation = from.orientation;
    move.recorded = &step_patterns[h];
    move.cost = is_diagonal(from.orientation) ? step_cost * std::numbers::sqrt2 : step_cost;
    place_plain_move(*this, out, from, front_patterns[h], move, lo, hi, strict, blocking, context);
}

void OpticalRouter::bend_move(MoveCandidates& out, const RoutingState& from, int turn, const Cell& lo,
                              const Cell& hi, bool strict, OwnerSet& blocking, const MoveContext& context) {
    const int32_t h = from.orientation / 45;
    if (from.orientation < 0 || h > 7) return;
    const bool right_angle = turn == 90 || turn == -90;
    if (!right_angle && turn != 45 && turn != -45) return;
    const ComponentStamp<2>& stamp = right_angle ? bend90_stamp : bend45_stamp;
    const int t = turn > 0 ? 1 : 0;
    Move move;
    move.state.orientation = normalize_orientation(from.orientation + turn);
    move.recorded = &stamp.patterns[h][t];
    move.cost = stamp.cost;
    move.kind = right_angle ? MoveKind::bend90 : MoveKind::bend45;
    place_plain_move(*this, out, from, stamp.inflated_patterns[h][t], move, lo, hi, strict, blocking, context);
}

void OpticalRouter::crossing_move(MoveCandidates& out, const RoutingState& from, const Cell& lo, const Cell& hi,
                                  bool strict, OwnerSet& blocking, const MoveContext& context) {
    if (!is_axis_aligned(from.orientation) || out.size() >= MoveCandidates::capacity) return;
    const CrossingTraversal& traversal = crossing_traversals[from.orientation / 90];
    // The fit comes before the centre probe, which may already add to `blocking`.
    if (!traversal.cells.empty())
        for (int axis = 0; axis < 2; ++axis)
            if (traversal.bounds.min[axis] + from.cell[axis] < lo[axis] ||
                traversal.bounds.max[axis] + from.cell[axis] > hi[axis])
                return;

    TileCache cache;
    const Cell center = from.cell + traversal.center_offset;
    int64_t crossed_net = 0;
    {
        OwnerSet probe;
        if (!grid.check_cell(center, traversal.crossed_mask, strict, blocking, probe, cache)) return;
        OwnerSet crossed;
        grid.collect_owners(center, static_cast<OccupancySlot>(traversal.crossed_slot), crossed);
        if (crossed.size() != 1) return;
        crossed_net = static_cast<int64_t>(*crossed.begin());
    }

    Move move;
    move.state = RoutingState{from.cell + traversal.exit, from.orientation};
    // The traversal as a cell pattern for the self-overlap test; made only for the rare state
    // beside a single other route, so ordinary expansions allocate nothing here.
    CellPattern checked{traversal.exit, traversal.bounds, traversal.cells};
    const std::optional<uint64_t> key = placeable(*this, checked, from.cell, move.state, lo, hi, context);
    if (!key) return;
    move.key = *key;

    OwnerSet owners;
    OwnerSet crossed{uint64_t(crossed_net)};
    for (std::size_t i = 0; i < traversal.cells.size(); ++i) {
        const Cell c = from.cell + traversal.cells[i];
        if (!grid.check_cell(c, traversal.cell_masks[i], strict, blocking, owners, cache)) return;
        if (traversal.center_line[i] != 0) grid.collect_slot_owners(crossed, c, traversal.cell_masks[i]);
    }
    if (crossed.size() != 1) return;

    move.recorded = &traversal.line;
    move.cost = crossing_stamp.cost;
    move.kind = MoveKind::crossing;
    move.crossings = 1;
    move.crossed_net = crossed_net;
    append_move(*this, out, from.cell, move, owners);
}

void OpticalRouter::s_bend_move(MoveCandidates& out, const RoutingState& from, const RoutingState& target,
                                const Cell& lo, const Cell& hi, bool strict, OwnerSet& blocking,
                                const MoveContext& context) {
    if (!s_bend_provider) return;
    if (!is_axis_aligned(from.orientation) || from.orientation != target.orientation) return;
    const Cell ahead = to_orientation_frame(from.orientation, target.cell - from.cell);
    const int32_t along = ahead[0];
    const int32_t across = ahead[1];
    if (along <= 0 || across == 0) return;
    // Saturated: four bend extents may exceed the int64 range for a bend drawn absurdly large.
    const int64_t quarter = std::numeric_limits<int64_t>::max() / 4;
    const int64_t extent = std::clamp<int64_t>(bend_extent, 0, quarter);
    if (int64_t(to_cell(4 * extent)) < along) return;
    const int64_t offset = to_coordinate(across);
    if (std::llabs(offset) >= 2 * extent) return;
    const ComponentStamp<2>* stamp = s_bend_stamp(offset);
    if (!stamp) return;

    const int32_t h = from.orientation / 45;
    const int t = offset > 0 ? 1 : 0;
    const CellPattern& checked = stamp->inflated_patterns[h][t];
    const Cell reached = from.cell + checked.exit;
    const Cell step = to_orientation_frame(from.orientation, checked.exit);
    const Cell rest = to_orientation_frame(from.orientation, target.cell - reached);
    // The S bend must move forward without passing the target and bring the route closer sideways.
    if (step[0] <= 0 || step[0] > along || rest[0] < 0 || std::abs(rest[1]) >= std::abs(across)) return;

    Move move;
    move.state.orientation = from.orientation;
    move.recorded = &stamp->patterns[h][t];
    move.cost = stamp->cost;
    move.kind = MoveKind::s_bend;
    place_plain_move(*this, out, from, checked, move, lo, hi, strict, blocking, context);
}

}  // namespace tessel
