// Picks the geometry under a point by a depth-first walk of the scene hierarchy, kept on an explicit stack.
#include "viewport/packets/viewport_pick.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "viewport/packets/depth_limit.hpp"
#include "viewport/packets/scene_geometry.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// Finds the geometry under one point by walking cell occurrences depth first on a heap-allocated
// stack. `pick` checks the scene, resolves the visibility filters and the layer mask, then hands
// both to `PickWalk::run`. There `enter` maps the point into a cell's own coordinates and prunes
// the branch, `next_child` yields child occurrences from last to first, and `own_geometry` tests
// the cell's triangles once its children are used up. The two path vectors grow and shrink with
// the stack, so at a hit they already describe the way down. Scene reads are followed by a look at
// the scene's validity flag, because a failed read must end the pick rather than pass for a miss.
Vector2d vertex_microns(const Vector2d& v) {
    return Vector2d{{v[0] * user_length_per_unit, v[1] * user_length_per_unit}};
}

// Closed on all four sides, so a point on an edge is held. A NaN coordinate fails its comparisons
// and is held by no box.
bool box_holds(const Box2d& box, const Vector2d& p) {
    return p[0] >= box.min[0] && p[0] <= box.max[0] && p[1] >= box.min[1] && p[1] <= box.max[1];
}

// The instances of one placement still to try, last first.
struct InstanceCursor {
    uint64_t placement = 0;
    ViewportPlacementRecord record;
    Affine2 linear;
    Box2d child_box{};  // the child's bounds through `linear`, before the instance's origin
    // Node of the hidden-path tree reached by taking this placement, or `hidden_path_none` once
    // the way down has left every hidden path.
    int64_t node = hidden_path_none;
    // Selects which half of the cursor is in use: the ranges below, or `remaining`.
    bool lattice = false;
    // Lattice: the candidate columns and rows, and the next (row, column) to try.
    IndexRange columns;
    IndexRange rows;
    // Signed, because stepping below a first index of 0 has to reach -1 for the end test to work.
    int64_t row = 0;
    int64_t column = 0;
    // Any other repetition: instances not yet tried, counted down from the instance count.
    uint64_t remaining = 0;
};

// One cell occurrence on the walk.
struct Frame {
    uint64_t cell = 0;
    Affine2 transform;
    uint64_t depth = 0;
    // Position in the hidden-path tree; the top cell starts at node 0, the root from which
    // `resolve_paths` builds every path.
    int64_t node = 0;
    Vector2d local{};            // the pick point in the cell's coordinates
    uint64_t placements_left = 0;  // of the cell's range, tried from the last down
    // True while `cursor` still describes a placement with instances to try; otherwise its
    // contents are leftovers and must not be read.
    bool in_placement = false;
    InstanceCursor cursor;
    bool child_entered = false;  // the paths hold an entry for the child being tried
};

// A child occurrence to try next.
struct ChildVisit {
    uint64_t cell = 0;
    Affine2 transform;
    int64_t node = hidden_path_none;
    uint64_t placement = 0;
    uint64_t repetition = 0;
};

enum class Step {
    child,      // `ChildVisit` filled
    own,        // placements done: try the cell's own geometry
    leave,      // the cell ends here without a hit
    abort,      // a read of the scene failed: the whole pick fails
};

class PickWalk {
public:
    // Scene, visibility and mask are kept by reference, so they must outlive the walk.
    PickWalk(const ViewportScene& scene, const ResolvedVisibility& visibility, const std::vector<bool>& hidden_layers,
             Vector2d point, uint64_t max_depth)
        : scene_(scene), visibility_(visibility), hidden_layers_(hidden_layers), point_(point), max_depth_(max_depth) {}

