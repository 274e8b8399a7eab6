// Port congestion avoidance: crowded ports of a device side are spread onto separate lanes and
// moved out past the device, and each net end gets its access rectangle and connection cells.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/saturating.hpp"
#include "layout/path_sections.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/reference.hpp"
#include "routing/batch_router.hpp"
#include "routing/optical_router.hpp"
#include "routing/s_bend_provider.hpp"

namespace tessel {

namespace {

const char* const range_message = "Layout coordinates lie beyond the routing grid range.";
const char* const access_size_message = "Port access region is too large for the routing grid.";

using Wide = __int128;

// One axis-aligned port of an instance side.
struct SidePort {
    ReferencePort end;
    Vector2i initial_center{};
    Port port;  // its centre is rewritten by the run
};

// End (0 source, 1 target) and position in `nets` of a net endpoint.
struct EndpointSlot {
    int end = 0;
    std::size_t net = 0;
};

// Reference ports compared as `ReferencePort` equality does: the reference by identity. Pointer
// values are ordered as integers, the built-in order of unrelated pointers being unspecified.
using EndpointKey = std::tuple<std::uintptr_t, std::string, uint64_t>;

EndpointKey endpoint_key(const ReferencePort& end) {
    return {reinterpret_cast<std::uintptr_t>(end.reference.get()), end.port_name, end.repetition_index};
}

// (order of the reference's first appearance in the nets, repetition index): a fixed order that
// does not depend on where objects happen to lie in memory.
using InstanceKey = std::pair<uint64_t, uint64_t>;

void grow(Box<int64_t, 2>& box, const Vector2i& point) {
    for (int axis = 0; axis < 2; ++axis) {
        box.min[axis] = std::min(box.min[axis], point[axis]);
        box.max[axis] = std::max(box.max[axis], point[axis]);
    }
}

void grow(Box<int64_t, 2>& box, const Box<int64_t, 2>& other) {
    grow(box, other.min);
    grow(box, other.max);
}

bool in_state_range(Wide cell) { return cell >= min_state_coordinate && cell <= max_state_coordinate; }

Wide wide_abs(Wide v) { return v < 0 ? -v : v; }

std::string congestion_message(const ReferencePort& end, const Vector2i& initial_center) {
    std::ostringstream out;
    out << "Port congestion avoidance for port " << end.port_name;
    if (end.repetition_index != 0) out << '[' << end.repetition_index << ']';
    out << " at " << user_point_text(initial_center)
        << " requires an offset larger than 2 * radius, which leads to access collisions. Please separate "
           "neighboring ports manually, decrease the collision offset, or increase the routing radius.";
    return out.str();
}

// The segment in front of a port moved out on `side` to (x, y): from one cell plus one unit
// beyond the port to one unit short of `w`.
Box<int64_t, 2> access_rectangle(int32_t side, int64_t x, int64_t y, int64_t w, int64_t g) {
    const int64_t near = saturating_add(g, 1);
    const int64_t far = saturating_subtract(w, 1);
    switch (side) {
        case 0: return {{{saturating_add(x, near), y}}, {{saturating_add(x, far), y}}};
        case 90: return {{{x, saturating_add(y, near)}}, {{x, saturating_add(y, far)}}};
        case 180: return {{{saturating_subtract(x, far), y}}, {{saturating_subtract(x, near), y}}};
        default: return {{{x, saturating_subtract(y, far)}}, {{x, saturating_subtract(y, near)}}};
    }
}

int64_t stamp_reach(const Cell& size, int64_t g) {
    return saturate_to_int64(Wide(std::max(size[0], size[1])) * g);
}

// An instance's axis-aligned ports by outward side (0, 90, 180, 270), and the instance box.
struct InstanceSides {
    std::map<int32_t, std::vector<SidePort>> sides;
    Box<int64_t, 2> box{};
};

// The along-side axis of a side: y for the sides facing along x, x for the others.
int along_axis(int32_t side) { return side == 0 || side == 180 ? 1 : 0; }

// One run of the avoidance over a batch router's nets: the lane sizes it derives from the router,
// the endpoint index and the instances, and the phases in the order the run takes them.
class CongestionRun {
public:
    explicit CongestionRun(BatchRouter& batch);

