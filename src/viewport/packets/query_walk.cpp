// The query walk over the cell hierarchy: for every occurrence the window shows, its own content
// and what becomes of each placement's elements (descended, atlas, density image or proxy box).
#include "viewport/packets/query_walk.hpp"

#include <algorithm>
#include <vector>

#include "core/saturating.hpp"
#include "core/units.hpp"
#include "viewport/packets/atlas_recipe_plan.hpp"
#include "viewport/packets/placement_walk.hpp"
#include "viewport/packets/query_elements.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/packets/visible_cell_bounds.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// An enumerated placement of size class 3 with more elements than this is not painted element by
// element; it falls through to the single box at the end of `enumerated`.
constexpr uint64_t max_painted_elements = 4096;
// Together with the instance budget, this caps the used instances up to which an enumerated
// placement may still be sent as one atlas record per element.
constexpr uint64_t max_atlas_proxy_instances = 4096;
// Above this many elements, an enumerated placement that does not fit the remaining budget becomes
// one box at once, so the walk does not visit a million or more elements just to leave them out.
constexpr uint64_t whole_cut_elements = 1000000;
// 2^53 - 1: a double holds every integer up to here exactly. `atlas_block_allowed` refuses blocks
// with more elements.
constexpr uint64_t max_exact_count = (uint64_t(1) << 53) - 1;

// An occurrence's placement frame with what the query keeps of the placement it descends into.
struct QueryFrame : PlacementWalkFrame {
    Box2d world{};  // the occurrence's world box
    Box2d element_box{};  // the child's box under `linear`, relative to an element origin
    // When set, `listed_element` descends into each element that meets the window, whatever the
    // budget says.
    bool child_partial = false;
    uint64_t child_instances = 0;
    int64_t representative_layer = -1;
    // True once `cut_box` holds an element. Without the flag the first union would take in the
    // all-zero box and stretch the proxy to the parent's origin.
    bool cut = false;
    Box2d cut_box{};
};

// What one placement is, once its child's record and size on screen are known.
struct Child {
    uint64_t placement_index = 0;
    ViewportPlacementRecord placement;
    uint64_t cell = 0;
    int64_t node = hidden_path_none;
    VisibleBounds bounds;
    uint64_t count = 0;  // elements
    Affine2 linear;
    Box2d element_box{};
    // 0 means size on screen gives no reason to replace the elements; 1 to 3 mean ever smaller.
    // `grid` and `enumerated` branch on it.
    uint32_t size_class = 0;
};

// Share of [lo, hi] inside [window_lo, window_hi]; 1 for an extent that is not positive.
long double visible_share(double lo, double hi, double window_lo, double window_hi) {
    const double extent = hi - lo;
    // The negated test also catches NaN, and it keeps the division below away from zero.
    if (!(extent > 0.0)) return 1.0L;
    // Negative when the extent lies outside the window, which the clamp turns into 0. For [0, 10]
    // and a window [8, 20] this is 10 - 8 = 2, a share of 0.2.
    const long double inside = (long double)(std::min(hi, window_hi)) - (long double)(std::max(lo, window_lo));
    return std::clamp(inside / (long double)extent, 0.0L, 1.0L);
}

// The product of the two axis shares: a box half visible in x and a fifth visible in y gives 0.1.
// A box flat in one axis is judged by the other alone.
long double visible_fraction(const Box2d& box, const Box2d& window) {
    return visible_share(box.min[0], box.max[0], window.min[0], window.max[0]) *
           visible_share(box.min[1], box.max[1], window.min[1], window.max[1]);
}

Box2d moved(const Box2d& box, const Vector2d& origin) {
    return Box2d{{{box.min[0] + origin[0], box.min[1] + origin[1]}}, {{box.max[0] + origin[0], box.max[1] + origin[1]}}};
}

// Leaves the translation out, because it maps steps between elements, which are differences and
// not positions.
Vector2d linear_map(const Affine2& t, double x, double y) { return Vector2d{{t.a * x + t.b * y, t.c * x + t.d * y}}; }