    // True on a hit, with `result` filled; false for no hit and for a failed read (which the
    // scene's flag records).
    bool run(PickResult& result) {
        Frame top;
        if (!enter(scene_.top_cell, Affine2{}, 0, 0, top)) return false;
        stack_.push_back(top);
        while (!stack_.empty()) {
            // The frame is addressed by index throughout, since pushing a child may reallocate the
            // stack and leave a reference dangling.
            const uint64_t at = stack_.size() - 1;
            // Back at a frame whose child ended without a hit, or was refused by `enter`. Both
            // cases drop the child's path entries here, which is why neither the refusal below nor
            // the pops of finished frames touch the paths.
            if (stack_[at].child_entered) {
                placement_path_.pop_back();
                repetition_path_.pop_back();
                stack_[at].child_entered = false;
            }
            ChildVisit visit;
            switch (next_child(stack_[at], visit)) {
                case Step::child: {
                    // Pushed before the child is entered, so that while a frame is on top of the
                    // stack the paths hold exactly `depth` entries.
                    placement_path_.push_back(visit.placement);
                    repetition_path_.push_back(visit.repetition);
                    stack_[at].child_entered = true;
                    Frame child;
                    // A refusal by `enter` normally just means the point misses this child, and
                    // the loop goes on with the next one. Only the validity flag tells that apart
                    // from a failed read.
                    if (enter(visit.cell, visit.transform, stack_[at].depth + 1, visit.node, child))
                        stack_.push_back(child);
                    else if (!scene_.sidecar_valid())
                        return false;
                    break;
                }
                case Step::own: {
                    bool failed = false;
                    if (own_geometry(stack_[at], result, failed)) return true;
                    if (failed) return false;
                    stack_.pop_back();
                    break;
                }
                case Step::leave: stack_.pop_back(); break;
                case Step::abort: return false;
            }
        }
        return false;
    }

private:
    // The entry tests of a cell occurrence; false when the branch ends before it starts.
    bool enter(uint64_t cell, const Affine2& transform, uint64_t depth, int64_t node, Frame& frame) const {
        // The tests run before `frame` is written, so a refused occurrence leaves it untouched.
        if (!scene_.sidecar_valid() || cell >= scene_.cells.size()) return false;
        // A hidden cell is refused before anything below it is looked at, which makes its whole
        // subtree transparent.
        if (request_bit(visibility_.hidden_cells, cell)) return false;
        const ViewportCellRecord& record = scene_.cells[cell];
        if (!record.bounds_valid) return false;
        const double det = transform.a * transform.d - transform.b * transform.c;
        // Written as a negated comparison so that a NaN determinant is refused too, before the
        // divisions below.
        if (!(std::fabs(det) > viewport_singular_determinant)) return false;
        const double u = point_[0] - transform.tx;
        const double v = point_[1] - transform.ty;
        // Applies the inverse of the transform to the point. For a quarter turn with a = 0, b =
        // -1, c = 1, d = 0, tx = 10, ty = 0 and the point (10, 5), u = 0, v = 5 and det = 1, which
        // gives the local point (5, 0); mapping that forward returns (10, 5).
        const Vector2d local{{(transform.d * u - transform.b * v) / det, (transform.a * v - transform.c * u) / det}};
        // Prunes the whole subtree, not just the cell's own shapes, so the record's bounds have to
        // cover its children as well.
        if (!box_holds(box_to_microns(record.bounds), local)) return false;
        if (beyond_depth_limit(max_depth_, depth)) return false;
        frame.cell = cell;
        frame.transform = transform;
        frame.depth = depth;
        frame.node = node;
        frame.local = local;
        // At the limit the cell counts as having no placements, so `next_child` goes straight to
        // its own geometry. With `max_depth` 1 this already happens at the top cell.
        const bool skip_placements = at_depth_limit(max_depth_, depth);
        frame.placements_left = skip_placements ? 0 : record.placement_range.count;
        return true;
    }

    // Resumable: all progress lives in `frame`, so each call continues where the previous one
    // stopped, after the child's subtree has been searched.
    Step next_child(Frame& frame, ChildVisit& visit) const {
        while (true) {
            if (frame.in_placement) {
                if (next_instance(frame, visit)) return Step::child;
                frame.in_placement = false;
                // `next_instance` returns false both when it runs out and when an origin could not
                // be read; the flag decides between the next placement and giving up the pick.
                if (!scene_.sidecar_valid()) return Step::abort;
                continue;
            }
            if (frame.placements_left == 0) return Step::own;
            // Decremented before use, so a range with first 10 and count 3 is tried as 12, 11, 10
            // and the placement drawn last wins.
            frame.placements_left -= 1;
            const uint64_t index = scene_.cells[frame.cell].placement_range.first + frame.placements_left;
            const ViewportPlacementRecord placement = scene_.placement_record(index);
            if (!scene_.sidecar_valid()) return Step::abort;
            // A child index outside the cell table ends this cell occurrence: neither its lower
            // placements nor its own geometry are tried.
            if (placement.child_cell >= scene_.cells.size()) return Step::leave;
            if (start_placement(frame, index, placement)) frame.in_placement = true;
        }
    }