    // Indexes every net endpoint and enters each instance once, in net order.
    void collect();
    // Spreads and moves out the ports of every instance, in instance order; false once `errors`
    // holds an error (nets of earlier instances keep their updates).
    bool adjust_instances(ErrorHandler& errors);

private:
    // The instance's axis-aligned ports by side, and its box from its ports and collision
    // polygons; false on an error.
    bool gather_sides(const ReferencePort& instance, InstanceSides& out, ErrorHandler& errors) const;
    // Puts the side's ports, sorted along it, at least a lane apart and grows the box by their
    // new positions; false when a lane leaves the grid.
    bool spread_side(int32_t side, std::vector<SidePort>& ports, Box<int64_t, 2>& box, ErrorHandler& errors) const;
    // Moves the side's spread ports out to the first grid line an S bend of the largest shift
    // reaches past the box, and updates the nets that end there; false on an error.
    bool move_out_side(int32_t side, std::vector<SidePort>& ports, const Box<int64_t, 2>& box,
                       ErrorHandler& errors);
    // The largest shift along the side that an S bend can take (at most 2r); an endpoint port
    // shifted further gives its net the congestion message, unless it has one.
    Wide largest_shift(int32_t side, const std::vector<SidePort>& ports);
    // The first grid line at or beyond the box edge plus the S-bend length of `shift`, on the
    // outward axis; false when the grid cannot hold it.
    bool target_line(int32_t side, Wide shift, const Box<int64_t, 2>& box, int64_t& line,
                     ErrorHandler& errors) const;
    // Gives the net ending at port i of the row its moved route port, boxes, access rectangle and
    // connection cells; `moved` is the port's position before snapping. Nothing for a port that is
    // no net's end; false on an error.
    bool update_endpoint(const SidePort& side_port, std::size_t i, std::size_t n, int32_t side, const Vector2i& moved,
                         const Box<int64_t, 2>& box, ErrorHandler& errors);

