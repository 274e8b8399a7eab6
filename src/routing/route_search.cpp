// The A* route search of one net on the router's grid: endpoint checks, search bounds, the search
// loop with its iteration cap, failure diagnosis and the rebuilding of the route into states and
// placed sections.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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


// How the search loop ended.
enum class SearchOutcome { found, exhausted, interrupted };

// One call of `find_route`: what its phases hand on to each other, and the phases themselves in
// the order the call runs them.
class OpticalSearch {
public:
    OpticalSearch(OpticalRouter& router, const Port& source_route_port, const Port& target_route_port,
                int64_t crossing_limit, bool strict)
        : router_(router),
          source_route_port_(source_route_port),
          target_route_port_(target_route_port),
          crossing_limit_(crossing_limit),
          strict_(strict) {}

    OpticalRouterResult& result() { return result_; }
    OpticalRouterResult take_result() { return std::move(result_); }

    // Ends the call with `message`: the result as it stands, with the total time.
    void fail(std::string message);

    // The endpoint states from the route ports' centres and input directions; false after failing
    // when a direction is not a routing orientation, or is diagonal on a router without diagonals.
    bool snap_endpoints();
    // The inclusive cell box every move must fit: the occupied tiles and both endpoints, grown by
    // the margin. False after failing when it leaves the packed key range. Needs the endpoints.
    bool bound_search();
    // The endpoints' packed keys; false after failing when either is out of the key range.
    bool pack_endpoint_keys();
    // The cells joining each net port to its endpoint state: other routes on them block (strict)
    // or are overlapped (soft), and the route itself may touch them only at that end. False after
    // failing when another net's route blocks them. Needs the endpoint states.
    bool check_endpoint_access(const Port& source_port, const Port& target_port, const SBendFactory& factory);
    // The open list and closed map holding the source alone. Needs the endpoint keys.
    void seed();
    // Pops and expands until the target comes out, the list runs dry or the cap is reached;
    // `result().iterations` is the entries taken out. Interrupted: the result has failed.
    SearchOutcome run_loop(const std::function<void(int)>* progress);
    // Timing and the record count once the loop has ended.
    void finish_search();
    // The "No path found" message of an exhausted search, with the obstruction diagnosis, and the
    // net lists it leaves behind.
    std::string diagnose_failure();
    // The key path back from the target, as states and placed sections; false after failing when
    // the records do not make a route. Needs a found target.
    bool rebuild_route();
    // The totals, net lists and S-bend port names of a rebuilt route.
    void finish_route();

private:
    // Cost estimate from a cell to the target cell.
    double estimate(const Cell& cell) const {
        return router_.step_cost * routing_heuristic(cell, target_.cell, router_.diagonal, euclidean_);
    }
    // Appends the moves from `current` that its record and the router's flags allow.
    void generate_moves(const RoutingState& current, const SearchNode& record, const MoveContext& context);
    // Prices the candidates from `record` and records those that improve on their state.
    void accept_candidates(const OpenEntry& entry, SearchNode& record);
    // The event of one step of the rebuilt route, from state `a` to state `b` reached by `node`;
    // false after failing.
    bool add_step_event(const RoutingState& a, const RoutingState& b, const SearchNode& node);

    OpticalRouter& router_;
    const Port& source_route_port_;
    const Port& target_route_port_;
    int64_t crossing_limit_;
    const bool strict_;
    OpticalRouterResult result_;
    const Clock::time_point route_start_ = Clock::now();
    Clock::time_point search_start_{};
    Clock::time_point reconstruct_start_{};
    RoutingState source_{};
    RoutingState target_{};
    SearchBounds bounds_{};
    uint64_t source_key_ = 0;
    uint64_t target_key_ = 0;
    OwnerSet blocking_;
    OwnerSet violating_;
    std::optional<CellKeySet> source_access_;
    std::optional<CellKeySet> target_access_;
    bool euclidean_ = false;
    ClosedMap closed_;
    OpenList open_;
    const SearchNode* source_record_ = nullptr;
    // Moves on whenever a record with children is overwritten; skips made before then are not used.
    uint64_t epoch_ = 1;
    bool may_cross_ = false;
    int32_t crossing_run_ = 0;  // straight run a crossing move needs behind it
    MoveCandidates candidates_;
    TileCache tiles_;
    std::vector<uint64_t> keys_;  // the rebuilt key path, source first
};