    // Sets up the instance cursor of placement `index`; false when none of its instances can hold
    // the point.
    bool start_placement(Frame& frame, uint64_t index, const ViewportPlacementRecord& placement) const {
        // The cursor is refilled in place. When this returns false it may be half written, which
        // does no harm because `in_placement` then stays false.
        InstanceCursor& cursor = frame.cursor;
        // Once an occurrence is off every hidden path, all its descendants are too, so the lookup
        // is skipped for them.
        cursor.node = frame.node == hidden_path_none ? hidden_path_none
                                                     : hidden_path_child(visibility_, frame.node, index);
        if (hidden_path_hides(visibility_, cursor.node)) return false;
        const ViewportCellRecord& child = scene_.cells[placement.child_cell];
        if (!child.bounds_valid || viewport_instance_count(placement) == 0) return false;
        cursor.placement = index;
        cursor.record = placement;
        cursor.linear = placement_linear_transform(placement);
        // Mapped once per placement; the instances differ only by their origin, which is added
        // later as a plain shift.
        cursor.child_box = transform_box(box_to_microns(child.bounds), cursor.linear);
        cursor.lattice = placement_is_integer_lattice(placement);
        if (!cursor.lattice) {
            cursor.remaining = viewport_instance_count(placement);
            return true;
        }
        // Only the instances whose extent holds the point; coincident instances (a zero step) are
        // all tried as the first.
        const auto candidates = [](uint32_t n, double value, double base, double low, double high, double step) {
            // The window is the single value itself. With base 0, step 10, extent 0 to 15 and
            // value 23 (all in micrometres), instance 1 covers 10 to 25 and instance 2 covers 20
            // to 35, so the range is {1, 2}.
            IndexRange range = repetition_index_range(n, value, value, base * user_length_per_unit, low, high,
                                                      step * user_length_per_unit);
            if (!range.empty() && step == 0.0) range = {0, 0};
            return range;
        };
        // The steps of such a lattice are axis-aligned, so x alone limits the columns and y alone
        // the rows. The candidates are the full product of both ranges, found without visiting the
        // other instances.
        cursor.columns = candidates(placement.columns, frame.local[0], placement.base[0], cursor.child_box.min[0],
                                    cursor.child_box.max[0], placement.column_step[0]);
        cursor.rows = candidates(placement.rows, frame.local[1], placement.base[1], cursor.child_box.min[1],
                                 cursor.child_box.max[1], placement.row_step[1]);
        if (cursor.columns.empty() || cursor.rows.empty()) return false;
        // Starts at the highest row and column, because later instances are tried first.
        cursor.row = cursor.rows.last;
        cursor.column = cursor.columns.last;
        return true;
    }

