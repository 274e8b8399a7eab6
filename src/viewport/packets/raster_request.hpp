// The state of one raster request: its pixel and sample geometry, counters, budget, flags and stacks.
#pragma once

#include <cstdint>
#include <vector>

#include "core/layer.hpp"
#include "viewport/packets/raster_canvas.hpp"
#include "viewport/packets/raster_request_record.hpp"
#include "viewport/packets/request_budget.hpp"
#include "viewport/packets/scene_geometry.hpp"
#include "viewport/scene/viewport_records.hpp"

namespace tessel {

class ViewportScene;
struct ResolvedVisibility;

// What the context's fixed tables cost before anything is drawn.
inline constexpr uint64_t raster_context_base_bytes = 11920;
inline constexpr uint64_t raster_geometry_visit_limit = 5000000;

inline constexpr uint32_t raster_flag_visit_limit = 0x04;

// Pixel and sample geometry of a request, in micrometres. Viewport pixel (i, j) covers
// [x0 + i·sx, x0 + (i + 1)·sx) × [y0 + j·sy, y0 + (j + 1)·sy); the grid is the content rectangle
// grown by one pixel on every side, and the stroke box the grid grown by the stroke half-width, so
// that nothing outside it can touch a grid sample.
struct RasterTransform {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    Box2d grid{};    // G
    Box2d stroke{};  // S
    double sx = 1.0;  // world units per viewport pixel
    double sy = 1.0;
    double sample_scale_x = 2.0;  // samples per world unit: 2 / sx
    double sample_scale_y = 2.0;
    double dpr = 1.0;
    uint32_t grid_width = 0;  // content width + 2
    uint32_t grid_height = 0;
    uint32_t content_width = 0;
    uint32_t content_height = 0;
    uint32_t px = 0;
    uint32_t py = 0;
};

// Closed boxes: touching counts as meeting.
inline bool raster_boxes_meet(const Box2d& a, const Box2d& b) {
    return a.min[0] <= b.max[0] && b.min[0] <= a.max[0] && a.min[1] <= b.max[1] && b.min[1] <= a.max[1];
}

// Whether a display mode draws interiors (fill bits) of a layer with this pattern: filled always,
// hatched unless the layer is hollow, outline never.
inline bool raster_mode_fills(RasterDisplayMode display_mode, LayerPattern pattern) {
    return display_mode == RasterDisplayMode::filled ||
           (display_mode == RasterDisplayMode::hatched && pattern != LayerPattern::hollow);
}

// Stroke half-width in pixels for a device-pixel ratio.
inline double raster_stroke_half_width(double dpr) { return (dpr > 0.5 ? dpr : 0.5) * 0.5 + 0.1875; }

// One cell occurrence of the traversal's explicit stack.
struct RasterFrame {
    uint64_t cell = 0;
    int64_t node = 0;  // trie node; the top cell's is the root, 0
    Affine2 transform{};
    Box2d local_stroke{};  // the stroke box in the cell's own coordinates
    uint64_t depth = 0;
    uint64_t next_placement = 0;  // absolute placement index
    uint64_t placement_end = 0;
    ViewportPlacementRecord placement{};
    uint64_t placement_index = 0;
    int64_t child_node = -1;
    Affine2 placement_linear{};
    Box2d child_bounds{};  // child cell bounds under the linear part, relative to an element origin
    int64_t first_column = 0;
    int64_t last_column = -1;
    int64_t first_row = 0;
    int64_t last_row = -1;
    int64_t column = 0;
    int64_t row = 0;
    uint64_t point = 0;  // point-list element counter
    bool expanded = false;
    bool iterating = false;
};

// One pending occurrence of the subtree summary's work stack.
struct RasterSummaryItem {
    uint64_t cell = 0;
    int64_t node = -1;
    uint64_t depth = 0;
    uint64_t next_placement = 0;
    uint64_t placement_end = 0;
    int64_t largest_layer = -1;
    bool hidden_content = false;
    bool expanded = false;
};

// All working state of one raster call, owned by that call on one thread and dropped before it
// returns. `coverage` carries the byte budget (bytes, flags, work units, traversal steps in
// `probe_count`, edge sample tests in `test_count`, marks) shared with the coverage primitives, the
// coverage table and the subtree memo.
struct RasterContext {
    const ViewportScene* scene = nullptr;
    const ResolvedVisibility* visibility = nullptr;
    RasterTransform transform{};
    RasterGrid grid{};  // the same geometry in the form the coverage primitives read
    RasterCoverage coverage{};
    RasterDisplayMode display_mode = RasterDisplayMode::outline;
    uint64_t max_depth = 0;  // 0: every level
    uint64_t geometry_visits = 0;
    uint64_t triangle_tests = 0;
    std::vector<Layer> hidden_layers;  // sorted ascending, unique
    bool scene_layer_hidden = false;  // a layer record of the scene is in `hidden_layers`
    std::vector<RasterFrame> stack;
    std::vector<RasterSummaryItem> summary_stack;
    uint64_t memo_entries = 0;
    // Reads each visited geometry's whole record before drawing it, as if no geometry could be
    // settled from its layer and bounds alone; the packet is the same either way, which is what
    // tests that set it hold the two walks to.
    bool whole_records = false;
    // The layer of the last geometry whose head was drawn: whether it is hidden and, once made, its
    // coverage entry (entries never move or go), so that a run of geometries on one layer looks
    // neither up again; nothing is known while `head_layer_known` is clear.
    uint64_t head_layer = 0;
    bool head_layer_known = false;
    bool head_layer_hidden = false;
    RasterCoverageLayer* head_entry = nullptr;

