// The eager check of a loaded scene's small tables, and cell bounds completed through placements.
#include "viewport/scene/cell_table_check.hpp"

#include <algorithm>
#include <cmath>

#include "core/error_handler.hpp"
#include "core/finite_values.hpp"
#include "layout/path_math.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// floor or ceil of a finite double into int64; false outside [-2^63, 2^63).
bool whole_units(double value, bool up, int64_t& out) {
    const double rounded = up ? std::ceil(value) : std::floor(value);
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return false;
    out = int64_t(rounded);
    return true;
}

// The child's bounds under the placement's rotation, mirror and scaling, without translation.
// Quarter turns are exact, so that a turned box keeps its size to the unit.
void linear_box(const ViewportPlacementRecord& placement, const Box2i& child, double low[2], double high[2]) {
    double c = 1, s = 0;
    path_math::cos_sin_degrees(placement.rotation, c, s);
    const double scale = placement.scaling;
    const double mirror = placement.x_reflection ? -scale : scale;
    const double m00 = scale * c, m01 = -mirror * s, m10 = scale * s, m11 = mirror * c;
    low[0] = low[1] = INFINITY;
    high[0] = high[1] = -INFINITY;
    for (int corner = 0; corner < 4; ++corner) {
        const double x = double((corner & 1) ? child.max[0] : child.min[0]);
        const double y = double((corner & 2) ? child.max[1] : child.min[1]);
        const double mapped[2] = {m00 * x + m01 * y, m10 * x + m11 * y};
        for (int axis = 0; axis < 2; ++axis) {
            low[axis] = std::min(low[axis], mapped[axis]);
            high[axis] = std::max(high[axis], mapped[axis]);
        }
    }
}

// Extreme instance origins of a placement with at least one instance. A grid's extremes are among
// its four corner instances; a point list's need every point.
bool origin_extent(const ViewportScene& scene, const ViewportPlacementRecord& placement, Vector2i& low,
                   Vector2i& high) {
    bool first = true;
    auto take = [&](const Vector2i& origin) {
        for (int axis = 0; axis < 2; ++axis) {
            low[axis] = first ? origin[axis] : std::min(low[axis], origin[axis]);
            high[axis] = first ? origin[axis] : std::max(high[axis], origin[axis]);
        }
        first = false;
    };
    Vector2i origin;
    if (placement.repetition_kind == viewport_repetition_points) {
        // instance_origin refuses a point past the repetition-point table, which ends this loop
        // there whatever the stored count says.
        for (uint64_t point = 0; point < placement.point_range.count; ++point) {
            if (!scene.instance_origin(placement, 0, 0, point, origin)) return false;
            take(origin);
        }
        return !first;
    }
    for (const uint32_t column : {uint32_t(0), placement.columns - 1}) {
        for (const uint32_t row : {uint32_t(0), placement.rows - 1}) {
            if (!scene.instance_origin(placement, column, row, 0, origin)) return false;
            take(origin);
        }
    }
    return true;
}

// The box that `placement` draws of a child with bounds `child`, or false when it leaves int64.
bool placement_box(const ViewportScene& scene, const ViewportPlacementRecord& placement, const Box2i& child,
                   Box2i& box) {
    double low[2], high[2];
    linear_box(placement, child, low, high);
    Vector2i origin_low, origin_high;
    if (!origin_extent(scene, placement, origin_low, origin_high)) return false;
    for (int axis = 0; axis < 2; ++axis) {
        if (!whole_units(double(origin_low[axis]) + low[axis], false, box.min[axis]) ||
            !whole_units(double(origin_high[axis]) + high[axis], true, box.max[axis])) {
            return false;
        }
    }
    return true;
}

void merge(ViewportCellRecord& cell, const Box2i& box) {
    if (!cell.bounds_valid) {
        cell.bounds = box;
        cell.bounds_valid = true;
        return;
    }
    for (int axis = 0; axis < 2; ++axis) {
        cell.bounds.min[axis] = std::min(cell.bounds.min[axis], box.min[axis]);
        cell.bounds.max[axis] = std::max(cell.bounds.max[axis], box.max[axis]);
    }
}

}  // namespace

bool viewport_ranges_consecutive(const std::vector<ViewportCellRecord>& cells, ViewportRange ViewportCellRecord::*range,
                                 uint64_t table_size) {
    uint64_t total = 0;
    for (const ViewportCellRecord& cell : cells) {
        const ViewportRange r = cell.*range;
        if (r.first != total || r.count > table_size - total) return false;
        total += r.count;
    }
    return total == table_size;
}

