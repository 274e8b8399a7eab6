// The scene builder's placements: reference events, the conversion of origins and repetitions into
// scene units, and the cycle tests of the cell hierarchy.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/units.hpp"
#include "viewport/scene/scene_builder_units.hpp"
#include "viewport/scene/scene_builder.hpp"

namespace tessel {

namespace {

// Turns reference events into placement records in scene units and finds cycles among the cells
// they link. add_reference fills a record, has convert_placement scale its origin and repetition,
// and stores it only if that succeeds. Point lists become offsets from the rounded origin; grids
// keep fractional steps and have their corners checked. Targets stay names until resolve_child
// looks them up, as cycle_from does while walking the hierarchy for has_dependency_cycle and
// selected_cycle.
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();
constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();

const std::string endpoint_message = "layout repetition endpoint exceeds the coordinate range";

}  // namespace

// The record is built apart and appended last, so a reference that cannot be converted leaves the
// cell's list unchanged. Whether the target exists is not checked here, so it may be a cell that
// is read later.
bool ViewportSceneBuilder::add_reference(const layout::ReferenceEvent& reference) {
    if (!valid_cell(reference.cell_index)) return false;
    PlacementRecord record;
    record.target_name = reference.target;
    record.placement.parent_cell = reference.cell_index;
    record.placement.rotation = reference.rotation;
    record.placement.scaling = reference.magnification;
    record.placement.x_reflection = reference.x_reflection;
    record.placement.tag = reference.source_offset;
    if (!convert_placement(reference.origin[0], reference.origin[1], reference.repetition, record)) return false;
    cells[reference.cell_index].placements.push_back(std::move(record));
    return true;
}

bool ViewportSceneBuilder::convert_placement(int64_t x, int64_t y, const layout::LayoutRepetition& repetition,
                                             PlacementRecord& out) {
    static const std::string origin_what = "layout placement coordinate";
    static const std::string point_what = "layout repeated placement coordinate";
    ViewportPlacementRecord& placement = out.placement;
    if (!scale_to_scene(x, origin_what, placement.origin[0]) || !scale_to_scene(y, origin_what, placement.origin[1]))
        return false;
    // The scaled position before rounding to whole units; the grid check below adds its steps to
    // this, not to the rounded origin.
    placement.base = Vector2d{scaled_to_double(unit_scale, x), scaled_to_double(unit_scale, y)};

    if (repetition.kind == layout::LayoutRepetition::explicit_offsets) {
        const std::vector<Vector2i>& points = repetition.offsets;
        if (points.size() > UINT32_MAX) {
            errors->error("layout repetition has more points than a placement can hold");
            return false;
        }
        placement.repetition_kind = viewport_repetition_points;
        placement.columns = static_cast<uint32_t>(points.size());
        placement.rows = 1;
        out.offsets.clear();
        out.offsets.reserve(points.size());
        // Each element's absolute position is scaled and rounded on its own, so that it lies where
        // scaling its file position puts it; the offset is what is left after the rounded origin.
        for (const Vector2i& point : points) {
            // Added in 128 bits because the int64 sum could overflow: an x of 9223372036854775807
            // plus 1 is seen as out of range here.
            const __int128 file_x = __int128(x) + point[0];
            const __int128 file_y = __int128(y) + point[1];
            if (file_x < int64_min || file_x > int64_max || file_y < int64_min || file_y > int64_max) {
                errors->error("layout repeated placement position exceeds the coordinate range");
                return false;
            }
            Vector2i scaled;
            if (!scale_to_scene(int64_t(file_x), point_what, scaled[0]) ||
                !scale_to_scene(int64_t(file_y), point_what, scaled[1]))
                return false;
            // Both positions lie in int64, so their difference fits 65 bits; the scene stores 64.
            Vector2i offset;
            // With a factor of 0.4 and rounding to nearest, x 1 and point 1 give an origin of 0
            // and a position of 0.8, stored as 1, so the offset is 1; the offset scaled by itself
            // would have rounded to 0.
            if (__builtin_sub_overflow(scaled[0], placement.origin[0], &offset[0]) ||
                __builtin_sub_overflow(scaled[1], placement.origin[1], &offset[1])) {
                errors->error("layout repeated placement position exceeds the coordinate range");
                return false;
            }
            out.offsets.push_back(offset);
        }
        return true;
    }

    placement.repetition_kind = viewport_repetition_grid;
    placement.columns = repetition.columns;
    placement.rows = repetition.rows;
    const double column_divisor = repetition.column_divisor;
    const double row_divisor = repetition.row_divisor;
    // Divided after scaling and kept as a double, so a step may be a fraction of a unit: a scaled
    // 10 over a divisor of 4 stays 2.5, which puts element 3 at 7.5 rather than at three rounded
    // steps.
    placement.column_step = Vector2d{scaled_to_double(unit_scale, repetition.column_step[0]) / column_divisor,
                                     scaled_to_double(unit_scale, repetition.column_step[1]) / column_divisor};
    placement.row_step = Vector2d{scaled_to_double(unit_scale, repetition.row_step[0]) / row_divisor,
                                  scaled_to_double(unit_scale, repetition.row_step[1]) / row_divisor};

    // The lattice is a parallelogram, so its four corners bound every element. An empty lattice
    // checks its origin alone; a step that is not finite fails even there (its product with 0 is
    // not a number).
    const double last_column = placement.columns == 0 ? 0.0 : double(placement.columns - 1);
    const double last_row = placement.rows == 0 ? 0.0 : double(placement.rows - 1);
    const double corners[4][2] = {{0.0, 0.0}, {0.0, last_row}, {last_column, 0.0}, {last_column, last_row}};
    for (const auto& [i, j] : corners) {
        int64_t ignored = 0;
        const double corner_x = (placement.base[0] + placement.column_step[0] * i) + placement.row_step[0] * j;
        const double corner_y = (placement.base[1] + placement.column_step[1] * i) + placement.row_step[1] * j;
        if (round_to_int64(corner_x, ignored) != Rounding::ok || round_to_int64(corner_y, ignored) != Rounding::ok) {
            errors->error(endpoint_message);
            return false;
        }
    }

    // Filled only when columns run along x and rows along y: steps (100, 0) and (0, 50) give (100,
    // 50), while a column step of (100, 5) leaves it zero.
    placement.spacing = Vector2i{0, 0};
    if (placement.column_step[1] == 0.0 && placement.row_step[0] == 0.0) {
        // A step of a one-column or one-row lattice is not bounded by its corners.
        if (round_to_int64(placement.column_step[0], placement.spacing[0]) != Rounding::ok ||
            round_to_int64(placement.row_step[1], placement.spacing[1]) != Rounding::ok) {
            errors->error(endpoint_message);
            return false;
        }
    }
    return true;
}

// A usable index in the record wins over the name. An unresolved target gives cells.size(), which
// no cell has as its index and cycle_from tests for.
uint64_t ViewportSceneBuilder::resolve_child(const PlacementRecord& placement) const {
    if (placement.child_cell < cells.size()) return placement.child_cell;
    const auto found = first_cell_by_source_name.find(placement.target_name);
    if (found == first_cell_by_source_name.end() || found->second >= cells.size()) return cells.size();
    return found->second;
}

// Depth first without recursion: a file decides how deep its hierarchy is, and the stack of the
// reading thread must not.
bool ViewportSceneBuilder::cycle_from(uint64_t start, std::vector<uint8_t>& state,
                                      const std::unordered_map<uint64_t, uint64_t>* selected) const {
    // State 0 means not yet visited. A done cell has no cycle among the links followed from it, so
    // calls that share `state` walk it once. After a true result cells stay on_path, and the state
    // cannot serve another call.
    constexpr uint8_t on_path = 1;
    constexpr uint8_t done = 2;
    if (state[start] == on_path) return true;
    if (state[start] == done) return false;
    struct Frame {
        uint64_t cell;
        std::size_t next;
    };
    std::vector<Frame> path{{start, 0}};
    state[start] = on_path;
    while (!path.empty()) {
        const uint64_t cell = path.back().cell;
        const std::vector<PlacementRecord>& placements = cells[cell].placements;
        if (path.back().next == placements.size()) {
            state[cell] = done;
            path.pop_back();
            continue;
        }
        // Advanced before the push below, which may move the frames; `placements` refers into
        // cells and stays valid.
        const uint64_t child = resolve_child(placements[path.back().next++]);
        // With a selection, a link to a cell outside it is not followed, so a cycle that needs
        // that cell does not count.
        if (child >= cells.size() || (selected && selected->count(child) == 0)) continue;
        // The child is an ancestor or the cell itself. A cell reached again by a separate branch
        // is done by then and makes no cycle.
        if (state[child] == on_path) return true;
        if (state[child] == done) continue;
        state[child] = on_path;
        path.push_back({child, 0});
    }
    return false;
}

// Starts from each cell in turn, since a cycle may lie apart from everything the first cells
// reach. The shared state keeps the total work proportional to cells plus placements.
bool ViewportSceneBuilder::has_dependency_cycle() const {
    std::vector<uint8_t> state(cells.size(), 0);
    for (uint64_t cell = 0; cell < cells.size(); ++cell) {
        if (cycle_from(cell, state, nullptr)) return true;
    }
    return false;
}

bool ViewportSceneBuilder::selected_cycle(const std::vector<uint64_t>& selection,
                                          const std::unordered_map<uint64_t, uint64_t>& new_index) const {
    std::vector<uint8_t> state(cells.size(), 0);
    for (const uint64_t cell : selection) {
        // cycle_from indexes its tables with the start unchecked and does not test the start
        // against the selection, so both are done here.
        if (cell >= cells.size() || new_index.count(cell) == 0) continue;
        if (cycle_from(cell, state, &new_index)) {
            errors->error("Viewport scene component hierarchy contains a cycle.");
            return true;
        }
    }
    return false;
}

}  // namespace tessel
