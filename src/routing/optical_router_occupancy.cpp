// Entering found routes and their endpoint connections into the occupancy grid, withdrawing them,
// and raising the history counters along a route.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "layout/port.hpp"
#include "layout/reference.hpp"
#include "routing/optical_router.hpp"
#include "routing/router_result.hpp"

namespace tessel {

namespace {

int32_t sign(int32_t v) { return (v > 0) - (v < 0); }

// Results can be made by hand as well as by the search, so a state is checked before its
// orientation indexes the stamp patterns and before its cell enters cell arithmetic: within the
// key range, differences and pattern placements stay inside int32.
bool routable(const RoutingState& state) {
    const int32_t o = state.orientation;
    return o >= 0 && o < 360 && o % 45 == 0 && pack_state_key(state).ok;
}

}  // namespace

void OpticalRouter::step_cells(const RoutingState& a, const RoutingState& b, std::vector<Cell>& cells,
                               OccupancySlot& slot) {
    cells.clear();
    slot = OccupancySlot::general;
    if (!routable(a) || !routable(b)) return;
    const Cell d = b.cell - a.cell;
    const int32_t h = a.orientation / 45;

    if (a.orientation == b.orientation) {
        if (points_along(a.orientation, d)) {
            slot = static_cast<OccupancySlot>(axis_class(a.orientation));
            const int32_t n = std::max(std::abs(d[0]), std::abs(d[1]));
            // The grid keeps a tile per 64 × 64 cells a route touches; a run this long is no route.
            if (n > max_raster_cells) return;
            const Cell s{{sign(d[0]), sign(d[1])}};
            cells.reserve(std::size_t(n));
            for (int32_t k = 1; k <= n; ++k) cells.push_back(Cell{{a.cell[0] + k * s[0], a.cell[1] + k * s[1]}});
            return;
        }
        // A sideways step in a diagonal direction is nothing the search makes.
        if (!is_axis_aligned(a.orientation)) return;
        const int64_t offset = to_coordinate(to_orientation_frame(a.orientation, d)[1]);
        const ComponentStamp<2>* stamp = s_bend_stamp(offset);
        if (!stamp) return;
        translate_pattern(stamp->patterns[h][offset > 0 ? 1 : 0], a.cell, cells);
        return;
    }

    int32_t turn = b.orientation - a.orientation;
    if (turn > 180) turn -= 360;
    if (turn < -179) turn += 360;
    const ComponentStamp<2>& stamp = std::abs(turn) == 90 ? bend90_stamp : bend45_stamp;
    translate_pattern(stamp.patterns[h][turn > 0 ? 1 : 0], a.cell, cells);
}

int64_t OpticalRouter::mark_route(OccupancyGrid& occupancy, const std::vector<RoutingState>& states, bool add,
                                  uint64_t net) {
    int64_t count = 0;
    std::vector<Cell> cells;
    OccupancySlot slot = OccupancySlot::general;
    for (std::size_t i = 1; i < states.size(); ++i) {
        step_cells(states[i - 1], states[i], cells, slot);
        for (const Cell& c : cells) {
            if (add)
                occupancy.occupy(c, slot, net);
            else
                occupancy.release(c, slot, net);
        }
        count += int64_t(cells.size());
    }
    return count;
}

void OpticalRouter::add_route_history(const OpticalRouterResult& result, uint16_t amount) {
    if (amount == 0) return;
    std::vector<Cell> cells;
    OccupancySlot slot = OccupancySlot::general;
    for (std::size_t i = 1; i < result.states.size(); ++i) {
        const RoutingState& a = result.states[i - 1];
        const RoutingState& b = result.states[i];
        step_cells(a, b, cells, slot);
        // A bend's cells count under the direction the route leaves it with.
        const int32_t orientation = a.orientation == b.orientation ? a.orientation : b.orientation;
        for (const Cell& c : cells) grid.add_history(c, orientation, amount);
    }
}

int64_t OpticalRouter::mark_connection(const Port& from, const Port& to, bool add, uint64_t owner,
                                       const SBendFactory& factory) {
    std::vector<Cell> cells;
    connection_cells(from, to, factory, cells);
    const PortOffset relation = port_offset(from, to);
    const OccupancySlot slot = !relation.valid || relation.across != 0
                                   ? OccupancySlot::general
                                   : static_cast<OccupancySlot>(axis_class(relation.orientation));
    for (const Cell& c : cells) {
        if (add) {
            grid.occupy(c, slot, owner);
            grid.update_reservation(c, slot, owner, true);
        } else {
            grid.release(c, slot, owner);
            grid.update_reservation(c, slot, owner, false);
        }
    }
    return int64_t(cells.size());
}

int64_t OpticalRouter::mark_port_extensions(const OpticalRouterResult& result, bool add,
                                            const SBendFactory& factory) {
    if (result.events.size() < 2 || !result.source_port || !result.target_port) return 0;
    const PathEvent& first = result.events.front();
    const PathEvent& last = result.events.back();
    if (first.kind != PathEventKind::endpoint || last.kind != PathEventKind::endpoint || !first.reference ||
        !last.reference)
        return 0;
    const Port& source = *result.source_port;
    const Port& target = *result.target_port;
    // The connections are handed to the S-bend factory with these specifications.
    if (!source.spec || !target.spec) return 0;

    // The grid poses as ports facing the net's ports: the route leaves the first pose in the
    // direction of its reference and enters the last one against it.
    const Port start(first.reference->origin, first.reference->rotation, 0, source.spec, true, !source.inverted);
    const int64_t leaving = mark_connection(source, start, add, result.net_key, factory);
    const Port end(last.reference->origin, last.reference->rotation + 180.0, 0, target.spec, true, !target.inverted);
    const int64_t entering = mark_connection(end, target, add, result.net_key, factory);
    return leaving + entering;
}

}  // namespace tessel