// The query's side of the placement walk: an occurrence counts by its visible bounds, and each
// placement's elements are descended into or stand for themselves as atlas, density or proxy.
class QueryVisitor {
public:
    using Frame = QueryFrame;

    // `state.scene` must not be null. The visitor keeps references only, so the state and the
    // scene have to outlive it.
    explicit QueryVisitor(ViewportQueryState& state) : state_(state), scene_(*state.scene) {}

    bool stopped() const { return state_.aborted; }

    VisibleBounds bounds(const Frame& frame) {
        VisibleBounds bounds = visible_cell_bounds(state_, frame.cell, frame.node, frame.depth);
        // A read that failed while the bounds were formed leaves them unusable, so the occurrence
        // is treated as showing nothing.
        if (!scene_.sidecar_valid()) bounds.valid = false;
        return bounds;
    }

    bool own_content(Frame& frame, const VisibleBounds& bounds, const Box2d& world) {
        // Kept for the placements that follow: `whole_repetition_box` uses it as the box of a
        // point list.
        frame.world = world;
        if (bounds.own_layer >= 0 && !handle_query_own_content(state_, frame.cell, frame.transform, bounds, world)) {
            return false;
        }
        return !state_.aborted && scene_.sidecar_valid();
    }

    // False when the occurrence ends here.
    bool start_placement(Frame& frame, uint64_t placement_index, const ViewportPlacementRecord& placement) {
        Child child;
        child.placement_index = placement_index;
        child.placement = placement;
        child.cell = placement.child_cell;
        // The trie node follows the path of placements, so the same cell can be hidden under one
        // placement and shown under another.
        child.node = hidden_path_child(*state_.visibility, frame.node, child.placement_index);
        // Here and below, true without setting up any elements skips this placement and lets its
        // siblings go on.
        if (child.node != hidden_path_none && hidden_path_hides(*state_.visibility, child.node)) return true;
        child.bounds = visible_cell_bounds(state_, child.cell, child.node, frame.depth + 1);
        // Tested before `valid`, since a failed read must end the occurrence while a child with
        // nothing to show only skips its placement.
        if (!scene_.sidecar_valid()) return false;
        if (!child.bounds.valid) return true;
        child.count = viewport_instance_count(placement);
        if (child.count == 0) return true;
        child.linear = placement_linear_transform(placement);
        // The box is mapped without an origin, so an element's box is found later by adding that
        // element's origin to it, with no second transform.
        child.element_box = transform_box(child.bounds.box, child.linear);
        child.size_class = size_class(frame, child);
        // A point list has no columns and rows to cut to the window, so its elements have to be
        // gone through one by one.
        if (placement.repetition_kind == viewport_repetition_points) return enumerated(frame, child);
        const GridElementRange range = grid_element_range(placement, child.element_box, frame.local_window);
        if (range.enumerate) return enumerated(frame, child);
        if (range.empty()) return true;
        return grid(frame, child, range.columns, range.rows);
    }

    // Makes no budget or visibility test: `grid` has already cut the range to the window and
    // decided for the range as a whole.
    PlacementElementStep lattice_element(Frame& frame, int64_t column, int64_t row, Affine2& transform) {
        Vector2d origin{};
        if (!instance_origin_microns(scene_, frame.placement, uint32_t(column), uint32_t(row), origin)) {
            return PlacementElementStep::end;
        }
        transform = compose_affine(frame.transform, frame.linear, origin[0], origin[1]);
        return PlacementElementStep::descend;
    }

