// The raster request's walk of the cell hierarchy from the top cell, drawing into the coverage.
#include "viewport/packets/raster_traversal.hpp"

#include <cmath>
#include <new>

#include "core/units.hpp"
#include "viewport/packets/depth_limit.hpp"
#include "viewport/packets/raster_element_range.hpp"
#include "viewport/packets/raster_geometry_drawing.hpp"
#include "viewport/packets/raster_request.hpp"
#include "viewport/packets/raster_subtree_summary.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/sidecar/scene_record_reader.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// Walks the hierarchy depth first on an explicit stack and draws what can touch the request's
// stroke box. Each round of the main loop advances the top frame by one action: expand it and draw
// its geometry, take a placement, take one element of that placement, or pop it. An element is
// culled, reduced to a single sample when smaller than a pixel, or pushed as a frame, after which
// the parent resumes where it stopped. A false return ends the walk, and the reason is left in the
// budget flags or the scene's validity.
bool cell_hidden(const ResolvedVisibility& visibility, uint64_t cell) {
    return request_bit(visibility.hidden_cells, cell);
}

bool push_frame(RasterContext& context, const RasterFrame& frame) {
    // Room is charged and reserved first, so push_back does not reallocate behind the budget's
    // back. `frame` must not refer into the stack, because this call may move it.
    if (!raster_grow_charged(context, context.stack, context.stack.size() + 1)) return false;
    context.stack.push_back(frame);
    return true;
}

// Buckets of a grid axis under [lo, hi]; the whole axis is bucket 0 when it is not split.
void bucket_span(uint32_t count, double lo, double hi, int64_t cell_lo, int64_t cell_hi, uint32_t& first,
                 uint32_t& last) {
    // A single bucket needs no search, and a cell of no extent on this axis has no width to
    // divide.
    if (count < 2 || !(cell_lo < cell_hi)) {
        first = last = 0;
        return;
    }
    // The integer cell bounds are scaled to the user length unit that `lo` and `hi` are in.
    const double low = double(cell_lo) * user_length_per_unit;
    const double high = double(cell_hi) * user_length_per_unit;
    first = cell_index(count, lo, low, high);
    last = cell_index(count, hi, low, high);
}

// A frame not yet expanded: culled, or its geometry drawn and its placements opened. False when
// the walk must stop.
bool expand_frame(RasterContext& context) {
    const ViewportScene& scene = *context.scene;
    RasterFrame& frame = context.stack.back();
    if (frame.cell >= scene.cells.size()) return raster_fail(context, viewport_flag_invalid);
    const ViewportCellRecord& cell = scene.cells[frame.cell];
    // Popping and returning true skips the cell with its whole subtree while the walk goes on. The
    // top cell passes through here as well, so hiding it gives an empty drawing.
    if (cell_hidden(*context.visibility, frame.cell) || !cell.bounds_valid ||
        beyond_depth_limit(context.max_depth, frame.depth)) {
        context.stack.pop_back();
        return true;
    }
    // Bringing the stroke box into the cell's coordinates lets geometry and placements be culled
    // without transforming each one. For a frame scaled by 2 with no shift, a stroke box from 4 to
    // 16 becomes 2 to 8.
    if (!is_valid_affine(frame.transform) ||
        !inverse_transform_box_checked(frame.transform, context.transform.stroke, frame.local_stroke)) {
        return raster_fail(context, viewport_flag_invalid);
    }
    // A miss drops the placements along with the geometry, so this relies on the cell's bounds
    // covering its children.
    if (!raster_boxes_meet(box_to_microns(cell.bounds), frame.local_stroke)) {
        context.stack.pop_back();
        return true;
    }
    // `frame` is used again after the call, so drawing must not push onto the traversal stack.
    if (cell.geometry_range.count != 0 && !raster_draw_cell_geometry(context, frame)) return false;
    frame.expanded = true;
    frame.placement_end = cell.placement_range.first + cell.placement_range.count;
    const bool leaf_level = at_depth_limit(context.max_depth, frame.depth);
    // At the last permitted level the range starts at its end, and the frame is popped on its next
    // turn.
    frame.next_placement = leaf_level ? frame.placement_end : cell.placement_range.first;
    return true;
}

