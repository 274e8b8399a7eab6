// What a cell occurrence shows under a query's filters: its visible extent, instances and first layer.
#include "viewport/packets/visible_cell_bounds.hpp"

#include <algorithm>

#include "core/saturating.hpp"
#include "core/units.hpp"
#include "viewport/packets/occurrence_walk.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// Works out what one cell occurrence shows: an extent in micrometres, an instance count and a
// representative layer. visible_cell_bounds has OccurrenceWalk drive VisibleBoundsPolicy, which
// either answers a cell from its stored summary or gathers its own geometry and then adds child
// records. first_visible_layer is a separate walk over layers alone, and repetition_local_bounds
// spreads a child's box over a placement's elements. Failed scene reads show up in sidecar_valid,
// which is tested before a record just read is used. In the layer memo -1 is a finished answer, so
// both markers lie below it.
constexpr int64_t memo_unknown = -2;
// Marks a cell whose first visible layer is being looked for; only a cycle meets it.
constexpr int64_t memo_open = -3;

// A layer past the end of the mask counts as not shown, so an empty mask shows nothing. With the
// mask {0, 1}, layer 0 is shown, layer 1 is hidden and layer 2 is out.
bool layer_shown(const std::vector<bool>& mask, uint64_t layer) { return layer < mask.size() && !mask[layer]; }

Vector2d origin_microns(const Vector2i& origin) {
    return Vector2d{{origin[0] / units_per_user_length, origin[1] / units_per_user_length}};
}

Box2d moved(const Box2d& box, const Vector2d& offset) { return Box2d{box.min + offset, box.max + offset}; }

// What an occurrence shows under the query's filters: its cell's stored summary where nothing is
// filtered, otherwise its visible own content with its children's records added.
class VisibleBoundsPolicy {
public:
    using Result = VisibleBounds;

    // Both pointers are dereferenced here, so the query needs its scene and resolved visibility
    // set before a policy is built.
    explicit VisibleBoundsPolicy(ViewportQueryState& state)
        : state_(state), scene_(*state.scene), visibility_(*state.visibility) {}

    VisibleBounds unseen() const {
        VisibleBounds record;
        record.partial = visibility_.has_filters;
        return record;
    }

    // Returns false when the record is finished from the stored summary and no child needs a
    // visit, true when children's records are still to be added through add_child.
    bool open(const OccurrenceKey& key, VisibleBounds& record) {
        const uint64_t c = key.cell;
        const ViewportCellRecord& cell = scene_.cells[c];
        const bool filtered = visibility_.has_filters &&
                              (key.node != hidden_path_none || request_bit(visibility_.cells_with_hidden_content, c));
        const std::vector<uint64_t>* layers = c < scene_.cell_layers.size() ? &scene_.cell_layers[c] : nullptr;
        // The stored summary covers the whole subtree on all layers, so it stands only when
        // nothing is filtered below this occurrence, no layer is hidden and there is no depth
        // limit (0).
        if (!filtered && !state_.hidden_layers_present && state_.depth_limit == 0) {
            record.box = box_to_microns(cell.bounds);
            record.valid = cell.bounds_valid;
            record.instance_count = cell.effective_instance_count;
            record.own_layer = layers && !layers->empty() ? int64_t((*layers)[0]) : -1;
            // The children are not visited on this path, so their layers have to come from the
            // memoised layer walk.
            record.representative_layer =
                first_visible_layer(scene_, c, state_.hidden_layer_mask, state_.first_visible_layer_memo);
            return false;
        }
        if (filtered) {
            record.partial = true;
            if (cell.bounds_valid) {
                record.box = box_to_microns(cell.bounds);
                record.valid = true;
            }
        }
        if (layers) own_content(c, *layers, record);
        return true;
    }

