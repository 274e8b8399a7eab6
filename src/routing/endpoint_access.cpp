// Endpoint access regions of the batch router's nets: the cells in front of each end that waiting
// nets keep reserved in the occupancy grid, and the escape corridors cleared before routing.
#include <algorithm>

#include "core/saturating.hpp"
#include "routing/batch_router.hpp"
#include "routing/optical_router.hpp"

namespace tessel {

namespace {

// 180 degrees plus the route port's input direction, snapped to a multiple of 45 in [0, 360).
int32_t outward_direction(const BatchRouterNet& net, int end) {
    return snap_orientation(net.route_ports[end].input_direction + 180.0).orientation;
}

// Both corners of a box belong to it, hence the + 1: x from 3 to 5 is 3 cells wide. The
// subtraction is done in 64 bits because the span of two int32 coordinates can exceed int32. An
// inverted box counts as 0.
int64_t cell_count(const CellBox& box) {
    const int64_t w = int64_t(box.max[0]) - box.min[0] + 1;
    const int64_t h = int64_t(box.max[1]) - box.min[1] + 1;
    return w >= 1 && h >= 1 ? w * h : 0;
}

}  // namespace

// Reservations use the cell boxes and not the rectangles, so a changed access_rects has no effect
// on the grid until this has run. The separate access_cells lists are left as they are.
void refresh_access_cells(BatchRouterNet& net, const OpticalRouter& router) {
    for (int end = 0; end < 2; ++end) {
        net.access_cell_boxes[end] = router.to_cell_box(net.access_rects[end]);
        net.access_cell_counts[end] = cell_count(net.access_cell_boxes[end]);
    }
}

// Rectangle, cell box and count are restored together so that they keep describing the same
// region. The grid is not touched, and release_net_access subtracts whatever boxes the net holds
// when it is called.
void reset_access_regions(std::vector<BatchRouterNet>& nets) {
    for (BatchRouterNet& net : nets) {
        net.access_rects = net.saved_access_rects;
        net.access_cell_boxes = net.saved_access_cell_boxes;
        net.access_cell_counts = net.saved_access_cell_counts;
    }
}

// Starts from the saved rectangle, so repeated calls do not add up: with a saved max y of 500,
// direction 90 and length 200, the result is 700 each time. A length of 0 or less keeps the
// current rectangle. Only the rectangle changes here; refresh_access_cells must follow to update
// box and count.
void extend_target_access(BatchRouterNet& net, int64_t length) {
    if (length <= 0) return;
    Box<int64_t, 2>& rect = net.access_rects[1];
    rect = net.saved_access_rects[1];
    switch (outward_direction(net, 1)) {
        case 0: rect.max[0] = saturating_add(rect.max[0], length); break;
        case 90: rect.max[1] = saturating_add(rect.max[1], length); break;
        case 180: rect.min[0] = saturating_subtract(rect.min[0], length); break;
        case 270: rect.min[1] = saturating_subtract(rect.min[1], length); break;
        // Diagonal directions have no single side to extend, so the saved rectangle stands.
        default: break;
    }
}

// Does not look at the flag before setting it; callers test it first, because a second call would
// add the boxes to the obstacle counts again. The return value sums what the four grid calls
// report.
int64_t reserve_net_access(OpticalRouter& router, const BatchRouterNet& net, uint8_t& flag) {
    flag = 1;
    int64_t count = router.grid.add_obstacle_box(net.access_cell_boxes[0]);
    count += router.grid.add_obstacle_box(net.access_cell_boxes[1]);
    count += router.grid.occupy_cells(net.access_cells[0], net.key);
    count += router.grid.occupy_cells(net.access_cells[1], net.key);
    return count;
}

// Exact mirror of reserve_net_access: it has to see the same boxes, cells and key, or the counts
// would not return to their earlier values.
int64_t release_net_access(OpticalRouter& router, const BatchRouterNet& net, uint8_t& flag) {
    flag = 0;
    int64_t count = router.grid.remove_obstacle_box(net.access_cell_boxes[0]);
    count += router.grid.remove_obstacle_box(net.access_cell_boxes[1]);
    count += router.grid.release_cells(net.access_cells[0], net.key);
    count += router.grid.release_cells(net.access_cells[1], net.key);
    return count;
}

// A net with a message is passed over and its flag stays 0, which also keeps the release functions
// away from it.
void reserve_all_access(OpticalRouter& router, const std::vector<BatchRouterNet>& nets, std::vector<uint8_t>& flags) {
    for (std::size_t i = 0; i < nets.size() && i < flags.size(); ++i)
        if (flags[i] == 0 && nets[i].message.empty()) reserve_net_access(router, nets[i], flags[i]);
}

void reserve_access_of(OpticalRouter& router, const std::vector<BatchRouterNet>& nets,
                       const std::vector<uint64_t>& keys, const std::unordered_map<uint64_t, uint64_t>& net_index,
                       std::vector<uint8_t>& flags) {
    for (uint64_t key : keys) {
        auto it = net_index.find(key);
        // Keys that are unknown, or whose index lies past either vector, are ignored. A key listed
        // twice is reserved once, since the first visit sets its flag.
        if (it == net_index.end() || it->second >= nets.size() || it->second >= flags.size()) continue;
        const uint64_t i = it->second;
        if (flags[i] != 0 || !nets[i].message.empty()) continue;
        reserve_net_access(router, nets[i], flags[i]);
    }
}

void release_all_access(OpticalRouter& router, const std::vector<BatchRouterNet>& nets, std::vector<uint8_t>& flags) {
    for (std::size_t i = 0; i < nets.size() && i < flags.size(); ++i)
        if (flags[i] != 0) release_net_access(router, nets[i], flags[i]);
}

void release_access_of(OpticalRouter& router, const std::vector<BatchRouterNet>& nets,
                       const std::vector<uint64_t>& keys, const std::unordered_map<uint64_t, uint64_t>& net_index,
                       std::vector<uint8_t>& flags) {
    for (uint64_t key : keys) {
        auto it = net_index.find(key);
        if (it == net_index.end() || it->second >= nets.size() || it->second >= flags.size()) continue;
        // The flag alone decides here, so a net that was never reserved, or was already released,
        // does not lower any count.
        if (flags[it->second] != 0) release_net_access(router, nets[it->second], flags[it->second]);
    }
}

// Runs from the port centre to the instance's edge on the outward side, widened by the collision
// offset to both sides. For a port at (100, 50), an edge at x = 300, offset 10 and direction 0 it
// spans x 100 to 300 and y 40 to 60. With the edge at x = 80, std::max keeps x at 100 and the box
// is not inverted. Diagonal directions give the port point alone.
Box<int64_t, 2> escape_corridor(const BatchRouterNet& net, int end, int64_t collision_offset) {
    const int64_t px = net.route_ports[end].center[0];
    const int64_t py = net.route_ports[end].center[1];
    const Box<int64_t, 2>& e = net.instance_boxes[end];
    const int64_t d = collision_offset;
    switch (outward_direction(net, end)) {
        case 0: return {{{px, saturating_subtract(py, d)}}, {{std::max(px, e.max[0]), saturating_add(py, d)}}};
        case 90: return {{{saturating_subtract(px, d), py}}, {{saturating_add(px, d), std::max(py, e.max[1])}}};
        case 180: return {{{std::min(px, e.min[0]), saturating_subtract(py, d)}}, {{px, saturating_add(py, d)}}};
        case 270: return {{{saturating_subtract(px, d), std::min(py, e.min[1])}}, {{saturating_add(px, d), py}}};
        default: return {{{px, py}}, {{px, py}}};
    }
}

void clear_escape_corridors(OpticalRouter& router, const std::vector<BatchRouterNet>& nets) {
    // Obstacle counts live only in existing tiles, so clearing the part of a corridor that meets
    // them is the whole effect; the clip keeps a corridor across a vast, mostly empty layout from
    // walking every empty cell.
    const CellBox occupied = router.grid.occupied_bounds();
    for (const BatchRouterNet& net : nets) {
        if (!net.message.empty()) continue;
        for (int end = 0; end < 2; ++end) {
            CellBox box = router.to_cell_box(escape_corridor(net, end, router.collision_offset));
            for (int axis = 0; axis < 2; ++axis) {
                box.min[axis] = std::max(box.min[axis], occupied.min[axis]);
                box.max[axis] = std::min(box.max[axis], occupied.max[axis]);
            }
            // A corridor outside the occupied bounds is inverted by the clipping and skipped: x 10
            // to 20 against 30 to 40 becomes 30 to 20.
            if (box.min[0] <= box.max[0] && box.min[1] <= box.max[1]) router.grid.clear_obstacle_box(box);
        }
    }
}

}  // namespace tessel