void OpticalSearch::fail(std::string message) {
    result_.failure_message = std::move(message);
    result_.route_time_us = elapsed_us(route_start_);
}

bool OpticalSearch::snap_endpoints() {
    source_ = RoutingState{router_.to_cells(source_route_port_.center), 0};
    const SnappedOrientation source_snap = snap_orientation(source_route_port_.input_direction + 180.0);
    source_.orientation = source_snap.orientation;
    if (!source_snap.exact) {
        fail("Source port input direction does not match any accepted routing orientation.");
        return false;
    }
    if (!router_.diagonal && is_diagonal(source_.orientation)) {
        fail("Source port input direction is diagonal, but diagonal routing is disabled.");
        return false;
    }

    target_ = RoutingState{router_.to_cells(target_route_port_.center), 0};
    const SnappedOrientation target_snap = snap_orientation(target_route_port_.input_direction);
    target_.orientation = target_snap.orientation;
    if (!target_snap.exact) {
        fail("Target port input direction does not match any accepted routing orientation.");
        return false;
    }
    if (!router_.diagonal && is_diagonal(target_.orientation)) {
        fail("Target port input direction is diagonal, but diagonal routing is disabled.");
        return false;
    }
    return true;
}

bool OpticalSearch::bound_search() {
    // In 64-bit arithmetic so that no sum wraps before the range check.
    const CellBox occupied = router_.grid.occupied_bounds();
    int64_t margin;
    if (router_.search_margin >= 0) {
        margin = router_.to_cell(router_.search_margin);
    } else {
        const int64_t dx = std::llabs(int64_t(target_.cell[0]) - source_.cell[0]);
        const int64_t dy = std::llabs(int64_t(target_.cell[1]) - source_.cell[1]);
        margin = 4 * int64_t(std::max(router_.bend90_stamp.size[0], router_.bend90_stamp.size[1])) +
                 std::max(dx, dy) / 2;
    }
    int64_t lo64[2], hi64[2];
    for (int axis = 0; axis < 2; ++axis) {
        lo64[axis] = int64_t(std::min({occupied.min[axis], source_.cell[axis], target_.cell[axis]})) - margin;
        hi64[axis] = int64_t(std::max({occupied.max[axis], source_.cell[axis], target_.cell[axis]})) + margin;
    }
    for (int64_t v : {lo64[0], lo64[1], hi64[0], hi64[1]}) {
        if (!within_state_range(v)) {
            fail("Routing search bounds exceed packed routing-state key range.");
            return false;
        }
    }
    bounds_.lo = Cell{{int32_t(lo64[0]), int32_t(lo64[1])}};
    bounds_.hi = Cell{{int32_t(hi64[0]), int32_t(hi64[1])}};
    return true;
}

bool OpticalSearch::pack_endpoint_keys() {
    const PackedStateKey source_packed = pack_state_key(source_);
    const PackedStateKey target_packed = pack_state_key(target_);
    if (!source_packed.ok || !target_packed.ok) {
        fail("Routing endpoint exceeds packed routing-state key range.");
        return false;
    }
    source_key_ = source_packed.key;
    target_key_ = target_packed.key;
    return true;
}

bool OpticalSearch::check_endpoint_access(const Port& source_port, const Port& target_port,
                                        const SBendFactory& factory) {
    std::vector<Cell> cells;

    const Port source_grid_port(router_.to_coordinates(source_.cell), double(source_.orientation), 0,
                                source_port.spec, true, !source_port.inverted);
    router_.connection_cells(source_port, source_grid_port, factory, cells);
    if (!cells.empty()) source_access_ = make_cell_key_set(cells);
    if (!router_.access_conflicts(cells, strict_, blocking_, violating_)) {
        result_.blocking_nets = sorted_net_keys(blocking_);
        fail("No path found after 0 iterations.");
        return false;
    }

    const Port target_grid_port(router_.to_coordinates(target_.cell), double(target_.orientation) + 180.0, 0,
                                target_port.spec, true, !target_port.inverted);
    router_.connection_cells(target_grid_port, target_port, factory, cells);
    if (!cells.empty()) target_access_ = make_cell_key_set(cells);
    if (!router_.access_conflicts(cells, strict_, blocking_, violating_)) {
        result_.blocking_nets = sorted_net_keys(blocking_);
        fail("No path found after 0 iterations.");
        return false;
    }
    return true;
}

