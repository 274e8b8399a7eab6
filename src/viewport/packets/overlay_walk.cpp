// The overlay walk of a query: the occurrences whose own labels, ports and connections meet the window.
#include "core/units.hpp"
#include "viewport/packets/overlay_bounds.hpp"

#include "viewport/packets/placement_walk.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/packets/visible_cell_bounds.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// An occurrence's placement frame with the overlay box of the child it descends into.
struct OverlayFrame : PlacementWalkFrame {
    Box2d child_box{};  // the child's overlay box under `linear`
};

Vector2d origin_microns(const Vector2i& origin) {
    return Vector2d{{origin[0] / units_per_user_length, origin[1] / units_per_user_length}};
}

// The overlay's side of the placement walk: an occurrence counts by its overlay extent, and its
// own overlay content, when it meets the window, lists its transform under the budget.
class OverlayVisitor {
public:
    using Frame = OverlayFrame;

    explicit OverlayVisitor(OverlayQueryState& overlay) : overlay_(overlay), scene_(*overlay.scene) {}

    // `PlacementWalk` polls this before each step and on each entry, so setting the flag in
    // `own_content` ends the whole walk.
    bool stopped() const { return overlay_.budget_reached; }

    // Called before the frame is on the stack: only cell, node, transform and depth are filled in
    // by then.
    OverlayBounds bounds(const Frame& frame) { return overlay_bounds(overlay_, frame.cell, frame.node, frame.depth); }

    // Reached only after the occurrence's bounds met the window. A cell without visible overlay
    // content of its own still returns true, because its children may have some and the walk must
    // go on into them.
    bool own_content(Frame& frame, const OverlayBounds&, const Box2d&) {
        const uint64_t cell = frame.cell;
        if (!overlay_.has_local_overlay[cell] ||
            !boxes_overlap(transform_box(overlay_.local_overlay_boxes[cell], frame.transform), overlay_.window)) {
            return true;
        }
        // Tested before the push, so a budget that is filled exactly does not count as reached.
        // With a budget of 2 and two transforms listed, the next match sets the flag and is not
        // listed itself.
        if (overlay_.transform_count >= overlay_.budget) {
            overlay_.budget_reached = true;
            return false;
        }
        overlay_.occurrences[cell].push_back(frame.transform);
        overlay_.transform_count += 1;
        return true;
    }

    // Returning true with `frame.elements` left at `none` passes over this placement, and the walk
    // then asks for the next one. No path returns false, which would end the parent occurrence.
    bool start_placement(Frame& frame, uint64_t placement_index, const ViewportPlacementRecord& placement) {
        const uint64_t child = placement.child_cell;
        const int64_t child_node = hidden_path_child(*overlay_.visibility, frame.node, placement_index);
        if (child_node != hidden_path_none && hidden_path_hides(*overlay_.visibility, child_node)) return true;
        const OverlayBounds child_bounds = overlay_bounds(overlay_, child, child_node, frame.depth + 1);
        if (!child_bounds.valid || viewport_instance_count(placement) == 0) return true;
        const Affine2 linear = placement_linear_transform(placement);
        if (too_small(frame, linear, child, child_node)) return true;

        frame.placement = placement;
        frame.linear = linear;
        frame.child = child;
        frame.child_node = child_node;
        // Holds the linear part but no origin, so each element only has to shift this box.
        frame.child_box = transform_box(child_bounds.box, linear);
        const Box2d& b = frame.child_box;
        const Box2d& w = frame.local_window;
        // Only the x part of the column step and the y part of the row step are used here, so
        // columns and rows can be solved apart. With base 0, step 4, box 0..1 and window 0..10,
        // the elements at 0, 4 and 8 meet the window.
        if (placement_is_integer_lattice(placement)) {
            frame.columns =
                repetition_index_range(placement.columns, w.min[0], w.max[0], placement.base[0] / units_per_user_length,
                                       b.min[0], b.max[0], placement.column_step[0] / units_per_user_length);
            frame.rows =
                repetition_index_range(placement.rows, w.min[1], w.max[1], placement.base[1] / units_per_user_length,
                                       b.min[1], b.max[1], placement.row_step[1] / units_per_user_length);
            if (frame.columns.empty() || frame.rows.empty()) return true;
            // The walk counts up from these values and sets the column back to `columns.first`
            // after each row, so both must start at the first index of their range.
            frame.column = frame.columns.first;
            frame.row = frame.rows.first;
            frame.elements = PlacementElements::range;
            return true;
        }
        // One test against the box of the whole repetition saves going through its elements when
        // none can show.
        if (!boxes_overlap(repetition_local_bounds(scene_, placement, b), w)) return true;
        frame.element = 0;
        frame.element_count = viewport_instance_count(placement);
        frame.elements = PlacementElements::enumerated;
        return true;
    }

