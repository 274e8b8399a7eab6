// The state of one viewport query: its request values, resolved inputs, memos and the walk's outputs.
#include "viewport/packets/query_state.hpp"

#include <algorithm>

#include "core/saturating.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

// Each part is mixed into the hash of the parts before it, so the order of the steps is part of
// the result. A node of -1 enters as 2^64 - 1, and the unsigned sums wrap by design of the type.
uint64_t OccurrenceKeyHash::operator()(const OccurrenceKey& key) const noexcept {
    constexpr uint64_t golden = 0x9e3779b97f4a7c15ull;
    uint64_t h = key.cell;
    h ^= uint64_t(key.node) + golden + (h << 6) + (h >> 2);
    h ^= key.depth + golden + (h << 6) + (h >> 2);
    return h;
}

Box2d query_window(double x0, double y0, double x1, double y1) {
    return Box2d{{{std::min(x0, x1), std::min(y0, y1)}}, {{std::max(x0, x1), std::max(y0, y1)}}};
}

double query_pixel_scale(double viewport_size, double low, double high) {
    const double extent = high - low;
    // The negated comparisons also catch NaN, which would slip past a plain `<= 0.0`. A viewport
    // of 1000 pixels over 250 micrometres gives 4.
    if (!(viewport_size > 0.0) || !(extent > 0.0)) return 0.0;
    return viewport_size / extent;
}

void start_query_state(ViewportQueryState& state, const ViewportScene& scene, const ResolvedVisibility& visibility,
                       const AtlasRecipePlan* plan, const ViewportQueryRequest& request) {
    // Replaces the whole state, so no output or memo of an earlier query is carried over.
    state = ViewportQueryState{};
    state.scene = &scene;
    state.recipe_plan = plan;
    state.visibility = &visibility;

    state.window = request.window;
    state.instance_budget = request.max_instances;
    state.depth_limit = request.max_depth;
    const Box2d& window = request.window;
    state.pixels_per_micron_x = query_pixel_scale(request.viewport_width, window.min[0], window.max[0]);
    state.pixels_per_micron_y = query_pixel_scale(request.viewport_height, window.min[1], window.max[1]);
    state.min_cell_pixels = request.min_cell_pixels;

    state.hidden_layers_present = !request.hidden_layers.empty();
    state.hidden_layer_mask = layer_mask(scene, request.hidden_layers);

    const uint64_t cell_count = scene.cells.size();
    // The marker is -2 because -1 already stands for no visible layer.
    state.first_visible_layer_memo.assign(cell_count, -2);
    state.fill_fraction_memo.assign(cell_count, -1.0);

    const auto has_slot = [](const ViewportCellRecord& cell) { return cell.geometry_slot >= 0; };
    // This counts cells with a slot and does not look for the highest slot number: slots 0, 1 and
    // 5 give 3 lists, and the loop below then passes over slot 5.
    const uint64_t slot_count = uint64_t(std::count_if(scene.cells.begin(), scene.cells.end(), has_slot));
    state.resident_instances.resize(slot_count);
    state.slot_anchors.assign(slot_count, Vector2d{});
    for (const ViewportCellRecord& cell : scene.cells) {
        if (cell.geometry_slot < 0 || uint64_t(cell.geometry_slot) >= slot_count) continue;
        Vector2d& anchor = state.slot_anchors[uint64_t(cell.geometry_slot)];
        // If two cells name the same slot, the later one in cell order sets the anchor.
        anchor = cell.bounds_valid ? box_center_microns(cell.bounds) : Vector2d{};
    }

    state.packet_origin = request.window.min;
    state.viewport_width = request.viewport_width;
    state.viewport_height = request.viewport_height;

    state.density.window = {request.window.min[0], request.window.min[1], request.window.max[0], request.window.max[1]};
    state.density.requested_size = {request.viewport_width, request.viewport_height};
    state.density.failed = state.hidden_layers_present ? 1 : 0;

    // With filters active the state gets no direct field, even if the scene has one.
    state.direct_field = visibility.has_filters ? nullptr : scene.direct_field.get();
    state.filters_active = visibility.has_filters;
}

// Atlas blocks are not counted, however many elements they stand for.
uint64_t query_used_instances(const ViewportQueryState& state) {
    return saturating_add_u64(state.atlas_proxies.size(), state.resident_instance_count);
}

uint64_t query_remaining_budget(const ViewportQueryState& state) {
    const uint64_t used = query_used_instances(state);
    // Comparing first keeps the unsigned subtraction from wrapping: a budget of 10 with 12 used
    // leaves 0.
    return used >= state.instance_budget ? 0 : state.instance_budget - used;
}

void add_represented_instances(ViewportQueryState& state, uint64_t count) {
    state.represented_instance_count = saturating_add_u64(state.represented_instance_count, count);
}

uint64_t occurrence_memo_depth(uint64_t depth_limit, uint64_t depth) {
    // With a limit of 3, depths 0, 1, 2 and 5 become 0, 1, 2 and 2. A limit of 0 is handled first
    // because subtracting 1 from it would wrap.
    return depth_limit == 0 ? 0 : std::min(depth, depth_limit - 1);
}

bool boxes_overlap(const Box2d& a, const Box2d& b) {
    return a.min[0] <= b.max[0] && b.min[0] <= a.max[0] && a.min[1] <= b.max[1] && b.min[1] <= a.max[1];
}

Box2d box_union(const Box2d& a, const Box2d& b) {
    return Box2d{{{std::min(a.min[0], b.min[0]), std::min(a.min[1], b.min[1])}},
                 {{std::max(a.max[0], b.max[0]), std::max(a.max[1], b.max[1])}}};
}

}  // namespace tessel
