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
#include "routing/routing_grid.hpp"
#include "routing/section_factories.hpp"

namespace tessel {

struct ErrorHandler;
class OpticalRouter;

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
