// Where a query's overlay content (labels, ports, virtual connections) lies, and which occurrences show it.
#include "viewport/packets/overlay_bounds.hpp"

#include <cmath>

#include "core/units.hpp"
#include "viewport/packets/occurrence_walk.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/packets/visible_cell_bounds.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// Computes how far the labels, ports and connections of a cell reach, alone and together with its
// descendants. A query first fills the shared overlay state, which sizes the per-cell tables and
// clears the memo. The subtree extent then comes from the occurrence walk: its policy supplies a
// cell's own box, computed once per cell, and merges in each child's box after placing it.
// Everything stays in cell-local µm, so one result serves an occurrence wherever it is placed.
Vector2d microns(double x, double y) { return Vector2d{{x / units_per_user_length, y / units_per_user_length}}; }

// What an occurrence adds to the overlay extent: its cell's own overlay content and its children's,
// placed; a child on a hidden path adds nothing.
class OverlayBoundsPolicy {
public:
    using Result = OverlayBounds;

    // Binds the scene at once, so the overlay must already have been through
    // `start_overlay_state`.
    explicit OverlayBoundsPolicy(OverlayQueryState& overlay) : overlay_(overlay), scene_(*overlay.scene) {}

    OverlayBounds unseen() const { return OverlayBounds{}; }

    // Returns true even when the cell has no content of its own, since its children may still have
    // some. The walk has checked the cell index before it calls this.
    bool open(const OccurrenceKey& key, OverlayBounds& result) {
        const uint64_t c = key.cell;
        // Own content does not depend on the hidden-path node or the depth, so occurrences of one
        // cell under different keys share this box.
        if (!overlay_.local_overlay_computed[c]) {
            Box2d box{};
            overlay_.has_local_overlay[c] = local_overlay_bounds(overlay_, c, box);
            overlay_.local_overlay_boxes[c] = box;
            overlay_.local_overlay_computed[c] = true;
        }
        if (overlay_.has_local_overlay[c]) result = OverlayBounds{overlay_.local_overlay_boxes[c], true};
        return true;
    }

    // Widens the result by one child's; false when the scene failed on the way.
    bool add_child(OverlayBounds& result, const ViewportPlacementRecord& placement, const OverlayBounds& child) {
        if (!child.valid) return true;
        const Box2d placed = transform_box(child.box, placement_linear_transform(placement));
        const Box2d spread = repetition_local_bounds(scene_, placement, placed);
        // The repetition call above reads the scene and can find it failed, so this check comes
        // before its box is merged.
        if (!scene_.sidecar_valid()) return false;
        // An invalid result holds a zero box, and a union with that would drag in the origin: a
        // child at (5, 5)–(6, 6) would give (0, 0)–(6, 6).
        result.box = result.valid ? box_union(result.box, spread) : spread;
        result.valid = true;
        return true;
    }

    void hidden_child(OverlayBounds&) {}

private:
    OverlayQueryState& overlay_;
    const ViewportScene& scene_;
};

}  // namespace

void start_overlay_state(OverlayQueryState& overlay, ViewportQueryState& query_state) {
    // Drops the memo and the cached boxes as well. They depend on the hidden layers, hidden paths
    // and depth limit, so they must not outlive their query.
    overlay = OverlayQueryState{};
    const ViewportScene& scene = *query_state.scene;
    overlay.scene = &scene;
    overlay.visibility = query_state.visibility;
    // Scene, visibility and query state are held by pointer and have to outlive the overlay; the
    // mask and the numbers are copies.
    overlay.query_state = &query_state;
    overlay.window = query_state.window;
    overlay.budget = query_state.instance_budget;
    overlay.depth_limit = query_state.depth_limit;
    overlay.pixels_per_micron_x = query_state.pixels_per_micron_x;
    overlay.pixels_per_micron_y = query_state.pixels_per_micron_y;
    overlay.min_cell_pixels = query_state.min_cell_pixels;
    overlay.hidden_layer_mask = query_state.hidden_layer_mask;
    const uint64_t cell_count = scene.cells.size();
    overlay.occurrences.resize(cell_count);
    overlay.local_overlay_boxes.assign(cell_count, Box2d{});
    overlay.has_local_overlay.assign(cell_count, false);
    overlay.local_overlay_computed.assign(cell_count, false);
}