    // Adds one child's record; false when the scene failed while the repetition was bounded.
    bool add_child(VisibleBounds& record, const ViewportPlacementRecord& placement, const VisibleBounds& child) {
        // The mark is taken before the validity test: a record from unseen is not valid, and
        // returning first would lose the fact that something below may be missing.
        if (child.partial) record.partial = true;
        if (!child.valid) return true;
        // Twelve instances of a child that counts 5 add 60. The arithmetic saturates, so nested
        // repetitions stop at the largest value instead of wrapping to a small one.
        record.instance_count = saturating_add_u64(
            record.instance_count, saturating_multiply_u64(viewport_instance_count(placement), child.instance_count));
        if (record.representative_layer == -1) record.representative_layer = child.representative_layer;
        if (record.partial) return true;
        const Box2d placed = transform_box(child.box, placement_linear_transform(placement));
        const Box2d spread = repetition_local_bounds(scene_, placement, placed);
        if (!scene_.sidecar_valid()) return false;
        record.box = record.valid ? box_union(record.box, spread) : spread;
        record.valid = true;
        return true;
    }

    // A hidden path takes content away, so the stored bounds no longer hold.
    void hidden_child(VisibleBounds& record) { record.partial = true; }

private:
    void own_content(uint64_t c, const std::vector<uint64_t>& layers, VisibleBounds& record) {
        const auto first = std::find_if(layers.begin(), layers.end(),
                                        [&](uint64_t layer) { return layer_shown(state_.hidden_layer_mask, layer); });
        if (first == layers.end()) return;
        record.instance_count = 1;
        record.own_layer = record.representative_layer = int64_t(*first);
        // Stored own bounds span all the cell's layers, so they serve only while none is hidden,
        // and only where the known-flags cover the whole cell table; otherwise the geometry is
        // scanned.
        if (!state_.hidden_layers_present && scene_.cell_own_bounds_known.size() == scene_.cells.size() &&
            c < scene_.cell_own_bounds.size() && scene_.cell_own_bounds_known[c]) {
            record.own_box = box_to_microns(scene_.cell_own_bounds[c]);
            record.own_valid = true;
        } else {
            const ViewportRange range = scene_.cells[c].geometry_range;
            if (!viewport_range_within(range, scene_.geometry_count())) {
                scene_.mark_sidecar_failed();
                return;
            }
            Box2d own{};
            bool seen = false;
            for (uint64_t i = 0; i < range.count; ++i) {
                const ViewportGeometryRecord geometry = scene_.geometry_record(range.first + i);
                if (!scene_.sidecar_valid()) return;
                if (!layer_shown(state_.hidden_layer_mask, geometry.layer)) continue;
                const Box2d box = box_to_microns(geometry.bounds);
                // The first shown box seeds the union. Starting from the zero box would pull the
                // origin in: a single box from 5 to 9 would come out as 0 to 9.
                own = seen ? box_union(own, box) : box;
                seen = true;
            }
            record.own_box = own;
            record.own_valid = seen;
        }
        if (record.own_valid) {
            record.box = record.own_box;
            record.valid = true;
        }
    }

    ViewportQueryState& state_;
    const ViewportScene& scene_;
    const ResolvedVisibility& visibility_;
};

}  // namespace

VisibleBounds visible_cell_bounds(ViewportQueryState& state, uint64_t cell, int64_t node, uint64_t depth) {
    VisibleBoundsPolicy policy(state);
    OccurrenceWalk<VisibleBoundsPolicy> walk(policy, *state.scene, *state.visibility, state.depth_limit,
                                             state.visible_bounds_memo);
    return walk.run(OccurrenceKey{cell, node, occurrence_memo_depth(state.depth_limit, depth)});
}