void OpticalSearch::seed() {
    euclidean_ = router_.s_bends && bool(router_.s_bend_provider);
    SearchNode& source_node = closed_[source_key_];
    source_node.parent_key = source_key_;
    source_node.crossed_net = -1;
    open_.push(OpenEntry{source_key_, estimate(source_.cell), 0.0, &source_node});
    result_.queue_pushes = 1;
    result_.max_queue_size = 1;
    source_record_ = &source_node;
}

SearchOutcome OpticalSearch::run_loop(const std::function<void(int)>* progress) {
    search_start_ = Clock::now();
    may_cross_ = crossing_limit_ != 0;
    crossing_run_ = router_.crossing_stamp.port_cells[1][0] - 1;
    int64_t i = 0;
    while (router_.max_iterations > i) {
        const int64_t n = i + 1;
        if (n % 256 == 0) {
            if (progress && *progress) {
                (*progress)(static_cast<int>(n));
                tiles_ = TileCache{};  // the caller may have changed the grid
            }
            if (router_.stop_requested()) {
                result_.iterations = static_cast<int32_t>(std::min<int64_t>(i, std::numeric_limits<int32_t>::max()));
                result_.search_time_us = elapsed_us(search_start_);
                fail(interrupted_message);
                return SearchOutcome::interrupted;
            }
        }
        const OpenEntry entry = open_.pop();
        SearchNode* record = entry.node ? entry.node : find_node(closed_, entry.key);
        if (!record || entry.cost > record->cost) {
            ++result_.stale_queue_pops;
        } else if (entry.key == target_key_) {
            result_.iterations = static_cast<int32_t>(n);
            return SearchOutcome::found;
        } else {
            const RoutingState current = unpack_state_key(entry.key);
            const MoveContext context{&closed_,  source_key_, target_key_,    entry.key,
                                      record,    source_record_,
                                      source_access_ ? &*source_access_ : nullptr,
                                      target_access_ ? &*target_access_ : nullptr,
                                      epoch_,    &tiles_};
            candidates_.clear();
            generate_moves(current, *record, context);
            accept_candidates(entry, *record);
        }
        ++i;
        if (open_.empty()) break;
    }
    result_.iterations = static_cast<int32_t>(std::min<int64_t>(i, std::numeric_limits<int32_t>::max()));
    return SearchOutcome::exhausted;
}

void OpticalSearch::generate_moves(const RoutingState& current, const SearchNode& record, const MoveContext& context) {
    const Cell& lo = bounds_.lo;
    const Cell& hi = bounds_.hi;
    router_.straight_move(candidates_, current, lo, hi, strict_, blocking_, context);
    if (may_cross_ && record.straight_run >= crossing_run_ && is_axis_aligned(current.orientation))
        router_.crossing_move(candidates_, current, lo, hi, strict_, blocking_, context);
    if (is_axis_aligned(current.orientation)) {
        router_.bend_move(candidates_, current, 90, lo, hi, strict_, blocking_, context);
        router_.bend_move(candidates_, current, -90, lo, hi, strict_, blocking_, context);
    }
    if (router_.diagonal) {
        router_.bend_move(candidates_, current, 45, lo, hi, strict_, blocking_, context);
        router_.bend_move(candidates_, current, -45, lo, hi, strict_, blocking_, context);
    }
    if (router_.s_bends) router_.s_bend_move(candidates_, current, target_, lo, hi, strict_, blocking_, context);
}