    // Needs no window test, as `start_placement` already cut the range to the window. With base 2
    // and step 5, column 3 lies at x = 17.
    PlacementElementStep lattice_element(Frame& frame, int64_t column, int64_t row, Affine2& transform) {
        const ViewportPlacementRecord& p = frame.placement;
        const double x = double(column) * (p.column_step[0] / units_per_user_length) + p.base[0] / units_per_user_length;
        const double y = double(row) * (p.row_step[1] / units_per_user_length) + p.base[1] / units_per_user_length;
        transform = compose_affine(frame.transform, frame.linear, x, y);
        return PlacementElementStep::descend;
    }

    PlacementElementStep listed_element(Frame& frame, uint64_t element, Affine2& transform) {
        const ViewportPlacementRecord& p = frame.placement;
        Vector2i origin;
        // Points are looked up by element number, grids row by row: with 4 columns, element 6 is
        // column 2 of row 1.
        const bool formed =
            p.repetition_kind == viewport_repetition_points
                ? scene_.instance_origin(p, 0, 0, element, origin)
                : scene_.instance_origin(p, uint32_t(element % p.columns), uint32_t(element / p.columns), 0, origin);
        // Without an origin the rest of the placement is dropped too: `none` makes the walk go to
        // the next placement instead of the next element.
        if (!formed) {
            frame.elements = PlacementElements::none;
            return PlacementElementStep::skip;
        }
        const Vector2d at = origin_microns(origin);
        const Box2d placed{frame.child_box.min + at, frame.child_box.max + at};
        if (!boxes_overlap(placed, frame.local_window)) return PlacementElementStep::skip;
        transform = compose_affine(frame.transform, frame.linear, at[0], at[1]);
        return PlacementElementStep::descend;
    }

    // True keeps the occurrence on the stack for its next placement.
    bool listed_elements_done(Frame&) { return true; }

private:
    // A child whose visible extent stays below the minimum cell pixels on both axes is not shown.
    bool too_small(const Frame& frame, const Affine2& linear, uint64_t child, int64_t child_node) {
        const double minimum = overlay_.min_cell_pixels;
        const double sx = overlay_.pixels_per_micron_x;
        const double sy = overlay_.pixels_per_micron_y;
        // A minimum or scale that is zero, negative or NaN turns the size test off.
        if (!(minimum > 0.0 && sx > 0.0 && sy > 0.0)) return false;
        const VisibleBounds visible = visible_cell_bounds(*overlay_.query_state, child, child_node, frame.depth + 1);
        // A child whose extent is partial or not valid is kept, since its size on screen cannot be
        // judged.
        if (visible.partial || !scene_.cells[child].bounds_valid || visible.representative_layer < 0) return false;
        // The origin does not change the size, so it is left at 0 and one answer holds for all
        // elements of the placement.
        const Box2d size = transform_box(visible.box, compose_affine(frame.transform, linear, 0.0, 0.0));
        // With a minimum of 4 and 10 pixels per micron, a child of 0.3 by 0.2 µm (3 by 2 pixels)
        // is dropped, while one of 0.3 by 0.5 µm stays because of its height.
        return minimum > (size.max[0] - size.min[0]) * sx && minimum > (size.max[1] - size.min[1]) * sy;
    }

    OverlayQueryState& overlay_;
    const ViewportScene& scene_;
};

}  // namespace

// Results and the transform count gather in this state and are not reset here, so several walks on
// one state share its budget.
void OverlayQueryState::walk(uint64_t cell, int64_t node, const Affine2& transform, uint64_t depth) {
    OverlayVisitor visitor(*this);
    PlacementWalk<OverlayVisitor>(visitor, *scene, window, depth_limit).run(cell, node, transform, depth);
}

}  // namespace tessel
