// The state of one viewport query: its request values, resolved inputs, memos and the walk's outputs.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/layer.hpp"
#include "core/vector.hpp"
#include "viewport/packets/raster_canvas.hpp"
#include "viewport/packets/scene_geometry.hpp"

namespace tessel {

class ViewportScene;
struct AtlasRecipePlan;
struct ResolvedVisibility;
struct ViewportDirectField;

// Lengths are micrometres, transforms map cell-local micrometres to world micrometres, boxes are
// closed (boxes that only touch overlap).

// What a cell occurrence shows once the query's filters, hidden layers and depth limit are applied.
struct VisibleBounds {
    Box2d box{};      // cell-local extent of the visible content; meaningful when `valid`
    Box2d own_box{};  // extent of the cell's own geometry on visible layers; meaningful when `own_valid`
    uint64_t instance_count = 0;  // occurrences with visible content below, the cell's own included; saturates
    int64_t representative_layer = -1;  // first visible layer of the subtree, -1 for none
    int64_t own_layer = -1;             // first visible layer of the cell's own geometry, -1 for none
    bool valid = false;
    bool own_valid = false;
    bool partial = false;  // filters hide some of the content below: `box` is no reliable bound
};

// A cell occurrence as the per-query memos know it: cell, node of the hidden-path trie (-1 off every
// listed path) and depth below the top cell.
struct OccurrenceKey {
    uint64_t cell = 0;
    int64_t node = -1;
    uint64_t depth = 0;
    friend constexpr bool operator==(const OccurrenceKey&, const OccurrenceKey&) = default;
};

struct OccurrenceKeyHash {
    // h = cell, then h ^= part + 0x9e3779b97f4a7c15 + (h << 6) + (h >> 2) for the node (as u64) and the depth.
    uint64_t operator()(const OccurrenceKey& key) const noexcept;
};

// Written in place of content the packet does not carry in detail: the window-clipped world box, in
// the colour of a layer record (red in the lowest byte, alpha in the highest).
inline constexpr uint32_t viewport_proxy_own_geometry = 0;
inline constexpr uint32_t viewport_proxy_occurrence = 1;
inline constexpr uint32_t viewport_overflow_proxy_cell = 0xFFFFFFFF;

struct ViewportProxyBox {
    uint32_t cell = 0;
    uint32_t kind = viewport_proxy_own_geometry;
    Box2d box{};
    uint32_t colour = 0;
};

// The slot of a cell without resident geometry, in atlas records.
inline constexpr uint32_t viewport_no_slot = 0xFFFFFFFF;

// One occurrence the viewer draws from its atlas; `size_class` is 1 (small) or 2 (very small) and
// `resident` is 1 only for class 1 of a cell with a geometry slot.
struct ViewportAtlasProxy {
    uint32_t cell = 0;
    uint32_t size_class = 0;
    uint32_t slot = viewport_no_slot;
    uint32_t resident = 0;
    Affine2 transform;
};

// A block of `columns` × `rows` lattice elements drawn from the atlas: the first element's world
// transform and the world steps (the placement's steps under the parent's linear part).
inline constexpr uint64_t viewport_max_atlas_blocks = 65536;

struct ViewportAtlasBlock {
    uint32_t cell = 0;
    uint32_t size_class = 0;
    uint32_t slot = viewport_no_slot;
    uint32_t resident = 0;
    uint32_t columns = 0;
    uint32_t rows = 0;
    Affine2 transform;
    Vector2d column_step{};
    Vector2d row_step{};
};

// Consecutive inline vertices of one layer, cell and occurrence box. Run k's vertices follow those
// of run k - 1 in both vertex lists; the entries count vertices, not floats.
struct ViewportInlineRun {
    uint64_t layer = 0;  // layer record index
    uint32_t cell = 0;
    Box2d box{};  // the world box of the occurrence, as the walk passed it
    uint32_t triangle_entries = 0;
    uint32_t edge_entries = 0;
};

// One query's everything. The packet writer fills the inputs with `start_query_state`, the walks
// fill the outputs, the section writers read them; it lives for one call on one thread and points
// at the scene, visibility, plan and direct field without owning them.
struct ViewportQueryState {
    const ViewportScene* scene = nullptr;
    const AtlasRecipePlan* recipe_plan = nullptr;  // null unless min cell pixels > 0 and no layer is hidden
    const ResolvedVisibility* visibility = nullptr;
    Box2d window{};  // world, normalised
    uint64_t instance_budget = 0;
    uint64_t depth_limit = 0;  // 0: none
    double pixels_per_micron_x = 0.0;  // 0 when the viewport size or the window extent is not positive
    double pixels_per_micron_y = 0.0;
    double min_cell_pixels = 0.0;
    bool hidden_layers_present = false;
    std::vector<bool> hidden_layer_mask;  // one bit per layer record
    std::vector<int64_t> first_visible_layer_memo;  // per cell, -2 until computed