    ViewportBudget& budget() { return coverage.budget; }
    uint32_t flags() const { return coverage.budget.flags; }
};

// Fills `transform` from a request whose window corners (in either order) are finite and apart and
// whose sizes are in range; otherwise says which of its terms failed, in the order the request
// checks them.
enum class RasterTransformStatus { ok, not_finite, not_ordered, stroke_not_finite };
RasterTransformStatus make_raster_transform(const RasterRequest& request, RasterTransform& transform);

// Prepares `context` for `request` on `scene`: geometry from `transform` (made from the request),
// display mode and depth limit from the request, its hidden layers sorted and made unique, the
// scene-layer-hidden flag, the budget at its base charge, counters and flags 0. The context must
// stay where it is afterwards (the coverage state points at its grid). May throw std::bad_alloc.
void init_raster_context(RasterContext& context, const ViewportScene& scene, const ResolvedVisibility& visibility,
                         const RasterTransform& transform, const RasterRequest& request);

bool raster_layer_hidden(const RasterContext& context, const Layer& layer);

// Sets `flag` and returns false, so that a failing step can `return raster_fail(context, flag);`.
inline bool raster_fail(RasterContext& context, uint32_t flag) {
    return raster_coverage_fail(context.coverage, flag);
}

// Counts one traversal step and one work unit; false with flag 0x08 when the step would pass the
// 2,000,000 limit.
bool raster_count_step(RasterContext& context);
// Counts one geometry visit and one work unit; false with flag 0x04 at the 5,000,000 limit.
bool raster_count_visit(RasterContext& context);

// Charges `bytes` to the budget; false with flag 0x10, nothing charged, when the total would pass
// 128 MiB.
bool raster_charge(RasterContext& context, uint64_t bytes);

// Room for `count` elements in a vector whose capacity is charged at sizeof(T) per element: grows
// to the larger of `count` and capacity + ⌊capacity / 2⌋ (+1 while the capacity is at most 1),
// charging the added bytes. False with flag 0x10, the vector unchanged, when the charge or the
// allocation fails.
template <typename T>
bool raster_grow_charged(RasterContext& context, std::vector<T>& vector, uint64_t count) {
    const uint64_t capacity = vector.capacity();
    if (count <= capacity) return true;
    const uint64_t step = capacity > 1 ? capacity / 2 : 1;
    const uint64_t wanted = count > capacity + step ? count : capacity + step;
    if (wanted > vector.max_size() || wanted > viewport_byte_limit / sizeof(T)) {
        context.coverage.budget.flags |= viewport_flag_invalid;
        return false;
    }
    const uint64_t added = (wanted - capacity) * sizeof(T);
    if (!raster_charge(context, added)) return false;
    if (!reserve_or_flag(context.coverage.budget, vector, wanted)) {
        refund_bytes(context.coverage.budget, added);
        return false;
    }
    return true;
}

}  // namespace tessel