// Takes the frame's next placement; leaves it iterating over the visible elements, or skips it.
bool take_placement(RasterContext& context) {
    const ViewportScene& scene = *context.scene;
    RasterFrame& frame = context.stack.back();
    if (!raster_count_step(context)) return false;
    // The index moves on before the early returns, so returning true below means this placement is
    // skipped and the next one follows.
    const uint64_t index = frame.next_placement++;
    frame.placement = scene.placement_record(index);
    if (!scene.sidecar_valid()) return false;
    const ViewportPlacementRecord& placement = frame.placement;
    if (placement.child_cell >= scene.cells.size()) return raster_fail(context, viewport_flag_invalid);
    frame.placement_index = index;
    frame.child_node = frame.node == hidden_path_none ? hidden_path_none
                                                      : hidden_path_child(*context.visibility, frame.node, index);
    if (hidden_path_hides(*context.visibility, frame.child_node)) return true;
    const ViewportCellRecord& child = scene.cells[placement.child_cell];
    // Tested before the transform is validated, so a placement that draws nothing cannot fail the
    // request through a bad transform.
    if (!child.bounds_valid || viewport_instance_count(placement) == 0) return true;
    frame.placement_linear = placement_linear_transform(placement);
    if (!is_valid_affine(frame.placement_linear)) return raster_fail(context, viewport_flag_invalid);
    // Only the linear part is applied here; take_element then adds each element's origin. A child
    // from 0 to 2 mirrored in x spans -2 to 0, so an element at 10 covers 8 to 10.
    frame.child_bounds = transform_box(box_to_microns(child.bounds), frame.placement_linear);
    if (!is_valid_box(frame.child_bounds)) return raster_fail(context, viewport_flag_invalid);
    // Point lists are not narrowed in advance; their elements are tested one at a time. Regular
    // arrays are first cut down to the rows and columns that can meet the stroke box.
    if (placement.repetition_kind == viewport_repetition_points) {
        frame.point = 0;
    } else {
        if (!placement_has_valid_repetition(placement)) return raster_fail(context, viewport_flag_invalid);
        const RasterElementRange range = raster_element_range(placement, frame.local_stroke, frame.child_bounds);
        if (range.status == RasterElementRangeStatus::too_large) return raster_fail(context, viewport_flag_invalid);
        if (range.status == RasterElementRangeStatus::empty) return true;
        frame.first_column = range.first_column;
        frame.last_column = range.last_column;
        frame.first_row = range.first_row;
        frame.last_row = range.last_row;
        frame.column = range.first_column;
        frame.row = range.first_row;
    }
    // Set last, so that a placement skipped above leaves the frame ready for the next one.
    frame.iterating = true;
    return true;
}