// Visits a cell before its children. A layer found in a child is written to each open ancestor as
// the stack unwinds: if A places B, B places C and only C shows layer 7, all three memo entries
// become 7. The entries depend on the mask, so one memo must not serve two different masks.
int64_t first_visible_layer(const ViewportScene& scene, uint64_t cell, const std::vector<bool>& hidden_layer_mask,
                            std::vector<int64_t>& memo) {
    struct Open {
        uint64_t cell;
        uint64_t next;
    };
    std::vector<Open> stack;
    // The cell's value when it is known at once; otherwise it is opened and pushed.
    const auto enter = [&](uint64_t c, int64_t& value) {
        if (c >= scene.cells.size() || c >= memo.size()) {
            value = -1;
            return false;
        }
        if (memo[c] != memo_unknown) {
            // An open cell is an ancestor on the stack; entering it again would never end, so it
            // answers none.
            value = memo[c] == memo_open ? -1 : memo[c];
            return false;
        }
        if (c < scene.cell_layers.size()) {
            for (const uint64_t layer : scene.cell_layers[c]) {
                if (layer_shown(hidden_layer_mask, layer)) {
                    value = memo[c] = int64_t(layer);
                    return false;
                }
            }
        }
        memo[c] = memo_open;
        stack.push_back({c, 0});
        return true;
    };
    const auto abandon = [&] {
        // Cells still open have no final answer and go back to unknown; finished cells keep
        // theirs.
        for (const Open& open : stack) memo[open.cell] = memo_unknown;
        return int64_t(-1);
    };

    if (!scene.sidecar_valid()) return -1;
    int64_t value = -1;
    if (!enter(cell, value)) return value;
    bool answered = false;  // `value` holds the answer of the child just left
    while (!stack.empty()) {
        // Valid only until enter pushes, which may move the stack's storage; next is therefore
        // advanced before the child is entered.
        Open& open = stack.back();
        if (answered && value >= 0) {
            memo[open.cell] = value;
            stack.pop_back();
            continue;
        }
        answered = false;
        const ViewportRange range = scene.cells[open.cell].placement_range;
        if (!viewport_range_within(range, scene.placement_count())) {
            scene.mark_sidecar_failed();
            return abandon();
        }
        // Nothing is shown here or below. The answer -1 goes to the parent, which then carries on
        // with its next placement.
        if (open.next >= range.count) {
            memo[open.cell] = value = -1;
            stack.pop_back();
            answered = true;
            continue;
        }
        const ViewportPlacementRecord placement = scene.placement_record(range.first + open.next++);
        if (!scene.sidecar_valid()) return abandon();
        if (viewport_instance_count(placement) == 0) continue;
        answered = !enter(placement.child_cell, value);
    }
    return value;
}

Box2d repetition_local_bounds(const ViewportScene& scene, const ViewportPlacementRecord& placement, const Box2d& box) {
    Vector2i origin;
    if (placement.repetition_kind == viewport_repetition_grid) {
        // Tested before the subtraction: with unsigned counts, 0 - 1 would give 4294967295.
        if (placement.columns == 0 || placement.rows == 0) return Box2d{};
        const uint32_t last_column = placement.columns - 1;
        const uint32_t last_row = placement.rows - 1;
        // The grid is a parallelogram, so its corner elements reach every extreme; a 1000 by 1000
        // grid needs four origins, not a million. With one column or row some corners coincide,
        // which the union tolerates.
        const uint32_t corners[4][2] = {{0, 0}, {0, last_row}, {last_column, 0}, {last_column, last_row}};
        Box2d out{};
        for (int i = 0; i < 4; ++i) {
            if (!scene.instance_origin(placement, corners[i][0], corners[i][1], 0, origin)) return Box2d{};
            const Box2d element = moved(box, origin_microns(origin));
            out = i == 0 ? element : box_union(out, element);
        }
        return out;
    }
    if (placement.repetition_kind == viewport_repetition_points) {
        Box2d out{};
        for (uint64_t point = 0; point < placement.point_range.count; ++point) {
            if (!scene.instance_origin(placement, 0, 0, point, origin)) break;
            const Box2d element = moved(box, origin_microns(origin));
            out = point == 0 ? element : box_union(out, element);
        }
        return out;
    }
    return Box2d{};
}

}  // namespace tessel