    PlacementElementStep listed_element(Frame& frame, uint64_t element, Affine2& transform) {
        Vector2d origin{};
        if (!element_origin_microns(scene_, frame.placement, element, origin)) {
            // Moves the cursor past the last element, so a failed origin leaves no further element
            // of this placement to try.
            frame.element = frame.element_count;
            return PlacementElementStep::skip;
        }
        const Box2d box = moved(frame.element_box, origin);
        // An element off the window is neither counted as represented nor added to the cut box.
        if (!boxes_overlap(box, frame.local_window)) return PlacementElementStep::skip;
        const uint64_t instances = frame.child_instances;
        // The budget is read afresh for each element, so early elements of a list may be descended
        // into and later ones cut.
        bool descend = frame.child_partial;
        if (!descend) {
            if (query_used_instances(state_) < state_.instance_budget) {
                const uint64_t remaining = query_remaining_budget(state_);
                // A partly visible element needs only its visible share of the budget. With 40
                // left and a child of 100 instances, 30% in view asks for 30 and is descended
                // into; 50% asks for 50 and is cut.
                descend = remaining >= instances ||
                          (long double)remaining >= (long double)instances * visible_fraction(box, frame.local_window);
            } else {
                // With the budget used up, only a child that costs no instances is still descended
                // into.
                descend = instances == 0;
            }
        }
        if (descend) {
            transform = compose_affine(frame.transform, frame.linear, origin[0], origin[1]);
            return PlacementElementStep::descend;
        }
        add_represented_instances(state_, instances);
        // The union is kept in the parent's coordinates and mapped to the world once, in
        // `listed_elements_done`.
        frame.cut_box = frame.cut ? box_union(frame.cut_box, box) : box;
        frame.cut = true;
        return PlacementElementStep::skip;
    }

    // The elements left out of a listed placement stand together as one proxy box.
    bool listed_elements_done(Frame& frame) {
        if (!scene_.sidecar_valid()) return false;
        if (frame.cut) {
            add_proxy_box(state_, frame.child, frame.representative_layer, viewport_proxy_occurrence,
                          transform_box(frame.cut_box, frame.transform));
        }
        return true;
    }

private:
    // Picks the class from the child's width and height in pixels, both of which must be below a
    // limit. With `min_cell_pixels` 3, a child of 2 x 1 pixels is class 1, 1 x 1 is class 2 and
    // 0.3 x 0.2 is class 3, while 0.3 x 2 is class 1 because of its longer side. With a minimum of
    // 1.6 or less, class 1 cannot occur.
    uint32_t size_class(const Frame& frame, const Child& child) const {
        // Class 0 leads a partial child to the branches of `grid` and `enumerated` that descend
        // into it, whatever its size.
        if (state_.hidden_layers_present || child.bounds.partial) return 0;
        // Under a depth limit, a child with placements of its own may show less than its whole
        // hierarchy, so it is not replaced for its size. A child without placements looks the same
        // at any limit.
        if (state_.depth_limit > 0 && scene_.cells[child.cell].placement_range.count > 0) return 0;
        // The origin is left at zero because a translation does not change the size.
        const Box2d size = transform_box(child.bounds.box, compose_affine(frame.transform, child.linear, 0.0, 0.0));
        const double w = (size.max[0] - size.min[0]) * state_.pixels_per_micron_x;
        const double h = (size.max[1] - size.min[1]) * state_.pixels_per_micron_y;
        const double m = state_.min_cell_pixels;
        // Written as a negated conjunction so that a NaN size also gives class 0; a minimum of 0
        // switches the size classes off.
        if (!(m > 0.0 && state_.pixels_per_micron_x > 0.0 && state_.pixels_per_micron_y > 0.0 && m > w && m > h)) {
            return 0;
        }
        const double m1 = std::min(m, 1.6);
        if (!(m1 > w && m1 > h)) return 1;
        const double m2 = std::min(m1, 0.4);
        return m2 > w && m2 > h ? 3 : 2;
    }

    bool has_atlas(uint64_t cell) const {
        const AtlasRecipePlan* plan = state_.recipe_plan;
        return plan != nullptr && cell < plan->entries.size() && plan->entries[cell].atlas;
    }