// Takes the frame's next element: culled, drawn as one dot, or pushed as a frame of its own.
bool take_element(RasterContext& context) {
    const ViewportScene& scene = *context.scene;
    RasterFrame& frame = context.stack.back();
    const ViewportPlacementRecord& placement = frame.placement;
    const bool points = placement.repetition_kind == viewport_repetition_points;
    // Ends the placement, not the frame: with `iterating` cleared, the next round takes another
    // placement or pops.
    if (points ? frame.point >= placement.point_range.count : frame.row > frame.last_row) {
        frame.iterating = false;
        return true;
    }
    // Culled elements cost a step as well, which bounds the time spent on huge arrays.
    if (!raster_count_step(context)) return false;
    Vector2i origin;
    const bool placed = scene.instance_origin(placement, uint32_t(frame.column), uint32_t(frame.row), frame.point, origin);
    // The counters move on before the element can be culled or pushed. Columns 3 to 5 in rows 0 to
    // 1 run (3,0), (4,0), (5,0), (3,1), (4,1), (5,1), and then row 2 ends the loop.
    if (points) {
        ++frame.point;
    } else if (++frame.column > frame.last_column) {
        frame.column = frame.first_column;
        ++frame.row;
    }
    if (!placed) return raster_fail(context, viewport_flag_invalid);

    const double ox = double(origin[0]) / units_per_user_length;
    const double oy = double(origin[1]) / units_per_user_length;
    const Box2d box{{ox + frame.child_bounds.min[0], oy + frame.child_bounds.min[1]},
                    {ox + frame.child_bounds.max[0], oy + frame.child_bounds.max[1]}};
    if (!is_valid_box(box)) return raster_fail(context, viewport_flag_invalid);
    // Both boxes are in the parent cell's coordinates, so a culled element needs no composed
    // transform.
    if (!raster_boxes_meet(box, frame.local_stroke)) return true;

    const uint64_t child_depth = frame.depth + 1;
    const uint64_t remaining = subtree_depth_limit(context.max_depth, child_depth);
    int64_t largest_layer = -1;
    bool hidden_content = false;
    bool summarised = false;
    // With nothing hidden, the summary is put off until the element proves smaller than a pixel,
    // which saves its steps for larger ones. With something hidden it is needed now, to skip
    // subtrees that have no visible layer.
    if (context.scene_layer_hidden || context.visibility->has_filters) {
        if (!raster_subtree_summary(context, placement.child_cell, frame.child_node, remaining, largest_layer,
                                    hidden_content)) {
            return false;
        }
        if (largest_layer < 0) return true;
        summarised = true;
    }
    const Affine2 transform = compose_affine(frame.transform, frame.placement_linear, ox, oy);
    if (!is_valid_affine(transform)) return raster_fail(context, viewport_flag_invalid);
    const Box2d world = transform_box(box_to_microns(scene.cells[placement.child_cell].bounds), transform);
    if (!is_valid_box(world)) return raster_fail(context, viewport_flag_invalid);
    // The size in viewport pixels: at sx = 0.5, a box 0.4 wide gives w = 0.8.
    const double w = (world.max[0] - world.min[0]) / context.transform.sx;
    const double h = (world.max[1] - world.min[1]) / context.transform.sy;
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0.0 || h < 0.0) return raster_fail(context, viewport_flag_invalid);

    // Both sides must be under a pixel. A long thin element, say 0.2 by 40 pixels, is walked in
    // full, since one sample could not show its length.
    if (w < 1.0 && h < 1.0) {
        if (!summarised) {
            if (!raster_subtree_summary(context, placement.child_cell, frame.child_node, remaining, largest_layer,
                                        hidden_content)) {
                return false;
            }
            if (largest_layer < 0) return true;
        }
        // The bounds are the cell's own and take no account of what the request hides, so their
        // centre may stand where nothing visible is. Such an element is walked instead.
        if (!hidden_content) {
            // The cast holds because a negative index has already returned on both ways to this
            // point.
            RasterCoverageLayer* entry = raster_coverage_layer(context.coverage, uint64_t(largest_layer));
            if (entry == nullptr) return false;
            const double cx = world.min[0] + (world.max[0] - world.min[0]) * 0.5;
            const double cy = world.min[1] + (world.max[1] - world.min[1]) * 0.5;
            return raster_mark_sample(context.coverage, *entry, context.display_mode == RasterDisplayMode::filled, true,
                                      cx, cy);
        }
    }

    // local_stroke is left at its default and is filled in when expand_frame reaches the child.
    RasterFrame child;
    child.cell = placement.child_cell;
    child.node = frame.child_node;
    child.transform = transform;
    child.depth = child_depth;
    return push_frame(context, child);  // `frame` is not used past this point: the stack may move
}

}  // namespace

