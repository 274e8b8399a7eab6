// The batch router of one auto-routing call: the validated nets with their per-end bookkeeping,
// the settings every net shares, the net order, and the endpoint access regions that keep the
// ends of waiting nets clear in the router's occupancy grid.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/vector.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "routing/batch_router_progress.hpp"
#include "routing/router_result.hpp"
#include "routing/routing_conflicts.hpp"
#include "routing/routing_grid.hpp"
#include "routing/section_factories.hpp"

namespace tessel {

struct BatchRouterResult;
struct ErrorHandler;
class OpticalRouter;

// Called with the iteration number from inside long searches.
using SearchProgress = std::function<void(int)>;

// One net. Paired fields are indexed by end: 0 the source, 1 the target. Every field past
// `route_ports` stays zero or empty until port congestion avoidance fills it. Moved, not copied,
// when the net list grows or is sorted.
struct BatchRouterNet {
    uint64_t key = 0;  // position among the accepted nets; names the net's material in the grid
    std::array<ReferencePort, 2> ends;
    std::array<Port, 2> ports;        // as the ends resolved; never changed afterwards
    std::array<Port, 2> route_ports;  // where the search starts and ends
    std::array<Box<int64_t, 2>, 2> instance_boxes{};
    std::array<Box<int64_t, 2>, 2> access_rects{};  // {x0, y0} .. {x1, y1} in front of the route port
    std::array<Box<int64_t, 2>, 2> saved_access_rects{};
    std::array<CellBox, 2> access_cell_boxes{};  // inclusive
    std::array<CellBox, 2> saved_access_cell_boxes{};
    std::array<std::vector<Cell>, 2> access_cells{};  // join the resolved port to the route port
    std::array<int64_t, 2> access_cell_counts{};
    std::array<int64_t, 2> saved_access_cell_counts{};
    std::string message{};  // why the net cannot be routed; empty while it can
};

// Belongs to one call on one thread. Calling order: construct, `add_net` per net, `order_nets`,
// then routing. Every failure goes to the caller's error handler, first error kept.
class BatchRouter {
public:
    // The settings arrive checked: `max_reroute_rounds` >= 0, `reroute_history_cost` >= 0.
    BatchRouter(OpticalRouter* router, int64_t crossing_limit, int32_t max_reroute_rounds,
                double reroute_history_cost, SBendFactory s_bend_factory, BatchRouterProgressCallback progress);

    // --- nets (batch_router_nets.cpp) ----------------------------------------------------------
    // Validates, resolves and appends one net; a rejected net changes nothing here.
    void add_net(const ReferencePort& source, const ReferencePort& target, ErrorHandler& errors);
    // Rebuilds `net_index` from the current order, the first position of a key winning.
    void reindex_nets();

    // --- net ordering (net_ordering.cpp) -------------------------------------------------------
    // Input order (by key), or with `net_reorder` grouped by target device side, shortest group
    // first; rebuilds `net_index`. Reports nothing.
    void order_nets(bool net_reorder);

    OpticalRouter* router;  // not owned; outlives the batch router
    int64_t crossing_limit;  // 0 no crossings, negative unlimited
    int32_t max_reroute_rounds;
    double reroute_history_cost;
    SBendFactory s_bend_factory;
    BatchRouterProgressCallback progress;  // empty: no progress display
    std::vector<BatchRouterNet> nets;  // in routing order
    // Net key to position in `nets`; valid from `reindex_nets` until the next accepted `add_net`.
    std::unordered_map<uint64_t, uint64_t> net_index;
    uint64_t next_key = 0;
    bool ports_adjusted = false;

    // --- port congestion (port_congestion.cpp) -------------------------------------------------
    // Spreads the ports of every endpoint instance side apart and moves them out past the
    // instance, making the moved ports the nets' route ports and filling the access fields. Runs
    // once per net list (`ports_adjusted`); true when the adjustment is in place, false after an
    // error in `errors`. Ports that would shift sideways by more than twice the bend extent give
    // their net a message instead of an error. Instances are visited in order of first appearance
    // in the nets, so the messages are the same on every run.
    bool avoid_port_congestion(ErrorHandler& errors);

    // --- routing pass (routing_pass.cpp) -------------------------------------------------------
    // The batch run state is one entry per net position: the latest result, and the bytes
    // `has_result`, `committed` (route entered in the grid), `access_reserved` and `displaced`
    // (moved once by crossing resolution, never a candidate again). Every operation leaves the
    // grid consistent with the bytes.
    //
    // Calls `progress` with {round, routed, total, max(total − routed, 0), finished}; nothing
    // when there is no callback.
    void report_progress(int32_t round, int32_t routed, int32_t total, bool finished) const;
    // Routes the listed nets one after the other, committing each route before the next search;
    // unknown keys only count as handled. Stops, leaving the nets after it without a result, once
    // the router's `interrupted` has answered true. `more_rounds`: a rip-up round may follow, so failed
    // searches are diagnosed for the nets in their way; `round` is the pass shown in reports.
    void route_keys(const std::vector<uint64_t>& keys, std::vector<OpticalRouterResult>& results,
                    std::vector<uint8_t>& has_result, std::vector<uint8_t>& committed,
                    std::vector<uint8_t>& access_reserved, std::vector<uint8_t>& displaced, bool more_rounds,
                    int32_t round);
    // One net's search with its own access regions lifted: the route with the batch's crossing
    // limit, replaced by a crossing-free one that costs no more. A failed crossing-free retry goes
    // to `crossing_free` when given. Commits nothing; a failed net gets its access back.
    OpticalRouterResult route_net(const BatchRouterNet& net, uint8_t& access_reserved, bool more_rounds,
                                  OpticalRouterResult* crossing_free, const SearchProgress& search_progress);
    // Tries to clear the way for net `position`'s crossing-free route by rerouting one of the nets
    // its crossing route crosses; accepted when the two new routes cost no more than before. True
    // when it has stored both nets' results; otherwise every net is as it was.
    bool resolve_crossing(uint64_t position, const OpticalRouterResult& crossing,
                          const OpticalRouterResult& crossing_free, std::vector<OpticalRouterResult>& results,
                          std::vector<uint8_t>& has_result, std::vector<uint8_t>& committed,
                          std::vector<uint8_t>& access_reserved, std::vector<uint8_t>& displaced,
                          const SearchProgress& search_progress);
    // Enters (`add`) or withdraws the result's route and its endpoint connections under its key.
    void mark_result(const OpticalRouterResult& result, bool add);