void OpticalSearch::accept_candidates(const OpenEntry& entry, SearchNode& record) {
    // The records of the candidates' states are scattered over the map; asking for all of them
    // before the first is tested lets their cache misses overlap.
    for (const MoveCandidate& candidate : candidates_)
        if (candidate.pattern) closed_.prefetch(candidate.key);
    for (const MoveCandidate& candidate : candidates_) {
        if (!candidate.pattern) continue;
        const auto kind_index = static_cast<std::size_t>(candidate.kind);
        ++result_.candidate_counts[kind_index];
        const int32_t bends_90 = record.bends_90 + (candidate.kind == MoveKind::bend90 ? 1 : 0);
        const int32_t bends_45 = record.bends_45 + (candidate.kind == MoveKind::bend45 ? 1 : 0);
        const int32_t crossings = record.crossings + candidate.crossings;
        if (crossing_limit_ >= 0 && crossings > crossing_limit_) {
            ++result_.crossing_limit_candidates;
            continue;
        }
        const int32_t straight_run =
            candidate.kind == MoveKind::straight && candidate.crossings == 0 ? record.straight_run + 1 : 0;
        double g = entry.cost + candidate.cost;
        std::vector<uint64_t> touched;
        if (!strict_) {
            touched = record.touched_nets;
            // Overlapping a new net is priced far above staying on one already overlapped.
            for (uint64_t net : candidate.touched_nets)
                g += router_.crossing_stamp.cost * (insert_sorted_unique(touched, net) ? 10.0 : 0.1);
        }
        SearchNode* existing = find_node(closed_, candidate.key);
        if (existing && !improves(*existing, g, crossings, bends_90, bends_45)) {
            ++result_.dominated_candidates;
            continue;
        }
        if (existing && existing->has_children) ++epoch_;
        SearchNode& node = existing ? *existing : closed_[candidate.key];
        node.parent_key = entry.key;
        node.parent = &record;
        node.move_cells = candidate.pattern;
        node.move_anchor = candidate.anchor;
        link_skip(node, source_record_, epoch_);
        record.has_children = true;
        node.kind = candidate.kind;
        node.cost = g;
        node.bends_90 = bends_90;
        node.bends_45 = bends_45;
        node.crossings = crossings;
        node.straight_run = straight_run;
        node.move_crossings = candidate.crossings;
        node.crossed_net = candidate.crossed_net;
        node.touched_nets = std::move(touched);
        ++result_.accepted_counts[kind_index];
        open_.push(OpenEntry{candidate.key, g + estimate(candidate.state.cell), g, &node});
        ++result_.queue_pushes;
        result_.max_queue_size = std::max<int64_t>(result_.max_queue_size, int64_t(open_.size()));
    }
}

void OpticalSearch::finish_search() {
    result_.search_time_us = elapsed_us(search_start_);
    result_.graph_nodes = static_cast<int64_t>(closed_.size());
}

std::string OpticalSearch::diagnose_failure() {
    std::string message = "No path found after " + std::to_string(result_.iterations) + " iterations.";
    const bool s = router_.endpoint_obstructed(router_.front_patterns, source_, true);
    const bool t = router_.endpoint_obstructed(router_.front_patterns, target_, false);
    if (s || t) {
        if (s && t)
            message += " The source and target ports near " + user_point(source_route_port_.center) + " and " +
                       user_point(target_route_port_.center) + " appear to be inside or too close to an obstacle.";
        else
            message += std::string(" The ") + (s ? "source" : "target") + " port near " +
                       user_point(s ? source_route_port_.center : target_route_port_.center) +
                       " appears to be inside or too close to an obstacle.";
        message +=
            " Check endpoint placement, set 'collision_layers' to only the layers intended to block routing, or "
            "set 'include_port_references_as_obstacles' to false.";
    }
    result_.blocking_nets = sorted_net_keys(blocking_);
    result_.violating_nets = sorted_net_keys(violating_);
    return message;
}

bool OpticalSearch::rebuild_route() {
    reconstruct_start_ = Clock::now();

    keys_.assign(1, target_key_);
    while (keys_.back() != source_key_) {
        const SearchNode* node = find_node(closed_, keys_.back());
        // A parent chain longer than the map would be a loop.
        if (!node || keys_.size() > closed_.size()) {
            fail("Parent map reconstruction failed.");
            return false;
        }
        keys_.push_back(node->parent_key);
    }
    std::reverse(keys_.begin(), keys_.end());
    result_.states.reserve(keys_.size());
    for (uint64_t key : keys_) result_.states.push_back(unpack_state_key(key));

    result_.events.push_back(endpoint_event(router_, result_.states.front()));
    for (std::size_t j = 1; j < result_.states.size(); ++j) {
        const SearchNode* node = find_node(closed_, keys_[j]);
        if (!node) {
            fail("Parent map reconstruction failed.");
            return false;
        }
        if (!add_step_event(result_.states[j - 1], result_.states[j], *node)) return false;
    }
    result_.events.push_back(endpoint_event(router_, result_.states.back()));
    return true;
}