    // The child's slot as atlas records carry it: none for a cell without one (or a slot that is
    // no slot of the query's lists).
    uint32_t atlas_slot(uint64_t cell) const {
        const int64_t slot = scene_.cells[cell].geometry_slot;
        // The range is checked before the slot is narrowed to 32 bits, so a negative slot cannot
        // turn into a large index.
        return slot >= 0 && uint64_t(slot) < state_.resident_instances.size() ? uint32_t(slot) : viewport_no_slot;
    }

    void add_occurrence_proxy(const Child& child, const Box2d& box) {
        add_proxy_box(state_, child.cell, child.bounds.representative_layer, viewport_proxy_occurrence, box);
    }

    int64_t paint_layer(uint64_t cell) {
        return first_visible_layer(scene_, cell, state_.hidden_layer_mask, state_.first_visible_layer_memo);
    }

    // False when the element origin of the block cannot be formed (the occurrence ends).
    bool add_atlas_block(const Frame& frame, const Child& child, uint32_t size_class, const IndexRange& columns,
                         const IndexRange& rows) {
        Vector2d origin{};
        // The block is anchored at its first column and row; the two steps lead from there to the
        // other elements.
        if (!instance_origin_microns(scene_, child.placement, uint32_t(columns.first), uint32_t(rows.first), origin)) {
            return false;
        }
        const ViewportPlacementRecord& p = child.placement;
        ViewportAtlasBlock block;
        block.cell = uint32_t(child.cell);
        block.size_class = size_class;
        block.slot = atlas_slot(child.cell);
        // Only class 1 with a usable slot is marked resident; the per-element records in
        // `enumerated` follow the same rule.
        block.resident = size_class == 1 && block.slot != viewport_no_slot ? 1 : 0;
        // Ranges include both ends: columns 3 to 7 make 5.
        block.columns = uint32_t(columns.last - columns.first + 1);
        block.rows = uint32_t(rows.last - rows.first + 1);
        block.transform = compose_affine(frame.transform, child.linear, origin[0], origin[1]);
        // Steps lie in the parent's space, so they are scaled by `user_length_per_unit` and mapped
        // by the occurrence's transform alone, not by the child's own linear part.
        block.column_step = linear_map(frame.transform, p.column_step[0] * user_length_per_unit,
                                       p.column_step[1] * user_length_per_unit);
        block.row_step =
            linear_map(frame.transform, p.row_step[0] * user_length_per_unit, p.row_step[1] * user_length_per_unit);
        state_.atlas_blocks.push_back(block);
        return true;
    }

    // When this refuses, the callers fall back to a proxy box, so a full block list costs detail
    // and does not end the walk.
    bool atlas_block_allowed(const Child& child, uint64_t count) const {
        return has_atlas(child.cell) && count <= max_exact_count && state_.atlas_blocks.size() < viewport_max_atlas_blocks;
    }

    // The parent-local union of the element box over the range's four corner elements; all zero
    // when an origin cannot be formed.
    Box2d block_local_box(const Child& child, const IndexRange& columns, const IndexRange& rows) const {
        Box2d box{};
        bool first = true;
        // Origins change linearly with column and row, so the extremes of the whole range lie at
        // its corners. A range of one element visits the same origin four times, which leaves the
        // union unchanged.
        for (const int64_t row : {rows.first, rows.last}) {
            for (const int64_t column : {columns.first, columns.last}) {
                Vector2d origin{};
                if (!instance_origin_microns(scene_, child.placement, uint32_t(column), uint32_t(row), origin)) {
                    // In `grid` the all-zero box has a visible fraction of 1, so the budget test
                    // then asks for the full total.
                    return Box2d{};
                }
                const Box2d element = moved(child.element_box, origin);
                box = first ? element : box_union(box, element);
                first = false;
            }
        }
        return box;
    }