bool ViewportScene::validate_cell_table(std::string_view expected_top_name) const {
    if (cells.empty() || top_cell >= cells.size() || cells[top_cell].name != expected_top_name) return false;
    if (bulk_.cell_grids.size() != cells.size() || cell_layers.size() != cells.size()) return false;
    if (!viewport_ranges_consecutive(cells, &ViewportCellRecord::geometry_range, geometry_count()) ||
        !viewport_ranges_consecutive(cells, &ViewportCellRecord::placement_range, placement_count()) ||
        !viewport_ranges_consecutive(cells, &ViewportCellRecord::label_range, labels.size()) ||
        !viewport_ranges_consecutive(cells, &ViewportCellRecord::port_range, ports.size()) ||
        !viewport_ranges_consecutive(cells, &ViewportCellRecord::connection_range, connections.size())) {
        return false;
    }
    // The ranges hold together, so every index below is inside its table.
    for (uint64_t index = 0; index < cells.size(); ++index) {
        const ViewportCellRecord& cell = cells[index];
        for (uint64_t k = 0; k < cell.label_range.count; ++k) {
            const ViewportLabelRecord& label = labels[cell.label_range.first + k];
            if (label.cell != index || label.layer >= layers.size()) return false;
        }
        for (uint64_t k = 0; k < cell.port_range.count; ++k) {
            const ViewportPortRecord& port = ports[cell.port_range.first + k];
            if (port.cell != index || port.kind > viewport_port_fiber || !is_finite(port.input_vector)) return false;
        }
    }
    return true;
}

bool finish_cell_bounds(ViewportScene& scene, uint64_t cell, ViewportBoundsWalk& walk) {
    const uint64_t cell_count = scene.cells.size();
    if (cell >= cell_count || walk.state.size() != cell_count || walk.height.size() != cell_count) return false;
    if (walk.state[cell] == 2) return true;
    if (walk.state[cell] == 1) return false;
    // An explicit stack instead of the recursion the walk describes: a hierarchy from a layout file
    // may be any number of levels deep. `next` is the position in the cell's placement range.
    struct Frame {
        uint64_t cell;
        uint64_t next;
    };
    auto enter = [&](uint64_t c, std::vector<Frame>& stack) {
        const ViewportRange range = scene.cells[c].placement_range;
        if (range.first > scene.placement_count() || range.count > scene.placement_count() - range.first) return false;
        walk.state[c] = 1;
        stack.push_back({c, 0});
        return true;
    };
    std::vector<Frame> stack;
    if (!enter(cell, stack)) return false;
    while (!stack.empty()) {
        const Frame frame = stack.back();
        const ViewportRange range = scene.cells[frame.cell].placement_range;
        if (frame.next == range.count) {
            walk.state[frame.cell] = 2;
            stack.pop_back();
            continue;
        }
        // Read again after the child is done: records are values, and a mapped read is cheap.
        const ViewportPlacementRecord placement = scene.placement_record(range.first + frame.next);
        const uint64_t child = placement.child_cell;
        if (child >= cell_count || walk.state[child] == 1) return false;
        if (walk.state[child] == 0) {
            if (!enter(child, stack)) return false;
            continue;
        }
        uint64_t& height = walk.height[frame.cell];
        height = std::max(height, walk.height[child] + 1);
        const ViewportCellRecord& child_record = scene.cells[child];
        if (child_record.bounds_valid && viewport_instance_count(placement) > 0) {
            Box2i box;
            if (!placement_box(scene, placement, child_record.bounds, box)) return false;
            merge(scene.cells[frame.cell], box);
        }
        ++stack.back().next;
    }
    return scene.sidecar_valid();
}

bool finish_scene_bounds(ViewportScene& scene, ErrorHandler& errors) {
    ViewportBoundsWalk walk(scene.cells.size());
    for (uint64_t cell = 0; cell < scene.cells.size(); ++cell) {
        if (finish_cell_bounds(scene, cell, walk)) continue;
        if (!errors.has_error()) errors.error("Viewport scene component hierarchy contains a cycle.");
        return false;
    }
    scene.hierarchy_depth = scene.top_cell < walk.height.size() ? walk.height[scene.top_cell] : 0;
    return true;
}

}  // namespace tessel