// Without a grid, the cell's geometries are visited in record order. With one, the overflow chain
// and the buckets under the stroke box are followed, sharing a bitmap with one bit per geometry so
// that one met in several buckets can be recognised. `frame` must already have its local stroke
// box.
bool raster_draw_cell_geometry(RasterContext& context, const RasterFrame& frame) {
    const ViewportScene& scene = *context.scene;
    const ViewportCellRecord& cell = scene.cells[frame.cell];
    const ViewportRange range = cell.geometry_range;
    const ViewportCellGrid grid = scene.cell_grid(frame.cell);
    if (!scene.sidecar_valid()) return false;
    SceneRecordReader reader(scene);
    if (grid.bucket_count == 0) {
        for (uint64_t i = 0; i < range.count; ++i) {
            if (!raster_count_visit(context)) return false;
            if (!raster_draw_geometry_at(context, reader, range.first + i, frame.transform, frame.local_stroke))
                return false;
        }
        return true;
    }

    // Rounded up to whole words: 130 geometries need 3 words, charged as 24 bytes.
    const uint64_t words = range.count / 64 + (range.count % 64 != 0 ? 1 : 0);
    const uint64_t charge = words * 8;
    if (words > viewport_byte_limit / 8 || !raster_charge(context, charge)) return raster_fail(context, viewport_flag_invalid);
    std::vector<uint64_t> visited;
    try {
        visited.assign(words, 0);
    } catch (const std::bad_alloc&) {
        refund_bytes(context.coverage.budget, charge);
        return raster_fail(context, viewport_flag_invalid);
    }
    uint32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    bucket_span(grid.columns, frame.local_stroke.min[0], frame.local_stroke.max[0], cell.bounds.min[0],
                cell.bounds.max[0], c0, c1);
    bucket_span(grid.rows, frame.local_stroke.min[1], frame.local_stroke.max[1], cell.bounds.min[1],
                cell.bounds.max[1], r0, r1);
    // The overflow chain belongs to no bucket, so it is followed whatever the span; -1 means there
    // is none.
    bool ok = grid.overflow_head == -1 || raster_draw_bucket_chain(context, reader, cell, frame.transform,
                                                                   frame.local_stroke, visited, grid.overflow_head);
    // `ok` is tested by both loops and failures break instead of returning, so that the bitmap's
    // charge is given back below. In a grid of 4 columns, row 2 and column 1 give offset 9.
    for (uint64_t row = r0; ok && row <= r1; ++row) {
        for (uint64_t column = c0; ok && column <= c1; ++column) {
            const uint64_t offset = row * grid.columns + column;
            // A grid whose shape does not fit its own bucket count would read another cell's buckets.
            if (offset >= grid.bucket_count) {
                ok = raster_fail(context, viewport_flag_invalid);
                break;
            }
            const int64_t head = scene.spatial_bucket_head(grid.first_bucket + offset);
            // The head may come from a failed read, so validity is checked before the chain is
            // followed.
            if (!scene.sidecar_valid()) {
                ok = false;
                break;
            }
            ok = raster_draw_bucket_chain(context, reader, cell, frame.transform, frame.local_stroke, visited, head);
        }
    }
    refund_bytes(context.coverage.budget, charge);
    return ok;
}

// Returns nothing: the caller learns of an incomplete walk from the flags or from the scene's
// validity.
void raster_traverse(RasterContext& context) {
    const ViewportScene& scene = *context.scene;
    RasterFrame top;
    top.cell = scene.top_cell;
    top.node = 0;
    if (!push_frame(context, top)) return;
    // Testing the flags each round stops the walk even when a step set one and still returned
    // true.
    while (!context.stack.empty() && context.flags() == 0) {
        // Taken anew each round, because the previous step may have pushed, popped or moved the
        // stack.
        RasterFrame& frame = context.stack.back();
        bool ok = true;
        if (!frame.expanded) {
            ok = expand_frame(context);
        } else if (frame.iterating) {
            ok = take_element(context);
        } else if (frame.next_placement >= frame.placement_end) {
            context.stack.pop_back();
        } else {
            ok = take_placement(context);
        }
        if (!ok || !scene.sidecar_valid()) return;
    }
}

}  // namespace tessel