    // The next instance of the current placement that may hold the point; false when none is left
    // (or an origin could not be computed, which ends the placement).
    bool next_instance(Frame& frame, ChildVisit& visit) const {
        InstanceCursor& cursor = frame.cursor;
        const ViewportPlacementRecord& p = cursor.record;
        if (cursor.lattice) {
            if (cursor.row < cursor.rows.first) return false;
            const auto row = uint64_t(cursor.row);
            const auto column = uint64_t(cursor.column);
            // Steps the cursor after the current pair was saved. Rows 0 to 1 and columns 2 to 3
            // come out as (1, 3), (1, 2), (0, 3), (0, 2); then `row` is -1 and the next call
            // returns false.
            if (--cursor.column < cursor.columns.first) {
                cursor.column = cursor.columns.last;
                --cursor.row;
            }
            const double ox = (p.base[0] + double(column) * p.column_step[0]) * user_length_per_unit;
            const double oy = (p.base[1] + double(row) * p.row_step[1]) * user_length_per_unit;
            // Instances are numbered row by row: row 2, column 1 of a grid with 4 columns is
            // instance 9. The number uses the full column count, not the width of the candidate
            // range.
            fill_visit(frame, ox, oy, row * p.columns + column, visit);
            return true;
        }
        // Without a usable lattice the instances are checked one by one, so a miss costs time
        // proportional to the instance count.
        while (cursor.remaining > 0) {
            const uint64_t instance = --cursor.remaining;
            Vector2i origin;
            bool placed;
            // A point list is addressed by the instance number alone. A grid splits it, so
            // instance 9 with 4 columns is column 1, row 2; the test for zero columns must come
            // first, as it guards the division.
            if (p.repetition_kind == viewport_repetition_points) {
                placed = scene_.instance_origin(p, 0, 0, instance, origin);
            } else {
                placed = p.columns != 0 &&
                         scene_.instance_origin(p, uint32_t(instance % p.columns), uint32_t(instance / p.columns), 0,
                                                origin);
            }
            if (!placed) {
                cursor.remaining = 0;
                return false;
            }
            const double ox = double(origin[0]) * user_length_per_unit;
            const double oy = double(origin[1]) * user_length_per_unit;
            // A cheap rejection before any transform is composed. For a rotated child this box is
            // larger than the child, so `enter` repeats the test exactly in the child's
            // coordinates.
            const Box2d moved{{{cursor.child_box.min[0] + ox, cursor.child_box.min[1] + oy}},
                              {{cursor.child_box.max[0] + ox, cursor.child_box.max[1] + oy}}};
            if (!box_holds(moved, frame.local)) continue;
            fill_visit(frame, ox, oy, instance, visit);
            return true;
        }
        return false;
    }

    void fill_visit(const Frame& frame, double ox, double oy, uint64_t repetition, ChildVisit& visit) const {
        visit.cell = frame.cursor.record.child_cell;
        // `ox` and `oy` are in the parent cell's coordinates; composing with the parent's
        // transform takes the child directly to top cell coordinates, so `enter` needs no chain of
        // ancestors.
        visit.transform = compose_affine(frame.transform, frame.cursor.linear, ox, oy);
        visit.node = frame.cursor.node;
        visit.placement = frame.cursor.placement;
        visit.repetition = repetition;
    }

    // The cell's own geometry under the point, from one spatial bucket and the overflow chain.
    bool own_geometry(const Frame& frame, PickResult& result, bool& failed) {
        // Two kinds of false leave this method: a miss with `failed` clear, and a failed read with
        // it set. The expression `!(failed = true)` sets the flag and yields false in one step.
        failed = false;
        const ViewportCellRecord& cell = scene_.cells[frame.cell];
        const ViewportCellGrid grid = scene_.cell_grid(frame.cell);
        if (!scene_.sidecar_valid()) return !(failed = true);
        candidates_.clear();
        // A cell without buckets has every one of its geometries tested.
        if (grid.bucket_count == 0) {
            for (uint64_t k = 0; k < cell.geometry_range.count; ++k) candidates_.push_back(cell.geometry_range.first + k);
        } else {
            const Box2d bounds = box_to_microns(cell.bounds);
            // With bounds 0 to 100 and 4 columns, a local x of 60 gives column 2. A single column
            // or a zero-width cell takes column 0 directly, which avoids dividing by a zero
            // extent.
            const uint32_t column = grid.columns >= 2 && cell.bounds.min[0] < cell.bounds.max[0]
                                        ? cell_index(grid.columns, frame.local[0], bounds.min[0], bounds.max[0])
                                        : 0;
            const uint32_t row = grid.rows >= 2 && cell.bounds.min[1] < cell.bounds.max[1]
                                     ? cell_index(grid.rows, frame.local[1], bounds.min[1], bounds.max[1])
                                     : 0;
            // The overflow chain is followed whichever bucket the point falls in, and both chains
            // append to the same candidate list.
            if (!follow_chain(grid, grid.overflow_head)) return !(failed = true);
            const int64_t head = scene_.spatial_bucket_head(grid.first_bucket + uint64_t(row) * grid.columns + column);
            if (!scene_.sidecar_valid() || !follow_chain(grid, head)) return !(failed = true);
        }
        // Descending order makes the first hit the one with the highest index, and puts repeated
        // entries side by side, as `std::unique` needs.
        std::sort(candidates_.begin(), candidates_.end(), std::greater<>());
        candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());