    // Decides once for the whole visible range: painted density, descent, atlas block or proxy
    // box. `total` counts only the elements in the range, unlike `enumerated`, which counts the
    // whole repetition.
    bool grid(Frame& frame, const Child& child, const IndexRange& columns, const IndexRange& rows) {
        const ViewportPlacementRecord& p = child.placement;
        const uint64_t count = uint64_t(columns.last - columns.first + 1) * uint64_t(rows.last - rows.first + 1);
        if (child.bounds.instance_count == 0) return true;
        // Saturating, because a wrapped product could come out small and make a huge block look
        // affordable.
        const uint64_t total = saturating_multiply_u64(count, child.bounds.instance_count);

        const Box2d block_box = block_local_box(child, columns, rows);
        if (child.size_class == 3) {
            add_represented_instances(state_, total);
            // The lattice painter is used only when columns step purely in x and rows purely in y.
            // A skewed lattice, or one the painter turns down, becomes a proxy box.
            if (p.column_step[1] == 0.0 && p.row_step[0] == 0.0 &&
                paint_density_lattice(query_density_painter(state_), child.cell, paint_layer(child.cell), p,
                                      child.linear, frame.transform, child.bounds.box, uint32_t(columns.first),
                                      uint32_t(columns.last), uint32_t(rows.first), uint32_t(rows.last))) {
                return true;
            }
            add_occurrence_proxy(child, block_corner_bounds(scene_, p, frame.transform, child.linear,
                                                            child.bounds.box, columns, rows));
            return true;
        }
        if (child.size_class == 0) {
            const uint64_t remaining = query_remaining_budget(state_);
            bool descend = child.bounds.partial || remaining >= total;
            if (!descend && remaining > 0) {
                // The block may cost more than what is left if little of it shows: for a total of
                // 1000 with a quarter in view, 300 remaining instances are enough.
                descend = (long double)remaining >=
                          (long double)total * visible_fraction(block_box, frame.local_window);
            }
            if (descend) {
                // Nothing is descended into here. The frame records the range and its starting
                // element, and the walk then asks `lattice_element` for each transform.
                frame.elements = PlacementElements::range;
                frame.placement = p;
                frame.linear = child.linear;
                frame.child = child.cell;
                frame.child_node = child.node;
                frame.columns = columns;
                frame.rows = rows;
                frame.column = columns.first;
                frame.row = rows.first;
                return true;
            }
            add_represented_instances(state_, total);
            // Class 0 may also come from filters or the depth limit, so both are ruled out again
            // before the atlas stands in for a child that was merely too costly. The block is sent
            // as class 2.
            if (state_.min_cell_pixels > 0.0 && !state_.hidden_layers_present && state_.depth_limit == 0 &&
                placement_is_integer_lattice(p) && atlas_block_allowed(child, count)) {
                return add_atlas_block(frame, child, 2, columns, rows);
            }
            add_occurrence_proxy(child, transform_box(block_box, frame.transform));
            return true;
        }
        // Classes 1 and 2 are never descended into, however much budget is left.
        add_represented_instances(state_, total);
        if (atlas_block_allowed(child, count)) return add_atlas_block(frame, child, child.size_class, columns, rows);
        add_occurrence_proxy(child, block_corner_bounds(scene_, p, frame.transform, child.linear, child.bounds.box,
                                                        columns, rows));
        return true;
    }

    // The box that stands for a whole enumerated repetition: its world bounds for a grid, the
    // occurrence's box for a point list.
    Box2d whole_repetition_box(const Frame& frame, const Child& child) const {
        // Relies on `own_content` having stored the world box before the placements are started.
        if (child.placement.repetition_kind == viewport_repetition_points) return frame.world;
        return repetition_world_bounds(scene_, child.placement, frame.transform, child.linear, child.bounds.box);
    }

