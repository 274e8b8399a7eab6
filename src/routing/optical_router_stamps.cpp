// Validation and placement of the user's bends and crossing, and the grid stamps built from them.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "layout/polygon_sets.hpp"
#include "layout/port.hpp"
#include "routing/component_stamp.hpp"
#include "routing/optical_router.hpp"
#include "routing/route_boxes.hpp"
#include "routing/router_result.hpp"

namespace tessel {

// Checks bends and crossings, brings them into a standard pose and turns them into grid cells for
// routing. Validation must come before create_stamp, which reads the reference's pose and the port
// names that validation sets. In that pose a bend enters at port 0 heading along +x and turns left
// with its corner at the origin, while a crossing is centred there. create_stamp then moves port
// cells outward onto the grid, rasterizes the plain and the inflated outlines, and stores a
// pattern of each for eight orientations and two turns. The pattern transforms hold only for that
// standard pose.
template struct ComponentStamp<2>;
template struct ComponentStamp<4>;

namespace {

constexpr double sqrt2 = 1.4142135623730951;

// Transforms of a relative cell for [orientation / 45][turn]; the entry port is 1 for diagonals.
Cell transform_cell(int index, int turn, const Cell& v) {
    const int32_t x = v[0];
    const int32_t y = v[1];
    // Turn 0 is to the right and turn 1 to the left. For orientation 90 and turn 1 the key is 5,
    // so (3, 1), three cells forward and one to the left, becomes (-1, 3).
    switch (index * 2 + turn) {
        case 0: return {{x, -y}};
        case 1: return {{x, y}};
        case 2: return {{-x, -y}};
        case 3: return {{-y, -x}};
        case 4: return {{y, x}};
        case 5: return {{-y, x}};
        case 6: return {{y, -x}};
        case 7: return {{x, -y}};
        case 8: return {{-x, y}};
        case 9: return {{-x, -y}};
        case 10: return {{x, y}};
        case 11: return {{y, x}};
        case 12: return {{-y, -x}};
        case 13: return {{y, -x}};
        case 14: return {{-y, x}};
        default: return {{-x, y}};
    }
}

// Null covers both a missing name and an empty list. The pointer refers into the map, so the map
// must outlive it.
const Port* first_element(const std::map<std::string, std::vector<Port>>& ports, const std::string& name) {
    auto it = ports.find(name);
    return it == ports.end() || it->second.empty() ? nullptr : &it->second.front();
}

void grow_cells(CellBox& box, const Cell& c) {
    for (int axis = 0; axis < 2; ++axis) {
        box.min[axis] = std::min(box.min[axis], c[axis]);
        box.max[axis] = std::max(box.max[axis], c[axis]);
    }
}

const char* section_name(PathEventKind kind) {
    switch (kind) {
        case PathEventKind::bend90: return "90° bend";
        case PathEventKind::bend45: return "45° bend";
        case PathEventKind::crossing: return "Crossing";
        case PathEventKind::s_bend: return "S bend";
        default: return "Route section";
    }
}

}  // namespace

// Cells are taken relative to the entry port before being turned, so the entry lands on (0, 0) and
// a caller need only add its own cell. Diagonal orientations enter at port 1, since a 45° bend has
// its diagonal end there; the exit is then port 0.
template <std::size_t N>
CellPattern ComponentStamp<N>::pattern(int orientation, int turn, bool inflated) const {
    const int index = orientation / 45;
    const std::size_t entry = index % 2 == 0 ? 0 : 1;
    const std::vector<Cell>& source = inflated ? inflated_cells : cells;
    CellPattern result;
    result.exit = transform_cell(index, turn, port_cells[1 - entry] - port_cells[entry]);
    result.cells.reserve(source.size());
    for (const Cell& c : source) result.cells.push_back(transform_cell(index, turn, c - port_cells[entry]));
    // The bounds start from a real cell; growing them from a default box could wrongly include the
    // zero cell.
    if (!result.cells.empty()) {
        result.bounds = {result.cells.front(), result.cells.front()};
        for (const Cell& c : result.cells) grow_cells(result.bounds, c);
    }
    return result;
}

// Sets the names and the pose of the stamp's reference. Names may already be written when a later
// check fails, so they count only if the result is true.
bool OpticalRouter::validate_bend(ComponentStamp<2>& stamp, std::string* names, bool right_angle,
                                  ErrorHandler& errors) const {
    const Component* component = stamp.reference.component.get();
    if (!component || component->ports.size() != 2) {
        errors.error(right_angle ? "90° bend is expected to have 2 waveguide ports."
                                 : "45° bend is expected to have 2 waveguide ports.");
        return false;
    }
    auto it = component->ports.begin();
    names[0] = it->first;
    const Port& p0 = *it->second;
    ++it;
    names[1] = it->first;
    const Port& p1 = *it->second;

    SnappedOrientation a = snap_orientation(p0.input_direction);
    SnappedOrientation c = snap_orientation(p1.input_direction);
    if (!a.exact || !c.exact) {
        errors.error("Bend ports bend must be axis- or 45° aligned.");
        return false;
    }
    // Angle from the first input direction to the second. Input directions point into the
    // component, so a left turn of 90° gives 270 and a right turn gives 90; for 45° bends these
    // are 225 and 135.
    const int32_t e = ((c.orientation - a.orientation) % 360 + 360) % 360;
    if (right_angle) {
        if (!is_axis_aligned(a.orientation) || !is_axis_aligned(c.orientation)) {
            errors.error("Ports in 90° bend must be axis-aligned.");
            return false;
        }
        if (e != 90 && e != 270) {
            errors.error("Ports in 90° bend must have orthogonal directions.");
            return false;
        }
    } else if (e != 135 && e != 225) {
        errors.error("Ports in 45° bend must have relative input directions of 135°.");
        return false;
    }

    // Right turns are mirrored so that both kinds end up turning left. With inputs 90 and 180, e
    // is 90: mirroring and then rotating by 90 brings the first input to 0 and the second to 270,
    // so the exit faces up.
    stamp.reference.x_reflection = e == 90 || e == 135;
    stamp.reference.rotation = stamp.reference.x_reflection ? p0.input_direction : -p0.input_direction;
    // The origin is cleared first so that the port centres read next hold no earlier shift; the
    // final origin is computed from them.
    stamp.reference.origin = Vector2i{{0, 0}};
    const auto placed = stamp.reference.get_ports();
    const Port* q0 = first_element(placed, names[0]);
    const Port* q1 = first_element(placed, names[1]);
    if (!q0 || !q1) {
        errors.error(right_angle ? "90° bend is expected to have 2 waveguide ports."
                                 : "45° bend is expected to have 2 waveguide ports.");
        return false;
    }
    const Vector2i& c0 = q0->center;
    const Vector2i& c1 = q1->center;
    // Puts port 0 on the x axis and port 1 on the y axis, or on the line y = x for a 45° bend.
    // With centres (2, 3) and (12, 7) the 45° origin is (-8, -3), which moves the ports to (-6, 0)
    // and (4, 4).
    stamp.reference.origin = right_angle ? Vector2i{{-c1[0], -c0[1]}} : Vector2i{{c1[1] - c0[1] - c1[0], -c0[1]}};
    return true;
}

// Orders the names left, right, bottom, top by position, an order create_stamp relies on when it
// moves each port outward. The crossing is only shifted, not rotated.
bool OpticalRouter::validate_crossing(ComponentStamp<4>& stamp, std::string* names, ErrorHandler& errors) const {
    const Component* component = stamp.reference.component.get();
    if (!component || component->ports.size() != 4) {
        errors.error("Crossing is expected to have 4 waveguide ports.");
        return false;
    }
    std::vector<std::pair<const std::string*, const Port*>> horizontal;
    std::vector<std::pair<const std::string*, const Port*>> vertical;
    for (const auto& [name, port] : component->ports) {
        SnappedOrientation o = snap_orientation(port->input_direction);
        if (!o.exact || !is_axis_aligned(o.orientation)) {
            errors.error("Crossing ports must be axis-aligned.");
            return false;
        }
        (o.orientation == 0 || o.orientation == 180 ? horizontal : vertical).emplace_back(&name, port.get());
    }
    // With four axis-aligned ports in total, two horizontal ones imply two vertical ones.
    if (horizontal.size() != 2) {
        errors.error("Crossing must have 2 horizontal and 2 vertical ports.");
        return false;
    }
    const Vector2i& h1 = horizontal[0].second->center;
    const Vector2i& h2 = horizontal[1].second->center;
    const Vector2i& v1 = vertical[0].second->center;
    const Vector2i& v2 = vertical[1].second->center;
    const bool h1_left = h1[0] < h2[0];
    const bool v1_bottom = v1[1] < v2[1];
    names[0] = *horizontal[h1_left ? 0 : 1].first;
    names[1] = *horizontal[h1_left ? 1 : 0].first;
    names[2] = *vertical[v1_bottom ? 0 : 1].first;
    names[3] = *vertical[v1_bottom ? 1 : 0].first;
    // 128-bit sums: the symmetry test must not overflow on coordinates near the int64 ends.
    auto magnitude = [](__int128 v) { return v < 0 ? -v : v; };
    // Both pairs must share a midpoint and have equal spans. Sums are compared with twice the
    // centre, so an odd sum is not lost to halving.
    const bool symmetric = v1[0] == v2[0] && h1[1] == h2[1] && __int128(h1[0]) + h2[0] == 2 * __int128(v1[0]) &&
                           __int128(v1[1]) + v2[1] == 2 * __int128(h1[1]) &&
                           magnitude(__int128(h2[0]) - h1[0]) == magnitude(__int128(v2[1]) - v1[1]);
    if (!symmetric) {
        errors.error("Crossing must have symmetrically placed ports around the center.");
        return false;
    }
    stamp.reference.origin = Vector2i{{-v1[0], -h1[1]}};
    return true;
}

// Fills the port cells, both cell lists and all patterns, and adds the outward moves to the cost
// the stamp already holds.
template <std::size_t N>
bool OpticalRouter::create_stamp(ComponentStamp<N>& stamp, const std::string* names, PathEventKind kind,
                                 ErrorHandler& errors) const {
    const auto ports = stamp.reference.get_ports();
    std::optional<Box<int64_t, 2>> box;
    for (const auto& [name, placed] : ports)
        if (!placed.empty()) grow(box, Box<int64_t, 2>{placed.front().center, placed.front().center});

    std::vector<Polygon> polygons = reference_collision_polygons(stamp.reference, errors);
    if (errors.has_error()) return false;
    if (polygons.empty() && !collision_layers.empty())
        errors.warning(std::string(section_name(kind)) +
                       " contains no polygons in the provided 'collision_layers'. Collisions cannot be calculated "
                       "for this route section.");
    // The inflated outlines and the port centres set the one box that both rasters share.
    std::vector<Polygon> inflated = offset_polygons(polygons, collision_offset, true, geometry_settings);
    for (const Polygon& p : inflated) grow(box, p.bounds());

    std::array<const Port*, N> named{};
    for (std::size_t i = 0; i < N; ++i) {
        named[i] = first_element(ports, names[i]);
        if (!named[i]) {
            errors.error("Route section port '" + names[i] + "' not found.");
            return false;
        }
    }
    CellBox cell_box;
    if (!box || !checked_cell_box(*box, cell_box, errors)) return false;
    for (std::size_t i = 0; i < N; ++i) stamp.port_cells[i] = to_cells(named[i]->center);

    // Moves a port cell outward to the nearest cell centre at or beyond the port and charges the
    // distance between them as straight travel.
    auto walk = [&](std::size_t i, Cell step, int axis, double weight) {
        Cell& c = stamp.port_cells[i];
        const int64_t d = named[i]->center[axis];
        int64_t e = to_coordinate(c[axis]);
        if (d == e) return;
        // Tells whether the nearest cell lies short of the port. With a grid of 10 and step +1, a
        // port at 13 has cell 1, but 18 rounds to cell 2, so the cell moves out and 0.7 of a step
        // is charged. A port at 17 already has cell 2 and pays 0.3.
        if (to_cell(d + step[axis] * (grid_size / 2)) != c[axis]) {
            c = c + step;
            grow_cells(cell_box, c);
            e += step[axis] * grid_size;
        }
        stamp.cost += double(e - d) * step[axis] / double(grid_size) * weight * step_cost;
    };

    std::vector<Cell> extra;
    switch (kind) {
        case PathEventKind::bend90:
            walk(0, Cell{{-1, 0}}, 0, 1.0);
            walk(1, Cell{{0, 1}}, 1, 1.0);
            break;
        case PathEventKind::bend45: {
            walk(0, Cell{{-1, 0}}, 0, 1.0);
            // Copied, not referenced, because walk changes the port cell. Distance is measured
            // along x, hence the sqrt2 weight. If the cell moved diagonally, the two cells beside
            // that step are added so that it leaves no gap at the corners.
            const Cell before = stamp.port_cells[1];
            walk(1, Cell{{1, 1}}, 0, sqrt2);
            const Cell& p1 = stamp.port_cells[1];
            if (p1 != before) extra = {Cell{{p1[0], p1[1] - 1}}, Cell{{p1[0] - 1, p1[1]}}};
            break;
        }
        case PathEventKind::s_bend:
            walk(0, Cell{{-1, 0}}, 0, 1.0);
            walk(1, Cell{{1, 0}}, 0, 1.0);
            break;
        case PathEventKind::crossing:
            // Ports 2 and 3 do not exist when N is 2, so this branch must not be compiled for that
            // size.
            if constexpr (N == 4) {
                walk(0, Cell{{-1, 0}}, 0, 1.0);
                walk(1, Cell{{1, 0}}, 0, 1.0);
                walk(2, Cell{{0, -1}}, 1, 1.0);
                walk(3, Cell{{0, 1}}, 1, 1.0);
            }
            break;
        default: break;
    }
    const auto& pc = stamp.port_cells;
    // Cuts away cells beyond the port ends, where the inflated outline would otherwise spill into
    // the neighbouring sections. For a 45° bend the cut at the exit runs across the diagonal,
    // where x + y is constant.
    auto keep = [&](const Cell& c) {
        switch (kind) {
            case PathEventKind::bend90: return c[0] >= pc[0][0] && c[1] <= pc[1][1];
            case PathEventKind::bend45: return c[0] >= pc[0][0] && int64_t(c[0]) + c[1] <= int64_t(pc[1][0]) + pc[1][1];
            case PathEventKind::s_bend: return pc[0][0] <= c[0] && c[0] <= pc[1][0];
            case PathEventKind::crossing:
                if constexpr (N == 4)
                    return pc[0][0] <= c[0] && c[0] <= pc[1][0] && pc[2][1] <= c[1] && c[1] <= pc[3][1];
                return true;
            default: return true;
        }
    };

    // Taken only now, since walk may have enlarged the box.
    stamp.origin = cell_box.min;
    stamp.size = Cell{{cell_box.max[0] - cell_box.min[0] + 1, cell_box.max[1] - cell_box.min[1] + 1}};
    auto cover = [&](const std::vector<Polygon>& source, std::vector<Cell>& out) {
        out = extra;
        std::vector<bool> bits = rasterize(source, cell_box, errors);
        const int64_t width = stamp.size[0];
        for (std::size_t i = 0; i < bits.size(); ++i) {
            if (!bits[i]) continue;
            // Bits run row by row: with width 5 and minimum (-2, 0), bit 7 is cell (0, 1).
            Cell c{{static_cast<int32_t>(cell_box.min[0] + int64_t(i) % width),
                    static_cast<int32_t>(cell_box.min[1] + int64_t(i) / width)}};
            if (keep(c)) out.push_back(c);
        }
        // Port cells are added even when no polygon covers them, so neither list is ever empty; a
        // cell may appear twice.
        out.insert(out.end(), pc.begin(), pc.end());
    };
    cover(polygons, stamp.cells);
    cover(inflated, stamp.inflated_cells);

    // Must follow both cover calls and the port moves, as pattern reads their results.
    for (int index = 0; index < 8; ++index) {
        for (int turn = 0; turn < 2; ++turn) {
            stamp.patterns[index][turn] = stamp.pattern(index * 45, turn, false);
            stamp.inflated_patterns[index][turn] = stamp.pattern(index * 45, turn, true);
        }
    }
    return !errors.has_error();
}

template bool OpticalRouter::create_stamp<2>(ComponentStamp<2>&, const std::string*, PathEventKind,
                                             ErrorHandler&) const;
template bool OpticalRouter::create_stamp<4>(ComponentStamp<4>&, const std::string*, PathEventKind,
                                             ErrorHandler&) const;

}  // namespace tessel