    // Per geometry slot, indexed by slot number; a slot outside them has no list.
    std::vector<std::vector<Affine2>> resident_instances;
    std::vector<Vector2d> slot_anchors;  // centre of the owning cell's bounds, (0, 0) without bounds
    std::vector<ViewportProxyBox> proxy_boxes;
    std::vector<ViewportAtlasProxy> atlas_proxies;
    std::vector<ViewportAtlasBlock> atlas_blocks;
    std::vector<float> triangle_vertices;  // x, y per vertex relative to the packet origin, 3 vertices a triangle
    std::vector<float> edge_vertices;      // likewise, 2 vertices an edge
    std::vector<ViewportInlineRun> inline_runs;
    std::vector<double> fill_fraction_memo;  // per cell, -1 until computed
    std::unordered_map<OccurrenceKey, VisibleBounds, OccurrenceKeyHash> visible_bounds_memo;

    uint64_t resident_instance_count = 0;
    uint64_t represented_instance_count = 0;  // saturates
    uint64_t inline_entry_count = 0;
    uint64_t inline_byte_count = 0;
    Vector2d packet_origin{};  // window min x, min y
    double viewport_width = 0.0;
    double viewport_height = 0.0;

    // The density image over the window; its `drawn` byte is the query's "density painted". Its
    // `failed` byte is set when layers are hidden, which keeps it from ever being prepared.
    RasterCanvas density;
    uint64_t pixel_visits = 0;

    const ViewportDirectField* direct_field = nullptr;  // null when the request has filters
    bool direct_preview_wanted = false;
    bool inline_full = false;
    bool filters_active = false;
    bool aborted = false;
    int64_t overflow_proxy_index = -1;
};

// The request as the state takes it; the window already normalised (`query_window`).
struct ViewportQueryRequest {
    Box2d window{};
    uint64_t max_instances = 0;
    uint64_t max_depth = 0;
    double viewport_width = 0.0;
    double viewport_height = 0.0;
    double min_cell_pixels = 0.0;
    std::span<const Layer> hidden_layers;
};

// The window of two opposite corners given in any order.
Box2d query_window(double x0, double y0, double x1, double y1);
// Pixels per micrometre along one axis: 0 unless both the viewport size and the extent are positive.
double query_pixel_scale(double viewport_size, double low, double high);

// Starts `state` afresh for one query on `scene`. The scene, visibility and plan must outlive the
// state. Slot anchors are set in cell order; a cell whose slot lies outside the scene's slot count
// (the number of cells with a slot) gets no list. Throws only std::bad_alloc.
void start_query_state(ViewportQueryState& state, const ViewportScene& scene, const ResolvedVisibility& visibility,
                       const AtlasRecipePlan* plan, const ViewportQueryRequest& request);

// What the instance budget limits: atlas proxies plus resident instances.
uint64_t query_used_instances(const ViewportQueryState& state);
// The instance budget minus the used instances, 0 once they reach it.
uint64_t query_remaining_budget(const ViewportQueryState& state);
void add_represented_instances(ViewportQueryState& state, uint64_t count);

// The depth under which an occurrence's summaries are memoised: every depth from the limit's last
// level on gives the same summary, and without a limit the depth plays no part, so keying them
// apart would only make the memos grow with the hierarchy's depth.
uint64_t occurrence_memo_depth(uint64_t depth_limit, uint64_t depth);

// Closed overlap: boxes that only touch overlap; a NaN coordinate overlaps nothing.
bool boxes_overlap(const Box2d& a, const Box2d& b);
// The smallest box holding both.
Box2d box_union(const Box2d& a, const Box2d& b);

}  // namespace tessel