    BatchRouter& batch_;
    const OpticalRouter& r_;
    const int64_t g_;
    // The snapping grid as the router took it; a grid below 1 cannot step the S-bend length.
    const int64_t snap_grid_;
    const int64_t radius_;
    const Wide twice_radius_;
    const Wide lane_cells_;
    const int64_t row_step_;
    const int64_t base_access_;
    std::map<EndpointKey, EndpointSlot> endpoints_;
    std::map<InstanceKey, const ReferencePort*> instances_;
};

CongestionRun::CongestionRun(BatchRouter& batch)
    : batch_(batch),
      r_(*batch.router),
      g_(r_.grid_size),
      snap_grid_(std::max<int64_t>(r_.geometry_settings.grid, 1)),
      radius_(r_.bend_extent),
      twice_radius_(Wide(radius_) * 2),
      lane_cells_((Wide(r_.collision_offset) + g_ - 1) / g_ + 1),
      row_step_(std::max(stamp_reach(r_.crossing_stamp.size, g_), g_)),
      base_access_(std::max(stamp_reach(r_.bend90_stamp.size, g_), g_)) {}

void CongestionRun::collect() {
    std::unordered_map<const Reference*, uint64_t> first_appearance;
    for (std::size_t i = 0; i < batch_.nets.size(); ++i) {
        for (int e = 0; e < 2; ++e) {
            const ReferencePort& end = batch_.nets[i].ends[e];
            endpoints_.emplace(endpoint_key(end), EndpointSlot{e, i});
            auto [it, added] = first_appearance.emplace(end.reference.get(), first_appearance.size());
            instances_.emplace(InstanceKey{it->second, end.repetition_index}, &end);
        }
    }
}

bool CongestionRun::adjust_instances(ErrorHandler& errors) {
    for (const auto& [instance_key, instance_end] : instances_) {
        InstanceSides instance;
        if (!gather_sides(*instance_end, instance, errors)) return false;
        for (auto& [side, ports] : instance.sides)
            if (!spread_side(side, ports, instance.box, errors)) return false;
        for (auto& [side, ports] : instance.sides)
            if (!move_out_side(side, ports, instance.box, errors)) return false;
    }
    return true;
}

bool CongestionRun::gather_sides(const ReferencePort& instance, InstanceSides& out, ErrorHandler& errors) const {
    Reference element = instance.reference->get_repetition(instance.repetition_index, errors);
    if (errors.has_error()) return false;

    std::optional<Box<int64_t, 2>> started;
    for (const auto& [name, placed] : element.get_ports()) {
        if (placed.empty()) continue;
        const Port& port = placed.front();
        if (!started) started = Box<int64_t, 2>{port.center, port.center};
        const SnappedOrientation outward = snap_orientation(port.input_direction + 180.0);
        if (!outward.exact || !is_axis_aligned(outward.orientation)) continue;
        out.sides[outward.orientation].push_back(
            SidePort{ReferencePort{instance.reference, name, instance.repetition_index}, port.center, port});
        grow(*started, port.center);
    }
    // The endpoint's own port is always there (add_net resolved it).
    out.box = started.value_or(Box<int64_t, 2>{});

    std::vector<Polygon> polygons = r_.reference_collision_polygons(element, errors);
    if (errors.has_error()) return false;
    for (const Polygon& polygon : polygons) grow(out.box, polygon.bounds());
    return !errors.has_error();
}

bool CongestionRun::spread_side(int32_t side, std::vector<SidePort>& ports, Box<int64_t, 2>& box,
                                ErrorHandler& errors) const {
    const int along = along_axis(side);
    // Stable, so that ports at one coordinate keep their name order on every run.
    std::stable_sort(ports.begin(), ports.end(), [along](const SidePort& a, const SidePort& b) {
        return a.initial_center[along] < b.initial_center[along];
    });
    const std::size_t n = ports.size();
    // Wide cells: the lane distance may be far larger than any cell index.
    std::vector<Wide> c(n);
    for (std::size_t i = 0; i < n; ++i) c[i] = r_.to_cell(ports[i].initial_center[along]);
    bool toggle = false;
    for (std::size_t i = 1; i < n; ++i) {
        if (c[i] >= c[i - 1] + lane_cells_) continue;
        if (toggle || i == n - 1) {
            c[i] = c[i - 1] + lane_cells_;
        } else {
            for (std::size_t j = i; j > 0 && c[j] < c[j - 1] + lane_cells_; --j) c[j - 1] = c[j] - lane_cells_;
        }
        toggle = !toggle;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Checked before the lanes become coordinates, which they could not all be.
        if (!in_state_range(c[i])) {
            errors.error(range_message);
            return false;
        }
        Vector2i position = ports[i].initial_center;
        position[along] = saturate_to_int64(c[i] * g_);
        ports[i].port.center = snapped_port_center(position, ports[i].port.input_direction, snap_grid_);
        grow(box, position);
    }
    return true;
}

bool CongestionRun::move_out_side(int32_t side, std::vector<SidePort>& ports, const Box<int64_t, 2>& box,
                                  ErrorHandler& errors) {
    const int outward_axis = 1 - along_axis(side);
    int64_t line = 0;
    if (!target_line(side, largest_shift(side, ports), box, line, errors)) return false;
    const std::size_t n = ports.size();
    for (std::size_t i = 0; i < n; ++i) {
        SidePort& side_port = ports[i];
        Vector2i moved = side_port.port.center;
        moved[outward_axis] = line;
        side_port.port.center = snapped_port_center(moved, side_port.port.input_direction, snap_grid_);
        if (!update_endpoint(side_port, i, n, side, moved, box, errors)) return false;
    }
    return true;
}

Wide CongestionRun::largest_shift(int32_t side, const std::vector<SidePort>& ports) {
    const int along = along_axis(side);
    Wide largest = 0;
    for (const SidePort& side_port : ports) {
        const Wide shift = wide_abs(Wide(side_port.port.center[along]) - side_port.initial_center[along]);
        if (shift <= twice_radius_) {
            largest = std::max(largest, shift);
            continue;
        }
        auto found = endpoints_.find(endpoint_key(side_port.end));
        if (found != endpoints_.end() && batch_.nets[found->second.net].message.empty())
            batch_.nets[found->second.net].message = congestion_message(side_port.end, side_port.initial_center);
    }
    return largest;
}

bool CongestionRun::target_line(int32_t side, Wide shift, const Box<int64_t, 2>& box, int64_t& line,
                                ErrorHandler& errors) const {
    const int outward_axis = 1 - along_axis(side);
    const int64_t sign = side == 0 || side == 90 ? 1 : -1;
    // The counted shift is at most 2r, so the S-bend length formula takes no negative root. A
    // length beyond the 64-bit range stands at its largest value; the range check follows.
    const int64_t length = shift == 0 ? 0
                                      : s_bend_length(int64_t(shift), radius_, snap_grid_)
                                            .value_or(std::numeric_limits<int64_t>::max());
    const int64_t edge = sign > 0 ? box.max[outward_axis] : box.min[outward_axis];
    const int64_t target = sign > 0 ? saturating_add(edge, length) : saturating_subtract(edge, length);
    // A target line the grid cannot hold would leave the walk below without an end.
    const int32_t target_cell = r_.to_cell(target);
    if (!in_state_range(target_cell)) {
        errors.error(range_message);
        return false;
    }
    // At most one step: the cell's line lies within half a cell of the target.
    line = saturate_to_int64(Wide(target_cell) * g_);
    if (sign > 0) {
        while (line < target) line = saturating_add(line, g_);
    } else {
        while (line > target) line = saturating_subtract(line, g_);
    }
    return true;
}

bool CongestionRun::update_endpoint(const SidePort& side_port, std::size_t i, std::size_t n, int32_t side,
                                    const Vector2i& moved, const Box<int64_t, 2>& box, ErrorHandler& errors) {
    auto found = endpoints_.find(endpoint_key(side_port.end));
    if (found == endpoints_.end()) return true;
    const int e = found->second.end;
    BatchRouterNet& net = batch_.nets[found->second.net];

    const Wide row_position = Wide(std::min(i, n - 1 - i));
    const int64_t w = saturate_to_int64(row_position * row_step_ + base_access_ + g_);
    const Box<int64_t, 2> rect = access_rectangle(side, moved[0], moved[1], w, g_);
    // Waiting nets reserve every cell of this box, so it must lie on the grid and stay within
    // what one rasterisation may cover.
    CellBox cells;
    if (!r_.checked_cell_box(rect, cells, errors)) return false;
    const Wide count = (Wide(cells.max[0]) - cells.min[0] + 1) * (Wide(cells.max[1]) - cells.min[1] + 1);
    if (count > max_raster_cells) {
        errors.error(access_size_message);
        return false;
    }

    Port& route_port = net.route_ports[e];
    route_port.copy_properties_from(side_port.port);
    route_port.center = side_port.port.center;
    route_port.input_direction = side_port.port.input_direction;
    route_port.bend_radius = side_port.port.bend_radius;
    route_port.spec = side_port.port.spec;
    route_port.extended = side_port.port.extended;
    route_port.inverted = side_port.port.inverted;
    net.instance_boxes[e] = box;
    net.access_rects[e] = rect;
    net.saved_access_rects[e] = rect;

    // The port a route meets at the moved position, facing back into the device.
    const Port& resolved = net.ports[e];
    Port facing(resolved);
    facing.input_direction = side_port.port.input_direction + 180.0;
    facing.center = snapped_port_center(side_port.port.center, facing.input_direction, snap_grid_);
    facing.bend_radius = 0;
    facing.spec = resolved.spec;
    facing.extended = true;
    facing.inverted = !resolved.inverted;
    if (e == 0)
        r_.connection_cells(resolved, facing, batch_.s_bend_factory, net.access_cells[e]);
    else
        r_.connection_cells(facing, resolved, batch_.s_bend_factory, net.access_cells[e]);
    return true;
}

}  // namespace

bool BatchRouter::avoid_port_congestion(ErrorHandler& errors) {
    if (ports_adjusted) {
        if (nets.size() != net_index.size()) reindex_nets();
        return true;
    }
    CongestionRun run(*this);
    run.collect();
    if (!run.adjust_instances(errors)) return false;

    // The cell boxes of the rectangles, kept as the saved copies too.
    for (BatchRouterNet& net : nets) {
        refresh_access_cells(net, *router);
        net.saved_access_cell_boxes = net.access_cell_boxes;
        net.saved_access_cell_counts = net.access_cell_counts;
    }
    reindex_nets();
    ports_adjusted = true;
    return true;
}

}  // namespace tessel