bool local_overlay_bounds(OverlayQueryState& overlay, uint64_t cell, Box2d& box) {
    const ViewportScene& scene = *overlay.scene;
    if (cell >= scene.cells.size()) return false;
    const ViewportCellRecord& record = scene.cells[cell];
    // All three ranges are checked before any record is read, so the loops below can index the
    // tables without further tests.
    if (!viewport_range_within(record.label_range, scene.labels.size()) ||
        !viewport_range_within(record.port_range, scene.ports.size()) ||
        !viewport_range_within(record.connection_range, scene.connections.size())) {
        return scene.mark_sidecar_failed();
    }
    OverlayPointBox points;
    for (uint64_t i = 0; i < record.label_range.count; ++i) {
        const ViewportLabelRecord& label = scene.labels[record.label_range.first + i];
        // The layer mask applies to labels only; ports and connections count whatever layers are
        // hidden.
        if (request_bit(overlay.hidden_layer_mask, label.layer)) continue;
        overlay_point_step(points, Vector2d{{double(label.origin[0]) * user_length_per_unit,
                                             double(label.origin[1]) * user_length_per_unit}});
    }
    for (uint64_t i = 0; i < record.port_range.count; ++i) {
        const ViewportPortRecord& port = scene.ports[record.port_range.first + i];
        const Vector2d center = microns(double(port.center[0]), double(port.center[1]));
        overlay_point_step(points, center);
        // Two opposite corners are enough to span the square: width 4 µm at (10, 0) adds (8, -2)
        // and (12, 2). The absolute value gives a negative width the same square.
        if (port.kind == viewport_port_planar && port.width != 0) {
            const double r = std::fabs(double(port.width)) / units_per_user_length / 2.0;
            overlay_point_step(points, Vector2d{{center[0] - r, center[1] - r}});
            overlay_point_step(points, Vector2d{{center[0] + r, center[1] + r}});
        }
    }
    for (uint64_t i = 0; i < record.connection_range.count; ++i) {
        const ViewportConnectionRecord& connection = scene.connections[record.connection_range.first + i];
        const Vector2d p = microns(connection.centers[0][0], connection.centers[0][1]);
        const Vector2d q = microns(connection.centers[1][0], connection.centers[1][1]);
        overlay_point_step(points, p);
        overlay_point_step(points, q);
        // Coincident ends have a reach of 0, so their control points would add nothing new.
        if (p == q) continue;
        // The viewer draws a curve whose control points leave each end against its port's direction.
        const double reach = std::hypot(q[0] - p[0], q[1] - p[1]) / 6.0;
        // For ends (0, 0) and (6, 0) the reach is 1, and a normal of (-1, 0) at the first end puts
        // its control point at (1, 0).
        const Vector2d& u = connection.normals[0];
        const Vector2d& w = connection.normals[1];
        overlay_point_step(points, Vector2d{{p[0] - u[0] * reach, p[1] - u[1] * reach}});
        overlay_point_step(points, Vector2d{{q[0] - w[0] * reach, q[1] - w[1] * reach}});
    }
    if (!points.seen) return false;
    box = points.box;
    return true;
}

// The policy and the walk's stack live for this call only, while results stay in `overlay_memo`,
// so a later call for the same occurrence or one already met below it is a lookup. The depth goes
// through the same mapping the walk uses for children; otherwise the keys would not match.
OverlayBounds overlay_bounds(OverlayQueryState& overlay, uint64_t cell, int64_t node, uint64_t depth) {
    OverlayBoundsPolicy policy(overlay);
    OccurrenceWalk<OverlayBoundsPolicy> walk(policy, *overlay.scene, *overlay.visibility, overlay.depth_limit,
                                             overlay.overlay_memo);
    return walk.run(OccurrenceKey{cell, node, occurrence_memo_depth(overlay.depth_limit, depth)});
}

}  // namespace tessel