    // --- routing conflicts (routing_conflicts.cpp) ---------------------------------------------
    // Committed nets other than `net` in its target access region widened across by the
    // crossing's clearance, nearest first (along, across, more cells, key).
    static std::vector<AccessBlocker> find_access_blockers(const BatchRouterNet& net, const OpticalRouter& router,
                                                           const KeyPositions& net_index,
                                                           const std::vector<uint8_t>& committed);
    // The keys of committed nets, once each, ascending.
    static std::vector<uint64_t> committed_keys(const std::vector<uint64_t>& keys, const KeyPositions& net_index,
                                                const std::vector<uint8_t>& committed);
    // The failed nets of the pass in key order, their conflicts, and the conflict edges.
    RoundConflicts collect_conflicts(const std::vector<uint64_t>& key_order,
                                     const std::vector<OpticalRouterResult>& results,
                                     const std::vector<uint8_t>& has_result,
                                     const std::vector<uint8_t>& committed) const;

    // --- routing rounds (batch_routing_rounds.cpp) ---------------------------------------------
    // Routes every net: port congestion avoidance, escape corridors, access reservations, the
    // initial pass and up to `max_reroute_rounds` rip-up rounds. One result per net by ascending
    // key with totals and phase timings; failures are results, nothing is reported or thrown.
    // Committed routes stay in the grid; reservations are released and the router's history
    // weight is as on entry. A run the router's `interrupted` stopped ends after the net in hand,
    // with the nets not reached reported as not routed.
    BatchRouterResult route_all();
};

// The port that one repetition element of the reference places for the named port; nothing,
// after an error, for a null reference, an unknown name or an index past the lattice.
std::optional<Port> resolve_reference_port(const ReferencePort& end, ErrorHandler& errors);

// Sorts the nets into groups ending at one side of one device element, the group with the
// shortest net first, each group's nets by distance from the group's mean source point. The
// grouping step of `order_nets`; the order is total, so the starting order does not matter.
void sort_nets_by_target_group(std::vector<BatchRouterNet>& nets);

// --- endpoint access regions (endpoint_access.cpp) ---------------------------------------------
// The one-net operations do not test `flag`; callers do, so that no net adds its counts twice.
// `flag` is the net's byte of the batch run's access-reserved vector.

// Cell boxes and cell counts of both ends from their access rectangles.
void refresh_access_cells(BatchRouterNet& net, const OpticalRouter& router);
// Rectangles, cell boxes and counts of every net back to the saved copies; the grid is untouched.
void reset_access_regions(std::vector<BatchRouterNet>& nets);
// Target rectangle := its saved copy lengthened outward by `length` (database units); nothing for
// length <= 0. The cell box is left for `refresh_access_cells`.
void extend_target_access(BatchRouterNet& net, int64_t length);
// Obstacle counts on both cell boxes and the access cells under the net's key; sum of the counts.
int64_t reserve_net_access(OpticalRouter& router, const BatchRouterNet& net, uint8_t& flag);
// The exact inverse of `reserve_net_access`, with the cell boxes current at release time.
int64_t release_net_access(OpticalRouter& router, const BatchRouterNet& net, uint8_t& flag);
// Every net not yet reserved and without a message, in list order.
void reserve_all_access(OpticalRouter& router, const std::vector<BatchRouterNet>& nets, std::vector<uint8_t>& flags);
// The listed nets by key; unknown keys, reserved nets and nets with a message are skipped.
void reserve_access_of(OpticalRouter& router, const std::vector<BatchRouterNet>& nets,
                       const std::vector<uint64_t>& keys, const std::unordered_map<uint64_t, uint64_t>& net_index,
                       std::vector<uint8_t>& flags);
void release_all_access(OpticalRouter& router, const std::vector<BatchRouterNet>& nets, std::vector<uint8_t>& flags);
void release_access_of(OpticalRouter& router, const std::vector<BatchRouterNet>& nets,
                       const std::vector<uint64_t>& keys, const std::unordered_map<uint64_t, uint64_t>& net_index,
                       std::vector<uint8_t>& flags);
// The corridor (database units) that leads out of one end's instance box along its outward
// direction, a strip 2 × collision_offset wide; the port's point for a diagonal end.
Box<int64_t, 2> escape_corridor(const BatchRouterNet& net, int end, int64_t collision_offset);
// Sets the obstacle count of every cell of every routable net's two corridors to 0.
void clear_escape_corridors(OpticalRouter& router, const std::vector<BatchRouterNet>& nets);

}  // namespace tessel