bool OpticalSearch::add_step_event(const RoutingState& a, const RoutingState& b, const SearchNode& node) {
    const Cell d = b.cell - a.cell;
    const Vector2i pa = router_.to_coordinates(a.cell);
    const Vector2i pb = router_.to_coordinates(b.cell);
    if (node.move_crossings > 0) {
        CopyMemo memo;
        std::shared_ptr<Reference> reference = router_.crossing_stamp.reference.copy(false, false, memo);
        if (!reference) {
            fail("Route reconstruction found an invalid crossing move.");
            return false;
        }
        reference->origin += Vector2i{{(pa[0] + pb[0]) / 2, (pa[1] + pb[1]) / 2}};
        result_.events.push_back(PathEvent{std::move(reference), PathEventKind::crossing, node.crossed_net});
        return true;
    }
    switch (node.kind) {
        case MoveKind::straight:
            if (!points_along(a.orientation, d)) {
                fail("Route reconstruction found an invalid straight move.");
                return false;
            }
            break;
        case MoveKind::long_straight:
            if (!points_along(a.orientation, d)) {
                fail("Route reconstruction found an invalid long-straight move.");
                return false;
            }
            break;
        case MoveKind::bend90:
            result_.events.push_back(PathEvent{
                router_.make_bend_reference(router_.bend90_stamp.reference, a.orientation, b.orientation, pa, pb, true),
                PathEventKind::bend90, -1});
            break;
        case MoveKind::bend45:
            result_.events.push_back(PathEvent{router_.make_bend_reference(router_.bend45_stamp.reference,
                                                                           a.orientation, b.orientation, pa, pb,
                                                                           false),
                                               PathEventKind::bend45, -1});
            break;
        case MoveKind::crossing:
            fail("Route reconstruction found an invalid crossing move.");
            return false;
        case MoveKind::s_bend: {
            const int64_t offset = router_.to_coordinate(to_orientation_frame(a.orientation, d)[1]);
            ComponentStamp<2> stamp;
            if (!router_.copy_s_bend_stamp(offset, stamp)) {
                fail("Unable to create S bend between " + user_point(pa) + " and " + user_point(pb) +
                     " oriented at " + std::to_string(a.orientation) + "°.");
                return false;
            }
            result_.events.push_back(PathEvent{router_.make_section_reference(stamp.reference, a.orientation, pa, pb),
                                               PathEventKind::s_bend, -1});
            break;
        }
    }
    return true;
}

void OpticalSearch::finish_route() {
    const SearchNode& last = closed_.at(target_key_);
    result_.num_bends_90 = last.bends_90;
    result_.num_bends_45 = last.bends_45;
    result_.total_cost = last.cost;
    result_.num_crossings = last.crossings;
    result_.failure_message.clear();
    result_.success = true;
    result_.reconstruct_time_us = elapsed_us(reconstruct_start_);

    result_.blocking_nets.clear();
    result_.violating_nets = last.touched_nets;
    for (uint64_t net : violating_)
        if (std::find(result_.violating_nets.begin(), result_.violating_nets.end(), net) ==
            result_.violating_nets.end())
            result_.violating_nets.push_back(net);
    std::sort(result_.violating_nets.begin(), result_.violating_nets.end());

    // Makes the S-bend port names known once any route is found, when there is a provider.
    if (router_.port_names[4].empty()) {
        ComponentStamp<2> discarded;
        router_.copy_s_bend_stamp(2 * router_.grid_size, discarded);
    }
    result_.route_time_us = elapsed_us(route_start_);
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
    // Without a crossing component no crossing can be placed, whatever the caller allows.
    if (crossing_limit != 0 && crossing_stamp.size == Cell{{0, 0}}) crossing_limit = 0;
    OpticalSearch search(*this, source_route_port, target_route_port, crossing_limit, strict);
    const Clock::time_point setup_start = Clock::now();
    if (stopped) {
        search.fail(interrupted_message);
        return search.take_result();
    }

    if (!search.snap_endpoints() || !search.bound_search() || !search.pack_endpoint_keys() ||
        !search.check_endpoint_access(source_port, target_port, factory))
        return search.take_result();
    search.seed();
    search.result().setup_time_us = elapsed_us(setup_start);

    const SearchOutcome outcome = search.run_loop(progress);
    if (outcome == SearchOutcome::interrupted) return search.take_result();
    search.finish_search();
    if (outcome == SearchOutcome::exhausted) {
        search.fail(search.diagnose_failure());
        return search.take_result();
    }

    if (search.rebuild_route()) search.finish_route();
    return search.take_result();
}

}  // namespace tessel
