// The A* route search of one net on the router's grid: endpoint checks, search bounds, the search
// loop with its iteration cap, failure diagnosis and the rebuilding of the route into states and
// placed sections.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>

#include "core/copy_memo.hpp"
#include "core/vector_text.hpp"
#include "layout/port.hpp"
#include "layout/reference.hpp"
#include "routing/optical_router.hpp"
#include "routing/router_result.hpp"
#include "routing/search_records.hpp"

namespace tessel {

namespace {

using Clock = std::chrono::steady_clock;

int64_t elapsed_us(Clock::time_point start) {
    return duration_us(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

std::string user_point(const Vector2i& p) {
    std::ostringstream text;
    text << user_units(p);
    return text.str();
}

// Where a route ends, as a reference to no component placed at the state.
PathEvent endpoint_event(const OpticalRouter& router, const RoutingState& state) {
    auto reference = std::make_shared<Reference>();
    reference->origin = router.to_coordinates(state.cell);
    reference->rotation = state.orientation;
    return PathEvent{std::move(reference), PathEventKind::endpoint, 0};
}

bool within_state_range(int64_t v) { return v >= min_state_coordinate && v <= max_state_coordinate; }

// Whether a candidate reaching a state improves on the state's record: lower cost, then fewer
// crossings, fewer bends, fewer right-angle bends, fewer 45-degree bends. NaN never improves.
bool improves(const SearchNode& record, double cost, int32_t crossings, int32_t bends_90, int32_t bends_45) {
    if (record.cost != cost) return record.cost > cost;
    if (crossings != record.crossings) return crossings < record.crossings;
    const int64_t bends = int64_t(bends_90) + bends_45;
    const int64_t record_bends = int64_t(record.bends_90) + record.bends_45;
    if (bends != record_bends) return bends < record_bends;
    if (bends_90 != record.bends_90) return bends_90 < record.bends_90;
    return bends_45 < record.bends_45;
}

}  // namespace

bool OpticalRouter::access_conflicts(const std::vector<Cell>& cells, bool strict, OwnerSet& blocking,
                                     OwnerSet& violating) const {
    OwnerSet owners;
    for (const Cell& cell : cells) {
        owners.clear();
        grid.collect_cell_owners(cell, owners);
        for (uint64_t owner : owners) {
            for (int32_t s = 0; s < slot_count; ++s) {
                const auto slot = static_cast<OccupancySlot>(s);
                const uint64_t uses = grid.owner_count(cell, slot, owner);
                // Uses beyond the owner's own reservations are its route passing through.
                if (uses > 0 && grid.reserved_count(cell, slot, owner) < uses) {
                    violating.insert(owner);
                    if (strict) blocking.insert(owner);
                    break;
                }
            }
        }
    }
    return strict ? blocking.empty() : true;
}

bool OpticalRouter::endpoint_obstructed(const std::array<CellPattern, 8>& front, const RoutingState& state,
                                        bool source) const {
    const int32_t h = state.orientation / 45;
    if (state.orientation < 0 || h > 7) return false;
    const CellPattern& pattern = front[h];
    if (pattern.cells.empty()) return false;
    const Cell u = orientation_step(state.orientation);
    const Cell first = state.cell - u;
    const Cell second = source ? state.cell : state.cell - u - u;
    for (const Cell& anchor : {first, second})
        for (const Cell& c : pattern.cells)
            if (grid.cell_state(anchor + c).obstacle) return true;
    return false;
}

OpticalRouterResult OpticalRouter::find_route(const Port& source_route_port, const Port& target_route_port,
                                              const Port& source_port, const Port& target_port,
                                              const SBendFactory& factory, int64_t crossing_limit, bool strict,
                                              const std::function<void(int)>* progress) {
    OpticalRouterResult result;
    const Clock::time_point route_start = Clock::now();
    const Clock::time_point setup_start = Clock::now();
    auto fail = [&](std::string message) {
        result.failure_message = std::move(message);
        result.route_time_us = elapsed_us(route_start);
        return result;
    };

    if (stopped) return fail(interrupted_message);

    // Without a crossing component no crossing can be placed, whatever the caller allows.
    if (crossing_limit != 0 && crossing_stamp.size == Cell{{0, 0}}) crossing_limit = 0;

    RoutingState source{to_cells(source_route_port.center), 0};
    const SnappedOrientation source_snap = snap_orientation(source_route_port.input_direction + 180.0);
    source.orientation = source_snap.orientation;
    if (!source_snap.exact) return fail("Source port input direction does not match any accepted routing orientation.");
    if (!diagonal && is_diagonal(source.orientation))
        return fail("Source port input direction is diagonal, but diagonal routing is disabled.");

    RoutingState target{to_cells(target_route_port.center), 0};
    const SnappedOrientation target_snap = snap_orientation(target_route_port.input_direction);
    target.orientation = target_snap.orientation;
    if (!target_snap.exact) return fail("Target port input direction does not match any accepted routing orientation.");
    if (!diagonal && is_diagonal(target.orientation))
        return fail("Target port input direction is diagonal, but diagonal routing is disabled.");

    // Search bounds, in 64-bit arithmetic so that no sum wraps before the range check.
    const CellBox occupied = grid.occupied_bounds();
    int64_t margin;
    if (search_margin >= 0) {
        margin = to_cell(search_margin);
    } else {
        const int64_t dx = std::llabs(int64_t(target.cell[0]) - source.cell[0]);
        const int64_t dy = std::llabs(int64_t(target.cell[1]) - source.cell[1]);
        margin = 4 * int64_t(std::max(bend90_stamp.size[0], bend90_stamp.size[1])) + std::max(dx, dy) / 2;
    }
    int64_t lo64[2], hi64[2];
    for (int axis = 0; axis < 2; ++axis) {
        lo64[axis] = int64_t(std::min({occupied.min[axis], source.cell[axis], target.cell[axis]})) - margin;
        hi64[axis] = int64_t(std::max({occupied.max[axis], source.cell[axis], target.cell[axis]})) + margin;
    }
    for (int64_t v : {lo64[0], lo64[1], hi64[0], hi64[1]})
        if (!within_state_range(v)) return fail("Routing search bounds exceed packed routing-state key range.");
    const Cell lo{{int32_t(lo64[0]), int32_t(lo64[1])}};
    const Cell hi{{int32_t(hi64[0]), int32_t(hi64[1])}};

    const PackedStateKey source_packed = pack_state_key(source);
    const PackedStateKey target_packed = pack_state_key(target);
    if (!source_packed.ok || !target_packed.ok)
        return fail("Routing endpoint exceeds packed routing-state key range.");
    const uint64_t source_key = source_packed.key;
    const uint64_t target_key = target_packed.key;

    OwnerSet blocking;
    OwnerSet violating;
    std::vector<Cell> cells;

    // The cells joining each port to its grid state: other routes on them block (strict) or are
    // overlapped (soft), and the route itself may touch them only at that end.
    std::optional<CellKeySet> source_access;
    const Port source_grid_port(to_coordinates(source.cell), double(source.orientation), 0, source_port.spec, true,
                                !source_port.inverted);
    connection_cells(source_port, source_grid_port, factory, cells);
    if (!cells.empty()) source_access = make_cell_key_set(cells);
    if (!access_conflicts(cells, strict, blocking, violating)) {
        result.blocking_nets = sorted_net_keys(blocking);
        return fail("No path found after 0 iterations.");
    }

    std::optional<CellKeySet> target_access;
    const Port target_grid_port(to_coordinates(target.cell), double(target.orientation) + 180.0, 0,
                                target_port.spec, true, !target_port.inverted);
    connection_cells(target_grid_port, target_port, factory, cells);
    if (!cells.empty()) target_access = make_cell_key_set(cells);
    if (!access_conflicts(cells, strict, blocking, violating)) {
        result.blocking_nets = sorted_net_keys(blocking);
        return fail("No path found after 0 iterations.");
    }

    const bool euclidean = s_bends && bool(s_bend_provider);
    auto estimate = [&](const Cell& cell) { return step_cost * routing_heuristic(cell, target.cell, diagonal, euclidean); };

    ClosedMap closed;
    SearchNode& source_node = closed[source_key];
    source_node.parent_key = source_key;
    source_node.crossed_net = -1;
    OpenList open;
    open.push(OpenEntry{source_key, estimate(source.cell), 0.0, &source_node});
    result.queue_pushes = 1;
    result.max_queue_size = 1;
    const SearchNode* source_record = &source_node;
    // Moves on whenever a record with children is overwritten; skips made before then are not used.
    uint64_t epoch = 1;
    result.setup_time_us = elapsed_us(setup_start);
    const Clock::time_point search_start = Clock::now();

    const bool may_cross_at_all = crossing_limit != 0;
    const int32_t crossing_run = crossing_stamp.port_cells[1][0] - 1;
    MoveCandidates candidates;
    TileCache tiles;
    int64_t i = 0;
    bool found = false;
    int32_t taken = 0;
    while (max_iterations > i) {
        const int64_t n = i + 1;
        if (n % 256 == 0) {
            if (progress && *progress) {
                (*progress)(static_cast<int>(n));
                tiles = TileCache{};  // the caller may have changed the grid
            }
            if (stop_requested()) {
                result.iterations = static_cast<int32_t>(std::min<int64_t>(i, std::numeric_limits<int32_t>::max()));
                result.search_time_us = elapsed_us(search_start);
                return fail(interrupted_message);
            }
        }
        const OpenEntry entry = open.pop();
        SearchNode* record = entry.node ? entry.node : find_node(closed, entry.key);
        if (!record || entry.cost > record->cost) {
            ++result.stale_queue_pops;
        } else if (entry.key == target_key) {
            taken = static_cast<int32_t>(n);
            found = true;
            break;
        } else {
            const RoutingState current = unpack_state_key(entry.key);
            const MoveContext context{&closed,   source_key, target_key,    entry.key,
                                      record,    source_record,
                                      source_access ? &*source_access : nullptr,
                                      target_access ? &*target_access : nullptr,
                                      epoch,    &tiles};
            candidates.clear();
            straight_move(candidates, current, lo, hi, strict, blocking, context);
            if (may_cross_at_all && record->straight_run >= crossing_run && is_axis_aligned(current.orientation))
                crossing_move(candidates, current, lo, hi, strict, blocking, context);
            if (is_axis_aligned(current.orientation)) {
                bend_move(candidates, current, 90, lo, hi, strict, blocking, context);
                bend_move(candidates, current, -90, lo, hi, strict, blocking, context);
            }
            if (diagonal) {
                bend_move(candidates, current, 45, lo, hi, strict, blocking, context);
                bend_move(candidates, current, -45, lo, hi, strict, blocking, context);
            }
            if (s_bends) s_bend_move(candidates, current, target, lo, hi, strict, blocking, context);

            // The records of the candidates' states are scattered over the map; asking for all of
            // them before the first is tested lets their cache misses overlap.
            for (const MoveCandidate& candidate : candidates)
                if (candidate.pattern) closed.prefetch(candidate.key);
            for (const MoveCandidate& candidate : candidates) {
                if (!candidate.pattern) continue;
                const auto kind_index = static_cast<std::size_t>(candidate.kind);
                ++result.candidate_counts[kind_index];
                const int32_t bends_90 = record->bends_90 + (candidate.kind == MoveKind::bend90 ? 1 : 0);
                const int32_t bends_45 = record->bends_45 + (candidate.kind == MoveKind::bend45 ? 1 : 0);
                const int32_t crossings = record->crossings + candidate.crossings;
                if (crossing_limit >= 0 && crossings > crossing_limit) {
                    ++result.crossing_limit_candidates;
                    continue;
                }
                const int32_t straight_run =
                    candidate.kind == MoveKind::straight && candidate.crossings == 0 ? record->straight_run + 1 : 0;
                double g = entry.cost + candidate.cost;
                std::vector<uint64_t> touched;
                if (!strict) {
                    touched = record->touched_nets;
                    // Overlapping a new net is priced far above staying on one already overlapped.
                    for (uint64_t net : candidate.touched_nets)
                        g += crossing_stamp.cost * (insert_sorted_unique(touched, net) ? 10.0 : 0.1);
                }
                SearchNode* existing = find_node(closed, candidate.key);
                if (existing && !improves(*existing, g, crossings, bends_90, bends_45)) {
                    ++result.dominated_candidates;
                    continue;
                }
                if (existing && existing->has_children) ++epoch;
                SearchNode& node = existing ? *existing : closed[candidate.key];
                node.parent_key = entry.key;
                node.parent = record;
                node.move_cells = candidate.pattern;
                node.move_anchor = candidate.anchor;
                link_skip(node, source_record, epoch);
                record->has_children = true;
                node.kind = candidate.kind;
                node.cost = g;
                node.bends_90 = bends_90;
                node.bends_45 = bends_45;
                node.crossings = crossings;
                node.straight_run = straight_run;
                node.move_crossings = candidate.crossings;
                node.crossed_net = candidate.crossed_net;
                node.touched_nets = std::move(touched);
                ++result.accepted_counts[kind_index];
                open.push(OpenEntry{candidate.key, g + estimate(candidate.state.cell), g, &node});
                ++result.queue_pushes;
                result.max_queue_size = std::max<int64_t>(result.max_queue_size, int64_t(open.size()));
            }
        }
        ++i;
        if (open.empty()) break;
    }

    result.search_time_us = elapsed_us(search_start);
    result.graph_nodes = static_cast<int64_t>(closed.size());

    if (!found) {
        result.iterations = static_cast<int32_t>(std::min<int64_t>(i, std::numeric_limits<int32_t>::max()));
        std::string message = "No path found after " + std::to_string(result.iterations) + " iterations.";
        const bool s = endpoint_obstructed(front_patterns, source, true);
        const bool t = endpoint_obstructed(front_patterns, target, false);
        if (s || t) {
            if (s && t)
                message += " The source and target ports near " + user_point(source_route_port.center) + " and " +
                           user_point(target_route_port.center) + " appear to be inside or too close to an obstacle.";
            else
                message += std::string(" The ") + (s ? "source" : "target") + " port near " +
                           user_point(s ? source_route_port.center : target_route_port.center) +
                           " appears to be inside or too close to an obstacle.";
            message +=
                " Check endpoint placement, set 'collision_layers' to only the layers intended to block routing, or "
                "set 'include_port_references_as_obstacles' to false.";
        }
        result.blocking_nets = sorted_net_keys(blocking);
        result.violating_nets = sorted_net_keys(violating);
        return fail(std::move(message));
    }

    result.iterations = taken;
    const Clock::time_point reconstruct_start = Clock::now();

    std::vector<uint64_t> keys{target_key};
    while (keys.back() != source_key) {
        const SearchNode* node = find_node(closed, keys.back());
        // A parent chain longer than the map would be a loop.
        if (!node || keys.size() > closed.size()) return fail("Parent map reconstruction failed.");
        keys.push_back(node->parent_key);
    }
    std::reverse(keys.begin(), keys.end());
    result.states.reserve(keys.size());
    for (uint64_t key : keys) result.states.push_back(unpack_state_key(key));

    result.events.push_back(endpoint_event(*this, result.states.front()));
    for (std::size_t j = 1; j < result.states.size(); ++j) {
        const RoutingState& a = result.states[j - 1];
        const RoutingState& b = result.states[j];
        const Cell d = b.cell - a.cell;
        const SearchNode* node = find_node(closed, keys[j]);
        if (!node) return fail("Parent map reconstruction failed.");
        const Vector2i pa = to_coordinates(a.cell);
        const Vector2i pb = to_coordinates(b.cell);
        if (node->move_crossings > 0) {
            CopyMemo memo;
            std::shared_ptr<Reference> reference = crossing_stamp.reference.copy(false, false, memo);
            if (!reference) return fail("Route reconstruction found an invalid crossing move.");
            reference->origin += Vector2i{{(pa[0] + pb[0]) / 2, (pa[1] + pb[1]) / 2}};
            result.events.push_back(PathEvent{std::move(reference), PathEventKind::crossing, node->crossed_net});
            continue;
        }
        switch (node->kind) {
            case MoveKind::straight:
                if (!points_along(a.orientation, d)) return fail("Route reconstruction found an invalid straight move.");
                break;
            case MoveKind::long_straight:
                if (!points_along(a.orientation, d))
                    return fail("Route reconstruction found an invalid long-straight move.");
                break;
            case MoveKind::bend90:
                result.events.push_back(PathEvent{
                    make_bend_reference(bend90_stamp.reference, a.orientation, b.orientation, pa, pb, true),
                    PathEventKind::bend90, -1});
                break;
            case MoveKind::bend45:
                result.events.push_back(PathEvent{
                    make_bend_reference(bend45_stamp.reference, a.orientation, b.orientation, pa, pb, false),
                    PathEventKind::bend45, -1});
                break;
            case MoveKind::crossing:
                return fail("Route reconstruction found an invalid crossing move.");
            case MoveKind::s_bend: {
                const int64_t offset = to_coordinate(to_orientation_frame(a.orientation, d)[1]);
                ComponentStamp<2> stamp;
                if (!copy_s_bend_stamp(offset, stamp))
                    return fail("Unable to create S bend between " + user_point(pa) + " and " + user_point(pb) +
                                " oriented at " + std::to_string(a.orientation) + "°.");
                result.events.push_back(PathEvent{make_section_reference(stamp.reference, a.orientation, pa, pb),
                                                  PathEventKind::s_bend, -1});
                break;
            }
        }
    }
    result.events.push_back(endpoint_event(*this, result.states.back()));

    const SearchNode& last = closed.at(target_key);
    result.num_bends_90 = last.bends_90;
    result.num_bends_45 = last.bends_45;
    result.total_cost = last.cost;
    result.num_crossings = last.crossings;
    result.failure_message.clear();
    result.success = true;
    result.reconstruct_time_us = elapsed_us(reconstruct_start);

    result.blocking_nets.clear();
    result.violating_nets = last.touched_nets;
    for (uint64_t net : violating)
        if (std::find(result.violating_nets.begin(), result.violating_nets.end(), net) == result.violating_nets.end())
            result.violating_nets.push_back(net);
    std::sort(result.violating_nets.begin(), result.violating_nets.end());

    // Makes the S-bend port names known once any route is found, when there is a provider.
    if (port_names[4].empty()) {
        ComponentStamp<2> discarded;
        copy_s_bend_stamp(2 * grid_size, discarded);
    }
    result.route_time_us = elapsed_us(route_start);
    return result;
}

}  // namespace tessel