        for (const uint64_t index : candidates_) {
            const ViewportGeometryRecord geometry = scene_.geometry_record(index);
            if (!scene_.sidecar_valid()) return !(failed = true);
            if (request_bit(hidden_layers_, geometry.layer)) continue;
            // Spares the triangle reads for shapes whose box misses the point.
            if (!box_holds(box_to_microns(geometry.bounds), frame.local)) continue;
            bool hit = false;
            for (uint64_t t = 0; t < geometry.triangle_range.count && !hit; ++t) {
                const ViewportTriangle triangle = scene_.triangle(geometry.triangle_range.first + t);
                const Vector2d v1 = vertex_microns(scene_.mesh_vertex(triangle[0]));
                const Vector2d v2 = vertex_microns(scene_.mesh_vertex(triangle[1]));
                const Vector2d v3 = vertex_microns(scene_.mesh_vertex(triangle[2]));
                // Checked before the vertices are used, so that no hit can rest on a failed read.
                if (!scene_.sidecar_valid()) return !(failed = true);
                // The point is inside unless it lies left of one edge and right of another, which
                // works for either winding. For the triangle (0, 0), (4, 0), (0, 4), the point (2,
                // 0) gives sides 0, 1, 1 and hits, while (5, 0) gives 0, -1, 1 and misses.
                const int sides[3] = {segment_side(frame.local, v1, v2).side, segment_side(frame.local, v2, v3).side,
                                      segment_side(frame.local, v3, v1).side};
                const bool negative = std::find(sides, sides + 3, -1) != sides + 3;
                const bool positive = std::find(sides, sides + 3, 1) != sides + 3;
                hit = !(negative && positive);
            }
            if (!hit) continue;
            result.cell = frame.cell;
            result.geometry = index;
            result.layer = geometry.layer;
            result.depth = frame.depth;
            result.aabb = transform_box(box_to_microns(geometry.bounds), frame.transform);
            // The entry for this occurrence was pushed by its parent and is still in place, so the
            // copies are complete.
            result.placement_path = placement_path_;
            result.repetition_path = repetition_path_;
            return true;
        }
        return false;
    }

    // Appends the geometries of the chain from `head`; false when a read failed. A chain never has
    // more links than its grid has entries, which also bounds a damaged one.
    bool follow_chain(const ViewportCellGrid& grid, int64_t head) {
        uint64_t links = 0;
        // A negative index ends the chain. Should links repeat, the duplicates they append are
        // removed by the caller.
        for (int64_t entry = head; entry >= 0 && links < grid.entry_count; ++links) {
            const ViewportSpatialEntry link = scene_.spatial_entry(uint64_t(entry));
            if (!scene_.sidecar_valid()) return false;
            candidates_.push_back(link.geometry);
            entry = link.next;
        }
        return true;
    }

    const ViewportScene& scene_;
    const ResolvedVisibility& visibility_;
    const std::vector<bool>& hidden_layers_;
    const Vector2d point_;
    const uint64_t max_depth_;
    std::vector<Frame> stack_;
    // Both change together, one entry per frame below the top cell.
    std::vector<uint64_t> placement_path_;
    std::vector<uint64_t> repetition_path_;
    // Scratch list, cleared for each cell so its memory is reused across the walk.
    std::vector<uint64_t> candidates_;
};

}  // namespace

bool pick(const ViewportScene& scene, double x, double y, uint64_t max_depth, std::span<const Layer> hidden_layers,
          const VisibilityFilters& filters, PickResult& result, ErrorHandler& errors) {
    const ViewportRequestEnd end{scene, errors};
    if (!scene.check_sidecar_file(errors)) return false;
    ResolvedVisibility visibility;
    if (!resolve_visibility(scene, filters, visibility, errors)) return false;
    // Turns layer values into one bit per layer record, so the walk can test a geometry by its
    // layer index.
    const std::vector<bool> mask = layer_mask(scene, hidden_layers);
    PickWalk walk(scene, visibility, mask, Vector2d{{x, y}}, max_depth);
    const bool hit = walk.run(result);
    // `run` returns false for a miss and for a failed read alike; this second check separates them
    // and passes the failure on to `errors`.
    const bool valid = scene.check_sidecar_file(errors);
    return hit && valid;
}

}  // namespace tessel