    // Handles point lists and grids for which `grid_element_range` asked for enumeration. Class 3
    // is painted as boxes, class 0 is handed to the walk for `listed_element`, classes 1 and 2
    // become atlas records, and whatever remains ends as one box.
    bool enumerated(Frame& frame, const Child& child) {
        const ViewportPlacementRecord& p = child.placement;
        const uint64_t total = saturating_multiply_u64(child.count, child.bounds.instance_count);
        if (child.size_class == 3 && child.count <= max_painted_elements) {
            std::vector<Box2d> boxes;
            collect_element_boxes(scene_, p, child.element_box, frame.local_window, frame.transform, child.linear,
                                  child.bounds.box, boxes);
            if (!scene_.sidecar_valid()) return false;
            // Nothing in the window: the placement is left out of the represented count too.
            if (boxes.empty()) return true;
            // Counts the whole placement, even when only some of its elements gave a box.
            add_represented_instances(state_, total);
            if (!paint_density_boxes(query_density_painter(state_), child.cell, paint_layer(child.cell), boxes)) {
                // `front` is valid because the empty list has returned above.
                Box2d bounds = boxes.front();
                for (const Box2d& box : boxes) bounds = box_union(bounds, box);
                add_occurrence_proxy(child, bounds);
            }
            return true;
        }
        if (child.size_class == 0) {
            const Box2d local = repetition_local_bounds(scene_, p, child.element_box);
            if (!scene_.sidecar_valid()) return false;
            if (!boxes_overlap(local, frame.local_window)) return true;
            // A partial child is exempt, as its elements have to be descended into. Smaller lists
            // go on to `listed_element`, which cuts them element by element.
            if (!child.bounds.partial && child.count > whole_cut_elements && query_remaining_budget(state_) < total) {
                add_represented_instances(state_, total);
                add_occurrence_proxy(child, transform_box(local, frame.transform));
                return true;
            }
            frame.elements = PlacementElements::enumerated;
            frame.placement = p;
            frame.linear = child.linear;
            frame.child = child.cell;
            frame.child_node = child.node;
            frame.element_box = child.element_box;
            frame.child_partial = child.bounds.partial;
            frame.child_instances = child.bounds.instance_count;
            frame.representative_layer = child.bounds.representative_layer;
            frame.element = 0;
            frame.element_count = child.count;
            // Reset for every placement, because `listed_elements_done` leaves the cut of an
            // earlier one in the frame.
            frame.cut = false;
            frame.cut_box = Box2d{};
            return true;
        }
        // Class 3 gets here when it has too many elements to paint, and it then goes straight to
        // the box.
        if (child.size_class != 3 && has_atlas(child.cell)) {
            const uint64_t cap = std::min(state_.instance_budget, max_atlas_proxy_instances);
            const uint64_t used = query_used_instances(state_);
            // `used < cap` is tested first so that the subtraction cannot wrap. With a cap of 4096
            // and 4000 used, 96 elements pass and 97 do not. The test takes all elements, not just
            // those in the window.
            if (used < cap && child.count <= cap - used) {
                std::vector<Affine2> transforms;
                collect_element_transforms(scene_, p, child.element_box, frame.local_window, frame.transform,
                                           child.linear, transforms);
                if (!scene_.sidecar_valid()) return false;
                const uint32_t slot = atlas_slot(child.cell);
                for (const Affine2& transform : transforms) {
                    state_.atlas_proxies.push_back(
                        {uint32_t(child.cell), child.size_class, slot,
                         child.size_class == 1 && slot != viewport_no_slot ? 1u : 0u, transform});
                }
                if (!transforms.empty()) add_represented_instances(state_, total);
                return true;
            }
        }
        const Box2d box = whole_repetition_box(frame, child);
        // This box is in world coordinates, so it is compared with the query window and not with
        // the frame's local one.
        if (!boxes_overlap(box, state_.window)) return true;
        add_represented_instances(state_, total);
        add_occurrence_proxy(child, box);
        return true;
    }

    ViewportQueryState& state_;
    const ViewportScene& scene_;
};

}  // namespace

void traverse_query_occurrence(ViewportQueryState& state, uint64_t cell, int64_t node, const Affine2& transform,
                               uint64_t depth) {
    // The visitor holds no results of its own: everything found goes straight into `state`, where
    // it stays after the walk is gone.
    QueryVisitor visitor(state);
    PlacementWalk<QueryVisitor> walk(visitor, *state.scene, state.window, state.depth_limit);
    walk.run(cell, node, transform, depth);
}

}  // namespace tessel
